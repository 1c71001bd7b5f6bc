/*
 * Runs the lock prompt inside its own initialisation and fills the window only if
 * uim::RebootNoteAfterLockPrompt says to go on; otherwise the mapped answer becomes the dialog's
 * result. uim::PlanRebootNote then decides whether the WinPE box is offered and which mode text is
 * shown, and each click on the box renews that text. OK refuses while two disks share an identity,
 * and otherwise stores the mode, reports it and closes. A caller sets the manager before DoModal
 * and reads m_bPeMode only after IDOK.
 */
#include "ui/reboot/rebootnotedlg.h"

#include <vector>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/winsvc/sys.h"
#include "platform/osenv.h"
#include "services/gadata.h"
#include "services/weblink.h"
#include "ui/apply/lockmsgdlg.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/applyplan.h"
#include "uimodel/rebootmode.h"

IMPLEMENT_DYNAMIC(CRebootNoteDlg, CDialog)

BEGIN_MESSAGE_MAP(CRebootNoteDlg, CDialog)
    ON_BN_CLICKED(IDC_REBOOT_NOTE_CANCEL, OnBnClickedCancel)
    ON_BN_CLICKED(IDC_REBOOT_NOTE_BACK, OnBnClickedBack)
    ON_BN_CLICKED(IDC_REBOOT_NOTE_PE_BOX, OnBnClickedPeBox)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

std::wstring RebootNoteText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

} // namespace

CRebootNoteDlg::CRebootNoteDlg(const std::wstring& strVolumes, bool bAllowPe, CWnd* pParent)
    : CDialog(IDD_REBOOT_NOTE_DLG, pParent), m_strVolumes(strVolumes), m_bAllowPe(bAllowPe)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

CRebootNoteDlg::~CRebootNoteDlg() = default;

BOOL CRebootNoteDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    const std::wstring strTitle = RebootNoteText(L"0096");
    SetupDialogSkin(m_hWnd, strTitle.c_str(), true);
    // The lock prompt decides first whether the note shows at all.
    CLockVolumeMsgDlg prompt;
    // This nested modal loop runs while the note is still initialising, before its own window is
    // shown.
    const int nAfterPrompt = uim::RebootNoteAfterLockPrompt(static_cast<int>(prompt.DoModal()));
    if (nAfterPrompt != uim::kRebootNoteGoOn) {
        // Ending a dialog during its initialisation closes it without showing it. The return must
        // follow, as the remaining setup is meant only for a note that will be seen.
        EndDialog(nAfterPrompt);
        return TRUE;
    }
    m_btnBack.SubclassDlgItem(IDC_REBOOT_NOTE_BACK, this);
    m_btnOK.SubclassDlgItem(IDOK, this);
    m_btnCancel.SubclassDlgItem(IDC_REBOOT_NOTE_CANCEL, this);
    m_skinOK.SetPrimaryLook();
    m_skinOK.Attach(m_btnOK.m_hWnd, m_hWnd);
    m_skinCancel.SetSecondaryLook();
    m_skinCancel.Attach(m_btnCancel.m_hWnd, m_hWnd);
    ::EnableWindow(m_btnBack.m_hWnd, !m_bDisableBack);
    SetWindowText(RebootNoteText(L"0144").c_str());
    m_btnBack.SetWindowText(RebootNoteText(L"0275").c_str());
    m_btnBack.ShowWindow(SW_HIDE);
    m_btnOK.SetWindowText(RebootNoteText(L"0276").c_str());
    m_btnCancel.SetWindowText(RebootNoteText(L"0277").c_str());
    // The temporary strings live until the end of the whole statement, so the pointers from
    // c_str() stay valid during both calls.
    SetDlgItemText(IDC_REBOOT_NOTE_VOLUMES,
                   FormatCheckedKey(L"0279", "s", L"These volumes could not be locked: %s",
                                    uim::RebootNoteVolumes(m_strVolumes).c_str())
                       .c_str());
    // Under WinPE only leaving is possible. OnOK tests the same enabled state, because IDOK can
    // also arrive without a click on the button.
    if (GetObjectSys() && GetObjectSys()->IsWinPE())
        ::EnableWindow(m_btnOK.m_hWnd, FALSE);

    HWND hBox = ::GetDlgItem(m_hWnd, IDC_REBOOT_NOTE_PE_BOX);
    // The box chooses WinPE: it is labelled with the mode it chooses.
    ::SetWindowTextW(hBox, RebootNoteText(L"1657").c_str());
    SetDlgItemText(IDC_REBOOT_NOTE_PE_TEXT, RebootNoteText(L"1335").c_str());
    UIImageInfo box;
    box.nResourceId = EUI::IDB_CHECK_BOX;
    m_skinPeBox.SetImage(box);
    m_skinPeBox.Attach(hBox, m_hWnd);
    PlatOsVersion v;
    const bool bVersion = PlatGetOsEnv() && PlatGetOsEnv()->GetVersionEx(&v, false);
    // v is read only if the query succeeded; an unknown version goes into the plan as 0.0. A box
    // that is not offered is also unticked, which OnOK later reads as the boot-time mode.
    const uim::RebootNoteState s =
        uim::PlanRebootNote(m_bAllowPe, bVersion ? v.dwMajor : 0, bVersion ? v.dwMinor : 0);
    ::CheckDlgButton(m_hWnd, IDC_REBOOT_NOTE_PE_BOX, s.bPeBoxShown ? BST_CHECKED : BST_UNCHECKED);
    ::EnableWindow(hBox, s.bPeBoxShown);
    ::ShowWindow(hBox, s.bPeBoxShown ? SW_SHOW : SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_REBOOT_NOTE_PE_TEXT), s.bPeBoxShown ? SW_SHOW : SW_HIDE);
    SetDlgItemText(IDC_REBOOT_NOTE_MODE, RebootNoteText(s.pszModeText).c_str());
    CenterWindow();
    if (::IsWindowEnabled(m_btnOK.m_hWnd))
        m_btnOK.SetFocus();
    else
        m_btnCancel.SetFocus();
    // The focus was set by hand above, to Cancel where OK is disabled; TRUE would let the dialog
    // manager replace it.
    return FALSE;
}

void CRebootNoteDlg::OnBnClickedPeBox()
{
    const bool bTicked = ::IsDlgButtonChecked(m_hWnd, IDC_REBOOT_NOTE_PE_BOX) == BST_CHECKED;
    // The text has to follow the box, since the plan chose it only for the state at the start.
    SetDlgItemText(IDC_REBOOT_NOTE_MODE, RebootNoteText(uim::RebootNoteModeText(bTicked)).c_str());
}

void CRebootNoteDlg::OnOK()
{
    if (!::IsWindowEnabled(m_btnOK.m_hWnd))
        return;
    // Two disks the boot-time run could not tell apart: the user first
    // gives one of them a new identity.
    IManager* pManager = m_pManager ? m_pManager : GetManager();
    std::vector<uim::DiskIdEntry> vecConflict;
    // Without a manager the test is skipped. The size is checked because the message reads entries
    // 0 and 1.
    if (pManager && uim::FindDiskIdConflict(pManager->GetFirst(), &vecConflict) && vecConflict.size() >= 2) {
        const std::wstring strText =
            FormatCheckedKey(L"1220", "dd", L"Disk %d and disk %d have the same disk identity.",
                             vecConflict[0].nDisk, vecConflict[1].nDisk);
        ::MessageBoxW(m_hWnd, strText.c_str(), RebootNoteText(L"1609").c_str(), MB_OK | MB_ICONWARNING);
        // The note stays open and no mode is stored or reported, so the user can press OK again
        // after solving the conflict or cancel.
        return;
    }
    m_bPeMode = ::IsDlgButtonChecked(m_hWnd, IDC_REBOOT_NOTE_PE_BOX) == BST_CHECKED;
    // Only an accepted OK gets here; a cancelled or refused restart sends no event.
    SendRestartModeEvent(m_bPeMode);
    EndDialog(IDOK);
}

void CRebootNoteDlg::OnCaptionButtonClick(int nId)
{
    if (nId == IDC_REBOOT_NOTE_HELP)
        ShowHelpPage("rebootmode.html");
}

HBRUSH CRebootNoteDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // The brush remains the dialog's property and serves every request; where the helper returns
    // null, the base class chooses the colours.
    if (HBRUSH hbr = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hbr;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
