// The version of a Windows on another partition, read from its ntdll.dll
// through the partition's files: a GPT image disk made by sgdisk, FAT
// volumes by mkfs.fat with files put in by mtools, an NTFS volume by mkntfs
// with its file put in by ntfscp; every ntdll.dll is a small program built
// here by mingw-w64 with the versions in its headers set by the linker.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "engine/ops/opthelp.h"
#include "ntfs/ntfsfiles.h"
#include "platform/image/imagedisks.h"
#include "opttest.h"
#include "toolrun.h"

namespace {

// A program built by mingw-w64 whose subsystem version is the Windows
// version; its operating-system version is set apart from it, so a reader
// of the wrong field is seen.
std::filesystem::path MingwNtdll(bool b64, int nMajor, int nMinor)
{
    static zxtest::TempDir dir;
    const std::string strName = std::string(b64 ? "ntdll64-" : "ntdll32-") + std::to_string(nMajor) + "." +
                                std::to_string(nMinor) + ".dll";
    const auto out = dir / strName;
    if (!std::filesystem::exists(out)) {
        const auto src = dir / "main.c";
        std::ofstream(src) << "int main(void) { return 0; }\n";
        const auto r = zxtest::RunTool(std::string(b64 ? "x86_64" : "i686") + "-w64-mingw32-gcc -s -o " +
                                       zxtest::ShellQuote(out.string()) + " " + zxtest::ShellQuote(src.string()) +
                                       " -Wl,--major-subsystem-version=" + std::to_string(nMajor) +
                                       ",--minor-subsystem-version=" + std::to_string(nMinor) +
                                       ",--major-os-version=1,--minor-os-version=9");
        EXPECT_EQ(0, r.nExit) << r.strOut;
    }
    return out;
}

constexpr int64_t kWvSize = 16384;
constexpr int64_t kWvWin61 = 2048;     // FAT16: Windows, 32-bit 6.1
constexpr int64_t kWvWinnt50 = 18432;  // FAT16: Winnt only, 32-bit 5.0
constexpr int64_t kWvDamaged = 34816;  // FAT16: Windows' ntdll.dll is no PE, Winnt's is 64-bit 5.2
constexpr int64_t kWvNtfs10 = 51200;   // NTFS: Windows, 64-bit 10.0 (one sector more: the backup boot sector)
constexpr int64_t kWvEmpty = 69632;    // FAT16 without a Windows
constexpr int64_t kWvRaw = 86016;      // no file system

class WindowsVersionOnPartition : public opttest::OptFixture {
protected:
    void SetUp() override
    {
        m_img = NewImage(108544);
        std::string strNew;
        int n = 1;
        for (int64_t nStart : {kWvWin61, kWvWinnt50, kWvDamaged, kWvNtfs10, kWvEmpty, kWvRaw}) {
            const int64_t nLast = nStart == kWvNtfs10 ? kWvSize : kWvSize - 1;
            strNew += " -n" + std::to_string(n) + ":" + std::to_string(nStart) + ":+" + std::to_string(nLast) +
                      " -t" + std::to_string(n) + ":0700";
            ++n;
        }
        Tool("sgdisk" + strNew + " " + Q());
        for (int64_t nStart : {kWvWin61, kWvWinnt50, kWvDamaged, kWvEmpty})
            Tool("mkfs.fat -F 16 -s 1 --offset " + std::to_string(nStart) + " " + Q() + " " + std::to_string(kWvSize / 2));
        PutFat(kWvWin61, "Windows", MingwNtdll(false, 6, 1));
        PutFat(kWvWinnt50, "Winnt", MingwNtdll(false, 5, 0));
        const auto junk = m_dir.Path() / "junk.dll";
        std::ofstream(junk, std::ios::binary) << std::string(4096, 'M');
        PutFat(kWvDamaged, "Windows", junk);
        PutFat(kWvDamaged, "Winnt", MingwNtdll(true, 5, 2));
        PutNtfs(kWvNtfs10, MingwNtdll(true, 10, 0));
        Load();
    }
    void PutFat(int64_t nStart, const std::string& strFolder, const std::filesystem::path& file)
    {
        const std::string I = "-i " + Q() + "@@" + std::to_string(nStart * 512) + " ";
        Tool("mmd " + I + "::/" + strFolder + " ::/" + strFolder + "/System32");
        Tool("mcopy " + I + zxtest::ShellQuote(file.string()) + " ::/" + strFolder + "/System32/ntdll.dll");
    }
    // ntfs-3g's tools make no folder without a mount, so the folders are
    // made through our own NTFS files first (judged in their own tests).
    void PutNtfs(int64_t nStart, const std::filesystem::path& file)
    {
        const std::string strVol = (m_dir.Path() / "ntfs.img").string();
        const std::string strQ = zxtest::ShellQuote(strVol);
        Tool("truncate -s " + std::to_string(kWvSize * 512) + " " + strQ + " && mkntfs -q -F -Q -s 512 -c 4096 " +
             "-H 255 -S 63 -p " + std::to_string(nStart) + " -L WIN " + strQ);
        {
            zxtest::ImageDiskList volume(zxtest::DiskEntry(strVol));
            std::unique_ptr<CNtfsVolFiles> pVol = AttachNtfsVolFiles(0, 0, kWvSize);
            ASSERT_NE(pVol, nullptr);
            for (const wchar_t* pszFolder : {L"\\Windows", L"\\Windows\\System32"})
                ASSERT_TRUE(pVol->CreateFolder(pszFolder));
            ASSERT_TRUE(pVol->Detach());
        }
        Tool("ntfscp -q " + strQ + " " + zxtest::ShellQuote(file.string()) + " /Windows/System32/ntdll.dll");
        ASSERT_TRUE(zxtest::CopyBytes(strVol, 0, m_img.string(), static_cast<uint64_t>(nStart) * 512, kWvSize * 512,
                                      zxtest::CopyTo::Over));
    }
    std::string LogText() const
    {
        std::string str;
        for (const std::string& strLine : m_log.Lines())
            str += "\n" + strLine;
        return str;
    }
    void Tool(const std::string& strCommand)
    {
        const zxtest::ToolResult r = zxtest::RunTool(strCommand);
        ASSERT_EQ(r.nExit, 0) << strCommand << "\n" << r.strOut;
    }
    std::string Q() const { return zxtest::ShellQuote(m_img.string()); }

    std::filesystem::path m_img;
};

TEST_F(WindowsVersionOnPartition, ReadFromTheNtdllOfItsWindowsFolder)
{
    struct Row {
        const char* pszWhat;
        int64_t nStart;
        int nResult;
        uint32_t nMajor, nMinor;
        int bWin8;
        const char* pszCheck;  // the check line of a failure
    } rows[] = {
        {"Windows 6.1, 32-bit, on FAT", kWvWin61, 1, 6, 1, 1, nullptr},
        {"Winnt 5.0 only", kWvWinnt50, 1, 5, 0, 0, nullptr},
        {"Windows' ntdll.dll no PE, Winnt's 5.2", kWvDamaged, 1, 5, 2, 0, nullptr},
        {"Windows 10.0, 64-bit, on NTFS", kWvNtfs10, 1, 10, 0, 1, nullptr},
        {"no Windows", kWvEmpty, 0, 0, 0, 0, "GetSysVerFromPEFile(Maj, Min, tcsPath) return code"},
        {"no file system", kWvRaw, 0, 0, 0, 0, "HELP::MapDevice(tcsDev, tcsSym, MAX_PATH) return code"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszWhat);
        IPart* pPart = LastPart(0, row.nStart);
        ASSERT_NE(pPart, nullptr);
        m_log.Clear();
        uint32_t nMajor = 77, nMinor = 77;
        EXPECT_EQ(GetSysVerOnPart(&nMajor, &nMinor, pPart), row.nResult) << LogText();
        if (row.nResult) {
            EXPECT_EQ(nMajor, row.nMajor);
            EXPECT_EQ(nMinor, row.nMinor);
        } else {
            EXPECT_EQ(nMajor, 77u);
            EXPECT_EQ(m_log.Count(row.pszCheck), 1u);
        }
        EXPECT_EQ(IsWin8OnPart(pPart), row.bWin8);
        EXPECT_EQ(IsWin8(&m_op, pPart), row.bWin8);
        if (!row.nResult) {
            EXPECT_GE(m_log.Count("GetSysVerFromPEFile(Maj, Min, DiskIndex, StartSec) return code"), 2u);
        }
    }
    // Reading changed nothing on the disk, and a volume that takes no write
    // (as a hibernated Windows' volume takes none) still gives its version.
    EXPECT_EQ(PlatGetWriteCount(0), 0u);
    uint32_t nMajor = 0, nMinor = 0;
    PlatInjectFault(0, kWvNtfs10, kWvSize, PlatFaultWriteError);
    EXPECT_EQ(GetSysVerOnPart(&nMajor, &nMinor, LastPart(0, kWvNtfs10)), 1) << LogText();
    PlatClearFaults();
    EXPECT_EQ(nMajor, 10u);
    EXPECT_EQ(GetSysVerOnPart(&nMajor, &nMinor, nullptr), 0);
}

}  // namespace
