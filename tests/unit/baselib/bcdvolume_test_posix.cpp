// Partitions named by volume device names: the identifiers read from disks
// made by sgdisk and sfdisk, and the store operations that take volumes.
#include "baselib/bcdcontrol.h"
#include "baselib/volumectl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>

#include "diskimage.h"
#include "engine/winsvc/vol.h"
#include "platform/ntspace_mem.h"
#include "hivegen.h"
#include "testenv.h"
#include "toolrun.h"

using namespace NQBASE_STATIC;
using zxtest::RunTool;
using zxtest::ShellQuote;

namespace {

// Volume devices standing for partitions of the image disks.
class NamedVol : public CVol {
public:
    int GetVolumePosition(const wchar_t* pszDevice, uint32_t* pDisk, int64_t* pStartSector) override
    {
        *pDisk = 0xFFFFFFFFu;
        *pStartSector = -1;
        auto it = m_volumes.find(pszDevice);
        if (it == m_volumes.end())
            return 0;
        *pDisk = it->second.first;
        *pStartSector = it->second.second;
        return 1;
    }
    std::map<std::wstring, std::pair<uint32_t, int64_t>> m_volumes;
};

const wchar_t* const GPT_VOL = L"\\Device\\HarddiskVolume1";
const wchar_t* const MBR_VOL = L"\\Device\\HarddiskVolume2";
const wchar_t* const GPT_GAP = L"\\Device\\HarddiskVolume3";
const wchar_t* const MBR_GAP = L"\\Device\\HarddiskVolume4";

std::string Field(const std::string& strInfo, const std::string& strName)
{
    std::smatch m;
    if (std::regex_search(strInfo, m, std::regex(strName + ": ([^\\n ]+)")))
        return m[1];
    return {};
}

// Disk 0: GPT by sgdisk; disk 1: MBR by sfdisk with a known signature.
class BcdVolumes : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto gpt = m_dir / "gpt.img";
        const auto mbr = m_dir / "mbr.img";
        zxtest::MakeSparseFile(gpt, 4ull << 20);
        zxtest::MakeSparseFile(mbr, 4ull << 20);
        auto r = RunTool("sgdisk -n 1:2048:+256K -n 2:0:+256K " + ShellQuote(gpt.string()));
        ASSERT_EQ(0, r.nExit) << r.strOut;
        m_strGptInfo = RunTool("sgdisk -i 2 " + ShellQuote(gpt.string())).strOut;
        m_strGptDisk = Field(RunTool("sgdisk -p " + ShellQuote(gpt.string())).strOut, "Disk identifier \\(GUID\\)");
        std::ofstream(m_dir / "mbr.sfdisk") << "label: dos\nlabel-id: 0x12345678\nstart=2048, size=1024, type=7\n"
                                               "start=4096, size=1024, type=7\n";
        r = RunTool("sfdisk " + ShellQuote(mbr.string()) + " < " + ShellQuote((m_dir / "mbr.sfdisk").string()));
        ASSERT_EQ(0, r.nExit) << r.strOut;
        m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(gpt) + L";" + zxtest::DiskEntry(mbr));
        m_nGptStart = std::stoll(Field(m_strGptInfo, "First sector"));
        m_vol.m_volumes = {{GPT_VOL, {0, m_nGptStart}}, {MBR_VOL, {1, 4096}}, {GPT_GAP, {0, 4000}}, {MBR_GAP, {1, 3000}}};
        SetObjectVol(&m_vol);
    }
    void TearDown() override
    {
        SetObjectVol(nullptr);
        m_pList.reset();
    }

    BcdPartitionId GptVolumeId()
    {
        BcdPartitionId id;
        id.isMbr = false;
        const auto part = zxtest::GuidBytes(Field(m_strGptInfo, "Partition unique GUID"));
        const auto disk = zxtest::GuidBytes(m_strGptDisk);
        std::memcpy(id.partGuid, part.data(), 16);
        std::memcpy(id.diskGuid, disk.data(), 16);
        return id;
    }
    static BcdPartitionId MbrVolumeId()
    {
        BcdPartitionId id;
        id.isMbr = true;
        id.nByteOffset = 4096ull * 512;
        id.nSignature = 0x12345678;
        return id;
    }

    zxtest::TempDir m_dir;
    std::string m_strGptInfo;
    std::string m_strGptDisk;
    int64_t m_nGptStart = 0;
    NamedVol m_vol;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
};

TEST_F(BcdVolumes, PartitionIdentifiersOfVolumes)
{
    const std::vector<std::pair<const wchar_t*, int>> cases = {
        {GPT_VOL, 1}, {MBR_VOL, 2}, {GPT_GAP, 0}, {MBR_GAP, 0}, {L"\\Device\\HarddiskVolume9", 0}, {L"", 0}};
    for (const auto& [pszVolume, nExpect] : cases) {
        BcdPartitionId id;
        const bool bFound = GetPartitionIdOfVolume(pszVolume, &id);
        EXPECT_EQ(nExpect != 0, bFound) << pszVolume;
        if (!bFound)
            continue;
        const BcdPartitionId expect = nExpect == 1 ? GptVolumeId() : MbrVolumeId();
        EXPECT_EQ(EncodePartitionDevice(expect), EncodePartitionDevice(id)) << pszVolume;
    }
}

TEST_F(BcdVolumes, PartitionInfoOfVolumes)
{
    VolumePartitionInfo info;
    ASSERT_TRUE(GetVolumePartitionInfo(GPT_VOL, &info));
    EXPECT_EQ(VOLUME_STYLE_GPT, info.nStyle);
    EXPECT_EQ(0u, info.nDiskNumber);
    EXPECT_EQ(512u, info.nBytesPerSector);
    EXPECT_EQ(m_nGptStart * 512, info.nStartingOffset);
    EXPECT_EQ(std::stoll(Field(m_strGptInfo, "Partition size")) * 512, info.nLength);
    const BcdPartitionId gpt = GptVolumeId();
    EXPECT_EQ(0, std::memcmp(gpt.diskGuid, info.diskGuid, 16));
    EXPECT_EQ(0, std::memcmp(gpt.partGuid, info.partGuid, 16));
    EXPECT_EQ(zxtest::GuidBytes(Field(m_strGptInfo, "Partition GUID code")),
              std::vector<uint8_t>(info.typeGuid, info.typeGuid + 16));

    info = VolumePartitionInfo {};
    ASSERT_TRUE(GetVolumePartitionInfo(MBR_VOL, &info));
    EXPECT_EQ(VOLUME_STYLE_MBR, info.nStyle);
    EXPECT_EQ(1u, info.nDiskNumber);
    EXPECT_EQ(4096 * 512, info.nStartingOffset);
    EXPECT_EQ(1024 * 512, info.nLength);
    EXPECT_EQ(0x12345678u, info.nSignature);
    EXPECT_EQ(7u, info.nMbrType);
    EXPECT_EQ(4096u, info.nHiddenSectors);

    for (const wchar_t* pszGap : {GPT_GAP, MBR_GAP, L"\\Device\\HarddiskVolume9"})
        EXPECT_FALSE(GetVolumePartitionInfo(pszGap, &info)) << pszGap;
}

TEST_F(BcdVolumes, VolumesFoundByLocatorAndArcName)
{
    CMemNtSpace space;
    CScopedNtSpace scope(&space);
    // The image disks, as the image namespace names them.
    space.m_bImageDisks = true;
    for (uint32_t nDisk : {0u, 1u})
        space.AddPartitionLink(nDisk, 0, L"\\Device\\Harddisk" + std::to_wstring(nDisk) + L"\\DR" + std::to_wstring(nDisk));
    // Volumes that are no partition come first and are passed over.
    space.AddLink(L"\\GLOBAL??\\Volume{00000000-0000-0000-0000-000000000004}", MBR_GAP);
    space.AddLink(L"\\GLOBAL??\\Volume{00000000-0000-0000-0000-000000000003}", GPT_GAP);
    space.AddLink(L"\\GLOBAL??\\Volume{00000000-0000-0000-0000-000000000001}", GPT_VOL);
    space.AddLink(L"\\GLOBAL??\\E:", MBR_VOL);

    const BcdPartitionId gpt = GptVolumeId();
    struct Row {
        const char* pszCase;
        int32_t nStyle;
        int64_t nOffset;
        uint32_t nSignature;
        bool bGptDisk;
        const wchar_t* pszExpect;
    };
    const Row rows[] = {
        {"GPT partition", VOLUME_STYLE_GPT, m_nGptStart * 512, 0, true, GPT_VOL},
        {"MBR partition", VOLUME_STYLE_MBR, 4096 * 512, 0x12345678, false, MBR_VOL},
        {"another signature", VOLUME_STYLE_MBR, 4096 * 512, 0x12345679, false, nullptr},
        {"another offset on the GPT disk", VOLUME_STYLE_GPT, (m_nGptStart + 1) * 512, 0, true, nullptr},
        {"an MBR locator at the GPT volume's offset", VOLUME_STYLE_MBR, m_nGptStart * 512, 0, false, nullptr},
        {"a GPT locator with a zero disk GUID", VOLUME_STYLE_GPT, m_nGptStart * 512, 0, false, nullptr},
    };
    VolumeControl vc;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszCase);
        PartitionLocator locator;
        locator.nStyle = row.nStyle;
        locator.nByteOffset = row.nOffset;
        locator.nSignature = row.nSignature;
        if (row.bGptDisk)
            std::memcpy(locator.diskGuid, gpt.diskGuid, 16);
        std::wstring strDevice;
        EXPECT_EQ(row.pszExpect != nullptr, vc.FindVolumeByPartition(locator, &strDevice));
        if (row.pszExpect) {
            EXPECT_EQ(row.pszExpect, strDevice);
        }
    }

    // ARC names point at partition links, which point at the volumes.
    space.AddLink(L"\\ArcName\\multi(0)disk(0)rdisk(0)partition(2)", L"\\Device\\Harddisk0\\Partition2");
    space.AddLink(L"\\ArcName\\multi(0)disk(0)rdisk(1)partition(2)", L"\\Device\\Harddisk1\\Partition2");
    space.AddPartitionLink(0, 2, GPT_VOL);
    space.AddPartitionLink(1, 2, MBR_VOL);
    VolumePartitionInfo wanted;
    std::wstring strArc;
    ASSERT_TRUE(GetVolumePartitionInfo(MBR_VOL, &wanted));
    ASSERT_TRUE(vc.GetArcNameVolume(wanted, &strArc));
    EXPECT_EQ(L"multi(0)disk(0)rdisk(1)partition(2)", strArc);
    ASSERT_TRUE(GetVolumePartitionInfo(GPT_VOL, &wanted));
    ASSERT_TRUE(vc.GetArcNameVolume(wanted, &strArc));
    EXPECT_EQ(L"multi(0)disk(0)rdisk(0)partition(2)", strArc);
    wanted.nStartingOffset += 512;
    EXPECT_FALSE(vc.GetArcNameVolume(wanted, &strArc));
}

const char* const PREFIX = "HKEY_LOCAL_MACHINE\\BCD00000000";

// A store with the boot manager, its resume object and the default loader.
std::unique_ptr<IPlatHive> MakeStore(const std::filesystem::path& dir)
{
    const auto path = dir / "BCD";
    zxtest::MakeEmptyHive(path);
    std::ofstream(dir / "store.reg") << "Windows Registry Editor Version 5.00\n\n"
                                        "[HKEY_LOCAL_MACHINE\\BCD00000000\\Objects]\n\n"
                                        "[HKEY_LOCAL_MACHINE\\BCD00000000\\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}]\n\n"
                                        "[HKEY_LOCAL_MACHINE\\BCD00000000\\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}\\Elements]\n\n";
    const auto r = RunTool("hivexregedit --merge --prefix " + ShellQuote(PREFIX) + " " + ShellQuote(path.string()) + " " +
                           ShellQuote((dir / "store.reg").string()));
    EXPECT_EQ(0, r.nExit) << r.strOut;
    std::unique_ptr<IPlatHive> pHive;
    EXPECT_EQ(static_cast<LONG>(ERROR_SUCCESS), PlatOpenHiveFile(path.wstring(), true, &pHive));
    return pHive;
}

TEST_F(BcdVolumes, StoreOperationsByVolume)
{
    auto pHive = MakeStore(m_dir.Path());
    ASSERT_TRUE(pHive);
    BcdControl bcd(pHive.get());

    // A volume that is not found changes nothing.
    EXPECT_FALSE(bcd.SetBootMgrDeviceByVolume(GPT_GAP));
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND), pHive->KeyExists(BcdElementKey(BCD_BOOTMGR, BCD_ELEM_DEVICE)));
    EXPECT_EQ(-1, bcd.IsBootMgrOnVolume(std::wstring(GPT_GAP)));

    ASSERT_TRUE(bcd.SetBootMgrDeviceByVolume(GPT_VOL));
    EXPECT_EQ(1, bcd.IsBootMgrOnVolume(std::wstring(GPT_VOL)));
    EXPECT_EQ(0, bcd.IsBootMgrOnVolume(std::wstring(MBR_VOL)));

    BcdEntryRequest request;
    request.strBootVolume = GPT_VOL;
    request.strTargetVolume = MBR_VOL;
    request.strDescription = L"Windows";
    BcdObjectId loader;
    BcdObjectId resume;
    ASSERT_TRUE(bcd.CreateOsLoaderEntryForPartition(request, &loader));
    ASSERT_TRUE(bcd.CreateResumeEntryForPartition(request, &resume));
    PlatHiveValue value;
    ASSERT_TRUE(bcd.GetElement(loader.strText, BCD_ELEM_DEVICE, &value));
    EXPECT_EQ(EncodePartitionDevice(MbrVolumeId()), value.data);
    ASSERT_TRUE(bcd.SetDefault(loader.strText));
    ASSERT_TRUE(bcd.SetResumeObject(resume.strText));
    ASSERT_TRUE(bcd.AddToDisplayOrder(loader.strText, false));
    EXPECT_EQ(1, bcd.SelectDefaultOnVolume(std::wstring(MBR_VOL)));

    // The copied system's repair: the default and the resume object follow Windows to the GPT volume.
    request.strTargetVolume = GPT_VOL;
    request.strBootVolume = MBR_VOL;
    ASSERT_TRUE(bcd.RepointDefaultEntry(request));
    ASSERT_TRUE(bcd.SetResumeDevice(request));
    for (const std::wstring& strObject : {loader.strText, resume.strText})
        for (uint32_t nElement : {BCD_ELEM_DEVICE, BCD_ELEM_OS_DEVICE}) {
            ASSERT_TRUE(bcd.GetElement(strObject, nElement, &value));
            EXPECT_EQ(EncodePartitionDevice(GptVolumeId()), value.data);
        }
    ASSERT_TRUE(bcd.GetElement(loader.strText, BCD_ELEM_PATH, &value));
    EXPECT_EQ(EncodeText(L"\\Windows\\system32\\winload.exe", false), value.data);
    EXPECT_EQ(1, bcd.SelectDefaultOnVolume(std::wstring(GPT_VOL)));

    // A request whose boot volume is not found repoints nothing.
    request.strBootVolume = MBR_GAP;
    request.strTargetVolume = MBR_VOL;
    EXPECT_FALSE(bcd.RepointDefaultEntry(request));
    EXPECT_FALSE(bcd.SetResumeDevice(BcdEntryRequest{}));
    ASSERT_TRUE(bcd.GetElement(loader.strText, BCD_ELEM_DEVICE, &value));
    EXPECT_EQ(EncodePartitionDevice(GptVolumeId()), value.data);
}

}  // namespace
