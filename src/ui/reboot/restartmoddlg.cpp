/*
 * Shows a worker's progress by polling: a timer in the window's thread hands the worker's atomic
 * fields to uim::RestartModStep, which returns the percentage, whether to end and the result. The
 * close button only sets a flag for that step and does not stop the worker. The fields are members
 * of the dialog, so the object must outlive the worker, which the caller joins first.
 */
#include "ui/reboot/restartmoddlg.h"

#include <commctrl.h>

#include <string>

#include "engine/lang/translang.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/restartmod.h"

IMPLEMENT_DYNAMIC(CRestartModDlg, CDialog)

BEGIN_MESSAGE_MAP(CRestartModDlg, CDialog)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_RESTART_MOD_CLOSE, OnBnClickedClose)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

// The picture at the top left: the operation dialogs' header picture.
constexpr int kRestartModPicture = 184;

} // namespace

CRestartModDlg::CRestartModDlg() : CDialog(IDD_RESTART_MOD_DLG, nullptr)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

BOOL CRestartModDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_btnClose.SubclassDlgItem(IDC_RESTART_MOD_CLOSE, this);
    m_btnClose.SetWindowText(GetObjectLang()->GetString(L"0120").c_str());
    SetWindowText(GetObjectLang()->GetString(L"1639").c_str());
    ::SendDlgItemMessageW(m_hWnd, IDC_RESTART_MOD_BAR, PBM_SETRANGE32, 0, 100);
    SetDlgItemText(IDC_RESTART_MOD_PERCENT, L"0%");
    CenterWindow();
    // Started once the bar is set up. A worker that has already finished is not missed, because
    // its state stays in the fields until the first tick.
    SetTimer(kTimerId, kTimerMs);
    return TRUE;
}

void CRestartModDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kTimerId)
        return;
    const uim::RestartModTick t =
        uim::RestartModStep(m_nState.load(), m_nDone.load(), m_nTotal.load(), m_bCloseRequested.load() != 0,
                            m_bError.load() != 0);
    if (t.bShow) {
        ::SendDlgItemMessageW(m_hWnd, IDC_RESTART_MOD_BAR, PBM_SETPOS, static_cast<WPARAM>(t.nPercent), 0);
        SetDlgItemText(IDC_RESTART_MOD_PERCENT, (std::to_wstring(t.nPercent) + L"%").c_str());
    }
    if (t.bEnd) {
        // Stopped before the end, so no later tick can end the dialog again. The bar is filled
        // after a failure too; only the result tells the two apart.
        KillTimer(kTimerId);
        ::SendDlgItemMessageW(m_hWnd, IDC_RESTART_MOD_BAR, PBM_SETPOS, 100, 0);
        EndDialog(t.nResult);
    }
}

void CRestartModDlg::OnBnClickedClose()
{
    // Set before the message box, whose own loop keeps delivering timer ticks while it is open.
    m_bCloseRequested = 1;
    ::MessageBoxW(m_hWnd, L"The program is working, please wait until it's closed properly.",
                  GetObjectLang()->GetString(L"1609").c_str(), MB_OK);
}

void CRestartModDlg::OnPaint()
{
    // Needed even when there is no picture: without it the area stays invalid and WM_PAINT keeps
    // coming.
    CPaintDC dc(this);
    HBITMAP hPicture = static_cast<HBITMAP>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kRestartModPicture), IMAGE_BITMAP, 0, 0, 0));
    if (!hPicture)
        return;
    BITMAP bm = {};
    ::GetObjectW(hPicture, sizeof(bm), &bm);
    HDC hMem = ::CreateCompatibleDC(dc.m_hDC);
    // The old bitmap must be selected back before the deletes, as a bitmap still selected into a
    // DC cannot be deleted.
    HGDIOBJ hOld = ::SelectObject(hMem, hPicture);
    ::BitBlt(dc.m_hDC, 6, 11, bm.bmWidth, bm.bmHeight, hMem, 0, 0, SRCCOPY);
    ::SelectObject(hMem, hOld);
    ::DeleteDC(hMem);
    ::DeleteObject(hPicture);
}

HBRUSH CRestartModDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hbr = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hbr;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
