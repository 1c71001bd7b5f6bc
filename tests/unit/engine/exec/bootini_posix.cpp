// boot.ini on a FAT system partition of an image disk follows a queued
// operation that renumbers the disk's partitions: the disk made by sfdisk,
// the volume by mkfs.fat, boot.ini put in and read back by mtools, the
// volume judged by fsck.fat; nothing is mounted.
#include <gtest/gtest.h>

#include <fstream>

#include "exectest.h"
#include "toolrun.h"

using namespace exectest;

namespace {

constexpr int64_t kIniFrontStart = 2048;
constexpr int64_t kIniFrontSize = 40960;
constexpr int64_t kIniSysStart = 43008;
constexpr int64_t kIniSysSize = 65536;

const char* const kIniOld =
    "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS\r\n"
    "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(2)\\WINDOWS=\"XP\" /fastdetect\r\n"
    "signature(5eed1234)disk(0)rdisk(0)partition(2)\\WINDOWS=\"XP by signature\"\r\n"
    "multi(0)disk(0)rdisk(1)partition(2)\\WINNT=\"2000 on the second disk\"\r\n";

class BootIniFollows : public ExecFixture {
protected:
    std::string Mtools(const std::string& strTool, const std::string& strArgs)
    {
        zxtest::ToolResult r = zxtest::RunTool(strTool + " -i " + zxtest::ShellQuote(m_img.string()) + "@@" +
                                               std::to_string(kIniSysStart * 512) + " " + strArgs);
        EXPECT_EQ(r.nExit, 0) << strTool << ": " << r.strOut;
        return r.strOut;
    }
    // A data partition in slot 1 and the active FAT16 system partition
    // holding boot.ini in slot 2.
    void MakeDisk()
    {
        m_img = NewImage(131072);
        const std::string strImg = zxtest::ShellQuote(m_img.string());
        zxtest::ToolResult r = zxtest::RunTool(
            "printf 'label: dos\\nlabel-id: 0x5eed1234\\nstart=" + std::to_string(kIniFrontStart) +
            ", size=" + std::to_string(kIniFrontSize) + ", type=c\\nstart=" + std::to_string(kIniSysStart) +
            ", size=" + std::to_string(kIniSysSize) + ", type=6, bootable\\n' | sfdisk --no-reread " + strImg);
        ASSERT_EQ(r.nExit, 0) << r.strOut;
        r = zxtest::RunTool("mkfs.fat -F 16 -n SYSTEM --offset " + std::to_string(kIniSysStart) + " " + strImg +
                            " " + std::to_string(kIniSysSize / 2));
        ASSERT_EQ(r.nExit, 0) << r.strOut;
        const std::filesystem::path ini = m_dir.Path() / "boot.ini";
        std::ofstream(ini, std::ios::binary) << kIniOld;
        Mtools("mcopy", zxtest::ShellQuote(ini.string()) + " ::/boot.ini");
        Load();
    }
    std::string BootIni() { return Mtools("mtype", "::/boot.ini"); }
    void ExpectFatSound()
    {
        zxtest::ToolResult r = zxtest::RunTool("fsck.fat -n " + zxtest::ShellQuote(m_img.string()) + " --offset " +
                                               std::to_string(kIniSysStart));
        if (r.nExit != 0)  // older dosfstools take no offset: judge a copy of the partition
            r = zxtest::CopyBytes(m_img.string(), static_cast<uint64_t>(kIniSysStart) * 512,
                                  (m_dir.Path() / "sys.img").string(), 0, static_cast<uint64_t>(kIniSysSize) * 512,
                                  zxtest::CopyTo::Fresh)
                    ? zxtest::RunTool("fsck.fat -n " + zxtest::ShellQuote((m_dir.Path() / "sys.img").string()))
                    : zxtest::ToolResult{"the partition could not be copied out", -1};
        EXPECT_EQ(r.nExit, 0) << r.strOut;
    }

    std::string LogText()
    {
        std::string str;
        for (const std::string& strLine : m_log.Lines())
            str += "\n" + strLine;
        return str;
    }

    std::filesystem::path m_img;
};

// Deleting the partition in front makes the system partition number 1: the
// lines naming this disk's partition 2 follow, in both ARC forms; the line of
// another disk stays.
TEST_F(BootIniFollows, DeleteInFrontRenumbersTheSystemPartition)
{
    MakeDisk();
    ASSERT_EQ(m_op.Delete(0, kIniFrontStart, 0, 0, 0), 1);
    CProgress progress;
    ASSERT_EQ(m_op.Execute(&progress), 1) << "error " << progress.GetErrorCode() << LogText();
    EXPECT_EQ(BootIni(),
              "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
              "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\" /fastdetect\r\n"
              "signature(5eed1234)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP by signature\"\r\n"
              "multi(0)disk(0)rdisk(1)partition(2)\\WINNT=\"2000 on the second disk\"\r\n");
    ExpectFatSound();
}

// A system partition that refuses the write: the operation fails with the
// rewrite's error code and the old boot.ini stays.
TEST_F(BootIniFollows, FailedRewriteFailsTheOperationAndKeepsTheOldFile)
{
    MakeDisk();
    ASSERT_EQ(m_op.Delete(0, kIniFrontStart, 0, 0, 0), 1);
    PlatInjectFault(0, kIniSysStart, kIniSysSize, PlatFaultWriteError);
    CProgress progress;
    EXPECT_EQ(m_op.Execute(&progress), 0);
    EXPECT_EQ(progress.GetErrorCode(), 17);
    PlatClearFaults();
    EXPECT_EQ(BootIni(), kIniOld);
    ExpectFatSound();
}

// Nothing renumbered (a partition added behind the system partition): boot.ini
// is not written.
TEST_F(BootIniFollows, NoRenumberingLeavesBootIniAlone)
{
    MakeDisk();
    ASSERT_NE(QueueCreate(0, kIniSysStart + kIniSysSize, 16384, FSys_Unformatted, nullptr), 0);
    PlatInjectFault(0, kIniSysStart, kIniSysSize, PlatFaultWriteError);
    CProgress progress;
    EXPECT_EQ(m_op.Execute(&progress), 1) << "error " << progress.GetErrorCode();
    PlatClearFaults();
    EXPECT_EQ(BootIni(), kIniOld);
}

}  // namespace
