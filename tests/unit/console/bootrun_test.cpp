// The boot-time runner: a carried-over queue ends with the disks a direct
// run gives, also when a record is cut and the runner starts again.
#include "bootruntest.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/image/imagedisks.h"

using namespace bootruntest;

namespace {

const std::vector<std::wstring> kWindowsOwn = {L"autocheck autochk *"};

TEST_F(BootRun, CarriedQueueEndsWithTheDisksOfADirectRun)
{
    const std::vector<PartRow> direct = RunDirect(MakeSet(m_dir.Path() / "direct"));
    ASSERT_EQ(direct.size(), 2u);


    const DiskSet set = MakeSet(m_dir.Path() / "carried");
    m_store.Set(kWindowsOwn);
    CarryOver(set);
    EXPECT_EQ(m_store.List(), (std::vector<std::wstring>{L"kvzx", L"autocheck autochk *"}));
    // The SYSTEM hive's copy saved for the queue.
    const std::filesystem::path hiveCopy = m_dir.Path() / "Windows" / "Temp" / "ZX1122332211" / "backup";
    std::filesystem::create_directories(hiveCopy.parent_path());
    std::ofstream(hiveCopy) << "hive";

    zxtest::ImageDiskList list(set.List());
    int32_t nRun = 0;
    EXPECT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_Done) << m_out.Text();
    EXPECT_EQ(nRun, 3);
    EXPECT_EQ(ReadLayout(), direct);
    EXPECT_EQ(Pointer(), 0);
    EXPECT_EQ(m_store.List(), kWindowsOwn) << "the runner's entry is gone, Windows' own stays";
    EXPECT_FALSE(std::filesystem::exists(hiveCopy)) << "the hive's copy goes with the queue";
    EXPECT_NE(m_out.Text().find(L"Operation 3 of 3"), std::wstring::npos) << m_out.Text();

    // A second start finds nothing to do and changes nothing.
    const uint64_t before = Digest(set.mbr);
    EXPECT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_Done);
    EXPECT_EQ(nRun, 0);
    EXPECT_EQ(Digest(set.mbr), before);
}

TEST_F(BootRun, ACutRecordKeepsThePointerAndTheNextRunResumesThere)
{
    const std::vector<PartRow> direct = RunDirect(MakeSet(m_dir.Path() / "direct"));
    const DiskSet set = MakeSet(m_dir.Path() / "carried");
    m_store.Set(kWindowsOwn);
    CarryOver(set);

    zxtest::ImageDiskList list(set.List());
    int32_t nRun = 0;
    // The runner stops after the first record, as if it were killed there.
    EXPECT_EQ(RunBootTimeQueue(1, &nRun), BootRun_Done);
    EXPECT_EQ(nRun, 1);
    EXPECT_EQ(Pointer(), 2);
    // Power goes during the format: every write after the third fails.
    PlatInjectCut(3);
    EXPECT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_RecordFailed) << m_out.Text();
    EXPECT_EQ(nRun, 0);
    PlatClearFaults();
    EXPECT_EQ(Pointer(), 2) << "the cut record is still the next one";
    EXPECT_EQ(m_store.List(), (std::vector<std::wstring>{L"kvzx", L"autocheck autochk *"}));
    // Started again, it runs the format again and the delete, not the create.
    EXPECT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_Done) << m_out.Text();
    EXPECT_EQ(nRun, 2);
    EXPECT_EQ(ReadLayout(), direct);
    EXPECT_EQ(m_store.List(), kWindowsOwn);
}

TEST_F(BootRun, DisksThatAreNotTheFilesRunNothing)
{
    const DiskSet set = MakeSet(m_dir.Path() / "carried");
    m_store.Set(kWindowsOwn);
    CarryOver(set);
    // The GPT disk is another disk now: same short identity, other GUID bytes.
    zxtest::WriteGpt(set.gpt, 512, kDiskSectors, {}, "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FA");
    const uint64_t mbrBefore = Digest(set.mbr);
    const uint64_t gptBefore = Digest(set.gpt);
    zxtest::ImageDiskList list(set.List());
    int32_t nRun = 0;
    EXPECT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_Refused);
    EXPECT_EQ(nRun, 0);
    EXPECT_NE(m_out.Text().find(L"not the disks of this machine"), std::wstring::npos) << m_out.Text();
    EXPECT_EQ(Digest(set.mbr), mbrBefore);
    EXPECT_EQ(Digest(set.gpt), gptBefore);
    EXPECT_EQ(Pointer(), 1);
}

TEST_F(BootRun, AnEntryThatCannotBeRemovedIsNoSuccess)
{
    // Every road to "nothing is left" removes our boot-time entry; when the
    // list cannot be written the run ends with 3 and says so, and the next
    // start, which can, ends with 0.
    const struct {
        const char* pszName;
        std::function<void(const DiskSet&)> leave;
        const wchar_t* pszSaid;
    } kCases[] = {
        {"after the last record", [](const DiskSet&) {}, L"Operation 3 of 3"},
        {"a queue whose pointer is past its end",
         [&](const DiskSet& set) {
             zxtest::ImageDiskList list(set.List());
             ManagerPtr pMgr(CreateObjectMgr());
             ASSERT_EQ(pMgr->InitManager(), 1);
             CConfigMgr reader(pMgr.get());
             ASSERT_EQ(reader.WritePointer(0), 1);
         },
         L"Nothing is left to run."},
        {"no hand-off file", [&](const DiskSet&) { std::filesystem::remove(m_pWindows->File()); },
         L"There is no carried-over queue."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        const DiskSet set = MakeSet(m_dir.Path() / ("set" + std::to_string(&c - kCases)));
        m_store.Set(kWindowsOwn);
        CarryOver(set);
        c.leave(set);
        m_out.Clear();
        zxtest::ImageDiskList list(set.List());
        m_store.FailWrites(true);
        int32_t nRun = 0;
        EXPECT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_FinishFailed) << m_out.Text();
        EXPECT_NE(m_out.Text().find(c.pszSaid), std::wstring::npos) << m_out.Text();
        EXPECT_NE(m_out.Text().find(L"entry could not be removed"), std::wstring::npos) << m_out.Text();
        EXPECT_EQ(m_log.Count("Our boot-execute entry could not be removed."), 1u);
        EXPECT_EQ(m_store.List(), (std::vector<std::wstring>{L"kvzx", L"autocheck autochk *"}));
        m_store.FailWrites(false);
        m_log.Clear();
        EXPECT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_Done) << m_out.Text();
        EXPECT_EQ(nRun, 0);
        EXPECT_EQ(m_store.List(), kWindowsOwn);
    }
}

}  // namespace
