// The pickers' reading of the open-file dialog's answer.
#include "uimodel/pickparse.h"

#include <gtest/gtest.h>

using namespace uim;

namespace {

// Checks how a buffer of zero-separated strings becomes matching lists of paths and names. With
// bFirstIsFolder set, the first string is a folder put before each later one; otherwise it is the
// whole path.
TEST(PickedFiles, NamePartAndSelections)
{
    EXPECT_EQ(L"install.wim", FileNamePart(L"D:\\sources\\install.wim"));
    EXPECT_EQ(L"", FileNamePart(L"install.wim"));
    EXPECT_EQ(L"", FileNamePart(L"D:\\sources\\"));

    struct Case {
        const char* pszName;
        std::wstring strBuffer;  // with its zero characters
        bool bFirstIsFolder;
        std::vector<std::wstring> paths;
        std::vector<std::wstring> names;
    };
    // The lengths are given because a wide string would otherwise end at its first zero. In the
    // last case 6 characters end right after y, so the size must stop the reading.
    const Case cases[] = {
        {"several in a folder", std::wstring(L"C:\\data\0a.txt\0b.bin\0\0", 22), true,
         {L"C:\\data\\a.txt", L"C:\\data\\b.bin"}, {L"a.txt", L"b.bin"}},
        {"several in a drive's root", std::wstring(L"E:\\\0a\0b\0\0", 10), true, {L"E:\\a", L"E:\\b"}, {L"a", L"b"}},
        {"one file", std::wstring(L"C:\\data\\a.txt\0\0", 15), false, {L"C:\\data\\a.txt"}, {L"a.txt"}},
        {"nothing", std::wstring(L"\0\0", 2), false, {}, {}},
        {"no end mark", std::wstring(L"C:\\x\0y", 6), true, {L"C:\\x\\y"}, {L"y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Old content must be replaced, even when nothing was picked.
        std::vector<std::wstring> paths{L"stale"};
        std::vector<std::wstring> names{L"stale"};
        SplitPickedFiles(c.strBuffer.data(), c.strBuffer.size(), c.bFirstIsFolder, &paths, &names);
        EXPECT_EQ(c.paths, paths);
        EXPECT_EQ(c.names, names);
    }
}

}  // namespace
