#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <set>

#include "uimodel/shredplan.h"

using namespace uim;

namespace {

constexpr uint64_t kShredMiB = 1ull << 20;

// A file that keeps what each pass wrote, and can refuse an open or a write.
class CFakeShredFile : public IShredFile {
public:
    explicit CFakeShredFile(uint64_t nSize) : m_data(nSize, 0xEE) {}
    bool Open() override
    {
        EXPECT_FALSE(m_bOpen) << "a pass opens a closed file";
        if (m_nOpens++ == m_nFailOpen)
            return false;
        m_bOpen = true;
        m_passes.emplace_back();
        return true;
    }
    bool GetSize(uint64_t* pSize) override
    {
        *pSize = m_data.size();
        return true;
    }
    bool Write(uint64_t nOffset, const uint8_t* p, size_t n) override
    {
        EXPECT_TRUE(m_bOpen);
        if (m_nWrites++ == m_nFailWrite)
            return false;
        EXPECT_LE(nOffset + n, m_data.size());
        std::copy(p, p + n, m_data.begin() + static_cast<std::ptrdiff_t>(nOffset));
        m_passes.back().push_back(n);
        if (m_pCancelAt && m_nWrites == m_nCancelAfter)
            *m_pCancelAt = true;
        return true;
    }
    void Close() override { m_bOpen = false; }

    std::vector<uint8_t> m_data;
    std::vector<std::vector<uint64_t>> m_passes;  // the write lengths of each pass
    bool m_bOpen = false;
    int m_nOpens = 0;
    int m_nWrites = 0;
    int m_nFailOpen = -1;
    int m_nFailWrite = -1;
    std::atomic<bool>* m_pCancelAt = nullptr;
    int m_nCancelAfter = 0;
};

} // namespace

TEST(ShredPlan, MethodsAndCosts)
{
    struct Case {
        int32_t method;
        int passes;
        const wchar_t* label;
    };
    const Case cases[] = {{Wipe_Zeros, 1, L"zero"}, {Wipe_Random, 1, L"rad"}, {Wipe_DoD, 7, L"dod"},
                          {Wipe_Gutmann, 35, L"gut"}, {Wipe_None, 0, L""},    {9, 0, L""}};
    for (const Case& c : cases) {
        EXPECT_EQ(ShredPasses(c.method), c.passes) << c.method;
        EXPECT_STREQ(ShredUsageLabel(c.method), c.label);
    }
    EXPECT_EQ(ShredPlannedBytes(10 * kShredMiB, Wipe_Gutmann), 350 * kShredMiB);
    EXPECT_EQ(ShredPlannedBytes(10 * kShredMiB, Wipe_DoD), 70 * kShredMiB);
    EXPECT_EQ(ShredProgressPercent(0, 0), 100);
    EXPECT_EQ(ShredProgressPercent(0, 350 * kShredMiB), 0);
    EXPECT_EQ(ShredProgressPercent(175 * kShredMiB, 350 * kShredMiB), 47);
    EXPECT_EQ(ShredProgressPercent(350 * kShredMiB, 350 * kShredMiB), 95);   // the worker sets 100 at the end

    const std::pair<uint64_t, std::vector<uint64_t>> writes[] = {
        {0, {0}},
        {1, {1}},
        {4 * kShredMiB, {4 * kShredMiB}},
        {4 * kShredMiB + 1, {4 * kShredMiB, 1}},
        {8 * kShredMiB, {4 * kShredMiB, 4 * kShredMiB}},
        {10 * kShredMiB, {4 * kShredMiB, 4 * kShredMiB, 2 * kShredMiB}},
    };
    for (const auto& [size, want] : writes)
        EXPECT_EQ(ShredWrites(size), want) << size;
}

TEST(ShredPlan, OverwritePasses)
{
    struct Case {
        const char* name;
        uint64_t size;
        int32_t method;
        size_t passes;
        std::vector<uint64_t> perPass;
    };
    const Case cases[] = {
        {"empty file: a zero-length write in every pass", 0, Wipe_DoD, 7, {0}},
        {"4 kShredMiB: one write per pass", 4 * kShredMiB, Wipe_Random, 1, {4 * kShredMiB}},
        {"8 kShredMiB: two writes per pass, none of zero length", 8 * kShredMiB, Wipe_Zeros, 1, {4 * kShredMiB, 4 * kShredMiB}},
        {"Gutmann on a small file", 1000, Wipe_Gutmann, 35, {1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeShredFile file(c.size);
        CShredFill fill;
        std::atomic<bool> bCancel{false};
        std::atomic<uint64_t> nWritten{0};
        EXPECT_EQ(OverwriteForShred(file, c.method, fill, bCancel, nWritten), ShredRes_Done);
        ASSERT_EQ(file.m_passes.size(), c.passes);
        for (const std::vector<uint64_t>& pass : file.m_passes)
            EXPECT_EQ(pass, c.perPass);
        EXPECT_EQ(nWritten.load(), ShredPlannedBytes(c.size, c.method));
        EXPECT_FALSE(file.m_bOpen);
    }
    // A zero pass leaves no byte of the old content, past the first block too.
    CFakeShredFile zero(5 * kShredMiB);
    CShredFill fill;
    std::atomic<bool> bCancel{false};
    std::atomic<uint64_t> nWritten{0};
    ASSERT_EQ(OverwriteForShred(zero, Wipe_Zeros, fill, bCancel, nWritten), ShredRes_Done);
    EXPECT_EQ(std::count(zero.m_data.begin(), zero.m_data.end(), 0), static_cast<std::ptrdiff_t>(5 * kShredMiB));
}

TEST(ShredPlan, OverwriteFailuresAndCancel)
{
    CShredFill fill;
    std::atomic<uint64_t> nWritten{0};
    std::atomic<bool> bCancel{false};
    {
        CFakeShredFile file(100);
        file.m_nFailOpen = 3;   // the fourth pass cannot open the file
        EXPECT_EQ(OverwriteForShred(file, Wipe_DoD, fill, bCancel, nWritten), ShredRes_Failed);
        EXPECT_EQ(file.m_passes.size(), 3u);
    }
    {
        CFakeShredFile file(9 * kShredMiB);
        file.m_nFailWrite = 1;
        EXPECT_EQ(OverwriteForShred(file, Wipe_Random, fill, bCancel, nWritten), ShredRes_Failed);
        EXPECT_FALSE(file.m_bOpen);
    }
    {
        CFakeShredFile file(100);
        EXPECT_EQ(OverwriteForShred(file, 7, fill, bCancel, nWritten), ShredRes_Failed);
        EXPECT_EQ(file.m_nOpens, 0);
        EXPECT_EQ(file.m_data, std::vector<uint8_t>(100, 0xEE));
    }
    {
        // A cancel during a large file ends it at the next block.
        CFakeShredFile file(12 * kShredMiB);
        file.m_pCancelAt = &bCancel;
        file.m_nCancelAfter = 4;
        nWritten = 0;
        EXPECT_EQ(OverwriteForShred(file, Wipe_DoD, fill, bCancel, nWritten), ShredRes_Cancelled);
        EXPECT_EQ(nWritten.load(), 16 * kShredMiB);
        EXPECT_FALSE(file.m_bOpen);
    }
    {
        // A file of one block is never interrupted.
        bCancel = true;
        CFakeShredFile file(4 * kShredMiB);
        nWritten = 0;
        EXPECT_EQ(OverwriteForShred(file, Wipe_Zeros, fill, bCancel, nWritten), ShredRes_Done);
        EXPECT_EQ(nWritten.load(), 4 * kShredMiB);
        bCancel = false;
    }
}

TEST(ShredPlan, PatternsAndRandomFill)
{
    CShredFill fill;
    std::vector<uint8_t> a(4096), b(4096);
    // Gutmann's fixed passes start their pattern afresh at every block.
    const std::pair<int, std::vector<uint8_t>> fixed[] = {
        {5, {0x55, 0x55, 0x55, 0x55}}, {6, {0xAA, 0xAA, 0xAA, 0xAA}}, {7, {0x92, 0x49, 0x24, 0x92}},
        {10, {0, 0, 0, 0}},            {25, {0xFF, 0xFF, 0xFF, 0xFF}}, {31, {0xDB, 0x6D, 0xB6, 0xDB}},
    };
    for (const auto& [pass, head] : fixed) {
        ASSERT_TRUE(fill.Fill(Wipe_Gutmann, pass, a.data(), 1001));
        EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 4), head) << pass;
    }
    // Random passes: blocks never repeat one another, not within a run and
    // not between two runs started at the same moment.
    for (auto [method, pass] : {std::pair{Wipe_Random, 1}, {Wipe_DoD, 3}, {Wipe_Gutmann, 1}, {Wipe_Gutmann, 35}}) {
        ASSERT_TRUE(fill.Fill(method, pass, a.data(), a.size()));
        ASSERT_TRUE(fill.Fill(method, pass, b.data(), b.size()));
        EXPECT_NE(a, b) << method << " pass " << pass;
        EXPECT_GT(std::set<uint8_t>(a.begin(), a.end()).size(), 200u);
    }
    CShredFill other;
    ASSERT_TRUE(fill.Fill(Wipe_Random, 1, a.data(), a.size()));
    ASSERT_TRUE(other.Fill(Wipe_Random, 1, b.data(), b.size()));
    EXPECT_NE(a, b);
    EXPECT_FALSE(fill.Fill(0, 1, a.data(), a.size()));
}

TEST(ShredPlan, RenameChain)
{
    CShredFill fill;
    for (const wchar_t* path : {L"\\\\?\\D:\\Data\\report.docx", L"\\\\?\\D:\\Data\\x", L"\\\\?\\D:\\Data\\Old\\"}) {
        SCOPED_TRACE(testing::Message() << std::string(path, path + wcslen(path)));
        const std::vector<std::wstring> chain = ShredRenameChain(path, fill);
        ASSERT_EQ(chain.size(), static_cast<size_t>(kShredRenames));
        std::wstring strPrev = path;
        while (strPrev.back() == L'\\')
            strPrev.pop_back();
        const size_t nCut = strPrev.rfind(L'\\');
        const std::wstring strFolder = strPrev.substr(0, nCut + 1);
        const size_t nLength = strPrev.size() - nCut - 1;
        for (const std::wstring& s : chain) {
            EXPECT_EQ(s.substr(0, strFolder.size()), strFolder);
            const std::wstring strName = s.substr(strFolder.size());
            EXPECT_EQ(strName.size(), nLength);
            EXPECT_EQ(strName.find_first_not_of(L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                      std::wstring::npos);
            EXPECT_NE(s, strPrev);
            strPrev = s;
        }
    }
    EXPECT_TRUE(ShredRenameChain(L"\\\\?\\D:\\", fill).empty());
}

TEST(ShredPlan, FolderBottomUp)
{
    // D:\Data holding a.txt, Sub\ (b.txt, Deep\ (c.txt)), an empty Empty\.
    const std::map<std::wstring, std::vector<ShredEntry>> tree = {
        {L"\\\\?\\D:\\Data\\", {{L"a.txt", false}, {L"Sub", true}, {L"Empty", true}}},
        {L"\\\\?\\D:\\Data\\Sub\\", {{L"b.txt", false}, {L"Deep", true}}},
        {L"\\\\?\\D:\\Data\\Sub\\Deep\\", {{L"c.txt", false}}},
        {L"\\\\?\\D:\\Data\\Empty\\", {}},
    };
    auto list = [&](const std::wstring& strFolder, std::vector<ShredEntry>& out) {
        auto it = tree.find(strFolder);
        if (it == tree.end())
            return false;
        out = it->second;
        return true;
    };
    std::atomic<bool> bCancel{false};
    std::vector<ShredEntry> listed;
    ASSERT_TRUE(ListShredTree(L"\\\\?\\D:\\Data", list, bCancel, listed));
    std::vector<std::wstring> rel;
    for (const ShredEntry& e : listed)
        rel.push_back(e.strRel);
    EXPECT_EQ(rel, (std::vector<std::wstring>{L"\\a.txt", L"\\Sub\\", L"\\Empty\\", L"\\Sub\\b.txt", L"\\Sub\\Deep\\",
                                              L"\\Sub\\Deep\\c.txt"}));
    const std::vector<ShredEntry> order = ShredOrder(listed);
    ASSERT_EQ(order.size(), listed.size());
    // Every folder comes after everything it holds.
    for (size_t i = 0; i < order.size(); ++i) {
        if (!order[i].bFolder)
            continue;
        for (size_t j = i + 1; j < order.size(); ++j) {
            EXPECT_NE(order[j].strRel.rfind(order[i].strRel, 0), 0u) << "folder before its content";
        }
    }
    EXPECT_TRUE(ShredRemovesRoot(L"\\\\?\\D:\\Data"));
    EXPECT_TRUE(ShredRemovesRoot(L"\\\\?\\D:\\Data\\..\\Other"));

    // A volume root: its own folders are left, and the root stays.
    const std::vector<ShredEntry> rootListed = {{L"\\System Volume Information\\", true},
                                                {L"\\$Recycle.Bin\\", true},
                                                {L"\\notes.txt", false},
                                                {L"\\System Volume Information\\tracking.log", false},
                                                {L"\\$RECYCLE.BIN\\S-1-5-21\\", true}};
    const std::vector<ShredEntry> rootOrder = ShredOrder(rootListed);
    ASSERT_EQ(rootOrder.size(), 1u);
    EXPECT_EQ(rootOrder[0].strRel, L"\\notes.txt");
    for (const wchar_t* root : {L"\\\\?\\D:\\", L"D:\\", L"\\\\?\\D:", L"\\\\?\\Volume{0a1b2c3d-0000-0000-0000-000000000001}\\"})
        EXPECT_FALSE(ShredRemovesRoot(root));

    EXPECT_FALSE(ListShredTree(L"\\\\?\\D:\\Gone", list, bCancel, listed));
    EXPECT_FALSE(ListShredTree(L"", list, bCancel, listed));
    std::vector<ShredEntry> again;
    ASSERT_TRUE(ListShredTree(L"\\\\?\\D:\\Data\\", list, bCancel, again));   // a trailing separator
    EXPECT_EQ(again.size(), 6u);
    bCancel = true;
    EXPECT_FALSE(ListShredTree(L"\\\\?\\D:\\Data", list, bCancel, listed));
}

TEST(ShredPlan, ProtectedFolders)
{
    const std::vector<std::wstring> prot = ShredProtectedFolders(L"C:\\Windows", {L"Ann", L"Bob"});
    EXPECT_EQ(prot, (std::vector<std::wstring>{L"C:\\Windows", L"C:\\Program Files", L"C:\\Program Files (x86)",
                                               L"C:\\Users", L"C:\\Windows\\System32", L"C:\\Users\\Public",
                                               L"C:\\Users\\Public\\Desktop", L"C:\\Users\\Ann\\Desktop",
                                               L"C:\\Users\\Bob\\Desktop"}));
    struct Case {
        const wchar_t* path;
        bool refused;
    };
    const Case cases[] = {
        {L"C:\\Windows", true},
        {L"c:\\windows\\", true},                          // any case, a trailing separator
        {L"\\\\?\\C:\\WINDOWS", true},                     // the long-path prefix
        {L"C:/Windows/Temp", true},                        // inside, for files and folders alike
        {L"C:\\Windows\\System32\\drivers\\etc\\hosts", true},
        {L"C:\\", true},                                   // the system volume's root holds them all
        {L"\\\\?\\C:\\", true},
        {L"C:\\Users\\Ann", true},                         // an ancestor of a desktop
        {L"C:\\Users\\Ann\\Desktop\\todo.txt", true},
        {L"C:\\Temp\\..\\Windows\\notepad.exe", true},     // ".." cannot walk around the check
        {L"C:\\Windows.old", false},                       // whole components only
        {L"C:\\WindowsApps\\x", false},
        {L"C:\\Data\\report.docx", false},
        {L"D:\\Windows", false},
        {L"D:\\", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsShredRefused(c.path, prot), c.refused) << std::string(c.path, c.path + wcslen(c.path));
    }
    EXPECT_EQ(RelateShredPath(L"C:\\Windows", L"c:\\windows"), ShredRel_Same);
    EXPECT_EQ(RelateShredPath(L"C:\\Windows\\Temp", L"C:\\Windows"), ShredRel_Inside);
    EXPECT_EQ(RelateShredPath(L"C:\\Users", L"C:\\Users\\Ann\\Desktop"), ShredRel_Holds);
    EXPECT_EQ(RelateShredPath(L"", L"C:\\Users"), ShredRel_None);
}

TEST(ShredPlan, RunEnd)
{
    struct Case {
        bool left, cancelled, winpe, carried;
        int status;
        bool hide, offer, restart, event;
    };
    const Case cases[] = {
        {false, false, false, false, 2, false, false, false, true},
        {true, false, false, false, 1, false, true, false, true},    // offer to finish at the next start
        {true, true, false, false, 1, true, false, false, true},     // a cancel offers nothing
        {true, false, true, true, 1, true, false, false, false},     // inside WinPE: no offer, no event
        {false, false, true, true, 2, false, false, true, false},    // a carried job done: the notice restarts
        {false, false, true, false, 2, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << c.cancelled << c.winpe << c.carried);
        const ShredRunEnd e = DecideShredRunEnd(c.left, c.cancelled, c.winpe, c.carried);
        EXPECT_EQ(e.nStatus, c.status);
        EXPECT_EQ(e.bHideBar, c.hide);
        EXPECT_EQ(e.bOfferNextStart, c.offer);
        EXPECT_EQ(e.bCompletedRestart, c.restart);
        EXPECT_EQ(e.bUsageEvent, c.event);
    }
    EXPECT_EQ(ShredUsageText(Wipe_Gutmann, 350 * kShredMiB, 3, true), L"/gut/367001600/3/cancel1");
    EXPECT_EQ(ShredUsageText(Wipe_Zeros, 0, 0, false), L"/zero/0/0/cancel0");
    EXPECT_EQ(ShredUsageText(0, 5, 1, false), L"/5/1/cancel0");
}
