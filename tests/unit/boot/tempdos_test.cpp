// The small decisions of the one-time WinPE boot's helpers as tables (both
// builds), and under Wine the refusal paths of what only Windows has:
// temporary DOS device names, a key's access for the user's local groups,
// and the one-time boot without a store to edit.
#include "boot/bcdhive.h"
#include "boot/pequick.h"
#include "boot/regaccess.h"
#include "boot/tempdos.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testenv.h"

namespace {

TEST(TempDos, StartSectorsAndTexts)
{
    struct Row {
        int64_t nOffset;
        uint32_t nSector;
        bool bOk;
        uint64_t nStart;
    };
    const Row rows[] = {
        {1048576, 512, true, 2048}, {1048576, 4096, true, 256}, {0, 512, true, 0},
        {1048576, 0, false, 0},     {1000, 512, false, 0},      {-512, 512, false, 0},
    };
    for (const Row& row : rows) {
        uint64_t nStart = 99;
        EXPECT_EQ(row.bOk, StartSectorOfOffset(row.nOffset, row.nSector, &nStart)) << row.nOffset << "/" << row.nSector;
        if (row.bOk) {
            EXPECT_EQ(row.nStart, nStart) << row.nOffset << "/" << row.nSector;
        }
    }
    std::wstring str(L"\\Device\\HarddiskVolume3");
    str.append(5, L'\0');
    CutAtNul(&str);
    EXPECT_EQ(L"\\Device\\HarddiskVolume3", str);
    str = L"no nul";
    CutAtNul(&str);
    EXPECT_EQ(L"no nul", str);

    // Group members: exact names only.
    EXPECT_TRUE(MembersHoldUser({L"Admin", L"zeltrix"}, L"zeltrix"));
    EXPECT_FALSE(MembersHoldUser({L"Admin", L"Zeltrix"}, L"zeltrix"));
    EXPECT_FALSE(MembersHoldUser({}, L"zeltrix"));
    EXPECT_FALSE(MembersHoldUser({L""}, L""));
}

TEST(TempDos, LoadedStoreAndSystemStorePaths)
{
    struct Row {
        const char* pszCase;
        std::vector<std::wstring> names, files;
        bool bOk;
        std::wstring strKey, strFile;
    };
    const std::wstring SYS = L"\\REGISTRY\\MACHINE\\SYSTEM";
    const std::wstring BCD = L"\\REGISTRY\\MACHINE\\BCD00000000";
    const std::wstring BCDFILE = L"\\Device\\HarddiskVolume1\\EFI\\Microsoft\\Boot\\BCD";
    const Row rows[] = {
        {"store after others", {SYS, BCD}, {L"\\Device\\HarddiskVolume3\\Windows\\System32\\config\\SYSTEM", BCDFILE}, true,
         L"BCD00000000", BCDFILE},
        {"file only ending in a letter of BCD", {SYS, L"\\REGISTRY\\MACHINE\\X"}, {L"C:\\x\\CLASSIC", L"C:\\x\\LAB"}, false},
        {"lower-case file name", {BCD}, {L"\\Device\\HarddiskVolume1\\Boot\\bcd"}, true, L"BCD00000000",
         L"\\Device\\HarddiskVolume1\\Boot\\bcd"},
        {"path with no parent", {L"BCD00000000"}, {BCDFILE}, false},
        {"path with its slash only at the start", {L"\\BCD00000000"}, {BCDFILE}, false},
        {"path ending in a slash", {L"\\REGISTRY\\MACHINE\\"}, {BCDFILE}, false},
        {"no store", {SYS}, {L"\\Device\\HarddiskVolume3\\Windows\\System32\\config\\SYSTEM"}, false},
    };
    for (const Row& row : rows) {
        std::wstring strKey = L"old", strFile = L"old";
        EXPECT_EQ(row.bOk, PickStoreFromHivelist(row.names, row.files, &strKey, &strFile)) << row.pszCase;
        EXPECT_EQ(row.bOk ? row.strKey : L"", strKey) << row.pszCase;
        EXPECT_EQ(row.bOk ? row.strFile : L"", strFile) << row.pszCase;
    }
    EXPECT_EQ((std::vector<std::wstring>{L"\\\\.\\HarddiskVolume1\\Boot\\BCD",
                                         L"\\\\.\\HarddiskVolume1\\EFI\\Microsoft\\Boot\\BCD"}),
              SystemStoreCandidates(L"\\Device\\HarddiskVolume1"));
    for (const wchar_t* psz : {L"", L"\\Device\\", L"HarddiskVolume1", L"\\Device\\HarddiskVolume1\\..\\x",
                               L"\\Device\\..", L"\\Device\\C:"})
        EXPECT_TRUE(SystemStoreCandidates(psz).empty()) << std::string(psz, psz + wcslen(psz));
}

#ifdef _WIN32

bool DosNameKnown(const std::wstring& strPath)
{
    wchar_t sz[1024];
    return !strPath.empty() && QueryDosDeviceW(strPath.substr(4).c_str(), sz, 1024) != 0;
}

// Targets that name no device of this machine: only names are made, nothing is opened.
const wchar_t* const NO_DEVICE = L"\\Device\\ZeltrixNoSuchVolume";

TEST(TempDos, NamesAreUniqueAndGoAgain)
{
    std::wstring strFirst;
    {
        CTempDosName a, b;
        ASSERT_TRUE(a.Define(NO_DEVICE)) << GetLastError();
        ASSERT_TRUE(b.Define(NO_DEVICE)) << GetLastError();
        EXPECT_NE(a.Path(), b.Path());
        EXPECT_EQ(0u, a.Path().find(L"\\\\.\\systmp"));
        EXPECT_TRUE(DosNameKnown(a.Path()));
        EXPECT_FALSE(a.Define(NO_DEVICE));  // one name per object
        strFirst = a.Path();
        EXPECT_TRUE(b.Remove());
        EXPECT_FALSE(b.Remove());
    }
    EXPECT_FALSE(DosNameKnown(strFirst));  // the destructor removed it
    CTempDosName tooShort;
    EXPECT_FALSE(tooShort.Define(L"\\x"));

    // A volume that is not there: the name is defined, the open fails, the name goes.
    CTempVolume volume;
    EXPECT_FALSE(volume.Close());
    uint64_t nStart = 0;
    uint32_t nDisk = 0;
    EXPECT_FALSE(volume.GetStartSector(&nStart));
    EXPECT_FALSE(volume.GetDiskNumber(&nDisk));
    EXPECT_FALSE(volume.Open(NO_DEVICE));
    EXPECT_FALSE(volume.IsOpen());
    EXPECT_TRUE(volume.DosPath().empty());

    // The system partition's name: defined once, the same text twice, removed.
    SysPartDevice device;
    std::wstring strPath, strAgain;
    ASSERT_TRUE(device.GetDevicePath(&strPath, NO_DEVICE));
    ASSERT_TRUE(device.GetDevicePath(&strAgain));
    EXPECT_EQ(strPath, strAgain);
    EXPECT_TRUE(DosNameKnown(strPath));
    device.Remove();
    EXPECT_FALSE(DosNameKnown(strPath));
    // This machine records no system partition.
    std::wstring strSystem;
    if (!GetSystemPartitionDevice(&strSystem)) {
        SysPartDevice none;
        EXPECT_FALSE(none.GetDevicePath(&strPath));
    }
}

TEST(TempDos, KeyAccessRefusals)
{
    RegKeyAccess access;
    EXPECT_TRUE(access.Restore());  // nothing saved, nothing written
    EXPECT_FALSE(access.Grant(L""));
    EXPECT_FALSE(access.Grant(std::wstring(250, L'k')));
    EXPECT_FALSE(access.Grant(L"SOFTWARE\\ZeltrixNoSuchKey\\Below"));
    EXPECT_FALSE(access.IsGranted());
    EXPECT_TRUE(RestoreKeyAccess(access));
    std::vector<std::wstring> groups;
    GetUserLocalGroups(&groups);  // whatever the machine answers, it returns
}

TEST(TempDos, OneTimeBootWithoutAStore)
{
    // The machine's own store: none is loaded and no system partition is
    // recorded here, so nothing is found and nothing is written.
    zxtest::TempDir dir;
    PeBootPlaces places;
    places.strProgramFolder = dir.Path().wstring();
    places.strWindowsFolder = (dir.Path() / "Windows").wstring();
    places.strDriveRoot = dir.Path().wstring();
    places.strLogPath = (dir.Path() / "PeRestart.log").wstring();
    GptBootQuickCfg cfg(places);
    std::wstring strKey, strFile;
    std::wstring strSystem;
    if (FindLoadedStore(&strKey, &strFile) || GetSystemPartitionDevice(&strSystem))
        GTEST_SKIP() << "this machine has a store or a system partition";
    EXPECT_EQ(0, cfg.IsBootOptionExist());
    EXPECT_EQ(0, cfg.RemoveBootOption());
    EXPECT_EQ(0, cfg.AddBootOption());  // no image beside the program
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "PeRestart.log"));
}

#endif

}  // namespace
