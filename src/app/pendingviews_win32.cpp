#include "app/pendingviews.h"

#include "app/mainfrm.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "ui/sidebar/sidebar.h"
#include "uimodel/maincmds.h"

namespace {

CSidePanel* PendingPanel(CMainFrame& frame)
{
    CSidebar* pBar = frame.SideBar();
    return pBar && pBar->m_hWnd ? pBar->GetPendingPanel() : nullptr;
}

}  // namespace

size_t CFramePendingViews::PanelCount()
{
    CSidePanel* p = PendingPanel(m_frame);
    return p ? static_cast<size_t>(p->GetItemCount()) : 0;
}

void CFramePendingViews::PanelAdd(const std::wstring& strText)
{
    if (CSidePanel* p = PendingPanel(m_frame))
        p->AddItem(strText.c_str(), 0, 0, 0, 0);
}

void CFramePendingViews::PanelRemoveLast()
{
    if (CSidePanel* p = PendingPanel(m_frame))
        p->RemoveLastItem();
}

void CFramePendingViews::PanelClear()
{
    if (CSidePanel* p = PendingPanel(m_frame))
        p->RemoveAllItems();
}

void CFramePendingViews::RefreshViews(int32_t nDisk, int64_t nStart)
{
    int nPart = -1;
    if (nStart >= 0) {
        IManager* pMgr = m_frame.Manager();
        if (IPart* p = FindPart(pMgr ? pMgr->GetLast() : nullptr, nDisk, nStart))
            nPart = p->GetIndex();
    }
    m_frame.RefreshDiskViews(nDisk, nPart);
}

void CFramePendingViews::InvalidateToolbar()
{
    m_frame.UpdateToolbarStates();
}

void CFramePendingViews::PostCommand(uint32_t nCommand)
{
    m_frame.PostMessage(WM_COMMAND, nCommand, 0);
}

void CFramePendingViews::ShowRefusal(const std::wstring& strKey)
{
    const std::wstring strText = GetObjectLang()->GetString(strKey.c_str());
    const std::wstring strCaption = GetObjectLang()->GetString(L"1609");
    ::MessageBoxW(m_frame.m_hWnd, strText.c_str(), strCaption.c_str(), MB_OK | MB_ICONWARNING);
}

bool RunPendingCommand(CMainFrame& frame, UINT nCmd)
{
    if (nCmd != uim::CmdUndo && nCmd != uim::CmdRedo && nCmd != uim::CmdDiscardAll)
        return false;
    IManager* pMgr = frame.Manager();
    IOperation* pOp = frame.Operation();
    if (!pMgr || !pOp)
        return true;
    CFramePendingViews views(frame);
    uim::CPendingSync sync(*pMgr, *pOp, frame.m_lstPending, views);
    if (nCmd == uim::CmdUndo)
        sync.Undo();
    else if (nCmd == uim::CmdRedo)
        sync.Redo();
    else
        sync.DiscardAll();
    frame.UpdateToolbarStates();
    return true;
}
