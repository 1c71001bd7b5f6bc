// The "User Operations" blocks: every pending record written to the log in
// fixed English, numbered, with its values before and after, for support
// staff reading a log next to the engine's own lines.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "logfile.h"
#include "operation.h"
#include "platform/textconv.h"

namespace {

constexpr size_t BLOCK_BYTES = 2048;

const char* const HD = "Hard Disk:\t\t";
const char* const DL = "Drive Letter:\t\t";
const char* const FS = "File System:\t\t";
const char* const PL = "Partition Label:\t";
const char* const SZ = "Size:\t\t\t";
const char* const SS = "Start Sector:\t\t";
const char* const PS = "PtStart Sector:\t\t";
const char* const TS = "Total Sector:\t\t";
const char* const PT = "PtTotal Sector:\t\t";
const char* const LP = "Logical/Primary:\t";
const char* const CS = "Cluster Size:\t\t";
const char* const WD = "Wipe Data:\t\t";
const char* const DZ = "Disk Size:\t\t";
const char* const ES = "End Sector:\t\t";
const char* const WP = "Wipe Passes:\t\t";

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
                 N, "Creating Partition", HD, DiskOf(after, d), DL, Letter(after), FS, FsName(after).c_str(), PL,
                 Label(after).c_str(), SZ, size(after).c_str(), SS, start(after), PS, pstart(after), TS, total(after),
                 PT, ptotal(after), LP, (after && after->IsPrimary()) ? "Primary" : "Logical", CS, cluster(after));
            break;
        case Opt_Format:
            Fill(s,
                 "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n "
                 "\t%s%lld\r\n \t%s%lld\r\n \t%s%d => %d\r\n",
                 N, "Formatting Partition", HD, DiskOf(after, d), DL, Letter(before), FS,
                 Join(FsName(before), FsName(after)).c_str(), PL, Join(Label(before), Label(after)).c_str(), SZ,
                 size(after).c_str(), SS, start(after), PS, pstart(after), TS, total(after), PT, ptotal(after), CS,
                 cluster(before), cluster(after));
            break;
        case Opt_DeletePart:
            Fill(s,
                 "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n "
                 "\t%s%lld\r\n \t%s%s\r\n",
                 N, "Deleting Partition", HD, DiskOf(before, d), DL, Letter(before), FS, FsText(before).c_str(), PL,
                 Label(before).c_str(), SZ, size(before).c_str(), SS, start(before), PS, pstart(before), TS,
                 total(before), WD, rec.Value ? "YES" : "NO");
            break;
        case Opt_SetLabel:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n", N,
                 "Setting Partition Label", HD, DiskOf(after, d), DL, Letter(after), FS, FsName(after).c_str(), PL,
                 Join(Label(before), Label(after)).c_str(), SZ, size(after).c_str(), SS, start(after));
            break;
        case Opt_ChangeLetter:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c: => %c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n", N,
                 "Changing Drive Letter", HD, DiskOf(after, d), DL, Letter(before), Letter(after), FS,
                 FsText(after).c_str(), PL, Label(after).c_str(), SZ, size(after).c_str());
            break;
        case Opt_SetHide:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c: => %c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n", N,
                 (after && after->IsHidden()) ? "Hiding Partition" : "Unhiding Partition", HD, DiskOf(after, d), DL,
                 Letter(before), Letter(after), FS, FsText(after).c_str(), PL, Label(after).c_str(), SZ,
                 size(after).c_str(), PS, pstart(before));
            break;
        case Opt_SetActive:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n", N,
                 "Setting Active Partition", HD, DiskOf(after, d), DL, Letter(after), FS, FsText(after).c_str(), PL,
                 Label(after).c_str(), SZ, size(after).c_str(), PS, pstart(after), PT, ptotal(after));
            break;
        case Opt_Movsize: {
            const bool bStart = start(before) != start(moved);
            const bool bTotal = total(before) != total(moved);
            if (bStart && !bTotal)
                Fill(s,
                     "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld => %lld (%lld)\r\n "
                     "\t%s%lld\r\n \t%s%d\r\n",
                     N, "Moving Partition", HD, DiskOf(moved, d), DL, Letter(moved), FS, FsText(moved).c_str(), PL,
                     Label(moved).c_str(), SZ, size(moved).c_str(), SS, start(before), start(moved),
                     start(moved) - start(before), TS, total(moved), CS, cluster(moved));
            else if (bTotal && !bStart)
                Fill(s,
                     "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld => "
                     "%lld\r\n \t%s%d => %d\r\n",
                     N, "Resizing Partition", HD, DiskOf(moved, d), DL, Letter(moved), FS, FsText(moved).c_str(), PL,
                     Label(moved).c_str(), SZ, Join(size(before), size(moved)).c_str(), SS, start(moved), TS,
                     total(before), total(moved), CS, cluster(before), cluster(moved));
            else
                Fill(s,
                     "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld => %lld (%lld)\r\n "
                     "\t%s%lld => %lld\r\n \t%s%d => %d\r\n",
                     N, "Moving and Resizing Partition", HD, DiskOf(moved, d), DL, Letter(moved), FS,
                     FsText(moved).c_str(), PL, Label(moved).c_str(), SZ, Join(size(before), size(moved)).c_str(), SS,
                     start(before), start(moved), start(moved) - start(before), TS, total(before), total(moved), CS,
                     cluster(before), cluster(moved));
            break;
        }
        case Opt_Convert:
            Fill(s,
                 "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld => %lld (%lld)\r\n "
                 "\t%s%lld => %lld\r\n \t%s%d => %d\r\n \t%s%s\r\n",
                 N, "Converting Primary/Logical", HD, DiskOf(moved, d), DL, Letter(moved), FS, FsName(moved).c_str(),
                 PL, Label(moved).c_str(), SZ, Join(size(before), size(moved)).c_str(), SS, start(before),
                 start(moved), start(moved) - start(before), TS, total(before), total(moved), CS, cluster(before),
                 cluster(moved), LP,
                 (moved && moved->IsPrimary()) ? "Logical => Primary" : "Primary => Logical");
            break;
        case Opt_ClearDisk:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%s\r\n \t%s%s\r\n", N, "Clearing Disk", HD, d, WD,
                 rec.Value ? "YES" : "NO", DZ, strDiskSize.c_str());
            break;
        case Opt_WipeSpace:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n \t%s%lld\r\n \t%s%d\r\n", N,
                 "Wiping Unallocated Space", HD, d, SZ, DumpSizeText(total(after) * nBytes).c_str(), SS,
                 start(before), ES, start(before) + total(before) - 1, TS, total(before), WP, rec.Value);
            break;
        case Opt_WipeDisk:
            if (rec.StartSector != 0)
                Fill(s,
                     "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s%lld\r\n "
                     "\t%s%lld\r\n \t%s%d\r\n",
                     N, "Deleting Partition", HD, DiskOf(before, d), DL, Letter(before), FS, FsText(before).c_str(),
                     PL, Label(before).c_str(), SZ, size(before).c_str(), SS, start(before), PS, pstart(before), TS,
                     total(before), WP, rec.Value);
            else
                Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%d\r\n \t%s%s\r\n", N, "Wiping Hard Drive", HD, d, WP, rec.Value, DZ,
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
                Fill(s, "%d.%s\r\n \t%s%d\r\n \t%s%c\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n", N, "Convert PriLog", HD,
                     DiskOf(moved, d), DL, Letter(moved), "Convert from:\t\t",
                     rec.Value == 1 ? "Primary -> Logical" : "Logical -> Primary", FS, FsName(before).c_str(), SZ,
                     size(moved).c_str());
            break;
        case Opt_ChangePartType:
            Fill(s,
                 "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s0x%02X => "
                 "0x%02X\r\n",
                 N, "Change Partition Type", HD, DiskOf(after, d), DL, Letter(after), FS, FsText(after).c_str(), PL,
                 Label(after).c_str(), SZ, size(after).c_str(), PS, pstart(before), "Partition Type:\t\t",
                 before ? before->GetSystemId() : 0, after ? after->GetSystemId() : 0);
            break;
        case Opt_ChangeSerial:
            Fill(s,
                 "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%s%s\r\n \t%s%s\r\n \t%s%s\r\n \t%s%lld\r\n \t%s0x%llX => "
                 "0x%llX\r\n",
                 N, "Change Serial Number", HD, DiskOf(after, d), DL, Letter(after), FS, FsText(after).c_str(), PL,
                 Label(after).c_str(), SZ, size(after).c_str(), PS, pstart(before), "Serial Number:\t\t",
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
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%s\r\n", N, pszTitle, HD, d, DZ, strDiskSize.c_str());
            break;
        }
        case Opt_InitDisk:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%s\r\n \t%s%s\r\n", N, "Init Disk", HD, d, DZ, strDiskSize.c_str(),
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
                     "Backup Partition", DL, Letter(p), FS, FsName(p).c_str(), PL, Label(p).c_str(), SZ,
                     size(p).c_str(), "Image Path:\t\t", strNarrow.c_str(), "Compression\t\t:", pReq->nOption2);
            }
            break;
        }
        case Opt_TurnOffBitlocker:
            Fill(s, "%d.%s\r\n\t%s%d\r\n \t%s%c:\r\n \t%sBitlcoker => %s\r\n \t%s%s\r\n \t%s%s\r\n", N,
                 "Turn off Bitlocker", HD, DiskOf(after, d), DL, Letter(before), FS, FsName(after).c_str(), PL,
                 Label(after).c_str(), SZ, size(after).c_str());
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
