// Replays the partition-table fuzz seeds, and damaged variants of each,
// through the fuzz target's entry and through the whole layout building on a
// real image disk: hostile tables give log lines and a disk, never harm.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "../../../fuzz/tablefuzz.h"
#include "layouttest.h"
#include "engine/core/summary.h"

using namespace layouttest;
using namespace zxtest;
namespace fs = std::filesystem;

namespace {

// Feeds partition-table images, sound and damaged, to the table reader by two routes. Variants
// takes one seed and returns it with its damaged copies. The test runs every copy through
// ZxFuzzTableInput from memory, then writes it to an image file and scans that as a disk. Log
// lines are gathered over the whole run and checked once at the end.
std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Writes v low byte first, so 0x7FFFFFFF is stored as FF FF FF 7F. There is no bounds check: the
// caller must leave four bytes after nOff.
void Put32(std::vector<uint8_t>& d, size_t nOff, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[nOff + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Put64(std::vector<uint8_t>& d, size_t nOff, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        d[nOff + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Variants of a seed: every MBR/EBR entry with hostile start, count and
// type; the GPT header's fields hostile but with a CRC that matches, so the
// damage gets past the checksum; the disk cut short.
std::vector<std::vector<uint8_t>> Variants(const std::vector<uint8_t>& seed, uint32_t nSector)
{
    std::vector<std::vector<uint8_t>> out {seed};
    // Looks at the first 128 sectors at most. Only the first 512 bytes of a sector are read, also
    // when nSector is 4096.
    for (size_t nSec = 0; nSec * nSector + 512 <= seed.size() && nSec < 128; ++nSec) {
        size_t nBase = nSec * nSector;
        if (seed[nBase + 510] != 0x55 || seed[nBase + 511] != 0xAA)
            continue;
        // Each signed sector yields 60 variants: four entries, each with five starts, five counts
        // and five types.
        for (size_t i = 0; i < 4; ++i) {
            size_t e = nBase + 446 + 16 * i;
            for (uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
                std::vector<uint8_t> d = seed;
                Put32(d, e + 8, v);
                out.push_back(d);
                // Starts again from the seed, so that one variant carries one damaged field.
                d = seed;
                Put32(d, e + 12, v);
                out.push_back(d);
            }
            for (uint8_t t : {0x05, 0x0F, 0xEE, 0x42, 0x85}) {
                std::vector<uint8_t> d = seed;
                d[e + 4] = t;
                out.push_back(d);
            }
        }
    }
    if (seed.size() >= 2 * nSector && std::memcmp(&seed[nSector], "EFI PART", 8) == 0) {
        struct Field {
            size_t nOff;
            // Offsets count from the header's start. Offset 16 is absent because it holds the
            // checksum, which is rebuilt below.
            int nWidth;
        } fields[] = {{12, 4}, {24, 8}, {32, 8}, {40, 8}, {48, 8}, {72, 8}, {80, 4}, {84, 4}};
        for (const Field& f : fields) {
            for (uint64_t v : {0ull, 1ull, 8ull, 0x7FFFFFFFull, 0xFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull}) {
                std::vector<uint8_t> d = seed;
                if (f.nWidth == 4)
                    Put32(d, nSector + f.nOff, static_cast<uint32_t>(v));
                else
                    Put64(d, nSector + f.nOff, v);
                uint32_t nSize = 92;
                // The checksum is computed with its own field zeroed, as GPT defines it.
                Put32(d, nSector + 16, 0);
                // A damaged header size is used for the checksum only within 92 to 512. A size of
                // 8, for instance, falls back to 92, which keeps GptCrc32 inside the header
                // sector.
                if (f.nOff == 12)
                    nSize = static_cast<uint32_t>(v > 512 || v < 92 ? 92 : v);
                Put32(d, nSector + 16, GptCrc32(&d[nSector], nSize));
                out.push_back(d);
            }
        }
    }
    // Half the seed, rounded down to whole sectors: 10240 bytes with 4096-byte sectors leave 4096.
    out.emplace_back(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(seed.size() / 2 / nSector * nSector));
    return out;
}

TEST(TableFuzzReplay, SeedsAndDamagedVariants)
{
    const fs::path corpus = FixturePath("fuzz-table");
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus.string();
    TempDir dir;
    LogCapture log;
    int nSeeds = 0;
    size_t nRuns = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> seed = ReadBytes(entry.path());
        // ReadBytes returns an empty vector for a file it cannot open, and that is caught here.
        ASSERT_GE(seed.size(), 4096u);
        // The file name chooses the sector size, so a seed for 4096-byte sectors must have 4096 in
        // its name.
        const uint32_t nSector = entry.path().filename().string().find("4096") != std::string::npos ? 4096 : 512;
        for (const std::vector<uint8_t>& data : Variants(seed, nSector)) {
            const fs::path img = dir / "input.img";
            MakeSparseFile(img, data.size());
            WriteAt(img, 0, data.data(), data.size());
            ImageDiskList disks(DiskEntry(img, nSector == 4096 ? "sector=4096" : ""));
            ZxFuzzTableInput(data.data(), data.size());
            // The whole scan of the disk, summary included.
            DiskMgrPtr pSet(CreateObjectDiskMgr());
            // A refused disk is no failure; the walk is just skipped.
            if (pSet->InitDiskManager()) {
                for (IDisk* pDisk = pSet->GetFirstDisk(); pDisk; pDisk = pSet->GetNextDisk()) {
                    IPartMgr* pMgr = pDisk->GetPartMgr();
                    int64_t nOverlap = 0;
                    if (pMgr)
                        pMgr->FindTableOverlap(&nOverlap);
                }
                WriteLayoutSummaries(pSet.get());
            }
            ++nRuns;
        }
        ++nSeeds;
    }
    EXPECT_GE(nSeeds, 4);
    EXPECT_GT(nRuns, 100u);
    // The log spans all seeds, so one hit anywhere is enough to show that the damage reached each
    // of these paths.
    EXPECT_GE(log.Count("Partition table is a loop"), 1u);
    EXPECT_GE(log.Count("lies outside the disk"), 1u);
    EXPECT_GE(log.Count("reading the backup GPT"), 1u);
}

} // namespace
