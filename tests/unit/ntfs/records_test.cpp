// File records, mapping pairs, attribute lists and boot sectors built in
// memory: the decoding rules and what damaged input does.
#include <gtest/gtest.h>

#include <cstring>

#include "ntfs/attrlist.h"
#include "ntfs/datarun.h"
#include "ntfs/mftfile.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"
#include "ntfstest.h"

using namespace ntfstest;
using ntfs::Rd16;
using ntfs::Rd32;
using ntfs::Wr16;
using ntfs::Wr32;

namespace {

std::vector<DataRunEntry> Decode(const std::vector<uint8_t>& bytes, bool* pOk = nullptr)
{
    std::vector<DataRunEntry> runs;
    bool bOk = DataRun::DecodeBytes(bytes.data(), bytes.size(), runs);
    if (pOk)
        *pOk = bOk;
    return runs;
}

} // namespace

TEST(DataRunTest, DecodesTheCases)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<DataRunEntry> runs;
    } cases[] = {
        {"one run", {0x31, 0x08, 0x00, 0x10, 0x00, 0x00}, {{4096, 0, 8}}},
        {"sparse run keeps the running LCN", {0x11, 0x04, 0x10, 0x01, 0x05, 0x11, 0x02, 0x02, 0x00},
         {{16, 0, 4}, {-1, 4, 5}, {18, 9, 2}}},
        {"negative offset", {0x11, 0x02, 0x20, 0x11, 0x01, 0xFF, 0x00}, {{32, 0, 2}, {31, 2, 1}}},
        {"leading zero gives nothing", {0x00, 0x31, 0x08}, {}},
        {"eight offset bytes", {0x81, 0x01, 5, 0, 0, 0, 0, 0, 0, 0, 0x00}, {{5, 0, 1}}},
    };
    for (const Case& c : cases) {
        bool bOk = false;
        auto runs = Decode(c.bytes, &bOk);
        EXPECT_TRUE(bOk) << c.what;
        ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].nLcn, c.runs[i].nLcn) << c.what << " run " << i;
            EXPECT_EQ(runs[i].nVcn, c.runs[i].nVcn) << c.what << " run " << i;
            EXPECT_EQ(runs[i].nLength, c.runs[i].nLength) << c.what << " run " << i;
        }
    }
}

TEST(DataRunTest, RejectsDamagedMappingPairs)
{
    const std::vector<std::vector<uint8_t>> damaged = {
        {0x91, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // offset field of 9 bytes
        {0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1},      // length field of 9 bytes
        {0x30, 0x00, 0x10, 0x00},                  // no length bytes
        {0x31, 0x08, 0x00},                        // cut short
        {0x11, 0x00, 0x05, 0x00},                  // zero clusters
        {0x11, 0x02, 0x80, 0x00},                  // runs before cluster 0
    };
    for (const auto& d : damaged) {
        bool bOk = true;
        Decode(d, &bOk);
        EXPECT_FALSE(bOk) << "header 0x" << std::hex << int(d[0]);
    }
    // Through an attribute the failure surfaces as a failed Init.
    auto a = NonResident(0x80, {0x91, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 512);
    DataRun dr;
    EXPECT_FALSE(dr.Init(a.data()));
    EXPECT_EQ(dr.GetCount(), 0);
}

TEST(DataRunTest, EncodedRunsDecodeBack)
{
    struct R {
        int64_t nLcn, nLength;
        bool bSparse;
    } runs[] = {{4096, 8, false}, {0, 128, true}, {100, 1, false}, {70000, 0x12345, false}, {5, 300, false}};
    std::vector<uint8_t> bytes;
    int64_t nPrev = 0;
    for (const R& r : runs) {
        EncodeRun(bytes, r.nLength, r.nLcn - nPrev, r.bSparse);
        if (!r.bSparse)
            nPrev = r.nLcn;
    }
    bytes.push_back(0);
    auto out = Decode(bytes);
    ASSERT_EQ(out.size(), 5u);
    int64_t nVcn = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].nLcn, runs[i].bSparse ? -1 : runs[i].nLcn);
        EXPECT_EQ(out[i].nLength, runs[i].nLength);
        EXPECT_EQ(out[i].nVcn, nVcn);
        nVcn += runs[i].nLength;
    }
    EXPECT_EQ(RunFieldBytes(127), 1);
    EXPECT_EQ(RunFieldBytes(128), 2);
}

TEST(FileRecordTest, UpdateSequenceIsUndoneCheckedAndApplied)
{
    auto raw = MakeRecord({Resident(0x10, std::vector<uint8_t>(48, 1))});
    ASSERT_TRUE(IsValidFileRecord(raw.data(), 1024));
    auto rec = raw;
    ASSERT_TRUE(UnfixupFileRecord(rec.data(), 1024));
    EXPECT_EQ(Rd16(rec.data() + 510), 0xA000);
    EXPECT_EQ(Rd16(rec.data() + 1022), 0xA001);
    // Undoing an undone image changes nothing.
    auto again = rec;
    EXPECT_TRUE(UnfixupFileRecord(again.data(), 1024));
    EXPECT_EQ(again, rec);
    // Applying gives the disk image back.
    EXPECT_TRUE(ApplyFixup(rec.data(), 1024));
    EXPECT_EQ(rec, raw);
    // A torn record: the second stride does not carry the USN.
    auto torn = raw;
    Wr16(torn.data() + 1022, 0x0006);
    EXPECT_FALSE(IsValidFileRecord(torn.data(), 1024));
    EXPECT_FALSE(UnfixupFileRecord(torn.data(), 1024));
    // A first stride that ends in neither form.
    auto bad = raw;
    Wr16(bad.data() + 510, 0x1234);
    EXPECT_FALSE(IsValidFileRecord(bad.data(), 1024));
}

TEST(FileRecordTest, RejectsDamagedHeaders)
{
    auto good = MakeRecord({});
    struct Case {
        const char* what;
        uint32_t nOff;
        uint32_t nValue;
        int nWidth;
    } cases[] = {
        {"magic", 0, 0x454C4946 + 1, 4},
        {"update sequence count", 6, 5, 2},
        {"allocated size", 28, 2048, 4},
        {"bytes in use above allocated", 24, 1100, 4},
        {"update sequence offset past the first stride", 4, 506, 2},
        {"first attribute past bytes in use", 20, 1000, 2},
    };
    for (const Case& c : cases) {
        auto r = good;
        if (c.nWidth == 2)
            Wr16(r.data() + c.nOff, static_cast<uint16_t>(c.nValue));
        else
            Wr32(r.data() + c.nOff, c.nValue);
        EXPECT_FALSE(IsValidFileRecord(r.data(), 1024)) << c.what;
        MftFile f;
        EXPECT_FALSE(f.Attach(r.data(), 1024, 7, false)) << c.what;
        EXPECT_EQ(f.FirstAttribute(), nullptr) << c.what;
    }
    EXPECT_FALSE(IsValidFileRecord(good.data(), 512)) << "length differs from allocated size";
}

TEST(FileRecordTest, FourKiBRecordRestoresEveryStride)
{
    auto raw = MakeRecord({Resident(0x10, std::vector<uint8_t>(48, 1))}, 4096);
    auto rec = raw;
    ASSERT_TRUE(UnfixupFileRecord(rec.data(), 4096));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Rd16(rec.data() + 512 * (i + 1) - 2), 0xA000 + i) << "stride " << i;
    auto torn = raw;
    Wr16(torn.data() + 512 * 6 - 2, 0x0003);
    EXPECT_FALSE(UnfixupFileRecord(torn.data(), 4096)) << "a torn sixth stride";
}

TEST(FileRecordTest, ConvertsTemplateToLargerSectors)
{
    auto tmpl = MakeRecord({Resident(0x10, std::vector<uint8_t>(48, 1)), Resident(0x80, {1, 2, 3})});
    auto plain = tmpl;
    UnfixupFileRecord(plain.data(), 1024);
    for (uint32_t nSector : {2048u, 4096u}) {
        std::vector<uint8_t> out(nSector);
        ASSERT_TRUE(ConvertRecordToSectorSize(out.data(), tmpl.data(), 1024, nSector));
        EXPECT_EQ(Rd16(out.data() + 6), nSector / 512 + 1);
        EXPECT_EQ(Rd32(out.data() + 28), nSector);
        uint32_t nFirst = Rd16(out.data() + 20);
        EXPECT_EQ(nFirst, 48u + 8 + nSector / 2048 * 8);
        MftFile f;
        ASSERT_TRUE(f.Attach(out.data(), static_cast<int32_t>(nSector), 0, false));
        const uint8_t* a = f.FindAttribute(0x80);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(Rd32(a + 16), 3u);
        EXPECT_EQ(f.CountAttributes(0x10), 1u);
    }
}

TEST(FileRecordTest, WalkFindsAttributesAndStopsAtDamage)
{
    auto rec = MakeRecord({Resident(0x10, std::vector<uint8_t>(48, 1)), Resident(0x30, std::vector<uint8_t>(70, 2)),
                           Resident(0x80, {1}, u"one"), Resident(0x80, {2}, u"two")});
    MftFile f;
    ASSERT_TRUE(f.Attach(rec.data(), 1024, 5, false));
    EXPECT_EQ(f.CountAttributes(0x80), 2u);
    EXPECT_EQ(f.GetAttribute(0x80, 0), f.FindAttribute(0x80));
    ASSERT_NE(f.GetAttribute(0x80, 1), nullptr);
    EXPECT_EQ(f.GetAttribute(0x80, 1)[24 + 8 + 0], 2) << "value of the second stream";
    EXPECT_EQ(f.GetAttribute(0x80, 2), nullptr);

    // Lengths that would loop forever or run off the record end the walk.
    auto undone = rec;
    UnfixupFileRecord(undone.data(), 1024);
    uint32_t nSecond = Rd16(undone.data() + 20) + Rd32(undone.data() + Rd16(undone.data() + 20) + 4);
    for (uint32_t nLen : {0u, 4u, 13u, 0x7FFFFFF8u, 1024u}) {
        auto bad = undone;
        Wr32(bad.data() + nSecond + 4, nLen);
        MftFile g;
        ASSERT_TRUE(g.Attach(bad.data(), 1024, 5, false));
        EXPECT_EQ(g.CountAttributes(0x10), 1u) << "length " << nLen;
        EXPECT_EQ(g.FindAttribute(0x80), nullptr) << "length " << nLen;
    }
    // A resident value that claims more than its attribute holds.
    auto big = undone;
    Wr32(big.data() + nSecond + 16, 5000);
    MftFile h;
    ASSERT_TRUE(h.Attach(big.data(), 1024, 5, false));
    EXPECT_EQ(h.FindAttribute(0x30), nullptr);
}

TEST(FileRecordTest, ListNamingOnlyTheBaseRecordIsWalkedPlainly)
{
    // A resident attribute list whose entries all name record 9 itself.
    std::vector<uint8_t> list;
    for (uint32_t nType : {0x10u, 0x80u}) {
        std::vector<uint8_t> e(32, 0);
        Wr32(e.data(), nType);
        Wr16(e.data() + 4, 32);
        e[7] = 26;
        ntfs::Wr64(e.data() + 16, 9);
        list.insert(list.end(), e.begin(), e.end());
    }
    auto rec = MakeRecord({Resident(0x10, std::vector<uint8_t>(48, 1)), Resident(0x20, list), Resident(0x80, {7})});
    MftFile f;
    ASSERT_TRUE(f.Attach(rec.data(), 1024, 9, true));
    EXPECT_TRUE(f.HasAttrList());
    const uint8_t* a = f.FindAttribute(0x80);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ntfs::AttrValue(a)[0], 7);
}

TEST(AttrListTest, ParsesResidentListsAndRejectsDamagedEntries)
{
    auto entry = [](uint32_t nType, uint16_t nLen, uint64_t nRef, int64_t nVcn) {
        std::vector<uint8_t> e(nLen < 26 ? 26 : nLen, 0);
        Wr32(e.data(), nType);
        Wr16(e.data() + 4, nLen);
        e[7] = 26;
        ntfs::Wr64(e.data() + 8, static_cast<uint64_t>(nVcn));
        ntfs::Wr64(e.data() + 16, nRef);
        return e;
    };
    std::vector<uint8_t> list;
    for (auto e : {entry(0x10, 32, 20, 0), entry(0x80, 32, 0x0003000000000015ull, 0), entry(0x80, 32, 22, 100)})
        list.insert(list.end(), e.begin(), e.end());
    std::vector<uint8_t> withEnd = list;
    auto end = entry(0, 32, 0, 0);
    withEnd.insert(withEnd.end(), end.begin(), end.end());
    auto more = entry(0x80, 32, 23, 200);
    withEnd.insert(withEnd.end(), more.begin(), more.end());

    auto rec = MakeRecord({Resident(0x10, std::vector<uint8_t>(48, 1)), Resident(0x20, withEnd)});
    AttrList al(0, 0, 1, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(al.Init(rec.data(), 1024));
    EXPECT_TRUE(al.HasAttrList());
    EXPECT_TRUE(al.IsResident());
    ASSERT_EQ(al.GetCount(), 3) << "an entry of type 0 ends the list";
    EXPECT_EQ(al.GetEntry(1)->nBaseRef & ntfs::kRecordNumberMask, 21u);
    EXPECT_EQ(al.GetEntry(2)->nStartVcn, 100);
    EXPECT_EQ(al.GetEntry(3), nullptr);

    for (uint16_t nBadLen : {uint16_t(0), uint16_t(8), uint16_t(4000)}) {
        std::vector<uint8_t> bad = list;
        Wr16(bad.data() + 32 + 4, nBadLen);
        std::vector<AttrListEntry> out;
        EXPECT_FALSE(AttrList::ParseEntries(bad.data(), bad.size(), out)) << "entry length " << nBadLen;
    }
}

TEST(BootSectorTest, RecognisesAndDecodes)
{
    auto sector = [](uint16_t nBps, uint8_t nSpc, int8_t nRec, int8_t nIdx) {
        std::vector<uint8_t> s(512, 0);
        std::memcpy(s.data() + 3, "NTFS    ", 8);
        Wr16(s.data() + 11, nBps);
        s[13] = nSpc;
        ntfs::Wr64(s.data() + 40, 1000000);
        ntfs::Wr64(s.data() + 48, 4);
        ntfs::Wr64(s.data() + 56, 2);
        s[64] = static_cast<uint8_t>(nRec);
        s[68] = static_cast<uint8_t>(nIdx);
        s[510] = 0x55;
        s[511] = 0xAA;
        return s;
    };
    struct Case {
        const char* what;
        uint16_t nBps;
        uint8_t nSpc;
        int8_t nRec, nIdx;
        bool bValid;
        uint32_t nRecordSize, nIndexSize;
    } cases[] = {
        {"usual", 512, 8, -10, 1, true, 1024, 4096},
        {"2^12 sectors per cluster", 512, 0xF4, -10, -12, true, 1024, 4096},
        {"3 sectors per cluster", 512, 3, -10, 1, false, 1024, 1536},
        {"record byte 0", 512, 8, 0, 0, true, 1024, 4096},
        {"two-cluster records", 512, 8, 2, 1, true, 8192, 4096},
        {"sector size 0", 0, 8, -10, 1, false, 1024, 0},
        {"sector size 520", 520, 8, -10, 1, false, 1024, 4160},
        {"records smaller than a sector", 4096, 1, -10, 1, false, 1024, 4096},
        {"records of 4 KiB on 4 KiB sectors", 4096, 1, -12, 1, true, 4096, 4096},
        {"records of 32 KiB", 512, 64, 1, 1, false, 32768, 32768},
        {"a cluster code that overflows", 512, 0xF0, -10, 1, false, 1024, 0},
    };
    CNtfsDBR dbr;
    for (const Case& c : cases) {
        auto s = sector(c.nBps, c.nSpc, c.nRec, c.nIdx);
        EXPECT_EQ(dbr.IsValid(s.data()), c.bValid) << c.what;
        NtfsDbrInfo info;
        dbr.Parse(s.data(), &info);
        const uint32_t nRecord = info.nFileRecordSize, nIndex = info.nIndexRecordSize;   // packed fields
        EXPECT_EQ(nRecord, c.nRecordSize) << c.what;
        EXPECT_EQ(nIndex, c.nIndexSize) << c.what;
    }
    auto s = sector(512, 8, -10, 1);
    s[510] = 0;
    EXPECT_FALSE(dbr.IsValid(s.data())) << "no signature";
    EXPECT_EQ(DecodeSecPerClus(0xF8), 256);
    EXPECT_EQ(DecodeSecPerClus(0x80), 128);
}
