#include "hivegen.h"

#include <cstring>
#include <fstream>

#include "ondisk/hivefmt.h"
#include "ondisk/lebytes.h"

namespace zxtest {

namespace {

// Cell offsets from the start of the bins.
constexpr uint32_t ROOT_CELL = 0x20;
constexpr uint32_t ROOT_CELL_SIZE = 88;  // size field, 76 bytes of key node, "ROOT", padded to 8
constexpr uint32_t SK_CELL = ROOT_CELL + ROOT_CELL_SIZE;
constexpr uint32_t NO_CELL = 0xFFFFFFFFu;

// Owner Administrators, group SYSTEM, a DACL granting both full access,
// inherited by sub-keys: the usual security of a hive's root.
std::vector<uint8_t> RootSecurity()
{
    const uint8_t sidAdmins[] = {1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0};
    const uint8_t sidSystem[] = {1, 1, 0, 0, 0, 0, 0, 5, 0x12, 0, 0, 0};
    std::vector<uint8_t> dacl(8);
    auto addAce = [&](const uint8_t* pSid, size_t nSid) {
        std::vector<uint8_t> ace(8 + nSid);
        ace[0] = 0;     // access allowed
        ace[1] = 0x02;  // inherited by sub-keys
        PutLe16(&ace[2], static_cast<uint16_t>(ace.size()));
        PutLe32(&ace[4], 0x000F003Fu);  // full access to a key
        std::memcpy(&ace[8], pSid, nSid);
        dacl.insert(dacl.end(), ace.begin(), ace.end());
    };
    addAce(sidSystem, sizeof(sidSystem));
    addAce(sidAdmins, sizeof(sidAdmins));
    dacl[0] = 2;
    PutLe16(&dacl[2], static_cast<uint16_t>(dacl.size()));
    PutLe16(&dacl[4], 2);

    std::vector<uint8_t> sd(20);
    sd[0] = 1;
    PutLe16(&sd[2], 0x8004);  // self-relative, DACL present
    const uint32_t nOwner = 20;
    const uint32_t nGroup = nOwner + sizeof(sidAdmins);
    const uint32_t nDacl = nGroup + sizeof(sidSystem);
    PutLe32(&sd[4], nOwner);
    PutLe32(&sd[8], nGroup);
    PutLe32(&sd[16], nDacl);
    sd.insert(sd.end(), sidAdmins, sidAdmins + sizeof(sidAdmins));
    sd.insert(sd.end(), sidSystem, sidSystem + sizeof(sidSystem));
    sd.insert(sd.end(), dacl.begin(), dacl.end());
    return sd;
}

}  // namespace

std::vector<uint8_t> EmptyHiveBytes()
{
    std::vector<uint8_t> file(HIVE_BASE_BLOCK_SIZE + HIVE_BIN_ALIGN, 0);
    uint8_t* bb = file.data();
    std::memcpy(bb, "regf", 4);
    PutLe32(bb + HIVE_BB_SEQ1, 1);
    PutLe32(bb + HIVE_BB_SEQ2, 1);
    PutLe32(bb + HIVE_BB_MAJOR, 1);
    PutLe32(bb + HIVE_BB_MINOR, 3);
    PutLe32(bb + HIVE_BB_TYPE, 0);
    PutLe32(bb + HIVE_BB_FORMAT, 1);
    PutLe32(bb + HIVE_BB_ROOT_CELL, ROOT_CELL);
    PutLe32(bb + HIVE_BB_BINS_LENGTH, static_cast<uint32_t>(HIVE_BIN_ALIGN));
    PutLe32(bb + HIVE_BB_CLUSTERING, 1);

    uint8_t* bin = bb + HIVE_BASE_BLOCK_SIZE;
    std::memcpy(bin, "hbin", 4);
    PutLe32(bin + 4, 0);
    PutLe32(bin + 8, static_cast<uint32_t>(HIVE_BIN_ALIGN));

    // The root key node.
    uint8_t* nk = bin + ROOT_CELL;
    PutLe32(nk, static_cast<uint32_t>(-static_cast<int32_t>(ROOT_CELL_SIZE)));
    uint8_t* k = nk + 4;
    std::memcpy(k, "nk", 2);
    PutLe16(k + 2, 0x2C);            // hive entry, cannot be deleted, name in Latin-1
    PutLe32(k + 16, 0);              // parent
    PutLe32(k + 28, NO_CELL);        // sub-key list
    PutLe32(k + 32, NO_CELL);        // volatile sub-key list
    PutLe32(k + 40, NO_CELL);        // value list
    PutLe32(k + 44, SK_CELL);        // security
    PutLe32(k + 48, NO_CELL);        // class name
    PutLe16(k + 72, 4);              // name length
    std::memcpy(k + 76, "ROOT", 4);

    // Its security cell, a ring of one.
    const std::vector<uint8_t> sd = RootSecurity();
    const uint32_t nSkSize = static_cast<uint32_t>((4 + 20 + sd.size() + 7) / 8 * 8);
    uint8_t* sk = bin + SK_CELL;
    PutLe32(sk, static_cast<uint32_t>(-static_cast<int32_t>(nSkSize)));
    std::memcpy(sk + 4, "sk", 2);
    PutLe32(sk + 8, SK_CELL);
    PutLe32(sk + 12, SK_CELL);
    PutLe32(sk + 16, 1);
    PutLe32(sk + 20, static_cast<uint32_t>(sd.size()));
    std::memcpy(sk + 24, sd.data(), sd.size());

    // The rest of the bin is one free cell.
    const uint32_t nFree = SK_CELL + nSkSize;
    PutLe32(bin + nFree, static_cast<uint32_t>(HIVE_BIN_ALIGN) - nFree);

    PutLe32(bb + HIVE_BB_CHECKSUM, HiveBaseBlockChecksum(bb));
    return file;
}

void MakeEmptyHive(const std::filesystem::path& path)
{
    const std::vector<uint8_t> bytes = EmptyHiveBytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zxtest
