// Replays the command-line fuzz seeds (hostile sizes, offsets, numbers and
// texts) through the fuzz target's entry, each whole and cut after every
// character, so every build checks that the parser takes any line without
// harm.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../fuzz/cmdlinefuzz.h"
#include "contest.h"
#include "testenv.h"

namespace {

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

} // namespace
