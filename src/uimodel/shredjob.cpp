#include "uimodel/shredjob.h"

#include <cwctype>

#include "ondisk/utf16le.h"
#include "uimodel/shredplan.h"

namespace uim {

namespace {

// The text between the tags after nFrom; npos when the block is not whole.
size_t FindTagged(const std::wstring& s, const std::wstring& strTag, size_t nFrom, size_t nLimit,
                  std::wstring* pValue)
{
    const std::wstring strOpen = L"<" + strTag + L">";
    const std::wstring strClose = L"</" + strTag + L">";
    const size_t b = s.find(strOpen, nFrom);
    if (b == std::wstring::npos || b >= nLimit)
        return std::wstring::npos;
    const size_t v = b + strOpen.size();
    const size_t e = s.find(strClose, v);
    if (e == std::wstring::npos || e + strClose.size() > nLimit)
        return std::wstring::npos;
    *pValue = s.substr(v, e - v);
    return e + strClose.size();
}

constexpr const wchar_t* kMarkerTag = L"ZELTRIX_JOB";

bool SameVolumeName(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towupper(a[i]) != std::towupper(b[i]))
            return false;
    return true;
}

} // namespace

std::vector<uint8_t> EncodeShredJob(const ShredJob& job)
{
    std::wstring s;
    s += L"<" + std::wstring(kMarkerTag) + L">" + job.strMarkerVolume + L"</" + kMarkerTag + L">\r\n";
    s += L"<CONFIG><WIPE_TYPE>" + std::to_wstring(job.nMethod) + L"</WIPE_TYPE></CONFIG>\r\n";
    for (const ShredJobItem& item : job.items)
        s += L"<FILE><VOLUME_NAME>" + item.strVolumeName + L"</VOLUME_NAME><STORAGE_NAME>" + item.strStorageName +
             L"</STORAGE_NAME><RELATIVE_PATH>" + item.strRelPath + L"</RELATIVE_PATH></FILE>\r\n";
    return Utf16LeEncode(s);
}

ShredJob DecodeShredJob(const uint8_t* pBytes, size_t nBytes)
{
    ShredJob job;
    std::wstring s = Utf16LeDecode(pBytes, nBytes);
    const size_t nZero = s.find(L'\0');
    if (nZero != std::wstring::npos)
        s.resize(nZero);

    std::wstring v;
    if (FindTagged(s, kMarkerTag, 0, s.size(), &v) != std::wstring::npos)
        job.strMarkerVolume = v;

    for (size_t nAt = 0;;) {
        std::wstring strConfig;
        const size_t nNext = FindTagged(s, L"CONFIG", nAt, s.size(), &strConfig);
        if (nNext == std::wstring::npos)
            break;
        std::wstring strType;
        if (FindTagged(strConfig, L"WIPE_TYPE", 0, strConfig.size(), &strType) != std::wstring::npos) {
            int32_t n = 0;
            for (size_t i = 0; i < strType.size() && std::iswdigit(strType[i]) && n < 100000; ++i)
                n = n * 10 + (strType[i] - L'0');
            job.nMethod = n;
        }
        nAt = nNext;
    }

    for (size_t nAt = 0;;) {
        std::wstring strFile;
        const size_t nNext = FindTagged(s, L"FILE", nAt, s.size(), &strFile);
        if (nNext == std::wstring::npos)
            break;
        nAt = nNext;
        ShredJobItem item;
        size_t p = FindTagged(strFile, L"VOLUME_NAME", 0, strFile.size(), &item.strVolumeName);
        if (p != std::wstring::npos)
            p = FindTagged(strFile, L"STORAGE_NAME", p, strFile.size(), &item.strStorageName);
        if (p != std::wstring::npos)
            p = FindTagged(strFile, L"RELATIVE_PATH", p, strFile.size(), &item.strRelPath);
        if (p != std::wstring::npos)
            job.items.push_back(item);
    }
    return job;
}

bool IsShredJobPathSound(const std::wstring& strRelPath)
{
    if (strRelPath.size() < 2 || strRelPath[0] != L'\\' || strRelPath[1] == L'\\')
        return false;
    for (wchar_t c : strRelPath)
        if (c < 0x20 || c == L'/' || c == L':' || c == L'*' || c == L'?' || c == L'"' || c == L'<' || c == L'>' ||
            c == L'|')
            return false;
    size_t b = 1;
    while (b <= strRelPath.size()) {
        size_t e = strRelPath.find(L'\\', b);
        if (e == std::wstring::npos)
            e = strRelPath.size();
        const std::wstring strPart = strRelPath.substr(b, e - b);
        // An empty step is allowed only as a folder's trailing separator.
        if (strPart.empty() && e != strRelPath.size())
            return false;
        if (strPart == L"." || strPart == L"..")
            return false;
        b = e + 1;
    }
    return true;
}

ShredJobVerdict JudgeShredJob(const ShredJob& job, const std::wstring& strFoundOn)
{
    if (job.strMarkerVolume.empty() || !SameVolumeName(job.strMarkerVolume, strFoundOn))
        return ShredJob_NotOurs;
    if (ShredPasses(job.nMethod) == 0)
        return ShredJob_BadMethod;
    if (job.items.empty())
        return ShredJob_Empty;
    for (const ShredJobItem& item : job.items)
        if (item.strVolumeName.empty() || !IsShredJobPathSound(item.strRelPath))
            return ShredJob_BadPath;
    return ShredJob_Run;
}

namespace {

const ShredJobVolume* FindJobVolume(const std::vector<ShredJobVolume>& vecVolumes, const ShredJobItem& item)
{
    for (const ShredJobVolume& v : vecVolumes)
        if (v.chLetter && !item.strVolumeName.empty() && SameVolumeName(v.strVolumeName, item.strVolumeName))
            return &v;
    for (const ShredJobVolume& v : vecVolumes)
        if (v.chLetter && !item.strStorageName.empty() && SameVolumeName(v.strStorageName, item.strStorageName))
            return &v;
    return nullptr;
}

} // namespace

std::vector<std::wstring> ResolveShredJob(const ShredJob& job, const std::vector<ShredJobVolume>& vecVolumes)
{
    std::vector<std::wstring> out;
    for (const ShredJobItem& item : job.items) {
        // A path the job may not name is never run, whoever checked before.
        if (!IsShredJobPathSound(item.strRelPath))
            continue;
        if (const ShredJobVolume* v = FindJobVolume(vecVolumes, item))
            out.push_back(std::wstring(1, static_cast<wchar_t>(std::towupper(v->chLetter))) + L":" + item.strRelPath);
    }
    return out;
}

bool BuildShredJob(int32_t nMethod, const std::vector<std::wstring>& vecPaths,
                   const std::vector<ShredJobVolume>& vecVolumes, const std::wstring& strMarkerVolume, ShredJob* pJob)
{
    ShredJob job;
    job.nMethod = nMethod;
    job.strMarkerVolume = strMarkerVolume;
    if (strMarkerVolume.empty() || ShredPasses(nMethod) == 0 || vecPaths.empty())
        return false;
    for (const std::wstring& strPath : vecPaths) {
        std::wstring s = strPath;
        if (s.rfind(L"\\\\?\\", 0) == 0)
            s.erase(0, 4);
        if (s.size() < 3 || s[1] != L':' || !std::iswalpha(s[0]))
            return false;
        const ShredJobVolume* pVol = nullptr;
        for (const ShredJobVolume& v : vecVolumes)
            if (v.chLetter && std::towupper(v.chLetter) == std::towupper(s[0]))
                pVol = &v;
        ShredJobItem item;
        item.strRelPath = s.substr(2);
        if (!pVol || pVol->strVolumeName.empty() || !IsShredJobPathSound(item.strRelPath))
            return false;
        item.strVolumeName = pVol->strVolumeName;
        item.strStorageName = pVol->strStorageName;
        job.items.push_back(item);
    }
    *pJob = job;
    return true;
}

} // namespace uim
