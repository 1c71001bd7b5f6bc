#include "ui/apply/reloaddlg.h"

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "services/accessor.h"
#include "ui/apply/progressdlg.h"
#include "ui/apply/uimarshal.h"
#include "ui/skin/drawhelp.h"

IMPLEMENT_DYNAMIC(CReloadDlg, CDialog)

BEGIN_MESSAGE_MAP(CReloadDlg, CDialog)
    ON_MESSAGE(kMsgReloadDone, OnReloadDone)
    ON_MESSAGE(kMsgLoadNotice, OnDiskLoadNotice)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kReloadBlue = 0xB36B0D;

std::wstring ReloadText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

} // namespace

CReloadDlg::CReloadDlg(CWnd* pParent) : CDialog(IDD_RELOAD_DLG, pParent) {}

CReloadDlg::~CReloadDlg()
{
    WaitWorker();
}

BOOL CReloadDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetupDialogSkin(m_hWnd, ReloadText(L"0089").c_str(), false);
    SetWindowText(ReloadText(L"0282").c_str());
    CenterWindow();
    ::SetForegroundWindow(m_hWnd);
    if (!m_pManager)
        m_pManager = GetManager();
    if (!m_pOperation)
        m_pOperation = GetOperation();
    m_hThread = ::CreateThread(nullptr, 0, ReloadDisksThread, this, 0, nullptr);
    if (!m_hThread)
        PostMessage(kMsgReloadDone, 0, 0);
    SetTimer(kReloadTimer, 100);
    m_nMarqueePos = 0;
    return TRUE;
}

DWORD WINAPI CReloadDlg::ReloadDisksThread(LPVOID pParam)
{
    CReloadDlg* pDlg = static_cast<CReloadDlg*>(pParam);
    const HWND hDlg = pDlg->m_hWnd;
    IManager* pMgr = pDlg->m_pManager;
    if (pMgr) {
        pMgr->SetCallback(ManagerScanNotify, hDlg);
        pMgr->InitManager();
        // Later readers of the disks must not reach this window.
        pMgr->SetCallback(nullptr, nullptr);
        if (pDlg->m_pOperation)
            pDlg->m_pOperation->Init(pMgr);
    }
    g_bDisksBusy = 0;
    ::PostMessageW(hDlg, kMsgReloadDone, 0, 0);
    return 0;
}

LRESULT CReloadDlg::OnDiskLoadNotice(WPARAM wParam, LPARAM)
{
    const LoadNotice* pNotice = reinterpret_cast<const LoadNotice*>(wParam);
    if (!pNotice)
        return 0;
    m_nPartNumber = pNotice->nPartNumber;
    m_nDiskIndex = pNotice->nDiskIndex;
    m_chLetter = pNotice->chLetter;
    m_bHaveNotice = 1;
    Invalidate(TRUE);
    return 0;
}

LRESULT CReloadDlg::OnReloadDone(WPARAM, LPARAM)
{
    if (m_bDone)
        return 0;
    m_bDone = true;
    KillTimer(kReloadTimer);
    EndDialog(0);
    if (m_pManager && !m_pManager->GetLast())
        ::MessageBoxW(m_hWnd, ReloadText(L"0284").c_str(), ReloadText(L"1609").c_str(), MB_OK);
    return 0;
}

void CReloadDlg::OnOK()
{
}

void CReloadDlg::OnCancel()
{
    // The close box ends the window early; leaving it waits for the worker.
    KillTimer(kReloadTimer);
    CDialog::OnCancel();
}

BOOL CReloadDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

void CReloadDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kReloadTimer) {
        m_nMarqueePos += 10;
        Invalidate(TRUE);
    }
    CDialog::OnTimer(nIDEvent);
}

BOOL CReloadDlg::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CReloadDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, RGB(255, 255, 255));
    const wchar_t szLetter[2] = {m_chLetter, 0};
    const std::wstring strText =
        m_bHaveNotice ? FormatCheckedKey(L"0719", "sdd", L"Reading partition %s: (%d) of disk %d", szLetter,
                                         m_nPartNumber + 1, m_nDiskIndex)
                      : ReloadText(L"0283");
    RECT rcText = {50, rc.top, rc.right - 30, 40};
    DrawLangText(&dc, &rcText, RGB(0, 0, 0), CString(strText.c_str()), 0, FALSE, DT_VCENTER | DT_SINGLELINE);
    const RECT rcBar = {50, 36, rc.right - 50, 51};
    dc.FillSolidRect(&rcBar, RGB(255, 255, 255));
    HBRUSH hFrame = ::CreateSolidBrush(kReloadBlue);
    ::FrameRect(dc.m_hDC, &rcBar, hFrame);
    ::DeleteObject(hFrame);
    RECT rcBlock = {50 + m_nMarqueePos + 2, 38, 50 + m_nMarqueePos + 22, 49};
    if (rcBlock.right > rcBar.right - 2) {
        rcBlock.right = rcBar.right - 2;
        m_nMarqueePos = 0;
    }
    if (rcBlock.right > rcBlock.left)
        dc.FillSolidRect(&rcBlock, kReloadBlue);
}

void CReloadDlg::WaitWorker()
{
    if (!m_hThread)
        return;
    WaitThreadPumping(m_hThread);
    ::CloseHandle(m_hThread);
    m_hThread = nullptr;
}

void CReloadDlg::OnDestroy()
{
    WaitWorker();
    CDialog::OnDestroy();
}
