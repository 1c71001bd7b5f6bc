#include "ntfs/ntfslabel.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/report/logfile.h"
#include "ntfs/mft.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

namespace {
constexpr int64_t kVolumeRecord = 3;
constexpr uint32_t kRecNextAttrId = 40;
} // namespace

bool CNtfsLabel::GetLabel(wchar_t* pBuf, uint32_t nBufBytes)
{
    Mft mft;
    MftFile rec;
    if (!ReadSystemRecord(mft, m_nDiskIndex, m_nStartSector, INVALID_HANDLE_VALUE, 0, 1, kVolumeRecord, rec,
                          {"Read the FILE_Volume file record failed.", nullptr}))
        return false;
    rec.SetBaseOnly();
    const uint8_t* a = rec.FindAttribute(kAttrVolumeName);
    if (!a || !AttrIsResident(a)) {
        GetObjectLog()->Write("%s: The $VOLUME_NAME attribute be not found in FILE_Volume.", ZX_LOC);
        return false;
    }
    std::wstring label = Utf16ToWide(AttrValue(a), AttrValueLength(a) / 2);
    size_t nCapacity = nBufBytes / sizeof(wchar_t);
    if (pBuf && nCapacity)
        std::memset(pBuf, 0, nCapacity * sizeof(wchar_t));
    if (!pBuf || nCapacity < label.size() + 1) {
        GetObjectLog()->Write("%s: Don't enough buffer to hold label.", ZX_LOC);
        return false;
    }
    std::memcpy(pBuf, label.c_str(), (label.size() + 1) * sizeof(wchar_t));
    return true;
}

bool CNtfsLabel::SetLabel(const wchar_t* pszLabel)
{
    std::string value = WideToUtf16(pszLabel ? pszLabel : L"");
    if (value.size() / 2 > kNtfsMaxLabelUnits) {
        GetObjectLog()->Write("%s: The label has %u characters; NTFS keeps at most %u.", ZX_LOC,
                              static_cast<unsigned>(value.size() / 2), kNtfsMaxLabelUnits);
        return false;
    }
    const uint32_t n = static_cast<uint32_t>(GetFileRecordSize(m_nDiskIndex, m_nStartSector, INVALID_HANDLE_VALUE));
    Mft mft;
    MftFile rec;
    if (!ReadSystemRecord(mft, m_nDiskIndex, m_nStartSector, INVALID_HANDLE_VALUE, 0, 1, kVolumeRecord, rec,
                          {"Read the FILE_Volume file record failed.", nullptr}))
        return false;
    if (!rec.IsValid() || static_cast<uint32_t>(rec.GetRecordSize()) != n) {
        GetObjectLog()->Write("%s: The FILE_Volume file record is invalid.", ZX_LOC);
        return false;
    }
    rec.SetBaseOnly();
    std::vector<uint8_t> img(rec.GetRecord(), rec.GetRecord() + n);
    const uint32_t nUsed = Rd32(img.data() + kRecBytesInUse);

    // Where $VOLUME_NAME is, or where it belongs (attributes are kept in type
    // order): a record without one gets one inserted, so that the volume's own
    // version, flags and other attributes stay as they are.
    uint32_t nAt = 0, nOldLen = 0;
    uint16_t nId = 0;
    bool bFound = false;
    for (const uint8_t* a = rec.FirstAttribute(); a; a = rec.NextAttribute()) {
        uint32_t nType = Rd32(a + kAttrType);
        if (nType == kAttrVolumeName) {
            nAt = static_cast<uint32_t>(a - rec.GetRecord());
            nOldLen = Rd32(a + kAttrLength);
            nId = Rd16(a + kAttrId);
            bFound = true;
            break;
        }
        if (nType > kAttrVolumeName) {
            nAt = static_cast<uint32_t>(a - rec.GetRecord());
            break;
        }
    }
    if (!bFound && nAt == 0) {
        // No attribute of a higher type: insert before the end marker.
        uint32_t nOff = Rd16(img.data() + kRecFirstAttr);
        while (nOff + 8 <= nUsed && Rd32(img.data() + nOff) != kAttrEnd && IsSaneAttribute(img.data(), nOff, nUsed))
            nOff += Rd32(img.data() + nOff + kAttrLength);
        if (nOff + 8 > nUsed || Rd32(img.data() + nOff) != kAttrEnd) {
            GetObjectLog()->Write("%s: The $VOLUME_NAME attribute be not found in FILE_Volume.", ZX_LOC);
            return false;
        }
        nAt = nOff;
    }
    if (!bFound) {
        nId = Rd16(img.data() + kRecNextAttrId);
        Wr16(img.data() + kRecNextAttrId, static_cast<uint16_t>(nId + 1));
    }

    const uint32_t nValLen = static_cast<uint32_t>(value.size());
    const uint32_t nNewLen = nValLen == 0 ? kResidentHeader : ((nValLen + 31) & ~7u);
    const uint32_t nNewUsed = nUsed - nOldLen + nNewLen;
    if (nNewUsed > n) {
        GetObjectLog()->Write("%s: The label does not fit the FILE_Volume record.", ZX_LOC);
        return false;
    }
    std::vector<uint8_t> attr(nNewLen, 0);
    Wr32(attr.data() + kAttrType, kAttrVolumeName);
    Wr32(attr.data() + kAttrLength, nNewLen);
    Wr16(attr.data() + kAttrNameOffset, static_cast<uint16_t>(kResidentHeader));
    Wr16(attr.data() + kAttrId, nId);
    Wr32(attr.data() + kAttrValueLength, nValLen);
    Wr16(attr.data() + kAttrValueOffset, static_cast<uint16_t>(kResidentHeader));
    std::memcpy(attr.data() + kResidentHeader, value.data(), nValLen);

    std::vector<uint8_t> out(img);
    std::memcpy(out.data() + nAt, attr.data(), nNewLen);
    std::memcpy(out.data() + nAt + nNewLen, img.data() + nAt + nOldLen, nUsed - nAt - nOldLen);
    if (nUsed > nNewUsed)
        std::memset(out.data() + nNewUsed, 0, nUsed - nNewUsed);
    Wr32(out.data() + kRecBytesInUse, nNewUsed);
    // The update sequence words at the stride ends are restored in "out";
    // protecting the image puts them back.
    if (!ApplyFixup(out.data(), static_cast<int32_t>(n))) {
        GetObjectLog()->Write("%s: Failed to set label.", ZX_LOC);
        return false;
    }
    if (!mft.WriteMetafileRecord(kVolumeRecord, out.data(), n, 0)) {
        GetObjectLog()->Write("%s: Write NTFS label failed.", ZX_LOC);
        return false;
    }
    if (!mft.WriteMetafileRecord(kVolumeRecord, out.data(), n, 1)) {
        GetObjectLog()->Write("%s: Write NTFS label to MftMirr failed.", ZX_LOC);
        return false;
    }
    return true;
}
