// The GPT reader on hand-made tables: which entries it keeps, and which copy
// of the table it trusts when one is damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ondisk/gptformat.h"
#include "layouttest.h"
#include "platform/image/imagedisks.h"

using namespace layouttest;
using namespace zxtest;
namespace fs = std::filesystem;

namespace {

const char* const TYPE_BASIC = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
const char* const TYPE_LINUX = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

void Le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Le64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct RawEntry {
    const char* pszType;  // null: zero type
    uint64_t nFirst, nLast;
    std::u16string strName;
    uint32_t nIndex;      // slot in the array
};

// A GPT written byte by byte: protective MBR, primary header and array, and
// (unless told otherwise) the backup array and header at the end.
struct GptImage {
    uint32_t nSectorSize = 512;
    uint64_t nTotal = 200000;
    uint32_t nEntries = 128;
    uint32_t nEntrySize = 128;
    std::vector<RawEntry> vecEntries;
    bool bBackup = true;
    std::vector<uint8_t> array;

    uint64_t ArraySectors() const { return (uint64_t(nEntries) * nEntrySize + nSectorSize - 1) / nSectorSize; }

    std::vector<uint8_t> Header(uint64_t nMy, uint64_t nAlt, uint64_t nEntryLba) const
    {
        std::vector<uint8_t> h(nSectorSize, 0);
        std::memcpy(&h[0], "EFI PART", 8);
        Le32(&h[8], 0x00010000);
        Le32(&h[12], 92);
        Le64(&h[24], nMy);
        Le64(&h[32], nAlt);
        Le64(&h[40], 34);
        Le64(&h[48], nTotal - 2 - ArraySectors());
        GptGuidFromText("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", &h[56]);
        Le64(&h[72], nEntryLba);
        Le32(&h[80], nEntries);
        Le32(&h[84], nEntrySize);
        Le32(&h[88], GptCrc32(array.data(), array.size()));
        Le32(&h[16], GptCrc32(h.data(), 92));
        return h;
    }

    void Write(const fs::path& p)
    {
        array.assign(ArraySectors() * nSectorSize, 0);
        array.resize(uint64_t(nEntries) * nEntrySize);
        for (const RawEntry& e : vecEntries) {
            uint8_t* r = &array[size_t(e.nIndex) * nEntrySize];
            if (e.pszType)
                GptGuidFromText(e.pszType, r);
            for (int k = 0; k < 16; ++k)
                r[16 + k] = static_cast<uint8_t>(e.nIndex * 16 + k + 1);
            Le64(r + 32, e.nFirst);
            Le64(r + 40, e.nLast);
            for (size_t c = 0; c < e.strName.size() && c < 36; ++c) {
                r[56 + 2 * c] = static_cast<uint8_t>(e.strName[c] & 0xFF);
                r[57 + 2 * c] = static_cast<uint8_t>(e.strName[c] >> 8);
            }
        }
        WriteSector(p, nSectorSize, 0, MakeMbrSector(nSectorSize, {{0, 0xEE, 1, static_cast<uint32_t>(nTotal - 1)}}));
        WriteSector(p, nSectorSize, 1, Header(1, nTotal - 1, 2));
        WriteAt(p, 2 * uint64_t(nSectorSize), array.data(), array.size());
        if (bBackup) {
            uint64_t nBackupArray = nTotal - 1 - ArraySectors();
            WriteAt(p, nBackupArray * nSectorSize, array.data(), array.size());
            WriteSector(p, nSectorSize, nTotal - 1, Header(nTotal - 1, 1, nBackupArray));
        }
    }
};

// Changes one 64-bit field of the header at nLba and fixes its CRC, so only
// the changed value is wrong.
std::function<void(const fs::path&)> PatchHeader(uint64_t nLba, size_t nOffset, uint64_t nValue)
{
    return [=](const fs::path& p) {
        std::vector<uint8_t> h = ReadAt(p, nLba * 512, 512);
        Le64(&h[nOffset], nValue);
        Le32(&h[16], 0);
        Le32(&h[16], GptCrc32(h.data(), 92));
        WriteAt(p, nLba * 512, h.data(), h.size());
    };
}

std::string Narrow(const wchar_t* p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n && p[i]; ++i)
        s.push_back(static_cast<char>(p[i]));
    return s;
}

std::vector<int64_t> Starts(IGptPartTable* pGpt)
{
    std::vector<int64_t> vec;
    for (uint32_t i = 0; i < pGpt->GetEntryCount(); ++i)
        vec.push_back(pGpt->GetEntry(i)->nFirstLba);
    return vec;
}

class GptTableTest : public testing::Test {
protected:
    void Load(GptImage& img, const std::function<void(const fs::path&)>& damage = nullptr)
    {
        ASSERT_NE(m_disk.Load(img.nSectorSize, img.nTotal,
                              [&](const fs::path& p) {
                                  img.Write(p);
                                  if (damage)
                                      damage(p);
                              },
                              std::string(), false),
                  nullptr);
        m_log.Clear();
    }
    TestDisk m_disk;
    LogCapture m_log;
};

TEST_F(GptTableTest, AnMbrDiskLoadsAsAnEmptyTable)
{
    ASSERT_NE(m_disk.Load(512, 100000, [](const fs::path& p) { WriteMbrLayout(p, 512, {{0, 7, 2048, 1000}}, {}); },
                          std::string(), false),
              nullptr);
    IGptPartTable* pGpt = GetObjectGpt();
    EXPECT_EQ(pGpt->Init(0), 1);
    EXPECT_EQ(pGpt->GetEntryCount(), 0u);
    EXPECT_EQ(pGpt->GetSource(), GptSource_None);
    std::vector<uint8_t> zero(512, 0);
    EXPECT_EQ(std::memcmp(pGpt->GetHeader(), zero.data(), 512), 0);
    EXPECT_EQ(pGpt->GetEntry(0), nullptr);
}

TEST_F(GptTableTest, EntriesTheEngineKeeps)
{
    GptImage img;
    img.vecEntries = {
        {TYPE_BASIC, 2048, 10239, u"Basic data partition", 0},
        {nullptr, 20000, 29999, u"zero type", 1},                       // unused slot with stale fields
        {TYPE_LINUX, 30000, 39999, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 2},
        {TYPE_LINUX, 199900, 199990, u"past the usable end", 3},        // LastUsable is 199965
        {TYPE_BASIC, 50000, 49999, u"reversed", 4},
        {TYPE_BASIC, 60000, 69999, u"Donn\u00e9es", 7},
    };
    Load(img);
    IGptPartTable* pGpt = GetObjectGpt();
    ASSERT_EQ(pGpt->Init(0), 1);
    EXPECT_EQ(pGpt->GetSource(), GptSource_Primary);
    EXPECT_EQ(Starts(pGpt), (std::vector<int64_t> {2048, 30000, 60000}));
    EXPECT_EQ(m_log.Count("ends before it starts"), 1u);
    const GptEntry* pLong = pGpt->GetEntry(1);
    EXPECT_EQ(Narrow(pLong->szName, 36), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    EXPECT_EQ(pLong->nKind, GptKind_Linux);
    EXPECT_EQ(pLong->nSectors, 10000);
    EXPECT_EQ(pLong->uniqueGuid[0], 2 * 16 + 1);
    EXPECT_EQ(std::wstring(pGpt->GetEntry(2)->szName), L"Donn\u00e9es");
    EXPECT_EQ(pGpt->GetEntry(0)->nKind, GptKind_BasicData);
    EXPECT_EQ(pGpt->FindEntry(30000), pLong);
    EXPECT_EQ(pGpt->FindEntry(30001), nullptr);
    EXPECT_EQ(std::memcmp(pGpt->GetHeader(), "EFI PART", 8), 0);
    // The dump names the table's shape.
    EXPECT_EQ(m_log.Count("NumParts: 128"), 1u);
    EXPECT_EQ(m_log.Count("BytesPerSector: 512"), 1u);
}

TEST_F(GptTableTest, ProtectiveEntryInAnySlot)
{
    GptImage img;
    img.vecEntries = {{TYPE_BASIC, 2048, 10239, u"x", 0}};
    Load(img, [&](const fs::path& p) {
        WriteSector(p, 512, 0,
                    MakeMbrSector(512, {{0, 0x07, 100, 10}, {0, 0xEE, 1, static_cast<uint32_t>(img.nTotal - 1)}}));
    });
    IGptPartTable* pGpt = GetObjectGpt();
    ASSERT_EQ(pGpt->Init(0), 1);
    EXPECT_EQ(Starts(pGpt), (std::vector<int64_t> {2048}));
}

TEST_F(GptTableTest, OnlyTheFirstHundredAndTwentyEightEntriesAreKept)
{
    GptImage img;
    img.nEntries = 256;
    img.vecEntries = {{TYPE_BASIC, 2048, 2099, u"first", 0},
                      {TYPE_BASIC, 3000, 3099, u"last kept", 127},
                      {TYPE_BASIC, 4000, 4099, u"beyond", 128}};
    Load(img);
    IGptPartTable* pGpt = GetObjectGpt();
    ASSERT_EQ(pGpt->Init(0), 1);
    EXPECT_EQ(Starts(pGpt), (std::vector<int64_t> {2048, 3000}));
    EXPECT_EQ(m_log.Count("lie beyond the first 128"), 1u);
}

TEST_F(GptTableTest, LargerEntriesAreSteppedBySize)
{
    GptImage img;
    img.nEntries = 64;
    img.nEntrySize = 256;
    img.vecEntries = {{TYPE_BASIC, 2048, 2099, u"a", 0}, {TYPE_LINUX, 3000, 3099, u"b", 1}};
    Load(img);
    IGptPartTable* pGpt = GetObjectGpt();
    ASSERT_EQ(pGpt->Init(0), 1);
    EXPECT_EQ(Starts(pGpt), (std::vector<int64_t> {2048, 3000}));
    EXPECT_EQ(pGpt->GetEntry(1)->nKind, GptKind_Linux);
}

TEST_F(GptTableTest, DamagedCopiesAreNeverTrusted)
{
    auto patch = [](uint64_t nOffset, std::vector<uint8_t> bytes) {
        return [=](const fs::path& p) { WriteAt(p, nOffset, bytes.data(), bytes.size()); };
    };
    const uint64_t nLast = 200000 - 1;
    struct Case {
        const char* pszName;
        std::function<void(const fs::path&)> damage;
        bool bBackup;  // the backup copy is written at all
        GptSource source;
        const char* pszWhy;
    } cases[] = {
        {"sound table", nullptr, true, GptSource_Primary, nullptr},
        {"no backup, sound primary", nullptr, false, GptSource_Primary, nullptr},
        {"primary signature", patch(512, {'X'}), true, GptSource_Backup, "signature"},
        {"primary header CRC", patch(512 + 60, {0x5A}), true, GptSource_Backup, "header CRC mismatch"},
        {"primary array CRC", patch(1024 + 60, {0x5A}), true, GptSource_Backup, "entry array CRC mismatch"},
        {"primary names another LBA as its own", PatchHeader(1, 24, 7), true, GptSource_Backup, "as its own"},
        {"backup names another LBA as its own, primary damaged", [&](const fs::path& p) {
             patch(512 + 60, {0x5A})(p);
             PatchHeader(nLast, 24, 5)(p);
         },
         true, GptSource_Invalid, "as its own"},
        {"primary and backup headers", [&](const fs::path& p) {
             patch(512 + 60, {0x5A})(p);
             patch(nLast * 512 + 60, {0x5A})(p);
         },
         true, GptSource_Invalid, "header CRC mismatch"},
        {"damaged primary and no backup", patch(512 + 60, {0x5A}), false, GptSource_Invalid, "no \"EFI PART\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        GptImage img;
        img.bBackup = c.bBackup;
        img.vecEntries = {{TYPE_BASIC, 2048, 10239, u"data", 0}, {TYPE_LINUX, 20480, 40959, u"root", 5}};
        Load(img, c.damage);
        IGptPartTable* pGpt = GetObjectGpt();
        ASSERT_EQ(pGpt->Init(0), 1);
        EXPECT_EQ(pGpt->GetSource(), c.source);
        if (c.source == GptSource_Invalid) {
            EXPECT_EQ(pGpt->GetEntryCount(), 0u);
            EXPECT_EQ(m_log.Count("has no sound GPT"), 1u);
            // The disk is shown, as not supported, and nothing of it is offered.
            IDisk* pDisk = m_disk.Reload();
            ASSERT_NE(pDisk, nullptr);
            EXPECT_EQ(pDisk->GetExtraFlag(), 1);
            EXPECT_EQ(pDisk->GetPartMgr()->GetPartCount(), 0u);
        } else {
            EXPECT_EQ(Starts(pGpt), (std::vector<int64_t> {2048, 20480}));
            uint64_t nMy = 0;
            for (int i = 7; i >= 0; --i)
                nMy = nMy << 8 | pGpt->GetHeader()[24 + i];
            EXPECT_EQ(nMy, c.source == GptSource_Backup ? nLast : 1u);
            EXPECT_EQ(m_disk.Reload()->GetExtraFlag(), 0);
        }
        if (c.pszWhy) {
            EXPECT_GE(m_log.Count(c.pszWhy), 1u);
        }
    }
}

TEST_F(GptTableTest, UnsoundArrayDescriptionsAreDamage)
{
    struct Case {
        const char* pszName;
        uint32_t nEntries, nEntrySize;
        uint64_t nEntryLba;
    } cases[] = {
        {"array beyond the disk", 128, 128, 199990},
        {"entries smaller than 128 bytes", 128, 64, 2},
        {"no entries", 0, 128, 2},
        {"an array too large to be sound", 1u << 20, 128, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        GptImage img;
        img.vecEntries = {{TYPE_BASIC, 2048, 10239, u"data", 0}};
        Load(img, [&](const fs::path& p) {
            std::vector<uint8_t> h = img.Header(1, 200000 - 1, c.nEntryLba);
            Le32(&h[80], c.nEntries);
            Le32(&h[84], c.nEntrySize);
            Le32(&h[16], 0);
            Le32(&h[16], GptCrc32(h.data(), 92));
            WriteSector(p, 512, 1, h);
        });
        IGptPartTable* pGpt = GetObjectGpt();
        ASSERT_EQ(pGpt->Init(0), 1);
        EXPECT_EQ(pGpt->GetSource(), GptSource_Backup);
        EXPECT_EQ(Starts(pGpt), (std::vector<int64_t> {2048}));
    }
}

TEST_F(GptTableTest, UnreadableCopies)
{
    GptImage img;
    img.vecEntries = {{TYPE_BASIC, 2048, 10239, u"data", 0}};
    Load(img);
    IGptPartTable* pGpt = GetObjectGpt();
    // The header sector reads as nothing: the backup stands in.
    PlatInjectFault(0, 1, 1, PlatFaultReadShort);
    ASSERT_EQ(pGpt->Init(0), 1);
    EXPECT_EQ(pGpt->GetSource(), GptSource_Backup);
    EXPECT_EQ(Starts(pGpt), (std::vector<int64_t> {2048}));

    // Neither copy can be read: nothing is guessed.
    PlatInjectFault(0, 200000 - 1, 1, PlatFaultReadError);
    EXPECT_EQ(pGpt->Init(0), 1);
    EXPECT_EQ(pGpt->GetSource(), GptSource_Invalid);
    EXPECT_EQ(pGpt->GetEntryCount(), 0u);
    EXPECT_EQ(m_log.Count("cannot be read"), 1u);
    PlatClearFaults();
}

} // namespace
