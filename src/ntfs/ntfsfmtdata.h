// The images a new NTFS volume starts from: the boot area, the 27 system
// file records, $AttrDef, $UpCase, the root directory's index block and
// security descriptor, and $Secure:$SDS. The formatter patches positions,
// sizes, times, the label and the serial number into copies of them.
//
// They are built once, on first use, from the on-disk format; nothing here is
// taken from another formatter or from a Windows volume.
#pragma once

#include <cstdint>

namespace ntfsfmt {

constexpr uint32_t kTemplateRecords = 27;
constexpr uint32_t kTemplateRecordSize = 1024;
constexpr uint32_t kTemplateBytes = kTemplateRecords * kTemplateRecordSize;   // 27648
constexpr uint32_t kFirstReservedRecord = 16;   // records 16..23 stay empty
constexpr uint32_t kLastReservedRecord = 23;
constexpr uint32_t kBootAreaBytes = 8192;
constexpr uint32_t kAttrDefBytes = 2560;
constexpr uint32_t kUpCaseBytes = 131072;
constexpr uint32_t kRootIndexBytes = 4096;
constexpr uint32_t kRootSdBytes = 232;
constexpr uint32_t kSdsBytes = 262396;
constexpr uint32_t kSdsMirrorOffset = 262144;
// Every file of the new volume has this security id: the one descriptor of
// $Secure, which is also the root directory's.
constexpr uint32_t kSecurityId = 0x100;
// The volume's object id, in $Volume and in $Extend\$ObjId.
extern const uint8_t kVolumeObjectId[16];

// Boot sector with boot code that only says the volume cannot start a
// system; the fields that depend on the volume are patched by the formatter.
const uint8_t* BootAreaImage();     // kBootAreaBytes
// Records 0..26 of 1024 bytes, update sequence applied, records 16..23 zero.
const uint8_t* RecordTemplate();    // kTemplateBytes
const uint8_t* AttrDefImage();      // kAttrDefBytes
const uint8_t* UpCaseImage();       // kUpCaseBytes, little-endian 16-bit entries
// "INDX" block of the root directory, update sequence applied.
const uint8_t* RootIndexImage();    // kRootIndexBytes
const uint8_t* RootSdImage();       // kRootSdBytes
const uint8_t* SdsImage();          // kSdsBytes

// A free file record of nSize bytes (not in use, no attributes), update
// sequence applied: what every record slot of the new $MFT that holds no
// system file contains, so that readers meet valid records only.
void FormatEmptyRecord(uint8_t* pRecord, uint32_t nSize, uint32_t nNumber);

// Upper case of one UTF-16 code unit, from the same runs as UpCaseImage.
uint16_t UpCaseUnit(uint16_t nUnit);
// The security-hash of $Secure's $SDH index over a descriptor.
uint32_t SecurityHash(const uint8_t* pSd, uint32_t nBytes);

} // namespace ntfsfmt
