// The running Windows of image mode put on the image disks: the option's
// forms, and what the image namespace answers for its partitions (links,
// letter, system partition, extents that follow the table, volumes that
// refuse to lock and dismount).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diskimage.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "platform/image/imagesystem.h"
#include "platform/ntspace.h"
#include "platform/plainfile.h"
#include "platform/textconv.h"
#include "platform/volfiles.h"
#include "runningwindows.h"
#include "testenv.h"

using namespace zxtest;

namespace {

// GPT partition type GUIDs as text, for WriteGpt: basic data and the EFI system partition.
const char* const kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
const char* const kEsp = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";

// Opens the link, reads its target and closes it again. A link that does not open and one that
// cannot be read both give an empty string, which the tests take to mean that there is no such
// link.
std::wstring LinkOf(IPlatNtSpace* pNt, const std::wstring& strLink)
{
    HANDLE h = nullptr;
    if (!PlatNtSuccess(pNt->OpenSymbolicLink(strLink.c_str(), &h)))
        return std::wstring();
    // The query counts in bytes at two a character: 510 bytes are 255 characters, one fewer than
    // the buffer holds.
    wchar_t sz[256] = {};
    uint32_t cb = 0;
    std::wstring str;
    // The length comes back in bytes too: \Device\HarddiskVolume1 is 46 bytes and so 23
    // characters.
    if (PlatNtSuccess(pNt->QuerySymbolicLink(h, sz, 510, &cb)))
        str.assign(sz, cb / 2);
    pNt->CloseObject(h);
    return str;
}

// Reads what the namespace's registry gives as the system partition. It is empty when the key does
// not open.
std::wstring SystemPartitionValue(IPlatNtSpace* pNt)
{
    PlatRegKey hKey = nullptr;
    if (pNt->RegOpen(L"System\\Setup", false, &hKey) != ERROR_SUCCESS)
        return std::wstring();
    std::wstring str;
    pNt->RegQueryString(hKey, L"SystemPartition", 256, &str);
    pNt->RegClose(hKey);
    return str;
}

// The volume's first extent as (disk, byte offset, byte length); disk -1
// when the volume does not open.
struct Extent {
    int64_t nDisk = -1;
    int64_t nOffset = 0;
    int64_t nLength = 0;
};
// Opens the volume by its device name on every call, so the answer reflects the table as it is now
// and not an earlier state. Only one extent is asked for, as the structure has room for one.
Extent ExtentOf(IPlatNtSpace* pNt, const wchar_t* pszDevice)
{
    Extent e;
    HANDLE h = nullptr;
    if (!PlatNtSuccess(pNt->OpenFileNt(pszDevice, GENERIC_READ, &h)))
        return e;
    VOLUME_DISK_EXTENTS extents;
    std::memset(&extents, 0, sizeof(extents));
    DWORD dwReturned = 0;
    // A control call that fails leaves nDisk at -1 as well, so -1 covers both a volume that does
    // not open and one without extents to tell.
    if (pNt->IoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents, sizeof(extents), &dwReturned)) {
        e.nDisk = extents.Extents[0].DiskNumber;
        e.nOffset = extents.Extents[0].StartingOffset.QuadPart;
        e.nLength = extents.Extents[0].ExtentLength.QuadPart;
    }
    pNt->Close(h);
    return e;
}

} // namespace

TEST(ImageSystemOption, FormsAndRefusals)
{
    // In the refused rows the numbers are fillers and are not compared. Disks run from 0 to 255
    // and partitions from 1 to 128, with rows on both sides of the limits. Without a boot part the
    // boot partition is the Windows one, and bApart tells whether the two differ, not whether boot
    // was written: row three names the same partition twice and stays false.
    struct Case {
        const wchar_t* pszText;
        bool bOk;
        uint32_t nWinDisk, nWinPart, nBootDisk, nBootPart;
        bool bApart;
    } cases[] = {
        {L"disk:0:part:2", true, 0, 2, 0, 2, false},
        {L"disk:1:part:3;boot=disk:0:part:1", true, 1, 3, 0, 1, true},
        {L"DISK:0:PART:2;BOOT=disk:0:part:2", true, 0, 2, 0, 2, false},
        {L"disk:255:part:128", true, 255, 128, 255, 128, false},
        {L"", false, 0, 0, 0, 0, false},
        {L"disk:0", false, 0, 0, 0, 0, false},
        {L"disk:0:part:0", false, 0, 0, 0, 0, false},
        {L"disk:256:part:1", false, 0, 0, 0, 0, false},
        {L"disk:0:part:129", false, 0, 0, 0, 0, false},
        {L"disk:0:part:2:x", false, 0, 0, 0, 0, false},
        {L"disk:-1:part:2", false, 0, 0, 0, 0, false},
        {L"disk:0:part:2;", false, 0, 0, 0, 0, false},
        {L"disk:0:part:2;system=disk:0:part:1", false, 0, 0, 0, 0, false},
        {L"disk:0:part:2;boot=disk:0", false, 0, 0, 0, 0, false},
        {L"disk: 0:part:2", false, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        ImageSystemOption option;
        std::string strError;
        const bool bOk = ParseImageSystemOption(c.pszText, &option, &strError);
        EXPECT_EQ(bOk, c.bOk) << std::string(c.pszText, c.pszText + std::wcslen(c.pszText));
        // The error text must be filled exactly when the parser refuses.
        EXPECT_EQ(strError.empty(), c.bOk);
        // Goes on only when both the parser and the table say yes, so a wrong verdict is reported
        // once and not followed by comparisons of meaningless numbers.
        if (!bOk || !c.bOk)
            continue;
        EXPECT_EQ(option.windows.nDisk, c.nWinDisk);
        EXPECT_EQ(option.windows.nPartition, c.nWinPart);
        EXPECT_EQ(option.boot.nDisk, c.nBootDisk);
        EXPECT_EQ(option.boot.nPartition, c.nBootPart);
        EXPECT_EQ(option.bBootApart, c.bApart);
    }
}

TEST(ImageSystemOption, AMalformedOptionPutsNothingOnTheImages)
{
    TempDir dir;
    MakeImage(dir / "a.img", 512, 8192);
    ImageDiskList disks(DiskEntry(dir / "a.img"));
    // The word "two" stands where the partition number belongs, so the whole option is dropped.
    // The problem text has to name the setting, and C: keeps the link it has without any option.
    RunningWindowsOnImages system(L"disk:0:part:two");
    ImageSystemOption option;
    EXPECT_FALSE(PlatGetImageSystem(&option));
    EXPECT_NE(PlatGetImageSystemProblem().find("ZELTRIX_SYSTEM"), std::string::npos);
    EXPECT_EQ(LinkOf(PlatGetNtSpace(), L"\\GLOBAL??\\C:"), L"\\Device\\HarddiskVolume1");
}

// A GPT disk: ESP (1), Windows (2), data (3); a second disk beside it.
class RunningWindowsNamespace : public testing::Test {
protected:
    // The order in the list gives the disk numbers: sys.img becomes disk 0 and other.img disk 1.
    // No table is written to the second disk, so a partition named on it is one it does not hold.
    void SetUp() override
    {
        m_disk0 = m_dir / "sys.img";
        m_disk1 = m_dir / "other.img";
        MakeImage(m_disk0, 512, 40960);
        MakeImage(m_disk1, 512, 8192);
        Table(4096);
        m_pDisks = std::make_unique<ImageDiskList>(DiskEntry(m_disk0) + L";" + DiskEntry(m_disk1));
    }
    // The Windows partition at nWindowsStart.
    void Table(uint64_t nWindowsStart)
    {
        // First and last sector are both part of a partition: 2048 to 4095 is 2048 sectors, the
        // Windows one is always 8192 and the data one 5000. A start from 4096 to 21808 keeps the
        // Windows partition clear of its neighbours, as 21808 + 8191 is 29999.
        WriteGpt(m_disk0, 512, 40960,
                 {{kEsp, 2048, 4095, "EFI"}, {kBasicData, nWindowsStart, nWindowsStart + 8191, "Windows"},
                  {kBasicData, 30000, 34999, "Data"}},
                 "11111111-2222-3333-4444-555555555555");
    }

    TempDir m_dir;
    std::filesystem::path m_disk0;
    std::filesystem::path m_disk1;
    // Declared last so that it is destroyed first, while the folder and the image files it refers
    // to still exist.
    std::unique_ptr<ImageDiskList> m_pDisks;
};

TEST_F(RunningWindowsNamespace, ItsPartitionsAreTheRunningSystemsVolumes)
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    // With image disks in force the general accessor hands out the image namespace, so what pNt
    // answers below comes from the images and not from the host.
    ASSERT_EQ(pNt, PlatGetImageNtSpace());
    {
        // The option holds for this block only. The checks after the closing brace depend on its
        // destructor having run.
        RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
        EXPECT_EQ(LinkOf(pNt, L"\\Device\\Harddisk0\\Partition2"), kImageWindowsVolume);
        EXPECT_EQ(LinkOf(pNt, L"\\Device\\Harddisk0\\Partition1"), kImageBootVolume);
        // The data partition was given to nobody, so it has no volume although the table holds it.
        EXPECT_EQ(LinkOf(pNt, L"\\Device\\Harddisk0\\Partition3"), L"");
        EXPECT_EQ(LinkOf(pNt, L"\\GLOBAL??\\C:"), kImageWindowsVolume);
        EXPECT_EQ(SystemPartitionValue(pNt), kImageBootVolume);
        std::wstring strWindows;
        ASSERT_TRUE(pNt->GetWindowsFolder(&strWindows));
        EXPECT_EQ(strWindows, L"C:\\Windows");
        wchar_t szVolume[64] = {};
        ASSERT_TRUE(pNt->QueryVolumeName(L"C:\\", szVolume, 64));
        EXPECT_EQ(std::wstring(szVolume), L"\\\\?\\Volume{6a1e0c4f-0000-0000-0000-200000000000}\\");

        // Extents are in bytes: the table's 4096 and 8192 sectors become 2097152 and 4194304.
        Extent w = ExtentOf(pNt, kImageWindowsVolume);
        EXPECT_EQ(w.nDisk, 0);
        EXPECT_EQ(w.nOffset, 4096 * 512);
        EXPECT_EQ(w.nLength, 8192 * 512);
        Extent b = ExtentOf(pNt, kImageBootVolume);
        EXPECT_EQ(b.nOffset, 2048 * 512);
        EXPECT_EQ(b.nLength, 2048 * 512);

        // Held open by the running system: no lock, no dismount, by name or
        // by letter.
        for (HANDLE h : {pNt->OpenDosDevice(L"\\\\.\\C:", GENERIC_READ | GENERIC_WRITE),
                         [&] {
                             // Stays invalid if the open fails without storing a handle, which the
                             // ASSERT in the loop body then catches. OpenFileNt hands its handle
                             // back through the pointer, whereas OpenDosDevice returns it. Both
                             // handles are opened while the list is built, before the first pass
                             // of the loop.
                             HANDLE hBoot = INVALID_HANDLE_VALUE;
                             pNt->OpenFileNt(kImageBootVolume, GENERIC_READ | GENERIC_WRITE, &hBoot);
                             return hBoot;
                         }()}) {
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            EXPECT_FALSE(pNt->IoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, nullptr));
            EXPECT_FALSE(pNt->IoControl(h, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, nullptr));
            pNt->Close(h);
        }

        // The table moves the Windows partition: its volume follows.
        Table(12288);
        // 12288 is the first sector behind the old place, 4096 to 12287, so an answer kept from
        // before would give another offset.
        EXPECT_EQ(ExtentOf(pNt, kImageWindowsVolume).nOffset, 12288 * 512);
    }
    // Without the option the image disks hold no volume again.
    EXPECT_EQ(LinkOf(pNt, L"\\Device\\Harddisk0\\Partition2"), L"");
    // C: does not vanish with the option: its link falls back to a default device name, but
    // opening the letter for reading fails, as the last line checks.
    EXPECT_EQ(LinkOf(pNt, L"\\GLOBAL??\\C:"), L"\\Device\\HarddiskVolume1");
    EXPECT_EQ(SystemPartitionValue(pNt), L"\\Device\\HarddiskVolume1");
    EXPECT_EQ(ExtentOf(pNt, kImageWindowsVolume).nDisk, -1);
    EXPECT_EQ(pNt->OpenDosDevice(L"\\\\.\\C:", GENERIC_READ), INVALID_HANDLE_VALUE);
}

TEST_F(RunningWindowsNamespace, OnePartitionOrAMissingOne)
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    {
        // Boot files beside Windows: one volume is both.
        RunningWindowsOnImages system(L"disk:0:part:2");
        EXPECT_EQ(SystemPartitionValue(pNt), kImageWindowsVolume);
        // Only the Windows volume exists now, so the separate boot volume's name must not open.
        EXPECT_EQ(ExtentOf(pNt, kImageBootVolume).nDisk, -1);
        EXPECT_EQ(ExtentOf(pNt, kImageWindowsVolume).nOffset, 4096 * 512);
    }
    {
        // A partition number the table does not hold: named, but no volume.
        RunningWindowsOnImages system(L"disk:1:part:4");
        // The link follows from the option alone, while the extents need the table. Code that
        // finds a link must therefore still expect the open to fail.
        EXPECT_EQ(LinkOf(pNt, L"\\Device\\Harddisk1\\Partition4"), kImageWindowsVolume);
        EXPECT_EQ(ExtentOf(pNt, kImageWindowsVolume).nDisk, -1);
        EXPECT_EQ(pNt->OpenDosDevice(L"\\\\.\\C:", GENERIC_READ), INVALID_HANDLE_VALUE);
    }
}

namespace {

// Lettered image partitions for the life of the object.
class ImageLettersInForce {
public:
    explicit ImageLettersInForce(const wchar_t* pszOption) { PlatSetImageLetters(pszOption); }
    // Clears the setting and does not put back an earlier one. When objects are nested, the end of
    // the inner one also ends the letters of the outer one.
    ~ImageLettersInForce() { PlatSetImageLetters(nullptr); }
    // A copy would clear the letters when it is destroyed, while the original is still meant to
    // hold them.
    ImageLettersInForce(const ImageLettersInForce&) = delete;
    ImageLettersInForce& operator=(const ImageLettersInForce&) = delete;
};

TEST(ImageLetterOption, FormsAndRefusals)
{
    struct Case {
        const wchar_t* pszText;
        bool bOk;
        size_t nLetters;
    };
    // A letter and a partition may each be used once, C is refused, and an @ must have a folder
    // behind it. The folder may hold a colon and a space. A semicolon at the end is refused here,
    // although the disk list accepts one.
    const Case cases[] = {
        {L"E=disk:0:part:1", true, 1},
        {L"e=DISK:0:PART:3;F=disk:1:part:1", true, 2},
        {L"C=disk:0:part:1", false, 0},
        {L"E=disk:0:part:1;E=disk:0:part:2", false, 0},
        {L"E=disk:0:part:1;F=disk:0:part:1", false, 0},
        {L"E:disk:0:part:1", false, 0},
        {L"E=disk:0:part:0", false, 0},
        {L"E=disk:0:part:1;", false, 0},
        {L"", false, 0},
        {L"E=disk:0:part:1@/tmp/e;F=disk:0:part:2@C:\\x y", true, 2},
        {L"E=disk:0:part:1@", false, 0},
        {L"E=disk:0:part:x@/tmp/e", false, 0},
        {L"E=@/tmp/e", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PlatWideToNarrow(c.pszText));
        std::vector<ImageLetter> vec;
        std::string strError;
        EXPECT_EQ(ParseImageLetters(c.pszText, &vec, &strError), c.bOk);
        // Refused rows expect 0, also where the first entry was good by itself, as with E given
        // twice: no half-read list may come out.
        EXPECT_EQ(vec.size(), c.nLetters);
        EXPECT_EQ(strError.empty(), c.bOk);
    }
    std::vector<ImageLetter> vec;
    std::string strError;
    // Entries keep the order in which they were written. The ASSERT guards the indexing below, and
    // a letter without an @ gets an empty folder.
    ASSERT_TRUE(ParseImageLetters(L"E=disk:0:part:1@/tmp/e;F=disk:2:part:3", &vec, &strError));
    EXPECT_EQ(vec[0].strFolder, L"/tmp/e");
    EXPECT_EQ(vec[0].part.nPartition, 1u);
    EXPECT_EQ(vec[1].strFolder, L"");
    EXPECT_EQ(vec[1].part.nDisk, 2u);
}

} // namespace

// A lettered partition is a volume of its own: its partition link, letter and
// volume GUID name one device, whose extents follow the table; it locks and
// dismounts; the running Windows keeps a partition given to both.
TEST_F(RunningWindowsNamespace, LetteredPartitionsAreVolumesThatLock)
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    // The device name depends on the letter alone, so it can be worked out before the letter is in
    // force and still be used after it is gone.
    const std::wstring strE = ImageLetterVolumeDevice(L'E'), strF = ImageLetterVolumeDevice(L'F');
    {
        ImageLettersInForce letters(L"E=disk:0:part:3;F=disk:1:part:4");
        EXPECT_EQ(LinkOf(pNt, L"\\Device\\Harddisk0\\Partition3"), strE);
        EXPECT_EQ(LinkOf(pNt, L"\\GLOBAL??\\E:"), strE);
        EXPECT_EQ(LinkOf(pNt, L"\\GLOBAL??\\Volume" + ImageLetterVolumeGuid(L'E')), strE);
        wchar_t szVolume[64] = {};
        ASSERT_TRUE(pNt->QueryVolumeName(L"E:\\", szVolume, 64));
        EXPECT_EQ(std::wstring(szVolume), L"\\\\?\\Volume" + ImageLetterVolumeGuid(L'E') + L"\\");
        EXPECT_NE(ImageLetterVolumeGuid(L'E'), ImageLetterVolumeGuid(L'F'));
        Extent e = ExtentOf(pNt, strE.c_str());
        // The data partition's 30000 and 5000 sectors, in bytes: 15360000 and 2560000.
        EXPECT_EQ(e.nDisk, 0);
        EXPECT_EQ(e.nOffset, 30000 * 512);
        EXPECT_EQ(e.nLength, 5000 * 512);
        // F: names a partition disk 1 does not hold: named, but no volume.
        EXPECT_EQ(ExtentOf(pNt, strF.c_str()).nDisk, -1);
        EXPECT_EQ(pNt->OpenDosDevice(L"\\\\.\\F:", GENERIC_READ), INVALID_HANDLE_VALUE);
        HANDLE h = pNt->OpenDosDevice(L"\\\\.\\E:", GENERIC_READ | GENERIC_WRITE);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // The same two calls are refused on the running system's volumes. A lettered partition
        // counts as not in use, so here they must succeed, the lock first and then the dismount.
        EXPECT_TRUE(pNt->IoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, nullptr));
        EXPECT_TRUE(pNt->IoControl(h, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, nullptr));
        pNt->Close(h);
        {
            // The running Windows given the lettered partition too: the letter gives way.
            ImageLettersInForce both(L"E=disk:0:part:2");
            // Built after the letter and therefore destroyed before it. Partition 2 is now claimed
            // twice, and the letter loses its link and its volume, not just the partition.
            RunningWindowsOnImages system(L"disk:0:part:2");
            EXPECT_EQ(LinkOf(pNt, L"\\Device\\Harddisk0\\Partition2"), kImageWindowsVolume);
            EXPECT_EQ(LinkOf(pNt, L"\\GLOBAL??\\E:"), L"");
            EXPECT_EQ(ExtentOf(pNt, strE.c_str()).nDisk, -1);
        }
    }
    // No letter is in force here: the end of the inner object already cleared the setting.
    EXPECT_EQ(LinkOf(pNt, L"\\Device\\Harddisk0\\Partition3"), L"");
    EXPECT_EQ(LinkOf(pNt, L"\\GLOBAL??\\E:"), L"");
    EXPECT_EQ(ExtentOf(pNt, strE.c_str()).nDisk, -1);
}

// Inside a scan the namespace is brought in line with the settings once; a
// letter or running Windows set in the process during the scan, or taken
// away, is seen at once all the same.
TEST_F(RunningWindowsNamespace, ASettingChangedDuringAScanIsSeenAtOnce)
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    const std::wstring strE = ImageLetterVolumeDevice(L'E');
    // Only EXPECT checks stand between here and PlatEndImageScan, because a failed ASSERT would
    // return from the test and leave the scan open for later tests.
    PlatBeginImageScan();
    // Asked before anything is set, so the namespace has already been brought in line within this
    // scan. The later answers can then come only from noticing the change.
    EXPECT_EQ(LinkOf(pNt, L"\\GLOBAL??\\E:"), L"");
    {
        ImageLettersInForce letters(L"E=disk:0:part:3");
        EXPECT_EQ(LinkOf(pNt, L"\\GLOBAL??\\E:"), strE);
        EXPECT_EQ(LinkOf(pNt, L"\\Device\\Harddisk0\\Partition3"), strE);
        {
            RunningWindowsOnImages system(L"disk:0:part:3");
            EXPECT_EQ(LinkOf(pNt, L"\\Device\\Harddisk0\\Partition3"), kImageWindowsVolume);
            EXPECT_EQ(LinkOf(pNt, L"\\GLOBAL??\\E:"), L"");
        }
        // The letter's setting was there all along and was only outranked, so it gets the
        // partition back without being set again.
        EXPECT_EQ(LinkOf(pNt, L"\\Device\\Harddisk0\\Partition3"), strE);
    }
    EXPECT_EQ(LinkOf(pNt, L"\\GLOBAL??\\E:"), L"");
    EXPECT_EQ(LinkOf(pNt, L"\\Device\\Harddisk0\\Partition3"), L"");
    PlatEndImageScan();
}

// A lettered partition given a folder: every form of path below its letter or
// its volume name is the folder's, other letters are left alone, nothing
// climbs out of the folder, and files written and read through the letter
// never touch the image.
TEST_F(RunningWindowsNamespace, FilesBelowALetterWithAFolderAreTheFoldersAlone)
{
    const std::filesystem::path folder = m_dir / "e";
    std::filesystem::create_directories(folder);
    const std::wstring strFolder = folder.wstring();
    // E gets a folder, with a slash at its end that must not show up in the mapped paths. F gets
    // none and shows that a letter alone maps nothing.
    const std::wstring strOption = L"E=disk:0:part:3@" + strFolder + L"/;F=disk:0:part:1";
    ImageLettersInForce letters(strOption.c_str());
    const std::wstring strGuid = ImageLetterVolumeGuid(L'E');
    // The volume queries and the files name one volume.
    wchar_t szVolume[64] = {};
    ASSERT_TRUE(PlatGetNtSpace()->QueryVolumeName(L"E:\\", szVolume, 64));
    EXPECT_EQ(std::wstring(szVolume), L"\\\\?\\Volume" + strGuid + L"\\");

    struct Case {
        std::wstring strPath;
        const wchar_t* pszBelow;  // null: not the folder's
    };
    // The part below the letter keeps its spelling, and doubled or mixed separators become one.
    // Steps upwards stop at the folder: a\.\..\..\..\b uses up a with the first .. and ignores the
    // other two, which leaves b. E:a without a separator is not taken as a path below the letter.
    const Case cases[] = {
        {L"E:", L""},
        {L"e:\\", L""},
        {L"E:\\windows\\kvzx.ini", L"windows/kvzx.ini"},
        {L"\\\\?\\E:\\a/b\\\\c", L"a/b/c"},
        {L"\\\\.\\e:\\a", L"a"},
        {L"\\\\?\\Volume" + strGuid + L"\\KVTAG.BIN", L"KVTAG.BIN"},
        {std::wstring(szVolume) + L"x", L"x"},
        {L"E:\\a\\.\\..\\..\\..\\b", L"b"},
        {L"F:\\a", nullptr},
        {L"G:\\a", nullptr},
        {L"E:a", nullptr},
        {L"\\\\?\\Volume" + ImageLetterVolumeGuid(L'F') + L"\\a", nullptr},
        {L"EE:\\a", nullptr},
        {L"relative\\E:\\a", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PlatWideToNarrow(c.strPath));
        // A marker that shows whether the output is left alone when the path is not the folder's.
        std::wstring strHost = L"unchanged";
        EXPECT_EQ(ImageLetterHostPath(c.strPath, &strHost), c.pszBelow != nullptr);
        if (!c.pszBelow) {
            EXPECT_EQ(strHost, L"unchanged");
            // The mapping call has no verdict to return, so a path that is not the folder's must
            // come back as it went in.
            EXPECT_EQ(ImageLetterMapPath(c.strPath), c.strPath);
            continue;
        }
        std::filesystem::path expected = folder;
        // Appending an empty path would add a separator at the end, and the letter's root maps to
        // the folder without one.
        if (*c.pszBelow)
            expected /= std::filesystem::path(c.pszBelow).make_preferred();
        EXPECT_EQ(strHost, expected.wstring());
    }

    // Files through the program's own calls: the letter's, by either name.
    const std::vector<uint8_t> image = ReadAt(m_disk0, 0, 40960 * 512);
    const std::string strTag = "carried tag";
    FILE* f = PlatFileOpen(L"E:\\KVTAG.BIN", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(strTag.data(), 1, strTag.size(), f);
    // Closed before the copy below, so that the buffered text is in the file by then.
    std::fclose(f);
    ASSERT_TRUE(PlatCreateFolder(L"E:\\windows"));
    // The source is named by volume GUID and the target by letter, so the copy works only if both
    // names lead to the same folder.
    ASSERT_TRUE(PlatCopyFile(L"\\\\?\\Volume" + strGuid + L"\\KVTAG.BIN", L"E:\\windows\\kvzx.ini", false));
    // On a host that tells case apart there is no folder WINDOWS, so this holds only if the .. is
    // resolved in the text before the host sees the path.
    EXPECT_TRUE(PlatPathExists(L"e:\\WINDOWS\\..\\windows\\kvzx.ini"));
    EXPECT_FALSE(PlatPathExists(L"F:\\KVTAG.BIN"));
    IPlatVolFiles* pFiles = PlatGetHostVolFiles();
    std::vector<PlatDirEntry> entries;
    // The volume file interface has to map names the same way as the plain file calls above. It
    // must find the copy, and nothing else, under the GUID name.
    ASSERT_TRUE(pFiles->List(L"\\\\?\\Volume" + strGuid + L"\\windows", &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].strName, L"kvzx.ini");
    EXPECT_EQ(entries[0].nSize, strTag.size());
    PlatVolFile h = pFiles->OpenRead(L"E:\\windows\\kvzx.ini");
    ASSERT_NE(h, nullptr);
    char sz[32] = {};
    DWORD nDone = 0;
    // Asks for 32 bytes of an 11-byte file. A short read is still a success, and nDone tells how
    // many bytes of the buffer count.
    EXPECT_TRUE(pFiles->ReadAt(h, 0, sz, sizeof(sz), &nDone));
    pFiles->Close(h);
    EXPECT_EQ(std::string(sz, nDone), strTag);
    // Looks at the host folder directly, past the mapping, to show where the copy really went.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "windows" / "kvzx.ini"));
    EXPECT_TRUE(PlatDeleteFile(L"E:\\KVTAG.BIN"));
    EXPECT_FALSE(std::filesystem::exists(folder / "KVTAG.BIN"));
    // Catches a write that reached the disk image as well as the folder, which the checks through
    // the letter could not show.
    EXPECT_EQ(ReadAt(m_disk0, 0, 40960 * 512), image);
}
