// The files of the running Windows put on the image disks: its Windows
// folder below C: and its boot files below their volume's own root, reached
// through the FAT engine (volumes made by sgdisk and mkfs.fat, files put in
// with mcopy; what we wrote read back with mtype and judged by fsck.fat) or
// through libntfs-3g (a volume made by mkntfs, its hive put in with ntfscp;
// what we wrote read back with ntfscat and judged by ntfsresize -i -f and
// ntfsfix -n).
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cwchar>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/exec/optsvc.h"
#include "engine/exec/partfiles.h"
#include "hiveexport.h"
#include "ntfs/ntfsfiles.h"
#include "platform/image/imagedisks.h"
#include "platform/image/imagesystem.h"
#include "platform/ntspace.h"
#include "platform/volfiles.h"
#include "runningwindows.h"
#include "testenv.h"
#include "toolrun.h"

namespace {

constexpr int64_t kRwfEspStart = 2048;
constexpr int64_t kRwfEspSectors = 8192;
constexpr int64_t kRwfWinStart = 10240;
constexpr int64_t kRwfWinSectors = 32768;
constexpr int64_t kRwfNtfsStart = 43008;
constexpr int64_t kRwfNtfsSectors = 8192;
constexpr int64_t kRwfBadNtfsStart = 51200;  // an NTFS boot sector and nothing more

bool ReadRunningFile(const std::wstring& strPath, std::string* pText)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    PlatVolFile h = pFiles->OpenRead(strPath);
    if (!h)
        return false;
    uint64_t nSize = 0;
    bool bOk = pFiles->GetSize(h, &nSize) && nSize < 65536;
    std::string str(static_cast<size_t>(nSize), '\0');
    DWORD nDone = 0;
    bOk = bOk && (nSize == 0 || pFiles->ReadAt(h, 0, str.data(), static_cast<DWORD>(nSize), &nDone)) &&
          nDone == nSize;
    pFiles->Close(h);
    *pText = str;
    return bOk;
}

bool WriteRunningFile(const std::wstring& strPath, const std::string& strText)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    PlatVolFile h = pFiles->OpenWrite(strPath);
    if (!h)
        return false;
    DWORD nDone = 0;
    const bool bOk = pFiles->WriteAt(h, 0, strText.data(), static_cast<DWORD>(strText.size()), &nDone) &&
                     nDone == strText.size() && pFiles->Flush(h);
    pFiles->Close(h);
    return bOk;
}

class RunningWindowsFiles : public testing::Test {
protected:
    void SetUp() override
    {
        m_img = (m_dir / "sys.img").string();
        zxtest::MakeImage(m_img, 512, 81920);
        Tool("sgdisk -n1:" + std::to_string(kRwfEspStart) + ":+" + std::to_string(kRwfEspSectors - 1) +
             " -t1:ef00 -n2:" + std::to_string(kRwfWinStart) + ":+" + std::to_string(kRwfWinSectors - 1) +
             " -t2:0700 -n3:" + std::to_string(kRwfNtfsStart) + ":+" + std::to_string(kRwfNtfsSectors) +
             " -t3:0700 -n4:" + std::to_string(kRwfBadNtfsStart) + ":+8191 -t4:0700 " + Q());
        Tool("mkfs.fat --offset " + std::to_string(kRwfEspStart) + " " + Q() + " " + std::to_string(kRwfEspSectors / 2));
        Tool("mkfs.fat -F 16 --offset " + std::to_string(kRwfWinStart) + " " + Q() + " " +
             std::to_string(kRwfWinSectors / 2));
        zxtest::WriteNtfsBootSector(m_img, 512, kRwfBadNtfsStart, 8192);
        const std::string strEsp = "-i " + Q() + "@@1M ";
        const std::string strWin = "-i " + Q() + "@@5M ";
        Tool("mmd " + strEsp + "::/EFI ::/EFI/Microsoft ::/EFI/Microsoft/Boot");
        Tool("mmd " + strWin + "::/Windows ::/Windows/System32 ::/Windows/System32/config");
        Put(strEsp, "store bytes", "::/EFI/Microsoft/Boot/BCD");
        Put(strWin, "hive bytes", "::/Windows/System32/config/SYSTEM");
        MakeNtfsWindows();
        m_pDisks = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_img));
    }
    // Partition 3: an NTFS volume by mkntfs whose Windows folder holds a
    // SYSTEM hive put in by ntfscp. ntfs-3g's tools make no folder without a
    // mount, so the folders are made through our own NTFS files first (that
    // class is judged by ntfs-3g's tools in its own tests).
    void MakeNtfsWindows()
    {
        const std::string strVol = (m_dir / "ntfs.img").string();
        const std::string strQ = zxtest::ShellQuote(strVol);
        Tool("truncate -s " + std::to_string(kRwfNtfsSectors * 512) + " " + strQ + " && mkntfs -q -F -Q -s 512 -c 4096 " +
             "-H 255 -S 63 -p " + std::to_string(kRwfNtfsStart) + " -L WIN " + strQ);
        {
            zxtest::ImageDiskList volume(zxtest::DiskEntry(strVol));
            std::unique_ptr<CNtfsVolFiles> pVol = AttachNtfsVolFiles(0, 0, kRwfNtfsSectors);
            ASSERT_NE(pVol, nullptr);
            for (const wchar_t* pszFolder : {L"\\Windows", L"\\Windows\\System32", L"\\Windows\\System32\\config"})
                ASSERT_TRUE(pVol->CreateFolder(pszFolder));
            ASSERT_TRUE(pVol->Detach());
        }
        const std::string strFile = (m_dir / "put.bin").string();
        { std::ofstream(strFile, std::ios::binary | std::ios::trunc) << "ntfs hive bytes"; }
        Tool("ntfscp -q " + strQ + " " + zxtest::ShellQuote(strFile) + " /Windows/System32/config/SYSTEM");
        ASSERT_TRUE(zxtest::CopyBytes(strVol, 0, m_img, kRwfNtfsStart * 512, kRwfNtfsSectors * 512,
                                      zxtest::CopyTo::Over));
    }
    // The NTFS volume cut out of the disk, for ntfs-3g's tools.
    std::string NtfsSlice()
    {
        const std::string strVol = (m_dir / "ntfs-judged.img").string();
        EXPECT_TRUE(zxtest::CopyBytes(m_img, kRwfNtfsStart * 512, strVol, 0, kRwfNtfsSectors * 512,
                                      zxtest::CopyTo::Fresh));
        return strVol;
    }
    std::string NtfsCat(const std::string& strVol, const std::string& strPath)
    {
        zxtest::ToolResult r =
            zxtest::RunTool("ntfscat -f " + zxtest::ShellQuote(strVol) + " " + zxtest::ShellQuote(strPath), false);
        return r.nExit == 0 ? r.strOut : "<ntfscat failed>";
    }
    void Tool(const std::string& strCommand)
    {
        zxtest::ToolResult r = zxtest::RunTool(strCommand);
        ASSERT_EQ(r.nExit, 0) << strCommand << "\n" << r.strOut;
    }
    void Put(const std::string& strImage, const std::string& strText, const std::string& strTo)
    {
        const std::string strFile = (m_dir / "put.bin").string();
        { std::ofstream(strFile, std::ios::binary | std::ios::trunc) << strText; }
        Tool("mcopy " + strImage + zxtest::ShellQuote(strFile) + " " + strTo);
    }
    std::string Q() const { return zxtest::ShellQuote(m_img); }

    zxtest::TempDir m_dir;
    std::string m_img;
    std::unique_ptr<zxtest::ImageDiskList> m_pDisks;
};

} // namespace

TEST_F(RunningWindowsFiles, TheWindowsFolderAndTheBootFilesAreReachedThroughTheirEngine)
{
    zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
    std::wstring strWindows;
    ASSERT_TRUE(PlatGetNtSpace()->GetWindowsFolder(&strWindows));
    std::string strHive;
    std::wstring strRoot;
    EXPECT_EQ(RunOnRunningWindowsFiles(RunningWindowsVolume::Windows,
                                       [&](const std::wstring& strGiven) {
                                           strRoot = strGiven;
                                           return ReadRunningFile(strWindows + L"\\System32\\config\\SYSTEM", &strHive) &&
                                                  WriteRunningFile(strWindows + L"\\kvzx.ini", "[handoff]\r\n");
                                       }),
              PartFilesResult::Done);
    EXPECT_EQ(strRoot, L"C:");
    EXPECT_EQ(strHive, "hive bytes");
    std::string strStore;
    EXPECT_EQ(RunOnRunningWindowsFiles(RunningWindowsVolume::BootFiles,
                                       [&](const std::wstring& strGiven) {
                                           strRoot = strGiven;
                                           return ReadRunningFile(strGiven + L"\\EFI\\Microsoft\\Boot\\BCD", &strStore);
                                       }),
              PartFilesResult::Done);
    EXPECT_EQ(strRoot, kImageBootFilesRoot);
    EXPECT_EQ(strStore, "store bytes");
    // Outside the work nothing reaches the volume.
    EXPECT_FALSE(ReadRunningFile(strWindows + L"\\System32\\config\\SYSTEM", &strHive));

    zxtest::ToolResult typed = zxtest::RunTool("mtype -i " + Q() + "@@5M ::/Windows/kvzx.ini", false);
    EXPECT_EQ(typed.strOut, "[handoff]\r\n");
    zxtest::ToolResult fsck =
        zxtest::RunToolOnSlice("fsck.fat -n", m_img, kRwfWinStart, kRwfWinSectors);
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
}

// A Windows on NTFS (boot files apart on the ESP): its hive read and a file
// written through libntfs-3g, judged by ntfscat, ntfsresize -i -f and ntfsfix -n; where writes
// fail the volume cannot even be marked for the change: it is not opened,
// nothing is read or written, and it stays as it was.
TEST_F(RunningWindowsFiles, AWindowsOnNtfsIsReachedThroughItsLibrary)
{
    if (!CNtfsVolFiles::IsBuilt())
        GTEST_SKIP() << "this build does not carry libntfs-3g";
    zxtest::LogCapture log;
    zxtest::RunningWindowsOnImages system(L"disk:0:part:3;boot=disk:0:part:1");
    std::wstring strWindows;
    ASSERT_TRUE(PlatGetNtSpace()->GetWindowsFolder(&strWindows));
    struct Case {
        bool bFault;  // every write of the NTFS volume fails
        PartFilesResult result;
        const char* pszHive;  // what the work read
        const char* pszIni;  // what ntfscat gives for the written file afterwards
    } cases[] = {
        {true, PartFilesResult::OpenFailed, "", "<ntfscat failed>"},
        {false, PartFilesResult::Done, "ntfs hive bytes", "[handoff]\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bFault ? "failing writes" : "whole");
        std::string strHive;
        PartFilesResult result = PartFilesResult::OpenFailed;
        {
#if defined(__SANITIZE_ADDRESS__)
            // The library keeps the records it could not write.
            std::unique_ptr<__lsan::ScopedDisabler> pNoLeakCheck;
            if (c.bFault)
                pNoLeakCheck = std::make_unique<__lsan::ScopedDisabler>();
#endif
            if (c.bFault)
                PlatInjectFault(0, kRwfNtfsStart, kRwfNtfsSectors, PlatFaultWriteError);
            result = RunOnRunningWindowsFiles(RunningWindowsVolume::Windows, [&](const std::wstring& strRoot) {
                return strRoot == L"C:" && ReadRunningFile(strWindows + L"\\System32\\config\\SYSTEM", &strHive) &&
                       WriteRunningFile(strWindows + L"\\kvzx.ini", "[handoff]\r\n");
            });
            PlatClearFaults();
        }
        EXPECT_EQ(result, c.result) << testing::PrintToString(log.Lines());
        EXPECT_EQ(strHive, c.pszHive);
        const std::string strVol = NtfsSlice();
        zxtest::ToolResult fix = zxtest::JudgeNtfs(strVol);
        EXPECT_EQ(fix.nExit, 0) << fix.strOut;
        EXPECT_EQ(NtfsCat(strVol, "/Windows/kvzx.ini"), c.pszIni);
        EXPECT_EQ(NtfsCat(strVol, "/Windows/System32/config/SYSTEM"), "ntfs hive bytes");
    }
    // The boot files on the ESP stay reached through the FAT engine.
    std::string strStore;
    EXPECT_EQ(RunOnRunningWindowsFiles(RunningWindowsVolume::BootFiles,
                                       [&](const std::wstring& strRoot) {
                                           return ReadRunningFile(strRoot + L"\\EFI\\Microsoft\\Boot\\BCD", &strStore);
                                       }),
              PartFilesResult::Done);
    EXPECT_EQ(strStore, "store bytes");
}

TEST_F(RunningWindowsFiles, WhatCannotBeReached)
{
    struct Case {
        const wchar_t* pszOption;  // null: the host's Windows
        RunningWindowsVolume which;
        bool bWorks;               // what the work answers
        PartFilesResult result;
    } cases[] = {
        // Boot files beside Windows: the Windows volume holds them.
        {L"disk:0:part:2", RunningWindowsVolume::BootFiles, true, PartFilesResult::Done},
        {L"disk:0:part:2", RunningWindowsVolume::Windows, false, PartFilesResult::WorkFailed},
        {L"disk:0:part:3", RunningWindowsVolume::Windows, false, PartFilesResult::WorkFailed},
        // An NTFS boot sector with no volume behind it: nothing is opened.
        {L"disk:0:part:4", RunningWindowsVolume::Windows, true, PartFilesResult::OpenFailed},
        {L"disk:0:part:5", RunningWindowsVolume::Windows, true, PartFilesResult::OpenFailed},
        {L"disk:0:part:2;boot=disk:0:part:5", RunningWindowsVolume::BootFiles, true, PartFilesResult::OpenFailed},
        {nullptr, RunningWindowsVolume::BootFiles, true, PartFilesResult::Unreachable},
        {nullptr, RunningWindowsVolume::Windows, true, PartFilesResult::Done},
    };
    for (const Case& c : cases) {
        std::unique_ptr<zxtest::RunningWindowsOnImages> pSystem;
        if (c.pszOption)
            pSystem = std::make_unique<zxtest::RunningWindowsOnImages>(c.pszOption);
        int nRuns = 0;
        const PartFilesResult result = RunOnRunningWindowsFiles(c.which, [&](const std::wstring&) {
            ++nRuns;
            return c.bWorks;
        });
        const std::string strCase = (c.pszOption ? std::string(c.pszOption, c.pszOption + std::wcslen(c.pszOption))
                                                 : std::string("host Windows")) +
                                    (c.which == RunningWindowsVolume::Windows ? " windows" : " boot files");
        EXPECT_EQ(result, c.result) << strCase;
        const bool bRan = c.result == PartFilesResult::Done || c.result == PartFilesResult::WorkFailed;
        EXPECT_EQ(nRuns, bRan ? 1 : 0) << strCase;
    }
    zxtest::ToolResult fsck = zxtest::RunToolOnSlice("fsck.fat -n", m_img, kRwfWinStart, kRwfWinSectors);
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
    zxtest::ToolResult fix = zxtest::JudgeNtfs(NtfsSlice());
    EXPECT_EQ(fix.nExit, 0) << fix.strOut;
    EXPECT_EQ(NtfsCat(NtfsSlice(), "/Windows/System32/config/SYSTEM"), "ntfs hive bytes");
}

// The volume-snapshot records go from the running Windows' SYSTEM hive (the
// current control set's only); the host's registry is never touched.
TEST_F(RunningWindowsFiles, VolumeSnapshotRecordsLeaveTheRunningWindowsHive)
{
    const std::string kRoot = "HKEY_LOCAL_MACHINE\\SYSTEM";
    const auto hive = m_dir / "SYSTEM";
    std::string strReg = "[" + kRoot + "\\Select]\n\"Current\"=dword:00000002\n\n";
    for (const char* pszSet : {"ControlSet001", "ControlSet002"}) {
        const std::string strSet = kRoot + "\\" + pszSet;
        strReg += "[" + strSet + "]\n\n[" + strSet + "\\Enum]\n\n[" + strSet + "\\Enum\\STORAGE]\n\n";
        strReg += "[" + strSet + "\\Enum\\STORAGE\\Volume]\n\"Kept\"=dword:00000001\n\n";
        strReg += "[" + strSet + "\\Enum\\STORAGE\\VolumeSnapshot]\n\n";
        strReg += "[" + strSet + "\\Enum\\STORAGE\\VolumeSnapshot\\Snap1]\n\"Id\"=dword:00000007\n\n";
    }
    ASSERT_EQ(zxtest::MakeHiveFromReg(hive, kRoot, strReg), 0);
    Tool("mcopy -o -i " + Q() + "@@5M " + zxtest::ShellQuote(hive.string()) + " ::/Windows/System32/config/SYSTEM");

    EXPECT_EQ(CleanDriveLatterInfo(), 0);  // the host's Windows: left alone
    {
        zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
        EXPECT_EQ(CleanDriveLatterInfo(), 1);
        EXPECT_EQ(CleanDriveLatterInfo(), 1);  // nothing left to delete
    }
    const auto out = m_dir / "SYSTEM.out";
    Tool("mcopy -i " + Q() + "@@5M ::/Windows/System32/config/SYSTEM " + zxtest::ShellQuote(out.string()));
    const zxtest::HiveExport exported = zxtest::ParseHiveExport(zxtest::ExportHive(out, kRoot), kRoot);
    EXPECT_EQ(exported.count("ControlSet002\\Enum\\STORAGE\\VolumeSnapshot"), 0u);
    EXPECT_EQ(exported.count("ControlSet002\\Enum\\STORAGE\\VolumeSnapshot\\Snap1"), 0u);
    EXPECT_EQ(exported.count("ControlSet002\\Enum\\STORAGE\\Volume"), 1u);
    EXPECT_EQ(exported.count("ControlSet001\\Enum\\STORAGE\\VolumeSnapshot\\Snap1"), 1u);
    EXPECT_EQ(zxtest::HiveGet(out, "\\ControlSet002\\Enum\\STORAGE\\Volume", "Kept"), "1");
    zxtest::ToolResult fsck = zxtest::RunToolOnSlice("fsck.fat -n", m_img, kRwfWinStart, kRwfWinSectors);
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
}
