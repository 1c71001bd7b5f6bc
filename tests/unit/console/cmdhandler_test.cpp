// The console handlers on image disks: every refusal prints its text and
// leaves the queue and the images untouched; accepted requests queue the
// record the command line asked for.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include "console/cmdoperation.h"
#include "console/cmdtext.h"
#include "contest.h"
#include "queuefixture.h"
#include "engine/ops/optimpl.h"
#include "diskimage.h"
#include "platform/clock.h"
#include "testenv.h"

namespace {

using zxtest::MbrEntry;

// Disk 0: 512 MiB MBR with three primaries (NTFS, FAT32, NTFS) and an
// extended partition holding one logical; free space after. Disk 1: 64 MiB,
// empty.
class CmdFixture : public QueueFixture<COperation> {
protected:
    void SetUp() override
    {
        m_disk0 = m_dir / "d0.img";
        m_disk1 = m_dir / "d1.img";
        zxtest::MakeImage(m_disk0, 512, 1048576);
        zxtest::MakeImage(m_disk1, 512, 131072);
        zxtest::WriteSector(m_disk0, 512, 0,
                            zxtest::MakeMbrSector(512, {{0x80, 0x07, 2048, 204800},
                                                        {0, 0x0B, 206848, 204800},
                                                        {0, 0x07, 411648, 102400},
                                                        {0, 0x0F, 514048, 206848}}));
        zxtest::WriteSector(m_disk0, 512, 514048, zxtest::MakeMbrSector(512, {{0, 0x07, 2048, 204800}}));
        ReadDisks(zxtest::DiskEntry(m_disk0) + L";" + zxtest::DiskEntry(m_disk1));
    }

    // Runs only the handler the command line names (nothing executes).
    int Queue(const std::wstring& strLine)
    {
        CMDLINE_PARAMS p;
        InitCmdLineParams(p, strLine);
        EXPECT_EQ(ParseCmdLine(p), 1);
        CCmdOperation cmd(m_pMgr.get(), &m_op);
        cmd.SetParams(p);
        const int nQueued = cmd.QueueHandler();
        return nQueued >= 0 ? nQueued : cmd.List();
    }

    std::filesystem::path m_disk0, m_disk1;
};

struct RefusalCase {
    const wchar_t* pszLine;
    const wchar_t* pszKey;  // the text printed, "\n<KEY>\n"
};

const RefusalCase kRefusals[] = {
    {L"/cre /size:100", L"1177"},
    {L"/hd:0 /cre /end /offset:5", L"1190"},
    {L"/hd:0 /cre /offset", L"1191"},
    {L"/hd:7 /cre /size:100", L"1175"},
    {L"/hd:0 /cre /size:10", L"1185"},
    {L"/hd:0 /cre /size:900", L"1182"},
    {L"/hd:0 /cre /offset:600 /size:30", L"1183"},
    {L"/hd:0 /cre /size:100 /pri", L"1186"},
    {L"/hd:0 /fmt:9", L"1175"},
    {L"/fmt:0", L"1177"},
    {L"/fmt:Q", L"1175"},
    {L"/hd:0 /del:5", L"1175"},
    {L"/hd:9 /del:all", L"1175"},
    {L"/hd:0 /setact:3", L"1176"},
    {L"/hd:0 /unhide:0", L"1189"},
    {L"/unhide:0", L"1177"},
    {L"/setletter:0 /letter:k", L"1177"},
    {L"/hd:0 /setletter:8 /letter:k", L"1175"},
    {L"/init:0", L"1201"},
    {L"/init:4", L"1175"},
    {L"/rebuildmbr:6", L"1175"},
    {L"/list:3", L"1175"},
    // Sizes and distances are bounded by the disk before they are used.
    {L"/hd:0 /move:0 /right:9007199254740993", L"2600"},
    {L"/hd:0 /move:2 /left:9223372036854775807", L"2600"},
    {L"/hd:0 /move:0 /right:513", L"2600"},
    {L"/hd:0 /resize:0 /extend:9007199254740993", L"2600"},
    {L"/hd:0 /resize:1 /reduce-right:9007199254740993", L"2600"},
    {L"/hd:0 /resize:1 /reduce-left:99999999gb", L"2600"},
    {L"/hd:1 /move:0 /right:1", L"1175"},
    {L"/hd:0 /move:0 /right:512", L"1192"},
};

TEST_F(CmdFixture, RefusalsPrintTheirTextAndChangeNothing)
{
    const uint64_t h0 = ImageFileHash(m_disk0), h1 = ImageFileHash(m_disk1);
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(testing::Message() << std::string(c.pszLine, c.pszLine + wcslen(c.pszLine)));
        ConCapture out;
        m_log.Clear();
        EXPECT_EQ(Queue(c.pszLine), 0);
        EXPECT_EQ(out.Text(), L"\n<" + std::wstring(c.pszKey) + L">\n");
        EXPECT_EQ(m_log.Count("param error."), 1u);
        EXPECT_EQ(m_op.GetCount(), 0);
        EXPECT_EQ(m_pMgr->GetCount(), 1u);
    }
    EXPECT_EQ(ImageFileHash(m_disk0), h0);
    EXPECT_EQ(ImageFileHash(m_disk1), h1);
}

TEST_F(CmdFixture, LetterTextsAndRunningSystemAreRefused)
{
    ConCapture out;
    EXPECT_EQ(Queue(L"/hd:0 /setletter:0"), 0);
    EXPECT_EQ(out.Text(), L"<1163>");

    // The partition that holds the running Windows, and the system
    // partition, are never deleted or formatted while Windows runs.
    IPart* pPart = FindPartByIndex(m_pMgr->GetLast(), 0, 1);
    ASSERT_NE(pPart, nullptr);
    pPart->SetBoot(1);
    for (const wchar_t* pszLine : {L"/hd:0 /del:1", L"/hd:0 /fmt:1", L"/hd:0 /del:all"}) {
        out.Clear();
        EXPECT_EQ(Queue(pszLine), 0);
        EXPECT_EQ(out.Text(), kTextRunningSystem);
    }
    pPart->SetBoot(0);
    pPart->SetSystem(1);
    out.Clear();
    EXPECT_EQ(Queue(L"/hd:0 /del:1"), 0);
    EXPECT_EQ(out.Text(), kTextRunningSystem);
    EXPECT_EQ(m_op.GetCount(), 0);
}

TEST_F(CmdFixture, CreateQueuesTheRequestedRegion)
{
    ConCapture out;
    // A logical partition in the free space after the extended one.
    ASSERT_EQ(Queue(L"/hd:0 /cre /size:100 /fs:fat32 /label:Data  Disk For Many Files /letter:g"), 1)
        << std::string(out.Text().begin(), out.Text().end());
    ASSERT_EQ(m_op.GetCount(), 1);
    const OperationRecord* pRec = m_op.GetRecord(0);
    EXPECT_EQ(pRec->Type, Opt_CreatePart);
    EXPECT_EQ(pRec->DiskIndex, 0);
    // One track after a cylinder start: the engine keeps logical
    // partitions on cylinder boundaries, with room for the EBR.
    EXPECT_EQ(pRec->StartSector, 45 * 16065 + 63);
    IPart* pNew = FindPart(m_pMgr->GetLast(), 0, pRec->StartSector);
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetDirveLetter(), L'G');
    EXPECT_STREQ(pNew->GetLabel(), L"Data Disk F");
    EXPECT_EQ(pNew->GetFileSystem(), 0);
}

TEST_F(CmdFixture, CreateWithAutoLetterAndSizeOnEmptyDisk)
{
    ConCapture out;
    ASSERT_EQ(Queue(L"/hd:1 /cre /size:auto /pri /letter:auto /act"), 1)
        << std::string(out.Text().begin(), out.Text().end());
    const OperationRecord* pRec = m_op.GetRecord(0);
    IPart* pNew = FindPart(m_pMgr->GetLast(), 1, pRec->StartSector);
    ASSERT_NE(pNew, nullptr);
    EXPECT_GE(pNew->GetDirveLetter(), L'C');
    EXPECT_LE(pNew->GetDirveLetter(), L'Z');
    EXPECT_EQ(pNew->IsActive(), 1);
    // The usable end is 2 MiB before the disk end.
    EXPECT_LE(pNew->GetStartSector() + pNew->GetTotalSector(), 131072 - 4096 + 1);
}

TEST_F(CmdFixture, OtherHandlersQueueTheirRecord)
{
    struct Case {
        const wchar_t* pszLine;
        int32_t nType;
        int64_t nStart;
    };
    const Case cases[] = {
        {L"/hd:0 /fmt:1 /fs:fat32 /label:Files", Opt_Format, 206848},
        {L"/hd:0 /del:3", Opt_DeletePart, 514048 + 2048},
        {L"/hd:0 /setact:1", Opt_SetActive, 206848},
        {L"/hd:0 /hide:0", Opt_SetHide, 2048},
        {L"/hd:0 /setletter:1 /letter:m", Opt_ChangeLetter, 206848},
        {L"/init:1 /gpt", Opt_InitDisk, 0},
        {L"/rebuildmbr:0 /mbrtype:1", Opt_RebuildMBR, 0},
        {L"/hd:1 /del:all", Opt_ClearDisk, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.pszLine, c.pszLine + wcslen(c.pszLine)));
        m_op.Init(m_pMgr.get());
        while (m_pMgr->GetCount() > 1)
            m_pMgr->RemoveLast();
        ConCapture out;
        ASSERT_EQ(Queue(c.pszLine), 1) << std::string(out.Text().begin(), out.Text().end());
        ASSERT_EQ(m_op.GetCount(), 1);
        EXPECT_EQ(m_op.GetRecord(0)->Type, c.nType);
        if (c.nStart) {
            EXPECT_EQ(m_op.GetRecord(0)->StartSector, c.nStart);
        }
        if (c.nType == Opt_ChangeLetter) {
            // The letter reached the engine in capitals.
            IPart* pPart = FindPart(m_pMgr->GetLast(), 0, 206848);
            ASSERT_NE(pPart, nullptr);
            EXPECT_EQ(pPart->GetDirveLetter(), L'M');
        }
    }
}

TEST_F(CmdFixture, ListPrintsDisksAndRegions)
{
    ConCapture out;
    ASSERT_EQ(Queue(L"/list"), 1);
    EXPECT_EQ(out.Text(),
              L"\n------\t------------\t------------\n<1167>\t<0399>\t\t<1166>\n------\t------------\t------------"
              L"\n  0\t| 512.00MB    \t| Image Disk"
              L"\n  1\t| 64.00MB     \t| Image Disk\n");
    out.Clear();
    ASSERT_EQ(Queue(L"/list:0"), 1);
    const std::wstring& t = out.Text();
    EXPECT_EQ(t.find(L"\n------\t------\t------------\t------------\t---------\n<1167>\t<1168>\t<0399>\t\t<0395>\t<1139>"), 0u);
    EXPECT_NE(t.find(L"\n 0\t| *:\t| 100.00MB    \t| "), std::wstring::npos) << std::string(t.begin(), t.end());
    EXPECT_NE(t.find(L"\n 2\t| *:\t| 50.00MB     \t| "), std::wstring::npos);
    EXPECT_NE(t.find(L"\n 3\t| *:\t| 100.00MB    \t| "), std::wstring::npos);
    EXPECT_NE(t.find(L"\n  \t|  \t| "), std::wstring::npos);
    EXPECT_NE(t.find(L"\t|             \t| <0412> "), std::wstring::npos);
    EXPECT_EQ(t.find(L"\n 4\t"), std::wstring::npos);
}

} // namespace

namespace {

// A disk with Linux on it (a swap partition, an ext partition): a boundary
// before the ext partition is warned about, with a countdown, unless /q.
TEST_F(CmdFixture, LinuxWarningBeforeTheExtPartition)
{
    std::vector<IPart*> vecRegions = GetDiskRegions(m_pMgr->GetLast()->GetDisk(0));
    ASSERT_GE(vecRegions.size(), 4u);
    vecRegions[2]->SetSystemId(0x82);
    vecRegions[3]->SetFileSystem(8);
    EXPECT_FALSE(IsPosAfterLinuxPart(m_pMgr->GetLast()->GetDisk(0), 2048));
    EXPECT_TRUE(IsPosAfterLinuxPart(m_pMgr->GetLast()->GetDisk(0), vecRegions[3]->GetStartSector()));

    ConCapture out;
    ASSERT_EQ(Queue(L"/hd:0 /del:0"), 1);
    const std::wstring& t = out.Text();
    EXPECT_EQ(t.find(L"<1066>\n<1173>30 \r<1173>29 \r"), 0u);
    EXPECT_NE(t.find(L"<1173>1 \r\n"), std::wstring::npos);

    m_op.Undo();
    out.Clear();
    ASSERT_EQ(Queue(L"/hd:0 /del:0 /q"), 1);
    EXPECT_EQ(out.Text(), L"");
}

} // namespace
