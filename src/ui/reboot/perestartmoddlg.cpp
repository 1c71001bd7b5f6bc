#include "ui/reboot/perestartmoddlg.h"

#include <commctrl.h>

#include "boot/pequick.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "platform/detached.h"
#include "platform/osenv.h"
#include "platform/plainfile.h"
#include "services/appcfg.h"
#include "services/weblink.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/perestartmod.h"
#include "uimodel/peresume.h"

namespace {

std::wstring PeText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

std::wstring ProgramFolder()
{
    wchar_t sz[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, sz, MAX_PATH);
    std::wstring str(sz, n < MAX_PATH ? n : 0);
    const size_t nSlash = str.find_last_of(L"\\/");
    return nSlash == std::wstring::npos ? std::wstring() : str.substr(0, nSlash);
}

std::wstring WindowsDriveMarker()
{
    wchar_t sz[MAX_PATH] = {};
    if (::GetSystemWindowsDirectoryW(sz, MAX_PATH) < 2 || sz[1] != L':')
        return std::wstring();
    return uim::CarriedMarkerPath(sz[0]);
}

void PostState(PeRestartProgress* p);

// The image preparation that would make kvpe.iso when it is missing: this
// system has none, so it ends at once, and with the image still missing the
// restart has failed (rather than the window waiting out its time limit).
// At most one runs.
std::atomic<int> g_bPreparing{0};

void PrepareImage(std::shared_ptr<PeRestartProgress> p, std::wstring strImage)
{
    g_bPreparing = 0;
    if (PlatPathExists(strImage))
        return;
    GetObjectLog()->Write("%s %ls is missing", ZX_LOC, strImage.c_str());
    p->nState = PeRestart_Failed;
    PostState(p.get());
}

void PostState(PeRestartProgress* p)
{
    if (HWND h = reinterpret_cast<HWND>(p->nNotifyTarget.load()))
        ::PostMessageW(h, CPeRestartModDlg::WM_PE_RESTART_STATE, 0, 0);
}

} // namespace

// ---- the progress of the restart into WinPE ----

IMPLEMENT_DYNAMIC(CPeRestartModDlg, CDialog)

BEGIN_MESSAGE_MAP(CPeRestartModDlg, CDialog)
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_BN_CLICKED(IDC_PE_RESTART_CANCEL, OnBnClickedCancel)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_MESSAGE(CPeRestartModDlg::WM_PE_RESTART_STATE, OnWorkerState)
END_MESSAGE_MAP()

CPeRestartModDlg::CPeRestartModDlg(CWnd* pParent)
    : CDialog(IDD_PE_RESTART_MOD_DLG, pParent), m_nLimitMs(uim::kPeRestartLimitMs),
      m_pProgress(std::make_shared<PeRestartProgress>())
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

CPeRestartModDlg::~CPeRestartModDlg()
{
    // The worker may outlive the window; it must not post to a handle that
    // could be reused.
    m_pProgress->nNotifyTarget = 0;
}

BOOL CPeRestartModDlg::PreTranslateMessage(MSG* pMsg)
{
    if (m_tip.m_hWnd)
        m_tip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

std::unique_ptr<IBootQuickCfg> CPeRestartModDlg::MakeCfg()
{
    if (m_pfnMakeCfg)
        return m_pfnMakeCfg();
    return CreateGptBootQuickCfg();
}

BOOL CPeRestartModDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    SetWindowPos(nullptr, 0, 0, ::MulDiv(550, m_nDpi, 96), ::MulDiv(240, m_nDpi, 96), SWP_NOMOVE | SWP_NOZORDER);
    const std::wstring strTitle = PeText(L"1342");
    SetupDialogSkin(m_hWnd, strTitle.c_str(), true);
    m_btnCancel.SubclassDlgItem(IDC_PE_RESTART_CANCEL, this);
    CRect rc;
    GetClientRect(&rc);
    ::SetWindowPos(m_btnCancel.m_hWnd, nullptr, rc.Width() - ::MulDiv(97, m_nDpi, 96),
                   rc.Height() - ::MulDiv(40, m_nDpi, 96), ::MulDiv(76, m_nDpi, 96), 24, SWP_NOZORDER);
    m_skinCancel.SetSecondaryLook();
    m_skinCancel.Attach(m_btnCancel.m_hWnd, m_hWnd);
    m_btnCancel.SetWindowText(PeText(L"0120").c_str());
    ::SendDlgItemMessageW(m_hWnd, IDC_PE_RESTART_BAR, PBM_SETRANGE32, 0, 100);

    m_dwStart = ::GetTickCount();
    SetDlgItemText(IDC_PE_RESTART_NOTE, PeText(L"1340").c_str());
    SetDlgItemText(IDC_PE_RESTART_PERCENT, (PeText(L"0264") + L" 0%").c_str());
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PE_RESTART_HIDDEN), SW_HIDE);
    SetWindowText(strTitle.c_str());
    ::SendDlgItemMessageW(m_hWnd, IDC_PE_RESTART_INFO, STM_SETICON,
                          reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_INFORMATION)), 0);
    if (m_tip.Create(this)) {
        const std::wstring strTip = PeText(L"1341");
        m_tip.AddTool(GetDlgItem(IDC_PE_RESTART_INFO), strTip.c_str());
    }

    // A fresh record for this run; the worker keeps its own reference.
    m_pProgress->nNotifyTarget = reinterpret_cast<uintptr_t>(m_hWnd);
    m_pProgress->pfnNotify = PostState;
    if (m_strProgramFolder.empty()) {
        m_strProgramFolder = ProgramFolder();
        // The 64-bit copy of the program must start with the same settings.
        CopyConfigToX64Dir();
    }
    if (m_strMarker.empty())
        m_strMarker = WindowsDriveMarker();
    const std::wstring strImage = m_strProgramFolder + L"\\" + PE_IMAGE_FILE;
    if (!PlatPathExists(strImage)) {
        int nIdle = 0;
        if (!g_bPreparing.compare_exchange_strong(nIdle, 1))
            m_pProgress->nState = PeRestart_Preparing;
        else if (!PlatStartDetachedThread([p = m_pProgress, strImage] { PrepareImage(p, strImage); })) {
            g_bPreparing = 0;
            m_pProgress->nState = PeRestart_Failed;
        }
    } else if (!PlatStartDetachedThread(
                   [p = m_pProgress, pCfg = std::shared_ptr<IBootQuickCfg>(MakeCfg()), strMarker = m_strMarker] {
                       if (pCfg)
                           PeBootOptionThread(p.get(), pCfg.get(), strMarker);
                       else
                           p->nState = PeRestart_Failed;
                   })) {
        m_pProgress->nState = PeRestart_Failed;
    }
    SetTimer(kTimerId, m_nTickMs);
    return TRUE;
}

LRESULT CPeRestartModDlg::OnWorkerState(WPARAM, LPARAM)
{
    Step();
    return 0;
}

void CPeRestartModDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kTimerId)
        Step();
}

void CPeRestartModDlg::Step()
{
    if (m_bEnded)
        return;
    const uim::PeRestartTick t = uim::PeRestartTimerStep(m_pProgress->nState.load(), m_pProgress->nPreparePercent.load(),
                                                         ::GetTickCount() - m_dwStart, m_nLimitMs, m_bAsking);
    if (t.bMoveBar)
        ::SendDlgItemMessageW(m_hWnd, IDC_PE_RESTART_BAR, PBM_SETPOS, static_cast<WPARAM>(t.nPercent), 0);
    SetDlgItemText(IDC_PE_RESTART_PERCENT, (PeText(L"0264") + L" " + std::to_wstring(t.nPercent) + L"%").c_str());
    if (t.nEnd != uim::kPeRestartNoEnd) {
        m_bEnded = true;
        KillTimer(kTimerId);
        m_pProgress->nNotifyTarget = 0;
        EndDialog(t.nEnd);
    }
}

void CPeRestartModDlg::OnClose() { OnBnClickedCancel(); }

void CPeRestartModDlg::OnBnClickedCancel()
{
    if (m_bEnded || m_bAsking)
        return;
    m_bAsking = true;
    const int nAnswer = ::MessageBoxW(m_hWnd, PeText(L"1343").c_str(), PeText(L"1609").c_str(), MB_OKCANCEL);
    m_bAsking = false;
    if (nAnswer != IDOK) {
        Step();
        return;
    }
    // When the worker has already finished, its work is taken back here.
    if (!PeRestartRequestCancel(m_pProgress.get())) {
        if (std::unique_ptr<IBootQuickCfg> pCfg = MakeCfg())
            PeRestartTakeBack(pCfg.get(), m_strMarker);
    }
    m_bEnded = true;
    KillTimer(kTimerId);
    m_pProgress->nNotifyTarget = 0;
    EndDialog(uim::kPeRestartCancelled);
}

void CPeRestartModDlg::OnCaptionButtonClick(int nId)
{
    if (nId == EUI::IDB_CAPTION_HELP)
        ShowHelpPage("rebootmode.html");
}

void CPeRestartModDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(0, 0, rc.Width(), rc.Height(), RGB(255, 255, 255));
}

HBRUSH CPeRestartModDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hbr = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hbr;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

// ---- the choice of restart mode ----

IMPLEMENT_DYNAMIC(CRestartOkDlg, CDialog)

BEGIN_MESSAGE_MAP(CRestartOkDlg, CDialog)
    ON_BN_CLICKED(IDC_RESTART_OK_PE, OnBnClickedMode)
    ON_BN_CLICKED(IDC_RESTART_OK_PREOS, OnBnClickedMode)
    ON_BN_CLICKED(IDC_RESTART_OK_BACK, OnBnClickedBack)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CRestartOkDlg::CRestartOkDlg(CWnd* pParent) : CDialog(IDD_RESTART_OK_DLG, pParent)
{
    m_brBack.CreateSolidBrush(RGB(255, 255, 255));
}

BOOL CRestartOkDlg::PreTranslateMessage(MSG* pMsg)
{
    if (m_tip.m_hWnd)
        m_tip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CRestartOkDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_btnOk.SubclassDlgItem(IDOK, this);
    m_btnCancel.SubclassDlgItem(IDCANCEL, this);
    m_btnBack.SubclassDlgItem(IDC_RESTART_OK_BACK, this);
    SetDlgItemText(IDC_RESTART_OK_QUESTION, L"Please choose a Restart Mode to perform the operation ? ");
    DWORD dwMajor = m_dwMajorVersion;
    if (!dwMajor) {
        PlatOsVersion v = {};
        dwMajor = PlatGetOsEnv()->GetVersionEx(&v, false) ? v.dwMajor : 6;
    }
    if (dwMajor < 6 || !m_bAllowPe) {
        ::CheckDlgButton(m_hWnd, IDC_RESTART_OK_PE, BST_UNCHECKED);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_RESTART_OK_PE), FALSE);
        m_nMode = 1;
    }
    ::CheckRadioButton(m_hWnd, IDC_RESTART_OK_PE, IDC_RESTART_OK_PREOS,
                       m_nMode == 1 ? IDC_RESTART_OK_PREOS : IDC_RESTART_OK_PE);
    if (m_bDisableBack)
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_RESTART_OK_BACK), FALSE);
    SetDlgItemText(IDC_RESTART_OK_TEXT, m_strText.c_str());
    const HICON hInfo = ::LoadIconW(nullptr, IDI_INFORMATION);
    static const struct {
        int nId;
        const wchar_t* pszTip;
    } kTips[] = {
        {IDC_RESTART_OK_PE_TIP, L"Reboot into Windows PE to perform the operation (Recommended)"},
        {IDC_RESTART_OK_PREOS_TIP, L"Reboot into PreOS Mode perform the operation"},
        {IDC_RESTART_OK_HINT_TIP, L"If you encounter errors with PE Mode when executing the operation, please choose "
                                  L"PreOS Mode to retry, and vice versa."},
    };
    const bool bTip = m_tip.Create(this) != FALSE;
    for (const auto& t : kTips) {
        ::SendDlgItemMessageW(m_hWnd, t.nId, STM_SETICON, reinterpret_cast<WPARAM>(hInfo), 0);
        if (bTip)
            m_tip.AddTool(GetDlgItem(t.nId), t.pszTip);
    }
    CenterWindow();
    return TRUE;
}

void CRestartOkDlg::OnBnClickedMode()
{
    m_nMode = ::IsDlgButtonChecked(m_hWnd, IDC_RESTART_OK_PREOS) == BST_CHECKED ? 1 : 0;
}

void CRestartOkDlg::OnOK()
{
    OnBnClickedMode();
    EndDialog(IDOK);
}

void CRestartOkDlg::OnBnClickedBack() { EndDialog(kBack); }

void CRestartOkDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    const int nBand = ::MulDiv(50, ::GetDeviceCaps(dc.m_hDC, LOGPIXELSY), 96);
    dc.FillSolidRect(0, rc.bottom - nBand, rc.Width(), nBand, RGB(255, 255, 255));
}

HBRUSH CRestartOkDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hbr = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brBack.m_hObject)))
        return hbr;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
