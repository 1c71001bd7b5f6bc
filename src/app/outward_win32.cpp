#include "app/outward.h"

#include <atomic>
#include <chrono>

#include "app/mainfrm.h"
#include "engine/core/engine.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "platform/plainfile.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "services/appcfg.h"
#include "services/checkupdate.h"
#include "services/gadata.h"
#include "services/procutil.h"
#include "services/win11cand.h"
#include "ui/toolbar/exdialogbar.h"
#include "ui/update/checknewwin.h"
#include "ui/update/checkupdatenew.h"
#include "uimodel/launchstats.h"
#include "uimodel/resviewmodel.h"

COutwardJobs::COutwardJobs(HWND hFrame, int* pbApplying) : m_hFrame(hFrame), m_pbApplying(pbApplying) {}

COutwardJobs::~COutwardJobs()
{
    Stop();
}

void COutwardJobs::StartUpdateCheck()
{
    if (m_pUpdate)
        return;
    m_pUpdate = std::make_unique<CUpdateCheck>(m_hFrame);
    if (!m_pUpdate->Start())
        GetObjectLog()->Write("%s: the update check did not start.", ZX_LOC);
}

void COutwardJobs::Stop()
{
    if (m_pUpdate)
        m_pUpdate->Close();
}

// ---- The frame's side ----

void CMainFrame::StartOutwardJobs()
{
    if (m_pOutward)
        return;
    m_pOutward = std::make_unique<COutwardJobs>(m_hWnd, &m_bApplying);
    // The start's usage event (in WinPE too): the layout is counted here, on
    // the window's thread, and the event goes out on a sender of its own
    // (only with the user's consent).
    IManager* pMgr = Manager();
    if (IDiskMgr* pSnap = pMgr ? pMgr->GetLast() : nullptr) {
        CGATrackingData* pData = GetGAData();
        pData->SetFamily(GA_RUN);
        pData->SetField(GA_RUN, 6, uim::LaunchStatsLabel(uim::CountLaunch(pSnap)).c_str());
        pData->SetMustSend();
        StartGASendThread();
    }
    if (GetObjectSys()->IsWinPE())
        return;
    // A distribution channel ([QD] url) has its own updates.
    if (PlatProfileGetString(BesideProgram(L"cfg.ini"), L"QD", L"url", L"").empty())
        m_pOutward->StartUpdateCheck();
    // The Windows 11 offer comes a second after the start, once per
    // installation (the timer looks at the Auto flag).
    if (IsWin11Candidate())
        SetTimer(kTimerWin11Check, 1000, nullptr);
}

void CMainFrame::StopOutwardJobs()
{
    if (m_pOutward)
        m_pOutward->Stop();
    KillTimer(kTimerUpdateNotice);
    KillTimer(kTimerWin11Check);
}

LRESULT CMainFrame::OnDownloadProgress(WPARAM wParam, LPARAM)
{
    // The notice runs from a timer on this thread, after the download's
    // worker has let go of the file.
    if (wParam == kUpdateInfoArrived)
        SetTimer(kTimerUpdateNotice, 500, nullptr);
    return 0;
}

void CMainFrame::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kTimerUpdateNotice) {
        KillTimer(kTimerUpdateNotice);
        ProgramVersion release{0, 0, 0};
        m_nLastUpdateNotice = TakeUpdateNotice(&release, true);
        if (m_nLastUpdateNotice == UPDATE_NEWER) {
            GetObjectLog()->Write("%s: version %d.%d.%d is available.", ZX_LOC, release.nMajor, release.nMinor,
                                  release.nThird);
            // Owned by the main window, so it stays above it.
            CCheckUpdateNewDLG dlg(this);
            dlg.DoModal();
            // The window deletes the file once read; it goes even when the window did not open.
            PlatDeleteFile(CUpdateCheck::InfoFile());
        }
        return;
    }
    if (nIDEvent == kTimerWin11Check) {
        KillTimer(kTimerWin11Check);
        if (GetWin11Auto()) {
            // Offered once: written before the window shows, so a program
            // ended while it is open does not offer it again.
            SetWin11Auto(0);
            OnMsgWindows11Check();
        }
        return;
    }
    if (nIDEvent == kTimerWtgRestore) {
        PickUpWtgRestore();
        return;
    }
    if (nIDEvent == kTimerCarriedShred) {
        PickUpCarriedShred();
        return;
    }
    if (nIDEvent == kTimerWinPEResume) {
        ResumeCarriedQueue();
        return;
    }
    // Every other id is ours and unknown: nothing is passed on.
}

void CMainFrame::OnMsgWindows11Check()
{
    // The automatic offer's timer can fire while the check asked for from
    // the button is open (its modal loop runs this window's timers): one at
    // a time.
    if (m_bWin11CheckOpen)
        return;
    m_bWin11CheckOpen = true;
    CCheckNewWinVersion dlg;
    dlg.DoModal();
    m_bWin11CheckOpen = false;
}

void CMainFrame::OnWindows11Check()
{
    OnMsgWindows11Check();
    if (GetWin11Manual()) {
        if (m_pToolBar)
            m_pToolBar->SetVersionCheckButtonText(L"3160");
        SetWin11Manual(0);
    }
}
