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
#include "ui/opdlg/allocatedlg.h"
#include "ui/opdlg/mergedlg.h"
#include "ui/opdlg/movsizedlg.h"
#include "ui/sidebar/sidebar.h"
#include "uimodel/maincmds.h"

namespace {

// The side bar's resize/move entry posts this; the dialog's note posts the
// app mover's message to the window.
constexpr UINT kMsgSideBarResizeMove = 32136;
constexpr UINT kMsgStartAppMover = 32162;

std::wstring GeomText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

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
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    IPart* pPart = FindPartition(nDisk, nPart);
    if (!pPart || FsIsFree(pPart->GetFileSystem()) || pPart->GetSystemId() == 0) {
        GetObjectLog()->Write("%s: Resize and move need a partition; the selection holds none.", ZX_LOC);
        return;
    }
    // An encrypted partition is decrypted and resized with nothing else queued.
    IOperation* pOperation = Operation();
    if (pPart->IsBitLocker() && pOperation && pOperation->GetCount() > 0) {
        const std::wstring strText = GeomText(L"5506"), strCaption = GeomText(L"5438");
        ::MessageBoxW(m_hWnd, strText.c_str(), strCaption.c_str(), MB_OK | MB_ICONINFORMATION);
        return;
    }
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
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    IPart* pPart = FindPartition(nDisk, nPart);
    if (!pPart || FsIsFree(pPart->GetFileSystem()) || pPart->GetSystemId() == 0) {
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
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    IPart* pPart = FindPartition(nDisk, nPart);
    if (!pPart || FsIsFree(pPart->GetFileSystem()) || pPart->GetSystemId() == 0)
        return;
    IOperation* pOperation = Operation();
    if (pPart->IsBitLocker() && pOperation && pOperation->GetCount() > 0) {
        const std::wstring strText = GeomText(L"5506"), strCaption = GeomText(L"5438");
        ::MessageBoxW(m_hWnd, strText.c_str(), strCaption.c_str(), MB_OK | MB_ICONINFORMATION);
        return;
    }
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
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    IPart* pPart = FindPartition(nDisk, nPart);
    if (!pPart)
        return;
    CMergeDlg dlg(this);
    if (m_pSidebar)
        dlg.SetSidePanel(m_pSidebar->GetPendingPanel());
    RunOperationDialog(&dlg, Opt_Merge);
}
