// The boot-time hand-off file: what the writer puts in it byte for byte, what
// the reader refuses, the disk check, the resume loaders and the boot-execute
// entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "engine/ops/handoff.h"
#include "engine/ops/optclone.h"
#include "handofftest.h"
#include "opttest.h"
#ifndef _WIN32
#include "toolrun.h"
#endif

using namespace opttest;
using layouttest::WriteMbrLayout;

namespace {

// Disk 0: MBR, signature 1A2B3C4D, two primaries; disk 1: an empty GPT disk
// whose GUID is 00112233-4455-6677-8899-AABBCCDDEEFF.
class Handoff : public OptFixture {
protected:
    void SetUp() override
    {
        m_pWindows = std::make_unique<handofftest::WindowsFolder>(m_dir.Path() / "Windows");
        m_pStore = std::make_unique<handofftest::MemBootExecute>();
        m_pathMbr = NewImage(4194304);
        WriteMbrLayout(m_pathMbr, 512,
                       {{0x80, 0x0C, 63, uint32_t(64 * C - 63)}, {0, 0x0B, uint32_t(64 * C), uint32_t(64 * C)}}, {},
                       0x1A2B3C4D);
        m_pathGpt = NewImage(4194304);
        zxtest::WriteGpt(m_pathGpt, 512, 4194304, {}, "00112233-4455-6677-8899-AABBCCDDEEFF");
        Load();
    }
    // Create on the GPT disk, format and delete on the MBR disk.
    void QueueThree()
    {
        CreatePartRequest req = CreateReq(1, 2048, 1000000, FSys_Fat32, 2048);
        ASSERT_EQ(m_op.Create(req, nullptr), 1);
        FormatRequest fmt{};
        fmt.nDiskIndex = 0;
        fmt.nStartSector = 63;
        std::wcscpy(fmt.szLabel, L"DATA");
        fmt.nFileSystem = FSys_Fat32;
        ASSERT_EQ(m_op.Format(fmt), 1);
        ASSERT_EQ(m_op.Delete(0, 64 * C, 0, 1, 1), 1);
    }
    std::string FileText() { return handofftest::AsciiOfUtf16(zxtest::ReadWholeFile(m_pWindows->File())); }

    std::unique_ptr<handofftest::WindowsFolder> m_pWindows;
    std::unique_ptr<handofftest::MemBootExecute> m_pStore;
    std::filesystem::path m_pathMbr;
    std::filesystem::path m_pathGpt;
};

const char* const kGolden =
    "Pointer=1;\r\n"
    "DiskIndex=0;PartitionCount=2;DiskSign=1a2b3c4d;\r\n"
    "\r\n"
    "DiskIndex=1;PartitionCount=0;DiskSign=001122334455667700000088000000cc;"
    "DiskGuid=33221100554477668899aabbccddeeff;\r\n"
    "\r\n"
    "Operation=0;DiskIndex=1;StartSector=2048;TotalSector=1000000;IsPrimary=1;DriveLetter=*;Label=;"
    "FileSysType=0;ClusterSize=8;SSD=2048;exClusterSize=0;\r\n"
    "Operation=1;DiskIndex=0;StartSector=63;Label=DATA;FileSysType=0;ClusterSize=0;exClusterSize=0;\r\n"
    "Operation=2;DiskIndex=0;StartSector=1028160;IsErase=0;GA=1;\r\n";

TEST_F(Handoff, WrittenFileIsUtf16WithoutMarkAndHoldsEveryLineInOrder)
{
    QueueThree();
    ASSERT_EQ(m_op.WriteBootTimeConfig(1), 0) << ::testing::PrintToString(m_log.Lines());
    const std::string bytes = zxtest::ReadWholeFile(m_pWindows->File());
    // Every character two bytes, low byte first, no byte-order mark.
    ASSERT_EQ(bytes.size() % 2, 0u);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_NE(static_cast<uint8_t>(bytes[0]), 0xFF);
    EXPECT_EQ(bytes, handofftest::Utf16OfAscii(kGolden));
    EXPECT_EQ(m_pStore->WriteCount(), 0) << "the WinPE road registers nothing";
    // The queue itself is untouched by writing it.
    EXPECT_EQ(m_op.GetCount(), 3);
}

// A disk copy's line: its item count second, then one item per partition
// the copy makes with the source partition it comes from. The file is read
// as UTF-16LE by iconv, and loads back into the same copy on the same disks.
TEST_F(Handoff, ADiskCopyLineCarriesItsItemsAndLoadsBack)
{
    auto pReq = std::make_unique<DiskCopyRequest>();
    {
        DiskMgrPtr pPlan(Last()->Clone());
        IPartMgr* pSrc = FindPartMgr(Last(), 0);
        IPartMgr* pDest = FindPartMgr(pPlan.get(), 1);
        ASSERT_TRUE(pSrc && pDest);
        ASSERT_NE(FitPartLayout(pDest, pSrc, CopyFit_Keep, 0), 0);
        ASSERT_TRUE(DiskCopyRequestFromPlan(pSrc, pDest, 1, pReq.get()));
    }
    ASSERT_EQ(pReq->nCount, 2);
    ASSERT_EQ(m_op.CopyDisk(pReq.get()), 1) << ::testing::PrintToString(m_log.Lines());
    ASSERT_EQ(m_op.WriteBootTimeConfig(1), 0) << ::testing::PrintToString(m_log.Lines());
#ifdef _WIN32
    // No iconv under Wine: the test's own decoding of ASCII text.
    const std::string strText = FileText();
#else
    const zxtest::ToolResult decoded =
        zxtest::RunTool("iconv -f UTF-16LE -t UTF-8 " + zxtest::ShellQuote(m_pWindows->File().string()), false);
    ASSERT_EQ(decoded.nExit, 0);
    const std::string strText = decoded.strOut;
#endif
    // The copies keep their places; the active flag comes from the source.
    const std::string strItems = "SS=63;NSS=63;NTS=" + std::to_string(64 * C - 63) +
                                 ";IP=1;ESP=0;ACTEX=1;SYSEX=0;BOOTEX=0;DL=*;SS=" + std::to_string(64 * C) +
                                 ";NSS=" + std::to_string(64 * C) + ";NTS=" + std::to_string(64 * C) +
                                 ";IP=1;ESP=0;ACTEX=0;SYSEX=0;BOOTEX=0;DL=*;";
    EXPECT_EQ(strText,
              "Pointer=1;\r\n"
              "DiskIndex=0;PartitionCount=2;DiskSign=1a2b3c4d;\r\n"
              "\r\n"
              "DiskIndex=1;PartitionCount=0;DiskSign=001122334455667700000088000000cc;"
              "DiskGuid=33221100554477668899aabbccddeeff;\r\n"
              "\r\n"
              "Operation=13;PartCount=2;DiskIndex=0;DestDiskIndex=1;IsSbys=0;SSD=0;" +
                  strItems + "\r\n");

    // Loaded back on the same disks: the same copy, item by item.
    const DiskCopyRequest want = *pReq;
    while (m_op.GetCount())
        m_op.Undo();
    Load();
    ASSERT_EQ(m_op.LoadConfigOperations(), 0) << ::testing::PrintToString(m_log.Lines());
    ASSERT_EQ(m_op.GetCount(), 1);
    const OperationRecord* pRec = m_op.GetRecord(0);
    EXPECT_EQ(pRec->Type, Opt_DiskCopy);
    EXPECT_EQ(pRec->DiskIndex, 0);
    EXPECT_EQ(pRec->DestDiskIndex, 1);
    IPartMgr* pCopy = FindPartMgr(pRec->Snapshot, 1);
    ASSERT_NE(pCopy, nullptr);
    std::vector<std::pair<int64_t, int64_t>> got;
    for (IPart* p = pCopy->GetFirstPart(); p; p = pCopy->GetNextPart())
        if (p->GetSystemId() != 0)
            got.emplace_back(p->GetStartSector(), p->GetTotalSector());
    std::vector<std::pair<int64_t, int64_t>> planned;
    for (int32_t i = 0; i < want.nCount; ++i)
        planned.emplace_back(want.items[i].nDestStartSector, want.items[i].nDestSectors);
    EXPECT_EQ(got, planned);
}

// A run that stopped because the rest of the queue needs a restart hands
// over only the records that have not run, over the disks as the others
// left them; the file loads against those disks.
TEST_F(Handoff, ACarryOverAfterAStoppedRunHandsOverOnlyWhatHasNotRun)
{
    QueueThree();
    const std::string strGolden = kGolden;
    const std::string strCreate = strGolden.substr(strGolden.find("Operation=0;"),
                                                   strGolden.find("Operation=1;") - strGolden.find("Operation=0;"));
    const std::string strFormat = strGolden.substr(strGolden.find("Operation=1;"),
                                                   strGolden.find("Operation=2;") - strGolden.find("Operation=1;"));
    auto without = [](std::string str, const std::string& strPart) { return str.erase(str.find(strPart), strPart.size()); };
    std::string strAfterCreate = without(strGolden, strCreate);
    strAfterCreate.replace(strAfterCreate.find("DiskIndex=1;PartitionCount=0;"), 29, "DiskIndex=1;PartitionCount=1;");
    struct Case {
        const char* pszName;
        int32_t nFirst;
        int nWant;
        std::string strFile;  // empty: the file before stays
    };
    const Case cases[] = {
        {"the whole queue", 0, 0, strGolden},
        {"the create ran", 1, 0, strAfterCreate},
        {"the create and the format ran", 2, 0, without(strAfterCreate, strFormat)},
        {"everything ran: nothing to carry", 3, 9, ""},
    };
    std::string strBefore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        SetCarryOverStart(&m_op, c.nFirst);
        EXPECT_EQ(m_op.WriteBootTimeConfig(1), c.nWant);
        const std::string strText = FileText();
        EXPECT_EQ(strText, c.strFile.empty() ? strBefore : c.strFile);
        strBefore = strText;
    }
    // The create has run on the disk: the carried rest loads against it.
    SetCarryOverStart(&m_op, 1);
    ASSERT_EQ(m_op.WriteBootTimeConfig(1), 0);
    SetCarryOverStart(&m_op, 0);
    zxtest::WriteGpt(m_pathGpt, 512, 4194304, {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 2048, 2048 + 1000000 - 1, ""}},
                     "00112233-4455-6677-8899-AABBCCDDEEFF");
    Load();
    EXPECT_NE(m_op.CheckConfigFile(), 0);
    ASSERT_EQ(m_op.LoadConfigOperations(), 0);
    ASSERT_EQ(m_op.GetCount(), 2);
    EXPECT_EQ(m_op.GetRecord(0)->Type, Opt_Format);
    EXPECT_EQ(m_op.GetRecord(1)->Type, Opt_DeletePart);
}

TEST_F(Handoff, BootRoadRegistersTheRunnerAndUndoesTheFileWhenThatFails)
{
    QueueThree();
    m_pStore->Set({L"autocheck autochk *"});
    ASSERT_EQ(m_op.WriteBootTimeConfig(0), 0);
    EXPECT_EQ(m_pStore->List(), (std::vector<std::wstring>{L"kvzx", L"autocheck autochk *"}));
    EXPECT_TRUE(std::filesystem::exists(m_pWindows->File()));

    m_pStore->Set({L"autocheck autochk *"});
    m_pStore->FailWrites(true);
    EXPECT_EQ(m_op.WriteBootTimeConfig(0), 10);
    EXPECT_FALSE(std::filesystem::exists(m_pWindows->File())) << "no file may wait without its runner";
    EXPECT_EQ(m_pStore->List(), (std::vector<std::wstring>{L"autocheck autochk *"}));
}

TEST_F(Handoff, RecordsTheFileCannotCarryAreRefusedAndTheOldFileStays)
{
    QueueThree();
    ASSERT_EQ(m_op.WriteBootTimeConfig(1), 0);
    const std::string before = zxtest::ReadWholeFile(m_pWindows->File());
    struct Case {
        const char* pszName;
        std::wstring strLabel;
    };
    for (const Case& c : {Case{"semicolon", L"A;B"}, Case{"equals", L"A=B"}, Case{"line feed", L"A\nB"},
                          Case{"carriage return", L"A\rB"}}) {
        SCOPED_TRACE(c.pszName);
        ASSERT_EQ(m_op.SetLabel(0, 63, c.strLabel.c_str()), 1);
        EXPECT_EQ(m_op.WriteBootTimeConfig(1), 9);
        EXPECT_EQ(zxtest::ReadWholeFile(m_pWindows->File()), before);
        EXPECT_EQ(m_op.Undo(), 1);
    }
    // A record kind the runner cannot redo is not dropped silently.
    NewPartParam part = layouttest::Param(2048, 100000, FSys_Fat32, 1);
    if (m_op.QuickPartition(1, &part, 1, 0, 0, 0, 0) == 1) {
        EXPECT_EQ(m_op.WriteBootTimeConfig(1), 9);
        EXPECT_EQ(zxtest::ReadWholeFile(m_pWindows->File()), before);
    }
}

TEST_F(Handoff, ResumeMapsDisksByIdentityWhateverTheirOrder)
{
    QueueThree();
    ASSERT_EQ(m_op.WriteBootTimeConfig(0), 0);
    // The same disks come back under each other's numbers.
    std::swap(m_vecPaths[0], m_vecPaths[1]);
    Load();
    ASSERT_EQ(m_op.LoadConfigOperations(), 0);
    ASSERT_EQ(m_op.GetCount(), 3);
    EXPECT_EQ(m_op.GetRecord(0)->Type, Opt_CreatePart);
    EXPECT_EQ(m_op.GetRecord(0)->DiskIndex, 0);
    EXPECT_EQ(m_op.GetRecord(0)->StartSector, 2048);
    EXPECT_EQ(m_op.GetRecord(1)->Type, Opt_Format);
    EXPECT_EQ(m_op.GetRecord(1)->DiskIndex, 1);
    EXPECT_EQ(m_op.GetRecord(2)->Type, Opt_DeletePart);
    EXPECT_EQ(m_op.GetRecord(2)->DiskIndex, 1);
    EXPECT_EQ(m_op.GetRecord(2)->StartSector, 64 * C);
    IPart* pNew = FindPart(m_op.GetRecord(0)->Snapshot, 0, 2048);
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetTotalSector(), 999999);  // one sector less on GPT, as the first queuing had it
    // Everything was taken: the pointer is 0 and the runner's entry gone.
    CConfigMgr reader(m_pMgr.get());
    EXPECT_EQ(reader.ReadPointer(), 0);
    EXPECT_EQ(m_pStore->List(), std::vector<std::wstring>{});
    // The rewritten disk lines describe the layout after the queue and keep
    // the file's numbers, which the operation lines use.
    EXPECT_NE(FileText().find("\nDiskIndex=0;PartitionCount=1;DiskSign=1a2b3c4d;\r\n"), std::string::npos)
        << FileText();
    EXPECT_NE(FileText().find("\nDiskIndex=1;PartitionCount=1;DiskSign=0011"), std::string::npos) << FileText();
}

TEST_F(Handoff, ResultCodesOfTheLoaders)
{
    // No file.
    EXPECT_EQ(m_op.LoadConfigOperations(), 11);
    // A line the add-operation refuses after one that it takes: 13, the first stays queued.
    QueueThree();
    ASSERT_EQ(m_op.WriteBootTimeConfig(1), 0);
    const std::string good = FileText();
    std::string text = good;
    const size_t nAt = text.find("StartSector=63;");
    text.replace(nAt, 15, "StartSector=77;");
    handofftest::WriteAscii(m_pWindows->File(), text);
    Load();
    EXPECT_EQ(m_op.LoadConfigOperations(), 13);
    EXPECT_EQ(m_op.GetCount(), 1);
    EXPECT_EQ(FileText(), text) << "a refused load leaves the file as it was";
    // A disk that is not present: 12, nothing queued.
    text = good;
    text.replace(text.find("1a2b3c4d"), 8, "1a2b3c4e");
    handofftest::WriteAscii(m_pWindows->File(), text);
    Load();
    EXPECT_EQ(m_op.LoadConfigOperations(), 12);
    EXPECT_EQ(m_op.GetCount(), 0);
    EXPECT_EQ(m_op.CheckConfigFile(), 0);
    // Two present disks that both fit the file's disk 0 (a twin with the same
    // signature and partitions beside it): which one is meant is not known, 12.
    handofftest::WriteAscii(m_pWindows->File(), good);
    WriteMbrLayout(NewImage(4194304), 512,
                   {{0x80, 0x0C, 63, uint32_t(64 * C - 63)}, {0, 0x0B, uint32_t(64 * C), uint32_t(64 * C)}}, {},
                   0x1A2B3C4D);
    Load();
    EXPECT_EQ(m_op.LoadConfigOperations(), 12);
    EXPECT_EQ(m_op.GetCount(), 0);
    EXPECT_EQ(m_log.Count("Disk 0 of the file matches two disks."), 1u);
    m_vecPaths.pop_back();
    // The GPT disk known by its short identity only, but another GUID: refused.
    text = good;
    text.replace(text.find("33221100554477668899aabbccddeeff"), 32, "33221100554477668899aabbccddeefe");
    handofftest::WriteAscii(m_pWindows->File(), text);
    Load();
    EXPECT_EQ(m_op.LoadConfigOperations(), 12);
    // Pointer 0: nothing to do, the boot-execute list is left alone.
    text = good;
    text.replace(0, 10, "Pointer=0;");
    handofftest::WriteAscii(m_pWindows->File(), text);
    m_pStore->Set({L"kvzx"});
    Load();
    EXPECT_EQ(m_op.LoadConfigOperations(), 11);
    EXPECT_EQ(m_pStore->WriteCount(), 0);
    EXPECT_EQ(m_op.GetConfigPointer(nullptr), 3);
    EXPECT_EQ(m_op.GetConfigDoneCount(), 3);
}

TEST_F(Handoff, ReaderRefusesDamagedFilesAndNothingIsQueued)
{
    QueueThree();
    ASSERT_EQ(m_op.WriteBootTimeConfig(1), 0);
    const std::string good = FileText();
    struct Case {
        const char* pszName;
        std::function<std::string(std::string)> damage;
        bool bOddByte;
    };
    auto replace = [](std::string s, const std::string& a, const std::string& b) {
        const size_t n = s.find(a);
        EXPECT_NE(n, std::string::npos) << a;
        return n == std::string::npos ? s : s.replace(n, a.size(), b);
    };
    const std::vector<Case> cases = {
        {"cut inside the last line", [](std::string s) { return s.substr(0, s.size() - 12); }, false},
        {"cut after a field", [](std::string s) { return s.substr(0, s.size() - 7); }, false},
        {"cut inside a character", [](std::string s) { return s; }, true},
        {"no header", [&](std::string s) { return replace(s, "Pointer=1;", "Version=2;"); }, false},
        {"pointer past the end", [&](std::string s) { return replace(s, "Pointer=1;", "Pointer=9;"); }, false},
        {"pointer negative", [&](std::string s) { return replace(s, "Pointer=1;", "Pointer=-1;"); }, false},
        {"field without equals", [&](std::string s) { return replace(s, "IsErase=0;", "IsErase0;"); }, false},
        {"repeated key", [&](std::string s) { return replace(s, "IsErase=0;", "IsErase=0;IsErase=1;"); }, false},
        {"number that is none", [&](std::string s) { return replace(s, "StartSector=63;", "StartSector=6x3;"); },
         false},
        {"32-bit field out of range",
         [&](std::string s) { return replace(s, "FileSysType=0;Cl", "FileSysType=4294967296;Cl"); }, false},
        {"missing field", [&](std::string s) { return replace(s, "GA=1;", ""); }, false},
        {"label over 64", [&](std::string s) { return replace(s, "Label=DATA;", "Label=" + std::string(65, 'L') + ";"); },
         false},
        {"field over 255",
         [&](std::string s) { return replace(s, "GA=1;", "GA=1;Note=" + std::string(251, 'n') + ";"); }, false},
        {"line over 4096",
         [&](std::string s) {
             std::string strFields;
             for (int i = 0; i < 300; ++i)
                 strFields += "K" + std::to_string(i) + "=0000000000;";
             return replace(s, "GA=1;", "GA=1;" + strFields);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string bytes = handofftest::Utf16OfAscii(c.damage(good));
        if (c.bOddByte)
            bytes.pop_back();
        {
            std::ofstream f(m_pWindows->File(), std::ios::binary | std::ios::trunc);
            f << bytes;
        }
        Load();
        CConfigMgr reader(m_pMgr.get());
        EXPECT_EQ(reader.GetParseResult(), 0);
        EXPECT_FALSE(reader.GetParseError().empty());
        EXPECT_EQ(reader.GetParsedCount(), 0);
        EXPECT_NE(m_op.LoadConfigOperations(), 0);
        EXPECT_EQ(m_op.GetCount(), 0);
        EXPECT_EQ(zxtest::ReadWholeFile(m_pWindows->File()), bytes) << "the file is left as it was";
    }
}

TEST_F(Handoff, PointerRewritesReplaceTheFileWhole)
{
    QueueThree();
    ASSERT_EQ(m_op.WriteBootTimeConfig(1), 0);
    CConfigMgr reader(m_pMgr.get());
    ASSERT_EQ(reader.GetParseResult(), 1);
    EXPECT_EQ(reader.GetTotalCount(), 3);
    EXPECT_EQ(reader.GetParsedCount(), 3);
    ASSERT_EQ(reader.WritePointer(3), 1);
    EXPECT_EQ(reader.ReadPointer(), 3);
    CConfigMgr later(m_pMgr.get());
    ASSERT_EQ(later.GetParsedCount(), 1);
    EXPECT_EQ(later.GetOperationItem(0)->Operation, Opt_DeletePart);
    EXPECT_EQ(later.GetOperationItem(0)->LineNumber, 3);
    // A file without disk lines cannot take a pointer and stays as it was.
    handofftest::WriteAscii(m_pWindows->File(), "Pointer=1;\r\nOperation=6;DiskIndex=0;StartSector=63;\r\n");
    const std::string before = zxtest::ReadWholeFile(m_pWindows->File());
    CConfigMgr bare(m_pMgr.get());
    EXPECT_EQ(bare.WritePointer(0), 0);
    EXPECT_EQ(zxtest::ReadWholeFile(m_pWindows->File()), before);
    // Nothing but the file itself is left in the folder by the rewrites.
    size_t nFiles = 0;
    for (const auto& e : std::filesystem::directory_iterator(m_pWindows->File().parent_path())) {
        (void)e;
        ++nFiles;
    }
    EXPECT_EQ(nFiles, 1u);
}

TEST(BootExecuteList, AddAndRemoveKeepWindowsOwnEntries)
{
    using V = std::vector<std::wstring>;
    struct Case {
        const char* pszName;
        V in;
        bool bAdd;
        V out;
        bool bWrite;
    };
    const std::vector<Case> cases = {
        {"add before one entry", {L"autocheck autochk *"}, true, {L"kvzx", L"autocheck autochk *"}, true},
        {"remove restores it", {L"kvzx", L"autocheck autochk *"}, false, {L"autocheck autochk *"}, true},
        {"already first", {L"kvzx", L"a"}, true, {L"kvzx", L"a"}, false},
        {"second moves to the front", {L"a", L"kvzx"}, true, {L"kvzx", L"a"}, true},
        {"missing value", {}, true, {L"kvzx"}, true},
        {"entry containing it", {L"a", L"x kvzx"}, false, {L"kvzx", L"a"}, true},
        {"older longer entry second", {L"a", L"kvzx /old"}, true, {L"kvzx", L"a"}, true},
        {"older longer entry first", {L"kvzx /old", L"a"}, true, {L"kvzx /old", L"a"}, false},
        {"remove from empty", {}, false, {}, true},
        {"non-ASCII entries", {L"pr\u00fcfen \u4e2d"}, true, {L"kvzx", L"pr\u00fcfen \u4e2d"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        bool bWrite = false;
        EXPECT_EQ(BootExecuteEdit(c.in, c.bAdd, &bWrite), c.out);
        EXPECT_EQ(bWrite, c.bWrite);
    }
}

TEST(BootExecuteList, RegistrationThroughTheStore)
{
    handofftest::MemBootExecute store;
    store.Remove();
    EXPECT_EQ(IsExistRegistry(nullptr), 0);
    EXPECT_EQ(UpdateRegistry(nullptr, 1), 1) << "a missing value is made";
    EXPECT_EQ(store.List(), std::vector<std::wstring>{L"kvzx"});
    EXPECT_EQ(IsExistRegistry(nullptr), 1);
    store.Set({L"autocheck autochk *", L"kvzx"});
    const int nWrites = store.WriteCount();
    EXPECT_EQ(UpdateRegistry(nullptr, 0), 0);
    EXPECT_EQ(store.List(), std::vector<std::wstring>{L"autocheck autochk *"});
    EXPECT_EQ(store.WriteCount(), nWrites + 1);
    store.FailWrites(true);
    EXPECT_EQ(UpdateRegistry(nullptr, 1), 0);
    EXPECT_EQ(store.List(), std::vector<std::wstring>{L"autocheck autochk *"}) << "a failed write changes nothing";
}

}  // namespace
