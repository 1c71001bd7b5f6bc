/*
 * Drives a three-step dialog around one model. Clicks go to m_model, whose RecoveryClick answers
 * say whether to show a message, start the build or end the dialog, and Show() then copies the
 * model's state to the windows. The step windows are children that hold the controls and pass box
 * clicks and Esc up to the builder. The build runs on m_worker with copies of its options and ends
 * by posting WM_RECOVERY_BUILT, whose handler joins the thread and updates the model.
 * OnInitDialog() has to create the steps and set up the model before the first Show().
 */
#include "ui/tools/recoverybuilderdlg.h"

#include <commctrl.h>

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "platform/osenv.h"
#include "platform/profile.h"
#include "services/gadata.h"
#include "services/weblink.h"
#include "ui/skin/drawhelp.h"

namespace {

// Returns by value, so RbText(...).c_str() lasts only to the end of the full expression; a text
// needed for longer goes into a named string, as strTitle does.
std::wstring RbText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

// A COLORREF keeps red in its low byte, which is why the hexadecimal values read backwards:
// RGB(0x52, 0xA1, 0xF2) is 0xF2A152.
constexpr COLORREF kBand = RGB(0x52, 0xA1, 0xF2);        // colour value 0xF2A152
constexpr COLORREF kSubtitle = RGB(0xCD, 0xE6, 0xFF);    // 0xFFE6CD
constexpr COLORREF kSeparator = RGB(0xE6, 0xEB, 0xF2);   // 0xF2EBE6

// All fields are filled in before the send thread starts. The label has to be plain ASCII, since
// each wide character is narrowed to a single char.
void SendIntegrateEvent(const std::wstring& strLabel)
{
    CGATrackingData* pGa = GetGAData();
    pGa->SetFamily(GA_EXCUTE);
    pGa->SetField(GA_EXCUTE, 3, "wizards");
    pGa->SetField(GA_EXCUTE, 7, "inte2rec");
    pGa->SetField(GA_EXCUTE, 8, std::string(strLabel.begin(), strLabel.end()).c_str());
    StartGASendThread();
}

} // namespace

// ---- a step's child window ----

BEGIN_MESSAGE_MAP(CRecoveryStepDlg, CDialog)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CRecoveryStepDlg::CRecoveryStepDlg(UINT nTemplate, CRecoveryToolBuilderDlg* pOwner)
    : CDialog(nTemplate, nullptr), m_pOwner(pOwner)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

// The brush is a member because Windows goes on using the returned handle after this call.
// Messages that PlainDialogBrush() answers with null take the default handling.
HBRUSH CRecoveryStepDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hbr = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hbr;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

// Enter must not end a step on its own: the base version calls EndDialog, which would merely hide
// this modeless child and leave the builder without a page.
void CRecoveryStepDlg::OnOK() {}

// Esc inside a step is replayed as a click on the builder's Cancel button (a zero high word is
// BN_CLICKED), so the model decides about it as for a real click.
void CRecoveryStepDlg::OnCancel() { m_pOwner->SendMessage(WM_COMMAND, IDC_RECOVERY_CANCEL, 0); }

// The check boxes notify their parent, which is the step window and not the builder, so their
// clicks are handed on here. Everything else stays with CDialog.
BOOL CRecoveryStepDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT nId = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (nId == IDC_RECOVERY_PROGRAM || nId == IDC_RECOVERY_BACKUP)) {
        m_pOwner->OnBoxClicked(static_cast<int>(nId));
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- the builder ----

IMPLEMENT_DYNAMIC(CRecoveryToolBuilderDlg, CDialog)

BEGIN_MESSAGE_MAP(CRecoveryToolBuilderDlg, CDialog)
    ON_BN_CLICKED(IDC_RECOVERY_BACK, OnBnClickedBack)
    ON_BN_CLICKED(IDC_RECOVERY_NEXT, OnBnClickedNext)
    ON_BN_CLICKED(IDC_RECOVERY_CANCEL, OnBnClickedCancel)
    ON_BN_CLICKED(IDC_RECOVERY_ACTION, OnBnClickedAction)
    // The buttons are drawn by us, so a quick second click arrives as a double click.
    ON_BN_DOUBLECLICKED(IDC_RECOVERY_BACK, OnBnClickedBack)
    ON_BN_DOUBLECLICKED(IDC_RECOVERY_NEXT, OnBnClickedNext)
    ON_BN_DOUBLECLICKED(IDC_RECOVERY_CANCEL, OnBnClickedCancel)
    ON_WM_CLOSE()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_MESSAGE(CRecoveryToolBuilderDlg::WM_RECOVERY_BUILT, OnBuilt)
    ON_MESSAGE(WM_QUERYDRAGICON, OnQueryDragIcon)
END_MESSAGE_MAP()

CRecoveryToolBuilderDlg::CRecoveryToolBuilderDlg(CWnd* pParent)
    : CDialog(IDD_RECOVERY_BUILDER, pParent), m_welcome(IDD_RECOVERY_WELCOME, this),
      m_select(IDD_RECOVERY_SELECT, this), m_build(IDD_RECOVERY_BUILD, this)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    // LoadIconW gives a shared icon, so nothing here destroys it.
    m_hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128));
}

// Destroying a std::thread that is still joinable terminates the process, so the join has to come
// before the members go. There is nothing to join if no build was started or OnBuilt() has already
// joined it.
CRecoveryToolBuilderDlg::~CRecoveryToolBuilderDlg()
{
    // Closing waits for the work, so it has ended or is about to.
    if (m_worker.joinable())
        m_worker.join();
}

BOOL CRecoveryToolBuilderDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    if (m_hIcon) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    }
    SetWindowPos(nullptr, 0, 0, Scaled(700), Scaled(500), SWP_NOMOVE | SWP_NOZORDER);
    const std::wstring strTitle = RbText(L"0903");
    SetupDialogSkin(m_hWnd, strTitle.c_str(), true);
    CenterWindow();

    // Measured after the resize above, because the button row, the band and the step windows are
    // all laid out from this client area.
    CRect rc;
    GetClientRect(&rc);
    const int yButton = rc.Height() - Scaled(40);
    // Before scaling, the three right-hand buttons start 96 apart (289, 193 and 97 from the right
    // edge) and are 76 wide, which leaves gaps of 20 between them and 21 at the edge.
    const int cxButton = Scaled(76);
    struct {
        CButtonXP* pButton;
        EUI::CUIButton* pSkin;
        int nId;
        int x;
        bool bPrimary;
        const wchar_t* pszKey;
    } buttons[] = {
        {&m_btnAction, &m_skinAction, IDC_RECOVERY_ACTION, Scaled(20), false, L"3210"},
        {&m_btnBack, &m_skinBack, IDC_RECOVERY_BACK, rc.Width() - Scaled(289), false, L"0497"},
        {&m_btnNext, &m_skinNext, IDC_RECOVERY_NEXT, rc.Width() - Scaled(193), true, L"0481"},
        {&m_btnCancel, &m_skinCancel, IDC_RECOVERY_CANCEL, rc.Width() - Scaled(97), false, L"0805"},
    };
    for (const auto& b : buttons) {
        // Subclassing comes first: until then the button object has no m_hWnd for the placing and
        // the skin to use.
        b.pButton->SubclassDlgItem(b.nId, this);
        ::SetWindowPos(b.pButton->m_hWnd, nullptr, b.x, yButton, cxButton, 24, SWP_NOZORDER);
        if (b.bPrimary)
            b.pSkin->SetPrimaryLook();
        else
            b.pSkin->SetSecondaryLook();
        b.pSkin->Attach(b.pButton->m_hWnd, m_hWnd);
        b.pButton->SetWindowText(RbText(b.pszKey).c_str());
    }
    // The fourth button has no action.
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_RECOVERY_FOURTH), SW_HIDE);
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_RECOVERY_BAND), nullptr, 0, 0, rc.Width(), Scaled(60), SWP_NOZORDER);
    SetWindowText(strTitle.c_str());

    // The children are made anew with each builder, so the marker file is
    // read each time it opens.
    for (CRecoveryStepDlg* p : {&m_welcome, &m_select, &m_build}) {
        // The three windows share one rectangle under the band, 60 to 413 before scaling, and
        // Show() picks the visible one. They have to exist before the skins below can find their
        // controls.
        p->Create(p == &m_welcome ? IDD_RECOVERY_WELCOME : p == &m_select ? IDD_RECOVERY_SELECT : IDD_RECOVERY_BUILD,
                  this);
        ::SetWindowPos(p->m_hWnd, nullptr, 0, Scaled(60), rc.Width(), Scaled(353), SWP_NOZORDER);
    }
    UIImageInfo box;
    box.nResourceId = EUI::IDB_CHECK_BOX;
    m_skinProgram.SetImage(box);
    m_skinProgram.SetFontDpi(m_nDpi);
    m_skinProgram.Attach(::GetDlgItem(m_select.m_hWnd, IDC_RECOVERY_PROGRAM), m_select.m_hWnd);
    m_skinBackup.SetImage(box);
    m_skinBackup.SetFontDpi(m_nDpi);
    m_skinBackup.Attach(::GetDlgItem(m_select.m_hWnd, IDC_RECOVERY_BACKUP), m_select.m_hWnd);
    HWND hBar = ::GetDlgItem(m_build.m_hWnd, IDC_RECOVERY_BAR);
    // GetWindowRect gives screen coordinates, so both corners are mapped into the step window
    // before reuse. Position and width stay as the template has them; only the height changes.
    RECT rcBar;
    ::GetWindowRect(hBar, &rcBar);
    ::MapWindowPoints(nullptr, m_build.m_hWnd, reinterpret_cast<POINT*>(&rcBar), 2);
    ::SetWindowPos(hBar, nullptr, rcBar.left, rcBar.top, rcBar.right - rcBar.left, Scaled(12), SWP_NOZORDER);
    m_skinBar.Attach(hBar, m_build.m_hWnd);
    ::SendMessageW(hBar, PBM_SETRANGE32, 0, 100);

    // The boxes' captions are plain texts: nothing in them is a format.
    m_select.SetDlgItemText(IDC_RECOVERY_SELECT_TEXT, RbText(L"0908").c_str());
    m_select.SetDlgItemText(IDC_RECOVERY_PROGRAM, RbText(L"1625").c_str());
    m_select.SetDlgItemText(IDC_RECOVERY_BACKUP, RbText(L"1626").c_str());
    // The box's caption doubles as the program name given to the build function. Setup() below is
    // told whether it can serve as a path component.
    m_strProgramName = RbText(L"1625");

    // A path set before the dialog opens is kept. If it is still empty afterwards, marked()
    // answers false without reading a profile.
    if (m_strMarkerPath.empty())
        m_strMarkerPath = uim::RecoveryMarkerPath(PlatGetOsEnv()->GetCommonAppDataFolder());
    auto marked = [&](const wchar_t* pszKey) {
        return !m_strMarkerPath.empty() &&
               uim::RecoveryMarkerSet(PlatProfileGetString(m_strMarkerPath, uim::kRecoveryMarkerSection, pszKey,
                                                           uim::kRecoveryMarkerDefault));
    };
    m_model.Setup(marked(uim::kRecoveryMarkerProgram), marked(uim::kRecoveryMarkerBackup), m_probe,
                  uim::IsSafePathComponent(m_strProgramName));
    Show();
    return TRUE;
}

// Brings the windows in line with the model.
void CRecoveryToolBuilderDlg::Show()
{
    // State flows one way here, from the model to the controls. While a worker runs, Next, Back
    // and Action are disabled whatever their own flags say; Cancel is left alone, so its clicks
    // still reach the model.
    const uim::CRecoveryBuilderModel& m = m_model;
    m_welcome.SetDlgItemText(IDC_RECOVERY_WELCOME_TEXT, RbText(m.m_pszWelcomeKey).c_str());
    m_btnNext.SetWindowText(RbText(m.m_pszNextKey).c_str());
    ::EnableWindow(m_btnNext.m_hWnd, m.m_bNext && !m.m_bWorker);
    ::EnableWindow(m_btnBack.m_hWnd, m.m_bBack && !m.m_bWorker);
    ::EnableWindow(m_btnAction.m_hWnd, m.m_bAction && !m.m_bWorker);
    ::ShowWindow(m_btnAction.m_hWnd, m.m_nStep == 1 ? SW_SHOW : SW_HIDE);
    // The boxes live in the selection step, so they are looked up there. BM_SETCHECK sends no
    // BN_CLICKED, so setting them does not lead back into OnBoxClicked().
    HWND hProgram = ::GetDlgItem(m_select.m_hWnd, IDC_RECOVERY_PROGRAM);
    HWND hBackup = ::GetDlgItem(m_select.m_hWnd, IDC_RECOVERY_BACKUP);
    ::SendMessageW(hProgram, BM_SETCHECK, m.m_bProgramChecked ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SendMessageW(hBackup, BM_SETCHECK, m.m_bBackupChecked ? BST_CHECKED : BST_UNCHECKED, 0);
    ::EnableWindow(hProgram, m.m_bProgramEnabled);
    ::EnableWindow(hBackup, m.m_bBackupEnabled);
    m_welcome.ShowWindow(m.m_nStep == 0 ? SW_SHOW : SW_HIDE);
    m_select.ShowWindow(m.m_nStep == 1 ? SW_SHOW : SW_HIDE);
    m_build.ShowWindow(m.m_nStep == 2 ? SW_SHOW : SW_HIDE);
    for (HWND h : {m_btnNext.m_hWnd, m_btnBack.m_hWnd, m_btnAction.m_hWnd, hProgram, hBackup})
        ::InvalidateRect(h, nullptr, TRUE);
    // The keys keep working when the focused button was just disabled or hidden.
    HWND hFocus = ::GetFocus();
    if (!hFocus || !::IsWindowEnabled(hFocus) || !::IsWindowVisible(hFocus)) {
        // Next is disabled during a build, for example, and the focus then goes to Cancel.
        HWND hNext = m_btnNext.m_hWnd;
        ::SetFocus(::IsWindowEnabled(hNext) ? hNext : m_btnCancel.m_hWnd);
    }
}

// Anything but Yes counts as no, including a box that could not be shown, for which MessageBoxW
// returns 0.
bool CRecoveryToolBuilderDlg::Ask(const wchar_t* pszKey)
{
    return ::MessageBoxW(m_hWnd, RbText(pszKey).c_str(), RbText(L"3211").c_str(), MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
}

// A non-empty strText replaces the text looked up under pszKey; callers with nothing to format
// leave it empty.
void CRecoveryToolBuilderDlg::Message(const wchar_t* pszKey, UINT nIcon, const std::wstring& strText)
{
    ::MessageBoxW(m_hWnd, strText.empty() ? RbText(pszKey).c_str() : strText.c_str(), RbText(L"0903").c_str(),
                  MB_OK | nIcon);
}

// Carries out the model's answer to Cancel and to the close request. Closing takes precedence over
// a refusal, and with neither flag set nothing happens.
void CRecoveryToolBuilderDlg::Refuse(const uim::RecoveryClick& c)
{
    if (c.bClose)
        EndDialog(IDCANCEL);
    else if (c.bRefused)
        Message(c.pszMessage, MB_ICONWARNING);
}

// Reads the box's new state, reports it and lets Show() write the model's state back, so the model
// wins if the two differ.
void CRecoveryToolBuilderDlg::OnBoxClicked(int nId)
{
    const bool bChecked = ::IsDlgButtonChecked(m_select.m_hWnd, nId) == BST_CHECKED;
    m_model.ClickBox(nId == IDC_RECOVERY_PROGRAM ? uim::CRecoveryBuilderModel::BoxProgram
                                                 : uim::CRecoveryBuilderModel::BoxBackup,
                     bChecked);
    Show();
}

void CRecoveryToolBuilderDlg::OnBnClickedNext()
{
    // Remembered before Next() can change the step, because the usage event below belongs to the
    // step the click was made on.
    const int nStep = m_model.m_nStep;
    const wchar_t* pszQuestion = m_model.NextQuestion();
    // No question counts as a yes. A no is still passed to Next(), so the model decides what it
    // means.
    const bool bYes = !pszQuestion || Ask(pszQuestion);
    const uim::RecoveryClick c = m_model.Next(bYes);
    if (nStep == 1 && (!pszQuestion || bYes))
        SendIntegrateEvent(m_model.UsageLabel());
    if (c.pszMessage) {
        std::wstring strText;
        // Key 0907 is formatted even when 0 MiB are free, so the number still appears. The format
        // takes an int, so larger values are capped: 3000000000 becomes 2147483647.
        if (c.nFreeMiB || std::wstring(c.pszMessage) == L"0907")
            strText = FormatCheckedKey(c.pszMessage, "d", L"Only %d MB are free in the recovery environment.",
                                       static_cast<int>(c.nFreeMiB > 0x7FFFFFFF ? 0x7FFFFFFF : c.nFreeMiB));
        Message(c.pszMessage, MB_ICONINFORMATION, strText);
    }
    // The message box above is modal, so a build starts only once the user has dismissed it.
    if (c.bStartWorker)
        StartWorker();
    Show();
    if (c.bClose)
        EndDialog(IDOK);
}

void CRecoveryToolBuilderDlg::OnBnClickedAction()
{
    // Unlike in OnBnClickedNext(), a no ends here and the model never hears of it.
    if (!Ask(m_model.ActionQuestion()))
        return;
    const uim::RecoveryClick c = m_model.Action(true);
    if (c.bStartWorker)
        StartWorker();
    Show();
}

void CRecoveryToolBuilderDlg::StartWorker()
{
    // Assigning to a std::thread that is still joinable would terminate the process, so an earlier
    // run is joined first.
    if (m_worker.joinable())
        m_worker.join();
    // Everything the thread needs is copied here on the window's thread and captured by value, so
    // the worker never reads the dialog's members. The name stays empty unless the program option
    // is set.
    const uim::RecoveryToolOptions options = m_model.m_options;
    const std::wstring strName = options.bProgram ? m_strProgramName : std::wstring();
    auto pfnBuild = m_pfnBuild;
    HWND hWnd = m_hWnd;
    // The window waits for this thread before it goes, so the handle stays valid.
    m_worker = std::thread([pfnBuild, options, strName, hWnd] {
        // Without a build function the message is still posted, so OnBuilt() runs and the model
        // learns that the worker has ended.
        if (pfnBuild)
            pfnBuild(options, strName);
        ::PostMessageW(hWnd, WM_RECOVERY_BUILT, 0, 0);
    });
}

// Runs on the window's thread. Posting this message is the worker's last act, so the join hardly
// waits. WorkerEnded() has to come before Show(), which reads m_bWorker to decide on the buttons.
LRESULT CRecoveryToolBuilderDlg::OnBuilt(WPARAM, LPARAM)
{
    if (m_worker.joinable())
        m_worker.join();
    m_model.WorkerEnded();
    ::SendDlgItemMessageW(m_build.m_hWnd, IDC_RECOVERY_BAR, PBM_SETPOS, 100, 0);
    Show();
    return 0;
}

void CRecoveryToolBuilderDlg::OnBnClickedBack()
{
    m_model.Back();
    Show();
}

void CRecoveryToolBuilderDlg::OnBnClickedCancel() { Refuse(m_model.Cancel()); }

// The base handler is not called: the window goes only if the model's answer has bClose set.
void CRecoveryToolBuilderDlg::OnClose() { Refuse(m_model.Close()); }

void CRecoveryToolBuilderDlg::OnCaptionButtonClick(int nId)
{
    // Other caption buttons are ignored here. The address comes from the language table, so it can
    // differ by language.
    if (nId == EUI::IDB_CAPTION_HELP)
        OpenWebAddress(RbText(L"1725"));
}

void CRecoveryToolBuilderDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    // Painted back to front: white over everything, then the separator, then the band and its
    // texts. The line is 54 above the bottom and the buttons start at 40, so 14 lie between them
    // before scaling.
    dc.FillSolidRect(0, 0, rc.Width(), rc.Height(), RGB(255, 255, 255));
    dc.FillSolidRect(0, rc.bottom - Scaled(54), rc.Width(), 1, kSeparator);
    // The band's height is taken from its control, which OnInitDialog() sized, so the painted area
    // follows that control; the width comes from the client area.
    RECT rcBand;
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_RECOVERY_BAND), &rcBand);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rcBand), 2);
    dc.FillSolidRect(0, 0, rc.Width(), rcBand.bottom, kBand);
    // Before scaling, the title takes 12 to 32 and the subtitle runs from 32 to the band's bottom
    // at 60. Translations too long for the width end in an ellipsis.
    RECT rcTitle = {Scaled(64), Scaled(12), rc.right - Scaled(20), Scaled(32)};
    DrawLangText(&dc, &rcTitle, RGB(255, 255, 255), CString(RbText(L"0904").c_str()), LangTextHeightAt(m_nDpi), TRUE,
                 DT_SINGLELINE | DT_LEFT | DT_END_ELLIPSIS);
    RECT rcSub = {Scaled(64), Scaled(32), rc.right - Scaled(20), rcBand.bottom};
    DrawLangText(&dc, &rcSub, kSubtitle, CString(RbText(L"0905").c_str()), LangTextHeightAt(m_nDpi), FALSE,
                 DT_SINGLELINE | DT_LEFT | DT_END_ELLIPSIS);
}

HBRUSH CRecoveryToolBuilderDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hbr = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hbr;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

LRESULT CRecoveryToolBuilderDlg::OnQueryDragIcon(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hIcon); }
