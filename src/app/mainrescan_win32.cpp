// The main window's rescan after a volume arrived or left: the window
// procedure counts the events that matter, a worker asks the window whether
// the queue may go, reads every disk into a manager of its own until no
// further event came in, and hands that manager to the window, which takes
// its layout on its own thread while the views are hidden. The views never
// paint from a layout being replaced.
#include "app/mainfrm.h"

#include <dbt.h>
#include <tlhelp32.h>

#include <thread>
#include <vector>

#include "app/pendingviews.h"
#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "platform/detached.h"
#include "services/smartprov.h"
#include "ui/apply/progressdlg.h"
#include "ui/frame/exstatusbar.h"
#include "uimodel/devchange.h"
#include "uimodel/maincmds.h"
#include "uimodel/resviewmodel.h"

volatile int g_bRescanPending = 0;
std::atomic<uint32_t> g_nRescanRequests{0};

namespace {

// A refresh worker exists: events only count, it scans again for them.
volatile int g_bRefreshRunning = 0;

uint32_t RescanDriveType(wchar_t chLetter)
{
    const wchar_t szRoot[] = {chLetter, L':', L'\\', 0};
    return ::GetDriveTypeW(szRoot);
}

void DeviceRefreshThread(HWND hFrame)
{
    g_bRescanPending = 1;
    if (!::SendMessageW(hFrame, kMsgDevicesChanging, 0, 0)) {
        g_bRescanPending = 0;
        g_bRefreshRunning = 0;
        return;
    }
    std::unique_ptr<IManager> pFresh;
    uim::ScanUntilSettled(g_nRescanRequests, [&] {
        pFresh.reset(CreateObjectMgr());
        if (pFresh && !pFresh->InitManager())
            GetObjectLog()->Write("%s: The disks could not be read again.", ZX_LOC);
    });
    g_bDisksBusy = 0;
    // A drive that came or went changes the SMART data too; read before the
    // views take the new layout, so the disk heads show the new health.
    RefreshSmartAfterRescan(GetObjectSys()->IsWinPE() != 0);
    ::SendMessageW(hFrame, kMsgDevicesRescanned, 0, reinterpret_cast<LPARAM>(pFresh.get()));
    g_bRefreshRunning = 0;
}

// The executable names of the running processes; false when no list can be had.
bool RunningExeNames(std::vector<std::wstring>* pNames)
{
    HANDLE hSnap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnap == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof(pe);
    for (BOOL b = ::Process32FirstW(hSnap, &pe); b; b = ::Process32NextW(hSnap, &pe))
        pNames->push_back(pe.szExeFile);
    ::CloseHandle(hSnap);
    return true;
}

void ToolWatchLoop(HWND hFrame, HANDLE hStop, const volatile int* pbApplying)
{
    uim::CToolWatch unlock(L"bdeUnlock.exe");
    uim::CToolWatch notify(L"fvenotify.exe");
    while (::WaitForSingleObject(hStop, 200) == WAIT_TIMEOUT) {
        std::vector<std::wstring> vecNames;
        const bool bListed = RunningExeNames(&vecNames);
        const bool bUnlockEnded = unlock.Poll(vecNames, bListed);
        const bool bNotifyEnded = notify.Poll(vecNames, bListed);
        if ((bUnlockEnded || bNotifyEnded) && !*pbApplying)
            ::PostMessageW(hFrame, uim::kMsgRescanDisks, 0, 0);
    }
}

} // namespace

void CMainFrame::StartToolWatcher()
{
    if (m_toolWatch.joinable())
        return;
    m_hToolWatchStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_hToolWatchStop)
        return;
    m_toolWatch = std::thread(ToolWatchLoop, m_hWnd, m_hToolWatchStop, &m_bApplying);
}

void CMainFrame::StopToolWatcher()
{
    if (m_toolWatch.joinable()) {
        ::SetEvent(m_hToolWatchStop);
        m_toolWatch.join();
    }
    if (m_hToolWatchStop) {
        ::CloseHandle(m_hToolWatchStop);
        m_hToolWatchStop = nullptr;
    }
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_bApplying && !m_bWizardRunning && !g_bDisksBusy) {
        bool bCounts = false;
        if (message == WM_DEVICECHANGE && lParam) {
            // Only as many bytes as the header says it has are read.
            const auto* pHeader = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            const size_t cb = pHeader->dbch_size < sizeof(DEV_BROADCAST_VOLUME) ? pHeader->dbch_size
                                                                                : sizeof(DEV_BROADCAST_VOLUME);
            const uim::VolumeEvent ev = uim::DecodeVolumeEvent(pHeader, cb);
            bCounts = uim::DeviceEventCounts(static_cast<uint32_t>(wParam), ev, RescanDriveType);
        } else if (message == uim::kMsgRescanDisks) {
            bCounts = true;
        }
        if (bCounts)
            RequestRescan();
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}

void CMainFrame::RequestRescan()
{
    ++g_nRescanRequests;
    if (g_bRefreshRunning)
        return;
    // Set here, not by the worker: a second event before it starts must
    // not start a second one.
    g_bRefreshRunning = 1;
    const HWND hWnd = m_hWnd;
    if (!PlatStartDetachedThread([hWnd] { DeviceRefreshThread(hWnd); }))
        g_bRefreshRunning = 0;
}

LRESULT CMainFrame::OnQueryRescan(WPARAM, LPARAM)
{
    if (m_bApplying)
        return 0;
    if (!m_bWinPeChecked) {
        const std::wstring strText = GetObjectLang()->GetString(L"0718");
        const std::wstring strTitle = GetObjectLang()->GetString(L"0144");
        if (::MessageBoxW(m_hWnd, strText.c_str(), strTitle.c_str(), MB_YESNO | MB_ICONINFORMATION) != IDYES)
            return 0;
    }
    RunPendingCommand(*this, uim::CmdDiscardAll);
    return 1;
}

LRESULT CMainFrame::OnRescanDone(WPARAM, LPARAM lParam)
{
    IManager* pFresh = reinterpret_cast<IManager*>(lParam);
    IManager* pManager = Manager();
    if (pFresh && pManager && pFresh->GetCount() > 0) {
        const bool bShown = m_pSplitter && m_pSplitter->m_hWnd && m_pSplitter->IsWindowVisible();
        if (bShown)
            m_pSplitter->ShowWindow(SW_HIDE);
        // The window's manager takes copies of the fresh layout; the worker's
        // manager goes with the worker.
        pManager->Clear();
        for (IDiskMgr* pSnapshot = pFresh->GetFirst(); pSnapshot; pSnapshot = pFresh->GetNext())
            pManager->Add(pSnapshot->Clone());
        // The queue was emptied before the scan; its records would name the
        // old layout's disks.
        if (IOperation* pOperation = Operation())
            pOperation->Init(pManager);
        IDiskMgr* pLast = pManager->GetLast();
        IDisk* pDisk = pLast ? pLast->GetDisk(0) : nullptr;
        if (!pDisk && pLast)
            pDisk = pLast->GetFirstDisk();
        RefreshDiskViews(pDisk ? pDisk->GetDiskIndex() : -1, -1);
        if (bShown)
            m_pSplitter->ShowWindow(SW_SHOW);
    } else {
        GetObjectLog()->Write("%s: No disk was read; the views keep the layout they show.", ZX_LOC);
    }
    g_bRescanPending = 0;
    UpdateToolbarStates();
    return 0;
}
