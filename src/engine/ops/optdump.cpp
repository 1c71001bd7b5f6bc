// The "User Operations" blocks: every pending record written to the log in
// fixed English, numbered, with its values before and after, for support
// staff reading a log next to the engine's own lines.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/report/logfile.h"
#include "engine/ops/operation.h"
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
    static const char* const kNames[] = {"FAT32", "NTFS", "FAT12", "FAT16",  "exFAT", "Unformatted",
                                         "Ext2",  "Ext3", "Ext4",  "ReFS",   "Other", "Unallocated"};
    const int32_t n = p ? p->GetFileSystem() : -1;
    return (n >= 0 && n <= 11) ? kNames[n] : "";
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
        IDiskMgr* pBefore = m_pMgr ? m_pMgr->GetPrevious(rec.Snapshot) : nullptr;
        IPart* after = FindPart(rec.Snapshot, rec.DiskIndex, rec.StartSector);
        IPart* before = pBefore ? FindPart(pBefore, rec.DiskIndex, rec.StartSector) : nullptr;
        IPart* moved = FindPart(rec.Snapshot, rec.DiskIndex, rec.NewStartSector);
        IDisk* pDisk = GetDiskOfLastSnapshot(rec.DiskIndex);
        uint32_t nBytes = pDisk ? pDisk->GetBytesPerSector() : 0;
        if (nBytes == 0)
            nBytes = 512;
        auto size = [nBytes](IPart* p) { return DumpSizeText(p ? p->GetEntryTotalSector() * nBytes : 0); };
        const std::string strDiskSize = DumpSizeText(pDisk ? pDisk->GetTotalSector() * nBytes : 0);
        auto start = [](IPart* p) { return LL(p ? p->GetStartSector() : 0); };
        auto total = [](IPart* p) { return LL(p ? p->GetTotalSector() : 0); };
        auto pstart = [](IPart* p) { return LL(p ? p->GetMbrStartSector() : 0); };
        auto ptotal = [](IPart* p) { return LL(p ? p->GetEntryTotalSector() : 0); };
        auto cluster = [](IPart* p) { return p ? static_cast<int>(p->GetClusterSectors()) : 0; };
        const int d = rec.DiskIndex;
        std::string s;
        bool bWrite = true;
        switch (rec.Type) {
        case Opt_CreatePart:
            Fill(s,
                 "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n "
                 "\t%s%lld\r\n \t%s%lld\r\n \t%s%s\r\n \t%s%d\r\n",
                 N, "Creating Partition", kHD, DiskOf(after, d), kDL, Letter(after), kFS, FsName(after).c_str(), kPL,
                 Label(after).c_str(), kSZ, size(after).c_str(), kSS, start(after), kPS, pstart(after), kTS, total(after),
                 kPT, ptotal(after), kLP, (after && after->IsPrimary()) ? "Primary" : "Logical", kCS, cluster(after));
            break;
        case Opt_Format:
            Fill(s,
                 "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n "
                 "\t%s%lld\r\n \t%s%lld\r\n \t%s%d => %d\r\n",
                 N, "Formatting Partition", kHD, DiskOf(after, d), kDL, Letter(before), kFS,
                 Join(FsName(before), FsName(after)).c_str(), kPL, Join(Label(before), Label(after)).c_str(), kSZ,
                 size(after).c_str(), kSS, start(after), kPS, pstart(after), kTS, total(after), kPT, ptotal(after), kCS,
                 cluster(before), cluster(after));
            break;
        case Opt_DeletePart:
            Fill(s,
                 "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n "
                 "\t%s%lld\r\n \t%s%s\r\n",
                 N, "Deleting Partition", kHD, DiskOf(before, d), kDL, Letter(before), kFS, FsText(before).c_str(), kPL,
                 Label(before).c_str(), kSZ, size(before).c_str(), kSS, start(before), kPS, pstart(before), kTS,
                 total(before), kWD, rec.Value ? "YES" : "NO");
            break;
        case Opt_SetLabel:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n", N,
                 "Setting Partition Label", kHD, DiskOf(after, d), kDL, Letter(after), kFS, FsName(after).c_str(), kPL,
                 Join(Label(before), Label(after)).c_str(), kSZ, size(after).c_str(), kSS, start(after));
            break;
        case Opt_ChangeLetter:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c: => %c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n", N,
                 "Changing Drive Letter", kHD, DiskOf(after, d), kDL, Letter(before), Letter(after), kFS,
                 FsText(after).c_str(), kPL, Label(after).c_str(), kSZ, size(after).c_str());
            break;
        case Opt_SetHide:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c: => %c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n", N,
                 (after && after->IsHidden()) ? "Hiding Partition" : "Unhiding Partition", kHD, DiskOf(after, d), kDL,
                 Letter(before), Letter(after), kFS, FsText(after).c_str(), kPL, Label(after).c_str(), kSZ,
                 size(after).c_str(), kPS, pstart(before));
            break;
        case Opt_SetActive:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n", N,
                 "Setting Active Partition", kHD, DiskOf(after, d), kDL, Letter(after), kFS, FsText(after).c_str(), kPL,
                 Label(after).c_str(), kSZ, size(after).c_str(), kPS, pstart(after), kPT, ptotal(after));
            break;
        case Opt_Movsize: {
            const bool bStart = start(before) != start(moved);
            const bool bTotal = total(before) != total(moved);
            if (bStart && !bTotal)
                Fill(s,
                     "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld => %lld (%lld)\r\n "
                     "\t%s%lld\r\n \t%s%d\r\n",
                     N, "Moving Partition", kHD, DiskOf(moved, d), kDL, Letter(moved), kFS, FsText(moved).c_str(), kPL,
                     Label(moved).c_str(), kSZ, size(moved).c_str(), kSS, start(before), start(moved),
                     start(moved) - start(before), kTS, total(moved), kCS, cluster(moved));
            else if (bTotal && !bStart)
                Fill(s,
                     "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld => "
                     "%lld\r\n \t%s%d => %d\r\n",
                     N, "Resizing Partition", kHD, DiskOf(moved, d), kDL, Letter(moved), kFS, FsText(moved).c_str(), kPL,
                     Label(moved).c_str(), kSZ, Join(size(before), size(moved)).c_str(), kSS, start(moved), kTS,
                     total(before), total(moved), kCS, cluster(before), cluster(moved));
            else
                Fill(s,
                     "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld => %lld (%lld)\r\n "
                     "\t%s%lld => %lld\r\n \t%s%d => %d\r\n",
                     N, "Moving and Resizing Partition", kHD, DiskOf(moved, d), kDL, Letter(moved), kFS,
                     FsText(moved).c_str(), kPL, Label(moved).c_str(), kSZ, Join(size(before), size(moved)).c_str(), kSS,
                     start(before), start(moved), start(moved) - start(before), kTS, total(before), total(moved), kCS,
                     cluster(before), cluster(moved));
            break;
        }
        case Opt_Convert:
            Fill(s,
                 "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld => %lld (%lld)\r\n "
                 "\t%s%lld => %lld\r\n \t%s%d => %d\r\n \t%s%s\r\n",
                 N, "Converting Primary/Logical", kHD, DiskOf(moved, d), kDL, Letter(moved), kFS, FsName(moved).c_str(),
                 kPL, Label(moved).c_str(), kSZ, Join(size(before), size(moved)).c_str(), kSS, start(before),
                 start(moved), start(moved) - start(before), kTS, total(before), total(moved), kCS, cluster(before),
                 cluster(moved), kLP,
                 (moved && moved->IsPrimary()) ? "Logical => Primary" : "Primary => Logical");
            break;
        case Opt_ClearDisk:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%s\r\n \t%s%s\r\n", N, "Clearing Disk", kHD, d, kWD,
                 rec.Value ? "YES" : "NO", kDZ, strDiskSize.c_str());
            break;
        case Opt_WipeSpace:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n \t%s%lld\r\n \t%s%d\r\n", N,
                 "Wiping Unallocated Space", kHD, d, kSZ, DumpSizeText(total(after) * nBytes).c_str(), kSS,
                 start(before), kES, start(before) + total(before) - 1, kTS, total(before), kWP, rec.Value);
            break;
        case Opt_WipeDisk:
            if (rec.StartSector != 0)
                Fill(s,
                     "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n "
                     "\t%s%lld\r\n \t%s%d\r\n",
                     N, "Deleting Partition", kHD, DiskOf(before, d), kDL, Letter(before), kFS, FsText(before).c_str(),
                     kPL, Label(before).c_str(), kSZ, size(before).c_str(), kSS, start(before), kPS, pstart(before), kTS,
                     total(before), kWP, rec.Value);
            else
                Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%d\r\n \t%s%s\r\n", N, "Wiping Hard Drive", kHD, d, kWP, rec.Value, kDZ,
                     strDiskSize.c_str());
            break;
        case Opt_DiskCopy:
            if (rec.Value)
                Fill(s, "%d.%s\r\n\t%s%d\r\n\t%s%d\r\n\t%sFrom Disk%d to Disk%d\r\n\t%s%s\r\n", N, "Copying Disk",
                     "Source Disk Number:\t\t", rec.DiskIndex, "Destination Disk Number:\t", rec.DestDiskIndex,
                     "Copy Disk:\t\t", rec.DiskIndex, rec.DestDiskIndex, "Copy Method:\t\t\t", "Sector by Sector");
            else
                Fill(s, "%d.%s\r\n\t%s%d\r\n\t%s%d\r\n\t%sFrom Disk%d to Disk%d\r\n", N, "Copying Disk",
                     "Source Disk Number:\t\t", rec.DiskIndex, "Destination Disk Number:\t", rec.DestDiskIndex,
                     "Copy Disk:\t\t\t", rec.DiskIndex, rec.DestDiskIndex);
            break;
        case Opt_ConvertPrilog:
            if (moved)
                Fill(s, "%d.%s\r\n \t%s%d\r\n \t%s%c\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n", N, "Convert PriLog", kHD,
                     DiskOf(moved, d), kDL, Letter(moved), "Convert from:\t\t",
                     rec.Value == 1 ? "Primary -> Logical" : "Logical -> Primary", kFS, FsName(before).c_str(), kSZ,
                     size(moved).c_str());
            break;
        case Opt_ChangePartType:
            Fill(s,
                 "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s0x%02X => "
                 "0x%02X\r\n",
                 N, "Change Partition Type", kHD, DiskOf(after, d), kDL, Letter(after), kFS, FsText(after).c_str(), kPL,
                 Label(after).c_str(), kSZ, size(after).c_str(), kPS, pstart(before), "Partition Type:\t\t",
                 before ? before->GetSystemId() : 0, after ? after->GetSystemId() : 0);
            break;
        case Opt_ChangeSerial:
            Fill(s,
                 "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s0x%llX => "
                 "0x%llX\r\n",
                 N, "Change Serial Number", kHD, DiskOf(after, d), kDL, Letter(after), kFS, FsText(after).c_str(), kPL,
                 Label(after).c_str(), kSZ, size(after).c_str(), kPS, pstart(before), "Serial Number:\t\t",
                 static_cast<unsigned long long>(before ? before->GetSerialNumber() : 0),
                 static_cast<unsigned long long>(after ? after->GetSerialNumber() : 0));
            break;
        case Opt_RebuildMBR:
        case Opt_ConvertMbrGpt:
        case Opt_AlignDisk: {
            const char* pszTitle = rec.Type == Opt_RebuildMBR   ? "Rebuild MBR"
                                   : rec.Type == Opt_AlignDisk ? "Align All Partitions"
                                   : rec.Value                 ? "Convert to GPT"
                                                               : "Convert to MBR";
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%s\r\n", N, pszTitle, kHD, d, kDZ, strDiskSize.c_str());
            break;
        }
        case Opt_InitDisk:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%s\r\n \t%s%s\r\n", N, "Init Disk", kHD, d, kDZ, strDiskSize.c_str(),
                 "Disk Style\t\t", rec.Value ? "GPT" : "MBR");
            break;
        case Opt_BackupPart: {
            const BackupRequest* pReq =
                rec.Param ? reinterpret_cast<const BackupRequest*>(static_cast<uintptr_t>(rec.Param)) : nullptr;
            IPart* p = (pReq && m_pMgr) ? FindPart(m_pMgr->GetFirst(), pReq->nDiskIndex, pReq->nStartSector) : nullptr;
            if (pReq && pReq->nOption != 0) {
                std::wstring strPath(pReq->szImagePath, std::char_traits<wchar_t>::length(pReq->szImagePath));
                std::string strNarrow = PlatWideToNarrow(strPath);
                if (strNarrow.size() > 260)
                    strNarrow.resize(260);
                Fill(s, "%d.%s\r\n\t\t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%d\r\n", N,
                     "Backup Partition", kDL, Letter(p), kFS, FsName(p).c_str(), kPL, Label(p).c_str(), kSZ,
                     size(p).c_str(), "Image Path:\t\t", strNarrow.c_str(), "Compression\t\t:", pReq->nOption2);
            }
            break;
        }
        case Opt_TurnOffBitlocker:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%sBitlcoker => %s\r\n \t%s%s\r\n \t%s%s\r\n", N,
                 "Turn off Bitlocker", kHD, DiskOf(after, d), kDL, Letter(before), kFS, FsName(after).c_str(), kPL,
                 Label(after).c_str(), kSZ, size(after).c_str());
            break;
        case Opt_PartCopy:
        case Opt_Split:
        case Opt_Merge:
            // Their blocks read the copy, split and merge requests, which
            // come with those operations; until then an empty entry.
            break;
        default:
            bWrite = false;
            break;
        }
        if (bWrite)
            pLog->Write("%s", s.c_str());
    }
    pLog->Write("=======================================================================\r\n");
}
