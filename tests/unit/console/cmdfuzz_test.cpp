// Replays the command-line fuzz seeds (hostile sizes, offsets, numbers and
// texts) through the fuzz targets' entries, each whole and cut after every
// character, so every build checks that the parser and the handlers behind
// it take any line without harm: nothing stays queued and no image changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

#include "../../fuzz/cmdhandlerfuzz.h"
#include "../../fuzz/cmdlinefuzz.h"
#include "contest.h"
#include "engine/ops/optimpl.h"
#include "platform/clock.h"
#include "testenv.h"

namespace {

std::vector<std::vector<uint8_t>> Seeds()
{
    std::vector<std::vector<uint8_t>> vec;
    for (const auto& entry : std::filesystem::directory_iterator(zxtest::FixturePath("fuzz-cmdline"))) {
        std::ifstream f(entry.path(), std::ios::binary);
        vec.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    return vec;
}

TEST(CmdLineFuzzReplay, SeedsAndEveryCut)
{
    const std::filesystem::path corpus = zxtest::FixturePath("fuzz-cmdline");
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus.string();
    KeyLang lang;
    ConCapture out;
    int nSeeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream f(entry.path(), std::ios::binary);
        const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        for (size_t n = 0; n <= seed.size(); ++n)
            ZxFuzzCmdLineInput(seed.data(), n);
        out.Clear();
        ++nSeeds;
    }
    EXPECT_GE(nSeeds, 20);
}

TEST(CmdLineFuzzReplay, HandlersTakeSeedsAndEveryCut)
{
    const std::vector<std::vector<uint8_t>> vecSeeds = Seeds();
    ASSERT_GE(vecSeeds.size(), 40u);
    zxtest::TempDir dir;
    const std::wstring strDisks = ZxFuzzMakeCmdDisks(dir.Path());
    std::map<std::string, uint64_t> mapBefore;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        mapBefore[e.path().filename().string()] = ImageFileHash(e.path());
    {
        zxtest::ImageDiskList list(strDisks);
        zxtest::LogCapture log;
        KeyLang lang;
        ConCapture out;
        CManualClock clock;
        CScopedClock useClock(&clock);
        ManagerPtr pMgr(CreateObjectMgr());
        ASSERT_EQ(pMgr->InitManager(), 1);
        COperation op;
        ASSERT_EQ(op.Init(pMgr.get()), 1);
        size_t nQueued = 0, nMovesQueued = 0;
        for (const std::vector<uint8_t>& seed : vecSeeds) {
            for (size_t n = 0; n <= seed.size(); n += 2) {
                // The handler's own result is not kept: whether anything was
                // queued shows in the snapshots before the harness takes it back.
                std::wstring strText;
                for (size_t i = 0; i + 1 < n; i += 2)
                    strText.push_back(static_cast<wchar_t>(seed[i] | (seed[i + 1] << 8)));
                ZxFuzzCmdHandlerInput(pMgr.get(), &op, seed.data(), n);
                ASSERT_EQ(op.GetCount(), 0) << std::string(strText.begin(), strText.end());
                ASSERT_EQ(pMgr->GetCount(), 1u);
                out.Clear();
                log.Clear();
            }
            // Whole seeds that name a handler reach it: a queue that took
            // the line shows a second snapshot before it is taken back.
            CMDLINE_PARAMS params;
            std::wstring strLine;
            for (size_t i = 0; i + 1 < seed.size(); i += 2)
                strLine.push_back(static_cast<wchar_t>(seed[i] | (seed[i + 1] << 8)));
            InitCmdLineParams(params, strLine);
            if (ParseCmdLine(params) == 1) {
                CCmdOperation cmd(pMgr.get(), &op);
                cmd.SetParams(params);
                if (cmd.QueueHandler() > 0) {
                    ++nQueued;
                    nMovesQueued += params.nOperation == Opt_Movsize ? 1 : 0;
                }
                op.Init(pMgr.get());
                while (pMgr->GetCount() > 1)
                    pMgr->RemoveLast();
            }
        }
        // The corpus holds lines the handlers take, moves and resizes among them.
        EXPECT_GE(nQueued, 8u);
        EXPECT_GE(nMovesQueued, 4u);
    }
    ASSERT_EQ(mapBefore.size(), 4u);
    for (const auto& [strName, nHash] : mapBefore)
        EXPECT_EQ(ImageFileHash(dir.Path() / strName), nHash) << strName;
}

} // namespace
