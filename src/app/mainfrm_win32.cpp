/*
 * Builds and runs the main window: a tool bar on top, a side bar at the left, and a splitter with
 * the disk list and the disk map, plus a note view in the classic style. The views report
 * selections as window messages, which lead to ApplySelection; it works out m_flags, brings the
 * views into step and refreshes side bar and tool bar. Commands arrive through OnWndMsg and are
 * handed out by RunCommand. What is shown or enabled is decided by uim functions from a MainScene,
 * taken afresh from the manager's last disk reading and the operation queue. Rows are laid out
 * only once OnCreate has made the panes and set m_bSplitterReady.
 */
#include "app/mainfrm.h"
#include "app/qlmapp.h"
#include "app/pendingviews.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "app/languagedlg.h"
#include "app/outward.h"
#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "platform/device.h"
#include "platform/osenv.h"
#include "services/appcfg.h"
#include "services/checkupdate.h"
#include "services/win11cand.h"
#include "ui/disklist/disklistview.h"
#include "ui/apply/progressdlg.h"
#include "ui/diskmap/diskpanelview.h"
#include "ui/frame/exstatusbar.h"
#include "ui/notes/noteview.h"
#include "ui/sidebar/sidebar.h"
#include "ui/menu/menudlg.h"
#include "ui/skin/menuskin.h"
#include "ui/skin/uistyle.h"
#include "ui/tasklist/tasklistdlg.h"
#include "ui/toolbar/exbutton.h"
#include "ui/toolbar/exdialogbar.h"
#include "uimodel/diskmapmodel.h"
#include "uimodel/listmodel.h"
#include "uimodel/maincmds.h"
#include "uimodel/sizebarmodel.h"
#include "uimodel/mainscene.h"
#include "uimodel/sidemodel.h"
#include "uimodel/toolbarmodel.h"
#include "uimodel/wndplace.h"

namespace {

// RecalcLayout gives this strip to the side bar and starts the splitter at its right edge: a
// client area 1280 wide leaves 1042 for the views.
constexpr int kSideBarWidth = 238;
constexpr UINT kToolBarId = 0xE805;   // the framework's dialog-bar id
constexpr UINT kListViewId = 0xE901;
constexpr UINT kMapViewId = 0xE902;
constexpr UINT kNoteViewId = 0xE903;

// One file holds the window place, the split height and the style choice. PreCreateWindow and
// LayoutSplitterRows read it; SwitchStyle and SaveWindowPlace write it.
std::wstring WndIniPath() { return BesideProgram(L"wnd.ini"); }

// The API returns an unsigned number, so the cast is what turns a default of -1 back into -1,
// which LayoutSplitterRows takes as "nothing stored".
int ReadWndInt(const wchar_t* pszSection, const wchar_t* pszKey, int nDefault)
{
    return static_cast<int>(::GetPrivateProfileIntW(pszSection, pszKey, nDefault, WndIniPath().c_str()));
}

std::wstring Lang(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

// Both outputs are always overwritten, so the callers' starting values do not survive. The minor
// number stays 0 unless the environment object answers with a major number other than zero.
void GetOsVersion(int& nMajor, int& nMinor)
{
    nMajor = static_cast<int>(PlatGetOsMajorVersion());
    nMinor = 0;
    PlatOsVersion v;
    if (PlatGetOsEnv() && PlatGetOsEnv()->GetVersionEx(&v, false) && v.dwMajor)
        nMinor = static_cast<int>(v.dwMinor);
}

bool IsWinPE() { return GetObjectSys() && GetObjectSys()->IsWinPE(); }

// Button id, four pictures, caption key, tooltip key (null: none).
struct ToolDef {
    // 0 marks a separator: BuildToolBar then ignores the other fields, so a real button needs an
    // id other than zero.
    int nId;
    UINT n, h, p, d;
    const wchar_t* pszKey;
    const wchar_t* pszTip;
};

} // namespace

// A WM_COMMAND with an id other than zero does not get as far as this map, because OnWndMsg takes
// it first. OnWndMsg also leaves kMsgRelayout out of its own number range so that it arrives here.
IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_MESSAGE(uim::kMsgMapDiskSelected, OnMapDiskSelected)
    ON_MESSAGE(uim::kMsgMapDiskMenu, OnMapDiskMenu)
    ON_MESSAGE(uim::kMsgMapPartSelected, OnMapPartSelected)
    ON_MESSAGE(uim::kMsgMapPartMenu, OnMapPartMenu)
    ON_MESSAGE(uim::kMsgListSelChanged, OnListSelChanged)
    ON_MESSAGE(uim::kMsgListDblClk, OnListDblClick)
    ON_MESSAGE(uim::kMsgListRClick, OnListContextMenu)
    ON_MESSAGE(uim::kMsgSelectInViews, OnSelectInViews)
    ON_MESSAGE(uim::kMsgRelayout, OnLayoutRefresh)
    ON_MESSAGE(kMsgExecutionDone, OnApplyFinished)
    ON_MESSAGE(kMsgDownloadProgress, OnDownloadProgress)
    ON_WM_TIMER()
    ON_MESSAGE(kMsgDevicesChanging, OnQueryRescan)
    ON_MESSAGE(kMsgDevicesRescanned, OnRescanDone)
    ON_MESSAGE(uim::kMsgDynamicDiskClicked, OnDynamicDiskProduct)
    ON_MESSAGE(uim::kMsgAppMoverNotify, OnAppMoverNotify)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() = default;

// A manager held by the frame goes before the global one; Operation follows the same rule. Callers
// treat null as possible and test for it before asking for the last reading.
IManager* CMainFrame::Manager() const
{
    return m_pManager ? m_pManager : GetManager();
}

IOperation* CMainFrame::Operation() const
{
    return m_pOperation ? m_pOperation : GetOperation();
}

// OnDestroy makes the same call, so on a normal exit StopToolWatcher runs twice and has to bear
// that.
CMainFrame::~CMainFrame()
{
    StopToolWatcher();
}

// Create runs PreCreateWindow and OnCreate before it returns, so the bars and views already exist
// when the caption is dressed. FALSE means that either the window or its skin could not be set up.
BOOL CMainFrame::CreateFrame()
{
    const std::wstring strTitle = GetTitleText();
    if (!Create(nullptr, strTitle.c_str(),
                WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN, rectDefault))
        return FALSE;
    // The painted caption and border, with the program menu and the reload
    // button beside the system's three.
    SetCaptionHeight(32);
    SetBorderWidth(1);
    SetBorderColor(0xB36B0D);
    UIImageInfo max, restore, min, close, icon;
    max.nResourceId = EUI::IDB_CAPTION_MAX;
    restore.nResourceId = EUI::IDB_CAPTION_RESTORE;
    min.nResourceId = EUI::IDB_CAPTION_MIN;
    close.nResourceId = EUI::IDB_CAPTION_CLOSE;
    icon.nResourceId = EUI::IDB_MAINWND_ICON;
    SetMaxButtonImages(max, restore);
    SetMinButtonImage(min);
    SetCloseButtonImage(close);
    SetIconImage(icon);
    SetIconLeft(8);
    UITitleStyle title;
    wcsncpy(title.szTitle, strTitle.c_str(), 127);
    title.nFontHeight = 16;
    title.crText = RGB(255, 255, 255);
    SetTitleStyle(title);
    EnableFrameSkin();
    if (!EUI::CUIWndSkin::Attach(m_hWnd, nullptr))
        return FALSE;
    UIImageInfo menu, reload;
    menu.nResourceId = 5262;
    reload.nResourceId = 5400;
    // One number serves both as picture resource and as button id, and OnCaptionButtonClick tells
    // the buttons apart by it. A change here has to be made there too.
    AddCaptionButton(5262, menu);
    AddCaptionButton(5400, reload);
    ::SendMessageW(m_hWnd, WM_SIZE, SIZE_RESTORED, 0);
    return TRUE;
}

// Reload is sent as WM_COMMAND rather than called directly, so it takes the same road through
// OnWndMsg and RunCommand, log line included, as the commands of the caption menu.
void CMainFrame::OnCaptionButtonClick(int nId)
{
    if (nId == 5262)
        OpenCaptionMenu();
    else if (nId == 5400)
        SendMessage(WM_COMMAND, uim::CmdReload, 0);
}

void CMainFrame::OpenCaptionMenu()
{
    // The menu dialog hangs under the caption's right end, its notch at the
    // menu button; the chosen command arrives as WM_COMMAND once it closed.
    wchar_t szUrl[512] = {};
    ::GetPrivateProfileStringW(L"QD", L"url", L"", szUrl, 512, BesideProgram(L"cfg.ini").c_str());
    CMenuDlg dlg(this);
    // The entries depend on two facts only: whether this is WinPE, and whether cfg.ini holds a
    // url. The address itself is tested for being empty and not used further here.
    for (const uim::CaptionMenuEntry& e : uim::CaptionMenuEntries(IsWinPE(), szUrl[0] != 0)) {
        MENU_DLG_ITEM item = {};
        // wcsncpy writes no terminator when the text has 127 characters or more; the closing zero
        // then comes from the "= {}" above.
        wcsncpy(item.szText, Lang(e.pszKey).c_str(), 127);
        item.nIconId = static_cast<int32_t>(e.nIcon);
        item.nCommand = static_cast<int32_t>(e.nCmd);
        item.crNormal = RGB(255, 255, 255);
        item.crHot = static_cast<COLORREF>(uim::kMenuRowHot);
        dlg.AddItem(item);
    }
    dlg.DoModal();
}

// Runs before the window exists, so the place must come from the ini file alone. PlaceForCreate
// judges the stored values and says through bSize and bPos which of them count.
BOOL CMainFrame::PreCreateWindow(CREATESTRUCTW& cs)
{
    uim::WndIniPlace v;
    v.nWidth = ReadWndInt(L"MainWidow", L"Width", 880);
    v.nHeight = ReadWndInt(L"MainWidow", L"Height", -1);
    v.nX = ReadWndInt(L"MainWidow", L"X", 0);
    v.nY = ReadWndInt(L"MainWidow", L"Y", 0);
    v.nMax = ReadWndInt(L"MainWidow", L"MAX", 1);
    // The base class goes first, so that whatever it writes into cs is replaced by the place
    // worked out below and not the other way round.
    if (!CFrameWnd::PreCreateWindow(cs))
        return FALSE;
    const uim::CreatePlace p = uim::PlaceForCreate(v);
    // What is left to the system: a popup window gets no default size, so
    // the restored window takes most of the screen, centred.
    const int cxScreen = ::GetSystemMetrics(SM_CXSCREEN), cyScreen = ::GetSystemMetrics(SM_CYSCREEN);
    // Without a usable size a 1920 x 1080 screen gives 1280 x 810, and without a position that
    // window lands at 320, 135. On a screen 1024 wide the min cuts the width to 1024.
    cs.cx = p.bSize ? p.cx : std::min(1280, cxScreen);
    // The height can be missing while the width is good: a cy of 0 or less also falls back to
    // three quarters of the screen.
    cs.cy = p.bSize && p.cy > 0 ? p.cy : cyScreen * 3 / 4;
    // A stored size larger than the screen would give a negative offset: 1500 on a 1366 screen
    // makes -67. The max pins the left and top edges to 0, so the caption stays within reach.
    cs.x = p.bPos ? p.x : std::max(0, (cxScreen - cs.cx) / 2);
    cs.y = p.bPos ? p.y : std::max(0, (cyScreen - cs.cy) / 2);
    return TRUE;
}

// Any return of -1 makes the window creation fail, and CreateFrame then returns FALSE. The steps
// build on each other: style, bars, splitter, panes, first selection, and last the tool buttons
// and background work.
int CMainFrame::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    if (CFrameWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    // Volume events count from the window's creation on.
    g_bDisksBusy = 0;
    // The tool bar's theme and the number and order of panes are fixed from this flag during
    // creation. Changing it later on a living window would leave LayoutSplitterRows and
    // ApplySelection working on the wrong panes.
    m_bNewStyle = IsNewUiStyle();
    IManager* pMgr = Manager();

    m_pToolBar = std::make_unique<CExDialogBar>();
    if (m_bNewStyle) {
        m_pToolBar->SetThemeBackground();
        m_pToolBar->SetThemeTextColors();
    }
    if (!m_pToolBar->Create(this, CRect(0, 0, 200, 60), kToolBarId)) {
        GetObjectLog()->Write("Failed to create Dialog Bar\n");
        return -1;
    }
    m_pStatusBar = std::make_unique<CExStatusBar>();
    if (!m_pStatusBar->Create(this)) {
        GetObjectLog()->Write("Create StatusBar to fail.");
        return -1;
    }
    // The bar exists but takes no room: RecalcLayout reserves no strip for it.
    m_pStatusBar->ShowWindow(SW_HIDE);

    // Unlike the bars and the splitter, a side bar that cannot be created does not stop the
    // window. InitSidebar logs it and returns, and RecalcLayout then starts the splitter at the
    // left edge.
    InitSidebar();

    m_pSplitter = std::make_unique<CExSplitCtrl>();
    if (!m_pSplitter->CreateStatic(this, m_bNewStyle ? 2 : 3))
        return -1;
    m_pList = std::make_unique<CDiskListView>();
    m_pMap = std::make_unique<CDiskPanelView>();
    m_pMap->SetManager(pMgr);
    if (!m_pList->Create(m_pSplitter.get(), kListViewId) || !m_pMap->Create(m_pSplitter.get(), kMapViewId))
        return -1;
    // The pane order fixes the row numbers used in LayoutSplitterRows. In the new style row 0 is
    // the list and row 1 the map; in the classic style they are map, note and list.
    if (m_bNewStyle) {
        m_pSplitter->SetPane(0, m_pList.get());
        m_pSplitter->SetPane(1, m_pMap.get());
    } else {
        m_pNote = std::make_unique<CNoteView>();
        if (!m_pNote->Create(m_pSplitter.get(), kNoteViewId))
            return -1;
        m_pSplitter->SetPane(0, m_pMap.get());
        m_pSplitter->SetPane(1, m_pNote.get());
        m_pSplitter->SetPane(2, m_pList.get());
        m_pNote->OnInitialUpdate();
    }
    m_pList->OnInitialUpdate();
    m_pMap->OnInitialUpdate();
    // WM_SIZE can arrive while the panes are still being made. Until this flag is set, OnSize
    // skips its width check and LayoutSplitterRows returns at once, so neither touches a
    // half-built splitter.
    m_bSplitterReady = true;

    // The disks as the manager read them, disk 0 selected.
    if (pMgr && pMgr->GetLast()) {
        m_pList->LoadDisks(pMgr->GetLast());
        // FindDisk falls back to the first disk when there is no disk 0, so the index is taken
        // from the disk it returns. With disks 1 and 2 only, disk 1 is selected.
        if (IDisk* d = FindDisk(0))
            m_pList->SelectItem(d->GetDiskIndex(), -1, FALSE);
        if (m_bNewStyle) {
            // While this flag is up, ApplySelection does not send a selection back to the map, so
            // a notice raised during the rebuild cannot circle. ApplySelection clears it once a
            // selection has gone through.
            m_bSelFromMap = true;
            m_pMap->RebuildPanels();
        } else if (IDisk* d = FindDisk(0)) {
            m_pMap->ShowDisk(d);
            m_pMap->SelectCurrentDisk();
            m_pNote->ShowInfo(d, nullptr);
        }
    }
    BuildToolBar();
    // No menu bar: commands come from the tool bar, the side bar, the
    // context menus and the keyboard.
    ::SetMenu(m_hWnd, nullptr);
    // The tool watcher runs only outside WinPE. Under WinPE the timer handler is called directly
    // instead, so its three jobs run now, one after another, without a timer being set.
    if (!IsWinPE()) {
        StartToolWatcher();
    } else {
        // What the Windows side left on a volume for this start, in this
        // order; the resume's dialogs end before the other two look.
        OnTimer(kTimerWinPEResume);
        OnTimer(kTimerWtgRestore);
        OnTimer(kTimerCarriedShred);
    }
    GetObjectLog()->Write("================================================================");
    GetObjectLog()->Write("Kavro Zeltrix Is Working...");
    GetObjectLog()->Write(" ");
    return 0;
}

void CMainFrame::InitSidebar()
{
    int nMajor = 10, nMinor = 0;
    GetOsVersion(nMajor, nMinor);
    CSidebar::SetPlace(IsWinPE(), nMajor, nMinor);
    m_pSidebar = std::make_unique<CSidebar>();
    if (!m_pSidebar->CreateBar(this)) {
        GetObjectLog()->Write("%s: Init Sidebar to fail.", ZX_LOC);
        return;
    }
    m_pSidebar->OnInitialUpdate();
    // Null for both disk and region puts the side bar into its state for "nothing selected".
    UpdateSideBar(Scene(), nullptr, nullptr);
    // The numbered pending panel shows under the operations while the
    // queue holds something.
    m_pSidebar->GetPendingPanel()->SetNumbered();
}

// Only adds buttons, so the bar must be empty when this is called: OnCreate calls it on a new bar,
// and RefreshAllViews removes the old buttons first. The tables hold language keys instead of
// texts, which lets the same tables serve after a change of language.
void CMainFrame::BuildToolBar()
{
    static const ToolDef newLeft[] = {
        {32783, 5054, 5061, 5059, 5060, L"0576", nullptr},   {32784, 5055, 5064, 5062, 5063, L"0577", nullptr},
        {32781, 5053, 5058, 5071, 5072, L"0578", nullptr},   {32782, 5056, 5067, 5065, 5066, L"0579", nullptr},
        {0, 5034, 5034, 5034, 5034, nullptr, nullptr},       {123550, 5219, 5218, 5220, 5219, L"1406", L"4073"},
        {123557, 5487, 5490, 5488, 5489, L"0076", L"4074"},  {123551, 5223, 5222, 5221, 5234, L"1405", L"4075"},
        {123556, 5476, 5479, 5477, 5478, L"1709", L"4076"},  {0, 5034, 5034, 5034, 5034, nullptr, nullptr},
    };
    static const ToolDef newWeb[] = {
        {32857, 5088, 5091, 5090, 5089, L"0581", L"4077"},
        {123547, 5126, 5125, 5124, 5126, L"0779", L"4078"},
        {123555, 5436, 5439, 5437, 5438, L"1624", nullptr},
    };
    static const ToolDef classicLeft[] = {
        {32783, 133, 132, 143, 131, L"0576", nullptr}, {32784, 136, 135, 144, 134, L"0577", nullptr},
        {32781, 142, 141, 146, 140, L"0578", nullptr}, {32782, 139, 138, 145, 137, L"0579", nullptr},
        {0, 201, 201, 201, 201, nullptr, nullptr},
    };
    static const ToolDef classicWeb[] = {
        {32857, 454, 453, 452, 451, L"0581", nullptr},       {123545, 5084, 5087, 5086, 5085, L"0728", nullptr},
        {123547, 5121, 5123, 5122, 5121, L"0779", nullptr},  {123549, 5196, 5198, 5197, 5196, L"1349", nullptr},
        {123555, 5436, 5439, 5437, 5438, L"1624", nullptr},
    };
    // The caption is passed on as a key, but the tip is passed as finished text. A tip therefore
    // follows a new language only because the whole bar is built again.
    auto Add = [this](const ToolDef& t) {
        if (!t.nId) {
            m_pToolBar->AddSeparator();
            return;
        }
        m_pToolBar->AddButton(t.nId, t.n, t.h, t.p, t.d, t.pszKey);
        if (t.pszTip)
            m_pToolBar->SetButtonTip(t.nId, Lang(t.pszTip).c_str());
    };
    const bool bPE = IsWinPE();
    if (m_bNewStyle) {
        for (const ToolDef& t : newLeft)
            Add(t);
        if (!bPE)
            for (const ToolDef& t : newWeb)
                Add(t);
        // The Windows 11 check: highlighted until it was first used.
        if (!bPE && !IsChineseLanguage() && IsWin11Candidate()) {
            // Both branches add the same command, caption and tip; GetWin11Manual decides only
            // between the two sets of pictures.
            if (GetWin11Manual())
                Add({uim::kCmdWin11Check, 5585, 5586, 5580, 5579, L"3160", L"4079"});
            else
                Add({uim::kCmdWin11Check, 5581, 5584, 5582, 5583, L"3160", L"4079"});
        }
        m_pToolBar->AddRightButton(123554, 5273, 5276, 5274, 5372, L"1610");
        m_pToolBar->SetRightButtonTip(123554, Lang(L"4083").c_str());
    } else {
        for (const ToolDef& t : classicLeft)
            Add(t);
        if (!bPE)
            for (const ToolDef& t : classicWeb)
                Add(t);
    }
    // New buttons know nothing of the queue or of m_flags, so their enabled state has to be set
    // again after every rebuild.
    UpdateToolbarStates();
}

// Built anew on each call, so it matches the last reading and the queue at that moment. A caller
// that needs several answers about one selection should keep a single copy: two calls could
// describe different states, and the facts looked up in a scene belong to that scene.
uim::MainScene CMainFrame::Scene() const
{
    IManager* pMgr = Manager();
    uim::MainScene s = uim::SceneOf(pMgr ? pMgr->GetLast() : nullptr, Operation());
    s.bWinPE = IsWinPE();
    GetOsVersion(s.nMajor, s.nMinor);
    std::wstring strLang;
    // If the language name cannot be read or is empty, the scene keeps the strLang it came with.
    if (GetLanguageName(&strLang) && !strLang.empty())
        s.strLang = strLang;
    return s;
}

// Gives the disk with this index, else the first disk, so the result may carry another number than
// asked for; use its GetDiskIndex from there on. Null comes back only without a reading or with no
// disks in it.
IDisk* CMainFrame::FindDisk(int nDisk) const
{
    IManager* pMgr = Manager();
    IDiskMgr* pSnap = pMgr ? pMgr->GetLast() : nullptr;
    if (!pSnap)
        return nullptr;
    IDisk* pFirst = nullptr;
    // GetNextDisk takes no argument, so the position of the walk is kept in the snapshot. Starting
    // a second walk inside this loop would upset the first.
    for (IDisk* d = pSnap->GetFirstDisk(); d; d = pSnap->GetNextDisk()) {
        if (!pFirst)
            pFirst = d;
        if (d->GetDiskIndex() == nDisk)
            return d;
    }
    return pFirst;
}

// ---- layout ----

void CMainFrame::RecalcLayout(BOOL)
{
    // The framework can ask for a layout before OnCreate has made the tool bar; there is nothing
    // to place then.
    if (!m_pToolBar || !m_pToolBar->m_hWnd)
        return;
    CRect rc;
    GetClientRect(&rc);
    // The bar's height is also the top edge of everything below it. In a client area of 1280 x 800
    // the side bar gets 238 x 740 and the splitter 1042 x 740, both starting at y 60.
    const int nBar = 60;
    m_pToolBar->MoveWindow(0, 0, rc.Width(), nBar);
    int nLeft = 0;
    if (m_pSidebar && m_pSidebar->m_hWnd) {
        // The max keeps the height at 0 when the client area is lower than the tool bar, where the
        // subtraction would turn negative.
        m_pSidebar->MoveWindow(0, nBar, kSideBarWidth, std::max(0, rc.Height() - nBar));
        nLeft = kSideBarWidth;
    }
    if (m_pSplitter && m_pSplitter->m_hWnd)
        m_pSplitter->MoveWindow(nLeft, nBar, std::max(0, rc.Width() - nLeft), std::max(0, rc.Height() - nBar));
    LayoutSplitterRows();
}

void CMainFrame::LayoutSplitterRows()
{
    if (!m_bSplitterReady)
        return;
    CRect rc;
    m_pSplitter->GetClientRect(&rc);
    const int h = rc.Height();
    IManager* pMgr = Manager();
    // With no reading there is nothing to list, so row 0 is closed and row 1 takes the whole
    // height.
    if (!pMgr || !pMgr->GetLast()) {
        m_pSplitter->SetRowInfo(0, 0, 0);
        m_pSplitter->SetRowInfo(1, h, 0);
        m_pSplitter->RecalcLayout();
        return;
    }
    // At 250 pixels or less the rows stay as they were. m_bFirstRows stays set as well, so a
    // stored split waits for the first layout that has enough height.
    if (h <= 250)
        return;
    if (m_bNewStyle) {
        if (m_bFirstRows) {
            // -1 means nothing stored and becomes an empty optional, which leaves the choice to
            // FirstSplitRows. A stored 0 counts as a real value.
            const int nStored = ReadWndInt(L"SplitCtrl", L"Value", -1);
            const auto rows =
                uim::FirstSplitRows(h, nStored >= 0 ? std::optional<int>(nStored) : std::optional<int>());
            m_pSplitter->SetRowInfo(0, rows.first, 0);
            m_pSplitter->SetRowInfo(1, rows.second, 0);
            m_bFirstRows = false;
        } else {
            // After the first layout the stored value is no longer used: the present heights are
            // read and handed back, so a split the user has dragged survives a resize. The minimum
            // read along with them is replaced by 0.
            int nCur0 = 0, nCur1 = 0, nMin = 0;
            m_pSplitter->GetRowInfo(0, nCur0, nMin);
            m_pSplitter->GetRowInfo(1, nCur1, nMin);
            m_pSplitter->SetRowInfo(0, nCur0, 0);
            m_pSplitter->SetRowInfo(1, nCur1, 0);
        }
    } else {
        // The classic map and note rows have fixed heights that are also their minimums. Row 2,
        // the list, is given no height here.
        m_pSplitter->SetRowInfo(0, 100, 100);
        m_pSplitter->SetRowInfo(1, 84, 84);
    }
    m_pSplitter->RecalcLayout();
}

// Keeps a restored window wide enough for its buttons and columns. If 1100 pixels are needed and
// the window has 900, it is moved to 1100 and this call ends; the move brings a new WM_SIZE, which
// passes the check and reaches the base class for the layout.
void CMainFrame::OnSize(UINT nType, int cx, int cy)
{
    if (m_bSplitterReady && nType == SIZE_RESTORED && m_pList) {
        // The columns' own widths: a column widened to its longest cell
        // scrolls sideways in the list and never widens the window (the
        // window would grow at every start past the screen's edge).
        const int nHeader = m_pList->GetListCtrl()->Header().m_hWnd ? m_pList->GetListCtrl()->SpecifiedColumnsWidth() : 0;
        const int nNeeded = uim::NeededWidth(m_pToolBar->GetButtonsWidth(), nHeader);
        CRect rc;
        GetWindowRect(&rc);
        if (rc.Width() < nNeeded) {
            MoveWindow(rc.left, rc.top, nNeeded, rc.Height(), TRUE);
            return;
        }
    }
    CFrameWnd::OnSize(nType, cx, cy);
}

// ---- selection ----

void CMainFrame::UpdateToolbarStates()
{
    if (!m_pToolBar || !m_pToolBar->m_hWnd)
        return;
    // True while the queue holds at least one operation; apply, discard and undo all hang on it.
    const bool bDone = !m_lstPending.IsDoneEmpty();
    auto Set = [](CWnd* pButton, bool bEnable) {
        // Touches a button only when its state really changes, so a selection that alters nothing
        // causes no repainting. The comparison with FALSE turns the BOOL into a bool first.
        if (pButton && pButton->m_hWnd && (pButton->IsWindowEnabled() != FALSE) != bEnable) {
            pButton->EnableWindow(bEnable);
            pButton->Invalidate();
        }
    };
    for (CExButton* b : m_pToolBar->LeftButtons()) {
        if (!b || !b->m_hWnd)
            continue;
        // Ids are compared by their low 16 bits, the same part OnWndMsg takes from WM_COMMAND.
        // Button 123550, for instance, counts as 58014 in both places.
        switch (static_cast<UINT>(b->GetDlgCtrlID()) & 0xFFFF) {
        case uim::CmdApply:
            Set(b, bDone);
            // The badge counts the queue, which changes while the state stays.
            b->RefreshBadge();
            break;
        case uim::CmdDiscardAll:
        case uim::CmdUndo:
            Set(b, bDone);
            break;
        case uim::CmdRedo:
            Set(b, !m_lstPending.IsRedoEmpty());
            break;
        // The last three cases depend on the selection, not on the queue. They show whatever
        // m_flags holds, so m_flags must be up to date before this method is called.
        case uim::CmdWipeSelectedAlt:
            Set(b, m_flags.bWipe);
            break;
        case uim::CmdAllocateFreeSpaceAlt:
            Set(b, m_flags.bAllocate);
            break;
        case uim::CmdConvertMbrGptAlt:
            Set(b, m_flags.bStyleConvert);
            break;
        default:
            break;
        }
    }
}

void CMainFrame::UpdateSideBar(const uim::MainScene& s, const uim::DiskFacts* pDisk, const uim::RegionFacts* pRegion)
{
    // A null pDisk means nothing is selected; a disk with a null pRegion means the disk as a
    // whole. The pointers are used only during this call.
    if (!m_pSidebar || !m_pSidebar->m_hWnd)
        return;
    CSidePanel* pPanel = m_pSidebar->GetOperationPanel();
    std::vector<unsigned> rows;
    int nMajor = 10, nMinor = 0;
    GetOsVersion(nMajor, nMinor);
    for (const uim::SideRowDef& r : uim::SideBarRows(1, s.bWinPE, nMajor, nMinor))
        rows.push_back(r.nMsg);
    const uim::SideBarState st = uim::SideBarFor(s, rows, pDisk, pRegion);
    m_pSidebar->ScrollToTop();
    for (const auto& [nMsg, bShown] : st.shown)
        pPanel->ShowItem(nMsg, bShown);
    for (const auto& [nMsg, strKey] : st.texts)
        pPanel->SetItemText(nMsg, strKey.c_str());
    // Comes after both loops, so the rows are placed once, with their final visibility and texts.
    pPanel->Relayout();
    pPanel->InvalidateItems();
}

// Clears only the side bar, back to its state without a selection; the map and the list keep
// theirs. It serves for parts that are the target of a queued copy and for blocked menus.
void CMainFrame::ResetDiskMapSelection()
{
    if (!m_pSidebar || !m_pSidebar->m_hWnd)
        return;
    m_pSidebar->ScrollToTop();
    UpdateSideBar(Scene(), nullptr, nullptr);
}

// Only the list is moved here. The map is set separately, by ApplySelection or OnSelectInViews,
// because a selection that began in the map must not be sent back to it.
void CMainFrame::SelectInViews(int nDisk, int nPart, bool bKeepResultFocus)
{
    if (m_pList)
        m_pList->SelectItem(nDisk, nPart, bKeepResultFocus);
}

// The common end of list, map and refresh selections. An nPart of -1 stands for the whole disk,
// and a wParam of 2 asks that the focus be left alone. It returns false, with the views untouched,
// when the disk is unknown or FlagsForList refuses the pair.
bool CMainFrame::ApplySelection(WPARAM wParam, int nDisk, int nPart)
{
    const uim::MainScene s = Scene();
    const uim::DiskFacts* d = uim::FindDiskFacts(s, nDisk);
    if (!d || !uim::FlagsForList(s, nDisk, nPart, m_flags))
        return false;
    // From here on the number of the disk actually found is used, so the map, the list and the
    // side bar all speak of the same disk.
    nDisk = d->nNumber;
    // The map follows; a selection that came from the map is already there.
    if (m_bNewStyle) {
        if (!m_bSelFromMap)
            m_pMap->SetSelection(nDisk, nPart);
    } else if (IDisk* pDisk = FindDisk(nDisk)) {
        // The map is loaded again only for another disk or for a whole-disk selection. A part on
        // the disk already shown just moves the mark.
        if (m_pMap->GetSelectedDisk() != nDisk || nPart == -1) {
            m_pMap->ShowDisk(pDisk);
            m_pMap->SelectCurrentDisk();
        }
        if (nPart != -1)
            m_pMap->SetSelection(nDisk, nPart);
        IPart* pPart = nullptr;
        if (nPart != -1 && pDisk->GetPartMgr())
            for (IPart* p = pDisk->GetPartMgr()->GetFirstPart(); p; p = pDisk->GetPartMgr()->GetNextPart())
                if (p->GetIndex() == nPart)
                    pPart = p;
        // The note gets either the disk or the partition. If no partition has this index, both
        // arguments are null.
        m_pNote->ShowInfo(nPart == -1 ? pDisk : nullptr, pPart);
    }
    // The flag holds for one selection only. Left set, it would keep the map from following the
    // next selection made in the list.
    m_bSelFromMap = false;
    // A part that a queued copy will write to offers no operations of its own, so the side bar
    // shows the state for no selection; the list still marks the row.
    if (uim::IsQueuedCopyTarget(s, nDisk, nPart)) {
        ResetDiskMapSelection();
    } else {
        m_pSidebar->GetOperationPanel()->SetTitle(nPart == -1 ? L"0767" : L"0768");
        UpdateSideBar(s, d, nPart == -1 ? nullptr : uim::FindRegionFacts(s, nDisk, nPart));
    }
    SelectInViews(nDisk, nPart, wParam == 2);
    UpdateToolbarStates();
    return true;
}

LRESULT CMainFrame::OnMapDiskSelected(WPARAM wParam, LPARAM lParam)
{
    const int nDisk = static_cast<int>(lParam);
    uim::FlagsForMapDisk(Scene(), nDisk, m_flags);
    // Must be set before ApplySelection, which would otherwise set the map's selection again in
    // the new style.
    m_bSelFromMap = true;
    ApplySelection(wParam, nDisk, -1);
    if (wParam != 2 && m_pMap)
        m_pMap->SetFocus();
    return 0;
}

LRESULT CMainFrame::OnMapPartSelected(WPARAM wParam, LPARAM lParam)
{
    const int nDisk = uim::UnpackDisk(static_cast<int64_t>(lParam));
    const int nPart = uim::UnpackPart(static_cast<int64_t>(lParam));
    const uim::MainScene s = Scene();
    if (!uim::FlagsForMapPart(s, nDisk, nPart, m_flags))
        return 0;
    // This case ends before ApplySelection: the list row is marked, the side bar cleared and the
    // menu shown at once. OnMapPartMenu relies on that and opens no second menu for such a part.
    if (uim::IsQueuedCopyTarget(s, nDisk, nPart) && wParam == 1) {
        POINT pt;
        ::GetCursorPos(&pt);
        SelectInViews(nDisk, nPart, false);
        ResetDiskMapSelection();
        TrackMenu(uim::ContextMenuFor(s, nDisk, nPart, uim::MenuRoad::Map,
                                      {m_lstPending.DoneCount(), m_lstPending.RedoCount()}),
                  pt);
        return 0;
    }
    // ApplySelection replaces m_flags by the list's rule, so the map's answers are saved and two
    // of them put back afterwards. bAllocate stays as the list's rule left it. The tool bar has to
    // be refreshed a second time, as ApplySelection has already drawn it with the other values.
    const uim::SelectionFlags keep = m_flags;
    m_bSelFromMap = true;
    ApplySelection(wParam, nDisk, nPart);
    // The map's own rule for the tool bar: a press on a block enables the wipe.
    m_flags.bWipe = keep.bWipe;
    m_flags.bStyleConvert = keep.bStyleConvert;
    UpdateToolbarStates();
    if (wParam != 2 && m_pMap)
        m_pMap->SetFocus();
    return 0;
}

bool CMainFrame::KeyOfListNote(LPARAM lParam, int& nDisk, int& nPart) const
{
    // The list control's own notification points at its key; anything else
    // carries the pair by value. A pointer from elsewhere is never followed.
    if (m_pList && lParam == reinterpret_cast<LPARAM>(m_pList->GetListCtrl()->NotifyKey())) {
        // The pair is copied out, so the callers work with their own numbers while a selection or
        // a menu is under way.
        const uim::DiskPartKey k = *m_pList->GetListCtrl()->NotifyKey();
        nDisk = k.nDisk;
        nPart = k.nPart;
        return true;
    }
    nDisk = uim::UnpackDisk(static_cast<int64_t>(lParam));
    nPart = uim::UnpackPart(static_cast<int64_t>(lParam));
    return true;
}

LRESULT CMainFrame::OnListSelChanged(WPARAM wParam, LPARAM lParam)
{
    int nDisk = -1, nPart = -1;
    if (KeyOfListNote(lParam, nDisk, nPart))
        ApplySelection(wParam, nDisk, nPart);
    return 0;
}

LRESULT CMainFrame::OnListDblClick(WPARAM, LPARAM)
{
    return 0;
}

// Here disk and partition come as wParam and lParam, not packed into one value as in the map's
// part notices. Only the marks move; m_flags and the side bar are not worked out by this handler.
LRESULT CMainFrame::OnSelectInViews(WPARAM wParam, LPARAM lParam)
{
    const int nDisk = static_cast<int>(wParam);
    const int nPart = static_cast<int>(lParam);
    m_pMap->SetSelection(nDisk, nPart);
    SelectInViews(nDisk, nPart, false);
    return 0;
}

// ---- context menus ----

namespace {

// Adds only the commands the menu state knows, calling itself for submenus. A submenu's handle
// passes to the menu it is appended to and is destroyed with it, so it must not be freed
// separately.
void AppendItems(HMENU hMenu, const std::vector<uim::MenuItemDef>& items, const uim::MenuState& m)
{
    // Starting with true suppresses a separator at the top, and the same flag joins separators
    // whose items are missing. With A, separator, B, separator, C and no B in the state, the menu
    // becomes A, separator, C.
    bool bLastSeparator = true;
    for (const uim::MenuItemDef& it : items) {
        if (!it.sub.empty()) {
            HMENU hSub = ::CreatePopupMenu();
            AppendItems(hSub, it.sub, m);
            const std::wstring strText = Lang(m.strAdvancedKey.c_str());
            ::AppendMenuW(hMenu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(hSub), strText.c_str());
            bLastSeparator = false;
        } else if (!it.nCmd) {
            if (!bLastSeparator)
                ::AppendMenuW(hMenu, MF_SEPARATOR, 0, nullptr);
            bLastSeparator = true;
        } else if (m.Has(it.nCmd)) {
            // A text in the state replaces the item's usual one, so one command can read
            // differently depending on the selection.
            auto t = m.texts.find(it.nCmd);
            const std::wstring strText = Lang(t != m.texts.end() ? t->second.c_str() : it.pszKey);
            ::AppendMenuW(hMenu, MF_STRING | (m.Enabled(it.nCmd) ? MF_ENABLED : MF_GRAYED), it.nCmd,
                          strText.c_str());
            bLastSeparator = false;
        }
    }
}

} // namespace

void CMainFrame::TrackMenu(const uim::MenuState& m, POINT pt)
{
    // A state without any command opens no menu at all, rather than an empty one.
    if (m.enabled.empty())
        return;
    HMENU hMenu = ::CreatePopupMenu();
    AppendItems(hMenu, uim::MenuItems(m.kind), m);
    // Must come before the menu opens: while it is being shown, the WM_MEASUREITEM and WM_DRAWITEM
    // branches of OnWndMsg size and paint these icons.
    EUI::SetMenuIcons(hMenu);
    ::SetForegroundWindow(m_hWnd);
    // The chosen command arrives as WM_COMMAND after the menu has closed.
    ::TrackPopupMenu(hMenu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, nullptr);
    ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
    ::DestroyMenu(hMenu);
}

LRESULT CMainFrame::OnMapDiskMenu(WPARAM, LPARAM lParam)
{
    POINT pt;
    ::GetCursorPos(&pt);
    const uim::MenuState m = uim::ContextMenuFor(Scene(), static_cast<int>(lParam), -1, uim::MenuRoad::Map,
                                                 {m_lstPending.DoneCount(), m_lstPending.RedoCount()});
    TrackMenu(m, pt);
    // The answer tells the sender whether the disk is blocked. It is given only after the menu has
    // closed, since TrackMenu waits for that.
    return m.kind == uim::MenuKind::Blocked ? 1 : 0;
}

LRESULT CMainFrame::OnMapPartMenu(WPARAM, LPARAM lParam)
{
    const int nDisk = uim::UnpackDisk(static_cast<int64_t>(lParam));
    const int nPart = uim::UnpackPart(static_cast<int64_t>(lParam));
    const uim::MainScene s = Scene();
    if (uim::IsQueuedCopyTarget(s, nDisk, nPart)) {
        // The selection notice has shown the blocked-selection menu already.
        ResetDiskMapSelection();
        return 0;
    }
    POINT pt;
    ::GetCursorPos(&pt);
    TrackMenu(uim::ContextMenuFor(s, nDisk, nPart, uim::MenuRoad::Map,
                                  {m_lstPending.DoneCount(), m_lstPending.RedoCount()}),
              pt);
    return 0;
}

LRESULT CMainFrame::OnListContextMenu(WPARAM, LPARAM lParam)
{
    int nDisk = -1, nPart = -1;
    if (!KeyOfListNote(lParam, nDisk, nPart))
        return 0;
    POINT pt;
    ::GetCursorPos(&pt);
    const uim::MainScene s = Scene();
    const uim::MenuState m = uim::ContextMenuFor(s, nDisk, nPart, uim::MenuRoad::List,
                                                 {m_lstPending.DoneCount(), m_lstPending.RedoCount()});
    // Done before TrackMenu, which does not return until the menu closes; otherwise the side bar
    // would show the old rows all that time.
    if (m.kind == uim::MenuKind::Blocked)
        ResetDiskMapSelection();
    TrackMenu(m, pt);
    return 0;
}

void CMainFrame::OpenMenuForSelection()
{
    // The -1 stays when nothing is selected, and the key press then opens nothing.
    int nDisk = -1, nPart = -1;
    m_pList->GetSelection(&nDisk, &nPart);
    if (nDisk < 0)
        return;
    // Below the selected row's place in the view that has the focus, else
    // at the list's top-left corner.
    CRect rc;
    m_pList->GetWindowRect(&rc);
    // A fixed point 40 pixels in from the list window's corner, whichever row is selected. The
    // mouse position is no help here, because the menu was asked for from the keyboard.
    POINT pt = {rc.left + 40, rc.top + 40};
    const uim::MenuState m = uim::ContextMenuFor(Scene(), nDisk, nPart, uim::MenuRoad::List,
                                                 {m_lstPending.DoneCount(), m_lstPending.RedoCount()});
    if (m.kind == uim::MenuKind::Blocked)
        ResetDiskMapSelection();
    TrackMenu(m, pt);
}

// ---- commands ----

void CMainFrame::RunCommand(UINT nCmd)
{
    // Handlers are asked in a fixed order, and the first to answer true ends the command: the
    // pending queue, this switch, the command groups, then the application. The order therefore
    // decides when two of them know the same number. A command nobody takes ends in
    // ShowNotAvailable.
    GetObjectLog()->Write("%s: Command %u.", ZX_LOC, nCmd);
    if (RunPendingCommand(*this, nCmd))
        return;
    switch (nCmd) {
    case uim::CmdAppExit:
        // Posted, not sent, so the command that asked for it has returned before the window starts
        // to close.
        PostMessage(WM_CLOSE);
        return;
    case uim::CmdSwitchStyle:
        SwitchStyle();
        return;
    case uim::CmdRefreshViews:
        // Loads the views again and selects disk 0 as a whole, whatever was selected before.
        RefreshDiskViews(0, -1);
        return;
    case uim::CmdLanguage:
        ChooseLanguage();
        return;
    case uim::CmdApply:
        OnApply();
        return;
    case uim::CmdReload:
        OnReload();
        return;
    // These numbers are taken without any action; left to the default case, they would bring up
    // the "not available" message.
    case uim::CmdReserved32801:
    case uim::CmdReserved32855:
    case uim::CmdReserved32887:
    case uim::CmdReserved32888:
    case uim::CmdReserved32910:
    case uim::CmdReserved32930:
        return;
    case uim::CmdTaskList:
        ShowTaskList(false);
        return;
    case uim::CmdTaskListAlt:
        ShowTaskList(true);
        return;
    case uim::CmdHideTaskList:
        HideTaskList();
        return;
    case uim::CmdWindows11Check:
        OnWindows11Check();
        return;
    case uim::CmdAppMover:
        OnAppMover();
        return;
    default:
        break;
    }
    // The chain stops at the first true, so the groups after it are not asked. The false passed to
    // RunToolCommand marks a command, where OnWndMsg passes true for a message.
    if (RunPropertiesCommand(nCmd) || RunOperationCommand(nCmd) || RunLinkCommand(nCmd) || RunWizardCommand(nCmd) ||
        RunGeometryCommand(nCmd) || RunLayoutCommand(nCmd) || RunQuickPartCommand(nCmd) ||
        RunSpeedTestCommand(nCmd) || RunDiskToolCommand(nCmd) || RunToolCommand(nCmd, false))
        return;
    // The framework's about id and the menu's update check are the application's.
    if (GetQLMApp().OnCmdMsg(nCmd))
        return;
    // Every other command opens a dialog, a wizard, a page or a program that
    // is not part of this build yet.
    ShowNotAvailable();
}

void CMainFrame::ShowNotAvailable()
{
    const std::wstring strCaption = Lang(L"1609");
    ::MessageBoxW(m_hWnd, L"This operation is not available in this build.", strCaption.c_str(),
                  MB_OK | MB_ICONINFORMATION);
}

void CMainFrame::ChooseLanguage()
{
    CLanguageDlg dlg(this);
    dlg.DoModal();
    if (!dlg.m_bChanged)
        return;
    // The new language applies at once: the table is read again and every
    // text of the window is set anew.
    GetObjectLang()->Reload();
    RefreshAllViews();
}

void CMainFrame::SwitchStyle()
{
    const std::wstring strCaption = Lang(L"1609");
    const std::wstring strAsk = Lang(L"0729");
    if (::MessageBoxW(m_hWnd, strAsk.c_str(), strCaption.c_str(), MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    const std::wstring strPath = WndIniPath();
    wchar_t szText[100] = {};
    // Without a file szText stays empty, and NextStyleText works from that.
    if (::GetFileAttributesW(strPath.c_str()) != INVALID_FILE_ATTRIBUTES)
        ::GetPrivateProfileStringW(L"MainWidow", L"NewStyle", L"", szText, 100, strPath.c_str());
    // The next style is worked out from the text in the file and not from m_bNewStyle. A second
    // yes in the same session thus starts from what the first one wrote, while the window keeps
    // its present style.
    const std::wstring strNext = uim::NextStyleText(szText);
    ::WritePrivateProfileStringW(L"MainWidow", L"NewStyle", strNext.c_str(), strPath.c_str());
}

// Sees each message before the message map does. TRUE means dealt with, and the message map is
// then not asked; what falls through goes to the base class and from there to the map.
BOOL CMainFrame::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    *pResult = 0;
    // Only the low word counts, so a command runs the same from a menu, a button or a posted
    // message. An id of 0 is left to the base class.
    if (message == WM_COMMAND && LOWORD(wParam) != 0) {
        RunCommand(LOWORD(wParam));
        return TRUE;
    }
    // The pop-up menus ask for their items' icons.
    if (message == WM_MEASUREITEM && wParam == 0 && EUI::MeasureMenuIcon(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam))) {
        *pResult = TRUE;
        return TRUE;
    }
    // wParam is 0 when the message comes from a menu and a control's id otherwise, here as in the
    // branch above, so owner-drawn controls are passed on.
    if (message == WM_DRAWITEM && wParam == 0 && EUI::DrawMenuIcon(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) {
        *pResult = TRUE;
        return TRUE;
    }
    // The smallest size the user can drag the window to. OnSize can still demand more width for
    // the buttons and columns.
    if (message == WM_GETMINMAXINFO) {
        auto* p = reinterpret_cast<MINMAXINFO*>(lParam);
        p->ptMinTrackSize.x = 540;
        p->ptMinTrackSize.y = 380;
        return TRUE;
    }
    // The note view's size bar: its drop queues the new extent; its begin
    // and step messages change nothing.
    if (message == uim::kMsgResizeBarEndDrag) {
        OnResizeBarEndDrag(reinterpret_cast<const uim::ResizeBarInfo*>(lParam));
        return TRUE;
    }
    if (message == uim::kMsgResizeBarBeginDrag || message == uim::kMsgResizeBarChanging)
        return TRUE;
    if (message == WM_CONTEXTMENU && m_pList && lParam == static_cast<LPARAM>(-1)) {
        // The context-menu key and Shift+F10 open the selected row's menu.
        OpenMenuForSelection();
        return TRUE;
    }
    // The tools panel's messages and the outside programs' (the all-tools
    // message opens the panel below the window's left part, not where the
    // command does).
    if (message != 32983 && uim::ToolActionFor(message, true) != uim::ToolAction::None) {
        RunToolCommand(message, true);
        return TRUE;
    }
    // The operation messages of the side bar, the tools panel and the pages
    // run their command's handler (no command-state check on this road).
    if ((message >= 31104 && message <= 32165 && message != uim::kMsgRelayout) || message == 32983 ||
        message == 32986 || message == 32989) {
        // These three lie outside the range and are command numbers themselves, so they need no
        // translation.
        if (message == 32983 || message == 32986 || message == 32989) {
            RunCommand(message);
            return TRUE;
        }
        if (message == 32111) {
            RunDiskCopyFromMessage();
            return TRUE;
        }
        // wParam 1: the Windows 11 road converts the running system's disk.
        if (message == uim::kMsgConvertMbrGptForWin11 && wParam == 1) {
            ConvertSystemDiskForWin11();
            return TRUE;
        }
        const unsigned nCmd = uim::CommandForPostedMessage(message);
        const auto& msgs = uim::PostedOperationMessages();
        // Lying in the number range is not enough: only listed messages are taken. The others go
        // on to the base class, where the message map can still find them.
        if (std::find(msgs.begin(), msgs.end(), message) != msgs.end()) {
            // A listed message is turned into its command. If it has none, it runs under its own
            // number, except for four that are taken without doing anything.
            if (nCmd)
                RunCommand(nCmd);
            else if (message != 32153 && message != 32154 && message != 32164 && message != 32165)
                RunCommand(message);  // the side bar's Windows To Go row (32146) is answered as not built
            return TRUE;
        }
    }
    return CFrameWnd::OnWndMsg(message, wParam, lParam, pResult);
}

BOOL CMainFrame::PreTranslateMessage(MSG* pMsg)
{
    // F10 arrives as WM_SYSKEYDOWN, so testing WM_KEYDOWN alone would miss Shift+F10.
    if (pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN) {
        const bool bShift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
        if (pMsg->wParam == VK_SHIFT)
            m_bShiftDown = true;
        if (pMsg->wParam == VK_F1 && pMsg->message == WM_KEYDOWN)
            RunCommand(uim::CmdHelp);
        // FALSE lets Enter go on to the focused window without the base class looking at it for a
        // shortcut first.
        if (pMsg->wParam == VK_RETURN)
            return FALSE;
        // TRUE stops the key from being dispatched. The default handling would turn Shift+F10 into
        // a WM_CONTEXTMENU, and OnWndMsg would then open the menu again.
        if (pMsg->wParam == VK_APPS || (pMsg->wParam == VK_F10 && bShift)) {
            OpenMenuForSelection();
            return TRUE;
        }
    }
    return CFrameWnd::PreTranslateMessage(pMsg);
}

// ---- refresh ----

LRESULT CMainFrame::OnLayoutRefresh(WPARAM, LPARAM lParam)
{
    RefreshAllViews();
    // Texts in another language can need wider buttons. OnSize measures them again and widens the
    // window if they no longer fit.
    if (lParam == 1) {
        CRect rc;
        GetClientRect(&rc);
        OnSize(SIZE_RESTORED, rc.Width(), rc.Height());
    }
    return 0;
}

void CMainFrame::RefreshAllViews()
{
    Invalidate();
    if (m_pSidebar && m_pSidebar->m_hWnd)
        m_pSidebar->RefreshTexts();
    // BuildToolBar only adds, so without this step each refresh would double the buttons.
    m_pToolBar->RemoveAllButtons();
    BuildToolBar();
    m_pToolBar->SendMessage(WM_SIZE, SIZE_RESTORED, 0);
    const std::wstring strTitle = GetTitleText();
    SetTitle(strTitle.c_str());
    SetWindowText(strTitle.c_str());
    // The map's rows take the new texts (their action button included).
    if (m_pMap && m_pMap->m_hWnd)
        m_pMap->RefreshWithAnimation();
    // Posted, so the disk views are loaded after the current message is done. It returns through
    // RunCommand as a refresh with disk 0 selected.
    PostMessage(WM_COMMAND, uim::CmdRefreshViews, 0);
}

// Loads list and map from the last reading without asking for a new one, then makes the selection
// again. Without a reading it leaves everything as it is.
void CMainFrame::RefreshDiskViews(int nDisk, int nPart)
{
    IManager* pMgr = Manager();
    if (!pMgr || !pMgr->GetLast())
        return;
    m_pList->LoadDisks(pMgr->GetLast());
    if (m_bNewStyle) {
        // The flag is up only for the rebuild, so a notice from it is not sent back to the map.
        m_bSelFromMap = true;
        m_pMap->RebuildPanels();
        m_bSelFromMap = false;
    }
    IDisk* d = FindDisk(nDisk);
    if (!d)
        return;
    // Must be down before ApplySelection, or the freshly built map would not receive the
    // selection.
    m_bSelFromMap = false;
    ApplySelection(0, d->GetDiskIndex(), nPart);
}

// ---- close ----

void CMainFrame::SaveWindowPlace()
{
    uim::CloseState c;
    CRect rc;
    GetWindowRect(&rc);
    c.nLeft = rc.left;
    c.nTop = rc.top;
    c.nRight = rc.right;
    c.nBottom = rc.bottom;
    // The rectangle of a minimised or maximised window is not its normal place, so both facts go
    // along and WritesAtClose decides which values are written.
    c.bMinimised = IsIconic() != FALSE;
    c.bMaximised = IsZoomed() != FALSE;
    c.bNewStyle = m_bNewStyle;
    // With a single row or no splitter there is no row 1 to ask, and the height keeps the value
    // CloseState starts with.
    if (m_pSplitter && m_pSplitter->m_hWnd && m_pSplitter->GetRowCount() > 1) {
        int nMin = 0;
        m_pSplitter->GetRowInfo(1, c.nRow1Height, nMin);
    }
    const std::wstring strPath = WndIniPath();
    for (const uim::IniWrite& w : uim::WritesAtClose(c))
        ::WritePrivateProfileStringW(w.strSection.c_str(), w.strKey.c_str(), w.strValue.c_str(), strPath.c_str());
}

void CMainFrame::OnClose()
{
    // Comes before the window is hidden and before the question, so the place is stored even when
    // the user then cancels the closing.
    SaveWindowPlace();
    // Any record left means the queue still holds work, so the user is asked first; Cancel returns
    // before the window is hidden and the program goes on.
    const PendingOpRecord* pLast = m_lstPending.GetLast();
    if (pLast) {
        const std::wstring strCaption = Lang(L"1609");
        const std::wstring strAsk = Lang(L"0365");
        const int nAnswer = ::MessageBoxW(m_hWnd, strAsk.c_str(), strCaption.c_str(), MB_YESNOCANCEL | MB_ICONQUESTION);
        if (nAnswer == IDCANCEL)
            return;
        if (nAnswer == IDYES) {
            // Applying is not part of this build: the queue stays unapplied.
            RunCommand(uim::CmdApply);
        }
    }
    ShowWindow(SW_HIDE);
    // The normal exit: the window goes, the message loop ends, and the
    // program gives back what start-up took.
    CFrameWnd::OnClose();
}

void CMainFrame::OnDestroy()
{
    // The outward jobs are stopped before the object behind them is released, and both happen
    // while the window still exists.
    StopOutwardJobs();
    m_pOutward.reset();
    StopToolWatcher();
    // The view windows are destroyed by hand, before the base class, while their objects are still
    // alive. The objects themselves go with the frame. The note exists only in the classic style,
    // so its pointer may be null.
    if (m_pMap && m_pMap->m_hWnd)
        m_pMap->DestroyWindow();
    if (m_pNote && m_pNote->m_hWnd)
        m_pNote->DestroyWindow();
    if (m_pList && m_pList->m_hWnd)
        m_pList->DestroyWindow();
    CFrameWnd::OnDestroy();
}
