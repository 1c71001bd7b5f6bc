// The move worker's road: the items of one wizard run taken one after the
// other to their targets, each moved item stored as a task (by its original
// path) and every attempt written to the log. Nothing here touches a window:
// the run posts what the moving page shows, and the page's thread draws it.
//
// Folder release: the mover frees a held folder through the process-wide
// IAppFolderRelease; CAskingFolderRelease is the one that asks the user (on
// whatever thread the question function chooses) before any process is
// ended or service stopped, and starts the stopped services again once the
// item is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "services/appmove/appremoval.h"
#include "services/appmove/apptask.h"
#include "services/appmove/itemrun.h"
#include "services/appmove/logmgr.h"
#include "services/appmove/release.h"
#include "services/appmove/taskmgr.h"

// Where the items of a run go.
struct MoveDestination {
    std::wstring strDestination;     // a drive's root or its kvzx_migra folder, or a browsed folder
    bool bToMigrationFolder = false; // the destination is a drive chosen from the list
    bool bFolders = false;           // the items are folders, not applications
};

// The target of an item whose files are at strCurrent:
//   drive, folders:   the destination, then the path without its colons
//   drive, apps:      the same path on the destination's drive
//   browsed, folders: the destination, a separator, the path without colons
//   browsed, apps:    the destination, a separator, the path below its root
// Empty when the path is too short to have a place below its root.
std::wstring MoveTargetPath(const std::wstring& strCurrent, const MoveDestination& dest);

// The user's text for the mover's status block after a move (empty after 0).
std::wstring MoveErrorText(const AppRemovalStatus& status);

struct MoveItemResult {
    bool bMoved = false;      // the item now lives at strTarget with a junction at its old path
    uint32_t nCode = 0;       // the mover's result (0 for an item that was a junction already)
    std::wstring strTarget;   // where the files went (or are, for a junction found)
    std::wstring strError;    // the error text; after 507 the note on what was left
    std::wstring strStatus;   // the item's status cell
};

// One item: its target, the move (or, when its path is a junction already,
// the junction's target taken as its place), the task stored on success and
// one log entry in every case. A failed move leaves the files where they
// were (the mover's roll-back) and stores no task.
MoveItemResult MoveOneItem(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs,
                           const TaskRecord& item, const MoveDestination& dest);

// The whole bar while item nIndex of nCount is at nItemPercent; 100 only
// once the run has ended.
int MoveOverallPercent(int nIndex, int nItemPercent, int nCount);

// What a move run posts to its page, on the worker's thread.
struct MoveEvent {
    enum Kind {
        ItemStarted,  // nIndex: the status cell shows "being moved"
        Progress,     // nPercent: the whole bar; nSecondsLeft: the estimate
        ItemDone,     // nIndex and result
        Finished,     // the run ended (all items, or stopped): nIndex items done, nFailed of them failed
        CloseNow,     // the wizard was closed during the run: end it, no summary
    } nKind = ItemStarted;
    int nIndex = 0;
    int nPercent = 0;
    int nSecondsLeft = 0;
    int nFailed = 0;
    int nCount = 0;
    std::wstring strName;     // the item's name (ItemStarted, Progress)
    MoveItemResult result;
};

// The move worker. RequestStop ends the run after the item being moved
// (with the summary); *pClose (the wizard's stop request) ends it there
// without one. fnAfterItem, when given, runs after each item (the release
// starts its stopped services again).
class CMoveRun : public CItemRun<MoveEvent> {
public:
    using PostFn = CItemRun<MoveEvent>::PostFn;
    CMoveRun(std::vector<TaskRecord> vecItems, int64_t llTotalKiB, MoveDestination dest, PostFn fnPost,
             const std::atomic<int>* pClose)
        : CItemRun<MoveEvent>(std::move(vecItems), llTotalKiB, std::move(fnPost)), m_dest(std::move(dest)),
          m_pClose(pClose)
    {
    }
    void SetAfterItem(std::function<void()> fn) { m_fnAfterItem = std::move(fn); }
    // The worker's body; pMover is released by the caller.
    void Run(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs);
    int64_t MovedKiB() const { return DoneKiB(); }
    // (name, error text) of every failed item; a name seen twice keeps its first text.
    const std::vector<std::pair<std::wstring, std::wstring>>& Failed() const { return m_vecFailed; }

    // The engine's progress callback (context: the run).
    static int OnProgress(int nKind, const ProgressBlock* pBlock, int nSize, intptr_t, intptr_t, void* pContext);

protected:
    bool DoItem(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs, const TaskRecord& item,
                MoveEvent& done) override;
    void OnFailed(const TaskRecord& item, const MoveEvent& done) override;
    bool CloseRequested() const override { return m_pClose && *m_pClose; }

private:
    MoveDestination m_dest;
    const std::atomic<int>* m_pClose = nullptr;
    std::function<void()> m_fnAfterItem;
    std::vector<std::pair<std::wstring, std::wstring>> m_vecFailed;
};

// The question a release asks: the two texts of the message box; true to go on.
using ReleaseAskFn = std::function<bool(const std::wstring& strText1, const std::wstring& strText2)>;

// The two texts that ask to close the programs holding strFolder, and to
// stop the services that run from it.
std::pair<std::wstring, std::wstring> HoldersQuestion(const std::wstring& strFolder,
                                                      const std::vector<FolderHolder>& holders);
std::pair<std::wstring, std::wstring> ServicesQuestion(const std::wstring& strFolder,
                                                       const std::vector<FolderService>& services);

// A folder release that asks before it ends or stops anything. A folder
// whose question was declined is not asked about again until ItemDone.
class CAskingFolderRelease : public IAppFolderRelease {
public:
    explicit CAskingFolderRelease(ReleaseAskFn fnAsk, DWORD nServiceLimitMs = 30000)
        : m_fnAsk(std::move(fnAsk)), m_nServiceLimitMs(nServiceLimitMs)
    {
    }
    void StopFolderServices(const std::wstring& strFolder) override;
    void TerminateFolderProcesses(const std::wstring& strFolder) override;
    void EnablePriviledge(const wchar_t* pszName) override;
    // The item is done: the services stopped for it start again (the last
    // stopped first) and declined questions may be asked again.
    DWORD ItemDone();
    int Questions() const { return m_nQuestions; }

private:
    ReleaseAskFn m_fnAsk;
    DWORD m_nServiceLimitMs;
    std::vector<FolderService> m_vecStopped;
    std::set<std::wstring> m_declinedHolders;
    std::set<std::wstring> m_declinedServices;
    int m_nQuestions = 0;
};
