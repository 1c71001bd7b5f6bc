#include "ui/update/addlg.h"

#include <atomic>

#include "engine/lang/translang.h"
#include "platform/profile.h"
#include "services/appcfg.h"
#include "uimodel/updnotice.h"

IMPLEMENT_DYNAMIC(CAdDlg, CDialog)

BEGIN_MESSAGE_MAP(CAdDlg, CDialog)
    ON_BN_CLICKED(IDC_NEWS_DONT_SHOW, OnDontShowAgain)
    ON_WM_TIMER()
    ON_WM_SIZE()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

std::atomic<int> g_nNewsWindows{0};

} // namespace

CAdDlg::CAdDlg() : CDialog(IDD_NEWS, nullptr)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    g_nNewsWindows++;
}

CAdDlg::~CAdDlg()
{
    g_nNewsWindows--;
}

int CAdDlg::Alive()
{
    return g_nNewsWindows;
}

CAdDlg* CAdDlg::Open()
{
    auto* pDlg = new CAdDlg;
    if (!pDlg->Create(IDD_NEWS, nullptr)) {
        delete pDlg;
        return nullptr;
    }
    pDlg->m_bOwnsItself = true;
    return pDlg;
}

void CAdDlg::DoDataExchange(CDataExchange*) {}

BOOL CAdDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(GetObjectLang()->GetString(L"0144").c_str());
    SetDlgItemText(IDC_NEWS_DONT_SHOW, GetObjectLang()->GetString(L"0749").c_str());
    if (PlatProfileGetInt(BesideProgram(L"upgrade.ini"), L"ZX", L"FORCEPOPUPMESSAGE", 0) != 0)
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_NEWS_DONT_SHOW), SW_HIDE);
    // The page over the client area, the box in a band below it.
    CRect rc;
    GetClientRect(&rc);
    HDC hdc = ::GetDC(m_hWnd);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    const int nBand = ::MulDiv(28, nDpi, 96);
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_HTML_PLACEHOLDER), nullptr, 0, 0, rc.Width(), rc.Height() - nBand,
                   SWP_NOZORDER);
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_NEWS_DONT_SHOW), nullptr, ::MulDiv(8, nDpi, 96),
                   rc.Height() - nBand + ::MulDiv(5, nDpi, 96), rc.Width() - ::MulDiv(16, nDpi, 96),
                   ::MulDiv(18, nDpi, 96), SWP_NOZORDER);
    m_html.CreateFromStatic(this);
    m_html.Navigate(BesideProgram(L"news.html"));
    const int nPopUp = PlatProfileGetInt(BesideProgram(L"cfg.ini"), L"ZX", L"POPUPMESSAGE", 1);
    ::CheckDlgButton(m_hWnd, IDC_NEWS_DONT_SHOW, nPopUp == 0 ? BST_CHECKED : BST_UNCHECKED);
    SetTimer(kTimerPlace, 500);
    return TRUE;
}

void CAdDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kTimerPlace)
        return;
    KillTimer(kTimerPlace);
    CRect rc;
    GetWindowRect(&rc);
    const uim::Pt pt = uim::KeepLowerEdgeOnScreen(
        uim::NewsWindowPlace(::GetSystemMetrics(SM_CXFULLSCREEN), ::GetSystemMetrics(SM_CYFULLSCREEN), m_cxClient,
                             rc.Height()),
        rc.Height(), ::GetSystemMetrics(SM_CYSCREEN));
    SetWindowPos(nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(SW_SHOW);
}

void CAdDlg::OnSize(UINT, int cx, int cy)
{
    m_cxClient = cx;
    m_cyClient = cy;
}

void CAdDlg::OnDontShowAgain()
{
    const UINT nState = ::IsDlgButtonChecked(m_hWnd, IDC_NEWS_DONT_SHOW);
    if (nState != BST_CHECKED && nState != BST_UNCHECKED)
        return;
    PlatProfileWriteString(BesideProgram(L"cfg.ini"), L"ZX", L"POPUPMESSAGE", nState == BST_CHECKED ? L"0" : L"1");
}

HBRUSH CAdDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (nCtlColor != CTLCOLOR_DLG && nCtlColor != CTLCOLOR_STATIC)
        return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(m_brWhite.m_hObject);
}

void CAdDlg::OnOK()
{
    // Enter on the page is no answer: the window has nothing to accept.
}

void CAdDlg::OnCancel()
{
    // Esc and the close box: a window without a modal loop goes by being destroyed.
    DestroyWindow();
}

void CAdDlg::PostNcDestroy()
{
    CDialog::PostNcDestroy();
    if (m_bOwnsItself)
        delete this;
}
