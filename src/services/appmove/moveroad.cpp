/*
 * Works out where an item goes, has it moved or adopts the junction already there, and records the
 * outcome. CMoveRun hands its loop to CItemRun, whose hooks DoItem and OnFailed lead to
 * MoveOneItem and keep the failures. CAskingFolderRelease wraps the free functions of release.cpp
 * in questions and remembers, for the current item, which services it stopped and which folders
 * were declined. That state lasts until ItemDone, so ItemDone has to run between two items.
 */
#include "services/appmove/moveroad.h"

#include <algorithm>

#include "engine/lang/langfmt.h"
#include "engine/report/logfile.h"
#include "platform/holders.h"
#include "services/appmove/appdb.h"
#include "services/appmove/movedroad.h"
#include "services/appmove/ntfsmp.h"

namespace {

bool IsSep(wchar_t ch)
{
    return ch == L'\\' || ch == L'/';
}

// a and b with one separator between them (none added when either side has one).
std::wstring JoinPath(const std::wstring& a, const std::wstring& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    if (IsSep(a.back()) || IsSep(b.front()))
        return a + b;
    return a + L"\\" + b;
}

// Turns "D:\Games\X" into "D\Games\X", so the drive letter becomes a folder name and equal paths
// from two drives do not meet in the target.
std::wstring WithoutColons(const std::wstring& s)
{
    std::wstring r;
    r.reserve(s.size());
    for (wchar_t ch : s)
        if (ch != L':')
            r.push_back(ch);
    return r;
}

// MoveOneItem uses this on a whole sentence, not only a path: "Now in E:\Games\Foo" becomes "Now
// in E:\Games". A text without a separator comes back whole.
std::wstring BeforeLastSeparator(const std::wstring& s)
{
    const size_t n = s.find_last_of(L"\\/");
    return n == std::wstring::npos ? s : s.substr(0, n);
}

// Gives an empty string for a path that ends in a separator; HoldersQuestion has a fallback for
// that.
std::wstring LastName(const std::wstring& s)
{
    const size_t n = s.find_last_of(L"\\/");
    return n == std::wstring::npos ? s : s.substr(n + 1);
}

} // namespace

// With "C:\Games\Foo" as the current path, folders sent to "E:\" land in "E:\C\Games\Foo", an
// application sent to drive E in "E:\Games\Foo", and one sent to the browsed "F:\Apps" in
// "F:\Apps\Games\Foo".
std::wstring MoveTargetPath(const std::wstring& strCurrent, const MoveDestination& dest)
{
    if (dest.bFolders)
        return JoinPath(dest.strDestination, WithoutColons(strCurrent));
    // Three units are just a root such as "C:\", and an empty destination has no drive letter to
    // take. MoveOneItem turns the empty answer into an invalid-path failure.
    if (strCurrent.size() <= 3 || dest.strDestination.empty())
        return std::wstring();
    // Only the drive letter of the destination counts here; a folder named after it is ignored.
    if (dest.bToMigrationFolder)
        return dest.strDestination.substr(0, 1) + strCurrent.substr(1);
    return JoinPath(dest.strDestination, strCurrent.substr(3));
}

std::wstring MoveErrorText(const AppRemovalStatus& status)
{
    return RemovalErrorText(status, true);
}

// Shares the restore's formula, so both bars advance alike.
int MoveOverallPercent(int nIndex, int nItemPercent, int nCount)
{
    return RestoreOverallPercent(nIndex, nItemPercent, nCount);
}

// Two roads fill the result, the junction found and the real move; the common tail then stores the
// task and writes the log from it. On the junction road nCode stays 0 and strError empty.
MoveItemResult MoveOneItem(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs,
                           const TaskRecord& item, const MoveDestination& dest)
{
    MoveItemResult result;
    // A working copy, because the mover is given a pointer to it and the tail changes its path
    // before storing it.
    TaskRecord task = item;
    const std::wstring strCurrent = item.brwcsCurrentPath;
    LogRecord log;
    log.nResult = 0;
    log.nOperateType = 0;
    log.llLogTime = AppDbNow();
    log.wstrAppName = item.brwcsAppName;
    log.wstrOrigPath = strCurrent;

    wchar_t wszTarget[kTaskPathUnits] = {};
    uint32_t nTag = 0;
    // An ordinary folder makes this call fail, which is the normal way into the move below. The
    // test of the first character also sends a junction with an empty target there.
    if (GetObjectNmp()->GetMountPoint(strCurrent.c_str(), wszTarget, kTaskPathUnits, &nTag) == E_SUCCESS &&
        wszTarget[0]) {
        // A junction already: the files are where it leads, nothing is copied.
        // The task keeps the junction as its original path and the files'
        // place as its current one, so a restore finds both.
        result.strTarget = wszTarget;
        result.bMoved = true;
        // Set here because Move, which is handed the task on the other road, is not called on this
        // one.
        task.nState = 1;
        task.llExecTime = log.llLogTime;
    } else {
        result.strTarget = MoveTargetPath(strCurrent, dest);
        // No target means the mover is never called; a status block is filled by hand so that the
        // error text comes from the same routine as the mover's own failures.
        if (result.strTarget.empty()) {
            AppRemovalStatus status;
            status.nCode = E_SPACEEXPAND_INVALID_PATH;
            status.nDetail = 1;
            SetTaskText(status.wszText, strCurrent);
            result.nCode = E_SPACEEXPAND_INVALID_PATH;
            result.strError = MoveErrorText(status);
        } else {
            result.nCode = pMover->Move(&task, result.strTarget.c_str(), 0);
            // Success is not simply code 0: the item can have moved while something was left
            // behind. The error text is therefore read in both cases and may be filled for a moved
            // item.
            result.bMoved = AppMoveSucceeded(result.nCode);
            result.strError = MoveErrorText(*pMover->GetStatus());
        }
    }
    log.wstrDestPath = result.strTarget;
    log.wstrResultInfo = result.strError;
    if (result.bMoved) {
        log.nResult = 1;
        // The current path must change before InsertTask, or the task would be stored with the old
        // place. The log keeps the old one through strCurrent, copied at the start.
        SetTaskText(task.brwcsCurrentPath, result.strTarget);
        pTasks->InsertTask(task);
        const std::wstring strShown = FormatCheckedKey(L"1843", "s", L"Now in %s", result.strTarget);
        // An application's row names the folder it went into; a folder's its whole new path.
        result.strStatus = dest.bFolders ? strShown : BeforeLastSeparator(strShown);
    } else {
        result.strStatus = FormatCheckedKey(L"1882", "s", L"Failed: %s", result.strError);
    }
    pLogs->AddLog(log);
    return result;
}

void CMoveRun::Run(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs)
{
    // The run itself travels as the callback's context, which OnProgress casts back.
    RunItems(pMover, pTasks, pLogs, &CMoveRun::OnProgress, this);
}

// The result is left in done, where OnFailed later finds the error text. The hook runs after a
// failed move too, since services may have been stopped for it.
bool CMoveRun::DoItem(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs, const TaskRecord& item,
                      MoveEvent& done)
{
    done.result = MoveOneItem(pMover, pTasks, pLogs, item, m_dest);
    if (m_fnAfterItem)
        m_fnAfterItem();
    return done.result.bMoved;
}

void CMoveRun::OnFailed(const TaskRecord& item, const MoveEvent& done)
{
    m_vecFailed.emplace_back(item.brwcsAppName, done.result.strError);
}

int CMoveRun::OnProgress(int nKind, const ProgressBlock* pBlock, int, intptr_t, intptr_t, void* pContext)
{
    auto* pRun = static_cast<CMoveRun*>(pContext);
    return pRun ? pRun->Progress(nKind, pBlock) : 0;
}

// ---- Asking release ----

std::pair<std::wstring, std::wstring> HoldersQuestion(const std::wstring& strFolder,
                                                      const std::vector<FolderHolder>& holders)
{
    std::vector<std::wstring> names;
    for (const FolderHolder& h : holders) {
        std::wstring strName = LastName(h.strImage);
        // An image path without a last name is shown by its process number, so the list has no
        // blank entry.
        if (strName.empty())
            strName = std::to_wstring(h.dwProcessId);
        // Two processes of the same program, say numbers 40 and 52 of "game.exe", appear once. The
        // comparison is case-sensitive.
        if (std::find(names.begin(), names.end(), strName) == names.end())
            names.push_back(strName);
    }
    std::wstring strList;
    for (const std::wstring& s : names)
        strList += (strList.empty() ? L"" : L", ") + s;
    return {FormatCheckedKey(L"1957", "s", L"These programs use %s. Close them to move it?", strFolder),
            FormatCheckedKey(L"1958", "s", L"%s (unsaved work in them is lost)", strList)};
}

std::pair<std::wstring, std::wstring> ServicesQuestion(const std::wstring& strFolder,
                                                       const std::vector<FolderService>& services)
{
    std::wstring strList;
    for (const FolderService& s : services)
        strList += (strList.empty() ? L"" : L", ") + s.strName;
    return {FormatCheckedKey(L"1959", "s", L"These services run from %s. Stop them while it is moved?", strFolder),
            FormatCheckedKey(L"1960", "s", L"%s (started again afterwards)", strList)};
}

// Declined folders are looked up by their exact text. The global scope in the call below is
// needed, as the plain name would find this method instead.
void CAskingFolderRelease::StopFolderServices(const std::wstring& strFolder)
{
    if (m_declinedServices.count(strFolder))
        return;
    std::vector<FolderService> stopped;
    const DWORD dw = ::StopFolderServices(
        strFolder,
        [&](std::vector<FolderService>* pServices) {
            ++m_nQuestions;
            const auto q = ServicesQuestion(strFolder, *pServices);
            // Without a question function the answer is no, so nothing is stopped unasked.
            return m_fnAsk && m_fnAsk(q.first, q.second);
        },
        m_nServiceLimitMs, &stopped);
    // Only a refusal is remembered; after another error the folder may be asked about again.
    if (dw == PLAT_ERROR_CANCELLED)
        m_declinedServices.insert(strFolder);
    // Appended even after an error, because some services may have stopped before another failed.
    // Several folders of one item add up here until ItemDone.
    m_vecStopped.insert(m_vecStopped.end(), stopped.begin(), stopped.end());
}

// Works like StopFolderServices with its own set of refusals, so declining one question does not
// silence the other. Ended processes are not recorded and are not started again.
void CAskingFolderRelease::TerminateFolderProcesses(const std::wstring& strFolder)
{
    if (m_declinedHolders.count(strFolder))
        return;
    const DWORD dw = ::TerminateFolderProcesses(strFolder, [&](std::vector<FolderHolder>* pHolders) {
        ++m_nQuestions;
        const auto q = HoldersQuestion(strFolder, *pHolders);
        return m_fnAsk && m_fnAsk(q.first, q.second);
    });
    if (dw == PLAT_ERROR_CANCELLED)
        m_declinedHolders.insert(strFolder);
}

void CAskingFolderRelease::EnablePriviledge(const wchar_t* pszName)
{
    ::EnablePriviledge(pszName);
}

DWORD CAskingFolderRelease::ItemDone()
{
    // The list is emptied whatever the restart returns, so a failed start is not tried again for
    // the next item, and a second call in a row returns 0.
    const DWORD dw = m_vecStopped.empty() ? 0 : RestartFolderServices(m_vecStopped);
    m_vecStopped.clear();
    m_declinedHolders.clear();
    m_declinedServices.clear();
    return dw;
}
