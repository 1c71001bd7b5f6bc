#include "ui/apply/progressdlg.h"

#include <commctrl.h>
#include <richedit.h>

#include <cwchar>

#include "console/errcodetext.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "engine/winsvc/sys.h"
#include "services/appcfg.h"
#include "engine/core/engine.h"
#include "ui/apply/restartwnd.h"
#include "ui/apply/resultdlg.h"
#include "ui/apply/richtext.h"
#include "ui/apply/uimarshal.h"
#include "ui/reboot/penotice.h"
#include "services/procutil.h"
#include "services/weblink.h"
#include "uimodel/applyroad.h"
#include "uimodel/restarthost.h"
#include "ui/skin/euipaint.h"

volatile int g_bDisksBusy = 0;

IMPLEMENT_DYNAMIC(CProgressDlg, CDialog)

BEGIN_MESSAGE_MAP(CProgressDlg, CDialog)
    ON_MESSAGE(WM_PROGRESS_UPDATE, OnProgress)
    ON_MESSAGE(WM_PROGRESS_FETCHLOG, OnGetLogText)
    ON_MESSAGE(WM_PROGRESS_SHOWLOG, OnSetLogText)
    ON_MESSAGE(kMsgApplyWorkerDone, OnWorkerDone)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_WM_DESTROY()
    ON_BN_CLICKED(IDC_PRG_WEB, OnBnClickedWebLink)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kProgressLogBack = 0xFEF8F4;
constexpr COLORREF kProgressBarBack = 0xF5EFF0;
constexpr COLORREF kProgressLine = 0xF2EBE6;
constexpr COLORREF kProgressLogFrame = 0xECE4DF;

std::wstring ProgressText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

// The number a percent label shows ("42%" -> 42).
int ShownPercent(HWND hLabel)
{
    wchar_t sz[32] = {};
    ::GetWindowTextW(hLabel, sz, 32);
    return static_cast<int>(std::wcstol(sz, nullptr, 10));
}

std::wstring PercentText(int n) { return std::to_wstring(n) + L"%"; }

} // namespace

CProgressDlg::CProgressDlg(CWnd* pParent) : CDialog(IDD_PROGRESS_DLG, pParent)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&icc);
    LoadRichEditClass();
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    if (HDC hdc = ::CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr)) {
        m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSX);
        ::DeleteDC(hdc);
    }
}

CProgressDlg::~CProgressDlg()
{
    WaitWorker();
}

BOOL CProgressDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowPos(nullptr, 0, 0, ::MulDiv(700, m_nDpi, 96), ::MulDiv(500, m_nDpi, 96), SWP_NOMOVE | SWP_NOZORDER);
    SetupDialogSkin(m_hWnd, L"", false);

    m_btnCancel.SubclassDlgItem(IDCANCEL, this);
    CRect rc;
    GetClientRect(&rc);
    // Cancel and the boxes' labels grow with the DPI as the dialog's own
    // controls do (the web button is a picture of its own size).
    ::SetWindowPos(m_btnCancel.m_hWnd, nullptr, rc.Width() - ::MulDiv(97, m_nDpi, 96),
                   rc.Height() - ::MulDiv(40, m_nDpi, 96), ::MulDiv(76, m_nDpi, 96), ::MulDiv(24, m_nDpi, 96),
                   SWP_NOZORDER);
    m_skinCancel.SetFontDpi(m_nDpi);
    m_skinCancel.SetBkColors({0xFFFFFF, 0xF49B3C, 0xCE7618, 0xFFFFFF});
    m_skinCancel.SetBorderColors({0xD8AD8D, 0xF49B3C, 0xCE7618, 0xEEE7E2}, 1);
    m_skinCancel.SetTextColors({0xBE8E6A, 0xFFFFFF, 0xFFFFFF, 0xB8B8B8});
    m_skinCancel.Attach(m_btnCancel.m_hWnd, m_hWnd);

    // The web button is a picture; the bars and the two boxes carry the skin.
    m_btnWeb.SubclassDlgItem(IDC_PRG_WEB, this);
    ::SetWindowPos(m_btnWeb.m_hWnd, nullptr, ::MulDiv(21, m_nDpi, 96), rc.Height() - ::MulDiv(44, m_nDpi, 96), 76, 32,
                   SWP_NOZORDER);
    UIImageInfo face;
    face.nResourceId = 5379;
    m_skinWeb.SetImage(face);
    m_skinWeb.Attach(m_btnWeb.m_hWnd, m_hWnd);
    m_skinBars[0].Attach(::GetDlgItem(m_hWnd, IDC_PRG_CURRENT_BAR), m_hWnd);
    m_skinBars[1].Attach(::GetDlgItem(m_hWnd, IDC_PRG_TOTAL_BAR), m_hWnd);
    UIImageInfo box;
    box.nResourceId = EUI::IDB_CHECK_BOX;
    m_skinYesToAll.SetImage(box);
    m_skinYesToAll.SetFontDpi(m_nDpi);
    m_skinYesToAll.Attach(::GetDlgItem(m_hWnd, IDC_PRG_YES_TO_ALL), m_hWnd);
    m_skinShutdown.SetImage(box);
    m_skinShutdown.SetFontDpi(m_nDpi);
    m_skinShutdown.Attach(::GetDlgItem(m_hWnd, IDC_PRG_SHUTDOWN), m_hWnd);

    HWND hLog = ::GetDlgItem(m_hWnd, IDC_PRG_LOG);
    ::SendMessageW(hLog, EM_SETBKGNDCOLOR, 0, kProgressLogBack);
    SetWindowText(ProgressText(m_bResume ? L"1650" : L"0264").c_str());
    m_btnCancel.SetWindowText(ProgressText(L"0120").c_str());
    SetDlgItemText(IDC_PRG_TOTAL_TEXT, ProgressText(L"0265").c_str());
    SetDlgItemText(IDC_PRG_CURRENT_TEXT, ProgressText(L"0266").c_str());
    SetDlgItemText(IDC_PRG_YES_TO_ALL, ProgressText(L"1059").c_str());
    SetDlgItemText(IDC_PRG_SHUTDOWN, ProgressText(L"0267").c_str());
    for (int nBar : {IDC_PRG_CURRENT_BAR, IDC_PRG_TOTAL_BAR}) {
        HWND hBar = ::GetDlgItem(m_hWnd, nBar);
        ::SendMessageW(hBar, PBM_SETRANGE32, 0, 100);
        ::SendMessageW(hBar, PBM_SETBKCOLOR, 0, kProgressBarBack);
    }
    SetDlgItemText(IDC_PRG_CURRENT_PERCENT, L"0%");
    SetDlgItemText(IDC_PRG_TOTAL_PERCENT, L"0%");
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PRG_YES_TO_ALL), m_bCheckBeforeApply ? SW_SHOW : SW_HIDE);
    const bool bWinPE = GetObjectSys()->IsWinPE() != 0;
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PRG_SHUTDOWN),
                 uim::OffersShutdownBox(bWinPE, m_bResume != 0) ? SW_SHOW : SW_HIDE);
    m_btnWeb.ShowWindow(bWinPE ? SW_HIDE : SW_SHOW);
    m_bmHeader.LoadBitmap(IDB_PRG_HEADER);
    ::SendMessageW(hLog, EM_HIDESELECTION, FALSE, TRUE);
    ::SetFocus(hLog);
    if (IsChineseLanguage()) {
        CHARFORMAT2W cf = {};
        cf.cbSize = sizeof(cf);
        cf.dwMask = CFM_SIZE;
        cf.yHeight = 180;
        ::SendMessageW(hLog, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
    }
    CenterWindow();

    IOperation* pOperation = m_pOperation ? m_pOperation : GetOperation();
    m_pOperation = pOperation;
    const int nCount = pOperation ? pOperation->GetCount() : 0;
    for (int i = 0; i < nCount; ++i)
        AppendInfoCode(pOperation->GetDisplayKind(pOperation->GetRecord(i)));

    m_nLastStep = -1;
    m_nLastCancelable = -1;
    m_nDots = 0;
    m_bDotsStarted = false;
    SetTimer(kProgressDotsTimer, 1000);
    g_bDisksBusy = 1;
    m_hThread = ::CreateThread(nullptr, 0, ProgressApplyThread, this, 0, nullptr);
    if (!m_hThread) {
        GetObjectLog()->Write("%s: The apply worker could not be started.", ZX_LOC);
        PostMessage(kMsgApplyWorkerDone, 0, 0);
    }
    return FALSE;
}

DWORD WINAPI CProgressDlg::ProgressApplyThread(LPVOID pParam)
{
    CProgressDlg* pDlg = static_cast<CProgressDlg*>(pParam);
    SetAutoPlayHandle(0);
    IOperation* pOperation = pDlg->m_pOperation;
    IProgress* pProgress = CreateObjectPrg();
    ProgressNotify notice{};
    notice.Target = reinterpret_cast<uintptr_t>(pDlg->m_hWnd);
    notice.Context = pOperation;
    {
        std::lock_guard<std::mutex> lock(pDlg->m_mtxProgress);
        pDlg->m_pProgress = pProgress;
    }
    pProgress->SetNotifyTarget(&notice);
    if (pOperation) {
        const int32_t options[2] = {pDlg->m_bCheckBeforeApply, pDlg->m_bCarryOverAllowed};
        pOperation->SetExecuteOptions(options);
        pOperation->Execute(pProgress);
    }
    {
        std::lock_guard<std::mutex> lock(pDlg->m_mtxProgress);
        pDlg->m_pProgress = nullptr;
    }
    delete pProgress;
    SetAutoPlayHandle(1);
    ::PostMessageW(notice.Target ? reinterpret_cast<HWND>(notice.Target) : nullptr, kMsgApplyWorkerDone, 0, 0);
    return 0;
}

LRESULT CProgressDlg::OnProgress(WPARAM wParam, LPARAM)
{
    const ProgressNotify* pNotice = reinterpret_cast<const ProgressNotify*>(wParam);
    IProgress* p = pNotice ? pNotice->Progress : nullptr;
    if (!p || m_bEnded)
        return 1;
    IOperation* pOperation = static_cast<IOperation*>(pNotice->Context);
    ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);

    const int bCancelable = p->IsCancelable() != 0;
    if (m_nLastCancelable >= 0 && bCancelable != m_nLastCancelable)
        m_btnCancel.EnableWindow(bCancelable);
    m_nLastCancelable = bCancelable;

    if (p->GetAskCode() == PRG_ASK_YESNO) {
        if (::IsDlgButtonChecked(m_hWnd, IDC_PRG_YES_TO_ALL) == BST_CHECKED) {
            p->SetAnswer(PRG_ANSWER_YES);
        } else {
            CPromptUserDlg dlg;
            p->SetAnswer(dlg.DoModal() >= 0 ? PRG_ANSWER_YES : PRG_ANSWER_NO);
        }
    }

    if (p->GetStep() != m_nLastStep) {
        m_nLastStep = p->GetStep();
        ShowStepHeader(p, pOperation);
    }

    if (p->IsStatusChanged()) {
        const wchar_t* pszStatus = p->GetStatusText();
        wchar_t szShown[1024] = {};
        ::GetDlgItemTextW(m_hWnd, IDC_PRG_STATUS, szShown, 1024);
        if (pszStatus && !p->IsFinished() && std::wcscmp(pszStatus, szShown) != 0) {
            SetDlgItemText(IDC_PRG_STATUS, pszStatus);
            p->SetStatusText(L"");
        }
    } else {
        const int nTotal = p->GetTotalPercent(), nCurrent = p->GetPercent();
        HWND hTotal = ::GetDlgItem(m_hWnd, IDC_PRG_TOTAL_PERCENT);
        HWND hCurrent = ::GetDlgItem(m_hWnd, IDC_PRG_CURRENT_PERCENT);
        if (nTotal != ShownPercent(hTotal)) {
            ::SendDlgItemMessageW(m_hWnd, IDC_PRG_TOTAL_BAR, PBM_SETPOS, nTotal, 0);
            ::SetWindowTextW(hTotal, PercentText(nTotal).c_str());
        }
        if (nCurrent != ShownPercent(hCurrent)) {
            ::SendDlgItemMessageW(m_hWnd, IDC_PRG_CURRENT_BAR, PBM_SETPOS, nCurrent, 0);
            ::SetWindowTextW(hCurrent, PercentText(nCurrent).c_str());
        }
    }

    if (p->GetUiRequest()) {
        m_nLastStep = -1;
        p->SetUiRequest(0);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PRG_YES_TO_ALL), SW_HIDE);
    }

    if (p->IsFinished()) {
        Finish(p);
        return 1;
    }
    if (m_bCancelRequested && p->IsCancelable()) {
        p->RequestAbort();
        p->SetCancelable(0);
        m_bCancelRequested = 0;
    }
    return 1;
}

void CProgressDlg::ShowStepHeader(IProgress* p, IOperation* pOperation)
{
    const int n = p->GetStep(), k = p->GetTaskKind();
    const int nIndex = k == uim::kTaskKindQuickPartition ? 0 : n;
    std::wstring strName, strDetail;
    if (k == uim::kTaskKindCheckPhase) {
        const wchar_t* pszDescription = p->GetDescription();
        strDetail = pszDescription ? pszDescription : L"";
    } else if (pOperation) {
        uim::QueueEntryTexts(pOperation, nIndex, &strName, &strDetail);
    }
    const uim::MarkedText text = uim::BuildStepHeader(n, p->GetStepCount(), k, strName, strDetail);
    m_vecBoldRanges = text.vecBold;
    HWND hLog = ::GetDlgItem(m_hWnd, IDC_PRG_LOG);
    SetRichText(hLog, text, 0);
    ::SendMessageW(hLog, EM_SETSEL, -1, -1);
}

LRESULT CProgressDlg::OnGetLogText(WPARAM wParam, LPARAM)
{
    const ProgressNotify* pNotice = reinterpret_cast<const ProgressNotify*>(wParam);
    const std::wstring str = GetRichText(::GetDlgItem(m_hWnd, IDC_PRG_LOG));
    if (str.empty() || !pNotice || !pNotice->Progress)
        return 0;
    pNotice->Progress->AppendReply(str.c_str());
    return 1;
}

LRESULT CProgressDlg::OnSetLogText(WPARAM wParam, LPARAM)
{
    const ProgressNotify* pNotice = reinterpret_cast<const ProgressNotify*>(wParam);
    HWND hLog = ::GetDlgItem(m_hWnd, IDC_PRG_LOG);
    ::SetWindowTextW(hLog, L"");
    if (pNotice && pNotice->Progress)
        ::SetWindowTextW(hLog, pNotice->Progress->GetReply());
    SetRichBold(hLog, m_vecBoldRanges);
    ::SendMessageW(hLog, EM_SETSEL, -1, -1);
    return 1;
}

void CProgressDlg::Finish(IProgress* p)
{
    KillTimer(kProgressDotsTimer);
    m_nLastStep = -1;
    const int nCode = p->GetErrorCode();
    const int nKind = p->GetTaskKind();
    if (nCode != 0 && uim::RunNeedsCarryOver(nCode, nKind, m_bCarriedOver != 0, m_bCarryOverAllowed != 0)) {
        // The records before the one that stopped have run: only the rest
        // is handed to the boot-time mode.
        m_bCarriedOver = 1;
        IOperation* pOperation = m_pOperation ? m_pOperation : GetOperation();
        IManager* pManager = m_pManager ? m_pManager : GetManager();
        SetCarryOverStart(pOperation, p->GetStep());
        CWindowRestartHost host(this, pManager, pOperation, true);
        const int nRestart = uim::RebootToApplyInPreOS(pOperation, pManager, &host);
        SetCarryOverStart(pOperation, 0);
        GetObjectLog()->Write("%s: The carry-over from record %d ended with %d.", ZX_LOC, p->GetStep(), nRestart);
    } else if (nCode != 0) {
        CFinishNoteDlg dlg;
        dlg.m_pProgress = p;
        dlg.DoModal();
    } else {
        const bool bTicked = ::IsDlgButtonChecked(m_hWnd, IDC_PRG_SHUTDOWN) == BST_CHECKED &&
                             ::IsWindowVisible(::GetDlgItem(m_hWnd, IDC_PRG_SHUTDOWN));
        switch (uim::ChooseSuccessEnd(bTicked, m_bResume != 0, p->GetFinishFlag() != 0, nKind)) {
        case uim::SuccessEnd::WinPEShutdown:
            // The dialog stays until WinPE goes down; a failed start is logged there.
            WinPEShutdown();
            return;
        case uim::SuccessEnd::Shutdown:
            EndRun();
            if (!ShutdownComputer())
                GetObjectLog()->Write("%s: The shutdown after the run was refused.", ZX_LOC);
            return;
        case uim::SuccessEnd::PeNotice: {
            // Inside WinPE the notice restarts the computer after its
            // countdown (or at its button) and the program ends there; its
            // other button comes back here.
            CPeOperationsCompletedDlg notice(ProgressText(L"1639"), ProgressText(L"1337"), false);
            notice.DoModal();
            break;
        }
        case uim::SuccessEnd::Message:
            ::MessageBoxW(m_hWnd, ProgressText(L"0928").c_str(), ProgressText(L"1639").c_str(),
                          MB_OK | MB_ICONINFORMATION);
            break;
        case uim::SuccessEnd::Quiet:
            break;
        }
    }
    // A resumed run began with the main window hidden.
    CWnd* pMain = AfxGetMainWnd();
    if (m_bResume && pMain && pMain->m_hWnd && pMain->m_hWnd != m_hWnd)
        pMain->ShowWindow(SW_SHOW);
    EndRun();
}

void CProgressDlg::EndRun()
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    if (CWnd* pMain = AfxGetMainWnd(); pMain && pMain->m_hWnd && pMain->m_hWnd != m_hWnd)
        ::PostMessageW(pMain->m_hWnd, kMsgExecutionDone, 0, 0);
    CDialog::OnOK();
}

LRESULT CProgressDlg::OnWorkerDone(WPARAM, LPARAM)
{
    // A run that ended without reporting its end still ends the dialog.
    if (!m_bEnded) {
        GetObjectLog()->Write("%s: The run ended without its finish report.", ZX_LOC);
        KillTimer(kProgressDotsTimer);
        EndRun();
    }
    return 0;
}

void CProgressDlg::OnOK()
{
}

void CProgressDlg::OnBnClickedWebLink()
{
    OpenUrlFromText(ProgressText(L"1234"));
}

void CProgressDlg::OnCancel()
{
    if (!m_btnCancel.IsWindowEnabled())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mtxProgress);
        if (m_pProgress && m_pProgress->IsFinished()) {
            // The progress object stays the worker's to delete.
            EndDialog(0);
            return;
        }
        if (m_pProgress && m_pProgress->GetTaskKind() == uim::kTaskKindCheckPhase) {
            m_bCancelRequested = 1;
            m_btnCancel.EnableWindow(FALSE);
            return;
        }
    }
    if (::MessageBoxW(m_hWnd, ProgressText(L"0268").c_str(), ProgressText(L"1609").c_str(),
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    m_bCancelRequested = 1;
    std::lock_guard<std::mutex> lock(m_mtxProgress);
    if (m_pProgress) {
        m_pProgress->SetCancelable(1);
        if (!m_pProgress->IsFinished())
            m_btnCancel.EnableWindow(FALSE);
    }
}

BOOL CProgressDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        OnCancel();
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CProgressDlg::OnTimer(UINT_PTR nIDEvent)
{
    const DWORD dwNow = ::GetTickCount();
    if (!m_bDotsStarted) {
        m_bDotsStarted = true;
        m_dwDotsTime = dwNow;
    } else if (dwNow - m_dwDotsTime >= 1000) {
        static const wchar_t* const kDots[4] = {L"", L".", L"..", L"..."};
        SetDlgItemText(IDC_PRG_DOTS, kDots[m_nDots % 4]);
        ++m_nDots;
        m_dwDotsTime = dwNow;
    }
    CDialog::OnTimer(nIDEvent);
}

void CProgressDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(0, rc.bottom - ::MulDiv(54, m_nDpi, 96), rc.Width(), 1, kProgressLine);
    if (m_bmHeader.m_hObject) {
        // At 96 DPI in its own size at (20, 20); at other DPI stretched into
        // the scaled place.
        BITMAP bm{};
        ::GetObjectW(m_bmHeader.m_hObject, sizeof bm, &bm);
        HDC hMem = ::CreateCompatibleDC(dc.m_hDC);
        HGDIOBJ hOld = ::SelectObject(hMem, m_bmHeader.m_hObject);
        const int x = ::MulDiv(20, m_nDpi, 96);
        if (m_nDpi == 96 || m_nDpi == 0) {
            ::BitBlt(dc.m_hDC, 20, 20, bm.bmWidth, bm.bmHeight, hMem, 0, 0, SRCCOPY);
        } else {
            ::SetStretchBltMode(dc.m_hDC, HALFTONE);
            ::StretchBlt(dc.m_hDC, x, x, ::MulDiv(bm.bmWidth, m_nDpi, 96), ::MulDiv(bm.bmHeight, m_nDpi, 96), hMem, 0,
                         0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        }
        ::SelectObject(hMem, hOld);
        ::DeleteDC(hMem);
    }
    HWND hLog = ::GetDlgItem(m_hWnd, IDC_PRG_LOG);
    RECT r;
    ::GetWindowRect(hLog, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    const RECT rcFrame = {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
    EUI::CUIPaint paint;
    paint.DrawRect(dc.m_hDC, &rcFrame, kProgressLogFrame, 1);
}

HBRUSH CProgressDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brWhite.m_hObject);
    }
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CProgressDlg::WaitWorker()
{
    if (!m_hThread)
        return;
    WaitThreadPumping(m_hThread);
    ::CloseHandle(m_hThread);
    m_hThread = nullptr;
}

void CProgressDlg::OnDestroy()
{
    WaitWorker();
    CDialog::OnDestroy();
}
