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
// of two of them (before => after) (optrows.h). Every type's blocks are data
// beside its row, and one writer, below, lays them all out.
// ---------------------------------------------------------------------------

namespace {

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

// Each type's blocks, and the choice among them where the record decides,
// are beside its row in its row file (row*.cpp).

