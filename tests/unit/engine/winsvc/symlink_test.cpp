// The object-namespace reader against an in-memory namespace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diskimage.h"
#include "platform/ntspace_mem.h"
#include "engine/winsvc/symlink.h"

using namespace zxtest;

namespace {

// Each test gets its own namespace and reader. The reader is freed through ReleaseObject and not
// by delete, and the handle count is checked after that, so a handle left open by any call fails
// the test that made it.
class SymLinkTest : public testing::Test {
protected:
    void SetUp() override { m_pLink = CreateObjectSymLink(); }
    void TearDown() override
    {
        m_pLink->ReleaseObject();
        EXPECT_EQ(m_nt.OpenHandleCount(), 0);
    }
    // Every name of a walk, in order.
    std::vector<std::wstring> Walk(const wchar_t* pszDirectory, uint32_t nCapacity = 260)
    {
        std::vector<std::wstring> vec;
        std::vector<wchar_t> name(nCapacity, 0);
        // Any value but 0 serves: the walk can only start at the first entry if
        // QueryFirstDirectoryItem resets the context itself.
        uint32_t nContext = 77;
        HANDLE h = m_pLink->QueryFirstDirectoryItem(pszDirectory, name.data(), nCapacity, &nContext);
        // Without a handle there is nothing to close. With one, the first name is already in the
        // buffer, which is why the loop below stores before it asks for the next.
        if (h == INVALID_HANDLE_VALUE)
            return vec;
        do
            vec.push_back(name.data());
        while (m_pLink->QueryNextDirectoryItem(name.data(), nCapacity, &nContext, h));
        EXPECT_EQ(m_pLink->CloseDirectory(h), 1);
        return vec;
    }
    CMemNtSpace m_nt;
    CScopedNtSpace m_scope {&m_nt};
    LogCapture m_log;
    ISymLink* m_pLink = nullptr;
};

TEST_F(SymLinkTest, LinkTargetsUpTo255CharactersAreReadWhole)
{
    struct Case {
        // At two bytes a character, 255 characters take 510 bytes and leave 2 of the 512 for a
        // terminator; 256 would leave none.
        size_t nTargetChars;
        uint32_t nCapacity;
        int bResult;
        const char* pszLog;  // the one line logged, or null
    } cases[] = {
        {20, 128, 1, nullptr},
        {255, 2048, 1, nullptr},  // the longest target the 512-byte buffer holds
        {256, 2048, 0, "Failed to ZwQuerySymbolicLinkObject."},
        {127, 128, 1, nullptr},   // target and terminator fill the caller's buffer
        {128, 128, 0, "does not fit 128 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nTargetChars << " in " << c.nCapacity);
        m_log.Clear();
        // The prefix has 8 characters, so the target comes out exactly nTargetChars long. A case
        // below 8 would wrap around in size_t.
        std::wstring strTarget = L"\\Device\\" + std::wstring(c.nTargetChars - 8, L'v');
        m_nt.AddLink(L"\\GLOBAL??\\Link", strTarget);
        // Filled with a character other than 0, so the string read back ends in the right place
        // only if the reader writes the terminator. In the case of 127 in 128 that is the very
        // last element.
        std::vector<wchar_t> buf(c.nCapacity, L'#');
        EXPECT_EQ(m_pLink->SymLimkToTarget(buf.data(), c.nCapacity, L"\\GLOBAL??\\Link"), c.bResult);
        if (c.bResult) {
            EXPECT_EQ(std::wstring(buf.data()), strTarget);
        }
        EXPECT_EQ(m_log.Lines().size(), c.pszLog ? 1u : 0u);
        if (c.pszLog) {
            EXPECT_EQ(m_log.Count(c.pszLog), 1u);
        }
    }
}

TEST_F(SymLinkTest, NamesThatAreNoLinksFailQuietly)
{
    m_nt.AddDevice(L"\\Device\\HarddiskVolume1");
    wchar_t szTarget[128] = L"untouched";
    // A directory, a device, a missing name and a missing path, in this order. Unlike a link whose
    // target cannot be read, these log nothing and leave the buffer as it was.
    for (const wchar_t* psz : {L"\\Device", L"\\Device\\HarddiskVolume1", L"\\Device\\Nothing", L"\\No\\Path"})
        EXPECT_EQ(m_pLink->SymLimkToTarget(szTarget, 128, psz), 0);
    EXPECT_EQ(std::wstring(szTarget), L"untouched");
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(SymLinkTest, AWalkHandsOutEveryEntryOnceInOrder)
{
    const std::vector<std::wstring> names = {L"C:", L"Volume{1}", L"PhysicalDrive0", L"Global", L"Z:"};
    for (const std::wstring& str : names)
        m_nt.AddLink(L"\\GLOBAL??\\" + str, L"\\Device\\X");
    EXPECT_EQ(Walk(L"\\GLOBAL??"), names);
    // One instance serves link lookups between the steps of a walk, and two
    // walks with their own contexts do not disturb each other.
    wchar_t szA[64], szB[64], szTarget[64];
    uint32_t nA = 0, nB = 0;
    HANDLE hA = m_pLink->QueryFirstDirectoryItem(L"\\GLOBAL??", szA, 64, &nA);
    HANDLE hB = m_pLink->QueryFirstDirectoryItem(L"\\GLOBAL??", szB, 64, &nB);
    ASSERT_NE(hA, INVALID_HANDLE_VALUE);
    ASSERT_NE(hB, INVALID_HANDLE_VALUE);
    // Walk A moves from C: to Volume{1} and, after the lookup, to PhysicalDrive0, while szB still
    // holds the C: of its own first query.
    EXPECT_EQ(m_pLink->QueryNextDirectoryItem(szA, 64, &nA, hA), 1);
    EXPECT_EQ(m_pLink->SymLimkToTarget(szTarget, 64, L"\\GLOBAL??\\Z:"), 1);
    EXPECT_EQ(m_pLink->QueryNextDirectoryItem(szA, 64, &nA, hA), 1);
    EXPECT_EQ(std::wstring(szA), L"PhysicalDrive0");
    EXPECT_EQ(std::wstring(szB), L"C:");
    EXPECT_EQ(m_pLink->QueryNextDirectoryItem(szB, 64, &nB, hB), 1);
    EXPECT_EQ(std::wstring(szB), L"Volume{1}");
    m_pLink->CloseDirectory(hA);
    m_pLink->CloseDirectory(hB);
}

TEST_F(SymLinkTest, EmptyAndMissingDirectoriesGiveNoHandle)
{
    m_nt.AddDirectory(L"\\Empty");
    m_nt.AddDevice(L"\\Device\\Null");
    wchar_t szName[64] = {};
    uint32_t nContext = 5;
    // An empty directory looks like a missing one to the caller. The directory opened on the way
    // must be closed inside the call, since the caller gets no handle; TearDown checks that.
    EXPECT_EQ(m_pLink->QueryFirstDirectoryItem(L"\\Empty", szName, 64, &nContext), INVALID_HANDLE_VALUE);
    EXPECT_EQ(nContext, 0u);
    EXPECT_EQ(m_pLink->QueryFirstDirectoryItem(L"\\Missing", szName, 64, &nContext), INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_pLink->QueryFirstDirectoryItem(L"\\Device\\Null", szName, 64, &nContext), INVALID_HANDLE_VALUE);
}

TEST_F(SymLinkTest, AnEntryThatDoesNotFitEndsTheWalk)
{
    // One record holds two 32-byte headers and both names with terminators:
    // a 210-character link name fits 512 bytes, a 220-character one does not.
    m_nt.AddLink(L"\\D\\first", L"\\x");
    // The second name is the type, SymbolicLink. The sum is 64 bytes of headers, 422 for 211
    // characters and 26 for 13, which is exactly 512.
    m_nt.AddLink(L"\\D\\" + std::wstring(210, L'a'), L"\\x");
    m_nt.AddLink(L"\\D\\" + std::wstring(220, L'b'), L"\\x");
    m_nt.AddLink(L"\\D\\last", L"\\x");
    // The entry named last would fit, but the walk ends at the one that does not and never reaches
    // it.
    EXPECT_EQ(Walk(L"\\D"), (std::vector<std::wstring> {L"first", std::wstring(210, L'a')}));
    // The caller's buffer is the other limit.
    EXPECT_EQ(Walk(L"\\D", 100), (std::vector<std::wstring> {L"first"}));
    // The name first needs 6 characters with its terminator, so already the first query fails and
    // no handle is given out.
    EXPECT_TRUE(Walk(L"\\D", 5).empty());
}

TEST(SymLinkFactoryTest, EachCallMakesItsOwnReader)
{
    ISymLink* a = CreateObjectSymLink();
    ISymLink* b = CreateObjectSymLink();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    a->ReleaseObject();
    b->ReleaseObject();
}

} // namespace
