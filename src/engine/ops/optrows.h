// Inside the operation engine: what the row files (row*.cpp, one per
// operation or small family of them) share. Each row file holds its types'
// rows and beside them the builders they name: the picture and the name when
// the record decides them, the detail block (laid out by optdesc.cpp), the
// "User Operations" block (laid out by optdump.cpp), the usage event's labels
// (sent by apply/optexecute.cpp), how a new record folds into the one before
// it (applied by optcoalesce.cpp), the hand-off line's fields (written by
// handoffwrite.cpp), the line handed to its add-operation again (read by
// optresume.cpp) and whether a line acts on a partition (asked by
// handoffread.cpp). Nothing outside the upper engine includes this.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/exec/wipemethod.h"
#include "engine/ops/handoff.h"
#include "engine/ops/opttype.h"

// What a split record's block names: the split partition as it is kept and
// the new partition; bExtended when the new one has a file system of its own.
struct SplitParts {
    IPart* pOld = nullptr;
    IPart* pNew = nullptr;
    bool bExtended = false;
};
// False when the record has no block.
bool GetSplitParts(const OptView& v, SplitParts* pOut);
// What a merge record's block names: the merged partition, the letter of the
// other partition it took in, and the free region it took in (null for none).
struct MergeParts {
    IPart* pResult = nullptr;
    wchar_t chSecond = L' ';
    IPart* pFree = nullptr;
};
// False when the record has no block or the merged partition is missing.
bool GetMergeParts(const OptView& v, MergeParts* pOut);

// The partitions the lines of a record's blocks name (optdesc.cpp).
enum OptRole {
    Role_Old,        // the record's start in the snapshot before it
    Role_New,        // the record's start in its own snapshot
    Role_Moved,      // the record's new start in its own snapshot
    Role_Copy,       // a partition copy's new partition
    Role_SplitKept,  // a split's partition as it is kept
    Role_SplitNew,   // a split's new partition
    Role_Merged,     // a merge's partition
    Role_Backup,     // a backup's partition in the first snapshot
};
IPart* RolePart(const OptView& v, OptRole eRole);


// ---------------------------------------------------------------------------
// What the row files' builders share: the parts of a detail block and of a
// "User Operations" block, the hand-off line, the requests a line is handed
// back in, and the labels of the usage events.
// ---------------------------------------------------------------------------

// What a line shows (a, b: its roles).
enum DescShow {
    T_Disk,           // the disk of a (the record's disk when a is missing)
    T_RecordDisk,     // the record's disk
    T_DestDisk,       // the record's destination disk
    T_Letter,         // "K:"
    T_LetterBare,     // "K"
    T_LetterChange,   // "K: => L:" (a, b)
    T_Fs,             // the file system's name
    T_FsText,         // the same, "Bitlocker" for a locked volume
    T_FsChange,       // a's => b's
    T_Label,
    T_Size,           // the entry's size
    T_SizeChange,
    T_StartChange,    // the starts of a => b
    T_FormatCluster,  // the cluster size a format gives
    T_MoveFs,         // a move's file system: b's, "Bitlocker", or a's => b's when they differ
    T_MoveCluster,    // a move's cluster size: b's, or a's => b's when it changed
    T_Primary,        // "Primary" or "Logical"
    T_Erase,          // yes or no by the record's value
    T_Passes,         // the record's value
    T_DiskSize,       // the size of the record's disk
    T_DiskStyle,      // "GPT" or "MBR" by the record's value
    T_CopySize,       // a partition copy's size, "old => new" when the copy's entry differs
    T_CopyDisks,      // "Disk1 => Disk2"
    T_SectorBySector,
    T_PrilogFrom,     // the way of a primary/logical change by the record's value
    T_TypeChange,     // the type bytes of a => b
    T_Serial,         // a's serial number
    T_MergeSize,      // "K,L[,*] => K(size)"
    T_AlignWord,      // a move's alignment in sectors
    T_AlignValue,     // an alignment's unit in sectors (the record's value)
    T_QuickDisk,      // the disk of a quick partitioning, after its number sign
    T_QuickCount,     // the partitions a quick partitioning makes
    T_Bitlocker,      // "Bitlocker => " and b's file system
};

struct DescLine {
    const wchar_t* pszKey;
    DescShow eShow;
    OptRole a = Role_New;
    OptRole b = Role_New;
    const wchar_t* pszStart = L" \t";
};

struct DescBlock {
    std::vector<DescLine> lines;
};

// Keys of the words most blocks share: disk, letter, file system, label,
// size, cluster, start, type.
constexpr const wchar_t* kWordDisk = L"0037";

constexpr const wchar_t* kWordLetter = L"0038";

constexpr const wchar_t* kWordFs = L"0039";

constexpr const wchar_t* kWordLabel = L"0040";

constexpr const wchar_t* kWordSize = L"0041";

constexpr const wchar_t* kWordCluster = L"0047";

constexpr const wchar_t* kWordStart = L"0058";

constexpr const wchar_t* kWordType = L"0062";

inline int32_t FirstParamWord(const OperationRecord* pRec)
{
    return pRec->Param ? *reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(pRec->Param)) : 0;
}

const char* const kHD = "Hard Disk:\t\t";

const char* const kDL = "Drive Letter:\t\t";

const char* const kFS = "File System:\t\t";

const char* const kPL = "Partition Label:\t";

const char* const kSZ = "Size:\t\t\t";

const char* const kSS = "Start Sector:\t\t";

const char* const kPS = "PtStart Sector:\t\t";

const char* const kTS = "Total Sector:\t\t";

const char* const kPT = "PtTotal Sector:\t\t";

const char* const kLP = "Logical/Primary:\t";

const char* const kCS = "Cluster Size:\t\t";

const char* const kWD = "Wipe Data:\t\t";

const char* const kDZ = "Disk Size:\t\t";

const char* const kES = "End Sector:\t\t";

const char* const kWP = "Wipe Passes:\t\t";

// What a line shows (a, b: its roles).
enum DumpShow {
    S_Disk,           // the disk of a (the record's disk when a is missing)
    S_Letter,         // "K:"
    S_LetterBare,     // "K"
    S_LetterChange,   // "K: => L:" (a, b)
    S_Fs,             // the file system's log name
    S_FsText,         // the same, "Bitlocker" for a locked volume
    S_FsChange,       // a's => b's
    S_Label,
    S_LabelChange,
    S_Size,           // the entry's size
    S_SizeChange,
    S_Start,
    S_StartMove,      // "a => b (b - a)"
    S_PtStart,        // the entry's start
    S_Total,
    S_TotalChange,
    S_PtTotal,        // the entry's sectors
    S_EndSector,      // the last sector of a
    S_Primary,        // "Primary" or "Logical"
    S_PrimaryChange,  // what a became
    S_Cluster,
    S_ClusterChange,
    S_RecordDisk,     // the record's disk
    S_DestDisk,       // the record's destination disk
    S_WipeData,       // "YES" or "NO" by the record's value
    S_Passes,         // the record's value
    S_DiskSize,       // the size of the record's disk
    S_DiskStyle,      // "GPT" or "MBR" by the record's value
    S_TotalSize,      // the size of a's sectors
    S_CopySize,       // a partition copy's size, "old => new" when the copy's entry differs
    S_CopyDisks,      // "From Disk1 to Disk2"
    S_SectorBySector,
    S_PrilogFrom,     // the way of a primary/logical change by the record's value
    S_TypeChange,     // the type bytes of a => b
    S_SerialChange,   // the serial numbers of a => b
    S_MergeSize,      // "K,L[,*] => K(size)"
    S_ImagePath,      // a backup's image
    S_Compression,    // a backup's compression
    S_Bitlocker,      // "Bitlcoker => " and b's file system
};

struct DumpLine {
    const char* pszLabel;
    DumpShow eShow;
    OptRole a = Role_New;
    OptRole b = Role_New;
};

struct DumpBlock {
    const char* pszTitle;
    const char* pszFirst;  // how the first line starts
    const char* pszRest;   // how the others start
    std::vector<DumpLine> lines;
};

// How the lines of a block start: most blocks set their first line apart.
const char* const kFirst = "\t";

const char* const kRest = " \t";

inline const BackupRequest* BackupOf(const OptView& v)
{
    return v.pRec->Param ? reinterpret_cast<const BackupRequest*>(static_cast<uintptr_t>(v.pRec->Param)) : nullptr;
}

// The lines of blocks that share their beginning.
inline std::vector<DumpLine> Then(std::vector<DumpLine> lines, const DumpLine& last)
{
    lines.push_back(last);
    return lines;
}

// Builds "key=value;" fields; a text value that the format cannot carry
// marks the line as refused.
class CHandoffLine {
public:
    void Int(const wchar_t* pszKey, int64_t nValue) { Raw(pszKey, std::to_wstring(nValue)); }
    void UInt(const wchar_t* pszKey, uint64_t nValue) { Raw(pszKey, std::to_wstring(nValue)); }
    void Char(const wchar_t* pszKey, wchar_t ch) { Text(pszKey, std::wstring(1, ch ? ch : L'*')); }
    void Text(const wchar_t* pszKey, const std::wstring& strValue)
    {
        for (wchar_t ch : strValue)
            if (ch == L';' || ch == L'=' || ch == L'\r' || ch == L'\n' || ch == 0) {
                m_strWhy = std::wstring(L"the value of ") + pszKey + L" holds a character the file cannot carry";
                break;
            }
        Raw(pszKey, strValue);
    }
    void Raw(const wchar_t* pszKey, const std::wstring& strValue)
    {
        m_strLine += pszKey;
        m_strLine += L'=';
        m_strLine += strValue;
        m_strLine += L';';
    }
    const std::wstring& Line() const { return m_strLine; }
    const std::wstring& Why() const { return m_strWhy; }
    void Refuse(const std::wstring& strWhy)
    {
        if (m_strWhy.empty())
            m_strWhy = strWhy;
    }

private:
    std::wstring m_strLine;
    std::wstring m_strWhy;
};

inline std::wstring PartLabel(IPart* pPart)
{
    const wchar_t* psz = pPart->GetLabel();
    if (!psz)
        return std::wstring();
    size_t n = 0;
    while (n < kHandoffLabelChars && psz[n])
        ++n;
    return std::wstring(psz, n);
}

inline int32_t ParamWord32(const OperationRecord& rec, int n)
{
    if (!rec.Param)
        return 0;
    return reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(rec.Param))[n];
}

// The record's start, and whether its partition is there for the fields
// that follow (the line is refused when it is not).
inline bool StartAndPart(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
    return v.NeedPart(pLine);
}

inline void CopyLabel(wchar_t* pDest, const wchar_t* pSrc)
{
    std::memset(pDest, 0, sizeof(wchar_t) * kHandoffLabelChars);
    for (size_t i = 0; i < kHandoffLabelChars - 1 && pSrc[i]; ++i)
        pDest[i] = pSrc[i];
}

// A request of the add-operations, zeroed.
template <typename T>
T ZeroedRequest()
{
    T req;
    std::memset(&req, 0, sizeof(req));
    return req;
}

// The fields a create and a format share: the partition and its new file
// system.
template <typename T>
T FileSystemRequest(const ConfigOperation& op)
{
    T req = ZeroedRequest<T>();
    req.nDiskIndex = op.DiskIndex;
    req.nStartSector = op.StartSector;
    CopyLabel(req.szLabel, op.Label);
    req.nFileSystem = op.FileSysType;
    req.nClusterSectors = static_cast<uint16_t>(op.ClusterSize);
    req.nClusterSectors32 = static_cast<uint32_t>(op.exClusterSize);
    return req;
}

// The fields every copied partition has: where it comes from and where it
// goes, on the line's disks.
inline void TakeCopyItem(DiskCopyPartItem& item, const ConfigOperation& op, int64_t nSrcStart, int64_t nDestStart,
                  int64_t nDestSectors, int32_t bPrimary, wchar_t chLetter, int32_t bEqualToSource)
{
    item.nSrcDiskIndex = op.DiskIndex;
    item.nDestDiskIndex = op.DestDiskIndex;
    item.nSrcStartSector = nSrcStart;
    item.nDestStartSector = nDestStart;
    item.nDestSectors = nDestSectors;
    item.bPrimary = bPrimary;
    item.chLetter = chLetter;
    item.bSectorBySector = op.IsSbys;
    item.bEqualToSource = bEqualToSource;
}

// The labels of the usage events.

// Adds a label; null adds nothing.
inline void AddEventLabel(ExecuteEvent* pEvent, const char* psz)
{
    if (psz)
        pEvent->vecLabels.emplace_back(psz);
}

inline const char* SsdLabel(int32_t bSsd)
{
    return bSsd ? "optssd1" : "optssd0";
}

// The wipe method's event name; null adds nothing.
inline const char* WipeMethodLabel(uint64_t nParam)
{
    switch (static_cast<int32_t>(nParam)) {
    case Wipe_Zeros:
        return "zero";
    case Wipe_Random:
        return "rad";
    case Wipe_DoD:
        return "dod";
    case Wipe_Gutmann:
        return "gut";
    default:
        return nullptr;
    }
}

inline std::string FsLabel(IPart* pPart)
{
    char sz[16] = {};
    GetFsEventLabel(pPart ? pPart->GetFileSystem() : -1, sz);
    return sz;
}
