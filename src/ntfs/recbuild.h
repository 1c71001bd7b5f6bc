// Rebuilding one file record: a walk over a record's own attributes that
// tells the end marker from damage, and an image that takes the record's
// header and then attribute after attribute, copied or re-encoded, ready to
// be written with its update sequence applied. The engines that move file
// data (resize, quick move, copy with resize) rebuild every record they
// change with these.
#pragma once

#include <cstdint>
#include <vector>

// The attributes of one record image (update sequence undone), base record
// only: the attribute list is not followed.
class CAttrWalk {
public:
    enum Step { Attribute, End, Damaged };

    CAttrWalk(const uint8_t* pRecord, uint32_t nRecordSize);
    // The next attribute in *ppAttr; End at the end marker; Damaged when the
    // header is unsound or an attribute does not lie inside bytes in use
    // (a record that cannot be walked must not be rewritten).
    Step Next(const uint8_t** ppAttr);

private:
    const uint8_t* m_pRecord;
    uint32_t m_nLimit;
    uint32_t m_nCursor;
    bool m_bBroken;
};

// Layout of the rebuilt record: the header up to the first attribute is
// taken from the record as read; attributes follow in the order appended;
// then the end marker FF FF FF FF 00 00 00 00. Bytes in use counts every
// attribute appended, even one that no longer fits, so that Fits() tells the
// caller the record overflowed.
class CRecordImage {
public:
    // Starts from the header of pRecord (update sequence undone).
    bool Start(const uint8_t* pRecord, uint32_t nRecordSize);
    // Appends nLen bytes when they fit behind what the image holds; they are
    // counted either way.
    void Append(const uint8_t* pAttr, uint32_t nLen);
    // Appends the end marker (when it fits) and counts its 8 bytes.
    void End();
    uint32_t BytesInUse() const { return m_nUsed; }
    bool Fits() const { return m_nUsed <= m_Image.size(); }
    // Would an attribute of nLen bytes still fit behind the image?
    bool HasRoomFor(uint32_t nLen) const { return m_nUsed + nLen <= m_Image.size(); }
    const std::vector<uint8_t>& Image() const { return m_Image; }
    // The record as it goes to disk: bytes in use set and the update
    // sequence applied. False when it does not fit or the header is unsound.
    bool ToDisk(std::vector<uint8_t>& out) const;

private:
    std::vector<uint8_t> m_Image;
    uint32_t m_nUsed = 0;
};
