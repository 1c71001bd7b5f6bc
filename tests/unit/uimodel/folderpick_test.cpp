// The folder road's rules on paths alone: what may be picked, how the list
// takes a new folder, and where each folder goes.
#include <gtest/gtest.h>

#include "platform/textconv.h"
#include "uimodel/folderpick.h"

namespace {

TEST(FolderPick, ProtectedFoldersOnEveryLetter)
{
    FolderGuard guard;
    guard.strProgramFile = L"E:\\Tools\\Kavro Zeltrix\\Zeltrix.exe";
    guard.vecKnown = {L"F:\\Data\\Bob\\Documents"};  // a known folder the user moved
    const struct {
        const wchar_t* pszPath;
        bool bProtected;
    } cases[] = {
        {L"C:\\Users\\Bob\\Documents", false},
        {L"C:\\Users\\Bob\\AppData\\Local\\Temp", false},
        {L"C:\\Program Files\\Vendor\\App", false},
        {L"D:\\Games", false},
        {L"C:\\Users", true},
        {L"c:\\users\\", true},
        {L"C:\\Users\\Bob", true},  // a profile root
        {L"C:\\Users\\Bob\\AppData", true},
        {L"C:\\Users\\Bob\\appdata\\Roaming", true},
        {L"C:\\Users\\Bob\\AppData\\LocalLow", true},
        {L"D:\\Program Files", true},
        {L"D:\\PROGRAM FILES (X86)", true},
        {L"E:\\ProgramData", true},
        {L"C:\\Windows", true},
        {L"D:\\windows\\System32\\drivers", true},
        {L"D:\\Users\\Ann", true},
        {L"E:\\Tools\\Kavro Zeltrix", true},  // the program's own folder and what holds it
        {L"e:\\tools", true},
        {L"E:\\Tools2", false},
        {L"F:\\Data\\Bob\\Documents", true},
        {L"F:\\Data", true},
        {L"F:\\Data\\Bob\\Documents\\Letters", false},
        {L"F:\\", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsProtectedFolder(c.pszPath, guard), c.bProtected) << PlatWideToNarrow(c.pszPath);
}

TEST(FolderPick, RefusalsInTheirOrder)
{
    FolderGuard guard;
    auto facts = [](const wchar_t* pszPath) {
        FolderPickFacts f;
        f.strPath = pszPath;
        f.strFileSystem = L"NTFS";
        f.bAttributesRead = true;
        f.dwAttributes = PLAT_ATTR_DIRECTORY;
        return f;
    };
    EXPECT_EQ(FolderPickRefusal(facts(L"D:\\Games"), guard), nullptr);
    EXPECT_STREQ(FolderPickRefusal(facts(L"D:\\"), guard), L"5003");
    EXPECT_STREQ(FolderPickRefusal(facts(L"\\\\server\\share\\dir"), guard), L"5002");
    FolderPickFacts f = facts(L"Z:\\Shared");
    f.bNetworkDrive = true;
    EXPECT_STREQ(FolderPickRefusal(f, guard), L"5002");
    f = facts(L"E:\\Photos");
    f.strFileSystem = L"FAT32";
    EXPECT_STREQ(FolderPickRefusal(f, guard), L"5008");
    f.strFileSystem = L"";  // the volume does not answer: judged by the folder itself
    EXPECT_EQ(FolderPickRefusal(f, guard), nullptr);
    f = facts(L"D:\\Games");
    f.dwAttributes |= PLAT_ATTR_SYSTEM;
    EXPECT_STREQ(FolderPickRefusal(f, guard), L"5004");
    f = facts(L"D:\\Games");
    f.bJunction = true;
    EXPECT_STREQ(FolderPickRefusal(f, guard), L"5020");
    EXPECT_STREQ(FolderPickRefusal(facts(L"C:\\Users\\Bob\\AppData"), guard), L"5005");
    f = facts(L"D:\\Games");
    f.bAttributesRead = false;
    ASSERT_NE(FolderPickRefusal(f, guard), nullptr) << "a folder that cannot be looked at is not taken";
    EXPECT_STREQ(FolderPickRefusal(f, guard), L"");
    EXPECT_STREQ(FolderPickRefusal(facts(L"  "), guard), L"");
}

TEST(FolderPick, InsideAListedFolderIsIgnoredAndAnOuterOneReplaces)
{
    std::vector<std::wstring> list;
    size_t n = 99;
    EXPECT_EQ(AddListedFolder(&list, L"C:\\A\\B", &n), FolderAdd_Appended);
    EXPECT_EQ(AddListedFolder(&list, L"C:\\AB", &n), FolderAdd_Appended) << "a name that starts alike is no parent";
    EXPECT_EQ(AddListedFolder(&list, L"c:\\a\\b\\C", &n), FolderAdd_Ignored);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(AddListedFolder(&list, L"C:\\a\\B\\", &n), FolderAdd_Ignored);
    EXPECT_EQ(AddListedFolder(&list, L"C:\\A", &n), FolderAdd_Replaced);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(list, (std::vector<std::wstring>{L"C:\\A", L"C:\\AB"}));
    EXPECT_EQ(AddListedFolder(&list, L"C:\\A\\B", &n), FolderAdd_Ignored);
    EXPECT_EQ(list.size(), 2u);
}

// An outer folder takes the place of the first listed one inside it; the
// others inside it leave the list, since its move takes them along.
TEST(FolderPick, AnOuterFolderTakesAlongEveryListedFolderInsideIt)
{
    std::vector<std::wstring> list = {L"D:\\Keep", L"C:\\Data\\A", L"C:\\Other", L"c:\\data\\B\\deep", L"C:\\DataX"};
    size_t n = 99;
    std::vector<size_t> dropped = {7};
    EXPECT_EQ(AddListedFolder(&list, L"C:\\Data", &n, &dropped), FolderAdd_Replaced);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(dropped, (std::vector<size_t>{3}));
    EXPECT_EQ(list, (std::vector<std::wstring>{L"D:\\Keep", L"C:\\Data", L"C:\\Other", L"C:\\DataX"}));
    EXPECT_EQ(AddListedFolder(&list, L"E:\\New", &n, &dropped), FolderAdd_Appended);
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(n, 4u);
}

TEST(FolderPick, TargetsAndTasks)
{
    EXPECT_EQ(MigrationFolder(L"D:\\"), L"D:\\kvzx_migra\\");
    const struct {
        const wchar_t* pszDest;
        bool bMigration, bFolders;
        const wchar_t* pszPath;
        const wchar_t* pszTarget;
    } cases[] = {
        {L"D:\\kvzx_migra\\", true, true, L"C:\\Users\\U\\Documents", L"D:\\kvzx_migra\\C\\Users\\U\\Documents"},
        {L"D:\\", true, false, L"C:\\Program Files\\App", L"D:\\Program Files\\App"},
        {L"E:\\Moved", false, true, L"C:\\Users\\U\\Music", L"E:\\Moved\\C\\Users\\U\\Music"},
        {L"E:\\Moved\\", false, true, L"C:\\Users\\U\\Music", L"E:\\Moved\\C\\Users\\U\\Music"},
        {L"E:\\Moved", false, false, L"C:\\Games\\Big", L"E:\\Moved\\Games\\Big"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderMoveTarget(c.pszDest, c.bMigration, c.bFolders, c.pszPath), c.pszTarget);

    const std::vector<TaskRecord> tasks = FolderTasks({L"C:\\A\\Data", L"C:\\B\\Data\\"}, {10, 20});
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(std::wstring(tasks[1].brwcsAppName), L"Data");
    EXPECT_EQ(std::wstring(tasks[0].brwcsOrignPath), L"C:\\A\\Data");
    EXPECT_EQ(std::wstring(tasks[0].brwcsCurrentPath), L"C:\\A\\Data");
    EXPECT_EQ(tasks[1].llFileSize, 20);
}

} // namespace
