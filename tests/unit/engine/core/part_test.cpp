// The partition object's own rules: letters, hidden bit, primary/logical,
// label length, the saved record and clones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "layouttest.h"

using namespace layouttest;
using namespace zxtest;

namespace {

// Gives the tests a part that belongs to no manager or disk. The record is zeroed first, so a
// field the test does not set reads as zero rather than as stack garbage.
PartPtr MakePart(int64_t nStart, uint8_t nType)
{
    PartPtr p(CreateObjectPart());
    PartInfo info;
    std::memset(&info, 0, sizeof(info));
    info.nStartSector = nStart;
    info.nSystemId = nType;
    p->SetPartInfo(&info);
    return p;
}

TEST(Part, NewPartIsAllZero)
{
    PartPtr p(CreateObjectPart());
    PartInfo zero;
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(std::memcmp(p->GetPartInfo(), &zero, sizeof(zero)), 0);
    EXPECT_EQ(p->GetPartManager(), nullptr);
    EXPECT_EQ(p->GetDisk(), nullptr);
}

TEST(Part, LetterIsUpperCaseOrStar)
{
    struct Case {
        wchar_t chStored;
        wchar_t chReported;
    } cases[] = {{L'e', L'E'}, {L'E', L'E'}, {0, L'*'}, {L'*', L'*'}, {L'z', L'Z'}};
    for (const Case& c : cases) {
        PartPtr p = MakePart(2048, 7);
        // Writes the raw record past SetDriveLetter, so the upper-casing and the star for 0 have
        // to come from GetDirveLetter. The check after the loop covers the other side: the setter
        // itself stores a star when it is given 0.
        p->GetPartInfo()->chLetter = c.chStored;
        EXPECT_EQ(p->GetDirveLetter(), c.chReported) << int(c.chStored);
    }
    PartPtr p = MakePart(2048, 7);
    p->SetDriveLetter(0);
    EXPECT_EQ(p->GetPartInfo()->chLetter, L'*');
}

TEST(Part, HiddenBitFollowsTheFlag)
{
    // The hidden bit is 0x10: 0x07 becomes 0x17 and 0x83 becomes 0x93, and clearing it goes back
    // the same way. Asking for a state the type already has leaves the byte alone, as with 0x17
    // and 1.
    struct Case {
        uint8_t nType;
        int bHidden;
        uint8_t nWant;
    } cases[] = {{0x07, 1, 0x17}, {0x0C, 1, 0x1C}, {0x17, 0, 0x07}, {0x1C, 0, 0x0C},
                 {0x17, 1, 0x17}, {0x83, 1, 0x93}, {0x93, 0, 0x83},
                 // Only the hidden bit moves, and only on a type that has a
                 // hidden form: 0x37 is no hidden 0x27.
                 {0x27, 0, 0x27}, {0x83, 0, 0x83}, {0x37, 0, 0x37}, {0x05, 1, 0x15}};
    for (const Case& c : cases) {
        PartPtr p = MakePart(2048, c.nType);
        p->SetHidden(c.bHidden);
        EXPECT_EQ(p->GetSystemId(), c.nWant) << std::hex << int(c.nType) << " " << c.bHidden;
        // The flag reads back as it was passed, even where the type byte stayed put: 0x37 with 0
        // keeps its byte and still reports 0.
        EXPECT_EQ(p->IsHidden(), c.bHidden);
    }
}

TEST(Part, LabelKeepsSixtyThreeCharacters)
{
    struct Case {
        std::wstring strIn;
        size_t nKept;
    } cases[] = {{std::wstring(70, L'x'), 63}, {std::wstring(63, L'y'), 63}, {L"DATA", 4}, {L"", 0}};
    for (const Case& c : cases) {
        PartPtr p = MakePart(2048, 7);
        // A longer label goes in first so that a missing terminator shows: "DATA" without one
        // would read back as "DATAious label that is long".
        p->SetLabel(L"previous label that is long");
        p->SetLabel(c.strIn.c_str());
        EXPECT_EQ(std::wstring(p->GetLabel()), c.strIn.substr(0, c.nKept));
        EXPECT_EQ(p->GetLabel()[63], 0);
    }
}

class PartOnDisk : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_disk.Load(512, 4194304,
                              [](const std::filesystem::path& path) {
                                  WriteMbrLayout(path, 512, {{0, 0x07, 63, 1000000}}, {{0x07, 1000063, 100000, 63}});
                              }),
                  nullptr);
    }
    TestDisk m_disk;
};

TEST_F(PartOnDisk, PrimaryFlagSetsTheRelativeSector)
{
    std::vector<IPart*> parts = Typed(m_disk.Mgr());
    ASSERT_EQ(parts.size(), 2u);
    IPart* pLogical = parts[1];
    EXPECT_EQ(pLogical->GetRelativeSector(), 63);
    EXPECT_EQ(pLogical->GetMbrStartSector(), 1000000);

    // Start and length stay as they are; only the relative sector is recomputed. A logical's
    // record is its start minus that value, 1000063 - 63 = 1000000, while a primary reports its
    // own start for both.
    pLogical->SetPrimary(1);
    EXPECT_EQ(pLogical->GetRelativeSector(), 1000063);
    EXPECT_EQ(pLogical->GetMbrStartSector(), 1000063);
    pLogical->SetPrimary(0);
    EXPECT_EQ(pLogical->GetRelativeSector(), 63);  // the disk's sectors per track

    // A logical partition at 2111 one track behind its record at 2048.
    pLogical->SetStartSector(2111);
    EXPECT_EQ(pLogical->GetMbrStartSector(), 2048);
}

TEST_F(PartOnDisk, CloneCopiesTheRecordButNotTheCopyFlags)
{
    IPart* pPart = Typed(m_disk.Mgr())[0];
    pPart->SetLabel(L"SYSTEM");
    // These three flags are set on the source yet read 0 on the clone, although the two records
    // compare equal byte for byte. They therefore live outside PartInfo, and a record comparison
    // says nothing about them.
    pPart->SetSystemEx(1);
    pPart->SetBootEx(1);
    pPart->SetActiveEx(1);
    pPart->SaveOriginalInfo();
    PartMgrPtr pOther(CreateObjectPartMgr());
    PartPtr pClone(pPart->Clone(pOther.get()));
    EXPECT_EQ(std::memcmp(pClone->GetPartInfo(), pPart->GetPartInfo(), sizeof(PartInfo)), 0);
    EXPECT_EQ(pClone->GetPartManager(), pOther.get());
    EXPECT_EQ(pClone->IsSystemEx(), 0);
    EXPECT_EQ(pClone->IsBootEx(), 0);
    EXPECT_EQ(pClone->IsActiveEx(), 0);
    // The clone is its own: changing it leaves the source alone.
    pClone->SetLabel(L"OTHER");
    EXPECT_EQ(std::wstring(pPart->GetLabel()), L"SYSTEM");
}

TEST_F(PartOnDisk, SavedRecordIsASnapshot)
{
    IPart* pPart = Typed(m_disk.Mgr())[0];
    // The saved record must be separate storage. Were it the live record, its start would read
    // 4096 after the next call instead of 63.
    PartInfo* pSaved = pPart->SaveOriginalInfo();
    pPart->SetStartSector(4096);
    EXPECT_EQ(pSaved->nStartSector, 63);
    EXPECT_EQ(pPart->GetStartSector(), 4096);
}

} // namespace
