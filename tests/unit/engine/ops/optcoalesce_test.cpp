#include <gtest/gtest.h>

#include "opttest.h"

using namespace opttest;
using layouttest::WriteMbrLayout;

namespace {

class OptCoalesce : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(4194304);
        WriteMbrLayout(p0, 512, {{0, 0x0B, 63, uint32_t(64 * C - 63)}, {0, 0x0B, uint32_t(64 * C), uint32_t(64 * C)}},
                       {});
        Load();
        GiveLetter(0, 63, L'E');
        GiveLetter(0, 64 * C, L'H');
        for (IDiskMgr* p : Snapshots())
            FindPart(p, 0, 63)->SetLabel(L"OLD");
    }
    FormatRequest Fmt(int32_t nFs, const wchar_t* pszLabel)
    {
        FormatRequest f{};
        f.nDiskIndex = 0;
        f.nStartSector = 63;
        f.nFileSystem = nFs;
        f.nClusterSectors = 8;
        std::wcscpy(f.szLabel, pszLabel);
        return f;
    }
};

struct CoalesceCase {
    const char* pszName;
    std::function<int(COperation&)> first;
    std::function<int(COperation&)> second;
    int nSecondResult;
    int nStatus;
    int nRecords;                        // left in the queue
    std::function<void(IDiskMgr*)> check;  // of the last snapshot; may be empty
};

TEST_F(OptCoalesce, Table)
{
    auto label = [](const wchar_t* psz) { return [psz](COperation& op) { return op.SetLabel(0, 63, psz); }; };
    auto letter = [](wchar_t ch) { return [ch](COperation& op) { return op.ChangeLetter(0, 63, ch); }; };
    auto hide = [](int b) { return [b](COperation& op) { return op.SetHide(0, 63, b); }; };
    auto partAt = [](IDiskMgr* p) { return FindPart(p, 0, 63); };
    const std::vector<CoalesceCase> cases = {
        {"create then delete", [](COperation& op) { auto r = CreateReq(0, 128 * C, 10 * C, FSys_Fat16, 0);
                                                    return op.Create(r, nullptr); },
         [](COperation& op) { return op.Delete(0, 128 * C, 0, 0, 0); }, 0, 1, 0, nullptr},
        {"label then label", label(L"DATA"), label(L"BACKUP"), 1, 1, 1,
         [&](IDiskMgr* p) { EXPECT_EQ(std::wstring(partAt(p)->GetLabel()), L"BACKUP"); }},
        {"label changed back", label(L"NEW"), label(L"OLD"), 0, 1, 0, nullptr},
        {"label set twice", label(L"NEW"), label(L"NEW"), 1, 1, 1,
         [&](IDiskMgr* p) { EXPECT_EQ(std::wstring(partAt(p)->GetLabel()), L"NEW"); }},
        {"letter E to F to G", letter(L'F'), letter(L'G'), 1, 1, 1,
         [&](IDiskMgr* p) {
             EXPECT_EQ(partAt(p)->GetDirveLetter(), L'G');
             EXPECT_FALSE(p->GetUsedLetters() & (1u << ('F' - 'A')));
             EXPECT_TRUE(p->GetUsedLetters() & (1u << ('G' - 'A')));
         }},
        {"letter E to F to E", letter(L'F'), letter(L'E'), 0, 1, 0, nullptr},
        {"letter E to F to F keeps F", letter(L'F'), letter(L'F'), 1, 1, 1,
         [&](IDiskMgr* p) { EXPECT_EQ(partAt(p)->GetDirveLetter(), L'F'); }},
        {"hide then unhide", hide(1), hide(0), 0, 1, 0, nullptr},
        {"hide then hide stays hidden", hide(1), hide(1), 1, 1, 1,
         [&](IDiskMgr* p) { EXPECT_TRUE(partAt(p)->IsHidden()); }},
        {"active twice", [](COperation& op) { return op.SetActive(0, 63); },
         [](COperation& op) { return op.SetActive(0, 63); }, 1, 0, 2, nullptr},
        {"format after a label of another partition", label(L"DATA"),
         [&](COperation& op) { FormatRequest f = Fmt(FSys_Fat32, L"X"); f.nStartSector = 64 * C; return op.Format(f); },
         1, 0, 2, nullptr},
        {"format after create of the same partition", [](COperation& op) {
             auto r = CreateReq(0, 128 * C, 10 * C, FSys_Fat16, 0);
             return op.Create(r, nullptr); },
         [](COperation& op) { FormatRequest f{}; f.nStartSector = 128 * C; f.nFileSystem = FSys_Fat32; return op.Format(f); },
         1, 0, 2, nullptr},
    };
    for (const CoalesceCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_EQ(c.first(m_op), 1);
        EXPECT_EQ(c.second(m_op), c.nSecondResult);
        EXPECT_EQ(m_op.GetStatus(), c.nStatus);
        EXPECT_EQ(m_op.GetCount(), c.nRecords);
        ExpectInStep();
        if (c.check)
            c.check(Last());
        while (m_op.Undo()) {
        }
    }
}

TEST_F(OptCoalesce, FoldsKeepTheFirstRecordWithTheCombinedText)
{
    ASSERT_EQ(m_op.SetLabel(0, 63, L"DATA"), 1);
    ASSERT_EQ(m_op.SetLabel(0, 63, L"BACKUP"), 1);
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Label E: = BACKUP");
    ASSERT_EQ(m_op.ChangeLetter(0, 64 * C, L'F'), 1);
    ASSERT_EQ(m_op.ChangeLetter(0, 64 * C, L'G'), 1);
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Letter H: -> G:");

    FormatRequest f1 = Fmt(FSys_Fat32, L"A");
    FormatRequest f2 = Fmt(FSys_Fat16, L"B");
    f2.nClusterSectors = 32;  // FAT16 of 502 MB takes 16 KiB clusters
    ASSERT_EQ(m_op.Format(f1), 1);
    ASSERT_EQ(m_op.Format(f2), 1);
    EXPECT_EQ(m_op.GetCount(), 3);
    IPart* p = LastPart(0, 63);
    EXPECT_EQ(p->GetFileSystem(), FSys_Fat16);
    EXPECT_EQ(std::wstring(p->GetLabel()), L"B");
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Format E: as FAT16");
}

TEST_F(OptCoalesce, FirstOperationOfAnEmptyQueue)
{
    EXPECT_EQ(m_op.SetLabel(0, 63, L"DATA"), 1);
    EXPECT_EQ(m_op.GetStatus(), 0);
    EXPECT_EQ(m_op.CoalesceWithPrevious(), 1);
    EXPECT_EQ(m_op.GetCount(), 1);
}

} // namespace
