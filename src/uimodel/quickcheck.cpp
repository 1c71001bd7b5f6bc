#include "uimodel/quickcheck.h"

#include <cwctype>

namespace uim {

namespace {

std::wstring Folded(std::wstring s)
{
    while (!s.empty() && s.back() == L'\\')
        s.pop_back();
    for (wchar_t& ch : s)
        ch = static_cast<wchar_t>(std::towupper(ch));
    return s;
}

} // namespace

bool SameVolume(const std::wstring& a, const std::wstring& b)
{
    const std::wstring fa = Folded(a), fb = Folded(b);
    return !fa.empty() && fa == fb;
}

std::wstring ProgramVolumeOf(const std::wstring& strProgramPath)
{
    const std::wstring strPrefix = L"\\\\?\\Volume{";
    if (strProgramPath.compare(0, strPrefix.size(), strPrefix) == 0) {
        const size_t nEnd = strProgramPath.find(L'}', strPrefix.size());
        return nEnd == std::wstring::npos ? std::wstring() : strProgramPath.substr(0, nEnd + 1) + L"\\";
    }
    if (strProgramPath.size() >= 2 && strProgramPath[1] == L':' && std::iswalpha(strProgramPath[0]))
        return strProgramPath.substr(0, 2);
    return std::wstring();
}

std::vector<std::wstring> QuickDiskRefusals(const QuickDiskFacts& disk, const std::wstring& strProgramVolume,
                                            bool bWinPE)
{
    std::vector<std::wstring> v;
    bool bProgram = false;
    for (const std::wstring& s : disk.volumes)
        bProgram = bProgram || SameVolume(s, strProgramVolume);
    if (disk.bDynamic || disk.bOffline)
        v.push_back(L"1111");
    else if (bProgram)
        v.push_back(L"1159");
    else if (disk.bSystemOrBoot && !bWinPE)
        v.push_back(L"1110");
    if (disk.nBytes < (uint64_t(10) << 30))
        v.push_back(L"1141");
    return v;
}

int FirstQuickDisk(const std::vector<QuickDiskFacts>& disks, const std::wstring& strProgramVolume, bool bWinPE)
{
    for (size_t i = 0; i < disks.size(); ++i)
        if (QuickDiskRefusals(disks[i], strProgramVolume, bWinPE).empty())
            return static_cast<int>(i);
    return -1;
}

} // namespace uim
