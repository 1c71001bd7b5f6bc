// The moved-items list: what is listed, how it sorts, what a selection
// enables, and which drives are too small for a restore.
#include <gtest/gtest.h>

#include <set>

#include "uimodel/movedlist.h"

namespace {

TaskRecord MovedTask(const wchar_t* pszName, const wchar_t* pszOrig, const wchar_t* pszCur, int64_t llKiB)
{
    TaskRecord task;
    SetTaskText(task.brwcsAppName, pszName);
    SetTaskText(task.brwcsOrignPath, pszOrig);
    SetTaskText(task.brwcsCurrentPath, pszCur);
    task.llFileSize = llKiB;
    return task;
}

std::wstring MovedNames(const CMovedItemsModel& model)
{
    std::wstring str;
    for (size_t i = 0; i < model.Rows().size(); ++i)
        str += model.TaskOfRow(i).brwcsAppName;
    return str;
}

TEST(AppMoverSizeText, UnitsByKiB)
{
    const std::pair<int64_t, const wchar_t*> cases[] = {
        {0, L"0.00KB"},          {2047, L"2047.00KB"},    {2048, L"2.00MB"},
        {6000, L"5.86MB"},       {2097151, L"2048.00MB"}, {2097152, L"2.00GB"},
        {10485760, L"10.00GB"},
    };
    for (const auto& [llKiB, pszText] : cases)
        EXPECT_EQ(AppMoverSizeText(llKiB), pszText) << llKiB;
}

class MovedListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<TaskRecord> tasks = {
            MovedTask(L"b", L"C:\\b", L"D:\\b", 1000),
            MovedTask(L"Same", L"C:\\Same", L"c:\\same", 5),  // back home in all but case
            MovedTask(L"c", L"C:\\c", L"D:\\c", 3000),
            MovedTask(L"A", L"C:\\A", L"D:\\A", 2000),
            MovedTask(L"lost", L"C:\\lost", L"D:\\lost", 10),  // its files are gone
        };
        const std::set<std::wstring> exists = {L"C:\\b", L"D:\\b", L"C:\\c", L"D:\\c", L"C:\\A", L"D:\\A",
                                               L"C:\\lost"};
        m_vecGone = m_model.Load(tasks, [&](const std::wstring& s) { return exists.count(s) != 0; });
    }
    CMovedItemsModel m_model;
    std::vector<std::wstring> m_vecGone;
};

TEST_F(MovedListTest, ItemsBackHomeAreDroppedAndMissingPathsMarked)
{
    EXPECT_EQ(m_vecGone, std::vector<std::wstring>{L"C:\\Same"});
    EXPECT_EQ(MovedNames(m_model), L"bcAlost");
    ASSERT_EQ(m_model.Rows().size(), 4u);
    EXPECT_FALSE(m_model.Rows()[0].Broken());
    EXPECT_FALSE(m_model.Rows()[3].bOrigMissing);
    EXPECT_TRUE(m_model.Rows()[3].bCurMissing);
}

TEST_F(MovedListTest, ChecksDriveTheSummaryAndTheButtons)
{
    EXPECT_EQ(m_model.SummaryText(), L"Check the items to move back.");
    EXPECT_FALSE(m_model.CanRestore());
    m_model.Check(0, true);
    m_model.Check(1, true);
    m_model.Check(2, true);
    m_model.Check(2, true);  // a second report changes nothing
    EXPECT_EQ(m_model.SummaryText(), L"3 items checked, 5.86MB");
    EXPECT_TRUE(m_model.CanRestore());
    EXPECT_FALSE(m_model.ShowRepair());

    m_model.Check(3, true);
    EXPECT_FALSE(m_model.CanRestore()) << "a broken item cannot be restored";
    EXPECT_TRUE(m_model.ShowRepair());
    EXPECT_EQ(m_model.CheckedRows(true), std::vector<size_t>{3});
    m_model.Check(3, false);
    EXPECT_TRUE(m_model.CanRestore());
    EXPECT_FALSE(m_model.ShowRepair());

    m_model.Check(3, true);
    m_model.MarkRepaired(3, L"E:\\lost");
    EXPECT_TRUE(m_model.CanRestore()) << "a relocated item is whole again";
    EXPECT_EQ(std::wstring(m_model.TaskOfRow(3).brwcsCurrentPath), L"E:\\lost");
}

TEST_F(MovedListTest, HeaderClicksSortAndClearTheSelection)
{
    struct Case {
        int nColumn, nDirection;
        bool bSorted;
        const wchar_t* pszNames;
    };
    const Case cases[] = {
        {0, 0, true, L"Abclost"},  // names without case, A to Z
        {0, 1, true, L"lostcbA"},
        {1, 0, true, L"cAblost"},  // the largest first
        {1, 1, true, L"lostbAc"},
        {2, 0, false, L"lostbAc"}, // the path columns do not sort
    };
    for (const Case& c : cases) {
        m_model.Check(0, true);
        EXPECT_EQ(m_model.Sort(c.nColumn, c.nDirection), c.bSorted) << c.nColumn << c.nDirection;
        EXPECT_EQ(MovedNames(m_model), c.pszNames) << c.nColumn << c.nDirection;
        EXPECT_EQ(m_model.CheckedCount(), 0u);
        EXPECT_FALSE(m_model.CanRestore());
    }
    // After a descending sort the first row is still its own item.
    m_model.Sort(1, 1);
    m_model.Check(0, true);
    EXPECT_EQ(std::wstring(m_model.TaskOfRow(0).brwcsOrignPath), L"C:\\lost");
    EXPECT_TRUE(m_model.ShowRepair()) << "its red mark went with it";
    m_model.Check(3, true);
    const std::vector<TaskRecord> checked = m_model.CheckedTasks();
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(std::wstring(checked[0].brwcsOrignPath), L"C:\\lost");
    EXPECT_EQ(std::wstring(checked[1].brwcsOrignPath), L"C:\\c") << "the largest, last after the reversal";
}

TEST(RestoreShortage, DrivesTooSmallAreNamedAndUnknownOnesCount)
{
    const int64_t kGiB = 1 << 20;  // KiB
    const std::vector<TaskRecord> tasks = {
        MovedTask(L"a", L"C:\\a", L"D:\\a", 6 * kGiB), MovedTask(L"b", L"c:\\b", L"D:\\b", 4 * kGiB),
        MovedTask(L"e", L"E:\\e", L"D:\\e", 1), MovedTask(L"f", L"F:\\f", L"D:\\f", 1),
        MovedTask(L"g", L"G:\\g", L"D:\\g", 1024),
    };
    auto fnFree = [](const std::wstring& strRoot, uint64_t* pFree) {
        if (strRoot == L"C:\\")
            *pFree = 8ull << 30;  // 10 GiB needed
        else if (strRoot == L"E:\\")
            *pFree = 1u << 20;
        else if (strRoot == L"G:\\")
            *pFree = 1024 * 1024;  // exactly what is needed is not enough
        else
            return false;  // F: does not answer
        return true;
    };
    EXPECT_EQ(RestoreShortage(tasks, fnFree), L"C:\\, F:\\, G:\\, ");
    EXPECT_EQ(RestoreShortage({tasks[2]}, fnFree), L"");
}

TEST(RestoreSummaryKeys, ByFailures)
{
    const struct {
        int nFailed, nCount;
        const wchar_t* pszHeading;
        const wchar_t* pszLine;
        const wchar_t* pszSummary;
    } cases[] = {
        {0, 3, L"1845", L"1861", L"1862"},
        {1, 3, L"1850", L"1863", L"1863"},
        {3, 3, L"1845", L"1884", L"1884"},
    };
    for (const auto& c : cases) {
        const RestoreSummary s = RestoreSummaryKeys(c.nFailed, c.nCount);
        EXPECT_STREQ(s.pszHeading, c.pszHeading);
        EXPECT_STREQ(s.pszLine, c.pszLine);
        EXPECT_STREQ(s.pszSummary, c.pszSummary);
    }
}

TEST(RestoreUsage, CountsAndWholeMiB)
{
    RestoreUsage u = RestoreUsageOf(3, 1, 5 * 1024 + 1023, 2047);
    EXPECT_EQ(u.vecLabels, (std::vector<std::string>{"move success count = 2", "move success size = 5",
                                                     "move failed count = 1", "move failed size = 1"}));
    EXPECT_EQ(u.strValue, "1");
    u = RestoreUsageOf(2, 2, 0, 4096);
    EXPECT_EQ(u.vecLabels[0], "move success count = 0");
    EXPECT_EQ(u.strValue, "0") << "nothing came back";
    EXPECT_EQ(RestoreUsageOf(0, 0, 0, 0).strValue, "0") << "stopped before anything was done";
}

} // namespace
