// The main window's wizard commands: the partition copy and the migration
// of the running Windows (queued like the operation dialogs' requests),
// partition backup and lost-partition recovery (which work on the disks as
// read, so pending operations go first, after the user agreed), the backup
// product's offer, and the Windows 11 conversion of the running system's
// disk, and the disk copy wizard (the full one, or for the selected disk).
#include "app/mainfrm.h"

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "ui/backup/launchbackupdlg.h"
#include "ui/disklist/disklistview.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "ui/wizard/backuppartdlg.h"
#include "ui/wizard/copywizards.h"
#include "ui/wizard/recoverydlg.h"
#include "uimodel/maincmds.h"
#include "uimodel/oprunner.h"
#include "uimodel/optfront.h"

IPart* CMainFrame::RunningSystemPart() const
{
    IManager* pMgr = Manager();
    IDiskMgr* pSnap = pMgr ? pMgr->GetLast() : nullptr;
    IPart* pFound = nullptr;
    for (IDisk* d = pSnap ? pSnap->GetFirstDisk() : nullptr; d; d = pSnap->GetNextDisk()) {
        IPartMgr* pm = d->GetPartMgr();
        for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart())
            if (p->IsBoot())
                pFound = p;
    }
    return pFound;
}

bool CMainFrame::DiscardBeforeWizard()
{
    CSidePanel* pPanel = m_pSidebar && m_pSidebar->m_hWnd ? m_pSidebar->GetPendingPanel() : nullptr;
    if (!pPanel || pPanel->GetItemCount() == 0)
        return true;
    // The reload asks before it discards; No keeps the queue and the wizard
    // does not open.
    OnReload();
    return pPanel->GetItemCount() == 0;
}

void CMainFrame::OnBackupRestorePartition()
{
    if (!DiscardBeforeWizard())
        return;
    CBackupPartDlg dlg(this);
    dlg.SetManager(Manager());
    dlg.DoModal();
    if (dlg.m_pageDest.m_bJobStarted)
        OnReload();
}

void CMainFrame::OnPartitionRecovery()
{
    if (!DiscardBeforeWizard())
        return;
    CRecoveryPartitionDlg dlg(this);
    dlg.SetManager(Manager());
    m_bWizardRunning = 1;
    dlg.DoModal();
    m_bWizardRunning = 0;
    if (dlg.m_bSearchEntered)
        OnReload();
}

void CMainFrame::OnLaunchBackup()
{
    CLaunchBackupDlg dlg;
    dlg.DoModal();
}

// ---- The copy and migration wizards ----

INT_PTR CMainFrame::RunCopyWizard(CCopyWizard* pDlg, int nKind)
{
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    if (uim::MustApplyFirst(Scene(), nDisk)) {
        const std::wstring strText = GetObjectLang()->GetString(L"0343");
        const std::wstring strCaption = GetObjectLang()->GetString(L"1609");
        ::MessageBoxW(m_hWnd, strText.c_str(), strCaption.c_str(), MB_OK);
        return 0;
    }
    IOperation* pOperation = Operation();
    if (pOperation)
        pOperation->ClearStatus();
    pDlg->SetEngine(Manager(), pOperation);
    const size_t nBefore = m_lstPending.DoneCount();
    m_bWizardRunning = 1;
    const INT_PTR nResult = pDlg->DoModal();
    m_bWizardRunning = 0;
    const bool bQueued = m_lstPending.DoneCount() > nBefore;
    GetObjectLog()->Write("%s: Copy wizard kind %d ended with %d, queued %d.", ZX_LOC, nKind,
                          static_cast<int>(nResult), bQueued ? 1 : 0);
    if (pDlg->m_bSwitchToMigration) {
        OnMigrateOS();
        return nResult;
    }
    const PendingOpRecord* pRec = bQueued ? m_lstPending.GetLast() : nullptr;
    if (pRec && uim::OptFrontOf(nKind).eSelect == uim::Select_Disk) {
        ShowQueuedOnDisk(FindDisk(uim::DiskCopyDestOf(*pRec)));
        return nResult;
    }
    if (pRec) {
        const DiskCopyPartItem req = uim::PartCopyRequestFromRecord(*pRec);
        IPart* pCopy = FindPartitionByStart(req.nDestDiskIndex, req.nDestStartSector);
        if (!pCopy)
            pCopy = FindPartitionByStart(req.nDestDiskIndex, req.nDestStartSector - 1);
        ShowQueuedOnPartition(pCopy);
        return nResult;
    }
    // Nothing queued: the lists follow the operation object again.
    if (pOperation && pOperation->GetStatus()) {
        if (CSidePanel* pPanel = m_pSidebar ? m_pSidebar->GetPendingPanel() : nullptr)
            pPanel->RemoveLastItem();
        uim::ResyncPendingList(m_lstPending, *pOperation);
    }
    RefreshDiskViews(nDisk, nPart);
    UpdateToolbarStates();
    return nResult;
}

void CMainFrame::OnMigrateOS()
{
    CPartCopyDlg dlg(this);
    dlg.BuildMigration(RunningSystemPart(), &m_lstPending);
    RunCopyWizard(&dlg, Opt_PartCopy);
}

void CMainFrame::OnPartitionCopyWizard()
{
    CPartCopyDlg dlg(this);
    dlg.BuildCopy(nullptr, &m_lstPending);
    RunCopyWizard(&dlg, Opt_PartCopy);
}

void CMainFrame::OnCopyPartition()
{
    IPart* pPart = SelectedPartition();
    if (!pPart)
        return;
    CPartCopyDlg dlg(this);
    dlg.BuildCopy(pPart, &m_lstPending);
    RunCopyWizard(&dlg, Opt_PartCopy);
}

void CMainFrame::OnDiskCopyWizard()
{
    CDiskCopyDlg dlg(this);
    dlg.Build(nullptr, &m_lstPending);
    RunCopyWizard(&dlg, Opt_DiskCopy);
}

void CMainFrame::OnCopyDiskSelected()
{
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    IManager* pMgr = Manager();
    IDiskMgr* pSnap = pMgr ? pMgr->GetLast() : nullptr;
    IDisk* pDisk = nullptr;
    for (IDisk* d = pSnap ? pSnap->GetFirstDisk() : nullptr; d && !pDisk; d = pSnap->GetNextDisk())
        if (d->GetDiskIndex() == nDisk)
            pDisk = d;
    // A disk that went away with a rescan: the first disk is the source.
    if (!pDisk && pSnap)
        pDisk = pSnap->GetFirstDisk();
    if (!pDisk)
        return;
    CDiskCopyDlg dlg(this);
    dlg.Build(pDisk, &m_lstPending);
    RunCopyWizard(&dlg, Opt_DiskCopy);
}

bool CMainFrame::RunWizardCommand(UINT nCmd)
{
    switch (nCmd) {
    case uim::CmdMigrateOS:
    case uim::CmdMigrateOSAlt:
        OnMigrateOS();
        return true;
    case uim::CmdPartitionCopyWizard:
        OnPartitionCopyWizard();
        return true;
    case uim::CmdCopyPartition:
        OnCopyPartition();
        return true;
    case uim::CmdCopySelected: {
        // A partition row copies the partition, a disk row the disk.
        int nDisk = -1, nPart = -1;
        if (m_pList)
            m_pList->GetSelection(&nDisk, &nPart);
        if (nPart < 0)
            OnCopyDiskSelected();
        else
            OnCopyPartition();
        return true;
    }
    case uim::CmdDiskCopyWizard:
    case uim::CmdDiskCopyWizardAlt:
        OnDiskCopyWizard();
        return true;
    case uim::CmdCopyDiskSelected:
        OnCopyDiskSelected();
        return true;
    case uim::CmdBackupRestorePartition:
        OnBackupRestorePartition();
        return true;
    case uim::CmdPartitionRecovery:
        OnPartitionRecovery();
        return true;
    case uim::CmdLaunchBackupA:
    case uim::CmdLaunchBackupB:
        OnLaunchBackup();
        return true;
    default:
        return false;
    }
}
