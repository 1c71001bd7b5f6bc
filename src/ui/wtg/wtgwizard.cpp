/*
 * Wizard for setting up a portable Windows, with pages for the target kind, information on the
 * running system, the target disk and the execution. CWtgNewMainDlg creates and owns the pages,
 * and they reach back to it through m_pOwner for the disk manager, the buttons and the Windows PE
 * state. Under Windows PE the execution page is the sole page added. The system and device pages
 * keep the frame in step with the move between them: one shows the advanced button and relabels
 * Next on the way forward, the other undoes both on the way back.
 */
#include <cstdio>

#include "engine/core/engine.h"
#include "engine/winsvc/sys.h"
#include "ui/skin/drawhelp.h"
#include "ui/wtg/wtgdlgs.h"

namespace {

int DpiOfWindow(HWND h)
{
    HDC hdc = ::GetDC(h);
    const int n = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(h, hdc);
    return n;
}

// Sizes in this code are written for 96 DPI and rounded to the nearest pixel: 76 at 144 DPI gives
// 114.
int ScaledAt(int n, int nDpi)
{
    return ::MulDiv(n, nDpi, 96);
}

// On failure the outputs are left untouched, so callers must set them beforehand. pText may be
// null, the number pointers may not.
void WindowsVersion(int32_t* pMajor, int32_t* pMinor, int32_t* pBuild, std::wstring* pText)
{
    OSVERSIONINFOW vi = {};
    vi.dwOSVersionInfoSize = sizeof(vi);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL bOk = ::GetVersionExW(&vi);
#pragma GCC diagnostic pop
    if (!bOk)
        return;
    *pMajor = static_cast<int32_t>(vi.dwMajorVersion);
    *pMinor = static_cast<int32_t>(vi.dwMinorVersion);
    *pBuild = static_cast<int32_t>(vi.dwBuildNumber);
    if (pText)
        *pText = vi.szCSDVersion;
}

// Gives an empty string if the value is missing, is not of type REG_SZ or does not fit the buffer,
// so callers cannot tell these cases apart.
std::wstring RegText(const wchar_t* pszKey, const wchar_t* pszValue)
{
    wchar_t sz[256] = {};
    // One character is held back, so the zeroed buffer ends in a terminator whatever is written.
    DWORD cb = sizeof(sz) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, pszKey, pszValue, RRF_RT_REG_SZ, nullptr, sz, &cb) != ERROR_SUCCESS)
        return std::wstring();
    return sz;
}

// A missing value and a stored 0 both give 0.
DWORD RegNumber(const wchar_t* pszKey, const wchar_t* pszValue)
{
    DWORD n = 0, cb = sizeof(n);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, pszKey, pszValue, RRF_RT_REG_DWORD, nullptr, &n, &cb) != ERROR_SUCCESS)
        return 0;
    return n;
}

// Limits a text to 127 characters, which with its terminator fill a buffer of 128.
std::wstring Cut127(std::wstring str)
{
    if (str.size() > 127)
        str.resize(127);
    return str;
}

}  // namespace

// Builds the size in brackets that follows a name, in units of 1024. 500107862016 bytes give
// 465.76GB; 536870912 bytes are 0.5 of the larger unit and therefore shown as 512.00MB. The switch
// comes at exactly 1.0.
std::wstring WtgSizeSuffix(const std::wstring& strLabel, uint64_t nBytes)
{
    const double dM = static_cast<double>(nBytes) / 1024.0 / 1024.0;
    const double dG = dM / 1024.0;
    wchar_t sz[160];
    if (dG >= 1.0)
        std::swprintf(sz, 160, L" (%ls: %0.2fGB)", strLabel.c_str(), dG);
    else
        std::swprintf(sz, 160, L" (%ls: %0.2fMB)", strLabel.c_str(), dM);
    return Cut127(sz);
}

// ---- the pages' common ground ----

CWtgPageBase::CWtgPageBase(UINT nId, CWtgNewMainDlg* pWizard) : CWizPage(nId, pWizard), m_pOwner(pWizard) {}

// The pages below call this first and then set up their own controls; title and subtitle are the
// same for all of them.
BOOL CWtgPageBase::OnInitDialog()
{
    CWizPage::OnInitDialog();
    m_strTitle = WtgText(L"0806").c_str();
    m_strSubTitle = WtgText(L"0807").c_str();
    return TRUE;
}

void CWtgPageBase::OnHelp()
{
    OpenHelpTopic(this, "wtg.html");
}

// ---- target kind ----

BEGIN_MESSAGE_MAP(CWtgSelectTypeDlg, CWizPage)
    ON_BN_CLICKED(IDC_WTGW_TYPE1, OnSelectType1)
    ON_BN_CLICKED(IDC_WTGW_TYPE2, OnSelectType2)
END_MESSAGE_MAP()

CWtgSelectTypeDlg::CWtgSelectTypeDlg(CWtgNewMainDlg* pWizard) : CWtgPageBase(IDD_WTG_TYPE, pWizard) {}

BOOL CWtgSelectTypeDlg::OnInitDialog()
{
    CWtgPageBase::OnInitDialog();
    // Pairs each control with the key of its text, so a new label needs one more entry and no
    // further code.
    const struct {
        int nId;
        const wchar_t* pszKey;
    } texts[] = {{IDC_WTGW_PROMPT, L"1413"}, {IDC_WTGW_TYPE1, L"1414"}, {IDC_WTGW_DESC1, L"1459"},
                 {IDC_WTGW_TYPE2, L"1415"},  {IDC_WTGW_DESC2, L"1460"}};
    for (const auto& t : texts)
        ::SetDlgItemTextW(m_hWnd, t.nId, WtgText(t.pszKey).c_str());
    ::CheckRadioButton(m_hWnd, IDC_WTGW_TYPE1, IDC_WTGW_TYPE2, IDC_WTGW_TYPE1);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTGW_DESC2), SW_HIDE);
    return TRUE;
}

// Shows the description that belongs to the chosen kind and hides the other. OnInitDialog sets up
// the same state by hand, because CheckRadioButton sends no click.
void CWtgSelectTypeDlg::OnSelectType1()
{
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTGW_DESC1), SW_SHOW);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTGW_DESC2), SW_HIDE);
}

void CWtgSelectTypeDlg::OnSelectType2()
{
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTGW_DESC1), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTGW_DESC2), SW_SHOW);
}

// ---- system information ----

BEGIN_MESSAGE_MAP(CWtgSystemInfoDlg, CWizPage)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CWtgSystemInfoDlg::CWtgSystemInfoDlg(CWtgNewMainDlg* pWizard) : CWtgPageBase(IDD_WTG_SYSINFO, pWizard) {}

// Fills the rows from m_info. If m_bInfoSet is set, the values already there are shown as they
// are; otherwise they are first collected from the running system. What cannot be read stays zero
// or empty, and the row table relies on that.
BOOL CWtgSystemInfoDlg::OnInitDialog()
{
    CWtgPageBase::OnInitDialog();
    // The rows show the running system: a page of zeros would tell the user nothing.
    if (!m_bInfoSet) {
        m_info = WtgSystemInfo{};
        WindowsVersion(&m_info.nMajor, &m_info.nMinor, &m_info.nBuild, &m_info.strText);
        m_info.b64Bit = sizeof(void*) == 8;
        // Zeroed so that a failed call leaves the letter 0, which later gives an empty drive text.
        wchar_t szWin[MAX_PATH] = {};
        ::GetWindowsDirectoryW(szWin, MAX_PATH);
        m_info.chDrive = szWin[0];
        ULARGE_INTEGER total = {};
        const wchar_t szRoot[] = {szWin[0], L':', L'\\', 0};
        // The size stays 0 if the volume cannot be queried, and the row then shows the bare drive
        // letter.
        if (::GetDiskFreeSpaceExW(szRoot, nullptr, &total, nullptr))
            m_info.nSecondSize = total.QuadPart;
        IManager* pMgr = m_pOwner->Manager();
        IDiskMgr* pLast = pMgr ? pMgr->GetLast() : nullptr;
        for (IDisk* d = pLast ? pLast->GetFirstDisk() : nullptr; d; d = pLast->GetNextDisk()) {
            IPartMgr* pParts = d->GetPartMgr();
            bool bSystem = false;
            // The inner walk ends at the first system partition, and the outer one at the first
            // disk that has one, so name and size come from the same disk.
            for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p && !bSystem; p = pParts->GetNextPart())
                bSystem = p->IsSystem() != 0;
            if (bSystem) {
                wchar_t szName[256] = {};
                d->GetProductName(szName, 256);
                m_info.strName = Cut127(szName);
                m_info.nFirstSize = static_cast<uint64_t>(d->GetBytesPerSector()) *
                                    static_cast<uint64_t>(d->GetTotalSector());
                break;
            }
        }
        // Windows sets this value when it runs as Windows To Go; if it is missing, the flag is
        // false.
        m_info.bFlag = RegNumber(L"SYSTEM\\CurrentControlSet\\Control", L"PortableOperatingSystem") != 0;
        m_strOsName = Cut127(RegText(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName"));
    }
    wchar_t szVersion[128];
    // The build number appears twice on purpose of the format: 10, 0 and 19045 give "10.0.19045
    // Build 19045".
    std::swprintf(szVersion, 128, L"%d.%d.%d Build %d", m_info.nMajor, m_info.nMinor, m_info.nBuild, m_info.nBuild);
    const std::wstring strSize = WtgText(L"1457");
    // Tested first because a string made from letter 0 would hold a zero character in front of the
    // colon.
    const std::wstring strDrive = m_info.chDrive ? std::wstring(1, m_info.chDrive) + L":" : std::wstring();
    // Each row has a label control, the key of its text, a value control and the value. The values
    // are held as strings of their own, so temporaries built here live until the loop has used
    // them.
    const struct {
        int nLabel;
        const wchar_t* pszKey;
        int nValue;
        std::wstring strValue;
    } rows[] = {
        {1169, L"1440", 1172, m_strOsName},
        {1170, L"1441", 1173, Cut127(szVersion)},
        {1171, L"1442", 1174, m_info.strText},
        {1186, L"1443", 1191, m_info.b64Bit ? L"x64-based PC" : L"x86-based PC"},
        // A disk or drive that could not be read shows nothing rather than "0.00MB".
        {1187, L"1444", 1192, m_info.nFirstSize ? m_info.strName + WtgSizeSuffix(strSize, m_info.nFirstSize) : L""},
        {1188, L"1445", 1193, m_info.nSecondSize ? strDrive + WtgSizeSuffix(strSize, m_info.nSecondSize) : strDrive},
        {1189, L"1446", 1194, WtgText(m_info.bFlag ? L"1452" : L"1451")},
    };
    for (const auto& r : rows) {
        ::SetDlgItemTextW(m_hWnd, r.nLabel, WtgText(r.pszKey).c_str());
        ::SetDlgItemTextW(m_hWnd, r.nValue, r.strValue.c_str());
    }
    ::SetDlgItemTextW(m_hWnd, 1190, WtgText(L"1439").c_str());
    ::ShowWindow(::GetDlgItem(m_hWnd, 1190), SW_HIDE);
    return TRUE;
}

// Draws the heading itself in bold. Control 1190 has the same text but is hidden by OnInitDialog,
// so the heading does not appear twice.
void CWtgSystemInfoDlg::OnPaint()
{
    CPaintDC dc(this);
    const int nDpi = DpiOfWindow(m_hWnd);
    RECT rc = {ScaledAt(270, nDpi), ScaledAt(42, nDpi), ScaledAt(470, nDpi), ScaledAt(53, nDpi)};
    dc.SetBkMode(TRANSPARENT);
    DrawLangText(&dc, &rc, RGB(0, 0, 0), CString(WtgText(L"1439").c_str()), LangTextHeightAt(nDpi), TRUE,
                 DT_SINGLELINE | DT_BOTTOM | DT_NOPREFIX);
}

// The button is shown on leaving this page because the device page, which comes next, is where
// OnAdvanced accepts it.
int CWtgSystemInfoDlg::OnWizardNext()
{
    m_pOwner->ShowAdvanced(true);
    return 0;
}

// More than a query: asking for the next page also relabels the Next button. GetPrevPageId of the
// device page sets the other text again.
int CWtgSystemInfoDlg::GetNextPageId()
{
    m_pOwner->SetNextText(WtgText(L"0804").c_str());
    return IDD_WTG_DEVICE;
}

// ---- the USB disk ----

BEGIN_MESSAGE_MAP(CWtgNewSelectDeviceDlg, CWizPage)
    ON_BN_CLICKED(IDC_WTGW_REFRESH, OnRefresh)
END_MESSAGE_MAP()

CWtgNewSelectDeviceDlg::CWtgNewSelectDeviceDlg(CWtgNewMainDlg* pWizard) : CWtgPageBase(IDD_WTG_DEVICE, pWizard) {}

BOOL CWtgNewSelectDeviceDlg::OnInitDialog()
{
    CWtgPageBase::OnInitDialog();
    const int nDpi = DpiOfWindow(m_hWnd);
    m_btnRefresh.SubclassDlgItem(IDC_WTGW_REFRESH, this);
    m_skinRefresh.SetSecondaryLook();
    m_skinRefresh.SetFontDpi(nDpi);
    m_skinRefresh.Attach(m_btnRefresh.m_hWnd, m_hWnd);
    m_skinCombo.SetDialogLook();
    m_skinCombo.SetFontDpi(nDpi);
    m_skinCombo.Attach(::GetDlgItem(m_hWnd, IDC_WTGW_DEVICES), m_hWnd);
    // The creator's source label (0801) would name an image above a list of disks.
    ::SetDlgItemTextW(m_hWnd, IDC_WTGW_DEVICE_LABEL, WtgText(L"0802").c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_WTGW_REFRESH, WtgText(L"0836").c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_WTGW_PROMPT, WtgText(L"1416").c_str());
    // Runs after the combo box is set up, and also decides whether Next is enabled.
    FillDeviceList();
    return TRUE;
}

// Rebuilds the combo box and m_vecDevices together, with rows added in the order of the vector. If
// no disk qualifies, the one row is a message without an entry in the vector, and Next is disabled
// so that it cannot be taken for a device.
void CWtgNewSelectDeviceDlg::FillDeviceList()
{
    HWND hCombo = ::GetDlgItem(m_hWnd, IDC_WTGW_DEVICES);
    m_vecDevices.clear();
    ::SendMessageW(hCombo, CB_RESETCONTENT, 0, 0);
    IManager* pMgr = m_pOwner->Manager();
    IDiskMgr* pLast = pMgr ? pMgr->GetLast() : nullptr;
    if (!pLast)
        return;
    m_vecDevices = uim::BuildWtgWizardDevices(uim::ReadWtgDisks(pLast), WtgText(L"0239"), WtgText(L"0399"));
    for (const uim::WtgDeviceItem& item : m_vecDevices)
        ::SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.strText.c_str()));
    if (m_vecDevices.empty()) {
        ::SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WtgText(L"0830").c_str()));
        m_pOwner->EnableNext(false);
    } else {
        m_pOwner->EnableNext(true);
    }
    ::SendMessageW(hCombo, CB_SETCURSEL, 0, 0);
}

void CWtgNewSelectDeviceDlg::OnRefresh()
{
    FillDeviceList();
}

// Returning -1 keeps the wizard on this page, 0 lets it go on.
int CWtgNewSelectDeviceDlg::OnWizardNext()
{
    int32_t nMajor = 0, nMinor = 0, nBuild = 0;
    WindowsVersion(&nMajor, &nMinor, &nBuild, nullptr);
    // Windows 7 is the lowest version let through: 6.0 is stopped, 6.1 and 10.0 pass. If the
    // version cannot be read, the zeros set above are stopped as well.
    if (nMajor < 6 || (nMajor == 6 && nMinor == 0)) {
        ::MessageBoxW(m_hWnd, WtgText(L"1447").c_str(), nullptr, MB_OK);
        return -1;
    }
    return 0;
}

int CWtgNewSelectDeviceDlg::OnWizardBack()
{
    m_pOwner->ShowAdvanced(false);
    return 0;
}

int CWtgNewSelectDeviceDlg::GetPrevPageId()
{
    m_pOwner->SetNextText(WtgText(L"0481").c_str());
    return IDD_WTG_SYSINFO;
}

// ---- execution ----

BEGIN_MESSAGE_MAP(CWtgExcuteDlg, CWizPage)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CWtgExcuteDlg::CWtgExcuteDlg(CWtgNewMainDlg* pWizard) : CWtgPageBase(IDD_WTG_EXECUTE, pWizard)
{
    // A COLORREF holds blue in the high byte, so this is red F4, green F8, blue FE. OnCtlColor
    // uses the same value for the text background.
    m_brArea.CreateSolidBrush(static_cast<COLORREF>(0xFEF8F4));
}

// Under Windows PE the wizard adds no page before this one, so there is nothing to go back to.
int CWtgExcuteDlg::IsFirstPage()
{
    return m_pOwner->InWinPE() ? 1 : 0;
}

BOOL CWtgExcuteDlg::OnInitDialog()
{
    CWtgPageBase::OnInitDialog();
    // These buttons belong to the wizard frame, not to the page. They are disabled as well as
    // hidden, because a hidden button can still be reached from the keyboard.
    for (int nId : {IDC_WIZ_BACK, IDC_WIZ_NEXT, IDC_WTGW_ADVANCED}) {
        HWND h = ::GetDlgItem(m_pOwner->m_hWnd, nId);
        ::EnableWindow(h, FALSE);
        ::ShowWindow(h, SW_HIDE);
    }
    ::SetDlgItemTextW(m_hWnd, IDC_WTGW_WINPE_NOTE, WtgText(L"1645").c_str());
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTGW_WINPE_NOTE), SW_HIDE);
    const int nDpi = DpiOfWindow(m_hWnd);
    // Under Windows PE the text area is 220 instead of 243 units high, which leaves 23 for the
    // note that is shown in that case.
    const bool bPE = m_pOwner->InWinPE();
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_WTGW_TEXTAREA), nullptr, ScaledAt(20, nDpi), ScaledAt(90, nDpi),
                   ScaledAt(659, nDpi), ScaledAt(bPE ? 220 : 243, nDpi), SWP_NOZORDER);
    if (bPE)
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTGW_WINPE_NOTE), SW_SHOW);
    HWND hBar = ::GetDlgItem(m_hWnd, IDC_WTGW_BAR);
    RECT rcBar;
    ::GetWindowRect(hBar, &rcBar);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rcBar), 2);
    ::SetWindowPos(hBar, nullptr, 0, 0, rcBar.right - rcBar.left, ScaledAt(12, nDpi), SWP_NOMOVE | SWP_NOZORDER);
    m_skinBar.Attach(hBar, m_hWnd);
    return TRUE;
}

HBRUSH CWtgExcuteDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // The background colour must match the brush, or the text would stand on strips of another
    // colour. Other controls get the base page's treatment.
    if (pWnd && pWnd->m_hWnd == ::GetDlgItem(m_hWnd, IDC_WTGW_TEXTAREA)) {
        pDC->SetBkColor(static_cast<COLORREF>(0xFEF8F4));
        return static_cast<HBRUSH>(m_brArea.m_hObject);
    }
    return CWizPage::OnCtlColor(pDC, pWnd, nCtlColor);
}

// ---- advanced options ----

BEGIN_MESSAGE_MAP(CWtgAdvancedDlg, CDialog)
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(IDC_WTGW_ADV_OK, OnAdvOk)
    ON_BN_CLICKED(IDC_WTGW_ADV_CANCEL, OnAdvCancel)
END_MESSAGE_MAP()

CWtgAdvancedDlg::CWtgAdvancedDlg(CWnd* pOwner) : CDialog(IDD_WTG_ADVANCED, pOwner)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

BOOL CWtgAdvancedDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_nDpi = DpiOfWindow(m_hWnd);
    // The size is fixed before the client area is read below, because the buttons are placed from
    // its right and lower edges.
    SetWindowPos(nullptr, 0, 0, ScaledAt(550, m_nDpi), ScaledAt(260, m_nDpi), SWP_NOMOVE | SWP_NOZORDER);
    SetupDialogSkin(m_hWnd, WtgText(L"1448").c_str(), false);
    ::SendMessageW(m_hWnd, WM_SIZE, SIZE_RESTORED, 0);
    CenterWindow();
    m_btnOK.SubclassDlgItem(IDC_WTGW_ADV_OK, this);
    m_btnCancel.SubclassDlgItem(IDC_WTGW_ADV_CANCEL, this);
    CRect rc;
    GetClientRect(&rc);
    // In unscaled units OK starts 97 from the right and is 76 wide, leaving a margin of 21; Cancel
    // starts at 193 and ends 20 before OK.
    const int cx = ScaledAt(76, m_nDpi), cy = ScaledAt(24, m_nDpi), y = rc.bottom - ScaledAt(40, m_nDpi);
    ::SetWindowPos(m_btnOK.m_hWnd, nullptr, rc.right - ScaledAt(97, m_nDpi), y, cx, cy, SWP_NOZORDER);
    ::SetWindowPos(m_btnCancel.m_hWnd, nullptr, rc.right - ScaledAt(193, m_nDpi), y, cx, cy, SWP_NOZORDER);
    m_skinOK.SetPrimaryLook();
    m_skinOK.SetFontDpi(m_nDpi);
    m_skinOK.Attach(m_btnOK.m_hWnd, m_hWnd);
    for (EUI::CUICombo* p : {&m_skinCombo1, &m_skinCombo2}) {
        p->SetDialogLook();
        p->SetFontDpi(m_nDpi);
    }
    m_skinCombo1.Attach(::GetDlgItem(m_hWnd, IDC_WTGW_COMBO1), m_hWnd);
    m_skinCombo2.Attach(::GetDlgItem(m_hWnd, IDC_WTGW_COMBO2), m_hWnd);
    SetWindowText(WtgText(L"1448").c_str());
    const struct {
        int nId;
        const wchar_t* pszKey;
    } texts[] = {{IDC_WTGW_ADV_OK, L"0122"}, {IDC_WTGW_ADV_CANCEL, L"0120"}, {IDC_WTGW_PROMPT, L"1417"},
                 {IDC_WTGW_LABEL1, L"1418"}, {IDC_WTGW_LABEL2, L"1419"}};
    for (const auto& t : texts)
        ::SetDlgItemTextW(m_hWnd, t.nId, WtgText(t.pszKey).c_str());
    return TRUE;
}

HBRUSH CWtgAdvancedDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hWhite = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hWhite;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

// ---- the wizard ----

BEGIN_MESSAGE_MAP(CWtgNewMainDlg, CWizDialog)
    ON_BN_CLICKED(IDC_WTGW_ADVANCED, OnAdvanced)
    ON_BN_CLICKED(IDCANCEL, OnCancelCmd)
END_MESSAGE_MAP()

CWtgNewMainDlg::CWtgNewMainDlg(CWnd* pParent) : CWizDialog(IDD_WTG_WIZARD, pParent) {}

// Owns all four pages, including those that were created but not added under Windows PE.
CWtgNewMainDlg::~CWtgNewMainDlg()
{
    delete m_pTypePage;
    delete m_pSystemInfoPage;
    delete m_pDevicePage;
    delete m_pExecutePage;
}

IManager* CWtgNewMainDlg::Manager() const
{
    return m_pManager ? m_pManager : GetManager();
}

// m_nWinPE overrides the system's answer: 0 means no, a positive value yes, and a negative one
// asks the system. Without a system object the answer is no.
bool CWtgNewMainDlg::InWinPE() const
{
    if (m_nWinPE >= 0)
        return m_nWinPE != 0;
    ISys* pSys = GetObjectSys();
    return pSys && pSys->IsWinPE() != 0;
}

void CWtgNewMainDlg::ShowAdvanced(bool bShow)
{
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WTGW_ADVANCED), bShow ? SW_SHOW : SW_HIDE);
}

BOOL CWtgNewMainDlg::OnInitDialog()
{
    // All pages are created in either case, so the members can be compared and deleted without
    // asking which were added. They are added before the base class initialises the dialog, so
    // that it already finds them.
    m_pTypePage = new CWtgSelectTypeDlg(this);
    m_pSystemInfoPage = new CWtgSystemInfoDlg(this);
    m_pDevicePage = new CWtgNewSelectDeviceDlg(this);
    m_pExecutePage = new CWtgExcuteDlg(this);
    if (!InWinPE()) {
        AddPage(m_pTypePage, IDD_WTG_TYPE);
        AddPage(m_pSystemInfoPage, IDD_WTG_SYSINFO);
        AddPage(m_pDevicePage, IDD_WTG_DEVICE);
    }
    AddPage(m_pExecutePage, IDD_WTG_EXECUTE);
    CWizDialog::OnInitDialog();
    SetupStandardFrame(this);
    SetWindowText(WtgText(L"0800").c_str());
    CRect rc;
    GetClientRect(&rc);
    // Placed after the standard frame is set up, as that may change the client area it is measured
    // from.
    HWND hAdvanced = ::GetDlgItem(m_hWnd, IDC_WTGW_ADVANCED);
    ::SetWindowPos(hAdvanced, nullptr, Scaled(21), rc.bottom - Scaled(40), Scaled(76), Scaled(24), SWP_NOZORDER);
    m_skinAdvanced.SetSecondaryLook();
    m_skinAdvanced.SetFontDpi(m_nDpi);
    m_skinAdvanced.Attach(hAdvanced, m_hWnd);
    ::SetWindowTextW(hAdvanced, WtgText(L"0183").c_str());
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WIZ_HELP), SW_HIDE);
    ::EnableWindow(hAdvanced, TRUE);
    // Starts hidden; the system page shows it when the user moves on to the disk choice.
    ShowAdvanced(false);
    return TRUE;
}

void CWtgNewMainDlg::OnAdvanced()
{
    // Pressing the button has an effect on the device page alone; on other pages and under Windows
    // PE it is ignored.
    if (GetActivePage() != m_pDevicePage || InWinPE())
        return;
    CWtgAdvancedDlg dlg(this);
    dlg.DoModal();
}

// Help comes from the caption button, since OnInitDialog hides the one at the bottom. The active
// page answers, and without one nothing happens.
void CWtgNewMainDlg::OnCaptionButtonClick(int nId)
{
    if (nId != IDC_WIZ_CAPTION_HELP)
        return;
    if (CWizPage* p = GetActivePage())
        p->OnHelp();
}
