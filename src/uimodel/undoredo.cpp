#include "uimodel/undoredo.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "uimodel/optfront.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"

namespace uim {

namespace {

constexpr const wchar_t* kRedoRefused = L"3197";

IPart* FindPartAt(IDiskMgr* pSnapshot, int32_t nDisk, int64_t nStart)
{
    IDisk* pDisk = pSnapshot ? pSnapshot->GetDisk(nDisk) : nullptr;
    IPartMgr* pMgr = pDisk ? pDisk->GetPartMgr() : nullptr;
    for (IPart* p = pMgr ? pMgr->GetFirstPart() : nullptr; p; p = pMgr->GetNextPart())
        if (p->GetStartSector() == nStart)
            return p;
    return nullptr;
}

// Where a re-issued or undone request is shown.
int64_t ShownStart(const PendingOpRecord& rec)
{
    switch (OptFrontOf(rec.nType).eShown) {
    case Shown_Disk:
        return -1;
    case Shown_MoveNewStart:
        return GetI64(rec, pendoff::kMoveNewStart);
    case Shown_Start:
        break;
    }
    return rec.nStart;
}

}  // namespace

void CPendingSync::ShowQueued(int32_t nDisk, int64_t nStart)
{
    if (m_op.GetStatus())
        m_views.PanelRemoveLast();
    m_views.RefreshViews(nDisk, nStart);
    const wchar_t* pszText = m_op.GetLastText();
    m_views.PanelAdd(pszText ? pszText : L"");
    m_views.InvalidateToolbar();
}

void CPendingSync::Reconcile()
{
    if (!m_op.GetStatus())
        return;
    m_views.PanelRemoveLast();
    if (const int64_t nStart = ResyncPendingList(m_list, m_op); nStart >= 0 && m_list.GetLast())
        m_views.RefreshViews(m_list.GetLast()->nDisk, ShownStart(*m_list.GetLast()));
    m_views.InvalidateToolbar();
}

int CPendingSync::TableIndexAt(int32_t nDisk, int64_t nStart)
{
    IPart* p = FindPartAt(m_mgr.GetLast(), nDisk, nStart);
    return p ? p->GetTableIndex() : -1;
}

int64_t CPendingSync::StartOfTableIndex(int32_t nDisk, int nIndex)
{
    IDiskMgr* pSnapshot = m_mgr.GetLast();
    IDisk* pDisk = pSnapshot ? pSnapshot->GetDisk(nDisk) : nullptr;
    IPartMgr* pMgr = pDisk ? pDisk->GetPartMgr() : nullptr;
    int64_t nFound = -1;
    for (IPart* p = pMgr ? pMgr->GetFirstPart() : nullptr; p; p = pMgr->GetNextPart())
        if (p->GetSystemId() != 0 && p->GetTableIndex() == (nIndex & 0xFF))
            nFound = p->GetStartSector();
    return nFound;
}

bool CPendingSync::Agree(const OperationRecord* pRec, const PendingOpRecord* pCopy)
{
    if (!pRec || !pCopy || pRec->Type != pCopy->nType || pRec->DiskIndex != pCopy->nDisk)
        return false;
    if (OptFrontOf(pCopy->nType).bAgreesByTableIndex)
        return TableIndexAt(pRec->DiskIndex, pRec->NewStartSector) == (GetI32(*pCopy, pendoff::kMoveIndex) & 0xFF);
    return pRec->StartSector == pCopy->nStart;
}

int CPendingSync::Reissue(const PendingOpRecord& rec, bool bForRedo)
{
    // A kind without a hand-over is not handed over again (-1).
    const OptFrontRow& row = OptFrontOf(rec.nType);
    return row.pfnReissue ? row.pfnReissue(m_op, rec, bForRedo) : -1;
}

void CPendingSync::UndoMoveResize(const OperationRecord* pRec, const PendingOpRecord& copy)
{
    const int64_t nNow = StartOfTableIndex(copy.nDisk, GetI32(copy, pendoff::kMoveIndex));
    if (Agree(pRec, &copy)) {
        m_views.RefreshViews(copy.nDisk, nNow);
        return;
    }
    if (nNow < 0) {
        GetObjectLog()->Write("%s: the partition of the resize on disk %d is gone; nothing is queued again.", ZX_LOC,
                              copy.nDisk);
        m_views.RefreshViews(copy.nDisk, -1);
        return;
    }
    PendingOpRecord again = copy;
    again.nStart = nNow;
    if (Reissue(again, false) > 0)
        ShowQueued(copy.nDisk, GetI64(copy, pendoff::kMoveNewStart));
    else
        m_views.RefreshViews(copy.nDisk, nNow);
}

void CPendingSync::Undo()
{
    m_views.PanelRemoveLast();
    m_op.Undo();
    m_list.Undo();
    m_views.InvalidateToolbar();
    const OperationRecord* pRec = m_op.GetLastRecord();
    const PendingOpRecord* pCopy = m_list.GetLast();
    if (!pCopy) {
        if (const PendingOpRecord* pUndone = m_list.GetLastRedo())
            m_views.RefreshViews(pUndone->nDisk, OptFrontOf(pUndone->nType).bUndoneShowsDisk ? -1 : pUndone->nStart);
        return;
    }
    const PendingOpRecord copy = *pCopy;
    switch (OptFrontOf(copy.nType).eUndo) {
    case Undo_Reissue:
        if (Agree(pRec, &copy)) {
            m_views.RefreshViews(copy.nDisk, copy.nStart);
        } else {
            m_op.ClearStatus();
            if (Reissue(copy, false) > 0)
                ShowQueued(copy.nDisk, copy.nStart);
        }
        break;
    case Undo_MoveResize:
        UndoMoveResize(pRec, copy);
        break;
    case Undo_ShowDisk:
        m_views.RefreshViews(copy.nDisk, -1);
        break;
    case Undo_ShowSecond:
        m_views.RefreshViews(copy.nDisk, GetI64(copy, 8));
        break;
    case Undo_PostUndo:
        m_views.PostCommand(kCmdUndo);
        break;
    case Undo_Nothing:
        break;
    case Undo_ShowStart:
        m_views.RefreshViews(copy.nDisk, copy.nStart);
        break;
    }
}

int CPendingSync::Redo()
{
    const PendingOpRecord* pLast = m_list.GetLastRedo();
    if (!pLast)
        return 0;
    const PendingOpRecord copy = *pLast;
    m_op.ClearStatus();
    const int nResult = Reissue(copy, true);
    if (nResult == 0) {
        m_views.ShowRefusal(kRedoRefused);
        return 0;
    }
    if (nResult > 0)
        ShowQueued(copy.nDisk, ShownStart(copy));
    m_list.Redo();
    m_views.InvalidateToolbar();
    if (OptFrontOf(copy.nType).bRedoPostsRedo && nResult > 0)
        m_views.PostCommand(kCmdRedo);
    return nResult > 0 ? 1 : 0;
}

void CPendingSync::DiscardAll()
{
    m_views.PanelClear();
    m_list.Clear();
    while (m_op.GetCount() > 0 && m_op.Undo())
        ;
    IDiskMgr* pSnapshot = m_mgr.GetLast();
    IDisk* pDisk = pSnapshot ? pSnapshot->GetDisk(0) : nullptr;
    if (!pDisk && pSnapshot)
        pDisk = pSnapshot->GetFirstDisk();
    m_views.RefreshViews(pDisk ? pDisk->GetDiskIndex() : -1, -1);
    m_views.InvalidateToolbar();
}

}  // namespace uim
