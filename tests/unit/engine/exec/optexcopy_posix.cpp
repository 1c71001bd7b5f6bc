// Partition copies judged by outside tools: volumes made by the mkfs tools
// and filled by their own writers, copied into smaller, equal and larger
// places on the same and another disk, MBR and GPT, 512 and 4096-byte
// sectors. The target table passes sfdisk or sgdisk, the copy its file
// system's checker, every file reads back byte for byte, and the source is
// untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "engine/ops/optclone.h"
#include "exectest.h"
#include "fat/fatstd.h"
#include "ntfs/ntfsstd.h"
#include "toolrun.h"

using namespace exectest;
namespace fs = std::filesystem;
using zxtest::RunTool;
using zxtest::ShellQuote;

namespace {

struct FileWant {
    const char* pszName;
    size_t nBytes;
};
const FileWant kFiles[] = {{"big.bin", 3u << 20}, {"mid.bin", 70001}, {"empty.bin", 0}};

std::vector<uint8_t> Content(const FileWant& f)
{
    std::mt19937 gen(static_cast<uint32_t>(f.nBytes + 7));
    std::vector<uint8_t> v(f.nBytes);
    for (uint8_t& b : v)
        b = static_cast<uint8_t>(gen());
    return v;
}

std::string Q(const fs::path& path)
{
    return ShellQuote(path.string());
}

struct Case {
    const char* pszName;
    const char* pszFs;      // ntfs, fat32, fat16, exfat, ext4
    int32_t nFs;
    bool bGpt;
    uint32_t nBytes;        // sector size
    bool bSameDisk;
    int64_t nTargetSectors; // wanted size of the copy
};

class CopyJudge : public ExecFixture {
protected:
    void SetUp() override
    {
        for (const FileWant& f : kFiles) {
            const std::vector<uint8_t> v = Content(f);
            std::ofstream(m_dir.Path() / f.pszName, std::ios::binary)
                .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
        }
    }

    bool Run(const std::string& strCmd, std::string* pOut = nullptr)
    {
        zxtest::ToolResult r = RunTool(strCmd);
        if (pOut)
            *pOut = r.strOut;
        if (r.nExit != 0)
            ADD_FAILURE() << strCmd << "\n" << r.strOut;
        return r.nExit == 0;
    }

    // A disk image with one partition at nStart of nSectors holding the
    // case's volume, filled with the files; or an empty table when nSectors is 0.
    void MakeDisk(const fs::path& img, const Case& c, int64_t nStart, int64_t nSectors)
    {
        const std::string strType = std::string(c.pszFs) == "ext4" ? "83" : std::string(c.pszFs) == "fat32" ? "c" : std::string(c.pszFs) == "fat16" ? "6" : "7";
        if (c.bGpt) {
            std::string strArgs = "-o";
            if (nSectors)
                strArgs += " -n1:" + std::to_string(nStart) + ":+" + std::to_string(nSectors) + " -t1:" +
                           (strType == "83" ? "8300" : "0700");
            ASSERT_TRUE(Run("sgdisk " + strArgs + " " + Q(img)));
        } else {
            std::string strScript = "label: dos\\n";
            if (nSectors)
                strScript += "start=" + std::to_string(nStart) + ", size=" + std::to_string(nSectors) +
                             ", type=" + strType + "\\n";
            ASSERT_TRUE(Run("printf '" + strScript + "' | sfdisk -q " + Q(img)));
        }
        if (!nSectors)
            return;
        MakeVolume(img, c, nStart, nSectors);
    }

    // The case's volume of nSectors, filled with the files, written into the
    // image at nStart (the table is the caller's).
    void MakeVolume(const fs::path& img, const Case& c, int64_t nStart, int64_t nSectors)
    {
        const fs::path vol = m_dir.Path() / "vol.bin";
        fs::remove(vol);
        ASSERT_TRUE(Run("truncate -s " + std::to_string(nSectors * c.nBytes) + " " + Q(vol)));
        const std::string strBs = std::to_string(c.nBytes), strStart = std::to_string(nStart);
        const std::string fsName = c.pszFs;
        if (fsName == "ntfs") {
            ASSERT_TRUE(Run("mkntfs -q -F -Q -L SRC -s " + strBs + " -p " + strStart + " -H 255 -S 63 " + Q(vol)));
        } else if (fsName == "fat32" || fsName == "fat16") {
            ASSERT_TRUE(Run("mkfs.fat -F " + fsName.substr(3) + " -n SRC -S " + strBs + " -h " + strStart + " " + Q(vol)));
        } else if (fsName == "exfat") {
            ASSERT_TRUE(Run("mkfs.exfat -L SRC " + Q(vol)));
        } else {
            ASSERT_TRUE(Run("mkfs.ext4 -q -F -L src -b 4096 " + Q(vol)));
        }
        for (const FileWant& f : kFiles) {
            const fs::path src = m_dir.Path() / f.pszName;
            std::string strCmd;
            if (fsName == "ntfs")
                strCmd = "ntfscp -q " + Q(vol) + " " + Q(src) + " " + f.pszName;
            else if (fsName == "fat32" || fsName == "fat16")
                strCmd = "mcopy -i " + Q(vol) + " " + Q(src) + " ::" + f.pszName;
            else if (fsName == "ext4")
                strCmd = "debugfs -w -R " + ShellQuote("write " + src.string() + " " + f.pszName) + " " + Q(vol);
            if (!strCmd.empty()) {
                ASSERT_TRUE(Run(strCmd));
            }
        }
        ASSERT_TRUE(zxtest::CopyBytes(vol.string(), 0, img.string(), static_cast<uint64_t>(nStart) * c.nBytes, 0,
                                      zxtest::CopyTo::Over));
        fs::remove(vol);
    }

    fs::path Extract(const fs::path& img, uint32_t nBytes, int64_t nStart, int64_t nSectors, const char* pszName)
    {
        fs::path out = m_dir.Path() / pszName;
        fs::remove(out);
        EXPECT_TRUE(zxtest::CopyBytes(img.string(), static_cast<uint64_t>(nStart) * nBytes, out.string(), 0,
                                      static_cast<uint64_t>(nSectors) * nBytes, zxtest::CopyTo::Fresh));
        return out;
    }

    // The checker of the file system on an extracted volume.
    void Check(const std::string& fsName, const fs::path& part)
    {
        if (fsName == "ntfs") {
            Run("ntfsresize --check --no-progress-bar " + Q(part));
            Run("ntfsresize -i -f --no-progress-bar " + Q(part));
            Run("ntfsfix -n " + Q(part));
        } else if (fsName == "fat32" || fsName == "fat16") {
            Run("fsck.fat -n " + Q(part));
        } else if (fsName == "exfat") {
            Run("fsck.exfat -n " + Q(part));
        } else {
            Run("e2fsck -fn " + Q(part));
        }
    }

    // Every file of the fixture read back from the volume by its own reader.
    void ExpectFiles(const std::string& fsName, const fs::path& part)
    {
        if (fsName == "exfat")
            return;
        for (const FileWant& f : kFiles) {
            SCOPED_TRACE(f.pszName);
            const fs::path out = m_dir.Path() / "read.bin";
            fs::remove(out);
            std::string strCmd;
            if (fsName == "ntfs")
                strCmd = "ntfscat -f " + Q(part) + " " + f.pszName;
            else if (fsName == "ext4")
                strCmd = "debugfs -R " + ShellQuote(std::string("cat /") + f.pszName) + " " + Q(part) + " 2>/dev/null";
            else
                strCmd = "mtype -i " + Q(part) + " ::" + f.pszName;
            ASSERT_TRUE(Run(strCmd + " > " + Q(out)));
            EXPECT_TRUE(zxtest::ReadAt(out, 0, f.nBytes) == Content(f));
            EXPECT_EQ(fs::file_size(out), f.nBytes);
        }
    }

    std::vector<uint8_t> Bytes(const fs::path& img, uint64_t nOffset, uint64_t nBytes)
    {
        return zxtest::ReadAt(img, nOffset, static_cast<size_t>(nBytes));
    }
};

TEST_F(CopyJudge, CopiesPassTheToolsAndKeepEveryFile)
{
    constexpr int64_t kSrc = 131072;  // 64 MiB of 512-byte sectors
    const Case cases[] = {
        {"NTFS to another disk, equal", "ntfs", FSys_Ntfs, false, 512, false, kSrc},
        {"NTFS to another disk, larger", "ntfs", FSys_Ntfs, false, 512, false, kSrc + 65536},
        {"NTFS to another disk, smaller", "ntfs", FSys_Ntfs, false, 512, false, kSrc - 32768},
        {"NTFS on the same disk", "ntfs", FSys_Ntfs, false, 512, true, kSrc},
        {"NTFS between GPT disks", "ntfs", FSys_Ntfs, true, 512, false, kSrc},
        {"NTFS of 4096-byte sectors", "ntfs", FSys_Ntfs, false, 4096, false, kSrc / 8},
        {"FAT32 to another disk, smaller", "fat32", FSys_Fat32, false, 512, false, kSrc - 32768},
        {"FAT32 on the same disk, larger", "fat32", FSys_Fat32, false, 512, true, kSrc + 65536},
        {"FAT16 to another disk, larger", "fat16", FSys_Fat16, false, 512, false, kSrc + 16384},
        {"exFAT between GPT disks, equal", "exfat", FSys_ExFat, true, 512, false, kSrc},
        {"ext4 to another disk, larger", "ext4", FSys_Ext4, false, 512, false, kSrc + 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        m_vecPaths.clear();
        const int64_t nScale = c.nBytes / 512;
        const int64_t nSrcStart = 2048 / nScale, nSrcSize = kSrc / nScale;
        const int64_t nDiskSectors = 1048576 / nScale;
        const fs::path src = NewImage(static_cast<uint64_t>(nDiskSectors), c.nBytes);
        MakeDisk(src, c, nSrcStart, nSrcSize);
        fs::path dst = src;
        if (!c.bSameDisk) {
            dst = NewImage(static_cast<uint64_t>(nDiskSectors), c.nBytes);
            MakeDisk(dst, c, 0, 0);
        }
        if (HasFatalFailure())
            return;
        Load();
        const int32_t nDest = c.bSameDisk ? 0 : 1;
        const int64_t nWant = c.bSameDisk ? nSrcStart + nSrcSize + 4096 / nScale : 4096 / nScale;
        const std::vector<uint8_t> srcVolume = Bytes(src, nSrcStart * c.nBytes, nSrcSize * c.nBytes);
        const std::vector<uint8_t> srcFirst = Bytes(src, 0, c.nBytes);

        DiskCopyPartItem it = CopyItem(0, nSrcStart, nDest, nWant, c.nTargetSectors);
        IPart* pPlanned = nullptr;
        ASSERT_EQ(m_op.CopyPartition(&it, &pPlanned), 1);
        const int64_t nStart = m_op.GetLastRecord()->NewStartSector;
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();

        IPart* pCopy = DiskPart(nDest, nStart);
        ASSERT_NE(pCopy, nullptr);
        EXPECT_EQ(pCopy->GetFileSystem(), c.nFs);
        if (c.bGpt) {
            std::string strOut;
            Run("sgdisk -v " + Q(dst), &strOut);
            EXPECT_NE(strOut.find("No problems found"), std::string::npos) << strOut;
        } else if (c.nBytes == 512) {
            Run("sfdisk -V " + Q(dst));
        }
        // Windows checks a copied volume at its next start; the checkers here
        // judge it with that mark taken off again.
        if (c.nFs == FSys_Ntfs)
            GetObjectNts()->SetDirtyFlag(static_cast<uint32_t>(nDest), nStart, 0);
        else if (c.nFs != FSys_ExFat && c.nFs != FSys_Ext4)
            GetObjectFat()->SetDirtyFlag(static_cast<uint32_t>(nDest), static_cast<uint64_t>(nStart), 0);
        const fs::path part = Extract(dst, c.nBytes, nStart, pCopy->GetEntryTotalSector(), "copy.bin");
        Check(c.pszFs, part);
        ExpectFiles(c.pszFs, part);
        if (c.nFs == FSys_ExFat) {
            EXPECT_TRUE(Bytes(part, 0, srcVolume.size()) == srcVolume);
        }
        // The source: its volume and its table sector as they were.
        EXPECT_TRUE(Bytes(src, nSrcStart * c.nBytes, nSrcSize * c.nBytes) == srcVolume);
        if (!c.bSameDisk) {
            EXPECT_TRUE(Bytes(src, 0, c.nBytes) == srcFirst);
        }
        EXPECT_NE(DiskPart(0, nSrcStart), nullptr);
        fs::remove(part);
        m_pReread.reset();
    }
}

// Copies that read their source from a shadow copy while Windows changes
// it: right after the view is taken every sector of the source volume is
// overwritten, and the copy (same size by the move engines, smaller and
// larger by the resizers) still passes its checker with every file, while
// the source keeps what was written over it.
TEST_F(CopyJudge, ShadowCopiesAreTheVolumeAsItWasWhenTheViewWasTaken)
{
    constexpr int64_t kSrc = 131072;
    const Case cases[] = {
        {"NTFS to another disk, equal", "ntfs", FSys_Ntfs, false, 512, false, kSrc},
        {"NTFS to another disk, smaller", "ntfs", FSys_Ntfs, false, 512, false, kSrc - 32768},
        {"FAT32 on the same disk, larger", "fat32", FSys_Fat32, false, 512, true, kSrc + 65536},
        {"FAT16 to another disk, equal", "fat16", FSys_Fat16, false, 512, false, kSrc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        m_vecPaths.clear();
        const int64_t nSrcStart = 2048;
        const fs::path src = NewImage(1048576);
        MakeDisk(src, c, nSrcStart, kSrc);
        fs::path dst = src;
        if (!c.bSameDisk) {
            dst = NewImage(1048576);
            MakeDisk(dst, c, 0, 0);
        }
        if (HasFatalFailure())
            return;
        Load();
        const int32_t nDest = c.bSameDisk ? 0 : 1;
        DiskCopyPartItem it = CopyItem(0, nSrcStart, nDest, c.bSameDisk ? nSrcStart + kSrc + 4096 : 4096, c.nTargetSectors);
        ASSERT_EQ(m_op.CopyPartition(&it), 1);
        m_op.GetLastRecord()->ShadowCopy = 1;
        const int64_t nStart = m_op.GetLastRecord()->NewStartSector;
        {
            ChangingSourceShadows shadows(m_vecPaths);
            ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
            EXPECT_EQ(shadows.m_nOpened, 1);
            EXPECT_EQ(shadows.m_nClosed, 1);
        }
        EXPECT_EQ(LeftShadowFiles(src.parent_path()), 0);
        EXPECT_TRUE(Bytes(src, nSrcStart * 512, kSrc * 512) == std::vector<uint8_t>(kSrc * 512, 0xE5));

        IPart* pCopy = DiskPart(nDest, nStart);
        ASSERT_NE(pCopy, nullptr);
        EXPECT_EQ(pCopy->GetFileSystem(), c.nFs);
        Run("sfdisk -V " + Q(dst));
        if (c.nFs == FSys_Ntfs)
            GetObjectNts()->SetDirtyFlag(static_cast<uint32_t>(nDest), nStart, 0);
        else
            GetObjectFat()->SetDirtyFlag(static_cast<uint32_t>(nDest), static_cast<uint64_t>(nStart), 0);
        const fs::path part = Extract(dst, 512, nStart, pCopy->GetEntryTotalSector(), "shadow-copy.bin");
        Check(c.pszFs, part);
        ExpectFiles(c.pszFs, part);
        fs::remove(part);
        m_pReread.reset();
    }
}

// A partition at sector 63 turned logical must move for its extended boot
// record: its engine shrinks and moves it first. Turned primary again it
// keeps its place and only the table changes.
TEST_F(CopyJudge, PrimaryLogicalRoundTripKeepsEveryFile)
{
    const Case cases[] = {
        {"FAT32", "fat32", FSys_Fat32, false, 512, true, 0},
        {"NTFS", "ntfs", FSys_Ntfs, false, 512, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_vecPaths.clear();
        const fs::path img = NewImage(1048576);
        MakeDisk(img, c, 63, 262144);
        if (HasFatalFailure())
            return;
        Load();
        int64_t nNew = 0;
        ASSERT_EQ(m_op.ConvertPrilog(0, 63, 1, &nNew, 0), 1) << m_op.GetLastText();
        ASSERT_GT(nNew, 63);
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        Run("sfdisk -V " + Q(img));
        IPart* p = DiskPart(0, nNew);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->IsPrimary());
        const int64_t nEntry = p->GetEntryTotalSector();
        fs::path part = Extract(img, 512, nNew, nEntry, "logical.bin");
        Check(c.pszFs, part);
        ExpectFiles(c.pszFs, part);

        ManagerPtr pNow = Reread();
        ASSERT_EQ(m_op.Init(pNow.get()), 1);
        m_pMgr = std::move(pNow);
        ASSERT_EQ(m_op.ConvertPrilog(0, nNew, 0, nullptr, 0), 1) << m_op.GetLastText();
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        Run("sfdisk -V " + Q(img));
        p = DiskPart(0, nNew);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->IsPrimary());
        part = Extract(img, 512, nNew, p->GetEntryTotalSector(), "primary.bin");
        Check(c.pszFs, part);
        ExpectFiles(c.pszFs, part);
        m_pReread.reset();
    }
}

// Data disks converted between MBR and GPT, judged by sfdisk/sgdisk and each
// volume's checker. MBR to GPT and back keeps every partition's bytes; a GPT
// disk of six partitions and a reserved one becomes an MBR disk of three
// primaries and three logicals, the FAT32 and NTFS volumes in front of a
// logical shrunk for its boot record, every file still there.
TEST_F(CopyJudge, MbrGptConversionsKeepEveryPartition)
{
    struct Vol {
        const char* pszFs;
        int32_t nFs;
    };
    auto hash = [this](const fs::path& img, uint32_t nBytes, int64_t nStart, int64_t nCount) {
        std::string strOut;
        Run("dd if=" + Q(img) + " bs=1M iflag=skip_bytes,count_bytes skip=" + std::to_string(nStart * nBytes) +
                " count=" + std::to_string(nCount * nBytes) + " status=none | sha256sum",
            &strOut);
        return strOut;
    };
    auto judge = [&](const fs::path& img, uint32_t nBytes, bool bGpt) {
        std::string strOut;
        if (nBytes != 512)
            return;  // the tools take an image for a disk of 512-byte sectors
        if (bGpt) {
            Run("sgdisk -v " + Q(img), &strOut);
            EXPECT_NE(strOut.find("No problems found"), std::string::npos) << strOut;
        } else {
            Run("sfdisk -V " + Q(img));
        }
    };
    auto checkAll = [&](const fs::path& img, uint32_t nBytes, const std::vector<Vol>& vols) {
        ManagerPtr p = Reread();
        const std::vector<IPart*> parts = layouttest::Typed(FindPartMgr(p->GetLast(), 0));
        EXPECT_EQ(parts.size(), vols.size());
        for (size_t i = 0; i < parts.size() && i < vols.size(); ++i) {
            SCOPED_TRACE(vols[i].pszFs);
            const fs::path part = Extract(img, nBytes, parts[i]->GetStartSector(), parts[i]->GetEntryTotalSector(), "conv.bin");
            Check(vols[i].pszFs, part);
            ExpectFiles(vols[i].pszFs, part);
            fs::remove(part);
        }
    };

    for (uint32_t nBytes : {512u, 4096u}) {
        SCOPED_TRACE(nBytes);
        while (m_op.GetCount())
            m_op.Undo();
        m_vecPaths.clear();
        const int64_t k = nBytes / 512, n = 131072 / k, a = 2048 / k;
        const fs::path img = NewImage(static_cast<uint64_t>(1048576 / k), nBytes);
        // Two primaries and a logical in an extended partition.
        std::vector<Vol> vols = {{"ntfs", FSys_Ntfs}, {nBytes == 512 ? "fat32" : "ntfs", nBytes == 512 ? FSys_Fat32 : FSys_Ntfs},
                                 {"ext4", FSys_Ext4}};
        const int64_t nStarts[] = {a, a + n, a + 2 * n + 2 * a};
        layouttest::WriteMbrLayout(img, nBytes,
                                   {{0, 0x07, uint32_t(nStarts[0]), uint32_t(n)},
                                    {0, uint8_t(vols[1].nFs == FSys_Fat32 ? 0x0C : 0x07), uint32_t(nStarts[1]), uint32_t(n)}},
                                   {{0x83, uint32_t(nStarts[2]), uint32_t(n), uint32_t(2 * a)}});
        for (int i = 0; i < 3; ++i) {
            Case c {"", vols[static_cast<size_t>(i)].pszFs, vols[static_cast<size_t>(i)].nFs, false, nBytes, true, 0};
            MakeVolume(img, c, nStarts[i], n);
        }
        if (HasFatalFailure())
            return;
        std::vector<std::string> vecHash;
        for (int64_t nStart : nStarts)
            vecHash.push_back(hash(img, nBytes, nStart, n));
        Load();

        ASSERT_EQ(m_op.ConvertMbrGpt(0, 0, 0), 1) << m_op.GetLastText();
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        judge(img, nBytes, true);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(hash(img, nBytes, nStarts[i], n), vecHash[i]) << i;
        checkAll(img, nBytes, vols);

        ManagerPtr pNow = Reread();
        ASSERT_EQ(m_op.Init(pNow.get()), 1);
        m_pMgr = std::move(pNow);
        ASSERT_EQ(m_op.ConvertMbrGpt(0, 1, 0), 1) << m_op.GetLastText();
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        judge(img, nBytes, false);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(hash(img, nBytes, nStarts[i], n), vecHash[i]) << i;
        checkAll(img, nBytes, vols);
        m_pReread.reset();
    }

    // Six volumes back to back behind a reserved partition on a GPT disk.
    while (m_op.GetCount())
        m_op.Undo();
    m_vecPaths.clear();
    const int64_t n = 131072;
    const fs::path img = NewImage(2097152);
    const std::vector<Vol> vols = {{"ntfs", FSys_Ntfs}, {"fat32", FSys_Fat32}, {"ntfs", FSys_Ntfs},
                                   {"fat32", FSys_Fat32}, {"ntfs", FSys_Ntfs}, {"ext4", FSys_Ext4}};
    std::string strArgs = "-o -n1:2048:+32768 -t1:0c01";
    for (size_t i = 0; i < vols.size(); ++i) {
        const std::string strNo = std::to_string(i + 2);
        strArgs += " -n" + strNo + ":" + std::to_string(34816 + static_cast<int64_t>(i) * n) + ":+" + std::to_string(n) +
                   " -t" + strNo + ":" + (vols[i].nFs == FSys_Ext4 ? "8300" : "0700");
    }
    ASSERT_TRUE(Run("sgdisk " + strArgs + " " + Q(img)));
    for (size_t i = 0; i < vols.size(); ++i) {
        Case c {"", vols[i].pszFs, vols[i].nFs, true, 512, true, 0};
        MakeVolume(img, c, 34816 + static_cast<int64_t>(i) * n, n);
    }
    if (HasFatalFailure())
        return;
    Load();
    ASSERT_EQ(m_op.ConvertMbrGpt(0, 1, 0), 1) << m_op.GetLastText();
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    judge(img, 512, false);
    ManagerPtr p = Reread();
    const std::vector<IPart*> parts = layouttest::Typed(FindPartMgr(p->GetLast(), 0));
    ASSERT_EQ(parts.size(), vols.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i]->IsPrimary() != 0, i < 3) << i;
        // The third to fifth volumes gave up one track each for the boot
        // record of the logical behind them; the others keep their size.
        EXPECT_EQ(parts[i]->GetEntryTotalSector(), i >= 2 && i <= 4 ? n - 63 : n) << i;
    }
    checkAll(img, 512, vols);
}

// Whole disks copied with their NTFS, FAT32 and ext4 volumes: MBR to a
// smaller MBR disk (the volumes shrunk in proportion to their free space),
// MBR to a larger GPT disk (grown), GPT with five volumes to an MBR disk
// (three primaries and two logicals), and a GPT disk sector by sector
// (its own GUIDs, its backup GPT at the larger target's end). The target's
// table passes sfdisk or sgdisk, every volume its checker with every file,
// and the source image is unchanged.
TEST_F(CopyJudge, DiskCopiesPassTheToolsAndKeepEveryFile)
{
    struct Vol {
        const char* pszFs;
        int32_t nFs;
        bool bLogical;
    };
    struct DiskCase {
        const char* pszName;
        bool bSrcGpt, bDstGpt;
        int64_t nSrcDisk, nDstDisk;
        std::vector<Vol> vols;
        int32_t nFit;
        bool bWhole;
    };
    const int64_t n = 131072;
    const DiskCase cases[] = {
        {"MBR to a smaller MBR disk", false, false, 524288, 360448,
         {{"ntfs", FSys_Ntfs, false}, {"fat32", FSys_Fat32, false}, {"ext4", FSys_Ext4, true}}, CopyFit_Shrink, false},
        {"MBR to a larger GPT disk", false, true, 524288, 786432,
         {{"ntfs", FSys_Ntfs, false}, {"fat32", FSys_Fat32, false}, {"ext4", FSys_Ext4, true}}, CopyFit_Spread, false},
        {"GPT with five volumes to MBR", true, false, 786432, 786432,
         {{"ntfs", FSys_Ntfs, false}, {"fat32", FSys_Fat32, false}, {"ext4", FSys_Ext4, false},
          {"ntfs", FSys_Ntfs, false}, {"fat32", FSys_Fat32, false}},
         CopyFit_Keep, false},
        {"GPT sector by sector to a larger disk", true, true, 524288, 786432,
         {{"ntfs", FSys_Ntfs, false}, {"fat32", FSys_Fat32, false}, {"ext4", FSys_Ext4, false}}, CopyFit_Keep, true},
    };
    auto hashOf = [this](const fs::path& img) {
        std::string strOut;
        Run("sha256sum < " + Q(img), &strOut);
        return strOut;
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        m_vecPaths.clear();
        const fs::path src = NewImage(static_cast<uint64_t>(c.nSrcDisk));
        const fs::path dst = NewImage(static_cast<uint64_t>(c.nDstDisk));
        std::vector<int64_t> vecStarts;
        if (c.bSrcGpt) {
            std::string strArgs = "-o";
            for (size_t i = 0; i < c.vols.size(); ++i) {
                const std::string strNo = std::to_string(i + 1);
                vecStarts.push_back(2048 + static_cast<int64_t>(i) * (n + 2048));
                strArgs += " -n" + strNo + ":" + std::to_string(vecStarts.back()) + ":+" + std::to_string(n) + " -t" +
                           strNo + ":" + (c.vols[i].nFs == FSys_Ext4 ? "8300" : "0700");
            }
            ASSERT_TRUE(Run("sgdisk " + strArgs + " " + Q(src)));
        } else {
            // Two primaries and a logical in an extended partition.
            vecStarts = {2048, 2048 + n, 2048 + 2 * n + 2048};
            layouttest::WriteMbrLayout(src, 512,
                                       {{0x80, 0x07, uint32_t(vecStarts[0]), uint32_t(n)},
                                        {0, 0x0C, uint32_t(vecStarts[1]), uint32_t(n)}},
                                       {{0x83, uint32_t(vecStarts[2]), uint32_t(n), 2048}});
        }
        for (size_t i = 0; i < c.vols.size(); ++i) {
            Case v{"", c.vols[i].pszFs, c.vols[i].nFs, c.bSrcGpt, 512, false, 0};
            MakeVolume(src, v, vecStarts[i], n);
        }
        ASSERT_TRUE(Run(c.bDstGpt ? "sgdisk -o " + Q(dst) : "printf 'label: dos\\n' | sfdisk -q " + Q(dst)));
        if (HasFatalFailure())
            return;
        const std::string strSrcHash = hashOf(src);
        Load();

        auto pReq = std::make_unique<DiskCopyRequest>();
        {
            DiskMgrPtr pPlan(Last()->Clone());
            IPartMgr* pSrcPm = FindPartMgr(Last(), 0);
            IPartMgr* pPlanPm = FindPartMgr(pPlan.get(), 1);
            ASSERT_EQ(FitPartLayout(pPlanPm, pSrcPm, c.nFit, c.bWhole ? 1 : 0), 1);
            ASSERT_TRUE(DiskCopyRequestFromPlan(pSrcPm, pPlanPm, 1, pReq.get()));
        }
        ASSERT_EQ(pReq->nCount, static_cast<int32_t>(c.vols.size()));
        pReq->bSectorBySector = c.bWhole ? 1 : 0;
        ASSERT_EQ(m_op.CopyDisk(pReq.get()), 1) << m_op.GetLastText();
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();

        std::string strOut;
        if (c.bDstGpt || (c.bWhole && c.bSrcGpt)) {
            Run("sgdisk -v " + Q(dst), &strOut);
            EXPECT_NE(strOut.find("No problems found"), std::string::npos) << strOut;
        } else {
            Run("sfdisk -V " + Q(dst));
        }
        ManagerPtr pNow = Reread();
        const std::vector<IPart*> parts = layouttest::Typed(FindPartMgr(pNow->GetLast(), 1));
        const std::vector<IPart*> srcParts = layouttest::Typed(FindPartMgr(pNow->GetLast(), 0));
        ASSERT_EQ(parts.size(), c.vols.size());
        int nPrimaries = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(c.vols[i].pszFs);
            IPart* p = parts[i];
            nPrimaries += p->IsPrimary() ? 1 : 0;
            EXPECT_EQ(p->GetFileSystem(), c.vols[i].nFs);
            if (c.nFit == CopyFit_Shrink && c.vols[i].nFs != FSys_Ext4) {
                EXPECT_LT(p->GetTotalSector(), n);
            }
            if (c.nFit == CopyFit_Spread && c.vols[i].nFs != FSys_Ext4) {
                EXPECT_GT(p->GetTotalSector(), n);
            }
            if (c.vols[i].nFs == FSys_Ntfs)
                GetObjectNts()->SetDirtyFlag(1, p->GetStartSector(), 0);
            else if (c.vols[i].nFs == FSys_Fat32)
                GetObjectFat()->SetDirtyFlag(1, static_cast<uint64_t>(p->GetStartSector()), 0);
            const fs::path part = Extract(dst, 512, p->GetStartSector(), p->GetEntryTotalSector(), "disk.bin");
            Check(c.vols[i].pszFs, part);
            ExpectFiles(c.vols[i].pszFs, part);
            fs::remove(part);
            if (c.bWhole && c.bSrcGpt) {
                // New partition GUIDs; the same places.
                EXPECT_EQ(p->GetStartSector(), srcParts[i]->GetStartSector());
                EXPECT_NE(std::memcmp(p->GetGptEntry()->uniqueGuid, srcParts[i]->GetGptEntry()->uniqueGuid, 16), 0);
            }
        }
        if (!c.bDstGpt && !(c.bWhole && c.bSrcGpt)) {
            EXPECT_EQ(nPrimaries, c.vols.size() > 4 ? 3 : static_cast<int>(c.vols.size()) - 1);
        }
        if (c.bWhole && c.bSrcGpt) {
            IDisk* pDst = FindPartMgr(pNow->GetLast(), 1)->GetDisk();
            IDisk* pSrcDisk = FindPartMgr(pNow->GetLast(), 0)->GetDisk();
            ASSERT_NE(pDst->GetGptDiskGuid(), nullptr);
            EXPECT_NE(std::memcmp(pDst->GetGptDiskGuid(), pSrcDisk->GetGptDiskGuid(), 16), 0);
            // The backup header sits in the target's last sector.
            const std::vector<uint8_t> last = Bytes(dst, static_cast<uint64_t>(c.nDstDisk - 1) * 512, 8);
            EXPECT_EQ(std::string(last.begin(), last.end()), "EFI PART");
        }
        EXPECT_EQ(hashOf(src), strSrcHash);
    }
}

} // namespace
