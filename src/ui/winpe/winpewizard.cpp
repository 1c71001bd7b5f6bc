#include "ui/winpe/winpedlgs.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <mutex>

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "platform/detached.h"
#include "services/appcfg.h"
#include "services/gadata.h"
#include "services/weblink.h"
#include "ui/reboot/penotice.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/pebuildbar.h"
#include "uimodel/winpemedia.h"

namespace {

constexpr UINT_PTR kPeTimerPoll = static_cast<UINT_PTR>(-1);
// The wait for the drive scan ends after this many 500 ms ticks even when
// the scan has not come back (a drive that does not answer).
constexpr int kPeScanTicks = 20;

const PeDriveRows* g_pDriveRows = nullptr;

int PeDpiOf(HWND h)
{
    HDC hdc = ::GetDC(h);
    const int n = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(h, hdc);
    return n;
}

std::wstring PeItemText(HWND hDlg, int nId)
{
    HWND h = ::GetDlgItem(hDlg, nId);
    const int n = ::GetWindowTextLengthW(h);
    std::wstring str(static_cast<size_t>(n) + 1, L'\0');
    ::GetWindowTextW(h, str.data(), n + 1);
    str.resize(static_cast<size_t>(n));
    return str;
}

std::wstring PeComboText(HWND hCombo)
{
    const LRESULT i = ::SendMessageW(hCombo, CB_GETCURSEL, 0, 0);
    if (i < 0)
        return std::wstring();
    const LRESULT n = ::SendMessageW(hCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    if (n <= 0)
        return std::wstring();
    std::wstring str(static_cast<size_t>(n) + 1, L'\0');
    ::SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(str.data()));
    str.resize(static_cast<size_t>(n));
    return str;
}

// The folder and file a file dialog starts from: the edit's text, else the
// current folder; a trailing backslash dropped.
std::wstring PeStartPath(const std::wstring& strEdit)
{
    std::wstring str = strEdit;
    if (str.empty()) {
        wchar_t sz[MAX_PATH] = {};
        ::GetCurrentDirectoryW(MAX_PATH, sz);
        str = sz;
    }
    if (!str.empty() && str.back() == L'\\')
        str.pop_back();
    return str;
}

bool PeFileExists(const std::wstring& str)
{
    const DWORD dw = ::GetFileAttributesW(str.c_str());
    return dw != INVALID_FILE_ATTRIBUTES && !(dw & FILE_ATTRIBUTE_DIRECTORY);
}

// The removable and CD/DVD drives of the system, with their labels.
PeDriveRows ScanDrives()
{
    if (g_pDriveRows)
        return *g_pDriveRows;
    PeDriveRows rows;
    const DWORD dwMask = ::GetLogicalDrives();
    for (int i = 2; i < 26; ++i) {
        if (!(dwMask & (1u << i)))
            continue;
        const wchar_t szRoot[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', 0};
        const UINT nType = ::GetDriveTypeW(szRoot);
        if (nType != DRIVE_REMOVABLE && nType != DRIVE_CDROM)
            continue;
        std::wstring strRow(szRoot, 2);
        wchar_t szLabel[MAX_PATH + 1] = {};
        if (nType == DRIVE_REMOVABLE &&
            ::GetVolumeInformationW(szRoot, szLabel, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0) && szLabel[0])
            strRow += std::wstring(L" (") + szLabel + L")";
        (nType == DRIVE_REMOVABLE ? rows.vecUsb : rows.vecCd).push_back(strRow);
    }
    return rows;
}

}  // namespace

void SetWinPEDriveRows(const PeDriveRows* pRows)
{
    g_pDriveRows = pRows;
}

std::wstring WinPEText(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

INT_PTR RunWinPEMediaWizard(CWnd* pParent)
{
    CMakeWinPEDlg dlg(pParent);
    return dlg.DoModal();
}

// ---- the pages' common ground ----

CWinPEPageBase::CWinPEPageBase(UINT nId, CMakeWinPEDlg* pWizard) : CWizPage(nId, pWizard), m_pOwner(pWizard) {}

BOOL CWinPEPageBase::OnInitDialog()
{
    CWizPage::OnInitDialog();
    m_nDpi = PeDpiOf(m_hWnd);
    m_strTitle = WinPEText(L"0731").c_str();
    m_strSubTitle = WinPEText(L"0732").c_str();
    return TRUE;
}

// ---- the source ----

BEGIN_MESSAGE_MAP(CMakeWinPEWelcomeDlg, CWizPage)
    ON_BN_CLICKED(IDC_WINPE_SOURCE_BROWSE, OnBrowse)
    ON_EN_CHANGE(IDC_WINPE_SOURCE_PATH, OnPathChanged)
    ON_BN_CLICKED(IDC_WINPE_USE_KIT, OnKindChanged)
    ON_BN_CLICKED(IDC_WINPE_GET_KIT, OnKindChanged)
END_MESSAGE_MAP()

CMakeWinPEWelcomeDlg::CMakeWinPEWelcomeDlg(CMakeWinPEDlg* pWizard) : CWinPEPageBase(IDD_WINPE_SOURCE, pWizard) {}

BOOL CMakeWinPEWelcomeDlg::OnInitDialog()
{
    CWinPEPageBase::OnInitDialog();
    m_btnBrowse.SubclassDlgItem(IDC_WINPE_SOURCE_BROWSE, this);
    m_skinBrowse.SetSecondaryLook();
    m_skinBrowse.SetFontDpi(m_nDpi);
    m_skinBrowse.Attach(m_btnBrowse.m_hWnd, m_hWnd);
    const struct {
        int nId;
        const wchar_t* pszKey;
    } texts[] = {{IDC_WINPE_INTRO, L"0733"},   {IDC_WINPE_SOURCE_NOTE, L"0734"}, {IDC_WINPE_USE_KIT, L"0735"},
                 {IDC_WINPE_GET_KIT, L"0738"}, {IDC_WINPE_SOURCE_BROWSE, L"0736"}};
    for (const auto& t : texts)
        ::SetDlgItemTextW(m_hWnd, t.nId, WinPEText(t.pszKey).c_str());
    ::CheckRadioButton(m_hWnd, IDC_WINPE_USE_KIT, IDC_WINPE_GET_KIT, IDC_WINPE_USE_KIT);
    return TRUE;
}

void CMakeWinPEWelcomeDlg::OnSetActive()
{
    m_pOwner->SetNextText(WinPEText(L"0481").c_str());
    m_pOwner->ShowAddDrivers(false);
    UpdateNext();
}

void CMakeWinPEWelcomeDlg::OnHelp()
{
    OpenHelpText(this, WinPEText(L"1723"));
}

// Next goes on only with a kit image that is there, or to the kit's download.
void CMakeWinPEWelcomeDlg::UpdateNext()
{
    const bool bGet = ::IsDlgButtonChecked(m_hWnd, IDC_WINPE_GET_KIT) == BST_CHECKED;
    const std::wstring strPath = PeItemText(m_hWnd, IDC_WINPE_SOURCE_PATH);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_WINPE_SOURCE_PATH), !bGet);
    ::EnableWindow(m_btnBrowse.m_hWnd, !bGet);
    m_pOwner->EnableNext(bGet || (!strPath.empty() && PeFileExists(strPath)));
}

void CMakeWinPEWelcomeDlg::OnPathChanged()
{
    UpdateNext();
}

void CMakeWinPEWelcomeDlg::OnKindChanged()
{
    UpdateNext();
}

void CMakeWinPEWelcomeDlg::OnBrowse()
{
    const std::wstring strStart = PeStartPath(PeItemText(m_hWnd, IDC_WINPE_SOURCE_PATH));
    wchar_t szFile[MAX_PATH] = {};
    wcsncpy(szFile, strStart.c_str(), MAX_PATH - 1);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = L"*.wim\0*.wim\0";
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = strStart.c_str();
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
    if (!::GetOpenFileNameW(&ofn))
        return;
    ::SetDlgItemTextW(m_hWnd, IDC_WINPE_SOURCE_PATH, szFile);
}

int CMakeWinPEWelcomeDlg::OnWizardNext()
{
    if (::IsDlgButtonChecked(m_hWnd, IDC_WINPE_GET_KIT) == BST_CHECKED) {
        const std::wstring strText = WinPEText(L"1101") + WinPEText(L"1102");
        ::MessageBoxW(m_hWnd, strText.c_str(), WinPEText(L"1609").c_str(), MB_OK);
        OpenWebAddress(WinPEText(L"1102") + L"?from=zx");
        return -1;
    }
    const std::wstring strWim = PeItemText(m_hWnd, IDC_WINPE_SOURCE_PATH);
    if (strWim.empty() || !PeFileExists(strWim))
        return -1;
    if (m_pOwner->IsWin8()) {
        m_pOwner->m_strSource = strWim;
        return 0;
    }
    const std::wstring strScript = uim::PeKitScriptPath(strWim);
    if (!PeFileExists(strScript)) {
        ::MessageBoxW(m_hWnd, WinPEText(L"1017").c_str(), WinPEText(L"0144").c_str(), MB_OK | MB_ICONWARNING);
        return -1;
    }
    m_pOwner->m_strSource = uim::PeQuotedSource(strScript);
    return 0;
}

// ---- the output ----

struct CMakeWinPESaveFileDlg::ScanState {
    std::mutex mutex;
    PeDriveRows rows;
    std::atomic<bool> bDone{false};
};

BEGIN_MESSAGE_MAP(CMakeWinPESaveFileDlg, CWizPage)
    ON_BN_CLICKED(IDC_WINPE_TO_USB, OnToUsb)
    ON_BN_CLICKED(IDC_WINPE_TO_CD, OnToCd)
    ON_BN_CLICKED(IDC_WINPE_TO_ISO, OnToIso)
    ON_BN_CLICKED(IDC_WINPE_ISO_BROWSE, OnBrowse)
    ON_WM_TIMER()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CMakeWinPESaveFileDlg::CMakeWinPESaveFileDlg(CMakeWinPEDlg* pWizard) : CWinPEPageBase(IDD_WINPE_OUTPUT, pWizard) {}

CMakeWinPESaveFileDlg::~CMakeWinPESaveFileDlg() = default;

BOOL CMakeWinPESaveFileDlg::OnInitDialog()
{
    CWinPEPageBase::OnInitDialog();
    m_skinUsb.SetDialogLook();
    m_skinUsb.SetFontDpi(m_nDpi);
    m_skinUsb.Attach(::GetDlgItem(m_hWnd, IDC_WINPE_USB_LIST), m_hWnd);
    m_skinCd.SetDialogLook();
    m_skinCd.SetFontDpi(m_nDpi);
    m_skinCd.Attach(::GetDlgItem(m_hWnd, IDC_WINPE_CD_LIST), m_hWnd);
    m_btnBrowse.SubclassDlgItem(IDC_WINPE_ISO_BROWSE, this);
    m_skinBrowse.SetSecondaryLook();
    m_skinBrowse.SetFontDpi(m_nDpi);
    m_skinBrowse.Attach(m_btnBrowse.m_hWnd, m_hWnd);
    const struct {
        int nId;
        const wchar_t* pszKey;
    } texts[] = {{IDC_WINPE_ISO_BROWSE, L"0736"}, {IDC_WINPE_INTRO, L"0737"}, {IDC_WINPE_TO_USB, L"1002"},
                 {IDC_WINPE_TO_CD, L"1003"},      {IDC_WINPE_TO_ISO, L"1004"}};
    for (const auto& t : texts)
        ::SetDlgItemTextW(m_hWnd, t.nId, WinPEText(t.pszKey).c_str());
    wchar_t szDesktop[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, szDesktop, CSIDL_DESKTOPDIRECTORY, FALSE);
    const std::wstring strIso = std::wstring(szDesktop) + L"\\Zeltrix_WinPE.iso";
    ::SetDlgItemTextW(m_hWnd, IDC_WINPE_ISO_PATH, strIso.c_str());
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_WINPE_ISO_PATH), FALSE);
    // The lists stay empty, and their choices unavailable, until the scan comes back.
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_WINPE_TO_USB), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_WINPE_TO_CD), FALSE);
    Choose(IDC_WINPE_TO_ISO);

    m_pScan = std::make_shared<ScanState>();
    // A scan that cannot start leaves the lists empty once the wait is up.
    PlatStartDetachedThread([pScan = m_pScan] {
        PeDriveRows rows = ScanDrives();
        std::lock_guard<std::mutex> lock(pScan->mutex);
        pScan->rows = std::move(rows);
        pScan->bDone = true;
    });
    SetTimer(kPeTimerPoll, 500, nullptr);
    // The wait panel covers the page until the scan is back or its time is up.
    CWinPELoadDevice wait(m_pOwner);
    m_nTicks = 0;
    m_pWaitDlg = &wait;
    wait.DoModal();
    m_pWaitDlg = nullptr;
    return TRUE;
}

void CMakeWinPESaveFileDlg::OnTimer(UINT_PTR nId)
{
    if (nId != kPeTimerPoll)
        return;
    ++m_nTicks;
    const bool bDone = m_pScan && m_pScan->bDone;
    if (bDone && !m_bScanDone) {
        PeDriveRows rows;
        {
            std::lock_guard<std::mutex> lock(m_pScan->mutex);
            rows = m_pScan->rows;
        }
        FillDrives(rows);
        m_bScanDone = 1;
    }
    if (m_pWaitDlg && m_pWaitDlg->m_hWnd && (bDone || m_nTicks >= kPeScanTicks))
        m_pWaitDlg->EndDialog(0);
    if (bDone)
        KillTimer(kPeTimerPoll);
}

void CMakeWinPESaveFileDlg::FillDrives(const PeDriveRows& rows)
{
    const struct {
        int nList, nRadio;
        const std::vector<std::wstring>* pRows;
    } lists[] = {{IDC_WINPE_USB_LIST, IDC_WINPE_TO_USB, &rows.vecUsb}, {IDC_WINPE_CD_LIST, IDC_WINPE_TO_CD, &rows.vecCd}};
    for (const auto& l : lists) {
        HWND hList = ::GetDlgItem(m_hWnd, l.nList);
        ::SendMessageW(hList, CB_RESETCONTENT, 0, 0);
        for (const std::wstring& str : *l.pRows)
            ::SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(str.c_str()));
        ::SendMessageW(hList, CB_SETCURSEL, 0, 0);
        ::EnableWindow(::GetDlgItem(m_hWnd, l.nRadio), !l.pRows->empty());
    }
    const int nChosen = m_bToUsb ? IDC_WINPE_TO_USB : m_bToCd ? IDC_WINPE_TO_CD : IDC_WINPE_TO_ISO;
    Choose(nChosen);
}

void CMakeWinPESaveFileDlg::OnDestroy()
{
    KillTimer(kPeTimerPoll);
    CWizPage::OnDestroy();
}

void CMakeWinPESaveFileDlg::Choose(int nRadio)
{
    const uim::PeOutput out = nRadio == IDC_WINPE_TO_USB  ? uim::PeOutput::Usb
                              : nRadio == IDC_WINPE_TO_CD ? uim::PeOutput::Cd
                                                          : uim::PeOutput::Iso;
    const uim::PeOutputControls c = uim::PeControlsFor(out);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_WINPE_USB_LIST), c.bUsbList);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_WINPE_CD_LIST), c.bCdList);
    ::EnableWindow(m_btnBrowse.m_hWnd, c.bIsoBrowse);
    m_bToUsb = out == uim::PeOutput::Usb;
    m_bToCd = out == uim::PeOutput::Cd;
    m_bToIso = out == uim::PeOutput::Iso;
    ::CheckRadioButton(m_hWnd, IDC_WINPE_TO_USB, IDC_WINPE_TO_ISO, nRadio);
}

void CMakeWinPESaveFileDlg::OnToUsb()
{
    Choose(IDC_WINPE_TO_USB);
}

void CMakeWinPESaveFileDlg::OnToCd()
{
    Choose(IDC_WINPE_TO_CD);
}

void CMakeWinPESaveFileDlg::OnToIso()
{
    Choose(IDC_WINPE_TO_ISO);
}

void CMakeWinPESaveFileDlg::OnBrowse()
{
    const std::wstring strStart = PeStartPath(PeItemText(m_hWnd, IDC_WINPE_ISO_PATH));
    wchar_t szFile[MAX_PATH] = {};
    wcsncpy(szFile, strStart.c_str(), MAX_PATH - 1);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = L"*.iso\0*.iso\0";
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
    if (!::GetSaveFileNameW(&ofn))
        return;
    ::SetDlgItemTextW(m_hWnd, IDC_WINPE_ISO_PATH, uim::PeIsoName(szFile).c_str());
}

void CMakeWinPESaveFileDlg::OnSetActive()
{
    m_pOwner->EnableBack(true);
    m_pOwner->EnableNext(true);
    m_pOwner->SetNextText(WinPEText(L"0123").c_str());
    m_pOwner->ShowAddDrivers(true);
}

void CMakeWinPESaveFileDlg::OnHelp()
{
    OpenHelpText(this, WinPEText(L"1722"));
}

int CMakeWinPESaveFileDlg::OnWizardNext()
{
    const uim::PeOutput out = m_bToUsb ? uim::PeOutput::Usb : m_bToCd ? uim::PeOutput::Cd : uim::PeOutput::Iso;
    const std::wstring strTarget =
        uim::PeOutputTarget(out, PeComboText(::GetDlgItem(m_hWnd, IDC_WINPE_USB_LIST)),
                            PeComboText(::GetDlgItem(m_hWnd, IDC_WINPE_CD_LIST)), PeItemText(m_hWnd, IDC_WINPE_ISO_PATH));
    if (strTarget.empty())
        return -1;
    PeOutputChoice& c = m_pOwner->m_output;
    c = PeOutputChoice{};
    c.nKind = uim::PeOutputKind(out);
    wcsncpy(c.szTarget, strTarget.c_str(), 259);
    return 0;
}

// ---- the build ----

BEGIN_MESSAGE_MAP(CMakeWinPECreateDlg, CWizPage)
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_MESSAGE(MsgPeBuildProgress, OnProgress)
    ON_MESSAGE(MsgPeBuildStopped, OnStopped)
    ON_MESSAGE(MsgPeBuildDone, OnDone)
    ON_MESSAGE(MsgPeSelectDrivers, OnSelectDrivers)
END_MESSAGE_MAP()

CMakeWinPECreateDlg::CMakeWinPECreateDlg(CMakeWinPEDlg* pWizard) : CWinPEPageBase(IDD_WINPE_BUILD, pWizard) {}

CMakeWinPECreateDlg::~CMakeWinPECreateDlg()
{
    EndBuilder();
}

BOOL CMakeWinPECreateDlg::OnInitDialog()
{
    CWinPEPageBase::OnInitDialog();
    HWND hBar = ::GetDlgItem(m_hWnd, IDC_WINPE_BAR);
    RECT rcBar;
    ::GetWindowRect(hBar, &rcBar);
    ::SetWindowPos(hBar, nullptr, 0, 0, rcBar.right - rcBar.left, ::MulDiv(12, m_nDpi, 96), SWP_NOMOVE | SWP_NOZORDER);
    m_skinBar.Attach(hBar, m_hWnd);
    SetBar(0);
    ::SetDlgItemTextW(m_hWnd, IDC_WINPE_INTRO, WinPEText(L"0264").c_str());

    m_pBuilder = nullptr;
    if (IWinPEBuilderFactory* pFactory = m_pOwner->Factory())
        pFactory->CreateBuilder(0, &m_pBuilder);
    if (m_pBuilder && m_pBuilder->Init() != 0) {
        m_pBuilder->Release();
        m_pBuilder = nullptr;
    }
    if (!m_pBuilder) {
        // Nothing can build here: said, not left as an empty page.
        SetStatus(WinPEText(L"0745"));
        return TRUE;
    }
    m_pBuilder->SetCallback(&CMakeWinPECreateDlg::BuildCallback, this);
    m_pBuilder->SetProgramFile(L"Zeltrix.exe");
    m_pBuilder->SetSourcePath(m_pOwner->m_strSource.c_str());
    m_pBuilder->SetOutput(&m_pOwner->m_output);
    std::vector<const wchar_t*> vecDrivers;
    for (const std::wstring& str : m_pOwner->m_vecDriverPaths)
        vecDrivers.push_back(str.c_str());
    m_pBuilder->SetDriverFiles(vecDrivers.data(), vecDrivers.size());
    // The usage event: which driver choice and which target.
    const std::wstring strLabel = uim::PeUsageLabel(m_pOwner->m_strDriverLabel, m_pBuilder->GetTargetKind());
    CGATrackingData* pGa = GetGAData();
    pGa->SetFamily(GA_EXCUTE);
    pGa->SetField(GA_EXCUTE, 3, "wizards");
    pGa->SetField(GA_EXCUTE, 7, "createboot");
    pGa->SetField(GA_EXCUTE, 8, std::string(strLabel.begin(), strLabel.end()).c_str());
    StartGASendThread();
    SetStatus(WinPEText(L"0747"));
    AppendInfoCode(32);
    m_bBuilding = 1;
    HWND hPage = m_hWnd;
    IWinPEBuilder* pBuilder = m_pBuilder;
    m_worker = std::thread([hPage, pBuilder] {
        pBuilder->Build();
        const PeBuildStatus* pStatus = pBuilder->GetStatus();
        const bool bOk = pStatus && pStatus->nState == kPeBuildFinished;
        ::PostMessageW(hPage, MsgPeBuildDone, bOk ? 1 : 0, 0);
    });
    SetTimer(kPeTimerPoll, 500, nullptr);
    m_bTimer = true;
    return TRUE;
}

int CMakeWinPECreateDlg::BuildCallback(int nEvent, intptr_t nParam, intptr_t, intptr_t, intptr_t, void* pContext)
{
    auto* pPage = static_cast<CMakeWinPECreateDlg*>(pContext);
    if (nEvent == kPeEventSelectDrivers && pPage && ::IsWindow(pPage->m_hWnd))
        ::SendMessageW(pPage->m_hWnd, MsgPeSelectDrivers, static_cast<WPARAM>(nParam), 0);
    return 1;
}

void CMakeWinPECreateDlg::SetStatus(const std::wstring& str)
{
    ::SetDlgItemTextW(m_hWnd, IDC_WINPE_STATUS, str.c_str());
    ::RedrawWindow(::GetDlgItem(m_hWnd, IDC_WINPE_STATUS), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

std::wstring CMakeWinPECreateDlg::StatusText() const
{
    return PeItemText(m_hWnd, IDC_WINPE_STATUS);
}

void CMakeWinPECreateDlg::SetBar(int nPercent)
{
    ::SendDlgItemMessageW(m_hWnd, IDC_WINPE_BAR, PBM_SETPOS, static_cast<WPARAM>(nPercent), 0);
}

void CMakeWinPECreateDlg::OnTimer(UINT_PTR nId)
{
    if (nId != kPeTimerPoll || !m_pBuilder)
        return;
    const PeBuildStatus* p = m_pBuilder->GetStatus();
    if (!p)
        return;
    const uim::PeBuildBar bar = uim::PeBuildBarFromStatus(p->nProgress, p->nState);
    SetBar(bar.nPercent);
    if (bar.bDone) {
        KillTimer(kPeTimerPoll);
        m_bTimer = false;
    }
}

LRESULT CMakeWinPECreateDlg::OnProgress(WPARAM, LPARAM lParam)
{
    SetBar(static_cast<int>(lParam));
    return 0;
}

LRESULT CMakeWinPECreateDlg::OnStopped(WPARAM, LPARAM)
{
    SetStatus(WinPEText(L"0743"));
    m_bBuilding = 0;
    return 0;
}

LRESULT CMakeWinPECreateDlg::OnDone(WPARAM wParam, LPARAM)
{
    if (m_worker.joinable())
        m_worker.join();
    if (m_bTimer) {
        KillTimer(kPeTimerPoll);
        m_bTimer = false;
    }
    SetBar(100);
    const bool bOk = wParam == 1 && m_pBuilder;
    std::wstring strResult;
    int nKind = -1;
    if (bOk) {
        nKind = m_pBuilder->GetTargetKind();
        if (const auto* psz = reinterpret_cast<const wchar_t*>(m_pBuilder->GetResultInfo()))
            strResult = psz;
    }
    SetStatus(uim::PeFinishText(bOk, nKind, strResult, [](const wchar_t* pszKey) { return WinPEText(pszKey); }));
    if (bOk)
        m_pOwner->EnableNext(true);
    m_bBuilding = 0;
    return 0;
}

LRESULT CMakeWinPECreateDlg::OnSelectDrivers(WPARAM wParam, LPARAM)
{
    auto* pList = reinterpret_cast<PeDriverCandidateList*>(wParam);
    if (!pList || !pList->pFirst || pList->pEnd < pList->pFirst)
        return 0;
    CAddDriverToPeDlg dlg(pList, this);
    dlg.DoModal();
    return 0;
}

void CMakeWinPECreateDlg::OnSetActive()
{
    m_pOwner->EnableNext(false);
    m_pOwner->EnableBack(false);
    m_pOwner->SetNextText(WinPEText(L"0498").c_str());
    m_pOwner->ShowAddDrivers(false);
}

void CMakeWinPECreateDlg::OnHelp()
{
    OpenHelpText(this, WinPEText(L"1722"));
}

int CMakeWinPECreateDlg::OnWizardNext()
{
    m_pOwner->EndDialog(0);
    return -1;
}

int CMakeWinPECreateDlg::QueryCancel()
{
    if (m_bBuilding) {
        ::MessageBoxW(m_hWnd, WinPEText(L"0748").c_str(), WinPEText(L"1609").c_str(), MB_OK);
        return 1;
    }
    if (m_pBuilder)
        m_pBuilder->NotifyCancel(1);
    return 0;
}

void CMakeWinPECreateDlg::EndBuilder()
{
    if (m_worker.joinable())
        m_worker.join();
    if (m_pBuilder) {
        m_pBuilder->Release();
        m_pBuilder = nullptr;
    }
}

void CMakeWinPECreateDlg::OnDestroy()
{
    if (m_bTimer) {
        KillTimer(kPeTimerPoll);
        m_bTimer = false;
    }
    EndBuilder();
    CWizPage::OnDestroy();
}

// ---- the wizard ----

BEGIN_MESSAGE_MAP(CMakeWinPEDlg, CWizDialog)
    ON_BN_CLICKED(IDC_WINPE_ADD_DRIVERS, OnAddDrivers)
END_MESSAGE_MAP()

CMakeWinPEDlg::CMakeWinPEDlg(CWnd* pParent, IWinPEBuilderFactory* pFactory) : CWizDialog(IDD_WINPE_WIZARD, pParent)
{
    m_pWizardData = pFactory ? pFactory : WinPEBuilderFactory();
}

CMakeWinPEDlg::~CMakeWinPEDlg()
{
    delete m_pSourcePage;
    delete m_pOutputPage;
    delete m_pBuildPage;
}

bool CMakeWinPEDlg::IsWin8() const
{
    if (m_nWin8 >= 0)
        return m_nWin8 != 0;
    OSVERSIONINFOW vi = {};
    vi.dwOSVersionInfoSize = sizeof(vi);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL bOk = ::GetVersionExW(&vi);
#pragma GCC diagnostic pop
    if (!bOk) {
        GetObjectLog()->Write("%s: Failed to GetVersionEx in IsWin8.", ZX_LOC);
        return false;
    }
    return vi.dwMajorVersion > 6 || (vi.dwMajorVersion == 6 && vi.dwMinorVersion >= 1);
}

BOOL CMakeWinPEDlg::OnInitDialog()
{
    m_pSourcePage = new CMakeWinPEWelcomeDlg(this);
    m_pOutputPage = new CMakeWinPESaveFileDlg(this);
    m_pBuildPage = new CMakeWinPECreateDlg(this);
    AddPage(m_pSourcePage, IDD_WINPE_SOURCE);
    AddPage(m_pOutputPage, IDD_WINPE_OUTPUT);
    AddPage(m_pBuildPage, IDD_WINPE_BUILD);
    ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    CWizDialog::OnInitDialog();
    SetupStandardFrame(this);
    // The frame's two skinned buttons write in the screen's text size, as the driver button does.
    if (m_pSkinNext)
        m_pSkinNext->SetFontDpi(m_nDpi);
    if (m_pSkinBack)
        m_pSkinBack->SetFontDpi(m_nDpi);
    SetWindowText(WinPEText(L"0731").c_str());
    CRect rc;
    GetClientRect(&rc);
    HWND hAdd = ::GetDlgItem(m_hWnd, IDC_WINPE_ADD_DRIVERS);
    ::SetWindowPos(hAdd, nullptr, rc.right - Scaled(353), rc.bottom - Scaled(40), Scaled(140), Scaled(24),
                   SWP_NOZORDER);
    m_skinAddDrivers.SetSecondaryLook();
    m_skinAddDrivers.SetFontDpi(m_nDpi);
    m_skinAddDrivers.Attach(hAdd, m_hWnd);
    ::SetWindowTextW(hAdd, WinPEText(L"1210").c_str());
    // Cancel sits left of the driver button rather than under it.
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDCANCEL), nullptr, rc.right - Scaled(449), rc.bottom - Scaled(40), Scaled(76),
                   Scaled(24), SWP_NOZORDER);
    if (CWizPage* p = GetActivePage())
        p->OnSetActive();
    return TRUE;
}

void CMakeWinPEDlg::ShowAddDrivers(bool bShow)
{
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WINPE_ADD_DRIVERS), bShow ? SW_SHOW : SW_HIDE);
}

void CMakeWinPEDlg::OnAddDrivers()
{
    if (GetActivePage() != m_pOutputPage)
        return;
    CListSelDriverDlg dlg(&m_vecDriverPaths, this);
    if (dlg.DoModal() == IDOK)
        m_strDriverLabel = dlg.m_strLabel;
}

void CMakeWinPEDlg::OnCaptionButtonClick(int nId)
{
    if (nId != IDC_WIZ_CAPTION_HELP)
        return;
    if (CWizPage* p = GetActivePage())
        p->OnHelp();
}
