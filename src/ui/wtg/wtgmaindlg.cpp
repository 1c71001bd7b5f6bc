/*
 * Lays out and skins the creator window, fills its target list, checks a request, and turns it
 * into a WtgTaskParam for m_prepare. OnInitDialog creates the CReport that OnProceed later hands
 * to the run, and FillDeviceList rebuilds the combo and m_list together because one index
 * addresses both. Once OnProceed has started a run and set m_bRunning, status, bar and end come
 * back as messages on the UI thread. Cancel and close during a run only raise a flag and request
 * the stop; OnWtgEnd waits for the worker, clears the flags and decides whether the dialog ends.
 */
#include <cstdio>
#include <fstream>

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "platform/textconv.h"
#include "services/wtg/wtgtarget.h"
#include "ui/skin/drawhelp.h"
#include "ui/wtg/wtgdlgs.h"

namespace {

// The result keeps its trailing backslash, so callers append a name directly: "C:\App\tool.exe"
// gives "C:\App\". Without a backslash in the path it is empty, and appended names become
// relative.
std::wstring ProgramFolder()
{
    wchar_t sz[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, sz, MAX_PATH);
    std::wstring str = sz;
    const size_t n = str.find_last_of(L'\\');
    return n == std::wstring::npos ? std::wstring() : str.substr(0, n + 1);
}

std::wstring WindowsFolder()
{
    wchar_t sz[MAX_PATH] = {};
    ::GetWindowsDirectoryW(sz, MAX_PATH);
    return sz;
}

// An empty path stays empty; adding a slash to it would turn it into the root of the current
// drive.
std::wstring WithSlash(std::wstring str)
{
    if (!str.empty() && str.back() != L'\\' && str.back() != L'/')
        str += L'\\';
    return str;
}

// Vista is version 6.0, so a major version of 5 answers true. A failed query counts as Vista or
// later.
bool BeforeVista()
{
    OSVERSIONINFOW vi = {};
    // GetVersionExW fails unless the structure's size is set first.
    vi.dwOSVersionInfoSize = sizeof(vi);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExW(&vi))
        return false;
#pragma GCC diagnostic pop
    return vi.dwMajorVersion < 6;
}

std::wstring ItemText(HWND hCombo, int i)
{
    if (i < 0)
        return std::wstring();
    const LRESULT n = ::SendMessageW(hCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    if (n == CB_ERR)
        return std::wstring();
    // CB_GETLBTEXTLEN leaves out the terminator that CB_GETLBTEXT writes: a text of 2 characters
    // needs a buffer of 3, and the resize below drops the extra one.
    std::wstring str(static_cast<size_t>(n) + 1, L'\0');
    ::SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(str.data()));
    str.resize(static_cast<size_t>(n));
    return str;
}

std::wstring WindowText(HWND h)
{
    const int n = ::GetWindowTextLengthW(h);
    std::wstring str(static_cast<size_t>(n) + 1, L'\0');
    ::GetWindowTextW(h, str.data(), n + 1);
    str.resize(static_cast<size_t>(n));
    return str;
}

}  // namespace

std::wstring WtgText(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

std::vector<std::wstring>& RememberedImagePaths()
{
    // One list for the whole process, handed out by reference, so a change made by one dialog is
    // seen by the next.
    static std::vector<std::wstring> s_vec;
    return s_vec;
}

// What the worker shows and logs reaches the dialog as posted messages; the
// log goes to the Windows To Go log beside the program.
class CWtgMainDlg::CReport : public IWtgReport {
public:
    CReport(HWND hDlg, std::wstring strLogFile) : m_hDlg(hDlg), m_strLogFile(std::move(strLogFile)) {}
    void SetStatus(const std::wstring& strKey, const std::wstring& strFixed) override
    {
        // A non-empty key wins over the fixed text. The string belongs to the dialog once posted;
        // if the post fails no handler will ever see it, so it is deleted here.
        auto* p = new std::wstring(strKey.empty() ? strFixed : WtgText(strKey.c_str()));
        if (!::PostMessageW(m_hDlg, WM_WTG_STATUS, 0, reinterpret_cast<LPARAM>(p)))
            delete p;
    }
    void SetBar(int nPercent) override { ::PostMessageW(m_hDlg, WM_WTG_BAR, static_cast<WPARAM>(nPercent), 0); }
    void Log(const std::string& strLine) override
    {
        ::OutputDebugStringA((strLine + "\n").c_str());
        // The same report serves the target lookup on the UI thread and the run on its worker, so
        // each open, write and close is done under the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Binary mode keeps the explicit "\r\n" from becoming "\r\r\n". Closing after each line
        // leaves it on disk even if the program dies later; if the file can't be opened, the line
        // is dropped.
        FILE* f = _wfopen(m_strLogFile.c_str(), L"ab");
        if (f) {
            std::fprintf(f, "%s\r\n", strLine.c_str());
            std::fclose(f);
        }
    }

private:
    HWND m_hDlg;
    std::wstring m_strLogFile;
    std::mutex m_mutex;
};

// The result is the value given to EndDialog: -1 after Cancel or Close, -2 after Back.
INT_PTR RunWindowsToGoDialog(CWnd* pParent)
{
    CWtgMainDlg dlg(pParent);
    return dlg.DoModal();
}

IMPLEMENT_DYNAMIC(CWtgMainDlg, CDialog)

BEGIN_MESSAGE_MAP(CWtgMainDlg, CDialog)
    ON_BN_CLICKED(IDC_WTG_PROCEED, OnProceed)
    ON_BN_CLICKED(IDC_WTG_BROWSE, OnBrowse)
    ON_BN_CLICKED(IDC_WTG_REFRESH, OnRefreshDevices)
    ON_CBN_SELCHANGE(IDC_WTG_TARGET, OnTargetChanged)
    ON_BN_CLICKED(IDC_WTG_CANCEL, OnCancelTask)
    ON_BN_CLICKED(IDC_WTG_BACK, OnBack)
    ON_WM_CLOSE()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_MESSAGE(WM_WTG_STATUS, OnWtgStatus)
    ON_MESSAGE(WM_WTG_BAR, OnWtgBar)
    ON_MESSAGE(WM_WTG_END, OnWtgEnd)
END_MESSAGE_MAP()

CWtgMainDlg::CWtgMainDlg(CWnd* pParent) : CDialog(IDD_WTG_MAIN, pParent)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

CWtgMainDlg::~CWtgMainDlg()
{
    // The window never ends while a run is on; this only guards a run whose
    // end message was never served.
    m_prepare.RequestStop();
    // The run works with a raw pointer to m_pReport, so it must have ended before the members are
    // destroyed.
    m_prepare.Wait();
}

IManager* CWtgMainDlg::Manager() const
{
    return m_pManager ? m_pManager : GetManager();
}

std::wstring CWtgMainDlg::ToolFolder() const
{
    return m_strToolFolder.empty() ? ProgramFolder() : WithSlash(m_strToolFolder);
}

void CWtgMainDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_WTG_REFRESH, m_btnRefresh);
    DDX_Control(pDX, IDC_WTG_BROWSE, m_btnBrowse);
    DDX_Control(pDX, IDC_WTG_PROCEED, m_btnProceed);
    DDX_Control(pDX, IDC_WTG_BACK, m_btnBack);
    DDX_Control(pDX, IDC_WTG_CANCEL, m_btnCancel);
}

BOOL CWtgMainDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which binds the button members; their m_hWnd is used for
    // the layout below.
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    // Scaled() depends on this value, so it is read before the first size is computed. At 144 DPI
    // Scaled(76) is 114.
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    SetWindowPos(nullptr, 0, 0, Scaled(700), Scaled(500), SWP_NOMOVE | SWP_NOZORDER);

    SetupDialogSkin(m_hWnd, WtgText(L"0800").c_str(), true);
    ::SendMessageW(m_hWnd, WM_SIZE, SIZE_RESTORED, 0);
    CenterWindow();

    CRect rc;
    GetClientRect(&rc);
    // At 96 DPI the buttons step by 96 pixels and are 76 wide, which leaves gaps of 20 and a right
    // margin of 21 (97 - 76). They end 16 above the bottom (40 - 24).
    const int cxButton = Scaled(76), cyButton = Scaled(24), yButton = rc.bottom - Scaled(40);
    ::SetWindowPos(m_btnProceed.m_hWnd, nullptr, rc.right - Scaled(97), yButton, cxButton, cyButton, SWP_NOZORDER);
    ::SetWindowPos(m_btnBack.m_hWnd, nullptr, rc.right - Scaled(193), yButton, cxButton, cyButton, SWP_NOZORDER);
    ::SetWindowPos(m_btnCancel.m_hWnd, nullptr, rc.right - Scaled(289), yButton, cxButton, cyButton, SWP_NOZORDER);
    m_skinProceed.SetPrimaryLook();
    m_skinBack.SetSecondaryLook();
    // The painter's default border would leave these two as bare words on white.
    m_skinRefresh.SetSecondaryLook();
    m_skinBrowse.SetSecondaryLook();
    // Cancel is missing here because it is a CButtonWin7 and has no separate skin object.
    const std::pair<EUI::CUIButton*, CButtonXP*> buttons[] = {
        {&m_skinProceed, &m_btnProceed}, {&m_skinBack, &m_btnBack}, {&m_skinRefresh, &m_btnRefresh},
        {&m_skinBrowse, &m_btnBrowse}};
    for (const auto& b : buttons) {
        b.first->SetFontDpi(m_nDpi);
        b.first->Attach(b.second->m_hWnd, m_hWnd);
    }
    for (EUI::CUICombo* p : {&m_skinTarget, &m_skinSelector}) {
        p->SetDialogLook();
        p->SetFontDpi(m_nDpi);
    }
    m_skinTarget.Attach(::GetDlgItem(m_hWnd, IDC_WTG_TARGET), m_hWnd);
    m_skinSelector.Attach(::GetDlgItem(m_hWnd, IDC_WTG_SELECTOR), m_hWnd);

    HWND hBar = ::GetDlgItem(m_hWnd, IDC_WTG_BAR);
    // Only the height changes: the width is taken from this rectangle and SWP_NOMOVE makes the two
    // zeros irrelevant.
    RECT rcBar;
    ::GetWindowRect(hBar, &rcBar);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rcBar), 2);
    ::SetWindowPos(hBar, nullptr, 0, 0, rcBar.right - rcBar.left, Scaled(12), SWP_NOMOVE | SWP_NOZORDER);
    ::SendMessageW(hBar, PBM_SETRANGE32, 0, 100);
    m_skinBar.Attach(hBar, m_hWnd);

    RememberedImagePaths().clear();
    const struct {
        int nId;
        const wchar_t* pszKey;
    } texts[] = {{IDC_WTG_SOURCE_LABEL, L"0801"}, {IDC_WTG_TARGET_LABEL, L"0802"}, {IDC_WTG_REFRESH, L"0836"},
                 {IDC_WTG_BROWSE, L"0803"},       {IDC_WTG_PROCEED, L"0804"},      {IDC_WTG_CANCEL, L"0805"},
                 {IDC_WTG_BACK, L"0497"},         {IDC_WTG_SPARE, L"0121"},        {IDC_WTG_SELECTOR_CAPTION, L"0845"}};
    for (const auto& t : texts)
        ::SetDlgItemTextW(m_hWnd, t.nId, WtgText(t.pszKey).c_str());
    SetWindowText(WtgText(L"0800").c_str());
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTG_STATUS), SW_HIDE);
    ::ShowWindow(hBar, SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTG_SELECTOR), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTG_SELECTOR_CAPTION), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTG_SPARE), SW_HIDE);

    // The edit sits in a drawn frame, 16 pixels high.
    HWND hEdit = ::GetDlgItem(m_hWnd, IDC_WTG_IMAGE_PATH);
    RECT rcEdit;
    ::GetWindowRect(hEdit, &rcEdit);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rcEdit), 2);
    ::SetWindowPos(hEdit, nullptr, 0, 0, rcEdit.right - rcEdit.left, Scaled(16), SWP_NOMOVE | SWP_NOZORDER);

    // An existing folder makes CreateDirectoryW fail, which is harmless. If the folder can't be
    // made, the run still works but Log finds no file to write.
    const std::wstring strLogDir = ProgramFolder() + L"log";
    ::CreateDirectoryW(strLogDir.c_str(), nullptr);
    m_pReport = std::make_unique<CReport>(m_hWnd, strLogDir + L"\\WindowsToGo.log");

    FillDeviceList();
    m_note.SubclassDlgItem(IDC_WTG_NOTE, this);
    m_note.SetBkColor(RGB(255, 255, 255));
    m_note.SetWindowText(WtgText(L"0842").c_str());
    return TRUE;
}

// IsDialogMessageW has already dispatched a message it returns TRUE for, so that message must not
// go on. Escape becomes IDCANCEL and reaches OnCancelTask through OnCancel; IDOK meets the empty
// OnOK and leaves the window open.
BOOL CWtgMainDlg::PreTranslateMessage(MSG* pMsg)
{
    if (::IsDialogMessageW(m_hWnd, pMsg))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

void CWtgMainDlg::OnCaptionButtonClick(int nId)
{
    if (nId == IDC_WTG_HELP_CAPTION)
        OpenHelpTopic(this, "wtg.html");
}

// Any change to the order of the combo's items must be made in m_list too, since CheckTargetDevice
// and OnProceed use the combo index there. CB_SETCURSEL sends no CBN_SELCHANGE, so filling the
// list raises no message box.
void CWtgMainDlg::FillDeviceList()
{
    HWND hCombo = ::GetDlgItem(m_hWnd, IDC_WTG_TARGET);
    ::SendMessageW(hCombo, CB_RESETCONTENT, 0, 0);
    IManager* pMgr = Manager();
    // Without a manager the rules receive a null layout instead of the call being skipped, so the
    // combo is still rebuilt.
    const std::vector<uim::WtgDiskFacts> disks = uim::ReadWtgDisks(pMgr ? pMgr->GetLast() : nullptr);
    m_list = uim::BuildWtgTargetList(disks, WindowsFolder(), WtgText(L"0837"));
    for (const std::wstring& str : m_list.vecItems)
        ::SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(str.c_str()));
    ::SendMessageW(hCombo, CB_SETCURSEL, 0, 0);
}

// The message box pumps messages, so a posted WM_WTG_END can be served while it is open. Callers
// that ask during a run must check m_bRunning again afterwards.
int CWtgMainDlg::Ask(const wchar_t* pszKey, UINT nType)
{
    return ::MessageBoxW(m_hWnd, WtgText(pszKey).c_str(), WtgText(L"0809").c_str(), nType);
}

// An empty key from the rules means the target is acceptable. A missing selection is passed on as
// -1 for the rules to judge.
bool CWtgMainDlg::CheckTargetDevice()
{
    const int nSel = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_WTG_TARGET, CB_GETCURSEL, 0, 0));
    const std::wstring strKey = uim::CheckWtgTarget(m_list, nSel);
    if (strKey.empty())
        return true;
    Ask(strKey.c_str(), MB_OK);
    return false;
}

// The result is ignored because this is only an early warning: the selection stays, and OnProceed
// does its own check.
void CWtgMainDlg::OnTargetChanged()
{
    CheckTargetDevice();
}

void CWtgMainDlg::OnRefreshDevices()
{
    FillDeviceList();
}

// Cancel stays enabled so that a run can be stopped. Back is handled apart, since it is locked
// only when a run is about to start.
void CWtgMainDlg::DisableInputControls()
{
    for (int nId : {IDC_WTG_REFRESH, IDC_WTG_BROWSE, IDC_WTG_PROCEED, IDC_WTG_TARGET, IDC_WTG_IMAGE_PATH})
        ::EnableWindow(::GetDlgItem(m_hWnd, nId), FALSE);
}

// Undoes DisableInputControls and hides the progress display; callers that locked Back or Cancel
// must enable them themselves.
void CWtgMainDlg::RestoreInputControls()
{
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTG_BAR), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTG_STATUS), SW_HIDE);
    for (int nId : {IDC_WTG_REFRESH, IDC_WTG_BROWSE, IDC_WTG_PROCEED, IDC_WTG_TARGET, IDC_WTG_IMAGE_PATH})
        ::EnableWindow(::GetDlgItem(m_hWnd, nId), TRUE);
}

// With an empty key the controls are restored without a message.
void CWtgMainDlg::Refuse(const std::wstring& strKey)
{
    if (!strKey.empty())
        Ask(strKey.c_str(), MB_OK);
    RestoreInputControls();
}

void CWtgMainDlg::OnProceed()
{
    if (m_bRunning)
        return;
    ::SetFocus(m_btnCancel.m_hWnd);
    // Focus went to Cancel first, because disabling the focused button would leave the keyboard on
    // a dead control. From here every exit without a started run has to restore the controls.
    DisableInputControls();

    HWND hCombo = ::GetDlgItem(m_hWnd, IDC_WTG_TARGET);
    const int nSel = static_cast<int>(::SendMessageW(hCombo, CB_GETCURSEL, 0, 0));
    uim::WtgProceedFacts facts;
    facts.strSelectedText = ItemText(hCombo, nSel);
    facts.strImagePath = WindowText(::GetDlgItem(m_hWnd, IDC_WTG_IMAGE_PATH));
    facts.pList = &m_list;
    facts.nSel = nSel;
    facts.bBeforeVista = BeforeVista();
    // The target is looked up by the letter of the entry the list made, not
    // by the first character of its text.
    wchar_t chLetter = 0;
    // With no selection (-1) or an index past vecLettered, chLetter stays 0; the lookup below is
    // then skipped and bTargetFound is false.
    if (nSel >= 0 && static_cast<size_t>(nSel) < m_list.vecLettered.size())
        chLetter = m_list.vecLettered[static_cast<size_t>(nSel)].chLetter;
    WtgTarget target;
    facts.bTargetFound = chLetter != 0 && FindTargetPartition(Manager(), chLetter, &target, m_pReport.get());
    facts.bTargetRemovable = target.bRemovable;
    const uim::WtgProceedCheck check = uim::CheckWtgProceed(facts);
    if (!check.strRefusal.empty()) {
        Refuse(check.strRefusal);
        return;
    }
    // MB_DEFBUTTON2 makes No the default, so a stray Enter does not start the run.
    if (check.bAsk && Ask(L"0813", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES) {
        RestoreInputControls();
        return;
    }

    WtgTaskParam param;
    param.strImagePath = facts.strImagePath;
    param.strTargetDrive = std::wstring(1, chLetter) + L":";
    // For the letter U this gives "U:\Windows\System32\bcdboot.exe": the tool is addressed on the
    // target, not on the running system.
    param.strBcdbootPath = param.strTargetDrive + L"\\Windows\\System32\\bcdboot.exe";
    param.strArchiveToolPath = ToolFolder() + L"7z.exe";
    param.strWimToolPath = ToolFolder() + L"wimlib-imagex.exe";
    param.strTempRoot = m_strTempRoot.empty() ? WindowsFolder() + L"\\Temp" : m_strTempRoot;

    ::EnableWindow(m_btnBack.m_hWnd, FALSE);
    ::SendDlgItemMessageW(m_hWnd, IDC_WTG_BAR, PBM_SETPOS, 0, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_WTG_STATUS, L"");
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTG_BAR), SW_SHOW);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTG_STATUS), SW_SHOW);
    // The callback captures the window handle by value and only posts, so the end is handled on
    // the UI thread.
    HWND hDlg = m_hWnd;
    // Even a run that ends at once can't have its end handled before this assignment: the posted
    // message waits until this handler returns to the message loop.
    m_bRunning = m_prepare.Start(param, m_pReport.get(), [hDlg](WtgOutcome outcome) {
        ::PostMessageW(hDlg, WM_WTG_END, static_cast<WPARAM>(outcome), 0);
    });
    // Refuse leaves Back alone, so it is enabled here.
    if (!m_bRunning) {
        ::EnableWindow(m_btnBack.m_hWnd, TRUE);
        Refuse(L"0819");
    }
}

LRESULT CWtgMainDlg::OnWtgStatus(WPARAM, LPARAM lParam)
{
    // Takes ownership at once, so the string is freed even when a pending stop keeps it from being
    // shown.
    std::unique_ptr<std::wstring> p(reinterpret_cast<std::wstring*>(lParam));
    // The stop's own status stays until the run has ended.
    if (p && !m_bCancelling && !m_bClosing)
        ::SetDlgItemTextW(m_hWnd, IDC_WTG_STATUS, p->c_str());
    return 0;
}

LRESULT CWtgMainDlg::OnWtgBar(WPARAM wParam, LPARAM)
{
    // The cast back to int recovers negative values, so -5 shows as 0 and 130 as 100.
    const int n = static_cast<int>(wParam);
    ::SendDlgItemMessageW(m_hWnd, IDC_WTG_BAR, PBM_SETPOS, static_cast<WPARAM>(n < 0 ? 0 : n > 100 ? 100 : n), 0);
    return 0;
}

LRESULT CWtgMainDlg::OnWtgEnd(WPARAM wParam, LPARAM)
{
    // The end is posted by the run itself, so its thread may still be finishing. Waiting before
    // m_bRunning is cleared keeps a new start from meeting the old thread.
    m_prepare.Wait();
    m_bRunning = false;
    const WtgOutcome outcome = static_cast<WtgOutcome>(wParam);
    RestoreInputControls();
    ::SetDlgItemTextW(m_hWnd, IDC_WTG_STATUS, L"");
    ::EnableWindow(m_btnBack.m_hWnd, TRUE);
    ::EnableWindow(m_btnCancel.m_hWnd, TRUE);
    // Both answers are taken before the flags are reset, because the rest of the handler still
    // needs them.
    const bool bClosing = m_bClosing;
    const bool bStopped = m_bCancelling || m_bClosing || outcome == WtgOutcome_Stopped;
    m_bCancelling = m_bClosing = false;
    if (bClosing) {
        EndDialog(-1);
        return 0;
    }
    // A stopped run ends silently; every other end says how it went.
    const wchar_t* pszKey = WtgOutcomeTextKey(outcome);
    // The box comes last, when flags and controls are already back in their idle state, since
    // further messages are served while it is open.
    if (!bStopped && pszKey && *pszKey)
        Ask(pszKey, MB_OK);
    return 0;
}

void CWtgMainDlg::OnCancelTask()
{
    if (m_bCancelling || m_bClosing)
        return;
    if (!m_bRunning) {
        EndDialog(-1);
        return;
    }
    // The run may end while the question is open. A flag raised after that would have no end
    // message to clear it and would block later cancels and closes.
    if (Ask(L"0808", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES || !m_bRunning)
        return;
    m_bCancelling = true;
    ::EnableWindow(m_btnCancel.m_hWnd, FALSE);
    ::SetDlgItemTextW(m_hWnd, IDC_WTG_STATUS, WtgText(L"0817").c_str());
    m_prepare.RequestStop();
}

void CWtgMainDlg::OnClose()
{
    if (m_bCancelling || m_bClosing)
        return;
    if (!m_bRunning) {
        EndDialog(-1);
        return;
    }
    if (Ask(L"0815", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES || !m_bRunning)
        return;
    // Unlike m_bCancelling, this flag makes OnWtgEnd end the dialog instead of returning to the
    // idle window.
    m_bClosing = true;
    ::EnableWindow(m_btnCancel.m_hWnd, FALSE);
    ::SetDlgItemTextW(m_hWnd, IDC_WTG_STATUS, WtgText(L"0816").c_str());
    m_prepare.RequestStop();
}

// Ends with -2, so the caller can tell going back from cancelling.
void CWtgMainDlg::OnBack()
{
    if (!m_bRunning)
        EndDialog(-2);
}

void CWtgMainDlg::OnBrowse()
{
    CWtgSearchFileDlg dlg(this);
    // The result is not needed: the search dialog puts the chosen path into the image box itself.
    dlg.DoModal();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_WTG_SELECTOR), FALSE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTG_SELECTOR), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTG_SELECTOR_CAPTION), SW_HIDE);
}

// Sizes are given at 96 DPI and scaled here, so xText must be passed unscaled. At 144 DPI the
// band's 61 pixels become 92 (91.5 rounded up).
void PaintWtgBand(CDC& dc, const CRect& rc, int nDpi, int xText, const wchar_t* pszTitleKey, const wchar_t* pszSubKey,
                  COLORREF crSub)
{
    auto scaled = [nDpi](int n) { return ::MulDiv(n, nDpi, 96); };
    dc.FillSolidRect(0, rc.bottom - scaled(54), rc.Width(), 1, static_cast<COLORREF>(0xF2EBE6));
    // COLORREF holds blue in the high byte: 0xF2A152 is red 82, green 161, blue 242.
    dc.FillSolidRect(0, 0, rc.Width(), scaled(61), static_cast<COLORREF>(0xF2A152));
    dc.SetBkMode(TRANSPARENT);
    RECT rcTitle = {scaled(xText), scaled(17), rc.right - scaled(20), scaled(28)};
    DrawLangText(&dc, &rcTitle, RGB(255, 255, 255), CString(WtgText(pszTitleKey).c_str()), LangTextHeightAt(nDpi), TRUE,
                 DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    RECT rcSub = {scaled(xText), scaled(32), rc.right - scaled(20), scaled(61)};
    DrawLangText(&dc, &rcSub, crSub, CString(WtgText(pszSubKey).c_str()), LangTextHeightAt(nDpi), FALSE,
                 DT_SINGLELINE | DT_NOPREFIX);
}

HBRUSH CWtgMainDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // A null brush means the helper did not take this control, and the default handling decides.
    if (HBRUSH hWhite = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hWhite;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CWtgMainDlg::OnPaint()
{
    // CPaintDC also validates the update region; without it WM_PAINT would keep coming.
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    PaintWtgBand(dc, rc, m_nDpi, 64, L"0806", L"0807", static_cast<COLORREF>(0xFFE6CD));
    HWND hEdit = ::GetDlgItem(m_hWnd, IDC_WTG_IMAGE_PATH);
    RECT rcEdit;
    ::GetWindowRect(hEdit, &rcEdit);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rcEdit), 2);
    // Derived from the edit's current place, so the frame follows the edit when the layout
    // changes. An edit at (100, 80)-(400, 96) gets the frame (95, 77)-(401, 98).
    const RECT rcFrame = {rcEdit.left - 5, rcEdit.top - 3, rcEdit.right + 1, rcEdit.bottom + 2};
    EUI::CUIPaint paint;
    paint.DrawRect(dc.m_hDC, &rcFrame, static_cast<COLORREF>(0xD4946A), 1);
}
