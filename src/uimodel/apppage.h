// The app mover's application page, its portable decisions: the size and
// free-space texts, the destination list's items and default, which ticks
// count (one entry per application name), what Next checks in which order
// and with which result, and which partitions may take moved items. The
// source page's partition kind by file-system name lives here as well.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "uimodel/selpart.h"

namespace uim {

// An application's size in KiB: "%4.2lfKB" below 1024, "%4.2lfMB" below
// 1048576 (/ 1024), else "%4.2lfGB" (/ 1048576).
std::wstring FormatAppKiB(double dKiB);
// Free bytes as "%4.2lf" with its unit: KB below 1 MiB, MB below 1 GiB, GB
// below 1 TiB, else TB.
std::wstring FormatDestFree(uint64_t ullBytes);
// A drive item: the root, then the free-space text right-aligned in a field
// of 183 characters.
std::wstring DestDriveItem(const std::wstring& strRoot, const std::wstring& strFreeText);

struct DestDrive {
    std::wstring strRoot;  // "D:\"
    uint64_t ullFree = 0;
};
// The default drive item: the first with the largest free space that is not
// on the source drive; the last item when every such one is; -1 without items.
int DefaultDestination(const std::vector<DestDrive>& vecDrives, wchar_t chSource);
// The item to select for nIndex: when its first character is the source
// letter (any case), the item before it, or item 1 when it is item 0.
int AvoidSourceItem(const std::vector<std::wstring>& vecItems, int nIndex, wchar_t chSource);

// The ticked rows. A row counts only when no counted row has the same name;
// unticking a row forgets only that row.
class AppTicks {
public:
    void Set(int nRow, const std::wstring& strName, uint64_t ullKiB, bool bTicked);
    void Clear() { m_map.clear(); }
    bool Empty() const { return m_map.empty(); }
    int Count() const { return static_cast<int>(m_map.size()); }
    double TotalKiB() const;

private:
    std::map<int, std::pair<std::wstring, uint64_t>> m_map;
};

// What Next says of the destination text and the source letter.
enum class DestVerdict {
    Ok,
    BadText,   // no ':' or a character a path cannot hold: message 4053
    OnSource,  // on the source partition: 1887 / 1888
};
DestVerdict CheckDestination(const std::wstring& strDest, wchar_t chSource);
// The destination the job gets: the root of a drive item (bMigrationFolder
// set), or the browsed folder's whole text.
struct JobDestination {
    std::wstring strPath;
    bool bMigrationFolder = false;
};
JobDestination DestinationOf(const std::wstring& strItem, int nIndex, int nDriveItems);
// The free space suffices for the total (KiB).
bool DestHasRoom(uint64_t ullFreeBytes, uint64_t ullTotalKiB);

// Whether a partition takes moved items: not ext2/3/4, unallocated or
// unrecognised; a partition without a file system only when BitLocker
// encrypts it. bKnown: the code has a row.
bool CanHoldMoved(bool bKnown, bool bExt, bool bFree, bool bBlank, bool bBitLocker);

// The source page's kind of a partition from the name of its file-system
// code and the name its volume reports (empty when not asked or unknown).
SelPartKind SelPartKindOf(const std::wstring& strCodeName, const std::wstring& strVolumeName);

} // namespace uim

namespace uim {
// A partition's capacity or free space: "%.2fTB" at or above 2^40 bytes,
// "%.2fGB" at or above 2^30, "%.2fKB" below 2^20, else "%.2fMB".
std::wstring FormatPartBytes(uint64_t ullBytes);
} // namespace uim
