// The "User Operations" blocks: every pending record written to the log in
// fixed English, numbered, with its values before and after, for support
// staff reading a log next to the engine's own lines.
#include <cstdio>
#include <string>

#include "engine/report/logfile.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/optrows.h"
#include "engine/ops/opttype.h"
#include "platform/textconv.h"

namespace {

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

// The ANSI size text: two decimals, the point put in front of the last two
// digits and the unit.
std::string DumpSizeText(int64_t nBytes)
{
    const double dBytes = static_cast<double>(nBytes);
    const char* pszUnit;
    double dUnit;
    if (dBytes >= 1099511627776.0) {
        pszUnit = "TB";
        dUnit = 1099511627776.0;
    } else if (dBytes >= 1073741824.0) {
        pszUnit = "GB";
        dUnit = 1073741824.0;
    } else if (dBytes < 1048576.0) {
        pszUnit = "KB";
        dUnit = 1024.0;
    } else {
        pszUnit = "MB";
        dUnit = 1048576.0;
    }
    const long long v = static_cast<long long>(dBytes / dUnit * 100.0 + 0.5);
    std::string s = std::to_string(v) + pszUnit;
    if (s.size() > 3)
        s.insert(s.size() - 4, ".");
    return s;
}

std::string FsName(IPart* p)
{
    const FsRow* pRow = p ? FindFs(p->GetFileSystem()) : nullptr;
    return pRow ? pRow->pszLogName : "";
}

std::string FsText(IPart* p)
{
    return (p && p->IsBitLocker()) ? "Bitlocker" : FsName(p);
}

std::string Label(IPart* p)
{
    if (!p)
        return std::string();
    std::string s = PlatWideToNarrow(p->GetLabel());
    if (s.size() > 64)
        s.resize(64);
    return s;
}

char Letter(IPart* p)
{
    const wchar_t ch = p ? p->GetDirveLetter() : L'*';
    return (ch >= L'A' && ch <= L'Z') ? static_cast<char>(ch) : '*';
}

int DiskOf(IPart* p, int32_t nFallback)
{
    IDisk* pDisk = p ? p->GetDisk() : nullptr;
    return pDisk ? pDisk->GetDiskIndex() : nFallback;
}

long long LL(int64_t n)
{
    return static_cast<long long>(n);
}

std::string Join(const std::string& a, const std::string& b)
{
    return a + " => " + b;
}

} // namespace

// ---------------------------------------------------------------------------
// The blocks. A block is its title and its lines; a line is its label and
// what it shows of the record, of one of the partitions it names (a role) or
// of two of them (before => after). Every type's blocks are data below, and
// one writer lays them all out.
// ---------------------------------------------------------------------------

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

namespace {

// How the lines of a block start: most blocks set their first line apart.
const char* const kFirst = "\t";
const char* const kRest = " \t";

const BackupRequest* BackupOf(const OptView& v)
{
    return v.pRec->Param ? reinterpret_cast<const BackupRequest*>(static_cast<uintptr_t>(v.pRec->Param)) : nullptr;
}

std::string Printed(const char* pszFormat, long long a, long long b = 0, long long c = 0)
{
    char sz[96];
    std::snprintf(sz, sizeof(sz), pszFormat, a, b, c);
    return sz;
}

std::string Hex(const char* pszFormat, unsigned long long a, unsigned long long b)
{
    char sz[96];
    std::snprintf(sz, sizeof(sz), pszFormat, a, b);
    return sz;
}

std::string Shown(const OptView& v, const DumpLine& line)
{
    const OperationRecord& rec = *v.pRec;
    IPart* a = RolePart(v, line.a);
    IPart* b = line.b == line.a ? a : RolePart(v, line.b);
    auto size = [&](IPart* p) { return DumpSizeText(p ? p->GetEntryTotalSector() * v.nBytes : 0); };
    auto start = [](IPart* p) { return LL(p ? p->GetStartSector() : 0); };
    auto total = [](IPart* p) { return LL(p ? p->GetTotalSector() : 0); };
    auto cluster = [](IPart* p) { return p ? static_cast<long long>(p->GetClusterSectors()) : 0LL; };
    switch (line.eShow) {
    case S_Disk:
        return Printed("%lld", DiskOf(a, rec.DiskIndex));
    case S_Letter:
        return std::string(1, Letter(a)) + ":";
    case S_LetterBare:
        return std::string(1, Letter(a));
    case S_LetterChange:
        return std::string(1, Letter(a)) + ": => " + Letter(b) + ":";
    case S_Fs:
        return FsName(a);
    case S_FsText:
        return FsText(a);
    case S_FsChange:
        return Join(FsName(a), FsName(b));
    case S_Label:
        return Label(a);
    case S_LabelChange:
        return Join(Label(a), Label(b));
    case S_Size:
        return size(a);
    case S_SizeChange:
        return Join(size(a), size(b));
    case S_Start:
        return Printed("%lld", start(a));
    case S_StartMove:
        return Printed("%lld => %lld (%lld)", start(a), start(b), start(b) - start(a));
    case S_PtStart:
        return Printed("%lld", LL(a ? a->GetMbrStartSector() : 0));
    case S_Total:
        return Printed("%lld", total(a));
    case S_TotalChange:
        return Printed("%lld => %lld", total(a), total(b));
    case S_PtTotal:
        return Printed("%lld", LL(a ? a->GetEntryTotalSector() : 0));
    case S_EndSector:
        return Printed("%lld", start(a) + total(a) - 1);
    case S_Primary:
        return (a && a->IsPrimary()) ? "Primary" : "Logical";
    case S_PrimaryChange:
        return (a && a->IsPrimary()) ? "Logical => Primary" : "Primary => Logical";
    case S_Cluster:
        return Printed("%lld", cluster(a));
    case S_ClusterChange:
        return Printed("%lld => %lld", cluster(a), cluster(b));
    case S_RecordDisk:
        return Printed("%lld", rec.DiskIndex);
    case S_DestDisk:
        return Printed("%lld", rec.DestDiskIndex);
    case S_WipeData:
        return rec.Value ? "YES" : "NO";
    case S_Passes:
        return Printed("%lld", rec.Value);
    case S_DiskSize:
        return DumpSizeText(v.pDisk ? v.pDisk->GetTotalSector() * v.nBytes : 0);
    case S_DiskStyle:
        return rec.Value ? "GPT" : "MBR";
    case S_TotalSize:
        return DumpSizeText(total(a) * v.nBytes);
    case S_CopySize:
        return total(a) == total(b) && a && b && a->GetEntryTotalSector() == b->GetEntryTotalSector()
                   ? size(b)
                   : Join(size(a), size(b));
    case S_CopyDisks:
        return Printed("From Disk%lld to Disk%lld", rec.DiskIndex, rec.DestDiskIndex);
    case S_SectorBySector:
        return "Sector by Sector";
    case S_PrilogFrom:
        return rec.Value == 1 ? "Primary -> Logical" : "Logical -> Primary";
    case S_TypeChange:
        return Hex("0x%02llX => 0x%02llX", a ? a->GetSystemId() : 0, b ? b->GetSystemId() : 0);
    case S_SerialChange:
        return Hex("0x%llX => 0x%llX", a ? a->GetSerialNumber() : 0, b ? b->GetSerialNumber() : 0);
    case S_MergeSize: {
        MergeParts x;
        GetMergeParts(v, &x);
        const std::string strResult(1, Letter(x.pResult));
        const std::string strSecond(1, static_cast<char>(x.chSecond));
        return strResult + "," + strSecond + (x.pFree ? ",*" : "") + " => " + strResult + "(" + size(x.pResult) +
               ")";
    }
    case S_ImagePath: {
        const BackupRequest* pReq = BackupOf(v);
        std::string strNarrow = PlatWideToNarrow(
            std::wstring(pReq->szImagePath, std::char_traits<wchar_t>::length(pReq->szImagePath)));
        if (strNarrow.size() > 260)
            strNarrow.resize(260);
        return strNarrow;
    }
    case S_Compression:
        return Printed("%lld", BackupOf(v)->nOption2);
    case S_Bitlocker:
        return "Bitlcoker => " + FsName(b);
    }
    return std::string();
}

std::string DumpBlockText(const OptView& v, const DumpBlock& block, int nNumber)
{
    std::string s = std::to_string(nNumber) + "." + block.pszTitle + "\r\n";
    const char* pszStart = block.pszFirst;
    for (const DumpLine& line : block.lines) {
        s += pszStart;
        s += line.pszLabel;
        s += Shown(v, line);
        s += "\r\n";
        pszStart = block.pszRest;
    }
    return s;
}

} // namespace

void COperation::LogUserOperations()
{
    ILogFile* pLog = GetObjectLog();
    pLog->Write("\r\n==========================User Operations==============================");
    int N = 0;
    for (const OperationRecord& rec : m_vecRecords) {
        ++N;
        const OptTypeRow* pRow = FindOptType(rec.Type);
        if (!pRow || (!pRow->pDump && !pRow->pfnDump))
            continue;
        // A record that picks no block (its request is missing) has an empty entry.
        const OptView v = MakeOptView(this, &rec);
        const DumpBlock* pBlock = pRow->pfnDump ? pRow->pfnDump(v) : pRow->pDump;
        pLog->Write("%s", pBlock ? DumpBlockText(v, *pBlock, N).c_str() : "");
    }
    pLog->Write("=======================================================================\r\n");
}

// ---------------------------------------------------------------------------
// Per type: the blocks, and the choice among them where the record decides.
// The rows that name them are in opttype.cpp.
// ---------------------------------------------------------------------------

const DumpBlock kDumpCreate = {
    "Creating Partition", kFirst, kRest,
    {{kHD, S_Disk}, {kDL, S_Letter}, {kFS, S_Fs}, {kPL, S_Label}, {kSZ, S_Size}, {kSS, S_Start}, {kPS, S_PtStart},
     {kTS, S_Total}, {kPT, S_PtTotal}, {kLP, S_Primary}, {kCS, S_Cluster}}};

const DumpBlock kDumpFormat = {
    "Formatting Partition", kFirst, kRest,
    {{kHD, S_Disk}, {kDL, S_Letter, Role_Old}, {kFS, S_FsChange, Role_Old, Role_New},
     {kPL, S_LabelChange, Role_Old, Role_New}, {kSZ, S_Size}, {kSS, S_Start}, {kPS, S_PtStart}, {kTS, S_Total},
     {kPT, S_PtTotal}, {kCS, S_ClusterChange, Role_Old, Role_New}}};

namespace {

// The lines of blocks that share their beginning.
std::vector<DumpLine> Then(std::vector<DumpLine> lines, const DumpLine& last)
{
    lines.push_back(last);
    return lines;
}

// A partition as it was, before it goes.
const std::vector<DumpLine> kGoneLines = {
    {kHD, S_Disk, Role_Old},  {kDL, S_Letter, Role_Old}, {kFS, S_FsText, Role_Old},  {kPL, S_Label, Role_Old},
    {kSZ, S_Size, Role_Old},  {kSS, S_Start, Role_Old},  {kPS, S_PtStart, Role_Old}, {kTS, S_Total, Role_Old}};

// A partition whose type byte or serial number changes.
const std::vector<DumpLine> kIdLines = {{kHD, S_Disk},  {kDL, S_Letter}, {kFS, S_FsText},
                                        {kPL, S_Label}, {kSZ, S_Size},   {kPS, S_PtStart, Role_Old}};

} // namespace

const DumpBlock kDumpDelete = {"Deleting Partition", kFirst, kRest, Then(kGoneLines, {kWD, S_WipeData})};

const DumpBlock kDumpSetLabel = {
    "Setting Partition Label", kFirst, kRest,
    {{kHD, S_Disk}, {kDL, S_Letter}, {kFS, S_Fs}, {kPL, S_LabelChange, Role_Old, Role_New}, {kSZ, S_Size},
     {kSS, S_Start}}};

const DumpBlock kDumpChangeLetter = {
    "Changing Drive Letter", kFirst, kRest,
    {{kHD, S_Disk}, {kDL, S_LetterChange, Role_Old, Role_New}, {kFS, S_FsText}, {kPL, S_Label}, {kSZ, S_Size}}};

namespace {

const std::vector<DumpLine> kHideLines = {{kHD, S_Disk}, {kDL, S_LetterChange, Role_Old, Role_New}, {kFS, S_FsText},
                                          {kPL, S_Label},  {kSZ, S_Size}, {kPS, S_PtStart, Role_Old}};
const DumpBlock kDumpHide = {"Hiding Partition", kFirst, kRest, kHideLines};
const DumpBlock kDumpUnhide = {"Unhiding Partition", kFirst, kRest, kHideLines};

// A move, a resize and both show the moved partition against the old one.
const DumpBlock kDumpMove = {
    "Moving Partition", kFirst, kRest,
    {{kHD, S_Disk, Role_Moved}, {kDL, S_Letter, Role_Moved}, {kFS, S_FsText, Role_Moved}, {kPL, S_Label, Role_Moved},
     {kSZ, S_Size, Role_Moved}, {kSS, S_StartMove, Role_Old, Role_Moved}, {kTS, S_Total, Role_Moved},
     {kCS, S_Cluster, Role_Moved}}};
const DumpBlock kDumpResize = {
    "Resizing Partition", kFirst, kRest,
    {{kHD, S_Disk, Role_Moved}, {kDL, S_Letter, Role_Moved}, {kFS, S_FsText, Role_Moved}, {kPL, S_Label, Role_Moved},
     {kSZ, S_SizeChange, Role_Old, Role_Moved}, {kSS, S_Start, Role_Moved}, {kTS, S_TotalChange, Role_Old, Role_Moved},
     {kCS, S_ClusterChange, Role_Old, Role_Moved}}};
const DumpBlock kDumpMoveResize = {
    "Moving and Resizing Partition", kFirst, kRest,
    {{kHD, S_Disk, Role_Moved}, {kDL, S_Letter, Role_Moved}, {kFS, S_FsText, Role_Moved}, {kPL, S_Label, Role_Moved},
     {kSZ, S_SizeChange, Role_Old, Role_Moved}, {kSS, S_StartMove, Role_Old, Role_Moved},
     {kTS, S_TotalChange, Role_Old, Role_Moved}, {kCS, S_ClusterChange, Role_Old, Role_Moved}}};

const DumpBlock kDumpSplitCreate = {
    "Split and Create", kRest, kRest,
    {{kHD, S_Disk, Role_SplitKept}, {kDL, S_Letter, Role_SplitNew}, {kFS, S_Fs, Role_SplitNew}, {kSZ, S_Size, Role_SplitNew}}};
const DumpBlock kDumpSplitPlain = {
    "Split Partition", kRest, kRest,
    {{kHD, S_Disk, Role_SplitKept}, {kDL, S_Letter, Role_SplitKept}, {kFS, S_Fs, Role_SplitKept},
     {"Old partition size:\t", S_Size, Role_SplitKept}, {"New partition size:\t", S_Size, Role_SplitNew}}};

const DumpBlock kDumpWipePart = {"Deleting Partition", kFirst, kRest, Then(kGoneLines, {kWP, S_Passes})};
const DumpBlock kDumpWipeWhole = {
    "Wiping Hard Drive", kFirst, kRest, {{kHD, S_RecordDisk}, {kWP, S_Passes}, {kDZ, S_DiskSize}}};

const DumpBlock kDumpDiskCopyBySector = {"Copying Disk", kFirst, kFirst,
                                         {{"Source Disk Number:\t\t", S_RecordDisk},
                                          {"Destination Disk Number:\t", S_DestDisk},
                                          {"Copy Disk:\t\t", S_CopyDisks},
                                          {"Copy Method:\t\t\t", S_SectorBySector}}};
const DumpBlock kDumpDiskCopyUsed = {"Copying Disk", kFirst, kFirst,
                                     {{"Source Disk Number:\t\t", S_RecordDisk},
                                      {"Destination Disk Number:\t", S_DestDisk},
                                      {"Copy Disk:\t\t\t", S_CopyDisks}}};

const DumpBlock kDumpToGpt = {"Convert to GPT", kFirst, kRest, {{kHD, S_RecordDisk}, {kDZ, S_DiskSize}}};
const DumpBlock kDumpToMbr = {"Convert to MBR", kFirst, kRest, {{kHD, S_RecordDisk}, {kDZ, S_DiskSize}}};

} // namespace

const DumpBlock* DumpSetHide(const OptView& v)
{
    return (v.pNew && v.pNew->IsHidden()) ? &kDumpHide : &kDumpUnhide;
}

const DumpBlock kDumpSetActive = {
    "Setting Active Partition", kFirst, kRest,
    {{kHD, S_Disk}, {kDL, S_Letter}, {kFS, S_FsText}, {kPL, S_Label}, {kSZ, S_Size}, {kPS, S_PtStart},
     {kPT, S_PtTotal}}};

const DumpBlock* DumpMovsize(const OptView& v)
{
    const auto start = [](IPart* p) { return p ? p->GetStartSector() : 0; };
    const auto total = [](IPart* p) { return p ? p->GetTotalSector() : 0; };
    const bool bStart = start(v.pOld) != start(v.pMoved);
    const bool bTotal = total(v.pOld) != total(v.pMoved);
    if (bStart && !bTotal)
        return &kDumpMove;
    if (bTotal && !bStart)
        return &kDumpResize;
    return &kDumpMoveResize;
}

const DumpBlock* DumpSplit(const OptView& v)
{
    SplitParts x;
    if (!GetSplitParts(v, &x))
        return nullptr;
    return x.bExtended ? &kDumpSplitCreate : &kDumpSplitPlain;
}

const DumpBlock kDumpMergeBlock = {
    "Merge Partitions", kRest, kRest,
    {{kHD, S_Disk}, {kDL, S_Letter, Role_Merged}, {kFS, S_FsText, Role_Merged}, {kSZ, S_MergeSize}}};

const DumpBlock* DumpMerge(const OptView& v)
{
    MergeParts x;
    return GetMergeParts(v, &x) && v.pNew ? &kDumpMergeBlock : nullptr;
}

const DumpBlock kDumpConvert = {
    "Converting Primary/Logical", kFirst, kRest,
    {{kHD, S_Disk, Role_Moved}, {kDL, S_Letter, Role_Moved}, {kFS, S_Fs, Role_Moved}, {kPL, S_Label, Role_Moved},
     {kSZ, S_SizeChange, Role_Old, Role_Moved}, {kSS, S_StartMove, Role_Old, Role_Moved},
     {kTS, S_TotalChange, Role_Old, Role_Moved}, {kCS, S_ClusterChange, Role_Old, Role_Moved},
     {kLP, S_PrimaryChange, Role_Moved}}};

const DumpBlock kDumpClearDisk = {
    "Clearing Disk", kFirst, kRest, {{kHD, S_RecordDisk}, {kWD, S_WipeData}, {kDZ, S_DiskSize}}};

const DumpBlock kDumpWipeSpace = {
    "Wiping Unallocated Space", kFirst, kRest,
    {{kHD, S_RecordDisk}, {kSZ, S_TotalSize}, {kSS, S_Start, Role_Old}, {kES, S_EndSector, Role_Old},
     {kTS, S_Total, Role_Old}, {kWP, S_Passes}}};

const DumpBlock* DumpWipeDisk(const OptView& v)
{
    return v.pRec->StartSector != 0 ? &kDumpWipePart : &kDumpWipeWhole;
}

const DumpBlock kDumpPartCopy = {"Copying Partition", kFirst, kFirst,
                                 {{"Source Disk Number:\t", S_Disk, Role_Old},
                                  {"Destination Disk Number:", S_DestDisk},
                                  {kDL, S_LetterChange, Role_Old, Role_Copy},
                                  {kSZ, S_CopySize, Role_Old, Role_Copy}}};

const DumpBlock* DumpDiskCopy(const OptView& v)
{
    return v.pRec->Value ? &kDumpDiskCopyBySector : &kDumpDiskCopyUsed;
}

const DumpBlock kDumpConvertPrilogBlock = {
    "Convert PriLog", kRest, kRest,
    {{kHD, S_Disk, Role_Moved}, {kDL, S_LetterBare, Role_Moved}, {"Convert from:\t\t", S_PrilogFrom},
     {kFS, S_Fs, Role_Old}, {kSZ, S_Size, Role_Moved}}};

const DumpBlock* DumpConvertPrilog(const OptView& v)
{
    return v.pMoved ? &kDumpConvertPrilogBlock : nullptr;
}

const DumpBlock kDumpChangePartType = {"Change Partition Type", kFirst, kRest,
                                       Then(kIdLines, {"Partition Type:\t\t", S_TypeChange, Role_Old, Role_New})};

const DumpBlock kDumpChangeSerial = {"Change Serial Number", kFirst, kRest,
                                     Then(kIdLines, {"Serial Number:\t\t", S_SerialChange, Role_Old, Role_New})};

const DumpBlock kDumpRebuildMbr = {"Rebuild MBR", kFirst, kRest, {{kHD, S_RecordDisk}, {kDZ, S_DiskSize}}};

const DumpBlock* DumpConvertMbrGpt(const OptView& v)
{
    return v.pRec->Value ? &kDumpToGpt : &kDumpToMbr;
}

const DumpBlock kDumpInitDisk = {
    "Init Disk", kFirst, kRest, {{kHD, S_RecordDisk}, {kDZ, S_DiskSize}, {"Disk Style\t\t", S_DiskStyle}}};

const DumpBlock kDumpAlignDisk = {
    "Align All Partitions", kFirst, kRest, {{kHD, S_RecordDisk}, {kDZ, S_DiskSize}}};

const DumpBlock kDumpBackupBlock = {
    "Backup Partition", "\t\t", kRest,
    {{kDL, S_Letter, Role_Backup}, {kFS, S_Fs, Role_Backup}, {kPL, S_Label, Role_Backup}, {kSZ, S_Size, Role_Backup},
     {"Image Path:\t\t", S_ImagePath}, {"Compression\t\t:", S_Compression}}};

const DumpBlock* DumpBackup(const OptView& v)
{
    const BackupRequest* pReq = BackupOf(v);
    return pReq && pReq->nOption != 0 ? &kDumpBackupBlock : nullptr;
}

const DumpBlock kDumpTurnOffBitlocker = {
    "Turn off Bitlocker", kFirst, kRest,
    {{kHD, S_Disk}, {kDL, S_Letter, Role_Old}, {kFS, S_Bitlocker}, {kPL, S_Label}, {kSZ, S_Size}}};
