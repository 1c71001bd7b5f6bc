/*
 * Checks file record images, converts them between their on-disk and in-memory forms, and walks
 * their attributes. Attach keeps a copy with the update sequence undone, and GetProtectedImage
 * applies it again to another copy for writing. FirstAttribute chooses between a plain walk over
 * the base record and one that continues through the extension records, and NextAttribute goes on
 * with the same choice. Both walks share one cursor, so an object can run a single walk at a time,
 * and the search and count methods restart it.
 */
#include "ntfs/mftfile.h"

#include <cstring>
#include <new>

#include "engine/report/logfile.h"
#include "ntfs/attrlist.h"
#include "ntfs/mft.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

namespace {

// The update sequence protects blocks of 512 bytes, also on disks with larger sectors.
constexpr uint32_t kStride = 512;
// Bounds the loops that count or search attributes, whatever the records contain.
constexpr uint32_t kMaxAttributes = 1001;

// Header checks shared by every test of a record image.
bool HeaderIsSound(const uint8_t* p, int32_t nLength)
{
    if (nLength < 1024 || nLength > static_cast<int32_t>(kMaxRecordSize) || nLength % kStride != 0)
        return false;
    if (std::memcmp(p, "FILE", 4) != 0)
        return false;
    uint32_t nUsaOff = Rd16(p + kRecUsaOffset);
    uint32_t nUsaCount = Rd16(p + kRecUsaCount);
    uint32_t nAlloc = Rd32(p + kRecAllocated);
    uint32_t nUsed = Rd32(p + kRecBytesInUse);
    // The count includes the sequence number itself plus one word per stride, so a 1024-byte
    // record needs 3. Zero is ruled out first because subtracting 1 from it would wrap.
    if (nUsaCount == 0 || nUsaCount - 1 != nAlloc / kStride || nAlloc != static_cast<uint32_t>(nLength) ||
        nAlloc < nUsed)
        return false;
    // The update sequence must lie in the first stride, before its check word.
    if ((nUsaOff & 1) != 0 || nUsaOff < 8 || nUsaOff + 2 * nUsaCount > kStride - 2)
        return false;
    uint32_t nFirst = Rd16(p + kRecFirstAttr);
    // Attributes may not overlap the update sequence. With offset 48 and count 3 it ends at 54, so
    // a first attribute at 56 passes.
    return nFirst >= nUsaOff + 2 * nUsaCount && nFirst < nUsed;
}

// Raw is the on-disk form, with the sequence number at the end of each stride. Restored means the
// saved words are back in place. Damaged fits neither form.
enum class UsaState { Raw, Restored, Damaged };

// Call this after HeaderIsSound has passed: a count of 0 would wrap nStrides, and the offsets are
// read without further checks.
UsaState GetUsaState(const uint8_t* p)
{
    uint32_t nUsaOff = Rd16(p + kRecUsaOffset);
    uint32_t nStrides = Rd16(p + kRecUsaCount) - 1u;
    uint16_t nUsn = Rd16(p + nUsaOff);
    bool bRaw = true, bRestored = true;
    for (uint32_t i = 0; i < nStrides; ++i) {
        // Stride 0 ends with the word at 510, whose saved value is the first after the sequence
        // number. Stride 1 ends with the word at 1022 and uses the second.
        uint16_t w = Rd16(p + kStride * (i + 1) - 2);
        if (w != nUsn)
            bRaw = false;
        if (w != Rd16(p + nUsaOff + 2 * (i + 1)))
            bRestored = false;
    }
    // Both flags stay true when the saved words equal the sequence number. Raw is then a harmless
    // answer, since undoing writes back the same values.
    if (bRaw)
        return UsaState::Raw;
    return bRestored ? UsaState::Restored : UsaState::Damaged;
}

} // namespace

bool IsValidFileRecord(const uint8_t* pRecord, int32_t nLength)
{
    if (!pRecord || !HeaderIsSound(pRecord, nLength))
        return false;
    return GetUsaState(pRecord) != UsaState::Damaged;
}

bool UnfixupFileRecord(uint8_t* pRecord, int32_t nLength)
{
    if (!pRecord || !HeaderIsSound(pRecord, nLength))
        return false;
    switch (GetUsaState(pRecord)) {
    // Makes a repeated call harmless, so callers need not track which form an image is in.
    case UsaState::Restored:
        return true;
    case UsaState::Damaged:
        // A stride that does not end in the update sequence number was not
        // written with the others (a torn write): the record cannot be trusted.
        return false;
    case UsaState::Raw:
        break;
    }
    return UndoUpdateSequence(pRecord, static_cast<uint32_t>(nLength));
}

bool ApplyFixup(uint8_t* pRecord, int32_t nLength)
{
    if (!pRecord || !HeaderIsSound(pRecord, nLength))
        return false;
    // There is no test of the current form here. The image must have its update sequence undone,
    // because the words now at the stride ends are the ones to be saved.
    return ApplyUpdateSequence(pRecord, static_cast<uint32_t>(nLength));
}

bool ConvertRecordToSectorSize(uint8_t* pDest, const uint8_t* pTemplate, int32_t nTemplateLength,
                               uint32_t nSectorSize)
{
    if (nTemplateLength <= 0 || nSectorSize < static_cast<uint32_t>(nTemplateLength) ||
        nSectorSize > kMaxRecordSize || nSectorSize % kStride != 0) {
        GetObjectLog()->Write("%s: Cannot lay a %d-byte record out for %u-byte sectors.", ZX_LOC, nTemplateLength,
                              nSectorSize);
        return false;
    }
    std::memset(pDest, 0, nSectorSize);
    std::memcpy(pDest, pTemplate, static_cast<size_t>(nTemplateLength));
    // The template is already laid out for this size, so the copy keeps its update sequence as it
    // stands.
    if (nSectorSize == 512)
        return true;
    if (!UnfixupFileRecord(pDest, nTemplateLength)) {
        GetObjectLog()->Write("%s: Unfixup file record failed.", ZX_LOC);
        return false;
    }
    uint32_t nFirst = Rd16(pDest + kRecFirstAttr);
    uint32_t nUsed = Rd32(pDest + kRecBytesInUse);
    uint32_t nUsaOff = Rd16(pDest + kRecUsaOffset);
    // A longer update sequence pushes the attributes back. For 4096 bytes the shift is 16, leaving
    // 24 bytes for 9 words (18 bytes); for 2048 it is 8, leaving 16 bytes for 5 words (10 bytes);
    // for 1024 it is 0 and 8 bytes hold 3 words.
    uint32_t nShift = (nSectorSize / 2048) * 8;
    if (nUsed + nShift > nSectorSize) {
        GetObjectLog()->Write("%s: The record does not fit %u bytes.", ZX_LOC, nSectorSize);
        return false;
    }
    // The attributes are lifted out first because their old and new places overlap, and the area
    // is cleared before they return.
    std::vector<uint8_t> attrs(pDest + nFirst, pDest + nUsed);
    uint32_t nNewFirst = nUsaOff + 8 + nShift;
    // Size, count and offsets must agree before ApplyFixup, whose header check compares them with
    // the new length. For 4096 bytes the count becomes 9.
    Wr32(pDest + kRecAllocated, nSectorSize);
    Wr16(pDest + kRecUsaCount, static_cast<uint16_t>(nSectorSize / kStride + 1));
    Wr16(pDest + kRecFirstAttr, static_cast<uint16_t>(nNewFirst));
    Wr32(pDest + kRecBytesInUse, nUsed + (nNewFirst - nFirst));
    std::memset(pDest + nNewFirst, 0, nSectorSize - nNewFirst);
    std::memcpy(pDest + nNewFirst, attrs.data(), attrs.size());
    // Clears from just after the sequence number up to the new first attribute: 2 + nShift + 6 is
    // the same distance as 8 + nShift. The sequence number of the template is kept.
    std::memset(pDest + nUsaOff + 2, 0, nShift + 6);
    return ApplyFixup(pDest, static_cast<int32_t>(nSectorSize));
}

MftFile::MftFile(uint32_t nDiskIndex, int64_t nStartSector, int16_t nSecPerClus, int32_t nSizeLimit)
    : m_nDiskIndex(nDiskIndex), m_nStartSector(nStartSector), m_nSecPerClus(nSecPerClus), m_nSizeLimit(nSizeLimit)
{
}

MftFile::MftFile(uint32_t nDiskIndex, int64_t nStartSector, int16_t nSecPerClus, int32_t nSizeLimit,
                 const uint8_t* pImage, int32_t nLength)
    : MftFile(nDiskIndex, nStartSector, nSecPerClus, nSizeLimit)
{
    // The result is dropped because a constructor cannot return it; IsValid tells whether the
    // image was good.
    Attach(pImage, nLength, 0, false);
}

MftFile::~MftFile() = default;

// Clears the record and the walk. The volume position, the size limit, the record number and the
// base-only setting survive.
void MftFile::Reset()
{
    m_pRecord.reset();
    m_nRecordSize = 0;
    m_pMft.reset();
    m_FileNumberVtr.clear();
    m_ExtRecord.clear();
    m_bHasAttrList = 0;
    m_nLoadedExt = -1;
    m_bInExtents = 0;
    m_nCursor = 0;
    m_nExtIndex = 0;
}

bool MftFile::Attach(const uint8_t* pImage, int32_t nLength, int64_t nRecordNumber, bool bLoadAttrList)
{
    // This frees the old record before the copy is made, so pImage must not point into this
    // object's own buffer.
    Reset();
    if (!pImage || nLength <= 0)
        return false;
    m_pRecord.reset(new (std::nothrow) uint8_t[static_cast<size_t>(nLength)]);
    if (!m_pRecord) {
        GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
        return false;
    }
    std::memcpy(m_pRecord.get(), pImage, static_cast<size_t>(nLength));
    m_nRecordSize = nLength;
    m_nSizeLimit = nLength;
    m_nRecordNumber = nRecordNumber;
    // Slot 0 holds the base record's number, and extension records follow it. The walk and
    // LoadExtRecord rely on that order.
    m_FileNumberVtr.push_back(nRecordNumber);
    if (!IsValidFileRecord(m_pRecord.get(), nLength))
        return false;
    if (!UnfixupFileRecord(m_pRecord.get(), nLength)) {
        GetObjectLog()->Write("%s: Unfixup file record failed.", ZX_LOC);
        return false;
    }
    return bLoadAttrList ? LoadAttributeList() : true;
}

bool MftFile::IsValid() const
{
    return m_pRecord && IsValidFileRecord(m_pRecord.get(), m_nRecordSize);
}

uint16_t MftFile::GetFlags() const
{
    return m_pRecord && m_nRecordSize >= 48 ? Rd16(m_pRecord.get() + kRecFlags) : 0;
}

uint16_t MftFile::GetSequence() const
{
    return m_pRecord && m_nRecordSize >= 48 ? Rd16(m_pRecord.get() + kRecSequence) : 0;
}

bool MftFile::Clone(MftFile& target) const
{
    // The target is emptied first, so it must be another object than this one.
    target.Reset();
    if (!m_pRecord)
        return false;
    target.m_pRecord.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m_nRecordSize)]);
    if (!target.m_pRecord) {
        GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
        return false;
    }
    std::memcpy(target.m_pRecord.get(), m_pRecord.get(), static_cast<size_t>(m_nRecordSize));
    target.m_nRecordSize = m_nRecordSize;
    target.m_nRecordNumber = m_nRecordNumber;
    target.m_bHasAttrList = m_bHasAttrList;
    // The walk position is copied along with the buffers, so NextAttribute on the target continues
    // where this object stands. The Mft object is not shared; the target opens its own when it
    // needs one.
    target.m_nCursor = m_nCursor;
    target.m_nExtIndex = m_nExtIndex;
    target.m_nDiskIndex = m_nDiskIndex;
    target.m_nStartSector = m_nStartSector;
    target.m_nSecPerClus = m_nSecPerClus;
    target.m_nSizeLimit = m_nSizeLimit;
    target.m_FileNumberVtr = m_FileNumberVtr;
    target.m_ExtRecord = m_ExtRecord;
    target.m_bInExtents = m_bInExtents;
    target.m_nLoadedExt = m_nLoadedExt;
    target.m_bBaseOnly = m_bBaseOnly;
    return true;
}

void MftFile::SetRecordNumber(int64_t nNumber)
{
    m_nRecordNumber = nNumber;
    // Slot 0 must follow the number, since LoadExtRecord uses it to recognise the base record and
    // to check that an extension belongs to it.
    if (!m_FileNumberVtr.empty())
        m_FileNumberVtr[0] = nNumber;
}

bool MftFile::LoadAttributeList()
{
    AttrList list(m_nDiskIndex, m_nStartSector, m_nSecPerClus, INVALID_HANDLE_VALUE);
    if (!list.Init(m_pRecord.get(), m_nRecordSize)) {
        GetObjectLog()->Write("%s: Failed to initialize AttrList.", ZX_LOC);
        return false;
    }
    // A record without an attribute list is the normal case and counts as success, while a list
    // without entries is refused below.
    if (!list.HasAttrList())
        return true;
    int nCount = list.GetCount();
    if (nCount == 0)
        return false;
    m_bHasAttrList = 1;
    for (int i = 0; i < nCount; ++i) {
        const AttrListEntry* e = list.GetEntry(i);
        int64_t n = static_cast<int64_t>(e->nBaseRef & kRecordNumberMask);
        // A record is named once for each attribute it holds, but the walk must visit it once.
        // With base record 40, entries naming 40, 57, 40 and 57 leave 40 and 57. The masks make a
        // number that carries a sequence part compare equal.
        bool bSeen = false;
        for (int64_t m : m_FileNumberVtr)
            bSeen = bSeen || ((static_cast<uint64_t>(m) & kRecordNumberMask) == static_cast<uint64_t>(n));
        if (!bSeen)
            m_FileNumberVtr.push_back(n);
    }
    return true;
}

// One step of a walk over a record image: the attribute at m_nCursor, or
// null with bEnd set at the end marker. A damaged attribute is logged.
uint8_t* MftFile::WalkAt(const uint8_t* pRec, uint32_t nLimit, bool& bEnd)
{
    bEnd = false;
    if (m_nCursor > nLimit || nLimit - m_nCursor < 4) {
        GetObjectLog()->Write("%s: File record %lld has no end marker.", ZX_LOC, static_cast<long long>(m_nLoadedExt));
        return nullptr;
    }
    if (Rd32(pRec + m_nCursor) == kAttrEnd) {
        bEnd = true;
        return nullptr;
    }
    if (!IsSaneAttribute(pRec, m_nCursor, nLimit)) {
        GetObjectLog()->Write("%s: Damaged attribute at offset %u of file record %lld.", ZX_LOC, m_nCursor,
                              static_cast<long long>(m_nLoadedExt));
        return nullptr;
    }
    uint8_t* a = const_cast<uint8_t*>(pRec) + m_nCursor;
    // The cursor moves on before the attribute is returned. If the caller then changes the
    // attribute's length, the next step still uses the old one.
    m_nCursor += Rd32(a + kAttrLength);
    return a;
}

uint8_t* MftFile::BaseWalkNext()
{
    bool bEnd;
    // bEnd is ignored because the plain walk stops in the same way at the end marker and at
    // damage.
    return WalkAt(m_pRecord.get(), Rd32(m_pRecord.get() + kRecBytesInUse), bEnd);
}

uint8_t* MftFile::FirstAttribute()
{
    if (m_FileNumberVtr.empty()) {
        GetObjectLog()->Write("%s: The vector is empty.", ZX_LOC);
        return nullptr;
    }
    if (!IsValid())
        return nullptr;
    m_nLoadedExt = m_FileNumberVtr[0];
    if (!m_bBaseOnly) {
        // The list is read when the walk first needs it. Once extension numbers are known, later
        // walks reuse them.
        if (m_FileNumberVtr.size() == 1 && !LoadAttributeList()) {
            GetObjectLog()->Write("%s: Initialize Attribute List (0x20) failed.", ZX_LOC);
            return nullptr;
        }
        // A list whose entries all name the base record holds nothing beyond
        // it: the plain walk sees every attribute.
        if (m_bHasAttrList && m_FileNumberVtr.size() > 1)
            return ExtFirst();
    }
    m_nCursor = Rd16(m_pRecord.get() + kRecFirstAttr);
    return BaseWalkNext();
}

uint8_t* MftFile::NextAttribute()
{
    if (!m_pRecord)
        return nullptr;
    // This must stay the same test as in FirstAttribute, or the walk would change buffers halfway.
    if (m_bHasAttrList && !m_bBaseOnly && m_FileNumberVtr.size() > 1)
        return ExtNext();
    return BaseWalkNext();
}

bool MftFile::LoadExtRecord(int64_t nNumber)
{
    if (nNumber == m_FileNumberVtr[0]) {
        // The base record is copied too, so the walk reads one buffer throughout. Changes made
        // through attribute pointers of this walk stay in that copy and do not reach m_pRecord or
        // GetProtectedImage.
        m_ExtRecord.assign(m_pRecord.get(), m_pRecord.get() + m_nRecordSize);
        return true;
    }
    // Opened for the first extension record and kept for the others of the same walk; ExtFirst
    // drops it so that a new walk opens $MFT afresh.
    if (!m_pMft) {
        m_pMft = std::make_unique<Mft>();
        if (!m_pMft->Open(m_nDiskIndex, m_nStartSector, 1, 0, INVALID_HANDLE_VALUE)) {
            GetObjectLog()->Write("%s: Initialize $MFT failed.", ZX_LOC);
            m_pMft.reset();
            return false;
        }
    }
    MftFile rec(m_nDiskIndex, m_nStartSector, m_nSecPerClus, m_nRecordSize);
    if (!m_pMft->ReadFileRecord(nNumber, rec, 1)) {
        GetObjectLog()->Write("%s: Failed to read MFT file record.", ZX_LOC);
        return false;
    }
    // The sizes must match because m_nRecordSize bytes are copied from the extension record below.
    if (rec.GetRecordSize() != m_nRecordSize || !rec.IsValid()) {
        GetObjectLog()->Write("%s: The file record invalid.", ZX_LOC);
        return false;
    }
    // An extension record belongs to its base record; a list that points
    // elsewhere is damaged and must not pull in another file's attributes.
    uint64_t nBase = Rd64(rec.GetRecord() + kRecBaseRef) & kRecordNumberMask;
    if (nBase != (static_cast<uint64_t>(m_FileNumberVtr[0]) & kRecordNumberMask) ||
        (rec.GetFlags() & kRecFlagInUse) == 0) {
        GetObjectLog()->Write("%s: File record %lld is not an extension of record %lld.", ZX_LOC,
                              static_cast<long long>(nNumber), static_cast<long long>(m_FileNumberVtr[0]));
        return false;
    }
    m_ExtRecord.assign(rec.GetRecord(), rec.GetRecord() + m_nRecordSize);
    return true;
}

uint8_t* MftFile::ExtFirst()
{
    m_bInExtents = 0;
    m_nExtIndex = 0;
    m_pMft.reset();
    if (!LoadExtRecord(m_FileNumberVtr[0]))
        return nullptr;
    m_nLoadedExt = m_FileNumberVtr[0];
    m_nCursor = Rd16(m_ExtRecord.data() + kRecFirstAttr);
    bool bEnd;
    uint8_t* a = WalkAt(m_ExtRecord.data(), Rd32(m_ExtRecord.data() + kRecBytesInUse), bEnd);
    // Slot 0 is in hand, so the extension phase will begin at slot 1.
    if (a)
        m_nExtIndex = 1;
    return a;
}

uint8_t* MftFile::ExtNext()
{
    if (m_ExtRecord.empty())
        return nullptr;
    if (m_nCursor >= static_cast<uint32_t>(m_nSizeLimit)) {
        GetObjectLog()->Write("%s: This file record is invalid!", ZX_LOC);
        return nullptr;
    }
    bool bEnd = false;
    // The first phase finishes the base record. Damage ends the walk here, while the end marker
    // switches to the extension records.
    if (!m_bInExtents) {
        uint8_t* a = WalkAt(m_ExtRecord.data(), Rd32(m_ExtRecord.data() + kRecBytesInUse), bEnd);
        if (a || !bEnd)
            return a;
        m_bInExtents = 1;
    }
    for (;;) {
        if (m_nExtIndex >= m_FileNumberVtr.size())
            return nullptr;
        int64_t n = m_FileNumberVtr[m_nExtIndex];
        // A record is loaded when the walk arrives at it, not at each call. With numbers 40, 57
        // and 58, the index stays at 1 while the attributes of 57 are handed out, moves to 2 at
        // its end marker, and the walk ends when it reaches 3.
        if (n != m_nLoadedExt) {
            if (!LoadExtRecord(n))
                return nullptr;
            m_nLoadedExt = n;
            m_nCursor = Rd16(m_ExtRecord.data() + kRecFirstAttr);
        }
        uint8_t* a = WalkAt(m_ExtRecord.data(), Rd32(m_ExtRecord.data() + kRecBytesInUse), bEnd);
        if (a)
            return a;
        if (!bEnd)
            return nullptr;
        // Going round again passes over an extension record without attributes instead of ending
        // the walk there.
        ++m_nExtIndex;
    }
}

uint8_t* MftFile::FindAttribute(uint32_t nType)
{
    return GetAttribute(nType, 0);
}

uint32_t MftFile::CountAttributes(uint32_t nType)
{
    uint32_t nCount = 0, nSeen = 0;
    // This restarts the shared walk, so calling it inside a FirstAttribute and NextAttribute loop
    // loses that loop's place.
    for (uint8_t* a = FirstAttribute(); a && nSeen < kMaxAttributes; a = NextAttribute(), ++nSeen) {
        if (Rd32(a + kAttrType) == nType)
            ++nCount;
    }
    return nCount;
}

uint8_t* MftFile::GetAttribute(uint32_t nType, uint32_t n)
{
    uint32_t nSeen = 0;
    for (uint8_t* a = FirstAttribute(); a && nSeen < kMaxAttributes; a = NextAttribute(), ++nSeen) {
        if (Rd32(a + kAttrType) == nType) {
            // n counts from 0 among attributes of this type, so n = 1 returns the second. The walk
            // rests just behind the result, and NextAttribute can continue from there.
            if (n == 0)
                return a;
            --n;
        }
    }
    return nullptr;
}

bool MftFile::GetProtectedImage(uint8_t* pBuf, int32_t nLength) const
{
    // The length must match exactly, as the whole base record is copied. Extension records are not
    // part of the image.
    if (!m_pRecord || nLength != m_nRecordSize) {
        GetObjectLog()->Write("%s: The size of the file record is not right.", ZX_LOC);
        return false;
    }
    std::memcpy(pBuf, m_pRecord.get(), static_cast<size_t>(nLength));
    // Working on the copy leaves the object's own record undone, so its attributes can still be
    // read.
    return ApplyFixup(pBuf, nLength);
}
