// The object-directory walker over an in-memory object namespace: the size
// call and the data call, what is left out (devices, sub-directories, links
// whose target cannot be read), the refusals; and the buffer whose
// allocation waits for the heap.
#include "baselib/symlinkctl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/memctl.h"
#include "platform/clock.h"
#include "platform/ntspace_mem.h"

using namespace NQBASE_STATIC;

namespace {

constexpr uint32_t kRecord = sizeof(ObjectDirectoryEntry);

class Walker : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_space.AddLink(L"\\GLOBAL??\\C:", L"\\Device\\HarddiskVolume3");
        m_space.AddDevice(L"\\GLOBAL??\\NotALink");
        m_space.AddDirectory(L"\\GLOBAL??\\Sub");
        m_space.AddLink(L"\\GLOBAL??\\Volume{1}", L"\\Device\\HarddiskVolume1");
        // A target longer than the 1024 bytes it is read into.
        m_space.AddLink(L"\\GLOBAL??\\Long", L"\\Device\\" + std::wstring(600, L'x'));
        m_space.AddDirectory(L"\\Empty");
    }
    // The two-call protocol of a user: names and targets of the links.
    std::vector<std::pair<std::wstring, std::wstring>> List(SymlinkControl& walker)
    {
        uint32_t nBytes = 0;
        EXPECT_FALSE(walker.EnumDirectory(nullptr, &nBytes));
        EXPECT_EQ(nBytes % kRecord, 0u);
        MemoryControl mem;
        auto* p = static_cast<ObjectDirectoryEntry*>(mem.Alloc(nBytes));
        EXPECT_TRUE(walker.EnumDirectory(p, &nBytes));
        std::vector<std::pair<std::wstring, std::wstring>> vec;
        for (uint32_t i = 0; i < nBytes / kRecord; ++i) {
            EXPECT_EQ(std::wstring(p[i].szType), L"SymbolicLink");
            vec.emplace_back(p[i].szName, p[i].szTarget);
        }
        return vec;
    }

    CMemNtSpace m_space;
    CScopedNtSpace m_scope{&m_space};
};

TEST_F(Walker, SizeThenRecordsOfTheLinksOnly)
{
    SymlinkControl walker;
    ASSERT_TRUE(walker.LoadNtFunctions());
    ASSERT_TRUE(walker.OpenDirectory(L"\\global??"));
    EXPECT_EQ(std::wstring(walker.DirectoryPath()), L"\\global??");
    using L = std::vector<std::pair<std::wstring, std::wstring>>;
    EXPECT_EQ(List(walker), (L{{L"C:", L"\\Device\\HarddiskVolume3"}, {L"Volume{1}", L"\\Device\\HarddiskVolume1"}}));

    // Room for more than the links: the length stays what the caller gave.
    std::vector<ObjectDirectoryEntry> room(5);
    uint32_t nBytes = 5 * kRecord;
    EXPECT_TRUE(walker.EnumDirectory(room.data(), &nBytes));
    EXPECT_EQ(nBytes, 5 * kRecord);
    EXPECT_EQ(std::wstring(room[1].szName), L"Volume{1}");
    // Room for one record less than needed: nothing is copied.
    room.assign(5, ObjectDirectoryEntry{});
    nBytes = kRecord;
    EXPECT_FALSE(walker.EnumDirectory(room.data(), &nBytes));
    EXPECT_EQ(nBytes, 2 * kRecord);
    EXPECT_EQ(room[0].szName[0], 0);
    EXPECT_TRUE(walker.CloseDirectory());
    EXPECT_EQ(m_space.OpenHandleCount(), 0);

    // No links at all: the size call already succeeds.
    ASSERT_TRUE(walker.OpenDirectory(L"\\Empty"));
    nBytes = 0;
    EXPECT_TRUE(walker.EnumDirectory(nullptr, &nBytes));
    EXPECT_EQ(nBytes, 0u);
}

TEST_F(Walker, Refusals)
{
    SymlinkControl walker;
    uint32_t nBytes = 77;
    // Nothing loaded or opened yet.
    EXPECT_FALSE(walker.OpenDirectory(L"\\GLOBAL??"));
    EXPECT_FALSE(walker.EnumDirectory(nullptr, &nBytes));
    EXPECT_EQ(nBytes, 77u);
    ASSERT_TRUE(walker.LoadNtFunctions());
    ASSERT_TRUE(walker.OpenDirectory(L"\\GLOBAL??"));
    // A link, a device and a missing name are no directories; the directory
    // opened before stays the one listed.
    for (const wchar_t* psz : {L"\\GLOBAL??\\C:", L"\\GLOBAL??\\NotALink", L"\\Nowhere"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(psz)));
        EXPECT_FALSE(walker.OpenDirectory(psz));
        EXPECT_EQ(std::wstring(walker.DirectoryPath()), L"\\GLOBAL??");
    }
    EXPECT_EQ(List(walker).size(), 2u);
    // Opening another directory closes the first.
    EXPECT_TRUE(walker.OpenDirectory(L"\\Empty"));
    EXPECT_EQ(m_space.OpenHandleCount(), 1);

    // A system without the object routines.
    m_space.m_bObjectRoutines = false;
    SymlinkControl bare;
    EXPECT_FALSE(bare.LoadNtFunctions());
}

TEST_F(Walker, ListingLargerThanTheQueryBufferIsRefused)
{
    // Each name takes 32 + 2 * 1001 bytes of the one-call listing, its type
    // name 26 more: about 4100 of them pass 8 MiB.
    const std::wstring strPad(1000, L'n');
    m_space.AddDirectory(L"\\Big");
    for (int i = 0; i < 4200; ++i)
        m_space.AddLink(L"\\Big\\" + std::to_wstring(i) + strPad, L"\\Device\\X");
    SymlinkControl walker;
    ASSERT_TRUE(walker.LoadNtFunctions());
    ASSERT_TRUE(walker.OpenDirectory(L"\\Big"));
    uint32_t nBytes = 0;
    EXPECT_FALSE(walker.EnumDirectory(nullptr, &nBytes));
    EXPECT_EQ(nBytes, 0u);
    // Within the limit the same names are listed, each cut to 511 characters.
    m_space.AddDirectory(L"\\Fits");
    for (int i = 0; i < 3000; ++i)
        m_space.AddLink(L"\\Fits\\" + std::to_wstring(i) + strPad, L"\\Device\\X");
    ASSERT_TRUE(walker.OpenDirectory(L"\\Fits"));
    EXPECT_FALSE(walker.EnumDirectory(nullptr, &nBytes));
    EXPECT_EQ(nBytes, 3000 * kRecord);
    std::vector<ObjectDirectoryEntry> all(3000);
    ASSERT_TRUE(walker.EnumDirectory(all.data(), &nBytes));
    EXPECT_EQ(std::wstring(all[2999].szName).size(), 511u);
    EXPECT_EQ(std::wstring(all[2999].szName).substr(0, 4), L"2999");
}

// A heap that refuses the first requests, as one momentarily exhausted.
std::atomic<int> g_nRefusals{0};
std::atomic<int> g_nAsked{0};
void* RefusingHeap(size_t n)
{
    ++g_nAsked;
    if (g_nRefusals > 0) {
        --g_nRefusals;
        return nullptr;
    }
    // Garbage in the block, so that the zero fill shows.
    void* p = std::malloc(n);
    std::memset(p, 0xA5, n);
    return p;
}

TEST(MemoryControlTest, AllocWaitsForTheHeapAndZeroFills)
{
    CManualClock clock;
    CScopedClock scoped(&clock);
    MemoryAllocFn pfnBefore = SetMemoryAllocator(RefusingHeap);
    {
        MemoryControl mem;
        // Never allocated: Zero does nothing.
        mem.Zero();
        EXPECT_EQ(mem.Buffer(), nullptr);

        g_nRefusals = 5;
        g_nAsked = 0;
        auto* p = static_cast<uint8_t*>(mem.Alloc(4096));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(g_nAsked, 6);
        EXPECT_EQ(clock.GetSleepCount(), 5u);
        EXPECT_EQ(clock.GetSleptMilliseconds(), 5u);
        EXPECT_EQ(std::count(p, p + 4096, 0), 4096);
        EXPECT_EQ(mem.Size(), 4096u);

        // Zero clears what the caller wrote; a new Alloc replaces the block.
        std::memset(p, 0x33, 4096);
        mem.Zero();
        EXPECT_EQ(std::count(p, p + 4096, 0), 4096);
        auto* q = static_cast<uint8_t*>(mem.Alloc(16));
        EXPECT_EQ(std::count(q, q + 16, 0), 16);
        EXPECT_EQ(mem.Size(), 16u);
        // A size of 0 still gives a block.
        EXPECT_NE(mem.Alloc(0), nullptr);
        EXPECT_EQ(mem.Size(), 0u);
    }
    IMemoryControl* pHeld = new MemoryControl;
    pHeld->Alloc(64);
    pHeld->Release();
    SetMemoryAllocator(pfnBefore);
}

}  // namespace
