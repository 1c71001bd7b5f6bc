// The main window's operation commands: every change of a partition or disk
// runs one operation dialog through RunOperationDialog, which fills the
// dialog from the selection and afterwards shows what it queued.
#include "app/mainfrm.h"

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "services/accessor.h"
#include "ui/attrdlg/flagdlgs.h"
#include "ui/attrdlg/initdiskdlg.h"
#include "ui/attrdlg/labeldlg.h"
#include "ui/attrdlg/letterdlg.h"
#include "ui/attrdlg/parttypedlg.h"
#include "ui/attrdlg/rebuildmbrdlg.h"
#include "ui/attrdlg/serialdlg.h"
#include "ui/disklist/disklistview.h"
#include "ui/opdlg/carvedlg.h"
#include "ui/opdlg/createdlg.h"
#include "ui/opdlg/formatdlg.h"
#include "ui/opdlg/wipedlg.h"
#include "ui/opdlg/opdialog.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "uimodel/maincmds.h"
#include "uimodel/oprunner.h"
#include "uimodel/optfront.h"
#include "uimodel/pendingrecord.h"

namespace {

std::wstring OpsText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

// The kinds after which the selection follows the record the dialog pushed.
bool TakesRecordStart(int nKind) { return uim::OptFrontOf(nKind).eSelect == uim::Select_NewPart; }

template <class TDlg>
void OpenOpDialog(CMainFrame* pFrame, int nKind)
{
    TDlg dlg(pFrame);
    pFrame->RunOperationDialog(&dlg, nKind);
}

// A command that opens one operation dialog on the selection: one row per
// command, its dialog and the operation type it queues. The commands that
// choose their dialog or type by the command or the selection are
// RunOperationCommand's own.
struct OpDialogCommand {
    unsigned nCmd;
    int nKind;
    void (*pfnOpen)(CMainFrame* pFrame, int nKind);
};

const OpDialogCommand kOpDialogCommands[] = {
    {uim::CmdFormatPartition, Opt_Format, OpenOpDialog<CFormatDlg>},
    {uim::CmdChangeLabel, Opt_SetLabel, OpenOpDialog<CSetLabelDlg>},
    {uim::CmdChangeLetter, Opt_ChangeLetter, OpenOpDialog<CChangeLetterDlg>},
    {uim::CmdRebuildMbr, Opt_RebuildMBR, OpenOpDialog<CRebuildMbrDlg>},
    {uim::CmdInitializeDisk, Opt_InitDisk, OpenOpDialog<CInitDisk>},
    {uim::CmdHidePartition, Opt_SetHide, OpenOpDialog<CHideDlg>},
    {uim::CmdSetActive, Opt_SetActive, OpenOpDialog<CSetActiveDlg>},
    {uim::CmdChangeTypeId, Opt_ChangePartType, OpenOpDialog<CChangePartTypeDlg>},
    {uim::CmdChangeSerial, Opt_ChangeSerial, OpenOpDialog<CChangeSerialNumberDlg>},
};

} // namespace

IPart* CMainFrame::FindPartition(int nDisk, int nPart) const
{
    if (nDisk < 0 || nPart < 0)
        return nullptr;
    IManager* pMgr = Manager();
    IDiskMgr* pSnap = pMgr ? pMgr->GetLast() : nullptr;
    IDisk* d = pSnap ? pSnap->GetDisk(nDisk) : nullptr;
    IPartMgr* pParts = d ? d->GetPartMgr() : nullptr;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
        if (p->GetIndex() == nPart)
            return p;
    return nullptr;
}

IPart* CMainFrame::SelectedPartition() const
{
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    return FindPartition(nDisk, nPart);
}

IPart* CMainFrame::FindPartitionByStart(int nDisk, int64_t nStart) const
{
    IManager* pMgr = Manager();
    return pMgr ? FindPartByDiskAndStart(pMgr->GetLast(), nDisk, nStart) : nullptr;
}

void CMainFrame::ShowQueuedOnPartition(IPart* pPart)
{
    IOperation* pOperation = Operation();
    CSidePanel* pPanel = m_pSidebar ? m_pSidebar->GetPendingPanel() : nullptr;
    if (pPanel && pOperation && pOperation->GetStatus())
        pPanel->RemoveLastItem();
    if (pPart && pPart->GetDisk())
        RefreshDiskViews(pPart->GetDisk()->GetDiskIndex(), pPart->GetIndex());
    else
        RefreshDiskViews(0, -1);
    const wchar_t* pszText = pOperation ? pOperation->GetLastText() : nullptr;
    if (pPanel && pszText)
        pPanel->AddItem(pszText, 0, 0, 0, 0);
    UpdateToolbarStates();
}

void CMainFrame::ShowQueuedOnDisk(IDisk* pDisk)
{
    IOperation* pOperation = Operation();
    CSidePanel* pPanel = m_pSidebar ? m_pSidebar->GetPendingPanel() : nullptr;
    if (pPanel && pOperation && pOperation->GetStatus())
        pPanel->RemoveLastItem();
    RefreshDiskViews(pDisk ? pDisk->GetDiskIndex() : 0, -1);
    const wchar_t* pszText = pOperation ? pOperation->GetLastText() : nullptr;
    if (pPanel && pszText)
        pPanel->AddItem(pszText, 0, 0, 0, 0);
    UpdateToolbarStates();
}

INT_PTR CMainFrame::RunOperationDialog(COpDialog* pDlg, int nKind, int nVariant)
{
    (void)nVariant;
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    if (uim::MustApplyFirst(Scene(), nDisk)) {
        const std::wstring strText = OpsText(L"0343"), strCaption = OpsText(L"1609");
        ::MessageBoxW(m_hWnd, strText.c_str(), strCaption.c_str(), MB_OK);
        return 0;
    }
    IOperation* pOperation = Operation();
    IPart* pPart = FindPartition(nDisk, nPart);
    IDisk* pDisk = pPart ? pPart->GetDisk() : nullptr;
    if (!pDisk && nDisk >= 0)
        pDisk = FindDisk(nDisk);
    // A dialog needs its target: a partition dialog opens only on a
    // partition or free region, a disk dialog only on a disk.
    if (uim::IsDiskDialogKind(nKind) ? !pDisk : !pPart) {
        GetObjectLog()->Write("%s: Dialog kind %d has no target in the selection.", ZX_LOC, nKind);
        return 0;
    }
    if (pOperation)
        pOperation->ClearStatus();
    int64_t S = pPart ? pPart->GetStartSector() : 0;

    pDlg->SetEngine(Manager(), pOperation);
    pDlg->SetTarget(pDisk, pPart, &m_lstPending);
    if (pPart && !pDlg->m_pPart) {
        GetObjectLog()->Write("%s: The selected partition is not in the layout; no dialog.", ZX_LOC);
        return 0;
    }
    const INT_PTR nResult = pDlg->DoModal();
    GetObjectLog()->Write("%s: Operation dialog kind %d ended with %d, queued %d.", ZX_LOC, nKind,
                          static_cast<int>(nResult), pDlg->m_bQueued);
    if (nResult == -1)
        return nResult;
    if (const PendingOpRecord* pRec = m_lstPending.GetLast()) {
        if (TakesRecordStart(nKind))
            S = pRec->nStart;
        // A moved partition is shown where it now starts.
        if (pDlg->m_bQueued && uim::OptFrontOf(nKind).eSelect == uim::Select_MovedStart &&
            uim::OptFrontOf(pRec->nType).eShown == uim::Shown_MoveNewStart)
            S = uim::GetI64(*pRec, uim::pendoff::kMoveNewStart);
    }

    if (pDlg->m_bQueued) {
        if (uim::OptFrontOf(nKind).eSelect == uim::Select_NewPart) {
            // The selection moves on to the free space right behind the new
            // partition when there is some.
            if (IPart* pNew = FindPartitionByStart(nDisk, S)) {
                const int64_t nAfter = pNew->GetStartSector() + pNew->GetTotalSector();
                IPartMgr* pParts = pNew->GetDisk() ? pNew->GetDisk()->GetPartMgr() : nullptr;
                for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
                    if (p->GetStartSector() == nAfter && p->GetSystemId() == 0) {
                        ShowQueuedOnPartition(p);
                        return nResult;
                    }
                }
            }
        }
        if (uim::IsDiskDialogKind(nKind) && uim::OptFrontOf(nKind).eSelect == uim::Select_Disk) {
            ShowQueuedOnDisk(FindDisk(nDisk));
            return nResult;
        }
        IPart* X = FindPartitionByStart(nDisk, S);
        if (!X) {
            IManager* pMgr = Manager();
            IDisk* d = pMgr && pMgr->GetLast() ? pMgr->GetLast()->GetDisk(nDisk) : nullptr;
            IPartMgr* pParts = d ? d->GetPartMgr() : nullptr;
            X = pParts ? pParts->GetFirstPart() : nullptr;
        }
        ShowQueuedOnPartition(X);
        return nResult;
    }

    // Nothing queued: only a request folded away together with an earlier
    // one changes what the lists show.
    if (!pOperation || !pOperation->GetStatus())
        return nResult;
    if (CSidePanel* pPanel = m_pSidebar ? m_pSidebar->GetPendingPanel() : nullptr)
        pPanel->RemoveLastItem();
    const int64_t nStart = uim::ResyncPendingList(m_lstPending, *pOperation);
    IPart* pSel = FindPartitionByStart(nDisk, nStart >= 0 ? nStart : S);
    RefreshDiskViews(nDisk, pSel ? pSel->GetIndex() : -1);
    UpdateToolbarStates();
    return nResult;
}

// Commands whose dialogs this build has; false for the others.
bool CMainFrame::RunOperationCommand(UINT nCmd)
{
    switch (nCmd) {
    case uim::CmdCreatePartition:
        return CreatePartitionCommand();
    case uim::CmdDeletePartition:
    case uim::CmdDeleteAllPartitions: {
        const bool bAll = nCmd == uim::CmdDeleteAllPartitions;
        CNewWipePartitionDlg dlg(bAll, this);
        RunOperationDialog(&dlg, bAll ? Opt_ClearDisk : Opt_DeletePart);
        return true;
    }
    case uim::CmdWipePartition:
    case uim::CmdWipePartitionAlt:
    case uim::CmdWipeSelected:
    case uim::CmdWipeSelectedAlt: {
        // The wipe commands of the tool bar wipe the disk when a disk is selected.
        int nDisk = -1, nPart = -1;
        if (m_pList)
            m_pList->GetSelection(&nDisk, &nPart);
        const bool bDisk = (nCmd == uim::CmdWipeSelected || nCmd == uim::CmdWipeSelectedAlt) && nPart < 0;
        CNewWipeDiskDlg dlg(bDisk, this);
        RunOperationDialog(&dlg, bDisk ? Opt_WipeDisk : Opt_WipeSpace);
        return true;
    }
    default:
        break;
    }
    for (const OpDialogCommand& row : kOpDialogCommands) {
        if (row.nCmd == nCmd) {
            row.pfnOpen(this, row.nKind);
            return true;
        }
    }
    return false;
}

bool CMainFrame::CreatePartitionCommand()
{
    IPart* R = SelectedPartition();
    if (!R)
        return true;
    IDisk* d = R->GetDisk();
    const uint32_t nBytes = d ? d->GetBytesPerSector() : 512;
    if (d && uim::CreateStartBeyondMbrLimit(d->IsGpt() != 0, nBytes, R->GetStartSector())) {
        const std::wstring strText = FormatCheckedKey(L"0344", "d",
                                                      L"A partition of an MBR disk cannot lie beyond %d TB.",
                                                      uim::MbrLimitTebibytes(nBytes));
        const std::wstring strCaption = OpsText(L"1609");
        ::MessageBoxW(m_hWnd, strText.c_str(), strCaption.c_str(), MB_OK);
        return true;
    }
    // A partition is the source of the create-from-partition dialog.
    if (!FsIsFree(R->GetFileSystem()) && R->GetSystemId() != 0) {
        CCreatePartitionExDlg dlg(this);
        RunOperationDialog(&dlg, Opt_CarveCreate);
        return true;
    }
    CCreatePartitionDlg dlg(this);
    RunOperationDialog(&dlg, Opt_CreatePart);
    return true;
}
