// The main window's side of running the queue: Apply takes the pending
// operations through the lock dialog, the summary and the progress dialog;
// when the run is over the window empties its pending lists and reads every
// disk again through the reload dialog.
#include "app/mainfrm.h"

#include "app/pendingviews.h"
#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/vol.h"
#include "services/bootstate.h"
#include "ui/apply/applyshowdlg.h"
#include "ui/apply/lockdlg.h"
#include "ui/apply/progressdlg.h"
#include "ui/apply/reloaddlg.h"
#include "ui/frame/exstatusbar.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "uimodel/maincmds.h"
#include "uimodel/optfront.h"

namespace {

std::wstring ApplyLang(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

// The drive the program runs from, upper case; '*' when it has none.
wchar_t ProgramDriveLetter()
{
    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    const wchar_t ch = szPath[0];
    if (szPath[1] != L':' || !((ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z')))
        return L'*';
    return static_cast<wchar_t>(ch & ~0x20);
}

} // namespace

void CMainFrame::OnApply()
{
    IOperation* pOperation = Operation();
    IManager* pManager = Manager();
    if (!pOperation || pOperation->GetCount() <= 0 || m_bApplying)
        return;
    m_bApplying = 1;
    // Shift held while Apply is clicked skips locking: every record counts
    // as not lockable.
    const bool bShift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
    m_bShiftDown = false;
    bool bHasBitlockerOff = false;
    for (int32_t i = 0; i < pOperation->GetCount(); ++i) {
        const OperationRecord* pRec = pOperation->GetRecord(i);
        if (pRec && uim::OptFrontOf(pRec->Type).bBitlockerOff)
            bHasBitlockerOff = true;
    }

    std::vector<int32_t> vecFailed;
    for (int nPass = 0;; ++nPass) {
        vecFailed.clear();
        int bUseVss = 0;
        if (bShift && nPass == 0) {
            for (int32_t i = 0; i < pOperation->GetCount(); ++i)
                vecFailed.push_back(i);
        } else {
            CLockDlg lock(pOperation, pManager, &vecFailed, this);
            lock.DoModal();
            // A single copy whose source would not lock may run now from a
            // shadow copy of it rather than after a restart.
            bUseVss = DecideShadowCopyRun(pOperation, pManager, vecFailed);
        }
        CApplyShowDlg summary(vecFailed, this, bUseVss);
        summary.SetEngine(pManager, pOperation);
        if (nPass >= 1)
            summary.m_bRetried = 1;
        const INT_PTR nResult = summary.DoModal();
        GetObjectLog()->Write("%s: Apply summary ended with %d (run now %d, %d not locked).", ZX_LOC,
                              static_cast<int>(nResult), summary.m_bRunNow, static_cast<int>(vecFailed.size()));
        if (nResult == kApplyLockAgain && nPass == 0) {
            // Another locking pass after the volumes in the way are dismounted;
            // the Windows drive and the program's own drive stay mounted.
            pOperation->UnlockAllTasks();
            const wchar_t chWindows = GetObjectVol()->GetWindowsDriveLetter();
            const wchar_t chProgram = ProgramDriveLetter();
            for (int32_t i : vecFailed) {
                const wchar_t ch = pOperation->GetRecordLetter(i);
                if (ch == L'*' || ch == 0 || ch == chWindows)
                    continue;
                if (ch == chProgram) {
                    ::MessageBoxW(m_hWnd, ApplyLang(L"0339").c_str(), ApplyLang(L"1609").c_str(), MB_OK);
                    continue;
                }
                GetObjectVol()->DismountVolume(nullptr, ch);
            }
            continue;
        }
        if (summary.m_bRunNow) {
            CProgressDlg progress(nullptr);
            progress.SetOperation(pOperation);
            progress.SetManager(Manager());
            progress.m_bCheckBeforeApply = summary.m_bCheckBeforeApply ? 1 : 0;
            progress.m_bCarryOverAllowed = bHasBitlockerOff && !vecFailed.empty();
            progress.DoModal();
        }
        break;
    }
    m_bApplying = 0;
}

LRESULT CMainFrame::OnApplyFinished(WPARAM, LPARAM)
{
    if (m_pSidebar && m_pSidebar->m_hWnd)
        m_pSidebar->GetPendingPanel()->RemoveAllItems();
    m_lstPending.Clear();
    OnReload();
    return 0;
}

void CMainFrame::OnReload()
{
    CSidePanel* pPanel = m_pSidebar && m_pSidebar->m_hWnd ? m_pSidebar->GetPendingPanel() : nullptr;
    if (pPanel && pPanel->GetItemCount() > 0 && !m_bReloadSilently) {
        if (::MessageBoxW(m_hWnd, ApplyLang(L"0340").c_str(), ApplyLang(L"1609").c_str(), MB_YESNO) != IDYES)
            return;
    }
    RunPendingCommand(*this, uim::CmdDiscardAll);
    RunReloadDlg();
    IManager* pManager = Manager();
    IDiskMgr* pLast = pManager ? pManager->GetLast() : nullptr;
    IDisk* pDisk = pLast ? pLast->GetDisk(0) : nullptr;
    if (!pDisk && pLast)
        pDisk = pLast->GetFirstDisk();
    if (pDisk)
        RefreshDiskViews(pDisk->GetDiskIndex(), -1);
    UpdateToolbarStates();
}

void CMainFrame::RunReloadDlg()
{
    // The views hold the layout being replaced: they stay hidden, so none of
    // them paints from it, until they are rebuilt from the new one.
    const bool bShown = m_pSplitter && m_pSplitter->m_hWnd && m_pSplitter->IsWindowVisible();
    if (bShown)
        m_pSplitter->ShowWindow(SW_HIDE);
    CReloadDlg dlg(this);
    dlg.SetEngine(Manager(), Operation());
    dlg.DoModal();
    if (bShown)
        m_pSplitter->ShowWindow(SW_SHOW);
}
