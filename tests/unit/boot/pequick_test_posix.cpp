// The one-time WinPE boot on fixture stores over disks made by sgdisk, sfdisk
// and fdisk: the ramdisk objects as their bytes should be (built here from
// the published layout, judged through hivexregedit --export and hivexget),
// the boot sequence, display order, lookups and deletion, and the whole
// add / boot once / remove round with a stand-in archiver of ours, its
// failures told apart by the numbers in the log, each leaving nothing behind.
#include "boot/bcdhive.h"
#include "boot/pequick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "baselib/volumectl.h"
#include "bootstore.h"
#include "failinghive.h"
#include "hiveexport.h"
#include "ondisk/guidtext.h"

using namespace NQBASE_STATIC;
using namespace boottest;

namespace fs = std::filesystem;

namespace {

// Writes the low byte first over four existing bytes and never grows the vector, so the caller
// sizes it beforehand. 0x30000000 becomes 00 00 00 30.
void Le32(std::vector<uint8_t>* p, size_t nAt, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        (*p)[nAt + i] = static_cast<uint8_t>(n >> (8 * i));
}

// Sets every high byte to zero, so it is right for ASCII text only. "ab" becomes 61 00 62 00 00
// 00, the last two bytes being the terminator.
std::vector<uint8_t> Utf16Z(const std::string& str)
{
    std::vector<uint8_t> out;
    for (char ch : str) {
        out.push_back(static_cast<uint8_t>(ch));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Narrows character by character, which keeps ASCII such as identifiers intact and would garble
// other text.
std::string Text(const std::wstring& str)
{
    return std::string(str.begin(), str.end());
}

// Where a partition lies, as the disks were made.
struct Place {
    const char* pszCase;
    uint32_t nDisk;
    // Counted in the disk's own sectors, as GetPartitionIdOnDisk takes it: sector 256 on the
    // 4096-byte disk and sector 2048 on a 512-byte one both lie 1 MiB in.
    uint64_t nStart;
    bool bMbr;
    uint64_t nByteOffset;      // MBR
    const char* pszDisk;       // GPT
    const char* pszPartition;  // GPT
};

// The 72-byte partition record, field by field.
std::vector<uint8_t> PartitionRecord(const Place& place)
{
    // Bytes not set below stay zero and are compared as well, so a stray value in a gap of the
    // record fails the test.
    std::vector<uint8_t> rec(72, 0);
    Le32(&rec, 0, 6);
    Le32(&rec, 8, 72);
    // An MBR partition is told by its 64-bit byte offset, low half at 16 and high half at 20, with
    // the disk signature at 40. A GPT one has the partition GUID at 16 and the disk GUID at 40.
    // The field at 36 is 1 for MBR and stays 0 for GPT.
    if (place.bMbr) {
        Le32(&rec, 16, static_cast<uint32_t>(place.nByteOffset));
        Le32(&rec, 20, static_cast<uint32_t>(place.nByteOffset >> 32));
        Le32(&rec, 36, 1);
        Le32(&rec, 40, MBR_SIGNATURE);
    } else {
        const auto part = zxtest::GuidBytes(place.pszPartition);
        const auto disk = zxtest::GuidBytes(place.pszDisk);
        std::copy(part.begin(), part.end(), rec.begin() + 16);
        std::copy(disk.begin(), disk.end(), rec.begin() + 40);
    }
    return rec;
}

// Sixteen zero bytes stand where RamdiskDevice puts the options object's GUID, then comes the
// partition record: 16 + 72 = 88 bytes.
std::vector<uint8_t> SdiDevice(const Place& place)
{
    std::vector<uint8_t> value(16, 0);
    const auto rec = PartitionRecord(place);
    value.insert(value.end(), rec.begin(), rec.end());
    return value;
}

// Builds 68 header bytes, the 72-byte partition record and the path with its terminator, 142 + 2L
// bytes for a path of L characters. strOptions is the braced GUID text; substr(1, 36) drops the
// braces.
std::vector<uint8_t> RamdiskDevice(const std::wstring& strOptions, const Place& place, const std::string& strPath)
{
    const uint32_t n2L = static_cast<uint32_t>(strPath.size() * 2);
    std::vector<uint8_t> value(68, 0);
    const auto guid = zxtest::GuidBytes(Text(strOptions.substr(1, 36)));
    std::copy(guid.begin(), guid.end(), value.begin());
    Le32(&value, 20, 1);
    // The three sizes reach to the end of the value from bytes 16, 36 and 56. For a 20-character
    // path the value has 182 bytes and they are 166, 146 and 126. A change to the header or the
    // record has to adjust all three.
    Le32(&value, 24, 126 + n2L);
    Le32(&value, 32, 3);
    Le32(&value, 44, 106 + n2L);
    Le32(&value, 56, 1);
    Le32(&value, 60, 86 + n2L);
    Le32(&value, 64, 5);
    const auto rec = PartitionRecord(place);
    value.insert(value.end(), rec.begin(), rec.end());
    const auto path = Utf16Z(strPath);
    value.insert(value.end(), path.begin(), path.end());
    return value;
}

std::vector<uint8_t> DwordBytes(uint32_t n)
{
    std::vector<uint8_t> b(4);
    Le32(&b, 0, n);
    return b;
}

const Place GPT_PLACE = {"gpt", 0, 2048, false, 0, GPT_DISK, GPT_PART1};
// The byte offset no longer fits in 32 bits here, so the upper half at byte 20 of the record is
// tested with a value other than zero.
const Place MBR_FOURTH = {"mbr fourth primary beyond 4 GiB", 1, MBR_SLOT_START[3], true, MBR_SLOT_START[3] * 512, nullptr,
                          nullptr};
const Place GPT_4K = {"gpt 4096-byte sectors", 3, 256, false, 0, GPT4K_DISK, GPT4K_PART1};

// A missing file reads as an empty string, which Sites relies on when nothing was logged.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An export as lines "key|value|type|bytes", for comparing whole stores.
std::set<std::string> Flat(const zxtest::HiveExport& keys)
{
    std::set<std::string> out;
    for (const auto& [strKey, values] : keys) {
        // The bare key gets a line too, so a leftover key without values still makes two stores
        // differ.
        out.insert(strKey);
        for (const auto& [strName, value] : values)
            out.insert(strKey + "|" + strName + "|" + value.strType + "|" + std::string(value.bytes.begin(), value.bytes.end()));
    }
    return out;
}

// Object keys below Objects.
std::set<std::string> ObjectsOf(const zxtest::HiveExport& keys)
{
    std::set<std::string> out;
    for (const auto& entry : keys) {
        const std::string& strKey = entry.first;
        // Position 8 is just behind "Objects\". A further backslash marks a key inside an object,
        // such as its Elements, and is skipped.
        if (strKey.rfind("Objects\\", 0) == 0 && strKey.find('\\', 8) == std::string::npos)
            out.insert(strKey.substr(8));
    }
    return out;
}

// Returns what follows the object's Elements key, and an empty set when the object is not there or
// has no elements.
std::set<std::string> ElementsOf(const zxtest::HiveExport& keys, const std::string& strObject)
{
    std::set<std::string> out;
    const std::string strHead = "Objects\\" + strObject + "\\Elements\\";
    for (const auto& entry : keys) {
        if (entry.first.rfind(strHead, 0) == 0)
            out.insert(entry.first.substr(strHead.size()));
    }
    return out;
}

class PeBootStore : public testing::Test {
protected:
    // Each call makes a new file, bcd1, bcd2 and so on, so rows and runs within one test never
    // share a store.
    fs::path Store()
    {
        const fs::path path = m_dir.Path() / ("bcd" + std::to_string(++m_nStores));
        MakeFixtureStore(path, true);
        return path;
    }
    static zxtest::HiveExport Export(const fs::path& path)
    {
        return zxtest::ParseHiveExport(zxtest::ExportHive(path, STORE_PREFIX), STORE_PREFIX);
    }
    static std::unique_ptr<IPlatHive> Open(const fs::path& path)
    {
        std::unique_ptr<IPlatHive> pStore;
        EXPECT_EQ(ERROR_SUCCESS, PlatOpenHiveFile(path.wstring(), true, &pStore));
        return pStore;
    }

    BootDisks m_disks;
    zxtest::TempDir m_dir;
    zxtest::LogCapture m_log;
    int m_nStores = 0;
};

TEST_F(PeBootStore, RamdiskObjectsHoldTheirBytes)
{
    struct Row {
        Place place;
        std::string strWim;
        // Given as a number so that the size of RamdiskDevice's result is checked too, and not
        // just compared with itself.
        size_t nDeviceBytes;
    };
    // The first path has 20 characters, 142 + 2 * 20 = 182; the last has 17 and gives 176, which
    // shows that the sizes follow the path.
    const Row rows[] = {
        {GPT_PLACE, "\\Kavro\\KavroBoot.wim", 182},
        {MBR_FOURTH, "\\Kavro\\KavroBoot.wim", 182},
        {GPT_4K, "\\Kavro\\KavroBoot.wim", 182},
        {GPT_PLACE, "\\sources\\boot.wim", 142 + 2 * 17},
    };
    for (const Row& row : rows) {
        const std::string strCase = std::string(row.place.pszCase) + " " + row.strWim;
        const fs::path path = Store();
        const auto before = Export(path);
        BcdPartitionId partition;
        ASSERT_TRUE(GetPartitionIdOnDisk(row.place.nDisk, row.place.nStart, &partition)) << strCase;
        std::string m_options, m_loader;
        {
            // The block closes the store after Commit, before Export reads the file. The
            // identifiers are copied out as text because the objects holding them end here as
            // well.
            auto pStore = Open(path);
            BcdHiveControl bcd(pStore.get());
            BcdObjectId options;
            BcdObjectId loader;
            // The options object comes first because the loader's device value contains its GUID.
            ASSERT_TRUE(bcd.CreateRamdiskOptions(partition, L"\\Kavro\\KavroBoot.sdi", &options)) << strCase;
            ASSERT_TRUE(bcd.CreateRamdiskLoader(partition, std::wstring(row.strWim.begin(), row.strWim.end()), L"Kavro PE",
                                                options, &loader))
                << strCase;
            ASSERT_EQ(ERROR_SUCCESS, pStore->Commit());
            m_options = Text(options.strText);
            m_loader = Text(loader.strText);
        }
        const auto keys = Export(path);
        // Object identifiers are not known beforehand, so the new ones are found by taking the old
        // set away; exactly these two may remain.
        std::set<std::string> added = ObjectsOf(keys);
        for (const auto& strOld : ObjectsOf(before))
            added.erase(strOld);
        EXPECT_EQ((std::set<std::string>{m_options, m_loader}), added) << strCase;
        const std::string O = "Objects\\" + m_options;
        const std::string strL = "Objects\\" + m_loader;
        EXPECT_EQ(DwordBytes(0x30000000), keys.at(O + "\\Description").at("Type").bytes) << strCase;
        EXPECT_EQ((std::set<std::string>{"31000003", "32000004"}), ElementsOf(keys, m_options)) << strCase;
        EXPECT_EQ(SdiDevice(row.place), keys.at(O + "\\Elements\\31000003").at("Element").bytes) << strCase;
        EXPECT_EQ("\\Kavro\\KavroBoot.sdi", zxtest::HiveGet(path, O + "\\Elements\\32000004", "Element")) << strCase;
        // hivexget prints the number in decimal: 270532611 is 0x10200003.
        EXPECT_EQ("270532611", zxtest::HiveGet(path, strL + "\\Description", "Type")) << strCase;
        EXPECT_EQ((std::set<std::string>{"11000001", "12000004", "21000001", "22000002", "26000010", "26000022"}),
                  ElementsOf(keys, m_loader))
            << strCase;
        // One expected value serves two elements: 11000001 and 21000001 must hold the same ramdisk
        // device.
        const auto device = RamdiskDevice(std::wstring(m_options.begin(), m_options.end()), row.place, row.strWim);
        EXPECT_EQ(row.nDeviceBytes, device.size()) << strCase;
        EXPECT_EQ(device, keys.at(strL + "\\Elements\\11000001").at("Element").bytes) << strCase;
        EXPECT_EQ(device, keys.at(strL + "\\Elements\\21000001").at("Element").bytes) << strCase;
        EXPECT_EQ("Kavro PE", zxtest::HiveGet(path, strL + "\\Elements\\12000004", "Element")) << strCase;
        EXPECT_EQ("\\Windows", zxtest::HiveGet(path, strL + "\\Elements\\22000002", "Element")) << strCase;
        for (const char* psz : {"26000010", "26000022"})
            EXPECT_EQ(std::vector<uint8_t>{1}, keys.at(strL + "\\Elements\\" + psz).at("Element").bytes) << strCase;
    }
}

TEST_F(PeBootStore, SequenceOrderLookupsAndDeletion)
{
    const fs::path path = Store();
    const auto original = Export(path);
    BcdPartitionId partition;
    ASSERT_TRUE(GetPartitionIdOnDisk(0, 2048, &partition));
    std::wstring strA, strB, strC, strOptA, strOptB, strOptC;
    {
        auto pStore = Open(path);
        BcdHiveControl bcd(pStore.get());
        // A failed ASSERT leaves the lambda only, and the output strings then stay empty.
        auto make = [&](const wchar_t* pszDescription, std::wstring* pLoader, std::wstring* pOptions) {
            BcdObjectId options, loader;
            ASSERT_TRUE(bcd.CreateRamdiskOptions(partition, PE_SDI_STORE_PATH, &options));
            ASSERT_TRUE(bcd.CreateRamdiskLoader(partition, PE_WIM_STORE_PATH, pszDescription, options, &loader));
            *pLoader = loader.strText;
            *pOptions = options.strText;
        };
        // Two loaders share a description to test which one is found, and the third differs only
        // in case to test that it is not.
        make(L"Kavro PE", &strA, &strOptA);
        make(L"Kavro PE", &strB, &strOptB);
        make(L"kavro pe", &strC, &strOptC);

        // The first of the two in the store's key order; a case twin is not ours.
        std::vector<std::wstring> ids;
        // Which of A and B comes first depends on their identifiers, so the expected answer is
        // taken from the store's own list.
        ASSERT_TRUE(bcd.ListObjects(&ids));
        const auto first = std::find_if(ids.begin(), ids.end(), [&](const std::wstring& s) { return s == strA || s == strB; });
        std::wstring strFound;
        ASSERT_TRUE(bcd.FindObjectByDescription(L"Kavro PE", &strFound));
        EXPECT_EQ(*first, strFound);
        EXPECT_FALSE(bcd.FindObjectByDescription(L"KAVRO PE", &strFound));

        // Identifiers must match in either case, unlike descriptions. The braces, digits and
        // hyphens are left as they are; just the hex letters change.
        std::wstring strUpperA = strA;
        std::transform(strUpperA.begin(), strUpperA.end(), strUpperA.begin(), ::towupper);
        std::wstring strOptions;
        ASSERT_TRUE(bcd.GetLoaderOptionsId(strUpperA, &strOptions));
        EXPECT_EQ(strOptA, strOptions);
        EXPECT_TRUE(bcd.ObjectExists(strUpperA));

        // Identifiers that are not braced GUIDs are refused before anything is written.
        for (const wchar_t* psz : {L"{current}", L"{bootmgr}", L"", L"x\" & del", L"11111111-0000-4000-8000-000000000001"}) {
            // LastError is read after the third refusal, so the code it checks is DeleteLoader's.
            EXPECT_FALSE(bcd.SetBootSequence(psz)) << Text(psz);
            EXPECT_FALSE(bcd.AddToDisplayOrder(psz)) << Text(psz);
            EXPECT_FALSE(bcd.DeleteLoader(psz)) << Text(psz);
            EXPECT_EQ(ERROR_INVALID_PARAMETER, bcd.LastError()) << Text(psz);
        }

        EXPECT_TRUE(bcd.SetBootSequence(strA));
        EXPECT_TRUE(bcd.SetBootSequence(strB));  // replaces
        EXPECT_TRUE(bcd.AddToDisplayOrder(strA));
        EXPECT_TRUE(bcd.AddToDisplayOrder(strUpperA));  // there already

        // Deleting the loader also removes the options object its device names, even when the
        // identifier comes in upper case.
        EXPECT_TRUE(bcd.DeleteLoader(strUpperA));
        EXPECT_FALSE(bcd.ObjectExists(strA));
        EXPECT_FALSE(bcd.ObjectExists(strOptA));
        // A loader whose options object is gone goes by itself.
        ASSERT_EQ(ERROR_SUCCESS, pStore->DeleteTree(L"Objects\\" + strOptB));
        EXPECT_TRUE(bcd.DeleteLoader(strB));
        EXPECT_FALSE(bcd.DeleteLoader(strB));
        ASSERT_EQ(ERROR_SUCCESS, pStore->Commit());
    }
    const auto keys = Export(path);
    const std::string M = std::string("Objects\\") + BOOTMGR + "\\Elements\\";
    // DeleteLoader leaves the boot manager's lists alone: the sequence still names B and the
    // display order still names A, although both objects are gone. A appears once in spite of the
    // second, upper-case addition.
    EXPECT_EQ(MultiSzBytes({Text(strB)}), keys.at(M + "24000002").at("Element").bytes);
    EXPECT_EQ(MultiSzBytes({L1, L2, L3, Text(strA)}), keys.at(M + "24000001").at("Element").bytes);
    // The third loader and its options object are the only additions that were not deleted.
    std::set<std::string> expected = ObjectsOf(original);
    expected.insert(Text(strC));
    expected.insert(Text(strOptC));
    EXPECT_EQ(expected, ObjectsOf(keys));
}

// The program folder with the image and the stand-in archiver, a drive root
// with its Windows folder, the log and the store.
class PeBootQuick : public PeBootStore {
public:
    void SetUp() override { Prepare(); }
    // A fresh machine in a folder of its own.
    void Prepare()
    {
        m_base = m_dir.Path() / ("run" + std::to_string(++m_nRuns));
        m_prog = m_base / "prog";
        m_root = m_base / "C";
        fs::create_directories(m_prog);
        fs::create_directories(m_root / "Windows");
        std::ofstream(m_prog / "kvpe.iso") << "image";
        const fs::path standin = fs::current_path() / "zx-standin";
        ASSERT_TRUE(fs::exists(standin)) << standin;
        fs::copy_file(standin, m_prog / "7z.exe");
        m_store = Store();
        // Reset as a whole, so that a timeout, disk number or openStore set by one row does not
        // carry over to the next.
        m_places = PeBootPlaces();
        m_places.strProgramFolder = m_prog.wstring();
        m_places.strWindowsFolder = (m_root / "Windows").wstring();
        m_places.strDriveRoot = m_root.wstring();
        m_places.strLogPath = (m_base / "PeRestart.log").wstring();
        m_places.nWindowsDisk = 0;
        m_places.nWindowsStart = 2048;
        // Reads m_store when called and opens the file anew each time, so later operations see
        // what earlier ones committed. It captures the fixture, which must outlive any
        // GptBootQuickCfg given these places.
        m_places.openStore = [this](std::unique_ptr<IPlatHive>* p) { return PlatOpenHiveFile(m_store.wstring(), true, p); };
        Extracts(1);
    }
    // The archiver's calls from the N-th on make boot.sdi, then boot.wim.
    void Extracts(int nFirst)
    {
        // The number in the name is the archiver call it applies to, and the content is the path
        // that call creates below its output folder. The file made says which call made it, as in
        // "made by call 1".
        std::ofstream(m_prog / ("7z.exe.make" + std::to_string(nFirst))) << "boot/boot.sdi\n";
        std::ofstream(m_prog / ("7z.exe.make" + std::to_string(nFirst + 1))) << "sources/boot.wim\n";
    }
    // The failure numbers logged since the last call.
    std::vector<int> Sites()
    {
        const fs::path log = m_base / "PeRestart.log";
        std::string strText;
        const std::string strBytes = ReadAll(log);
        // The log is UTF-16, so the first byte of each pair is enough to find the ASCII text in
        // it.
        for (size_t i = 0; i + 1 < strBytes.size(); i += 2)
            strText += strBytes[i];
        // Removed after reading, so the next call returns just the numbers logged from here on.
        fs::remove(log);
        std::vector<int> sites;
        static const std::regex kLine("\\(GptBootQuickCfg\\)Line:([0-9]+) ErrorCode:");
        for (std::sregex_iterator it(strText.begin(), strText.end(), kLine), end; it != end; ++it)
            sites.push_back(std::stoi((*it)[1]));
        return sites;
    }
    std::vector<std::string> Calls()
    {
        std::vector<std::string> lines;
        std::ifstream in(m_prog / "calls.txt");
        for (std::string s; std::getline(in, s);)
            lines.push_back(s);
        return lines;
    }
    fs::path Work() const { return m_root / "Kavro"; }
    // Nothing of ours is left in the work folder.
    void ExpectWorkClean(const std::string& strCase)
    {
        EXPECT_FALSE(fs::exists(Work() / "KavroBoot.sdi")) << strCase;
        EXPECT_FALSE(fs::exists(Work() / "KavroBoot.wim")) << strCase;
        EXPECT_FALSE(fs::exists(Work() / "boot" / "boot.sdi")) << strCase;
        EXPECT_FALSE(fs::exists(Work() / "sources" / "boot.wim")) << strCase;
    }

    fs::path m_base, m_prog, m_root, m_store;
    int m_nRuns = 0;
    PeBootPlaces m_places;
};

TEST_F(PeBootQuick, FailedAdditionsLeaveNothingBehind)
{
    struct Row {
        const char* pszCase;
        std::function<void(PeBootQuick&)> setup;
        // The numbers in logged order show how far the addition came. 432 appears when it starts
        // without the extracted files, 273 when the opened store has no such loader yet; the rows
        // that fail in the archiver stop before 273.
        std::vector<int> sites;
        // Zero means that the count is not checked, as for the archiver that hangs and is cut off.
        size_t nCalls;
    };
    // The first two rows need no archiver run, the next ones fail in its first or second call, and
    // the last two fail after both files were extracted, so there the extracted files have to be
    // removed again.
    const Row rows[] = {
        {"no image", [](PeBootQuick& t) { fs::remove(t.m_prog / "kvpe.iso"); }, {432, 300, 27}, 0},
        {"no archiver", [](PeBootQuick& t) { fs::remove(t.m_prog / "7z.exe"); }, {432, 337, 27}, 0},
        {"archiver fails",
         [](PeBootQuick& t) {
             // Without make1 the first call writes nothing, and exit1 makes it end with code 2.
             // The row after this one keeps make1, so a file exists although the archiver failed.
             fs::remove(t.m_prog / "7z.exe.make1");
             std::ofstream(t.m_prog / "7z.exe.exit1") << 2;
         },
         {432, 352, 27}, 1},
        {"archiver fails after writing part of boot.sdi",
         [](PeBootQuick& t) { std::ofstream(t.m_prog / "7z.exe.exit1") << 2; }, {432, 352, 27}, 1},
        {"boot.wim not extracted", [](PeBootQuick& t) { fs::remove(t.m_prog / "7z.exe.make2"); }, {432, 372, 27}, 2},
        {"archiver hangs",
         [](PeBootQuick& t) {
             std::ofstream(t.m_prog / "7z.exe.sleep") << 5000;
             t.m_places.nArchiverTimeoutMs = 300;
         },
         {432, 352, 27}, 0},
        {"partition on no disk", [](PeBootQuick& t) { t.m_places.nWindowsDisk = 2; }, {432, 273, 117}, 2},
        {"store not opened",
         [](PeBootQuick& t) { t.m_places.openStore = [](std::unique_ptr<IPlatHive>*) { return LONG(ERROR_FILE_NOT_FOUND); }; },
         {432, 219, 133}, 2},
    };
    for (const Row& row : rows) {
        Prepare();
        row.setup(*this);
        const std::string strBefore = ReadAll(m_store);
        GptBootQuickCfg cfg(m_places);
        EXPECT_EQ(0, cfg.AddBootOption()) << row.pszCase;
        EXPECT_EQ(row.sites, Sites()) << row.pszCase;
        if (row.nCalls) {
            EXPECT_EQ(row.nCalls, Calls().size()) << row.pszCase;
        }
        // Compared byte for byte: a failed addition must not commit anything to the store file.
        EXPECT_EQ(strBefore, ReadAll(m_store)) << row.pszCase;
        ExpectWorkClean(row.pszCase);
    }
}

TEST_F(PeBootQuick, HalfMadeObjectsAreDeleted)
{
    // The loader's second value write fails, after the options object was made.
    std::unique_ptr<IPlatHive> pInner;
    ASSERT_EQ(ERROR_SUCCESS, PlatOpenHiveFile(m_store.wstring(), true, &pInner));
    std::vector<std::wstring> before;
    ASSERT_EQ(ERROR_SUCCESS, pInner->ListSubkeys(L"Objects", &before));
    IPlatHive* pRaw = pInner.get();
    // Write 5 is the one that fails: the options object takes three (its Type and two elements),
    // the loader's Type is the fourth and its first element the fifth. A change in the number of
    // writes moves the failure. The wrapper gets a raw pointer, so pInner stays usable after it is
    // gone.
    m_places.openStore = [pRaw](std::unique_ptr<IPlatHive>* p) {
        *p = std::make_unique<zxtest::FailingHive>(pRaw, 5, zxtest::FailingHive::kSetValue);
        return LONG(ERROR_SUCCESS);
    };
    const std::string strBefore = ReadAll(m_store);
    GptBootQuickCfg cfg(m_places);
    EXPECT_EQ(0, cfg.AddBootOption());
    EXPECT_EQ((std::vector<int>{432, 273, 140}), Sites());
    std::vector<std::wstring> after;
    // Lists the open hive and not the file, so it shows that the half-made objects were really
    // deleted there. The file comparison below shows separately that nothing was committed.
    ASSERT_EQ(ERROR_SUCCESS, pInner->ListSubkeys(L"Objects", &after));
    EXPECT_EQ(before, after);
    EXPECT_EQ(strBefore, ReadAll(m_store));
    ExpectWorkClean("half-made");
}

TEST_F(PeBootQuick, AddBootOnceAndRemove)
{
    const auto original = Export(m_store);
    {
        GptBootQuickCfg cfg(m_places);
        // On a machine without the loader, removal and boot sequence both fail, each with its own
        // number, and neither may disturb the addition that follows.
        EXPECT_EQ(0, cfg.RemoveBootOption());
        EXPECT_EQ((std::vector<int>{273, 198}), Sites());
        EXPECT_EQ(0, cfg.AddToBootSequence());
        EXPECT_EQ((std::vector<int>{432, 165}), Sites());

        ASSERT_EQ(1, cfg.AddBootOption());
        EXPECT_EQ((std::vector<int>{432, 273}), Sites());
    }
    const std::string strWork = Work().string();
    const std::string strIso = (m_prog / "kvpe.iso").string();
    // The exact arguments matter: -aoa overwrites existing files without asking, so an unattended
    // run cannot stop at a prompt.
    EXPECT_EQ((std::vector<std::string>{"7z.exe|x|-aoa|" + strIso + "|-o" + strWork + "|boot\\boot.sdi|-r",
                                        "7z.exe|x|-aoa|" + strIso + "|-o" + strWork + "|sources\\boot.wim|-r"}),
              Calls());
    // The contents show that each file came from its own call and was then moved out of its
    // subfolder to its final name.
    EXPECT_EQ("made by call 1\n", ReadAll(Work() / "KavroBoot.sdi"));
    EXPECT_EQ("made by call 2\n", ReadAll(Work() / "KavroBoot.wim"));
    EXPECT_FALSE(fs::exists(Work() / "boot"));
    EXPECT_FALSE(fs::exists(Work() / "sources"));

    auto keys = Export(m_store);
    std::set<std::string> added = ObjectsOf(keys);
    for (const auto& strOld : ObjectsOf(original))
        added.erase(strOld);
    ASSERT_EQ(2u, added.size());
    std::string strLoader, strOptions;
    for (const auto& str : added)
        (keys.count("Objects\\" + str + "\\Elements\\12000004") ? strLoader : strOptions) = str;
    EXPECT_EQ("Kavro PE", zxtest::HiveGet(m_store, "Objects\\" + strLoader + "\\Elements\\12000004", "Element"));
    EXPECT_EQ(RamdiskDevice(std::wstring(strOptions.begin(), strOptions.end()), GPT_PLACE, "\\Kavro\\KavroBoot.wim"),
              keys.at("Objects\\" + strLoader + "\\Elements\\11000001").at("Element").bytes);
    EXPECT_EQ(SdiDevice(GPT_PLACE), keys.at("Objects\\" + strOptions + "\\Elements\\31000003").at("Element").bytes);

    {
        // A new object starts here, so what it finds can come only from the store and the work
        // folder.
        GptBootQuickCfg cfg(m_places);
        EXPECT_EQ(1, cfg.SetBootOnce(7));
        EXPECT_EQ(std::vector<int>{}, Sites());
        // A second addition takes the files out afresh (a leftover boot.wim is
        // used as it is) and makes no second loader.
        fs::create_directories(Work() / "sources");
        std::ofstream(Work() / "sources" / "boot.wim") << "leftover\n";
        std::ofstream(m_prog / "7z.exe.make3") << "boot/boot.sdi\n";
        EXPECT_EQ(1, cfg.AddBootOption());
        EXPECT_EQ(std::vector<int>{56}, Sites());
        // Two calls came from the first addition, so this one made a single call, for boot.sdi;
        // the leftover boot.wim spared the other.
        EXPECT_EQ(3u, Calls().size());
        EXPECT_EQ("made by call 3\n", ReadAll(Work() / "KavroBoot.sdi"));
        EXPECT_EQ("leftover\n", ReadAll(Work() / "KavroBoot.wim"));
    }
    keys = Export(m_store);
    const std::string M = std::string("Objects\\") + BOOTMGR + "\\Elements\\";
    EXPECT_EQ(MultiSzBytes({strLoader}), keys.at(M + "24000002").at("Element").bytes);
    // Still just one loader and its options object after two additions.
    EXPECT_EQ(ObjectsOf(original).size() + 2, ObjectsOf(keys).size());

    {
        GptBootQuickCfg cfg(m_places);
        EXPECT_EQ(1, cfg.RemoveBootOption());
        EXPECT_EQ(std::vector<int>{}, Sites());
        ExpectWorkClean("removed");
        // A loaded store without the loader: the boot sequence is refused.
        std::ofstream(Work() / "KavroBoot.sdi") << "x";
        std::ofstream(Work() / "KavroBoot.wim") << "x";
        EXPECT_EQ(0, cfg.AddToBootSequence());
        EXPECT_EQ((std::vector<int>{273, 173}), Sites());
    }
    // Only the one-time boot sequence stays, naming nothing.
    keys = Export(m_store);
    // Removal does not take this element out again and the original store did not have it, so it
    // is dropped before the comparison. Everything else, the display order included, has to match
    // the start.
    keys.erase(M + "24000002");
    EXPECT_EQ(Flat(original), Flat(keys));
}

}  // namespace
