#include "engine/core/disk.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "ondisk/gptformat.h"
#include "ondisk/lebytes.h"
#include "ondisk/mbrformat.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/vol.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "platform/image/imagesystem.h"
#include "platform/ntspace.h"
#include "platform/textconv.h"

namespace {

// Windows' dynamic MBR disks carry one entry of this type.
constexpr uint8_t MBR_TYPE_DYNAMIC = 0x42;

constexpr int32_t MEDIA_REMOVABLE = 11;
constexpr int32_t MEDIA_FIXED = 12;

constexpr uint32_t STORAGE_QUERY_PRODUCT_BYTES = 8192;
constexpr uint32_t STORAGE_QUERY_BUS_BYTES = 1024;
constexpr uint32_t STORAGE_QUERY_SERIAL_BYTES = 260;
constexpr uint32_t OLD_LAYOUT_BYTES = 16424;
constexpr uint32_t PRODUCT_NAME_MAX = 1024;

// An image disk that the platform refused: why, once per scan of the disk.
void LogUnusableImage(uint32_t nDisk)
{
    const std::string strWhy = PlatGetImageDiskProblem(nDisk);
    if (strWhy.empty())
        return;
    ImageDiskOptions opts;
    PlatGetImageDiskOptions(nDisk, &opts);
    GetObjectLog()->Write("%s: Image of disk %u cannot be used: %s (%ls).", ZX_LOC, nDisk, strWhy.c_str(),
                          opts.strPath.c_str());
}

// Whether the GPT the process-wide reader holds has an entry of each kind.
bool GptHasKinds(IGptPartTable* pGpt, int32_t nKindA, int32_t nKindB)
{
    bool bA = false, bB = false;
    for (uint32_t i = 0; i < pGpt->GetEntryCount(); ++i) {
        int32_t nKind = pGpt->GetEntry(i)->nKind;
        bA = bA || nKind == nKindA;
        bB = bB || nKind == nKindB;
    }
    return bA && bB;
}

// The Storage Spaces type GUID, on-disk bytes.
const uint8_t* StorageSpacesType()
{
    static uint8_t s_type[16];
    static const bool s_bMade = (GptGuidFromText("E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", s_type), true);
    (void)s_bMade;
    return s_type;
}

HANDLE OpenPhysicalDrive(int32_t nDiskIndex, DWORD dwAccess)
{
    wchar_t szName[40];
    std::swprintf(szName, 40, L"\\\\.\\PhysicalDrive%d", nDiskIndex);
    return PlatCreateFile(szName, dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

} // namespace

CDisk::CDisk()
    : m_hDisk(INVALID_HANDLE_VALUE), m_nDiskIndex(-1), m_pPartMgr(nullptr), m_nTotalSector(0), m_nCylinders(0),
      m_nTracksPerCylinder(0), m_nSectorsPerTrack(0), m_nBytesPerSector(0), m_bDynamic(0), m_bGpt(0),
      m_nSignature(0), m_bOffline(0), m_bExtra(0), m_bRemovable(0), m_bPartitionTable(0), m_bSystemDisk(0),
      m_bBootSignature(0), m_bStorageSpaces(0), m_bConverted(0), m_gptDiskGuid {}
{
}

CDisk::~CDisk()
{
    // The partition manager belongs to the snapshot, which deletes it first.
    CloseHandleIfOpen();
}

void CDisk::CloseHandleIfOpen()
{
    if (m_hDisk != INVALID_HANDLE_VALUE && m_hDisk != nullptr)
        ::CloseDisk(m_hDisk);
    m_hDisk = INVALID_HANDLE_VALUE;
}

IDisk* CDisk::Clone()
{
    auto* pClone = new CDisk;
    pClone->m_nDiskIndex = m_nDiskIndex;
    // Each snapshot's disk reads through a handle of its own.
    pClone->m_hDisk = m_nDiskIndex >= 0 ? OpenDisk(static_cast<uint32_t>(m_nDiskIndex)) : INVALID_HANDLE_VALUE;
    pClone->m_nTotalSector = m_nTotalSector;
    pClone->m_nCylinders = m_nCylinders;
    pClone->m_nTracksPerCylinder = m_nTracksPerCylinder;
    pClone->m_nSectorsPerTrack = m_nSectorsPerTrack;
    pClone->m_nBytesPerSector = m_nBytesPerSector;
    pClone->m_bDynamic = m_bDynamic;
    pClone->m_bGpt = m_bGpt;
    pClone->m_nSignature = m_nSignature;
    pClone->m_bOffline = m_bOffline;
    pClone->m_bReadOnly = m_bReadOnly;
    pClone->m_bExtra = m_bExtra;
    pClone->m_bRemovable = m_bRemovable;
    pClone->m_bPartitionTable = m_bPartitionTable;
    pClone->m_bSystemDisk = m_bSystemDisk;
    pClone->m_bBootSignature = m_bBootSignature;
    pClone->m_bStorageSpaces = m_bStorageSpaces;
    pClone->m_bConverted = m_bConverted;
    pClone->m_strLayoutFault = m_strLayoutFault;
    pClone->m_bFaultMayHoldParts = m_bFaultMayHoldParts;
    std::memcpy(pClone->m_gptDiskGuid, m_gptDiskGuid, sizeof(m_gptDiskGuid));
    pClone->m_pPartMgr = m_pPartMgr ? m_pPartMgr->Clone(pClone) : nullptr;
    return pClone;
}

int CDisk::InitDisk(int32_t nDiskIndex)
{
    CloseHandleIfOpen();
    m_bGpt = m_bDynamic = m_bOffline = m_bReadOnly = m_bRemovable = m_bSystemDisk = m_bBootSignature = 0;
    m_bStorageSpaces = m_bExtra = m_bConverted = 0;
    m_bPartitionTable = 0;
    m_nSignature = 0;
    m_nTotalSector = 0;
    m_strLayoutFault.clear();
    m_bFaultMayHoldParts = 0;

    m_nDiskIndex = nDiskIndex;
    if (nDiskIndex < 0)
        return 0;
    m_hDisk = OpenDisk(static_cast<uint32_t>(nDiskIndex));
    if (m_hDisk == INVALID_HANDLE_VALUE || m_hDisk == nullptr) {
        m_hDisk = INVALID_HANDLE_VALUE;
        LogUnusableImage(static_cast<uint32_t>(nDiskIndex));
        return 0;
    }
    int32_t bNotFixed = 0;
    if (!GetGeometry(&m_nCylinders, &m_nTracksPerCylinder, &m_nSectorsPerTrack, &bNotFixed, &m_nBytesPerSector))
        return 0;

    m_bGpt = IsGptDisk();
    // The disk's GPT is read once here: the dynamic and storage-spaces tests
    // and the trust in the table all answer from that one read, taken before
    // anything below may load the process's GPT reader with another disk.
    std::unique_lock<std::recursive_mutex> gptLock = LockObjectGpt();
    IGptPartTable* pGpt = GetObjectGpt();
    IGptPartTable* pLoaded = pGpt->Init(m_nDiskIndex) ? pGpt : nullptr;
    m_bDynamic = IsDynDisk(pLoaded);
    const int bStorageSpaces = m_bGpt ? QueryStorageSpaces(pLoaded) : 0;
    const GptSource source = pGpt->GetSource();
    gptLock.unlock();
    m_bOffline = _IsOfflineDisk();
    m_bReadOnly = m_bOffline ? 0 : _IsReadOnlyDisk();
    if (m_bReadOnly)
        GetObjectLog()->Write("%s: Disk %d is write-protected; it is read-only.", ZX_LOC, m_nDiskIndex);
    std::vector<uint8_t> sec(m_nBytesPerSector);
    if (::ReadSector(m_hDisk, sec.data(), 0, 1)) {
        m_bBootSignature = ::HasBootSignature(sec.data());
        m_nSignature = GetLe32(&sec[MBR_DISK_SIGNATURE]);
    }

    GET_LENGTH_INFORMATION lengthInfo {};
    DWORD dwReturned = 0;
    int64_t nLength = 0;
    if (PlatDeviceIoControl(m_hDisk, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &lengthInfo, sizeof(lengthInfo),
                            &dwReturned) &&
        dwReturned >= sizeof(lengthInfo))
        nLength = lengthInfo.Length.QuadPart;
    int64_t nByLength = nLength / m_nBytesPerSector + (nLength % m_nBytesPerSector ? 1 : 0);
    int64_t nByGeometry = m_nCylinders * int64_t(m_nTracksPerCylinder) * m_nSectorsPerTrack;
    m_nTotalSector = nByLength > nByGeometry ? nByLength : nByGeometry;

    m_bExtra = 0;
    m_bStorageSpaces = 0;
    if (m_bGpt) {
        m_bSystemDisk = QuerySystemDisk();
        m_bStorageSpaces = bStorageSpaces;
        // A GPT of which neither copy is sound, or that cannot be read, is
        // never guessed at: the disk is listed as not supported and no
        // partition of it is offered.
        if (source != GptSource_Primary && source != GptSource_Backup) {
            m_bExtra = 1;
            GetObjectLog()->Write("%s: Disk %d has no GPT that can be trusted; it is not supported.", ZX_LOC,
                                  m_nDiskIndex);
        }
        _GetGPTDiskGUID();
    } else {
        m_bSystemDisk = 0;
    }
    if (m_bGpt)
        m_bRemovable = 0;
    m_bPartitionTable = m_bRemovable ? HasWholeDiskPartitionTable() : 1;
    GetObjectLog()->Write("%s Disk%d is removble use?%d", ZX_LOC, m_nDiskIndex, m_bRemovable);
    return 1;
}

int CDisk::ReadSector(void* pBuf, int64_t nSector, int32_t nCount)
{
    return ::ReadSector(m_hDisk, pBuf, nSector, nCount) ? 1 : 0;
}

int CDisk::WriteSector(const void* pBuf, int64_t nSector, int32_t nCount)
{
    return ::WriteSector(m_hDisk, pBuf, nSector, nCount) ? 1 : 0;
}

uint32_t CDisk::GetDiskSignature()
{
    std::vector<uint8_t> sec(m_nBytesPerSector ? m_nBytesPerSector : 512);
    if (!::ReadSector(m_hDisk, sec.data(), 0, 1)) {
        GetObjectLog()->Write("%s: Error in reading MBR", ZX_LOC);
        return 0;
    }
    return m_nSignature;
}

int CDisk::GetGeometry(int64_t* pCylinders, uint32_t* pTracksPerCylinder, uint32_t* pSectorsPerTrack,
                       int32_t* pNotFixed, uint32_t* pBytesPerSector)
{
    DISK_GEOMETRY geo {};
    DWORD dwReturned = 0;
    if (!PlatDeviceIoControl(m_hDisk, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geo, sizeof(geo), &dwReturned) ||
        dwReturned < sizeof(geo)) {
        *pCylinders = 1;
        *pTracksPerCylinder = 1;
        *pSectorsPerTrack = 1;
        if (pBytesPerSector)
            *pBytesPerSector = 512;
        GetObjectLog()->Write("%s: Failed to IOCTL_DISK_GET_DRIVE_GEOMETRY. Disk Index: %d", ZX_LOC, m_nDiskIndex);
        return 0;
    }
    *pCylinders = geo.Cylinders.QuadPart;
    *pTracksPerCylinder = geo.TracksPerCylinder;
    *pSectorsPerTrack = geo.SectorsPerTrack;
    // The classic track spans 63 sectors of 512 bytes. A disk of larger
    // sectors that reports as many of its own a track (disks of 4096-byte
    // sectors do) would have cylinders eight times as long: every size fitted
    // to them grown by up to 62 MiB and every gap below that unseen. Its
    // track is taken at the classic span, counted in its own sectors.
    const uint32_t nBps = geo.BytesPerSector ? geo.BytesPerSector : 512;
    const uint64_t nClassicTrack = 63 * 512;
    if (nBps > 512 && static_cast<uint64_t>(geo.SectorsPerTrack) * nBps > nClassicTrack) {
        const uint32_t nSpt = static_cast<uint32_t>((nClassicTrack + nBps - 1) / nBps);
        *pCylinders = geo.Cylinders.QuadPart * geo.SectorsPerTrack / nSpt;
        *pSectorsPerTrack = nSpt;
    }
    int32_t nMedia = static_cast<int32_t>(geo.MediaType);
    *pNotFixed = (nMedia != MEDIA_REMOVABLE && nMedia != MEDIA_FIXED) ? 1 : 0;
    // Removable GPT disks are handled as fixed ones, whoever asks again.
    if (nMedia == MEDIA_REMOVABLE && !m_bGpt)
        m_bRemovable = 1;
    if (pBytesPerSector)
        *pBytesPerSector = geo.BytesPerSector ? geo.BytesPerSector : 512;
    return 1;
}

int CDisk::GetProductName(wchar_t* pszName, uint32_t nSize)
{
    std::vector<uint8_t> answer(STORAGE_QUERY_PRODUCT_BYTES);
    DWORD dwReturned = 0;
    if (!pszName || nSize == 0 || !QueryStorageDeviceProperty(m_hDisk, &answer, &dwReturned))
        return 0;
    STORAGE_DEVICE_DESCRIPTOR desc;
    std::memset(&desc, 0, sizeof(desc));
    std::memcpy(&desc, answer.data(), sizeof(desc) < dwReturned ? sizeof(desc) : dwReturned);
    std::wstring strName;
    if (desc.VendorIdOffset != 0)
        strName = PlatNarrowToWide(StorageAnswerText(answer, dwReturned, desc.VendorIdOffset));
    strName += PlatNarrowToWide(StorageAnswerText(answer, dwReturned, desc.ProductIdOffset));
    size_t nMax = (nSize < PRODUCT_NAME_MAX ? nSize : PRODUCT_NAME_MAX) - 1;
    if (strName.size() > nMax)
        strName.resize(nMax);
    std::wmemcpy(pszName, strName.c_str(), strName.size() + 1);
    return 1;
}

int CDisk::GetBusTypeName(wchar_t* pszName)
{
    static const wchar_t* const s_names[] = {L"Unknown", L"SCSI", L"ATAPI", L"ATA", L"IEEE 1394",
                                             L"SSA",     L"FIBRE", L"USB",  L"RAID"};
    std::vector<uint8_t> answer(STORAGE_QUERY_BUS_BYTES);
    DWORD dwReturned = 0;
    int bOk = QueryStorageDeviceProperty(m_hDisk, &answer, &dwReturned) ? 1 : 0;
    // A failed query leaves the zeroed answer: bus type 0, "Unknown".
    STORAGE_DEVICE_DESCRIPTOR desc;
    std::memcpy(&desc, answer.data(), sizeof(desc));
    uint32_t nBus = static_cast<uint32_t>(desc.BusType);
    if (pszName && nBus < sizeof(s_names) / sizeof(s_names[0]))
        std::wcscpy(pszName, s_names[nBus]);
    return bOk;
}

const wchar_t* CDisk::GetSerialNumber()
{
    if (m_pSerialNumber)
        return m_pSerialNumber->c_str();
    if ((m_hDisk == INVALID_HANDLE_VALUE || m_hDisk == nullptr) && !InitDisk(m_nDiskIndex))
        return nullptr;
    std::vector<uint8_t> answer(STORAGE_QUERY_SERIAL_BYTES);
    DWORD dwReturned = 0;
    if (!QueryStorageDeviceProperty(m_hDisk, &answer, &dwReturned))
        GetObjectLog()->Write("%s: Failed to get disk serialnumber. %d", ZX_LOC, static_cast<int>(PlatGetLastError()));
    STORAGE_DEVICE_DESCRIPTOR desc;
    std::memcpy(&desc, answer.data(), sizeof(desc));
    std::string strSerial = StorageAnswerText(answer, dwReturned, desc.SerialNumberOffset);
    if (strSerial.empty())
        return nullptr;
    auto pText = std::make_unique<std::wstring>();
    for (char c : strSerial)
        pText->push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    m_pSerialNumber = std::move(pText);
    return m_pSerialNumber->c_str();
}

uint32_t CDisk::GetExtendPartTotalSector()
{
    std::vector<uint8_t> sec(m_nBytesPerSector ? m_nBytesPerSector : 512);
    if (!::ReadSector(m_hDisk, sec.data(), 0, 1)) {
        GetObjectLog()->Write("%s: Failed to ReadSector in GetExtendPartTotalSector.", ZX_LOC);
        return 0;
    }
    for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i) {
        const PartTableEntry e = MbrDecodeEntry(sec.data(), i);
        if (MbrIsLinkType(e.nType))
            return e.nCount;
    }
    return 0;
}

void CDisk::CloseDisk()
{
    CloseHandleIfOpen();
    m_nDiskIndex = -1;
}

int CDisk::IsGptDisk()
{
    std::vector<uint8_t> sec(m_nBytesPerSector);
    if (!::ReadSector(m_hDisk, sec.data(), 0, 1)) {
        GetObjectLog()->Write("%s: Failed to ReadSector in IsGptDisk.", ZX_LOC);
        return 0;
    }
    if (!::HasBootSignature(sec.data()))
        return 0;
    for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i)
        if (MbrDecodeEntry(sec.data(), i).nType == MBR_TYPE_PROTECTIVE)
            return 1;
    return 0;
}

int CDisk::IsDynDisk(IGptPartTable* pGpt)
{
    std::vector<uint8_t> sec(m_nBytesPerSector);
    if (!::ReadSector(m_hDisk, sec.data(), 0, 1)) {
        GetObjectLog()->Write("%s: Failed to ReadSector in IsDynDisk.", ZX_LOC);
        return 0;
    }
    // A dynamic MBR disk is known by its entry, signature or not.
    for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i)
        if (MbrDecodeEntry(sec.data(), i).nType == MBR_TYPE_DYNAMIC)
            return 1;
    if (!pGpt)
        return 0;
    return GptHasKinds(pGpt, GptKind_LdmMetadata, GptKind_LdmData) ? 1 : 0;
}

int CDisk::_IsOfflineDisk()
{
    if (PlatGetOsMajorVersion() < 6)
        return 0;
    HANDLE h = OpenPhysicalDrive(m_nDiskIndex, GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        GetObjectLog()->Write("%s: Failed to open disk in _IsOfflineDisk.", ZX_LOC);
        return 0;
    }
    // Windows 7 and later say it in the disk's attributes.
    GET_DISK_ATTRIBUTES attrs;
    std::memset(&attrs, 0, sizeof(attrs));
    DWORD dwReturned = 0;
    const bool bAttributes = PlatDeviceIoControl(h, IOCTL_DISK_GET_DISK_ATTRIBUTES, nullptr, 0, &attrs,
                                                 sizeof(attrs), &dwReturned) &&
                             dwReturned >= sizeof(attrs);
    const BOOL bWritable =
        !bAttributes && PlatDeviceIoControl(h, IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &dwReturned);
    PlatCloseHandle(h);
    if (bAttributes)
        return (attrs.Attributes & DISK_ATTRIBUTE_OFFLINE) ? 1 : 0;
    if (bWritable)
        return 0;
    // Before that an offline disk shows only as one that cannot be written
    // and none of whose partitions is a volume. Nothing is written to a
    // user's disk to find out more.
    std::vector<int64_t> vecStarts;
    if (!MbrPartitionStarts(static_cast<uint32_t>(m_nDiskIndex), &vecStarts))
        return 0;
    IVol* pVol = GetObjectVol();
    for (int64_t nStart : vecStarts) {
        wchar_t szDevice[128] = {};
        if (pVol->GetVolumeDevice(szDevice, 128, static_cast<uint32_t>(m_nDiskIndex), nStart))
            return 0;
    }
    return 1;
}

// Windows 7 and later say it in the disk's attributes; before that the
// disk answers whether it may be written.
int CDisk::_IsReadOnlyDisk()
{
    GET_DISK_ATTRIBUTES attrs;
    std::memset(&attrs, 0, sizeof(attrs));
    DWORD dwReturned = 0;
    if (PlatDeviceIoControl(m_hDisk, IOCTL_DISK_GET_DISK_ATTRIBUTES, nullptr, 0, &attrs, sizeof(attrs), &dwReturned) &&
        dwReturned >= sizeof(attrs))
        return (attrs.Attributes & DISK_ATTRIBUTE_READ_ONLY) ? 1 : 0;
    return PlatDeviceIoControl(m_hDisk, IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &dwReturned) ? 0 : 1;
}

namespace {

// The disk extents of a volume opened for reading: 1 when one lies on the
// disk, 0 when none does, -1 when the volume cannot be asked (not opened, or
// more extents than the answer has room for).
int VolumeLiesOnDisk(HANDLE hVolume, int32_t nDisk)
{
    if (hVolume == INVALID_HANDLE_VALUE || hVolume == nullptr)
        return -1;
    IPlatNtSpace* pNt = PlatGetNtSpace();
    VOLUME_DISK_EXTENTS extents;
    std::memset(&extents, 0, sizeof(extents));
    DWORD dwReturned = 0;
    const BOOL bOk = pNt->IoControl(hVolume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents,
                                    sizeof(extents), &dwReturned);
    pNt->Close(hVolume);
    if (!bOk)
        return -1;
    if (extents.NumberOfDiskExtents == 0)
        return 0;
    return extents.Extents[0].DiskNumber == static_cast<DWORD>(nDisk) ? 1 : 0;
}

} // namespace

int CDisk::QuerySystemDisk()
{
    // With image disks the running system is the host's, on a volume of a
    // disk that is not one of them (and that is never opened), unless it was
    // put on the image disks: then its volumes answer as a real system's.
    ImageSystemOption imageSystem;
    if (PlatGetNtSpace()->VolumesAreImageDisks() && !PlatGetImageSystem(&imageSystem))
        return 0;
    // Whatever cannot be asked counts as the system's disk: the answer that
    // keeps operations away from it.
    IVol* pVol = GetObjectVol();
    wchar_t szSystem[128] = {};
    pVol->GetSystemVolumeDevice(szSystem, 128);
    int nOnDisk = VolumeLiesOnDisk(pVol->OpenVolumeNt(szSystem, GENERIC_READ), m_nDiskIndex);
    if (nOnDisk != 0)
        return 1;
    const wchar_t szWindows[] = {L'\\', L'\\', L'.', L'\\', pVol->GetWindowsDriveLetter(), L':', 0};
    nOnDisk = VolumeLiesOnDisk(PlatGetNtSpace()->OpenDosDevice(szWindows, GENERIC_READ), m_nDiskIndex);
    return nOnDisk != 0 ? 1 : 0;
}

int CDisk::QueryStorageSpaces(IGptPartTable* pGpt)
{
    if (!pGpt)
        return 0;
    for (uint32_t i = 0; i < pGpt->GetEntryCount(); ++i)
        if (std::memcmp(pGpt->GetEntry(i)->typeGuid, StorageSpacesType(), 16) == 0)
            return 1;
    return 0;
}

void CDisk::_GetGPTDiskGUID()
{
    uint32_t nSize = GetDiskSectorSize(static_cast<uint32_t>(m_nDiskIndex));
    std::vector<uint8_t> sec(nSize < 512 ? 512 : nSize);
    if (!::ReadSector(m_hDisk, sec.data(), 1, 1)) {
        GetObjectLog()->Write("%s: Failed to ReadFile in _GetGPTDiskGUID.", ZX_LOC);
        return;
    }
    std::memcpy(m_gptDiskGuid, &sec[GPT_HDR_DISK_GUID], sizeof(m_gptDiskGuid));
}

int CDisk::HasWholeDiskPartitionTable()
{
    HANDLE h = OpenPhysicalDrive(m_nDiskIndex, GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return 0;
    std::vector<uint8_t> answer(OLD_LAYOUT_BYTES, 0);
    DWORD dwReturned = 0;
    PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, answer.data(), OLD_LAYOUT_BYTES, &dwReturned);
    PlatCloseHandle(h);
    DRIVE_LAYOUT_INFORMATION layout;
    std::memcpy(&layout, answer.data(), sizeof(layout));
    if (layout.PartitionCount >= 1 && layout.PartitionEntry[0].StartingOffset.QuadPart == 0)
        return 0;
    return 1;
}
