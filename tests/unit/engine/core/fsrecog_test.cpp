// File-system recognition: the volumes the reference tools made (read back
// through layout building as the program does), boot sectors written by
// hand for the cases the tools cannot make, and the rule that a scan never
// writes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "ondisk/lebytes.h"
#include "engine/core/fsrecog.h"
#include "ntfs/ntfsstd.h"
#include "platform/device.h"
#include "testenv.h"
#include "engine/winsvc/vol.h"
#include "engine/winsvc/volinfo.h"

using namespace zxtest;
namespace fs = std::filesystem;

namespace {

// An empty field between two separators is kept, but getline yields nothing after a trailing one:
// "a||b" gives three items, "a|b|" gives two. The callers' check for nine fields therefore fails
// on a row whose last field is empty.
std::vector<std::string> Split(const std::string& str, char ch)
{
    std::vector<std::string> out;
    std::stringstream ss(str);
    std::string item;
    while (std::getline(ss, item, ch))
        out.push_back(item);
    return out;
}

// Each char becomes one wchar_t with no decoding, so this holds for ASCII text. The labels in the
// fixture list must stay ASCII, since a UTF-8 sequence would turn into several wrong characters.
std::wstring Wide(const std::string& str)
{
    return std::wstring(str.begin(), str.end());
}

// Looks on the first disk alone and passes over records whose system id is 0, even when they start
// at the sector asked for. The walk moves the partition manager's own cursor, so it must not be
// nested in another walk of the same manager. Without a disk or a match the result is null, which
// the tests assert on before using it.
IPart* FindPart(IDiskMgr* pSet, int64_t nStart)
{
    IDisk* pDisk = pSet->GetFirstDisk();
    IPartMgr* pMgr = pDisk ? pDisk->GetPartMgr() : nullptr;
    for (IPart* p = pMgr ? pMgr->GetFirstPart() : nullptr; p; p = pMgr->GetNextPart())
        if (p->GetStartSector() == nStart && p->GetSystemId() != 0)
            return p;
    return nullptr;
}

// FNV-1a over the whole file: a scan must leave every byte as it was.
uint64_t FileChecksum(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    uint64_t h = 1469598103934665603ull;
    // The last read is usually short and sets the fail state, but its bytes still count: gcount
    // says how many arrived, and the loop ends only after they are mixed in.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
            // sign-extended and change the upper bits of h as well.
            h ^= static_cast<uint8_t>(buf[static_cast<size_t>(i)]);
            // Multiplying by an odd number loses nothing modulo 2^64, so two images of the same
            // size that differ in a single byte end with different values.
            h *= 1099511628211ull;
        }
    }
    return h;
}

// The image list goes back through ppList because the disks must stay in place for as long as the
// set is used. Callers declare the list before the set, so that the set is destroyed first.
DiskMgrPtr Scan(const std::wstring& strDisks, std::unique_ptr<ImageDiskList>* ppList)
{
    *ppList = std::make_unique<ImageDiskList>(strDisks);
    DiskMgrPtr pSet(CreateObjectDiskMgr());
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    EXPECT_EQ(pSet->InitDiskManager(), 1);
    return pSet;
}

// Every partition of the disks the tools made gets what the tools say of it.
TEST(FsRecognition, AgreesWithTheToolsOnEveryFixturePartition)
{
    LogCapture log;
    std::ifstream in(FixturePath("recog-fixtures.txt"));
    ASSERT_TRUE(in) << "recog-fixtures.txt missing";
    std::map<std::string, std::vector<std::vector<std::string>>> byImage;
    std::map<std::string, std::string> sectorOf;
    std::string line;
    while (std::getline(in, line)) {
        // The fields of a row are image, sector size, start sector, file system code, total
        // sectors, sectors per cluster, serial in hex, label and used sectors. The numbers in
        // f[...] below follow this order.
        auto f = Split(line, '|');
        ASSERT_EQ(f.size(), 9u) << line;
        byImage[f[0]].push_back(f);
        sectorOf[f[0]] = f[1];
    }
    // Guards against a cut or empty list, with which the loop below would check less, or nothing,
    // and still pass.
    ASSERT_EQ(byImage.size(), 4u);
    for (const auto& [strImage, rows] : byImage) {
        const std::string strOptions = sectorOf[strImage] == "4096" ? "sector=4096" : "";
        std::unique_ptr<ImageDiskList> pList;
        DiskMgrPtr pSet = Scan(DiskEntry(FixturePath(strImage), strOptions), &pList);
        for (const auto& f : rows) {
            SCOPED_TRACE(strImage + " at " + f[2]);
            IPart* p = FindPart(pSet.get(), std::stoll(f[2]));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->GetFileSystem(), std::stoi(f[3]));
            EXPECT_EQ(p->GetTotalSector(), std::stoll(f[4]));
            // exFAT allows clusters of 32 MiB, which is 65536 sectors of 512 bytes and one more
            // than 16 bits can hold, so its cluster size is taken from the 32-bit getter.
            const uint32_t nSpc = p->GetFileSystem() == FSys_ExFat ? p->GetClusterSectors32() : p->GetClusterSectors();
            EXPECT_EQ(nSpc, std::stoul(f[5]));
            EXPECT_EQ(p->GetSerialNumber(), std::stoull(f[6], nullptr, 16));
            // A "-" in the list stands for a volume without a label.
            EXPECT_EQ(std::wstring(p->GetLabel()), f[7] == "-" ? std::wstring() : Wide(f[7]));
            EXPECT_EQ(p->GetUsedSector(), std::stoll(f[8]));
        }
    }
}

// The load notices of a scan (disk, partitions reported before, letter), and
// whether any came on another thread than the one that scans.
struct NoticeLog {
    // Set when the log is constructed, so a NoticeLog has to be created on the thread that will
    // run the scan.
    std::thread::id caller = std::this_thread::get_id();
    bool bOtherThread = false;
    std::vector<std::tuple<int32_t, int32_t, wchar_t>> vecSeen;
};

// Gets its log through pData, the pointer handed to SetCallback together with this function, so
// the log must live as long as the callback can be called.
void KeepNotice(LoadNotice* pNotice)
{
    auto* pLog = static_cast<NoticeLog*>(pNotice->pData);
    // The flag is sticky: one notice from another thread keeps it true, whatever comes after.
    pLog->bOtherThread = pLog->bOtherThread || std::this_thread::get_id() != pLog->caller;
    pLog->vecSeen.emplace_back(pNotice->nDiskIndex, pNotice->nPartNumber, pNotice->chLetter);
}

// The start-up scan reads its disks side by side: two copies of every
// fixture disk, eight disks, and every partition of each gets what the tools
// say of it; the load notices reach the callback on the scanning thread, in
// the order a read of one disk after another gives them.
TEST(FsRecognition, DisksReadSideBySideAgreeWithTheTools)
{
    LogCapture log;
    std::ifstream in(FixturePath("recog-fixtures.txt"));
    ASSERT_TRUE(in) << "recog-fixtures.txt missing";
    std::map<std::string, std::vector<std::vector<std::string>>> byImage;
    std::string line;
    while (std::getline(in, line)) {
        auto f = Split(line, '|');
        ASSERT_EQ(f.size(), 9u) << line;
        byImage[f[0]].push_back(f);
    }
    TempDir dir;
    std::wstring strList;
    std::vector<std::string> vecImageOfDisk;
    for (int nCopy = 0; nCopy < 2; ++nCopy) {
        for (const auto& [strImage, rows] : byImage) {
            // The copy number in front keeps the two copies of an image apart in one directory, as
            // in "0-x.img" and "1-x.img", so each disk of the list has a file of its own.
            const fs::path copy = dir / (std::to_string(nCopy) + "-" + strImage);
            ASSERT_TRUE(CopySparse(FixturePath(strImage), copy));
            strList += (strList.empty() ? L"" : L";") + DiskEntry(copy, rows[0][1] == "4096" ? "sector=4096" : "");
            // Disk n of the list comes from vecImageOfDisk[n]. The map gives the images in name
            // order, so with four images disks 0 to 3 are the first copies and 4 to 7 the second.
            vecImageOfDisk.push_back(strImage);
        }
    }
    ImageDiskList disks(strList);

    // The reference run: a bare disk manager walked disk by disk. Its notices give the order that
    // the start-up manager's scan has to reproduce.
    NoticeLog oneByOne;
    {
        DiskMgrPtr pSet(CreateObjectDiskMgr());
        pSet->SetCallback(&KeepNotice, &oneByOne);
        ASSERT_EQ(pSet->InitDiskManager(), 1);
        // The walk is made for what its calls bring about, so the body is empty. The later check
        // that the last notice names the last disk shows that it got to the end.
        for (IDisk* pDisk = pSet->GetFirstDisk(); pDisk; pDisk = pSet->GetNextDisk()) {
        }
    }
    NoticeLog sideBySide;
    ManagerPtr pMgr(CreateObjectMgr());
    pMgr->SetCallback(&KeepNotice, &sideBySide);
    ASSERT_EQ(pMgr->InitManager(), 1);
    IDiskMgr* pSet = pMgr->GetLast();
    ASSERT_EQ(pSet->GetDiskCount(), vecImageOfDisk.size());
    for (size_t n = 0; n < vecImageOfDisk.size(); ++n) {
        // FindPart looks at the first disk alone, so each disk's partition manager is fetched here
        // and the same search, by start sector and nonzero system id, is done by hand.
        IPartMgr* pParts = pSet->GetDiskPartMgr(pSet->GetDisk(static_cast<int32_t>(n)));
        ASSERT_NE(pParts, nullptr) << n;
        for (const auto& f : byImage[vecImageOfDisk[n]]) {
            SCOPED_TRACE("disk " + std::to_string(n) + ", " + f[0] + " at " + f[2]);
            IPart* p = pParts->GetFirstPart();
            while (p && (p->GetStartSector() != std::stoll(f[2]) || p->GetSystemId() == 0))
                p = pParts->GetNextPart();
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->GetFileSystem(), std::stoi(f[3]));
            EXPECT_EQ(p->GetTotalSector(), std::stoll(f[4]));
            EXPECT_EQ(p->GetSerialNumber(), std::stoull(f[6], nullptr, 16));
            EXPECT_EQ(std::wstring(p->GetLabel()), f[7] == "-" ? std::wstring() : Wide(f[7]));
            EXPECT_EQ(p->GetUsedSector(), std::stoll(f[8]));
        }
    }
    EXPECT_FALSE(sideBySide.bOtherThread);
    // Two empty logs would compare equal, so the reference must hold something before the
    // comparison below means anything.
    ASSERT_FALSE(oneByOne.vecSeen.empty());
    EXPECT_EQ(std::get<0>(oneByOne.vecSeen.back()), static_cast<int32_t>(vecImageOfDisk.size() - 1));
    // Compares the disk, partition number and letter of each notice, and their order; a notice
    // missing, doubled or swapped fails it.
    EXPECT_EQ(sideBySide.vecSeen, oneByOne.vecSeen);
}

// A volume larger than its entry, whose entry runs into the next one: the
// record shows what the entry allows, the log says so, and the disk keeps
// every byte.
TEST(FsRecognition, OversizedVolumesAreReportedAndNeverRewritten)
{
    LogCapture log;
    const fs::path path = FixturePath("recog-overlap.img");
    const uint64_t nBefore = FileChecksum(path);
    {
        std::unique_ptr<ImageDiskList> pList;
        DiskMgrPtr pSet = Scan(DiskEntry(path), &pList);
        IPart* pNtfs = FindPart(pSet.get(), 2048);
        IPart* pFat = FindPart(pSet.get(), 90112);
        ASSERT_NE(pNtfs, nullptr);
        ASSERT_NE(pFat, nullptr);
        EXPECT_EQ(pNtfs->GetFileSystem(), FSys_Ntfs);
        EXPECT_EQ(pNtfs->GetTotalSector(), 69999);
        EXPECT_EQ(pFat->GetFileSystem(), FSys_Fat32);
        EXPECT_EQ(pFat->GetTotalSector(), 120000);
    }
    EXPECT_EQ(log.Count("the boot sector is left unchanged"), 2u);
    // The set and the image list are gone by now, so a write made while they close would show here
    // too.
    EXPECT_EQ(FileChecksum(path), nBefore);
}

// --- Boot sectors written by hand ---

// Volume services that give chosen partitions a letter and open a chosen
// file as a partition's volume.
class LetterVol : public CVol {
public:
    // The disk number is ignored and the start sector alone is the key, which is enough because
    // these tests use one disk. Without a letter the caller gets '*' and a result of 0.
    int GetDriveLetter(wchar_t* pLetter, uint32_t, int64_t nStart) override
    {
        auto it = m_letters.find(nStart);
        *pLetter = it == m_letters.end() ? L'*' : it->second;
        return it != m_letters.end();
    }
    // A partition with no file set fails like a missing file, with the error code in place for a
    // caller that logs it. On success the opened handle is the caller's to close.
    HANDLE OpenDevVolume(uint32_t, int64_t nStart, DWORD dwAccess) override
    {
        auto it = m_volumes.find(nStart);
        if (it == m_volumes.end()) {
            PlatSetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        return PlatCreateFile(it->second.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    }
    std::map<int64_t, wchar_t> m_letters;
    std::map<int64_t, std::wstring> m_volumes;
};

// What Windows answers for letters.
struct SystemAnswers {
    // A letter without an entry here makes FakeGetInfo fail. The free map is looked up separately,
    // so a test can let Windows name the file system and still fail the free-space query.
    std::map<wchar_t, std::wstring> fsName;
    std::map<wchar_t, std::wstring> label;
    std::map<wchar_t, std::array<uint32_t, 3>> free;  // spc, free, total clusters
};
// The query hooks are plain function pointers with no context argument, so the answers of the
// running test reach them through this global. It is null outside a test of the fixture.
SystemAnswers* g_pAnswers = nullptr;

int FakeGetInfo(wchar_t ch, wchar_t* pszFs, uint32_t nFs, wchar_t* pszLabel, uint32_t nLabel)
{
    auto it = g_pAnswers->fsName.find(ch);
    if (it == g_pAnswers->fsName.end())
        return 0;
    // wcsncpy adds no terminator when the text fills the buffer, so the names and labels a test
    // sets must be shorter than the sizes passed in.
    std::wcsncpy(pszFs, it->second.c_str(), nFs);
    // The index operator adds an empty label for a letter that has none, so a test may set the
    // file system name alone.
    std::wcsncpy(pszLabel, g_pAnswers->label[ch].c_str(), nLabel);
    return 1;
}

// The clusters come from the test, but the sector size is fixed at 512, matching the image SetUp
// makes.
int FakeGetFree(wchar_t ch, uint32_t* pSpc, uint32_t* pBps, uint32_t* pFree, uint32_t* pTotal)
{
    auto it = g_pAnswers->free.find(ch);
    if (it == g_pAnswers->free.end())
        return 0;
    *pSpc = it->second[0];
    *pBps = 512;
    *pFree = it->second[1];
    *pTotal = it->second[2];
    return 1;
}

const VolumeInfoQueries g_fakeQueries = {&FakeGetInfo, &FakeGetFree};

class HandMadeTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_pAnswers = &m_answers;
        SetVolumeInfoQueries(&g_fakeQueries);
        SetObjectVol(&m_vol);
        m_path = m_dir / "disk.img";
        // 131072 sectors are 64 MiB. The partition at 2048 with 65536 sectors ends before sector
        // 67584, well inside the image.
        MakeImage(m_path, 512, 131072);
    }
    void TearDown() override
    {
        // The hooks point into members of this fixture, which are destroyed after TearDown, so
        // they are taken out here while their targets still exist.
        SetObjectVol(nullptr);
        SetVolumeInfoQueries(nullptr);
        g_pAnswers = nullptr;
    }
    // One primary of the type at 2048 (65536 sectors) with the first sector given.
    void OnePartition(uint8_t nType, const std::vector<uint8_t>& first)
    {
        WriteSector(m_path, 512, 0, MakeMbrSector(512, {{0, nType, 2048, 65536}}, true, 0x5eed));
        // Just sectors 0 and 2048 are replaced and the rest of the image stays as it was, so one
        // test can call this again for case after case.
        WriteSector(m_path, 512, 2048, first);
    }
    IPart* Scan()
    {
        // The leading :: is needed because this method hides the free function of the same name.
        m_pSet = ::Scan(DiskEntry(m_path), &m_pList);
        return FindPart(m_pSet.get(), 2048);
    }

    TempDir m_dir;
    fs::path m_path;
    LogCapture m_log;
    LetterVol m_vol;
    SystemAnswers m_answers;
    std::unique_ptr<ImageDiskList> m_pList;
    // Declared last and so destroyed first: the disk set goes before the image list, and both go
    // before the volume services, the log and the directory that holds the image.
    DiskMgrPtr m_pSet;
};

// The least that looks like a boot sector: a jump, the OEM name at offset 3 and the 55 AA
// signature at the end. The name must have at most 8 characters, because offset 11 starts the
// sector size field.
std::vector<uint8_t> Sector(const char* pszOem = nullptr)
{
    std::vector<uint8_t> sec(512, 0);
    sec[0] = 0xEB;
    sec[1] = 0x58;
    sec[2] = 0x90;
    if (pszOem)
        std::memcpy(&sec[3], pszOem, std::strlen(pszOem));
    sec[510] = 0x55;
    sec[511] = 0xAA;
    return sec;
}

// A FAT16 boot sector that the boot-sector check accepts but whose layout
// no engine can compute with (its FATs run past the volume's end).
std::vector<uint8_t> BadLayoutFat16()
{
    std::vector<uint8_t> sec = Sector("MSDOS5.0");
    PutLe16(&sec[11], 512);
    sec[13] = 4;
    PutLe16(&sec[14], 1);
    sec[16] = 2;
    PutLe16(&sec[17], 512);
    // 65536 does not fit in 16 bits, so this count is 0 and the 32-bit field at offset 32 holds
    // the total.
    PutLe16(&sec[19], 0);
    PutLe32(&sec[32], 65536);
    // One reserved sector and two FATs of 60000 make 120001 sectors before any data, in a volume
    // of 65536.
    PutLe16(&sec[22], 60000);
    sec[38] = 0x29;
    std::memcpy(&sec[54], "FAT16   ", 8);
    return sec;
}

// An NTFS boot sector the boot-sector check accepts, over a volume whose
// $MFT holds nothing (so the MFT check fails).
std::vector<uint8_t> NtfsSector(uint64_t nTotal)
{
    std::vector<uint8_t> sec = Sector("NTFS    ");
    PutLe16(&sec[11], 512);
    sec[13] = 8;
    sec[21] = 0xF8;
    PutLe64(&sec[40], nTotal);
    // Cluster 4 at 8 sectors each is sector 32 of the volume, or 2080 of the image. Nothing is
    // written there, so the MFT check finds zeros.
    PutLe64(&sec[48], 4);
    PutLe64(&sec[56], 8);
    // Read as a signed byte this is -10, which means 2^10 bytes; a positive value, as at offset
    // 68, counts clusters.
    sec[64] = 0xF6;  // 1024-byte file records
    sec[68] = 1;
    PutLe64(&sec[72], 0x1122334455667788ull);
    return sec;
}

TEST_F(HandMadeTest, Fat32TypeWithALetterTakesWindowsWordWhenNoBootSectorIsThere)
{
    OnePartition(0x0B, Sector());
    m_vol.m_letters[2048] = L'G';
    m_answers.fsName[L'G'] = L"FAT32";
    IPart* p = Scan();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFileSystem(), FSys_Fat32);
    // The sector carries no size of its own, so the total is that of the partition entry.
    EXPECT_EQ(p->GetTotalSector(), 65536);
    EXPECT_EQ(m_log.Count("Unknow filesystem 1."), 0u);
}

TEST_F(HandMadeTest, UnusableFatLayoutIsReadOnceMoreAsFat32InMemoryOnly)
{
    // The sector names FAT16 while both the partition type and the letter say FAT32. The same
    // sector under type 0x06 and without a letter ends as unformatted in
    // DamagedBootSectorsEndAsUnknownKinds.
    OnePartition(0x0B, BadLayoutFat16());
    m_vol.m_letters[2048] = L'G';
    m_answers.fsName[L'G'] = L"FAT32";
    const uint64_t nBefore = FileChecksum(m_path);
    IPart* p = Scan();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m_log.Count("Unknow filesystem 1."), 2u);  // both passes
    EXPECT_EQ(p->GetFileSystem(), FSys_Fat32);
    EXPECT_EQ(FileChecksum(m_path), nBefore);
}

TEST_F(HandMadeTest, NtfsWhoseMftCheckFailsIsNtfsThroughTheLetter)
{
    OnePartition(0x07, NtfsSector(65535));
    m_vol.m_letters[2048] = L'N';
    m_answers.fsName[L'N'] = L"NTFS";
    m_answers.label[L'N'] = L"FROM WINDOWS";
    // 65535 sectors at 8 per cluster are 8191 whole clusters. With 4000 free, 4191 are in use,
    // which makes 33528 sectors.
    m_answers.free[L'N'] = {8, 4000, 8191};
    IPart* p = Scan();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFileSystem(), FSys_Ntfs);
    EXPECT_EQ(p->GetUsedSector(), 8 * (8191 - 4000));
    EXPECT_EQ(std::wstring(p->GetLabel()), L"FROM WINDOWS");
}

TEST_F(HandMadeTest, UsedSpaceBeyondTheVolumeMakesItUnformatted)
{
    OnePartition(0x07, NtfsSector(65535));
    m_vol.m_letters[2048] = L'N';
    m_answers.fsName[L'N'] = L"NTFS";
    // A million clusters in use would be 8000000 sectors in a volume of 65535, so the answer
    // cannot belong to it and the record loses both its file system and its used count.
    m_answers.free[L'N'] = {8, 0, 1000000};
    IPart* p = Scan();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFileSystem(), FSys_Unformatted);
    EXPECT_EQ(p->GetUsedSector(), 0);
}

// The first sector of a BitLocker volume is encrypted; Windows shows the
// real one through the volume.
TEST_F(HandMadeTest, BitLockerVolumeIsReadThroughItsVolume)
{
    const fs::path decrypted = m_dir / "decrypted.bin";
    const std::vector<uint8_t> ntfs = NtfsSector(65535);
    MakeSparseFile(decrypted, 512);
    WriteAt(decrypted, 0, ntfs.data(), ntfs.size());
    // The disk itself holds just the BitLocker name; the NTFS fields exist in the decrypted file
    // alone. No letter is set either, so the total and serial checked below can come from nowhere
    // but that file.
    OnePartition(0x07, Sector("-FVE-FS-"));
    m_vol.m_volumes[2048] = NativePath(decrypted);
    IPart* p = Scan();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->IsBitLocker(), 1);
    EXPECT_EQ(p->GetFileSystem(), FSys_Ntfs);
    EXPECT_EQ(p->GetTotalSector(), 65535);
    EXPECT_EQ(p->GetSerialNumber(), 0x1122334455667788ull);
    EXPECT_EQ(m_log.Count("Get bitlocker DBR."), 1u);
}

// No file is set for this partition, so LetterVol refuses the open. The FAT32 text in the raw
// sector must not be taken as the answer then.
TEST_F(HandMadeTest, BitLockerFat32WithoutItsVolumeIsUnformatted)
{
    std::vector<uint8_t> sec = Sector("MSWIN4.1");
    std::memcpy(&sec[82], "FAT32   ", 8);
    std::memset(&sec[496], 0xFF, 8);
    OnePartition(0x0C, sec);
    IPart* p = Scan();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->IsBitLocker(), 1);
    EXPECT_EQ(p->GetFileSystem(), FSys_Unformatted);
    EXPECT_EQ(p->GetUsedSector(), 0);
    EXPECT_EQ(m_log.Count("GENERIC_READ) faild!"), 1u);
}

// An ext superblock behind a first sector that is no boot sector.
std::vector<uint8_t> ExtSuper(uint32_t nBlocks, uint32_t nFree, uint32_t nLog, uint32_t nCompat, uint32_t nIncompat,
                              uint32_t nRoCompat)
{
    // These defaults describe a superblock that passes the checks: some inodes are in use (2000 of
    // 2048 free), and the state and error behaviour are valid. The block size is 1024 shifted left
    // by nLog, so 2 means 4 KiB.
    std::vector<uint8_t> sb(1024, 0);
    PutLe32(&sb[extsb::kInodes], 2048);
    PutLe32(&sb[extsb::kBlocks], nBlocks);
    PutLe32(&sb[extsb::kFreeBlocks], nFree);
    PutLe32(&sb[extsb::kFreeInodes], 2000);
    PutLe32(&sb[extsb::kLogBlockSize], nLog);
    PutLe32(&sb[extsb::kInodesPerGroup], 2048);
    PutLe16(&sb[extsb::kMagic], extsb::kMagicValue);
    PutLe16(&sb[extsb::kState], 1);
    PutLe16(&sb[extsb::kErrors], 1);
    PutLe32(&sb[extsb::kCompat], nCompat);
    PutLe32(&sb[extsb::kIncompat], nIncompat);
    PutLe32(&sb[extsb::kRoCompat], nRoCompat);
    return sb;
}

TEST_F(HandMadeTest, LinuxTypeWithAnExt4SuperblockIsExt4)
{
    OnePartition(0x83, std::vector<uint8_t>(512, 0));
    // Compat 0x04 is the journal, incompat 0x40 extents and 0x80 the 64-bit feature; the last two
    // are what set ext4 apart from ext3.
    std::vector<uint8_t> sb = ExtSuper(8192, 6000, 2, 0x04, 0x40 | 0x80, 0);
    // An ext superblock sits 1024 bytes into its volume whatever the block size, here in sectors
    // 2050 and 2051 of the image.
    WriteAt(m_path, 2048 * 512 + 1024, sb.data(), sb.size());
    IPart* p = Scan();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m_log.Count("Other file system."), 1u);
    EXPECT_EQ(p->GetFileSystem(), FSys_Ext4);
    EXPECT_EQ(p->GetClusterSectors(), 8);
    EXPECT_EQ(p->GetTotalSector(), 65536);  // 8192 blocks of 4 KiB, at least the entry
    EXPECT_EQ(p->GetUsedSector(), (8192 - 6000) * 8);
}

TEST_F(HandMadeTest, SuperblockWithEveryBlockFreeIsNoExt)
{
    OnePartition(0x83, std::vector<uint8_t>(512, 0));
    // A formatted ext volume uses blocks for its own structures, so a free count equal to the
    // total cannot be real. The magic alone must not make this an ext volume.
    std::vector<uint8_t> sb = ExtSuper(8192, 8192, 2, 0, 0, 0);
    WriteAt(m_path, 2048 * 512 + 1024, sb.data(), sb.size());
    IPart* p = Scan();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFileSystem(), FSys_Other);
}

// Damaged first sectors give a code and a log line, never a crash or a read
// past what the disk holds.
TEST_F(HandMadeTest, DamagedBootSectorsEndAsUnknownKinds)
{
    struct Case {
        const char* pszName;
        std::vector<uint8_t> sec;
        uint8_t nType;
        int32_t nCode;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> s = Sector("EXFAT   ");
        s[109] = 200;  // a cluster of 2^200 sectors
        PutLe64(&s[72], 65536);
        cases.push_back({"exFAT with a huge cluster shift", s, 0x07, FSys_Unformatted});
    }
    {
        std::vector<uint8_t> s = Sector("EXFAT   ");
        s[109] = 3;
        PutLe64(&s[72], ~0ull);  // a length no disk has
        cases.push_back({"exFAT with an impossible length", s, 0x07, FSys_Unformatted});
    }
    {
        std::vector<uint8_t> s = Sector("NTFS    ");
        s[11] = 0;  // sector size 0
        s[13] = 8;
        PutLe64(&s[40], 65535);
        cases.push_back({"NTFS with sector size 0", s, 0x07, FSys_Unformatted});
    }
    {
        std::vector<uint8_t> s = Sector("NTFS    ");
        PutLe16(&s[11], 512);
        s[13] = 0xFF;  // 2^1 by the code rule, then a record size byte of 0
        PutLe64(&s[40], ~0ull >> 1);
        // At two sectors per cluster this start is sector 2^63 - 2, and adding the partition's
        // start of 2048 leaves the signed 64-bit range.
        PutLe64(&s[48], ~0ull >> 2);
        cases.push_back({"NTFS with absurd sizes", s, 0x07, FSys_Unformatted});
    }
    cases.push_back({"FAT16 with FATs past its end", BadLayoutFat16(), 0x06, FSys_Unformatted});
    cases.push_back({"zeros of another type", std::vector<uint8_t>(512, 0), 0xA5, FSys_Other});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        OnePartition(c.nType, c.sec);
        // Taken after OnePartition has written the case, so a difference later can come from the
        // scan alone.
        const uint64_t nBefore = FileChecksum(m_path);
        IPart* p = Scan();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetFileSystem(), c.nCode);
        EXPECT_GE(p->GetUsedSector(), 0);
        EXPECT_LE(p->GetUsedSector(), p->GetTotalSector());
        EXPECT_EQ(FileChecksum(m_path), nBefore);
        // The set is dropped before its image list, and both before the next case rewrites the
        // image. Left to the next Scan, the new list would be built while the old one still
        // existed.
        m_pSet.reset();
        m_pList.reset();
    }
    // The log is not cleared between cases, so this counts the lines of the whole loop.
    EXPECT_EQ(m_log.Count("not recognised."), 2u);
}

TEST(FsRecognition, EstimatedNtfsRecordReadsNothing)
{
    LogCapture log;
    // Cleared first so that every field not set below is zero, and not whatever the stack held.
    PartInfo info;
    std::memset(&info, 0, sizeof(info));
    info.nStartSector = 2048;
    info.nTotalSector = 2097152;
    info.nClusterSectors = 8;
    info.nFileSystem = FSys_Ntfs;
    info.bEstimated = 1;
    IPart* pPart = CreateObjectPart();
    pPart->SetPartInfo(&info);
    // No owner, so no disk: a read would fail the call.
    EXPECT_EQ(pPart->InitPart(nullptr, 2048), 1);
    EXPECT_EQ(pPart->GetUsedSector(), GetObjectNts()->GetFormatUsedSectors(2097152, 8));
    // The check above compares two computed values, which would also agree if both were 0.
    EXPECT_GT(pPart->GetUsedSector(), 0);
    delete pPart;
}

TEST(FsRecognition, ExtSuperblockRules)
{
    struct Case {
        const char* pszName;
        std::vector<uint8_t> sb;
        int nValid;
        int32_t nCode;
    };
    // Takes the superblock by value and returns the changed copy, so ext2 stays as it is and each
    // bad case differs from a valid superblock in one field.
    auto with = [](std::vector<uint8_t> sb, size_t nOffset, uint32_t nValue, int nBytes) {
        if (nBytes == 2)
            PutLe16(&sb[nOffset], static_cast<uint16_t>(nValue));
        else
            PutLe32(&sb[nOffset], nValue);
        return sb;
    };
    const std::vector<uint8_t> ext2 = ExtSuper(1000, 10, 0, 0, 0, 0);
    const Case cases[] = {
        {"ext2", ext2, 1, FSys_Ext2},
        {"journal: ext3", ExtSuper(1000, 10, 1, 0x04, 0, 0), 1, FSys_Ext3},
        {"extents: ext4", ExtSuper(1000, 10, 2, 0x04, 0x40, 0x08), 1, FSys_Ext4},
        {"64-bit: ext4", ExtSuper(1000, 10, 2, 0, 0x80, 0), 1, FSys_Ext4},
        {"flex groups: ext4", ExtSuper(1000, 10, 2, 0, 0x100, 0), 1, FSys_Ext4},
        {"huge files: ext4", ExtSuper(1000, 10, 2, 0, 0, 0x08), 1, FSys_Ext4},
        {"dir nlink: ext4", ExtSuper(1000, 10, 2, 0, 0, 0x20), 1, FSys_Ext4},
        {"no blocks", with(ext2, extsb::kBlocks, 0, 4), 0, 0},
        {"no inodes", with(ext2, extsb::kInodes, 0, 4), 0, 0},
        {"no inodes per group", with(ext2, extsb::kInodesPerGroup, 0, 4), 0, 0},
        {"bad magic", with(ext2, extsb::kMagic, 0xEF54, 2), 0, 0},
        {"8 KiB blocks", with(ext2, extsb::kLogBlockSize, 3, 4), 0, 0},
        {"every block free", with(ext2, extsb::kFreeBlocks, 1000, 4), 0, 0},
        {"every inode free", with(ext2, extsb::kFreeInodes, 2048, 4), 0, 0},
        {"errors behaviour 4", with(ext2, extsb::kErrors, 4, 2), 0, 0},
        {"state bit 4", with(ext2, extsb::kState, 4, 2), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ExtSuperblockInfo info {};
        EXPECT_EQ(ProbeExtSuperblock(c.sb.data(), c.sb.size(), &info), c.nValid);
        // The rejected cases carry a code of 0 as a filler; what the probe leaves in info for them
        // is not checked.
        if (c.nValid) {
            EXPECT_EQ(info.nFileSystem, c.nCode);
        }
    }
    ExtSuperblockInfo info {};
    // The superblock is the valid ext2 one, so the refusal is due to the length alone: half a
    // superblock must not be accepted.
    EXPECT_EQ(ProbeExtSuperblock(ext2.data(), 512, &info), 0);
}

TEST(FsRecognition, SystemFileSystemNames)
{
    // Case does not matter but the whole name must match, so "REFS2" is not ReFS. "FAT" is unknown
    // because it does not say which width, while an empty or null name means that Windows sees no
    // file system.
    const struct {
        const wchar_t* pszName;
        int32_t nCode;
    } cases[] = {
        {L"NTFS", FSys_Ntfs},   {L"ntfs", FSys_Ntfs},     {L"FAT32", FSys_Fat32}, {L"exFAT", FSys_ExFat},
        {L"ReFS", FSys_ReFS},   {L"REFS2", FSys_Unknown}, {L"ext4", FSys_Ext4},   {L"Ext3", FSys_Ext3},
        {L"EXT2", FSys_Ext2},   {L"FAT", FSys_Unknown},   {L"UDF", FSys_Unknown}, {L"", FSys_Unformatted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FsCodeFromSystemName(c.pszName), c.nCode) << std::string(c.pszName, c.pszName + std::wcslen(c.pszName));
    EXPECT_EQ(FsCodeFromSystemName(nullptr), FSys_Unformatted);
}

} // namespace
