#include "uimodel/speeddrives.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "engine/fs/fstable.h"
#include "services/accessor.h"

namespace uim {

namespace {

bool IsTestableFs(int32_t nFileSystem, bool bBitLocker)
{
    const FsRow* pRow = FindFs(nFileSystem);
    if (!pRow)
        return false;
    // A locked BitLocker volume reads as blank; the test then tells it is locked.
    return pRow->bWindows || (pRow->bBlank && bBitLocker);
}

} // namespace

std::vector<SpeedDriveEntry> CollectSpeedDrives(const std::vector<SpeedDiskInput>& disks)
{
    std::vector<SpeedDriveEntry> v;
    for (const SpeedDiskInput& d : disks) {
        if (d.bOffline)
            continue;
        for (const SpeedPartInput& p : d.parts) {
            if (p.bHidden || p.chLetter == L'*' || p.chLetter == 0)
                continue;
            SpeedDriveEntry e;
            e.strName = std::wstring(1, static_cast<wchar_t>(std::towupper(p.chLetter))) + L":\\";
            e.bTestable = IsTestableFs(p.nFileSystem, p.bBitLocker);
            e.nFileSystem = p.nFileSystem;
            e.bUsb = d.strBus == L"USB";
            e.nDisk = d.nDisk;
            e.nPosition = p.nPosition;
            e.nStart = p.nStart;
            e.nBytesPerSector = d.nBytesPerSector ? d.nBytesPerSector : 512;
            e.nFreeBytes = std::max<int64_t>(0, p.nTotalSectors - p.nUsedSectors) * e.nBytesPerSector;
            e.nTotalBytes = p.nEntrySectors * e.nBytesPerSector;
            v.push_back(e);
        }
    }
    std::stable_sort(v.begin(), v.end(),
                     [](const SpeedDriveEntry& a, const SpeedDriveEntry& b) { return a.strName < b.strName; });
    return v;
}

std::wstring SpeedDriveText(const SpeedDriveEntry& e, bool bSimpleList)
{
    std::wstring strSizes = FormatSize(e.nFreeBytes);
    strSizes += L" / ";
    strSizes += FormatSize(e.nTotalBytes);
    const size_t nField = bSimpleList ? 140 : 55;
    if (strSizes.size() < nField)
        strSizes.insert(0, nField - strSizes.size(), L' ');
    return e.strName + strSizes;
}

const SpeedDriveEntry* FindSpeedDrive(const std::vector<SpeedDriveEntry>& entries, wchar_t chLetter)
{
    const wchar_t ch = static_cast<wchar_t>(std::towupper(chLetter));
    for (const SpeedDriveEntry& e : entries)
        if (!e.strName.empty() && e.strName[0] == ch)
            return &e;
    return nullptr;
}

int SpeedSelectionAfterRefill(const std::vector<SpeedDriveEntry>& entries, const std::wstring& strRemembered)
{
    if (strRemembered.empty())
        return 0;
    const SpeedDriveEntry* p = FindSpeedDrive(entries, strRemembered[0]);
    return p ? static_cast<int>(p - entries.data()) : 0;
}

std::wstring SpeedRefusalName(const SpeedDriveEntry& e)
{
    wchar_t sz[64] = {};
    if (!GetFileSystemName(sz, 64, e.nFileSystem) || !sz[0])
        return L"";
    return std::wstring(L" ") + sz;
}

} // namespace uim
