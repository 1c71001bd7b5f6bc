/*
 * Runs a partition check on a worker thread and shows its records in a dialog. OnInitDialog lays
 * the window out and calls StartCheckThread, which settles whether a repair can run now and then
 * makes a CheckRun shared with the worker. CheckRecordCallback turns records into notes, Hand
 * queues them under the run's mutex and posts a message, and OnRecords empties the queue on the
 * window's thread. Closing goes through StopAndWait, which asks the worker to stop, waits a
 * bounded time and lets the run go. The window handle in the run must be cleared under the mutex
 * before the dialog goes, because the worker may outlive it.
 */
#include "ui/disktools/chkdskdlg.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <vector>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/ops/handoff.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "engine/winsvc/vol.h"
#include "engine/winsvc/winchk.h"
#include "platform/power.h"
#include "platform/sysinfo.h"
#include "ui/apply/lockdlg.h"
#include "ui/apply/richtext.h"
#include "uimodel/bootcheck.h"
#include "uimodel/bootexec.h"

IMPLEMENT_DYNAMIC(CChkdskDlg, CDialog)

namespace {

// The worker's note that records wait in the queue.
constexpr UINT kMsgCheckRecords = WM_APP + 0x135;
// Milliseconds between a failed start of the check and the one further attempt; the pause is a
// wait on the stop event, so a stop cuts it short.
constexpr DWORD kRetryPause = 3000;
constexpr COLORREF kLogBack = RGB(0xF4, 0xF8, 0xFE);
constexpr COLORREF kBarBack = RGB(0xF0, 0xEF, 0xF5);

// Layout numbers are written for 96 DPI. At 144 DPI Scaled(500, 144) gives 750; MulDiv rounds to
// the nearest pixel.
int Scaled(int n, int nDpi) { return ::MulDiv(n, nDpi, 96); }

// Converts from the system's ANSI code page in two calls, the first measuring and the second
// filling. The length is passed explicitly, so no terminator is counted into the result; a failed
// conversion gives an empty string.
std::wstring FromAnsi(const std::string& str)
{
    if (str.empty())
        return std::wstring();
    const int n = ::MultiByteToWideChar(CP_ACP, 0, str.data(), static_cast<int>(str.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_ACP, 0, str.data(), static_cast<int>(str.size()), w.data(), n);
    return w;
}

// The active check service of the running worker (one check dialog at a time).
std::atomic<ISys*> g_pActiveSys{nullptr};

} // namespace

BEGIN_MESSAGE_MAP(CChkdskDlg, CDialog)
    ON_BN_CLICKED(IDOK, OnOkButton)
    ON_WM_DESTROY()
    ON_WM_CTLCOLOR()
    ON_MESSAGE(kMsgCheckRecords, OnRecords)
END_MESSAGE_MAP()

CChkdskDlg::CChkdskDlg() : CDialog(IDD_CHKDSK_DLG, nullptr)
{
    // The template's log is a rich edit: its class must be there before the window is made.
    LoadRichEditClass();
    // OnCtlColor hands this brush to the system for painting, so it is a member that lives as long
    // as the dialog object.
    m_brBk.CreateSolidBrush(RGB(255, 255, 255));
}

CChkdskDlg::~CChkdskDlg()
{
    // A window that never came up (or went without OnDestroy) still lets its
    // worker go; the worker keeps the run record alive until it ends.
    LetRunGo();
    // Closing the handle does not end the thread; it just gives up this side's hold on it.
    if (m_hWorker)
        ::CloseHandle(m_hWorker);
}

// The event is manual-reset and starts unset: once Stop sets it, it stays set, so a worker that
// reaches its wait later still returns from it at once.
CChkdskDlg::CheckRun::CheckRun() { hStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }

// Runs when the last shared reference goes, whether the dialog's or the worker's, so neither side
// can find the event closed under it.
CChkdskDlg::CheckRun::~CheckRun()
{
    if (hStop)
        ::CloseHandle(hStop);
}

// The window is tested and posted to under the same lock LetRunGo takes, so nothing is posted to
// the dialog once LetRunGo has returned. PostMessageW does not wait for the window, so the lock is
// held briefly.
void CChkdskDlg::CheckRun::Hand(const Note& note)
{
    std::lock_guard<std::mutex> lock(mx);
    if (!hWnd)
        return;
    notes.push_back(note);
    ::PostMessageW(hWnd, kMsgCheckRecords, 0, 0);
}

// Takes the listener away but does not ask the worker to stop; that is StopAndWait's part. m_pRun
// itself stays set, with an empty queue that Hand no longer fills.
void CChkdskDlg::LetRunGo()
{
    if (!m_pRun)
        return;
    std::lock_guard<std::mutex> lock(m_pRun->mx);
    m_pRun->hWnd = nullptr;
    m_pRun->notes.clear();
}

std::wstring CChkdskDlg::Text(const wchar_t* pszKey) const { return GetObjectLang()->GetString(pszKey); }

BOOL CChkdskDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    // Read before anything is placed, because each size below goes through this value.
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    SetWindowPos(nullptr, 0, 0, Scaled(500, m_nDpi), Scaled(456, m_nDpi), SWP_NOMOVE | SWP_NOZORDER);
    const std::wstring strTitle = Text(m_bRepair ? L"1051" : L"0135");
    SetupDialogSkin(m_hWnd, strTitle.c_str(), false);
    SetWindowText(strTitle.c_str());
    CenterWindow();

    m_btnOK.SubclassDlgItem(IDOK, this);
    m_log.SubclassDlgItem(IDC_CHKDSK_LOG, this);
    CRect rc;
    GetClientRect(&rc);
    const int d = m_nDpi;
    auto place = [&](int nId, int x, int y, int cx, int cy) {
        if (HWND h = ::GetDlgItem(m_hWnd, nId))
            ::SetWindowPos(h, nullptr, Scaled(x, d), Scaled(y, d), Scaled(cx, d), Scaled(cy, d), SWP_NOZORDER);
    };
    // The client width goes back to 96-DPI units because place scales it up again. A client 750
    // pixels wide at 144 DPI counts as 500, so the log gets 460 units, or 690 pixels.
    const int cxClient = ::MulDiv(rc.Width(), 96, d);
    place(IDC_CHKDSK_LOG, 20, 20, cxClient - 40, 260);
    place(IDC_CHKDSK_TOTAL_LABEL, 20, 296, 80, 16);
    // With a client 500 units wide the bar runs from 100 to 430 and its percentage from 440 to
    // 480, which leaves the same margin of 20 as on the left.
    place(IDC_CHKDSK_TOTAL_BAR, 100, 298, cxClient - 170, 12);
    place(IDC_CHKDSK_TOTAL_TEXT, cxClient - 60, 296, 40, 16);
    place(IDC_CHKDSK_STAGE_LABEL, 20, 322, 80, 16);
    place(IDC_CHKDSK_STAGE_BAR, 100, 324, cxClient - 170, 12);
    place(IDC_CHKDSK_STAGE_TEXT, cxClient - 60, 322, 40, 16);
    ::SetWindowPos(m_btnOK.m_hWnd, nullptr, rc.Width() - Scaled(97, d), rc.Height() - Scaled(40, d), Scaled(76, d),
                   Scaled(24, d), SWP_NOZORDER);
    m_skinOK.SetPrimaryLook();
    m_skinOK.SetFontDpi(d);
    m_skinOK.Attach(m_btnOK.m_hWnd, m_hWnd);
    m_skinTotal.Attach(::GetDlgItem(m_hWnd, IDC_CHKDSK_TOTAL_BAR), m_hWnd);
    m_skinStage.Attach(::GetDlgItem(m_hWnd, IDC_CHKDSK_STAGE_BAR), m_hWnd);
    ::SendDlgItemMessageW(m_hWnd, IDC_CHKDSK_LOG, EM_SETBKGNDCOLOR, 0, kLogBack);
    ::SendDlgItemMessageW(m_hWnd, IDC_CHKDSK_TOTAL_BAR, PBM_SETRANGE32, 0, 100);
    ::SendDlgItemMessageW(m_hWnd, IDC_CHKDSK_STAGE_BAR, PBM_SETRANGE32, 0, 100);
    m_btnOK.SetWindowText(Text(L"0122").c_str());
    SetDlgItemText(IDC_CHKDSK_STAGE_LABEL, Text(L"0266").c_str());
    SetDlgItemText(IDC_CHKDSK_TOTAL_LABEL, Text(L"0265").c_str());
    SetDlgItemText(IDC_CHKDSK_TOTAL_TEXT, L"0%");
    SetDlgItemText(IDC_CHKDSK_STAGE_TEXT, L"0%");
    // Comes last: the start writes to the log, changes the button and may already end the dialog,
    // so all the controls have to be set up by then.
    StartCheckThread();
    return TRUE;
}

// Called when the dialog opens and again by OnRecords when the user accepts a repair after a
// report. It either leaves a worker running, closes the dialog, or reports that no worker could be
// made.
void CChkdskDlg::StartCheckThread()
{
    if (!m_pPart || !m_pPart->GetDisk()) {
        EndDialog(-1);
        return;
    }
    const int32_t nDisk = m_pPart->GetDisk()->GetDiskIndex();
    const int64_t nStart = m_pPart->GetStartSector();
    if (m_bRepair) {
        const bool bSystem = m_pPart->IsBoot() != 0;
        bool bLockable = false;
        // The boot partition is not offered to the lock dialog; bLockable stays false for it and
        // DecideCheckRoad is told bSystem instead.
        if (!bSystem) {
            CLockDriveDlg lock(this);
            lock.m_nDisk = nDisk;
            lock.m_nStartSector = nStart;
            lock.DoModal();
            bLockable = lock.m_bLocked != 0;
        }
        const uim::CheckRoad road = uim::DecideCheckRoad(true, bSystem, bLockable);
        if (road != uim::CheckRoad_RunNow) {
            GetObjectLog()->Write("%s: The repair of disk %d at %lld is left to the next start (%d).", ZX_LOC, nDisk,
                                  static_cast<long long>(nStart), static_cast<int>(road));
            // Reason 0 is the system road, 1 the other roads that are not RunNow. Whatever the
            // user answers there, the dialog closes afterwards without a check of its own.
            ScheduleBootCheck(road == uim::CheckRoad_ScheduleSystem ? 0 : 1);
            OnOK();
            return;
        }
    }
    const std::wstring strFolder = PlatGetModuleFolderW();
    if (::GetFileAttributesW((strFolder + L"\\winchk.exe").c_str()) == INVALID_FILE_ATTRIBUTES) {
        const std::wstring strText =
            FormatCheckedKey(L"0386", "s", L"The check tool winchk.exe is missing from %s.", strFolder.c_str());
        ::MessageBoxW(m_hWnd, strText.c_str(), Text(L"1609").c_str(), MB_OK);
        EndDialog(-1);
        return;
    }
    const wchar_t chLetter = m_pPart->GetDirveLetter();
    Append(m_bRepair ? FormatCheckedKey(L"0799", "c", L"Checking and repairing partition %c:", chLetter)
                     : FormatCheckedKey(L"0387", "c", L"Checking partition %c:", chLetter));
    ::SendDlgItemMessageW(m_hWnd, IDC_CHKDSK_TOTAL_BAR, PBM_SETBKCOLOR, 0, kBarBack);
    ::SendDlgItemMessageW(m_hWnd, IDC_CHKDSK_STAGE_BAR, PBM_SETBKCOLOR, 0, kBarBack);
    m_btnOK.SetWindowText(Text(L"0120").c_str());
    m_btnOK.Invalidate();

    // An earlier run (the report before a repair) has handed over its end
    // note, which is what started this one, and left the check service; the
    // thread itself may still be on its way out, and nothing waits for that.
    LetRunGo();
    if (m_hWorker) {
        ::CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
    auto pRun = std::make_shared<CheckRun>();
    // The worker reads these fields without the mutex, so they are complete before the thread
    // exists and must not change afterwards.
    pRun->nDisk = nDisk;
    pRun->nStart = nStart;
    pRun->nFs = m_pPart->GetFileSystem();
    pRun->nRepair = m_bRepair;
    pRun->hWnd = m_hWnd;
    m_pRun = pRun;
    // The findings of an earlier report must not carry over, or a repair would start out with that
    // report's errors still noted.
    m_bProblems = false;
    m_bStopping = false;
    m_bFinished = false;
    // The worker's own reference, released by the worker.
    auto* pWorkerRef = new std::shared_ptr<CheckRun>(pRun);
    // Without a stop event the worker's pause could not be cut short, so no thread is made and the
    // failure is reported like that of CreateThread.
    m_hWorker = pRun->hStop ? ::CreateThread(nullptr, 0, ChkdskThread, pWorkerRef, 0, nullptr) : nullptr;
    if (!m_hWorker) {
        // No thread took over this reference, so it is freed here; otherwise the run would never
        // be destroyed.
        delete pWorkerRef;
        LetRunGo();
        m_bFinished = true;
        ::MessageBoxW(m_hWnd, Text(L"0388").c_str(), Text(L"1609").c_str(), MB_OK);
    }
}

// Tries the check at most twice and then hands over an end note, also after a failure or a stop.
// OnRecords depends on that note to mark the run finished.
DWORD WINAPI CChkdskDlg::ChkdskThread(LPVOID pParam)
{
    // Takes over the heap reference made by StartCheckThread, which keeps the run alive until this
    // function returns.
    std::unique_ptr<std::shared_ptr<CheckRun>> pRef(static_cast<std::shared_ptr<CheckRun>*>(pParam));
    CheckRun* pRun = pRef->get();
    ISys* pSys = GetObjectSys();
    // Published before the check starts so that StopAndWait can reach the service, and cleared
    // once no further attempt will follow.
    g_pActiveSys = pSys;
    int nOk = 0;
    if (!pRun->bStopping)
        nOk = pSys->StartCheckDisk(static_cast<uint32_t>(pRun->nDisk), pRun->nStart, pRun->nFs,
                                   static_cast<uint32_t>(pRun->nRepair), CheckRecordCallback, pRun);
    // A second attempt needs a failed first one, no stop, and a wait that runs its full time. If
    // the event is set during the pause, the wait does not return WAIT_TIMEOUT and the attempt is
    // dropped.
    if (!nOk && !pRun->bStopping && ::WaitForSingleObject(pRun->hStop, kRetryPause) == WAIT_TIMEOUT)
        nOk = pSys->StartCheckDisk(static_cast<uint32_t>(pRun->nDisk), pRun->nStart, pRun->nFs,
                                   static_cast<uint32_t>(pRun->nRepair), CheckRecordCallback, pRun);
    g_pActiveSys = nullptr;
    Note note;
    note.bEnd = true;
    // A check that the user stopped is not reported as a failure.
    note.bFailed = !nOk && !pRun->bStopping;
    if (note.bFailed)
        GetObjectLog()->Write("%s: Call Winchk function failed.", ZX_LOC);
    pRun->Hand(note);
    return 0;
}

// The record is decoded before the callback returns, so the queue holds the decoded view and not
// the service's pointer. Once a stop is asked for, records are dropped and 0 is returned.
int CChkdskDlg::CheckRecordCallback(void* pRecord, void* pData)
{
    CheckRun* pRun = static_cast<CheckRun*>(pData);
    if (pRun->bStopping)
        return 0;
    Note note;
    note.rec = uim::ReadCheckRecord(static_cast<const uint8_t*>(pRecord), winchkrec::kSize);
    pRun->Hand(note);
    return 1;
}

LRESULT CChkdskDlg::OnRecords(WPARAM, LPARAM)
{
    // Notes of a run already let go (posted before it was) find an empty queue.
    const std::shared_ptr<CheckRun> pRun = m_pRun;
    while (pRun) {
        Note note;
        {
            // The lock covers just the removal of one note. Showing it, and above all the message
            // boxes below, happen unlocked, or the worker would be held up in Hand.
            std::lock_guard<std::mutex> lock(pRun->mx);
            if (pRun->notes.empty())
                break;
            note = pRun->notes.front();
            pRun->notes.pop_front();
        }
        if (!note.bEnd) {
            ShowRecord(note.rec);
            continue;
        }
        m_bFinished = true;
        m_btnOK.SetWindowText(Text(L"0122").c_str());
        m_btnOK.EnableWindow(TRUE);
        m_btnOK.Invalidate();
        // A stopped run's end asks nothing: the dialog is closing.
        if (m_bStopping || m_bInStop)
            continue;
        if (note.bFailed) {
            ::MessageBoxW(m_hWnd, Text(L"0388").c_str(), Text(L"1609").c_str(), MB_OK);
            continue;
        }
        // A report that found errors offers the repair in this dialog.
        if (m_bProblems && !m_bRepair &&
            ::MessageBoxW(m_hWnd, Text(L"1052").c_str(), Text(L"1609").c_str(), MB_YESNO) == IDYES) {
            // Set before the new start, which reads it for the decision and for the run. The
            // function then returns, since pRun still names the old run.
            m_bRepair = 1;
            SetTitle(Text(L"1053"));
            StartCheckThread();
            return 0;
        }
    }
    return 0;
}

void CChkdskDlg::ShowRecord(const uim::CheckRecordView& v)
{
    // Room enough for any int: the longest, -2147483648 with its percent sign, takes 12 characters
    // and the terminator.
    wchar_t sz[16];
    switch (v.eKind) {
    case uim::CheckRec_Line:
        Append(FromAnsi(v.strText));
        break;
    case uim::CheckRec_Progress:
        ::SendDlgItemMessageW(m_hWnd, IDC_CHKDSK_TOTAL_BAR, PBM_SETPOS, v.nTotal, 0);
        swprintf(sz, 16, L"%d%%", v.nTotal);
        SetDlgItemText(IDC_CHKDSK_TOTAL_TEXT, sz);
        ::SendDlgItemMessageW(m_hWnd, IDC_CHKDSK_STAGE_BAR, PBM_SETPOS, v.nStage, 0);
        swprintf(sz, 16, L"%d%%", v.nStage);
        SetDlgItemText(IDC_CHKDSK_STAGE_TEXT, sz);
        break;
    case uim::CheckRec_Done:
        // If the final record does not say 100, the bars stay where the last progress record left
        // them.
        if (v.nTotal == 100) {
            ::SendDlgItemMessageW(m_hWnd, IDC_CHKDSK_TOTAL_BAR, PBM_SETPOS, 100, 0);
            ::SendDlgItemMessageW(m_hWnd, IDC_CHKDSK_STAGE_BAR, PBM_SETPOS, 100, 0);
            SetDlgItemText(IDC_CHKDSK_TOTAL_TEXT, L"100%");
            SetDlgItemText(IDC_CHKDSK_STAGE_TEXT, L"100%");
        }
        Append(Text(v.bProblems ? L"0797" : L"0796"));
        if (!v.bProblems && m_bRepair)
            SetTitle(Text(L"1054"));
        // Kept for the end note, which comes later in the queue; OnRecords then decides whether to
        // offer the repair.
        m_bProblems = v.bProblems;
        break;
    default:
        break;
    }
}

void CChkdskDlg::SetTitle(const std::wstring& str)
{
    SetWindowText(str.c_str());
    // The skinned caption is drawn anew at once, over what the system drew for the new text.
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
}

// Text without a newline at its end gets one, so "abc" becomes a line of its own and an empty
// string a blank line.
void CChkdskDlg::Append(const std::wstring& str)
{
    std::wstring strLine = str;
    if (strLine.empty() || strLine.back() != L'\n')
        strLine += L"\r\n";
    HWND hLog = ::GetDlgItem(m_hWnd, IDC_CHKDSK_LOG);
    // The caret goes to the end and the empty selection there is replaced, which adds the text
    // without setting the whole log again.
    const int nEnd = ::GetWindowTextLengthW(hLog);
    ::SendMessageW(hLog, EM_SETSEL, nEnd, nEnd);
    ::SendMessageW(hLog, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(strLine.c_str()));
    ::SendMessageW(hLog, EM_SCROLLCARET, 0, 0);
}

bool CChkdskDlg::StopAndWait()
{
    // Messages dispatched in the loop below can lead back here. Such a nested call leaves the wait
    // to the outer one and returns false; true means there is no worker.
    if (!m_hWorker || m_bInStop)
        return m_hWorker == nullptr;
    m_bInStop = true;
    // After the end note the thread has nothing left but to return, so it is waited for without
    // any stop request.
    const bool bRunning = !m_bFinished;
    if (bRunning) {
        m_bStopping = true;
        // The flag is raised before the event, so a worker woken by the event already sees the
        // stop and does not call it a failure.
        m_pRun->bStopping = true;
        ::SetEvent(m_pRun->hStop);
    }
    // The worker may still be starting its tool when the stop comes (the
    // service only ends a tool it already follows), so the stop is said
    // again while waiting. Messages are handed on meanwhile: a tool that is
    // starting or ending may be waiting for this thread's windows.
    const ULONGLONG nEnd = ::GetTickCount64() + kStopLimitMs;
    // Zero makes the first pass send the stop at once; it is then repeated about every 250 ms,
    // some 32 times over the full 8000 ms.
    ULONGLONG nNextStop = 0;
    bool bEnded = false, bQuit = false;
    int nQuitCode = 0;
    for (;;) {
        const ULONGLONG nNow = ::GetTickCount64();
        if (bRunning && nNow >= nNextStop) {
            if (ISys* pSys = g_pActiveSys.load())
                pSys->StopCheckDisk();
            nNextStop = nNow + 250;
        }
        if (nNow >= nEnd)
            break;
        // Never waits past the limit: with 100 ms left the wait is 100, not 250.
        const DWORD dwWait = static_cast<DWORD>(std::min<ULONGLONG>(nEnd - nNow, bRunning ? 250 : nEnd - nNow));
        const DWORD dw = ::MsgWaitForMultipleObjects(1, &m_hWorker, FALSE, dwWait, QS_ALLINPUT);
        if (dw == WAIT_OBJECT_0) {
            bEnded = true;
            break;
        }
        if (dw == WAIT_FAILED)
            break;
        MSG msg;
        // The queue is emptied completely, because MsgWaitForMultipleObjects wakes for new input
        // and not for messages it has already reported.
        while (!bQuit && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                bQuit = true;
                nQuitCode = static_cast<int>(msg.wParam);
                break;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (bQuit)
            break;
    }
    // The quit message was taken off the queue above; it is posted again so that the message loops
    // further out end too.
    if (bQuit)
        ::PostQuitMessage(nQuitCode);
    if (!bEnded)
        GetObjectLog()->Write("%s: The check worker did not end within %lu ms; it is let go.", ZX_LOC,
                              static_cast<unsigned long>(kStopLimitMs));
    LetRunGo();
    ::CloseHandle(m_hWorker);
    m_hWorker = nullptr;
    m_bFinished = true;
    m_bInStop = false;
    return bEnded;
}

void CChkdskDlg::OnOkButton()
{
    if (m_bInStop)
        return;
    // StopAndWait dispatches messages, so the button is disabled to keep it from being clicked
    // again during the wait.
    if (!m_bFinished)
        m_btnOK.EnableWindow(FALSE);
    StopAndWait();
    // Whatever the worker did, the window answers again and closes.
    if (::IsWindow(m_btnOK.m_hWnd)) {
        m_btnOK.SetWindowText(Text(L"0122").c_str());
        m_btnOK.EnableWindow(TRUE);
    }
    OnOK();
}

void CChkdskDlg::OnCancel()
{
    // The caption's close button: as the button below does.
    OnOkButton();
}

// Escape is swallowed before the dialog can take it for a cancel, so a stray key does not stop a
// running check.
BOOL CChkdskDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE)
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

// Catches a window destroyed by another way than the button. After OnOkButton there is no worker
// left and the call returns at once.
void CChkdskDlg::OnDestroy()
{
    StopAndWait();
    CDialog::OnDestroy();
}

HBRUSH CChkdskDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brBk.m_hObject);
    }
    return hbr;
}

// TRUE also covers a user who declines and a restart that fails; FALSE means the line could not be
// stored.
BOOL CChkdskDlg::ScheduleBootCheck(int nReason)
{
    if (::MessageBoxW(m_hWnd, Text(nReason == 1 ? L"1055" : L"1050").c_str(), Text(L"1609").c_str(), MB_YESNO) !=
        IDYES)
        return TRUE;
    const uint32_t nDisk = static_cast<uint32_t>(m_pPart->GetDisk()->GetDiskIndex());
    const int64_t nStart = m_pPart->GetStartSector();
    // The asterisk stands for "no letter". If it is still there after the query, or the letter is
    // 0, the volume's GUID name is fetched for the boot line.
    wchar_t chLetter = L'*';
    GetObjectVol()->GetDriveLetter(&chLetter, nDisk, nStart);
    wchar_t szGuid[256] = {};
    if (chLetter == L'*' || chLetter == 0)
        GetObjectVol()->GetVolumeGuid(szGuid, 256, nDisk, nStart);
    m_strBootLine = uim::BootCheckLine(chLetter, szGuid);
    IBootExecuteStore* pStore = GetBootExecuteStore();
    if (!pStore || !uim::PutBootConvertLine(*pStore, m_strBootLine)) {
        GetObjectLog()->Write("%s: The boot-time check could not be put into BootExecute.", ZX_LOC);
        ::MessageBoxW(m_hWnd, Text(L"0112").c_str(), Text(L"1609").c_str(), MB_OK);
        return FALSE;
    }
    // Windows restarts as the user would ask it to: programs that answer
    // keep the chance to save their work.
    IPlatPower* pPower = PlatGetPower();
    // Evaluated from left to right: the shutdown privilege has to be enabled before the restart is
    // asked for. If either fails the stored line remains, and the check waits for the next start.
    if (!pPower || !pPower->EnableShutdownPrivilege() || !pPower->EndWindows(PlatPowerAction::Restart))
        ::MessageBoxW(m_hWnd, Text(L"0113").c_str(), Text(L"1609").c_str(), MB_OK);
    return TRUE;
}
