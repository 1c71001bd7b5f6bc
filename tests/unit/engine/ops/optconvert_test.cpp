#include <gtest/gtest.h>

#include "engine/exec/wipemethod.h"
#include "opttest.h"

using namespace opttest;
using layouttest::Logical;
using layouttest::WriteMbrLayout;

namespace {

// Disk 0: three primaries and one logical, no free space between them;
// disk 1: one primary at 63 with free space behind; disk 2: a GPT disk.
class OptConvert : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(8 * C + 4096);
        WriteMbrLayout(p0, 512,
                       {{0, 0x0B, 63, uint32_t(2 * C - 63)}, {0, 0x0B, uint32_t(2 * C), uint32_t(2 * C)},
                        {0, 0x0B, uint32_t(4 * C), uint32_t(2 * C)}},
                       {{0x0B, uint32_t(6 * C + 63), uint32_t(2 * C - 63), 63}});
        auto p1 = NewImage(4194304);
        WriteMbrLayout(p1, 512, {{0, 0x0B, 63, uint32_t(64 * C - 63)}, {0, 0x0B, uint32_t(66 * C), uint32_t(4 * C)}},
                       {});
        auto p2 = NewImage(4194304);
        zxtest::WriteGpt(p2, 512, 4194304,
                         {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 2048, 1050623, "a"},
                          {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", 1050624, 2099199, "b"}},
                         "11111111-2222-3333-4444-555555555555");
        Load();
        GiveLetter(0, 2 * C, L'E');
        GiveLetter(0, 4 * C, L'F');
        GiveLetter(0, 6 * C + 63, L'G');
    }
};

TEST_F(OptConvert, ToNtfs)
{
    for (IDiskMgr* p : Snapshots()) {
        FindPart(p, 1, 63)->SetFileSystem(FSys_Fat32);
        FindPart(p, 1, 66 * C)->SetFileSystem(FSys_Ntfs);
    }
    EXPECT_EQ(m_op.Convert(1, 66 * C, 1), 0);
    EXPECT_EQ(m_log.Count("Convert operation to fail."), 1u);
    ASSERT_EQ(m_op.Convert(1, 63, 1), 1);
    EXPECT_EQ(LastPart(1, 63)->GetSystemId(), 0x07);
    EXPECT_EQ(LastPart(1, 63)->GetFileSystem(), FSys_Ntfs);
    EXPECT_EQ(m_op.GetRecord(0)->Value, 1);
}

TEST_F(OptConvert, PrimaryCounts)
{
    // Three primaries and a logical: the logical may not become primary.
    EXPECT_EQ(m_op.Convert(0, 6 * C + 63, 0), 0);
    EXPECT_EQ(m_log.Count("The number of primary partition is greater 2 and logical is greater 0."), 1u);
    EXPECT_EQ(m_op.GetCount(), 0);
    // A primary may become logical; turning it back cancels both.
    ASSERT_EQ(m_op.Convert(0, 4 * C, 0), 1);
    EXPECT_FALSE(LastPart(0, 4 * C)->IsPrimary());
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Logical F:");
    EXPECT_EQ(m_op.Convert(0, 4 * C, 0), 0);
    EXPECT_EQ(m_op.GetCount(), 0);
    ExpectInStep();
}

TEST_F(OptConvert, PrilogMovesTheStartForTheExtendedBootRecord)
{
    // A FAT32 volume: its engine moves it to the new start.
    for (IDiskMgr* p : Snapshots()) {
        FindPart(p, 1, 63)->SetClusterSectors(8);
        FindPart(p, 1, 63)->SetFileSystem(FSys_Fat32);
    }
    int64_t nNew = 0;
    ASSERT_EQ(m_op.ConvertPrilog(1, 63, 1, &nNew, 0), 1);
    EXPECT_EQ(nNew, 16135);
    IPart* p = LastPart(1, 16135);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetTotalSector(), 64 * C - 63 - 16072);
    EXPECT_FALSE(p->IsPrimary());
    EXPECT_EQ(p->GetRelativeSector(), 63);
    EXPECT_EQ(m_op.GetRecord(0)->NewStartSector, 16135);

    // With room enough in front, the start stays.
    ASSERT_EQ(m_op.ConvertPrilog(1, 66 * C, 1, &nNew, 0), 1);
    EXPECT_EQ(nNew, 66 * C);
    EXPECT_NE(LastPart(1, 66 * C), nullptr);
}

TEST_F(OptConvert, DiskStyleAndTypeBytes)
{
    for (IDiskMgr* p : Snapshots()) {
        FindPart(p, 2, 2048)->SetFileSystem(FSys_Ntfs);
        FindPart(p, 2, 1050624)->SetFileSystem(FSys_Ext4);
    }
    ASSERT_EQ(m_op.ConvertMbrGpt(2, 1, 2048), 1);
    IDisk* pDisk = Last()->GetDisk(2);
    EXPECT_FALSE(pDisk->IsGpt());
    EXPECT_TRUE(pDisk->IsConverted());
    EXPECT_EQ(LastPart(2, 2048)->GetSystemId(), 0x07);
    EXPECT_EQ(LastPart(2, 1050624)->GetSystemId(), 0x83);  // ext keeps its Linux type byte
    const OperationRecord* pRec = m_op.GetLastRecord();
    EXPECT_EQ(pRec->StartSector, 2048);
    EXPECT_EQ(pRec->NewStartSector, 0);
    EXPECT_EQ(pRec->Value, 0);
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"To MBR 2");

    ASSERT_EQ(m_op.ConvertMbrGpt(1, 0, 0), 1);
    EXPECT_TRUE(Last()->GetDisk(1)->IsGpt());
    EXPECT_TRUE(LastPart(1, 63)->IsEstimated());
    EXPECT_EQ(m_op.GetLastRecord()->Value, 1);

    ASSERT_EQ(m_op.InitDisk(0, 0), 1);
    EXPECT_TRUE(Last()->GetDisk(0)->IsGpt());
    EXPECT_TRUE(Last()->GetDisk(0)->HasBootSignature());
    EXPECT_EQ(m_op.GetLastRecord()->Value, 1);
    ASSERT_EQ(m_op.RebuildMBR(1, 2), 1);
    EXPECT_EQ(m_op.GetLastRecord()->Value, 2);
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"MBR code 1");
    ExpectInStep();
}

TEST_F(OptConvert, ClearAndWipeLayouts)
{
    const auto disk0 = Layout(First(), 0);
    // Clearing a disk with partitions leaves one free region and frees letters.
    ASSERT_EQ(m_op.ClearDiskEx(Wipe_DoD, 0, 1, 3), 1);
    auto after = Layout(Last(), 0);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(std::get<2>(after[0]), 0);
    EXPECT_EQ(std::get<0>(after[0]), 0);
    const uint32_t nUsed = Last()->GetUsedLetters();
    for (wchar_t ch : {L'E', L'F', L'G'})
        EXPECT_FALSE(nUsed & (1u << (ch - L'A')));
    const OperationRecord* pRec = m_op.GetLastRecord();
    EXPECT_EQ(pRec->Type, Opt_ClearDisk);
    EXPECT_EQ(pRec->NewStartSector, 3);
    EXPECT_EQ(pRec->Param, static_cast<uint64_t>(Wipe_DoD));
    EXPECT_EQ(pRec->Value, 1);
    // Clearing a disk that holds only free space changes nothing.
    const auto cleared = Layout(Last(), 0);
    ASSERT_EQ(m_op.ClearDisk(0, 0), 1);
    EXPECT_EQ(Layout(Last(), 0), cleared);
    while (m_op.Undo()) {
    }

    // Wiping free space never changes the layout.
    ASSERT_EQ(m_op.WipeSpaceEx(Wipe_Zeros, 1, 68 * C, 2, 0), 1);
    EXPECT_EQ(Layout(Last(), 1), Layout(First(), 1));
    EXPECT_EQ(m_op.GetLastRecord()->SubKind, 0);
    // A start that names nothing: queued, nothing changes, the letter is '*'.
    ASSERT_EQ(m_op.Wipe(1, 12345, 1), 1);
    EXPECT_EQ(Layout(Last(), 1), Layout(First(), 1));
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Wipe *:");
    // A partition wipe removes the partition.
    ASSERT_EQ(m_op.Wipe(0, 2 * C, 1), 1);
    EXPECT_EQ(FindPart(Last(), 0, 2 * C)->GetSystemId(), 0);
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Wipe E:");
    // WipeEx with a start still frees the whole disk.
    ASSERT_EQ(m_op.WipeEx(Wipe_Random, 0, 4 * C, 1), 1);
    EXPECT_EQ(Layout(Last(), 0).size(), 1u);
    EXPECT_EQ(m_op.GetLastRecord()->StartSector, 4 * C);
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Wipe disk 0");
    ExpectInStep();
    while (m_op.Undo()) {
    }
    EXPECT_EQ(Layout(First(), 0), disk0);
}

} // namespace
