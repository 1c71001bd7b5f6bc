#include "ntfs/recbuild.h"

#include <cstring>

#include "ntfs/mftfile.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

namespace {
const uint8_t kEndMarker[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
} // namespace

CAttrWalk::CAttrWalk(const uint8_t* pRecord, uint32_t nRecordSize)
    : m_pRecord(pRecord), m_nLimit(0), m_nCursor(0), m_bBroken(true)
{
    if (!pRecord || nRecordSize < 48 || nRecordSize > kMaxRecordSize)
        return;
    m_nLimit = Rd32(pRecord + kRecBytesInUse);
    m_nCursor = Rd16(pRecord + kRecFirstAttr);
    m_bBroken = m_nLimit > nRecordSize || m_nCursor >= m_nLimit;
}

CAttrWalk::Step CAttrWalk::Next(const uint8_t** ppAttr)
{
    *ppAttr = nullptr;
    if (m_bBroken || m_nLimit - m_nCursor < 4)
        return Damaged;
    if (Rd32(m_pRecord + m_nCursor) == kAttrEnd)
        return End;
    if (!IsSaneAttribute(m_pRecord, m_nCursor, m_nLimit)) {
        m_bBroken = true;
        return Damaged;
    }
    *ppAttr = m_pRecord + m_nCursor;
    m_nCursor += Rd32(*ppAttr + kAttrLength);
    return Attribute;
}

bool CRecordImage::Start(const uint8_t* pRecord, uint32_t nRecordSize)
{
    m_Image.assign(nRecordSize, 0);
    m_nUsed = 0;
    if (!pRecord || nRecordSize < 48)
        return false;
    const uint32_t nFirst = Rd16(pRecord + kRecFirstAttr);
    if (nFirst < 48 || nFirst >= nRecordSize)
        return false;
    std::memcpy(m_Image.data(), pRecord, nFirst);
    m_nUsed = nFirst;
    return true;
}

void CRecordImage::Append(const uint8_t* pAttr, uint32_t nLen)
{
    if (HasRoomFor(nLen))
        std::memcpy(m_Image.data() + m_nUsed, pAttr, nLen);
    m_nUsed += nLen;
}

void CRecordImage::End()
{
    Append(kEndMarker, sizeof(kEndMarker));
}

bool CRecordImage::ToDisk(std::vector<uint8_t>& out) const
{
    if (!Fits())
        return false;
    out = m_Image;
    Wr32(out.data() + kRecBytesInUse, m_nUsed);
    return ApplyFixup(out.data(), static_cast<int32_t>(out.size()));
}
