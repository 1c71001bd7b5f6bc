// The MBR/GPT conversion dialog's opening verdict on image disks: the count
// of partitions that need logical ones, reserved partitions left out, the
// last sector an MBR entry reaches, the first partition inside the GPT's
// sectors, and the roads of the running system; the fit itself is the
// queue's plan, so a refused layout is one the queue refuses too.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bigimage.h"
#include "diskimage.h"
#include "runningwindows.h"
#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/optmbrgpt.h"
#include "keylang.h"
#include "testenv.h"
#include "uimodel/mainrules.h"
#include "uimodel/mbrgptcheck.h"
#include "uimodel/optfront.h"
#include "uimodel/pendingrecord.h"

using namespace uim;

namespace {

const char* const kLinux = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
const char* const kMsr = "E3C9E316-0B5C-4DB8-817D-F92DF00215AE";

// One disk read into a layout of its own.
class MbrGptDisk {
public:
    IDisk* Gpt(uint64_t nSectors, const std::vector<zxtest::GptPart>& parts)
    {
        m_path = m_dir / "d0.img";
        zxtest::MakeImage(m_path, 512, nSectors);
        zxtest::WriteGpt(m_path, 512, nSectors, parts, "6F9C2A51-0D3E-4B7A-9C11-2E4D5F6A7B8C");
        return Load();
    }
    IDisk* Mbr(uint64_t nSectors, const std::vector<zxtest::MbrEntry>& entries)
    {
        m_path = m_dir / "d0.img";
        zxtest::MakeImage(m_path, 512, nSectors);
        zxtest::WriteSector(m_path, 512, 0, zxtest::MakeMbrSector(512, entries, true, 0x5353));
        return Load();
    }
    // A second disk beside the first, for a system apart from its boot files.
    IDisk* MbrPair(uint64_t nSectors, const std::vector<zxtest::MbrEntry>& entries)
    {
        m_path = m_dir / "d0.img";
        m_second = m_dir / "d1.img";
        for (const auto& path : {m_path, m_second}) {
            zxtest::MakeImage(path, 512, nSectors);
            zxtest::WriteSector(path, 512, 0, zxtest::MakeMbrSector(512, entries, true, 0x5353));
        }
        return Load();
    }

private:
    IDisk* Load()
    {
        m_pMgr.reset();
        m_pList = std::make_unique<zxtest::ImageDiskList>(
            zxtest::DiskEntry(m_path) + (m_second.empty() ? L"" : L";" + zxtest::DiskEntry(m_second)));
        m_pMgr.reset(CreateObjectMgr());
        if (m_pMgr->InitManager() != 1)
            return nullptr;
        return m_pMgr->GetLast()->GetDisk(0);
    }

    zxtest::LogCapture m_log;
    zxtest::TempDir m_dir;
    std::filesystem::path m_path, m_second;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    ManagerPtr m_pMgr;
};

// n partitions of 20,000 sectors from sector 2048, each nGap sectors behind
// the one before, of one type; the first nMsr are reserved partitions.
std::vector<zxtest::GptPart> Row(int n, uint64_t nGap, const char* pszType = kLinux, int nMsr = 0)
{
    std::vector<zxtest::GptPart> v;
    uint64_t nStart = 2048;
    for (int i = 0; i < n; ++i) {
        v.push_back({i < nMsr ? kMsr : pszType, nStart, nStart + 20000 - 1, "p" + std::to_string(i)});
        nStart += 20000 + nGap;
    }
    return v;
}

} // namespace

TEST(MbrGptCheck, GptToMbrLayouts)
{
    struct Case {
        const char* pszName;
        std::vector<zxtest::GptPart> parts;
        const wchar_t* pszKey;
        int nStart, nEnd;
    };
    // Packed partitions leave no track for an extended boot record, and an
    // ext partition cannot give one up; 2048 sectors between them can.
    const Case cases[] = {
        {"four packed", Row(4, 0), L"0165", 0, 0},
        {"five packed", Row(5, 0), L"0164", 0, 0},
        {"five with room", Row(5, 2048), L"0165", 3, 5},
        {"six with room", Row(6, 2048), L"0165", 3, 6},
        {"four packed and a reserved one", Row(5, 0, kLinux, 1), L"0165", 0, 0},
        {"five packed and a reserved one", Row(6, 0, kLinux, 1), L"0164", 0, 0},
    };
    for (const Case& c : cases) {
        MbrGptDisk d;
        IDisk* pDisk = d.Gpt(400000, c.parts);
        ASSERT_NE(pDisk, nullptr) << c.pszName;
        const MbrGptVerdict v = EvaluateConvertGptMbr(pDisk, {});
        EXPECT_EQ(v.strKey, c.pszKey) << c.pszName << ": " << std::string(v.strWhy.begin(), v.strWhy.end());
        EXPECT_EQ(v.bOk, std::wstring(c.pszKey) == L"0165") << c.pszName;
        EXPECT_EQ(v.nConvertStart, c.nStart) << c.pszName;
        EXPECT_EQ(v.nConvertEnd, c.nEnd) << c.pszName;
        // The disk itself is left as it was read.
        int nS = 0, nE = 0;
        IPartMgr* pPm = pDisk->GetPartMgr();
        int nTyped = 0;
        for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
            nTyped += p->GetSystemId() != 0 && p->IsPrimary();
        EXPECT_EQ(nTyped, static_cast<int>(c.parts.size())) << c.pszName;
        EXPECT_TRUE(pDisk->IsGpt()) << c.pszName;
        EXPECT_EQ(FindConvertInterval(nS, nE, pDisk), v.bOk) << c.pszName;
    }
}

TEST(MbrGptCheck, LastSectorAnMbrReaches)
{
    EXPECT_EQ(MbrSectorLimit(512), int64_t(4294967296));
    EXPECT_EQ(MbrSectorLimit(4096), int64_t(4294967296));
    // A partition whose last sector is 4,294,967,295 fits; one more sector does not.
    const uint64_t nDisk = (uint64_t(1) << 32) + 4096;
    for (const auto& [nLast, pszKey] : {std::pair<uint64_t, const wchar_t*>{4294967295u, L"0165"},
                                        {4294967296u, L"0790"}}) {
        MbrGptDisk d;
        IDisk* pDisk = nullptr;
        ZX_MAKE_BIG_IMAGE(pDisk = d.Gpt(nDisk, {{kLinux, 2048, 999999, "a"}, {kLinux, 1000000, nLast, "b"}}));
        ASSERT_NE(pDisk, nullptr);
        const MbrGptVerdict v = EvaluateConvertGptMbr(pDisk, {});
        EXPECT_EQ(v.strKey, pszKey) << nLast;
        EXPECT_EQ(v.bOk, std::wstring(pszKey) == L"0165") << nLast;
    }
}

TEST(MbrGptCheck, MbrToGptRoads)
{
    struct Case {
        const char* pszName;
        std::vector<zxtest::MbrEntry> entries;
        MbrGptFacts facts;
        const wchar_t* pszKey;
        bool bOk;
    };
    MbrGptFacts win11, busy, old, win32;
    win11.bWin11Mode = true;
    busy.bBusy = true;
    old.bWindowsOld = true;
    win32.bWindows64 = false;
    const std::vector<zxtest::MbrEntry> data = {{0, 0x83, 2048, 100000}};
    const Case cases[] = {
        {"data disk", data, {}, L"0167", true},
        {"windows 11 mode", data, win11, L"3162", true},
        {"first partition at 34", {{0, 0x83, 34, 100000}}, {}, L"0167", true},
        {"first partition at 33", {{0, 0x83, 33, 100000}}, {}, L"0168", false},
        {"busy disk", data, busy, L"0343", false},
        // The busy test runs after any earlier verdict.
        {"busy after the first partition", {{0, 0x83, 33, 100000}}, busy, L"0343", false},
        {"old Windows", data, old, L"0166", false},
        // A 32-bit Windows matters only for a disk that starts one.
        {"32-bit Windows, data disk", data, win32, L"0167", true},
        {"into the backup GPT, not shrinkable", {{0, 0x83, 2048, 200000 - 2048}}, {}, L"0164", false},
    };
    for (const Case& c : cases) {
        MbrGptDisk d;
        IDisk* pDisk = d.Mbr(200000, c.entries);
        ASSERT_NE(pDisk, nullptr) << c.pszName;
        const MbrGptVerdict v = EvaluateConvertGptMbr(pDisk, c.facts);
        EXPECT_EQ(v.strKey, c.pszKey) << c.pszName << ": " << std::string(v.strWhy.begin(), v.strWhy.end());
        EXPECT_EQ(v.bOk, c.bOk) << c.pszName;
        EXPECT_FALSE(v.bEnd) << c.pszName;
    }
}

TEST(MbrGptCheck, GptFirstPartitionInsideItsTable)
{
    // Another tool may have put a partition over the entry array's last sector.
    MbrGptDisk d;
    IDisk* pDisk = d.Gpt(200000, {{kLinux, 33, 100000, "a"}});
    ASSERT_NE(pDisk, nullptr);
    EXPECT_EQ(EvaluateConvertGptMbr(pDisk, {}).strKey, L"0168");
}

TEST(MbrGptCheck, TheRunningSystemsDisk)
{
    // Four primaries: Windows with its boot files in the first.
    const std::vector<zxtest::MbrEntry> four = {
        {0x80, 0x07, 2048, 100000}, {0, 0x07, 104448, 100000}, {0, 0x07, 206848, 100000}, {0, 0x07, 309248, 100000}};
    const std::vector<zxtest::MbrEntry> three(four.begin(), four.begin() + 3);
    MbrGptFacts win32;
    win32.bWindows64 = false;
    struct Case {
        const char* pszName;
        std::vector<zxtest::MbrEntry> entries;
        const wchar_t* pszSystem;
        MbrGptFacts facts;
        const wchar_t* pszKey;
        bool bOk, bEnd;
    };
    const Case cases[] = {
        // No primary entry left for a system partition of its own.
        {"shared, four primaries", four, L"disk:0:part:1", {}, L"0795", false, false},
        {"shared, three primaries", three, L"disk:0:part:1", {}, L"0167", true, false},
        {"boot files apart on this disk", four, L"disk:0:part:1;boot=disk:0:part:2", {}, L"0167", true, false},
        {"boot files on another disk", three, L"disk:0:part:1;boot=disk:1:part:1", {}, L"1070", false, true},
        {"a 32-bit Windows", three, L"disk:0:part:1", win32, L"1079", false, false},
    };
    for (const Case& c : cases) {
        zxtest::RunningWindowsOnImages windows(c.pszSystem);
        MbrGptDisk d;
        IDisk* pDisk = d.MbrPair(500000, c.entries);
        ASSERT_NE(pDisk, nullptr) << c.pszName;
        const MbrGptVerdict v = EvaluateConvertGptMbr(pDisk, c.facts);
        EXPECT_EQ(v.strKey, c.pszKey) << c.pszName << ": " << std::string(v.strWhy.begin(), v.strWhy.end());
        EXPECT_EQ(v.bOk, c.bOk) << c.pszName;
        EXPECT_EQ(v.bEnd, c.bEnd) << c.pszName;
    }
}

namespace {

// The conversion requests handed to the operation object.
class CConvertRecorder : public COperation {
public:
    std::vector<std::tuple<int32_t, int32_t, int64_t>> calls;
    int ConvertMbrGpt(int32_t nDisk, int32_t bToMbr, int64_t nStart) override
    {
        calls.emplace_back(nDisk, bToMbr, nStart);
        return 1;
    }
};

} // namespace

TEST(MbrGptCheck, RedoNamesTheSystemPartitionAgain)
{
    // The record of a conversion that makes the partition at 206848 the
    // system partition, and one of a data disk.
    CConvertRecorder op;
    const OptFrontRow& row = OptFrontOf(Opt_ConvertMbrGpt);
    ASSERT_NE(row.pfnReissue, nullptr);
    EXPECT_EQ(row.pfnReissue(op, MakeValueRecord(Opt_ConvertMbrGpt, 2, 206848, 0), true), 1);
    EXPECT_EQ(row.pfnReissue(op, MakeValueRecord(Opt_ConvertMbrGpt, 1, 0, 1), false), 1);
    EXPECT_EQ(op.calls, (std::vector<std::tuple<int32_t, int32_t, int64_t>>{{2, 0, 206848}, {1, 1, 0}}));
}

TEST(MbrGptCheck, TextsWithArguments)
{
    KeyLang lang;
    MbrGptVerdict v;
    v.strKey = L"0161";
    v.strArg = L"GPT";
    EXPECT_EQ(MbrGptVerdictText(v, 2), L"A dynamic disk cannot be converted to GPT here.");
    lang.Set(L"0161", L"Dynamic: no %s.");
    EXPECT_EQ(MbrGptVerdictText(v, 2), L"Dynamic: no GPT.");
    // A translation that asks for a number where a text is given is not used.
    lang.Set(L"0161", L"Dynamic: %d %s");
    EXPECT_EQ(MbrGptVerdictText(v, 2), L"A dynamic disk cannot be converted to GPT here.");
    v.strKey = L"3162";
    lang.Set(L"3162", L"Disk %d for Windows 11.");
    EXPECT_EQ(MbrGptVerdictText(v, 3), L"Disk 3 for Windows 11.");
    lang.Set(L"3162", L"Disk %s for Windows 11.");
    EXPECT_NE(MbrGptVerdictText(v, 3).find(L"Disk 3 can be converted"), std::wstring::npos);
    v.strKey = L"0167";
    lang.Set(L"0167", L"Convertible.");
    EXPECT_EQ(MbrGptVerdictText(v, 3), L"Convertible.");
}

TEST(MbrGptCheck, BusyDisks)
{
    MainScene s;
    QueuedFacts migrate, copyData, copySystem, plainCopy;
    migrate.nType = Opt_PartCopy;
    migrate.nDestDisk = 2;
    migrate.bHasParam = true;
    migrate.bMigrate = true;
    plainCopy = migrate;
    plainCopy.bMigrate = false;
    plainCopy.nDestDisk = 3;
    copySystem.nType = Opt_DiskCopy;
    copySystem.nDestDisk = 4;
    copySystem.nSysBootOfSource = 2;
    copyData = copySystem;
    copyData.nDestDisk = 5;
    copyData.nSysBootOfSource = 0;
    s.queue = {migrate, plainCopy, copySystem, copyData};
    EXPECT_TRUE(MbrGptDiskBusy(s, 2, false));
    EXPECT_FALSE(MbrGptDiskBusy(s, 3, false));
    EXPECT_TRUE(MbrGptDiskBusy(s, 4, false));
    EXPECT_FALSE(MbrGptDiskBusy(s, 5, false));
    EXPECT_TRUE(MbrGptDiskBusy(s, 5, true));
    EXPECT_FALSE(MbrGptDiskBusy(MainScene{}, 0, false));
}
