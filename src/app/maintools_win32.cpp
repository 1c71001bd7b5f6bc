// The disk tools of the main window: the partition check with its tools,
// the surface test, the file shredder and the disk speed test (whose tools
// run beside the program); and the outside programs the main window starts
// and waits for: the dynamic-disk product. A program that may change the
// disks runs while the window is hidden; when it ends the queue is discarded
// and the disks are read again, since the layout shown may no longer be true.
#include "app/mainfrm.h"

#include <cwctype>

#include "app/pendingviews.h"
#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "services/appcfg.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "services/procutil.h"
#include "ui/attrdlg/checkdlg.h"
#include "ui/disklist/disklistview.h"
#include "ui/disktools/chkdskdlg.h"
#include "ui/disktools/shreddlg.h"
#include "ui/disktools/surfacedlg.h"
#include "ui/speed/speeddlg.h"
#include "uimodel/maincmds.h"
#include "uimodel/mainrules.h"

bool CMainFrame::RunDiskToolCommand(UINT nCmd)
{
    switch (nCmd) {
    case uim::CmdCheckPartition:
        CheckPartitionCommand();
        return true;
    case uim::CmdBadSectorTest:
        SurfaceTestCommand();
        return true;
    default:
        return false;
    }
}

void CMainFrame::CheckPartitionCommand()
{
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    // The tools read the disk as it is; a layout with changes still queued
    // would show them a partition that is not there yet.
    if (uim::MustApplyFirst(Scene(), nDisk)) {
        const std::wstring strText = GetObjectLang()->GetString(L"0343");
        const std::wstring strCaption = GetObjectLang()->GetString(L"1609");
        ::MessageBoxW(m_hWnd, strText.c_str(), strCaption.c_str(), MB_OK);
        return;
    }
    IPart* pPart = FindPartition(nDisk, nPart);
    if (!pPart) {
        if (nDisk >= 0 && nPart < 0)
            RunCheckTool(CheckTool_Surface, nullptr);
        return;
    }
    CCheckDlg dlg;
    dlg.SetEngine(Manager(), Operation());
    dlg.SetTarget(pPart->GetDisk(), pPart, nullptr);
    dlg.DoModal();
    GetObjectLog()->Write("%s: The check dialog chose %d checks.", ZX_LOC, static_cast<int>(dlg.m_vecRuns.size()));
    for (CheckTool t : dlg.m_vecRuns)
        RunCheckTool(t, pPart);
}

void CMainFrame::RunCheckTool(int nTool, IPart* pPart)
{
    if (nTool == CheckTool_Surface) {
        RunSurfaceTest(pPart);
        return;
    }
    if (!pPart) {
        ShowNotAvailable();
        return;
    }
    CChkdskDlg dlg;
    dlg.m_pPart = pPart;
    dlg.m_bRepair = nTool == CheckTool_Repair ? 1 : 0;
    dlg.DoModal();
}

void CMainFrame::SurfaceTestCommand()
{
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    IDisk* pDisk = FindDisk(nDisk);
    if (!pDisk)
        return;
    // It reads the disk as it is, whatever the queue would make of it.
    CChkBadSectorDlg dlg(this);
    dlg.SetTarget(pDisk->GetDiskIndex(), 0, pDisk->GetTotalSector(), 0);
    dlg.UseDiskTitle();
    dlg.DoModal();
}

void CMainFrame::RunSurfaceTest(IPart* pPart)
{
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    CChkBadSectorDlg dlg(this);
    if (pPart && pPart->GetDisk()) {
        // The partition's whole region, also beyond a smaller file system.
        dlg.SetTarget(pPart->GetDisk()->GetDiskIndex(), pPart->GetStartSector(),
                      pPart->GetEntryTotalSector() > 0 ? pPart->GetEntryTotalSector() : pPart->GetTotalSector(), 1);
    } else if (IDisk* pDisk = FindDisk(nDisk)) {
        dlg.SetTarget(pDisk->GetDiskIndex(), 0, pDisk->GetTotalSector(), 1);
    } else {
        return;
    }
    dlg.DoModal();
}

bool CMainFrame::FindPartitionOfLetter(wchar_t chLetter, int* pDisk, int* pPart) const
{
    IManager* pMgr = Manager();
    IDiskMgr* pSnap = pMgr ? pMgr->GetLast() : nullptr;
    for (IDisk* d = pSnap ? pSnap->GetFirstDisk() : nullptr; d; d = pSnap->GetNextDisk()) {
        IPartMgr* pParts = d->GetPartMgr();
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
            if (chLetter && std::towupper(p->GetDirveLetter()) == std::towupper(chLetter)) {
                *pDisk = d->GetDiskIndex();
                *pPart = p->GetIndex();
                return true;
            }
        }
    }
    return false;
}

void CMainFrame::OnShredFiles()
{
    ShredFilesDlg dlg;
    dlg.SetLetterLookup([this](wchar_t ch) {
        int nDisk = -1, nPart = -1;
        return FindPartitionOfLetter(ch, &nDisk, &nPart);
    });
    // The job the WinPE pick-up took up and the user confirmed; it is
    // handed over once.
    if (m_pCarriedShred) {
        dlg.SetCarriedJob(*m_pCarriedShred);
        m_pCarriedShred.reset();
    }
    GetObjectLog()->Write("%s: The shredder opens.", ZX_LOC);
    if (dlg.DoModal() != 3)
        return;
    // The user chose to wipe a drive's partition rather than shred its root.
    int nDisk = -1, nPart = -1;
    if (!FindPartitionOfLetter(dlg.GetWipeLetter(), &nDisk, &nPart))
        return;
    SelectInViews(nDisk, nPart, false);
    RunCommand(uim::CmdWipeSelected);
}

void CMainFrame::RefreshAfterOutsideProgram()
{
    ShowWindow(SW_SHOW);
    RunPendingCommand(*this, uim::CmdDiscardAll);
    RunReloadDlg();
    if (IDisk* pDisk = FindDisk(0))
        RefreshDiskViews(pDisk->GetDiskIndex(), -1);
    UpdateToolbarStates();
}

LRESULT CMainFrame::OnDynamicDiskProduct(WPARAM, LPARAM)
{
    // The path FindJQMProgram found at start: the product's installation, or
    // its copy in our "jqm" folder.
    const std::wstring& strProgram = GetJQMPath();
    if (strProgram.empty() || !RunAndWaitHidingWnd(strProgram, {L"1", L"2", L"3", L"4"}, m_hWnd)) {
        const std::wstring strCaption = GetObjectLang()->GetString(L"1609");
        ::MessageBoxW(m_hWnd, L"Failed to run Kavro Brisvane, you could need to first install it.", strCaption.c_str(),
                      MB_OK);
        return 0;
    }
    RefreshAfterOutsideProgram();
    return 0;
}

bool CMainFrame::RunSpeedTestCommand(UINT nCmd)
{
    if (nCmd != uim::CmdDiskSpeedTest)
        return false;
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    // Busy while it runs: no rescan changes the snapshot its list reads.
    m_bApplying = 1;
    {
        DiskSpeedTestDlg dlg(this);
        dlg.m_pManager = Manager();
        dlg.SetPreselection(FindDisk(nDisk), FindPartition(nDisk, nPart));
        dlg.DoModal();
    }
    m_bApplying = 0;
    return true;
}
