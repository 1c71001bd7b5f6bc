/*
 * Lays out a new NTFS volume, checks that the disk can hold it and drives the writers in a fixed
 * order. FormatNtfsVolume is the entry: it validates the request, sets the sector size, has
 * ComputeLayout turn the partition size into cluster extents, and lets ScanMetadataArea read those
 * places and shift the later ones. The resulting layout then goes unchanged to each Write method.
 * SetSectorSize must run before ComputeLayout, because the record and template sizes it stores
 * decide how large the MFT extents become. Results travel as a bool, with the reason on the
 * progress object.
 */
#include "ntfs/ntfsfmt.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"
#include "ntfs/ntfsfmtdata.h"
#include "platform/clock.h"
#include "engine/report/progress.h"

using namespace ntfs;
using namespace ntfsfmt;

namespace {

constexpr int64_t kPieceBytes = 4194304;          // one disk call of the check and the large writers
constexpr int64_t kLargestClusterBytes = 0x200000;   // what the read side takes (2 MiB)
constexpr int64_t kMaxClusters = 0xFFFFFFFFll;     // Windows addresses clusters in 32 bits

// Expects n >= 0 and m > 0. RoundUp(9, 8) gives 16, while 0 and exact multiples stay as they are.
int64_t RoundUp(int64_t n, int64_t m) { return (n + m - 1) / m * m; }

// Polls for an abort and records the cancel code itself, so a caller that stops on true need not
// set one. pProgress is used without a test; FormatNtfsVolume turns null away first.
bool Cancelled(IProgress* pProgress)
{
    if (!pProgress->IsAborted())
        return false;
    pProgress->SetErrorCode(PRG_ERROR_CANCELLED);
    GetObjectLog()->Write("%s: User cancel operations.", ZX_LOC);
    return true;
}

// The current local time as a FILETIME (100 ns since 1601-01-01).
uint64_t LocalFileTime()
{
    PlatLocalTime t;
    PlatGetLocalTime(&t);
    // Days from 1601-01-01 to the date (proleptic Gregorian calendar).
    auto daysFromCivil = [](int64_t y, int64_t m, int64_t d) {
        // Counts January and February as months of the previous year, which puts the leap day at
        // the end of the counted year and keeps the month formula free of leap cases. For
        // 1970-01-01, y becomes 1969, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
        y -= m <= 2;
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const int64_t yoe = y - era * 400;
        const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;   // days since 1970-01-01
    };
    const int64_t nDays = daysFromCivil(t.nYear, t.nMonth, t.nDay) + 134774;   // 1601 -> 1970
    const int64_t nSeconds = nDays * 86400 + t.nHour * 3600 + t.nMinute * 60 + t.nSecond;
    return static_cast<uint64_t>(nSeconds) * 10000000ull + static_cast<uint64_t>(t.nMilliseconds) * 10000ull;
}

// Why a request cannot be formatted; null when it can.
const char* CheckRequest(const NtfsFormatParam& p, uint32_t nBps)
{
    if (nBps != 512 && nBps != 1024 && nBps != 2048 && nBps != 4096)
        return "unsupported sector size";
    if (p.nSecPerClus == 0 || EncodeSecPerClus(p.nSecPerClus) == 0)
        return "sectors per cluster not a power of two";
    if (static_cast<int64_t>(p.nSecPerClus) * nBps > kLargestClusterBytes)
        return "cluster larger than 2 MiB";
    if (p.nStartSector < 0 || p.nTotalSectors < 2)
        return "bad partition extent";
    if ((p.nTotalSectors - 1) / p.nSecPerClus > kMaxClusters)
        return "more than 2^32 - 1 clusters";
    return nullptr;
}

} // namespace

// The time stamp is read when the object is made, not when FormatNtfsVolume runs.
CNtfsFormat::CNtfsFormat() : m_nIndexCode(0), m_nTime(LocalFileTime()) {}

CNtfsFormat::~CNtfsFormat() = default;

void CNtfsFormat::SetSectorSize(uint32_t nBytesPerSector)
{
    m_nBytesPerSector = static_cast<int32_t>(nBytesPerSector);
    m_nRecordSize = nBytesPerSector > 1024 ? static_cast<int32_t>(nBytesPerSector) : 1024;
    // The template grows with the record size, so the number of records stays the same: 4096-byte
    // sectors give four times the bytes in records four times as large. For 512 the integer
    // division yields 0, which is why ComputeLayout takes kTemplateBytes directly in that case.
    m_nMftTemplateSize = static_cast<int32_t>(nBytesPerSector / 1024 * kTemplateBytes);
}

// Pure arithmetic without disk access. C is the cluster size in bytes and T the sectors left once
// the backup boot sector is taken off. Each extent starts where the one before it ends, except
// $MFTMirr, which opens the second area.
void CNtfsFormat::ComputeLayout(NtfsFormatLayout* pLayout, int64_t nTotalSectors, uint32_t nSecPerClus) const
{
    NtfsFormatLayout& l = *pLayout;
    const int64_t nBps = m_nBytesPerSector;
    const int64_t C = static_cast<int64_t>(nSecPerClus) * nBps;
    const int64_t T = nTotalSectors - 1;
    auto clusters = [C](int64_t nBytes) { return (nBytes + C - 1) / C; };
    // Keeps nBytes as the exact data size while nClusters is rounded up. $MFT, $MFTMirr and
    // $LogFile are filled by hand instead, because their nBytes must cover whole clusters.
    auto place = [&clusters](NtfsFormatExtent& e, int64_t nFirst, int64_t nBytes) {
        e.nFirst = nFirst;
        e.nBytes = nBytes;
        e.nClusters = clusters(nBytes);
    };

    place(l.Boot, 0, std::max<int64_t>(kBootAreaBytes, C));
    const int64_t nTemplate = nBps == 512 ? kTemplateBytes : m_nMftTemplateSize;
    const int64_t R = nTemplate / m_nRecordSize;
    // One bit per record, rounded to whole bytes and then to a multiple of 8 bytes: 70 records
    // would need 72 bits, or 9 bytes, and get 16.
    place(l.MftBitmap, l.Boot.nFirst + l.Boot.nClusters, RoundUp(RoundUp(R, 8) / 8, 8));
    l.Mft.nFirst = l.MftBitmap.nFirst + l.MftBitmap.nClusters;
    l.Mft.nClusters = nBps < 512 ? 0 : clusters(nTemplate);
    l.Mft.nBytes = l.Mft.nClusters * C;

    // Counted in clusters from the start of the partition: 2097152 sectors at 8 per cluster are
    // 262144 clusters, so the mirror starts at 87381.
    l.MftMirr.nFirst = nTotalSectors / nSecPerClus / 3;
    // Room for four records but never less than a cluster: with 1024-byte records that is 8
    // clusters of 512 bytes, or a single one of 64 KiB.
    l.MftMirr.nClusters = clusters(std::max<int64_t>(4 * static_cast<int64_t>(m_nRecordSize), C));
    l.MftMirr.nBytes = l.MftMirr.nClusters * C;

    // L is the log size in sectors. Up to 200 MiB it is 4096 sectors and above 12 GiB it is 64
    // MiB. In between it is 1/195 of the volume, with 4096 as the floor: 1 GiB of 512-byte sectors
    // gives 2097151 / 195 = 10754 sectors.
    int64_t L;
    if (T <= 209715200 / nBps)
        L = 4096;
    else if (T > 12884901888ll / nBps)
        L = 67108864 / nBps;
    else
        L = std::max<int64_t>(T / 195, 4096);
    l.LogFile.nFirst = l.MftMirr.nFirst + l.MftMirr.nClusters;
    l.LogFile.nClusters = (L + nSecPerClus - 1) / nSecPerClus;
    l.LogFile.nBytes = RoundUp(L * nBps, C);

    place(l.AttrDef, l.LogFile.nFirst + l.LogFile.nClusters, kAttrDefBytes);
    place(l.RootSd, l.AttrDef.nFirst + l.AttrDef.nClusters, kRootSdBytes);
    place(l.RootIndex, l.RootSd.nFirst + l.RootSd.nClusters, kRootIndexBytes);
    // One bit per whole cluster, rounded like the $MFT bitmap. T / nSecPerClus is the same count
    // that FormatNtfsVolume passes to the scan as nClusters.
    place(l.Bitmap, l.RootIndex.nFirst + l.RootIndex.nClusters, RoundUp(RoundUp(T / nSecPerClus, 8) / 8, 8));
    place(l.Sds, l.Bitmap.nFirst + l.Bitmap.nClusters, kSdsBytes);
    place(l.UpCase, l.Sds.nFirst + l.Sds.nClusters, kUpCaseBytes);
}

// Tests readability only; the buffers' contents are never looked at. Changes the layout just when
// the second area had to move, so on success the caller must go on with the updated extents.
bool CNtfsFormat::ScanMetadataArea(NtfsFormatLayout* pLayout, int64_t nStartSector, int64_t nClusters,
                                   uint32_t nSecPerClus, uint32_t nDiskIndex, IProgress* pProgress)
{
    NtfsFormatLayout& l = *pLayout;
    DiskRef disk(nDiskIndex, INVALID_HANDLE_VALUE);
    if (!disk.Ok()) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        return false;
    }
    const int64_t spc = nSecPerClus;
    const int64_t nBps = m_nBytesPerSector;

    // This area is tied to cluster 0 and cannot move, so one unreadable stretch in it ends the
    // format.
    const int64_t nFirstArea = (l.Boot.nClusters + l.MftBitmap.nClusters + l.Mft.nClusters) * spc;
    {
        std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[static_cast<size_t>(nFirstArea * nBps)]);
        if (!buf) {
            GetObjectLog()->Write(
                "%s: Failed to check $BootData+$MftBitmapData+$MftData because of no sufficient memory.", ZX_LOC);
            return false;
        }
        if (!SectorsReadableUnread(disk.Get(), nStartSector, nFirstArea) &&
            !ReadSector(disk.Get(), buf.get(), nStartSector, static_cast<int32_t>(nFirstArea))) {
            GetObjectLog()->Write("%s: A great number of bad cluster was found!", ZX_LOC);
            pProgress->SetErrorCode(NTFS_FMT_ERR_BAD_SECTORS);
            return false;
        }
    }

    // Listed in the order ComputeLayout places them. The loop at the end hands out new first
    // clusters in this order, so the two must stay in step.
    NtfsFormatExtent* second[] = {&l.MftMirr, &l.LogFile, &l.AttrDef, &l.RootSd,
                                  &l.RootIndex, &l.Bitmap, &l.Sds, &l.UpCase};
    int64_t G = 0;
    for (const NtfsFormatExtent* e : second)
        G += e->nClusters;
    // S is the area's length and A its offset in the partition, both in sectors; P is the sectors
    // per read, 8192 for 512-byte sectors.
    const int64_t S = G * spc;
    const int64_t A = l.MftMirr.nFirst * spc;
    const int64_t P = kPieceBytes / nBps;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[static_cast<size_t>(P * nBps)]);
    if (!buf) {
        GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
        return false;
    }

    auto fail = [&]() {
        GetObjectLog()->Write("%s: A great number of bad cluster was found!", ZX_LOC);
        pProgress->SetErrorCode(NTFS_FMT_ERR_BAD_SECTORS);
        return false;
    };

    // k counts the moves made so far. A failed read gives up the whole attempt, and the next one
    // starts S sectors further on, from its first piece.
    int64_t k = 0;
    for (;;) {
        const int64_t nBase = nStartSector + A + k * S;
        int64_t nBadEnd = -1;
        bool bCancelSeen = false;
        int64_t nDone = 0;
        while (nDone < S) {
            // The last piece may be shorter: an area of 20000 sectors with P = 8192 is read as
            // 8192, 8192 and 3616.
            const int64_t n = std::min(P, S - nDone);
            const bool bFull = n == P;
            if (bFull && bCancelSeen) {
                nDone += n;   // the rest of the full pieces is skipped; the remainder is still read
                continue;
            }
            if (!SectorsReadableUnread(disk.Get(), nBase + nDone, n) &&
                !ReadSector(disk.Get(), buf.get(), nBase + nDone, static_cast<int32_t>(n))) {
                GetObjectLog()->Write("%s: The bad sector was found, position:%lld", ZX_LOC,
                                      static_cast<long long>(nBase + nDone));
                nBadEnd = nBase + nDone + n;
                ++k;
                break;
            }
            nDone += n;
            if (bFull && !bCancelSeen && Cancelled(pProgress))
                bCancelSeen = true;
        }
        if (nBadEnd < 0)
            break;
        // Stops the search when no full area fits between the failed piece and the end of the last
        // whole cluster. Whether the final position fits is decided after the loop.
        if (nBadEnd + S > nStartSector + nClusters * spc)
            return fail();
        wchar_t szStatus[128];
        std::swprintf(szStatus, 128, L"%d bad sectors is being found while format this partition.",
                      static_cast<int>(k));
        pProgress->SetStatusText(szStatus);
        pProgress->SetStageText(L"Bad sectors");
        if (Cancelled(pProgress))
            return fail();
    }

    // A and S are both multiples of spc, so the division is exact: a mirror at cluster 1000, G =
    // 300 and two moves give M = 1600.
    const int64_t M = (A + k * S + spc - 1) / spc;
    if (M + G > nClusters) {
        GetObjectLog()->Write("%s: Failed to format NTFS, because this partition have not sufficient space.",
                              ZX_LOC);
        pProgress->SetErrorCode(NTFS_FMT_ERR_NO_ROOM);
        return false;
    }
    // Without a move the places from ComputeLayout already hold.
    if (k == 0)
        return true;
    int64_t nNext = M;
    for (NtfsFormatExtent* e : second) {
        e->nFirst = nNext;
        nNext += e->nClusters;
    }
    return true;
}

bool FormatNtfsVolume(CNtfsFormat& fmt, const NtfsFormatParam& param, IProgress* pProgress)
{
    // With no progress object there is nowhere to put an error code, so the log is the only
    // report.
    if (!pProgress) {
        GetObjectLog()->Write("%s: NTFS format without a progress object.", ZX_LOC);
        return false;
    }
    pProgress->SetPercent(0);
    const uint32_t nBps = GetDiskSectorSize(static_cast<uint32_t>(param.nDiskIndex));
    if (const char* pszWhy = CheckRequest(param, nBps)) {
        GetObjectLog()->Write("%s: Cannot format NTFS: %s (%u bytes per sector, %u sectors per cluster, %lld sectors).",
                              ZX_LOC, pszWhy, nBps, static_cast<unsigned>(param.nSecPerClus),
                              static_cast<long long>(param.nTotalSectors));
        pProgress->SetErrorCode(NTFS_FMT_ERR_PARAM);
        return false;
    }
    fmt.SetSectorSize(nBps);

    NtfsFormatLayout layout;
    fmt.ComputeLayout(&layout, param.nTotalSectors, param.nSecPerClus);
    pProgress->SetPercent(5);

    // Only whole clusters inside the file system count: the last, partial
    // cluster would reach into the backup boot sector.
    const int64_t nClusters = (param.nTotalSectors - 1) / param.nSecPerClus;
    if (!fmt.ScanMetadataArea(&layout, param.nStartSector, nClusters, param.nSecPerClus,
                              static_cast<uint32_t>(param.nDiskIndex), pProgress)) {
        GetObjectLog()->Write(
            "%s: Failed to format NTFS, because this partition have a great number of the bad cluster.", ZX_LOC);
        pProgress->SetErrorCode(NTFS_FMT_ERR_BAD_SECTORS);
        return false;
    }

    pProgress->SetPercent(30);
    if (!fmt.WriteBoot(layout, param)) {
        GetObjectLog()->Write("%s: Failed to format NTFS, because the data of $Boot was wrote faulty.", ZX_LOC);
        pProgress->SetErrorCode(NTFS_FMT_ERR_BOOT);
        return false;
    }
    pProgress->SetPercent(35);
    if (!fmt.WriteMftBitmap(layout, param)) {
        GetObjectLog()->Write("%s: Failed to format NTFS, because the data of $MFT:$Bitmap was wrote faulty.",
                              ZX_LOC);
        pProgress->SetErrorCode(NTFS_FMT_ERR_MFT_BITMAP);
        return false;
    }
    pProgress->SetPercent(40);
    // $Boot and the $MFT bitmap are on the disk by now. A cancel here or later undoes nothing and
    // leaves a partly written volume.
    if (Cancelled(pProgress))
        return false;
    if (!fmt.WriteMft(layout, param)) {
        GetObjectLog()->Write("%s: Failed to format NTFS, because the data of $MFT was wrote faulty.", ZX_LOC);
        pProgress->SetErrorCode(NTFS_FMT_ERR_MFT);
        return false;
    }
    pProgress->SetPercent(45);
    if (!fmt.WriteRootIndex(layout, param)) {
        GetObjectLog()->Write("%s: Failed to update the data of $Root(Index Records).", ZX_LOC);
        pProgress->SetErrorCode(NTFS_FMT_ERR_ROOT_INDEX);
        return false;
    }
    pProgress->SetPercent(50);
    if (Cancelled(pProgress))
        return false;

    // Counts the bits in the bitmap's whole clusters, not just those in use. With 512-byte sectors
    // the limit is 2^22 bits, or 512 KiB: at 4 KiB clusters, 128 bitmap clusters still go to the
    // small writer and 129 to the large one. The limit grows with the sector size.
    const int64_t nBitmapBits = static_cast<int64_t>(nBps) * param.nSecPerClus * layout.Bitmap.nClusters * 8;
    if (nBitmapBits > static_cast<int64_t>(nBps / 512) * (1ll << 22)) {
        if (!fmt.WriteLargeBitmap(layout, param, pProgress)) {
            GetObjectLog()->Write("%s: Failed to update the data of $Bitmap.", ZX_LOC);
            // The large writer gets the progress object and may stop on a cancel, whose code must
            // not be replaced by a bitmap error.
            if (pProgress->GetErrorCode() != PRG_ERROR_CANCELLED)
                pProgress->SetErrorCode(NTFS_FMT_ERR_BITMAP);
            return false;
        }
    } else if (!fmt.WriteSmallBitmap(layout, param)) {
        GetObjectLog()->Write("%s: Failed to update the data of the small $Bitmap.", ZX_LOC);
        pProgress->SetErrorCode(NTFS_FMT_ERR_BITMAP);
        return false;
    }
    pProgress->SetPercent(90);
    if (Cancelled(pProgress))
        return false;
    if (!fmt.WriteOtherMetadata(layout, param)) {
        pProgress->SetErrorCode(NTFS_FMT_ERR_OTHER);
        return false;
    }
    pProgress->SetPercent(100);
    return true;
}
