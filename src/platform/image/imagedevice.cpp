// The image device: a disk of image mode is a file whose bytes are the disk's
// sectors, answered as a raw disk would be (sector-aligned transfers only,
// drive geometry, length, storage property, layouts read and set, writability).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/device.h"
#include "platform/image/imagefile.h"
#include "platform/plainfile.h"
#include "platform/image/imagestate.h"

namespace {

// Turns calls on a HANDLE into reads and writes of a backing ImageFile, for three kinds of handle:
// an image disk, a frozen copy of part of one, and an ordinary file. The open functions fill an
// object and register it in a locked table; later calls look the handle up there, check access and
// range, apply injected faults on disks, and only then move bytes. Writes are announced to the cut
// harness just before they reach the file. Between ImageStartSharedOpens and ImageDropSharedOpens,
// disk opens that passed their checks are reused. The table lock covers the lookup, not the use,
// so a handle must stay open until calls on it have returned.
struct ImageHandleObj {
    // Frozen views keep -1 here too; code that must tell them from ordinary files tests bFrozen.
    int32_t nDisk = -1;  // -1: an ordinary file
    ImageDiskOptions opts;
    // Shared by the disk handles of one scan (ImageStartSharedOpens).
    std::shared_ptr<ImageFile> pFile = std::make_shared<ImageFile>();
    // Stays 0 for an ordinary file, whose size is asked of pFile when it is needed.
    int64_t nLength = 0;  // a disk's size is fixed while it is open
    // Belongs to this handle even when pFile is shared, which is why reads and writes pass an
    // explicit offset to the file.
    int64_t nPos = 0;
    bool bCanRead = false;
    // What the caller asked for, not how the file was opened: on a disk marked read-only it can be
    // true, and writes then fail with ERROR_WRITE_PROTECT instead of ERROR_ACCESS_DENIED.
    bool bCanWrite = false;
    // A frozen view of part of a disk (ImageOpenSnapshot): read like a disk,
    // never written, its file removed with the handle.
    bool bFrozen = false;
    std::wstring strRemoveOnClose;
    std::wstring strPath;  // an ordinary file's, for the cut harness's trace
};

// Reads and writes move whole sectors on disks and on frozen views.
bool IsSectorDevice(const ImageHandleObj* pObj)
{
    return pObj->nDisk >= 0 || pObj->bFrozen;
}

// A disk takes no writes when its image file cannot be written (no write
// permission) or its entry marks it read-only.
bool IsWriteProtected(const ImageHandleObj* pObj)
{
    return pObj->pFile->IsReadOnly() || pObj->opts.bReadOnly;
}

// A handle is the address of its object, so membership in this set is tested before the pointer is
// followed; a closed or foreign handle is simply not found.
struct HandleTable {
    std::mutex mutex;
    std::unordered_set<ImageHandleObj*> setHandles;
};

HandleTable& Handles()
{
    static HandleTable s_table;
    return s_table;
}

// The opens a scan shares: a start-up scan opens each disk some thirty
// times (every question of every partition opens it again), and each open
// is a path walk, two stats and a close. Kept by disk number and whether it
// was opened for writing, with the path it was opened under.
struct SharedOpen {
    std::wstring strPath;
    std::shared_ptr<ImageFile> pFile;
    // Kept so that a reused open needs neither the size query nor the length checks again.
    int64_t nLength = 0;
};

struct SharedOpens {
    std::mutex mutex;
    // While this is false nothing is looked up and nothing is added.
    bool bOn = false;
    // Read and write opens are kept apart, since a file opened for reading only could not serve a
    // handle that writes.
    std::map<std::pair<uint32_t, bool>, SharedOpen> mapOpen;
};

SharedOpens& Shared()
{
    static SharedOpens s_shared;
    return s_shared;
}

// The open of the disk's file this scan shares; false when there is none.
bool FindSharedOpen(uint32_t nDisk, bool bWrite, const std::wstring& strPath, ImageHandleObj* pObj)
{
    SharedOpens& sh = Shared();
    std::lock_guard<std::mutex> lock(sh.mutex);
    if (!sh.bOn)
        return false;
    // A disk number whose entry now names another file counts as a miss; the fresh open that
    // follows replaces the old entry in KeepSharedOpen.
    auto it = sh.mapOpen.find({nDisk, bWrite});
    if (it == sh.mapOpen.end() || it->second.strPath != strPath)
        return false;
    // Replaces the empty ImageFile the object was built with. The file then stays open until the
    // map and the last handle have let go of it.
    pObj->pFile = it->second.pFile;
    pObj->nLength = it->second.nLength;
    return true;
}

// Called only after the file has opened and its length has been accepted, so the map holds no
// failed opens. An older entry with the same key is overwritten.
void KeepSharedOpen(uint32_t nDisk, bool bWrite, const ImageHandleObj* pObj)
{
    SharedOpens& sh = Shared();
    std::lock_guard<std::mutex> lock(sh.mutex);
    if (sh.bOn)
        sh.mapOpen[{nDisk, bWrite}] = SharedOpen {pObj->opts.strPath, pObj->pFile, pObj->nLength};
}

// The lock is released on return, so the pointer is good only as long as nobody closes the handle.
ImageHandleObj* Lookup(HANDLE h)
{
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.setHandles.find(static_cast<ImageHandleObj*>(h));
    return it == t.setHandles.end() ? nullptr : *it;
}

// Hands ownership of the object to the table; from here on ImageCloseHandle is what deletes it.
HANDLE Register(ImageHandleObj* pObj)
{
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.setHandles.insert(pObj);
    return static_cast<HANDLE>(pObj);
}

BOOL Fail(DWORD dwError)
{
    PlatSetLastError(dwError);
    return FALSE;
}

// The disk handle a question about some of its sectors is asked on; null,
// with the error set, for a bad handle, one that cannot read, a handle that
// is not a disk's, or a range that is not whole sectors inside the disk.
ImageHandleObj* DiskRangeObject(HANDLE h, int64_t nOffset, int64_t nLength)
{
    ImageHandleObj* pObj = Lookup(h);
    // The order of the tests matters: null comes before the object is read, and nOffset is held to
    // the disk's length before it is subtracted from it. The sum nOffset + nLength, which could
    // overflow, is not formed here, and callers may form it once this has passed. Frozen views
    // have no disk number and end in ERROR_NOT_SUPPORTED.
    DWORD dwError = ERROR_SUCCESS;
    if (!pObj)
        dwError = ERROR_INVALID_HANDLE;
    else if (!pObj->bCanRead)
        dwError = ERROR_ACCESS_DENIED;
    else if (pObj->nDisk < 0 || nOffset < 0 || nLength <= 0 || nOffset % pObj->opts.nSectorSize != 0 ||
             nLength % pObj->opts.nSectorSize != 0 || nOffset > pObj->nLength || nLength > pObj->nLength - nOffset)
        dwError = ERROR_NOT_SUPPORTED;
    if (dwError == ERROR_SUCCESS)
        return pObj;
    Fail(dwError);
    return nullptr;
}

// Case-insensitive prefix match; advances *pp past the prefix.
bool EatPrefix(const wchar_t** pp, const wchar_t* pszPrefix)
{
    const wchar_t* p = *pp;
    // Text shorter than the prefix stops at its terminating zero, which differs from the prefix
    // character, so nothing past the end is read. On a mismatch *pp is left alone and the caller
    // can try another form.
    for (; *pszPrefix; ++p, ++pszPrefix)
        if (towlower(*p) != towlower(*pszPrefix))
            return false;
    *pp = p;
    return true;
}

// Reads one to four decimal digits: "0012" gives 12, while "12345" fails instead of being cut to
// 1234. On failure neither output is touched.
bool EatNumber(const wchar_t** pp, uint32_t* pValue)
{
    const wchar_t* p = *pp;
    uint32_t n = 0;
    int nDigits = 0;
    while (*p >= L'0' && *p <= L'9' && nDigits < 4) {
        n = n * 10 + static_cast<uint32_t>(*p - L'0');
        ++p;
        ++nDigits;
    }
    if (nDigits == 0 || (*p >= L'0' && *p <= L'9'))
        return false;
    *pValue = n;
    *pp = p;
    return true;
}

// "\\.\PhysicalDriveN" or "\\.\zurer\DRd\DISKN" -> N (and d, -1 for the first).
bool ParseRawDiskName(const wchar_t* pszPath, uint32_t* pDisk, int64_t* pDr)
{
    const wchar_t* p = pszPath;
    if (!EatPrefix(&p, L"\\\\.\\"))
        return false;
    const wchar_t* q = p;
    // The test for the end of the text refuses names with anything behind the number. *pDisk may
    // already be written when that test fails, so callers use it only after a true result.
    if (EatPrefix(&q, L"PhysicalDrive") && EatNumber(&q, pDisk) && *q == 0) {
        *pDr = -1;
        return true;
    }
    // Starts again right behind the "\\.\" prefix, since the first attempt may have moved q. As an
    // example, "\\.\zurer\DR3\DISK1" gives disk 1 and d = 3.
    q = p;
    uint32_t nDr = 0;
    if (EatPrefix(&q, L"zurer\\DR") && EatNumber(&q, &nDr) && EatPrefix(&q, L"\\DISK") && EatNumber(&q, pDisk) &&
        *q == 0) {
        *pDr = nDr;
        return true;
    }
    return false;
}

// Lets the layout code read sectors through a disk handle without moving its position. An injected
// read fault of whatever kind makes the call fail whole, where ImageReadFile may return a
// shortened read. The object is borrowed and must outlive the reader.
class HandleSectorReader : public ImageSectorReader {
public:
    explicit HandleSectorReader(ImageHandleObj* pObj) : m_pObj(pObj) {}
    bool ReadOneSector(int64_t nSector, uint8_t* pBuf) override
    {
        uint32_t nSize = m_pObj->opts.nSectorSize;
        // With 512-byte sectors and a length of 1024, sector 1 ends at 1024 and passes; sector 2
        // would end at 1536 and is refused.
        if (nSector < 0 || (nSector + 1) * nSize > m_pObj->nLength)
            return false;
        if (FindImageFault(static_cast<uint32_t>(m_pObj->nDisk), nSector, 1, false).bHit)
            return false;
        size_t nDone = 0;
        return m_pObj->pFile->ReadAt(nSector * nSize, pBuf, nSize, &nDone) == ERROR_SUCCESS && nDone == nSize;
    }
    bool ReadSectors(int64_t nFirst, uint64_t nCount, uint8_t* pBuf) override
    {
        const int64_t nSize = m_pObj->opts.nSectorSize;
        // nCount is held to the disk's sector count first, so its cast to a signed number below
        // cannot turn negative.
        if (nFirst < 0 || nCount > static_cast<uint64_t>(m_pObj->nLength / nSize) ||
            (nFirst + static_cast<int64_t>(nCount)) * nSize > m_pObj->nLength)
            return false;
        if (FindImageFault(static_cast<uint32_t>(m_pObj->nDisk), nFirst, static_cast<int64_t>(nCount), false).bHit)
            return false;
        const size_t nBytes = static_cast<size_t>(nCount * static_cast<uint64_t>(nSize));
        size_t nDone = 0;
        // A short read is a failure too, since the caller would otherwise parse bytes that were
        // not filled in.
        return m_pObj->pFile->ReadAt(nFirst * nSize, pBuf, nBytes, &nDone) == ERROR_SUCCESS && nDone == nBytes;
    }

private:
    ImageHandleObj* m_pObj;
};

// Gives the layout code read and write access to a disk. Reads go through the plain reader, so
// they meet the same range checks and faults. Handle access and write protection are not tested
// here; SetLayout does that before it builds a writer.
class HandleSectorWriter : public ImageSectorWriter {
public:
    explicit HandleSectorWriter(ImageHandleObj* pObj) : m_reader(pObj), m_pObj(pObj) {}
    bool ReadOneSector(int64_t nSector, uint8_t* pBuf) override { return m_reader.ReadOneSector(nSector, pBuf); }
    bool ReadSectors(int64_t nFirst, uint64_t nCount, uint8_t* pBuf) override
    {
        return m_reader.ReadSectors(nFirst, nCount, pBuf);
    }
    bool WriteOneSector(int64_t nSector, const uint8_t* pBuf) override
    {
        uint32_t nSize = m_pObj->opts.nSectorSize;
        if (nSector < 0 || (nSector + 1) * nSize > m_pObj->nLength)
            return false;
        if (!ImageWriteCall(static_cast<uint32_t>(m_pObj->nDisk)))
            return false;
        // Any injected write fault on the sector fails the whole record.
        if (FindImageFault(static_cast<uint32_t>(m_pObj->nDisk), nSector, 1, true).bHit)
            return false;
        // Comes after the checks that can refuse the write, so those refusals are not counted, and
        // before the write itself. With ZELTRIX_CUT_AT=3 the process ends here on its third write,
        // whose bytes do not reach the file.
        ImageCutPoint("disk", std::to_wstring(m_pObj->nDisk), nSector * nSize, nSize);
        size_t nDone = 0;
        return m_pObj->pFile->WriteAt(nSector * nSize, pBuf, nSize, &nDone) == ERROR_SUCCESS && nDone == nSize;
    }

private:
    HandleSectorReader m_reader;
    ImageHandleObj* m_pObj;
};

// The layout calls write the tables they describe; like every write they
// need a handle opened for writing on a writable disk.
DWORD SetLayout(ImageHandleObj* pObj, DWORD dwCode, const void* pIn, DWORD nInLen)
{
    if (!pObj->bCanWrite)
        return ERROR_ACCESS_DENIED;
    if (IsWriteProtected(pObj))
        return ERROR_WRITE_PROTECT;
    const ImageDiskOptions& opts = pObj->opts;
    ImageGeometry geo;
    geo.nHeads = opts.nHeads;
    geo.nSectorsPerTrack = opts.nSectorsPerTrack;
    // Whole cylinders only. With 255 heads, 63 sectors per track and 512-byte sectors a cylinder
    // is 8,225,280 bytes, so a 10,000,000-byte disk has one. The three options are divisors here
    // and must not be zero.
    geo.nCylinders = pObj->nLength / (int64_t(opts.nHeads) * opts.nSectorsPerTrack * opts.nSectorSize);
    HandleSectorWriter writer(pObj);
    // Divides without a remainder, because ImageCreateDevice refuses a file that is not whole
    // sectors.
    const int64_t nTotal = pObj->nLength / opts.nSectorSize;
    if (dwCode == IOCTL_DISK_SET_DRIVE_LAYOUT)
        return ImageApplyDriveLayout(writer, nTotal, opts.nSectorSize, geo, pIn, nInLen);
    return ImageApplyDriveLayoutEx(writer, nTotal, opts.nSectorSize, geo, pIn, nInLen);
}

// A media type set in the options wins over the removable flag; a negative one means none was set.
int32_t MediaTypeOf(const ImageDiskOptions& opts)
{
    if (opts.nMediaType >= 0)
        return opts.nMediaType;
    return opts.bRemovable ? RemovableMedia : FixedMedia;
}

DWORD AnswerGeometry(ImageHandleObj* pObj, void* pOut, DWORD nOutLen, DWORD* pReturned, bool bEx)
{
    // The extended answer ends where Data begins, so a caller needs no room for the variable part
    // and gets none of it.
    DWORD nNeed = bEx ? static_cast<DWORD>(offsetof(DISK_GEOMETRY_EX, Data)) : sizeof(DISK_GEOMETRY);
    if (!pOut || nOutLen < nNeed)
        return ERROR_INSUFFICIENT_BUFFER;
    const ImageDiskOptions& opts = pObj->opts;
    DISK_GEOMETRY geo;
    std::memset(&geo, 0, sizeof(geo));
    // Widened before multiplying, so the product is not computed in 32 bits.
    int64_t nCylinderBytes = int64_t(opts.nHeads) * opts.nSectorsPerTrack * opts.nSectorSize;
    geo.Cylinders.QuadPart = pObj->nLength / nCylinderBytes;
    geo.MediaType = static_cast<MEDIA_TYPE>(MediaTypeOf(opts));
    geo.TracksPerCylinder = opts.nHeads;
    geo.SectorsPerTrack = opts.nSectorsPerTrack;
    geo.BytesPerSector = opts.nSectorSize;
    if (bEx) {
        DISK_GEOMETRY_EX ex;
        std::memset(&ex, 0, sizeof(ex));
        ex.Geometry = geo;
        ex.DiskSize.QuadPart = pObj->nLength;
        // Copies nNeed bytes, not sizeof(ex): the buffer was only checked for the shorter length.
        std::memcpy(pOut, &ex, nNeed);
    } else {
        std::memcpy(pOut, &geo, sizeof(geo));
    }
    *pReturned = nNeed;
    return ERROR_SUCCESS;
}

DWORD AnswerLength(ImageHandleObj* pObj, void* pOut, DWORD nOutLen, DWORD* pReturned)
{
    if (!pOut || nOutLen < sizeof(GET_LENGTH_INFORMATION))
        return ERROR_INSUFFICIENT_BUFFER;
    GET_LENGTH_INFORMATION info;
    // The exact length in bytes, including a tail that the geometry's whole cylinders leave out.
    info.Length.QuadPart = pObj->nLength;
    std::memcpy(pOut, &info, sizeof(info));
    *pReturned = sizeof(info);
    return ERROR_SUCCESS;
}

// STORAGE_DEVICE_DESCRIPTOR followed by its texts, each zero-terminated; a
// short buffer gets the first bytes, as Windows does.
DWORD AnswerStorageProperty(ImageHandleObj* pObj, const void* pIn, DWORD nInLen, void* pOut, DWORD nOutLen,
                            DWORD* pReturned)
{
    // Only the fixed head of the query is required; the parameters behind it vary with the
    // property.
    if (!pIn || nInLen < offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters))
        return ERROR_INVALID_PARAMETER;
    STORAGE_PROPERTY_QUERY query;
    std::memset(&query, 0, sizeof(query));
    std::memcpy(&query, pIn, offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
    // Gets the caller's whole input, not the local copy, since the copy leaves out what lies
    // behind the head.
    if (query.PropertyId == StorageDeviceProtocolSpecificProperty)
        return ImageAnswerNvmeLog(pObj->opts, pIn, nInLen, pOut, nOutLen, pReturned);
    if (query.PropertyId != StorageDeviceProperty)
        return ERROR_NOT_SUPPORTED;
    // The question is only whether the property exists. Success answers it, and the returned
    // length stays 0 as ImageDeviceIoControl set it.
    if (query.QueryType == PropertyExistsQuery)
        return ERROR_SUCCESS;
    if (query.QueryType != PropertyStandardQuery)
        return ERROR_INVALID_PARAMETER;

    const ImageDiskOptions& opts = pObj->opts;
    // Room for the descriptor comes first, so the offsets append returns count from the start of
    // the answer, as the descriptor needs them.
    std::vector<uint8_t> answer(sizeof(STORAGE_DEVICE_DESCRIPTOR), 0);
    // Returns where the text starts. A product "Disk" placed at offset N takes N to N+4 with its
    // zero, and the revision then starts at N+5.
    auto append = [&answer](const std::string& str) -> DWORD {
        DWORD nOffset = static_cast<DWORD>(answer.size());
        answer.insert(answer.end(), str.begin(), str.end());
        answer.push_back(0);
        return nOffset;
    };
    STORAGE_DEVICE_DESCRIPTOR desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
    desc.RemovableMedia = opts.bRemovable ? 1 : 0;
    // Offset 0 tells the caller that the text is absent. The product has no such test: an empty
    // one still gets an offset, to a lone zero byte.
    desc.VendorIdOffset = opts.strVendor.empty() ? 0 : append(opts.strVendor);
    desc.ProductIdOffset = append(opts.strProduct);
    desc.ProductRevisionOffset = append("1.0");
    desc.SerialNumberOffset = opts.strSerial.empty() ? 0 : append(opts.strSerial);
    // The first match wins: a bus type set in the options, then NVMe if an NVMe file is named,
    // then USB for removable disks, then ATA. A removable disk with an NVMe file is therefore
    // reported as NVMe.
    int32_t nBus = opts.nBusType >= 0                ? opts.nBusType
                   : !opts.strNvmeFile.empty() ? BusTypeNvme
                   : opts.bRemovable            ? BusTypeUsb
                                                : BusTypeAta;
    desc.BusType = static_cast<STORAGE_BUS_TYPE>(nBus);
    // The full size, even if the caller's buffer is shorter, so the caller can ask again with
    // enough room. The descriptor is copied in only now because its offsets and size are known
    // once the texts are in place.
    desc.Size = static_cast<DWORD>(answer.size());
    std::memcpy(answer.data(), &desc, offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties));

    // Eight bytes hold Version and Size, the least a caller needs to learn how large the whole
    // answer is.
    if (!pOut || nOutLen < 8)
        return ERROR_INSUFFICIENT_BUFFER;
    DWORD nCopy = nOutLen < answer.size() ? nOutLen : static_cast<DWORD>(answer.size());
    std::memcpy(pOut, answer.data(), nCopy);
    *pReturned = nCopy;
    return ERROR_SUCCESS;
}

DWORD DiskIoControl(ImageHandleObj* pObj, DWORD dwCode, const void* pIn, DWORD nInLen, void* pOut, DWORD nOutLen,
                    DWORD* pReturned)
{
    // Asked before the code is looked at. A refusal gives the same error as a control code the
    // disk does not know.
    if (!ImageIoctlCall(static_cast<uint32_t>(pObj->nDisk), dwCode))
        return ERROR_INVALID_FUNCTION;
    switch (dwCode) {
    case IOCTL_DISK_GET_DRIVE_GEOMETRY:
        return AnswerGeometry(pObj, pOut, nOutLen, pReturned, false);
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX:
        return AnswerGeometry(pObj, pOut, nOutLen, pReturned, true);
    case IOCTL_DISK_GET_LENGTH_INFO:
        return AnswerLength(pObj, pOut, nOutLen, pReturned);
    case IOCTL_STORAGE_QUERY_PROPERTY:
        return AnswerStorageProperty(pObj, pIn, nInLen, pOut, nOutLen, pReturned);
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
        if (!pOut || nOutLen < sizeof(STORAGE_DEVICE_NUMBER))
            return ERROR_INSUFFICIENT_BUFFER;
        STORAGE_DEVICE_NUMBER number;
        number.DeviceType = FILE_DEVICE_DISK;
        number.DeviceNumber = static_cast<DWORD>(pObj->nDisk);
        // Partition 0 stands for the whole disk.
        number.PartitionNumber = 0;
        std::memcpy(pOut, &number, sizeof(number));
        *pReturned = sizeof(number);
        return ERROR_SUCCESS;
    }
    case IOCTL_DISK_GET_DRIVE_LAYOUT: {
        HandleSectorReader reader(pObj);
        return ImageBuildDriveLayout(reader, pObj->nLength / pObj->opts.nSectorSize, pObj->opts.nSectorSize, pOut,
                                     nOutLen, pReturned);
    }
    case IOCTL_DISK_GET_DRIVE_LAYOUT_EX: {
        HandleSectorReader reader(pObj);
        return ImageBuildDriveLayoutEx(reader, pObj->nLength / pObj->opts.nSectorSize, pObj->opts.nSectorSize, pOut,
                                       nOutLen, pReturned);
    }
    case IOCTL_DISK_SET_DRIVE_LAYOUT:
    case IOCTL_DISK_SET_DRIVE_LAYOUT_EX:
        return SetLayout(pObj, dwCode, pIn, nInLen);
    case SMART_GET_VERSION:
    case SMART_RCV_DRIVE_DATA:
    case SMART_SEND_DRIVE_COMMAND:
        return ImageAnswerSmart(pObj->opts, dwCode, pIn, nInLen, pOut, nOutLen, pReturned);
    // Answers for the disk and not for the handle: bCanWrite is not looked at.
    case IOCTL_DISK_IS_WRITABLE:
        return IsWriteProtected(pObj) ? ERROR_WRITE_PROTECT : ERROR_SUCCESS;
    case IOCTL_DISK_GET_DISK_ATTRIBUTES: {
        if (!pOut || nOutLen < sizeof(GET_DISK_ATTRIBUTES))
            return ERROR_INSUFFICIENT_BUFFER;
        GET_DISK_ATTRIBUTES attrs;
        std::memset(&attrs, 0, sizeof(attrs));
        attrs.Version = sizeof(attrs);
        attrs.Attributes = (pObj->opts.bOffline ? DISK_ATTRIBUTE_OFFLINE : 0) |
                           (IsWriteProtected(pObj) ? DISK_ATTRIBUTE_READ_ONLY : 0);
        std::memcpy(pOut, &attrs, sizeof(attrs));
        *pReturned = sizeof(attrs);
        return ERROR_SUCCESS;
    }
    // Nothing of an image disk is mounted or cached by a system: these succeed at once.
    case IOCTL_DISK_UPDATE_PROPERTIES:
    case FSCTL_LOCK_VOLUME:
    case FSCTL_UNLOCK_VOLUME:
    case FSCTL_DISMOUNT_VOLUME:
    case FSCTL_ALLOW_EXTENDED_DASD_IO:
        return ERROR_SUCCESS;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

// A frozen view answers as a volume does: its geometry and length, and that
// it takes no writes; it is no disk of its own (no device number, no layout).
DWORD FrozenIoControl(ImageHandleObj* pObj, DWORD dwCode, void* pOut, DWORD nOutLen, DWORD* pReturned)
{
    // The view's own nLength goes in, so the cylinders and size describe the copied part, while
    // heads, sectors per track and sector size are those of the source disk.
    if (dwCode == IOCTL_DISK_GET_DRIVE_GEOMETRY || dwCode == IOCTL_DISK_GET_DRIVE_GEOMETRY_EX)
        return AnswerGeometry(pObj, pOut, nOutLen, pReturned, dwCode == IOCTL_DISK_GET_DRIVE_GEOMETRY_EX);
    if (dwCode == IOCTL_DISK_GET_LENGTH_INFO)
        return AnswerLength(pObj, pOut, nOutLen, pReturned);
    return dwCode == IOCTL_DISK_IS_WRITABLE ? ERROR_WRITE_PROTECT : ERROR_INVALID_FUNCTION;
}

} // namespace

// A switch, not a counter: starts do not nest, and a single drop ends the sharing however often it
// was started.
void ImageStartSharedOpens()
{
    SharedOpens& sh = Shared();
    std::lock_guard<std::mutex> lock(sh.mutex);
    sh.bOn = true;
}

void ImageDropSharedOpens()
{
    std::map<std::pair<uint32_t, bool>, SharedOpen> mapGone;
    SharedOpens& sh = Shared();
    {
        std::lock_guard<std::mutex> lock(sh.mutex);
        // Switching off and emptying the map happen under one lock, so no open can slip an entry
        // in between.
        sh.bOn = false;
        mapGone.swap(sh.mapOpen);
    }
    // The files close here, outside the lock, once no handle holds them.
}

bool ImageIsHandle(HANDLE h)
{
    return Lookup(h) != nullptr;
}

// Resolves the name to a disk entry, then either reuses a shared open or opens the file and checks
// its length. Failures return INVALID_HANDLE_VALUE with the last error set. Once the entry itself
// is accepted, the outcome is also noted for the disk, with an empty text if there was no problem.
HANDLE ImageCreateDevice(const wchar_t* pszPath, DWORD dwAccess)
{
    uint32_t nDisk = 0;
    int64_t nDr = -1;
    ImageDiskOptions opts;
    // The name is parsed first because it supplies nDisk for the two lookups. A name of the DRd
    // form must also carry the disk's present number, or it finds nothing.
    if (!ParseRawDiskName(pszPath, &nDisk, &nDr) || !PlatGetImageDiskOptions(nDisk, &opts) ||
        (nDr >= 0 && nDr != PlatGetDiskDrNumber(nDisk))) {
        // Volumes and every other device: image disks have none.
        PlatSetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (!opts.strError.empty()) {
        // PlatGetImageDiskProblem reports the entry's error.
        PlatSetLastError(ERROR_NOT_READY);
        return INVALID_HANDLE_VALUE;
    }

    auto* pObj = new ImageHandleObj;
    pObj->nDisk = static_cast<int32_t>(nDisk);
    pObj->opts = opts;
    pObj->bCanRead = (dwAccess & GENERIC_READ) != 0;
    pObj->bCanWrite = (dwAccess & GENERIC_WRITE) != 0;
    // A write-protected disk still opens for writing; its writes then fail.
    // One marked read-only in its entry is never opened for writing at all.
    const bool bOpenWrite = pObj->bCanWrite && !opts.bReadOnly;
    // The length checks below are skipped: a shared entry has already passed them.
    if (FindSharedOpen(nDisk, bOpenWrite, opts.strPath, pObj)) {
        ImageNoteOpenProblem(nDisk, "");
        return Register(pObj);
    }
    DWORD dwErr = pObj->pFile->Open(opts.strPath, bOpenWrite, OPEN_EXISTING, true);
    const char* pszWhy = nullptr;
    // Must live as long as pszWhy, which may point into it until the problem has been noted.
    char szWhy[160];
    // The chain stops at the first problem, and its conditions do work of their own: they fill
    // nLength, asking GetSize only if the size from the open is negative.
    if (dwErr != ERROR_SUCCESS) {
        std::snprintf(szWhy, sizeof(szWhy), "it cannot be opened, error %lu", static_cast<unsigned long>(dwErr));
        pszWhy = szWhy;
    } else if ((pObj->nLength = pObj->pFile->GetOpenedSize()) < 0 &&
               (dwErr = pObj->pFile->GetSize(&pObj->nLength)) != ERROR_SUCCESS) {
        std::snprintf(szWhy, sizeof(szWhy), "its length cannot be read, error %lu", static_cast<unsigned long>(dwErr));
        pszWhy = szWhy;
    } else if (pObj->nLength == 0) {
        pszWhy = "it is empty";
        // The open itself succeeded, so dwErr has to be set here or the caller would get a failed
        // open with a success code. The same holds for the sector check below.
        dwErr = ERROR_NOT_READY;
    } else if (pObj->nLength % opts.nSectorSize != 0) {
        // For example, 1,000,000 bytes are 1953 sectors of 512 with 64 bytes left over, and the
        // disk is refused.
        std::snprintf(szWhy, sizeof(szWhy), "its length %lld is not a whole number of %u-byte sectors",
                      static_cast<long long>(pObj->nLength), opts.nSectorSize);
        pszWhy = szWhy;
        dwErr = ERROR_NOT_READY;
    }
    ImageNoteOpenProblem(nDisk, pszWhy ? pszWhy : "");
    if (pszWhy) {
        delete pObj;
        // Set after the delete, which closes the file and could change the last error.
        PlatSetLastError(dwErr);
        return INVALID_HANDLE_VALUE;
    }
    KeepSharedOpen(nDisk, bOpenWrite, pObj);
    return Register(pObj);
}

// Makes a handle for an ordinary file. No disk number is set, so positions and lengths need no
// sector alignment, and device control calls are refused.
HANDLE ImageCreatePlainFile(const wchar_t* pszPath, DWORD dwAccess, DWORD dwDisposition)
{
    auto* pObj = new ImageHandleObj;
    pObj->bCanRead = (dwAccess & GENERIC_READ) != 0;
    pObj->bCanWrite = (dwAccess & GENERIC_WRITE) != 0;
    pObj->strPath = pszPath;
    // An open that makes or empties a file changes it.
    if (pObj->bCanWrite && dwDisposition != OPEN_EXISTING)
        ImageCutPoint("open", pObj->strPath, 0, 0);
    // The cut point above has already counted the open as a write, even if it fails here.
    DWORD dwErr = pObj->pFile->Open(pszPath, pObj->bCanWrite, dwDisposition, false);
    if (dwErr != ERROR_SUCCESS) {
        delete pObj;
        PlatSetLastError(dwErr);
        return INVALID_HANDLE_VALUE;
    }
    return Register(pObj);
}

BOOL ImageDeviceIoControl(HANDLE h, DWORD dwCode, const void* pIn, DWORD nInLen, void* pOut, DWORD nOutLen,
                          DWORD* pReturned)
{
    // Stands in when the caller passes no count, so the answer functions can write through the
    // pointer without testing it. The count is cleared again on failure, so a refused call does
    // not report bytes.
    DWORD dwDummy = 0;
    DWORD* pRet = pReturned ? pReturned : &dwDummy;
    *pRet = 0;
    ImageHandleObj* pObj = Lookup(h);
    if (!pObj)
        return Fail(ERROR_INVALID_HANDLE);
    if (!IsSectorDevice(pObj))
        return Fail(ERROR_INVALID_FUNCTION);
    DWORD dwErr = pObj->bFrozen ? FrozenIoControl(pObj, dwCode, pOut, nOutLen, pRet)
                                : DiskIoControl(pObj, dwCode, pIn, nInLen, pOut, nOutLen, pRet);
    if (dwErr != ERROR_SUCCESS) {
        *pRet = 0;
        return Fail(dwErr);
    }
    return TRUE;
}

BOOL ImageSetFilePointerEx(HANDLE h, LONGLONG nDistance, LONGLONG* pNewPos, DWORD dwMethod)
{
    ImageHandleObj* pObj = Lookup(h);
    if (!pObj)
        return Fail(ERROR_INVALID_HANDLE);
    int64_t nBase = 0;
    if (dwMethod == FILE_CURRENT) {
        nBase = pObj->nPos;
    } else if (dwMethod == FILE_END) {
        // The end of a disk or view is fixed at open; an ordinary file may have grown, so its size
        // is asked anew.
        if (IsSectorDevice(pObj)) {
            nBase = pObj->nLength;
        } else if (DWORD dwErr = pObj->pFile->GetSize(&nBase); dwErr != ERROR_SUCCESS) {
            return Fail(dwErr);
        }
    } else if (dwMethod != FILE_BEGIN) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // The first test keeps the sum from overflowing. A base of 100 with a distance of -101 gives
    // -1 and is refused, leaving the position as it was. Seeking past the end is allowed; on a
    // disk, a read there returns nothing and a write is refused.
    if ((nDistance > 0 && nBase > INT64_MAX - nDistance) || nBase + nDistance < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    pObj->nPos = nBase + nDistance;
    if (pNewPos)
        *pNewPos = pObj->nPos;
    return TRUE;
}

// Reads at the handle's position and moves it by the bytes received. TRUE does not mean that nLen
// bytes came: the end of a disk or an injected fault can shorten the read, so callers must compare
// the count.
BOOL ImageReadFile(HANDLE h, void* pBuf, DWORD nLen, DWORD* pRead)
{
    DWORD dwDummy = 0;
    DWORD* pDone = pRead ? pRead : &dwDummy;
    *pDone = 0;
    ImageHandleObj* pObj = Lookup(h);
    if (!pObj)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pObj->bCanRead)
        return Fail(ERROR_ACCESS_DENIED);
    size_t nWant = nLen;
    if (IsSectorDevice(pObj)) {
        const uint32_t nSize = pObj->opts.nSectorSize;
        // Tested before the end of the disk, so a misaligned read fails even where an aligned one
        // would return nothing.
        if (pObj->nPos % nSize != 0 || nLen % nSize != 0)
            return Fail(ERROR_INVALID_PARAMETER);
        // At or past the end a disk reads nothing, successfully.
        if (pObj->nPos >= pObj->nLength)
            return TRUE;
        // On a 1,048,576-byte disk, a 4096-byte read at 1,048,064 is cut to the last 512 bytes.
        // Length and position are both whole sectors, so the rest is too.
        if (static_cast<int64_t>(nWant) > pObj->nLength - pObj->nPos)
            nWant = static_cast<size_t>(pObj->nLength - pObj->nPos);
    }
    // Frozen views skip this: their sectors met the disk's faults when they were copied.
    if (pObj->nDisk >= 0) {
        const uint32_t nSize = pObj->opts.nSectorSize;
        int64_t nFirst = pObj->nPos / nSize;
        // The wait comes before the fault lookup, so the lookup sees the faults as they stand once
        // the read is let go.
        ImageWaitWhileHeld(static_cast<uint32_t>(pObj->nDisk), nFirst, static_cast<int64_t>(nWant / nSize));
        ImageFaultHit hit =
            FindImageFault(static_cast<uint32_t>(pObj->nDisk), nFirst, static_cast<int64_t>(nWant / nSize), false);
        if (hit.bHit) {
            if (hit.kind == PlatFaultReadError)
                return Fail(ERROR_CRC);
            // The sectors before the bad one are still delivered. For 8 sectors of 512 bytes from
            // sector 100 with sector 103 bad, that is 1536 bytes; a torn read adds half a sector,
            // 1792 in all.
            nWant = static_cast<size_t>(hit.nFirstBadSector - nFirst) * nSize;
            if (hit.kind == PlatFaultReadTorn)
                nWant += nSize / 2;
        }
    }
    size_t nGot = 0;
    DWORD dwErr = pObj->pFile->ReadAt(pObj->nPos, pBuf, nWant, &nGot);
    if (dwErr != ERROR_SUCCESS)
        return Fail(dwErr);
    // After a torn read the position lies inside a sector, so the next read fails with
    // ERROR_INVALID_PARAMETER unless the caller seeks first.
    pObj->nPos += static_cast<int64_t>(nGot);
    *pDone = static_cast<DWORD>(nGot);
    return TRUE;
}

// Writes at the handle's position. As with reads, an injected fault can shorten the transfer and
// still return TRUE, so callers must compare the count. Frozen views lack write access and are
// turned away by the first check on bCanWrite.
BOOL ImageWriteFile(HANDLE h, const void* pBuf, DWORD nLen, DWORD* pWritten)
{
    DWORD dwDummy = 0;
    DWORD* pDone = pWritten ? pWritten : &dwDummy;
    *pDone = 0;
    ImageHandleObj* pObj = Lookup(h);
    if (!pObj)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pObj->bCanWrite)
        return Fail(ERROR_ACCESS_DENIED);
    size_t nWant = nLen;
    if (pObj->nDisk >= 0) {
        const uint32_t nSize = pObj->opts.nSectorSize;
        if (IsWriteProtected(pObj))
            return Fail(ERROR_WRITE_PROTECT);
        if (pObj->nPos % nSize != 0 || nLen % nSize != 0)
            return Fail(ERROR_INVALID_PARAMETER);
        // A disk does not grow: a write that does not fit is refused whole.
        if (pObj->nPos > pObj->nLength || static_cast<int64_t>(nLen) > pObj->nLength - pObj->nPos)
            return Fail(ERROR_SECTOR_NOT_FOUND);
        // Asked only once the position and length have been accepted, and before the faults are
        // searched.
        if (!ImageWriteCall(static_cast<uint32_t>(pObj->nDisk)))
            return Fail(ERROR_NOT_READY);
        int64_t nFirst = pObj->nPos / nSize;
        ImageFaultHit hit =
            FindImageFault(static_cast<uint32_t>(pObj->nDisk), nFirst, static_cast<int64_t>(nLen / nSize), true);
        if (hit.bHit) {
            if (hit.kind == PlatFaultWriteError)
                return Fail(ERROR_WRITE_FAULT);
            // Same arithmetic as for reads. If the first sector is the bad one and the write is
            // not torn, nWant becomes 0.
            nWant = static_cast<size_t>(hit.nFirstBadSector - nFirst) * nSize;
            if (hit.kind == PlatFaultWriteTorn)
                nWant += nSize / 2;
        }
    } else if (!ImageFileWriteCall()) {
        return Fail(ERROR_NOT_READY);
    }
    // A write cut down to nothing changes no byte, so it is not counted.
    if (nWant)
        ImageCutPoint(pObj->nDisk >= 0 ? "disk" : "file",
                      pObj->nDisk >= 0 ? std::to_wstring(pObj->nDisk) : pObj->strPath, pObj->nPos, nWant);
    size_t nPut = 0;
    DWORD dwErr = pObj->pFile->WriteAt(pObj->nPos, pBuf, nWant, &nPut);
    // Updated before the error is looked at: part of the data may have been written even if the
    // call failed, and the caller learns how much.
    pObj->nPos += static_cast<int64_t>(nPut);
    *pDone = static_cast<DWORD>(nPut);
    if (dwErr != ERROR_SUCCESS)
        return Fail(dwErr);
    return TRUE;
}

// Zeroes a range without moving the position. ERROR_NOT_SUPPORTED means that nothing was changed
// by this call and the caller has to write the zeros itself.
BOOL ImageZeroRange(HANDLE h, int64_t nOffset, int64_t nLength)
{
    ImageHandleObj* pObj = Lookup(h);
    if (!pObj)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pObj->bCanWrite)
        return Fail(ERROR_ACCESS_DENIED);
    if (nOffset < 0 || nLength <= 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (pObj->nDisk >= 0) {
        const uint32_t nSize = pObj->opts.nSectorSize;
        if (IsWriteProtected(pObj))
            return Fail(ERROR_WRITE_PROTECT);
        if (nOffset % nSize != 0 || nLength % nSize != 0)
            return Fail(ERROR_INVALID_PARAMETER);
        // Offset first, then the rest of the disk by subtraction, so that no sum can overflow.
        if (nOffset > pObj->nLength || nLength > pObj->nLength - nOffset)
            return Fail(ERROR_SECTOR_NOT_FOUND);
        // Injected faults are met sector by sector by ordinary writes.
        if (FindImageFault(static_cast<uint32_t>(pObj->nDisk), nOffset / nSize, nLength / nSize, true).bHit)
            return Fail(ERROR_NOT_SUPPORTED);
        if (!ImageWriteCall(static_cast<uint32_t>(pObj->nDisk)))
            return Fail(ERROR_NOT_READY);
    } else if (pObj->bFrozen) {
        return Fail(ERROR_ACCESS_DENIED);
    } else {
        // A hole never makes a file longer: a range past its end is written.
        int64_t nSize = 0;
        if (pObj->pFile->GetSize(&nSize) != ERROR_SUCCESS || nOffset > nSize || nLength > nSize - nOffset)
            return Fail(ERROR_NOT_SUPPORTED);
        if (!ImageFileWriteCall())
            return Fail(ERROR_NOT_READY);
    }
    // The whole range counts as one write, however long it is.
    ImageCutPoint(pObj->nDisk >= 0 ? "disk" : "file", pObj->nDisk >= 0 ? std::to_wstring(pObj->nDisk) : pObj->strPath,
                  nOffset, static_cast<uint64_t>(nLength));
    const DWORD dwErr = pObj->pFile->ZeroAt(nOffset, nLength);
    return dwErr == ERROR_SUCCESS ? TRUE : Fail(dwErr);
}

// Reads no data. TRUE means the whole range is a hole in the image file and so holds zeros;
// ERROR_NOT_SUPPORTED means the caller has to read it to find out.
BOOL ImageVerifyRange(HANDLE h, int64_t nOffset, int64_t nLength)
{
    ImageHandleObj* pObj = DiskRangeObject(h, nOffset, nLength);
    if (!pObj)
        return FALSE;
    const uint32_t nSize = pObj->opts.nSectorSize;
    const int64_t nFirst = nOffset / nSize;
    ImageWaitWhileHeld(static_cast<uint32_t>(pObj->nDisk), nFirst, nLength / nSize);
    // Injected faults are met by the caller's reads, sector by sector.
    if (FindImageFault(static_cast<uint32_t>(pObj->nDisk), nFirst, nLength / nSize, false).bHit)
        return Fail(ERROR_NOT_SUPPORTED);
    // The file's present size is asked because nLength was fixed at open, and the file may have
    // become shorter since.
    int64_t nFile = 0;
    bool bHole = false;
    if (pObj->pFile->GetSize(&nFile) != ERROR_SUCCESS || nOffset + nLength > nFile ||
        pObj->pFile->HoleAt(nOffset, nLength, &bHole) != ERROR_SUCCESS || !bHole)
        return Fail(ERROR_NOT_SUPPORTED);
    return TRUE;
}

// Describes the start of the range as a stretch of zeros followed by a stretch to be read, both in
// bytes and whole sectors. The two may end before the range does, and the caller asks again from
// there. The handle's position is not moved.
BOOL ImageFindZeroStretch(HANDLE h, int64_t nOffset, int64_t nLength, int64_t* pZeros, int64_t* pStored)
{
    int64_t nDummyZeros = 0;
    int64_t nDummyStored = 0;
    int64_t* pZ = pZeros ? pZeros : &nDummyZeros;
    int64_t* pS = pStored ? pStored : &nDummyStored;
    *pZ = 0;
    *pS = 0;
    ImageHandleObj* pObj = DiskRangeObject(h, nOffset, nLength);
    if (!pObj)
        return FALSE;
    const int64_t nSize = pObj->opts.nSectorSize;
    int64_t nFile = 0;
    if (pObj->pFile->GetSize(&nFile) != ERROR_SUCCESS || nOffset + nLength > nFile)
        return Fail(ERROR_NOT_SUPPORTED);
    const int64_t nEnd = nOffset + nLength;
    // These start values describe a range without stored bytes.
    int64_t nDataStart = nEnd;
    int64_t nDataEnd = nEnd;
    if (pObj->pFile->StoredAt(nOffset, nEnd, &nDataStart, &nDataEnd) != ERROR_SUCCESS)
        return Fail(ERROR_NOT_SUPPORTED);
    // Only whole sectors of the hole are zeros; a sector that holds any
    // stored byte is read.
    int64_t nZeros = (nDataStart - nOffset) / nSize * nSize;
    // Rounds the stored end up to a whole sector, as the zeros are rounded down. With 512-byte
    // sectors, a range of 0 to 8192 and stored bytes from 1300 to 3000, the zeros are 1024 bytes
    // and the stored end becomes 3072, so *pStored is 2048.
    int64_t nStoredEnd = nDataEnd >= nEnd ? nEnd : std::min(nEnd, (nDataEnd + nSize - 1) / nSize * nSize);
    const int64_t nFirst = nOffset / nSize;
    if (nZeros > 0) {
        // A held read of the hole waits as a read would; a fault in it is met
        // by the caller's read, from its first sector to the stored data.
        ImageWaitWhileHeld(static_cast<uint32_t>(pObj->nDisk), nFirst, nZeros / nSize);
        const ImageFaultHit hit = FindImageFault(static_cast<uint32_t>(pObj->nDisk), nFirst, nZeros / nSize, false);
        if (hit.bHit) {
            // The zeros stop before the bad sector. With a hole from 0 to 4096, data from there to
            // 8192 and sector 2 bad, the zeros shrink to 1024 and the part to read grows to 7168,
            // beginning at the bad sector.
            nZeros = (hit.nFirstBadSector - nFirst) * nSize;
            if (nStoredEnd <= nOffset + nZeros)
                nStoredEnd = nEnd;
        }
    }
    // Keeps *pStored from becoming negative.
    if (nStoredEnd < nOffset + nZeros)
        nStoredEnd = nOffset + nZeros;
    *pZ = nZeros;
    *pS = nStoredEnd - nOffset - nZeros;
    return TRUE;
}

BOOL ImageFlushFileBuffers(HANDLE h)
{
    ImageHandleObj* pObj = Lookup(h);
    if (!pObj)
        return Fail(ERROR_INVALID_HANDLE);
    DWORD dwErr = pObj->pFile->Flush();
    // Traced only after the flush succeeded, so a flush line in the trace stands behind the writes
    // it covers. A flush does not add to the write count.
    if (dwErr == ERROR_SUCCESS)
        ImageCutFlushPoint(pObj->nDisk >= 0 ? "disk" : "file",
                           pObj->nDisk >= 0 ? std::to_wstring(pObj->nDisk) : pObj->strPath);
    return dwErr == ERROR_SUCCESS ? TRUE : Fail(dwErr);
}

BOOL ImageCloseHandle(HANDLE h)
{
    HandleTable& t = Handles();
    ImageHandleObj* pObj = nullptr;
    {
        // Finding and erasing happen under one lock: if two threads close the same handle, one
        // deletes the object and the other gets ERROR_INVALID_HANDLE.
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.setHandles.find(static_cast<ImageHandleObj*>(h));
        if (it == t.setHandles.end())
            return Fail(ERROR_INVALID_HANDLE);
        pObj = *it;
        t.setHandles.erase(it);
    }
    // Copied out because the member is gone once the object is deleted.
    const std::wstring strRemove = pObj->strRemoveOnClose;
    // Lets go of the file, which closes unless another handle or the shared opens still hold it.
    // The copy behind a frozen view is held by no one else, so it is closed before it is removed
    // below.
    delete pObj;
    if (!strRemove.empty())
        PlatDeleteFile(strRemove);
    return TRUE;
}

// Copies the sectors into a new file next to the image and returns a read-only handle on that
// copy. The disk is read through a temporary handle of its own, closed before the return. The copy
// shows a single moment only if nobody writes to the disk during the call.
HANDLE ImageOpenSnapshot(uint32_t nDisk, int64_t nFirstSector, int64_t nSectors)
{
    wchar_t szName[40];
    std::swprintf(szName, 40, L"\\\\.\\PhysicalDrive%u", nDisk);
    HANDLE hDisk = ImageCreateDevice(szName, GENERIC_READ);
    if (hDisk == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    ImageHandleObj* pDisk = Lookup(hDisk);
    const uint32_t nSize = pDisk->opts.nSectorSize;
    // On a disk of 1000 sectors, a view from sector 900 can have at most 100.
    if (nFirstSector < 0 || nSectors <= 0 || nFirstSector > pDisk->nLength / nSize ||
        nSectors > pDisk->nLength / nSize - nFirstSector) {
        // The handle is closed before the error is set, as closing could change it.
        ImageCloseHandle(hDisk);
        PlatSetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Owned here until Register takes it, so the error paths need no delete of their own.
    auto pView = std::make_unique<ImageHandleObj>();
    pView->opts = pDisk->opts;
    pView->bFrozen = true;
    pView->bCanRead = true;
    pView->nLength = nSectors * nSize;
    // An address can be used again after a view is gone; the counter keeps the names of this
    // process apart even then.
    static std::atomic<uint32_t> s_nNext {0};
    const std::wstring strPath = pDisk->opts.strPath + L".shadow" +
                                 std::to_wstring(reinterpret_cast<uintptr_t>(pView.get())) + L"-" +
                                 std::to_wstring(++s_nNext);
    // Opened for writing although the view's bCanWrite stays false: the copy is written through
    // pFile directly, and writes through the handle remain refused.
    DWORD dwErr = pView->pFile->Open(strPath, true, CREATE_ALWAYS, false);
    if (dwErr == ERROR_SUCCESS) {
        pView->strRemoveOnClose = strPath;
        // Every sector is read now, through the disk as any reader would
        // (an unreadable one stops the view); the view keeps them as they are.
        std::vector<uint8_t> buf(1u << 20);
        const int64_t nTotal = pView->nLength;
        for (int64_t nDone = 0; nDone < nTotal && dwErr == ERROR_SUCCESS;) {
            // At most 1 MiB at a time: a view of 2.5 MiB is copied as 1, 1 and 0.5 MiB.
            // ImageReadFile takes whole sectors only, so the buffer size must stay a multiple of
            // the sector size.
            const size_t nPart = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), nTotal - nDone));
            DWORD dwRead = 0;
            size_t nPut = 0;
            // An injected fault can make the read succeed with fewer bytes, so the count is
            // compared as well; a shortened part must not end up in the view as if it were
            // complete.
            if (!ImageSetFilePointerEx(hDisk, nFirstSector * nSize + nDone, nullptr, FILE_BEGIN) ||
                !ImageReadFile(hDisk, buf.data(), static_cast<DWORD>(nPart), &dwRead))
                dwErr = PlatGetLastError() ? PlatGetLastError() : ERROR_READ_FAULT;
            else if (dwRead != nPart)
                dwErr = ERROR_READ_FAULT;
            else
                dwErr = pView->pFile->WriteAt(nDone, buf.data(), nPart, &nPut);
            if (dwErr == ERROR_SUCCESS && nPut != nPart)
                dwErr = ERROR_WRITE_FAULT;
            nDone += static_cast<int64_t>(nPart);
        }
        if (dwErr == ERROR_SUCCESS)
            dwErr = pView->pFile->Flush();
    }
    ImageCloseHandle(hDisk);
    if (dwErr != ERROR_SUCCESS) {
        // Closes the file before it is deleted. The name in strRemoveOnClose is acted on only by
        // ImageCloseHandle, which an unregistered view does not reach, so the file is removed here
        // by hand.
        pView.reset();
        PlatDeleteFile(strPath);
        PlatSetLastError(dwErr);
        return INVALID_HANDLE_VALUE;
    }
    return Register(pView.release());
}
