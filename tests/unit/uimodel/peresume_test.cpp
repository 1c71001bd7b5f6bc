// What a start inside WinPE picks up from the volumes: the carried queue's
// volume (all three files on one lettered volume, the first in disk and
// partition order) and the volume of a single job file.
#include <cstring>
#include <fstream>
#include <set>

#include "applyqueue.h"
#include "engine/core/tagfile.h"
#include "engine/ops/handoff.h"
#include "handofftest.h"
#include "uimodel/peresume.h"

using namespace uim;

namespace {

// Runs the resume inside WinPE against two made-up MBR disks. The first tests hand the volume
// searches a yes-or-no function in place of a file system. The last test lays the carried files
// out in folders, calls RunWinPEResume, and compares its result, the log that ResumeHost keeps,
// the files left behind and the queue. The tests find partitions by disk and start sector, so
// these constants tie layout, letters and carried file together. The cases of a test share one set
// of layouts, so each must set what it depends on and undo what it queued.
constexpr int64_t kFirst = 2048;
// Directly behind the first partition: 2048 + 65536 = 67584.
constexpr int64_t kSecond = 2048 + 65536;

class PeResume : public applyq::ApplyQueueFixture {
protected:
    void SetUp() override
    {
        // The last argument is the text 11111111 that the other-disks case looks for in the
        // carried file, so the two must change together.
        AddMbrDisk(1048576, {{0, 0x07, kFirst, 65536}, {0, 0x07, kSecond, 65536}}, 0x11111111);
        AddMbrDisk(1048576, {{0, 0x07, kFirst, 65536}}, 0x22222222);
        Load();
    }
    // Letters of disk 0's two partitions and disk 1's one ('*' for none).
    void Letters(wchar_t a, wchar_t b, wchar_t c)
    {
        // The start sector alone is not enough to pick a partition: disk 0 and disk 1 both have
        // one at kFirst.
        EveryLayout(0, kFirst, [&](IPart* p) { p->SetDriveLetter(a); });
        EveryLayout(0, kSecond, [&](IPart* p) { p->SetDriveLetter(b); });
        EveryLayout(1, kFirst, [&](IPart* p) { p->SetDriveLetter(c); });
    }
};

TEST_F(PeResume, TheCarriedQueuesVolumeInDiskAndPartitionOrder)
{
    // The full set of carried files for one letter; a volume qualifies only with all three.
    auto all = [](wchar_t ch) {
        return std::set<std::wstring>{CarriedTagPath(ch), CarriedMarkerPath(ch), CarriedHandOffPath(ch)};
    };
    // The first set is taken by value, so the insert changes a copy.
    auto join = [](std::set<std::wstring> a, const std::set<std::wstring>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* pszName;
        wchar_t a, b, c;
        std::set<std::wstring> files;
        // Zero stands for no volume found.
        wchar_t chWant;
    };
    // Order comes from the disks: with Q on disk 0, D on disk 1 and all files on both, Q wins
    // although D sorts first. A volume with two of the three files is passed over and the search
    // goes on, which is how G is found behind E.
    const Case cases[] = {
        {"nothing anywhere", L'E', L'F', L'G', {}, 0},
        {"all three on disk 1", L'E', L'F', L'G', all(L'G'), L'G'},
        {"no hand-off file on the first: the later one", L'E', L'F', L'G',
         join({CarriedTagPath(L'E'), CarriedMarkerPath(L'E')}, all(L'G')), L'G'},
        {"two qualify: the first in order, not by letter", L'Q', L'F', L'D', join(all(L'Q'), all(L'D')), L'Q'},
        {"a partition's order on its disk", L'*', L'F', L'G', join(all(L'F'), all(L'G')), L'F'},
        {"no letter never matches", L'*', L'*', L'*', all(L'*'), 0},
        {"the marker alone is not a queue", L'E', L'F', L'G', {CarriedMarkerPath(L'E'), CarriedTagPath(L'F')}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Letters(c.a, c.b, c.c);
        // Keeps each path the search asks about. The letter alone would not show a lookup on a
        // partition without a letter that merely found nothing.
        std::vector<std::wstring> asked;
        const wchar_t ch = FindCarriedQueueVolume(m_pMgr->GetFirst(), [&](const std::wstring& str) {
            asked.push_back(str);
            return c.files.count(str) > 0;
        });
        EXPECT_EQ(ch, c.chWant);
        for (const std::wstring& str : asked)
            EXPECT_NE(str[0], L'*') << "a partition without a letter is never looked at";
    }
    // Spelled out in full because the cases above build their paths with the same functions and
    // would follow any change of the path unnoticed.
    EXPECT_EQ(CarriedHandOffPath(L'E'), L"E:\\windows\\kvzx.ini");
}

TEST_F(PeResume, TheFirstVolumeHoldingAJobFile)
{
    // Disk 0 has E: and a partition without a letter, disk 1 has C:, so disk order and
    // alphabetical order disagree.
    Letters(L'E', L'*', L'C');
    const std::wstring strShred = L"Windows\\ShreadConfig.dat";
    // Only the complete path is accepted, so the search has to put the letter, colon and backslash
    // before the relative name.
    EXPECT_EQ(FindVolumeWithFile(m_pMgr->GetFirst(), strShred.c_str(),
                                 [](const std::wstring& s) { return s == L"C:\\Windows\\ShreadConfig.dat"; }),
              L'C');
    // Each volume would match here, and E: wins as the first in disk order.
    EXPECT_EQ(FindVolumeWithFile(m_pMgr->GetFirst(), strShred.c_str(), [](const std::wstring&) { return true; }),
              L'E');
    EXPECT_EQ(FindVolumeWithFile(m_pMgr->GetFirst(), strShred.c_str(), [](const std::wstring&) { return false; }),
              0);
}

// Binary mode keeps tag and UTF-16 bytes as they are. The parent folder must exist already, since
// opening a file creates none.
void WriteBytes(const std::filesystem::path& path, const std::string& str)
{
    std::ofstream(path, std::ios::binary) << str;
}

// Lettered volumes as folders of the test ("E:\\windows\\kvzx.ini" is
// vol-E/windows/kvzx.ini), and what the program was asked to do.
class ResumeHost : public IPeResumeHost {
public:
    explicit ResumeHost(std::filesystem::path root) : m_root(std::move(root)) {}
    // A path outside E: to G: comes back unchanged. CopyOver can therefore take one side on a test
    // volume and the other in the real working folder.
    std::filesystem::path Local(const std::wstring& strPath) const
    {
        // Only the test's volumes: the working copy's own path has a drive
        // letter too under Wine.
        if (strPath.size() < 3 || strPath[1] != L':' || strPath[0] < L'E' || strPath[0] > L'G')
            return std::filesystem::path(strPath);
        // Drops the letter, colon and backslash. The length check above keeps this in range, and a
        // bare root leaves an empty rest.
        std::wstring str = strPath.substr(3);
        // On Linux a backslash is an ordinary character of a file name, so it has to become a
        // slash to separate folders.
        for (wchar_t& ch : str)
            if (ch == L'\\')
                ch = L'/';
        return m_root / ("vol-" + std::string(1, static_cast<char>(strPath[0]))) / std::filesystem::path(str);
    }
    bool Exists(const std::wstring& strPath) override { return std::filesystem::exists(Local(strPath)); }
    // A file shorter than nBytes fails and leaves pData untouched; of a longer one only the first
    // nBytes are given.
    bool ReadBytes(const std::wstring& strPath, uint8_t* pData, size_t nBytes) override
    {
        const std::string str = zxtest::ReadWholeFile(Local(strPath));
        if (str.size() < nBytes)
            return false;
        std::memcpy(pData, str.data(), nBytes);
        return true;
    }
    bool CopyOver(const std::wstring& strFrom, const std::wstring& strTo) override
    {
        // With an error code the copy reports failure as false instead of throwing, for instance
        // when the target's folder does not exist.
        std::error_code ec;
        return std::filesystem::copy_file(Local(strFrom), Local(strTo),
                                          std::filesystem::copy_options::overwrite_existing, ec);
    }
    // Removing a file that is not there is no error.
    void Delete(const std::wstring& strPath) override { std::filesystem::remove(Local(strPath)); }
    // The calls to the user interface and the queue go into one list as words, so the test checks
    // their order and number together.
    void ShowMain(bool bShow) override { m_vecDone.push_back(bShow ? "show" : "hide"); }
    void ShowDisksDiffer() override { m_vecDone.push_back("differ"); }
    bool AskToRun(const std::vector<std::wstring>& vecOperations) override
    {
        m_vecDone.push_back("ask " + std::to_string(vecOperations.size()));
        return m_bYes;
    }
    // Only logged, not carried out, so the loaded queue is still in the COperation for the test to
    // inspect.
    void RunQueue() override { m_vecDone.push_back("run"); }
    void Reload() override { m_vecDone.push_back("reload"); }

    std::filesystem::path m_root;
    bool m_bYes = true;
    std::vector<std::string> m_vecDone;
};

// The resume inside WinPE on a queue carried over on E: (disk 0's first
// partition, the carrying installation's boot partition): it runs only what
// fits the disks and what the user agreed to, and takes nothing off the
// volume before that.
TEST_F(PeResume, TheCarriedQueueRunsOnlyWhenItFitsAndTheUserAgrees)
{
#ifdef _WIN32
    GTEST_SKIP() << "the volume folders of this table are mapped for the linux build only";
#endif
    handofftest::WindowsFolder windows(m_dir.Path() / "WinPE");
    std::wstring strWorking;
    ASSERT_TRUE(HandoffFilePath(&strWorking));
    // The carried file: a set-active of E:, written as the Windows side does.
    std::string strCarried;
    {
        // A real COperation writes the text, so the cases start from the program's own format. The
        // operation is then undone and the file removed, so a working copy found later can only
        // come from the resume.
        COperation writer;
        writer.Init(m_pMgr.get());
        // Success is 1 for SetActive but 0 for WriteBootTimeConfig.
        ASSERT_EQ(writer.SetActive(0, kFirst), 1);
        ASSERT_EQ(writer.WriteBootTimeConfig(1), 0);
        strCarried = zxtest::ReadWholeFile(windows.File());
        writer.Undo();
        std::filesystem::remove(windows.File());
    }
    // The bad-start case replaces this text, and replacing at a position that was not found would
    // throw.
    ASSERT_NE(handofftest::AsciiOfUtf16(strCarried).find("StartSector=2048;"), std::string::npos);

    enum Change { None, OtherDisks, BadStart, TagOfAnother, NoWorkingFolder };
    struct Case {
        const char* pszName;
        Change change;
        bool bYes;
        PeResumeResult want;
        std::vector<std::string> vecDone;
        bool bMarkerStays, bHandOffStays;
        int32_t nQueued;
    };
    const Case cases[] = {
        {"fits, asked, run: marker and hand-off consumed", None, true, PeResumeResult::Ran, {"hide", "ask 1", "run"},
         false, false, 1},
        {"declined: nothing run, nothing consumed", None, false, PeResumeResult::Declined, {"hide", "ask 1", "show"},
         true, true, 0},
        {"other disks: told, never loaded, the queue back on its volume", OtherDisks, true,
         PeResumeResult::DisksDiffer, {"hide", "differ", "show"}, false, true, 0},
        {"a queue that cannot be loaded: the disks read again", BadStart, true, PeResumeResult::NotLoaded,
         {"hide", "show", "reload"}, false, true, 0},
        {"a tag file naming another partition: not this start's queue", TagOfAnother, true,
         PeResumeResult::NoQueue, {}, true, true, 0},
        {"no working copy can be made: nothing consumed", NoWorkingFolder, true, PeResumeResult::NotCopied, {},
         true, true, 0},
    };
    Letters(L'E', L'F', L'G');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ResumeHost host(m_dir.Path() / "vols");
        host.m_bYes = c.bYes;
        // Files left by the case before would otherwise count as carried ones. The working folder
        // is made again below because one case removes it.
        std::filesystem::remove_all(host.m_root);
        std::filesystem::create_directories(host.Local(L"E:\\windows"));
        std::filesystem::create_directories(windows.Folder());
        // The tag file names the boot partition of the layout that wrote it.
        EveryLayout(0, kFirst, [&](IPart* p) { p->SetBoot(c.change == TagOfAnother ? 0 : 1); });
        // For the tag of another partition the boot mark moves to sector 67584, while the files
        // still lie on E:, which starts at 2048.
        EveryLayout(0, kSecond, [&](IPart* p) { p->SetBoot(c.change == TagOfAnother ? 1 : 0); });
        uint8_t tag[tagfile::kFileBytes];
        // The flags must be set before this call and are cleared after it, so the resume sees
        // layouts where neither partition is marked as boot.
        BuildTagFile(m_pMgr->GetFirst(), tag, nullptr);
        EveryLayout(0, kFirst, [&](IPart* p) { p->SetBoot(0); });
        EveryLayout(0, kSecond, [&](IPart* p) { p->SetBoot(0); });
        WriteBytes(host.Local(L"E:\\KVTAG.BIN"), std::string(reinterpret_cast<char*>(tag), sizeof(tag)));
        // Opening the stream is enough to create the empty marker, and the temporary closes it at
        // once.
        std::ofstream(host.Local(CarriedMarkerPath(L'E')));
        std::string strFile = handofftest::AsciiOfUtf16(strCarried);
        if (c.change == OtherDisks)
            strFile.replace(strFile.find("11111111"), 8, "11111112");
        // The searched text is 17 characters long. No partition starts at sector 77 and the disk's
        // signature still fits, so the resume gets past the disk comparison and fails on loading.
        if (c.change == BadStart)
            strFile.replace(strFile.find("StartSector=2048;"), 17, "StartSector=77;");
        const std::string strBytes = handofftest::Utf16OfAscii(strFile);
        WriteBytes(host.Local(CarriedHandOffPath(L'E')), strBytes);
        // Removed only now, after all carried files are in place, so making the working copy is
        // the one step that can fail.
        if (c.change == NoWorkingFolder)
            std::filesystem::remove_all(windows.Folder());

        COperation op;
        op.Init(m_pMgr.get());
        EXPECT_EQ(RunWinPEResume(m_pMgr->GetFirst(), &op, strWorking, &host), c.want);
        EXPECT_EQ(host.m_vecDone, c.vecDone);
        EXPECT_TRUE(host.Exists(CarriedTagPath(L'E'))) << "the tag file always stays";
        EXPECT_EQ(host.Exists(CarriedMarkerPath(L'E')), c.bMarkerStays);
        EXPECT_EQ(host.Exists(CarriedHandOffPath(L'E')), c.bHandOffStays);
        // A queue that stays or is put back must match what was written byte for byte.
        if (c.bHandOffStays) {
            EXPECT_EQ(zxtest::ReadWholeFile(host.Local(CarriedHandOffPath(L'E'))), strBytes);
        }
        EXPECT_EQ(std::filesystem::exists(windows.File()), c.want == PeResumeResult::Ran)
            << "a working copy is left only for the run";
        EXPECT_EQ(op.GetCount(), c.nQueued);
        if (c.nQueued == 1 && op.GetCount() == 1) {
            EXPECT_EQ(op.GetRecord(0)->Type, Opt_SetActive);
            EXPECT_EQ(op.GetRecord(0)->StartSector, kFirst);
        }
        // The layouts are shared with the next case, so the queue is taken back. A failing Undo
        // ends the loop instead of repeating forever.
        while (op.GetCount() > 0 && op.Undo())
            ;
    }
}

} // namespace
