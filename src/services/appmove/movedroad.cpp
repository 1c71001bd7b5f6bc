/*
 * Checks what sits at a moved item's original path and, depending on the answer, restores the item
 * or points it at its files again. CheckMovedPath gives the state that RestoreOneItem and
 * RelocateItem test before they call the mover, and MovedPathRefusal turns a bad state into the
 * user's text. After a restore the mover's status block becomes text through RemovalErrorText, a
 * restored item's task is deleted and a log entry is added. The progress arithmetic, the removal
 * of records and the folder size walk stand apart from that path.
 */
#include "services/appmove/movedroad.h"

#include <algorithm>
#include <cwctype>

#include "engine/lang/langfmt.h"
#include "engine/report/logfile.h"
#include "platform/junction.h"
#include "platform/volfiles.h"
#include "services/appmove/appdb.h"
#include "services/appmove/ntfsmp.h"

namespace {

bool IsSeparator(wchar_t ch)
{
    return ch == L'\\' || ch == L'/';
}

std::wstring PathKey(const std::wstring& strPath)
{
    std::wstring s;
    s.reserve(strPath.size());
    // Makes a key for comparing, not a path to open: "D:/Games/Foo/" becomes "d:\games\foo". It
    // works on the text alone, so "..", short names and links are not resolved.
    for (wchar_t ch : strPath)
        s.push_back(IsSeparator(ch) ? L'\\' : static_cast<wchar_t>(std::towlower(ch)));
    // Stops at one character so that a lone separator does not become empty. A drive root loses
    // its separator: "D:\" gives "d:".
    while (s.size() > 1 && s.back() == L'\\')
        s.pop_back();
    return s;
}

bool Attributes(const std::wstring& strPath, DWORD* pAttributes)
{
    return PlatGetVolFiles()->GetAttributes(strPath, pAttributes);
}

// The text after the last separator of a status text; the whole text when
// it has none.
std::wstring CutAtLastSeparator(const std::wstring& strText)
{
    // The result is the part before the last separator: "Restored to D:\Games\Foo" becomes
    // "Restored to D:\Games".
    const size_t n = strText.find_last_of(L"\\/");
    return n == std::wstring::npos ? strText : strText.substr(0, n);
}

std::wstring FailedText(const std::wstring& strError)
{
    return FormatCheckedKey(L"1882", "s", L"Failed: %s", strError);
}

} // namespace

bool MovedSamePath(const std::wstring& strA, const std::wstring& strB)
{
    return PathKey(strA) == PathKey(strB);
}

MovedPathState CheckMovedPath(const TaskRecord& task)
{
    const std::wstring strOrig = task.brwcsOrignPath;
    // Junctions are tested first because a junction has attributes of its own and could otherwise
    // be reported as Occupied.
    if (PlatGetJunctions()->IsJunction(strOrig)) {
        wchar_t wszTarget[kTaskPathUnits] = {};
        uint32_t nTag = 0;
        // A target that cannot be read counts as OtherJunction, so the callers refuse the item
        // rather than act on a link they could not identify. The comparison is of path texts; the
        // target folder itself is not looked up here.
        if (GetObjectNmp()->GetMountPoint(strOrig.c_str(), wszTarget, kTaskPathUnits, &nTag) == E_SUCCESS &&
            MovedSamePath(wszTarget, task.brwcsCurrentPath))
            return MovedPath_Junction;
        return MovedPath_OtherJunction;
    }
    DWORD dw = 0;
    // A failed attribute query for whatever reason ends as Missing.
    return Attributes(strOrig, &dw) ? MovedPath_Occupied : MovedPath_Missing;
}

std::wstring MovedPathRefusal(MovedPathState nState, const std::wstring& strOrig)
{
    switch (nState) {
    case MovedPath_Junction: return std::wstring();
    case MovedPath_Missing:
        return FormatCheckedKey(L"1802", "s", L"%s cannot be found.", strOrig);
    case MovedPath_OtherJunction:
        return FormatCheckedKey(L"1930", "s", L"%s now leads somewhere else; the item was left alone.", strOrig);
    case MovedPath_Occupied:
        break;
    }
    // Reached for Occupied and for a value outside the enum, so a state other than Junction has a
    // text.
    return FormatCheckedKey(L"1931", "s", L"Something else now sits at %s; the item was left alone.", strOrig);
}

std::wstring RemovalErrorText(const AppRemovalStatus& status, bool bMove)
{
    const std::wstring strPath = status.wszText;
    // The string after the key names the argument types: "s" for one text, "" for none. It has to
    // agree with the placeholders in the English text.
    auto with = [&](const wchar_t* pszKey, const wchar_t* pszEnglish) {
        return FormatCheckedKey(pszKey, "s", pszEnglish, strPath);
    };
    auto plain = [](const wchar_t* pszKey, const wchar_t* pszEnglish) {
        return FormatCheckedKey(pszKey, "", pszEnglish);
    };
    // A text does not by itself mean failure: the left-over folder case says the item is in place.
    // Known codes with an unlisted nDetail give an empty text, while unknown codes reach the
    // general message at the end.
    switch (status.nCode) {
    case E_SUCCESS: return std::wstring();
    case E_SPACEEXPAND_INVALID_PATH:
        if (status.nDetail == 0)
            return plain(L"1800", L"The item's path is not valid.");
        if (status.nDetail == 1)
            return with(L"1801", L"The path %s is not valid.");
        return std::wstring();
    case E_SPACEEXPAND_SRC_NOT_EXIT:
        GetObjectLog()->Write("E_SPACEEXPAND_SRC_NOT_EXIT, %d", static_cast<int>(status.nDetail));
        return with(L"1802", L"%s cannot be found.");
    case E_SPACEEXPAND_DEST_TAKEN: return with(L"1808", L"%s is already taken.");
    case E_SPACEEXPAND_CREATE_FOLDER: return with(L"1809", L"The folder %s could not be created.");
    case E_SPACEEXPAND_COPY:
        if (status.nDetail == 0)
            return with(L"1805", L"%s could not be read.");
        if (status.nDetail == 1)
            return with(L"1806", L"%s could not be copied.");
        if (status.nDetail == 2)
            return with(L"1807", L"%s could not be written.");
        return std::wstring();
    case E_SPACEEXPAND_RENAME:
        if (status.nDetail == 0)
            return plain(L"1803", L"The item's folder could not be renamed.");
        if (status.nDetail == 1)
            return with(L"1804", L"%s could not be renamed.");
        return std::wstring();
    case E_SPACEEXPAND_TEMP_LEFT:
        if (bMove)
            return with(L"1962", L"The item is in place; %s could not be deleted and goes at the next restart.");
        return with(L"1810", L"The item is back; %s could not be deleted and goes at the next restart.");
    case E_SPACEEXPAND_ROLLBACK:
        if (status.nDetail == 0 && bMove)
            return plain(L"1963", L"The move could not be undone.");
        if (status.nDetail == 0)
            return plain(L"1811", L"The restore could not be undone.");
        if (status.nDetail == 1)
            return plain(L"1812", L"The restore could not be undone; the files stay where they were.");
        return std::wstring();
    case 513:
        // Only a move has its own text for this code; a restore leaves the switch and gets the
        // unknown-error text.
        if (bMove)
            return with(L"5147", L"%s is in use.");
        break;
    default: break;
    }
    return plain(L"1813", L"An unknown error occurred.");
}

std::wstring RestoreErrorText(const AppRemovalStatus& status)
{
    return RemovalErrorText(status, false);
}

int RestoreOverallPercent(int nIndex, int nItemPercent, int nCount)
{
    if (nCount <= 0)
        return 0;
    // With 4 items, index 1 at 50 percent gives (100 + 50) / 4 = 37. The clamps keep odd reports
    // in range, and the 64-bit product cannot overflow for a large index.
    const int nItem = std::clamp(nItemPercent, 0, 100);
    const int64_t llDone = static_cast<int64_t>(std::clamp(nIndex, 0, nCount)) * 100 + nItem;
    // 100 belongs to the end of the run, not to the last item's last report.
    return static_cast<int>(std::min<int64_t>(99, llDone / nCount));
}

int RestoreSecondsLeft(int64_t llBytesLeft, uint32_t nRate, int nPrevious)
{
    // Tested before the byte count, so without a rate the earlier estimate stays even when nothing
    // is left.
    if (nRate == 0)
        return nPrevious;
    if (llBytesLeft <= 0)
        return 0;
    // A rate of exactly 1 is replaced by the fixed number: 100000000 bytes left then give 5
    // seconds. Other rates are used as they are.
    const int64_t llRate = nRate == 1 ? 18762956 : nRate;
    // The cap of 10800 seconds, three hours, is applied in 64 bits, before the cast to int could
    // cut off a huge value. Division rounds down, so less than a second shows as 0.
    return static_cast<int>(std::min<int64_t>(10800, llBytesLeft / llRate));
}

RestoreItemResult RestoreOneItem(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs,
                                 const TaskRecord& item)
{
    RestoreItemResult result;
    LogRecord log;
    log.nResult = 0;
    // Taken before the work begins, so the entry carries the start time of the attempt, not its
    // end.
    log.llLogTime = AppDbNow();
    log.nOperateType = 1;
    log.wstrAppName = item.brwcsAppName;
    // A restore runs backwards: the files leave the current path, logged as origin, and return to
    // the original path, logged as destination.
    log.wstrOrigPath = item.brwcsCurrentPath;
    log.wstrDestPath = item.brwcsOrignPath;

    const MovedPathState nState = CheckMovedPath(item);
    if (nState != MovedPath_Junction) {
        // Whatever sits there now is not the item's: nothing is touched.
        result.nCode = nState == MovedPath_Missing ? E_SPACEEXPAND_SRC_NOT_EXIT : E_SPACEEXPAND_OCCUPIED;
        result.strError = MovedPathRefusal(nState, item.brwcsOrignPath);
    } else {
        // Restore gets a copy through a non-const pointer, so the paths used below for the texts
        // and the task deletion are still those of item.
        TaskRecord task = item;
        result.nCode = pMover->Restore(&task, 0);
        result.strError = RestoreErrorText(*pMover->GetStatus());
        // bRestored is the test for success. strError may be filled for a restored item too, by a
        // note from the status or by the set-aside text below.
        result.bRestored = AppMoveSucceeded(result.nCode);
        const std::wstring& strAside = pMover->GetSetAsidePath();
        if (!strAside.empty()) {
            const std::wstring strNote = FormatCheckedKey(L"1933", "ss", L"What took %s meanwhile is kept as %s.",
                                                          std::wstring(item.brwcsOrignPath), strAside);
            // The note is added whether or not the restore succeeded, after an existing error
            // text, so the user learns where the other content went.
            result.strError = result.strError.empty() ? strNote : result.strError + L" " + strNote;
        }
    }
    log.wstrResultInfo = result.strError;
    if (result.bRestored) {
        log.nResult = 1;
        // Deleted only after success; a refused or failed item keeps its task and can be tried
        // again.
        pTasks->DeleteTaskOfPath(item.brwcsOrignPath);
        result.strStatus =
            CutAtLastSeparator(FormatCheckedKey(L"1843", "s", L"Restored to %s", std::wstring(item.brwcsOrignPath)));
    } else {
        result.strStatus = FailedText(result.strError);
    }
    pLogs->AddLog(log);
    return result;
}

void CRestoreRun::Run(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs)
{
    // The context must be this as a CRestoreRun pointer, because OnProgress casts the void pointer
    // back to exactly that type. The run object has to outlive the call.
    RunItems(pMover, pTasks, pLogs, &CRestoreRun::OnProgress, this);
}

bool CRestoreRun::DoItem(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, IExpandLogMgr* pLogs,
                         const TaskRecord& item, RestoreEvent& done)
{
    done.result = RestoreOneItem(pMover, pTasks, pLogs, item);
    // The full outcome travels in done.result; the return value carries just whether the item is
    // back.
    return done.result.bRestored;
}

int CRestoreRun::OnProgress(int nKind, const ProgressBlock* pBlock, int, intptr_t, intptr_t, void* pContext)
{
    auto* pRun = static_cast<CRestoreRun*>(pContext);
    // A null context is answered with 0 and the report is dropped.
    return pRun ? pRun->Progress(nKind, pBlock) : 0;
}

RelocateResult RelocateItem(IAppRemoval* pMover, IPartSpaceExTaskMgr* pTasks, const TaskRecord& task,
                            bool bOrigMissing, const std::wstring& strNewFolder)
{
    RelocateResult result;
    const std::wstring strName = task.brwcsAppName;
    const MovedPathState nState = CheckMovedPath(task);
    // The change is made on a copy and stored only after Repair succeeds, so a failure leaves the
    // recorded task as it was.
    TaskRecord fixed = task;
    if (bOrigMissing) {
        if (nState != MovedPath_Missing) {
            result.nCode = E_SPACEEXPAND_OCCUPIED;
            // A junction that is already right is refused here as well, since the caller said the
            // path was gone. MovedPathRefusal has no text for that state, so it is passed as
            // OtherJunction to keep the user from getting an empty message.
            result.strText = MovedPathRefusal(nState == MovedPath_Junction ? MovedPath_OtherJunction : nState,
                                              task.brwcsOrignPath);
            return result;
        }
    } else {
        // The junction must still be the item's own (to the files' old
        // place); a folder or someone else's link there is not ours to replace.
        if (nState != MovedPath_Junction) {
            result.nCode = nState == MovedPath_Missing ? E_SPACEEXPAND_SRC_NOT_EXIT : E_SPACEEXPAND_OCCUPIED;
            result.strText = MovedPathRefusal(nState, task.brwcsOrignPath);
            return result;
        }
        DWORD dw = 0;
        std::vector<PlatDirEntry> entries;
        // A link is refused even when it leads to a folder, because the item's junction should
        // point at the files' real place.
        const bool bFolder = Attributes(strNewFolder, &dw) && (dw & PLAT_ATTR_DIRECTORY) &&
                             !(dw & PLAT_ATTR_REPARSE_POINT);
        if (!bFolder) {
            result.nCode = E_SPACEEXPAND_SRC_NOT_EXIT;
            result.strText = FormatCheckedKey(L"1802", "s", L"%s cannot be found.", strNewFolder);
            return result;
        }
        if (!PlatGetVolFiles()->List(strNewFolder, &entries) || entries.empty()) {
            result.nCode = E_SPACEEXPAND_SRC_NOT_EXIT;
            result.strText = FormatCheckedKey(L"1932", "s", L"%s holds none of the item's files.", strNewFolder);
            return result;
        }
        const std::wstring strOrigKey = PathKey(task.brwcsOrignPath);
        const std::wstring strNewKey = PathKey(strNewFolder);
        // Neither path may contain the other, or the junction would lead into itself. The added
        // separator limits this to real nesting: for "d:\games\foo", "d:\games\foo\sub" is refused
        // but "d:\games\foo2" is not.
        if (strNewKey == strOrigKey || strNewKey.starts_with(strOrigKey + L"\\") ||
            strOrigKey.starts_with(strNewKey + L"\\")) {
            result.nCode = E_SPACEEXPAND_INVALID_PATH;
            result.strText = FormatCheckedKey(L"1801", "s", L"The path %s is not valid.", strNewFolder);
            return result;
        }
        SetTaskText(fixed.brwcsCurrentPath, strNewFolder);
    }
    result.nCode = pMover->Repair(&fixed);
    if (result.nCode != E_SUCCESS) {
        // Cast because the "d" argument in the texts below is a signed int while the code is
        // unsigned.
        const int nCode = static_cast<int>(result.nCode);
        result.strText = bOrigMissing
            ? FormatCheckedKey(L"5022", "ds", L"The link could not be made again (error %d): %s", nCode, strName)
            : FormatCheckedKey(L"5026", "ds", L"The item could not be pointed at its folder (error %d): %s", nCode,
                               strName);
        return result;
    }
    // With the original path missing, the junction is made again to the path already recorded, so
    // there is no new value to store.
    if (!bOrigMissing)
        pTasks->InsertTask(fixed);
    return result;
}

void RemoveMovedRecords(IPartSpaceExTaskMgr* pTasks, const std::vector<std::wstring>& vecOrigPaths)
{
    // One deletion per path; an empty list does nothing. The junctions stay and go on leading to
    // the files.
    for (const std::wstring& strPath : vecOrigPaths)
        pTasks->DeleteTaskOfPath(strPath.c_str());
}

uint64_t FolderSizeBytes(const std::wstring& strFolder, const std::atomic<bool>* pRun)
{
    DWORD dw = 0;
    // 0 also stands for a missing folder, a link or a listing that failed, so it does not prove
    // that the folder is empty.
    if (strFolder.empty() || !Attributes(strFolder, &dw) || (dw & PLAT_ATTR_REPARSE_POINT))
        return 0;
    std::vector<PlatDirEntry> entries;
    if (!PlatGetVolFiles()->List(strFolder, &entries))
        return 0;
    uint64_t nTotal = 0;
    for (const PlatDirEntry& entry : entries) {
        // A null pRun means the walk cannot be stopped. Once the flag is false, each level of the
        // recursion leaves its loop in turn and passes up its partial sum.
        if (pRun && !*pRun)
            break;
        // These two names lead to the folder itself and its parent; following them would make the
        // recursion endless.
        if (entry.strName == L"." || entry.strName == L"..")
            continue;
        // A link's target belongs to someone else (and may lead back here).
        if (entry.dwAttributes & PLAT_ATTR_REPARSE_POINT)
            continue;
        if (entry.dwAttributes & PLAT_ATTR_DIRECTORY)
            nTotal += FolderSizeBytes(PlatJoinPath(strFolder, entry.strName), pRun);
        else
            nTotal += entry.nSize;
    }
    return nTotal;
}
