#include "uimodel/quickpreset.h"

#include <algorithm>

#include "platform/profile.h"

namespace uim {

namespace {

const wchar_t* const kSection = L"CONFIG";
const wchar_t* const kPartKeys[kQuickPresetRows] = {L"Part1", L"Part2", L"Part3", L"Part4", L"Part5", L"Part6"};

// The leading decimal digits of a text, as the profile functions read an integer.
int64_t LeadingNumber(const std::wstring& str)
{
    int64_t n = 0;
    for (wchar_t ch : str) {
        if (ch < L'0' || ch > L'9')
            break;
        n = std::min<int64_t>(n * 10 + (ch - L'0'), INT32_MAX);
    }
    return n;
}

} // namespace

QuickPreset LoadQuickPreset(const std::wstring& strFile, uint32_t nBytesPerSector)
{
    QuickPreset p;
    if (strFile.empty())
        return p;
    const int64_t b = nBytesPerSector ? nBytesPerSector : 512;
    p.nNumber = std::clamp(PlatProfileGetInt(strFile, kSection, L"Number", 4), 1, kQuickMaxRows);
    p.bRemoveLabels = PlatProfileGetInt(strFile, kSection, L"RemoveLabels", 0) != 0;
    p.bEnable = PlatProfileGetInt(strFile, kSection, L"EnableConfig", 0) != 0;
    for (int i = 0; i < kQuickPresetRows; ++i) {
        const int64_t nGiB = std::max(0, PlatProfileGetInt(strFile, kSection, kPartKeys[i], 0));
        p.nPartSectors[i] = nGiB * ((int64_t(1) << 30) / b);
    }
    return p;
}

bool QuickPresetEasyMode(const std::wstring& strFile)
{
    return !strFile.empty() && PlatProfileGetInt(strFile, kSection, L"EasyMode", 0) != 0;
}

bool QuickPresetQuickOpen(const std::wstring& strFile)
{
    if (strFile.empty())
        return false;
    const std::wstring str = PlatProfileGetString(strFile, kSection, L"QuickOpen", L"0");
    return !str.empty() && str[0] == L'1';
}

QuickPresetValues LoadQuickPresetValues(const std::wstring& strFile)
{
    QuickPresetValues v;
    v.nNumber = 4;
    int nLists = 3;
    const int nNumber = strFile.empty() ? 4 : PlatProfileGetInt(strFile, kSection, L"Number", 4);
    if (nNumber >= 3 && nNumber <= 6) {
        v.nNumber = nNumber;
        nLists = nNumber - 1;
    }
    v.bRemoveLabels = !strFile.empty() && PlatProfileGetInt(strFile, kSection, L"RemoveLabels", 0) != 0;
    v.bEnable = !strFile.empty() && PlatProfileGetInt(strFile, kSection, L"EnableConfig", 0) != 0;
    for (int i = 0; i < kQuickPresetRows; ++i) {
        const int n = strFile.empty() ? 0 : PlatProfileGetInt(strFile, kSection, kPartKeys[i], 0);
        v.strSizes[i] = n > 0 ? std::to_wstring(n) : std::wstring();
        v.bListEnabled[i] = i < nLists;
    }
    return v;
}

bool SaveQuickPreset(const std::vector<std::wstring>& files, const QuickPresetValues& values)
{
    bool bOk = true;
    for (const std::wstring& strFile : files) {
        if (values.nNumber >= 3 && values.nNumber <= 6)
            bOk &= PlatProfileWriteString(strFile, kSection, L"Number", std::to_wstring(values.nNumber));
        bOk &= PlatProfileWriteString(strFile, kSection, L"RemoveLabels", values.bRemoveLabels ? L"1" : L"0");
        bOk &= PlatProfileWriteString(strFile, kSection, L"EnableConfig", values.bEnable ? L"1" : L"0");
        for (int i = 0; i < kQuickPresetRows; ++i)
            bOk &= PlatProfileWriteString(strFile, kSection, kPartKeys[i],
                                          std::to_wstring(LeadingNumber(values.strSizes[i])));
    }
    return bOk;
}

std::wstring QuickPresetFile(bool bWinPE, const std::wstring& strProgramDir, const std::vector<wchar_t>& drives,
                             const std::function<bool(const std::wstring&)>& exists)
{
    if (!bWinPE) {
        std::wstring str = strProgramDir;
        const wchar_t chSep = str.find(L'\\') == std::wstring::npos && str.find(L'/') != std::wstring::npos ? L'/' : L'\\';
        if (!str.empty() && str.back() != L'\\' && str.back() != L'/')
            str += chSep;
        return str + L"part.ini";
    }
    std::wstring strTried;
    for (wchar_t ch : drives) {
        strTried = std::wstring(1, ch) + L":\\part.ini";
        if (exists && exists(strTried))
            return strTried;
    }
    return strTried;
}

std::vector<wchar_t> CollectPresetDrives(const std::vector<PresetDriveDisk>& disks)
{
    std::vector<wchar_t> drives;
    for (const PresetDriveDisk& d : disks) {
        if (!d.bRemovable)
            continue;
        for (const auto& [ch, bCarries] : d.parts) {
            const wchar_t chUp = ch >= L'a' && ch <= L'z' ? static_cast<wchar_t>(ch - L'a' + L'A') : ch;
            if (bCarries && chUp >= L'A' && chUp <= L'Z') {
                drives.push_back(chUp);
                break;
            }
        }
    }
    return drives;
}

std::vector<std::wstring> QuickPresetTargets(bool bWinPE, const std::wstring& strProgramDir,
                                             const std::vector<wchar_t>& drives)
{
    if (!bWinPE)
        return {QuickPresetFile(false, strProgramDir, {}, nullptr)};
    std::vector<std::wstring> targets;
    for (wchar_t ch : drives)
        targets.push_back(std::wstring(1, ch) + L":\\part.ini");
    return targets;
}

} // namespace uim
