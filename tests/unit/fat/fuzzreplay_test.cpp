// Replays the fuzz seeds (and a few damaged variants of each) through the
// fuzz target's entry, with the real sector I/O on an image file, so every
// build checks that hostile volumes are handled without harm.
#include <fstream>

#include "../../fuzz/fatfuzz.h"
#include "fattest.h"

using namespace fattest;

namespace {

std::vector<uint8_t> DecodeHex(const fs::path& path)
{
    std::ifstream f(path);
    std::vector<uint8_t> out;
    std::string strLine;
    while (std::getline(f, strLine)) {
        for (size_t i = 0; i + 1 < strLine.size(); i += 2) {
            if (!std::isxdigit(static_cast<unsigned char>(strLine[i])))
                break;
            out.push_back(static_cast<uint8_t>(std::stoul(strLine.substr(i, 2), nullptr, 16)));
        }
    }
    return out;
}

void RunOne(const zxtest::TempDir& dir, const std::vector<uint8_t>& data)
{
    const fs::path img = dir / "input.img";
    zxtest::MakeSparseFile(img, 0);
    if (!data.empty())
        zxtest::WriteAt(img, 0, data.data(), data.size());
    Disks disks({DiskEntry(img)});
    ZxFuzzFatInput(data.data(), data.size());
}

} // namespace

TEST(FatFuzzReplay, SeedsAndDamagedVariants)
{
    const fs::path corpus = zxtest::FixturePath("fuzz-fat");
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus.string();
    zxtest::TempDir dir;
    CaptureLog log;
    int nSeeds = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::vector<uint8_t> seed = DecodeHex(entry.path());
        ASSERT_GE(seed.size(), 512u) << entry.path().string();
        SCOPED_TRACE(entry.path().filename().string());
        RunOne(dir, seed);
        // The bytes of the FAT and exFAT boot-sector fields that size and
        // place things, set to zero and to all ones.
        const size_t kOffsets[] = {11, 12, 13, 14, 16, 17, 18, 19, 20, 22, 23, 32, 35, 36, 39, 44,
                                   47, 50, 72, 79, 80, 84, 87, 88, 92, 95, 96, 99, 108, 109, 110};
        for (size_t nOff : kOffsets) {
            for (uint8_t v : {uint8_t{0}, uint8_t{0xFF}}) {
                std::vector<uint8_t> bad = seed;
                bad[nOff] = v;
                RunOne(dir, bad);
            }
        }
        // Short inputs: the volume ends inside its own metadata.
        RunOne(dir, std::vector<uint8_t>(seed.begin(), seed.begin() + 512));
        RunOne(dir, std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(seed.size() / 2)));
        ++nSeeds;
    }
    EXPECT_GE(nSeeds, 4);
}
