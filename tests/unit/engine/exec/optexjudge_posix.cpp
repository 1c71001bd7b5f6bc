// What the create, format and attribute executors wrote, judged by outside
// tools: tables by sfdisk and sgdisk, volumes by their checkers, labels by
// the label tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/exec/moveresume.h"
#include "engine/ops/opthelp.h"
#include "engine/winsvc/sys.h"
#include "exectest.h"
#include "toolrun.h"

using namespace exectest;
namespace fs = std::filesystem;

namespace {

std::string RunTool(const std::string& strCommand, int* pStatus = nullptr)
{
    std::string strOut;
    FILE* p = ::popen((strCommand + " 2>&1").c_str(), "r");
    if (!p)
        return strOut;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
        strOut.append(buf, n);
    int nStatus = ::pclose(p);
    if (pStatus)
        *pStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return strOut;
}

std::string Quote(const fs::path& path)
{
    return "'" + path.string() + "'";
}

struct SfdiskPart {
    int64_t nStart, nSize;
    unsigned nType;
    bool bBoot;
};

std::vector<SfdiskPart> SfdiskDump(const fs::path& img)
{
    std::vector<SfdiskPart> vec;
    std::istringstream in(RunTool("sfdisk -d " + Quote(img)));
    std::string strLine;
    std::regex re("start=\\s*([0-9]+), size=\\s*([0-9]+), type=([0-9a-fA-F-]+)(, bootable)?");
    while (std::getline(in, strLine)) {
        std::smatch m;
        if (std::regex_search(strLine, m, re)) {
            unsigned nType = m[3].str().size() <= 2 ? static_cast<unsigned>(std::stoul(m[3], nullptr, 16)) : 0u;
            vec.push_back({std::stoll(m[1]), std::stoll(m[2]), nType, m[4].matched});
        }
    }
    return vec;
}

const SfdiskPart* FindEntry(const std::vector<SfdiskPart>& vec, int64_t nStart)
{
    for (const SfdiskPart& p : vec)
        if (p.nStart == nStart)
            return &p;
    return nullptr;
}

class ExecJudge : public ExecFixture {
protected:
    // The partition's sectors as a file of their own, for the checkers that
    // take no offset.
    fs::path Extract(const fs::path& img, int64_t nStart, int64_t nSectors)
    {
        fs::path out = m_dir.Path() / ("part" + std::to_string(nStart) + ".img");
        EXPECT_TRUE(zxtest::CopyBytes(img.string(), static_cast<uint64_t>(nStart) * 512, out.string(), 0,
                                      static_cast<uint64_t>(nSectors) * 512, zxtest::CopyTo::Fresh));
        return out;
    }
    // Runs the file system's checker on the extracted partition; empty when
    // the checker is content, else its report.
    std::string Check(int32_t nFs, const fs::path& part)
    {
        std::string strCmd;
        switch (nFs) {
        case FSys_Fat32:
        case FSys_Fat16:
        case FSys_Fat12: strCmd = "fsck.fat -n " + Quote(part); break;
        case FSys_Ntfs: {
            const zxtest::ToolResult ntfs = zxtest::JudgeNtfs(part.string());
            if (ntfs.nExit != 0)
                return ntfs.strOut.empty() ? std::string("the NTFS judges failed") : ntfs.strOut;
            strCmd = "ntfsinfo -m " + Quote(part);
            break;
        }
        case FSys_ExFat: strCmd = "fsck.exfat -n " + Quote(part); break;
        case FSys_Ext2:
        case FSys_Ext3:
        case FSys_Ext4: strCmd = "e2fsck -fn " + Quote(part); break;
        default: return std::string();
        }
        int nStatus = 0;
        std::string strOut = RunTool(strCmd, &nStatus);
        return nStatus == 0 ? std::string() : strOut;
    }
    std::string Label(int32_t nFs, const fs::path& part)
    {
        std::string strOut;
        switch (nFs) {
        case FSys_Fat32:
        case FSys_Fat16:
        case FSys_Fat12: strOut = RunTool("fatlabel " + Quote(part)); break;
        case FSys_Ntfs: strOut = RunTool("ntfslabel " + Quote(part)); break;
        case FSys_ExFat: strOut = RunTool("exfatlabel " + Quote(part)); break;
        case FSys_Ext2:
        case FSys_Ext3:
        case FSys_Ext4: strOut = RunTool("e2label " + Quote(part)); break;
        default: break;
        }
        // The tools print the label on the last line.
        while (!strOut.empty() && (strOut.back() == '\n' || strOut.back() == ' '))
            strOut.pop_back();
        size_t nAt = strOut.rfind('\n');
        if (nAt != std::string::npos)
            strOut = strOut.substr(nAt + 1);
        const std::string strPrefix = "label: ";
        if (strOut.rfind(strPrefix, 0) == 0 || strOut.find("label: ") != std::string::npos)
            strOut = strOut.substr(strOut.find(strPrefix) + strPrefix.size());
        return strOut;
    }
    static std::string Narrow(const std::wstring& str) { return std::string(str.begin(), str.end()); }
    static std::string Upper(std::string str)
    {
        for (char& c : str)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return str;
    }
};

TEST_F(ExecJudge, CreatedVolumesAndTableSatisfyTheTools)
{
    auto img = NewImage(2097152);
    Load();
    std::vector<Planned> plan = QueueEveryFileSystem(0);
    ASSERT_EQ(plan.size(), 9u);
    ASSERT_EQ(RunFrom(0), 1) << "error " << ErrorCode();

    auto table = SfdiskDump(img);
    int nStatus = 0;
    std::string strVerify = RunTool("sgdisk -v " + Quote(img), &nStatus);
    EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
    for (const Planned& p : plan) {
        SCOPED_TRACE(p.nFs);
        IPart* pPart = FindPart(Last(), 0, p.nStart);
        const SfdiskPart* pEntry = FindEntry(table, p.nStart);
        ASSERT_NE(pEntry, nullptr) << "no table entry at " << p.nStart;
        EXPECT_EQ(pEntry->nSize, pPart->GetEntryTotalSector());
        EXPECT_EQ(pEntry->nType, p.nType);
        fs::path part = Extract(img, p.nStart, pPart->GetEntryTotalSector());
        EXPECT_EQ(Check(p.nFs, part), "");
        if (p.nFs != FSys_Unformatted && !p.strLabel.empty()) {
            std::string strWant = Narrow(p.strLabel);
            std::string strGot = Label(p.nFs, part);
            if (p.nFs == FSys_Fat32 || p.nFs == FSys_Fat16 || p.nFs == FSys_Fat12) {
                EXPECT_EQ(Upper(strGot), Upper(strWant));
            } else {
                EXPECT_EQ(strGot, strWant);
            }
        }
    }
    // The small ext2 volume got 1 KiB blocks.
    const Planned& ext2 = plan[7];
    fs::path part = Extract(img, ext2.nStart, FindPart(Last(), 0, ext2.nStart)->GetEntryTotalSector());
    EXPECT_NE(RunTool("dumpe2fs -h " + Quote(part)).find("Block size:               1024"), std::string::npos);
}

TEST_F(ExecJudge, GptCreateSatisfiesSgdisk)
{
    auto img = NewImage(409600);
    zxtest::WriteGpt(img, 512, 409600, {}, "11223344-5566-7788-99AA-BBCCDDEEFF00");
    Load();
    int64_t nFat = QueueCreate(0, 2048, 100000, FSys_Fat32, L"GPTFAT");
    ASSERT_NE(nFat, 0);
    IPart* pFat = FindPart(Last(), 0, nFat);
    int64_t nExt = QueueCreate(0, nFat + pFat->GetEntryTotalSector() + 2048, 100000, FSys_Ext4, L"gptext");
    ASSERT_NE(nExt, 0);
    ASSERT_EQ(RunFrom(0), 1) << "error " << ErrorCode();
    std::string strVerify = RunTool("sgdisk -v " + Quote(img));
    EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
    std::string strPrint = RunTool("sgdisk -p " + Quote(img));
    EXPECT_NE(strPrint.find(std::to_string(nFat)), std::string::npos) << strPrint;
    EXPECT_NE(strPrint.find(std::to_string(nExt)), std::string::npos) << strPrint;
    EXPECT_EQ(Check(FSys_Fat32, Extract(img, nFat, FindPart(Last(), 0, nFat)->GetEntryTotalSector())), "");
    EXPECT_EQ(Check(FSys_Ext4, Extract(img, nExt, FindPart(Last(), 0, nExt)->GetEntryTotalSector())), "");
}

TEST_F(ExecJudge, FormatTypeAndAttributesAsTheToolsSeeThem)
{
    auto img = NewImage(1048576);
    int nStatus = 0;
    RunTool("printf 'start=2048, size=131072, type=17\\nstart=133120, size=131072, type=c\\n"
            "start=264192, size=131072, type=7\\n' | sfdisk -q " + Quote(img),
            &nStatus);
    ASSERT_EQ(nStatus, 0);
    Load();
    FormatRequest req{};
    req.nDiskIndex = 0;
    req.nStartSector = 2048;
    std::wcscpy(req.szLabel, L"FMTNTFS");
    req.nFileSystem = FSys_Ntfs;
    ASSERT_EQ(m_op.Format(req), 1);
    req.nStartSector = 133120;
    std::wcscpy(req.szLabel, L"FMTFAT");
    req.nFileSystem = FSys_Fat32;
    ASSERT_EQ(m_op.Format(req), 1);
    req.nStartSector = 264192;
    std::wcscpy(req.szLabel, L"FMTEX");
    req.nFileSystem = FSys_ExFat;
    ASSERT_EQ(m_op.Format(req), 1);
    ASSERT_EQ(m_op.SetActive(0, 133120), 1);
    ASSERT_EQ(m_op.ChangePartType(0, 264192, 0x27), 1);
    ASSERT_EQ(RunFrom(0), 1) << "error " << ErrorCode();

    auto table = SfdiskDump(img);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].nType, 0x07u);  // hidden NTFS id made plain
    EXPECT_EQ(table[1].nType, 0x0Cu);  // a FAT32 id that suits stays
    EXPECT_TRUE(table[1].bBoot);
    EXPECT_FALSE(table[0].bBoot);
    EXPECT_EQ(table[2].nType, 0x27u);
    EXPECT_EQ(Label(FSys_Ntfs, Extract(img, 2048, 131072)), "FMTNTFS");
    EXPECT_EQ(Label(FSys_Fat32, Extract(img, 133120, 131072)), "FMTFAT");
    EXPECT_EQ(Label(FSys_ExFat, Extract(img, 264192, 131072)), "FMTEX");

    // Labels changed afterwards, judged by the label tools and checkers.
    while (m_op.GetCount() > 0)
        m_op.Undo();
    Load();
    for (IDiskMgr* pSnap : {First()}) {
        FindPart(pSnap, 0, 2048)->SetFileSystem(FSys_Ntfs);
        FindPart(pSnap, 0, 133120)->SetFileSystem(FSys_Fat32);
        FindPart(pSnap, 0, 264192)->SetFileSystem(FSys_ExFat);
    }
    ASSERT_EQ(m_op.SetLabel(0, 2048, L"Data One"), 1);
    ASSERT_EQ(m_op.SetLabel(0, 133120, L"DATA TWO"), 1);
    ASSERT_EQ(m_op.SetLabel(0, 264192, L"Data Three"), 1);
    ASSERT_EQ(m_op.ChangeSerial(0, 2048, 0x0102030405060708ull), 1);
    ASSERT_EQ(m_op.ChangeSerial(0, 133120, 0xA1B2C3D4ull), 1);
    ASSERT_EQ(m_op.ChangeSerial(0, 264192, 0xCAFEF00Dull), 1);
    // Windows recovery (0x27) has no hidden form: hiding it is refused with
    // the reason, and the FAT32 one (0x0C) is hidden instead.
    ASSERT_EQ(m_op.SetHide(0, 264192, 1), 0);
    EXPECT_NE(std::wstring(m_op.GetLastText()).find(L"0x27 has no hidden form"), std::wstring::npos)
        << m_op.GetLastText();
    ASSERT_EQ(m_op.SetHide(0, 133120, 1), 1);
    ASSERT_EQ(RunFrom(0), 1) << "error " << ErrorCode();
    auto ntfs = Extract(img, 2048, 131072);
    auto fat = Extract(img, 133120, 131072);
    auto exfat = Extract(img, 264192, 131072);
    EXPECT_EQ(Label(FSys_Ntfs, ntfs), "Data One");
    EXPECT_EQ(Label(FSys_Fat32, fat), "DATA TWO");
    EXPECT_EQ(Label(FSys_ExFat, exfat), "Data Three");
    EXPECT_EQ(Check(FSys_Ntfs, ntfs), "");
    // Like Windows, the label goes into the root directory only; the boot
    // sector keeps the label of the format, which fsck.fat merely notes.
    std::string strFat = Check(FSys_Fat32, fat);
    EXPECT_TRUE(strFat.empty() || (strFat.find("stored in boot sector and different") != std::string::npos &&
                                   strFat.find("Leaving filesystem unchanged") != std::string::npos))
        << strFat;
    EXPECT_EQ(Check(FSys_ExFat, exfat), "");
    EXPECT_EQ(RunTool("blkid -p -o value -s UUID " + Quote(ntfs)), "0102030405060708\n");
    EXPECT_EQ(RunTool("blkid -p -o value -s UUID " + Quote(fat)), "A1B2-C3D4\n");
    EXPECT_NE(RunTool("tune.exfat -i " + Quote(exfat)).find("0xcafef00d"), std::string::npos)
        << RunTool("tune.exfat -i " + Quote(exfat));
    table = SfdiskDump(img);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[1].nType, 0x1Cu);  // the hidden form of FAT32 (LBA)
    EXPECT_EQ(table[2].nType, 0x27u);  // the refused hide left the type id as it was
}

}  // namespace

namespace {

// A small ext volume gets 1 KiB blocks whatever cluster was asked; a larger
// one the block size of its cluster.
TEST_F(ExecJudge, FormatExtBlockSizeFollowsSizeAndCluster)
{
    struct Case {
        int64_t nSectors;
        uint16_t nCluster;
        const char* pszBlock;
    } cases[] = {{131072, 8, "1024"}, {409600, 4, "2048"}, {409600, 8, "4096"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nSectors);
        SCOPED_TRACE(c.nCluster);
        auto img = NewImage(1048576);
        zxtest::WriteSector(img, 512, 0,
                            zxtest::MakeMbrSector(512, {{0, 0x07, 2048, static_cast<uint32_t>(c.nSectors)}}));
        Load();
        const int32_t nDisk = static_cast<int32_t>(m_vecPaths.size()) - 1;
        FormatRequest req{};
        req.nDiskIndex = nDisk;
        req.nStartSector = 2048;
        std::wcscpy(req.szLabel, L"extvol");
        req.nFileSystem = FSys_Ext4;
        req.nClusterSectors = c.nCluster;
        ASSERT_EQ(m_op.Format(req), 1);
        ASSERT_EQ(RunFrom(0), 1) << "error " << ErrorCode();
        auto part = Extract(img, 2048, c.nSectors);
        EXPECT_EQ(Check(FSys_Ext4, part), "");
        EXPECT_EQ(Label(FSys_Ext4, part), "extvol");
        std::string strHead = RunTool("dumpe2fs -h " + Quote(part));
        EXPECT_NE(strHead.find(std::string("Block size:               ") + c.pszBlock), std::string::npos) << strHead;
        EXPECT_EQ(SfdiskDump(img).at(0).nType, 0x83u);
        m_op.Undo();
    }
}

}  // namespace

namespace {

// The whole way: queue through the operation object, run the queue's own
// Execute, judge the disk with the tools.
TEST_F(ExecJudge, QueueExecutedByExecuteSatisfiesTheTools)
{
    auto img = NewImage(2097152);
    Load();
    int64_t nNtfs = QueueCreate(0, 2048, 262144, FSys_Ntfs, L"SYSTEM", 1, L'K');
    ASSERT_NE(nNtfs, 0);
    int64_t nFat = QueueCreate(0, nNtfs + FindPart(Last(), 0, nNtfs)->GetEntryTotalSector(), 140000, FSys_Fat32,
                               L"DATA", 1, L'L');
    ASSERT_NE(nFat, 0);
    int64_t nExt = QueueCreate(0, nFat + FindPart(Last(), 0, nFat)->GetEntryTotalSector(), 262144, FSys_Ext4,
                               L"linux", 0);
    ASSERT_NE(nExt, 0);
    ASSERT_EQ(m_op.SetActive(0, nNtfs), 1);
    std::vector<int64_t> vecSizes;
    for (int64_t n : {nNtfs, nFat, nExt})
        vecSizes.push_back(FindPart(Last(), 0, n)->GetEntryTotalSector());
    CProgress progress;
    ASSERT_EQ(m_op.Execute(&progress), 1) << "error " << progress.GetErrorCode();
    EXPECT_EQ(m_op.GetCount(), 0);

    auto table = SfdiskDump(img);
    std::string strVerify = RunTool("sgdisk -v " + Quote(img));
    EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
    const int32_t fss[] = {FSys_Ntfs, FSys_Fat32, FSys_Ext4};
    const int64_t starts[] = {nNtfs, nFat, nExt};
    const char* labels[] = {"SYSTEM", "DATA", "linux"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SfdiskPart* pEntry = FindEntry(table, starts[i]);
        ASSERT_NE(pEntry, nullptr);
        EXPECT_EQ(pEntry->nSize, vecSizes[static_cast<size_t>(i)]);
        EXPECT_EQ(pEntry->bBoot, i == 0);
        auto part = Extract(img, starts[i], vecSizes[static_cast<size_t>(i)]);
        EXPECT_EQ(Check(fss[i], part), "");
        EXPECT_EQ(Label(fss[i], part), labels[i]);
    }
}

// Every kind of move on a disk of 4096-byte sectors, through the operation
// object: the NTFS and FAT32 engines, the exFAT mover and the sector copy of
// ext4, each moved behind itself in one queue; the table judged by sfdisk,
// each volume by its checker and its label at the new place.
TEST_F(ExecJudge, EveryMoveKindAt4096ByteSectors)
{
    auto img = NewImage(262144, 4096);
    Load();
    struct Vol {
        int32_t nFs;
        int64_t nStart, nSectors;
        const char* pszLabel;
        uint16_t nCluster;
    };
    const Vol vols[] = {
        {FSys_Fat32, 256, 90000, "FOURKFAT", 1},
        {FSys_Ntfs, 100352, 32768, "FOURKNTFS", 0},
        {FSys_ExFat, 150016, 32768, "FOURKEXFAT", 0},
        {FSys_Ext4, 200192, 32768, "fourkext", 0},
    };
    std::vector<int64_t> starts;
    for (const Vol& v : vols) {
        std::wstring strLabel(v.pszLabel, v.pszLabel + std::strlen(v.pszLabel));
        starts.push_back(QueueCreate(0, v.nStart, v.nSectors, v.nFs, strLabel.c_str(), 1, L'*', v.nCluster));
        ASSERT_NE(starts.back(), 0) << v.pszLabel;
    }
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    ManagerPtr pNow = Reread();
    ASSERT_EQ(m_op.Init(pNow.get()), 1);
    m_pMgr = std::move(pNow);
    std::vector<int64_t> moved;
    for (size_t i = 0; i < starts.size(); ++i) {
        IPart* p = FindPart(Last(), 0, starts[i]);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(m_op.MoveResize(0, starts[i], starts[i] + 8192, p->GetTotalSector(), nullptr, 0, 1, 0, 1, 1), 1)
            << vols[i].pszLabel << " used " << p->GetUsedSector() << " size " << p->GetTotalSector() << " fs "
            << p->GetFileSystem();
        moved.push_back(m_op.GetRecord(m_op.GetCount() - 1)->NewStartSector);
    }
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    int nStatus = 0;
    const std::string strVerify = RunTool("sfdisk -V " + Quote(img), &nStatus);
    EXPECT_EQ(nStatus, 0) << strVerify;
    auto table = SfdiskDump(img);
    for (size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(vols[i].pszLabel);
        EXPECT_NE(moved[i], starts[i]);
        const SfdiskPart* pEntry = FindEntry(table, moved[i]);
        ASSERT_NE(pEntry, nullptr) << "no entry at " << moved[i];
        const fs::path part = m_dir.Path() / ("fourk" + std::to_string(i) + ".img");
        ASSERT_TRUE(zxtest::CopyBytes(img.string(), static_cast<uint64_t>(moved[i]) * 4096, part.string(), 0,
                                      static_cast<uint64_t>(pEntry->nSize) * 4096, zxtest::CopyTo::Fresh));
        EXPECT_EQ(Check(vols[i].nFs, part), "");
        EXPECT_EQ(Upper(Label(vols[i].nFs, part)), Upper(vols[i].pszLabel));
    }
}

// An exFAT volume moved over its own place keeps the copy's journal: a cut
// after any write leaves the table naming the old place with the volume
// whole there, or the next start finishes the move and names the new one; a
// failing write is a failure with the old volume whole. Judged by sfdisk,
// fsck.exfat and the bytes of the volume's free tail at whichever place the
// table names.
TEST_F(ExecJudge, AnExFatMoveCutAfterAnyWriteIsWholeAtTheTablesPlace)
{
    auto img = NewImage(200000);
    Load();
    const int64_t nStart = QueueCreate(0, 2048, 65536, FSys_ExFat, L"CUTEXFAT");
    ASSERT_EQ(nStart, 2048);
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    // The volume's last 20000 sectors are free clusters: a pattern there
    // shows where the volume's bytes went.
    const int64_t nSize = FindPart(Last(), 0, nStart)->GetEntryTotalSector();
    const int64_t nTail = nSize - 20000;
    std::vector<uint8_t> tail(static_cast<size_t>(20000) * 512);
    uint32_t x = 4242;
    for (uint8_t& b : tail) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    zxtest::WriteAt(img, static_cast<uint64_t>(nStart + nTail) * 512, tail.data(), tail.size());
    const uint64_t nRegion = static_cast<uint64_t>(nSize + 16384 + 2048) * 512;
    const std::vector<uint8_t> before = zxtest::ReadAt(img, static_cast<uint64_t>(nStart) * 512, nRegion);
    const int64_t nNewStart = nStart + 16384;
    const std::vector<uint8_t> mbr = zxtest::ReadAt(img, 0, 512);

    auto queue = [&]() {
        zxtest::WriteAt(img, static_cast<uint64_t>(nStart) * 512, before.data(), before.size());
        zxtest::WriteAt(img, 0, mbr.data(), mbr.size());
        ManagerPtr pNow = Reread();
        ASSERT_EQ(m_op.Init(pNow.get()), 1);
        m_pMgr = std::move(pNow);
        ASSERT_EQ(m_op.MoveResize(0, nStart, nNewStart, nSize, nullptr, 0, 1, 0, 1, 1), 1);
        ASSERT_EQ(m_op.GetRecord(0)->NewStartSector, nNewStart);
    };
    auto judge = [&]() {
        auto table = SfdiskDump(img);
        ASSERT_EQ(table.size(), 1u);
        const int64_t nAt = table[0].nStart;
        EXPECT_TRUE(nAt == nStart || nAt == nNewStart) << nAt;
        EXPECT_EQ(table[0].nSize, nSize);
        const fs::path part = Extract(img, nAt, nSize);
        EXPECT_EQ(Check(FSys_ExFat, part), "");
        EXPECT_EQ(Label(FSys_ExFat, part), "CUTEXFAT");
        EXPECT_TRUE(zxtest::ReadAt(img, static_cast<uint64_t>(nAt + nTail) * 512, tail.size()) == tail);
    };

    // The writes of a whole move.
    queue();
    PlatClearFaults();
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    const uint64_t nWrites = PlatGetWriteCount(0);
    ASSERT_GT(nWrites, 3u);
    judge();
    EXPECT_EQ(SfdiskDump(img)[0].nStart, nNewStart);
    EXPECT_FALSE(MoveJournalPending(0));

    for (uint64_t nCut = 1; nCut < nWrites; ++nCut) {
        SCOPED_TRACE("cut after " + std::to_string(nCut) + " of " + std::to_string(nWrites) + " writes");
        queue();
        PlatClearFaults();
        PlatInjectCut(nCut);
        EXPECT_EQ(RunFrom(), 0);
        PlatClearFaults();
        CProgress resume;
        EXPECT_EQ(ResumeInterruptedMoves(&resume), 1) << resume.GetErrorCode();
        judge();
    }

    // A failing write in the middle of the copy: the old volume whole.
    queue();
    PlatClearFaults();
    PlatInjectFault(0, nNewStart + nSize - 100, 1, PlatFaultWriteError);
    EXPECT_EQ(RunFrom(), 0);
    EXPECT_NE(ErrorCode(), 0);
    PlatClearFaults();
    EXPECT_EQ(SfdiskDump(img)[0].nStart, nStart);
    CProgress resume;
    EXPECT_EQ(ResumeInterruptedMoves(&resume), 1);
    judge();
}

// The second order of the move/resize executor, which newer Windows 10
// releases take ("kvmark2.tag" in the Windows folder, outside WinPE): every
// kind of move (the NTFS and FAT engines, the exFAT mover, the sector copy
// of ext4) lands where the record says, judged by sfdisk and each checker;
// no drive letter is attached; a failing write in the data step leaves the
// old table and a clean old volume; a failed table write is error 6.
class SecondOrderMove : public ExecJudge {
protected:
    void SetUp() override
    {
        ::setenv("ZELTRIX_WINDOWS", m_windows.Path().string().c_str(), 1);
        std::ofstream(m_windows.Path() / "kvmark2.tag") << "";
        ResetMark2TagForTest();
    }
    void TearDown() override
    {
        ::unsetenv("ZELTRIX_WINDOWS");
        ResetMark2TagForTest();
    }
    // The queue run as the installed Windows would run it.
    int RunAsWindows()
    {
        SetObjectSys(&m_sys);
        const int n = RunFrom();
        SetObjectSys(nullptr);
        return n;
    }
    class InstalledWindows : public CSys {
    public:
        int IsWinPE() override { return 0; }
    } m_sys;
    zxtest::TempDir m_windows;
};

TEST_F(SecondOrderMove, EveryKindOfMoveAndItsFailures)
{
    auto img = NewImage(1048576);
    Load();
    struct Vol {
        int32_t nFs;
        int64_t nStart, nSectors;
        const char* pszLabel;
    };
    const Vol vols[] = {
        {FSys_Fat32, 2048, 140000, "MOVEFAT"},
        {FSys_Ntfs, 250000, 131072, "MOVENTFS"},
        {FSys_ExFat, 500000, 131072, "MOVEEXFAT"},
        {FSys_Ext4, 750000, 131072, "moveext"},
    };
    std::vector<int64_t> starts;
    for (const Vol& v : vols) {
        std::wstring strLabel(v.pszLabel, v.pszLabel + std::strlen(v.pszLabel));
        starts.push_back(QueueCreate(0, v.nStart, v.nSectors, v.nFs, strLabel.c_str()));
        ASSERT_NE(starts.back(), 0);
    }
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    auto reload = [&]() {
        ManagerPtr pNow = Reread();
        ASSERT_EQ(m_op.Init(pNow.get()), 1);
        m_pMgr = std::move(pNow);
        m_log.Clear();
    };
    auto judge = [&](int64_t nStart, const Vol& v) {
        auto table = SfdiskDump(img);
        const SfdiskPart* pEntry = FindEntry(table, nStart);
        ASSERT_NE(pEntry, nullptr) << "no entry at " << nStart;
        const fs::path part = Extract(img, nStart, pEntry->nSize);
        EXPECT_EQ(Check(v.nFs, part), "");
        EXPECT_EQ(Upper(Label(v.nFs, part)), Upper(v.pszLabel));
    };

    // A failing write in the middle of the NTFS move, then a failed table
    // write after the FAT32 one moved.
    reload();
    ASSERT_EQ(m_op.MoveResize(0, starts[1], starts[1] + 60000, FindPart(Last(), 0, starts[1])->GetTotalSector(),
                              nullptr, 0, 1, 0, 1, 1),
              1);
    const OperationRecord* pNtfsMove = m_op.GetRecord(0);
    PlatInjectFault(0, pNtfsMove->NewStartSector, 131072, PlatFaultWriteError);
    EXPECT_EQ(RunAsWindows(), 0);
    EXPECT_NE(ErrorCode(), 0);
    PlatClearFaults();
    // The table names the old place and the volume there is whole; a journal
    // left behind finishes the same move at the next start.
    judge(starts[1], vols[1]);
    const int64_t nNtfsPlanned = pNtfsMove->NewStartSector;
    if (MoveJournalPending(0)) {
        CProgress resume;
        EXPECT_EQ(ResumeInterruptedMoves(&resume), 1) << resume.GetErrorCode();
        judge(nNtfsPlanned, vols[1]);
        starts[1] = nNtfsPlanned;
    }
    reload();
    ASSERT_EQ(m_op.MoveResize(0, starts[0], starts[0] + 60000, FindPart(Last(), 0, starts[0])->GetTotalSector(),
                              nullptr, 0, 1, 0, 1, 1),
              1);
    PlatInjectIoctlFault(0, IOCTL_DISK_SET_DRIVE_LAYOUT);
    PlatInjectIoctlFault(0, IOCTL_DISK_SET_DRIVE_LAYOUT_EX);
    EXPECT_EQ(RunAsWindows(), 0);
    EXPECT_EQ(ErrorCode(), 6);
    EXPECT_EQ(m_log.Count("Failed to UpdatePartTable in _Movsize1703."), 1u);
    PlatClearFaults();
    // The data moved but the table did not: the move's journal lets the next
    // start write the planned entry.
    const int64_t nFatPlanned = m_op.GetRecord(0)->NewStartSector;
    EXPECT_TRUE(MoveJournalPending(0));
    CProgress resume;
    EXPECT_EQ(ResumeInterruptedMoves(&resume), 1) << resume.GetErrorCode();
    judge(nFatPlanned, vols[0]);
    starts[0] = nFatPlanned;

    // Every kind moved in one queue.
    reload();
    std::vector<int64_t> moved;
    for (size_t i = 0; i < starts.size(); ++i) {
        IPart* p = FindPart(Last(), 0, starts[i]);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(m_op.MoveResize(0, starts[i], starts[i] + 60000, p->GetTotalSector(), nullptr, 0, 1, 0, 1, 1), 1)
            << vols[i].pszLabel;
        moved.push_back(m_op.GetRecord(m_op.GetCount() - 1)->NewStartSector);
    }
    ASSERT_EQ(RunAsWindows(), 1) << "error " << ErrorCode();
    EXPECT_EQ(m_log.Count("no drive letter attached"), 0u);
    int nStatus = 0;
    const std::string strVerify = RunTool("sfdisk -V " + Quote(img), &nStatus);
    EXPECT_EQ(nStatus, 0) << strVerify;
    for (size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(vols[i].pszLabel);
        EXPECT_NE(moved[i], starts[i]);
        judge(moved[i], vols[i]);
    }
}

}  // namespace
