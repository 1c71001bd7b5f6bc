// The boot-time FAT-to-NTFS line and its place in the Session Manager's
// BootExecute list: put first, only exact copies of it dropped, everything
// else (Windows' disk check, other tools' lines, lines that merely contain
// ours) kept as it was and in its order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/ops/handoff.h"
#include "platform/diskioctl.h"
#include "platform/hive.h"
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
        const BootListEdit e = PutFirstInBootExecute(c.before, kLineE);
        EXPECT_EQ(e.entries, c.after) << c.pszName;
        EXPECT_EQ(e.bWrite, c.bWrite) << c.pszName;
    }
    // No line: the list is left as it is.
    const BootListEdit none = PutFirstInBootExecute({kChk}, L"");
    EXPECT_EQ(none.entries, List{kChk});
    EXPECT_FALSE(none.bWrite);
    // Through REG_MULTI_SZ data as it is read and written back.
    const std::vector<wchar_t> data = JoinMultiSz({kChk});
    EXPECT_EQ(JoinMultiSz(PutFirstInBootExecute(SplitMultiSz(data), kLineE).entries), JoinMultiSz({kLineE, kChk}));
}

namespace {

// The Session Manager's value as a test holds it: missing, failing reads
// or writes on demand, every call counted.
class CFakeBootExecute : public IBootExecuteStore {
public:
    bool bExists = true;
    std::vector<std::wstring> list;
    uint32_t nType = PLAT_REG_MULTI_SZ;
    int nFailReads = 0;       // reads that fail (access denied) before they work again
    bool bFailWrites = false;
    int nReads = 0, nWrites = 0;

    long Read(std::vector<std::wstring>* pList, uint32_t* pType) override
    {
        ++nReads;
        if (nFailReads > 0) {
            --nFailReads;
            return 5;
        }
        if (!bExists)
            return static_cast<long>(ERROR_FILE_NOT_FOUND);
        *pList = list;
        *pType = nType;
        return 0;
    }
    long Write(const std::vector<std::wstring>& v, uint32_t t) override
    {
        ++nWrites;
        if (bFailWrites)
            return 5;
        bExists = true;
        list = v;
        nType = t;
        return 0;
    }
};

} // namespace

TEST(BootExecute, ConvertLineThroughTheStore)
{
    zxtest::LogCapture log;
    {
        // Missing: made, then holding the line alone.
        CFakeBootExecute store;
        store.bExists = false;
        EXPECT_TRUE(PutBootConvertLine(store, kLineE));
        EXPECT_EQ(store.list, std::vector<std::wstring>{kLineE});
        EXPECT_EQ(store.nType, PLAT_REG_MULTI_SZ);
    }
    {
        // Already first: nothing written, and it is there.
        CFakeBootExecute store;
        store.list = {kLineE, kChk};
        EXPECT_TRUE(PutBootConvertLine(store, kLineE));
        EXPECT_EQ(store.nWrites, 0);
    }
    {
        // The type read is the type written back.
        CFakeBootExecute store;
        store.list = {kChk};
        store.nType = 1;
        EXPECT_TRUE(PutBootConvertLine(store, kLineE));
        EXPECT_EQ(store.list, (std::vector<std::wstring>{kLineE, kChk}));
        EXPECT_EQ(store.nType, 1u);
    }
    {
        // A read that keeps failing ends: three tries, nothing written.
        CFakeBootExecute store;
        store.list = {kChk};
        store.nFailReads = 1000;
        EXPECT_FALSE(PutBootConvertLine(store, kLineE));
        EXPECT_EQ(store.nReads, kBootExecuteReads);
        EXPECT_EQ(store.nWrites, 0);
        EXPECT_EQ(log.Count("Failed to RegQueryValueExW"), 1u);
    }
    {
        // One that fails less often than that is tried again.
        CFakeBootExecute store;
        store.list = {kChk};
        store.nFailReads = kBootExecuteReads - 1;
        EXPECT_TRUE(PutBootConvertLine(store, kLineE));
        EXPECT_EQ(store.list, (std::vector<std::wstring>{kLineE, kChk}));
    }
    {
        // A refused write, and no line at all.
        CFakeBootExecute store;
        store.list = {kChk};
        store.bFailWrites = true;
        EXPECT_FALSE(PutBootConvertLine(store, kLineE));
        store.bFailWrites = false;
        EXPECT_FALSE(PutBootConvertLine(store, L""));
        EXPECT_EQ(store.list, std::vector<std::wstring>{kChk});
    }
}
