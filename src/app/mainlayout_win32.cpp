// The main window's commands that change a disk's layout: the split of a
// partition, its conversion between primary and logical, the conversion of
// a FAT partition to NTFS, and the conversion of a disk between MBR and GPT. Each opens its dialog through
// RunOperationDialog.
#include "app/mainfrm.h"

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "services/envtest.h"
#include "services/gadata.h"
#include "ui/attrdlg/convertdlg.h"
#include "ui/attrdlg/mbrgptdlg.h"
#include "ui/attrdlg/prilogdlg.h"
#include "ui/disklist/disklistview.h"
#include "ui/opdlg/splitdlg.h"
#include "ui/sidebar/sidebar.h"
#include "uimodel/maincmds.h"
#include "uimodel/mainrules.h"

bool CMainFrame::RunLayoutCommand(UINT nCmd)
{
    switch (nCmd) {
    case uim::CmdSplitPartition:
        SplitCommand();
        return true;
    case uim::CmdConvertPrimaryLogical:
        PrilogCommand();
        return true;
    case uim::CmdConvertMbrGpt:
    case uim::CmdConvertMbrGptAlt:
        ConvertMbrGptCommand();
        return true;
    case uim::CmdConvertToNtfs:
        ConvertToNtfsCommand();
        return true;
    default:
        return false;
    }
}

void CMainFrame::SplitCommand()
{
    IPart* pPart = SelectedPartition();
    if (!pPart || FsIsFree(pPart->GetFileSystem()) || pPart->GetSystemId() == 0) {
        GetObjectLog()->Write("%s: A split needs a partition; the selection holds none.", ZX_LOC);
        return;
    }
    CSplitPartitionDlg dlg(this);
    RunOperationDialog(&dlg, Opt_Split);
}

void CMainFrame::PrilogCommand()
{
    IPart* pPart = SelectedPartition();
    if (!pPart || FsIsFree(pPart->GetFileSystem()) || pPart->GetSystemId() == 0) {
        GetObjectLog()->Write("%s: A primary/logical conversion needs a partition; the selection holds none.", ZX_LOC);
        return;
    }
    CConvertPrilogDlg dlg(this);
    dlg.SetToLogical(pPart->IsPrimary() != 0);
    RunOperationDialog(&dlg, Opt_ConvertPrilog);
}

void CMainFrame::ConvertToNtfsCommand()
{
    IPart* pPart = SelectedPartition();
    if (!pPart || !FsIsFat(pPart->GetFileSystem()) || pPart->GetSystemId() == 0 || pPart->IsHidden()) {
        GetObjectLog()->Write("%s: A conversion to NTFS needs a FAT partition; the selection holds none.", ZX_LOC);
        return;
    }
    // A partition the queue already works on is the queue's: no lock test.
    uim::RegionFacts region;
    region.nStart = pPart->GetStartSector();
    CConvertDlg dlg(this);
    dlg.SetInQueue(uim::IsPartitionInQueue(Scene(), pPart->GetDisk() ? pPart->GetDisk()->GetDiskIndex() : -1, region));
    RunOperationDialog(&dlg, Opt_Convert);
}

void CMainFrame::ConvertMbrGptCommand(bool bForWin11)
{
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    IDisk* pDisk = FindDisk(nDisk);
    if (!pDisk)
        return;
    const uim::MainScene scene = Scene();
    // In WinPE the Windows examined is the disk's own, else the running one.
    IPart* pWindows = nullptr;
    if (scene.bWinPE)
        if (IPartMgr* pPm = pDisk->GetPartMgr())
            for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
                if (p->GetSystemId() != 0 && p->IsBoot())
                    pWindows = p;
    uim::MbrGptFacts facts;
    facts.bWindows64 = IsPart64BitWindows(pWindows) != FALSE;
    facts.bWindowsOld = IsWin2kOrXP(pWindows) != FALSE;
    facts.bBusy = uim::MbrGptDiskBusy(scene, pDisk->GetDiskIndex(), pDisk->IsConverted() != 0);
    facts.bWin11Mode = bForWin11;
    CConvertGptMbrDlg dlg(this);
    dlg.SetFacts(facts);
    if (m_pSidebar)
        dlg.SetSidePanel(m_pSidebar->GetPendingPanel());
    RunOperationDialog(&dlg, Opt_ConvertMbrGpt);
}

void CMainFrame::ConvertSystemDiskForWin11()
{
    IPart* pSystem = RunningSystemPart();
    IDisk* pDisk = pSystem ? pSystem->GetDisk() : nullptr;
    if (!pDisk)
        return;
    // The conversion works on the selection: the running system's disk.
    RefreshDiskViews(pDisk->GetDiskIndex(), -1);
    ConvertMbrGptCommand(true);
    CGATrackingData* pGa = GetGAData();
    pGa->SetFamily(GA_EXCUTE);
    pGa->SetField(GA_EXCUTE, 3, "tool");
    pGa->SetField(GA_EXCUTE, 7, "convert-win11");
    pGa->SetValue("1");
    StartGASendThread();
}
