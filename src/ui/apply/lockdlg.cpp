#include "ui/apply/lockdlg.h"

#include <commctrl.h>

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/winsvc/vol.h"
#include "services/weblink.h"
#include "ui/apply/uimarshal.h"

namespace {

constexpr int kLockBarRange = 1000;
constexpr COLORREF kLockBarBack = RGB(0xF0, 0xEF, 0xF5);  // colour value 0xF5EFF0

// Shows each record on the dialog while the worker walks the queue; the
// dialog's controls belong to the user-interface thread, so the texts go
// there as messages.
class CLockDlgSink : public ILockPassSink {
public:
    explicit CLockDlgSink(HWND hDlg) : m_hDlg(hDlg) {}
    void OnRecord(int32_t nIndex, int32_t nCount, bool bWholeDisk, int32_t nDisk, wchar_t chLetter) override
    {
        const std::wstring str =
            bWholeDisk ? FormatCheckedKey(L"0232", "d", L"Locking disk %d...", nDisk + 1)
                       : FormatCheckedKey(L"0233", "c", L"Locking volume %c:...", chLetter);
        ::SendMessageW(::GetDlgItem(m_hDlg, IDC_LOCK_STATUS), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(str.c_str()));
        const int nStep = nCount > 0 ? kLockBarRange / nCount : kLockBarRange;
        ::SendMessageW(::GetDlgItem(m_hDlg, IDC_LOCK_PROGRESS), PBM_SETPOS, (nIndex + 1) * nStep, 0);
    }

private:
    HWND m_hDlg;
};

} // namespace

IMPLEMENT_DYNAMIC(CLockDlg, CDialog)

BEGIN_MESSAGE_MAP(CLockDlg, CDialog)
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_WM_CTLCOLOR()
    ON_COMMAND(IDC_LOCK_HELP, OnHelpPage)
    ON_MESSAGE(WM_LOCK_PASS_DONE, OnPassDone)
END_MESSAGE_MAP()

CLockDlg::CLockDlg(IOperation* pOpt, IManager* pMgr, std::vector<int32_t>* pFailed, CWnd* pParent)
    : CDialog(IDD_LOCK_DLG, pParent), m_pOpt(pOpt), m_pMgr(pMgr), m_pFailed(pFailed)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&icc);
    m_brushBack.CreateSolidBrush(RGB(255, 255, 255));
}

CLockDlg::~CLockDlg()
{
    StopWorker();
}

BOOL CLockDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ILang* pLang = GetObjectLang();
    SetWindowText(pLang->GetString(L"0231").c_str());
    m_btnCancel.SubclassDlgItem(IDCANCEL, this);
    m_btnHelp.SubclassDlgItem(IDC_LOCK_HELP, this);
    m_btnCancel.SetWindowText(pLang->GetString(L"0120").c_str());
    m_btnHelp.SetWindowText(pLang->GetString(L"0121").c_str());
    HWND hBar = ::GetDlgItem(m_hWnd, IDC_LOCK_PROGRESS);
    ::SendMessageW(hBar, PBM_SETRANGE32, 0, kLockBarRange);
    ::SendMessageW(hBar, PBM_SETBKCOLOR, 0, kLockBarBack);
    RECT rc;
    ::GetWindowRect(hBar, &rc);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    ::MoveWindow(hBar, rc.left, rc.top, rc.right - rc.left, 12, FALSE);
    m_btnCancel.ShowWindow(SW_HIDE);
    m_btnHelp.ShowWindow(SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_LOCK_NOTE), SW_HIDE);
    m_nTicks = 0;
    if (m_pFailed)
        m_pFailed->clear();
    m_env = CurrentLockPassEnv(m_pMgr);
    if (!m_pOpt || m_pOpt->GetCount() <= 0) {
        PostMessage(WM_LOCK_PASS_DONE, 0, 0);
        return TRUE;
    }
    SetTimer(kLockTimerId, 1000);
    m_hWorker = ::CreateThread(nullptr, 0, LockVolumesThread, this, 0, nullptr);
    if (!m_hWorker)
        PostMessage(WM_LOCK_PASS_DONE, 0, 0);
    return TRUE;
}

DWORD WINAPI CLockDlg::LockVolumesThread(LPVOID pParam)
{
    CLockDlg* pDlg = static_cast<CLockDlg*>(pParam);
    CLockDlgSink sink(pDlg->m_hWnd);
    std::vector<int32_t> vecFailed;
    RunLockPass(pDlg->m_pOpt, pDlg->m_env, vecFailed, &sink, &pDlg->m_cancel);
    if (pDlg->m_pFailed)
        *pDlg->m_pFailed = vecFailed;
    if (::IsWindow(pDlg->m_hWnd))
        ::PostMessageW(pDlg->m_hWnd, WM_LOCK_PASS_DONE, 0, 0);
    return 0;
}

void CLockDlg::StopWorker()
{
    if (!m_hWorker)
        return;
    m_cancel = true;
    WaitThreadPumping(m_hWorker);
    ::CloseHandle(m_hWorker);
    m_hWorker = nullptr;
}

void CLockDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kLockTimerId) {
        CDialog::OnTimer(nIDEvent);
        return;
    }
    ++m_nTicks;
    if (m_nTicks < m_nSlowSeconds)
        return;
    m_btnCancel.ShowWindow(SW_SHOW);
    m_btnHelp.ShowWindow(SW_SHOW);
    HWND hNote = ::GetDlgItem(m_hWnd, IDC_LOCK_NOTE);
    ::SetWindowTextW(hNote, GetObjectLang()->GetString(L"0234").c_str());
    ::ShowWindow(hNote, SW_SHOW);
}

void CLockDlg::OnOK()
{
}

void CLockDlg::OnCancel()
{
    // Only the Cancel button, shown once locking is slow, gives up; the
    // worker stops before its next lock and lists every position.
    if (m_bEnded || !::IsWindowVisible(m_btnCancel.m_hWnd) || !::IsWindowEnabled(m_btnCancel.m_hWnd))
        return;
    m_nTicks = 0;
    m_btnCancel.EnableWindow(FALSE);
    StopWorker();
    KillTimer(kLockTimerId);
    PostMessage(WM_LOCK_PASS_DONE, 0, 0);
}

BOOL CLockDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

LRESULT CLockDlg::OnPassDone(WPARAM, LPARAM)
{
    if (m_bEnded)
        return 0;
    m_bEnded = true;
    KillTimer(kLockTimerId);
    m_nTicks = 0;
    StopWorker();
    EndDialog(0);
    return 0;
}

void CLockDlg::OnDestroy()
{
    StopWorker();
    CDialog::OnDestroy();
}

void CLockDlg::OnHelpPage()
{
    ShowHelpPage("faq.html");
}

HBRUSH CLockDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brushBack.m_hObject);
    }
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

// ---- one volume ----

IMPLEMENT_DYNAMIC(CLockDriveDlg, CDialog)

BEGIN_MESSAGE_MAP(CLockDriveDlg, CDialog)
    ON_WM_DESTROY()
    ON_WM_CTLCOLOR()
    ON_MESSAGE(WM_LOCK_DRIVE_DONE, OnTestDone)
END_MESSAGE_MAP()

CLockDriveDlg::CLockDriveDlg(CWnd* pParent) : CDialog(IDD_LOCK_DRIVE_DLG, pParent)
{
    m_brushBack.CreateSolidBrush(RGB(255, 255, 255));
}

CLockDriveDlg::~CLockDriveDlg()
{
    WaitWorker();
}

BOOL CLockDriveDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(GetObjectLang()->GetString(L"0231").c_str());
    wchar_t chLetter = L'*';
    if (!GetObjectVol()->GetDriveLetter(&chLetter, static_cast<uint32_t>(m_nDisk), m_nStartSector) || !chLetter)
        chLetter = L'*';
    SetDlgItemText(IDC_LOCK_STATUS, FormatCheckedKey(L"0233", "c", L"Locking volume %c:...", chLetter).c_str());
    m_bLocked = 0;
    m_hWorker = ::CreateThread(nullptr, 0, LockDriveThread, this, 0, nullptr);
    if (!m_hWorker)
        PostMessage(WM_LOCK_DRIVE_DONE, 0, 0);
    return TRUE;
}

DWORD WINAPI CLockDriveDlg::LockDriveThread(LPVOID pParam)
{
    CLockDriveDlg* pDlg = static_cast<CLockDriveDlg*>(pParam);
    HANDLE hLock = INVALID_HANDLE_VALUE;
    IVol* pVol = GetObjectVol();
    if (pVol->LockVolume(&hLock, static_cast<uint32_t>(pDlg->m_nDisk), pDlg->m_nStartSector)) {
        // Only whether it can be locked is asked: the lock goes again at once.
        pDlg->m_bLocked = 1;
        pVol->ReleaseLock(hLock);
    } else {
        pDlg->m_bLocked = 0;
    }
    if (::IsWindow(pDlg->m_hWnd))
        ::PostMessageW(pDlg->m_hWnd, WM_LOCK_DRIVE_DONE, 0, 0);
    return 0;
}

void CLockDriveDlg::WaitWorker()
{
    if (!m_hWorker)
        return;
    WaitThreadPumping(m_hWorker);
    ::CloseHandle(m_hWorker);
    m_hWorker = nullptr;
}

BOOL CLockDriveDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

LRESULT CLockDriveDlg::OnTestDone(WPARAM, LPARAM)
{
    if (m_bEnded)
        return 0;
    m_bEnded = true;
    WaitWorker();
    EndDialog(0);
    return 0;
}

void CLockDriveDlg::OnDestroy()
{
    WaitWorker();
    CDialog::OnDestroy();
}

HBRUSH CLockDriveDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brushBack.m_hObject);
    }
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
