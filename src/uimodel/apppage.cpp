#include "uimodel/apppage.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

namespace uim {

namespace {

std::wstring PrintDecimal(const wchar_t* pszFormat, double d)
{
    wchar_t sz[64];
    std::swprintf(sz, 64, pszFormat, d);
    return sz;
}

wchar_t Upper(wchar_t ch)
{
    return static_cast<wchar_t>(std::towupper(ch));
}

bool SameName(const std::wstring& a, const wchar_t* b)
{
    return SameAppPath(a, b);
}

} // namespace

std::wstring FormatAppKiB(double dKiB)
{
    if (dKiB < 1024)
        return PrintDecimal(L"%4.2lfKB", dKiB);
    if (dKiB < 1048576)
        return PrintDecimal(L"%4.2lfMB", dKiB / 1024);
    return PrintDecimal(L"%4.2lfGB", dKiB / 1048576);
}

std::wstring FormatDestFree(uint64_t ullBytes)
{
    const double d = static_cast<double>(ullBytes);
    if (ullBytes < (1ull << 20))
        return PrintDecimal(L"%4.2lfKB", d / 1024);
    if (ullBytes < (1ull << 30))
        return PrintDecimal(L"%4.2lfMB", d / (1ull << 20));
    if (ullBytes < (1ull << 40))
        return PrintDecimal(L"%4.2lfGB", d / (1ull << 30));
    return PrintDecimal(L"%4.2lfTB", d / (1ull << 40));
}

std::wstring DestDriveItem(const std::wstring& strRoot, const std::wstring& strFreeText)
{
    std::wstring r = strRoot;
    if (strFreeText.size() < 183)
        r.append(183 - strFreeText.size(), L' ');
    return r + strFreeText;
}

int DefaultDestination(const std::vector<DestDrive>& vecDrives, wchar_t chSource)
{
    if (vecDrives.empty())
        return -1;
    uint64_t ullMax = 0;
    for (const DestDrive& d : vecDrives)
        ullMax = std::max(ullMax, d.ullFree);
    for (size_t i = 0; i < vecDrives.size(); ++i)
        if (vecDrives[i].ullFree == ullMax && !vecDrives[i].strRoot.empty() &&
            Upper(vecDrives[i].strRoot[0]) != Upper(chSource))
            return static_cast<int>(i);
    return static_cast<int>(vecDrives.size()) - 1;
}

int AvoidSourceItem(const std::vector<std::wstring>& vecItems, int nIndex, wchar_t chSource)
{
    if (nIndex < 0 || nIndex >= static_cast<int>(vecItems.size()))
        return nIndex;
    const std::wstring& s = vecItems[nIndex];
    if (s.empty() || Upper(s[0]) != Upper(chSource))
        return nIndex;
    if (nIndex > 0)
        return nIndex - 1;
    return vecItems.size() > 1 ? 1 : 0;
}

void AppTicks::Set(int nRow, const std::wstring& strName, uint64_t ullKiB, bool bTicked)
{
    if (!bTicked) {
        m_map.erase(nRow);
        return;
    }
    if (m_map.count(nRow))
        return;
    for (const auto& e : m_map)
        if (e.second.first == strName)
            return;
    m_map[nRow] = {strName, ullKiB};
}

double AppTicks::TotalKiB() const
{
    double d = 0;
    for (const auto& e : m_map)
        d += static_cast<double>(e.second.second);
    return d;
}

DestVerdict CheckDestination(const std::wstring& strDest, wchar_t chSource)
{
    if (strDest.find(L':') == std::wstring::npos || strDest.find_first_of(L"/*?\"<>|") != std::wstring::npos)
        return DestVerdict::BadText;
    if (Upper(strDest[0]) == Upper(chSource))
        return DestVerdict::OnSource;
    return DestVerdict::Ok;
}

JobDestination DestinationOf(const std::wstring& strItem, int nIndex, int nDriveItems)
{
    if (nIndex >= nDriveItems)
        return {strItem, false};
    return {strItem.substr(0, 3), true};
}

bool DestHasRoom(uint64_t ullFreeBytes, uint64_t ullTotalKiB)
{
    // A total too large to count in bytes never fits.
    if (ullTotalKiB > (UINT64_MAX >> 10))
        return false;
    return ullFreeBytes >= ullTotalKiB * 1024;
}

bool CanHoldMoved(bool bKnown, bool bExt, bool bFree, bool bBlank, bool bBitLocker)
{
    if (!bKnown || bExt || bFree)
        return false;
    return !bBlank || bBitLocker;
}

SelPartKind SelPartKindOf(const std::wstring& strCodeName, const std::wstring& strVolumeName)
{
    if (SameName(strCodeName, L"NTFS") || SameName(strVolumeName, L"NTFS"))
        return SelPartKind::Ntfs;
    for (const wchar_t* psz : {L"FAT32", L"FAT16"})
        if (SameName(strCodeName, psz) || SameName(strVolumeName, psz))
            return SelPartKind::Fat;
    return SelPartKind::Other;
}

} // namespace uim

namespace uim {

std::wstring FormatPartBytes(uint64_t ullBytes)
{
    const double d = static_cast<double>(ullBytes);
    if (ullBytes >= (1ull << 40))
        return PrintDecimal(L"%.2fTB", d / (1ull << 40));
    if (ullBytes >= (1ull << 30))
        return PrintDecimal(L"%.2fGB", d / (1ull << 30));
    if (ullBytes < (1ull << 20))
        return PrintDecimal(L"%.2fKB", d / 1024);
    return PrintDecimal(L"%.2fMB", d / (1ull << 20));
}

} // namespace uim
