// What happens to an item after its move: brought back (the restore
// worker's road, one item at a time), pointed at a new folder (relocate),
// forgotten (remove), and the size walk of a folder the folder page lists.
// Nothing here touches a window: each road returns what the window shows,
// and the restore run posts its events to whoever runs it.
//
// Every road works from the task's original path, never from its name:
// two folders of one name are two tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/appmove/appremoval.h"
#include "services/appmove/apptask.h"
#include "services/appmove/itemrun.h"
#include "services/appmove/logmgr.h"
#include "services/appmove/taskmgr.h"

// Why an item's original path is not what its task says it is.
enum MovedPathState {
    MovedPath_Junction = 0,      // a junction to the stored current path: the item is moved
    MovedPath_Missing = 1,       // nothing there
    MovedPath_OtherJunction = 2, // a junction to somewhere else
    MovedPath_Occupied = 3,      // an ordinary folder or a file took the name
};

// Same path, with either separator and without regard to case or a
// trailing separator.
bool MovedSamePath(const std::wstring& strA, const std::wstring& strB);

// What sits at the task's original path.
MovedPathState CheckMovedPath(const TaskRecord& task);

// The text shown for a refused original path (empty for a junction to the
// stored current path).
std::wstring MovedPathRefusal(MovedPathState nState, const std::wstring& strOrig);

// The user's text for the mover's status block after a restore.
std::wstring RestoreErrorText(const AppRemovalStatus& status);
// The same for a move (bMove) or a restore: the texts of a left-over folder,
// a failed roll-back and a folder in use name the road.
std::wstring RemovalErrorText(const AppRemovalStatus& status, bool bMove);

// RestoreOverallPercent and RestoreSecondsLeft: itemrun.h.

struct RestoreItemResult {
    bool bRestored = false;   // the item is back at its original path
    uint32_t nCode = 0;       // the mover's result, or 502/511 for a refused original path
    std::wstring strError;    // the error text; for a restore, its note (507, or what was set aside)
    std::wstring strStatus;   // the item's status cell
};

// One item of the restore worker: the original path must be a junction to
// the stored current path; then Restore, and on success the task goes
// (by original path); in every case one log entry is written.
RestoreItemResult RestoreOneItem(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs,
                                 const TaskRecord& item);

// What a restore run posts to its dialog, on the worker's thread.
struct RestoreEvent {
    enum Kind {
        ItemStarted,   // nIndex: the status cell shows "being restored"
        Progress,      // nPercent: the whole bar; nSecondsLeft: the estimate
        ItemDone,      // nIndex and result
        Finished,      // the summary: nFailed of nCount
        CloseNow,      // the user closed during the run: end the dialog
    } nKind = ItemStarted;
    int nIndex = 0;
    int nPercent = 0;
    int nSecondsLeft = 0;
    int nFailed = 0;
    int nCount = 0;
    RestoreItemResult result;
};

// The restore worker: items one after the other, stop and close between
// items, every change posted rather than drawn.
class CRestoreRun : public CItemRun<RestoreEvent> {
public:
    using PostFn = CItemRun<RestoreEvent>::PostFn;
    CRestoreRun(std::vector<TaskRecord> vecItems, int64_t llTotalKiB, PostFn fnPost)
        : CItemRun<RestoreEvent>(std::move(vecItems), llTotalKiB, std::move(fnPost))
    {
    }
    // The worker's body; pMover is released by the caller.
    void Run(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs);
    void RequestClose() { m_bClose = true; }
    int64_t RestoredKiB() const { return DoneKiB(); }

    // The engine's progress callback (context: the run).
    static int OnProgress(int nKind, const ProgressBlock* pBlock, int nSize, intptr_t, intptr_t, void* pContext);

protected:
    bool DoItem(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs, const TaskRecord& item,
                RestoreEvent& done) override;
    bool CloseRequested() const override { return m_bClose; }

private:
    std::atomic<bool> m_bClose{false};
};


struct RelocateResult {
    uint32_t nCode = 0;    // 0 done; else the refusal or the mover's result
    std::wstring strText;  // what the user is told when refused
};

// Points a broken item at its files again. bOrigMissing: the original
// path is gone and the junction is made again to the stored current path
// (strNewFolder unused). Otherwise the files live in strNewFolder now: it
// must be an existing ordinary folder that holds something, the original
// path must be the item's junction (to the stored current path, which is
// gone), and on success the task is stored with the new current path.
RelocateResult RelocateItem(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, const TaskRecord& task,
                            bool bOrigMissing, const std::wstring& strNewFolder);

// Forgets items: their tasks go, nothing on disk is touched.
void RemoveMovedRecords(IPartSpaceExTaskMgr* pTasks, const std::vector<std::wstring>& vecOrigPaths);

// Bytes of the files below a folder, links and junctions counted as
// nothing and never followed; stops (returning what it has) as soon as
// *pRun turns false.
uint64_t FolderSizeBytes(const std::wstring& strFolder, const std::atomic<bool>* pRun);
