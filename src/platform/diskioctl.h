// Disk and volume control codes, their structures, the file-open constants and
// the error codes that the device layer speaks. Windows takes them from the SDK
// headers; on Linux the subset we use is defined here with the SDK's values and
// layouts, so an answer built by the image backend reads the same in both builds.
#pragma once

#include <cstdint>

#include "platform/win.h"

#ifndef _WIN32

typedef BYTE BOOLEAN;

#define ZX_CTL_CODE(dev, fn, method, access) \
    ((DWORD)(((dev) << 16) | ((access) << 14) | ((fn) << 2) | (method)))

// File access, sharing, creation and seek constants.
#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#endif
#ifndef FILE_SHARE_READ
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#endif
#ifndef CREATE_NEW
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#endif
#ifndef FILE_ATTRIBUTE_NORMAL
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#endif
#ifndef FILE_FLAG_NO_BUFFERING
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#endif
#ifndef FILE_BEGIN
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#endif
#ifndef INVALID_SET_FILE_POINTER
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#endif

// Error codes.
#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0u
#endif
#ifndef ERROR_INVALID_FUNCTION
#define ERROR_INVALID_FUNCTION 1u
#endif
#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2u
#endif
#ifndef ERROR_PATH_NOT_FOUND
#define ERROR_PATH_NOT_FOUND 3u
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5u
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6u
#endif
#ifndef ERROR_NOT_ENOUGH_MEMORY
#define ERROR_NOT_ENOUGH_MEMORY 8u
#endif
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13u
#endif
#ifndef ERROR_WRITE_PROTECT
#define ERROR_WRITE_PROTECT 19u
#endif
#ifndef ERROR_NOT_READY
#define ERROR_NOT_READY 21u
#endif
#ifndef ERROR_CRC
#define ERROR_CRC 23u
#endif
#ifndef ERROR_SECTOR_NOT_FOUND
#define ERROR_SECTOR_NOT_FOUND 27u
#endif
#ifndef ERROR_WRITE_FAULT
#define ERROR_WRITE_FAULT 29u
#endif
#ifndef ERROR_READ_FAULT
#define ERROR_READ_FAULT 30u
#endif
#ifndef ERROR_SHARING_VIOLATION
#define ERROR_SHARING_VIOLATION 32u
#endif
#ifndef ERROR_HANDLE_EOF
#define ERROR_HANDLE_EOF 38u
#endif
#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50u
#endif
#ifndef ERROR_FILE_EXISTS
#define ERROR_FILE_EXISTS 80u
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87u
#endif
#ifndef ERROR_INSUFFICIENT_BUFFER
#define ERROR_INSUFFICIENT_BUFFER 122u
#endif
#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131u
#endif
#ifndef ERROR_ALREADY_EXISTS
#define ERROR_ALREADY_EXISTS 183u
#endif
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234u
#endif
#ifndef ERROR_IO_DEVICE
#define ERROR_IO_DEVICE 1117u
#endif

// Control codes (device type 7 disk, 0x2D storage, 9 file system, 'V' volume).
#define IOCTL_DISK_GET_DRIVE_GEOMETRY ZX_CTL_CODE(7, 0x00, 0, 0)
#define IOCTL_DISK_GET_PARTITION_INFO ZX_CTL_CODE(7, 0x01, 0, 1)
#define IOCTL_DISK_SET_PARTITION_INFO ZX_CTL_CODE(7, 0x02, 0, 3)
#define IOCTL_DISK_GET_DRIVE_LAYOUT ZX_CTL_CODE(7, 0x03, 0, 1)
#define IOCTL_DISK_SET_DRIVE_LAYOUT ZX_CTL_CODE(7, 0x04, 0, 3)
#define IOCTL_DISK_IS_WRITABLE ZX_CTL_CODE(7, 0x09, 0, 0)
#define IOCTL_DISK_GET_PARTITION_INFO_EX ZX_CTL_CODE(7, 0x12, 0, 0)
#define IOCTL_DISK_GET_DRIVE_LAYOUT_EX ZX_CTL_CODE(7, 0x14, 0, 0)
#define IOCTL_DISK_SET_DRIVE_LAYOUT_EX ZX_CTL_CODE(7, 0x15, 0, 3)
#define IOCTL_DISK_CREATE_DISK ZX_CTL_CODE(7, 0x16, 0, 3)
#define IOCTL_DISK_GET_LENGTH_INFO ZX_CTL_CODE(7, 0x17, 0, 1)
#define IOCTL_DISK_GET_DRIVE_GEOMETRY_EX ZX_CTL_CODE(7, 0x28, 0, 0)
#define IOCTL_DISK_GROW_PARTITION ZX_CTL_CODE(7, 0x34, 0, 3)
#define IOCTL_DISK_UPDATE_PROPERTIES ZX_CTL_CODE(7, 0x50, 0, 0)
#define IOCTL_STORAGE_QUERY_PROPERTY ZX_CTL_CODE(0x2D, 0x500, 0, 0)
#define IOCTL_STORAGE_GET_DEVICE_NUMBER ZX_CTL_CODE(0x2D, 0x420, 0, 0)
#define FILE_DEVICE_DISK 7u
#define SMART_GET_VERSION ZX_CTL_CODE(7, 0x20, 0, 1)
#define SMART_SEND_DRIVE_COMMAND ZX_CTL_CODE(7, 0x21, 0, 3)
#define SMART_RCV_DRIVE_DATA ZX_CTL_CODE(7, 0x22, 0, 3)
#define FSCTL_LOCK_VOLUME ZX_CTL_CODE(9, 6, 0, 0)
#define FSCTL_UNLOCK_VOLUME ZX_CTL_CODE(9, 7, 0, 0)
#define FSCTL_DISMOUNT_VOLUME ZX_CTL_CODE(9, 8, 0, 0)
#define FSCTL_GET_NTFS_VOLUME_DATA ZX_CTL_CODE(9, 25, 0, 0)
#define FSCTL_ALLOW_EXTENDED_DASD_IO ZX_CTL_CODE(9, 32, 3, 0)
#define FSCTL_EXTEND_VOLUME ZX_CTL_CODE(9, 60, 0, 0)
#define IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS ZX_CTL_CODE(0x56, 0, 0, 0)
#define IOCTL_VOLUME_ONLINE ZX_CTL_CODE(0x56, 2, 0, 3)

enum MEDIA_TYPE : int32_t {
    Unknown = 0,
    F5_1Pt2_512 = 1,
    F3_1Pt44_512 = 2,
    RemovableMedia = 11,
    FixedMedia = 12,
};

struct DISK_GEOMETRY {
    LARGE_INTEGER Cylinders;
    MEDIA_TYPE MediaType;
    DWORD TracksPerCylinder;
    DWORD SectorsPerTrack;
    DWORD BytesPerSector;
};

struct DISK_GEOMETRY_EX {
    DISK_GEOMETRY Geometry;
    LARGE_INTEGER DiskSize;
    BYTE Data[1];
};

struct STORAGE_DEVICE_NUMBER {
    DWORD DeviceType;
    DWORD DeviceNumber;
    DWORD PartitionNumber;  // 0: the whole disk
};

struct GET_LENGTH_INFORMATION {
    LARGE_INTEGER Length;
};

enum STORAGE_PROPERTY_ID : int32_t {
    StorageDeviceProperty = 0,
    StorageAdapterProperty = 1,
    StorageDeviceProtocolSpecificProperty = 50,
};
enum STORAGE_QUERY_TYPE : int32_t { PropertyStandardQuery = 0, PropertyExistsQuery = 1 };

struct STORAGE_PROPERTY_QUERY {
    STORAGE_PROPERTY_ID PropertyId;
    STORAGE_QUERY_TYPE QueryType;
    BYTE AdditionalParameters[1];
};

enum STORAGE_BUS_TYPE : int32_t {
    BusTypeUnknown = 0x00,
    BusTypeScsi = 0x01,
    BusTypeAtapi = 0x02,
    BusTypeAta = 0x03,
    BusType1394 = 0x04,
    BusTypeSsa = 0x05,
    BusTypeFibre = 0x06,
    BusTypeUsb = 0x07,
    BusTypeRAID = 0x08,
    BusTypeiScsi = 0x09,
    BusTypeSas = 0x0A,
    BusTypeSata = 0x0B,
    BusTypeSd = 0x0C,
    BusTypeMmc = 0x0D,
    BusTypeVirtual = 0x0E,
    BusTypeFileBackedVirtual = 0x0F,
    BusTypeSpaces = 0x10,
    BusTypeNvme = 0x11,
};

struct STORAGE_DEVICE_DESCRIPTOR {
    DWORD Version;
    DWORD Size;
    BYTE DeviceType;
    BYTE DeviceTypeModifier;
    BOOLEAN RemovableMedia;
    BOOLEAN CommandQueueing;
    DWORD VendorIdOffset;
    DWORD ProductIdOffset;
    DWORD ProductRevisionOffset;
    DWORD SerialNumberOffset;
    STORAGE_BUS_TYPE BusType;
    DWORD RawPropertiesLength;
    BYTE RawDeviceProperties[1];
};

// The drive's own commands through the SMART control codes (byte-packed, as
// the SDK declares them).
#define ID_CMD 0xEC
#define SMART_CMD 0xB0
#define READ_ATTRIBUTES 0xD0
#define READ_THRESHOLDS 0xD1
#define RETURN_SMART_STATUS 0xDA
#define SMART_CYL_LOW 0x4F
#define SMART_CYL_HI 0xC2
#define CAP_SMART_CMD 4u

#pragma pack(push, 1)
struct GETVERSIONINPARAMS {
    BYTE bVersion;
    BYTE bRevision;
    BYTE bReserved;
    BYTE bIDEDeviceMap;
    DWORD fCapabilities;
    DWORD dwReserved[4];
};

struct IDEREGS {
    BYTE bFeaturesReg;
    BYTE bSectorCountReg;
    BYTE bSectorNumberReg;
    BYTE bCylLowReg;
    BYTE bCylHighReg;
    BYTE bDriveHeadReg;
    BYTE bCommandReg;
    BYTE bReserved;
};

struct SENDCMDINPARAMS {
    DWORD cBufferSize;
    IDEREGS irDriveRegs;
    BYTE bDriveNumber;
    BYTE bReserved[3];
    DWORD dwReserved[4];
    BYTE bBuffer[1];
};

struct DRIVERSTATUS {
    BYTE bDriverError;
    BYTE bIDEError;
    BYTE bReserved[2];
    DWORD dwReserved[2];
};

struct SENDCMDOUTPARAMS {
    DWORD cBufferSize;
    DRIVERSTATUS DriverStatus;
    BYTE bBuffer[1];
};
#pragma pack(pop)

// A protocol's own data through the storage-property query (the NVMe logs).
enum STORAGE_PROTOCOL_TYPE : int32_t { ProtocolTypeUnknown = 0, ProtocolTypeScsi, ProtocolTypeAta, ProtocolTypeNvme };
enum STORAGE_PROTOCOL_NVME_DATA_TYPE : int32_t {
    NVMeDataTypeUnknown = 0,
    NVMeDataTypeIdentify,
    NVMeDataTypeLogPage,
    NVMeDataTypeFeature,
};

struct STORAGE_PROTOCOL_SPECIFIC_DATA {
    STORAGE_PROTOCOL_TYPE ProtocolType;
    DWORD DataType;
    DWORD ProtocolDataRequestValue;
    DWORD ProtocolDataRequestSubValue;
    DWORD ProtocolDataOffset;   // from the start of this structure
    DWORD ProtocolDataLength;
    DWORD FixedProtocolReturnData;
    DWORD ProtocolDataRequestSubValue2;
    DWORD ProtocolDataRequestSubValue3;
    DWORD ProtocolDataRequestSubValue4;
};

struct STORAGE_PROTOCOL_DATA_DESCRIPTOR {
    DWORD Version;
    DWORD Size;
    STORAGE_PROTOCOL_SPECIFIC_DATA ProtocolSpecificData;
};

struct PARTITION_INFORMATION {
    LARGE_INTEGER StartingOffset;
    LARGE_INTEGER PartitionLength;
    DWORD HiddenSectors;
    DWORD PartitionNumber;
    BYTE PartitionType;
    BOOLEAN BootIndicator;
    BOOLEAN RecognizedPartition;
    BOOLEAN RewritePartition;
};

struct DRIVE_LAYOUT_INFORMATION {
    DWORD PartitionCount;
    DWORD Signature;
    PARTITION_INFORMATION PartitionEntry[1];
};

struct DISK_GROW_PARTITION {
    DWORD PartitionNumber;
    LARGE_INTEGER BytesToGrow;   // negative: shrink
};

enum PARTITION_STYLE : int32_t {
    PARTITION_STYLE_MBR = 0,
    PARTITION_STYLE_GPT = 1,
    PARTITION_STYLE_RAW = 2,
};

struct PARTITION_INFORMATION_MBR {
    BYTE PartitionType;
    BOOLEAN BootIndicator;
    BOOLEAN RecognizedPartition;
    DWORD HiddenSectors;
};

// Name holds UTF-16 code units, as on Windows (wchar_t is wider on Linux).
struct PARTITION_INFORMATION_GPT {
    GUID PartitionType;
    GUID PartitionId;
    DWORD64 Attributes;
    uint16_t Name[36];
};

struct PARTITION_INFORMATION_EX {
    PARTITION_STYLE PartitionStyle;
    LARGE_INTEGER StartingOffset;
    LARGE_INTEGER PartitionLength;
    DWORD PartitionNumber;
    BOOLEAN RewritePartition;
    union {
        PARTITION_INFORMATION_MBR Mbr;
        PARTITION_INFORMATION_GPT Gpt;
    };
};

struct DRIVE_LAYOUT_INFORMATION_MBR {
    DWORD Signature;
};

struct DRIVE_LAYOUT_INFORMATION_GPT {
    GUID DiskId;
    LARGE_INTEGER StartingUsableOffset;
    LARGE_INTEGER UsableLength;
    DWORD MaxPartitionCount;
};

struct DRIVE_LAYOUT_INFORMATION_EX {
    DWORD PartitionStyle;
    DWORD PartitionCount;
    union {
        DRIVE_LAYOUT_INFORMATION_MBR Mbr;
        DRIVE_LAYOUT_INFORMATION_GPT Gpt;
    };
    PARTITION_INFORMATION_EX PartitionEntry[1];
};

struct DISK_EXTENT {
    DWORD DiskNumber;
    LARGE_INTEGER StartingOffset;
    LARGE_INTEGER ExtentLength;
};

struct VOLUME_DISK_EXTENTS {
    DWORD NumberOfDiskExtents;
    DISK_EXTENT Extents[1];
};

#endif // !_WIN32

// The disk-attributes query of Windows 7 and later (the SDK headers of this
// machine's cross compiler lack it).
#ifndef DISK_ATTRIBUTE_OFFLINE
#define IOCTL_DISK_GET_DISK_ATTRIBUTES ((DWORD)((7u << 16) | (0x3Cu << 2)))
#define DISK_ATTRIBUTE_OFFLINE 0x0000000000000001ull
#define DISK_ATTRIBUTE_READ_ONLY 0x0000000000000002ull
struct GET_DISK_ATTRIBUTES {
    DWORD Version;        // the structure's size
    DWORD Reserved1;
    uint64_t Attributes;  // DISK_ATTRIBUTE_*
};
#endif

// Both builds must agree with the Windows layouts the engine parses.
static_assert(sizeof(DISK_GEOMETRY) == 24, "DISK_GEOMETRY layout");
static_assert(sizeof(STORAGE_DEVICE_DESCRIPTOR) == 40, "STORAGE_DEVICE_DESCRIPTOR layout");
static_assert(sizeof(PARTITION_INFORMATION) == 32, "PARTITION_INFORMATION layout");
static_assert(sizeof(DRIVE_LAYOUT_INFORMATION) == 40, "DRIVE_LAYOUT_INFORMATION layout");
static_assert(sizeof(PARTITION_INFORMATION_EX) == 144, "PARTITION_INFORMATION_EX layout");
static_assert(sizeof(DRIVE_LAYOUT_INFORMATION_EX) == 192, "DRIVE_LAYOUT_INFORMATION_EX layout");
static_assert(sizeof(VOLUME_DISK_EXTENTS) == 32, "VOLUME_DISK_EXTENTS layout");
static_assert(sizeof(GET_DISK_ATTRIBUTES) == 16, "GET_DISK_ATTRIBUTES layout");
static_assert(sizeof(GETVERSIONINPARAMS) == 24, "GETVERSIONINPARAMS layout");
static_assert(sizeof(SENDCMDINPARAMS) == 33 && sizeof(SENDCMDOUTPARAMS) == 17, "SMART command layouts");
static_assert(sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA) == 40 && sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR) == 48,
              "protocol data layouts");

// The NVMe health information log page (the SDK keeps the number in nvme.h).
constexpr DWORD kNvmeLogPageHealthInfo = 2;
