#include "ui/update/checknewwin.h"

#include <algorithm>
#include <vector>

#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "engine/report/usage.h"
#include "platform/detached.h"
#include "platform/sysinfo.h"
#include "services/appcfg.h"
#include "services/gadata.h"
#include "services/weblink.h"
#include "services/win11check.h"
#include "uimodel/htmlpage.h"
#include "uimodel/maincmds.h"

namespace {

constexpr UINT_PTR kTimerWin11Results = 1;

// A usage event of the readiness window (sent only with the user's consent).
void SendWin11Event(const char* pszFeature)
{
    UsageEvent ev;
    ev.strGroup = "tool";
    ev.strFeature = pszFeature;
    ev.strValue = "1";
    DeliverUsageEvent(ev);
}

} // namespace

IMPLEMENT_DYNAMIC(CCheckNewWinVersion, CDialog)

CExplorer_check_new_win::CExplorer_check_new_win() : m_pOccManager(new CCustomOccManager(true))
{
    AfxEnableControlContainer(m_pOccManager);
}

CExplorer_check_new_win::~CExplorer_check_new_win()
{
    DestroyView();
    AfxEnableControlContainer(nullptr);
    delete m_pOccManager;
}

BEGIN_MESSAGE_MAP(CCheckNewWinVersion, CDialog)
    ON_MESSAGE(MsgBeginWin11Check, OnBeginCheck)
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_WM_SIZE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CCheckNewWinVersion::CCheckNewWinVersion(int bOpenedAutomatically)
    : CDialog(IDD_CHECK_NEW_WIN, nullptr), m_bOpenedAutomatically(bOpenedAutomatically)
{
}

CCheckNewWinVersion::~CCheckNewWinVersion()
{
    AbandonWorker();
}

std::wstring CCheckNewWinVersion::PagesFolder()
{
    return PlatGetModuleFolderW() + L"\\html\\Win11";
}

BOOL CCheckNewWinVersion::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);

    const std::wstring strTitle = GetObjectLang()->GetString(L"3161");
    SetupDialogSkin(m_hWnd, strTitle.c_str(), false);
    SetWindowText(strTitle.c_str());

    // 705 x 700 at 96 DPI, never larger than the screen's work area.
    RECT rcWork = {0, 0, 1024, 768};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
    const int cx = std::min<int>(Scaled(705), rcWork.right - rcWork.left);
    const int cy = std::min<int>(Scaled(700), rcWork.bottom - rcWork.top);
    SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOZORDER);

    // The page bridge acts for this window and the main window until it goes.
    CWnd* pMain = AfxGetMainWnd();
    SetWin11BridgeWindows(m_hWnd, pMain ? pMain->m_hWnd : nullptr);
    RECT rc = {0, 0, 10, 10};
    m_browser.SetNavigateHook([this](const std::wstring& strHref) { return OnLink(strHref); });
    m_browser.CreateView(WS_CHILD | WS_VISIBLE, rc, this, IDC_WIN11_BROWSER);
    PlaceBrowser();
    CenterWindow();
    // Centred over a smaller main window, a tall window would start above
    // the screen, its caption out of reach: it stays inside the work area.
    RECT rcWnd;
    GetWindowRect(&rcWnd);
    const int x = std::max<int>(rcWork.left, std::min<int>(rcWnd.left, rcWork.right - cx));
    const int y = std::max<int>(rcWork.top, std::min<int>(rcWnd.top, rcWork.bottom - cy));
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);

    m_strLang = uim::Win11PageLanguage([](const wchar_t* pszCode) { return IsLanguage(pszCode) != FALSE; });
    SendWin11Event("show-win11");
    ShowPage(uim::Win11Page::Before, L"");
    return TRUE;
}

void CCheckNewWinVersion::PlaceBrowser()
{
    if (!m_browser.GetSafeHwnd())
        return;
    // The whole client area: the skin's caption band lies outside it.
    CRect rc;
    GetClientRect(&rc);
    m_browser.MoveView(rc);
}

void CCheckNewWinVersion::OnSize(UINT, int, int)
{
    PlaceBrowser();
}

void CCheckNewWinVersion::ShowPage(uim::Win11Page page, const std::wstring& strQuery)
{
    const std::wstring strAddress = uim::Win11PageAddress(PlatGetModuleFolderW(), page, m_strLang, strQuery);
    if (!m_browser.Navigate(strAddress))
        GetObjectLog()->Write("%s: page not found: %ls", ZX_LOC, strAddress.c_str());
}

bool CCheckNewWinVersion::OnLink(const std::wstring& strHref)
{
    // A page of the readiness pages' own folder is shown here.
    const std::wstring strPath = CWebBrowserCtrl::PathOfFileUrl(strHref);
    const uim::Win11Link link = uim::DecideWin11Link(strPath, PagesFolder(), m_bOsFinding);
    if (link.action == uim::Win11LinkAction::ShowPage || uim::IsPathInFolder(strPath, PagesFolder()))
        return false;
    // Everything else is the page's call to the program, as a script makes it.
    IDispatch* pBridge = GetPageBridge();
    LPOLESTR pszName = const_cast<LPOLESTR>(L"CB_OpenURL");
    DISPID id = DISPID_UNKNOWN;
    if (SUCCEEDED(pBridge->GetIDsOfNames(IID_NULL, &pszName, 1, LOCALE_USER_DEFAULT, &id))) {
        VARIANT arg;
        ::VariantInit(&arg);
        arg.vt = VT_BSTR;
        arg.bstrVal = ::SysAllocString(strHref.c_str());
        DISPPARAMS params = {&arg, nullptr, 1, 0};
        pBridge->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        ::VariantClear(&arg);
    }
    return true;
}

void CCheckNewWinVersion::OnDestroy()
{
    // Once gone, no page call reaches this window or hands work to the main window.
    if (GetWin11CheckWindow() == m_hWnd)
        SetWin11BridgeWindows(nullptr, nullptr);
    m_browser.DestroyView();
    CDialog::OnDestroy();
}

LRESULT CCheckNewWinVersion::OnBeginCheck(WPARAM, LPARAM)
{
    // One check at a time: a second request while the tool runs waits for the first.
    if (m_bWorker)
        return 0;
    m_pResult = std::make_shared<CheckResult>();
    std::shared_ptr<CheckResult> pResult = m_pResult;
    m_bWorker = true;
    const bool bStarted = PlatStartDetachedThread([pResult] {
        std::vector<uint8_t> record;
        if (!RunWin11Check(&record))
            GetObjectLog()->Write("%s: check win11 failed! %u", ZX_LOC, static_cast<unsigned>(::GetLastError()));
        const uim::Win11Findings findings = uim::ReadWin11Report(record.data(), record.size());
        {
            std::lock_guard<std::mutex> lock(pResult->mutex);
            pResult->findings = findings;
        }
        pResult->bFinished = true;
        SendWin11Event("checl-win11");
    });
    if (!bStarted) {
        // Shown as a check whose tool did not run: no findings.
        GetObjectLog()->Write("%s: the Windows 11 check's thread did not start.", ZX_LOC);
        pResult->findings = uim::ReadWin11Report(nullptr, 0);
        pResult->bFinished = true;
    }
    SetTimer(kTimerWin11Results, 2000, nullptr);
    ShowPage(uim::Win11Page::Checking, L"");
    m_browser.Refresh();
    return 0;
}

void CCheckNewWinVersion::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kTimerWin11Results || !m_pResult || !m_pResult->bFinished)
        return;
    KillTimer(kTimerWin11Results);
    m_bWorker = false;
    uim::Win11Findings findings;
    {
        std::lock_guard<std::mutex> lock(m_pResult->mutex);
        findings = m_pResult->findings;
    }
    m_pResult.reset();
    m_bOsFinding = findings.bOs;
    // The results page offers the conversion only when the system disk needs it.
    SetWin11ConversionAsked(findings.bOs);
    ShowPage(uim::Win11Page::Results, findings.strQuery);
}

void CCheckNewWinVersion::AbandonWorker()
{
    // The tool has no time limit: the window does not wait for it (the
    // worker holds its own share of the result).
    m_bWorker = false;
    m_pResult.reset();
    if (m_hWnd)
        KillTimer(kTimerWin11Results);
}

void CCheckNewWinVersion::OnClose()
{
    AbandonWorker();
    OnCancel();
}

void CCheckNewWinVersion::OnCancel()
{
    AbandonWorker();
    CDialog::OnCancel();
}

BOOL CCheckNewWinVersion::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_CONTROL)
        return FALSE;
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) {
        OnClose();
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}
