// The main window's wizard commands: partition backup and lost-partition
// recovery (which work on the disks as read, so pending operations go
// first, after the user agreed), the backup product's offer, and the
// Windows 11 conversion of the running system's disk. The copy and
// migration wizards answer as every command not in this build does.
#include "app/mainfrm.h"

#include "engine/core/engine.h"
#include "ui/backup/launchbackupdlg.h"
#include "ui/disklist/disklistview.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "ui/wizard/backuppartdlg.h"
#include "ui/wizard/recoverydlg.h"
#include "uimodel/maincmds.h"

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

void CMainFrame::ConvertSystemDiskForWin11()
{
    IPart* pSystem = RunningSystemPart();
    IDisk* pDisk = pSystem ? pSystem->GetDisk() : nullptr;
    if (!pDisk)
        return;
    // The conversion works on the selection: the running system's disk.
    RefreshDiskViews(pDisk->GetDiskIndex(), -1);
    // The MBR/GPT conversion dialog is not part of this build yet.
    ShowNotAvailable();
}

bool CMainFrame::RunWizardCommand(UINT nCmd)
{
    switch (nCmd) {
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
