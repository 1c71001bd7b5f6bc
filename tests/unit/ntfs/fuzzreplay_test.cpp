// The fuzz target's seeds, mutated deterministically: damaged records, runs,
// lists and index entries give errors, never a crash (ASan/UBSan watch).
#include <gtest/gtest.h>

#include <random>

#include "fuzzseeds.h"

TEST(NtfsFuzzReplayTest, MutatedSeedsAreHandled)
{
    std::mt19937 rng(7);
    for (const auto& seed : ntfstest::FuzzSeeds()) {
        ntfstest::FuzzOne(seed.data(), seed.size());
        for (int round = 0; round < 1500; ++round) {
            auto m = seed;
            int nEdits = 1 + static_cast<int>(rng() % 8);
            for (int k = 0; k < nEdits; ++k) {
                size_t at = rng() % m.size();
                switch (rng() % 4) {
                case 0: m[at] = static_cast<uint8_t>(rng()); break;
                case 1: m[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
                case 2: m[at] = static_cast<uint8_t>((rng() % 2) ? 0xFF : 0x00); break;
                default: m.resize(at + 1); break;
                }
                if (m.empty())
                    m.push_back(0);
            }
            ntfstest::FuzzOne(m.data(), m.size());
        }
    }
}
