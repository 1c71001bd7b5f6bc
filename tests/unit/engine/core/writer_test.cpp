// The table writers: layouts built in the engine, written through the
// system's layout calls and sector by sector, read back by the readers; the
// CHS fields, the refusals, fresh GPT headers, unique GUIDs, and what a
// failure half way leaves on the disk.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ondisk/gptformat.h"
#include "layouttest.h"
#include "ondisk/lebytes.h"
#include "ondisk/mbrformat.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"

using namespace layouttest;
using namespace zxtest;
namespace fs = std::filesystem;

namespace {

enum class Writer { Layout, Direct };

// What a written layout must read back as.
struct Seen {
    int64_t nStart, nEntry;
    uint8_t nType;
    int bPrimary, bActive, bHidden;
    int32_t nKind;
    std::wstring strName;
    std::string strUnique;
    bool operator==(const Seen& o) const
    {
        return nStart == o.nStart && nEntry == o.nEntry && nType == o.nType && bPrimary == o.bPrimary &&
               bActive == o.bActive && bHidden == o.bHidden && nKind == o.nKind && strName == o.strName &&
               strUnique == o.strUnique;
    }
};

std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << "{" << s.nStart << "+" << s.nEntry << " type " << int(s.nType) << " pri " << s.bPrimary << " act "
              << s.bActive << " kind " << s.nKind << " uuid " << s.strUnique << "}";
}

std::string Hex(const uint8_t* p)
{
    char sz[40];
    for (int i = 0; i < 16; ++i)
        std::snprintf(sz + 2 * i, 3, "%02x", p[i]);
    return sz;
}

// The typed entries; on GPT disks the type byte comes from the file system
// and is left out, the entry's own values are taken instead.
std::vector<Seen> Look(IPartMgr* pMgr, bool bGpt)
{
    std::vector<Seen> vec;
    for (IPart* p : Typed(pMgr)) {
        Seen s {p->GetStartSector(), p->GetEntryTotalSector(), bGpt ? uint8_t(0) : p->GetSystemId(),
                p->IsPrimary(), p->IsActive(), p->IsHidden() ? 1 : 0, 0, L"", ""};
        if (bGpt) {
            const GptEntry* e = p->GetGptEntry();
            s.nKind = e->nKind;
            size_t n = 0;
            while (n < 36 && e->szName[n])
                ++n;
            s.strName.assign(e->szName, n);
            s.strUnique = Hex(e->uniqueGuid);
        }
        vec.push_back(s);
    }
    return vec;
}

class WriterTest : public testing::Test {
protected:
    IDisk* Blank(uint32_t nSectorSize, uint64_t nSectors, bool bGpt)
    {
        IDisk* pDisk = m_disk.Load(nSectorSize, nSectors, nullptr);
        if (pDisk && bGpt)
            pDisk->SetGpt(1);  // as a pending initialisation to GPT leaves it
        return pDisk;
    }
    int Write(Writer w) { return w == Writer::Layout ? m_disk.Mgr()->UpdatePartTable() : m_disk.Mgr()->UpdatePartTable2(); }
    IPart* Add(const NewPartParam& p)
    {
        IPart* pPart = nullptr;
        EXPECT_EQ(m_disk.Mgr()->AddPart(&p, &pPart), 1);
        return pPart;
    }
    void Name(IPart* pPart, int32_t nKind, const wchar_t* pszName)
    {
        GptEntry* e = pPart->GetGptEntry();
        e->nKind = nKind;
        std::wcsncpy(e->szName, pszName, 36);
    }
    TestDisk m_disk;
    LogCapture m_log;
};

// An MBR layout of two primaries and three logicals, scaled to the disk.
void BuildMbrLayout(WriterTest* pTest, IPartMgr* pMgr, int64_t k)
{
    const NewPartParam params[] = {
        Param(2048 / k * k == 2048 ? 2048 : 256, 409600 / k, FSys_Ntfs, 1),
        Param(420000 / k, 200000 / k, FSys_Fat32, 1, 1),
        Param(700000 / k + 63, 100000 / k, FSys_Ext4, 0),
        Param(900000 / k + 63, 100000 / k, FSys_Fat16, 0),
        Param(1100000 / k + 63, 50000 / k, FSys_Unformatted, 0),
    };
    for (const NewPartParam& p : params) {
        IPart* pPart = nullptr;
        ASSERT_EQ(pMgr->AddPart(&p, &pPart), 1);
    }
    (void)pTest;
}

struct RoundCase {
    uint32_t nSectorSize;
    Writer writer;
};

class MbrRoundTrip : public WriterTest, public testing::WithParamInterface<RoundCase> {};

TEST_P(MbrRoundTrip, WrittenLayoutReadsBackTheSame)
{
    const RoundCase& c = GetParam();
    const int64_t k = c.nSectorSize == 4096 ? 8 : 1;
    ASSERT_NE(Blank(c.nSectorSize, 4194304 / k, false), nullptr);
    // Boot code and disk signature that must survive.
    std::vector<uint8_t> code(440);
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<uint8_t>(i * 7 + 1);
    WriteAt(m_disk.Path(), 0, code.data(), code.size());
    uint32_t nSig = 0xC0FFEE11;
    WriteAt(m_disk.Path(), 440, &nSig, 4);
    m_disk.Reload();
    BuildMbrLayout(this, m_disk.Mgr(), k);
    std::vector<Seen> want = Look(m_disk.Mgr(), false);
    ASSERT_EQ(want.size(), 5u);
    ASSERT_EQ(Write(c.writer), 1);

    m_disk.Reload();
    EXPECT_EQ(Look(m_disk.Mgr(), false), want);
    EXPECT_EQ(ReadAt(m_disk.Path(), 0, 440), code);
    EXPECT_EQ(m_disk.Disk()->GetDiskSignature(), 0xC0FFEE11u);
    // The extended partition runs from the first logical's record to the
    // last logical's end.
    // The gap before a logical partition is one classic track, 63 x 512
    // bytes, counted in the disk's own sectors.
    const int64_t nTrack = (63 * 512 + c.nSectorSize - 1) / c.nSectorSize;
    std::vector<uint8_t> mbr = ReadAt(m_disk.Path(), 0, 512);
    PartTableEntry ext = MbrDecodeEntry(mbr.data(), 2);
    EXPECT_EQ(ext.nType, MBR_TYPE_EXTENDED_LBA);
    EXPECT_EQ(int64_t(ext.nLba), want[2].nStart - nTrack);
    EXPECT_EQ(int64_t(ext.nLba + ext.nCount), want[4].nStart + want[4].nEntry);
    EXPECT_EQ(MbrDecodeEntry(mbr.data(), 3).nType, 0);
    // The links: 0x05 from the system's layout call, 0x0F from the direct writer.
    std::vector<uint8_t> ebr = ReadAt(m_disk.Path(), uint64_t(want[2].nStart - nTrack) * c.nSectorSize, 512);
    PartTableEntry link = MbrDecodeEntry(ebr.data(), 1);
    EXPECT_EQ(link.nType, c.writer == Writer::Layout ? MBR_TYPE_EXTENDED : MBR_TYPE_EXTENDED_LBA);
    EXPECT_EQ(int64_t(link.nLba), want[3].nStart - nTrack - int64_t(ext.nLba));
    EXPECT_EQ(int64_t(link.nCount), c.writer == Writer::Layout ? nTrack + want[3].nEntry : want[3].nEntry);
}

INSTANTIATE_TEST_SUITE_P(Writers, MbrRoundTrip,
                         testing::Values(RoundCase {512, Writer::Layout}, RoundCase {512, Writer::Direct},
                                         RoundCase {4096, Writer::Layout}, RoundCase {4096, Writer::Direct}));

class GptRoundTrip : public WriterTest, public testing::WithParamInterface<RoundCase> {
protected:
    void Build(int64_t k)
    {
        Name(Add(Param(2048 / k * k == 2048 ? 2048 : 256, 204800 / k, FSys_Fat32, 1)), GptKind_Efi, L"EFI system partition");
        Name(Add(Param(210000 / k, 32768 / k, FSys_Other, 1, 0, 0x01)), GptKind_Msr, L"Microsoft reserved partition");
        Name(Add(Param(250000 / k, 1000000 / k, FSys_Ntfs, 1)), GptKind_BasicData, L"Daten \u00e4\u00f6\u00fc");
        Name(Add(Param(1300000 / k, 100000 / k, FSys_Ext4, 1)), GptKind_Linux, L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    }
};

TEST_P(GptRoundTrip, WrittenLayoutReadsBackTheSame)
{
    const RoundCase& c = GetParam();
    const int64_t k = c.nSectorSize == 4096 ? 8 : 1;
    ASSERT_NE(Blank(c.nSectorSize, 4194304 / k, true), nullptr);
    Build(k);
    // A blank disk takes the layout call only once it carries a GPT: the
    // first table is written directly, the change then by the chosen writer.
    ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
    m_disk.Reload();
    ASSERT_EQ(m_disk.Disk()->IsGpt(), 1);
    IPartMgr* pMgr = m_disk.Mgr();
    std::vector<Seen> first = Look(pMgr, true);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[2].nEntry, 1000000 / k + 1);  // the NTFS entry holds its backup boot sector
    EXPECT_EQ(first[3].strName, L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    EXPECT_EQ(first[0].nKind, GptKind_Efi);
    EXPECT_EQ(first[1].nKind, GptKind_Msr);

    // Grow the Linux partition, add a new one; the others stay.
    IPart* pLinux = Typed(pMgr)[3];
    pLinux->SetEntryTotalSector(150000 / k);
    pLinux->SetTotalSector(150000 / k);
    Add(Param(1500000 / k, 60000 / k, FSys_Fat32, 1));
    std::vector<Seen> want = Look(pMgr, true);
    ASSERT_EQ(Write(c.writer), 1);
    m_disk.Reload();
    std::vector<Seen> got = Look(m_disk.Mgr(), true);
    ASSERT_EQ(got.size(), 5u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(got[i].strUnique, first[i].strUnique) << i;  // changed or not, a partition keeps its GUID
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].nStart, want[i].nStart) << i;
        EXPECT_EQ(got[i].nEntry, want[i].nEntry) << i;
        EXPECT_EQ(got[i].nKind, i == 4 ? GptKind_BasicData : want[i].nKind) << i;
    }
    if (c.writer == Writer::Direct) {
        EXPECT_EQ(got[3].strName, want[3].strName);
    }
    std::set<std::string> ids;
    for (const Seen& s : got) {
        EXPECT_NE(s.strUnique, std::string(32, '0'));
        ids.insert(s.strUnique);
    }
    EXPECT_EQ(ids.size(), got.size());
    EXPECT_EQ(GetObjectGpt()->GetSource(), GptSource_Primary);
}

INSTANTIATE_TEST_SUITE_P(Writers, GptRoundTrip,
                         testing::Values(RoundCase {512, Writer::Layout}, RoundCase {512, Writer::Direct},
                                         RoundCase {4096, Writer::Layout}, RoundCase {4096, Writer::Direct}));

TEST(Chs, FieldsAreClampedToWhatTheyHold)
{
    struct Case {
        uint64_t nLba;
        int64_t nCylinders;
        uint32_t nHeads, nSpt;
        uint8_t want[3];
    } cases[] = {
        {16450560, 1024, 255, 63, {0x00, 0xC1, 0xFF}},   // cylinder 1024: clamped to 1023, head 0, sector 1
        {2048, 1024, 255, 63, {0x20, 0x21, 0x00}},       // cylinder 0, head 32, sector 33
        {16450559, 1024, 255, 63, {0xFE, 0xFF, 0xFF}},   // the last sector of cylinder 1023
        {100000000, 7000, 255, 63, {0xB5, 0xE6, 0xFF}},  // far beyond: head 181 and sector 38 as computed
        {2048, 0, 255, 63, {0, 0, 0}},
        {2048, 1024, 0, 63, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t chs[3] = {9, 9, 9};
        MbrEncodeChs(c.nLba, c.nCylinders, c.nHeads, c.nSpt, chs);
        EXPECT_EQ(chs[0], c.want[0]) << c.nLba;
        EXPECT_EQ(chs[1], c.want[1]) << c.nLba;
        EXPECT_EQ(chs[2], c.want[2]) << c.nLba;
    }
}

TEST_F(WriterTest, DirectWriterClampsTheChsOfLargeStarts)
{
    ASSERT_NE(Blank(512, 20000000, false), nullptr);
    Add(Param(16450560, 100000, FSys_Fat32, 1));
    ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
    PartTableEntry e = MbrDecodeEntry(ReadAt(m_disk.Path(), 0, 512).data(), 0);
    EXPECT_EQ(e.chsStart[0], 0x00);
    EXPECT_EQ(e.chsStart[1], 0xC1);
    EXPECT_EQ(e.chsStart[2], 0xFF);
    EXPECT_EQ(e.nLba, 16450560u);
}

TEST_F(WriterTest, LayoutsAnMbrCannotHoldAreRefusedBeforeWriting)
{
    struct Case {
        const char* pszName;
        int nPrimaries;
        int nLogicals;
        const char* pszLog;
    } cases[] = {
        {"four primaries and a logical", 4, 1,
         "An MBR holds 3 primary partitions beside the extended partition; this layout has 4."},
        {"five primaries", 5, 0, "An MBR holds 4 primary partitions; this layout has 5."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        for (Writer w : {Writer::Layout, Writer::Direct}) {
            ASSERT_NE(Blank(512, 4194304, false), nullptr);
            for (int i = 0; i < c.nPrimaries; ++i)
                Add(Param(2048 + i * 100000, 90000, FSys_Fat32, 1));
            for (int i = 0; i < c.nLogicals; ++i)
                Add(Param(1000063 + i * 100000, 90000, FSys_Fat32, 0));
            m_log.Clear();
            std::vector<uint8_t> before = ReadAt(m_disk.Path(), 0, 512);
            EXPECT_EQ(Write(w), 0);
            EXPECT_EQ(m_log.Count(c.pszLog), 1u);
            EXPECT_EQ(ReadAt(m_disk.Path(), 0, 512), before);
        }
    }
}

TEST_F(WriterTest, FourPrimariesFillTheMbrWithoutAnExtendedPartition)
{
    for (Writer w : {Writer::Layout, Writer::Direct}) {
        ASSERT_NE(Blank(512, 4194304, false), nullptr);
        for (int i = 0; i < 4; ++i)
            Add(Param(2048 + i * 100000, 90000, FSys_Fat32, 1, i == 2));
        ASSERT_EQ(Write(w), 1);
        std::vector<uint8_t> mbr = ReadAt(m_disk.Path(), 0, 512);
        for (size_t i = 0; i < 4; ++i) {
            PartTableEntry e = MbrDecodeEntry(mbr.data(), i);
            EXPECT_EQ(e.nType, 0x0B);
            EXPECT_EQ(e.nLba, 2048u + i * 100000);
            EXPECT_EQ(e.nBoot, i == 2 ? 0x80 : 0x00);
        }
    }
}

TEST_F(WriterTest, MbrEntriesBeyondThirtyTwoBitsAreRefused)
{
    // A disk of 2.5 TB in the layout; the refusal comes before any I/O.
    ASSERT_NE(Blank(512, 100000, false), nullptr);
    m_disk.Disk()->SetTotalSector(5000000000ll);
    Add(Param(4294967296ll, 100000, FSys_Ntfs, 1));
    EXPECT_EQ(m_disk.Mgr()->UpdatePartTable2(), 0);
    EXPECT_EQ(m_log.Count("does not fit an MBR entry"), 1u);
    EXPECT_EQ(ReadAt(m_disk.Path(), 0, 512), std::vector<uint8_t>(512, 0));
}

TEST_F(WriterTest, FreshGptHeadersOnABlankDisk)
{
    for (uint32_t nSize : {512u, 4096u}) {
        SCOPED_TRACE(nSize);
        const uint64_t nTotal = nSize == 512 ? 1000000 : 125000;
        ASSERT_NE(Blank(nSize, nTotal, true), nullptr);
        uint32_t nSig = 0x0BADCAFE;
        WriteAt(m_disk.Path(), 440, &nSig, 4);
        WriteAt(m_disk.Path(), 0, "BOOTCODE", 8);
        Add(Param(2048, 10000, FSys_Ntfs, 1));
        ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
        const uint64_t nArray = 16384 / nSize;
        GptHeaderInfo h;
        std::vector<uint8_t> primary = ReadAt(m_disk.Path(), nSize, nSize);
        ASSERT_EQ(GptCheckHeader(primary.data(), nSize, 1, nTotal, &h), "");
        EXPECT_EQ(h.nAlternateLba, nTotal - 1);
        EXPECT_EQ(h.nEntryLba, 2u);
        EXPECT_EQ(h.nFirstUsable, 34u);
        EXPECT_EQ(h.nLastUsable, nTotal - 1 - nArray - 1);
        EXPECT_EQ(h.nEntryCount, 128u);
        EXPECT_EQ(h.nEntrySize, 128u);
        EXPECT_FALSE(GptGuidIsZero(h.diskGuid));
        GptHeaderInfo b;
        std::vector<uint8_t> backup = ReadAt(m_disk.Path(), (nTotal - 1) * nSize, nSize);
        ASSERT_EQ(GptCheckHeader(backup.data(), nSize, nTotal - 1, nTotal, &b), "");
        EXPECT_EQ(b.nAlternateLba, 1u);
        EXPECT_EQ(b.nEntryLba, nTotal - 1 - nArray);
        EXPECT_EQ(b.nArrayCrc, h.nArrayCrc);
        std::vector<uint8_t> mbr = ReadAt(m_disk.Path(), 0, 512);
        const uint8_t protective[8] = {0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(std::memcmp(&mbr[446], protective, 8), 0);
        EXPECT_EQ(GetLe32(&mbr[454]), 1u);
        EXPECT_EQ(GetLe32(&mbr[458]), 0xFFFFFFFFu);
        EXPECT_EQ(GetLe32(&mbr[440]), 0x0BADCAFEu);
        EXPECT_TRUE(HasBootSignature(mbr.data()));
        EXPECT_EQ(std::memcmp(mbr.data(), "\0\0\0\0\0\0\0\0", 8), 0);  // no boot code
    }
}

TEST_F(WriterTest, DirectGptWriterMatchesByGuidAndKeepsThemUnique)
{
    ASSERT_NE(Blank(512, 1000000, true), nullptr);
    IPart* a = Add(Param(2048, 100000, FSys_Ntfs, 1));
    Name(a, GptKind_BasicData, L"system");
    Add(Param(200000, 100000, FSys_Fat32, 1));
    ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
    m_disk.Reload();
    std::vector<Seen> first = Look(m_disk.Mgr(), true);
    ASSERT_EQ(first.size(), 2u);

    // Move the first partition; a third one is a copy of the second (same GUID).
    IPartMgr* pMgr = m_disk.Mgr();
    IPart* pMoved = Typed(pMgr)[0];
    pMoved->SetStartSector(4096);
    IPart* pCopy = Add(Param(400000, 100000, FSys_Fat32, 1));
    pCopy->SetGptEntry(Typed(pMgr)[1]->GetGptEntry());
    ASSERT_EQ(pMgr->UpdatePartTable2(), 1);
    m_disk.Reload();
    std::vector<Seen> got = Look(m_disk.Mgr(), true);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].nStart, 4096);
    EXPECT_EQ(got[0].strUnique, first[0].strUnique);
    EXPECT_EQ(got[0].strName, L"system");
    EXPECT_EQ(got[1].strUnique, first[1].strUnique);
    EXPECT_NE(got[2].strUnique, first[1].strUnique);
    EXPECT_NE(got[2].strUnique, got[0].strUnique);
}

TEST_F(WriterTest, LayoutGptWriterKeepsUnchangedEntriesAndUsesTheTemplate)
{
    ASSERT_NE(Blank(512, 1000000, true), nullptr);
    Name(Add(Param(2048, 100000, FSys_Ntfs, 1)), GptKind_BasicData, L"keep me");
    Name(Add(Param(200000, 100000, FSys_Fat32, 1)), GptKind_Linux, L"grow me");
    ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
    m_disk.Reload();
    std::vector<Seen> first = Look(m_disk.Mgr(), true);

    IPartMgr* pMgr = m_disk.Mgr();
    Typed(pMgr)[1]->SetEntryTotalSector(150000);
    Typed(pMgr)[0]->SetHidden(1);
    Typed(pMgr)[0]->SetGptAttrChanged(1);
    IPart* pNew = Add(Param(400000, 50000, FSys_Fat32, 1));
    (void)pNew;
    // The template gives the first new entry its identity: here the entry
    // of the hidden partition (rebuilt because its attributes changed).
    PartMgrPtr pOther(CreateObjectPartMgr());
    IPart* pTemplate = CreateObjectPart();
    GptEntry tmpl {};
    GptGuidFromText("11111111-2222-3333-4444-555555555555", tmpl.uniqueGuid);
    std::memcpy(tmpl.typeGuid, GptTypeOfKind(GptKind_Recovery), 16);
    std::wcscpy(tmpl.szName, L"from the template");
    pTemplate->SetGptEntry(&tmpl);
    ASSERT_EQ(pMgr->UpdatePartTable(0, pTemplate), 1);
    delete pTemplate;
    m_disk.Reload();
    std::vector<Seen> got = Look(m_disk.Mgr(), true);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].strUnique, Hex(tmpl.uniqueGuid));
    EXPECT_EQ(got[0].strName, L"from the template");
    EXPECT_EQ(got[0].nKind, GptKind_Recovery);
    EXPECT_EQ(got[0].bHidden, 1);
    EXPECT_EQ(got[1].strUnique, first[1].strUnique);  // resized, same GUID
    EXPECT_EQ(got[1].nEntry, 150000);
    EXPECT_EQ(got[1].strName, L"grow me");
    EXPECT_EQ(got[2].strName, L"Basic data partition");
    EXPECT_EQ(got[2].nKind, GptKind_BasicData);
    std::set<std::string> ids {got[0].strUnique, got[1].strUnique, got[2].strUnique};
    EXPECT_EQ(ids.size(), 3u);
}

TEST_F(WriterTest, AFailureHalfWayLeavesASoundTable)
{
    // GPT: the backup copy is written before the primary one, the primary
    // header before its array. When the primary header cannot be written,
    // the old primary stands; once it is written, the new layout holds
    // (the backup is read while the primary array is not there yet).
    ASSERT_NE(Blank(512, 1000000, true), nullptr);
    Add(Param(2048, 100000, FSys_Fat32, 1));
    ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
    m_disk.Reload();
    Add(Param(200000, 100000, FSys_Fat32, 1));
    PlatInjectFault(0, 1, 1, PlatFaultWriteError);
    EXPECT_EQ(m_disk.Mgr()->UpdatePartTable2(), 0);
    EXPECT_EQ(m_log.Count("Write sector for UpdateGptPartTable failed."), 1u);
    PlatClearFaults();
    m_disk.Reload();
    EXPECT_EQ(GetObjectGpt()->GetSource(), GptSource_Primary);
    EXPECT_EQ(Typed(m_disk.Mgr()).size(), 1u);
    Add(Param(200000, 100000, FSys_Fat32, 1));
    PlatInjectFault(0, 2, 1, PlatFaultWriteError);
    EXPECT_EQ(m_disk.Mgr()->UpdatePartTable2(), 0);
    PlatClearFaults();
    m_disk.Reload();
    EXPECT_EQ(GetObjectGpt()->GetSource(), GptSource_Backup);
    EXPECT_EQ(Typed(m_disk.Mgr()).size(), 2u);

    // The protective MBR's write is checked too.
    Add(Param(400000, 100000, FSys_Fat32, 1));
    PlatInjectFault(0, 0, 1, PlatFaultWriteError);
    EXPECT_EQ(m_disk.Mgr()->UpdatePartTable2(), 0);
    PlatClearFaults();
    m_disk.Reload();
    EXPECT_EQ(GetObjectGpt()->GetSource(), GptSource_Primary);

    // MBR: the chain is written before the MBR; a failed MBR write leaves
    // the old MBR, which still describes the old layout.
    ASSERT_NE(Blank(512, 4194304, false), nullptr);
    Add(Param(2048, 100000, FSys_Fat32, 1));
    ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
    m_disk.Reload();
    std::vector<Seen> before = Look(m_disk.Mgr(), false);
    Add(Param(200063, 100000, FSys_Fat32, 0));
    Add(Param(400063, 100000, FSys_Fat32, 0));
    PlatInjectFault(0, 0, 1, PlatFaultWriteError);
    EXPECT_EQ(m_disk.Mgr()->UpdatePartTable2(), 0);
    EXPECT_EQ(m_log.Count("Write sector for UpdatePartTable2 failed."), 1u);
    PlatClearFaults();
    EXPECT_TRUE(HasBootSignature(ReadAt(m_disk.Path(), 400000ull * 512, 512).data()));
    m_disk.Reload();
    EXPECT_EQ(Look(m_disk.Mgr(), false), before);

    // A record that cannot be written stops the writer before the MBR.
    Add(Param(200063, 100000, FSys_Fat32, 0));
    PlatInjectFault(0, 200000, 1, PlatFaultWriteError);
    EXPECT_EQ(m_disk.Mgr()->UpdatePartTable2(), 0);
    PlatClearFaults();
    m_disk.Reload();
    EXPECT_EQ(Look(m_disk.Mgr(), false), before);
}

TEST_F(WriterTest, WhatDoesNotReadBackIsReported)
{
    ASSERT_NE(Blank(512, 1000000, true), nullptr);
    Add(Param(2048, 100000, FSys_Fat32, 1));
    PlatInjectFault(0, 1000000 - 1, 1, PlatFaultReadError);
    EXPECT_EQ(m_disk.Mgr()->UpdatePartTable2(), 0);
    EXPECT_EQ(m_log.Count("does not read back as written"), 1u);
    PlatClearFaults();

    // Through the layout call: the system's answer afterwards is compared too.
    ASSERT_NE(Blank(512, 1000000, false), nullptr);
    Add(Param(2048, 100000, FSys_Fat32, 1));
    PlatInjectIoctlFault(0, IOCTL_DISK_GET_DRIVE_LAYOUT);
    EXPECT_EQ(m_disk.Mgr()->UpdatePartTable(), 0);
    EXPECT_EQ(m_log.Count("drive layout of disk 0 does not read back as written"), 1u);
    PlatClearFaults();
    EXPECT_EQ(m_disk.Mgr()->UpdatePartTable(), 1);
}

TEST_F(WriterTest, RebuildWithOneChosenPrimaryFirst)
{
    ASSERT_NE(Blank(512, 4194304, false), nullptr);
    Add(Param(2048, 100000, FSys_Fat32, 1));
    Add(Param(200000, 100000, FSys_Ntfs, 1, 1));
    Add(Param(400063, 100000, FSys_Fat32, 0));
    EXPECT_EQ(m_disk.Mgr()->UpdatePartTableFirst(12345), 0);
    EXPECT_EQ(m_disk.Mgr()->GetPartCount(), 6u);  // unchanged: three parts and three regions
    ASSERT_EQ(m_disk.Mgr()->UpdatePartTableFirst(200000), 1);
    std::vector<uint8_t> mbr = ReadAt(m_disk.Path(), 0, 512);
    EXPECT_EQ(MbrDecodeEntry(mbr.data(), 0).nLba, 200000u);
    EXPECT_EQ(MbrDecodeEntry(mbr.data(), 0).nBoot, 0x80);
    EXPECT_EQ(MbrDecodeEntry(mbr.data(), 1).nLba, 2048u);
    EXPECT_EQ(MbrDecodeEntry(mbr.data(), 2).nType, 0);
}

TEST_F(WriterTest, MoreThanAHundredAndTwentyEightEntriesAreRefused)
{
    ASSERT_NE(Blank(512, 2000000, true), nullptr);
    for (int i = 0; i < 129; ++i)
        Add(Param(2048 + i * 4096, 2048, FSys_Fat32, 1));
    EXPECT_EQ(m_disk.Mgr()->UpdatePartTable2(), 0);
    EXPECT_EQ(m_log.Count("do not fit the 128 entries"), 1u);
}

} // namespace
