// The tag file: its bytes for MBR and GPT systems, where it is written, and
// how a scan inside WinPE marks the partitions it names.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "ondisk/lebytes.h"
#include "engine/winsvc/sys.h"
#include "engine/core/tagfile.h"
#include "testenv.h"
#include "engine/winsvc/vol.h"

using namespace zxtest;
namespace fs = std::filesystem;

namespace {

IPart* PartAt(IDiskMgr* pSet, int64_t nStart)
{
    for (IDisk* pDisk = pSet->GetFirstDisk(); pDisk; pDisk = pSet->GetNextDisk()) {
        IPartMgr* pMgr = pDisk->GetPartMgr();
        for (IPart* p = pMgr ? pMgr->GetFirstPart() : nullptr; p; p = pMgr->GetNextPart())
            if (p->GetStartSector() == nStart && p->GetSystemId() != 0)
                return p;
    }
    return nullptr;
}

// Files of the fake file system, by path.
struct FakeFiles {
    std::map<std::wstring, std::vector<uint8_t>> files;
    std::map<std::wstring, int> hidden;
    std::vector<std::wstring> touched;  // every path any call named, in order
    TagWriteResult writeResult = TagWritten;
};
FakeFiles* g_pFiles = nullptr;

int FakeSetHidden(const wchar_t* pszPath, int bHidden)
{
    g_pFiles->touched.push_back(pszPath);
    g_pFiles->hidden[pszPath] = bHidden;
    return 1;
}

int FakeExists(const wchar_t* pszPath)
{
    return g_pFiles->files.count(pszPath) ? 1 : 0;
}

TagWriteResult FakeWrite(const wchar_t* pszPath, const uint8_t* pData, uint32_t nBytes)
{
    g_pFiles->touched.push_back(pszPath);
    if (g_pFiles->writeResult == TagWritten)
        g_pFiles->files[pszPath].assign(pData, pData + nBytes);
    return g_pFiles->writeResult;
}

int FakeRead(const wchar_t* pszPath, uint8_t* pData, uint32_t nBytes, uint32_t* pRead)
{
    auto it = g_pFiles->files.find(pszPath);
    if (it == g_pFiles->files.end())
        return 0;
    *pRead = static_cast<uint32_t>(std::min<size_t>(nBytes, it->second.size()));
    std::memcpy(pData, it->second.data(), *pRead);
    return 1;
}

const TagFileIo g_fakeIo = {&FakeSetHidden, &FakeExists, &FakeWrite, &FakeRead};

// Volume GUIDs for chosen partitions of disk 0.
class GuidVol : public CVol {
public:
    int GetVolumeGuid(wchar_t* pszBuf, uint32_t nCapacity, uint32_t, int64_t nStart) override
    {
        auto it = m_guids.find(nStart);
        if (it == m_guids.end() || it->second.size() + 1 > nCapacity)
            return 0;
        std::wcscpy(pszBuf, it->second.c_str());
        return 1;
    }
    std::map<int64_t, std::wstring> m_guids;
};

constexpr int64_t kData = 2048;
constexpr int64_t kSystem = 206848;
constexpr int64_t kWindows = 411648;

class TagFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_pFiles = &m_files;
        SetTagFileIo(&g_fakeIo);
        SetObjectVol(&m_vol);
    }
    void TearDown() override
    {
        m_pSet.reset();
        m_pList.reset();
        SetObjectVol(nullptr);
        SetTagFileIo(nullptr);
        g_pFiles = nullptr;
    }
    // An MBR disk whose sector 0 carries 11 22 33 44 at byte 440, with a data
    // partition, the system partition and the Windows partition at the
    // starts named above.
    IDiskMgr* MbrSystem()
    {
        const fs::path path = m_dir / "mbr.img";
        MakeImage(path, 512, 1000000);
        WriteSector(path, 512, 0,
                    MakeMbrSector(512, {{0, 0x07, kData, 204800}, {0, 0x07, kSystem, 204800},
                                        {0, 0x07, kWindows, 409600}},
                                  true, 0x44332211));
        return Scan(path);
    }
    IDiskMgr* Scan(const fs::path& path)
    {
        m_pList = std::make_unique<ImageDiskList>(DiskEntry(path));
        m_pSet.reset(CreateObjectDiskMgr());
        EXPECT_EQ(m_pSet->InitDiskManager(), 1);
        return m_pSet.get();
    }
    static std::vector<uint8_t> Build(IDiskMgr* pSet, IPart** ppBoot = nullptr)
    {
        std::vector<uint8_t> tag(tagfile::kFileBytes, 0xCC);
        BuildTagFile(pSet, tag.data(), ppBoot);
        return tag;
    }
    static std::vector<uint8_t> MbrTag(uint32_t nSignature, uint64_t nSystem, uint64_t nBoot)
    {
        std::vector<uint8_t> tag(tagfile::kFileBytes, 0);
        PutLe32(&tag[1], nSignature);
        PutLe64(&tag[5], nSystem);
        PutLe32(&tag[513], nSignature);
        PutLe64(&tag[517], nBoot);
        return tag;
    }

    TempDir m_dir;
    LogCapture m_log;
    FakeFiles m_files;
    GuidVol m_vol;
    std::unique_ptr<ImageDiskList> m_pList;
    DiskMgrPtr m_pSet;
};

TEST_F(TagFileTest, MbrRecordsCarrySignatureAndStart)
{
    IDiskMgr* pSet = MbrSystem();
    PartAt(pSet, kSystem)->SetSystem(1);
    PartAt(pSet, kWindows)->SetBoot(1);
    IPart* pBoot = nullptr;
    const std::vector<uint8_t> tag = Build(pSet, &pBoot);
    EXPECT_EQ(pBoot, PartAt(pSet, kWindows));

    std::vector<uint8_t> want(1024, 0);
    const uint8_t record0[] = {0, 0x11, 0x22, 0x33, 0x44, 0x00, 0x28, 0x03, 0, 0, 0, 0, 0};
    const uint8_t record1[] = {0, 0x11, 0x22, 0x33, 0x44, 0x00, 0x48, 0x06, 0, 0, 0, 0, 0};
    std::memcpy(&want[0], record0, sizeof(record0));
    std::memcpy(&want[512], record1, sizeof(record1));
    EXPECT_EQ(tag, want);
    EXPECT_EQ(GetLe64(&tag[5]), 206848u);
    EXPECT_EQ(GetLe64(&tag[517]), 411648u);
}

TEST_F(TagFileTest, SystemAt2048AndWindowsAt206848)
{
    const fs::path path = m_dir / "sample.img";
    MakeImage(path, 512, 1000000);
    WriteSector(path, 512, 0,
                MakeMbrSector(512, {{0x80, 0x07, 2048, 204800}, {0, 0x07, 206848, 409600}}, true, 0x44332211));
    IDiskMgr* pSet = Scan(path);
    PartAt(pSet, 2048)->SetSystem(1);
    PartAt(pSet, 206848)->SetBoot(1);
    const std::vector<uint8_t> tag = Build(pSet);
    const uint8_t record0[] = {0, 0x11, 0x22, 0x33, 0x44, 0x00, 0x08, 0, 0, 0, 0, 0, 0};
    const uint8_t record1[] = {0, 0x11, 0x22, 0x33, 0x44, 0x00, 0x28, 0x03, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&tag[0], record0, sizeof(record0)), 0);
    EXPECT_EQ(std::memcmp(&tag[512], record1, sizeof(record1)), 0);
    for (size_t i = 13; i < 512; ++i) {
        ASSERT_EQ(tag[i], 0) << i;
        ASSERT_EQ(tag[512 + i], 0) << 512 + i;
    }
}

TEST_F(TagFileTest, GptRecordsCarryTheUniqueGuids)
{
    const fs::path path = m_dir / "gpt.img";
    MakeImage(path, 512, 1000000);
    WriteGpt(path, 512, 1000000,
             {{"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", 2048, 206847, "EFI system partition"},
              {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", 206848, 239615, "Microsoft reserved"},
              {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 239616, 900000, "Basic data"}},
             "01020304-0506-0708-090A-0B0C0D0E0F10");
    IDiskMgr* pSet = Scan(path);
    IPart* pEsp = PartAt(pSet, 2048);
    IPart* pWindows = PartAt(pSet, 239616);
    ASSERT_NE(pEsp, nullptr);
    ASSERT_NE(pWindows, nullptr);
    pEsp->SetSystem(1);
    pWindows->SetBoot(1);

    // The test image's unique GUIDs are the bytes 0x10 + 16 * entry + k.
    std::vector<uint8_t> want(1024, 0);
    want[0] = 1;
    want[512] = 1;
    for (int k = 0; k < 16; ++k) {
        want[1 + k] = static_cast<uint8_t>(0x10 + k);
        want[513 + k] = static_cast<uint8_t>(0x30 + k);
    }
    EXPECT_EQ(Build(pSet), want);

    // A record without its GUID takes it from the disk's GPT.
    GptEntry entry = *pWindows->GetGptEntry();
    std::memset(entry.uniqueGuid, 0, 16);
    pWindows->SetGptEntry(&entry);
    EXPECT_EQ(Build(pSet), want);
}

TEST_F(TagFileTest, WrittenHiddenIntoTheRootOfTheBootPartition)
{
    IDiskMgr* pSet = MbrSystem();
    PartAt(pSet, kSystem)->SetSystem(1);
    PartAt(pSet, kWindows)->SetBoot(1);
    PartAt(pSet, kWindows)->SetDriveLetter(L'C');
    m_files.files[L"C:\\KVTAG.BIN"] = std::vector<uint8_t>(7, 1);  // an old copy
    m_files.hidden[L"C:\\KVTAG.BIN"] = 1;
    EXPECT_EQ(WriteTagFile(pSet), 1);
    EXPECT_EQ(m_files.files[L"C:\\KVTAG.BIN"], Build(pSet));
    EXPECT_EQ(m_files.hidden[L"C:\\KVTAG.BIN"], 1);
    ASSERT_EQ(m_files.touched.size(), 3u);  // normal, write, hidden
}

TEST_F(TagFileTest, WriteResults)
{
    IDiskMgr* pSet = MbrSystem();
    // No boot partition: nothing to write.
    EXPECT_EQ(WriteTagFile(pSet), 1);
    EXPECT_TRUE(m_files.touched.empty());

    PartAt(pSet, kWindows)->SetBoot(1);
    PartAt(pSet, kWindows)->SetDriveLetter(L'C');
    m_files.writeResult = TagWriteFailed;
    EXPECT_EQ(WriteTagFile(pSet), 0);
    EXPECT_EQ(m_log.Count("Write file failed."), 1u);

    // A boot partition without a letter: the system refuses "*:\KVTAG.BIN".
    SetTagFileIo(nullptr);
    PartAt(pSet, kWindows)->SetDriveLetter(L'*');
    EXPECT_EQ(WriteTagFile(pSet), 0);
    EXPECT_EQ(m_log.Count("Crate file failed."), 1u);
}

class TagReadTest : public TagFileTest {
protected:
    IDiskMgr* Ready()
    {
        IDiskMgr* pSet = MbrSystem();
        for (int64_t n : {kData, kSystem, kWindows})
            PartAt(pSet, n)->SetFileSystem(FSys_Ntfs);
        // As the partition manager left them inside WinPE.
        PartAt(pSet, kData)->SetSystem(1);
        PartAt(pSet, kData)->SetBoot(1);
        m_vol.m_guids[kData] = L"{00000000-0000-0000-0000-00000000da7a}";
        m_vol.m_guids[kWindows] = L"{00000000-0000-0000-0000-0000000000c0}";
        return pSet;
    }
    const std::wstring m_strData = L"\\\\?\\Volume{00000000-0000-0000-0000-00000000da7a}\\KVTAG.BIN";
    const std::wstring m_strWindows = L"\\\\?\\Volume{00000000-0000-0000-0000-0000000000c0}\\KVTAG.BIN";
};

// The first volume in disk order that holds the file is the one read, even
// when it is a data volume before the Windows volume.
TEST_F(TagReadTest, FirstVolumeWithTheFileMarksBothPartitions)
{
    IDiskMgr* pSet = Ready();
    m_files.files[m_strData] = MbrTag(0x44332211, kSystem, kWindows);
    m_files.files[m_strWindows] = MbrTag(0x44332211, kData, kData);
    EXPECT_EQ(ReadTagFile(pSet), 1);
    EXPECT_EQ(PartAt(pSet, kSystem)->IsSystem(), 1);
    EXPECT_EQ(PartAt(pSet, kSystem)->IsActive(), 1);
    EXPECT_EQ(PartAt(pSet, kWindows)->IsBoot(), 1);
    EXPECT_EQ(PartAt(pSet, kData)->IsSystem(), 0);
    EXPECT_EQ(PartAt(pSet, kData)->IsBoot(), 0);
    EXPECT_EQ(PartAt(pSet, kData)->IsActive(), 0);
    for (const std::wstring& str : m_files.touched)
        EXPECT_NE(str, m_strWindows);
    EXPECT_EQ(m_files.hidden[m_strData], 1);
}

TEST_F(TagReadTest, SystemRecordMatchingNothingLeavesNoSystemAndNoActive)
{
    IDiskMgr* pSet = Ready();
    m_files.files[m_strData] = MbrTag(0x44332211, 999, kWindows);
    EXPECT_EQ(ReadTagFile(pSet), 1);
    for (int64_t n : {kData, kSystem, kWindows}) {
        EXPECT_EQ(PartAt(pSet, n)->IsSystem(), 0) << n;
        EXPECT_EQ(PartAt(pSet, n)->IsActive(), 0) << n;
    }
    EXPECT_EQ(PartAt(pSet, kWindows)->IsBoot(), 1);
    EXPECT_EQ(PartAt(pSet, kData)->IsBoot(), 0);
}

// A record of zeros (no such partition when the file was written) names no
// partition, not even one at sector 0 of a disk without a signature.
TEST_F(TagReadTest, ZeroRecordsNameNothing)
{
    IDiskMgr* pSet = Ready();
    m_files.files[m_strData] = std::vector<uint8_t>(1024, 0);
    EXPECT_EQ(ReadTagFile(pSet), 1);
    for (int64_t n : {kData, kSystem, kWindows}) {
        EXPECT_EQ(PartAt(pSet, n)->IsSystem(), 0) << n;
        EXPECT_EQ(PartAt(pSet, n)->IsBoot(), 0) << n;
    }
}

TEST_F(TagReadTest, ShortFileStillEndsTheSearch)
{
    IDiskMgr* pSet = Ready();
    std::vector<uint8_t> tag = MbrTag(0x44332211, kSystem, kWindows);
    tag.resize(600);  // the boot record is cut after its start sector
    m_files.files[m_strData] = tag;
    m_files.files[m_strWindows] = MbrTag(0x44332211, kData, kData);
    EXPECT_EQ(ReadTagFile(pSet), 1);
    EXPECT_EQ(m_log.Count("The config file dirty."), 1u);
    EXPECT_EQ(PartAt(pSet, kSystem)->IsSystem(), 1);
    EXPECT_EQ(PartAt(pSet, kWindows)->IsBoot(), 1);
}

TEST_F(TagReadTest, NoFileKeepsTheFlagsOfTheScan)
{
    IDiskMgr* pSet = Ready();
    EXPECT_EQ(ReadTagFile(pSet), 0);
    EXPECT_EQ(m_log.Count("Not find tag file."), 1u);
    EXPECT_EQ(PartAt(pSet, kData)->IsSystem(), 1);
    EXPECT_EQ(PartAt(pSet, kData)->IsBoot(), 1);
}

class WinPESys : public CSys {
public:
    uint32_t GetDiskDrNumber(uint32_t nDisk) override { return nDisk; }
    int IsWinPE() override { return 1; }
};

// Inside WinPE the manager's scan reads the file from the first volume with a
// file system that holds it (here the FAT12 volume of a disk the tools made)
// and marks the partitions it names in the snapshot it hands out.
TEST_F(TagFileTest, ScanInsideWinPEMarksThePartitionsTheFileNames)
{
    WinPESys sys;
    SetObjectSys(&sys);
    // A failed assertion leaves the test early: the next tests must not reach
    // this object through the global once its frame is gone.
    struct SysRestore {
        ~SysRestore() { SetObjectSys(nullptr); }
    } restore;
    ImageDiskList disks(DiskEntry(FixturePath("recog-mbr.img")));
    m_vol.m_guids[2048] = L"{0000000f-0000-0000-0000-000000000012}";
    m_files.files[L"\\\\?\\Volume{0000000f-0000-0000-0000-000000000012}\\KVTAG.BIN"] =
        MbrTag(0x5eed0001, 10240, 141312);
    ManagerPtr pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    IDiskMgr* pSet = pMgr->GetLast();
    EXPECT_EQ(PartAt(pSet, 10240)->IsSystem(), 1);
    EXPECT_EQ(PartAt(pSet, 10240)->IsActive(), 1);
    EXPECT_EQ(PartAt(pSet, 141312)->IsBoot(), 1);
    EXPECT_EQ(PartAt(pSet, 2048)->IsSystem(), 0);
    pMgr.reset();
}

} // namespace
