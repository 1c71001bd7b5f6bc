#include "fuzzseeds.h"

#include <cstring>

#include "ntfstest.h"

namespace ntfstest {

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    std::vector<uint8_t> list(64, 0);
    for (int i = 0; i < 2; ++i) {
        list[32 * i] = 0x80;
        list[32 * i + 4] = 32;
        list[32 * i + 7] = 26;
        list[32 * i + 16] = static_cast<uint8_t>(20 + i);
    }
    seeds.push_back(MakeRecord({Resident(0x10, std::vector<uint8_t>(48, 1)), Resident(0x20, list),
                                NonResident(0x80, {0x31, 0x08, 0x00, 0x10, 0x00, 0x11, 0x02, 0xFF}, 5000),
                                Resident(0x80, {1, 2, 3}, u"ads")}));
    seeds.push_back(MakeRecord({Resident(0x30, std::vector<uint8_t>(90, 'a')),
                                NonResident(0x80, {0x01, 0x05, 0x21, 0x10, 0x00, 0x01}, 9000, 0, u"x")},
                               4096));
    // An index node: two entries with $FILE_NAME keys and an end entry.
    std::vector<uint8_t> idx(16 + 0x58 + 16 + 0x58 + 16, 0);
    for (int i = 0; i < 2; ++i) {
        uint8_t* e = idx.data() + i * (16 + 0x58);
        e[0] = static_cast<uint8_t>(64 + i);
        e[8] = 16 + 0x58;
        e[10] = 0x50;
        e[16 + 0x40] = 3;
        e[16 + 0x41] = static_cast<uint8_t>(i + 1);
        e[16 + 0x42] = 'a';
        e[16 + 0x44] = 'b';
        e[16 + 0x46] = 'c';
    }
    idx[2 * (16 + 0x58) + 8] = 16;
    idx[2 * (16 + 0x58) + 12] = 2;
    seeds.push_back(idx);
    std::vector<uint8_t> boot(512, 0);
    std::memcpy(boot.data() + 3, "NTFS    ", 8);
    boot[12] = 2;
    boot[13] = 8;
    boot[40] = 0x00;
    boot[42] = 0x10;
    boot[48] = 4;
    boot[56] = 2;
    boot[64] = 0xF6;
    boot[68] = 1;
    boot[510] = 0x55;
    boot[511] = 0xAA;
    seeds.push_back(boot);
    return seeds;
}

} // namespace ntfstest
