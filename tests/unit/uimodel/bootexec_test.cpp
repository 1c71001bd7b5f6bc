// The boot-time FAT-to-NTFS line and its place in the Session Manager's
// BootExecute list: put first, only exact copies of it dropped, everything
// else (Windows' disk check, other tools' lines, lines that merely contain
// ours) kept as it was and in its order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uimodel/bootexec.h"

using namespace uim;

namespace {

const std::wstring kLineE = L"autocheck autoconv \\??\\E: /FS:NTFS";
const std::wstring kChk = L"autocheck autochk *";

} // namespace

TEST(BootConvertLine, NamesTheVolumeByLetterOrGuid)
{
    const std::wstring strGuid = L"{3f2504e0-4f89-11d3-9a0c-0305e82c3301}";
    EXPECT_EQ(BootConvertLine(L'E', L""), kLineE);
    EXPECT_EQ(BootConvertLine(L'E', strGuid), kLineE);
    EXPECT_EQ(BootConvertLine(L'*', strGuid), L"autocheck autoconv \\??\\Volume" + strGuid + L" /FS:NTFS");
    EXPECT_EQ(BootConvertLine(0, strGuid), L"autocheck autoconv \\??\\Volume" + strGuid + L" /FS:NTFS");
    // Neither a letter nor a whole GUID: no line at all.
    EXPECT_EQ(BootConvertLine(L'*', L""), L"");
    EXPECT_EQ(BootConvertLine(0, L"{3f2504e0-4f89-11d3}"), L"");
    EXPECT_EQ(BootConvertLine(L'?', strGuid.substr(1) + L"}"), L"");
}

TEST(BootExecute, ConvertLineGoesFirst)
{
    using List = std::vector<std::wstring>;
    struct Case {
        const char* pszName;
        List before;
        List after;
        bool bWrite;
    };
    const Case cases[] = {
        {"missing value", {}, {kLineE}, true},
        {"only the disk check", {kChk}, {kLineE, kChk}, true},
        {"already first", {kLineE, kChk}, {kLineE, kChk}, false},
        {"second moves first", {kChk, kLineE}, {kLineE, kChk}, true},
        {"exact copies dropped", {kLineE, kChk, kLineE}, {kLineE, kChk}, true},
        // A line that contains ours is another command; a case change is too.
        {"containing kept", {kChk, kLineE + L" /X", kLineE}, {kLineE, kChk, kLineE + L" /X"}, true},
        {"case differs", {L"autocheck autoconv \\??\\e: /fs:ntfs"},
         {kLineE, L"autocheck autoconv \\??\\e: /fs:ntfs"}, true},
        {"another volume", {L"autocheck autoconv \\??\\F: /FS:NTFS"},
         {kLineE, L"autocheck autoconv \\??\\F: /FS:NTFS"}, true},
        {"non-ASCII kept", {L"outil-d\u00e9marrage \u6e2c\u8a66", kChk},
         {kLineE, L"outil-d\u00e9marrage \u6e2c\u8a66", kChk}, true},
    };
    for (const Case& c : cases) {
        const BootExecuteEdit e = PutFirstInBootExecute(c.before, kLineE);
        EXPECT_EQ(e.entries, c.after) << c.pszName;
        EXPECT_EQ(e.bWrite, c.bWrite) << c.pszName;
    }
    // No line: the list is left as it is.
    const BootExecuteEdit none = PutFirstInBootExecute({kChk}, L"");
    EXPECT_EQ(none.entries, List{kChk});
    EXPECT_FALSE(none.bWrite);
    // Through REG_MULTI_SZ data as it is read and written back.
    const std::vector<wchar_t> data = JoinMultiSz({kChk});
    EXPECT_EQ(JoinMultiSz(PutFirstInBootExecute(SplitMultiSz(data), kLineE).entries), JoinMultiSz({kLineE, kChk}));
}
