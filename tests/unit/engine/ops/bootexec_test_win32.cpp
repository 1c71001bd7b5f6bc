// The boot-execute list of the running system in the windows build: the
// Session Manager key of the live registry, here the one of the Wine prefix
// the tests run in. Each case starts from a list of its own, read back with
// the registry's own calls; the prefix's own value is put back at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ops/handoff.h"
#include "platform/win.h"

namespace {

// Relative to HKEY_LOCAL_MACHINE. CurrentControlSet leads to the control set in use, so no set
// number has to be looked up.
const wchar_t* const kSessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// A BootExecute value as raw bytes with its type. bPresent keeps a missing value apart from an
// empty one, and WriteRaw deletes the value when it is false.
struct RawValue {
    bool bPresent = false;
    DWORD dwType = REG_NONE;
    std::vector<uint8_t> data;
};

RawValue ReadRaw()
{
    RawValue v;
    HKEY hKey = nullptr;
    // A key that cannot be opened reads the same as a missing value: bPresent false and type
    // REG_NONE.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return v;
    DWORD cb = 0;
    // The first query passes no buffer and only asks for the type and the size in bytes.
    if (RegQueryValueExW(hKey, L"BootExecute", nullptr, &v.dwType, nullptr, &cb) == ERROR_SUCCESS) {
        v.data.resize(cb);
        v.bPresent = RegQueryValueExW(hKey, L"BootExecute", nullptr, &v.dwType, cb ? v.data.data() : nullptr, &cb) ==
                     ERROR_SUCCESS;
        // The second query sets cb to the bytes it really copied, so the buffer is cut to that
        // length.
        v.data.resize(cb);
    }
    RegCloseKey(hKey);
    return v;
}

bool WriteRaw(const RawValue& v)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &hKey) != ERROR_SUCCESS)
        return false;
    LONG nErr = v.bPresent ? RegSetValueExW(hKey, L"BootExecute", 0, v.dwType, v.data.empty() ? nullptr : v.data.data(),
                                            static_cast<DWORD>(v.data.size()))
                           : RegDeleteValueW(hKey, L"BootExecute");
    RegCloseKey(hKey);
    // Deleting a value that is not there counts as success, since the wanted state already holds.
    return nErr == ERROR_SUCCESS || (!v.bPresent && nErr == ERROR_FILE_NOT_FOUND);
}

// Builds the registry's form of a list: every text with its terminator, then one more to end the
// list. With two-byte characters {"a", "b"} takes 10 bytes, and an empty list is a single
// terminator of 2 bytes.
RawValue MultiSz(const std::vector<std::wstring>& vecList)
{
    RawValue v;
    v.bPresent = true;
    v.dwType = REG_MULTI_SZ;
    std::wstring str;
    for (const std::wstring& s : vecList)
        str += s + L'\0';
    str += L'\0';
    v.data.resize(str.size() * sizeof(wchar_t));
    std::memcpy(v.data.data(), str.data(), v.data.size());
    return v;
}

// The texts of the value as the registry holds it.
std::vector<std::wstring> TextsOf(const RawValue& v)
{
    std::vector<std::wstring> vec;
    std::wstring cur;
    // Bytes are joined in pairs, low byte first, so 6B 00 gives 'k'. The bound i + 1 leaves out an
    // odd last byte.
    for (size_t i = 0; i + 1 < v.data.size(); i += 2) {
        const wchar_t ch = static_cast<wchar_t>(v.data[i] | (v.data[i + 1] << 8));
        if (ch) {
            // A terminator closes a text only when one has been gathered, so the one that ends the
            // list adds no empty text.
            cur += ch;
        } else if (!cur.empty()) {
            vec.push_back(cur);
            cur.clear();
        }
    }
    // A last text without a terminator still counts.
    if (!cur.empty())
        vec.push_back(cur);
    return vec;
}

// Runs each test against the live registry value. SetUp keeps the value and the store that was in
// place, and TearDown puts both back, also after a fatal failure in the test body.
class LiveBootExecute : public testing::Test {
protected:
    void SetUp() override
    {
        // The real store: nothing replaced.
        m_pReplaced = SetBootExecuteStore(nullptr);
        m_original = ReadRaw();
    }
    void TearDown() override
    {
        // If there was no value at the start, m_original has bPresent false and this deletes what
        // the test left.
        EXPECT_TRUE(WriteRaw(m_original));
        SetBootExecuteStore(m_pReplaced);
    }
    RawValue m_original;
    IBootExecuteStore* m_pReplaced = nullptr;
};

TEST_F(LiveBootExecute, TheRunnersEntryComesFirstAndGoesAgainOthersStay)
{
    using List = std::vector<std::wstring>;
    // The lists are the value at the start, after adding and after removing. In "ours behind
    // another" the entry must move to the front and not appear twice.
    struct Case {
        const char* pszName;
        bool bPresent;
        List before, afterAdd, afterRemove;
    } cases[] = {
        {"Windows' own entry", true, {L"autocheck autochk *"}, {L"kvzx", L"autocheck autochk *"}, {L"autocheck autochk *"}},
        {"two entries of others", true, {L"autocheck autochk *", L"other /x"},
         {L"kvzx", L"autocheck autochk *", L"other /x"}, {L"autocheck autochk *", L"other /x"}},
        {"ours behind another", true, {L"autocheck autochk *", L"kvzx"}, {L"kvzx", L"autocheck autochk *"},
         {L"autocheck autochk *"}},
        {"an empty list", true, {}, {L"kvzx"}, {}},
        {"no value at all", false, {}, {L"kvzx"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        RawValue start = MultiSz(c.before);
        // For "no value at all" this turns the write below into a delete, so leftovers of the case
        // before are gone.
        start.bPresent = c.bPresent;
        ASSERT_TRUE(WriteRaw(start));
        // The expected answer comes from the starting list: 1 only where it already holds kvzx, at
        // whatever position.
        EXPECT_EQ(IsExistRegistry(nullptr), std::find(c.before.begin(), c.before.end(), L"kvzx") != c.before.end() ? 1 : 0);

        EXPECT_EQ(UpdateRegistry(nullptr, 1), 1);
        RawValue now = ReadRaw();
        EXPECT_TRUE(now.bPresent);
        EXPECT_EQ(now.dwType, static_cast<DWORD>(REG_MULTI_SZ));
        EXPECT_EQ(TextsOf(now), c.afterAdd);
        EXPECT_EQ(IsExistRegistry(nullptr), 1);
        // A second add finds it first and writes nothing new.
        EXPECT_EQ(UpdateRegistry(nullptr, 1), 1);
        // Compares raw bytes and not texts, so a difference in the terminators would show too.
        EXPECT_EQ(ReadRaw().data, now.data);

        EXPECT_EQ(UpdateRegistry(nullptr, 0), 0);
        now = ReadRaw();
        // ReadRaw gives REG_NONE for a missing value, so this also shows that removal leaves the
        // value in place. Even the case that began without one ends with an empty list.
        EXPECT_EQ(now.dwType, static_cast<DWORD>(REG_MULTI_SZ));
        EXPECT_EQ(TextsOf(now), c.afterRemove);
        EXPECT_EQ(IsExistRegistry(nullptr), 0);
    }
}

}  // namespace
