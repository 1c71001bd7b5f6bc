#include "ui/speed/speeddlg.h"

#include <cstdio>
#include <ctime>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "platform/sysinfo.h"
#include "services/weblink.h"
#include "ui/apply/uimarshal.h"
#include "ui/speed/speedpro.h"
#include "ui/speed/speedwork.h"
#include "uimodel/speedtest.h"

namespace {

constexpr UINT_PTR kBusyTimer = 999;
constexpr int kRuns = 5;
constexpr COLORREF kPanelLine = RGB(215, 215, 215);
constexpr COLORREF kLabelText = RGB(139, 150, 163);
constexpr COLORREF kSeparator = RGB(230, 235, 242);
constexpr COLORREF kRunBar = RGB(0, 198, 71);

std::wstring Text(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

std::wstring KeyOf(int nKey)
{
    wchar_t sz[8];
    std::swprintf(sz, 8, L"%04d", nKey);
    return sz;
}

// The lettered partitions of the last snapshot, as the list model reads them.
std::atomic<int> g_nRunSeconds{5};
std::atomic<DiskSpeedTestDlg*> g_pOpen{nullptr};
std::atomic<int> g_nPausePercent{100};

std::vector<uim::SpeedDiskInput> SnapshotDisks(IManager* pMgr)
{
    std::vector<uim::SpeedDiskInput> disks;
    if (!pMgr)
        pMgr = GetManager();
    // The disks as they are now, not after the queue: the test writes a real file.
    IDiskMgr* pDisks = pMgr ? pMgr->GetFirst() : nullptr;
    if (!pDisks)
        return disks;
    for (IDisk* pDisk = pDisks->GetFirstDisk(); pDisk; pDisk = pDisks->GetNextDisk()) {
        if (!pDisk->GetPartMgr())
            continue;
        uim::SpeedDiskInput disk;
        disk.nDisk = pDisk->GetDiskIndex();
        disk.bOffline = pDisk->IsOffline() != 0;
        disk.nBytesPerSector = pDisk->GetBytesPerSector();
        wchar_t szBus[32] = {};
        if (pDisk->GetBusTypeName(szBus))
            disk.strBus = szBus;
        IPartMgr* pParts = pDisk->GetPartMgr();
        int nPosition = 0;
        for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart(), ++nPosition) {
            uim::SpeedPartInput part;
            part.chLetter = p->GetDirveLetter() ? p->GetDirveLetter() : L'*';
            part.bHidden = p->IsHidden() != 0;
            part.nFileSystem = p->GetFileSystem();
            part.bBitLocker = p->IsBitLocker() != 0;
            part.nStart = p->GetStartSector();
            part.nTotalSectors = p->GetTotalSector();
            part.nUsedSectors = p->GetUsedSector();
            part.nEntrySectors = p->GetEntryTotalSector();
            part.nPosition = nPosition;
            disk.parts.push_back(part);
        }
        disks.push_back(std::move(disk));
    }
    return disks;
}

uim::SpeedReportTime LocalNow()
{
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

} // namespace

IMPLEMENT_DYNAMIC(DiskSpeedTestDlg, CDialog)

BEGIN_MESSAGE_MAP(DiskSpeedTestDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_COMMAND(IDC_SPEED_START, OnStartStop)
    ON_COMMAND(IDC_SPEED_EXPORT, OnExportMenu)
    ON_COMMAND(kCmdSpeedCopyText, OnCopyText)
    ON_COMMAND(kCmdSpeedSaveText, OnSaveText)
    ON_COMMAND(kCmdSpeedSavePicture, OnSavePicture)
    ON_COMMAND(IDC_SPEED_ADVANCED, OnAdvancedMode)
    ON_CONTROL(CBN_DROPDOWN, IDC_SPEED_LIST, OnDriveDropDown)
    ON_CBN_SELCHANGE(IDC_SPEED_LIST, OnDriveChanged)
    ON_MESSAGE(WM_SPEED_STATUS, OnWorkerStatus)
    ON_MESSAGE(WM_SPEED_RESULTS, OnWorkerResults)
    ON_MESSAGE(WM_SPEED_DONE, OnWorkerDone)
END_MESSAGE_MAP()

void DiskSpeedTestDlg::SetTimings(int nRunSeconds, int nPausePercent)
{
    g_nRunSeconds = nRunSeconds;
    g_nPausePercent = nPausePercent;
}

int DiskSpeedTestDlg::PausePercent()
{
    return g_nPausePercent;
}

bool DiskSpeedTestDlg::ShortRunSeconds(int& nSeconds)
{
    nSeconds = g_nRunSeconds;
    return g_nRunSeconds != 5;
}

DiskSpeedTestDlg::DiskSpeedTestDlg(CWnd* pParent)
    : CDialog(IDD_DISK_SPEED_TEST, pParent), m_nRunSeconds(g_nRunSeconds), m_nPausePercent(g_nPausePercent)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    m_hStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_read.nRuns = m_write.nRuns = kRuns;
    m_pAdvanced = std::make_unique<DiskSpeedTestProDlg>();
}

DiskSpeedTestDlg::~DiskSpeedTestDlg()
{
    StopAndWait();
    if (m_hStop)
        ::CloseHandle(m_hStop);
}

uim::SpeedCell DiskSpeedTestDlg::ReadResult() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_read;
}

uim::SpeedCell DiskSpeedTestDlg::WriteResult() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_write;
}

std::wstring DiskSpeedTestDlg::TestFolder() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_strTestFolder;
}

RECT DiskSpeedTestDlg::ScaledRect(int nLeft, int nTop, int nRight, int nBottom) const
{
    return RECT{Scaled(nLeft), Scaled(nTop), Scaled(nRight), Scaled(nBottom)};
}

DiskSpeedTestDlg* DiskSpeedTestDlg::Open()
{
    return g_pOpen;
}

BOOL DiskSpeedTestDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    g_pOpen = this;
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    m_fontLabel.CreateFont(-Scaled(13), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                           L"Tahoma");
    m_fontNumber.CreateFont(-Scaled(55), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                            L"Tahoma");

    const std::wstring strTitle = Text(L"5144");
    SetupDialogSkin(m_hWnd, strTitle.c_str(), true);
    SetWindowText(strTitle.c_str());
    // The places are the client's; the window takes the skin's frame around them.
    RECT rcWnd, rcClient;
    GetWindowRect(&rcWnd);
    GetClientRect(&rcClient);
    const int nFrameX = (rcWnd.right - rcWnd.left) - rcClient.right;
    const int nFrameY = (rcWnd.bottom - rcWnd.top) - rcClient.bottom;
    SetWindowPos(nullptr, 0, 0, Scaled(555) + nFrameX, Scaled(339) + nFrameY, SWP_NOZORDER | SWP_NOMOVE);
    CenterWindow();

    struct Place {
        int nId, x, y, cx, cy;
    } places[] = {
        {IDC_SPEED_LIST_LABEL, 21, 21, 529, 14}, {IDC_SPEED_LIST, 21, 42, 529, 200}, {IDC_SPEED_HINT, 21, 83, 529, 14},
        {IDC_SPEED_BUSY, 21, 83, 14, 14},        {IDC_SPEED_STATUS, 40, 83, 510, 14},
        {IDC_SPEED_ADVANCED, 21, 297, 121, 25},  {IDC_SPEED_EXPORT, 324, 297, 100, 25},
        {IDC_SPEED_START, 435, 297, 116, 25},
    };
    for (const Place& p : places)
        ::SetWindowPos(::GetDlgItem(m_hWnd, p.nId), nullptr, Scaled(p.x), Scaled(p.y), Scaled(p.cx), Scaled(p.cy),
                       SWP_NOZORDER);
    for (int nId : {IDC_SPEED_LIST_LABEL, IDC_SPEED_LIST, IDC_SPEED_HINT, IDC_SPEED_STATUS})
        ::SendDlgItemMessageW(m_hWnd, nId, WM_SETFONT, reinterpret_cast<WPARAM>(m_fontLabel.m_hObject), FALSE);
    ::SetDlgItemTextW(m_hWnd, IDC_SPEED_LIST_LABEL, Text(L"5135").c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_SPEED_HINT, Text(L"5139").c_str());
    m_btnStart.SubclassDlgItem(IDC_SPEED_START, this);
    m_btnExport.SubclassDlgItem(IDC_SPEED_EXPORT, this);
    m_btnAdvanced.SubclassDlgItem(IDC_SPEED_ADVANCED, this);
    m_btnStart.SetWindowText(Text(L"5129").c_str());
    m_btnExport.SetWindowText(Text(L"5138").c_str());
    m_btnAdvanced.SetWindowText(Text(L"5137").c_str());
    m_skinStart.SetPrimaryLook();
    m_skinStart.SetFontDpi(m_nDpi);
    m_skinStart.Attach(m_btnStart.m_hWnd, m_hWnd);
    m_skinExport.SetSecondaryLook();
    m_skinExport.SetFontDpi(m_nDpi);
    m_skinExport.Attach(m_btnExport.m_hWnd, m_hWnd);
    m_skinAdvanced.SetSecondaryLook();
    m_skinAdvanced.SetFontDpi(m_nDpi);
    m_skinAdvanced.Attach(m_btnAdvanced.m_hWnd, m_hWnd);
    SetRunningLook(false);
    FillDriveList();
    SelectPresetDrive();
    // The advanced mode's window, hidden until its button is pressed.
    m_pAdvanced->m_pSimple = this;
    m_pAdvanced->m_pManager = m_pManager;
    if (!m_pAdvanced->Create(IDD_DISK_SPEED_TEST_PRO, this)) {
        GetObjectLog()->Write("%s: the advanced speed test's window could not be made.", ZX_LOC);
        m_btnAdvanced.EnableWindow(FALSE);
    }
    return TRUE;
}

void DiskSpeedTestDlg::OnAdvancedMode()
{
    if (m_bRunning || !m_pAdvanced->m_hWnd)
        return;
    RECT rc;
    GetWindowRect(&rc);
    const int nSel = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_SPEED_LIST, CB_GETCURSEL, 0, 0));
    m_pAdvanced->ShowMode(rc, nSel);
    ShowWindow(SW_HIDE);
}

void DiskSpeedTestDlg::RestoreWindow(const RECT& rcAdvanced, int nTarget)
{
    FillDriveList();
    if (nTarget >= 0 && nTarget < static_cast<int>(m_vecDrives.size())) {
        ::SendDlgItemMessageW(m_hWnd, IDC_SPEED_LIST, CB_SETCURSEL, static_cast<WPARAM>(nTarget), 0);
        m_nRememberedEntry = nTarget;
    }
    RECT rc;
    GetWindowRect(&rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    const int x = (rcAdvanced.left + rcAdvanced.right - w) / 2, y = (rcAdvanced.top + rcAdvanced.bottom - h) / 2;
    SetWindowPos(nullptr, x, std::max<int>(y, 0), 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::SetActiveWindow(m_hWnd);
}

void DiskSpeedTestDlg::EndFromAdvanced()
{
    StopAndWait();
    if (m_pAdvanced->m_hWnd)
        m_pAdvanced->ShowWindow(SW_HIDE);
    EndDialog(0);
}

bool DiskSpeedTestDlg::CheckAfterTest(HWND hOwner, const uim::SpeedDriveEntry& entry, uint64_t nSizeMiB)
{
    SpeedCheckJob job;
    job.hOwner = hOwner;
    job.hMain = AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr;
    job.pManager = m_pManager;
    job.entry = entry;
    job.nSizeMiB = nSizeMiB;
    return RunSpeedPostTestCheck(job);
}

void DiskSpeedTestDlg::FillDriveList()
{
    m_vecDrives = uim::CollectSpeedDrives(SnapshotDisks(m_pManager));
    HWND hList = ::GetDlgItem(m_hWnd, IDC_SPEED_LIST);
    ::SendMessageW(hList, CB_RESETCONTENT, 0, 0);
    for (const uim::SpeedDriveEntry& e : m_vecDrives) {
        // The sizes after the name: the fixed-width field of blanks would
        // run far past the list in a proportional font.
        std::wstring str = uim::SpeedDriveText(e, true);
        const size_t nSizes = str.find_first_not_of(L' ', e.strName.size());
        if (nSizes != std::wstring::npos)
            str = e.strName + L"    " + str.substr(nSizes);
        ::SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(str.c_str()));
    }
    ::SendMessageW(hList, CB_SETCURSEL, 0, 0);
    m_nRememberedEntry = 0;
}

void DiskSpeedTestDlg::SelectPresetDrive()
{
    IPart* pPart = m_pPresetPart;
    if (!pPart && m_pPresetDisk && m_pPresetDisk->GetPartMgr()) {
        IPartMgr* pParts = m_pPresetDisk->GetPartMgr();
        for (IPart* p = pParts->GetFirstPart(); p && !pPart; p = pParts->GetNextPart()) {
            const uim::SpeedDriveEntry* e = uim::FindSpeedDrive(m_vecDrives, p->GetDirveLetter());
            if (!p->IsHidden() && e && e->bTestable)
                pPart = p;
        }
    }
    if (!pPart || !pPart->GetDirveLetter())
        return;
    for (size_t i = 0; i < m_vecDrives.size(); ++i)
        if (m_vecDrives[i].strName[0] == pPart->GetDirveLetter()) {
            ::SendDlgItemMessageW(m_hWnd, IDC_SPEED_LIST, CB_SETCURSEL, i, 0);
            m_nRememberedEntry = static_cast<int>(i);
            return;
        }
}

void DiskSpeedTestDlg::OnDriveDropDown()
{
    m_nRememberedEntry = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_SPEED_LIST, CB_GETCURSEL, 0, 0));
}

void DiskSpeedTestDlg::OnDriveChanged()
{
    const int nSel = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_SPEED_LIST, CB_GETCURSEL, 0, 0));
    if (nSel < 0 || nSel >= static_cast<int>(m_vecDrives.size()) || m_vecDrives[nSel].bTestable) {
        m_nRememberedEntry = nSel;
        return;
    }
    const std::wstring strMsg =
        FormatCheckedKey(L"5141", "s", L"The speed test cannot test a partition of this file system:%s",
                         uim::SpeedRefusalName(m_vecDrives[nSel]).c_str());
    ::MessageBoxW(m_hWnd, strMsg.c_str(), Text(L"0144").c_str(), MB_OK);
    ::SendDlgItemMessageW(m_hWnd, IDC_SPEED_LIST, CB_SETCURSEL, m_nRememberedEntry, 0);
}

void DiskSpeedTestDlg::SetRunningLook(bool bRunning)
{
    m_btnStart.SetWindowText(Text(bRunning ? L"5104" : L"5129").c_str());
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SPEED_HINT), bRunning ? SW_HIDE : SW_SHOW);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SPEED_BUSY), bRunning ? SW_SHOW : SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SPEED_STATUS), bRunning ? SW_SHOW : SW_HIDE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SPEED_LIST), !bRunning);
    m_btnExport.EnableWindow(!bRunning);
    m_btnAdvanced.EnableWindow(!bRunning);
    if (bRunning)
        SetTimer(kBusyTimer, 70);
    else
        KillTimer(kBusyTimer);
}

void DiskSpeedTestDlg::OnStartStop()
{
    if (m_hWorker) {
        // A stop: the worker ends the running tool and cleans up; until it
        // has, the button does nothing more.
        if (m_session.Running()) {
            m_session.Stop();
            ::SetEvent(m_hStop);
        }
        return;
    }
    const int nSel = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_SPEED_LIST, CB_GETCURSEL, 0, 0));
    if (nSel < 0 || nSel >= static_cast<int>(m_vecDrives.size()) || !m_vecDrives[nSel].bTestable)
        return;
    const uim::SpeedDriveEntry& e = m_vecDrives[nSel];
    if (e.bUsb && ::MessageBoxW(m_hWnd, Text(L"5145").c_str(), Text(L"4028").c_str(), MB_OKCANCEL) != IDOK)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_read = uim::SpeedCell{kRuns, 0, 0};
        m_write = uim::SpeedCell{kRuns, 0, 0};
        m_strRoot = e.strName;
        m_tested = e;
        m_strTestFile.clear();
        m_strTestFolder.clear();
        m_nTestSizeMiB = 0;
        m_nRefusal = 0;
    }
    ::ResetEvent(m_hStop);
    m_session.Start();
    m_bRunning = true;
    SetRunningLook(true);
    InvalidateRect(nullptr, FALSE);
    m_hWorker = ::CreateThread(nullptr, 0, DiskSpeedTestWorker, this, 0, nullptr);
    if (!m_hWorker) {
        GetObjectLog()->Write("%s: the speed test's worker could not be started.", ZX_LOC);
        m_session.Finish();
        m_bRunning = false;
        SetRunningLook(false);
    }
}

void DiskSpeedTestDlg::StopAndWait()
{
    if (!m_hWorker)
        return;
    m_session.Stop();
    if (m_hStop)
        ::SetEvent(m_hStop);
    WaitThreadPumping(m_hWorker);
    ::CloseHandle(m_hWorker);
    m_hWorker = nullptr;
    m_bRunning = false;
}

void DiskSpeedTestDlg::OnCancel()
{
    if (m_bRunning) {
        if (::MessageBoxW(m_hWnd, Text(L"5131").c_str(), Text(L"0144").c_str(), MB_OKCANCEL) != IDOK)
            return;
    }
    StopAndWait();
    EndDialog(0);
}

void DiskSpeedTestDlg::OnDestroy()
{
    if (m_pAdvanced->m_hWnd) {
        m_pAdvanced->StopAndWait();
        m_pAdvanced->DestroyWindow();
    }
    StopAndWait();
    g_pOpen = nullptr;
    CDialog::OnDestroy();
}

BOOL DiskSpeedTestDlg::PreTranslateMessage(MSG* pMsg)
{
    // Neither a key nor the wheel changes the list or presses a button, so a
    // stray key never starts or stops a test; Esc still closes.
    if ((pMsg->message == WM_KEYDOWN && pMsg->wParam != VK_ESCAPE) || pMsg->message == WM_MOUSEWHEEL)
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

void DiskSpeedTestDlg::OnCaptionButtonClick(int nId)
{
    if (nId != EUI::IDB_CAPTION_HELP) {
        EUI::CUIWndSkin::OnCaptionButtonClick(nId);
        return;
    }
    OpenUrlFromText(Text(L"5100"));
}

// ---- the worker ----

void DiskSpeedTestDlg::PostStatus(int nKey, int nRun, int nRuns)
{
    ::PostMessageW(m_hWnd, WM_SPEED_STATUS, static_cast<WPARAM>(nKey), MAKELPARAM(nRun, nRuns));
}

bool DiskSpeedTestDlg::Pause(DWORD dwMs)
{
    dwMs = static_cast<DWORD>(uint64_t(dwMs) * static_cast<uint64_t>(m_nPausePercent) / 100);
    return ::WaitForSingleObject(m_hStop, dwMs) == WAIT_TIMEOUT && m_session.Running();
}

DWORD WINAPI DiskSpeedTestDlg::DiskSpeedTestWorker(LPVOID pParam)
{
    auto* pDlg = static_cast<DiskSpeedTestDlg*>(pParam);
    pDlg->RunSimpleTest();
    pDlg->CleanUpTestFile();
    const bool bStopped = pDlg->m_session.Stopped();
    pDlg->m_session.Finish();
    ::PostMessageW(pDlg->m_hWnd, WM_SPEED_DONE, bStopped ? 1 : 0, 0);
    return 0;
}

bool DiskSpeedTestDlg::CreateTestFile()
{
    SpeedFileJob job;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        job.strRoot = m_strRoot;
    }
    job.running = [this] { return m_session.Running(); };
    job.named = [this](const std::wstring& strFolder, const std::wstring& strFile, uint64_t nSizeMiB) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_strTestFolder = strFolder;
        m_strTestFile = strFile;
        m_nTestSizeMiB = static_cast<int>(nSizeMiB);
    };
    int nRefusal = 0;
    const bool bOk = WriteSpeedTestFile(job, nRefusal);
    std::lock_guard<std::mutex> lock(m_lock);
    m_nRefusal = nRefusal;
    return bOk;
}

int32_t DiskSpeedTestDlg::RunBenchmarkProcess(const std::wstring& strCommand)
{
    return RunSpeedTool(strCommand, m_hStop, m_nRunSeconds);
}

void DiskSpeedTestDlg::RunSimpleTest()
{
    PostStatus(5130);
    if (!CreateTestFile())
        return;
    PostStatus(5121);
    if (!Pause(500))
        return;
    std::wstring strFile;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        strFile = m_strTestFile;
    }
    const std::wstring strTool = SpeedToolPath(L"DST.exe");
    bool bRefused = false;
    auto measure = [&](bool bWrite, uim::SpeedCell& shown) {
        uim::SpeedMeasure m;
        m.row = uim::SpeedRowPlan{false, 1024, 8, 1};
        m.bWrite = bWrite;
        m.nRuns = kRuns;
        m.nSeconds = m_nRunSeconds;
        m.strTool = strTool;
        m.nProcessId = ::GetCurrentProcessId();
        m.strTestFile = strFile;
        const int nStatus = bWrite ? 5127 : 5125;
        int nRun = 1;
        PostStatus(nStatus, nRun, kRuns);
        uim::SpeedCell cell;
        const auto tool = [&](const std::wstring& strCommand) -> int32_t {
            if (!Pause(100))
                return 0;
            const int32_t n = RunBenchmarkProcess(strCommand);
            if (n == uim::kSpeedToolArgRefused) {
                bRefused = true;
                m_session.Finish();
            }
            return n;
        };
        const bool bDone = uim::RunSpeedMeasure(
            m, [] { return uim::SpeedMode_Average; }, tool, m_session, cell,
            [&] {
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    shown = cell;
                }
                ::PostMessageW(m_hWnd, WM_SPEED_RESULTS, 0, 0);
                if (++nRun <= kRuns)
                    PostStatus(nStatus, nRun, kRuns);
            });
        return bDone && !bRefused;
    };
    if (!measure(false, m_read))
        return;
    for (int k = 1; k <= 3; ++k) {
        PostStatus(5128, k, 3);
        if (!Pause(1000))
            return;
    }
    PostStatus(5123);
    if (!Pause(500))
        return;
    measure(true, m_write);
}

void DiskSpeedTestDlg::CleanUpTestFile()
{
    std::wstring strFile, strFolder;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        strFile = m_strTestFile;
        strFolder = m_strTestFolder;
    }
    RemoveSpeedTestFile(strFile, strFolder);
}

// ---- what the worker posts ----

LRESULT DiskSpeedTestDlg::OnWorkerStatus(WPARAM wParam, LPARAM lParam)
{
    const std::wstring strKey = KeyOf(static_cast<int>(wParam));
    std::wstring str;
    if (LOWORD(lParam))
        str = FormatCheckedKey(strKey.c_str(), "dd", L"%d/%d", static_cast<int>(LOWORD(lParam)),
                               static_cast<int>(HIWORD(lParam)));
    else
        str = Text(strKey.c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_SPEED_STATUS, str.c_str());
    return 0;
}

LRESULT DiskSpeedTestDlg::OnWorkerResults(WPARAM, LPARAM)
{
    InvalidateRect(nullptr, FALSE);
    return 0;
}

LRESULT DiskSpeedTestDlg::OnWorkerDone(WPARAM wParam, LPARAM)
{
    if (m_hWorker) {
        WaitThreadPumping(m_hWorker);
        ::CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
    m_bRunning = false;
    SetRunningLook(false);
    InvalidateRect(nullptr, FALSE);
    int nRefusal = 0;
    int nSize = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        nRefusal = m_nRefusal;
        nSize = m_nTestSizeMiB ? m_nTestSizeMiB : 16;
        m_nRefusal = 0;
    }
    if (nRefusal == 5132) {
        const std::wstring strMsg = FormatCheckedKey(L"5132", "s", L"There is not enough free space for the test:%s",
                                                     FormatLangText(std::wstring(L" %d MB"), nSize).c_str());
        ::MessageBoxW(m_hWnd, strMsg.c_str(), Text(L"0144").c_str(), MB_OK);
    } else if (nRefusal == 5143) {
        // The partition went away: the list is made again on request.
        if (::MessageBoxW(m_hWnd, Text(L"5143").c_str(), Text(L"0144").c_str(), MB_OKCANCEL) == IDOK)
            FillDriveList();
    } else if (nRefusal) {
        ::MessageBoxW(m_hWnd, Text(KeyOf(nRefusal).c_str()).c_str(), Text(L"0144").c_str(), MB_OK);
    }
    // A test that ran (or refused for want of space) is followed by the
    // check; a stopped one and a partition that went away are not.
    if (!wParam && nRefusal != 5143 && CheckAfterTest(m_hWnd, m_tested, static_cast<uint64_t>(nSize)))
        EndDialog(0);
    return 0;
}

// ---- painting ----

void DiskSpeedTestDlg::DrawResults(HDC hdc)
{
    const uim::SpeedCell cells[2] = {ReadResult(), WriteResult()};
    // Inside the panels' outlines, which end a pixel before their right edges.
    const RECT numbers[2] = {ScaledRect(22, 170, 279, 225), ScaledRect(291, 170, 547, 225)};
    const RECT bars[2] = {ScaledRect(23, 254, 279, 263), ScaledRect(291, 254, 547, 263)};
    HGDIOBJ hOld = ::SelectObject(hdc, m_fontNumber.m_hObject);
    ::SetBkMode(hdc, TRANSPARENT);
    ::SetTextColor(hdc, RGB(0, 0, 0));
    for (int i = 0; i < 2; ++i) {
        RECT rc = numbers[i];
        ::FillRect(hdc, &rc, static_cast<HBRUSH>(m_brWhite.m_hObject));
        wchar_t sz[32];
        std::swprintf(sz, 32, L"%.2f", cells[i].dSpeed);
        ::DrawTextW(hdc, sz, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        RECT bar = bars[i];
        ::FillRect(hdc, &bar, static_cast<HBRUSH>(m_brWhite.m_hObject));
        HBRUSH hGreen = ::CreateSolidBrush(kRunBar);
        for (const auto& seg : uim::SpeedSimpleBarSegments(bar.left, bar.right, cells[i].nRuns, cells[i].nDone)) {
            RECT s = {seg.first, bar.top, seg.second, bar.bottom};
            ::FillRect(hdc, &s, hGreen);
        }
        ::DeleteObject(hGreen);
    }
    ::SelectObject(hdc, hOld);
}

void DiskSpeedTestDlg::OnPaint()
{
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    RECT rcClient;
    GetClientRect(&rcClient);
    HPEN hLine = ::CreatePen(PS_SOLID, 1, kSeparator);
    HGDIOBJ hOldPen = ::SelectObject(hdc, hLine);
    const int y = rcClient.bottom - Scaled(57);
    ::MoveToEx(hdc, 0, y, nullptr);
    ::LineTo(hdc, rcClient.right, y);
    ::SelectObject(hdc, hOldPen);
    ::DeleteObject(hLine);

    HBRUSH hFrame = ::CreateSolidBrush(kPanelLine);
    const RECT panels[2] = {ScaledRect(21, 108, 280, 264), ScaledRect(289, 108, 548, 264)};
    for (const RECT& rc : panels)
        ::FrameRect(hdc, &rc, hFrame);
    ::DeleteObject(hFrame);

    HGDIOBJ hOldFont = ::SelectObject(hdc, m_fontLabel.m_hObject);
    ::SetBkMode(hdc, TRANSPARENT);
    ::SetTextColor(hdc, kLabelText);
    const RECT labels[2] = {ScaledRect(21, 139, 280, 152), ScaledRect(289, 139, 548, 152)};
    const wchar_t* keys[2] = {L"5117", L"5118"};
    for (int i = 0; i < 2; ++i) {
        RECT rc = labels[i];
        const std::wstring str = Text(keys[i]);
        ::DrawTextW(hdc, str.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    ::SelectObject(hdc, hOldFont);
    DrawResults(hdc);
    ::EndPaint(m_hWnd, &ps);
}

HBRUSH DiskSpeedTestDlg::OnCtlColor(CDC* pDC, CWnd*, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_STATIC || nCtlColor == CTLCOLOR_DLG)
        pDC->SetBkColor(RGB(255, 255, 255));
    return static_cast<HBRUSH>(m_brWhite.m_hObject);
}

void DiskSpeedTestDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kBusyTimer) {
        CDialog::OnTimer(nIDEvent);
        return;
    }
    // A dot running round the little square while the test works.
    HWND hBusy = ::GetDlgItem(m_hWnd, IDC_SPEED_BUSY);
    HDC hdc = ::GetDC(hBusy);
    RECT rc;
    ::GetClientRect(hBusy, &rc);
    ::FillRect(hdc, &rc, static_cast<HBRUSH>(m_brWhite.m_hObject));
    const int nSide = std::max<int>(rc.right / 3, 1);
    const int nCell[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    m_nFrame = (m_nFrame + 1) % 8;
    RECT dot = {nCell[m_nFrame][0] * nSide, nCell[m_nFrame][1] * nSide, nCell[m_nFrame][0] * nSide + nSide,
                nCell[m_nFrame][1] * nSide + nSide};
    HBRUSH hGreen = ::CreateSolidBrush(kRunBar);
    ::FillRect(hdc, &dot, hGreen);
    ::DeleteObject(hGreen);
    ::ReleaseDC(hBusy, hdc);
}

// ---- export ----

std::wstring DiskSpeedTestDlg::BuildReport() const
{
    uim::SimpleSpeedReport r;
    r.strTitle = Text(L"5119");
    r.time = LocalNow();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        r.nSizeMiB = m_nTestSizeMiB;
        r.dRead = m_read.dSpeed;
        r.dWrite = m_write.dSpeed;
    }
    return uim::BuildSimpleSpeedReport(r, [](const wchar_t* pszKey) { return Text(pszKey); });
}

void DiskSpeedTestDlg::OnExportMenu()
{
    HMENU hMenu = ::CreatePopupMenu();
    ::AppendMenuW(hMenu, MF_STRING, kCmdSpeedCopyText, Text(L"5101").c_str());
    ::AppendMenuW(hMenu, MF_STRING, kCmdSpeedSaveText, Text(L"5102").c_str());
    ::AppendMenuW(hMenu, MF_STRING, kCmdSpeedSavePicture, Text(L"5103").c_str());
    RECT rc;
    m_btnExport.GetWindowRect(&rc);
    ::TrackPopupMenu(hMenu, TPM_LEFTALIGN | TPM_TOPALIGN, rc.left, rc.bottom + 2, 0, m_hWnd, nullptr);
    ::DestroyMenu(hMenu);
}

void DiskSpeedTestDlg::OnCopyText()
{
    CopySpeedReport(m_hWnd, BuildReport());
}

void DiskSpeedTestDlg::OnSaveText()
{
    SaveSpeedExport(m_hWnd, L"txt", SpeedReportFileBytes(BuildReport()));
}

void DiskSpeedTestDlg::OnSavePicture()
{
    // The dialog as it was when the command was chosen, before the save dialog covers it.
    UpdateWindow();
    const std::vector<uint8_t> png = SpeedWindowPicture(m_hWnd);
    if (!png.empty())
        SaveSpeedExport(m_hWnd, L"png", png);
}
