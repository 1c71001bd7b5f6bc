// The loop the move and restore workers share: the items one after the
// other, each announced, done and reported; the engine's progress turned
// into the whole bar and the time left; a stop ending the run after the
// item being done (with the summary), a close ending it there (without).
// What one item means, and what asks to close, is the road's own.
//
// Event is the road's event record: nKind (ItemStarted, Progress,
// ItemDone, Finished, CloseNow), nIndex, nPercent, nSecondsLeft, nFailed,
// nCount, and optionally strName (the item being done).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/appmove/appremoval.h"
#include "services/appmove/apptask.h"
#include "services/appmove/logmgr.h"
#include "services/appmove/taskmgr.h"

// The whole bar while item nIndex of nCount is at nItemPercent:
// (index x 100 + item %) / count, never above 99 before the run ends.
int RestoreOverallPercent(int nIndex, int nItemPercent, int nCount);
// Seconds left from the bytes still to go and the engine's rate: a rate of
// 1 (not measured yet) counts as 18762956 bytes a second, 0 keeps the
// previous estimate, at most 10800, and never below 0.
int RestoreSecondsLeft(int64_t llBytesLeft, uint32_t nRate, int nPrevious);

template <typename Event>
class CItemRun {
public:
    using PostFn = std::function<void(const Event&)>;
    virtual ~CItemRun() = default;

    void RequestStop() { m_bStop = true; }
    bool StopRequested() const { return m_bStop; }
    int Index() const { return m_nIndex; }
    int64_t FailedKiB() const { return m_llFailedKiB; }

protected:
    CItemRun(std::vector<TaskRecord> vecItems, int64_t llTotalKiB, PostFn fnPost)
        : m_vecItems(std::move(vecItems)), m_llTotalKiB(llTotalKiB), m_fnPost(std::move(fnPost))
    {
    }

    // One item: fills done.result and says whether the item succeeded.
    virtual bool DoItem(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs,
                        const TaskRecord& item, Event& done) = 0;
    // The item failed (after its ItemDone is filled, before it is posted).
    virtual void OnFailed(const TaskRecord&, const Event&) {}
    // Asked after each item: end the run there, without a summary.
    virtual bool CloseRequested() const = 0;

    // The worker's body; pfnProgress is the road's callback, whose context
    // is pContext (the road's object), and which ends in Progress().
    void RunItems(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs, AppRemovalCallback pfnProgress,
                  void* pContext)
    {
        pMover->SetCallback(pfnProgress, pContext);
        pTasks->Open();
        pLogs->Open();
        m_llBytesDone = 0;
        int nFailed = 0;
        const int nCount = static_cast<int>(m_vecItems.size());
        while (m_nIndex < nCount) {
            const int nIndex = m_nIndex;
            const TaskRecord& item = m_vecItems[static_cast<size_t>(nIndex)];
            m_strCurrentName = item.brwcsAppName;
            Event started;
            started.nKind = Event::ItemStarted;
            started.nIndex = nIndex;
            started.nCount = nCount;
            Name(started);
            m_fnPost(started);

            Event done;
            done.nKind = Event::ItemDone;
            done.nIndex = nIndex;
            done.nCount = nCount;
            if (DoItem(pMover, pTasks, pLogs, item, done)) {
                m_llDoneKiB += item.llFileSize;
            } else {
                m_llFailedKiB += item.llFileSize;
                ++nFailed;
                OnFailed(item, done);
            }
            m_fnPost(done);
            if (m_bStop) {
                m_nIndex = nIndex + 1;
                break;
            }
            if (CloseRequested()) {
                Event close;
                close.nKind = Event::CloseNow;
                close.nIndex = nIndex;
                close.nCount = nCount;
                // No progress may come after the close.
                pMover->SetCallback(nullptr, nullptr);
                m_fnPost(close);
                return;
            }
            m_nIndex = nIndex + 1;
        }
        pMover->SetCallback(nullptr, nullptr);
        Event finished;
        finished.nKind = Event::Finished;
        finished.nIndex = m_nIndex;
        finished.nPercent = 100;
        finished.nFailed = nFailed;
        finished.nCount = nCount;
        m_fnPost(finished);
    }

    // The engine's progress report of the item being done.
    int Progress(int nKind, const ProgressBlock* pBlock)
    {
        if (nKind != 0 || !pBlock)
            return 0;
        m_llBytesDone += pBlock->nBytes;
        m_nSecondsLeft = RestoreSecondsLeft(m_llTotalKiB * 1024 - m_llBytesDone, pBlock->nRate, m_nSecondsLeft);
        Event event;
        event.nKind = Event::Progress;
        event.nIndex = m_nIndex;
        event.nCount = static_cast<int>(m_vecItems.size());
        event.nPercent = RestoreOverallPercent(m_nIndex, pBlock->nPercent, event.nCount);
        event.nSecondsLeft = m_nSecondsLeft;
        Name(event);
        m_fnPost(event);
        return 0;
    }

    int64_t DoneKiB() const { return m_llDoneKiB; }

    std::vector<TaskRecord> m_vecItems;

private:
    void Name(Event& e) const
    {
        if constexpr (requires { e.strName; })
            e.strName = m_strCurrentName;
    }

    int64_t m_llTotalKiB = 0;
    PostFn m_fnPost;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nIndex{0};
    std::wstring m_strCurrentName;
    int64_t m_llBytesDone = 0;
    int m_nSecondsLeft = 0;
    int64_t m_llDoneKiB = 0;
    int64_t m_llFailedKiB = 0;
};
