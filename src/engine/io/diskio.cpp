// Raw sector access (Include/DiskIO.h). Every transfer asks the device for its
// sector size once (the platform keeps a real device's geometry per handle),
// so callers move data in large transfers.
#include "engine/Include/DiskIO.h"
#include "engine/Include/diskview.h"
#include "engine/io/undolog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "platform/device.h"
#include "platform/ntspace.h"
#include "platform/textconv.h"

namespace {

// The three modes share one transfer path and differ in what counts as success. Read accepts a
// transfer cut short at a sector boundary, ReadFull and Write need every byte. Of a four-sector
// request where only two sectors exist, Read returns true and ReadFull false.
enum class Transfer { Read, ReadFull, Write };

// One fence for the whole process, guarded by lock. bTripped stays set from the first refused
// write until the fence is raised again or lowered, so one check at the end of a step covers all
// its writes.
struct FenceState {
    std::mutex lock;
    bool bUp = false;
    bool bTripped = false;
    WriteFence fence;
    std::vector<std::pair<int64_t, int64_t>> vecOpened;  // extents opened for a step's follow-up writes
};

FenceState& Fence()
{
    static FenceState s_state;
    return s_state;
}

// Sectors [nFirst, nFirst + nCount) of nDisk are answered by hView, whose own numbering starts at
// 0: disk sector nFirst is sector 0 of the view.
struct ReadView {
    uint32_t nDisk;
    int64_t nFirst;
    int64_t nCount;
    HANDLE hView;
};

// bAny mirrors whether vec holds anything. It is changed under lock but read without it, so that a
// read with no view open costs neither the mutex nor a device query.
struct ReadViews {
    std::mutex lock;
    std::atomic<bool> bAny {false};
    std::vector<ReadView> vec;
};

ReadViews& Views()
{
    static ReadViews s_views;
    return s_views;
}

// The first view of nDisk that [nSector, nEnd) touches, by its first sector.
bool FirstViewIn(uint32_t nDisk, int64_t nSector, int64_t nEnd, ReadView* pView)
{
    std::lock_guard<std::mutex> guard(Views().lock);
    bool bFound = false;
    // Views may overlap: the lowest first sector wins, and among equals the one opened earlier.
    // *pView is written only when a view is found, so the caller keeps its old value otherwise.
    for (const ReadView& v : Views().vec)
        if (v.nDisk == nDisk && v.nFirst < nEnd && nSector < v.nFirst + v.nCount &&
            (!bFound || v.nFirst < pView->nFirst)) {
            *pView = v;
            bFound = true;
        }
    return bFound;
}

// The whole disk a handle reaches; false for volumes, partitions and handles
// that cannot tell.
bool DiskOfHandle(HANDLE h, uint32_t* pDisk)
{
    STORAGE_DEVICE_NUMBER number {};
    DWORD dwReturned = 0;
    // Partition number 0 stands for the whole disk. Sector numbers on a volume or partition handle
    // count from another start, so they could not be compared with the disk-based ranges of views,
    // fence and undo log.
    if (!PlatDeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof(number), &dwReturned) ||
        dwReturned < sizeof(number) || number.DeviceType != FILE_DEVICE_DISK || number.PartitionNumber != 0)
        return false;
    *pDisk = number.DeviceNumber;
    return true;
}

// Checks a write against the fence when one is up; false (logged) when refused.
bool FencePasses(HANDLE h, int64_t nSector, int32_t nCount)
{
    {
        // The inner block releases the mutex before WriteFenceAllows takes it again; std::mutex is
        // not recursive, so holding it across that call would deadlock. Leaving early also spares
        // the device query when no fence is up.
        std::lock_guard<std::mutex> guard(Fence().lock);
        if (!Fence().bUp)
            return true;
    }
    uint32_t nDisk = 0;
    if (!DiskOfHandle(h, &nDisk))
        return true;
    return WriteFenceAllows(nDisk, nSector, nCount);
}

bool SetSectorPosOf(HANDLE h, int64_t nSector, uint32_t nSize)
{
    // The division tests for overflow before the multiplication happens. nSize must not be 0,
    // which GetBytesPerSector ensures by falling back to 512.
    if (nSector < 0 || nSector > INT64_MAX / nSize || !PlatSetFilePointerEx(h, nSector * nSize, nullptr, FILE_BEGIN)) {
        GetObjectLog()->Write("%s: Failed to SetFilePointer.", ZX_LOC);
        return false;
    }
    return true;
}

bool TransferDirect(HANDLE h, void* pBuf, int64_t nSector, int32_t nCount, Transfer dir);

// A read of a disk that an open view covers in part or whole: piece by
// piece from the disk and from the views.
bool TransferThroughViews(HANDLE h, uint8_t* pBuf, int64_t nSector, int32_t nCount, Transfer dir, bool* pDone)
{
    uint32_t nDisk = 0;
    ReadView v {};
    *pDone = false;
    // With *pDone left false the result means nothing, and the caller reads the disk directly.
    // Once it is true, the result is final, failure included.
    if (!DiskOfHandle(h, &nDisk) || !FirstViewIn(nDisk, nSector, nSector + nCount, &v))
        return false;
    *pDone = true;
    const uint32_t nSize = GetBytesPerSector(h);
    // Disk and view pieces land in one buffer at offsets counted in nSize, so a view with another
    // sector size would put its bytes in the wrong place.
    if (GetBytesPerSector(v.hView) != nSize) {
        GetObjectLog()->Write("%s: The read view of disk %u has another sector size.", ZX_LOC, nDisk);
        return false;
    }
    int64_t nAt = nSector;
    const int64_t nEnd = nSector + nCount;
    // Example: a read of sectors 100-119 with a view over 105-109. The first round reads 100-104
    // from the disk, the second reads sectors 0-4 of the view, and the third finds no view ahead
    // and reads 110-119 from the disk.
    while (nAt < nEnd) {
        uint8_t* p = pBuf + (nAt - nSector) * nSize;
        // Only this last piece keeps the caller's mode, since only the tail may run past the end
        // of the disk. The pieces before it use ReadFull, because a short one would leave a hole
        // in the middle of the buffer.
        if (!FirstViewIn(nDisk, nAt, nEnd, &v))
            return TransferDirect(h, p, nAt, static_cast<int32_t>(nEnd - nAt), dir);
        if (v.nFirst > nAt) {
            if (!TransferDirect(h, p, nAt, static_cast<int32_t>(v.nFirst - nAt), Transfer::ReadFull))
                return false;
            nAt = v.nFirst;
            continue;
        }
        const int64_t nPiece = std::min(nEnd, v.nFirst + v.nCount) - nAt;
        if (!TransferDirect(v.hView, p, nAt - v.nFirst, static_cast<int32_t>(nPiece), Transfer::ReadFull))
            return false;
        nAt += nPiece;
    }
    return true;
}

bool TransferSectors(HANDLE h, void* pBuf, int64_t nSector, int32_t nCount, Transfer dir)
{
    // Writes never go to a view; they always reach the handle given. Empty and negative counts
    // skip the views too and are left to TransferDirect.
    if (dir != Transfer::Write && nCount > 0 && Views().bAny.load()) {
        bool bDone = false;
        const bool bOk = TransferThroughViews(h, static_cast<uint8_t*>(pBuf), nSector, nCount, dir, &bDone);
        if (bDone)
            return bOk;
    }
    return TransferDirect(h, pBuf, nSector, nCount, dir);
}

// Keeps the old bytes of what a write overwrites when an undo log is kept
// for its disk; false when they could not be kept. *pUnchanged: the disk
// holds the write's bytes already (read just now for the log).
bool UndoPasses(HANDLE h, const void* pNew, int64_t nSector, int32_t nCount, bool* pUnchanged)
{
    *pUnchanged = false;
    if (!UndoLogUp())
        return true;
    uint32_t nDisk = 0;
    if (!DiskOfHandle(h, &nDisk))
        return true;
    // The old bytes are read with TransferDirect, not TransferSectors, so that the log gets what
    // the disk itself holds and not what an open view shows. Being a read, that call does not come
    // back into this function.
    return UndoLogBeforeWrite(
        h, nDisk, nSector, nCount, pNew,
        [&](void* pBuf, int64_t nAt, int32_t n) { return TransferDirect(h, pBuf, nAt, n, Transfer::ReadFull); },
        pUnchanged);
}

// The order for a write is: undo log, position, fence, then the data. The undo step must come
// before positioning, because it may read through the same handle and so move its file pointer.
bool TransferDirect(HANDLE h, void* pBuf, int64_t nSector, int32_t nCount, Transfer dir)
{
    bool bUnchanged = false;
    if (dir == Transfer::Write && !UndoPasses(h, pBuf, nSector, nCount, &bUnchanged))
        return false;
    const uint32_t nSize = GetBytesPerSector(h);
    if (!SetSectorPosOf(h, nSector, nSize)) {
        if (dir != Transfer::Write)
            GetObjectLog()->Write("%s: Failed to SetSectorPos in ReadSector.", ZX_LOC);
        else
            GetObjectLog()->Write("%s: Failed to SetSectorPos in WriteSector.", ZX_LOC);
        return false;
    }
    if (nCount < 0)
        return false;
    // The fence is asked before the shortcut for unchanged bytes, so a write outside the extent is
    // refused and trips the fence even when it would change nothing.
    if (dir == Transfer::Write && !FencePasses(h, nSector, nCount))
        return false;
    // The product is taken in 64 bits because the platform call takes a 32-bit length. With
    // 512-byte sectors 8388607 sectors still fit, while 8388608 make exactly 4 GiB and are
    // refused.
    uint64_t nBytes = uint64_t(uint32_t(nCount)) * nSize;
    if (nBytes > 0xFFFFFFFFull)
        return false;
    // A write of the bytes the sectors hold changes nothing, cut or not (a
    // rewrite of an empty log with its own 0xFF bytes is megabytes).
    if (bUnchanged)
        return true;
    DWORD dwDone = 0;
    BOOL bOk = dir != Transfer::Write ? PlatReadFile(h, pBuf, static_cast<DWORD>(nBytes), &dwDone)
                                     : PlatWriteFile(h, pBuf, static_cast<DWORD>(nBytes), &dwDone);
    if (!bOk || dwDone % nSize != 0)
        return false;
    // A read may stop at the end of the disk: the sectors that exist were read.
    // A write that stops early has lost data, whatever its length.
    return dir == Transfer::Read || dwDone == nBytes;
}

// "%d" of n at p (room for eleven characters); returns the end.
wchar_t* AppendDriveNumber(wchar_t* p, int n)
{
    uint32_t u = static_cast<uint32_t>(n);
    if (n < 0) {
        *p++ = L'-';
        // Negating in unsigned arithmetic also holds for the smallest int, whose magnitude does
        // not fit an int: -2147483648 gives 2147483648 after the sign.
        u = 0u - u;
    }
    return PlatPutDecimal(p, u);
}

} // namespace

HANDLE OpenDisk(uint32_t nDisk)
{
    // Every question of a scan opens its disk again (hundreds in a start-up
    // scan): the name is put together without a format.
    wchar_t szName[64];
    if (PlatGetOsMajorVersion() > 5) {
        // After major version 5 the name needs the DR number as well as the disk number: disk 1
        // with DR number 3 becomes \\.\zurer\DR3\DISK1. A negative answer means there is no name
        // to open.
        uint32_t nDr = GetObjectSys()->GetDiskDrNumber(nDisk);
        if (static_cast<int32_t>(nDr) < 0)
            return INVALID_HANDLE_VALUE;
        wchar_t* p = PlatPutText(szName, L"\\\\.\\zurer\\DR");
        p = AppendDriveNumber(p, static_cast<int>(nDr));
        p = PlatPutText(p, L"\\DISK");
        *AppendDriveNumber(p, static_cast<int>(nDisk)) = 0;
    } else {
        *AppendDriveNumber(PlatPutText(szName, L"\\\\.\\PhysicalDrive"), static_cast<int>(nDisk)) = 0;
    }
    return PlatCreateFile(szName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL);
}

// Never returns 0: a failed query, a short answer or a zero size all give 512. Callers rely on
// this when they divide by the result.
uint32_t GetBytesPerSector(HANDLE h)
{
    DISK_GEOMETRY geo {};
    DWORD dwReturned = 0;
    if (!PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geo, sizeof(geo), &dwReturned) ||
        dwReturned < sizeof(geo) || geo.BytesPerSector == 0)
        return 512;
    return geo.BytesPerSector;
}

// Opens the disk by its PhysicalDrive name for reading only, whatever the system version, and
// closes it again. 512 is also the answer when the disk cannot be opened, so it does not prove
// that the disk exists.
uint32_t GetDiskSectorSize(uint32_t nDisk)
{
    wchar_t szName[64];
    *AppendDriveNumber(PlatPutText(szName, L"\\\\.\\PhysicalDrive"), static_cast<int>(nDisk)) = 0;
    HANDLE h = PlatCreateFile(szName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return 512;
    DISK_GEOMETRY geo {};
    DWORD dwReturned = 0;
    uint32_t nSize = 512;
    if (PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geo, sizeof(geo), &dwReturned) &&
        dwReturned >= sizeof(geo) && geo.BytesPerSector != 0)
        nSize = geo.BytesPerSector;
    PlatCloseHandle(h);
    return nSize;
}

bool SetSectorPos(HANDLE h, int64_t nSector)
{
    return SetSectorPosOf(h, nSector, GetBytesPerSector(h));
}

// True does not promise nCount sectors: a read across the end of the disk succeeds with fewer, and
// the count is not reported. Use ReadSectorFull where a short read must fail.
bool ReadSector(HANDLE h, void* pBuf, int64_t nSector, int32_t nCount)
{
    return TransferSectors(h, pBuf, nSector, nCount, Transfer::Read);
}

bool ReadSectorFull(HANDLE h, void* pBuf, int64_t nSector, int32_t nCount)
{
    return TransferSectors(h, pBuf, nSector, nCount, Transfer::ReadFull);
}

bool SectorsReadableUnread(HANDLE h, int64_t nSector, int64_t nCount)
{
    // A read through an open view is answered by the view, not the disk.
    if (nSector < 0 || nCount <= 0 || Views().bAny.load())
        return false;
    const int64_t nSize = GetBytesPerSector(h);
    // Start and length are each held to half the byte range, so that their sum, the end of the
    // range, cannot overflow either.
    if (nSize <= 0 || nSector > INT64_MAX / nSize / 2 || nCount > INT64_MAX / nSize / 2)
        return false;
    return PlatVerifyRange(h, nSector * nSize, nCount * nSize) != FALSE;
}

bool FindUnreadZeros(HANDLE h, int64_t nSector, int64_t nCount, int64_t* pZeros, int64_t* pStored)
{
    *pZeros = 0;
    *pStored = 0;
    // A read through an open view is answered by the view, not the disk.
    if (nSector < 0 || nCount <= 0 || Views().bAny.load())
        return false;
    const int64_t nSize = GetBytesPerSector(h);
    if (nSize <= 0 || nSector > INT64_MAX / nSize / 2 || nCount > INT64_MAX / nSize / 2)
        return false;
    int64_t nZeroBytes = 0;
    int64_t nStoredBytes = 0;
    // Both lengths come back in bytes and are rounded down to whole sectors: 1000 bytes count as
    // one sector of 512. If both round to 0 the result is false, so a caller stepping by their sum
    // always advances.
    if (!PlatFindZeroStretch(h, nSector * nSize, nCount * nSize, &nZeroBytes, &nStoredBytes))
        return false;
    *pZeros = nZeroBytes / nSize;
    *pStored = nStoredBytes / nSize;
    return *pZeros + *pStored > 0;
}

bool WriteSector(HANDLE h, const void* pBuf, int64_t nSector, int32_t nCount)
{
    // The cast only fits the signature shared with reads; on the write path the buffer is not
    // changed.
    return TransferSectors(h, const_cast<void*>(pBuf), nSector, nCount, Transfer::Write);
}

void CloseDisk(HANDLE h)
{
    if (h != INVALID_HANDLE_VALUE && h != nullptr)
        PlatCloseHandle(h);
}

// Takes a native NT device name, not a Win32 path. The result tells whether the device could be
// opened; the answers of the calls after that do not enter into it.
bool FlushPartition(const wchar_t* pszDevice)
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    HANDLE h = nullptr;
    // The name is taken into a 128-character buffer.
    if (!pszDevice || std::wcslen(pszDevice) > 127 ||
        !PlatNtSuccess(pNt->OpenFileNt(pszDevice, GENERIC_READ | GENERIC_WRITE, &h))) {
        GetObjectLog()->Write("%s: Failed to ZwCreateFile in FlushPartition.", ZX_LOC);
        return false;
    }
    DWORD dwReturned = 0;
    pNt->IoControl(h, FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0, &dwReturned);
    pNt->Flush(h);
    pNt->Close(h);
    return true;
}

PartitionIo::PartitionIo() : hDisk(INVALID_HANDLE_VALUE), nDiskIndex(0), nStartSector(0), bKeepOpen(0)
{
}

// Overwrites hDisk without closing it, so an earlier handle must be closed first. It also clears
// bKeepOpen, so a caller that wants the handle kept must set that after Open.
bool PartitionIo::Open(uint32_t nDisk, int64_t nStart)
{
    nDiskIndex = nDisk;
    nStartSector = nStart;
    bKeepOpen = 0;
    hDisk = OpenDisk(nDisk);
    return hDisk != nullptr && hDisk != INVALID_HANDLE_VALUE;
}

// nSector counts from the partition's start: with nStartSector 2048, sector 6 is disk sector 2054.
// The object knows no partition length, so keeping inside the end is up to the caller.
bool PartitionIo::ReadSector(void* pBuf, int64_t nSector, int32_t nCount)
{
    return ::ReadSector(hDisk, pBuf, nStartSector + nSector, nCount);
}

bool PartitionIo::WriteSector(const void* pBuf, int64_t nSector, int32_t nCount)
{
    return ::WriteSector(hDisk, pBuf, nStartSector + nSector, nCount);
}

bool PartitionIo::Flush()
{
    return hDisk != INVALID_HANDLE_VALUE && hDisk != nullptr && PlatFlushFileBuffers(hDisk) != 0;
}

void PartitionIo::Close()
{
    // With bKeepOpen set the handle stays open and hDisk keeps its value, so the object remains
    // usable. Otherwise hDisk is reset, which makes a second Close do nothing.
    if (bKeepOpen == 0 && hDisk != INVALID_HANDLE_VALUE && hDisk != nullptr) {
        PlatCloseHandle(hDisk);
        hDisk = INVALID_HANDLE_VALUE;
    }
}

void OpenReadView(uint32_t nDisk, int64_t nFirst, int64_t nCount, HANDLE hView)
{
    std::lock_guard<std::mutex> guard(Views().lock);
    Views().vec.push_back({nDisk, nFirst, nCount, hView});
    Views().bAny = true;
}

// Drops every view entry that uses hView but does not close the handle. Reads use a view's handle
// after the list's lock is released, so the handle must outlive any read still running.
void CloseReadView(HANDLE hView)
{
    std::lock_guard<std::mutex> guard(Views().lock);
    auto& vec = Views().vec;
    vec.erase(std::remove_if(vec.begin(), vec.end(), [hView](const ReadView& v) { return v.hView == hView; }),
              vec.end());
    Views().bAny = !vec.empty();
}

// There is one fence at a time: raising a new one replaces the old, along with its opened extents
// and its tripped mark.
void RaiseWriteFence(const WriteFence& fence)
{
    std::lock_guard<std::mutex> guard(Fence().lock);
    Fence().fence = fence;
    Fence().vecOpened.clear();
    Fence().bUp = true;
    Fence().bTripped = false;
}

// Adds [nFirst, nEnd) to what may be written, nEnd excluded. The call has no effect when no fence
// is up or the fence guards another disk.
void OpenWriteFence(uint32_t nDisk, int64_t nFirst, int64_t nEnd)
{
    std::lock_guard<std::mutex> guard(Fence().lock);
    if (Fence().bUp && nDisk == Fence().fence.nDisk)
        Fence().vecOpened.emplace_back(nFirst, nEnd);
}

void CloseWriteFence(uint32_t nDisk, int64_t nFirst, int64_t nEnd)
{
    std::lock_guard<std::mutex> guard(Fence().lock);
    auto& vec = Fence().vecOpened;
    if (nDisk != Fence().fence.nDisk)
        return;
    // Only an exact pair matches, and one entry goes per call, so an extent opened twice needs two
    // closes and part of an extent cannot be closed.
    auto it = std::find(vec.begin(), vec.end(), std::make_pair(nFirst, nEnd));
    if (it != vec.end())
        vec.erase(it);
}

bool LowerWriteFence()
{
    std::lock_guard<std::mutex> guard(Fence().lock);
    // Read before the reset below: the result tells whether any write was refused since the fence
    // was raised.
    const bool bTripped = Fence().bTripped;
    Fence().bUp = false;
    Fence().bTripped = false;
    Fence().fence = WriteFence();
    Fence().vecOpened.clear();
    return bTripped;
}

bool WriteFenceAllows(uint32_t nDisk, int64_t nSector, int64_t nCount)
{
    std::lock_guard<std::mutex> guard(Fence().lock);
    FenceState& st = Fence();
    if (!st.bUp || nDisk != st.fence.nDisk || nCount <= 0)
        return true;
    // The end is capped at the largest value instead of wrapping to a negative number, which would
    // make the range tests below pass or fail wrongly.
    const int64_t nEnd = nSector > INT64_MAX - nCount ? INT64_MAX : nSector + nCount;
    bool bTouchesTable = false, bInsideTable = false;
    // Example with a table run [0, 34) and the extent [2048, 4096): one sector at 0 passes, lying
    // wholly in the run. Eight at 30 end at 38, touch the run without lying inside it, and are
    // refused. Ten at 4090 end at 4100, past the extent, and are refused.
    for (const auto& run : st.fence.vecTables) {
        if (nSector < run.second && run.first < nEnd)
            bTouchesTable = true;
        if (run.first <= nSector && nEnd <= run.second)
            bInsideTable = true;
    }
    bool bInsideExtent = st.fence.nFirst <= nSector && nEnd <= st.fence.nEnd;
    // A write must fit into one extent as a whole; two adjoining opened extents are not joined.
    // Opening an extent does not lift the rule on table runs either.
    for (const auto& run : st.vecOpened)
        bInsideExtent = bInsideExtent || (run.first <= nSector && nEnd <= run.second);
    if (bInsideTable || (bInsideExtent && !bTouchesTable))
        return true;
    st.bTripped = true;
    GetObjectLog()->Write("%s: A write of %lld sectors at sector %lld of disk %u lies outside the step's extent "
                          "(%lld-%lld) or over a table sector; it is refused.",
                          ZX_LOC, static_cast<long long>(nCount), static_cast<long long>(nSector), nDisk,
                          static_cast<long long>(st.fence.nFirst), static_cast<long long>(st.fence.nEnd - 1));
    return false;
}

// The caller sizes *pAnswer beforehand, as its size is the room offered to the device. A failed
// call or a count larger than the buffer sets *pReturned to 0, so that the count can be used as a
// bound on the buffer.
bool QueryStorageDeviceProperty(HANDLE h, std::vector<uint8_t>* pAnswer, DWORD* pReturned)
{
    STORAGE_PROPERTY_QUERY query;
    std::memset(&query, 0, sizeof(query));
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    *pReturned = 0;
    std::fill(pAnswer->begin(), pAnswer->end(), 0);
    BOOL bOk = PlatDeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), pAnswer->data(),
                                   static_cast<DWORD>(pAnswer->size()), pReturned);
    if (!bOk || *pReturned > pAnswer->size())
        *pReturned = 0;
    return bOk != 0;
}

std::string StorageAnswerText(const std::vector<uint8_t>& answer, DWORD nReturned, DWORD nOffset)
{
    // Offset 0 is taken as no text, and an offset at or past the returned bytes would point at
    // nothing the device wrote.
    if (nOffset == 0 || nOffset >= nReturned)
        return std::string();
    const char* p = reinterpret_cast<const char*>(answer.data()) + nOffset;
    size_t nMax = nReturned - nOffset;
    size_t nLen = 0;
    // The text may lack its terminator, so the returned length bounds it too: with 100 bytes
    // returned and offset 96, at most four characters are taken.
    while (nLen < nMax && p[nLen])
        ++nLen;
    return std::string(p, nLen);
}
