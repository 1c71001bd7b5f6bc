// The wipe methods on image disks, judged by reading every sector of the
// wiped range back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "sectortest.h"
#include "engine/exec/wipemethod.h"

using namespace sectortest;

namespace {

// What every byte of a pass must be: a repeating pattern from the start of
// each write, or random (not checked byte by byte).
struct Expect {
    bool bRandom;
    // A three-byte cycle. One-byte patterns repeat their byte three times, and the bytes mean
    // nothing when bRandom is set.
    uint8_t b[3];
};

Expect PatternOf(int32_t nMethod, int32_t nPass)
{
    // Passes count from 1. DoD cycles through zeros, 0xFF and random, so pass 4 is zeros again: (4
    // - 1) % 3 is 0. For Gutmann the expected bytes come from GutmannPattern itself, which returns
    // false for a random pass; GutmannPassTable checks that function against literal values.
    switch (nMethod) {
    case Wipe_Zeros:
        return {false, {0, 0, 0}};
    case Wipe_Random:
        return {true, {}};
    case Wipe_DoD:
        if ((nPass - 1) % 3 == 0)
            return {false, {0, 0, 0}};
        if ((nPass - 1) % 3 == 1)
            return {false, {0xFF, 0xFF, 0xFF}};
        return {true, {}};
    default: {
        Expect e{false, {}};
        e.bRandom = !GutmannPattern(nPass, e.b);
        return e;
    }
    }
}

int RunMethod(int32_t nMethod, COperation& op, IDisk* pDisk, int32_t nPasses, int32_t nDisk, int64_t nStart,
              int64_t nCount, IProgress& progress)
{
    // The tests rely on 1 for a finished wipe and 0 for a cancel, a failed write or an unknown
    // method.
    return RunWipeMethod(nMethod, op, pDisk, nPasses, nDisk, nStart, nCount, progress, "test");
}

class WipeMethods : public ExecFixture {
protected:
    // Checks a wiped range [nStart, nStart + nCount) against pass nPass.
    void ExpectPass(int32_t nDisk, int32_t nMethod, int32_t nPass, int64_t nStart, int64_t nCount, bool bRemovable)
    {
        const uint32_t nBps = BpsOf(nDisk);
        const int64_t nChunk = WIPE_CHUNK_BYTES / nBps;
        std::vector<uint8_t> data = ReadSectors(nDisk, nStart, nCount);
        Expect e = PatternOf(nMethod, nPass);
        // Except in a zero wipe, the first 512 bytes of the range must be zeros ending in 0x55
        // 0xAA, whatever the pass wrote behind them. With 4096-byte sectors the rest of the first
        // sector still has to carry the pass data. This holds for ranges that start past sector 0;
        // FirstSectorRulesAtSectorZero covers a wipe from sector 0, where the signature is missing
        // after these methods.
        const bool bFirstZeroed = nMethod != Wipe_Zeros;
        for (int64_t c = 0; c * nChunk < nCount; ++c) {
            const size_t nFrom = static_cast<size_t>(c * nChunk * nBps);
            // The last chunk may be short, so its end is cut to the data read.
            const size_t nTo = std::min(data.size(), static_cast<size_t>((c + 1) * nChunk * nBps));
            size_t nCheckFrom = nFrom;
            if (c == 0 && bFirstZeroed) {
                for (size_t i = 0; i < 510; ++i)
                    ASSERT_EQ(data[i], 0) << "first sector byte " << i << " pass " << nPass;
                EXPECT_EQ(data[510], 0x55);
                EXPECT_EQ(data[511], 0xAA);
                nCheckFrom = 512;
            }
            if (e.bRandom) {
                // The limit is four times the expected rate plus 8, to keep chance from failing
                // the test. For 64 sectors of 512 bytes, 32256 bytes are counted: about 126 zeros
                // are expected and the count must stay below 512.
                size_t nZero = static_cast<size_t>(std::count(data.begin() + static_cast<ptrdiff_t>(nCheckFrom),
                                                              data.begin() + static_cast<ptrdiff_t>(nTo), 0));
                // Random bytes are zero about once in 256.
                EXPECT_LT(nZero, (nTo - nCheckFrom) / 64 + 8) << "chunk " << c << " pass " << nPass;
                continue;
            }
            for (size_t i = nCheckFrom; i < nTo; ++i) {
                // The cycle restarts at the chunk's first byte, not at the range's, because each
                // chunk is a write of its own. In Gutmann pass 7 (0x92, 0x49, 0x24) the check of
                // chunk 0 starts at byte 512 and wants 0x24, since 512 % 3 is 2, while byte 0 of
                // chunk 1 wants 0x92 again.
                uint8_t want = e.b[(i - nFrom) % 3];
                if (c == 0 && !bFirstZeroed && bRemovable && (i == 510 || i == 511))
                    want = i == 510 ? 0x55 : 0xAA;
                ASSERT_EQ(data[i], want) << "byte " << i << " of chunk " << c << " pass " << nPass;
            }
        }
    }
};

struct MethodCase {
    int32_t nMethod;
    uint32_t nBps;
    int32_t nPasses;
};

TEST_F(WipeMethods, EveryMethodLeavesItsLastPassOverTheWholeRangeAndNothingOutside)
{
    const MethodCase cases[] = {
        {Wipe_Zeros, 512, 2}, {Wipe_Random, 512, 1}, {Wipe_DoD, 512, 1},    {Wipe_Gutmann, 512, 1},
        {Wipe_Zeros, 4096, 1}, {Wipe_Random, 4096, 2}, {Wipe_DoD, 4096, 1},
    };
    for (const MethodCase& mc : cases) {
        SCOPED_TRACE(testing::Message() << "method " << mc.nMethod << " bps " << mc.nBps);
        m_vecDisks.clear();
        const int64_t nChunk = WIPE_CHUNK_BYTES / mc.nBps;
        // Two full chunks and a 37-sector tail, so both full and short writes are checked.
        const int64_t nStart = 100, nCount = 2 * nChunk + 37;
        int32_t nDisk = NewImage(mc.nBps, static_cast<uint64_t>(nStart + nCount + 100));
        // Guard sectors directly before and behind the range; a write one sector too far on either
        // side changes them.
        std::vector<uint8_t> marks(static_cast<size_t>(mc.nBps), 0x5A);
        WriteSectors(nDisk, nStart - 1, marks);
        WriteSectors(nDisk, nStart + nCount, marks);
        Load();
        ASSERT_EQ(RunMethod(mc.nMethod, m_op, DiskOf(Last(), nDisk), mc.nPasses, nDisk, nStart, nCount, m_progress),
                  1);
        EXPECT_EQ(m_progress.GetErrorCode(), 0);
        // The pass whose data must remain: Gutmann ends at 35 whatever the count, DoD runs three
        // passes per count, and the others run one.
        int32_t nLastPass = mc.nMethod == Wipe_Gutmann ? 35 : mc.nMethod == Wipe_DoD ? 3 * mc.nPasses : mc.nPasses;
        ExpectPass(nDisk, mc.nMethod, nLastPass, nStart, nCount, false);
        EXPECT_EQ(ReadSectors(nDisk, nStart - 1, 1), marks);
        EXPECT_EQ(ReadSectors(nDisk, nStart + nCount, 1), marks);
        if (mc.nMethod == Wipe_Random || mc.nMethod == Wipe_DoD) {
            // Fresh data for every chunk, not one buffer repeated.
            std::vector<uint8_t> a = ReadSectors(nDisk, nStart + 1, 8);
            // The same offset one chunk later, so a buffer written twice would compare equal. The
            // offset of 1 skips the first sector, which is zeroed.
            std::vector<uint8_t> b = ReadSectors(nDisk, nStart + nChunk + 1, 8);
            EXPECT_NE(a, b);
        }
    }
}

TEST_F(WipeMethods, EachPassWritesItsOwnPattern)
{
    // A region below one chunk is written as a tail only, in every pass; a
    // cancel after pass k leaves pass k on the disk.
    int32_t nDisk = NewImage(512, 4096);
    Load();
    for (int32_t nMethod : {Wipe_DoD, Wipe_Gutmann}) {
        int32_t nPasses = nMethod == Wipe_DoD ? 6 : 35;
        for (int32_t k = 1; k <= nPasses; ++k) {
            SCOPED_TRACE(testing::Message() << "method " << nMethod << " pass " << k);
            m_progress.m_nChecks = 0;
            // The 64 sectors fit in one chunk, so each pass makes one progress check, after its
            // write. With k = 3, two checks pass and the third cancels, leaving pass 3 on the disk
            // and m_nChecks at 3. The last pass runs with -1, which never cancels.
            m_progress.m_nAbortAfter = k < nPasses ? k - 1 : -1;
            int nResult = RunMethod(nMethod, m_op, DiskOf(Last(), nDisk), 2, nDisk, 2048, 64, m_progress);
            EXPECT_EQ(nResult, k < nPasses ? 0 : 1);
            EXPECT_EQ(m_progress.m_nChecks, k);
            ExpectPass(nDisk, nMethod, k, 2048, 64, false);
        }
    }
}

TEST_F(WipeMethods, GutmannPassTable)
{
    struct Row {
        int32_t nPass;
        bool bPattern;
        uint8_t b[3];
    };
    // The rows take both ends of the random passes (1 to 4 and 32 to 35) and the rotations of the
    // three-byte patterns. Rows with false have no bytes to compare.
    const Row rows[] = {
        {1, false, {}},  {4, false, {}},  {5, true, {0x55, 0x55, 0x55}}, {6, true, {0xAA, 0xAA, 0xAA}},
        {7, true, {0x92, 0x49, 0x24}},    {8, true, {0x49, 0x24, 0x92}}, {9, true, {0x24, 0x92, 0x49}},
        {10, true, {0, 0, 0}},            {11, true, {0x11, 0x11, 0x11}}, {25, true, {0xFF, 0xFF, 0xFF}},
        {26, true, {0x92, 0x49, 0x24}},   {28, true, {0x24, 0x92, 0x49}}, {29, true, {0x6D, 0xB6, 0xDB}},
        {30, true, {0xB6, 0xDB, 0x6D}},   {31, true, {0xDB, 0x6D, 0xB6}}, {32, false, {}},
        {35, false, {}},
    };
    for (const Row& r : rows) {
        // Filled with bytes that match no row, so a call that returns true without writing the
        // pattern fails.
        uint8_t b[3] = {1, 2, 3};
        ASSERT_EQ(GutmannPattern(r.nPass, b), r.bPattern) << r.nPass;
        if (r.bPattern) {
            EXPECT_EQ(0, std::memcmp(b, r.b, 3)) << r.nPass;
        }
    }
}

TEST_F(WipeMethods, GutmannIgnoresThePassCountOfTheRecord)
{
    int32_t nDisk = NewImage(512, 4096);
    Load();
    ASSERT_EQ(RunMethod(Wipe_Gutmann, m_op, DiskOf(Last(), nDisk), 1, nDisk, 64, 32, m_progress), 1);
    // One check per pass for a range below one chunk, so 35 checks prove 35 passes although the
    // record asks for 1.
    EXPECT_EQ(m_progress.m_nChecks, 35);
}

TEST_F(WipeMethods, FirstSectorRulesAtSectorZero)
{
    struct Row {
        int32_t nMethod;
        bool bRemovable;
        uint8_t nByte510;
    };
    // Random data ends with sector 0 all zeros; a zero wipe of a removable
    // disk keeps a boot signature so that the system sees an empty MBR.
    const Row rows[] = {{Wipe_Random, false, 0}, {Wipe_DoD, false, 0}, {Wipe_Gutmann, true, 0},
                        {Wipe_Zeros, true, 0x55}, {Wipe_Zeros, false, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "method " << r.nMethod << " removable " << r.bRemovable);
        m_vecDisks.clear();
        int32_t nDisk = NewImage(512, 20000, r.bRemovable ? "removable=1" : "");
        // Nonzero filler, so a sector 0 that the wipe never wrote cannot pass for a zeroed one.
        WriteSectors(nDisk, 0, std::vector<uint8_t>(512, 0x77));
        Load();
        ASSERT_EQ(RunMethod(r.nMethod, m_op, DiskOf(Last(), nDisk), 1, nDisk, 0, 9000, m_progress), 1);
        std::vector<uint8_t> sec0 = ReadSectors(nDisk, 0, 1);
        EXPECT_EQ(sec0[510], r.nByte510);
        EXPECT_EQ(std::count(sec0.begin(), sec0.begin() + 510, 0), 510);
        if (r.nMethod == Wipe_Random) {
            // The zeroing must end with sector 0. Of these 8192 random bytes about 8160 should be
            // nonzero.
            std::vector<uint8_t> next = ReadSectors(nDisk, 1, 16);
            EXPECT_GT(std::count_if(next.begin(), next.end(), [](uint8_t v) { return v != 0; }), 7000);
        }
    }
}

TEST_F(WipeMethods, FailedWriteStopsWithItsCode)
{
    struct Row {
        int32_t nMethod;
        int nCode;
    };
    const Row rows[] = {{Wipe_Zeros, 51}, {Wipe_Random, 34}, {Wipe_DoD, 34}, {Wipe_Gutmann, 34}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.nMethod);
        m_vecDisks.clear();
        // The range is one full chunk of 8192 sectors and a 50-sector tail from sector 10240; the
        // fault sits at 10243. The full chunk succeeds and makes the one check counted below, and
        // the failing tail returns before another.
        int32_t nDisk = NewImage(512, 30000);
        Load();
        // In the tail of the first pass.
        PlatInjectFault(static_cast<uint32_t>(nDisk), 2048 + 8192 + 3, 1, PlatFaultWriteError);
        m_progress.m_nChecks = 0;
        EXPECT_EQ(RunMethod(r.nMethod, m_op, DiskOf(Last(), nDisk), 1, nDisk, 2048, 8192 + 50, m_progress), 0);
        EXPECT_EQ(m_progress.GetErrorCode(), r.nCode);
        EXPECT_EQ(m_progress.m_nChecks, 1);
        EXPECT_GE(m_log.Count("Failed to wipe"), 1u);
        PlatClearFaults();
    }
}

TEST_F(WipeMethods, CancelStopsAfterTheChunkInProgress)
{
    int32_t nDisk = NewImage(512, 40000);
    Load();
    m_progress.m_nAbortAfter = 1;
    // Three chunks per pass: the first check passes and the second cancels, so the wipe ends
    // inside pass 1 with the third chunk not reached.
    EXPECT_EQ(RunMethod(Wipe_Zeros, m_op, DiskOf(Last(), nDisk), 3, nDisk, 0, 3 * 8192, m_progress), 0);
    EXPECT_EQ(m_progress.GetErrorCode(), 23);
    EXPECT_EQ(m_progress.m_nChecks, 2);
    EXPECT_EQ(m_log.Count("User cancel operations."), 1u);
}

TEST_F(WipeMethods, ProgressTextAtMostOnceASecondAndUnknownMethodsFail)
{
    int32_t nDisk = NewImage(512, 80000);
    Load();
    // Every chunk takes 600 ms of the test clock: a text every other chunk.
    m_progress.m_fnOnCheck = [this](int) { m_clock.Advance(600); };
    ASSERT_EQ(RunMethod(Wipe_Zeros, m_op, DiskOf(Last(), nDisk), 1, nDisk, 0, 8 * 8192, m_progress), 1);
    // Eight chunks take 4.8 seconds of the test clock. With a second or more between texts, one
    // falls due every 1200 ms, so eight texts would mean no limit at all.
    EXPECT_GE(m_progress.m_nStatusTexts, 3);
    EXPECT_LE(m_progress.m_nStatusTexts, 4);
    EXPECT_NE(m_progress.m_strLastStatus.find(L"Pass 1"), std::wstring::npos);

    // No method and a pass count of zero both count as success, while an unknown method number
    // fails.
    EXPECT_EQ(RunMethod(Wipe_None, m_op, DiskOf(Last(), nDisk), 1, nDisk, 0, 10, m_progress), 1);
    EXPECT_EQ(RunMethod(5, m_op, DiskOf(Last(), nDisk), 1, nDisk, 0, 10, m_progress), 0);
    EXPECT_EQ(RunMethod(Wipe_Zeros, m_op, DiskOf(Last(), nDisk), 0, nDisk, 0, 10, m_progress), 1);
}

}  // namespace
