#include <gtest/gtest.h>

#include "opttest.h"

using namespace opttest;
using layouttest::WriteMbrLayout;

namespace {

// Disk 0: two primaries (E: and F:) and free space behind them; disk 1: an
// empty MBR disk of 8 GiB; disk 2: an empty GPT disk of 8 GiB.
class OptQueue : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(4194304);
        WriteMbrLayout(p0, 512, {{0x80, 0x07, 63, uint32_t(64 * C - 63)}, {0, 0x0B, uint32_t(64 * C), uint32_t(64 * C)}},
                       {});
        auto p1 = NewImage(16777216);
        zxtest::WriteSector(p1, 512, 0, zxtest::MakeMbrSector(512, {}, true, 0x1234));
        auto p2 = NewImage(16777216);
        zxtest::WriteGpt(p2, 512, 16777216, {}, "11111111-2222-3333-4444-555555555555");
        Load();
        GiveLetter(0, 63, L'E');
        GiveLetter(0, 64 * C, L'F');
    }
};

TEST_F(OptQueue, SnapshotsStayInStepThroughAddsAndUndos)
{
    const auto before = Layout(First(), 0);
    IDiskMgr* pFirst = First();
    FormatRequest fmt{};
    fmt.nDiskIndex = 0;
    fmt.nStartSector = 63;
    fmt.nFileSystem = FSys_Fat32;
    std::wcscpy(fmt.szLabel, L"DATA");

    // Adds of different kinds, undos in between, and adds that fold or cancel.
    const std::vector<std::function<int()>> steps = {
        [&] { return m_op.SetLabel(0, 63, L"ONE"); },
        [&] { return m_op.Format(fmt); },
        [&] { return m_op.Undo(); },
        [&] { return m_op.SetLabel(0, 64 * C, L"TWO"); },
        [&] { return m_op.SetLabel(0, 64 * C, L"THREE"); },  // folds
        [&] { return m_op.ChangeLetter(0, 63, L'G'); },
        [&] { return m_op.ChangeLetter(0, 63, L'E'); },      // cancels
        [&] { return m_op.ClearDisk(0, 0); },
        [&] { return m_op.InitDisk(1, 0); },
        [&] { auto r = CreateReq(1, 2048, 1000000, FSys_Ntfs, 2048); return m_op.Create(r, nullptr); },
        [&] { return m_op.Delete(1, 2048, 0, 0, 0); },       // cancels the create
        [&] { return m_op.WipeSpace(1, 0, 1); },
        [&] { return m_op.Undo(); },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i]();
        SCOPED_TRACE(i);
        ExpectInStep();
    }
    while (m_op.Undo()) {
        ExpectInStep();
    }
    EXPECT_EQ(m_op.GetCount(), 0);
    EXPECT_EQ(m_pMgr->GetCount(), 1u);
    EXPECT_EQ(First(), pFirst);
    EXPECT_EQ(Layout(First(), 0), before);
    EXPECT_EQ(FindPart(First(), 0, 63)->GetDirveLetter(), L'E');
}

TEST_F(OptQueue, RecordAccessAndBinding)
{
    EXPECT_EQ(m_op.Undo(), 0);
    EXPECT_EQ(m_pMgr->GetCount(), 1u);
    EXPECT_EQ(m_op.GetLastRecord(), nullptr);

    CreatePartRequest req = CreateReq(1, 2048, 1000000, FSys_Fat32, 2048, L'K');
    IPart* pNew = nullptr;
    ASSERT_EQ(m_op.Create(req, &pNew), 1);
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(m_op.GetRecord(-1), nullptr);
    EXPECT_EQ(m_op.GetRecord(m_op.GetCount()), nullptr);
    // The new partition is found in the record's own snapshot.
    EXPECT_EQ(m_op.GetRecordPart(0), pNew);
    EXPECT_EQ(m_op.GetRecordLetter(0), L'K');
    EXPECT_EQ(FindPart(First(), 1, 2048), nullptr);
    EXPECT_EQ(m_op.GetRecordPart(1), nullptr);

    // Other kinds find the partition as it was before the record.
    ASSERT_EQ(m_op.SetLabel(0, 63, L"X"), 1);
    EXPECT_EQ(m_op.GetRecordPart(1), FindPart(m_pMgr->GetPrevious(Last()), 0, 63));

    // Binding to a manager without snapshots fails and keeps the binding.
    ManagerPtr pEmpty(CreateObjectMgr());
    EXPECT_EQ(m_op.Init(pEmpty.get()), 0);
    EXPECT_EQ(m_op.GetCount(), 2);
    EXPECT_EQ(m_op.GetManagerRef(), m_pMgr.get());

    wchar_t szBuf[64] = L"unchanged";
    EXPECT_EQ(m_op.GetTaskName(5, szBuf, 64), 0);
    EXPECT_EQ(m_log.Count("Failed to GetTaskName."), 1u);
    EXPECT_EQ(m_op.GetDetail(-1, szBuf, 64), 0);
    EXPECT_EQ(m_log.Count("Failed to GetDetail."), 1u);
    // A record that never took a lock unlocks at once.
    EXPECT_EQ(m_op.UnlockTask(1), 1);
    EXPECT_EQ(m_op.UnlockVolume(*m_op.GetRecord(1), nullptr), 1);
    OperationRecord copy = *m_op.GetRecord(1);
    EXPECT_EQ(m_op.FindRecordIndex(copy), 1);
    copy.LockId = 7;
    EXPECT_EQ(m_op.FindRecordIndex(copy), -1);
    EXPECT_EQ(m_op.IsVolumeListed({}, pNew), 0);
}

struct Refusal {
    const char* pszName;
    std::function<int(COperation&)> call;
    const char* pszLine;  // null: refused without a line
};

TEST_F(OptQueue, RefusedRequestsLeaveEverythingAsItWas)
{
    ASSERT_EQ(m_op.SetLabel(0, 63, L"KEEP"), 1);
    const std::vector<Refusal> cases = {
        {"create beyond free space", [](COperation& op) { auto r = CreateReq(0, 128 * C, 4194304, FSys_Fat32, 0);
                                                          return op.Create(r, nullptr); },
         "Create operation to fail."},
        {"create over a partition", [](COperation& op) { auto r = CreateReq(0, 100, 1000000, FSys_Fat32, 0);
                                                         return op.Create(r, nullptr); },
         "Create operation to fail."},
        {"format nothing", [](COperation& op) { FormatRequest f{}; f.nStartSector = 12345; return op.Format(f); },
         "Format operation to fail."},
        {"label nothing", [](COperation& op) { return op.SetLabel(0, 12345, L"X"); }, "SetLabel operation to fail."},
        {"letter nothing", [](COperation& op) { return op.ChangeLetter(0, 12345, L'X'); },
         "ChangeLetter operation to fail."},
        {"hide nothing", [](COperation& op) { return op.SetHide(0, 12345, 1); }, "SetHide operation to fail."},
        {"active nothing", [](COperation& op) { return op.SetActive(7, 63); }, "SetActive operation to fail."},
        {"convert nothing", [](COperation& op) { return op.Convert(0, 12345, 1); }, "Convert operation to fail."},
        {"prilog nothing", [](COperation& op) { return op.ConvertPrilog(0, 12345, 1, nullptr, 0); },
         "ConvertPrilog operation to fail."},
        {"delete nothing", [](COperation& op) { return op.Delete(0, 12345, 0, 0, 0); }, nullptr},
        {"type of nothing", [](COperation& op) { return op.ChangePartType(0, 12345, 7); }, nullptr},
        {"serial of nothing", [](COperation& op) { return op.ChangeSerial(0, 12345, 7); }, nullptr},
        {"bitlocker off without bitlocker", [](COperation& op) { return op.TurnOffBitlocker(0, 63); }, nullptr},
        {"move of nothing", [](COperation& op) { return op.MoveResize(0, 12345, 63, 100, nullptr, 0, 0, 0, 0, 0); },
         "MoveResize operation to fail."},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_log.Clear();
        const std::wstring strText = m_op.GetLastText();
        IDiskMgr* pLast = Last();
        EXPECT_EQ(c.call(m_op), 0);
        EXPECT_EQ(m_op.GetCount(), 1);
        EXPECT_EQ(m_pMgr->GetCount(), 2u);
        EXPECT_EQ(Last(), pLast);
        EXPECT_EQ(m_op.GetStatus(), 0);
        EXPECT_EQ(std::wstring(m_op.GetLastText()), strText);
        if (c.pszLine) {
            EXPECT_EQ(m_log.Count(c.pszLine), 1u);
        } else {
            EXPECT_TRUE(m_log.Lines().empty());
        }
    }
    EXPECT_EQ(std::wstring(LastPart(0, 63)->GetLabel()), L"KEEP");
}

struct CreateCase {
    const char* pszName;
    int32_t nDisk;
    int64_t nStart, nSize;
    int32_t nFs, nAlign;
    bool bQueued;
    int64_t nWantStart, nWantSize;  // of the new partition when queued
};

TEST_F(OptQueue, CreatePlacementAndLimits)
{
    const int64_t nTotal = 16777216, nReserve = 4096;
    const std::vector<CreateCase> cases = {
        {"first track rule", 1, 0, 10 * C, FSys_Fat32, 0, true, 63, 10 * C - 63},
        {"align 1 becomes 2048", 1, 63, 1000000, FSys_Fat32, 1, true, 2048, 1000000 - 1985},
        {"NTFS entry 16064", 1, 2048, 16063, FSys_Ntfs, 2048, false, 0, 0},
        {"NTFS entry 16065", 1, 2048, 16064, FSys_Ntfs, 2048, true, 2048, 16064},
        {"FAT32 80261", 1, 2048, 80261, FSys_Fat32, 2048, false, 0, 0},
        {"FAT32 80262", 1, 2048, 80262, FSys_Fat32, 2048, true, 2048, 80262},
        {"FAT16 above the MBR limit", 1, 2048, 8385931, FSys_Fat16, 2048, false, 0, 0},
        {"FAT16 on GPT", 2, 2048, 8385931, FSys_Fat16, 2048, true, 2048, 8385930},
        // What the FAT16 formatter would refuse is refused when queued.
        {"FAT16 past its largest size on GPT", 2, 2048, 8385932, FSys_Fat16, 2048, false, 0, 0},
        {"tail reserve shortens", 1, 7812 * 2048, nTotal - 7812 * 2048, FSys_Fat32, 2048, true, 7812 * 2048,
         nTotal - nReserve - 7812 * 2048 - 1},
        {"tail reserve leaves less than a cylinder", 1, 8184 * 2048, nTotal - 8184 * 2048, FSys_Fat32, 2048, false,
         0, 0},
        {"larger than any free region", 1, 2048, nTotal, FSys_Fat32, 2048, false, 0, 0},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_log.Clear();
        CreatePartRequest req = CreateReq(c.nDisk, c.nStart, c.nSize, c.nFs, c.nAlign);
        IPart* pNew = nullptr;
        const int nResult = m_op.Create(req, &pNew);
        EXPECT_EQ(nResult, c.bQueued ? 1 : 0);
        if (!c.bQueued) {
            EXPECT_EQ(m_op.GetCount(), 0);
            EXPECT_EQ(m_pMgr->GetCount(), 1u);
            EXPECT_EQ(m_log.Count("Create operation to fail."), 1u);
            continue;
        }
        ASSERT_NE(pNew, nullptr);
        EXPECT_EQ(pNew->GetStartSector(), c.nWantStart);
        EXPECT_EQ(pNew->GetTotalSector(), c.nWantSize);
        EXPECT_EQ(m_op.GetRecord(0)->StartSector, c.nWantStart);
        EXPECT_EQ(m_op.GetRecord(0)->Value, c.nAlign);
        if (c.nAlign == 1) {
            EXPECT_EQ(req.nSsdAlign, 2048);
        }
        EXPECT_EQ(m_op.Undo(), 1);
    }
}

TEST_F(OptQueue, CreateMustStayInsideOneFreeRegion)
{
    // Free space from 0 to the first partition only: a request that starts
    // there but runs into the partition is refused.
    auto p3 = NewImage(4194304);
    WriteMbrLayout(p3, 512, {{0, 0x07, uint32_t(100 * C), uint32_t(10 * C)}}, {});
    Load();
    ASSERT_EQ(m_pMgr->GetLast()->GetDiskCount(), 4u);
    CreatePartRequest req = CreateReq(3, 80 * C, 50 * C, FSys_Fat32, 0);
    EXPECT_EQ(m_op.Create(req, nullptr), 0);
    EXPECT_EQ(m_op.GetCount(), 0);
    EXPECT_EQ(m_log.Count("Create operation to fail."), 1u);
    // Inside the region it is placed on cylinders.
    req = CreateReq(3, 80 * C, 10 * C, FSys_Fat32, 0);
    IPart* pNew = nullptr;
    ASSERT_EQ(m_op.Create(req, &pNew), 1);
    EXPECT_EQ(pNew->GetStartSector(), 80 * C);
    EXPECT_LE(pNew->GetStartSector() + pNew->GetEntryTotalSector(), 100 * C);
}

TEST_F(OptQueue, LettersAndHide)
{
    ASSERT_EQ(m_op.ChangeLetter(0, 63, L'G'), 1);
    EXPECT_EQ(LastPart(0, 63)->GetDirveLetter(), L'G');
    uint32_t nUsed = Last()->GetUsedLetters();
    EXPECT_TRUE(nUsed & (1u << ('G' - 'A')));
    EXPECT_FALSE(nUsed & (1u << ('E' - 'A')));
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Letter E: -> G:");

    ASSERT_EQ(m_op.SetHide(0, 64 * C, 1), 1);
    IPart* pHidden = LastPart(0, 64 * C);
    EXPECT_TRUE(pHidden->IsHidden());
    EXPECT_EQ(pHidden->GetDirveLetter(), L'*');
    EXPECT_EQ(pHidden->GetSystemId(), 0x1B);
    EXPECT_FALSE(Last()->GetUsedLetters() & (1u << ('F' - 'A')));
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Hide  (*)");

    // Unhiding with C to Z all taken leaves it without a letter.
    Last()->SetUsedLetters(0x03FFFFFC);
    ASSERT_EQ(m_op.SetLabel(0, 63, L"SYS"), 1);
    ASSERT_EQ(m_op.SetHide(0, 64 * C, 0), 1);
    EXPECT_EQ(LastPart(0, 64 * C)->GetDirveLetter(), L'*');
    EXPECT_FALSE(LastPart(0, 64 * C)->IsHidden());
    EXPECT_EQ(LastPart(0, 64 * C)->GetSystemId(), 0x0B);
}

TEST_F(OptQueue, ActiveTypeSerialAndBackup)
{
    ASSERT_EQ(m_op.SetActive(0, 64 * C), 1);
    EXPECT_FALSE(LastPart(0, 63)->IsActive());
    EXPECT_TRUE(LastPart(0, 64 * C)->IsActive());
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Active F: on 0");
    ASSERT_EQ(m_op.ChangePartType(0, 63, 0x17), 1);
    EXPECT_EQ(LastPart(0, 63)->GetSystemId(), 0x17);
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Type E: 0x17");
    ASSERT_EQ(m_op.ChangeSerial(0, 63, 0xABCDull), 1);
    EXPECT_EQ(LastPart(0, 63)->GetSerialNumber(), 0xABCDull);

    BackupRequest b{};
    b.nOption = 1;
    b.nDiskIndex = 0;
    b.nStartSector = 63;
    std::wcscpy(b.szImagePath, L"D:\\img.bak");
    const std::wstring strText = m_op.GetLastText();
    ASSERT_EQ(m_op.BackupPartition(b), 1);
    EXPECT_EQ(std::wstring(m_op.GetLastText()), strText);
    const OperationRecord* pRec = m_op.GetLastRecord();
    EXPECT_EQ(pRec->Type, Opt_BackupPart);
    EXPECT_EQ(pRec->NewStartSector, 0);
    ASSERT_NE(pRec->Param, 0u);
    EXPECT_STREQ(reinterpret_cast<const BackupRequest*>(pRec->Param)->szImagePath, L"D:\\img.bak");
    ExpectInStep();
}

TEST(OptLangCheck, ConversionsMustMatchExactly)
{
    struct Case {
        const wchar_t* pszText;
        const char* pszKinds;
        bool bMatch;
    } cases[] = {
        {L"Create %c: on disk %d", "cd", true},
        {L"Disk %d, partition %c:", "cd", false},  // order swapped
        {L"Create %c:", "cd", false},              // one missing
        {L"Create %c: %d %d", "cd", false},        // one too many
        {L"%s%n", "s", false},                     // never allowed
        {L"%*d", "d", false},
        {L"%p", "d", false},
        {L"100%% %-5.2ls %02X %I64d", "sdd", true},
        {L"trailing %", "", false},
        {L"%s (%.1f%%)", "sf", true},
        {L"%s (%.1f%%)", "sd", false},             // a fraction is no integer
        {L"%d%%", "f", false},
        {L"%e %G %La", "fff", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LangTextMatches(c.pszText, c.pszKinds), c.bMatch) << std::string(c.pszText, c.pszText + wcslen(c.pszText));

    TestLang lang({{L"0001", L"Make %s %n on %d"}, {L"0008", L"Weg %c: von %d"}});
    EXPECT_EQ(FormatCheckedKey(L"0001", "cd", L"Create partition %c: on disk %d", L'E', 2),
              L"Create partition E: on disk 2");
    EXPECT_EQ(FormatCheckedKey(L"0008", "cd", L"Delete partition %c: on disk %d", L'E', 2), L"Weg E: von 2");
    EXPECT_EQ(FormatCheckedKey(L"0404", "d", L"Missing %d", 3), L"Missing 3");
}

} // namespace
