/*
 * Runs one move as a wizard page: it fills a list from the job's items, starts a worker thread on
 * a CMoveRun and shows what that run reports. The worker changes no control itself; it sends each
 * event or question to the page's window and waits until the page's thread has handled it. Page
 * and run share the job, whose stop flag the run is given by address. Next first asks whether to
 * stop, and after the end steps it closes the page through OnWizardFinish. The run, the folder
 * release and the window must outlast the worker, so the ways out of the page go through
 * WaitForWorker.
 */
#include "ui/appmove/movingdlg.h"

#include <process.h>

#include <cstdio>

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "services/gadata.h"
#include "ui/appmove/slimminfodlg.h"
#include "uimodel/appinfo.h"

namespace {

constexpr UINT_PTR kMvTimerSeconds = 1;

std::wstring MvLang(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

// Sizes of the list: KiB up to 2047, MiB below 2 GiB, GiB above.
std::wstring MvSizeText(int64_t llKiB)
{
    // The unit changes only at 2048 of the smaller one: 2047 gives "2047.00KB", 2048 gives
    // "2.00MB" and 2097152 gives "2.00GB".
    wchar_t sz[64] = {};
    if (llKiB < 2048)
        std::swprintf(sz, 64, L"%4.2lfKB", static_cast<double>(llKiB));
    else if (llKiB < 2097152)
        std::swprintf(sz, 64, L"%4.2lfMB", static_cast<double>(llKiB) / 1024.0);
    else
        std::swprintf(sz, 64, L"%4.2lfGB", static_cast<double>(llKiB) / 1048576.0);
    return sz;
}

std::wstring MvPercentText(int nPercent)
{
    wchar_t sz[16] = {};
    std::swprintf(sz, 16, L"%d%%", nPercent);
    return sz;
}

std::wstring MvClockText(int nSeconds)
{
    // Only minutes and seconds wrap at 60; hours just grow. 3725 seconds give 3725 / 3600 = 1, 62
    // % 60 = 2 and 5, shown as "01:02:05".
    wchar_t sz[32] = {};
    std::swprintf(sz, 32, L"%02d:%02d:%02d", nSeconds / 3600, nSeconds / 60 % 60, nSeconds % 60);
    return sz;
}

// Carries the two texts of a question through WM_MOVING_ASK. It lives on the asking thread's
// stack, which is enough because SendMessage does not return before the page has answered.
struct MvQuestion {
    std::wstring strText1, strText2;
};

} // namespace

IMPLEMENT_DYNAMIC(CPartSlimmingMovingDlg, CWizPage)

BEGIN_MESSAGE_MAP(CPartSlimmingMovingDlg, CWizPage)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_MOVING_EVENT, OnMovingEvent)
    ON_MESSAGE(WM_MOVING_ASK, OnMovingAsk)
    ON_MESSAGE(WM_MOVING_CLOSED, OnMovingClosed)
    ON_MESSAGE(WM_MOVING_STATUS, OnMovingStatus)
    ON_MESSAGE(WM_MOVING_DONE, OnMovingDone)
    ON_MESSAGE(0xC40, OnIgnored)
    ON_MESSAGE(2425, OnIgnored)
END_MESSAGE_MAP()

CPartSlimmingMovingDlg::CPartSlimmingMovingDlg(CPartSlimmingDlg* pWizard)
    : CWizPage(IDD_SLIMMING_MOVING, pWizard), m_pFrame(pWizard)
{
}

CPartSlimmingMovingDlg::~CPartSlimmingMovingDlg()
{
    // Normally OnDestroy has done this already and the call finds no thread handle. It comes
    // before the icons and members go, because the worker uses m_pRun through this object.
    WaitForWorker();
    for (HICON h : m_icons)
        if (h)
            ::DestroyIcon(h);
}

BOOL CPartSlimmingMovingDlg::OnInitDialog()
{
    CWizPage::OnInitDialog();
    // Set before LoadItems and StartWorker, which both read the job through this pointer.
    m_pJob = &m_pFrame->m_job;
    m_pFrame->SetWindowText(MvLang(L"5012").c_str());
    m_strTitle = MvLang(L"1838").c_str();
    m_strSubTitle = MvLang(L"1839").c_str();
    CRect rc;
    GetClientRect(&rc);
    // The width between two margins of 22. The current item and the time left share one line: for
    // cx = 100 they get 66 and 100 - 66 = 34, so the integer division leaves no gap.
    const int cx = rc.Width() - Scaled(44);
    struct Place {
        int nId, x, y, cx, cy;
    } places[] = {
        {IDC_MOVING_PERCENT, Scaled(22), Scaled(8), cx, Scaled(44)},
        {IDC_MOVING_PROGRESS, Scaled(22), Scaled(58), cx, Scaled(10)},
        {IDC_MOVING_CURRENT, Scaled(22), Scaled(78), cx * 2 / 3, Scaled(20)},
        {IDC_MOVING_TIMELEFT, Scaled(22) + cx * 2 / 3, Scaled(78), cx - cx * 2 / 3, Scaled(20)},
        {IDC_MOVING_SPARE, Scaled(22), Scaled(70), cx, Scaled(40)},
        {IDC_MOVING_FINAL, Scaled(22), Scaled(70), cx, Scaled(40)},
    };
    for (const Place& p : places)
        if (HWND h = ::GetDlgItem(m_hWnd, p.nId))
            ::SetWindowPos(h, nullptr, p.x, p.y, p.cx, p.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    // These two overlap the line of the current item, so they stay hidden during the move.
    // OnMoveDone hides that line and shows the final text in its place.
    for (const int nId : {IDC_MOVING_SPARE, IDC_MOVING_FINAL})
        if (HWND h = ::GetDlgItem(m_hWnd, nId))
            ::ShowWindow(h, SW_HIDE);
    if (m_final.SubclassDlgItem(IDC_MOVING_FINAL, this))
        m_final.SetBkColor(RGB(255, 255, 255));
    // The percentage in a heavy face as high as its line.
    m_fontPercent.CreateFontW(Scaled(40), Scaled(16), 0, 0, 900, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_CHARACTER_PRECIS, CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                              L"Tahoma");
    // The control does not own a font set this way, so the font is a member that lives longer than
    // the window.
    if (HWND h = ::GetDlgItem(m_hWnd, IDC_MOVING_PERCENT)) {
        ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(m_fontPercent.m_hObject), FALSE);
        ::SetWindowTextW(h, MvPercentText(0).c_str());
    }
    HWND hBar = ::GetDlgItem(m_hWnd, IDC_MOVING_PROGRESS);
    // With a range of 0 to 100 the percentage of an event serves directly as the bar's position.
    if (hBar) {
        ::SendMessageW(hBar, PBM_SETRANGE32, 0, 100);
        ::SendMessageW(hBar, PBM_SETPOS, 0, 0);
        m_skinProgress.Attach(hBar, m_hWnd);
    }
    m_list.Create(this, CRect(Scaled(22), Scaled(112), rc.right - Scaled(22), rc.bottom - Scaled(20)),
                  IDC_MOVING_LIST);
    // The rows must be there before the worker starts, since its events address them by index.
    LoadItems();

    OnSetActive();
    m_pFrame->SendMessage(WM_NCMOUSEMOVE, 0, 0);
    ShowSecondsLeft(0);
    m_pFrame->SetNextText(MvLang(L"1961").c_str());
    m_pFrame->EnableNext(true);
    StartWorker();
    SetTimer(kMvTimerSeconds, 1000, nullptr);
    return TRUE;
}

void CPartSlimmingMovingDlg::OnSetActive()
{
    // Next stops and then finishes; there is nothing to go back to, and the
    // moved items are not offered during a move.
    m_pFrame->ShowBackNext(true);
    if (HWND h = ::GetDlgItem(m_pFrame->m_hWnd, IDC_WIZ_BACK))
        ::ShowWindow(h, SW_HIDE);
    m_pFrame->ShowMovedItems(false);
}

void CPartSlimmingMovingDlg::LoadItems()
{
    // The rows go first, so that none still refers to an icon destroyed below.
    m_list.DeleteAllItems();
    m_list.InsertColumn(L"1825", Scaled(318), 0);
    m_list.InsertColumn(L"0399", Scaled(99), 0);
    m_list.InsertColumn(L"1842", Scaled(238), 0);
    for (HICON h : m_icons)
        if (h)
            ::DestroyIcon(h);
    m_icons.clear();
    int k = 0;
    // One row is added per item in the job's order, so an event's item index is also the row whose
    // status SetStatus changes.
    for (const TaskRecord& t : m_pJob->vecItems) {
        uim::AppRow row;
        row.nKey1 = k++;
        row.nKey2 = 1;
        row.bNoCheck = true;
        row.nFirstColumnMode = uim::kAppFirstIcon;
        HICON hIcon = t.brwcsIconPath[0] ? ::ExtractIconW(AfxGetInstanceHandle(), t.brwcsIconPath, t.nIconIndex)
                                         : nullptr;
        // ExtractIcon returns 1, not null, for a file that is no program, library or icon file.
        // That is no real handle and must not be drawn or destroyed later.
        if (hIcon == reinterpret_cast<HICON>(1))
            hIcon = nullptr;
        // A null is stored as well, which is why the loops that destroy icons test each entry.
        m_icons.push_back(hIcon);
        const int r = m_list.AddItem(row, hIcon);
        APP_LIST_CELL c;
        c.strText = t.brwcsAppName;
        m_list.SetItem(r, 0, c);
        c.strText = MvSizeText(t.llFileSize);
        m_list.SetItem(r, 1, c);
        c.strText = MvLang(L"1780");
        m_list.SetItem(r, 2, c);
    }
    m_list.RecalcLayout();
    m_list.Invalidate();
}

void CPartSlimmingMovingDlg::StartWorker()
{
    MoveDestination dest;
    dest.strDestination = m_pJob->wszDestination;
    dest.bToMigrationFolder = m_pJob->bToMigrationFolder != 0;
    dest.bFolders = m_pJob->bFolders != 0;
    const HWND hPage = m_hWnd;
    // The callback runs on the worker and holds only the window handle. The event is passed by
    // address, which works because SendMessage blocks until OnMovingEvent has returned; with a
    // posted message the pointer could be stale.
    m_pRun = std::make_unique<CMoveRun>(
        m_pJob->vecItems, m_pJob->llTotalKiB, dest,
        [hPage](const MoveEvent& e) { ::SendMessageW(hPage, WM_MOVING_EVENT, 0, reinterpret_cast<LPARAM>(&e)); },
        &m_pJob->bStopRequested);
    // The holders of a folder are asked about on this page's thread, before any is ended.
    m_pRelease = std::make_unique<CAskingFolderRelease>([hPage](const std::wstring& s1, const std::wstring& s2) {
        MvQuestion q{s1, s2};
        return ::SendMessageW(hPage, WM_MOVING_ASK, 0, reinterpret_cast<LPARAM>(&q)) == IDOK;
    });
    CAskingFolderRelease* pRelease = m_pRelease.get();
    m_pRun->SetAfterItem([pRelease] { pRelease->ItemDone(); });
    // Installed before the thread starts, so the first item already finds it. The previous release
    // is kept for ReleaseFolderRelease to put back.
    m_pPrevRelease = SetAppFolderRelease(m_pRelease.get());
    m_pJob->bRunning = 1;
    m_pJob->pMovingPage = this;
    unsigned nId = 0;
    // A handle from _beginthreadex is not closed when the thread ends; WaitForWorker closes it.
    m_hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &MoveItemsThreadProc, this, 0, &nId));
    if (!m_hThread) {
        GetObjectLog()->Write("move worker: the thread could not be started");
        // Without a worker no Finished event will come, so the page takes the same two steps
        // itself and Next turns into the finishing button.
        EndSteps();
        OnMoveDone();
    }
}

unsigned __stdcall CPartSlimmingMovingDlg::MoveItemsThreadProc(void* pContext)
{
    static_cast<CPartSlimmingMovingDlg*>(pContext)->MoveItemsThread();
    return 0;
}

void CPartSlimmingMovingDlg::MoveItemsThread()
{
    // The mover is created, used and released on the worker thread; the page never sees it.
    IAppRemoval* pMover = new CAppRemoval;
    m_pRun->Run(pMover, GetObjectTaskMgr(), GetObjectLogMgr());
    pMover->Release();
}

void CPartSlimmingMovingDlg::WaitForWorker()
{
    if (!m_hThread) {
        // Also reached when the thread could not be started, where the release was installed all
        // the same.
        ReleaseFolderRelease();
        return;
    }
    // The worker may be sending this thread an event: take sent messages
    // while waiting, or neither side would go on.
    // Still moving (the wizard is going away): it stops after this item.
    if (m_pJob && ::WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT)
        m_pJob->bStopRequested = 1;
    for (;;) {
        const DWORD dw = ::MsgWaitForMultipleObjects(1, &m_hThread, FALSE, 60000, QS_SENDMESSAGE);
        if (dw != WAIT_OBJECT_0 + 1)
            break;
        // The peek lets Windows deliver the waiting sent messages, so the worker's SendMessage can
        // return. PM_NOREMOVE leaves posted messages in the queue.
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    ::CloseHandle(m_hThread);
    // Cleared so that the later calls from OnDestroy and the destructor return early.
    m_hThread = nullptr;
    ReleaseFolderRelease();
}

void CPartSlimmingMovingDlg::ReleaseFolderRelease()
{
    // The mover must not keep a release that goes with this page.
    if (m_pRelease) {
        // The previous release goes back before ours is deleted, so the mover's pointer never
        // refers to a dead object. A null m_pRelease means there is nothing to put back, which
        // makes repeated calls harmless.
        SetAppFolderRelease(m_pPrevRelease);
        m_pRelease.reset();
    }
}

void CPartSlimmingMovingDlg::OnDestroyPage()
{
    WaitForWorker();
}

void CPartSlimmingMovingDlg::OnDestroy()
{
    KillTimer(kMvTimerSeconds);
    // Done while the window still exists, because the worker sends its events to this handle.
    WaitForWorker();
    // The pointer is cleared only if it is still this page's, so another page that has entered
    // itself in the job is left alone.
    if (m_pJob && m_pJob->pMovingPage == this)
        m_pJob->pMovingPage = nullptr;
    CWizPage::OnDestroy();
}

void CPartSlimmingMovingDlg::ShowSecondsLeft(int nSeconds)
{
    SetDlgItemText(IDC_MOVING_TIMELEFT,
                   FormatCheckedKey(L"1841", "s", L"Time left: %s", MvClockText(nSeconds)).c_str());
}

void CPartSlimmingMovingDlg::SetStatus(int nRow, const std::wstring& strText)
{
    // The cell is read, given the new text and written back, so its other settings survive. A row
    // without such a cell is skipped.
    APP_LIST_CELL c;
    if (!m_list.GetCell(nRow, 2, &c))
        return;
    c.strText = strText;
    m_list.SetItem(nRow, 2, c);
}

int CPartSlimmingMovingDlg::CurrentIndex() const
{
    return m_pRun ? m_pRun->Index() : m_nIndex;
}

void CPartSlimmingMovingDlg::MarkNotMoved(int nIndex)
{
    SetStatus(nIndex, MvLang(L"4015"));
}

void CPartSlimmingMovingDlg::RepaintList()
{
    m_list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

LRESULT CPartSlimmingMovingDlg::OnMovingEvent(WPARAM, LPARAM lParam)
{
    // The event belongs to the sender and is valid only during this call; whatever is needed later
    // is copied into members.
    const MoveEvent& e = *reinterpret_cast<const MoveEvent*>(lParam);
    switch (e.nKind) {
    case MoveEvent::ItemStarted:
        m_nIndex = e.nIndex;
        SetStatus(e.nIndex, MvLang(L"1844"));
        SetDlgItemText(IDC_MOVING_CURRENT, FormatCheckedKey(L"1840", "s", L"Moving %s", e.strName).c_str());
        RepaintList();
        break;
    case MoveEvent::Progress:
        // Restarts the countdown that OnTimer carries on between two progress events.
        m_nSecondsLeft = e.nSecondsLeft;
        m_nPercent = e.nPercent;
        ::SendDlgItemMessageW(m_hWnd, IDC_MOVING_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(e.nPercent), 0);
        SetDlgItemText(IDC_MOVING_CURRENT, FormatCheckedKey(L"1840", "s", L"Moving %s", e.strName).c_str());
        SetDlgItemText(IDC_MOVING_PERCENT, MvPercentText(e.nPercent).c_str());
        break;
    case MoveEvent::ItemDone:
        SetStatus(e.nIndex, e.result.strStatus);
        if (!e.result.bMoved)
            ++m_nFailed;
        else
            m_pJob->bChanged |= 1;
        RepaintList();
        break;
    case MoveEvent::Finished:
        // During the run m_nIndex is the row being moved; from here OnMoveDone reads it as the
        // number of items gone through.
        m_nIndex = e.nIndex;
        EndSteps();
        OnMoveDone();
        break;
    case MoveEvent::CloseNow:
        // This way out shows no summary and sends no usage event: the items are dropped and the
        // page closes at once.
        m_pJob->vecItems.clear();
        OnWizardFinish();
        break;
    }
    return 0;
}

LRESULT CPartSlimmingMovingDlg::OnMovingAsk(WPARAM, LPARAM lParam)
{
    const MvQuestion& q = *reinterpret_cast<const MvQuestion*>(lParam);
    PartSlimmingInfoDlg dlg(m_pFrame);
    dlg.m_strTitle = MvLang(L"1883");
    dlg.m_strText1 = q.strText1;
    dlg.m_strText2 = q.strText2;
    dlg.m_bTwoButtons = TRUE;
    // The worker stays blocked until the user answers. Every answer but OK counts as a refusal, so
    // closing the box does not agree to anything.
    return dlg.DoModal() == IDOK ? IDOK : IDCANCEL;
}

std::wstring CPartSlimmingMovingDlg::StatusOf(int nRow) const
{
    // The list belongs to the page's thread: others ask it there.
    if (m_hWnd && ::IsWindow(m_hWnd) && ::GetWindowThreadProcessId(m_hWnd, nullptr) != ::GetCurrentThreadId()) {
        // OnMovingStatus fills this local string while the asking thread waits in SendMessage.
        std::wstring s;
        ::SendMessageW(m_hWnd, WM_MOVING_STATUS, static_cast<WPARAM>(nRow), reinterpret_cast<LPARAM>(&s));
        return s;
    }
    return m_list.CellText(nRow, 2);
}

LRESULT CPartSlimmingMovingDlg::OnMovingStatus(WPARAM wParam, LPARAM lParam)
{
    *reinterpret_cast<std::wstring*>(lParam) = m_list.CellText(static_cast<int>(wParam), 2);
    return 0;
}

LRESULT CPartSlimmingMovingDlg::OnMovingClosed(WPARAM, LPARAM)
{
    OnWizardFinish();
    return 0;
}

LRESULT CPartSlimmingMovingDlg::OnMovingDone(WPARAM, LPARAM)
{
    OnMoveDone();
    return 0;
}

void CPartSlimmingMovingDlg::EndSteps()
{
    // The display goes to 100 however the run ended, after a stop or failures too.
    m_nPercent = 100;
    SetDlgItemText(IDC_MOVING_PERCENT, MvPercentText(100).c_str());
    ::SendDlgItemMessageW(m_hWnd, IDC_MOVING_PROGRESS, PBM_SETPOS, 100, 0);
    KillTimer(kMvTimerSeconds);
    ShowSecondsLeft(0);
    // From now on Next finishes instead of asking about a stop. It is enabled again below because
    // a confirmed stop had disabled it.
    m_bDone = true;
    m_pJob->bFinished = 1;
    m_pFrame->SetNextText(MvLang(L"1900").c_str());
    m_pFrame->EnableNext(true);
}

void CPartSlimmingMovingDlg::OnMoveDone()
{
    const int nDone = m_nIndex;
    const int nFailed = m_nFailed;
    // There may be no run at all, in which case the sizes are zero.
    const int64_t llMoved = m_pRun ? m_pRun->MovedKiB() : 0;
    const int64_t llFailed = m_pRun ? m_pRun->FailedKiB() : 0;
    // One usage event for the run.
    CGATrackingData* pGa = GetGAData();
    pGa->SetFamily(GA_EXCUTE);
    pGa->SetField(GA_EXCUTE, 8, "");
    pGa->SetField(GA_EXCUTE, 3, "part");
    pGa->SetField(GA_EXCUTE, 7, m_pJob->bFolders ? "folder-move" : "app-move");
    char sz[96] = {};
    std::snprintf(sz, sizeof(sz), "move success count = %d", nDone - nFailed);
    // The first text replaces field 8 and the following ones are appended; setting them all would
    // keep only the last. Sizes go from KiB to whole MiB by the shift: 5120 gives 5, 1023 gives 0.
    pGa->SetField(GA_EXCUTE, 8, sz);
    std::snprintf(sz, sizeof(sz), "move success size = %d", static_cast<int>(llMoved >> 10));
    pGa->AppendField(GA_EXCUTE, 8, sz);
    std::snprintf(sz, sizeof(sz), "move failed count = %d", nFailed);
    pGa->AppendField(GA_EXCUTE, 8, sz);
    std::snprintf(sz, sizeof(sz), "move failed size = %d", static_cast<int>(llFailed >> 10));
    pGa->AppendField(GA_EXCUTE, 8, sz);
    // "1" means at least one item was moved: 5 done with 1 failed gives "1", while 3 of 3 failed,
    // or nothing done, gives "0".
    pGa->SetValue(nFailed != nDone ? "1" : "0");
    StartGASendThread();

    // The summary in the header band.
    if (nFailed == 0) {
        m_strTitle = MvLang(L"1845").c_str();
        m_strSubTitle = MvLang(L"1846").c_str();
    } else {
        m_strTitle = MvLang(L"1850").c_str();
        // Partial and total failure have their own texts: 2 failed of 5 takes 1851, 5 of 5 takes
        // 1852.
        m_strSubTitle = MvLang(nFailed < nDone ? L"1851" : L"1852").c_str();
    }
    for (const int nId : {IDC_MOVING_CURRENT, IDC_MOVING_TIMELEFT})
        if (HWND h = ::GetDlgItem(m_hWnd, nId))
            ::ShowWindow(h, SW_HIDE);
    m_final.SetWindowText(MvLang(L"1847").c_str());
    m_final.ShowWindow(SW_SHOW);
    m_final.RedrawWindow();
    m_pFrame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    m_list.SendMessage(2937, 0, 0);
}

void CPartSlimmingMovingDlg::OnTimer(UINT_PTR nIdEvent)
{
    if (nIdEvent != kMvTimerSeconds) {
        CWizPage::OnTimer(nIdEvent);
        return;
    }
    // The clock never shows zero while the move goes on: from 3 it shows 2, then 1, then starts
    // again at 10 until a progress event brings a new estimate.
    if (--m_nSecondsLeft < 1)
        m_nSecondsLeft = 10;
    ShowSecondsLeft(m_nSecondsLeft);
}

void CPartSlimmingMovingDlg::OnPaint()
{
    // Created even when there is no list yet, since it marks the window as painted; without it
    // WM_PAINT would keep coming.
    CPaintDC dc(this);
    if (!m_list.m_hWnd)
        return;
    CRect r;
    m_list.GetWindowRect(&r);
    ScreenToClient(&r);
    // One pixel larger than the list, so the frame lies around the list window and is not covered
    // by it.
    r.InflateRect(1, 1);
    CBrush br(RGB(223, 228, 236));
    dc.FrameRect(&r, &br);
}

BOOL CPartSlimmingMovingDlg::PreTranslateMessage(MSG* pMsg)
{
    // Caught before dispatch, so F1 works whichever control of the page has the focus.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1) {
        OnHelp();
        return TRUE;
    }
    return CWizPage::PreTranslateMessage(pMsg);
}

void CPartSlimmingMovingDlg::OnHelp()
{
    OpenHelpText(this, MvLang(L"1817"));
}

int CPartSlimmingMovingDlg::OnWizardNext()
{
    if (m_bDone) {
        OnWizardFinish();
        return -1;
    }
    // A second press while the run is already stopping is ignored.
    if (m_bStopAsked || m_pJob->bStopRequested)
        return -1;
    const uim::AppInfoMessage m = uim::AppInfoFor(uim::AppInfoUse::StopMove);
    PartSlimmingInfoDlg dlg(m_pFrame);
    dlg.m_strTitle = m.strTitle;
    dlg.m_strText1 = m.strText1;
    dlg.m_strText2 = m.strText2;
    dlg.m_bTwoButtons = m.bTwoButtons ? TRUE : FALSE;
    if (dlg.DoModal() != IDOK)
        return -2;
    // The run may have ended while the question was open.
    if (m_bDone)
        return -1;
    m_bStopAsked = true;
    m_pRun->RequestStop();
    // Stays disabled until EndSteps, as the current item is still being finished.
    m_pFrame->EnableNext(false);
    // The current item is left out because its own ItemDone event will set its status. With index
    // 2 of 5 items, rows 3 and 4 are marked as not moved.
    const int nFirst = CurrentIndex() + 1;
    const int nCount = static_cast<int>(m_pJob->vecItems.size());
    GetObjectLog()->Write("temp:%d ,cur index:%d ,size:%d", nFirst, CurrentIndex(), nCount);
    for (int i = nFirst; i < nCount; ++i) {
        GetObjectLog()->Write("index:%d", i);
        MarkNotMoved(i);
    }
    RepaintList();
    m_pFrame->SetNextText(MvLang(L"1899").c_str());
    return -1;
}

int CPartSlimmingMovingDlg::OnWizardFinish()
{
    // Posted, not sent: the wizard handles it only after this call has returned, when the job
    // fields below are set and a worker's event being handled here is done with.
    m_pFrame->PostMessage(WM_SLIMMING_END, 0, 0);
    m_pJob->bRunning = 0;
    if (m_pJob->bStopRequested)
        return 0;
    // Not stopped: the main window opens a fresh wizard for the next move.
    m_pJob->nRunAgain = 2;
    return 1;
}
