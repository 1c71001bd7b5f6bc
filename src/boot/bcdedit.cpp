#include "boot/bcdedit.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "baselib/bcdcontrol.h"
#include "baselib/bcdstore.h"
#include "baselib/bcdvalue.h"
#include "boot/bcdlayout.h"
#include "boot/reg.h"
#include "engine/report/logfile.h"
#include "ondisk/guidtext.h"
#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"
#include "platform/textconv.h"

using namespace NQBASE_STATIC;
using namespace bcdlayout;

const wchar_t* const BCD_OWN_ENTRY_VALUE = L"KVType";
const wchar_t* const BCD_OWN_ENTRY_MARKER = L"7a656c74726978626f6f74656e747279";

namespace {

// Element types the editor reads or writes beyond those of bcdvalue.h.
constexpr uint32_t ELEM_TOOLS_DISPLAY_ORDER = 0x24000010;
constexpr uint32_t ELEM_LOADER_ROOT_PATH = 0x42000002;

const wchar_t* const RECOVERY_IMAGE = L"\\Recovery\\WindowsRE\\Winre.wim";
const wchar_t* const FIRMWARE_VARIABLE = L"FirmwareVariable";

std::string EditorText(const std::wstring& str)
{
    return PlatWideToUtf8(str);
}

std::vector<uint8_t> FreshDevice()
{
    std::vector<uint8_t> device(BCD_PARTITION_DEVICE_SIZE, 0);
    PutLe32(&device[DEV_TYPE], DEVICE_TYPE_PARTITION);
    PutLe32(&device[DEV_LENGTH], DEVICE_DATA_LENGTH);
    return device;
}

// A device value cut or padded to the 88 bytes of a partition device.
std::vector<uint8_t> AsPartitionDevice(std::vector<uint8_t> device)
{
    device.resize(BCD_PARTITION_DEVICE_SIZE, 0);
    return device;
}

bool IsRamdiskDevice(const std::vector<uint8_t>& device)
{
    return device.size() >= 8 && std::any_of(device.begin(), device.begin() + 8, [](uint8_t b) { return b != 0; });
}

void PutPlaceholder(uint8_t* p, const char* pszText, bool bOrdinal, uint64_t nOrdinal)
{
    std::memcpy(p, pszText, 8);
    if (bOrdinal)
        PutLe64(p + 8, nOrdinal);
}

std::wstring LoaderPath(int nMode, const wchar_t* pszBase)
{
    return std::wstring(pszBase) + (nMode == 1 ? L".efi" : L".exe");
}

bool SameTextNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

std::wstring TextOfValue(const std::vector<uint8_t>& data)
{
    std::wstring str = Utf16LeDecode(data.data(), data.size() & ~size_t {1});
    const size_t nNul = str.find(L'\0');
    if (nNul != std::wstring::npos)
        str.resize(nNul);
    return str;
}

// The braced GUIDs of an object list, up to the first that is not one.
std::vector<std::wstring> ObjectList(const std::vector<uint8_t>& value)
{
    std::vector<std::wstring> objects;
    for (const std::wstring& str : DecodeMultiString(value)) {
        uint8_t guid[16];
        if (str.empty() || str[0] != L'{' || !GuidFromBracedText(str, guid))
            break;
        objects.push_back(str);
    }
    return objects;
}

}  // namespace

void CBcdEdit::SetParam(const BcdFixParam& param, int nFirstOnly, const BcdPartLocation* pOldBoot)
{
    m_param = param;
    m_nFirstOnly = nFirstOnly;
    m_bOldBoot = pOldBoot != nullptr;
    m_oldBoot = pOldBoot ? *pOldBoot : BcdPartLocation {};
    m_nMode = m_param.entries[BCD_FIX_SYSTEM].nStyle == BCD_FIX_STYLE_GPT ? 1 : 0;
}

void CBcdEdit::Fail(const char* pszWhat, const std::wstring& strObject)
{
    GetObjectLog()->Write("%s: %s %s", ZX_LOC, pszWhat, EditorText(strObject).c_str());
    m_bFailed = true;
}

bool CBcdEdit::LoadHive(const std::wstring& strPath, bool bWrite)
{
    m_pHive.reset();
    m_bFailed = false;
    LONG nErr = PlatOpenHiveFile(strPath, bWrite, &m_pHive);
#ifdef _WIN32
    // A store Windows holds loaded cannot be loaded again: it is edited
    // under the key it is loaded under.
    const size_t nDevice = strPath.find(L"\\Device\\HarddiskVolume");
    if (nErr == ERROR_SHARING_VIOLATION && nDevice != std::wstring::npos) {
        const size_t nEnd = strPath.find(L'\\', nDevice + 8);
        const std::wstring strVolume = strPath.substr(nDevice, nEnd == std::wstring::npos ? std::wstring::npos
                                                                                            : nEnd - nDevice);
        wchar_t szKey[256] = {};
        if (NQBASE_STATIC::GetStoreKeyOfVolume(strVolume, szKey, sizeof(szKey)))
            nErr = PlatOpenLiveTree(szKey, bWrite, &m_pHive);
    }
#endif
    if (nErr != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: the store %s does not open: %ld", ZX_LOC, EditorText(strPath).c_str(),
                              static_cast<long>(nErr));
        m_pHive.reset();
        return false;
    }
    return true;
}

bool CBcdEdit::UnloadHive(bool bCommit)
{
    bool bOk = true;
    if (m_pHive && bCommit && !m_bFailed) {
        const LONG nErr = m_pHive->Commit();
        if (nErr != ERROR_SUCCESS) {
            GetObjectLog()->Write("%s: the store could not be written: %ld", ZX_LOC, static_cast<long>(nErr));
            bOk = false;
        }
    }
    m_pHive.reset();
    return bOk && !(bCommit && m_bFailed);
}

void CBcdEdit::ClearData()
{
    m_pHive.reset();
    m_bFailed = false;
    m_mgrDevice.clear();
    m_displayOrder.clear();
    m_toolsOrder.clear();
    m_loaders.clear();
}

bool CBcdEdit::ReadElement(const std::wstring& strObject, uint32_t nElement, std::vector<uint8_t>* pData)
{
    PlatHiveValue value;
    if (!m_pHive || m_pHive->GetValue(BcdElementKey(strObject, nElement), L"Element", &value) != ERROR_SUCCESS)
        return false;
    *pData = std::move(value.data);
    return true;
}

bool CBcdEdit::WriteElement(const std::wstring& strObject, uint32_t nElement, uint32_t nRegType,
                            const std::vector<uint8_t>& data)
{
    const std::wstring strKey = BcdElementKey(strObject, nElement);
    LONG nErr = m_pHive->CreateKey(strKey);
    if (nErr == ERROR_SUCCESS)
        nErr = m_pHive->SetValue(strKey, L"Element", nRegType, data.data(), data.size());
    if (nErr != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: element %08x of %s not written: %ld", ZX_LOC, nElement, EditorText(strObject).c_str(),
                              static_cast<long>(nErr));
        return false;
    }
    return true;
}

bool CBcdEdit::WriteText(const std::wstring& strObject, uint32_t nElement, const std::wstring& strText)
{
    return WriteElement(strObject, nElement, PLAT_REG_SZ, EncodeText(strText, true));
}

bool CBcdEdit::ReadText(const std::wstring& strObject, uint32_t nElement, std::wstring* pText)
{
    std::vector<uint8_t> data;
    if (!ReadElement(strObject, nElement, &data))
        return false;
    *pText = TextOfValue(data);
    return true;
}

bool CBcdEdit::PutPartition(uint8_t* pDevice, size_t nAt, const BcdFixEntry& entry)
{
    const BcdPartitionId id = FixEntryPartition(entry);
    if (id.isMbr) {
        PutLe64(pDevice + nAt, id.nByteOffset);
        std::memset(pDevice + nAt + 8, 0, 12);
        PutLe32(pDevice + nAt + FIELD_STYLE, STYLE_MBR);
        PutLe32(pDevice + nAt + FIELD_DISK, id.nSignature);
        std::memset(pDevice + nAt + FIELD_DISK + 4, 0, 12);
        return true;
    }
    // The disk GUID is the one of the disk that holds the partition now.
    uint8_t diskGuid[16] = {};
    if (!FindGptDiskGuid(id.partGuid, diskGuid)) {
        GetObjectLog()->Write("%s: partition %s is on no disk", ZX_LOC, EditorText(GuidToBracedText(id.partGuid)).c_str());
        return false;
    }
    std::memcpy(pDevice + nAt, id.partGuid, 16);
    std::memset(pDevice + nAt + 16, 0, 8);
    std::memcpy(pDevice + nAt + FIELD_DISK, diskGuid, 16);
    GetObjectLog()->Write("%s: disk:%08x part:%08x", ZX_LOC, GetLe32(diskGuid), GetLe32(id.partGuid));
    return true;
}

const BcdFixEntry& CBcdEdit::BootEntryOf(uint64_t nOrdinal) const
{
    // A loader beyond the annotated ones boots from the caller's own boot partition.
    if (nOrdinal < m_records.size())
        return m_records[static_cast<size_t>(nOrdinal)].entries[BCD_FIX_BOOT];
    return m_param.entries[BCD_FIX_BOOT];
}

bool CBcdEdit::IsOwnEntry(const std::wstring& strObject)
{
    PlatHiveValue value;
    if (m_pHive->GetValue(BcdObjectKey(strObject) + L"\\Description", BCD_OWN_ENTRY_VALUE, &value) != ERROR_SUCCESS)
        return false;
    return SameTextNoCase(TextOfValue(value.data), BCD_OWN_ENTRY_MARKER);
}

int CBcdEdit::ParaseAndFixBCD(const std::wstring& strPath, bool bApply, bool bTemplate)
{
    ClearData();
    if (!LoadHive(strPath, true))
        return BCD_EDIT_LOAD_FAILED;
    int nResult = BCD_EDIT_DONE;
    if (FixBootMgr(bApply, bTemplate) || !bApply) {
        FixOsLoaders(bApply, bTemplate);
        FixMemoryTest(bApply);
        if (m_bFailed)
            nResult = BCD_EDIT_ENTRY_FAILED;
    } else {
        nResult = BCD_EDIT_BOOTMGR_FAILED;
    }
    // A run that failed anywhere leaves the store file as it was.
    if (!UnloadHive(nResult == BCD_EDIT_DONE) && nResult == BCD_EDIT_DONE)
        nResult = BCD_EDIT_ENTRY_FAILED;
    return nResult;
}

bool CBcdEdit::FixBootMgr(bool bApply, bool bTemplate)
{
    const std::wstring strMgr = BCD_BOOTMGR;
    bool bHave = ReadElement(strMgr, BCD_ELEM_DEVICE, &m_mgrDevice);
    if (bHave)
        m_mgrDevice = AsPartitionDevice(std::move(m_mgrDevice));
    else if (bApply)
        m_mgrDevice = FreshDevice();
    if (bApply && !bTemplate && !m_mgrDevice.empty())
        ParseBootMgrDevice(m_mgrDevice.data() + DEV_OPTIONS);

    std::vector<uint8_t> order;
    if (ReadElement(strMgr, BCD_ELEM_BOOTMGR_DISPLAY_ORDER, &order))
        m_displayOrder = ObjectList(order);
    if (ReadElement(strMgr, ELEM_TOOLS_DISPLAY_ORDER, &order))
        m_toolsOrder = ObjectList(order);

    bool bOk = true;
    if (bApply)
        bOk = WriteText(strMgr, BCD_ELEM_PATH, m_nMode == 1 ? L"\\EFI\\Microsoft\\Boot\\bootmgfw.efi" : L"\\bootmgr");
    // Firmware boot entries of the old machine mean nothing to the new one.
    m_pHive->DeleteValue(BcdObjectKey(strMgr) + L"\\Description", FIRMWARE_VARIABLE);
    if (!bApply)
        return true;

    uint8_t* pDev = m_mgrDevice.data();
    if (bTemplate) {
        // Only the styles are known; the identities come with the fill.
        PutLe32(pDev + DEV_PARTITION + FIELD_STYLE, m_nMode == 1 ? 0 : STYLE_MBR);
        PutPlaceholder(pDev + DEV_PARTITION + FIELD_DISK, PLACE_SYS_DISK, false, 0);
        PutPlaceholder(pDev + DEV_PARTITION, PLACE_SYS_PART, false, 0);
    } else if (!PutPartition(pDev, DEV_PARTITION, m_param.entries[BCD_FIX_SYSTEM])) {
        bOk = false;
    }
    GetObjectLog()->Write("%s: fix mgr data", ZX_LOC);
    if (bOk)
        bOk = WriteElement(strMgr, BCD_ELEM_DEVICE, PLAT_REG_BINARY, m_mgrDevice);
    if (!bOk) {
        GetObjectLog()->Write("%s: write BootMgr.data failed!", ZX_LOC);
        m_bFailed = true;
    }
    return bOk;
}

void CBcdEdit::FixOsLoaders(bool bApply, bool bTemplate)
{
    uint64_t nOrdinal = 0;
    for (const std::wstring& strObject : m_displayOrder) {
        std::vector<uint8_t> device;
        const bool bDevice = ReadElement(strObject, BCD_ELEM_DEVICE, &device);
        std::wstring strDescription;
        if (!ReadText(strObject, BCD_ELEM_DESCRIPTION, &strDescription))
            continue;
        if (!m_nFirstOnly && bDevice && IsRamdiskDevice(device)) {
            ReadRecoveryEnv(strObject, bApply, bTemplate, nOrdinal, false);
            continue;
        }
        device = bDevice ? AsPartitionDevice(std::move(device)) : FreshDevice();
        const BcdFixEntry& boot = BootEntryOf(nOrdinal);

        std::vector<uint8_t> sequence;
        if (ReadElement(strObject, BCD_ELEM_RECOVERY_SEQUENCE, &sequence)) {
            const std::vector<std::wstring> recovery = ObjectList(sequence);
            if (!recovery.empty())
                ReadRecoveryEnv(recovery.front(), bApply, bTemplate, nOrdinal, true);
        }
        std::wstring strResume;
        if (ReadText(strObject, BCD_ELEM_RESUME_OBJECT, &strResume) && !strResume.empty())
            FixResumeObject(bApply, bTemplate, strResume, nOrdinal, boot);

        std::wstring strRootPath;
        const bool bRootPath = ReadText(strObject, ELEM_LOADER_ROOT_PATH, &strRootPath);
        const std::wstring strPath = LoaderPath(m_nMode, L"\\Windows\\system32\\winload");
        GetObjectLog()->Write("%s: current loader file is %s", ZX_LOC, EditorText(strPath).c_str());

        if (bApply) {
            uint8_t* pDev = device.data();
            if (bTemplate) {
                PutPlaceholder(pDev + DEV_PARTITION + FIELD_DISK, PLACE_BOOT_DISK, true, nOrdinal);
                PutPlaceholder(pDev + DEV_PARTITION, PLACE_BOOT_PART, true, nOrdinal);
            } else {
                std::memset(pDev, 0, 16);
                PutLe32(pDev + DEV_TYPE, DEVICE_TYPE_PARTITION);
                PutLe32(pDev + DEV_TYPE + 4, 0);
                PutLe32(pDev + DEV_LENGTH, DEVICE_DATA_LENGTH);
                PutLe32(pDev + DEV_LENGTH + 4, 0);
                std::memset(pDev + 72, 0, 16);
                if (!PutPartition(pDev, DEV_PARTITION, boot))
                    Fail("loader device unresolved", strObject);
            }
            if (!m_bFailed) {
                GetObjectLog()->Write("%s: loader file is %s", ZX_LOC, EditorText(strPath).c_str());
                if (!WriteElement(strObject, BCD_ELEM_DEVICE, PLAT_REG_BINARY, device) ||
                    !WriteElement(strObject, BCD_ELEM_OS_DEVICE, PLAT_REG_BINARY, device) ||
                    !WriteText(strObject, BCD_ELEM_PATH, strPath) ||
                    (bRootPath && !WriteText(strObject, ELEM_LOADER_ROOT_PATH,
                                             LoaderPath(m_nMode, L"\\system32\\winload"))))
                    Fail("set loaderOrder file failed!", strObject);
            }
        }
        // A loader without a device names no partition of its own.
        m_loaders.push_back({strObject, bDevice || bApply ? device : std::vector<uint8_t> {}, strPath});
        if (m_nFirstOnly)
            break;
        ++nOrdinal;
    }
}

void CBcdEdit::FixResumeObject(bool bApply, bool bTemplate, const std::wstring& strObject, uint64_t nOrdinal,
                               const BcdFixEntry& boot)
{
    GetObjectLog()->Write("%s: %s", ZX_LOC, EditorText(BcdElementKey(strObject, BCD_ELEM_DEVICE)).c_str());
    if (m_pHive->KeyExists(BcdObjectKey(strObject) + L"\\Elements") != ERROR_SUCCESS) {
        if (bApply)
            Fail("resume object missing", strObject);
        return;
    }
    std::vector<uint8_t> device;
    device = ReadElement(strObject, BCD_ELEM_DEVICE, &device) ? AsPartitionDevice(std::move(device)) : FreshDevice();
    const std::wstring strPath = LoaderPath(m_nMode, L"\\Windows\\system32\\winresume");
    if (!bApply)
        return;
    uint8_t* pDev = device.data();
    if (bTemplate) {
        PutLe32(pDev + DEV_PARTITION + FIELD_STYLE, FixEntryIsGpt(boot) ? 0 : STYLE_MBR);
        PutPlaceholder(pDev + DEV_PARTITION + FIELD_DISK, PLACE_BOOT_DISK, true, nOrdinal);
        PutPlaceholder(pDev + DEV_PARTITION, PLACE_BOOT_PART, true, nOrdinal);
    } else if (!PutPartition(pDev, DEV_PARTITION, boot)) {
        Fail("resume device unresolved", strObject);
        return;
    }
    if (!WriteElement(strObject, BCD_ELEM_DEVICE, PLAT_REG_BINARY, device) ||
        !WriteElement(strObject, BCD_ELEM_OS_DEVICE, PLAT_REG_BINARY, device) || !WriteText(strObject, BCD_ELEM_PATH, strPath))
        Fail("resume object not written", strObject);
}

void CBcdEdit::ReadRecoveryEnv(const std::wstring& strObject, bool bApply, bool bTemplate, uint64_t nOrdinal,
                               bool bNamedBySequence)
{
    const BcdFixEntry& own = m_param.entries[BCD_FIX_OWN];
    const BcdFixEntry& source = IsOwnEntry(strObject) && FixEntryIsSet(own) ? own : m_param.entries[BCD_FIX_RECOVERY];
    std::vector<uint8_t> device;
    if (!ReadElement(strObject, BCD_ELEM_DEVICE, &device)) {
        GetObjectLog()->Write("%s: ReadRecoveryEnv 11000001 failed! %s", ZX_LOC, EditorText(strObject).c_str());
        return;
    }
    std::wstring strPath;
    if (!ReadText(strObject, BCD_ELEM_PATH, &strPath)) {
        GetObjectLog()->Write("%s: ReadRecoveryEnv 12000002 failed! %s", ZX_LOC, EditorText(strObject).c_str());
        return;
    }
    // The embedded partition and at least an empty path must lie inside the value.
    if (device.size() < RAMDISK_PATH + 2 || !IsRamdiskDevice(device)) {
        GetObjectLog()->Write("%s: %s has no ramdisk device (%zu bytes)", ZX_LOC, EditorText(strObject).c_str(),
                              device.size());
        if (bApply)
            m_bFailed = true;
        return;
    }

    const std::wstring strOptions = GuidToBracedText(device.data() + DEV_OPTIONS);
    if (!SameTextNoCase(strOptions, strObject)) {
        std::vector<uint8_t> sdi;
        sdi = ReadElement(strOptions, BCD_ELEM_RAMDISK_SDI_DEVICE, &sdi) ? AsPartitionDevice(std::move(sdi))
                                                                        : FreshDevice();
        if (bApply) {
            if (bTemplate) {
                PutLe32(&sdi[DEV_PARTITION + FIELD_STYLE], FixEntryIsGpt(source) ? 0 : STYLE_MBR);
                PutPlaceholder(&sdi[DEV_PARTITION + FIELD_DISK], PLACE_BOOT_DISK, false, 0);
                PutPlaceholder(&sdi[DEV_PARTITION], PLACE_BOOT_PART, false, 0);
            } else if (!PutPartition(sdi.data(), DEV_PARTITION, source)) {
                Fail("ramdisk options unresolved", strOptions);
                return;
            }
            if (!WriteElement(strOptions, BCD_ELEM_RAMDISK_SDI_DEVICE, PLAT_REG_BINARY, sdi)) {
                Fail("ramdisk options not written", strOptions);
                return;
            }
        }
    }
    if (!bApply)
        return;
    if (!WriteText(strObject, BCD_ELEM_PATH, LoaderPath(m_nMode, L"\\Windows\\system32\\winload"))) {
        Fail("recovery loader path not written", strObject);
        return;
    }
    if (bTemplate) {
        PutLe32(&device[RAMDISK_PARTITION + FIELD_STYLE], FixEntryIsGpt(source) ? 0 : STYLE_MBR);
        PutPlaceholder(&device[RAMDISK_PARTITION + FIELD_DISK], PLACE_BOOT_DISK, true, nOrdinal);
        PutPlaceholder(&device[RAMDISK_PARTITION], PLACE_BOOT_PART, true, nOrdinal);
    } else if (!PutPartition(device.data(), RAMDISK_PARTITION, source)) {
        Fail("recovery device unresolved", strObject);
        return;
    }
    // The recovery image path goes only to the loader a recovery sequence
    // names; other ramdisk entries keep their own image.
    if (bNamedBySequence) {
        BcdPartitionId any;
        std::vector<uint8_t> rebuilt = EncodeRamdiskDevice(device.data(), any, RECOVERY_IMAGE);
        std::memcpy(&rebuilt[RAMDISK_PARTITION], &device[RAMDISK_PARTITION], 40);
        device = std::move(rebuilt);
    }
    if (!WriteElement(strObject, BCD_ELEM_DEVICE, PLAT_REG_BINARY, device) ||
        !WriteElement(strObject, BCD_ELEM_OS_DEVICE, PLAT_REG_BINARY, device))
        Fail("recovery device not written", strObject);
}

void CBcdEdit::FixMemoryTest(bool bApply)
{
    if (m_toolsOrder.empty() || m_mgrDevice.empty())
        return;
    const std::wstring& strTester = m_toolsOrder.front();
    if (m_pHive->KeyExists(BcdObjectKey(strTester) + L"\\Elements") != ERROR_SUCCESS || !bApply)
        return;
    const std::wstring strPath = m_nMode == 1 ? L"\\EFI\\Microsoft\\Boot\\memtest.efi" : L"\\boot\\memtest.exe";
    if (!WriteElement(strTester, BCD_ELEM_DEVICE, PLAT_REG_BINARY, m_mgrDevice) ||
        !WriteText(strTester, BCD_ELEM_PATH, strPath))
        Fail("memory tester not written", strTester);
}

// ---- partitions of the machine and the annotation ----

bool CBcdEdit::FindGptPartition(const uint8_t* pDiskGuid, const uint8_t* pPartGuid, BcdPartLocation* pLocation)
{
    return FindGptPartitionOnDisks(pDiskGuid, pPartGuid, pLocation);
}

bool CBcdEdit::FindMbrPartition(uint32_t nSignature, uint64_t nByteOffset, BcdPartLocation* pLocation)
{
    if (FindMbrPartitionOnDisks(nSignature, nByteOffset, pLocation))
        return true;
    GetObjectLog()->Write("%s: not find! sig:%08x", ZX_LOC, nSignature);
    return false;
}

bool CBcdEdit::FindGptDiskGuid(const uint8_t* pPartGuid, uint8_t* pDiskGuid, uint32_t* pEntryNumber,
                               std::vector<uint8_t>* pEntry)
{
    return FindGptDiskGuidOnDisks(pPartGuid, pDiskGuid, pEntryNumber, pEntry);
}

bool CBcdEdit::GetPartitionLocation(int32_t nDisk, int32_t nPart, BcdFixParam* pRecord)
{
    BcdPartitionId id;
    if (!GetPartitionAtLocation(nDisk, nPart, &id))
        return false;
    pRecord->entries[BCD_FIX_BOOT] = MakeFixEntry(id);
    return true;
}

std::vector<BcdPartLocation> CBcdEdit::GetBootPartitions(const std::wstring& strPath)
{
    std::vector<BcdPartLocation> locations;
    ClearData();
    if (!LoadHive(strPath, false))
        return locations;
    FixBootMgr(false, false);
    FixOsLoaders(false, false);
    UnloadHive(false);
    for (const LoaderEntry& loader : m_loaders) {
        if (loader.device.size() < BCD_PARTITION_DEVICE_SIZE)
            continue;
        BcdPartLocation at;
        const uint8_t* pDev = loader.device.data();
        if (GetLe32(pDev + DEV_PARTITION + FIELD_STYLE) != 0)
            FindMbrPartition(GetLe32(pDev + DEV_PARTITION + FIELD_DISK), GetLe64(pDev + DEV_PARTITION), &at);
        else
            FindGptPartition(pDev + DEV_PARTITION + FIELD_DISK, pDev + DEV_PARTITION, &at);
        locations.push_back(at);
    }
    return locations;
}

bool CBcdEdit::FixBootMgrDevice(const std::wstring& strPath)
{
    const std::vector<BcdPartLocation> locations = GetBootPartitions(strPath);
    if (locations.size() < 2)
        return true;
    const BcdAnnotation annotation = EncodeBootAnnotation(locations);
    if (!LoadHive(strPath, true))
        return false;
    std::vector<uint8_t> device;
    device = ReadElement(BCD_BOOTMGR, BCD_ELEM_DEVICE, &device) ? AsPartitionDevice(std::move(device)) : FreshDevice();
    PutLe64(&device[DEV_TYPE], DEVICE_TYPE_PARTITION);
    PutLe64(&device[DEV_LENGTH], DEVICE_DATA_LENGTH);
    std::memcpy(&device[DEV_OPTIONS], annotation.data(), annotation.size());
    if (!WriteElement(BCD_BOOTMGR, BCD_ELEM_DEVICE, PLAT_REG_BINARY, device))
        m_bFailed = true;
    return UnloadHive(true);
}

std::vector<BcdFixParam> CBcdEdit::GetBootMgrDevice(const std::wstring& strPath)
{
    m_records.clear();
    std::vector<uint8_t> device;
    if (!LoadHive(strPath, false))
        return m_records;
    const bool bRead = ReadElement(BCD_BOOTMGR, BCD_ELEM_DEVICE, &device) && device.size() >= BCD_ANNOTATION_BYTES;
    UnloadHive(false);
    if (bRead)
        ParseBootMgrDevice(device.data());
    return m_records;
}

int CBcdEdit::ParseBootMgrDevice(uint8_t* pAnnotation)
{
    m_records.clear();
    const std::vector<BcdPartLocation> locations = DecodeBootAnnotation(pAnnotation);
    std::memset(pAnnotation, 0, BCD_ANNOTATION_BYTES);
    for (const BcdPartLocation& at : locations) {
        GetObjectLog()->Write("%s: disk: %d part: %d", ZX_LOC, at.nDisk, at.nPart);
        BcdFixParam record {};
        const bool bOld = m_bOldBoot && at == m_oldBoot;
        if (bOld) {
            GetObjectLog()->Write("%s: replace old bootpos!", ZX_LOC);
            record = m_param;
        } else if (!GetPartitionLocation(at.nDisk, at.nPart, &record)) {
            // A loader whose partition is gone boots from the caller's partition
            // rather than from an empty device.
            GetObjectLog()->Write("%s: disk %d part %d not found", ZX_LOC, at.nDisk, at.nPart);
            record = m_param;
        }
        m_records.push_back(record);
    }
    const BcdFixEntry& mine = m_param.entries[BCD_FIX_BOOT];
    const bool bMine = std::any_of(m_records.begin(), m_records.end(),
                                   [&](const BcdFixParam& r) { return SameFixEntry(r.entries[BCD_FIX_BOOT], mine); });
    if (!bMine) {
        GetObjectLog()->Write("%s: not find!", ZX_LOC);
        const size_t nCopies = std::max<size_t>(m_records.size(), 1);
        m_records.assign(nCopies, m_param);
    }
    return 1;
}

// ---- the storage drivers of an offline SYSTEM hive ----

unsigned CBcdEdit::ResetStorageServices(const std::wstring& strPath)
{
    if (!LoadHive(strPath, true))
        return BCD_RESET_LOAD_FAILED;
    // The control set the hive boots with, as its Select key names it.
    const std::wstring strServices = CurrentControlSet(m_pHive.get()) + L"\\Services\\";

    const uint8_t zero[4] = {};
    bool bFirst = true;
    for (const wchar_t* pszDriver : {L"storahci", L"stornvme"}) {
        const std::wstring strKey = strServices + pszDriver;
        LONG nErr = m_pHive->KeyExists(strKey);
        // A driver the system does not carry is not made up here.
        if (nErr == ERROR_SUCCESS)
            nErr = m_pHive->SetValue(strKey, L"Start", PLAT_REG_DWORD, zero, sizeof(zero));
        if (nErr != ERROR_SUCCESS && nErr != ERROR_FILE_NOT_FOUND) {
            GetObjectLog()->Write("%s: Start of %s not written: %ld", ZX_LOC, EditorText(pszDriver).c_str(),
                                  static_cast<long>(nErr));
            if (bFirst) {
                m_pHive.reset();
                return BCD_RESET_WRITE_FAILED;
            }
        }
        bFirst = false;
    }
    for (const wchar_t* pszDriver : {L"iaStorAVC", L"iaStorSV", L"iaStorV", L"msahci"}) {
        const std::wstring strKey = strServices + pszDriver + L"\\StartOverride";
        if (m_pHive->KeyExists(strKey) == ERROR_SUCCESS && m_pHive->DeleteTree(strKey) != ERROR_SUCCESS)
            GetObjectLog()->Write("%s: StartOverride of %s not removed", ZX_LOC, EditorText(pszDriver).c_str());
    }
    return UnloadHive(true) ? BCD_RESET_DONE : BCD_RESET_WRITE_FAILED;
}
