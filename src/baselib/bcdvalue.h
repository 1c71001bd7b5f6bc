// The values of a BCD store's elements, byte for byte as the boot manager
// reads them at the next start: the device values (a partition, a ramdisk
// loaded from a WIM file, a locate device inside a disk-image file), the
// element and object type numbers, object identifiers.
//
// Device value = 16-byte GUID of an options object (zero for none), then a
// device descriptor. Every descriptor, and every one nested in it, starts
// with a 16-byte header: kind (0 block device, 6 partition, 8 locate),
// flags, size of the descriptor with all it holds, 0.
//
// Partition descriptor (72 bytes):
//   0  header: 6, 0, 72, 0
//   16 MBR: the partition's byte offset (64-bit) and 8 zero bytes; GPT: the partition's unique GUID
//   32 0 (a local hard disk)
//   36 style: 1 MBR, 0 GPT
//   40 MBR: the disk signature and 12 zero bytes; GPT: the disk GUID
//   56 16 zero bytes
//
// Ramdisk device (142 + 2n bytes, n = UTF-16 units of the WIM path):
//   0   options object GUID      16  header 0, flags 1, 126 + 2n, 0
//   32  block kind 3 (ramdisk)   36  20 zero bytes
//   56  file-path record: version 1, length 86 + 2n, path kind 5
//   68  partition descriptor     140 the path, UTF-16LE, NUL-terminated
//
// Locate device (192 + 2n bytes):
//   0   zero GUID                16  header 8, 0, 176 + 2n, 0
//   32  locate kind 0 (by element), 36 element 0x12000002, 40 distance 30 to the parent
//   44  an empty UTF-16 string
//   46  parent header 0, 0, 146 + 2n, 0; 62 block kind 6 (virtual disk); 66 20 zero bytes
//   86  backing-file header 0, 0, 106 + 2n, 0; 102 block kind 5 (file)
//   106 file-path record: version 1, length 86 + 2n, path kind 5
//   118 partition descriptor     190 the path, UTF-16LE, NUL-terminated
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace NQBASE_STATIC {

// Element types the builders and readers use.
constexpr uint32_t BCD_ELEM_DEVICE = 0x11000001;
constexpr uint32_t BCD_ELEM_PATH = 0x12000002;
constexpr uint32_t BCD_ELEM_DESCRIPTION = 0x12000004;
constexpr uint32_t BCD_ELEM_INHERIT = 0x14000006;
constexpr uint32_t BCD_ELEM_RECOVERY_SEQUENCE = 0x14000008;
constexpr uint32_t BCD_ELEM_OS_DEVICE = 0x21000001;
constexpr uint32_t BCD_ELEM_SYSTEM_ROOT = 0x22000002;
constexpr uint32_t BCD_ELEM_RESUME_OBJECT = 0x23000003;
constexpr uint32_t BCD_ELEM_NX = 0x25000020;
constexpr uint32_t BCD_ELEM_RESUME_FLAG = 0x26000006;
constexpr uint32_t BCD_ELEM_DETECT_HAL = 0x26000010;
constexpr uint32_t BCD_ELEM_WINPE = 0x26000022;
constexpr uint32_t BCD_ELEM_RAMDISK_SDI_DEVICE = 0x31000003;
constexpr uint32_t BCD_ELEM_RAMDISK_SDI_PATH = 0x32000004;
constexpr uint32_t BCD_ELEM_PE_FLAG = 0x46000010;
constexpr uint32_t BCD_ELEM_RECOVERY_ENABLED = 0x16000009;
constexpr uint32_t BCD_ELEM_BOOT_EMS = 0x16000020;

// Object types written.
constexpr uint32_t BCD_OBJ_OS_LOADER = 0x10200003;
constexpr uint32_t BCD_OBJ_RESUME = 0x10200004;
constexpr uint32_t BCD_OBJ_LEGACY_LOADER = 0x10300006;
constexpr uint32_t BCD_OBJ_BOOT_SECTOR = 0x10400008;
constexpr uint32_t BCD_OBJ_DEVICE_OPTIONS = 0x30000000;
constexpr uint32_t BCD_OBJ_INHERITED_RESUME = 0x20200004;
constexpr uint32_t BCD_OBJ_INHERITED_ANY = 0x20100000;

// The inherited settings objects, by their published GUIDs.
extern const wchar_t* const BCD_BOOTLOADER_SETTINGS;  // {6efb52bf-1766-41db-a6b3-0ee5eff72bd7}
extern const wchar_t* const BCD_RESUMELOADER_SETTINGS;  // {1afa9c49-16ab-4a5c-901b-212802da9460}
extern const wchar_t* const BCD_GLOBAL_SETTINGS;  // {7ea2e1ac-2e61-4728-aaa3-896d9d0a9f0e}
extern const wchar_t* const BCD_EMS_SETTINGS;  // {0ce4991b-e6b3-4b16-b23c-5e0d9250e5d9}
extern const wchar_t* const BCD_BADMEMORY_SETTINGS;  // {5189b25c-5558-4bf2-bca4-289b11bd29e2}

constexpr size_t BCD_PARTITION_DESCRIPTOR_SIZE = 72;
constexpr size_t BCD_PARTITION_DEVICE_SIZE = 88;
// Offsets in a partition device value (the descriptor's fields moved by 16).
constexpr size_t BCD_PARTDEV_ID = 32;
constexpr size_t BCD_PARTDEV_STYLE = 52;
constexpr size_t BCD_PARTDEV_DISK = 56;
// Where a ramdisk value's partition descriptor and path lie.
constexpr size_t BCD_RAMDISK_PARTITION = 68;
constexpr size_t BCD_RAMDISK_PATH = 140;
constexpr size_t BCD_LOCATE_PARTITION = 118;
constexpr size_t BCD_LOCATE_PATH = 190;

// A partition named by its identifiers.
struct BcdPartitionId {
    bool isMbr = false;
    uint64_t nByteOffset = 0;     // MBR
    uint32_t nSignature = 0;      // MBR
    uint8_t partGuid[16] = {};    // GPT: the partition's unique GUID
    uint8_t diskGuid[16] = {};    // GPT
};

// An object's GUID and its text in braces.
struct BcdObjectId {
    uint8_t guid[16] = {};
    std::wstring strText;
};

// A new object identifier (a fresh GUID and its text); false when no GUID could be made.
bool NewObjectId(BcdObjectId* pId);
// Identifier texts (and other names the store compares) equal but for letter case.
bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b);
// The text half into the GUID half; false for a text that is not a GUID in braces.
bool ParseObjectIdText(BcdObjectId* pId);

// The 72-byte partition descriptor of a partition, at pDesc.
void PutPartitionDescriptor(uint8_t* pDesc, const BcdPartitionId& id);
// The partition a descriptor names; false when its header is not a partition's or its style neither MBR nor GPT.
bool GetPartitionDescriptor(const uint8_t* pDesc, BcdPartitionId* pId);

// Device values.
std::vector<uint8_t> EncodePartitionDevice(const BcdPartitionId& id);
std::vector<uint8_t> EncodeRamdiskDevice(const uint8_t* pOptionsGuid, const BcdPartitionId& id, const std::wstring& strWimPath);
std::vector<uint8_t> EncodeLocateDevice(const BcdPartitionId& id, const std::wstring& strImagePath);

// Reading device values back; false for a value of another kind, a length that
// disagrees with its size fields, or a path without its NUL.
bool DecodePartitionDevice(const std::vector<uint8_t>& value, BcdPartitionId* pId);
bool DecodeRamdiskDevice(const std::vector<uint8_t>& value, uint8_t* pOptionsGuid, BcdPartitionId* pId,
                         std::wstring* pWimPath);

// Whether an 88-byte partition device value names the volume whose identifiers
// are given: MBR by disk signature and byte offset, GPT by disk GUID and
// partition GUID. A value of another length names nothing.
bool DeviceDesignates(const std::vector<uint8_t>& value, const BcdPartitionId& volume);

// Element values of the other formats.
std::vector<uint8_t> EncodeText(const std::wstring& str, bool bWithNul);
// The text cut to fit a field of nBytes (NUL included) and zero-padded to it.
std::vector<uint8_t> EncodeTextField(const std::wstring& str, size_t nBytes);
// A multi-string of the texts: each with its NUL, and a closing NUL.
std::vector<uint8_t> EncodeMultiString(const std::vector<std::wstring>& texts);
// The texts up to the first empty one; with nMaxStart, no text that would
// start at that character or later.
std::vector<std::wstring> DecodeMultiString(const std::vector<uint8_t>& value, size_t nMaxStart = SIZE_MAX);
std::vector<uint8_t> EncodeInteger(uint64_t n);
std::vector<uint8_t> EncodeBoolean(bool b);

// An element key's name: the type in 8 hexadecimal digits.
std::wstring ElementKeyName(uint32_t nElement);

}  // namespace NQBASE_STATIC
