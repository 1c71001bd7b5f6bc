// A BCD store's objects and elements over the hive layer (platform/hive.h):
// a store file opened with PlatOpenHiveFile, or on Windows the system's own
// store opened with PlatOpenLiveTree. Keys are those of the store's root:
//   Objects\{GUID}                          one object
//   Objects\{GUID}\Description, "Type"      REG_DWORD object type
//   Objects\{GUID}\Elements\{type}, "Element"  one element's value
//
// Results are flags; the hive layer's code of the last failure is kept for
// the caller (LastError). Nothing is logged here: the callers report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "baselib/bcdvalue.h"
#include "platform/hive.h"

namespace NQBASE_STATIC {

// The boot manager object.
extern const wchar_t* const BCD_BOOTMGR;  // {9dea862c-5cdd-4e70-acc1-f32b344d4795}

constexpr uint32_t BCD_ELEM_BOOTMGR_DISPLAY_ORDER = 0x24000001;
constexpr uint32_t BCD_ELEM_BOOTMGR_BOOT_SEQUENCE = 0x24000002;
constexpr uint32_t BCD_ELEM_BOOTMGR_DEFAULT = 0x23000003;
constexpr uint32_t BCD_ELEM_BOOTMGR_RESUME = 0x23000006;
constexpr uint32_t BCD_ELEM_BOOTMGR_TIMEOUT = 0x25000004;

// Which WinPE loader form to build: the first with the {bootloadersettings}
// inheritance and winload from system32, the second with detecthal and
// winload from system32\boot.
enum class BcdPeForm { First, Second };

// Where an existing loader is to boot from, by partition identifiers.
struct BcdRepointRequest {
    // The style of the disk the firmware starts from: winload.exe for MBR, winload.efi for GPT.
    bool bBootIsMbr = true;
    // The partition Windows is on; for a ramdisk, the partition of the WIM file.
    BcdPartitionId target;
    // Ramdisk repoints: the WIM file, and the SDI file on its partition.
    std::wstring strFilePath;
    BcdPartitionId sdiPartition;
    std::wstring strSdiPath;
};

// The entry a caller wants built or repaired, with its partitions named by
// volume device names ("\Device\HarddiskVolume3").
struct BcdEntryRequest {
    // The volume that holds the store: its disk's style chooses the BIOS or UEFI loader.
    std::wstring strBootVolume;
    std::wstring strDescription;
    // Windows' volume, or the volume of the WIM file, disk image or legacy loader.
    std::wstring strTargetVolume;
    std::wstring strFilePath;
    // A ramdisk's SDI file (only read where a ramdisk is built).
    std::wstring strSdiVolume;
    std::wstring strSdiPath;
};

// The request with its volumes turned into partition identifiers; the SDI
// volume only when one is named. False when a named volume is not found.
bool ResolveEntryRequest(const BcdEntryRequest& request, BcdRepointRequest* pResolved);

// Where a ramdisk loader's WIM and SDI files lie.
struct BcdRamdiskSource {
    BcdPartitionId wimPartition;
    std::wstring strWimPath;
    BcdPartitionId sdiPartition;
    std::wstring strSdiPath;
};

class BcdControl {
public:
    explicit BcdControl(IPlatHive* pStore) : m_pStore(pStore) {}

    LONG LastError() const { return m_nLastError; }

    // Boot manager settings. "Object" is a GUID text in braces.
    bool SetTimeout(uint64_t nSeconds);
    bool AddToDisplayOrder(const std::wstring& strObject, bool bAtFront);
    bool RemoveFromDisplayOrder(const std::wstring& strObject);
    bool ClearDisplayOrder();
    bool GetDisplayOrder(std::vector<std::wstring>* pObjects);
    bool IsInDisplayOrder(const std::wstring& strObject);
    bool SetDefault(const std::wstring& strObject);
    bool GetDefault(std::wstring* pObject);
    bool SetResumeObject(const std::wstring& strObject);
    bool GetResumeObject(std::wstring* pObject);
    bool ClearBootSequence();
    bool SetBootMgrDevice(const BcdPartitionId& partition);

    // New objects. Each makes a fresh identifier, the object's key tree and its
    // values; on any failure the half-made object is deleted again and false
    // returned. pId receives the new object's identifier.
    //
    // OS loader whose device is the partition (Windows in \windows there); the
    // loader application follows the partition's style. Its resume-object
    // element is created empty for the caller to set.
    bool CreateOsLoader(const std::wstring& strDescription, const BcdPartitionId& target, BcdObjectId* pId);
    // OS loader whose device is found at boot inside a disk-image file on the partition.
    bool CreateLocateLoader(const std::wstring& strDescription, const BcdPartitionId& imagePartition,
                            const std::wstring& strImagePath, BcdObjectId* pId);
    // Resume-from-hibernation object of the Windows on the partition.
    bool CreateResumeObject(const BcdPartitionId& target, BcdObjectId* pId);
    // Legacy loader (ntldr and kin) at a path on the partition.
    bool CreateLegacyLoader(const std::wstring& strDescription, const BcdPartitionId& target,
                            const std::wstring& strLoaderPath, BcdObjectId* pId);
    // Ramdisk options naming the SDI file on its partition.
    bool CreateRamdiskOptionsObject(const BcdPartitionId& sdiPartition, const std::wstring& strSdiPath, BcdObjectId* pId);
    // WinPE loader booting a WIM file in a ramdisk described by the options
    // object; bBootIsMbr chooses the BIOS or UEFI loader application.
    bool CreatePeLoaderObject(BcdPeForm form, bool bBootIsMbr, const std::wstring& strDescription,
                              const BcdPartitionId& wimPartition, const std::wstring& strWimPath,
                              const BcdObjectId& options, BcdObjectId* pId);

    // Links and devices of existing objects.
    // The object's resume object (23000003), a 256-byte zero-padded text.
    bool SetObjectResume(const std::wstring& strObject, const std::wstring& strResume);
    // The object's device and OS device (11000001, then 21000001), created when missing.
    bool SetObjectDevices(const std::wstring& strObject, const BcdPartitionId& partition);
    // The object's recovery sequence (14000008) and recovery enabled (16000009);
    // an object without an Elements key gets nothing.
    bool SetRecovery(const std::wstring& strObject, const std::wstring& strRecovery);

    // 1 when the boot manager's device names the volume, 0 when not, -1 when it cannot be read.
    int IsBootMgrOnVolume(const BcdPartitionId& volume);
    // Makes a loader on the volume the default: the default itself when its two
    // devices are one value naming the volume (listed at the front when it was
    // not listed), else the first listed entry that is. 1 when one is in place,
    // 0 when none was found, -1 when the display order cannot be read.
    int SelectDefaultOnVolume(const BcdPartitionId& volume);

    // The description values and the standard settings objects (resume-loader,
    // EMS, bad-memory) that a new store lacks; objects that exist are left
    // alone. False when nothing at all could be written.
    bool InitStoreObjects(bool bFirmware);

    // What follows a move of a partition that holds Windows or is the system
    // partition: a fresh OS loader for it (with its resume object, linked)
    // as the default and the only displayed entry; the boot manager's device
    // set to it when it is the system partition.
    bool AfterPartitionMove(const BcdPartitionId& moved, bool bHoldsWindows, bool bIsSystem, BcdObjectId* pLoader);

    // Loader readers and repairs. An element is only rewritten where its key
    // exists; a repoint checks all the keys it writes before it writes one.
    // True when the object's winpe (26000022) or detecthal (26000010) element is the byte 1.
    bool IsWinPeLoader(const std::wstring& strObject);
    bool IsDetectHalSet(const std::wstring& strObject);
    // The first object of the default loader's recovery sequence (14000008).
    bool GetDefaultRecoveryObject(BcdObjectId* pId);
    // Device and OS device := the target partition; path := winload for the boot disk's style.
    bool RepointLoaderToPartition(const std::wstring& strObject, const BcdRepointRequest& request);
    // A new ramdisk options object for the SDI file; device and OS device :=
    // the WIM file in a ramdisk; path := winload in a 1024-byte field. The
    // new options object goes again when the loader cannot be rewritten.
    bool RepointLoaderToRamdisk(const std::wstring& strObject, const BcdRepointRequest& request,
                                BcdObjectId* pOptions = nullptr);
    // The WIM file from the object's ramdisk device and the SDI file from the options object it names.
    bool ReadRamdiskSource(const std::wstring& strObject, BcdRamdiskSource* pSource);
    // The SDI half, from the options object's 31000003 and 32000004.
    bool ReadRamdiskOptions(const std::wstring& strOptions, BcdRamdiskSource* pSource);
    // The default loader repointed by its kind: an OS loader without detecthal
    // to the partition, a WinPE loader with detecthal to the ramdisk; legacy
    // and boot-sector entries, and a loader with detecthal but not WinPE,
    // stay as they are (true). False for no default or an object of another type.
    bool RepointDefaultEntry(const BcdRepointRequest& request);
    // The default loader's recovery loader repointed to a new ramdisk.
    bool RepointRecoveryToRamdisk(const BcdRepointRequest& request);
    // Where the recovery loader's WIM and SDI files lie.
    bool GetRecoverySource(BcdRamdiskSource* pSource);
    // The partition that holds the recovery loader's WIM file.
    bool GetRecoveryDevice(BcdPartitionId* pPartition);

    // The forms that name partitions by volume device names: each finds the
    // volumes first and changes nothing when one is not found.
    bool SetBootMgrDeviceByVolume(const std::wstring& strVolume);
    int IsBootMgrOnVolume(const std::wstring& strVolume);
    int SelectDefaultOnVolume(const std::wstring& strVolume);
    bool CreateOsLoaderEntryForPartition(const BcdEntryRequest& request, BcdObjectId* pId);
    bool CreateLocateLoaderEntryForPartition(const BcdEntryRequest& request, BcdObjectId* pId);
    bool CreateLegacyLoaderEntryForPartition(const BcdEntryRequest& request, BcdObjectId* pId);
    bool CreateResumeEntryForPartition(const BcdEntryRequest& request, BcdObjectId* pId);
    bool RepointDefaultEntry(const BcdEntryRequest& request);
    bool RepointRecoveryToRamdisk(const BcdEntryRequest& request);
    // The boot manager's resume object's device and OS device := the target
    // volume (both keys must exist).
    bool SetResumeDevice(const BcdEntryRequest& request);
    bool SetResumeDevice(const BcdPartitionId& partition);

    // One element's raw value ("Element") of an object; false when missing.
    bool GetElement(const std::wstring& strObject, uint32_t nElement, PlatHiveValue* pValue);

    // One element of a new object.
    struct Element {
        uint32_t nType;
        uint32_t nRegType;  // PLAT_REG_NONE: the key is made without a value
        std::vector<uint8_t> data;
    };
    // A new object of the type with exactly these elements, under a fresh
    // identifier; a half-made object is deleted again.
    bool CreateObject(uint32_t nObjectType, const std::vector<Element>& elements, BcdObjectId* pId);

private:

    bool Check(LONG nErr);
    bool SetElement(const std::wstring& strObject, uint32_t nElement, bool bCreate, uint32_t nRegType,
                    const std::vector<uint8_t>& data);
    bool SetFixedText(uint32_t nElement, const std::wstring& strObject);
    bool GetFixedText(uint32_t nElement, std::wstring* pObject);
    bool WriteDisplayOrder(const std::vector<std::wstring>& objects, bool bCreate);
    bool CreateOsLoaderObject(const std::vector<uint8_t>& device, bool bBootFolder, bool bMbr,
                              const std::vector<uint8_t>& description, BcdObjectId* pId);
    bool CreateObjectAt(const std::wstring& strObject, uint32_t nObjectType, const std::vector<Element>& elements);
    bool ReadFlagElement(const std::wstring& strObject, uint32_t nElement);
    bool ElementsExist(const std::wstring& strObject, const std::vector<uint32_t>& elements);
    bool ReadTwinDevices(const std::wstring& strObject, std::vector<uint8_t>* pDevice);

    IPlatHive* m_pStore;
    LONG m_nLastError = ERROR_SUCCESS;
};

// Key paths of the store.
std::wstring BcdObjectKey(const std::wstring& strObject);
std::wstring BcdElementKey(const std::wstring& strObject, uint32_t nElement);

}  // namespace NQBASE_STATIC
