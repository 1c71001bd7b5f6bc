// On-disk constants and small helpers shared by the NTFS engine's files.
// Everything on disk is little-endian; every read goes through Rd16/Rd32/Rd64
// (the little-endian family under short names) so that unaligned fields are
// safe on every host.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"
#include "ondisk/lebytes.h"

namespace ntfs {

// The engine's short names for the little-endian family of ondisk/lebytes.h.
inline constexpr auto& Rd16 = GetLe16;
inline constexpr auto& Rd32 = GetLe32;
inline constexpr auto& Rd64 = GetLe64;
inline constexpr auto& Wr16 = PutLe16;
inline constexpr auto& Wr32 = PutLe32;
inline constexpr auto& Wr64 = PutLe64;

// FILE record header:
//   0 "FILE" | 4 update sequence offset (u16) | 6 update sequence count (u16)
//   8 $LogFile sequence number (u64) | 16 sequence number (u16) | 18 link count (u16)
//   20 first attribute offset (u16) | 22 flags (u16: 1 in use, 2 directory)
//   24 bytes in use (u32) | 28 allocated size (u32) | 32 base record reference (u64)
//   40 next attribute id (u16) | 44 record number (u32)
constexpr uint32_t kRecMagic = 0;
constexpr uint32_t kRecUsaOffset = 4;
constexpr uint32_t kRecUsaCount = 6;
constexpr uint32_t kRecSequence = 16;
constexpr uint32_t kRecFirstAttr = 20;
constexpr uint32_t kRecFlags = 22;
constexpr uint32_t kRecBytesInUse = 24;
constexpr uint32_t kRecAllocated = 28;
constexpr uint32_t kRecBaseRef = 32;
constexpr uint32_t kRecNumber = 44;
constexpr uint16_t kRecFlagInUse = 0x0001;
constexpr uint16_t kRecFlagDirectory = 0x0002;

// Attribute header, common part:
//   0 type (u32; 0xFFFFFFFF ends the list) | 4 length (u32) | 8 non-resident (u8)
//   9 name length in UTF-16 units (u8) | 10 name offset (u16) | 12 flags (u16) | 14 id (u16)
// resident:     16 value length (u32) | 20 value offset (u16)
// non-resident: 16 first VCN (u64) | 24 last VCN (u64) | 32 mapping-pairs offset (u16)
//               40 allocated size | 48 data size | 56 initialized size (u64 each)
constexpr uint32_t kAttrType = 0;
constexpr uint32_t kAttrLength = 4;
constexpr uint32_t kAttrNonResident = 8;
constexpr uint32_t kAttrNameLength = 9;
constexpr uint32_t kAttrNameOffset = 10;
constexpr uint32_t kAttrId = 14;
constexpr uint32_t kAttrValueLength = 16;
constexpr uint32_t kAttrValueOffset = 20;
constexpr uint32_t kAttrFirstVcn = 16;
constexpr uint32_t kAttrLastVcn = 24;
constexpr uint32_t kAttrMappingPairs = 32;
constexpr uint32_t kAttrAllocatedSize = 40;
constexpr uint32_t kAttrDataSize = 48;
constexpr uint32_t kAttrInitializedSize = 56;
constexpr uint32_t kResidentHeader = 24;
constexpr uint32_t kNonResidentHeader = 64;
constexpr uint32_t kAttrEnd = 0xFFFFFFFF;

constexpr uint32_t kAttrStandardInfo = 0x10;
constexpr uint32_t kAttrAttributeList = 0x20;
constexpr uint32_t kAttrFileName = 0x30;
constexpr uint32_t kAttrVolumeName = 0x60;
constexpr uint32_t kAttrVolumeInfo = 0x70;
constexpr uint32_t kAttrData = 0x80;
constexpr uint32_t kAttrIndexRoot = 0x90;
constexpr uint32_t kAttrIndexAlloc = 0xA0;
constexpr uint32_t kAttrBitmap = 0xB0;

// Largest file record the engine handles; record buffers are this size.
constexpr uint32_t kMaxRecordSize = 16384;
// Low 48 bits of a file reference are the record number.
constexpr uint64_t kRecordNumberMask = 0x0000FFFFFFFFFFFFull;

// Checks one attribute header at nOff of a record image whose attributes end
// at nLimit (bytes in use): the header and its whole length lie inside, the
// length is 8-aligned and large enough for its form, and the name, the
// resident value or the mapping pairs lie inside the attribute. The end
// marker is not an attribute: test for it before calling.
inline bool IsSaneAttribute(const uint8_t* pRec, uint32_t nOff, uint32_t nLimit)
{
    if (nOff > nLimit || nLimit - nOff < 16)
        return false;
    const uint8_t* a = pRec + nOff;
    uint32_t nLen = Rd32(a + kAttrLength);
    if (nLen < kResidentHeader || (nLen & 7) != 0 || nLen > nLimit - nOff)
        return false;
    uint32_t nNameEnd = Rd16(a + kAttrNameOffset) + 2u * a[kAttrNameLength];
    if (a[kAttrNameLength] != 0 && nNameEnd > nLen)
        return false;
    if (a[kAttrNonResident] == 0) {
        uint32_t nValOff = Rd16(a + kAttrValueOffset);
        uint32_t nValLen = Rd32(a + kAttrValueLength);
        return nValOff <= nLen && nValLen <= nLen - nValOff;
    }
    if (nLen < kNonResidentHeader)
        return false;
    return Rd16(a + kAttrMappingPairs) <= nLen;
}

// Resident value of a checked attribute.
inline const uint8_t* AttrValue(const uint8_t* pAttr) { return pAttr + Rd16(pAttr + kAttrValueOffset); }
inline uint32_t AttrValueLength(const uint8_t* pAttr) { return Rd32(pAttr + kAttrValueLength); }
inline bool AttrIsResident(const uint8_t* pAttr) { return pAttr[kAttrNonResident] == 0; }

// UTF-16LE bytes <-> wide text. wchar_t is 4 bytes on Linux, so pairs are
// joined there; on Windows the units are kept as they are.
std::wstring Utf16ToWide(const uint8_t* p, size_t nUnits);
std::string WideToUtf16(const std::wstring& s);   // bytes, little-endian

// An open disk for one call: a lent volume handle is used as it is and never
// closed; otherwise the disk is opened by number and closed with the object.
class DiskRef {
public:
    DiskRef(uint32_t nDisk, HANDLE hVolume)
    {
        if (hVolume != INVALID_HANDLE_VALUE && hVolume != nullptr)
            m_h = hVolume;
        else {
            m_own = CDiskHandle::Open(nDisk);
            m_h = m_own.Get();
        }
    }
    bool Ok() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    HANDLE Get() const { return m_h; }

private:
    CDiskHandle m_own;
    HANDLE m_h;
};

// Whether a handle argument names a lent volume (anything but -1 / null).
inline bool IsLentHandle(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }

} // namespace ntfs
