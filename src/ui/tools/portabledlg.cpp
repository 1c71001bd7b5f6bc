#include "ui/tools/portabledlg.h"

#include <commctrl.h>
#include <shlobj.h>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "platform/image/imagesystem.h"
#include "platform/sysinfo.h"
#include "platform/volfiles.h"
#include "services/gadata.h"
#include "uimodel/portdest.h"

namespace {

std::wstring PortText(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

std::wstring PortItemText(HWND hDlg, int nId)
{
    HWND h = ::GetDlgItem(hDlg, nId);
    const int n = ::GetWindowTextLengthW(h);
    std::wstring str(static_cast<size_t>(n) + 1, L'\0');
    ::GetWindowTextW(h, str.data(), n + 1);
    str.resize(static_cast<size_t>(n));
    return str;
}

void PortSetText(HWND hDlg, int nId, const std::wstring& str)
{
    ::SetDlgItemTextW(hDlg, nId, str.c_str());
    if (HWND h = ::GetDlgItem(hDlg, nId))
        ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

int PortScaled(HWND h, int n)
{
    HDC hdc = ::GetDC(h);
    const int nDpi = hdc ? ::GetDeviceCaps(hdc, LOGPIXELSY) : 96;
    ::ReleaseDC(h, hdc);
    return ::MulDiv(n, nDpi > 0 ? nDpi : 96, 96);
}

void PortPlace(HWND hDlg, int nId, int x, int y, int cx, int cy)
{
    if (HWND h = ::GetDlgItem(hDlg, nId))
        ::SetWindowPos(h, nullptr, PortScaled(hDlg, x), PortScaled(hDlg, y), PortScaled(hDlg, cx), PortScaled(hDlg, cy),
                       SWP_NOZORDER | SWP_NOACTIVATE);
}

// A note's top and height follow its length: one, two or three lines above
// the page's bottom edge.
void PortPlaceByLength(HWND hDlg, int nId, size_t nChars)
{
    const int nTop = nChars < 126 ? 331 : (nChars <= 250 ? 323 : 311);
    const int nHeight = nChars < 126 ? 17 : (nChars <= 250 ? 32 : 47);
    PortPlace(hDlg, nId, 21, nTop, 650, nHeight);
}

void PortMessage(HWND hOwner, const std::wstring& strKey)
{
    ::MessageBoxW(hOwner, PortText(strKey.c_str()).c_str(), PortText(L"4031").c_str(), MB_OK | MB_ICONWARNING);
}

// A folder the network redirector knows by a universal name.
bool PortUniversalName(const std::wstring& strPath, std::wstring* pUniversal)
{
    typedef DWORD(WINAPI * PFN)(LPCWSTR, DWORD, LPVOID, LPDWORD);
    static PFN pfn = [] {
        HMODULE h = ::LoadLibraryW(L"mpr.dll");
        return h ? reinterpret_cast<PFN>(reinterpret_cast<void*>(::GetProcAddress(h, "WNetGetUniversalNameW"))) : nullptr;
    }();
    if (!pfn)
        return false;
    alignas(UNIVERSAL_NAME_INFOW) BYTE buf[1040];
    DWORD cb = sizeof(buf);
    const DWORD dw = pfn(strPath.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buf, &cb);
    if (dw != NO_ERROR) {
        if (dw != ERROR_NOT_CONNECTED)
            GetObjectLog()->Write("%s: dwErrCode: %lu, %ls", ZX_LOC, static_cast<unsigned long>(dw), strPath.c_str());
        return false;
    }
    const auto* pInfo = reinterpret_cast<const UNIVERSAL_NAME_INFOW*>(buf);
    if (!pInfo->lpUniversalName)
        return false;
    *pUniversal = pInfo->lpUniversalName;
    return true;
}

// What the destination's rules ask of the system.
class CPortableSystemProbe : public uim::IPortableDestProbe {
public:
    CPortableSystemProbe(IPeZxExecute* pExecute, const std::wstring& strProgram)
        : m_pExecute(pExecute), m_strProgram(strProgram)
    {
    }
    bool GetUniversalPath(const std::wstring& strPath, std::wstring* pUniversal) override
    {
        return PortUniversalName(strPath, pUniversal);
    }
    bool PathExists(const std::wstring& strPath) override
    {
        DWORD dw = 0;
        if (PlatGetVolFiles()->GetAttributes(strPath, &dw) && (dw & PLAT_ATTR_DIRECTORY))
            return true;
        GetObjectLog()->Write("%s, IsPathExist %ls error %lu", ZX_LOC, strPath.c_str(),
                              static_cast<unsigned long>(PlatGetLastError()));
        return false;
    }
    // A file made and deleted again; one that is there already is left alone.
    bool CanWriteToFolder(const std::wstring& strFolder) override
    {
        IPlatVolFiles* pFiles = PlatGetVolFiles();
        const std::wstring strTest =
            strFolder + (!strFolder.empty() && strFolder.back() == L'\\' ? L"test.txt" : L"\\test.txt");
        DWORD dw = 0;
        if (pFiles->GetAttributes(strTest, &dw))
            return true;
        PlatVolFile h = pFiles->OpenWrite(strTest);
        if (!h) {
            const DWORD dwError = PlatGetLastError();
            return !(dwError == 1 || dwError == 3 || dwError == 5 || dwError == 13 || dwError == 19 ||
                     dwError == 29 || dwError == 30);
        }
        pFiles->Close(h);
        pFiles->DeleteFile(strTest);
        return true;
    }
    bool MeasureProgram(uint64_t* pBytes) override
    {
        return m_pExecute && m_pExecute->Measure(m_strProgram, pBytes) == PEZX_OK;
    }
    bool GetFreeBytes(const std::wstring& strRoot, uint64_t* pBytes) override
    {
        ULARGE_INTEGER free = {}, total = {}, totalFree = {};
        const std::wstring strHost = ImageLetterMapPath(strRoot);
        if (!::GetDiskFreeSpaceExW(strHost.c_str(), &free, &total, &totalFree))
            return false;
        *pBytes = totalFree.QuadPart;
        return true;
    }

private:
    IPeZxExecute* m_pExecute;
    std::wstring m_strProgram;
};

// The disks of the layout as the device list sees them.
std::vector<uim::PortableScanDisk> PortScanDisks()
{
    std::vector<uim::PortableScanDisk> disks;
    IManager* pMgr = GetManager();
    IDiskMgr* pFirst = pMgr ? pMgr->GetFirst() : nullptr;
    if (!pFirst)
        return disks;
    for (IDisk* pDisk = pFirst->GetFirstDisk(); pDisk; pDisk = pFirst->GetNextDisk()) {
        uim::PortableScanDisk d;
        d.bRemovable = pDisk->IsRemovable() != 0;
        wchar_t szName[261] = {};
        pDisk->GetProductName(szName, 260);
        d.strProduct = szName;
        if (IPartMgr* pParts = pDisk->GetPartMgr()) {
            for (IPart* pPart = pParts->GetFirstPart(); pPart; pPart = pParts->GetNextPart()) {
                uim::PortableScanPart p;
                p.chLetter = pPart->GetDirveLetter();
                const int64_t nUsed = pPart->GetUsedSector();
                p.nUsedSectors = nUsed > 0 ? static_cast<uint64_t>(nUsed) : 0;
                d.parts.push_back(p);
            }
        }
        disks.push_back(std::move(d));
    }
    return disks;
}

}  // namespace

INT_PTR RunCreatePortableWizard(CWnd* pParent)
{
    CreatePortable dlg(pParent);
    CreatePortableFirstDlg first(&dlg);
    CreatePortableSelDestDlg dest(&dlg);
    CreatePortableCreatingDlg copy(&dlg);
    dlg.AddPage(&first, IDD_PORTABLE_FIRST);
    dlg.AddPage(&dest, IDD_PORTABLE_DEST);
    dlg.AddPage(&copy, IDD_PORTABLE_COPY);
    return dlg.DoModal();
}

// ---- the introduction ----

CreatePortableFirstDlg::CreatePortableFirstDlg(CreatePortable* pWizard)
    : CWizPage(IDD_PORTABLE_FIRST, pWizard), m_pOwner(pWizard)
{
}

BOOL CreatePortableFirstDlg::OnInitDialog()
{
    CWizPage::OnInitDialog();
    m_strTitle = PortText(L"4031").c_str();
    m_strSubTitle = PortText(L"4032").c_str();
    const std::wstring strIntro = PortText(L"4033");
    const std::wstring strNote = PortText(L"4034");
    PortPlace(m_hWnd, IDC_PORTABLE_TEXT, 21, 21, 650, 100);
    PortPlaceByLength(m_hWnd, IDC_PORTABLE_NOTE, strNote.size());
    ::SetDlgItemTextW(m_hWnd, IDC_PORTABLE_TEXT, strIntro.c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_PORTABLE_NOTE, strNote.c_str());
    return TRUE;
}

void CreatePortableFirstDlg::OnSetActive()
{
    m_pOwner->SetBackVisible(false);
    m_pOwner->SetNextText(PortText(L"0481").c_str());
    m_pOwner->EnableNext(true);
}

void CreatePortableFirstDlg::OnHelp()
{
    OpenHelpText(this, PortText(L"4058"));
}

// ---- the destination ----

BEGIN_MESSAGE_MAP(CreatePortableSelDestDlg, CWizPage)
    ON_BN_CLICKED(IDC_PORTABLE_TO_USB, OnToUsb)
    ON_BN_CLICKED(IDC_PORTABLE_TO_FOLDER, OnToFolder)
    ON_BN_CLICKED(IDC_PORTABLE_BROWSE, OnBrowse)
    ON_CBN_SELCHANGE(IDC_PORTABLE_DEVICES, OnDeviceChange)
END_MESSAGE_MAP()

CreatePortableSelDestDlg::CreatePortableSelDestDlg(CreatePortable* pWizard)
    : CWizPage(IDD_PORTABLE_DEST, pWizard), m_pOwner(pWizard)
{
}

BOOL CreatePortableSelDestDlg::OnInitDialog()
{
    CWizPage::OnInitDialog();
    m_strTitle = PortText(L"4031").c_str();
    m_strSubTitle = PortText(L"4035").c_str();
    PortPlace(m_hWnd, IDC_PORTABLE_TEXT, 21, 21, 650, 80);
    PortPlaceByLength(m_hWnd, IDC_PORTABLE_NOTE, PortText(L"4042").size());
    const int nDpi = PortScaled(m_hWnd, 96);
    m_skinDevices.SetDialogLook();
    m_skinDevices.SetFontDpi(nDpi);
    m_skinDevices.Attach(::GetDlgItem(m_hWnd, IDC_PORTABLE_DEVICES), m_hWnd);
    m_btnBrowse.SubclassDlgItem(IDC_PORTABLE_BROWSE, this);
    m_skinBrowse.SetSecondaryLook();
    m_skinBrowse.SetFontDpi(nDpi);
    m_skinBrowse.Attach(m_btnBrowse.m_hWnd, m_hWnd);
    const struct {
        int nId;
        const wchar_t* pszKey;
    } texts[] = {{IDC_PORTABLE_TEXT, L"4057"},
                 {IDC_PORTABLE_TO_USB, L"4036"},
                 {IDC_PORTABLE_TO_FOLDER, L"4037"},
                 {IDC_PORTABLE_BROWSE, L"4038"}};
    for (const auto& t : texts)
        ::SetDlgItemTextW(m_hWnd, t.nId, PortText(t.pszKey).c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_PORTABLE_NOTE, L"");

    // The layout is in memory already: the list is made at once, with no
    // worker and no wait box that could be left open.
    const uim::PortableScanResult scan = uim::ScanPortableDevices(PortScanDisks());
    HWND hBox = ::GetDlgItem(m_hWnd, IDC_PORTABLE_DEVICES);
    m_vecDriveLetters = scan.letters;
    for (const std::wstring& str : scan.entries)
        ::SendMessageW(hBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(str.c_str()));
    if (scan.entries.empty())
        ::SendMessageW(hBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(PortText(L"1015").c_str()));
    ::SendMessageW(hBox, CB_SETCURSEL, 0, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_PORTABLE_FOLDER, scan.strCustomPath.c_str());
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PORTABLE_TO_USB), scan.bUsbMode);
    if (scan.bUsbMode) {
        ::CheckRadioButton(m_hWnd, IDC_PORTABLE_TO_USB, IDC_PORTABLE_TO_FOLDER, IDC_PORTABLE_TO_USB);
        OnToUsb();
        if (!scan.strWarning.empty())
            ::SetDlgItemTextW(m_hWnd, IDC_PORTABLE_NOTE, PortText(scan.strWarning.c_str()).c_str());
    } else {
        ::CheckRadioButton(m_hWnd, IDC_PORTABLE_TO_USB, IDC_PORTABLE_TO_FOLDER, IDC_PORTABLE_TO_FOLDER);
        OnToFolder();
    }
    return TRUE;
}

wchar_t CreatePortableSelDestDlg::SelectedLetter() const
{
    const LRESULT i = ::SendDlgItemMessageW(m_hWnd, IDC_PORTABLE_DEVICES, CB_GETCURSEL, 0, 0);
    if (i < 0 || static_cast<size_t>(i) >= m_vecDriveLetters.size())
        return 0;
    return m_vecDriveLetters[static_cast<size_t>(i)];
}

void CreatePortableSelDestDlg::OnToUsb()
{
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PORTABLE_FOLDER), FALSE);
    ::EnableWindow(m_btnBrowse.m_hWnd, FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PORTABLE_DEVICES), TRUE);
    const wchar_t ch = SelectedLetter();
    if (ch == 0 || ch == L'*')
        PortSetText(m_hWnd, IDC_PORTABLE_NOTE, PortText(L"4042"));
    m_bUsbDevice = 1;
    m_bCustomPath = 0;
}

void CreatePortableSelDestDlg::OnToFolder()
{
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PORTABLE_FOLDER), TRUE);
    ::EnableWindow(m_btnBrowse.m_hWnd, TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PORTABLE_DEVICES), FALSE);
    PortSetText(m_hWnd, IDC_PORTABLE_NOTE, L"");
    m_bUsbDevice = 0;
    m_bCustomPath = 1;
}

void CreatePortableSelDestDlg::OnDeviceChange()
{
    const wchar_t ch = SelectedLetter();
    PortSetText(m_hWnd, IDC_PORTABLE_NOTE, (ch == 0 || ch == L'*') && !m_vecDriveLetters.empty() ? PortText(L"4042")
                                                                                                 : std::wstring());
}

void CreatePortableSelDestDlg::OnBrowse()
{
    wchar_t szPath[MAX_PATH] = {};
    BROWSEINFOW bi = {};
    bi.hwndOwner = m_pOwner->m_hWnd;
    bi.pszDisplayName = szPath;
    const std::wstring strTitle = PortText(L"4037");
    bi.lpszTitle = strTitle.c_str();
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE pidl = ::SHBrowseForFolderW(&bi);
    if (!pidl)
        return;
    if (::SHGetPathFromIDListW(pidl, szPath))
        ::SetDlgItemTextW(m_hWnd, IDC_PORTABLE_FOLDER, szPath);
    ::CoTaskMemFree(pidl);
}

void CreatePortableSelDestDlg::OnSetActive()
{
    m_pOwner->SetBackVisible(true);
    m_pOwner->EnableBack(true);
    m_pOwner->EnableNext(true);
    m_pOwner->SetNextText(PortText(L"4039").c_str());
}

int CreatePortableSelDestDlg::OnWizardBack()
{
    m_pOwner->SetNextText(PortText(L"0481").c_str());
    return 0;
}

void CreatePortableSelDestDlg::Refuse(const std::wstring& strKey)
{
    PortMessage(m_hWnd, strKey);
}

int CreatePortableSelDestDlg::OnWizardNext()
{
    PortableWizardData& data = m_pOwner->m_data;
    uim::PortableDestChoice choice;
    choice.bUsbDevice = m_bUsbDevice != 0;
    choice.chDeviceLetter = SelectedLetter();
    choice.strCustomPath = PortItemText(m_hWnd, IDC_PORTABLE_FOLDER);
    choice.strProgramFolder = PlatGetModuleFolderW();
    CPortableSystemProbe probe(data.pExecute, choice.strProgramFolder);
    const uim::PortableDestResult result = uim::CheckPortableDestination(choice, probe);
    if (!result.strRefusal.empty()) {
        Refuse(result.strRefusal);
        return -1;
    }
    data.strSourPath = choice.strProgramFolder;
    data.strDesPath = result.strDesPath;
    data.bUsbDevice = m_bUsbDevice;
    data.pCreatingPage = nullptr;
    data.bFinished = 0;
    return 0;
}

void CreatePortableSelDestDlg::OnHelp()
{
    OpenHelpText(this, PortText(L"4058"));
}

// ---- the copy ----

BEGIN_MESSAGE_MAP(CreatePortableCreatingDlg, CWizPage)
    ON_MESSAGE(WM_PROGRESS_UPDATE, OnProgressUpdate)
    ON_MESSAGE(MsgWizardQueryClose, OnQueryClose)
    ON_MESSAGE(MsgWizardRefreshHeader, OnRefreshHeader)
    ON_MESSAGE(MsgPortableCopyEnded, OnCopyEnded)
    ON_MESSAGE(MsgPortableStopEnded, OnStopEnded)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CreatePortableCreatingDlg::CreatePortableCreatingDlg(CreatePortable* pWizard)
    : CWizPage(IDD_PORTABLE_COPY, pWizard), m_pOwner(pWizard)
{
}

CreatePortableCreatingDlg::~CreatePortableCreatingDlg()
{
    JoinWorkers();
}

PortableWizardData* CreatePortableCreatingDlg::Data() const
{
    return &m_pOwner->m_data;
}

BOOL CreatePortableCreatingDlg::OnInitDialog()
{
    CWizPage::OnInitDialog();
    m_strTitle = PortText(L"4031").c_str();
    m_strSubTitle = PortText(L"4043").c_str();
    PortPlace(m_hWnd, IDC_PORTABLE_TEXT, 21, 21, 650, 17);
    PortPlace(m_hWnd, IDC_PORTABLE_BAR, 21, 46, 622, 13);
    PortPlace(m_hWnd, IDC_PORTABLE_PERCENT, 651, 46, 33, 13);
    PortPlace(m_hWnd, IDC_PORTABLE_NOTE, 21, 80, 622, 60);
    PortPlace(m_hWnd, IDC_PORTABLE_HINT, 21, 310, 650, 17);
    HWND hBar = ::GetDlgItem(m_hWnd, IDC_PORTABLE_BAR);
    m_skinBar.Attach(hBar, m_hWnd);
    ::SendMessageW(hBar, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(hBar, PBM_SETPOS, 0, 0);
    return TRUE;
}

void CreatePortableCreatingDlg::OnSetActive()
{
    m_pOwner->SetBackVisible(false);
    // Each time the page is shown without a run (the first time, and after
    // a stop brought the user back through the destination), a run starts.
    if (m_road.State() == uim::PortCopyState::Idle)
        StartRun();
}

void CreatePortableCreatingDlg::StartRun()
{
    PortableWizardData* d = Data();
    m_road.StartRun();
    // Next is the stop button now; the key the app mover's status column
    // shares ("Not moved") would misname it.
    m_pOwner->SetNextText(PortText(L"1961").c_str());
    m_pOwner->EnableNext(true);
    m_strSubTitle = PortText(L"4043").c_str();
    m_pOwner->RepaintHeader();
    PortSetText(m_hWnd, IDC_PORTABLE_TEXT, PortText(L"4043"));
    PortSetText(m_hWnd, IDC_PORTABLE_HINT, PortText(L"4045"));
    PortSetText(m_hWnd, IDC_PORTABLE_NOTE, L"");
    PortSetText(m_hWnd, IDC_PORTABLE_PERCENT, uim::PortCopyPercentText(0));
    ::SendDlgItemMessageW(m_hWnd, IDC_PORTABLE_BAR, PBM_SETPOS, 0, 0);

    delete d->pProgress;
    d->pProgress = CreateObjectPrg();
    d->pCreatingPage = this;
    d->bFinished = 0;
    d->nResult = 0;
    m_notify = {};
    m_notify.Target = reinterpret_cast<uintptr_t>(m_hWnd);
    m_notify.Progress = d->pProgress;
    IProgress* pProgress = d->pProgress;
    pProgress->SetNotifyTarget(&m_notify);
    pProgress->SetStepCount(1);
    pProgress->SetStep(0);
    pProgress->StartStage(100);
    HWND hPage = m_hWnd;
    IPeZxExecute* pExecute = d->pExecute;
    const std::wstring strSour = d->strSourPath;
    const std::wstring strDes = d->strDesPath;
    m_copyThread = std::thread([hPage, pExecute, pProgress, strSour, strDes] {
        const unsigned nResult = pExecute->Copy(strSour, strDes, pProgress);
        ::PostMessageW(hPage, MsgPortableCopyEnded, nResult, 0);
    });
}

LRESULT CreatePortableCreatingDlg::OnProgressUpdate(WPARAM, LPARAM)
{
    PortableWizardData* d = Data();
    IProgress* p = d->pProgress;
    if (!p)
        return 1;
    const int nPercent = uim::PortCopyClampPercent(p->GetPercent());
    ::SendDlgItemMessageW(m_hWnd, IDC_PORTABLE_BAR, PBM_SETPOS, static_cast<WPARAM>(nPercent), 0);
    PortSetText(m_hWnd, IDC_PORTABLE_PERCENT, uim::PortCopyPercentText(nPercent));
    if (d->pExecute && d->pExecute->IsCopying() && !p->IsFinished()) {
        const wchar_t* psz = p->GetStatusText();
        if (psz)
            PortSetText(m_hWnd, IDC_PORTABLE_TEXT, psz);
    }
    return 1;
}

LRESULT CreatePortableCreatingDlg::OnCopyEnded(WPARAM wParam, LPARAM)
{
    PortableWizardData* d = Data();
    const unsigned nResult = static_cast<unsigned>(wParam);
    d->nResult = static_cast<int>(nResult);
    m_road.CopyEnded(nResult);
    // While stopping, the stop's worker waits for the copy and ends the run.
    if (m_road.State() != uim::PortCopyState::Done)
        return 0;
    if (m_copyThread.joinable())
        m_copyThread.join();
    if (nResult == PEZX_OK) {
        m_strSubTitle = PortText(L"4046").c_str();
        PortSetText(m_hWnd, IDC_PORTABLE_TEXT, PortText(L"4046"));
        PortSetText(m_hWnd, IDC_PORTABLE_NOTE, FormatLangText(PortText(L"4048"), d->strDesPath + L"\\Zeltrix.exe"));
    } else {
        m_strSubTitle = PortText(L"4047").c_str();
        PortSetText(m_hWnd, IDC_PORTABLE_TEXT, PortText(L"4047"));
        PortSetText(m_hWnd, IDC_PORTABLE_NOTE, PortText(L"4049"));
    }
    OnRefreshHeader(0, 0);
    PortSetText(m_hWnd, IDC_PORTABLE_HINT, L"");
    m_pOwner->SetNextText(PortText(L"1900").c_str());
    m_pOwner->EnableNext(true);
    d->bFinished = 1;
    return 0;
}

void CreatePortableCreatingDlg::StartStop()
{
    PortableWizardData* d = Data();
    d->pExecute->SetCancel(1);
    HWND hPage = m_hWnd;
    m_stopThread = std::thread([this, hPage] {
        if (m_copyThread.joinable())
            m_copyThread.join();
        ::PostMessageW(hPage, MsgPortableStopEnded, 0, 0);
    });
}

LRESULT CreatePortableCreatingDlg::OnStopEnded(WPARAM, LPARAM)
{
    PortableWizardData* d = Data();
    if (m_stopThread.joinable())
        m_stopThread.join();
    const uim::PortCopyAfterStop after = m_road.StopEnded();
    d->pCreatingPage = nullptr;
    d->bFinished = 1;
    delete d->pProgress;
    d->pProgress = nullptr;
    if (after == uim::PortCopyAfterStop::EndWizard) {
        OnWizardFinish();
        return 0;
    }
    m_pOwner->SetNextText(PortText(L"4039").c_str());
    m_pOwner->EnableNext(true);
    m_pOwner->PostMessage(WM_COMMAND, IDC_WIZ_BACK, 0);
    return 0;
}

bool CreatePortableCreatingDlg::Request(uim::PortCopyRequest request)
{
    uim::PortCopyAnswer answer = uim::PortCopyAnswer::NotAsked;
    if (m_road.NeedsQuestion(request)) {
        const int n = ::MessageBoxW(m_pOwner->m_hWnd, PortText(L"4056").c_str(), PortText(L"4031").c_str(),
                                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        answer = n == IDYES ? uim::PortCopyAnswer::Yes : uim::PortCopyAnswer::No;
    }
    const uim::PortCopyAction action = m_road.Apply(request, answer);
    if (action.bDisableNext)
        m_pOwner->EnableNext(false);
    if (action.bStartStop)
        StartStop();
    if (action.bFinish) {
        OnWizardFinish();
        return false;
    }
    return action.bEndWithoutEvent;
}

int CreatePortableCreatingDlg::OnWizardNext()
{
    Request(uim::PortCopyRequest::Next);
    return -1;
}

int CreatePortableCreatingDlg::QueryCancel()
{
    return Request(uim::PortCopyRequest::Cancel) ? 0 : 1;
}

LRESULT CreatePortableCreatingDlg::OnQueryClose(WPARAM, LPARAM)
{
    return Request(uim::PortCopyRequest::Close) ? 0 : -1;
}

int CreatePortableCreatingDlg::OnWizardFinish()
{
    const PortableWizardData* d = Data();
    if (d->nResult != static_cast<int>(PEZX_STOPPED)) {
        CGATrackingData* pGa = GetGAData();
        pGa->SetFamily(GA_EXCUTE);
        pGa->SetField(GA_EXCUTE, 3, "tools");
        pGa->SetField(GA_EXCUTE, 7, "portable-version");
        pGa->SetField(GA_EXCUTE, 8, d->bUsbDevice ? "usb-device" : "customize-path");
        pGa->SetValue(d->nResult == 0 ? "1" : "0");
        StartGASendThread();
    }
    m_pOwner->PostMessage(MsgWizardEnd, 0, 0);
    return 1;
}

LRESULT CreatePortableCreatingDlg::OnRefreshHeader(WPARAM, LPARAM)
{
    m_pOwner->RepaintHeader();
    return 0;
}

void CreatePortableCreatingDlg::OnHelp()
{
    OpenHelpText(this, PortText(L"4058"));
}

void CreatePortableCreatingDlg::JoinWorkers()
{
    // Only reached with a worker still running when the window goes without
    // the road's end (the program ends): the copy is asked to stop first.
    if (m_stopThread.joinable())
        m_stopThread.join();
    if (m_copyThread.joinable()) {
        if (IPeZxExecute* p = Data()->pExecute)
            p->SetCancel(1);
        m_copyThread.join();
    }
}

void CreatePortableCreatingDlg::OnDestroy()
{
    // The workers post to this window: they end before it goes.
    JoinWorkers();
    CWizPage::OnDestroy();
}

// ---- the wizard ----

BEGIN_MESSAGE_MAP(CreatePortable, CWizDialog)
    ON_MESSAGE(WM_CLOSE, OnCloseRequest)
    ON_MESSAGE(MsgWizardEnd, OnWizardEnd)
END_MESSAGE_MAP()

CreatePortable::CreatePortable(CWnd* pParent) : CWizDialog(IDD_PORTABLE_WIZARD, pParent) {}

CreatePortable::~CreatePortable()
{
    if (m_data.pExecute) {
        m_data.pExecute->Release();
        m_data.pExecute = nullptr;
    }
    delete m_data.pProgress;
    m_data.pProgress = nullptr;
}

BOOL CreatePortable::OnInitDialog()
{
    if (!m_data.pExecute)
        m_data.pExecute = new CPeZxExecute;
    IPeZxExecute* pExecute = m_data.pExecute;
    m_data = PortableWizardData{};
    m_data.pExecute = pExecute;
    SetWizardData(&m_data);
    ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    CWizDialog::OnInitDialog();
    SetupStandardFrame(this);
    if (m_pSkinNext)
        m_pSkinNext->SetFontDpi(m_nDpi);
    if (m_pSkinBack)
        m_pSkinBack->SetFontDpi(m_nDpi);
    SetWindowText(PortText(L"4031").c_str());
    if (CWizPage* p = GetActivePage())
        p->OnSetActive();
    return TRUE;
}

BOOL CreatePortable::PreTranslateMessage(MSG* pMsg)
{
    // Neither key presses a button of the wizard or cancels it.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN))
        return TRUE;
    return CWizDialog::PreTranslateMessage(pMsg);
}

void CreatePortable::OnCaptionButtonClick(int nId)
{
    if (nId != IDC_WIZ_CAPTION_HELP)
        return;
    if (CWizPage* p = GetActivePage())
        p->OnHelp();
}

void CreatePortable::SetBackVisible(bool bShow)
{
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WIZ_BACK), bShow ? SW_SHOW : SW_HIDE);
}

void CreatePortable::RepaintHeader()
{
    CRect rc;
    GetClientRect(&rc);
    rc.bottom = Scaled(uim::kWizBandHeight);
    ::RedrawWindow(m_hWnd, &rc, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

LRESULT CreatePortable::OnCloseRequest(WPARAM, LPARAM)
{
    // While a run is under way the copy page decides (and may ask first).
    if (m_data.pProgress && !m_data.pProgress->IsFinished() && m_data.pCreatingPage) {
        if (m_data.pCreatingPage->SendMessage(MsgWizardQueryClose, 0, 0) != 0)
            return 0;
    }
    OnCancel();
    return 0;
}

LRESULT CreatePortable::OnWizardEnd(WPARAM, LPARAM)
{
    EndDialog(0);
    return 0;
}
