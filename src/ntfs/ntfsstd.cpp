/*
 * Single entry point for NTFS work on a partition named by disk index and first sector. The
 * operations that rewrite a volume check their request and pass it to an engine, either a fresh
 * local one or, when the caller asks for it, a function-local static shared by such calls. The
 * queries read the boot sector, a system record or the cluster bitmap themselves and reduce it to
 * a number or a yes or no. The cluster size functions are pure arithmetic and touch no disk.
 * Failures come back as false or 0, often with a log line.
 */
#include "ntfs/ntfsstd.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"
#include "ntfs/bitmapread.h"
#include "ntfs/mft.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsfmt.h"
#include "ntfs/ntfsdefs.h"
#include "ntfs/ntfsgetrootdir.h"
#include "ntfs/ntfslabel.h"
#include "engine/winsvc/vol.h"
#include "ntfs/ntfscpy.h"
#include "ntfs/ntfscpyex.h"
#include "ntfs/ntfsresize.h"
#include "ntfs/quickmoventfs.h"

#ifdef _WIN32
#include <winioctl.h>
#endif

using namespace ntfs;

namespace {

// Record numbers in $MFT are fixed for the system files, so these two are read directly, with no
// directory lookup.
constexpr int64_t kVolumeRecord = 3;
constexpr int64_t kBitmapRecord = 6;
constexpr uint16_t kVolumeDirty = 0x0001;
constexpr uint32_t kVolFlagsOffset = 10;   // $VOLUME_INFORMATION: 8 major, 9 minor, 10 flags (u16)

// The sectors of 16 TiB at a sector size.
uint64_t SixteenTiB(uint32_t nBps) { return (1ull << 44) / nBps; }

// Asks the file system of the mounted volume for its usage; 0 when the
// partition has no mounted volume or the question fails.
int64_t QueryMountedUsedSectors(uint32_t nDisk, int64_t nStart, int64_t nTotalSectors, int64_t nSpc,
                                int32_t* pConsistent)
{
    // The handle is needed for one question only and is closed before the answer is looked at, so
    // the failure branch below has nothing left to release.
    HANDLE h = GetObjectVol()->OpenDevVolume(nDisk, nStart, 0x80000000u /* generic read */);
    if (h == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Failed to open volume by ZwCreateFile.", ZX_LOC);
        return 0;
    }
#ifdef _WIN32
    // NTFS_VOLUME_DATA_BUFFER: 0 serial, 8 sectors, 16 total clusters, 24 free clusters.
    uint8_t data[96] = {};
    DWORD nRet = 0;
    BOOL bOk = DeviceIoControl(h, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, data, sizeof(data), &nRet, nullptr);
    CloseHandle(h);
    if (!bOk) {
        GetObjectLog()->Write("%s: Send FSCTL_GET_NTFS_VOLUME_DATA Control Code failed.", ZX_LOC);
        return 0;
    }
    int64_t nTotal = static_cast<int64_t>(Rd64(data + 16));
    int64_t nFree = static_cast<int64_t>(Rd64(data + 24));
    // A volume may claim up to 63 clusters more than the boot sector's sectors hold, the slack of
    // a bitmap rounded up to 64 bits. With 8 sectors per cluster and 1,000,000 sectors, up to
    // 1,000,504 still counts as consistent.
    if (pConsistent)
        *pConsistent = nTotal * nSpc > nTotalSectors + 63 * nSpc ? 0 : 1;
    return nSpc * (nTotal - nFree);
#else
    (void)nTotalSectors;
    (void)nSpc;
    (void)pConsistent;
    // With no such control code outside Windows, 0 sends GetUsedSectors on to read $Bitmap itself.
    return 0;
#endif
}

// Record 3 read from $MFT for the dirty flag and the version; logs and fails
// like the callers expect.
const uint8_t* ReadVolumeInformation(Mft& mft, MftFile& rec, uint32_t nDisk, int64_t nStart)
{
    // The pointer returned at the end leads into rec, so the caller must keep rec alive, and
    // unchanged by another read, for as long as it uses the attribute.
    if (!ReadSystemRecord(mft, nDisk, nStart, INVALID_HANDLE_VALUE, 0, 1, kVolumeRecord, rec,
                          {"Failed to read $Volume file record.", "The $Volume file record invalid."}))
        return nullptr;
    rec.SetBaseOnly();
    const uint8_t* a = rec.FindAttribute(kAttrVolumeInfo);
    // The length test covers bytes 0 to 11 of the value, which is what lets the callers read the
    // version at 8 and 9 and the flags at 10 without a check of their own.
    if (!a || !AttrIsResident(a) || AttrValueLength(a) < kVolFlagsOffset + 2) {
        GetObjectLog()->Write("%s: Cannot find $VOLUME_INFORMATION attribute of the $Volume.", ZX_LOC);
        return nullptr;
    }
    return a;
}

} // namespace

INtfsStd* GetObjectNts()
{
    // Built at the first call and kept until the program ends; callers get a plain pointer and
    // must not delete it. The three engine getters below work the same way.
    static CNtfsStd s_nts;
    return &s_nts;
}

CNtfsMove* CNtfsStd::GetMoveEngine()
{
    static CNtfsMove s_move;
    return &s_move;
}

CNtfsResize* CNtfsStd::GetResizeEngine()
{
    static CNtfsResize s_resize;
    return &s_resize;
}

CNtfsQuickMove* CNtfsStd::GetQuickMoveEngine()
{
    static CNtfsQuickMove s_quick;
    return &s_quick;
}

bool CNtfsStd::NtfsFormat(NtfsFormatParam* pParam, IProgress* pProgress)
{
    // Only the request is checked here; pProgress goes on to the formatter as it came.
    if (!pParam) {
        GetObjectLog()->Write("%s: NTFS format without a request.", ZX_LOC);
        return false;
    }
    CNtfsFormat fmt;
    return FormatNtfsVolume(fmt, *pParam, pProgress);
}

bool CNtfsStd::NtfsResize(NtfsResizeParam* pParam, IProgress* pProgress, int32_t bShared, int32_t nPassOn)
{
    if (!pParam || !pProgress) {
        GetObjectLog()->Write("%s: NTFS resize without a request.", ZX_LOC);
        return false;
    }
    if (pParam->bCopy) {
        // Every copy gets an engine of its own, and a request of the same
        // size is the engine's to refuse: a copy that copied nothing must
        // not report success. The shared engine resizes in place: never a copy.
        CNtfsCopyEx copy;
        return copy.CopyPartition(pParam, pProgress) != 0;
    }
    // Nothing to do counts as success, and no engine is started. This test has to stay below the
    // copy branch, where equal sizes still mean real work.
    if (pParam->nOldSectors == pParam->nNewSectors)
        return true;
    if (bShared)
        return ResizeNtfsPartition(GetResizeEngine(), pParam, pProgress, static_cast<uint32_t>(nPassOn)) != 0;
    CNtfsResize resize;
    return ResizeNtfsPartition(&resize, pParam, pProgress, static_cast<uint32_t>(nPassOn)) != 0;
}

bool CNtfsStd::NtfsMove(NtfsMoveParam* pParam, IProgress* pProgress, int32_t bShared)
{
    if (!pParam || !pProgress) {
        GetObjectLog()->Write("%s: NTFS move without a request.", ZX_LOC);
        return false;
    }
    if (bShared)
        return MoveNtfsVolume(GetMoveEngine(), pParam, pProgress) != 0;
    CNtfsMove move;
    return MoveNtfsVolume(&move, pParam, pProgress) != 0;
}

bool CNtfsStd::NtfsQuickMove(QuickMoveParam* pParam, IProgress* pProgress, int32_t bShared, int32_t nPassOn)
{
    if (!pParam || !pProgress) {
        GetObjectLog()->Write("%s: NTFS quick move without a request.", ZX_LOC);
        return false;
    }
    if (bShared)
        return QuickMovePartition(GetQuickMoveEngine(), pParam, pProgress, static_cast<uint32_t>(nPassOn)) != 0;
    CNtfsQuickMove quick;
    return QuickMovePartition(&quick, pParam, pProgress, static_cast<uint32_t>(nPassOn)) != 0;
}

// Returns sectors, with 0 for failure. Early failures leave *pConsistent untouched, so the caller
// should preset it.
int64_t CNtfsStd::GetUsedSectors(uint32_t nDisk, int64_t nStartSector, int32_t* pConsistent, int32_t bDoNotAskWindows)
{
    NtfsDbrInfo info;
    {
        DiskRef disk(nDisk, INVALID_HANDLE_VALUE);
        if (!disk.Ok()) {
            GetObjectLog()->Write("%s: Open disk failed.", ZX_LOC);
            return 0;
        }
        // Room for one sector of up to 4096 bytes, since a read of one sector fills as much as the
        // disk's sector size.
        std::vector<uint8_t> sec(4096, 0);
        if (!ReadSector(disk.Get(), sec.data(), nStartSector, 1))
            return 0;
        CNtfsDBR dbr;
        if (!dbr.IsValid(sec.data()))
            return 0;
        dbr.Parse(sec.data(), &info);
    }
    // The boot sector holds a code here, not always a plain count, so it is decoded before it
    // serves as a factor or divisor.
    const int64_t nSpc = DecodeSecPerClus(info.nSecPerClusCode);
    if (!bDoNotAskWindows) {
        int64_t n = QueryMountedUsedSectors(nDisk, nStartSector, info.nTotalSectors, nSpc, pConsistent);
        // A mounted volume's own answer wins; 0 means it could not be had, and the bitmap on the
        // disk is counted instead.
        if (n != 0)
            return n;
    }
    Mft mft;
    MftFile rec;
    if (!ReadSystemRecord(mft, nDisk, nStartSector, INVALID_HANDLE_VALUE, 1, 1, kBitmapRecord, rec,
                          {"Failed to read $BITMAP file record.", "The $Bitmap file record invalid."}))
        return 0;
    // Clusters past the volume's last one (the padding of the last bitmap
    // word) are neither used nor free.
    const int64_t nClusters = info.nTotalSectors / nSpc;
    int64_t nUsed = 0;
    BitRunFeeder feeder(nClusters, [&nUsed](int64_t, int64_t nCount) {
        nUsed += nCount;
        return true;
    });
    BitmapReadTexts texts{"Cannot find $DATA attribute of the $Bitmap.", "Failed to read sector for $BITMAP."};
    uint64_t nBytes = 0;
    if (!ReadBitmapAttribute(rec, kAttrData, nDisk, nStartSector, INVALID_HANDLE_VALUE, nSpc,
                             static_cast<uint64_t>(nClusters) / 64 + 0x10000, feeder, texts, &nBytes))
        return 0;
    // A bitmap shorter than the volume lowers this count, so clusters it does not describe are not
    // taken for free; a longer one is cut at the last cluster.
    const int64_t nCounted = std::min<int64_t>(static_cast<int64_t>(feeder.GetWordsFed()) * 64, nClusters);
    const int64_t nFree = nCounted - nUsed;
    if (pConsistent)
        *pConsistent = static_cast<int64_t>(nBytes / 8) * 64 * nSpc > info.nTotalSectors + 63 * nSpc ? 0 : 1;
    // Subtracting the free space counts the sectors behind the last whole cluster as used. With
    // 1,000,005 sectors, 8 per cluster and 25,000 of 125,000 clusters in use, 100,000 are free and
    // the result is 200,005.
    return info.nTotalSectors - nFree * nSpc;
}

// Estimates what a fresh format occupies by rounding each metadata piece up to whole clusters and
// adding them. Sectors are taken as 512 bytes. 409,600 sectors at 8 per cluster give 625 clusters,
// 512 of them for the log, so 5000 sectors.
int64_t CNtfsStd::GetFormatUsedSectors(int64_t nVolumeSectors, uint16_t nSecPerClus)
{
    if (nSecPerClus == 0)
        return 0;
    const int64_t C = static_cast<int64_t>(nSecPerClus) * 512;
    const int64_t V = nVolumeSectors;
    auto clusters = [C](int64_t nBytes) { return (nBytes + C - 1) / C; };
    // Counted in sectors, unlike the other sizes, which are bytes; that is why the sum below
    // divides it by nSecPerClus and does not pass it to clusters().
    int64_t nLog;
    if (V <= 409600)
        nLog = 4096;
    else if (V <= 25165824)
        nLog = std::max<int64_t>(V / 195, 4096);
    else
        nLog = 131072;
    // One bit per cluster, rounded up to whole bytes and then to a multiple of 8 bytes: 51,200
    // clusters need 6400 bytes, 51,201 need 6408.
    int64_t nBitmapBytes = ((V / nSecPerClus + 7) / 8 * 8 / 8 + 7) / 8 * 8;
    int64_t n = clusters(std::max<int64_t>(8192, C)) + clusters(8) + clusters(27648) +
                clusters(std::max<int64_t>(4096, C)) + (nLog + nSecPerClus - 1) / nSecPerClus + clusters(2560) +
                clusters(232) + clusters(4096) + clusters(nBitmapBytes) + clusters(262396) + clusters(131072);
    return n * nSecPerClus;
}

// V is a sector count and the result is sectors per cluster, 0 for a sector size not listed. The
// small steps exist for 512-byte sectors only: 1,048,576 sectors (512 MiB) still get 1, one more
// gets 2.
uint32_t CNtfsStd::GetDefaultClusterSize(uint64_t V, uint32_t nBps)
{
    if (nBps != 512 && nBps != 1024 && nBps != 2048 && nBps != 4096)
        return 0;
    const uint64_t S = SixteenTiB(nBps);
    if (nBps == 512) {
        if (V <= 1048576)
            return 1;
        if (V <= 2097152)
            return 2;
        if (V <= 4194304)
            return 4;
    }
    const uint32_t nBase = 4096 / nBps;   // 4 KiB clusters below 16 TiB
    if (V < S)
        return nBase;
    if (V < 2 * S)
        return nBase * 2;
    if (V < 4 * S)
        return nBase * 4;
    return nBase * 8;
}

// Up to 4 * S the steps keep the cluster count at or below 2^32: at 512-byte sectors S / 4 is 4
// TiB, which 1 KiB clusters divide into exactly 2^32. Sizes equal to S / 8 or S already take the
// next larger cluster.
uint32_t CNtfsStd::GetMinClusterSize(uint64_t V, uint32_t nBps)
{
    if (nBps != 512)
        return GetDefaultClusterSize(V, nBps);
    const uint64_t S = SixteenTiB(nBps);
    if (V < S / 8)
        return 1;
    if (V <= S / 4)
        return 2;
    if (V <= S / 2)
        return 4;
    if (V < S)
        return 8;
    if (V < 2 * S)
        return 16;
    if (V < 4 * S)
        return 32;
    return 64;
}

int64_t CNtfsStd::GetMaxVolumeSectors(uint32_t nSecPerClus, uint32_t nBps)
{
    if (nBps == 0)
        return 0;
    const int64_t S = static_cast<int64_t>(SixteenTiB(nBps));
    // Each listed size yields 2^32 clusters: 512 bytes times 2^32 is 2 TiB, or S / 8. The product
    // is widened first so that it cannot wrap at 32 bits; a size not listed gets the limit for 4
    // KiB.
    switch (static_cast<uint64_t>(nSecPerClus) * nBps) {
    case 512: return S / 8;
    case 1024: return S / 4;
    case 2048: return S / 2;
    case 4096: return S;
    case 8192: return 2 * S;
    case 16384: return 4 * S;
    case 32768: return 8 * S;
    case 65536: return 16 * S;
    case 131072: return 32 * S;
    case 262144: return 64 * S;
    default: return S;
    }
}

bool CNtfsStd::NtfsGetLabel(uint32_t nDisk, int64_t nStartSector, wchar_t* pBuf, uint32_t nBufBytes)
{
    CNtfsLabel label(nDisk, nStartSector);
    return label.GetLabel(pBuf, nBufBytes);
}

bool CNtfsStd::NtfsSetLabel(uint32_t nDisk, int64_t nStartSector, const wchar_t* pszLabel)
{
    CNtfsLabel label(nDisk, nStartSector);
    return label.SetLabel(pszLabel);
}

bool CNtfsStd::SetDirtyFlag(uint32_t nDisk, int64_t nStartSector, int32_t bDirty)
{
    Mft mft;
    MftFile rec;
    const uint8_t* a = ReadVolumeInformation(mft, rec, nDisk, nStartSector);
    if (!a)
        return false;
    // The flag is changed inside rec's own buffer, where the attribute pointer leads, so the image
    // taken from rec below carries it.
    uint8_t* pFlags = const_cast<uint8_t*>(AttrValue(a)) + kVolFlagsOffset;
    // Only the bit this program owns changes: clearing the other flags would
    // erase marks Windows set (a pending check, an upgrade, a resize).
    uint16_t nFlags = Rd16(pFlags);
    Wr16(pFlags, static_cast<uint16_t>(bDirty ? (nFlags | kVolumeDirty) : (nFlags & ~kVolumeDirty)));
    const int32_t n = GetFileRecordSize(nDisk, nStartSector, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> img(static_cast<size_t>(n));
    // The image is complete before the first write, so a failure here leaves both copies on the
    // disk as they were.
    if (!rec.GetProtectedImage(img.data(), n))
        return false;
    // $MFT's record is the one that counts: a mark is set there first and
    // cleared there last, so that a stop between the two copies leaves the
    // volume marked.
    const int nFirst = bDirty ? 0 : 1;
    for (int nCopy : {nFirst, 1 - nFirst}) {
        if (!mft.WriteMetafileRecord(kVolumeRecord, img.data(), static_cast<uint32_t>(n), nCopy)) {
            GetObjectLog()->Write(nCopy ? "%s: Write NTFS Dirty Flag to MftMirr failed."
                                        : "%s: Write NTFS Dirty Flag failed.",
                                  ZX_LOC);
            return false;
        }
    }
    return true;
}

bool CNtfsStd::GetNtfsVolumeInfo(uint32_t nDisk, int64_t nStartSector, uint8_t* pMajor, uint8_t* pMinor)
{
    // Cleared first, so a failed call leaves 0 and 0, not stale values. Either pointer may be
    // null.
    if (pMajor)
        *pMajor = 0;
    if (pMinor)
        *pMinor = 0;
    Mft mft;
    MftFile rec;
    const uint8_t* a = ReadVolumeInformation(mft, rec, nDisk, nStartSector);
    if (!a)
        return false;
    if (pMajor)
        *pMajor = AttrValue(a)[8];
    if (pMinor)
        *pMinor = AttrValue(a)[9];
    return true;
}

bool CNtfsStd::CheckMftRecord(uint32_t nDisk, int64_t nStartSector, const uint8_t* pSpareDbr)
{
    std::vector<uint8_t> rec(kMaxRecordSize, 0);
    NtfsDbrInfo info;
    {
        DiskRef disk(nDisk, INVALID_HANDLE_VALUE);
        if (!disk.Ok())
            return false;
        std::vector<uint8_t> sec(4096, 0);
        // An unreadable sector is turned into zeros so that it fails the validity test and the
        // spare boot sector, if given, gets its turn.
        if (!ReadSector(disk.Get(), sec.data(), nStartSector, 1))
            std::fill(sec.begin(), sec.end(), 0);
        uint32_t nBps = GetBytesPerSector(disk.Get());
        CNtfsDBR dbr;
        if (!dbr.IsValid(sec.data())) {
            if (!pSpareDbr || !dbr.IsValid(pSpareDbr))
                return false;
            std::memcpy(sec.data(), pSpareDbr, 512);
        }
        dbr.Parse(sec.data(), &info);
        // The record's sector count is worked out with the disk's sector size, so a boot sector
        // made for another size cannot be used to find it.
        if (info.nBytesPerSector != nBps)
            return false;
        int64_t nSector = nStartSector + static_cast<int64_t>(DecodeSecPerClus(info.nSecPerClusCode)) * info.nMftLcn;
        if (!ReadSector(disk.Get(), rec.data(), nSector, static_cast<int32_t>(info.nFileRecordSize / nBps)))
            return false;
    }
    MftFile file(nDisk, nStartSector, static_cast<int16_t>(DecodeSecPerClus(info.nSecPerClusCode)),
                 static_cast<int32_t>(info.nFileRecordSize));
    file.SetBaseOnly();
    if (!file.Attach(rec.data(), static_cast<int32_t>(info.nFileRecordSize), 0, false))
        return false;
    for (const uint8_t* a = file.FirstAttribute(); a; a = file.NextAttribute()) {
        uint32_t nType = Rd32(a + kAttrType);
        // Attributes stand in ascending order of type within a record, so the first one beyond
        // $FILE_NAME ends the search.
        if (nType > kAttrFileName)
            break;
        if (nType != kAttrFileName || !AttrIsResident(a) || AttrValueLength(a) < 0x42)
            continue;
        uint32_t nUnits = AttrValue(a)[0x40];
        // The name's length in UTF-16 units is at 0x40 and its text starts at 0x42. Four units
        // need 0x42 + 8 = 74 bytes; a name that claims more than the value holds is passed over,
        // not read.
        if (0x42 + 2 * nUnits > AttrValueLength(a))
            continue;
        if (Utf16ToWide(AttrValue(a) + 0x42, nUnits).find(L"$MFT") != std::wstring::npos)
            return true;
    }
    return false;
}

bool CNtfsStd::NtfsGetRootDir(uint32_t nDisk, int64_t nStartSector, RootDirEntryList* pList, RootDirCancelFn pfnCancel)
{
    // Each listing gets its own lister, so there is no shared engine to choose here as there is
    // for resize and move.
    CNtfsRootDir lister;
    return lister.GetRootDir(nDisk, nStartSector, pList, pfnCancel) != 0;
}
