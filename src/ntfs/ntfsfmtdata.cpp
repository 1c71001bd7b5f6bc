#include "ntfs/ntfsfmtdata.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ondisk/bootsig.h"
#include "ntfs/mftfile.h"
#include "ntfs/ntfsdefs.h"
#include "ondisk/upcasetable.h"

using namespace ntfs;

namespace ntfsfmt {

const uint8_t kVolumeObjectId[16] = {0x5A, 0x58, 0x4E, 0x54, 0x46, 0x53, 0x4F, 0x49,
                                     0x44, 0x8A, 0x11, 0x2E, 0x7C, 0x3D, 0x90, 0x01};

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kUsn = 1;

// File attribute bits of $STANDARD_INFORMATION and $FILE_NAME.
constexpr uint32_t kFaHidden = 0x02;
constexpr uint32_t kFaSystem = 0x04;
constexpr uint32_t kFaArchive = 0x20;
constexpr uint32_t kFaDupIndex = 0x10000000;       // a directory: it has an $I30 index
constexpr uint32_t kFaDupViewIndex = 0x20000000;   // it has a view index
constexpr uint32_t kFaMeta = kFaHidden | kFaSystem;

// Attribute types beyond those the read side names.
constexpr uint32_t kAttrObjectId = 0x40;
constexpr uint32_t kAttrSecurity = 0x50;

// Collation rules of index roots.
constexpr uint32_t kCollateFileName = 0x01;
constexpr uint32_t kCollateULong = 0x10;
constexpr uint32_t kCollateSid = 0x11;
constexpr uint32_t kCollateSecurityHash = 0x12;
constexpr uint32_t kCollateULongs = 0x13;

// Index entry flags.
constexpr uint16_t kIeSubnode = 0x01;
constexpr uint16_t kIeLast = 0x02;

constexpr uint16_t kRecDirectory = 0x03;   // in use, directory
constexpr uint16_t kRecViewIndex = 0x09;   // in use, view index
constexpr uint16_t kRecExtendView = 0x0D;  // in use, in $Extend, view index

constexpr uint64_t kRootRecord = 5;
constexpr uint64_t kExtendRecord = 11;

void Put16(Bytes& b, size_t off, uint16_t v) { Wr16(b.data() + off, v); }
void Put32(Bytes& b, size_t off, uint32_t v) { Wr32(b.data() + off, v); }
void Put64(Bytes& b, size_t off, uint64_t v) { Wr64(b.data() + off, v); }
size_t Align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

Bytes Utf16(const std::u16string& s)
{
    Bytes b(2 * s.size());
    for (size_t i = 0; i < s.size(); ++i)
        Put16(b, 2 * i, static_cast<uint16_t>(s[i]));
    return b;
}

// Sequence numbers of the system records; references carry them.
uint16_t SeqOf(uint64_t nRecord) { return nRecord == 0 || nRecord > 15 ? 1 : static_cast<uint16_t>(nRecord); }
uint64_t Ref(uint64_t nRecord) { return nRecord | (static_cast<uint64_t>(SeqOf(nRecord)) << 48); }

// ---- security descriptor -------------------------------------------------
// Self-relative: 0 revision, 1 pad, 2 control, 4 owner offset, 8 group offset,
// 12 SACL offset, 16 DACL offset. SID: revision, count, 6-byte authority
// (big-endian), 32-bit sub-authorities. ACE: type, flags, size, mask, SID.

Bytes Sid(uint8_t nAuthority, std::initializer_list<uint32_t> subs)
{
    Bytes b(8 + 4 * subs.size(), 0);
    b[0] = 1;
    b[1] = static_cast<uint8_t>(subs.size());
    b[7] = nAuthority;
    size_t off = 8;
    for (uint32_t s : subs) {
        Put32(b, off, s);
        off += 4;
    }
    return b;
}

Bytes Ace(uint8_t nFlags, uint32_t nMask, const Bytes& sid)
{
    Bytes b(8, 0);
    b[0] = 0;   // access allowed
    b[1] = nFlags;
    Put16(b, 2, static_cast<uint16_t>(8 + sid.size()));
    Put32(b, 4, nMask);
    Append(b, sid);
    return b;
}

// The root directory's descriptor, used for every file of the new volume:
// owner and group Administrators; full control for Administrators and SYSTEM,
// change for authenticated users, read for Users, full control of their own
// files for creators; everything inherited by the files and folders below.
Bytes BuildRootSd()
{
    const Bytes admins = Sid(5, {32, 544});
    const Bytes users = Sid(5, {32, 545});
    const Bytes system = Sid(5, {18});
    const Bytes authUsers = Sid(5, {11});
    const Bytes creator = Sid(3, {0});
    constexpr uint8_t kInheritOnly = 0x0B;   // object inherit, container inherit, inherit only
    constexpr uint8_t kInherit = 0x03;
    constexpr uint32_t kFull = 0x001F01FF, kGenericAll = 0x10000000, kModify = 0x001301BF;
    constexpr uint32_t kGenericChange = 0xE0010000, kReadExecute = 0x001200A9;
    std::vector<Bytes> aces = {
        Ace(0, kFull, admins),          Ace(kInheritOnly, kGenericAll, admins),
        Ace(0, kFull, system),          Ace(kInheritOnly, kGenericAll, system),
        Ace(0, kModify, authUsers),     Ace(kInheritOnly, kGenericChange, authUsers),
        Ace(kInherit, kReadExecute, users), Ace(kInheritOnly, kGenericAll, creator),
    };
    Bytes acl(8, 0);
    for (const Bytes& a : aces)
        Append(acl, a);
    acl[0] = 2;
    Put16(acl, 2, static_cast<uint16_t>(acl.size()));
    Put16(acl, 4, static_cast<uint16_t>(aces.size()));

    Bytes sd(20, 0);
    sd[0] = 1;
    Put16(sd, 2, 0x8004);   // self-relative, DACL present
    Put32(sd, 4, 20);
    Append(sd, admins);
    Put32(sd, 8, static_cast<uint32_t>(sd.size()));
    Append(sd, admins);
    Put32(sd, 16, static_cast<uint32_t>(sd.size()));
    Append(sd, acl);
    return sd;
}

// $SDS: one entry per descriptor (20-byte header: hash, security id, offset
// in the stream, length with header), entries 16-byte aligned, in 256 KiB
// blocks each followed by its mirror copy.
Bytes SdsEntry(const Bytes& sd)
{
    Bytes e(20, 0);
    Put32(e, 0, SecurityHash(sd.data(), static_cast<uint32_t>(sd.size())));
    Put32(e, 4, kSecurityId);
    Put64(e, 8, 0);
    Put32(e, 16, static_cast<uint32_t>(20 + sd.size()));
    Append(e, sd);
    return e;
}

// ---- attributes -----------------------------------------------------------

Bytes ResidentAttr(uint32_t nType, const std::u16string& name, const Bytes& value, bool bIndexed = false)
{
    const size_t nValOff = Align8(kResidentHeader + 2 * name.size());
    Bytes a(Align8(nValOff + value.size()), 0);
    Put32(a, kAttrType, nType);
    Put32(a, kAttrLength, static_cast<uint32_t>(a.size()));
    a[kAttrNameLength] = static_cast<uint8_t>(name.size());
    Put16(a, kAttrNameOffset, kResidentHeader);
    Put32(a, kAttrValueLength, static_cast<uint32_t>(value.size()));
    Put16(a, kAttrValueOffset, static_cast<uint16_t>(nValOff));
    a[22] = bIndexed ? 1 : 0;
    const Bytes n = Utf16(name);
    std::copy(n.begin(), n.end(), a.begin() + kResidentHeader);
    std::copy(value.begin(), value.end(), a.begin() + static_cast<std::ptrdiff_t>(nValOff));
    return a;
}

// A non-resident attribute with room for a short run list; the formatter
// fills in the run and the sizes.
Bytes NonResidentAttr(uint32_t nType, const std::u16string& name)
{
    const size_t nPairs = Align8(kNonResidentHeader + 2 * name.size());
    Bytes a(nPairs + 8, 0);
    Put32(a, kAttrType, nType);
    Put32(a, kAttrLength, static_cast<uint32_t>(a.size()));
    a[kAttrNonResident] = 1;
    a[kAttrNameLength] = static_cast<uint8_t>(name.size());
    Put16(a, kAttrNameOffset, kNonResidentHeader);
    Put16(a, kAttrMappingPairs, static_cast<uint16_t>(nPairs));
    const Bytes n = Utf16(name);
    std::copy(n.begin(), n.end(), a.begin() + kNonResidentHeader);
    return a;
}

// $STANDARD_INFORMATION: 0..31 four times, 32 file attributes, 36 maximum
// versions, 40 version, 44 class id, 48 owner id, 52 security id, 56 quota
// charged, 64 update sequence number.
Bytes StandardInfo(uint32_t nAttrs)
{
    Bytes v(72, 0);
    Put32(v, 32, nAttrs);
    Put32(v, 52, kSecurityId);
    return v;
}

// $FILE_NAME: 0 parent reference, 8..39 four times, 40 allocated size,
// 48 data size, 56 file attributes, 60 reparse tag, 64 name length, 65 name
// space (3: Win32 and DOS), 66 name.
Bytes FileName(uint64_t nParent, const std::u16string& name, uint32_t nAttrs)
{
    Bytes v(66, 0);
    Put64(v, 0, Ref(nParent));
    Put32(v, 56, nAttrs);
    v[64] = static_cast<uint8_t>(name.size());
    v[65] = 3;
    Append(v, Utf16(name));
    return v;
}

// ---- indexes ----------------------------------------------------------------
// Entry: 0 file reference (or, in a view index, 0 data offset, 2 data
// length), 8 entry length, 10 key length, 12 flags, 16 key; a node with
// children ends in the child block's VCN.

Bytes FileNameEntry(uint64_t nRecord, const Bytes& key)
{
    Bytes e(Align8(16 + key.size()), 0);
    Put64(e, 0, Ref(nRecord));
    Put16(e, 8, static_cast<uint16_t>(e.size()));
    Put16(e, 10, static_cast<uint16_t>(key.size()));
    std::copy(key.begin(), key.end(), e.begin() + 16);
    return e;
}

Bytes ViewEntry(const Bytes& key, const Bytes& data, size_t nPad = 0)
{
    const size_t nDataOff = 16 + key.size();
    Bytes e(Align8(nDataOff + data.size() + nPad), 0);
    Put16(e, 0, static_cast<uint16_t>(nDataOff));
    Put16(e, 2, static_cast<uint16_t>(data.size()));
    Put16(e, 8, static_cast<uint16_t>(e.size()));
    Put16(e, 10, static_cast<uint16_t>(key.size()));
    std::copy(key.begin(), key.end(), e.begin() + 16);
    std::copy(data.begin(), data.end(), e.begin() + static_cast<std::ptrdiff_t>(nDataOff));
    return e;
}

Bytes EndEntry(bool bSubnode)
{
    Bytes e(bSubnode ? 24 : 16, 0);
    Put16(e, 8, static_cast<uint16_t>(e.size()));
    Put16(e, 12, static_cast<uint16_t>(kIeLast | (bSubnode ? kIeSubnode : 0)));
    return e;
}

// $INDEX_ROOT value: 0 indexed attribute type (0 for a view index),
// 4 collation rule, 8 index block bytes, 12 clusters per index block; then the
// node header (0 entries offset, 4 index length, 8 allocated, 12 flags: 1 the
// entries live in $INDEX_ALLOCATION) and the entries.
Bytes IndexRoot(uint32_t nIndexedType, uint32_t nCollation, const std::vector<Bytes>& entries, bool bLarge)
{
    Bytes v(32, 0);
    Put32(v, 0, nIndexedType);
    Put32(v, 4, nCollation);
    Put32(v, 8, kRootIndexBytes);
    v[12] = 8;
    for (const Bytes& e : entries)
        Append(v, e);
    Append(v, EndEntry(bLarge));
    Put32(v, 16, 16);
    Put32(v, 20, static_cast<uint32_t>(v.size() - 16));
    Put32(v, 24, static_cast<uint32_t>(v.size() - 16));
    v[28] = bLarge ? 1 : 0;
    return v;
}

// ---- records ----------------------------------------------------------------

// The header of a FILE record without attributes: update sequence at 48,
// attributes from the next 8-byte boundary after it. Returns that offset.
uint32_t WriteRecordHeader(uint8_t* p, uint32_t nSize, uint32_t nNumber, uint16_t nSeq, uint16_t nFlags,
                           uint16_t nLinks)
{
    const uint32_t nUsaCount = nSize / 512 + 1;
    const uint32_t nFirst = static_cast<uint32_t>(Align8(48 + 2 * nUsaCount));
    std::memset(p, 0, nSize);
    std::memcpy(p, "FILE", 4);
    Wr16(p + kRecUsaOffset, 48);
    Wr16(p + kRecUsaCount, static_cast<uint16_t>(nUsaCount));
    Wr16(p + kRecSequence, nSeq);
    Wr16(p + 18, nLinks);
    Wr16(p + kRecFirstAttr, static_cast<uint16_t>(nFirst));
    Wr16(p + kRecFlags, nFlags);
    Wr32(p + kRecBytesInUse, nFirst);
    Wr32(p + kRecAllocated, nSize);
    Wr32(p + kRecNumber, nNumber);
    Wr16(p + 48, kUsn);
    return nFirst;
}

class RecordBuilder {
public:
    RecordBuilder(uint32_t nNumber, uint16_t nFlags, uint16_t nLinks) : m_rec(kTemplateRecordSize, 0)
    {
        m_nOff = WriteRecordHeader(m_rec.data(), kTemplateRecordSize, nNumber, SeqOf(nNumber), nFlags, nLinks);
    }
    RecordBuilder& Add(Bytes attr)
    {
        Put16(attr, kAttrId, m_nNextId++);
        std::copy(attr.begin(), attr.end(), m_rec.begin() + m_nOff);
        m_nOff += attr.size();
        return *this;
    }
    Bytes Finish()
    {
        Put32(m_rec, m_nOff, kAttrEnd);
        m_nOff += 8;
        Put32(m_rec, kRecBytesInUse, static_cast<uint32_t>(m_nOff));
        Put16(m_rec, 40, m_nNextId);
        ApplyFixup(m_rec.data(), static_cast<int32_t>(m_rec.size()));
        return m_rec;
    }

private:
    Bytes m_rec;
    size_t m_nOff;
    uint16_t m_nNextId = 0;
};

struct SystemFile {
    uint32_t nNumber;
    const char16_t* pszName;
    uint64_t nParent;
    uint32_t nAttrs;   // of $FILE_NAME
};

// The named system files; the root index and $Extend's index list them.
const SystemFile kFiles[] = {
    {0, u"$MFT", kRootRecord, kFaMeta},
    {1, u"$MFTMirr", kRootRecord, kFaMeta},
    {2, u"$LogFile", kRootRecord, kFaMeta},
    {3, u"$Volume", kRootRecord, kFaMeta},
    {4, u"$AttrDef", kRootRecord, kFaMeta},
    {5, u".", kRootRecord, kFaMeta | kFaDupIndex},
    {6, u"$Bitmap", kRootRecord, kFaMeta},
    {7, u"$Boot", kRootRecord, kFaMeta},
    {8, u"$BadClus", kRootRecord, kFaMeta},
    {9, u"$Secure", kRootRecord, kFaMeta | kFaDupViewIndex},
    {10, u"$UpCase", kRootRecord, kFaMeta},
    {11, u"$Extend", kRootRecord, kFaMeta | kFaDupIndex},
    {24, u"$Quota", kExtendRecord, kFaMeta | kFaArchive | kFaDupViewIndex},
    {25, u"$ObjId", kExtendRecord, kFaMeta | kFaArchive | kFaDupViewIndex},
    {26, u"$Reparse", kExtendRecord, kFaMeta | kFaArchive | kFaDupViewIndex},
};

const SystemFile& FileOf(uint32_t nNumber)
{
    for (const SystemFile& f : kFiles)
        if (f.nNumber == nNumber)
            return f;
    return kFiles[0];
}

Bytes FileNameOf(uint32_t nNumber)
{
    const SystemFile& f = FileOf(nNumber);
    return FileName(f.nParent, f.pszName, f.nAttrs);
}

// Index entries of a directory's files, sorted by upper-cased name as the
// file-name collation orders them.
std::vector<Bytes> DirectoryEntries(std::vector<uint32_t> numbers)
{
    auto upper = [](const char16_t* p) {
        std::u16string s;
        for (; *p; ++p)
            s.push_back(static_cast<char16_t>(UpCaseUnit(static_cast<uint16_t>(*p))));
        return s;
    };
    std::sort(numbers.begin(), numbers.end(),
              [&](uint32_t a, uint32_t b) { return upper(FileOf(a).pszName) < upper(FileOf(b).pszName); });
    std::vector<Bytes> out;
    for (uint32_t n : numbers)
        out.push_back(FileNameEntry(n, FileNameOf(n)));
    return out;
}

Bytes VolumeInformation()
{
    Bytes v(12, 0);
    v[8] = 3;   // NTFS 3.1
    v[9] = 1;
    return v;
}

Bytes SecureIndexData(const Bytes& entry)
{
    return Bytes(entry.begin(), entry.begin() + 20);
}

Bytes BuildTemplate(const Bytes& sd)
{
    const Bytes noName;
    auto si = [](uint32_t nAttrs = kFaMeta) { return ResidentAttr(kAttrStandardInfo, u"", StandardInfo(nAttrs)); };
    auto fn = [](uint32_t n) { return ResidentAttr(kAttrFileName, u"", FileNameOf(n), true); };
    auto sdAttr = [&sd]() { return ResidentAttr(kAttrSecurity, u"", sd); };
    auto emptyData = []() { return ResidentAttr(kAttrData, u"", Bytes()); };
    auto data = []() { return NonResidentAttr(kAttrData, u""); };

    std::vector<Bytes> recs(kTemplateRecords, Bytes(kTemplateRecordSize, 0));
    recs[0] = RecordBuilder(0, kRecFlagInUse, 1).Add(si()).Add(fn(0)).Add(data())
                  .Add(NonResidentAttr(kAttrBitmap, u"")).Finish();
    recs[1] = RecordBuilder(1, kRecFlagInUse, 1).Add(si()).Add(fn(1)).Add(data()).Finish();
    recs[2] = RecordBuilder(2, kRecFlagInUse, 1).Add(si()).Add(fn(2)).Add(data()).Finish();
    Bytes objId(kVolumeObjectId, kVolumeObjectId + 16);
    recs[3] = RecordBuilder(3, kRecFlagInUse, 1).Add(si()).Add(fn(3))
                  .Add(ResidentAttr(kAttrObjectId, u"", objId)).Add(sdAttr())
                  .Add(ResidentAttr(kAttrVolumeName, u"", Bytes()))
                  .Add(ResidentAttr(kAttrVolumeInfo, u"", VolumeInformation())).Add(emptyData()).Finish();
    recs[4] = RecordBuilder(4, kRecFlagInUse, 1).Add(si()).Add(fn(4)).Add(sdAttr()).Add(data()).Finish();
    Bytes rootBitmap(8, 0);
    rootBitmap[0] = 1;   // index block 0 in use
    recs[5] = RecordBuilder(5, kRecDirectory, 1).Add(si()).Add(fn(5))
                  .Add(NonResidentAttr(kAttrSecurity, u""))
                  .Add(ResidentAttr(kAttrIndexRoot, u"$I30", IndexRoot(kAttrFileName, kCollateFileName, {}, true)))
                  .Add(NonResidentAttr(kAttrIndexAlloc, u"$I30"))
                  .Add(ResidentAttr(kAttrBitmap, u"$I30", rootBitmap)).Finish();
    recs[6] = RecordBuilder(6, kRecFlagInUse, 1).Add(si()).Add(fn(6)).Add(data()).Finish();
    recs[7] = RecordBuilder(7, kRecFlagInUse, 1).Add(si()).Add(fn(7)).Add(sdAttr()).Add(data()).Finish();
    recs[8] = RecordBuilder(8, kRecFlagInUse, 1).Add(si()).Add(fn(8)).Add(emptyData())
                  .Add(NonResidentAttr(kAttrData, u"$Bad")).Finish();

    const Bytes entry = SdsEntry(sd);
    Bytes sdhKey(8, 0);
    Put32(sdhKey, 0, Rd32(entry.data()));
    Put32(sdhKey, 4, kSecurityId);
    Bytes siiKey(4, 0);
    Put32(siiKey, 0, kSecurityId);
    // $SDH entries carry four bytes of padding after their data.
    const Bytes sdh = ViewEntry(sdhKey, SecureIndexData(entry), 4);
    const Bytes sii = ViewEntry(siiKey, SecureIndexData(entry));
    recs[9] = RecordBuilder(9, kRecViewIndex, 1).Add(si()).Add(fn(9)).Add(NonResidentAttr(kAttrData, u"$SDS"))
                  .Add(ResidentAttr(kAttrIndexRoot, u"$SDH", IndexRoot(0, kCollateSecurityHash, {sdh}, false)))
                  .Add(ResidentAttr(kAttrIndexRoot, u"$SII", IndexRoot(0, kCollateULong, {sii}, false)))
                  .Finish();
    recs[10] = RecordBuilder(10, kRecFlagInUse, 1).Add(si()).Add(fn(10)).Add(data()).Finish();
    recs[11] = RecordBuilder(11, kRecDirectory, 1).Add(si()).Add(fn(11))
                   .Add(ResidentAttr(kAttrIndexRoot, u"$I30",
                                     IndexRoot(kAttrFileName, kCollateFileName, DirectoryEntries({24, 25, 26}), false)))
                   .Finish();
    for (uint32_t n = 12; n < kFirstReservedRecord; ++n)
        recs[n] = RecordBuilder(n, kRecFlagInUse, 0).Add(si()).Add(sdAttr()).Add(emptyData()).Finish();

    // $Quota: owners by SID ($O, empty) and quota entries by owner id ($Q)
    // with the default limits entry, owner id 1: version, flags (default
    // limits), bytes used, change time, threshold and limit (none), exceeded time.
    Bytes quotaKey(4, 0);
    Put32(quotaKey, 0, 1);
    Bytes quota(48, 0);
    Put32(quota, 0, 2);
    Put32(quota, 4, 1);
    Put64(quota, 24, ~0ull);
    Put64(quota, 32, ~0ull);
    recs[24] = RecordBuilder(24, kRecExtendView, 1).Add(si()).Add(fn(24))
                   .Add(ResidentAttr(kAttrIndexRoot, u"$O", IndexRoot(0, kCollateSid, {}, false)))
                   .Add(ResidentAttr(kAttrIndexRoot, u"$Q",
                                     IndexRoot(0, kCollateULong, {ViewEntry(quotaKey, quota)}, false)))
                   .Finish();
    // $ObjId:$O: the volume's object id -> $Volume, birth volume id, birth
    // object id, domain id.
    Bytes objData(56, 0);
    Put64(objData, 0, Ref(3));
    std::copy(objId.begin(), objId.end(), objData.begin() + 24);
    recs[25] = RecordBuilder(25, kRecExtendView, 1).Add(si()).Add(fn(25))
                   .Add(ResidentAttr(kAttrIndexRoot, u"$O",
                                     IndexRoot(0, kCollateULongs, {ViewEntry(objId, objData)}, false)))
                   .Finish();
    recs[26] = RecordBuilder(26, kRecExtendView, 1).Add(si()).Add(fn(26))
                   .Add(ResidentAttr(kAttrIndexRoot, u"$R", IndexRoot(0, kCollateULongs, {}, false)))
                   .Finish();

    Bytes out;
    for (const Bytes& r : recs)
        Append(out, r);
    return out;
}

// "INDX" block: 0 magic, 4 update sequence offset (40), 6 count (9),
// 8 log sequence number, 16 VCN of the block, 24 node header (entries offset
// counted from 24, index length, allocated, flags), 40 update sequence,
// 64 entries.
Bytes BuildRootIndex()
{
    Bytes b(kRootIndexBytes, 0);
    std::memcpy(b.data(), "INDX", 4);
    Put16(b, 4, 40);
    Put16(b, 6, kRootIndexBytes / 512 + 1);
    Put16(b, 40, kUsn);
    size_t off = 64;
    for (const Bytes& e : DirectoryEntries({4, 8, 6, 7, 11, 2, 0, 1, 9, 10, 3, 5})) {
        std::copy(e.begin(), e.end(), b.begin() + static_cast<std::ptrdiff_t>(off));
        off += e.size();
    }
    const Bytes end = EndEntry(false);
    std::copy(end.begin(), end.end(), b.begin() + static_cast<std::ptrdiff_t>(off));
    off += end.size();
    Put32(b, 24, 40);
    Put32(b, 28, static_cast<uint32_t>(off - 24));
    Put32(b, 32, kRootIndexBytes - 24);
    ApplyUpdateSequence(b.data(), kRootIndexBytes);
    return b;
}

// $AttrDef entry: 0 name (64 UTF-16 units), 128 type, 132 display rule,
// 136 collation rule, 140 flags (2 indexable, 0x40 always resident, 0x80 may
// be non-resident), 144 minimum size, 152 maximum size (-1: none).
Bytes BuildAttrDef()
{
    struct Def {
        const char16_t* pszName;
        uint32_t nType, nCollation, nFlags;
        uint64_t nMin, nMax;
    };
    constexpr uint64_t kNone = ~0ull;
    const Def defs[] = {
        {u"$STANDARD_INFORMATION", 0x10, 0, 0x40, 0x30, 0x48},
        {u"$ATTRIBUTE_LIST", 0x20, 0, 0x80, 0, kNone},
        {u"$FILE_NAME", 0x30, 1, 0x42, 0x44, 0x242},
        {u"$OBJECT_ID", 0x40, 0, 0x40, 0, 0x100},
        {u"$SECURITY_DESCRIPTOR", 0x50, 0, 0x80, 0, kNone},
        {u"$VOLUME_NAME", 0x60, 0, 0x40, 2, 0x100},
        {u"$VOLUME_INFORMATION", 0x70, 0, 0x40, 0xC, 0xC},
        {u"$DATA", 0x80, 0, 0x00, 0, kNone},
        {u"$INDEX_ROOT", 0x90, 0, 0x40, 0, kNone},
        {u"$INDEX_ALLOCATION", 0xA0, 0, 0x80, 0, kNone},
        {u"$BITMAP", 0xB0, 0, 0x80, 0, kNone},
        {u"$REPARSE_POINT", 0xC0, 0, 0x80, 0, 0x4000},
        {u"$EA_INFORMATION", 0xD0, 0, 0x40, 8, 8},
        {u"$EA", 0xE0, 0, 0x00, 0, 0x10000},
        {u"$LOGGED_UTILITY_STREAM", 0x100, 0, 0x80, 0, 0x10000},
    };
    Bytes b(kAttrDefBytes, 0);
    size_t off = 0;
    for (const Def& d : defs) {
        const Bytes name = Utf16(d.pszName);
        std::copy(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(off));
        Put32(b, off + 128, d.nType);
        Put32(b, off + 136, d.nCollation);
        Put32(b, off + 140, d.nFlags);
        Put64(b, off + 144, d.nMin);
        Put64(b, off + 152, d.nMax);
        off += 160;
    }
    return b;
}

// Boot sector: 0 jump to the code, 3 OEM id, 11 BIOS parameter block (the
// formatter fills it), 36 drive number 0x80, 38 extended signature 0x80,
// 84 boot code, 510 0x55 0xAA. The code prints its message through the BIOS
// and halts: a fresh volume carries no loader.
Bytes BuildBootArea()
{
    Bytes b(kBootAreaBytes, 0);
    const uint8_t jump[] = {0xEB, 0x52, 0x90};
    std::memcpy(b.data(), jump, sizeof(jump));
    std::memcpy(b.data() + 3, "NTFS    ", 8);
    b[36] = 0x80;
    b[38] = 0x80;
    constexpr size_t kCode = 0x54;
    const uint8_t code[] = {
        0xFA,                    // cli
        0x31, 0xC0,              // xor ax, ax
        0x8E, 0xD0,              // mov ss, ax
        0xBC, 0x00, 0x7C,        // mov sp, 0x7C00
        0xFB,                    // sti
        0x8E, 0xD8,              // mov ds, ax
        0xBE, 0x74, 0x7C,        // mov si, 0x7C00 + message
        0xFC,                    // cld
        0xAC,                    // next: lodsb
        0x08, 0xC0,              //   or al, al
        0x74, 0x09,              //   jz halt
        0xB4, 0x0E,              //   mov ah, 0x0E (teletype output)
        0xBB, 0x07, 0x00,        //   mov bx, 7
        0xCD, 0x10,              //   int 0x10
        0xEB, 0xF2,              //   jmp next
        0xF4,                    // halt: hlt
        0xEB, 0xFD,              //   jmp halt
    };
    std::memcpy(b.data() + kCode, code, sizeof(code));
    static const char kMessage[] = "\r\nThis NTFS volume cannot start a system.\r\n";
    std::memcpy(b.data() + kCode + sizeof(code), kMessage, sizeof(kMessage));
    SetBootSignature(b.data());
    return b;
}

Bytes BuildUpCase()
{
    Bytes b(kUpCaseBytes);
    const std::vector<uint16_t>& vecUpper = UpcaseTable();
    for (uint32_t u = 0; u < 0x10000; ++u)
        Put16(b, 2 * u, vecUpper[u]);
    return b;
}

struct Images {
    Bytes boot, templ, attrDef, upCase, rootIndex, rootSd, sds;
    Images()
    {
        rootSd = BuildRootSd();
        boot = BuildBootArea();
        templ = BuildTemplate(rootSd);
        attrDef = BuildAttrDef();
        upCase = BuildUpCase();
        rootIndex = BuildRootIndex();
        sds.assign(kSdsBytes, 0);
        const Bytes entry = SdsEntry(rootSd);
        std::copy(entry.begin(), entry.end(), sds.begin());
        std::copy(entry.begin(), entry.end(), sds.begin() + kSdsMirrorOffset);
    }
};

const Images& GetImages()
{
    static const Images s_images;
    return s_images;
}

} // namespace

void FormatEmptyRecord(uint8_t* pRecord, uint32_t nSize, uint32_t nNumber)
{
    const uint32_t nFirst = WriteRecordHeader(pRecord, nSize, nNumber, 0, 0, 0);
    Wr32(pRecord + nFirst, kAttrEnd);
    Wr32(pRecord + kRecBytesInUse, nFirst + 8);
    ApplyFixup(pRecord, static_cast<int32_t>(nSize));
}

uint16_t UpCaseUnit(uint16_t nUnit)
{
    return UpcaseTable()[nUnit];
}

uint32_t SecurityHash(const uint8_t* pSd, uint32_t nBytes)
{
    uint32_t h = 0;
    for (uint32_t i = 0; i + 4 <= nBytes; i += 4)
        h = ((h >> 29) | (h << 3)) + Rd32(pSd + i);
    return h;
}

const uint8_t* BootAreaImage() { return GetImages().boot.data(); }
const uint8_t* RecordTemplate() { return GetImages().templ.data(); }
const uint8_t* AttrDefImage() { return GetImages().attrDef.data(); }
const uint8_t* UpCaseImage() { return GetImages().upCase.data(); }
const uint8_t* RootIndexImage() { return GetImages().rootIndex.data(); }
const uint8_t* RootSdImage() { return GetImages().rootSd.data(); }
const uint8_t* SdsImage() { return GetImages().sds.data(); }

} // namespace ntfsfmt
