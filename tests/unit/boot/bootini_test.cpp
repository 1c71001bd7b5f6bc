// boot.ini rewriting: ARC paths parsed as a table, renumberings as a table of
// golden files (in both builds, so the replace runs on Windows' own calls too).
#include "boot/bootini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "diskimage.h"
#include "testenv.h"

namespace {

TEST(BootIni, ArcPathsParsed)
{
    const struct {
        const char* pszPath;
        bool bOk;
        uint32_t nKind;
        uint32_t nSignature;
        int nDisk, nRdisk, nPartition;
    } rows[] = {
        {"multi(0)disk(0)rdisk(1)partition(2)\\", true, ARC_MULTI, 0, 0, 1, 2},
        {"Multi(0)Disk(0)RDisk(0)Partition(12)\\WINDOWS", true, ARC_MULTI, 0, 0, 0, 12},
        {"signature(1A2b3c4D)disk(3)rdisk(0)partition(1)\\", true, ARC_SIGNATURE, 0x1a2b3c4d, 3, 0, 1},
        {"scsi(1)disk(2)rdisk(0)partition(4)\\", true, ARC_SCSI, 0, 2, 0, 4},
        {"multi(0)disk()rdisk(0)partition(1)\\", true, ARC_MULTI, 0, 0, 0, 1},
        {"C:\\CMDCONS\\BOOTSECT.DAT", false, 0, 0, 0, 0, 0},
        {"multi(x)disk(0)rdisk(0)partition(1)\\", false, 0, 0, 0, 0, 0},
        {"multi(0)disk(0)rdisk(0)partition(256)\\", false, 0, 0, 0, 0, 0},
        {"multi(0)disk(0)rdisk(0)partition(1", false, 0, 0, 0, 0, 0},
        {"signature(123456789)disk(0)rdisk(0)partition(1)\\", false, 0, 0, 0, 0, 0},
        {"multi(0)disk(0)partition(1)\\", false, 0, 0, 0, 0, 0},
    };
    for (const auto& r : rows) {
        ArcPath arc;
        ASSERT_EQ(r.bOk, AnalyseArcInfo(r.pszPath, &arc)) << r.pszPath;
        if (!r.bOk)
            continue;
        EXPECT_EQ(r.nKind, arc.nKind) << r.pszPath;
        EXPECT_EQ(r.nSignature, arc.nSignature) << r.pszPath;
        EXPECT_EQ(r.nDisk, arc.nDisk) << r.pszPath;
        EXPECT_EQ(r.nRdisk, arc.nRdisk) << r.pszPath;
        EXPECT_EQ(r.nPartition, arc.nPartition) << r.pszPath;
    }
    ArcPath multi;
    ASSERT_TRUE(AnalyseArcInfo("multi(0)disk(0)rdisk(1)partition(2)\\", &multi));
    EXPECT_EQ("multi(0)disk(0)rdisk(1)partition(5)", ArcText(multi, 0x1234, 5));
    ArcPath sig;
    ASSERT_TRUE(AnalyseArcInfo("signature(0000abcd)disk(2)rdisk(0)partition(1)\\", &sig));
    EXPECT_EQ("signature(00001234)disk(2)rdisk(0)partition(3)", ArcText(sig, 0x1234, 3));
    EXPECT_EQ("", ArcText(ArcPath {}, 0, 1));
}

const char* const XP_BOOT_INI =
    "[boot loader]\r\n"
    "timeout=30\r\n"
    "default=multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS\r\n"
    "[operating systems]\r\n"
    "multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS=\"Microsoft Windows XP Professional\" /fastdetect\r\n"
    "Multi(0)Disk(0)RDisk(0)Partition(2)\\WINDOWS=\"XP safe\" /SAFEBOOT:MINIMAL\r\n"
    "multi(0)disk(0)rdisk(0)partition(3)\\WINNT=\"Windows 2000\"\r\n"
    "signature(1a2b3c4d)disk(1)rdisk(0)partition(1)\\WINDOWS=\"XP on disk 1\"\r\n"
    "C:\\CMDCONS\\BOOTSECT.DAT=\"Recovery Console\" /cmdcons";

BootIniChange Multi(uint32_t nOld, uint32_t nNew, uint8_t nRdisk = 0)
{
    BootIniChange c;
    c.arc.nKind = ARC_MULTI;
    c.arc.nRdisk = nRdisk;
    c.nOldNumber = nOld;
    c.nNewNumber = nNew;
    return c;
}

TEST(BootIni, RenumberingsAsGoldenFiles)
{
    BootIniChange sig;
    sig.arc.nKind = ARC_SIGNATURE;
    sig.arc.nDisk = 1;
    sig.nOldSignature = 0x1a2b3c4d;
    sig.nNewSignature = 0x99887766;
    sig.nOldNumber = 1;
    sig.nNewNumber = 2;
    const std::string strLong = std::string(5000, 'x') + " multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS=\"long\"\r\n";
    const struct {
        const char* pszCase;
        std::string strBefore;
        std::vector<BootIniChange> changes;
        std::string strAfter;  // empty: the file is not written
    } rows[] = {
        {"a partition made ahead of Windows: the entry, its twin and default= follow",
         XP_BOOT_INI,
         {Multi(2, 3)},
         "[boot loader]\r\ntimeout=30\r\n"
         "default=multi(0)disk(0)rdisk(0)partition(3)\\WINDOWS\r\n"
         "[operating systems]\r\n"
         "multi(0)disk(0)rdisk(0)partition(3)\\WINDOWS=\"Microsoft Windows XP Professional\" /fastdetect\r\n"
         "multi(0)disk(0)rdisk(0)partition(3)\\WINDOWS=\"XP safe\" /SAFEBOOT:MINIMAL\r\n"
         "multi(0)disk(0)rdisk(0)partition(3)\\WINNT=\"Windows 2000\"\r\n"
         "signature(1a2b3c4d)disk(1)rdisk(0)partition(1)\\WINDOWS=\"XP on disk 1\"\r\n"
         "C:\\CMDCONS\\BOOTSECT.DAT=\"Recovery Console\" /cmdcons\r\n"},
        {"2 becomes 3 and 3 becomes 4: each line moves one step",
         XP_BOOT_INI,
         {Multi(2, 3), Multi(3, 4)},
         "[boot loader]\r\ntimeout=30\r\n"
         "default=multi(0)disk(0)rdisk(0)partition(3)\\WINDOWS\r\n"
         "[operating systems]\r\n"
         "multi(0)disk(0)rdisk(0)partition(3)\\WINDOWS=\"Microsoft Windows XP Professional\" /fastdetect\r\n"
         "multi(0)disk(0)rdisk(0)partition(3)\\WINDOWS=\"XP safe\" /SAFEBOOT:MINIMAL\r\n"
         "multi(0)disk(0)rdisk(0)partition(4)\\WINNT=\"Windows 2000\"\r\n"
         "signature(1a2b3c4d)disk(1)rdisk(0)partition(1)\\WINDOWS=\"XP on disk 1\"\r\n"
         "C:\\CMDCONS\\BOOTSECT.DAT=\"Recovery Console\" /cmdcons\r\n"},
        {"partition 1 deleted: 2 and 3 move down",
         XP_BOOT_INI,
         {Multi(2, 1), Multi(3, 2)},
         "[boot loader]\r\ntimeout=30\r\n"
         "default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
         "[operating systems]\r\n"
         "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP Professional\" /fastdetect\r\n"
         "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP safe\" /SAFEBOOT:MINIMAL\r\n"
         "multi(0)disk(0)rdisk(0)partition(2)\\WINNT=\"Windows 2000\"\r\n"
         "signature(1a2b3c4d)disk(1)rdisk(0)partition(1)\\WINDOWS=\"XP on disk 1\"\r\n"
         "C:\\CMDCONS\\BOOTSECT.DAT=\"Recovery Console\" /cmdcons\r\n"},
        {"the signature form follows the number and the new signature",
         XP_BOOT_INI,
         {sig},
         "[boot loader]\r\ntimeout=30\r\n"
         "default=multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS\r\n"
         "[operating systems]\r\n"
         "multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS=\"Microsoft Windows XP Professional\" /fastdetect\r\n"
         "Multi(0)Disk(0)RDisk(0)Partition(2)\\WINDOWS=\"XP safe\" /SAFEBOOT:MINIMAL\r\n"
         "multi(0)disk(0)rdisk(0)partition(3)\\WINNT=\"Windows 2000\"\r\n"
         "signature(99887766)disk(1)rdisk(0)partition(2)\\WINDOWS=\"XP on disk 1\"\r\n"
         "C:\\CMDCONS\\BOOTSECT.DAT=\"Recovery Console\" /cmdcons\r\n"},
        {"no line names the partition: not written", XP_BOOT_INI, {Multi(2, 3, 1)}, ""},
        {"a line longer than 4096 bytes stays one line", "[operating systems]\n" + strLong, {Multi(2, 7)},
         "[operating systems]\r\n" + std::string(5000, 'x') + " multi(0)disk(0)rdisk(0)partition(7)\\WINDOWS=\"long\"\r\n"},
    };
    for (const auto& r : rows) {
        zxtest::TempDir dir;
        const auto path = dir / "boot.ini";
        std::ofstream(path, std::ios::binary) << r.strBefore;
        // boot.ini is read-only (and hidden) on a real system; the rewrite keeps that.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
        CBootIni ini(zxtest::NativePath(path));
        EXPECT_EQ(1, ini.UpdateBootIni(r.changes)) << r.pszCase;
        EXPECT_EQ(r.strAfter.empty() ? r.strBefore : r.strAfter, zxtest::ReadWholeFile(path)) << r.pszCase;
        EXPECT_EQ(std::filesystem::perms::none,
                  std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write)
            << r.pszCase;
        // Nothing is left beside it.
        EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()))
            << r.pszCase;
        std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
}

TEST(BootIni, PresenceOfAnEntry)
{
    zxtest::TempDir dir;
    const auto path = dir / "boot.ini";
    std::ofstream(path, std::ios::binary) << XP_BOOT_INI;
    CBootIni ini(zxtest::NativePath(path));
    ArcPath arc;
    ASSERT_TRUE(AnalyseArcInfo("multi(0)disk(0)rdisk(0)partition(1)\\", &arc));
    EXPECT_EQ(1, ini.IsExistArcItem(arc, 0, 2));
    EXPECT_EQ(1, ini.IsExistArcItem(arc, 0, 3));
    EXPECT_EQ(0, ini.IsExistArcItem(arc, 0, 4));
    CBootIni missing(zxtest::NativePath(dir / "none.ini"));
    EXPECT_EQ(0, missing.IsExistArcItem(arc, 0, 2));
    EXPECT_EQ(0, missing.UpdateBootIni({Multi(2, 3)}));
    EXPECT_EQ(1, missing.UpdateBootIni({}));
}

}  // namespace
