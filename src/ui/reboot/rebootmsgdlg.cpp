/*
 * Turns the caller's flags, the system version and the queue into a uim::RebootDlgFlags, lets
 * uim::PlanRebootDialog decide what is shown, enabled and checked, and lays the controls out by
 * that plan. The flags are read once during initialisation, so a caller sets them and the engine
 * before DoModal. OK collects the queue's drive letters and leaves the result to
 * uim::DecideRebootOk. It then prepares the carry-over if asked, reports the mode and closes, in
 * that order, so a failed preparation keeps the window open.
 */
#include "ui/reboot/rebootmsgdlg.h"

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/vol.h"
#include "platform/osenv.h"
#include "services/bootstate.h"
#include "services/envtest.h"
#include "services/gadata.h"
#include "services/weblink.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/rebootmode.h"

IMPLEMENT_DYNAMIC(CRebootMsgDlg, CDialog)

BEGIN_MESSAGE_MAP(CRebootMsgDlg, CDialog)
    ON_BN_CLICKED(IDC_REBOOT_OK, OnBnClickedOk)
    ON_BN_CLICKED(IDC_REBOOT_CANCEL, OnBnClickedCancel)
    ON_BN_CLICKED(IDC_REBOOT_PE, OnBnClickedPe)
    ON_BN_CLICKED(IDC_REBOOT_PREOS, OnBnClickedPreOs)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kRebootLine = RGB(0xE6, 0xEB, 0xF2);   // colour value 0xF2EBE6
constexpr COLORREF kRebootNote = RGB(0x66, 0x66, 0x66);

std::wstring RebootText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

// The drive the program runs from, upper case; 0 when it has none.
wchar_t RebootProgramDrive()
{
    // The buffer starts zeroed, so if the call fails the path is empty, the colon test below does
    // not match and the result is 0.
    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    const wchar_t ch = szPath[0];
    // A network path such as \\server\share has a backslash here instead of a colon and counts as
    // having no drive.
    if (szPath[1] != L':')
        return 0;
    // For d:\tools the offset from 'a' is 3, which gives 'D'; a letter that is already upper case
    // passes unchanged.
    return ch >= L'a' && ch <= L'z' ? static_cast<wchar_t>(ch - L'a' + L'A') : ch;
}

} // namespace

CRebootMsgDlg::CRebootMsgDlg(bool bAllowPe, CWnd* pParent)
    : CDialog(IDD_REBOOT_MSG_DLG, pParent), m_bAllowPe(bAllowPe)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

CRebootMsgDlg::~CRebootMsgDlg()
{
    // The mode buttons only borrow this font through WM_SETFONT, so it stays the dialog's to
    // delete, here after the window is gone. It is null if the dialog was never initialised.
    if (m_hBold)
        ::DeleteObject(m_hBold);
}

IManager* CRebootMsgDlg::Manager() const
{
    // The fallback can give null as well, so callers test the result before they use it.
    return m_pManager ? m_pManager : GetManager();
}

IOperation* CRebootMsgDlg::Operation() const
{
    return m_pOperation ? m_pOperation : GetOperation();
}

// Takes positions in 96 DPI units: at 144 DPI an x of 20 becomes 30 and a width of 560 becomes
// 840. SWP_NOZORDER matters, because a null insert-after handle means HWND_TOP and would otherwise
// change the tab order.
void CRebootMsgDlg::Place(int nId, int x, int y, int cx, int cy)
{
    ::SetWindowPos(::GetDlgItem(m_hWnd, nId), nullptr, Scaled(x), Scaled(y), Scaled(cx), Scaled(cy), SWP_NOZORDER);
}

BOOL CRebootMsgDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    // Must come before the first Scaled call; until then m_nDpi is 96 and nothing is scaled.
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    SetWindowPos(nullptr, 0, 0, Scaled(600), Scaled(360), SWP_NOMOVE | SWP_NOZORDER);
    const std::wstring strTitle = RebootText(L"1639");
    SetupDialogSkin(m_hWnd, strTitle.c_str(), true);
    CenterWindow();

    m_btnOK.SubclassDlgItem(IDC_REBOOT_OK, this);
    m_btnCancel.SubclassDlgItem(IDC_REBOOT_CANCEL, this);
    // Read after the resize, because both buttons are placed from the right and bottom edges. At
    // 96 DPI OK reaches from 97 to 21 pixels off the right edge and Cancel from 193 to 117, which
    // leaves a gap of 20.
    CRect rc;
    GetClientRect(&rc);
    // The buttons keep their 76 x 24 pixels: their skin is drawn for that height.
    const int yButton = rc.Height() - Scaled(40);
    ::SetWindowPos(m_btnOK.m_hWnd, nullptr, rc.Width() - Scaled(97), yButton, 76, 24, SWP_NOZORDER);
    ::SetWindowPos(m_btnCancel.m_hWnd, nullptr, rc.Width() - Scaled(193), yButton, 76, 24, SWP_NOZORDER);
    m_skinOK.SetPrimaryLook();
    m_skinOK.Attach(m_btnOK.m_hWnd, m_hWnd);
    m_skinCancel.SetSecondaryLook();
    m_skinCancel.Attach(m_btnCancel.m_hWnd, m_hWnd);

    uim::RebootDlgFlags f;
    f.bAllowPe = m_bAllowPe;
    f.bRestartOnly = m_bRestartOnly;
    f.bPreOsHidden = m_bPreOsHidden;
    f.bForcePreOs = m_bForcePreOs;
    f.bBootDiskChanged = m_bBootDiskChanged;
    f.bWin10 = IsWin10() != FALSE;
    PlatOsVersion v;
    // Without a version the alignment test is skipped and its flag keeps the initial value.
    if (PlatGetOsEnv() && PlatGetOsEnv()->GetVersionEx(&v, false)) {
        IManager* pManager = Manager();
        f.bAlignOnBootDisk = uim::AlignmentNeedsWinPE(Operation(), pManager ? pManager->GetLast() : nullptr,
                                                      v.dwMajor, v.dwMinor, v.dwBuild);
    }
    const uim::RebootDlgState s = uim::PlanRebootDialog(f);
    m_bPreOsAllowed = s.bPreOsAllowed;

    Place(IDC_REBOOT_HEADING, 20, 14, 560, 36);
    SetDlgItemText(IDC_REBOOT_HEADING, RebootText(s.pszHeading).c_str());
    Place(IDC_REBOOT_RETRY, 20, 234, 560, 32);
    HWND hRetry = ::GetDlgItem(m_hWnd, IDC_REBOOT_RETRY);
    ::SetWindowTextW(hRetry, RebootText(L"1333").c_str());
    UIImageInfo box;
    box.nResourceId = EUI::IDB_CHECK_BOX;
    m_skinRetry.SetImage(box);
    m_skinRetry.Attach(hRetry, m_hWnd);
    ::CheckDlgButton(m_hWnd, IDC_REBOOT_RETRY, s.bRetryChecked ? BST_CHECKED : BST_UNCHECKED);
    ::ShowWindow(hRetry, s.bRetryShown ? SW_SHOW : SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_REBOOT_NOTE), SW_HIDE);

    // A negative height asks for the character height without the internal leading; 13 units
    // become 20 pixels at 144 DPI.
    m_hBold = ::CreateFontW(-Scaled(13), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                            CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
    HWND hPe = ::GetDlgItem(m_hWnd, IDC_REBOOT_PE);
    HWND hPreOs = ::GetDlgItem(m_hWnd, IDC_REBOOT_PREOS);
    Place(IDC_REBOOT_PE, 40, 80, 480, 16);
    Place(IDC_REBOOT_PREOS, 40, 148, 480, 16);
    for (HWND h : {hPe, hPreOs})
        ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(m_hBold), TRUE);
    ::SetWindowTextW(hPe, RebootText(L"1657").c_str());
    ::SetWindowTextW(hPreOs, RebootText(L"1658").c_str());
    // The WinPE mode wins if the plan checks both; 0 matches neither id and clears both buttons.
    SetMode(s.bPeChecked ? IDC_REBOOT_PE : s.bPreOsChecked ? IDC_REBOOT_PREOS : 0);
    ::EnableWindow(hPe, s.bPeEnabled);
    ::EnableWindow(hPreOs, s.bPreOsEnabled);
    ::ShowWindow(hPreOs, s.bPreOsShown ? SW_SHOW : SW_HIDE);
    Place(IDC_REBOOT_DESCRIPTION, 56, 100, 480, 40);
    SetDlgItemText(IDC_REBOOT_DESCRIPTION, RebootText(s.pszDescription).c_str());

    SetWindowText(strTitle.c_str());
    m_btnOK.SetWindowText(RebootText(L"0122").c_str());
    m_btnCancel.SetWindowText(RebootText(L"0120").c_str());
    ::EnableWindow(m_btnOK.m_hWnd, s.bOkEnabled);
    // A disabled window cannot take the keyboard, so the focus goes to Cancel when OK is disabled.
    if (s.bOkEnabled)
        m_btnOK.SetFocus();
    else
        m_btnCancel.SetFocus();
    // FALSE tells the dialog manager that the focus is already set; with TRUE it would move it to
    // the first control.
    return FALSE;
}

// Replaces the base version, which would close with IDOK at once and skip the preparation done in
// OnBnClickedOk.
void CRebootMsgDlg::OnOK()
{
    // Enter acts as the OK button while that is enabled.
    if (::IsWindowEnabled(m_btnOK.m_hWnd))
        OnBnClickedOk();
}

void CRebootMsgDlg::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CRebootMsgDlg::OnBnClickedCancel()
{
    EndDialog(0);
}

// The two mode buttons are not neighbours in the template (the WinPE
// description lies between them), so the system's own grouping of automatic
// radio buttons does not reach from one to the other: both are set here.
void CRebootMsgDlg::SetMode(int nId)
{
    ::CheckDlgButton(m_hWnd, IDC_REBOOT_PE, nId == IDC_REBOOT_PE ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, IDC_REBOOT_PREOS, nId == IDC_REBOOT_PREOS ? BST_CHECKED : BST_UNCHECKED);
}

void CRebootMsgDlg::OnBnClickedPe()
{
    if (::IsWindowEnabled(::GetDlgItem(m_hWnd, IDC_REBOOT_PE)))
        SetMode(IDC_REBOOT_PE);
}

void CRebootMsgDlg::OnBnClickedPreOs()
{
    HWND hPreOs = ::GetDlgItem(m_hWnd, IDC_REBOOT_PREOS);
    // Hiding a window does not disable it, so both states are tested before the mode may change.
    if (::IsWindowEnabled(hPreOs) && ::IsWindowVisible(hPreOs))
        SetMode(IDC_REBOOT_PREOS);
}

void CRebootMsgDlg::OnBnClickedOk()
{
    IOperation* pOperation = Operation();
    std::vector<wchar_t> vecLetters;
    const int32_t nCount = pOperation ? pOperation->GetCount() : 0;
    // One letter per queue record, in queue order and with duplicates kept; without a queue the
    // list stays empty.
    for (int32_t i = 0; i < nCount; ++i)
        vecLetters.push_back(pOperation->GetRecordLetter(i));
    // The check state can be read from a hidden box too, so the state set from the plan counts
    // even when the user never saw it.
    const bool bRetry = ::IsDlgButtonChecked(m_hWnd, IDC_REBOOT_RETRY) == BST_CHECKED;
    const uim::RebootOkAction a = uim::DecideRebootOk(m_bRestartOnly, bRetry, vecLetters, RebootProgramDrive(),
                                                      GetObjectVol()->GetWindowsDriveLetter());
    // Stored before the preparation, which depends on it, and read again at each click, so a
    // refused attempt leaves no stale choice. With neither button checked it is false, the
    // boot-time mode.
    m_bPeMode = ::IsDlgButtonChecked(m_hWnd, IDC_REBOOT_PE) == BST_CHECKED;
    if (a.bPrepareBootStore && pOperation && !PrepareCarryOver(pOperation, Manager(), m_bPeMode)) {
        // A copied or converted Windows needs the template of the live boot
        // store: carried over without it, the new system would not start.
        // The dialog stays, so the user can cancel or choose the other mode.
        GetObjectLog()->Write("%s: The carry-over could not be prepared; no restart.", ZX_LOC);
        ::MessageBoxW(m_hWnd, RebootText(L"0111").c_str(), RebootText(L"1609").c_str(), MB_OK | MB_ICONWARNING);
        return;
    }
    // Sent only after the preparation went through, so a refused restart is not reported.
    if (a.bSendEvent)
        SendRestartModeEvent(m_bPeMode);
    EndDialog(a.nResult);
}

void CRebootMsgDlg::OnCaptionButtonClick(int nId)
{
    if (nId == IDC_REBOOT_HELP)
        ShowHelpPage("rebootmode.html");
}

void CRebootMsgDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(0, rc.bottom - Scaled(54), rc.Width(), 1, kRebootLine);
    // The frame spans y 54 to 224 and so holds both mode buttons (80 and 148) and their texts; the
    // retry box starts below it at 234.
    const RECT rcFrame = {Scaled(20), Scaled(54), rc.right - Scaled(20), Scaled(224)};
    DrawRect(dc.m_hDC, &rcFrame, kRebootLine, 1);
    // This explanation is painted, not a control, so it has to follow the plan by itself. It
    // starts 20 units below the button at y 148 and shares the left edge of 56 with the WinPE
    // description.
    if (!m_bPreOsHidden && m_bPreOsAllowed) {
        RECT rcNote = {Scaled(56), Scaled(168), Scaled(536), Scaled(200)};
        dc.SetBkMode(TRANSPARENT);
        DrawLangText(&dc, &rcNote, kRebootNote, CString(RebootText(L"1662").c_str()), 0, FALSE, DT_WORDBREAK);
    }
}

HBRUSH CRebootMsgDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // The two mode buttons are painted on the white too.
    const int nId = pWnd ? pWnd->GetDlgCtrlID() : 0;
    const bool bMode = nId == IDC_REBOOT_PE || nId == IDC_REBOOT_PREOS;
    // The system goes on using the brush after this returns, so it has to be a member and not a
    // local. A null result passes the control on to the base class.
    if (HBRUSH hbr = PlainDialogBrush(pDC, bMode ? CTLCOLOR_STATIC : nCtlColor,
                                      static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hbr;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
