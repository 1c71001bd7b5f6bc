// The app mover wizard's moving page over folders of the host (a lettered
// drive under Wine): the items listed and moved one after the other, the
// release asking before a program that holds an item is ended, the close
// during a move asked and honoured after the item being moved, the summary
// after a run. Wine cannot make junctions, so every move here ends in the
// mover's roll-back: the items must be byte for byte where they were, and
// the log (copied beside the trees for the host's sqlite3) must say so.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "guiharness.h"
#include "mainwindowtest.h"
#include "platform/holders.h"
#include "platform/textconv.h"
#include "services/appmove/appdb.h"
#include "ui/appmove/movingdlg.h"
#include "ui/appmove/slimmdlg.h"
#include "ui/appmove/slimminfodlg.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

std::wstring MvTextOf(HWND h)
{
    wchar_t sz[1024] = {};
    if (h)
        ::GetWindowTextW(h, sz, 1024);
    return sz;
}

bool MvShown(HWND hRoot, int nId)
{
    HWND h = ::GetDlgItem(hRoot, nId);
    return h && ::IsWindowVisible(h);
}

// The app mover's message box of this process other than hNot, or null.
HWND MvAwaitInfoBox(HWND hNot, int nTimeoutMs = 8000)
{
    HWND hFound = nullptr;
    WaitUntil(
        [&] {
            HWND h = nullptr;
            while ((h = ::FindWindowExW(nullptr, h, nullptr, nullptr)) != nullptr) {
                DWORD dwPid = 0;
                ::GetWindowThreadProcessId(h, &dwPid);
                if (h != hNot && dwPid == ::GetCurrentProcessId() && ::IsWindowVisible(h) &&
                    ::GetDlgItem(h, IDC_APPMOVE_INFO_TEXT1)) {
                    hFound = h;
                    return true;
                }
            }
            return false;
        },
        nTimeoutMs);
    return hFound;
}

std::string MvRead(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void MvWrite(const fs::path& p, const std::string& s)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// Every entry below a folder with its bytes.
std::map<std::string, std::string> MvTree(const fs::path& root)
{
    std::map<std::string, std::string> m;
    if (!fs::exists(root))
        return m;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string strRel = it->path().lexically_relative(root).string();
        m[strRel] = it->is_directory() ? std::string("<dir>") : MvRead(it->path());
    }
    return m;
}

// The host's processes and services as the release sees them: one program
// of the first item runs (and may be ended), no handles, no services. The
// next service walk (the next item's first rename try) can be held until
// the test lets it go, which holds the worker in the middle of that item.
class MvHolders : public IPlatFolderHolders {
public:
    MvHolders() : m_hHeld(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_hGo(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~MvHolders() override
    {
        ::SetEvent(m_hGo);
        ::CloseHandle(m_hHeld);
        ::CloseHandle(m_hGo);
    }
    void Setup(const std::wstring& strProgram)
    {
        m_strDrive = strProgram.substr(0, 2);
        m_strImage = L"\\Device\\ZxMoveVolume" + strProgram.substr(2);
        m_bArmed = false;
        ::ResetEvent(m_hHeld);
        ::ResetEvent(m_hGo);
    }
    bool QueryHandles(std::vector<PlatHandleEntry>* pEntries, uint16_t* pFileType) override
    {
        pEntries->clear();
        *pFileType = 37;
        return true;
    }
    bool QueryHandleName(DWORD, uint64_t, DWORD, std::wstring*) override { return false; }
    bool ListProcesses(std::vector<PlatProcessEntry>* pProcesses) override
    {
        pProcesses->clear();
        if (m_vecEnded.empty()) {
            PlatProcessEntry e;
            e.dwProcessId = 4242;
            e.dwSessionId = 1;
            e.bQueried = true;
            e.strImage = m_strImage;
            pProcesses->push_back(e);
        }
        return true;
    }
    bool QueryDosDevices(std::vector<std::pair<std::wstring, std::wstring>>* pDevices) override
    {
        *pDevices = {{m_strDrive, L"\\Device\\ZxMoveVolume"}};
        return true;
    }
    DWORD TerminateProcess(DWORD dwProcessId) override
    {
        m_vecEnded.push_back(dwProcessId);
        return 0;
    }
    DWORD CurrentProcessId() override { return ::GetCurrentProcessId(); }
    std::wstring OwnModulePath() override { return PlatGetHostFolderHolders()->OwnModulePath(); }
    PlatPrivilegeResult EnablePrivilege(const wchar_t*, DWORD*) override { return PlatPrivilegeResult::Enabled; }
    DWORD ListServices(std::vector<PlatServiceEntry>* pServices) override
    {
        pServices->clear();
        if (m_bArmed.exchange(false)) {
            ::SetEvent(m_hHeld);
            ::WaitForSingleObject(m_hGo, 30000);
        }
        return 0;
    }
    DWORD StopNamedService(const std::wstring&) override { return 0; }
    DWORD StartNamedService(const std::wstring&) override { return 0; }
    DWORD WaitServiceState(const std::wstring&, DWORD, DWORD) override { return 0; }

    // The next service walk (the next rename try) is held.
    void Arm() { m_bArmed = true; }
    bool AwaitHeld(int nMs) { return ::WaitForSingleObject(m_hHeld, static_cast<DWORD>(nMs)) == WAIT_OBJECT_0; }
    void Go() { ::SetEvent(m_hGo); }
    std::vector<DWORD> m_vecEnded;

private:
    HANDLE m_hHeld;
    HANDLE m_hGo;
    std::wstring m_strDrive, m_strImage;
    std::atomic<bool> m_bArmed{false};
};

class AppMovingGui : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseShippedTexts());
        // One tree per pass: the host's judge reads both.
        // A lettered path, as the catalogue gives install folders.
        const fs::path host = GuiImagesDir() / ("appwizard-move" + DpiSuffix());
        wchar_t szFull[MAX_PATH] = {};
        ASSERT_GT(::GetFullPathNameW(host.wstring().c_str(), MAX_PATH, szFull, nullptr), 0u);
        m_root = fs::path(szFull);
        ASSERT_EQ(PlatWideToNarrow(m_root.wstring()).substr(1, 2), ":\\");
        fs::remove_all(m_root);
        MvWrite(m_root / "src/Alpha/alpha.exe", std::string(3000, 'A'));
        MvWrite(m_root / "src/Alpha/data/cfg.ini", "[alpha]\r\nlevel=3\r\n");
        std::string big(300000, '\0');
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i * 7 + i / 251);
        MvWrite(m_root / "src/Beta/beta.dat", big);
        MvWrite(m_root / "src/Beta/sub/notes.txt", "beta");
        MvWrite(m_root / "src/Gamma/gamma.txt", "gamma");
        fs::create_directories(m_root / "dst");
        fs::copy(m_root / "src", m_root / "ref", fs::copy_options::recursive);
        m_before = MvTree(m_root / "src");
        m_pPrevHolders = PlatSetFolderHolders(&m_holders);
    }
    void TearDown() override
    {
        m_holders.Go();
        PlatSetFolderHolders(m_pPrevHolders);
    }
    TaskRecord Item(const wchar_t* pszName, const char* pszFolder, int64_t llKiB) const
    {
        TaskRecord t;
        const std::wstring strPath = (m_root / "src" / pszFolder).make_preferred().wstring();
        SetTaskText(t.brwcsAppName, pszName);
        SetTaskText(t.brwcsOrignPath, strPath);
        SetTaskText(t.brwcsCurrentPath, strPath);
        t.llFileSize = llKiB;
        return t;
    }
    void Fill(WizardJob& job, std::vector<TaskRecord> items) const
    {
        job.vecItems = std::move(items);
        job.llTotalKiB = 0;
        for (const TaskRecord& t : job.vecItems)
            job.llTotalKiB += t.llFileSize;
        job.wszDestination = (m_root / "dst").make_preferred().wstring();
        job.bToMigrationFolder = 0;
        job.bFolders = 0;
    }
    // What the wizard leaves on the disk: every item as it was, nothing at the target.
    void ExpectTreeAsItWas()
    {
        EXPECT_EQ(MvTree(m_root / "src"), m_before) << "every item is byte for byte where it was";
        size_t nFiles = 0;
        for (auto it = fs::recursive_directory_iterator(m_root / "dst"); it != fs::recursive_directory_iterator(); ++it)
            nFiles += it->is_regular_file() ? 1 : 0;
        EXPECT_EQ(nFiles, 0u) << "no copy is left at the target";
    }

    fs::path m_root;
    std::map<std::string, std::string> m_before;
    MvHolders m_holders;
    IPlatFolderHolders* m_pPrevHolders = nullptr;
};

} // namespace

TEST_F(AppMovingGui, MovingPageLayoutProgressCloseAndSummaryOverAFailingJunction)
{
    // First run: three items; the second is held in its middle, and the
    // wizard is closed there.
    m_holders.Setup((m_root / "src/Alpha/alpha.exe").make_preferred().wstring());
    struct Seen {
        std::wstring strAsk1, strAsk2, strAskTitle, strDiag;
        size_t nEndedWhenAsked = 99;
        bool bHeld = false;
        std::wstring strCurrent, strPercent, strTimeLeft, strNextRunning;
        std::vector<std::wstring> vecRunning;
        std::vector<std::string> vecLayout;
        std::wstring strStop1, strStop2;
        std::wstring strThirdAfterStop, strNextAfterStop;
        bool bNextEnabledAfterStop = true;
        bool bOpenAfterStop = false, bClosed = false;
    } seen;
    {
        CPartSlimmingDlg dlg(nullptr);
        PartSlimmingFirstDlg first(&dlg);
        CPartSlimmingMovingDlg moving(&dlg);
        dlg.AddPage(&first, IDD_SLIMMING_FIRST);
        dlg.AddPage(&moving, IDD_SLIMMING_MOVING);
        first.SetNextPageId(IDD_SLIMMING_MOVING);
        Fill(dlg.m_job, {Item(L"Alpha Tool", "Alpha", 8), Item(L"Beta Suite", "Beta", 300), Item(L"Gamma", "Gamma", 1)});
        RunModalWithDriver(
            [&] { return dlg.DoModal(); },
            [&](HWND h) {
                ::PostMessageW(h, WM_COMMAND, IDC_WIZ_NEXT, 0);
                // The program that runs from the first item is asked about first.
                HWND hBox = MvAwaitInfoBox(h);
                if (!hBox) {
                    for (int i = 0; i < 3; ++i)
                        seen.strDiag += moving.StatusOf(i) + L" | ";
                    return;
                }
                seen.nEndedWhenAsked = m_holders.m_vecEnded.size();
                seen.strAskTitle = MvTextOf(::GetDlgItem(hBox, IDC_APPMOVE_INFO_TITLE));
                seen.strAsk1 = MvTextOf(::GetDlgItem(hBox, IDC_APPMOVE_INFO_TEXT1));
                seen.strAsk2 = MvTextOf(::GetDlgItem(hBox, IDC_APPMOVE_INFO_TEXT2));
                // The first item has no later try: the next walk is the second item's.
                m_holders.Arm();
                ClickOn(::GetDlgItem(hBox, IDCANCEL));
                WaitUntil([&] { return !::IsWindow(hBox); }, 5000);
                // The second item is being moved.
                seen.bHeld = m_holders.AwaitHeld(20000);
                if (!seen.bHeld)
                    return;
                HWND hList = FindChildById(h, IDC_MOVING_LIST);
                HWND hPage = hList ? ::GetParent(hList) : nullptr;
                WaitUntil([&] { return moving.StatusOf(1) == ShippedText(L"1844"); }, 5000);
                for (int i = 0; i < 3; ++i)
                    seen.vecRunning.push_back(moving.StatusOf(i));
                seen.strCurrent = MvTextOf(::GetDlgItem(hPage, IDC_MOVING_CURRENT));
                seen.strPercent = MvTextOf(::GetDlgItem(hPage, IDC_MOVING_PERCENT));
                seen.strTimeLeft = MvTextOf(::GetDlgItem(hPage, IDC_MOVING_TIMELEFT));
                seen.strNextRunning = MvTextOf(::GetDlgItem(h, IDC_WIZ_NEXT));
                PaintNow(h);
                SaveWindowScreenshot(h, "appwizard-moving");
                seen.vecLayout = CheckLayout(h);
                // The caption's close asks; OK stops after the item being moved.
                ::PostMessageW(h, WM_CLOSE, 0, 0);
                hBox = MvAwaitInfoBox(h);
                if (!hBox)
                    return;
                seen.strStop1 = MvTextOf(::GetDlgItem(hBox, IDC_APPMOVE_INFO_TEXT1));
                seen.strStop2 = MvTextOf(::GetDlgItem(hBox, IDC_APPMOVE_INFO_TEXT2));
                ClickOn(::GetDlgItem(hBox, IDOK));
                WaitUntil([&] { return !::IsWindow(hBox); }, 5000);
                seen.bOpenAfterStop = ::IsWindow(h) && ::IsWindowVisible(h);
                seen.strThirdAfterStop = moving.StatusOf(2);
                HWND hNext = ::GetDlgItem(h, IDC_WIZ_NEXT);
                seen.strNextAfterStop = MvTextOf(hNext);
                seen.bNextEnabledAfterStop = ::IsWindowEnabled(hNext) != FALSE;
                // The item goes on; the wizard ends itself afterwards.
                m_holders.Go();
                seen.bClosed = WaitUntil([&] { return !::IsWindow(h); }, 20000);
            },
            60000);
        EXPECT_EQ(seen.strAskTitle, ShippedText(L"1883")) << PlatWideToNarrow(seen.strDiag);
        EXPECT_NE(seen.strAsk1.find((m_root / "src/Alpha").make_preferred().wstring()), std::wstring::npos)
            << PlatWideToNarrow(seen.strAsk1);
        EXPECT_NE(seen.strAsk2.find(L"alpha.exe"), std::wstring::npos) << PlatWideToNarrow(seen.strAsk2);
        EXPECT_EQ(seen.nEndedWhenAsked, 0u) << "asked before anything is ended";
        EXPECT_TRUE(m_holders.m_vecEnded.empty()) << "a declined question ends nothing";
        ASSERT_TRUE(seen.bHeld);
        const std::wstring strFailed = ShippedText(L"1882");
        const std::wstring strFailedText = strFailed.substr(0, strFailed.find(L"%s")) + ShippedText(L"1813");
        EXPECT_EQ(seen.vecRunning,
                  (std::vector<std::wstring>{strFailedText, ShippedText(L"1844"), ShippedText(L"1780")}));
        EXPECT_NE(seen.strCurrent.find(L"Beta Suite"), std::wstring::npos) << PlatWideToNarrow(seen.strCurrent);
        EXPECT_TRUE(!seen.strPercent.empty() && seen.strPercent.back() == L'%') << PlatWideToNarrow(seen.strPercent);
        EXPECT_NE(seen.strTimeLeft.find(L":"), std::wstring::npos);
        EXPECT_EQ(seen.strNextRunning, ShippedText(L"1961"));
        EXPECT_TRUE(seen.vecLayout.empty()) << seen.vecLayout.front();
        EXPECT_EQ(seen.strStop1, ShippedText(L"1895"));
        EXPECT_EQ(seen.strStop2, ShippedText(L"1896"));
        EXPECT_TRUE(seen.bOpenAfterStop);
        EXPECT_EQ(seen.strThirdAfterStop, ShippedText(L"4015"));
        EXPECT_EQ(seen.strNextAfterStop, ShippedText(L"1899"));
        EXPECT_FALSE(seen.bNextEnabledAfterStop);
        EXPECT_TRUE(seen.bClosed) << "the wizard ends once the item being moved is done";
        EXPECT_FALSE(moving.Finished()) << "no summary after a close";
        EXPECT_EQ(dlg.m_job.nRunAgain, 0);
        EXPECT_TRUE(dlg.m_job.vecItems.empty());
    }
    ExpectTreeAsItWas();

    // Second run: one item, the program that holds it ended after OK, the
    // junction refused: every item failed, and the summary says so.
    m_holders.Setup((m_root / "src/Alpha/alpha.exe").make_preferred().wstring());
    struct End {
        bool bAsked = false, bFinalShown = false, bCurrentHidden = false, bClosed = false;
        std::wstring strPercent, strNext, strStatus;
        std::vector<std::string> vecLayout;
    } end;
    {
        CPartSlimmingDlg dlg(nullptr);
        PartSlimmingFirstDlg first(&dlg);
        CPartSlimmingMovingDlg moving(&dlg);
        dlg.AddPage(&first, IDD_SLIMMING_FIRST);
        dlg.AddPage(&moving, IDD_SLIMMING_MOVING);
        first.SetNextPageId(IDD_SLIMMING_MOVING);
        Fill(dlg.m_job, {Item(L"Alpha Tool", "Alpha", 8)});
        RunModalWithDriver(
            [&] { return dlg.DoModal(); },
            [&](HWND h) {
                ::PostMessageW(h, WM_COMMAND, IDC_WIZ_NEXT, 0);
                HWND hBox = MvAwaitInfoBox(h);
                end.bAsked = hBox != nullptr;
                if (hBox) {
                    // Enter is OK.
                    PressAndWaitGone(hBox, VK_RETURN);
                }
                if (!WaitUntil([&] { return moving.Finished(); }, 20000))
                    return;
                HWND hList = FindChildById(h, IDC_MOVING_LIST);
                HWND hPage = hList ? ::GetParent(hList) : nullptr;
                WaitUntil([&] { return MvShown(hPage, IDC_MOVING_FINAL); }, 5000);
                end.bFinalShown = MvShown(hPage, IDC_MOVING_FINAL);
                end.bCurrentHidden = !MvShown(hPage, IDC_MOVING_CURRENT) && !MvShown(hPage, IDC_MOVING_TIMELEFT);
                end.strPercent = MvTextOf(::GetDlgItem(hPage, IDC_MOVING_PERCENT));
                end.strNext = MvTextOf(::GetDlgItem(h, IDC_WIZ_NEXT));
                end.strStatus = moving.StatusOf(0);
                PaintNow(h);
                SaveWindowScreenshot(h, "appwizard-moved-summary");
                end.vecLayout = CheckLayout(h);
                // Next is the finish now: a click ends the wizard.
                ClickOn(::GetDlgItem(h, IDC_WIZ_NEXT));
                end.bClosed = WaitUntil([&] { return !::IsWindow(h); }, 8000);
            },
            60000);
        EXPECT_TRUE(end.bAsked);
        EXPECT_EQ(m_holders.m_vecEnded, (std::vector<DWORD>{4242})) << "ended after OK";
        EXPECT_TRUE(end.bFinalShown);
        EXPECT_TRUE(end.bCurrentHidden);
        EXPECT_EQ(end.strPercent, L"100%");
        EXPECT_EQ(end.strNext, ShippedText(L"1900"));
        EXPECT_EQ(end.strStatus.rfind(ShippedText(L"1882").substr(0, ShippedText(L"1882").find(L"%s")), 0), 0u);
        EXPECT_TRUE(end.vecLayout.empty()) << end.vecLayout.front();
        EXPECT_EQ(std::wstring(moving.GetTitle()), ShippedText(L"1850"));
        EXPECT_EQ(std::wstring(moving.GetSubTitle()), ShippedText(L"1852")) << "every item failed";
        EXPECT_TRUE(end.bClosed);
        EXPECT_EQ(dlg.m_job.nRunAgain, 2) << "a run that was not stopped opens a fresh wizard";
    }
    ExpectTreeAsItWas();

    // The databases beside the trees, for the host's sqlite3.
    for (const wchar_t* pszName : {L"ExpandLog", L"ExpandTasks"}) {
        const std::wstring strFile = AppDbFile(pszName);
        ASSERT_FALSE(strFile.empty());
        std::error_code ec;
        fs::copy_file(fs::path(strFile), m_root / (PlatWideToNarrow(pszName) + ".meta"),
                      fs::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
}
