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
#include <fstream>
#include <iterator>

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

std::string ReadFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The archiver is started by its path with one argument per element: folders
// with blanks arrive whole, and its exit code decides.
TEST(TempDos, ExtractionThroughTheArchiver)
{
    namespace fs = std::filesystem;
#ifdef _WIN32
    const char* const kExe = ".exe";
#else
    const char* const kExe = "";
#endif
    for (int nExit : {0, 3}) {
        zxtest::TempDir dir;
        const fs::path prog = dir.Path() / "prog dir";
        const fs::path root = dir.Path() / "drive C";
        fs::create_directories(prog);
        fs::create_directories(root / "Windows");
        std::ofstream(prog / "kvpe.iso") << "image";
        fs::copy_file(fs::current_path() / (std::string("zx-standin") + kExe), prog / "7z.exe");
        std::ofstream(prog / "7z.exe.make1") << "boot/boot.sdi\n";
        std::ofstream(prog / "7z.exe.make2") << "sources/boot.wim\n";
        std::ofstream(prog / "7z.exe.exit2") << nExit;
        PeBootPlaces places;
        places.strProgramFolder = prog.wstring();
        places.strWindowsFolder = (root / "Windows").wstring();
        places.strDriveRoot = root.wstring();
        places.strLogPath = (dir.Path() / "PeRestart.log").wstring();
        GptBootQuickCfg cfg(places);
        EXPECT_EQ(nExit == 0, cfg.ExtractBootFiles()) << nExit;
        EXPECT_EQ(nExit == 0, cfg.BootFilesExist()) << nExit;
        const fs::path work = root / "Kavro";
        std::vector<std::string> calls;
        std::ifstream in(prog / "calls.txt");
        for (std::string str; std::getline(in, str);)
            calls.push_back(str);
        const std::string strHead = "7z.exe|x|-aoa|" + (prog / "kvpe.iso").string() + "|-o" + work.string() + "|";
        EXPECT_EQ((std::vector<std::string>{strHead + "boot\\boot.sdi|-r", strHead + "sources\\boot.wim|-r"}), calls);
        if (nExit == 0) {
            EXPECT_EQ("made by call 1\n", ReadFileText(work / "KavroBoot.sdi"));
            EXPECT_EQ("made by call 2\n", ReadFileText(work / "KavroBoot.wim"));
            EXPECT_TRUE(cfg.DeleteBootFiles());
        }
        // A failed run leaves neither its part nor the other file.
        EXPECT_FALSE(fs::exists(work / "KavroBoot.sdi")) << nExit;
        EXPECT_FALSE(fs::exists(work / "KavroBoot.wim")) << nExit;
        EXPECT_FALSE(fs::exists(work / "sources")) << nExit;
        EXPECT_FALSE(fs::exists(work / "boot")) << nExit;
        EXPECT_TRUE(cfg.DeleteBootFiles());
    }
}

#ifdef _WIN32

// A target that names no device of this machine: nothing is ever opened.
const wchar_t* const NO_DEVICE = L"\\Device\\ZeltrixNoSuchVolume";

// Wine keeps no DOS device names of raw targets that QueryDosDevice would
// show, so only the refusals are run here; the names themselves need Windows.
TEST(TempDos, VolumeAccessRefusals)
{
    CTempDosName tooShort;
    EXPECT_FALSE(tooShort.Define(L"\\x"));
    EXPECT_FALSE(tooShort.IsDefined());
    EXPECT_FALSE(tooShort.Remove());

    // A volume that is not there: the open fails and nothing stays held.
    CTempVolume volume;
    EXPECT_FALSE(volume.Close());
    uint64_t nStart = 0;
    uint32_t nDisk = 0;
    EXPECT_FALSE(volume.GetStartSector(&nStart));
    EXPECT_FALSE(volume.GetDiskNumber(&nDisk));
    EXPECT_FALSE(volume.Open(NO_DEVICE));
    EXPECT_FALSE(volume.IsOpen());
    EXPECT_TRUE(volume.DosPath().empty());
    EXPECT_FALSE(volume.Close());

    // This machine records no system partition: no name is made for it.
    std::wstring strSystem, strPath;
    if (GetSystemPartitionDevice(&strSystem))
        GTEST_SKIP() << "this machine records a system partition";
    SysPartDevice device;
    EXPECT_FALSE(device.GetDevicePath(&strPath));
    EXPECT_TRUE(strPath.empty());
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
