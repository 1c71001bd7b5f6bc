/*
 * Checks the set of disks that a disk manager builds from a list of mounted images: which disks it
 * takes in, how it walks them, and how it keeps drive letters. A set is created empty, filled by
 * InitDiskManager and then walked with GetFirstDisk and GetNextDisk, which also give a disk its
 * partition manager when they reach it. Lookups go by disk index, not by position. The last tests
 * check that a clone is independent and that reading the partitions side by side leads to the same
 * walks as reading them one by one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "diskimage.h"
#include "engine/core/diskmgr.h"
#include "engine/core/engine.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"

using namespace zxtest;
namespace fs = std::filesystem;

namespace {

class DiskMgrTest : public testing::Test {
protected:
    // Makes an MBR image with one partition and returns its path, ready for DiskEntry.
    fs::path Image(const std::string& strName, uint64_t nSectors = 65536)
    {
        fs::path path = m_dir / strName;
        MakeImage(path, 512, nSectors);
        // The counter gives the images different signatures: 0x1000, 0x1001 and so on. When one
        // expression builds several images, the order of the calls is not fixed, so tests should
        // compare signatures rather than expect a certain number.
        WriteSector(path, 512, 0, MakeMbrSector(512, {{0x80, 0x07, 2048, 4096}}, true, 0x1000 + m_nNext++));
        return path;
    }
    TempDir m_dir;
    LogCapture m_log;
    int m_nNext = 0;
};

TEST_F(DiskMgrTest, DisksAreKeptInIndexOrderWithGaps)
{
    // The empty entry between the semicolons leaves index 1 without a disk. The list is declared
    // before the set, so the set and its disk objects are destroyed first.
    ImageDiskList disks(DiskEntry(Image("a.img")) + L";;" + DiskEntry(Image("c.img")));
    DiskMgrPtr pSet(CreateObjectDiskMgr());
    EXPECT_EQ(pSet->GetDiskCount(), 0u);
    ASSERT_EQ(pSet->InitDiskManager(), 1);
    ASSERT_EQ(pSet->GetDiskCount(), 2u);
    EXPECT_EQ(pSet->GetDisk(0)->GetDiskIndex(), 0);
    // The count is 2, yet index 2 is valid: a loop from 0 up to the count would miss this disk.
    EXPECT_EQ(pSet->GetDisk(2)->GetDiskIndex(), 2);
    EXPECT_EQ(pSet->GetDisk(1), nullptr);
    EXPECT_EQ(pSet->GetDisk(3), nullptr);
    // No partition manager until a walk asks for the disk.
    EXPECT_EQ(pSet->GetDiskPartMgr(pSet->GetDisk(0)), nullptr);

    std::vector<int32_t> vecWalk;
    for (IDisk* pDisk = pSet->GetFirstDisk(); pDisk; pDisk = pSet->GetNextDisk()) {
        vecWalk.push_back(pDisk->GetDiskIndex());
        ASSERT_NE(pSet->GetDiskPartMgr(pDisk), nullptr);
        EXPECT_EQ(pSet->GetDiskPartMgr(pDisk)->GetDisk(), pDisk);
    }
    EXPECT_EQ(vecWalk, (std::vector<int32_t> {0, 2}));
    // Reading again replaces the list.
    ASSERT_EQ(pSet->InitDiskManager(), 1);
    EXPECT_EQ(pSet->GetDiskCount(), 2u);
}

TEST_F(DiskMgrTest, UnusableDisksAreLeftOut)
{
    fs::path spaces = m_dir / "spaces.img";
    MakeImage(spaces, 512, 65536);
    WriteGpt(spaces, 512, 65536, {{"E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", 256, 9999, "pool"}},
             "01020304-0506-0708-090A-0B0C0D0E0F10");
    fs::path empty = m_dir / "empty.img";
    MakeSparseFile(empty, 0);
    fs::path odd = m_dir / "odd.img";
    MakeSparseFile(odd, 512 * 64 + 1);
    // The entries become disks 0 to 6: floppy, storage spaces, missing file, empty file, a file of
    // 512 x 64 + 1 = 32769 bytes that is no whole number of sectors, the good disk and the USB
    // disk. Only the last two are expected in the set.
    ImageDiskList disks(DiskEntry(Image("floppy.img", 2880), "media=2") + L";" + DiskEntry(spaces) + L";" +
                        DiskEntry(m_dir / "missing.img") + L";" + DiskEntry(empty) + L";" + DiskEntry(odd) + L";" +
                        DiskEntry(Image("good.img")) + L";" + DiskEntry(Image("usb.img"), "removable=1"));
    DiskMgrPtr pSet(CreateObjectDiskMgr());
    ASSERT_EQ(pSet->InitDiskManager(), 1);
    ASSERT_EQ(pSet->GetDiskCount(), 2u);
    EXPECT_NE(pSet->GetDisk(5), nullptr);
    EXPECT_NE(pSet->GetDisk(6), nullptr);
    // The floppy and the storage spaces disk are not in this list, since their images can be
    // mounted; it is the set that passes over them.
    for (int n : {2, 3, 4})
        EXPECT_EQ(m_log.Count("Image of disk " + std::to_string(n) + " cannot be used"), 1u) << n;
}

TEST_F(DiskMgrTest, RemovableGptDiskStaysFixedInTheSet)
{
    fs::path gpt = m_dir / "gpt.img";
    MakeImage(gpt, 512, 65536);
    WriteGpt(gpt, 512, 65536, {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 256, 9999, "data"}},
             "01020304-0506-0708-090A-0B0C0D0E0F10");
    // Both images are mounted as removable, so the different results below come from the partition
    // style alone.
    ImageDiskList disks(DiskEntry(gpt, "removable=1") + L";" + DiskEntry(Image("usb.img"), "removable=1"));
    DiskMgrPtr pSet(CreateObjectDiskMgr());
    ASSERT_EQ(pSet->InitDiskManager(), 1);
    ASSERT_EQ(pSet->GetDiskCount(), 2u);
    // The set asks the geometry again; a GPT disk stays fixed all the same.
    EXPECT_EQ(pSet->GetDisk(0)->IsRemovable(), 0);
    EXPECT_EQ(pSet->GetDisk(0)->HasPartitionTable(), 1);
    EXPECT_EQ(pSet->GetDisk(1)->IsRemovable(), 1);
}

TEST_F(DiskMgrTest, NoDiskAtAll)
{
    ImageDiskList disks(DiskEntry(m_dir / "missing.img"));
    DiskMgrPtr pSet(CreateObjectDiskMgr());
    // An empty set is reported as failure, and a walk over it ends at once with null.
    EXPECT_EQ(pSet->InitDiskManager(), 0);
    EXPECT_EQ(pSet->GetFirstDisk(), nullptr);
    EXPECT_EQ(pSet->GetNextDisk(), nullptr);
}

TEST_F(DiskMgrTest, NextDiskOfASingleDiskSetIsNull)
{
    ImageDiskList disks(DiskEntry(Image("a.img")));
    DiskMgrPtr pSet(CreateObjectDiskMgr());
    ASSERT_EQ(pSet->InitDiskManager(), 1);
    // Before GetFirstDisk there is no walk to continue, so the result is null and not the first
    // disk.
    EXPECT_EQ(pSet->GetNextDisk(), nullptr);
    EXPECT_NE(pSet->GetFirstDisk(), nullptr);
    EXPECT_EQ(pSet->GetNextDisk(), nullptr);
}

TEST_F(DiskMgrTest, LettersInUse)
{
    // Never initialized: the letter mask works without any disks.
    DiskMgrPtr pSet(CreateObjectDiskMgr());
    // Letter A is bit 0, so "CD" becomes 4 + 8 = 0x0C.
    auto mask = [](const char* psz) {
        uint32_t n = 0;
        for (; *psz; ++psz)
            n |= 1u << (*psz - 'A');
        return n;
    };
    struct FreeCase {
        const char* pszUsed;
        wchar_t chFree;
    };
    // The search starts at C. In the third row A and B are free, but the answer is 0, meaning no
    // letter is left.
    const FreeCase freeCases[] = {
        {"", L'C'},
        {"ABCDEG", L'F'},
        {"CDEFGHIJKLMNOPQRSTUVWXYZ", 0},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", L'Z'},
    };
    for (const FreeCase& c : freeCases) {
        pSet->SetUsedLetters(mask(c.pszUsed));
        EXPECT_EQ(pSet->GetFreeLetter(), c.chFree) << c.pszUsed;
    }

    struct SetCase {
        wchar_t chLetter;
        int bRelease;
        const char* pszBefore;
        const char* pszAfter;
    };
    // A second value of 0 marks the letter as used and 1 releases it. Case does not matter, and
    // releasing a free letter changes nothing. Characters outside A to Z are ignored, including
    // '[', which follows 'Z' directly and would otherwise set bit 26.
    const SetCase setCases[] = {
        {L'd', 0, "C", "CD"},
        {L'D', 0, "C", "CD"},
        {L'z', 0, "", "Z"},
        {L'c', 1, "CD", "D"},
        {L'C', 1, "D", "D"},
        {L'*', 0, "C", "C"},
        {L'*', 1, "C", "C"},
        {L'1', 0, "C", "C"},
        {L'[', 0, "C", "C"},
        {0, 0, "C", "C"},
    };
    for (const SetCase& c : setCases) {
        pSet->SetUsedLetters(mask(c.pszBefore));
        pSet->SetLetterFree(c.chLetter, c.bRelease);
        EXPECT_EQ(pSet->GetUsedLetters(), mask(c.pszAfter)) << static_cast<int>(c.chLetter) << "/" << c.bRelease;
    }
}

TEST_F(DiskMgrTest, CloneIsIndependent)
{
    fs::path a = Image("a.img");
    ImageDiskList disks(DiskEntry(a) + L";" + DiskEntry(Image("b.img")));
    DiskMgrPtr pSet(CreateObjectDiskMgr());
    ASSERT_EQ(pSet->InitDiskManager(), 1);
    // Starts a walk so that disk 0 gets its partition manager before the set is cloned.
    ASSERT_NE(pSet->GetFirstDisk(), nullptr);
    pSet->SetUsedLetters(0x1C);
    DiskMgrPtr pClone(pSet->Clone());
    ASSERT_EQ(pClone->GetDiskCount(), 2u);
    EXPECT_EQ(pClone->GetUsedLetters(), 0x1Cu);
    for (int32_t n : {0, 1}) {
        IDisk* pOrig = pSet->GetDisk(n);
        IDisk* pCopy = pClone->GetDisk(n);
        ASSERT_NE(pCopy, nullptr);
        EXPECT_NE(pCopy, pOrig);
        EXPECT_NE(pCopy->GetHandle(), pOrig->GetHandle());
        EXPECT_EQ(pCopy->GetDiskSignature(), pOrig->GetDiskSignature());
    }
    // Disk 0 had its partition manager when cloned; the clone has its own.
    ASSERT_NE(pClone->GetDisk(0)->GetPartMgr(), nullptr);
    EXPECT_NE(pClone->GetDisk(0)->GetPartMgr(), pSet->GetDisk(0)->GetPartMgr());
    EXPECT_EQ(pClone->GetDisk(0)->GetPartMgr()->GetDisk(), pClone->GetDisk(0));

    pClone->SetLetterFree(L'Q', 0);
    EXPECT_EQ(pSet->GetUsedLetters(), 0x1Cu);
    // The clone goes first; the reads below show that this closes none of the original's handles
    // and leaves its list usable.
    pClone.reset();
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(pSet->GetDisk(0)->ReadSector(buf.data(), 0, 1), 1);
    EXPECT_EQ(buf[510], 0x55);
    EXPECT_NE(pSet->GetFirstDisk(), nullptr);
}

// Two walks over three disks, the middle one's logical partition unreadable:
// the first walk ends at that disk and the next one reaches every disk, with
// the same partitions, whether the walk reads each disk as it comes to it or
// the disks were read side by side before.
TEST_F(DiskMgrTest, SideBySideReadWalksAsTheOneByOneRead)
{
    fs::path bad = m_dir / "bad.img";
    MakeImage(bad, 512, 65536);
    WriteSector(bad, 512, 0, MakeMbrSector(512, {{0x80, 0x07, 2048, 4096}, {0, 0x05, 8192, 8192}}, true, 0x77));
    // The logical partition starts at 8192 + 63 = 8255, which is the sector made unreadable below.
    // The tables themselves can still be read.
    WriteSector(bad, 512, 8192, MakeMbrSector(512, {{0, 0x07, 63, 4096}}, true, 0));
    ImageDiskList disks(DiskEntry(Image("a.img")) + L";" + DiskEntry(bad, "unreadable=8255+1") + L";" +
                        DiskEntry(Image("c.img")));
    struct Walks {
        std::vector<int32_t> first, second;
        std::vector<size_t> parts;
    };
    // Runs both walks on a fresh set with its own log, so the two runs do not influence each
    // other's messages.
    auto fnWalk = [](bool bSideBySide) {
        LogCapture log;
        DiskMgrPtr pSet(CreateObjectDiskMgr());
        EXPECT_EQ(pSet->InitDiskManager(), 1);
        if (bSideBySide) {
            // The side-by-side read is called on the concrete class, so the interface pointer has
            // to be cast. The null check is an EXPECT with an if, because ASSERT cannot be used in
            // a lambda that returns a value.
            auto* pDisks = dynamic_cast<CDiskMgr*>(pSet.get());
            EXPECT_NE(pDisks, nullptr);
            if (pDisks)
                pDisks->ReadPartitionsSideBySide();
            // Every disk is read before any walk.
            for (int32_t n : {0, 1, 2})
                EXPECT_NE(pSet->GetDiskPartMgr(pSet->GetDisk(n)), nullptr) << n;
        }
        Walks w;
        for (IDisk* pDisk = pSet->GetFirstDisk(); pDisk; pDisk = pSet->GetNextDisk())
            w.first.push_back(pDisk->GetDiskIndex());
        for (IDisk* pDisk = pSet->GetFirstDisk(); pDisk; pDisk = pSet->GetNextDisk()) {
            w.second.push_back(pDisk->GetDiskIndex());
            size_t nParts = 0;
            IPartMgr* pParts = pSet->GetDiskPartMgr(pDisk);
            // Entries with system ID 0 are left out of the count.
            for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart())
                nParts += p->GetSystemId() != 0;
            w.parts.push_back(nParts);
        }
        // Reported once over both walks: the second walk passes disk 1 without failing again, and
        // reading ahead adds no second message.
        EXPECT_EQ(log.Count("Failed to initialize Partition Manager on disk 1"), 1u);
        return w;
    };
    const Walks one = fnWalk(false);
    // Disk 1 fails when the walk reaches it, which ends the walk before disk 2.
    EXPECT_EQ(one.first, (std::vector<int32_t> {0}));
    EXPECT_EQ(one.second, (std::vector<int32_t> {0, 1, 2}));
    const Walks both = fnWalk(true);
    EXPECT_EQ(both.first, one.first);
    EXPECT_EQ(both.second, one.second);
    EXPECT_EQ(both.parts, one.parts);
}

} // namespace
