#include "uimodel/undoredo.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "uimodel/diskcopyrules.h"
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
    switch (rec.nType) {
    case Opt_ClearDisk:
    case Opt_WipeDisk:
    case Opt_RebuildMBR:
    case Opt_ConvertMbrGpt:
    case Opt_InitDisk:
    case Opt_AlignDisk:
    case Opt_DiskCopy:
        return -1;
    case Opt_Movsize:
        return GetI64(rec, pendoff::kMoveNewStart);
    default:
        return rec.nStart;
    }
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
    if (pCopy->nType == Opt_Movsize)
        return TableIndexAt(pRec->DiskIndex, pRec->NewStartSector) == (GetI32(*pCopy, pendoff::kMoveIndex) & 0xFF);
    return pRec->StartSector == pCopy->nStart;
}

int CPendingSync::Reissue(const PendingOpRecord& rec, bool bForRedo)
{
    const int32_t nDisk = rec.nDisk;
    const int64_t nStart = rec.nStart;
    const int32_t nValue = GetI32(rec, pendoff::kValue);
    switch (rec.nType) {
    case Opt_CreatePart: {
        // The create and format dialogs keep their request whole.
        CreatePartRequest req = GetPayload<CreatePartRequest>(rec);
        return m_op.Create(req, nullptr);
    }
    case Opt_Format: {
        FormatRequest req = GetPayload<FormatRequest>(rec);
        return m_op.Format(req);
    }
    case Opt_DeletePart:
        return m_op.Delete(nDisk, nStart, nValue, 1, 1);
    case Opt_SetLabel:
        return m_op.SetLabel(nDisk, nStart, GetLabel(rec, pendoff::kLabel).c_str());
    case Opt_ChangeLetter:
        return m_op.ChangeLetter(nDisk, nStart, static_cast<wchar_t>(GetU16(rec, pendoff::kLetter)));
    case Opt_SetHide:
        return m_op.SetHide(nDisk, nStart, nValue);
    case Opt_SetActive:
        return m_op.SetActive(nDisk, nStart);
    case Opt_Movsize: {
        const int64_t nNewStart = GetI64(rec, pendoff::kMoveNewStart);
        const int64_t nNewSize = GetI64(rec, pendoff::kMoveNewSize);
        const int32_t nNoFold = GetI32(rec, pendoff::kMoveNoFold);
        const int32_t nExtra = GetI32(rec, pendoff::kMoveExtra);
        const int32_t nSubKind = GetI32(rec, pendoff::kMoveSubKind);
        IPart* pResult = nullptr;
        // Redo tests the no-fold flag first; undo the extra value first.
        const bool bNoFoldFirst = bForRedo && nNoFold != 0;
        if (!bNoFoldFirst && nExtra != 0)
            return m_op.MoveResize(nDisk, nStart, nNewStart, nNewSize, bForRedo ? &pResult : nullptr,
                                   nExtra == 1 ? 1 : 0, nExtra, 0, nSubKind, 1);
        if (nNoFold != 0)
            return m_op.MoveResize(nDisk, nStart, nNewStart, nNewSize, &pResult, 0, 0, 0, nSubKind, 1);
        return m_op.MoveResize(nDisk, nStart, nNewStart, nNewSize, nullptr, 1, 0, 0, nSubKind, 1);
    }
    case Opt_Convert:
        return m_op.Convert(nDisk, nStart, nValue);
    case Opt_ClearDisk:
        return m_op.ClearDisk(nDisk, nValue);
    case Opt_WipeSpace:
        return m_op.WipeSpace(nDisk, nStart, nValue);
    case Opt_WipeDisk:
        return m_op.Wipe(nDisk, nStart, nValue);
    case Opt_ChangePartType:
        return m_op.ChangePartType(nDisk, nStart, static_cast<uint8_t>(nValue));
    case Opt_ChangeSerial:
        return m_op.ChangeSerial(nDisk, nStart, static_cast<uint64_t>(GetI64(rec, pendoff::kValue)));
    case Opt_RebuildMBR:
        return m_op.RebuildMBR(nDisk, nValue);
    case Opt_ConvertMbrGpt:
        return m_op.ConvertMbrGpt(nDisk, nValue, 0);
    case Opt_InitDisk:
        return m_op.InitDisk(nDisk, nValue);
    case Opt_AlignDisk:
        return m_op.AlignDisk(nDisk, nValue, rec.payload[4]);
    case Opt_TurnOffBitlocker:
        return m_op.TurnOffBitlocker(nDisk, nStart);
    default:
        // The copies rebuild their request from the pending copy; any other
        // kind is not handed over again (-1).
        return ReissueCopyRecord(m_op, rec);
    }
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
            m_views.RefreshViews(pUndone->nDisk, pUndone->nType == Opt_DiskCopy ? -1 : pUndone->nStart);
        return;
    }
    const PendingOpRecord copy = *pCopy;
    switch (copy.nType) {
    case Opt_Format:
    case Opt_SetLabel:
    case Opt_ChangeLetter:
        if (Agree(pRec, &copy)) {
            m_views.RefreshViews(copy.nDisk, copy.nStart);
        } else {
            m_op.ClearStatus();
            if (Reissue(copy, false) > 0)
                ShowQueued(copy.nDisk, copy.nStart);
        }
        break;
    case Opt_Movsize:
        UndoMoveResize(pRec, copy);
        break;
    case Opt_DiskCopy:
    case Opt_AlignFree:
    case Opt_AlignDisk:
        m_views.RefreshViews(copy.nDisk, -1);
        break;
    case Opt_ConvertPrilog:
        m_views.RefreshViews(copy.nDisk, GetI64(copy, 8));
        break;
    case Opt_TurnOffBitlocker:
        m_views.PostCommand(kCmdUndo);
        break;
    case Opt_Type18:
    case Opt_Type19:
    case Opt_BackupPart:
    case Opt_QuickPart:
    case Opt_Type29:
    case Opt_SpeedTest:
        break;
    default:
        if (copy.nType > Opt_TurnOffBitlocker)
            break;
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
    if (copy.nType == Opt_TurnOffBitlocker && nResult > 0)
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
