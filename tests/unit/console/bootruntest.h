// The boot-time runner end to end on image disks: one MBR disk with two FAT32
// partitions and one empty GPT disk, made the same way for every set, so a
// queue run directly and the same queue carried over the hand-off file can be
// compared disk by disk.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "console/bootrun.h"
#include "contest.h"
#include "diskimage.h"
#include "engine/ops/handoff.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "handofftest.h"
#include "platform/clock.h"
#include "testenv.h"

namespace bootruntest {

constexpr uint64_t kDiskSectors = 409600;
constexpr uint32_t kPart1 = 2048;
constexpr uint32_t kPart2 = 124928;
constexpr uint32_t kPartSectors = 120000;
constexpr const char* kGptGuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

// One set of disk images in a folder of its own.
struct DiskSet {
    std::filesystem::path mbr;
    std::filesystem::path gpt;
    std::wstring List() const { return zxtest::DiskEntry(mbr) + L";" + zxtest::DiskEntry(gpt); }
};

inline DiskSet MakeSet(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    DiskSet set{folder / "mbr.img", folder / "gpt.img"};
    zxtest::MakeImage(set.mbr, 512, kDiskSectors);
    zxtest::WriteSector(set.mbr, 512, 0,
                        zxtest::MakeMbrSector(512, {{0, 0x0C, kPart1, kPartSectors}, {0, 0x0C, kPart2, kPartSectors}},
                                              true, 0x5EEDF00D));
    zxtest::MakeImage(set.gpt, 512, kDiskSectors);
    zxtest::WriteGpt(set.gpt, 512, kDiskSectors, {}, kGptGuid);
    return set;
}

// A digest of a whole image, read in large pieces (the images are 200 MB).
inline uint64_t Digest(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<uint64_t> buf(1 << 17);
    uint64_t h = 1469598103934665603ull;
    while (f) {
        f.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size() * 8));
        const size_t nWords = static_cast<size_t>(f.gcount()) / 8;
        for (size_t i = 0; i < nWords; ++i)
            h = (h ^ buf[i]) * 1099511628211ull;
    }
    return h;
}

// (start, sectors, type byte, file-system code, label) of every real
// partition of every disk, as a fresh read of the disks gives them.
using PartRow = std::tuple<int32_t, int64_t, int64_t, int, int32_t, std::wstring>;
inline std::vector<PartRow> ReadLayout()
{
    std::vector<PartRow> rows;
    ManagerPtr pMgr(CreateObjectMgr());
    EXPECT_EQ(pMgr->InitManager(), 1);
    IDiskMgr* pFirst = pMgr->GetFirst();
    for (IDisk* pDisk = pFirst->GetFirstDisk(); pDisk; pDisk = pFirst->GetNextDisk()) {
        IPartMgr* pPm = pDisk->GetPartMgr();
        for (IPart* p = pPm ? pPm->GetFirstPart() : nullptr; p; p = pPm->GetNextPart())
            if (p->GetSystemId() != 0)
                rows.emplace_back(pDisk->GetDiskIndex(), p->GetStartSector(), p->GetTotalSector(), p->GetSystemId(),
                                  p->GetFileSystem(), p->GetLabel() ? std::wstring(p->GetLabel()) : std::wstring());
    }
    return rows;
}

class BootRun : public testing::Test {
protected:
    void SetUp() override
    {
        m_pPrevClock = PlatSetClock(&m_clock);
        m_pWindows = std::make_unique<handofftest::WindowsFolder>(m_dir.Path() / "Windows");
    }
    void TearDown() override { PlatSetClock(m_pPrevClock); }

    // Queues: a FAT32 partition made on the GPT disk, the first MBR
    // partition formatted FAT32 with a label, the second deleted.
    static void Queue(COperation& op)
    {
        CreatePartRequest req{};
        req.nDiskIndex = 1;
        req.nStartSector = 2048;
        req.nSectors = 150000;
        req.bPrimary = 1;
        req.chLetter = L'*';
        req.nFileSystem = FSys_Fat32;
        req.nSsdAlign = 2048;
        ASSERT_EQ(op.Create(req, nullptr), 1);
        FormatRequest fmt{};
        fmt.nDiskIndex = 0;
        fmt.nStartSector = kPart1;
        std::wcscpy(fmt.szLabel, L"CARRIED");
        fmt.nFileSystem = FSys_Fat32;
        ASSERT_EQ(op.Format(fmt), 1);
        ASSERT_EQ(op.Delete(0, kPart2, 0, 0, 1), 1);
    }
    // The set's disks after the queue ran directly.
    std::vector<PartRow> RunDirect(const DiskSet& set)
    {
        zxtest::ImageDiskList list(set.List());
        ManagerPtr pMgr(CreateObjectMgr());
        EXPECT_EQ(pMgr->InitManager(), 1);
        COperation op;
        op.Init(pMgr.get());
        Queue(op);
        IProgress* pProgress = CreateObjectPrg();
        EXPECT_EQ(op.Execute(pProgress), 1);
        delete pProgress;
        return ReadLayout();
    }
    // Queues on the set and carries the queue over: hand-off file and entry.
    void CarryOver(const DiskSet& set)
    {
        zxtest::ImageDiskList list(set.List());
        ManagerPtr pMgr(CreateObjectMgr());
        ASSERT_EQ(pMgr->InitManager(), 1);
        COperation op;
        op.Init(pMgr.get());
        Queue(op);
        ASSERT_EQ(op.WriteBootTimeConfig(0), 0);
    }
    int32_t Pointer()
    {
        ManagerPtr pMgr(CreateObjectMgr());
        pMgr->InitManager();
        CConfigMgr reader(pMgr.get());
        return reader.ReadPointer();
    }

    zxtest::TempDir m_dir;
    KeyLang m_lang;
    zxtest::LogCapture m_log;
    ConCapture m_out;
    CManualClock m_clock;
    IPlatClock* m_pPrevClock = nullptr;
    std::unique_ptr<handofftest::WindowsFolder> m_pWindows;
    handofftest::MemBootExecute m_store;
};

}  // namespace bootruntest
