// The boot-time runner on a running Windows that image mode puts on the image
// disks: a Windows volume that cannot be read is "cannot tell", never "no
// queue". The volume is a FAT image made by sgdisk, mkfs.fat and mtools.
#include <gtest/gtest.h>

#include <functional>

#include "console/bootrun.h"
#include "contest.h"
#include "diskimage.h"
#include "handofftest.h"
#include "platform/image/imagedisks.h"
#include "runningwindows.h"
#include "testenv.h"
#include "toolrun.h"

namespace {

constexpr int64_t kBriWinStart = 2048;
constexpr int64_t kBriWinSectors = 32768;

class ImageWindowsRunner : public testing::Test {
protected:
    // The image: one GPT partition holding a FAT volume with a Windows folder.
    void SetUp() override
    {
        m_img = m_dir / "win.img";
        zxtest::MakeImage(m_img, 512, 40960);
        zxtest::WriteGpt(m_img, 512, 40960,
                         {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", kBriWinStart, kBriWinStart + kBriWinSectors - 1,
                           "WIN"}},
                         "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
        Tool("mkfs.fat -F 16 --offset " + std::to_string(kBriWinStart) + " " + Q() + " " +
             std::to_string(kBriWinSectors / 2));
        Tool("mmd " + Mt() + " ::/Windows");
        m_clean.Take(m_img);
    }
    void Tool(const std::string& strCommand)
    {
        const zxtest::ToolResult r = zxtest::RunTool(strCommand);
        ASSERT_EQ(r.nExit, 0) << strCommand << "\n" << r.strOut;
    }
    void PutHandoff()
    {
        const auto file = m_dir / "kvzx.ini";
        handofftest::WriteAscii(file, "Pointer=1;\r\nDiskIndex=0;PartitionCount=1;DiskSign=00000000;\r\n\r\n"
                                      "Operation=6;DiskIndex=0;StartSector=2048;\r\n");
        Tool("mcopy " + Mt() + zxtest::ShellQuote(file.string()) + " ::/Windows/kvzx.ini");
    }
    std::string Q() const { return zxtest::ShellQuote(m_img.string()); }
    std::string Mt() const { return "-i " + Q() + "@@1M "; }

    zxtest::TempDir m_dir;
    std::filesystem::path m_img;
    zxtest::SparseSnapshot m_clean;
    KeyLang m_lang;
    zxtest::LogCapture m_log;
    ConCapture m_out;
    handofftest::MemBootExecute m_store;
};

TEST_F(ImageWindowsRunner, AWindowsFolderThatCannotBeReadKeepsTheQueue)
{
    const struct {
        const char* pszName;
        bool bHandoff;
        std::function<void(const std::filesystem::path&)> damage;  // on the image, before the run
        int64_t nFaultSector;                                     // a read error there; -1: none
        BootRunResult result;
        const wchar_t* pszSaid;
    } kCases[] = {
        {"a readable volume without a queue", false, nullptr, -1, BootRun_Done, L"There is no carried-over queue."},
        {"its boot sector cannot be read", true, nullptr, kBriWinStart, BootRun_Refused, L"cannot be told"},
        {"its FAT cannot be read", true, nullptr, kBriWinStart + 4, BootRun_Refused, L"cannot be told"},
        {"its boot sector is gone",
         true,
         [](const std::filesystem::path& img) {
             zxtest::WriteSector(img, 512, kBriWinStart, std::vector<uint8_t>(512, 0));
         },
         -1, BootRun_Refused, L"cannot be told"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        m_clean.Restore(m_img);
        if (c.bHandoff)
            PutHandoff();
        if (c.damage)
            c.damage(m_img);
        zxtest::SparseSnapshot before;
        before.Take(m_img);
        m_store.Set({L"kvzx", L"autocheck autochk *"});
        m_out.Clear();
        zxtest::ImageDiskList list(zxtest::DiskEntry(m_img));
        zxtest::RunningWindowsOnImages system(L"disk:0:part:1");
        if (c.nFaultSector >= 0)
            PlatInjectFault(0, c.nFaultSector, 1, PlatFaultReadError);
        int32_t nRun = 0;
        EXPECT_EQ(RunBootTimeQueue(-1, &nRun), c.result) << m_out.Text();
        EXPECT_NE(m_out.Text().find(c.pszSaid), std::wstring::npos) << m_out.Text();
        EXPECT_EQ(nRun, 0);
        if (c.result == BootRun_Refused) {
            EXPECT_EQ(m_store.List(), (std::vector<std::wstring>{L"kvzx", L"autocheck autochk *"}))
                << "the entry stays with the queue";
            EXPECT_EQ(PlatGetWriteCount(0), 0u);
            PlatClearFaults();
            EXPECT_TRUE(before.SameAs(m_img)) << "nothing on the disk changed";
        } else {
            EXPECT_EQ(m_store.List(), (std::vector<std::wstring>{L"autocheck autochk *"}));
        }
    }
}

}  // namespace
