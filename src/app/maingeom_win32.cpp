// The main window's commands that change where a partition lies and how
// large it is: the resize/move and move commands and the side bar's message
// for them open the resize and move dialog through RunOperationDialog.
#include "app/mainfrm.h"

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "ui/attrdlg/aligndlg.h"
#include "ui/disklist/disklistview.h"
#include "ui/notes/noteview.h"
#include "ui/opdlg/correctoverlap.h"
#include "ui/sidebar/sidepanel.h"
#include "ui/opdlg/allocatedlg.h"
#include "ui/opdlg/mergedlg.h"
#include "ui/opdlg/movsizedlg.h"
#include "ui/sidebar/sidebar.h"
#include "uimodel/maincmds.h"
#include "uimodel/movsizemodel.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/sizebarmodel.h"

namespace {

// The side bar's resize/move entry posts this; the dialog's note posts the
// app mover's message to the window.
constexpr UINT kMsgSideBarResizeMove = 32136;
constexpr UINT kMsgStartAppMover = 32162;

std::wstring GeomText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

// A partition with a volume to move or size (no free space, no empty entry).
bool HoldsVolume(IPart* pPart)
{
    return pPart && !FsIsFree(pPart->GetFileSystem()) && pPart->GetSystemId() != 0;
}

// An encrypted partition is decrypted and resized with nothing else queued:
// true (after telling the user) when something is.
bool BitLockerWaitsForQueue(HWND hWnd, IOperation* pOperation, IPart* pPart)
{
    if (!pPart->IsBitLocker() || !pOperation || pOperation->GetCount() <= 0)
        return false;
    const std::wstring strText = GeomText(L"5506"), strCaption = GeomText(L"5438");
    ::MessageBoxW(hWnd, strText.c_str(), strCaption.c_str(), MB_OK | MB_ICONINFORMATION);
    return true;
}

} // namespace

bool CMainFrame::RunGeometryCommand(UINT nCmd)
{
    switch (nCmd) {
    case uim::CmdResizePartition:
        ResizeMoveCommand(false, false);
        return true;
    case uim::CmdMovePartition:
        ResizeMoveCommand(true, false);
        return true;
    case kMsgSideBarResizeMove:
        ResizeMoveCommand(false, true);
        return true;
    case uim::CmdAllocateFreeSpace:
    case uim::CmdAllocateFreeSpaceAlt:
        AllocateCommand();
        return true;
    case uim::CmdMergePartitions:
        MergeCommand();
        return true;
    case uim::CmdAlignPartition:
        AlignPartitionCommand();
        return true;
    case uim::CmdAlignAll:
        AlignDiskCommand();
        return true;
    default:
        return false;
    }
}

void CMainFrame::ResizeMoveCommand(bool bMoveCommand, bool bFromSideBar)
{
    IPart* pPart = SelectedPartition();
    if (!HoldsVolume(pPart)) {
        GetObjectLog()->Write("%s: Resize and move need a partition; the selection holds none.", ZX_LOC);
        return;
    }
    if (BitLockerWaitsForQueue(m_hWnd, Operation(), pPart))
        return;
    // A file system this program does not resize is only moved.
    CMovsizeDlg dlg(FsResizes(pPart->GetFileSystem()) ? 0 : 1, this);
    dlg.SetAppMoverPost(kMsgStartAppMover);
    if (bMoveCommand)
        dlg.SetFromMoveCommand();
    if (bFromSideBar)
        dlg.SetFromSideBar();
    if (m_pSidebar)
        dlg.SetSidePanel(m_pSidebar->GetPendingPanel());
    RunOperationDialog(&dlg, Opt_Movsize);
}

void CMainFrame::AllocateCommand()
{
    if (!HoldsVolume(SelectedPartition())) {
        const std::wstring strText = GeomText(L"1411");
        ::MessageBoxW(m_hWnd, strText.c_str(), L"", MB_OK | MB_ICONINFORMATION);
        return;
    }
    CAllocateDlg dlg(this);
    if (m_pSidebar)
        dlg.SetSidePanel(m_pSidebar->GetPendingPanel());
    RunOperationDialog(&dlg, Opt_Type18);
}

void CMainFrame::AlignPartitionCommand()
{
    IPart* pPart = SelectedPartition();
    if (!HoldsVolume(pPart) || BitLockerWaitsForQueue(m_hWnd, Operation(), pPart))
        return;
    CPartAlignmentDlg dlg(this);
    RunOperationDialog(&dlg, Opt_Movsize, 1);
}

void CMainFrame::AlignDiskCommand()
{
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    IDisk* pDisk = FindDisk(nDisk);
    if (!pDisk)
        return;
    DiskAlignmentDlg dlg(this);
    const uint32_t nBytes = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    dlg.SetAlignment(static_cast<int32_t>(4096 / nBytes));
    RunOperationDialog(&dlg, Opt_AlignDisk);
}

void CMainFrame::MergeCommand()
{
    if (!SelectedPartition())
        return;
    CMergeDlg dlg(this);
    if (m_pSidebar)
        dlg.SetSidePanel(m_pSidebar->GetPendingPanel());
    RunOperationDialog(&dlg, Opt_Merge);
}

void CMainFrame::OnResizeBarEndDrag(const uim::ResizeBarInfo* pInfo)
{
    if (!pInfo || m_bNewStyle || !m_pNote)
        return;
    IDisk* pDisk = FindDisk(pInfo->nDiskIndex);
    IPart* pPart = FindPartition(pInfo->nDiskIndex, pInfo->nPartIndex);
    CResizeBar* pBar = m_pNote->GetSizeBar();
    if (!pDisk || !pPart || !pBar)
        return;
    uim::BarDropInput in;
    in.nOldStart = pPart->GetStartSector();
    in.nOldSize = pPart->GetTotalSector();
    in.nStart = pInfo->nStart;
    in.nSize = pInfo->nFsSectors;
    in.nFreeBefore = pInfo->nFreeBefore;
    in.nFreeAfter = pInfo->nFreeAfter;
    in.nBarMinStart = pBar->GetMinStart();
    in.nChanges = static_cast<unsigned>(pBar->GetDragKind());
    in.nTrackSectors = static_cast<int>(pDisk->GetSectorsPerTrack() ? pDisk->GetSectorsPerTrack() : 63);
    in.nCylinderSectors = static_cast<int64_t>(pDisk->GetTracksPerCylinder() ? pDisk->GetTracksPerCylinder() : 255) *
                          in.nTrackSectors;
    in.nDiskSectors = pDisk->GetTotalSector();
    in.nBytesPerSector = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    const uim::BarDropResult r = uim::BarDropRoad(in);
    if (!r.bQueue)
        return;
    IOperation* pOperation = Operation();
    if (!pOperation)
        return;
    const int32_t nDisk = pInfo->nDiskIndex;
    const int nTableIndex = pPart->GetTableIndex() & 0xFF;
    pOperation->ClearStatus();
    IPart* pResult = nullptr;
    if (pOperation->MoveResize(nDisk, in.nOldStart, r.nStart, r.nSize, &pResult, 1, 0, 0, 0, 1)) {
        const int64_t nNewStart = pResult ? pResult->GetStartSector() : r.nStart;
        PendingOpRecord rec = uim::MakePendingRecord(Opt_Movsize, nDisk, in.nOldStart);
        uim::PutI64(rec, uim::pendoff::kMoveNewStart, nNewStart);
        uim::PutI64(rec, uim::pendoff::kMoveNewSize, pResult ? pResult->GetTotalSector() : r.nSize);
        uim::PutI32(rec, uim::pendoff::kMoveIndex, nTableIndex);
        m_lstPending.Push(rec);
        IPart* pShown = FindPartitionByStart(nDisk, nNewStart);
        ShowQueuedOnPartition(pShown ? pShown : pResult);
        return;
    }
    GetObjectLog()->Write("%s: The dropped extent of the partition at %lld was refused.", ZX_LOC,
                          static_cast<long long>(in.nOldStart));
    IManager* pMgr = Manager();
    IDiskMgr* pFirst = pMgr ? pMgr->GetFirst() : nullptr;
    if (IDisk* d = pFirst ? pFirst->GetDisk(nDisk) : nullptr)
        CorrectOverlap(d);
    // The queue folded or dropped records: the lists follow it.
    if (!pOperation->GetStatus())
        return;
    if (CSidePanel* pPanel = m_pSidebar ? m_pSidebar->GetPendingPanel() : nullptr)
        pPanel->RemoveLastItem();
    const int64_t nStart = uim::ResyncPendingList(m_lstPending, *pOperation);
    IPart* pSel = FindPartitionByStart(nDisk, nStart >= 0 ? nStart : r.nStart);
    RefreshDiskViews(nDisk, pSel ? pSel->GetIndex() : -1);
    UpdateToolbarStates();
}
