// The "User Operations" blocks: every pending record written to the log in
// fixed English, numbered, with its values before and after, for support
// staff reading a log next to the engine's own lines.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/report/logfile.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/optrows.h"
#include "engine/ops/opttype.h"
#include "platform/textconv.h"

namespace {

constexpr size_t BLOCK_BYTES = 2048;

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

ZX_PRINTF_FORMAT(2, 3) void Fill(std::string& strOut, const char* pszFormat, ...)
{
    char sz[BLOCK_BYTES];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(sz, sizeof(sz), pszFormat, args);
    va_end(args);
    strOut = sz;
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
        if (pRow && pRow->pfnDump)
            pLog->Write("%s", pRow->pfnDump(MakeOptView(this, &rec), N).c_str());
    }
    pLog->Write("=======================================================================\r\n");
}

// ---------------------------------------------------------------------------
// Per type: the log block of record number N. The rows that name them are in
// opttype.cpp.
// ---------------------------------------------------------------------------

namespace {

// What every block reads of its record.
struct DumpParts {
    IPart* before;
    IPart* after;
    IPart* moved;
    uint32_t nBytes;
    int d;
    explicit DumpParts(const OptView& v)
        : before(v.pOld), after(v.pNew), moved(v.pMoved), nBytes(v.nBytes), d(v.pRec->DiskIndex)
    {
    }
    std::string size(IPart* p) const { return DumpSizeText(p ? p->GetEntryTotalSector() * nBytes : 0); }
};

std::string DiskSizeText(const OptView& v)
{
    return DumpSizeText(v.pDisk ? v.pDisk->GetTotalSector() * v.nBytes : 0);
}

long long start(IPart* p)
{
    return LL(p ? p->GetStartSector() : 0);
}

long long total(IPart* p)
{
    return LL(p ? p->GetTotalSector() : 0);
}

long long pstart(IPart* p)
{
    return LL(p ? p->GetMbrStartSector() : 0);
}

long long ptotal(IPart* p)
{
    return LL(p ? p->GetEntryTotalSector() : 0);
}

int cluster(IPart* p)
{
    return p ? static_cast<int>(p->GetClusterSectors()) : 0;
}

} // namespace

std::string DumpCreate(const OptView& v, int N)
{
    const DumpParts x(v);
    std::string s;
    Fill(s,
         "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n "
         "\t%s%lld\r\n \t%s%lld\r\n \t%s%s\r\n \t%s%d\r\n",
         N, "Creating Partition", kHD, DiskOf(x.after, x.d), kDL, Letter(x.after), kFS, FsName(x.after).c_str(), kPL,
         Label(x.after).c_str(), kSZ, x.size(x.after).c_str(), kSS, start(x.after), kPS, pstart(x.after), kTS,
         total(x.after), kPT, ptotal(x.after), kLP, (x.after && x.after->IsPrimary()) ? "Primary" : "Logical", kCS,
         cluster(x.after));
    return s;
}

std::string DumpFormat(const OptView& v, int N)
{
    const DumpParts x(v);
    std::string s;
    Fill(s,
         "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n "
         "\t%s%lld\r\n \t%s%lld\r\n \t%s%d => %d\r\n",
         N, "Formatting Partition", kHD, DiskOf(x.after, x.d), kDL, Letter(x.before), kFS,
         Join(FsName(x.before), FsName(x.after)).c_str(), kPL, Join(Label(x.before), Label(x.after)).c_str(), kSZ,
         x.size(x.after).c_str(), kSS, start(x.after), kPS, pstart(x.after), kTS, total(x.after), kPT,
         ptotal(x.after), kCS, cluster(x.before), cluster(x.after));
    return s;
}

std::string DumpDelete(const OptView& v, int N)
{
    const DumpParts x(v);
    std::string s;
    Fill(s,
         "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n "
         "\t%s%lld\r\n \t%s%s\r\n",
         N, "Deleting Partition", kHD, DiskOf(x.before, x.d), kDL, Letter(x.before), kFS, FsText(x.before).c_str(),
         kPL, Label(x.before).c_str(), kSZ, x.size(x.before).c_str(), kSS, start(x.before), kPS, pstart(x.before), kTS,
         total(x.before), kWD, v.pRec->Value ? "YES" : "NO");
    return s;
}

std::string DumpSetLabel(const OptView& v, int N)
{
    const DumpParts x(v);
    std::string s;
    Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n", N,
         "Setting Partition Label", kHD, DiskOf(x.after, x.d), kDL, Letter(x.after), kFS, FsName(x.after).c_str(), kPL,
         Join(Label(x.before), Label(x.after)).c_str(), kSZ, x.size(x.after).c_str(), kSS, start(x.after));
    return s;
}

std::string DumpChangeLetter(const OptView& v, int N)
{
    const DumpParts x(v);
    std::string s;
    Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c: => %c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n", N, "Changing Drive Letter", kHD,
         DiskOf(x.after, x.d), kDL, Letter(x.before), Letter(x.after), kFS, FsText(x.after).c_str(), kPL,
         Label(x.after).c_str(), kSZ, x.size(x.after).c_str());
    return s;
}

std::string DumpSetHide(const OptView& v, int N)
{
    const DumpParts x(v);
    std::string s;
    Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c: => %c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n", N,
         (x.after && x.after->IsHidden()) ? "Hiding Partition" : "Unhiding Partition", kHD, DiskOf(x.after, x.d), kDL,
         Letter(x.before), Letter(x.after), kFS, FsText(x.after).c_str(), kPL, Label(x.after).c_str(), kSZ,
         x.size(x.after).c_str(), kPS, pstart(x.before));
    return s;
}

std::string DumpSetActive(const OptView& v, int N)
{
    const DumpParts x(v);
    std::string s;
    Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n", N,
         "Setting Active Partition", kHD, DiskOf(x.after, x.d), kDL, Letter(x.after), kFS, FsText(x.after).c_str(), kPL,
         Label(x.after).c_str(), kSZ, x.size(x.after).c_str(), kPS, pstart(x.after), kPT, ptotal(x.after));
    return s;
}

std::string DumpMovsize(const OptView& v, int N)
{
    const DumpParts x(v);
    IPart* before = x.before;
    IPart* moved = x.moved;
    const bool bStart = start(before) != start(moved);
    const bool bTotal = total(before) != total(moved);
    std::string s;
    if (bStart && !bTotal)
        Fill(s,
             "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld => %lld (%lld)\r\n "
             "\t%s%lld\r\n \t%s%d\r\n",
             N, "Moving Partition", kHD, DiskOf(moved, x.d), kDL, Letter(moved), kFS, FsText(moved).c_str(), kPL,
             Label(moved).c_str(), kSZ, x.size(moved).c_str(), kSS, start(before), start(moved),
             start(moved) - start(before), kTS, total(moved), kCS, cluster(moved));
    else if (bTotal && !bStart)
        Fill(s,
             "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld => "
             "%lld\r\n \t%s%d => %d\r\n",
             N, "Resizing Partition", kHD, DiskOf(moved, x.d), kDL, Letter(moved), kFS, FsText(moved).c_str(), kPL,
             Label(moved).c_str(), kSZ, Join(x.size(before), x.size(moved)).c_str(), kSS, start(moved), kTS,
             total(before), total(moved), kCS, cluster(before), cluster(moved));
    else
        Fill(s,
             "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld => %lld (%lld)\r\n "
             "\t%s%lld => %lld\r\n \t%s%d => %d\r\n",
             N, "Moving and Resizing Partition", kHD, DiskOf(moved, x.d), kDL, Letter(moved), kFS,
             FsText(moved).c_str(), kPL, Label(moved).c_str(), kSZ, Join(x.size(before), x.size(moved)).c_str(), kSS,
             start(before), start(moved), start(moved) - start(before), kTS, total(before), total(moved), kCS,
             cluster(before), cluster(moved));
    return s;
}

std::string DumpSplit(const OptView& v, int N)
{
    SplitParts x;
    if (!GetSplitParts(v, &x))
        return std::string();
    const DumpParts d(v);
    std::string s;
    if (x.bExtended)
        Fill(s, "%d.%s\r\n \t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n", N, "Split and Create", kHD,
             DiskOf(x.pOld, d.d), kDL, Letter(x.pNew), kFS, FsName(x.pNew).c_str(), kSZ, d.size(x.pNew).c_str());
    else
        Fill(s, "%d.%s\r\n \t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n", N, "Split Partition", kHD,
             DiskOf(x.pOld, d.d), kDL, Letter(x.pOld), kFS, FsName(x.pOld).c_str(), "Old partition size:\t",
             d.size(x.pOld).c_str(), "New partition size:\t", d.size(x.pNew).c_str());
    return s;
}

std::string DumpMerge(const OptView& v, int N)
{
    MergeParts x;
    if (!GetMergeParts(v, &x) || !v.pNew)
        return std::string();
    const DumpParts d(v);
    const char chResult = Letter(x.pResult);
    const char chSecond = static_cast<char>(x.chSecond);
    std::string s;
    if (x.pFree)
        Fill(s, "%d.%s\r\n \t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%c,%c,%c => %c(%s)\r\n", N, "Merge Partitions",
             kHD, DiskOf(v.pNew, d.d), kDL, chResult, kFS, FsText(x.pResult).c_str(), kSZ, chResult, chSecond, '*',
             chResult, d.size(x.pResult).c_str());
    else
        Fill(s, "%d.%s\r\n \t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%c,%c => %c(%s)\r\n", N, "Merge Partitions", kHD,
             DiskOf(v.pNew, d.d), kDL, chResult, kFS, FsText(x.pResult).c_str(), kSZ, chResult, chSecond, chResult,
             d.size(x.pResult).c_str());
    return s;
}

std::string DumpConvert(const OptView& v, int N)
{
    const DumpParts x(v);
    IPart* before = x.before;
    IPart* moved = x.moved;
    std::string s;
    Fill(s,
         "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld => %lld (%lld)\r\n "
         "\t%s%lld => %lld\r\n \t%s%d => %d\r\n \t%s%s\r\n",
         N, "Converting Primary/Logical", kHD, DiskOf(moved, x.d), kDL, Letter(moved), kFS, FsName(moved).c_str(), kPL,
         Label(moved).c_str(), kSZ, Join(x.size(before), x.size(moved)).c_str(), kSS, start(before), start(moved),
         start(moved) - start(before), kTS, total(before), total(moved), kCS, cluster(before), cluster(moved), kLP,
         (moved && moved->IsPrimary()) ? "Logical => Primary" : "Primary => Logical");
    return s;
}

std::string DumpClearDisk(const OptView& v, int N)
{
    std::string s;
    Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%s\r\n \t%s%s\r\n", N, "Clearing Disk", kHD, v.pRec->DiskIndex, kWD,
         v.pRec->Value ? "YES" : "NO", kDZ, DiskSizeText(v).c_str());
    return s;
}

std::string DumpWipeSpace(const OptView& v, int N)
{
    const DumpParts x(v);
    std::string s;
    Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n \t%s%lld\r\n \t%s%d\r\n", N,
         "Wiping Unallocated Space", kHD, x.d, kSZ, DumpSizeText(total(x.after) * x.nBytes).c_str(), kSS,
         start(x.before), kES, start(x.before) + total(x.before) - 1, kTS, total(x.before), kWP, v.pRec->Value);
    return s;
}

std::string DumpWipeDisk(const OptView& v, int N)
{
    const DumpParts x(v);
    IPart* before = x.before;
    std::string s;
    if (v.pRec->StartSector != 0)
        Fill(s,
             "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n "
             "\t%s%lld\r\n \t%s%d\r\n",
             N, "Deleting Partition", kHD, DiskOf(before, x.d), kDL, Letter(before), kFS, FsText(before).c_str(), kPL,
             Label(before).c_str(), kSZ, x.size(before).c_str(), kSS, start(before), kPS, pstart(before), kTS,
             total(before), kWP, v.pRec->Value);
    else
        Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%d\r\n \t%s%s\r\n", N, "Wiping Hard Drive", kHD, x.d, kWP, v.pRec->Value, kDZ,
             DiskSizeText(v).c_str());
    return s;
}

std::string DumpPartCopy(const OptView& v, int N)
{
    const OperationRecord& rec = *v.pRec;
    const DumpParts x(v);
    IPart* copy = FindPart(rec.Snapshot, rec.DestDiskIndex, rec.NewStartSector);
    const std::string strSize = total(x.before) == total(copy) && x.before && copy &&
                                        x.before->GetEntryTotalSector() == copy->GetEntryTotalSector()
                                    ? x.size(copy)
                                    : Join(x.size(x.before), x.size(copy));
    std::string s;
    Fill(s, "%d.%s\r\n\t%s%d\r\n\t%s%d\r\n\t%s%c: => %c:\r\n\t%s%s\r\n", N, "Copying Partition",
         "Source Disk Number:\t", DiskOf(x.before, rec.DiskIndex), "Destination Disk Number:", rec.DestDiskIndex, kDL,
         Letter(x.before), Letter(copy), kSZ, strSize.c_str());
    return s;
}

std::string DumpDiskCopy(const OptView& v, int N)
{
    const OperationRecord& rec = *v.pRec;
    std::string s;
    if (rec.Value)
        Fill(s, "%d.%s\r\n\t%s%d\r\n\t%s%d\r\n\t%sFrom Disk%d to Disk%d\r\n\t%s%s\r\n", N, "Copying Disk",
             "Source Disk Number:\t\t", rec.DiskIndex, "Destination Disk Number:\t", rec.DestDiskIndex,
             "Copy Disk:\t\t", rec.DiskIndex, rec.DestDiskIndex, "Copy Method:\t\t\t", "Sector by Sector");
    else
        Fill(s, "%d.%s\r\n\t%s%d\r\n\t%s%d\r\n\t%sFrom Disk%d to Disk%d\r\n", N, "Copying Disk",
             "Source Disk Number:\t\t", rec.DiskIndex, "Destination Disk Number:\t", rec.DestDiskIndex,
             "Copy Disk:\t\t\t", rec.DiskIndex, rec.DestDiskIndex);
    return s;
}

std::string DumpConvertPrilog(const OptView& v, int N)
{
    const DumpParts x(v);
    IPart* moved = x.moved;
    std::string s;
    if (moved)
        Fill(s, "%d.%s\r\n \t%s%d\r\n \t%s%c\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n", N, "Convert PriLog", kHD,
             DiskOf(moved, x.d), kDL, Letter(moved), "Convert from:\t\t",
             v.pRec->Value == 1 ? "Primary -> Logical" : "Logical -> Primary", kFS, FsName(x.before).c_str(), kSZ,
             x.size(moved).c_str());
    return s;
}

std::string DumpChangePartType(const OptView& v, int N)
{
    const DumpParts x(v);
    std::string s;
    Fill(s,
         "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s0x%02X => "
         "0x%02X\r\n",
         N, "Change Partition Type", kHD, DiskOf(x.after, x.d), kDL, Letter(x.after), kFS, FsText(x.after).c_str(), kPL,
         Label(x.after).c_str(), kSZ, x.size(x.after).c_str(), kPS, pstart(x.before), "Partition Type:\t\t",
         x.before ? x.before->GetSystemId() : 0, x.after ? x.after->GetSystemId() : 0);
    return s;
}

std::string DumpChangeSerial(const OptView& v, int N)
{
    const DumpParts x(v);
    std::string s;
    Fill(s,
         "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s0x%llX => "
         "0x%llX\r\n",
         N, "Change Serial Number", kHD, DiskOf(x.after, x.d), kDL, Letter(x.after), kFS, FsText(x.after).c_str(), kPL,
         Label(x.after).c_str(), kSZ, x.size(x.after).c_str(), kPS, pstart(x.before), "Serial Number:\t\t",
         static_cast<unsigned long long>(x.before ? x.before->GetSerialNumber() : 0),
         static_cast<unsigned long long>(x.after ? x.after->GetSerialNumber() : 0));
    return s;
}

std::string DumpWholeDisk(const OptView& v, int N)
{
    const OperationRecord& rec = *v.pRec;
    const char* pszTitle = rec.Type == Opt_RebuildMBR  ? "Rebuild MBR"
                           : rec.Type == Opt_AlignDisk ? "Align All Partitions"
                           : rec.Value                 ? "Convert to GPT"
                                                       : "Convert to MBR";
    std::string s;
    Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%s\r\n", N, pszTitle, kHD, rec.DiskIndex, kDZ, DiskSizeText(v).c_str());
    return s;
}

std::string DumpInitDisk(const OptView& v, int N)
{
    std::string s;
    Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%s\r\n \t%s%s\r\n", N, "Init Disk", kHD, v.pRec->DiskIndex, kDZ,
         DiskSizeText(v).c_str(), "Disk Style\t\t", v.pRec->Value ? "GPT" : "MBR");
    return s;
}

std::string DumpBackup(const OptView& v, int N)
{
    const OperationRecord& rec = *v.pRec;
    IManager* pMgr = v.pOpt ? v.pOpt->GetManagerRef() : nullptr;
    const BackupRequest* pReq =
        rec.Param ? reinterpret_cast<const BackupRequest*>(static_cast<uintptr_t>(rec.Param)) : nullptr;
    IPart* p = (pReq && pMgr) ? FindPart(pMgr->GetFirst(), pReq->nDiskIndex, pReq->nStartSector) : nullptr;
    const DumpParts x(v);
    std::string s;
    if (pReq && pReq->nOption != 0) {
        std::wstring strPath(pReq->szImagePath, std::char_traits<wchar_t>::length(pReq->szImagePath));
        std::string strNarrow = PlatWideToNarrow(strPath);
        if (strNarrow.size() > 260)
            strNarrow.resize(260);
        Fill(s, "%d.%s\r\n\t\t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%d\r\n", N,
             "Backup Partition", kDL, Letter(p), kFS, FsName(p).c_str(), kPL, Label(p).c_str(), kSZ,
             x.size(p).c_str(), "Image Path:\t\t", strNarrow.c_str(), "Compression\t\t:", pReq->nOption2);
    }
    return s;
}

std::string DumpTurnOffBitlocker(const OptView& v, int N)
{
    const DumpParts x(v);
    std::string s;
    Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%sBitlcoker => %s\r\n \t%s%s\r\n \t%s%s\r\n", N, "Turn off Bitlocker",
         kHD, DiskOf(x.after, x.d), kDL, Letter(x.before), kFS, FsName(x.after).c_str(), kPL, Label(x.after).c_str(),
         kSZ, x.size(x.after).c_str());
    return s;
}

std::string DumpEmpty(const OptView&, int)
{
    // Copies, splits and merges read their requests, which come with those
    // operations; until then an empty entry.
    return std::string();
}
