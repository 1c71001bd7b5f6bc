// The WinPE media wizard over a recording builder, with the shipped texts,
// by mouse and keys: the source page's Next only with an image that is
// there, the output page's choices, the driver list kept through the file
// dialog (a path once, the topmost selected row deleted), the build asking
// for drivers and refusing Cancel while it runs, its end shown as it was
// (made, not made, no builder at all), and what the builder was given.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "guienv.h"
#include "guiharness.h"
#include "testenv.h"
#include "ui/winpe/winpedlgs.h"
#include "ui/wizard/wizdlg.h"

namespace fs = std::filesystem;

namespace winpemediatest {

using namespace gui;

// These ids include each one that the tests below look up through Shipped, such as 0744 for the
// made medium and 1017 for the missing kit script. A test that expects another text needs its id
// added here as well.
void ShipWinPETexts()
{
    TestLang().SetShipped({L"0731", L"0732", L"0733", L"0734", L"0735", L"0736", L"0737", L"0738", L"1002", L"1003",
                           L"1004", L"0264", L"0743", L"0744", L"0745", L"0747", L"0748", L"1012", L"1013", L"1017",
                           L"0144", L"1609", L"1210", L"1211", L"1212", L"1213", L"1214", L"1215", L"1216", L"1217",
                           L"1218", L"1219", L"1640", L"0931", L"0481", L"0123", L"0498", L"0497", L"0121", L"0120",
                           L"0122", L"0803"});
}

// A builder that records what it is asked and builds as the test says:
// during Build it offers its candidates (event 257), reports 999 tenths and
// waits for the test's word, then ends in the state the test chose.
class FakeBuilder : public IWinPEBuilder {
public:
    // Init returns this. With 1 the builder plays one that is not ready, and the test then expects
    // no Build but still one Release.
    int nInit = 0;
    std::vector<PeDriverCandidate> vecCandidates;
    // Build publishes this value as its last act, so a test has to set it before it opens the gate
    // below.
    std::atomic<int32_t> nEndState{kPeBuildFinished};
    // The gate that holds Build open. While it is false the test can look at the running page;
    // Build gives up waiting after 60 seconds and ends all the same.
    std::atomic<bool> bGo{false};
    std::wstring strResult = L"C:\\out\\Zeltrix_WinPE.iso";

    // Atomic, because Build writes progress and state while GetStatus may read them from another
    // thread.
    std::atomic<uint32_t> nProgress{0};
    std::atomic<int32_t> nState{0};
    std::atomic<int> nReleased{0}, nCancelled{0}, nBuilds{0};
    // Plain strings without a lock: the setters fill them, and the tests read them only after the
    // modal loop has returned.
    std::wstring strSource, strProgram;
    PeOutputChoice output = {};
    std::vector<std::wstring> vecDrivers;
    std::vector<int32_t> vecDecisions;
    PeBuildCallback pfn = nullptr;
    void* pContext = nullptr;

    int Init() override { return nInit; }
    void Release() override { ++nReleased; }
    // Adds up the arguments instead of counting calls, so an expected total of 1 stands for one
    // call with 1.
    void NotifyCancel(int n) override { nCancelled += n; }
    void Build() override
    {
        ++nBuilds;
        nProgress = 10;
        // Without candidates no question is raised, which is how the failure runs reach the end of
        // the build without a driver dialog.
        if (!vecCandidates.empty() && pfn) {
            // The list is a begin and an end pointer into vecCandidates itself, so decisions
            // written through it land in the vector. The vector must not grow or shrink during the
            // callback.
            PeDriverCandidateList list = {vecCandidates.data(), vecCandidates.data() + vecCandidates.size()};
            pfn(kPeEventSelectDrivers, reinterpret_cast<intptr_t>(&list), 0, 0, 0, pContext);
            // The decisions are read right after the callback returns, so the callback has to
            // return only once the question is answered.
            for (const PeDriverCandidate& c : vecCandidates)
                vecDecisions.push_back(c.nDecision);
        }
        // Set after the question, so a bar at 99 (999 tenths divided by 10) tells the test that
        // the driver choice is over and Build stands at the gate.
        nProgress = 999;
        WaitUntil([&] { return bGo.load(); }, 60000);
        // Written last: whoever reads the end state finds the progress already at 999.
        nState = nEndState.load();
    }
    const PeBuildStatus* GetStatus() override
    {
        // Each thread gets its own snapshot, so callers on different threads do not overwrite each
        // other. The pointer stays good for the thread's lifetime, but the next call on that
        // thread changes what it shows.
        thread_local PeBuildStatus s;
        s = PeBuildStatus{0, nProgress.load(), nState.load()};
        return &s;
    }
    intptr_t GetResultInfo() override
    {
        // Only an ISO target has a file to name; other kinds give 0. The address points into
        // strResult, which must stay unchanged while a caller uses it.
        return output.nKind == kPeTargetIso ? reinterpret_cast<intptr_t>(strResult.c_str()) : 0;
    }
    int GetTargetKind() override { return output.nKind; }
    void SetProgramFile(const wchar_t* psz) override { strProgram = psz; }
    void SetCallback(PeBuildCallback p, void* pCtx) override
    {
        // The context is kept as it came and handed back as the callback's last argument; Build
        // checks the function for null before it calls.
        pfn = p;
        pContext = pCtx;
    }
    void SetSourcePath(const wchar_t* psz) override { strSource = psz; }
    // Copies the whole structure, so the test can look at the choice after the caller's own object
    // is gone.
    void SetOutput(const PeOutputChoice* p) override { output = *p; }
    // Takes n string pointers and copies the texts, replacing an earlier list; n of 0 leaves the
    // list empty.
    void SetDriverFiles(const wchar_t* const* pp, size_t n) override { vecDrivers.assign(pp, pp + n); }
};

// Lends out its own member instead of allocating: Release merely counts, and nothing deletes the
// builder. The factory therefore has to outlive the dialog that uses it, which is why the tests
// declare it first.
class FakeFactory : public IWinPEBuilderFactory {
public:
    FakeBuilder builder;
    std::atomic<int> nMade{0};
    void Reserved() override {}
    void CreateBuilder(int nKind, IWinPEBuilder** pp) override
    {
        // Counted before the kind is looked at, so a request that gets null counts too.
        ++nMade;
        *pp = nKind == 0 ? &builder : nullptr;
    }
};

PeDriverCandidate Candidate(const wchar_t* pszName, const char* pszInfo)
{
    PeDriverCandidate c = {};
    // At most 259 characters are copied. wcsncpy and strncpy write no terminator when they cut a
    // text, so the ending zero comes from the cleared structure.
    wcsncpy(c.szName, pszName, 259);
    strncpy(c.szInfo, pszInfo, 259);
    c.nDecision = 7;  // the engine's own value: kept unless OK writes
    return c;
}

std::wstring Text(HWND h)
{
    // Room for 1023 characters and the terminator; a longer text is cut, and a null window leaves
    // the buffer empty.
    wchar_t sz[1024] = {};
    ::GetWindowTextW(h, sz, 1024);
    return sz;
}

// IsWindowVisible also asks the parents, so a control on a hidden wizard page counts as not shown
// even if its own style says visible.
bool Shown(HWND h) { return h && ::IsWindowVisible(h); }

// Forces the window and its children to paint before the call returns, then pauses briefly. The
// tests call it before the layout checks and screenshots, so that these do not catch a half-drawn
// window.
void PaintNow(HWND h)
{
    ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    ::Sleep(100);
}

// Characters as the keyboard gives them, whatever the layout.
void TypeChars(const std::wstring& str)
{
    // One press and one release for each UTF-16 unit, sent to whatever has the focus. The caller
    // has to click the field first.
    for (wchar_t c : str) {
        INPUT in[2] = {};
        in[0].type = INPUT_KEYBOARD;
        in[0].ki.wScan = c;
        in[0].ki.dwFlags = KEYEVENTF_UNICODE;
        in[1] = in[0];
        in[1].ki.dwFlags |= KEYEVENTF_KEYUP;
        ::SendInput(2, in, sizeof(INPUT));
    }
    ::Sleep(50);
}

// Waits up to 5 seconds for a message box other than hNot, the wizard itself. When none is found
// the placeholder text comes back, so the caller's comparison fails with a readable value.
std::wstring AnswerBox(HWND hNot, WORD vk)
{
    HWND hBox = nullptr;
    WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr && hBox != hNot; }, 5000);
    if (!hBox)
        return L"(no message)";
    // Read before the key is pressed, since the box and its text are gone afterwards.
    const std::wstring str = MessageText(hBox);
    PressAndWaitGone(hBox, vk);
    return str;
}

// The file dialog the window opens: the path typed into its name field, Enter.
bool PickFile(HWND hOwner, const std::wstring& strPath)
{
    HWND hFile = AwaitDialog(nullptr, 8000, hOwner);
    if (!hFile)
        return false;
    HWND hName = FindChildById(hFile, 0x47c);   // the name's combo box
    if (!hName)
        hName = FindChildById(hFile, 0x480);    // or its plain edit
    // The length is taken before typing because the field may already hold a proposed name. End
    // and that many Backspaces empty it: a field with "media.iso" gets 9. Otherwise the path would
    // be joined to the old name.
    const int nOld = hName ? ::GetWindowTextLengthW(hName) : 0;
    if (hName)
        ClickOn(hName);
    KeyPress(VK_END);
    for (int i = 0; i < nOld; ++i)
        KeyPress(VK_BACK);
    TypeChars(strPath);
    KeyPress(VK_RETURN);
    // False if the dialog is still open after 5 seconds, for instance because it did not accept
    // the name.
    return WaitUntil([&] { return !::IsWindow(hFile); }, 5000);
}

int ListCount(HWND hList)
{
    return static_cast<int>(::SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0));
}

std::wstring Cell(HWND hList, int i, int nColumn)
{
    wchar_t sz[512] = {};
    // LVM_GETITEMTEXTW takes only the column, the buffer and its size from here and the row from
    // wParam, so the mask can stay zero.
    LVITEMW item = {};
    item.iSubItem = nColumn;
    item.pszText = sz;
    item.cchTextMax = 512;
    ::SendMessageW(hList, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    return sz;
}

// A point inside row i of a report list, in screen coordinates.
POINT RowPoint(HWND hList, int i, int x)
{
    RECT rc = {};
    // LVM_GETITEMRECT reads the wanted part of the row from rc.left before it overwrites the
    // rectangle, so this must be set before the call.
    rc.left = LVIR_BOUNDS;
    ::SendMessageW(hList, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rc));
    // x counts from the row's left edge and y is the row's middle: a row from 20 to 40 is hit at
    // 30. The point is still in the list's coordinates until the conversion below.
    POINT pt = {rc.left + x, (rc.top + rc.bottom) / 2};
    ::ClientToScreen(hList, &pt);
    return pt;
}

// The page of the wizard that shows the control (pages are child dialogs).
HWND OnPage(HWND hWizard, int nId)
{
    // Null until the page is both created and visible, so callers can poll this to learn that the
    // wizard has turned to a page.
    HWND h = FindChildById(hWizard, nId);
    return Shown(h) ? h : nullptr;
}

// The surroundings of one test: a folder with an image and two driver files, and a drive list with
// one USB stick and no CD drive. It registers the address of its own member, so it must not be
// copied or moved and must outlive the wizard.
struct WinPEWorld {
    WinPEWorld()
    {
        wim = dir / "Kit" / "Tools" / "PETools" / "amd64" / "winpe.wim";
        fs::create_directories(wim.parent_path());
        // Three letters serve as the image; the tests need only a file at this path.
        std::ofstream(wim) << "wim";
        for (const char* psz : {"net.inf", "disk.inf"})
            std::ofstream(dir / psz) << "[Version]";
        // The text the wizard lists for the stick. The builder is later expected to get just "U:"
        // as its target.
        rows.vecUsb = {L"U: (Stick)"};
        SetWinPEDriveRows(&rows);
    }
    // Runs before the members are destroyed, so the registered pointer is withdrawn while rows
    // still exists.
    ~WinPEWorld() { SetWinPEDriveRows(nullptr); }
    std::wstring Native(const fs::path& p) const { return zxtest::NativePath(p); }
    zxtest::TempDir dir;
    fs::path wim;
    PeDriveRows rows;
};

// The whole road to an ISO file: source typed, the driver list kept, the
// build's driver question answered, Cancel refused during the build, the
// made file named at its end, Finish.
TEST(WinPEMediaGui, IsoRoadWithDriversAndLayout)
{
    ShipWinPETexts();
    WinPEWorld world;
    FakeFactory factory;
    // The second candidate's 80 characters are longer than the list shows, which lets the test
    // check the cut at 63.
    factory.builder.vecCandidates = {Candidate(L"Intel network adapter", "e1000.inf"),
                                     Candidate(L"Storage controller", std::string(80, 's').c_str())};
    CMakeWinPEDlg dlg(nullptr, &factory);
    // With 1 the image itself becomes the builder's source; RunToEnd sets 0, and there the kit's
    // script takes its place.
    dlg.m_nWin8 = 1;
    const std::wstring strNet = world.Native(world.dir / "net.inf"), strDisk = world.Native(world.dir / "disk.inf");
    // The driver only collects values here, and they are checked after the wizard has closed. If a
    // window does not appear the driver returns early, and the values it never reached make the
    // expectations fail.
    std::vector<std::string> vecSourceLayout, vecOutputLayout, vecDriversLayout, vecBuildLayout, vecAskLayout;
    bool bNextOffAtStart = false, bNextOnWithImage = false, bAddHiddenOnSource = false, bIsoChosen = false,
         bCdOff = false, bUsbOn = false, bAddShown = false, bUsbListOnAfterClick = false, bBrowseOffForUsb = false;
    std::wstring strDefaultIso, strIsoPath, strNextOnOutput, strDriversTitle, strAskTitle, strAskCountdown, strRefusal, strBuilding,
        strDone, strNextAtEnd;
    std::vector<std::wstring> vecRowsAfterDelete, vecRowsAtOk, vecAskRows;
    std::vector<bool> vecChecked;
    int nBarDuringBuild = -1;
    bool bStillOpenAfterRefusal = false, bNextOffDuringBuild = false, bBackOffDuringBuild = false,
         bNextOnAtEnd = false;
    const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                         [&](HWND h) {
        ::SetForegroundWindow(h);
        HWND hPath = nullptr;
        WaitUntil([&] { return (hPath = OnPage(h, IDC_WINPE_SOURCE_PATH)) != nullptr; }, 5000);
        if (!hPath)
            return;
        // Next, Cancel and the driver button belong to the wizard window, while the path field and
        // the choices belong to the page inside it. That decides which parent GetDlgItem is given.
        HWND hNext = ::GetDlgItem(h, IDC_WIZ_NEXT);
        bNextOffAtStart = !::IsWindowEnabled(hNext);
        bAddHiddenOnSource = !Shown(::GetDlgItem(h, IDC_WINPE_ADD_DRIVERS));
        ClickOn(hPath);
        TypeChars(world.Native(world.wim));
        bNextOnWithImage = WaitUntil([&] { return ::IsWindowEnabled(hNext) != FALSE; }, 3000);
        PaintNow(h);
        vecSourceLayout = CheckLayout(h);
        SaveWindowScreenshot(h, "winpe_source");
        ClickOn(hNext);

        // The output page, once the drive scan is back.
        HWND hIso = nullptr;
        WaitUntil([&] { return (hIso = OnPage(h, IDC_WINPE_TO_ISO)) != nullptr && !FindOwnMessageBox(); }, 8000);
        if (!hIso)
            return;
        HWND hPage = ::GetParent(hIso);
        // The USB choice turns on when the scan has delivered its drives. Reading the states
        // sooner would find it off.
        WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(hPage, IDC_WINPE_TO_USB)) != FALSE; }, 8000);
        bIsoChosen = ::IsDlgButtonChecked(hPage, IDC_WINPE_TO_ISO) == BST_CHECKED;
        bCdOff = !::IsWindowEnabled(::GetDlgItem(hPage, IDC_WINPE_TO_CD));
        bUsbOn = ::IsWindowEnabled(::GetDlgItem(hPage, IDC_WINPE_TO_USB)) != FALSE;
        bAddShown = Shown(::GetDlgItem(h, IDC_WINPE_ADD_DRIVERS));
        // Kept as the starting value: the wait after the file dialog ends when the field differs
        // from it.
        strDefaultIso = Text(::GetDlgItem(hPage, IDC_WINPE_ISO_PATH));
        strNextOnOutput = Text(hNext);
        // A name chosen without its extension gets it.
        ClickOn(::GetDlgItem(hPage, IDC_WINPE_ISO_BROWSE));
        PickFile(h, world.Native(world.dir / "media"));
        WaitUntil([&] { return Text(::GetDlgItem(hPage, IDC_WINPE_ISO_PATH)) != strDefaultIso; }, 3000);
        strIsoPath = Text(::GetDlgItem(hPage, IDC_WINPE_ISO_PATH));
        ClickOn(::GetDlgItem(hPage, IDC_WINPE_TO_USB));
        bUsbListOnAfterClick = ::IsWindowEnabled(::GetDlgItem(hPage, IDC_WINPE_USB_LIST)) != FALSE;
        bBrowseOffForUsb = !::IsWindowEnabled(::GetDlgItem(hPage, IDC_WINPE_ISO_BROWSE));
        // Back to the ISO choice, or the build below would get the stick as its target.
        ClickOn(hIso);
        PaintNow(h);
        vecOutputLayout = CheckLayout(h);
        SaveWindowScreenshot(h, "winpe_output");

        // The driver list: net and disk added, net again (kept once), the
        // first row deleted, net added back at the end.
        ClickOn(::GetDlgItem(h, IDC_WINPE_ADD_DRIVERS));
        HWND hDrivers = AwaitDialog(Shipped(L"1640").c_str(), 5000, h);
        if (!hDrivers)
            return;
        strDriversTitle = Text(hDrivers);
        HWND hList = ::GetDlgItem(hDrivers, IDC_WINPE_DRIVER_LIST);
        // Adding net, disk and net leaves two rows, net and disk. Deleting row 0 leaves disk, and
        // adding net again gives disk, net: the order later expected in the dialog and at the
        // builder.
        for (const std::wstring* p : {&strNet, &strDisk, &strNet}) {
            ClickOn(::GetDlgItem(hDrivers, IDC_WINPE_DRIVER_ADD));
            PickFile(hDrivers, *p);
        }
        const POINT pt = RowPoint(hList, 0, 20);
        Click(pt.x, pt.y);
        ClickOn(::GetDlgItem(hDrivers, IDC_WINPE_DRIVER_DELETE));
        for (int i = 0; i < ListCount(hList); ++i)
            vecRowsAfterDelete.push_back(Cell(hList, i, 0) + L"|" + Cell(hList, i, 1));
        ClickOn(::GetDlgItem(hDrivers, IDC_WINPE_DRIVER_ADD));
        PickFile(hDrivers, strNet);
        for (int i = 0; i < ListCount(hList); ++i)
            vecRowsAtOk.push_back(Cell(hList, i, 1));
        PaintNow(hDrivers);
        vecDriversLayout = CheckLayout(hDrivers);
        SaveWindowScreenshot(hDrivers, "winpe_driver_list");
        ClickOn(::GetDlgItem(hDrivers, IDOK));
        WaitUntil([&] { return !::IsWindow(hDrivers); }, 5000);

        // The build: the builder asks which drivers to add.
        ::SetForegroundWindow(h);
        ClickOn(hNext);
        HWND hAsk = AwaitDialog(Shipped(L"0931").c_str(), 8000, h);
        if (!hAsk)
            return;
        strAskTitle = Text(hAsk);
        HWND hCandidates = ::GetDlgItem(hAsk, IDC_WINPE_CANDIDATE_LIST);
        // The countdown line may still be blank when the dialog appears, so its text is awaited
        // before it is read.
        WaitUntil([&] { return !Text(::GetDlgItem(hAsk, IDC_WINPE_COUNTDOWN)).empty(); }, 3000);
        strAskCountdown = Text(::GetDlgItem(hAsk, IDC_WINPE_COUNTDOWN));
        // Column 1 shows the info text and column 2 the name, the reverse of the order in which
        // Candidate takes them.
        for (int i = 0; i < ListCount(hCandidates); ++i)
            vecAskRows.push_back(Cell(hCandidates, i, 1) + L"|" + Cell(hCandidates, i, 2));
        PaintNow(hAsk);
        vecAskLayout = CheckLayout(hAsk);
        SaveWindowScreenshot(hAsk, "winpe_driver_choice");
        // A click on the first row stops the count; the second is left out by Space.
        const POINT ptRow = RowPoint(hCandidates, 0, 60);
        Click(ptRow.x, ptRow.y);
        KeyPress(VK_DOWN);
        KeyPress(VK_SPACE);
        // Gives the dialog time to handle the keys before the check marks are read.
        Pump(0);
        ::Sleep(200);
        for (int i = 0; i < ListCount(hCandidates); ++i)
            vecChecked.push_back(ListView_GetCheckState(hCandidates, i) != 0);
        ClickOn(::GetDlgItem(hAsk, IDOK));
        WaitUntil([&] { return !::IsWindow(hAsk); }, 5000);

        // Running: the bar follows the builder, Cancel is refused.
        HWND hBar = nullptr;
        WaitUntil([&] { return (hBar = OnPage(h, IDC_WINPE_BAR)) != nullptr; }, 5000);
        WaitUntil([&] { return ::SendMessageW(hBar, PBM_GETPOS, 0, 0) == 99; }, 5000);
        // Read again after the wait, so that a timeout shows the bar's real position in the
        // failure.
        nBarDuringBuild = static_cast<int>(::SendMessageW(hBar, PBM_GETPOS, 0, 0));
        HWND hBuild = ::GetParent(hBar);
        // Build is still held at the gate here, so this text and the button states belong to a
        // running build.
        strBuilding = Text(::GetDlgItem(hBuild, IDC_WINPE_STATUS));
        bNextOffDuringBuild = !::IsWindowEnabled(hNext);
        bBackOffDuringBuild = !::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_BACK));
        ClickOn(::GetDlgItem(h, IDCANCEL));
        strRefusal = AnswerBox(h, VK_RETURN);
        bStillOpenAfterRefusal = ::IsWindow(h) != FALSE;

        // Opened only after the refusal has been checked; earlier, the build could have ended
        // before Cancel was clicked.
        factory.builder.bGo = true;
        // Next turning on is the sign that the wizard has noticed the end state. The final texts
        // are read only after it.
        bNextOnAtEnd = WaitUntil([&] { return ::IsWindowEnabled(hNext) != FALSE; }, 5000);
        strDone = Text(::GetDlgItem(hBuild, IDC_WINPE_STATUS));
        strNextAtEnd = Text(hNext);
        PaintNow(h);
        vecBuildLayout = CheckLayout(h);
        SaveWindowScreenshot(h, "winpe_build_done");
        ClickOn(hNext);
        WaitUntil([&] { return !::IsWindow(h); }, 5000);
    }, 90000);
    // Covers the driver's early returns as well: a Build still waiting goes on at once instead of
    // using up its 60 seconds.
    factory.builder.bGo = true;

    EXPECT_EQ(n, 0) << "Finish ends the wizard with 0";
    EXPECT_TRUE(bNextOffAtStart);
    EXPECT_TRUE(bAddHiddenOnSource);
    EXPECT_TRUE(bNextOnWithImage);
    EXPECT_TRUE(bIsoChosen);
    EXPECT_TRUE(bCdOff) << "no CD/DVD drive: its choice is unavailable";
    EXPECT_TRUE(bUsbOn);
    EXPECT_TRUE(bAddShown);
    EXPECT_TRUE(bUsbListOnAfterClick);
    EXPECT_TRUE(bBrowseOffForUsb);
    EXPECT_NE(strDefaultIso.find(L"\\Desktop\\Zeltrix_WinPE.iso"), std::wstring::npos)
        << testing::PrintToString(strDefaultIso);
    EXPECT_EQ(strIsoPath, world.Native(world.dir / "media.iso"));
    EXPECT_EQ(strNextOnOutput, Shipped(L"0123"));
    EXPECT_EQ(strDriversTitle, Shipped(L"1640"));
    // The first column is the file name without its extension, the second the full path.
    EXPECT_EQ(vecRowsAfterDelete, std::vector<std::wstring>{L"disk|" + strDisk});
    EXPECT_EQ(vecRowsAtOk, (std::vector<std::wstring>{strDisk, strNet}));
    EXPECT_EQ(dlg.m_vecDriverPaths, (std::vector<std::wstring>{strDisk, strNet}));
    EXPECT_EQ(dlg.m_strDriverLabel, L"addrive1");
    EXPECT_EQ(strAskTitle, Shipped(L"0931"));
    EXPECT_FALSE(strAskCountdown.empty());
    ASSERT_EQ(vecAskRows.size(), 2u);
    EXPECT_EQ(vecAskRows[0], L"e1000.inf|Intel network adapter");
    // Only the lengths are compared: 63 shown characters plus 19 for the separator and the name
    // make 82, although the info text had 80 characters of its own.
    EXPECT_EQ(vecAskRows[1].size(), std::wstring(63, L's').size() + std::wstring(L"|Storage controller").size());
    EXPECT_EQ(vecChecked, (std::vector<bool>{true, false}));
    // Both differ from the 7 that Candidate puts in, so OK has written a decision for the
    // unchecked row too.
    EXPECT_EQ(factory.builder.vecDecisions, (std::vector<int32_t>{kPeDriverAdd, kPeDriverLeave}));
    EXPECT_EQ(nBarDuringBuild, 99) << "999 tenths show 99 %";
    EXPECT_EQ(strBuilding, Shipped(L"0747"));
    EXPECT_TRUE(bNextOffDuringBuild);
    EXPECT_TRUE(bBackOffDuringBuild);
    EXPECT_EQ(strRefusal, Shipped(L"0748"));
    EXPECT_TRUE(bStillOpenAfterRefusal);
    EXPECT_TRUE(bNextOnAtEnd);
    std::wstring strMade = Shipped(L"0744");
    // The shipped text must contain %s: without it find gives npos and replace throws.
    strMade.replace(strMade.find(L"%s"), 2, factory.builder.strResult);
    EXPECT_EQ(strDone, strMade);
    EXPECT_EQ(strNextAtEnd, Shipped(L"0498"));
    // What the builder was given.
    EXPECT_EQ(factory.nMade.load(), 1);
    EXPECT_EQ(factory.builder.nBuilds.load(), 1);
    EXPECT_EQ(factory.builder.strSource, world.Native(world.wim));
    EXPECT_EQ(factory.builder.strProgram, L"Zeltrix.exe");
    EXPECT_EQ(factory.builder.output.nKind, kPeTargetIso);
    // The target is the path from the output page, whereas the closing message names strResult. As
    // the two differ, the test can tell which one each place uses.
    EXPECT_EQ(std::wstring(factory.builder.output.szTarget), strIsoPath);
    EXPECT_EQ(factory.builder.vecDrivers, (std::vector<std::wstring>{strDisk, strNet}));
    EXPECT_EQ(factory.builder.nReleased.load(), 1);
    // The Cancel refused during the build must not reach the builder.
    EXPECT_EQ(factory.builder.nCancelled.load(), 0);
    for (const auto* p : {&vecSourceLayout, &vecOutputLayout, &vecDriversLayout, &vecAskLayout, &vecBuildLayout})
        EXPECT_TRUE(p->empty()) << testing::PrintToString(*p);
}

// Runs the wizard to its build page over the factory (USB target, older
// Windows with the kit's script beside the image) and returns the status
// line at its end; Cancel then closes it.
struct EndSeen {
    // The defaults stand for steps that were not reached, so a run that stops early does not pass
    // for a finished one.
    INT_PTR nResult = -1;
    std::wstring strStatus, strKitMessage;
    bool bNextOff = false;
};

// Pass pBuilder only when Build will really run: its gate is then opened and the failure text
// awaited. With null the status is read as soon as the build page shows.
EndSeen RunToEnd(WinPEWorld& world, IWinPEBuilderFactory* pFactory, FakeBuilder* pBuilder, bool bScript)
{
    EndSeen seen;
    CMakeWinPEDlg dlg(nullptr, pFactory);
    dlg.m_nWin8 = 0;
    // From Kit/Tools/PETools/amd64/winpe.wim the first parent is amd64 and the second PETools, so
    // the script lies in PETools.
    const fs::path script = world.wim.parent_path().parent_path() / "pesetenv.cmd";
    // An earlier run in the same world leaves the script behind. Without removing it the first
    // Next would bring no message; if the file is absent, remove just returns false.
    fs::remove(script);
    seen.nResult = RunModalWithDriver([&] { return dlg.DoModal(); },
                                      [&](HWND h) {
        ::SetForegroundWindow(h);
        HWND hPath = nullptr;
        WaitUntil([&] { return (hPath = OnPage(h, IDC_WINPE_SOURCE_PATH)) != nullptr; }, 5000);
        if (!hPath)
            return;
        HWND hNext = ::GetDlgItem(h, IDC_WIZ_NEXT);
        ClickOn(hPath);
        TypeChars(world.Native(world.wim));
        WaitUntil([&] { return ::IsWindowEnabled(hNext) != FALSE; }, 3000);
        ClickOn(hNext);
        // The first Next meets the missing script and stays on the source page, which is why the
        // same button can be clicked again once the script exists.
        seen.strKitMessage = AnswerBox(h, VK_RETURN);
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before the next click.
        std::ofstream(script) << "@echo off";
        ClickOn(hNext);
        HWND hUsb = nullptr;
        WaitUntil([&] { return (hUsb = OnPage(h, IDC_WINPE_TO_USB)) != nullptr && ::IsWindowEnabled(hUsb); }, 8000);
        if (!hUsb)
            return;
        ClickOn(hUsb);
        ClickOn(hNext);
        HWND hStatus = nullptr;
        WaitUntil([&] { return (hStatus = OnPage(h, IDC_WINPE_STATUS)) != nullptr; }, 5000);
        if (pBuilder) {
            pBuilder->bGo = true;
            // The status changes some time after the gate opens, so the failure text itself is
            // awaited.
            WaitUntil([&] { return Text(hStatus) == Shipped(L"0745"); }, 5000);
        }
        seen.strStatus = Text(hStatus);
        seen.bNextOff = !::IsWindowEnabled(hNext);
        PaintNow(h);
        SaveWindowScreenshot(h, "winpe_build_failed");
        // Unlike during a running build, Cancel closes the wizard here without a question.
        ClickOn(::GetDlgItem(h, IDCANCEL));
        WaitUntil([&] { return !::IsWindow(h); }, 5000);
    }, 40000);
    if (pBuilder)
        pBuilder->bGo = true;
    return seen;
}

// A build that ends without success, a builder that is not ready and no
// builder at all: each says the medium was not made, Finish stays off and
// Cancel closes the wizard; the builder hears of the cancel and is released.
// On an older Windows the kit's script two folders above the image is the
// source, and its absence is said first.
TEST(WinPEMediaGui, FailedBuildsAndOlderKit)
{
    ShipWinPETexts();
    WinPEWorld world;
    // The quotes are part of the expected source: the builder gets the script's path in quotes,
    // but the image's path without them.
    const std::wstring strScript =
        L"\"" + world.Native(world.wim.parent_path().parent_path() / "pesetenv.cmd") + L"\"";
    {
        SCOPED_TRACE("the build fails");
        FakeFactory factory;
        factory.builder.nEndState = 4;
        const EndSeen seen = RunToEnd(world, &factory, &factory.builder, true);
        EXPECT_EQ(seen.nResult, IDCANCEL);
        EXPECT_EQ(seen.strKitMessage, Shipped(L"1017"));
        EXPECT_EQ(seen.strStatus, Shipped(L"0745"));
        EXPECT_TRUE(seen.bNextOff);
        EXPECT_EQ(factory.builder.strSource, strScript);
        EXPECT_EQ(factory.builder.output.nKind, kPeTargetUsb);
        EXPECT_EQ(std::wstring(factory.builder.output.szTarget), L"U:");
        // No driver was added in the wizard and the builder offers no candidates, so the list has
        // to arrive empty.
        EXPECT_TRUE(factory.builder.vecDrivers.empty());
        EXPECT_EQ(factory.builder.nCancelled.load(), 1);
        EXPECT_EQ(factory.builder.nReleased.load(), 1);
    }
    {
        SCOPED_TRACE("the builder is not ready");
        FakeFactory factory;
        factory.builder.nInit = 1;
        // Null for the builder, because Build never starts and there is no gate to open.
        const EndSeen seen = RunToEnd(world, &factory, nullptr, true);
        EXPECT_EQ(seen.nResult, IDCANCEL);
        EXPECT_EQ(seen.strStatus, Shipped(L"0745"));
        EXPECT_TRUE(seen.bNextOff);
        EXPECT_EQ(factory.builder.nBuilds.load(), 0);
        // Released even though it was never used for a build, and before the Cancel, which
        // therefore no longer reaches it.
        EXPECT_EQ(factory.builder.nReleased.load(), 1);
        EXPECT_EQ(factory.builder.nCancelled.load(), 0) << "a released builder is not called again";
    }
    {
        SCOPED_TRACE("no builder in this build");
        // Clears the registered factory too. Together with the null factory given to the dialog,
        // this leaves the wizard no source for a builder.
        SetWinPEBuilderFactory(nullptr);
        const EndSeen seen = RunToEnd(world, nullptr, nullptr, true);
        EXPECT_EQ(seen.nResult, IDCANCEL);
        EXPECT_EQ(seen.strStatus, Shipped(L"0745"));
        EXPECT_TRUE(seen.bNextOff);
    }
}

}  // namespace
