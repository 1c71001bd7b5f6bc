#include <gtest/gtest.h>

#include "uimodel/shredlist.h"
#include "uimodel/shredplan.h"

using namespace uim;

TEST(ShredList, Picks)
{
    const std::vector<std::wstring> prot = ShredProtectedFolders(L"C:\\Windows", {L"Ann"});
    const std::vector<std::wstring> listed = {L"D:\\Data\\a.txt"};
    const std::vector<ShredPick> picks = {
        {L"D:\\Data\\b.txt"},
        {L"d:\\data\\A.TXT"},                       // the listed file in other case
        {L"D:\\Data\\b.txt"},                       // picked twice in one go
        {L"\\\\server\\share\\c.txt"},
        {L"\\\\?\\UNC\\server\\share\\d.txt"},
        {L"Z:\\e.txt", true, true},                 // a mapped network drive
        {L"D:\\gone.txt", false},
        {L"C:\\Windows"},
        {L"c:\\windows\\temp\\x.log"},               // a file inside: refused too
        {L"C:\\"},                                   // holds the protected folders
        {L"C:\\Users\\Ann"},
        {L"E:\\"},
        {L"E:"},
        {L"D:\\Data\\Sub\\"},
    };
    const ShredPickPlan plan = PlanShredPicks(listed, picks, prot);
    EXPECT_FALSE(plan.bTooMany);
    const std::vector<ShredPickVerdict> want = {
        ShredPick_Add,       ShredPick_Duplicate, ShredPick_Duplicate, ShredPick_Network,   ShredPick_Network,
        ShredPick_Network,   ShredPick_Skip,      ShredPick_Protected, ShredPick_Protected, ShredPick_Protected,
        ShredPick_Protected, ShredPick_DriveRoot, ShredPick_DriveRoot, ShredPick_Add,
    };
    EXPECT_EQ(plan.verdicts, want);

    const std::vector<ShredPick> many(kShredMaxItems + 1, ShredPick{L"D:\\x"});
    EXPECT_TRUE(PlanShredPicks({}, many, prot).bTooMany);
    EXPECT_TRUE(PlanShredPicks({}, many, prot).verdicts.empty());
    const std::vector<ShredPick> enough(kShredMaxItems, ShredPick{L"D:\\x"});
    EXPECT_FALSE(PlanShredPicks({}, enough, prot).bTooMany);
}

TEST(ShredList, RowsAndHeader)
{
    EXPECT_EQ(ShredRowName(L"D:\\Data\\report.docx"), L"report.docx");
    EXPECT_EQ(ShredRowName(L"D:\\Data\\Old\\"), L"Old");
    EXPECT_EQ(ShredRowName(L"D:\\"), L"D:\\");
    EXPECT_FALSE(ShredHeaderTicked({}));
    EXPECT_TRUE(ShredHeaderTicked({true, true}));
    EXPECT_FALSE(ShredHeaderTicked({true, false}));
}
