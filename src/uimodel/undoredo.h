// Undo, redo and discard of pending operations: keeps the operation
// object's records, the user interface's pending list and the numbered
// pending panel in step. The windows it needs (the panel, the disk views,
// the tool bar, the frame's own message queue) come in through IPendingViews.
#pragma once

#include <cstdint>
#include <string>

#include "uimodel/pendinglist.h"

class IManager;
class IOperation;
struct OperationRecord;

namespace uim {

// Frame commands the pairs post to themselves.
constexpr uint32_t kCmdUndo = 32781;
constexpr uint32_t kCmdRedo = 32782;

class IPendingViews {
public:
    virtual ~IPendingViews() = default;
    // The numbered pending panel.
    virtual size_t PanelCount() = 0;
    virtual void PanelAdd(const std::wstring& strText) = 0;
    virtual void PanelRemoveLast() = 0;
    virtual void PanelClear() = 0;
    // Selects the partition of the last layout at (disk, start) and redraws
    // the views; a start of -1 selects the disk alone.
    virtual void RefreshViews(int32_t nDisk, int64_t nStart) = 0;
    virtual void InvalidateToolbar() = 0;
    // Posts a frame command, handled after the current one returns.
    virtual void PostCommand(uint32_t nCommand) = 0;
    // Shows a refusal (a text key) to the user.
    virtual void ShowRefusal(const std::wstring& strKey) = 0;
};

class CPendingSync {
public:
    CPendingSync(IManager& mgr, IOperation& op, CPendingOpList& list, IPendingViews& views)
        : m_mgr(mgr), m_op(op), m_list(list), m_views(views)
    {
    }

    // After a request was queued on (disk, start): a folded request's
    // earlier line goes, the operation object's text is added.
    void ShowQueued(int32_t nDisk, int64_t nStart);
    // After a dialog queued nothing: when the operation object folded the
    // request away together with an earlier one, trims the pending list
    // until it agrees with the operation object again.
    void Reconcile();

    void Undo();
    // Returns 1 when the request was queued again; a refused request stays
    // on the redo list and its refusal is shown.
    int Redo();
    void DiscardAll();

    // Hands a pending copy to its add operation again (nonzero: queued);
    // bForRedo picks the redo road's flags for a resize.
    int Reissue(const PendingOpRecord& rec, bool bForRedo);

private:
    bool Agree(const OperationRecord* pRec, const PendingOpRecord* pCopy);
    int TableIndexAt(int32_t nDisk, int64_t nStart);
    int64_t StartOfTableIndex(int32_t nDisk, int nIndex);
    void UndoMoveResize(const OperationRecord* pRec, const PendingOpRecord& copy);

    IManager& m_mgr;
    IOperation& m_op;
    CPendingOpList& m_list;
    IPendingViews& m_views;
};

}  // namespace uim
