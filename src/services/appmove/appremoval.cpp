/*
 * Moves an application's folder to another path and leaves a junction to it at the original path,
 * takes such a move back, or only makes the junction again. Move and Restore first rename the
 * current folder to a free temporary name, copy out of that, switch the junction, and delete the
 * temporary folder last, so a failure before the switch can be undone by renaming it back. Both
 * call Start first, because the roll-backs and the progress reports read the task and the counters
 * it sets. A failing step fills the status block; if the roll-back fails too, its code replaces
 * the step's own.
 */
#include "services/appmove/appremoval.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <cwctype>

#include "engine/report/logfile.h"
#include "ondisk/reparsefmt.h"
#include "platform/clock.h"
#include "platform/junction.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "platform/volfiles.h"
#include "services/appmove/ntfsmp.h"

namespace {

// Optional hook that stops services and processes and asks for privileges; null means those steps
// are skipped. Each user loads it once into a local, so the null test and the calls see the same
// pointer. It is not owned here, so the caller must keep the object alive while a move runs.
std::atomic<IAppFolderRelease*> g_pRelease{nullptr};

// The user profiles' compatibility junctions ("Application Data" and the
// like) carry all four; they are neither copied, entered nor deleted.
constexpr DWORD kCompatJunction = PLAT_ATTR_REPARSE_POINT | PLAT_ATTR_SYSTEM | PLAT_ATTR_HIDDEN | 0x2000u;
// Upper limit of the copy buffer, 1 MiB; smaller files get a buffer of their own size.
constexpr DWORD kCopyBlock = 1u << 20;
constexpr int kTempNameLimit = 10000;
// Only written to the log when CopyOneFile finds the destination already there; the copy still
// counts as done.
constexpr DWORD kErrFileExists = 80;

// Keeps at most 511 bytes of the converted text. Only log lines use the result; the file calls
// take the full path.
std::string MoverLogText(const std::wstring& str)
{
    std::string s = PlatWideToNarrow(str);
    if (s.size() > 511)
        s.resize(511);
    return s;
}

// pszCheck is plain text for the log and is not evaluated; its wording need not match the test the
// caller really made.
void MoverLogCheck(const char* pszLocation, uint32_t nCode, const char* pszCheck)
{
    GetObjectLog()->Write("%s return code: 0x%08X, %s.", pszLocation, nCode, pszCheck);
}

bool MoverAttributes(const std::wstring& strPath, DWORD* pAttributes)
{
    return PlatGetVolFiles()->GetAttributes(strPath, pAttributes);
}

// False for any failure to read the attributes, not just for a missing item. Where a name must be
// proven free, the error code is looked at as well, as in TempName.
bool MoverExists(const std::wstring& strPath)
{
    DWORD dw = 0;
    return MoverAttributes(strPath, &dw);
}

// A junction or another link to a folder gives false, so callers never take a link for the folder
// it points to.
bool MoverIsFolder(const std::wstring& strPath)
{
    DWORD dw = 0;
    return MoverAttributes(strPath, &dw) && (dw & PLAT_ATTR_DIRECTORY) && !(dw & PLAT_ATTR_REPARSE_POINT);
}

// A folder that cannot be listed counts as not empty, so callers refuse it instead of clearing or
// filling it.
bool MoverIsEmptyFolder(const std::wstring& strPath)
{
    std::vector<PlatDirEntry> entries;
    return MoverIsFolder(strPath) && PlatGetVolFiles()->List(strPath, &entries) && entries.empty();
}

// The errors that mean somebody has the folder open. RenameAside tries again only for these, since
// stopping services and processes can cure them.
bool MoverIsHeld(DWORD dwError)
{
    return dwError == PLAT_ERR_ACCESS_DENIED || dwError == PLAT_ERR_SHARING_VIOLATION ||
           dwError == PLAT_ERR_LOCK_VIOLATION;
}

bool MoverIsSeparator(wchar_t ch)
{
    return ch == L'\\' || ch == L'/';
}

// strInner lies in strOuter or is it (letters compared without case).
bool MoverIsWithin(const std::wstring& strInner, const std::wstring& strOuter)
{
    std::wstring strA = strInner, strB = strOuter;
    // Closing separators go, so "D:\Games\" and "D:\Games" give the same answer; one character
    // always stays.
    while (strB.size() > 1 && MoverIsSeparator(strB.back()))
        strB.pop_back();
    if (strA.size() < strB.size())
        return false;
    for (size_t i = 0; i < strB.size(); ++i) {
        const wchar_t a = MoverIsSeparator(strA[i]) ? L'\\' : static_cast<wchar_t>(std::towlower(strA[i]));
        const wchar_t b = MoverIsSeparator(strB[i]) ? L'\\' : static_cast<wchar_t>(std::towlower(strB[i]));
        if (a != b)
            return false;
    }
    // An equal beginning is not enough: the next character must be a separator. "D:\Games2"
    // matches all 8 characters of "D:\Games", but a '2' follows, so it is not within it;
    // "D:\Games\App" is.
    return strA.size() == strB.size() || MoverIsSeparator(strA[strB.size()]);
}

// "C:\App" and 3 give "C:\App_3", a neighbour in the same parent folder, so renaming to it never
// crosses a drive.
std::wstring MoverNumbered(const std::wstring& strPath, int n)
{
    return strPath + L"_" + std::to_wstring(n);
}

void MoverStep(const char* pszLocation, int n)
{
    GetObjectLog()->Write("%s: Step %d", pszLocation, n);
}

}  // namespace

// Hands back the previous hook, so a caller can put it back later; null switches the hook off.
IAppFolderRelease* SetAppFolderRelease(IAppFolderRelease* pRelease)
{
    return g_pRelease.exchange(pRelease);
}

// Tries the suffixes _0 to _9999 and takes the first one whose lookup fails with "file not found".
// Any other error, such as denied access, does not prove the name free and is passed over. The
// name is not reserved, so callers rename to it without replacing. On false the outputs are left
// untouched.
bool CAppRemoval::TempName(const std::wstring& strPath, std::wstring* pName, int* pNumber)
{
    for (int n = 0; n < kTempNameLimit; ++n) {
        const std::wstring strName = MoverNumbered(strPath, n);
        DWORD dw = 0;
        if (!MoverAttributes(strName, &dw) && PlatGetLastError() == PLAT_ERR_FILE_NOT_FOUND) {
            *pName = strName;
            // Restore needs the number to start its second name search one above it.
            if (pNumber)
                *pNumber = n;
            return true;
        }
    }
    return false;
}

void CAppRemoval::SetCallback(AppRemovalCallback pCallback, void* pContext)
{
    m_pCallback = pCallback;
    m_pContext = pContext;
}

void CAppRemoval::Start(TaskRecord* pTask, int64_t llReserved)
{
    // Only the pointer is kept, and the roll-backs read both paths through it, so the record must
    // live until Move or Restore returns.
    m_pTask = pTask;
    m_status = AppRemovalStatus();
    m_nRate = 1;
    m_llReserved = llReserved;
    m_nBytesDone = 0;
    // The size is taken in KiB and raised by one, so the total is never zero and CopyReport can
    // divide by it. A size of 500 gives 501 * 1024 = 513024 bytes; zero or a negative size gives
    // 1024.
    m_nBytesTotal = (static_cast<uint64_t>(std::max<int64_t>(pTask->llFileSize, 0)) + 1) * 1024;
    m_strText.clear();
    // A name set aside by an earlier restore must not be reported for this task.
    m_strSetAside.clear();
}

// The block is reset before it is filled, so no path or detail of an earlier status survives. The
// last call wins, which is how a failed roll-back covers the error that led to it. nDetail tells
// apart the causes that share one code.
void CAppRemoval::SetStatus(uint32_t nCode, uint32_t nDetail, const std::wstring* pPath)
{
    m_status = AppRemovalStatus();
    m_status.nCode = nCode;
    m_status.nDetail = nDetail;
    if (pPath)
        SetTaskText(m_status.wszText, *pPath);
}

// Reports a fixed stage percentage with the last measured rate and no bytes; CopyReport sends the
// figures in between.
void CAppRemoval::Report(int nPercent)
{
    if (!m_pCallback)
        return;
    ProgressBlock block;
    block.nPercent = nPercent;
    block.nRate = m_nRate;
    block.nBytes = 0;
    m_pCallback(0, &block, static_cast<int>(sizeof(block)), 0, 0, m_pContext);
}

void CAppRemoval::CopyReport()
{
    const uint32_t nNow = PlatGetTickCount();
    // Unsigned subtraction stays right when the tick counter wraps to zero between two reports.
    const uint32_t nElapsed = nNow - m_nLastTick;
    // Limits the reports to one in about two seconds, and makes sure that nElapsed / 1000 below is
    // at least 2, never zero.
    if (nElapsed <= 2000)
        return;
    // Bytes per second, with the time cut to whole seconds: 10485760 bytes in 2500 ms are divided
    // by 2 and give 5242880. The difference of the low 32 bits is right as long as less than 4 GiB
    // passed since the last report.
    m_nRate = (static_cast<uint32_t>(m_nBytesDone) - static_cast<uint32_t>(m_nBytesAtLastTick)) / (nElapsed / 1000);
    const uint64_t nShare = static_cast<uint64_t>(m_nProgressSpan) * m_nBytesDone / m_nBytesTotal;
    ProgressBlock block;
    // The copy's share is capped one below the span, because the recorded size may be smaller than
    // what is really copied. With base 20 and span 60, half of the bytes gives 20 + 30 = 50, and
    // an overrun stays at 79 until the caller reports 80.
    block.nPercent = static_cast<int32_t>(m_nProgressBase + std::min<uint64_t>(nShare, m_nProgressSpan - 1));
    block.nRate = m_nRate;
    block.nBytes = static_cast<uint32_t>(m_nBytesDone - m_nBytesAtLastTick);
    if (m_pCallback)
        m_pCallback(0, &block, static_cast<int>(sizeof(block)), 0, 0, m_pContext);
    m_nLastTick = nNow;
    m_nBytesAtLastTick = m_nBytesDone;
}

void CAppRemoval::EnablePrivileges()
{
    if (IAppFolderRelease* p = g_pRelease.load()) {
        p->EnablePriviledge(L"SeBackupPrivilege");
        p->EnablePriviledge(L"SeCreateSymbolicLinkPrivilege");
    }
}

// Makes up to three tries, and calls the hook before each one, since a service or process may have
// come back in the meantime. The caller must have found strTo free; the rename replaces nothing.
bool CAppRemoval::RenameAside(const std::wstring& strOriginal, const std::wstring& strFrom, const std::wstring& strTo,
                              bool bWait)
{
    for (int nTry = 1;; ++nTry) {
        if (IAppFolderRelease* p = g_pRelease.load()) {
            // Services are looked up by the original path and processes by the folder being
            // renamed. The two differ once the original path is a junction and the files lie
            // elsewhere.
            p->StopFolderServices(strOriginal);
            p->TerminateFolderProcesses(strFrom);
        }
        // The temporary name is free; nothing there is ever replaced.
        const bool bDone = PlatGetJunctions()->RenameFolder(strFrom, strTo, false);
        // Read at once, because the sleep and the log call may change the last error.
        const DWORD dwError = PlatGetLastError();
        if (bWait)
            PlatSleep(100);
        if (bDone)
            return true;
        GetObjectLog()->Write("%s: MoveFileEx %s, %d (try %d)", ZX_LOC, MoverLogText(strFrom).c_str(),
                              static_cast<int>(dwError), nTry);
        if (!MoverIsHeld(dwError) || nTry >= 3)
            return false;
    }
}

// Makes the folder and its missing parents. pCreated receives only the folders really made, from
// the outermost inwards, so a roll-back can remove them in reverse and leave alone what was there
// before. A file or a link at strPath itself is refused.
uint32_t CAppRemoval::CheckAndCreateFolderPath(const std::wstring& strPath, std::vector<std::wstring>* pCreated)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    DWORD dw = 0;
    if (MoverAttributes(strPath, &dw) && (!(dw & PLAT_ATTR_DIRECTORY) || (dw & PLAT_ATTR_REPARSE_POINT))) {
        SetStatus(E_SPACEEXPAND_DEST_TAKEN, 0, &strPath);
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_DEST_TAKEN, "CheckAndCreateFolderPath(wcsDestPath)");
        return E_SPACEEXPAND_DEST_TAKEN;
    }
    bool bFirst = true;
    for (size_t i = 0; i < strPath.size(); ++i) {
        if (!MoverIsSeparator(strPath[i]))
            continue;
        // The part before the first separator is the drive, which cannot be created. For
        // "D:\Games\App" the separator at index 2 is skipped, the one at index 8 makes "D:\Games",
        // and the full path follows after the loop.
        if (bFirst) {
            bFirst = false;
            continue;
        }
        const std::wstring strPrefix = strPath.substr(0, i);
        // A failure is not an error here, since most parents exist already; a parent that is
        // really missing makes the last CreateFolder fail.
        if (pFiles->CreateFolder(strPrefix) && pCreated)
            pCreated->push_back(strPrefix);
    }
    if (pFiles->CreateFolder(strPath)) {
        if (pCreated)
            pCreated->push_back(strPath);
        return E_SUCCESS;
    }
    const DWORD dwError = PlatGetLastError();
    if (dwError == PLAT_ERR_ALREADY_EXISTS)
        return E_SUCCESS;
    GetObjectLog()->Write("CopyFile, %s, %d", MoverLogText(strPath).c_str(), static_cast<int>(dwError));
    SetStatus(E_SPACEEXPAND_CREATE_FOLDER, 0, &strPath);
    return E_SPACEEXPAND_CREATE_FOLDER;
}

// Copies one file in blocks and removes a partial result. Success does not always mean a copy was
// made: a destination that exists is kept, and a source that vanished since the listing is passed
// over.
uint32_t CAppRemoval::CopyOneFile(const std::wstring& strSource, const std::wstring& strDest, uint64_t nSize)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    // Takes the error as an argument because closing or deleting files may change the last error
    // before it is logged. The log names the destination, the status block the source.
    auto refuse = [&](DWORD dwError) {
        GetObjectLog()->Write("CopyFile, %s, %d", MoverLogText(strDest).c_str(), static_cast<int>(dwError));
        SetStatus(E_SPACEEXPAND_COPY, 1, &strSource);
        return E_SPACEEXPAND_COPY;
    };
    DWORD dwSourceAttr = 0;
    if (MoverExists(strDest)) {
        // A file that is there already stays as it is.
        GetObjectLog()->Write("CopyFile, %s, %d", MoverLogText(strDest).c_str(), static_cast<int>(kErrFileExists));
        return E_SUCCESS;
    }
    PlatVolFile hIn = pFiles->OpenRead(strSource);
    if (!hIn) {
        const DWORD dwError = PlatGetLastError();
        return dwError == PLAT_ERR_FILE_NOT_FOUND ? E_SUCCESS : refuse(dwError);
    }
    MoverAttributes(strSource, &dwSourceAttr);
    PlatVolFile hOut = pFiles->OpenWrite(strDest);
    if (!hOut) {
        const DWORD dwError = PlatGetLastError();
        pFiles->Close(hIn);
        return refuse(dwError);
    }
    // At least one byte, so that an empty file still gets a usable buffer, and at most 1 MiB. The
    // listed size only sets the buffer: the loop reads until nothing comes back, so a file that
    // has grown is copied whole.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(nSize, 1), kCopyBlock)));
    uint64_t nOffset = 0;
    DWORD dwError = 0;
    for (;;) {
        DWORD nRead = 0;
        if (!pFiles->ReadAt(hIn, nOffset, buffer.data(), static_cast<DWORD>(buffer.size()), &nRead)) {
            dwError = PlatGetLastError();
            break;
        }
        if (nRead == 0)
            break;
        DWORD nWritten = 0;
        if (!pFiles->WriteAt(hOut, nOffset, buffer.data(), nRead, &nWritten) || nWritten != nRead) {
            dwError = PlatGetLastError();
            // A short write may leave no error code. Without this one, dwError would stay 0 and a
            // cut-off file would pass as copied.
            if (dwError == 0)
                dwError = PLAT_ERR_WRITE_FAULT;
            break;
        }
        nOffset += nRead;
    }
    // The source is deleted later on the strength of this copy, so a write error that only shows
    // up at the flush must count.
    if (dwError == 0 && !pFiles->Flush(hOut))
        dwError = PlatGetLastError();
    pFiles->Close(hIn);
    pFiles->Close(hOut);
    if (dwError != 0) {
        // A partial file must not stay: a later copy would find it there and take it as done.
        pFiles->DeleteFile(strDest);
        return refuse(dwError);
    }
    // Set last, after the handle is closed, because a read-only file could not be opened for
    // writing. Only these three attributes are carried over, with the archive bit added.
    const DWORD dwKept = dwSourceAttr & (PLAT_ATTR_READONLY | PLAT_ATTR_HIDDEN | PLAT_ATTR_SYSTEM);
    if (dwKept)
        pFiles->SetAttributes(strDest, dwKept | PLAT_ATTR_ARCHIVE);
    return E_SUCCESS;
}

uint32_t CAppRemoval::CopyLink(const std::wstring& strSource, const std::wstring& strDest)
{
    // A junction inside the item points where it pointed before; only a
    // mount point can be made again, any other link stops the move.
    std::vector<uint8_t> data;
    if (PlatGetJunctions()->GetReparse(strSource, &data) != PlatJunction_Ok ||
        ReparseTagOf(data.data(), data.size()) != REPARSE_TAG_MOUNT_POINT) {
        GetObjectLog()->Write("CopyFile, %s, %d", MoverLogText(strDest).c_str(), static_cast<int>(PlatGetLastError()));
        SetStatus(E_SPACEEXPAND_COPY, 1, &strSource);
        return E_SPACEEXPAND_COPY;
    }
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    if (MoverExists(strDest))
        return E_SUCCESS;
    // Mount point data can only be put on an existing folder, so an empty one is made first and
    // removed again if the data does not take.
    if (!pFiles->CreateFolder(strDest) || PlatGetJunctions()->SetReparse(strDest, data) != PlatJunction_Ok) {
        const DWORD dwError = PlatGetLastError();
        pFiles->RemoveFolder(strDest);
        GetObjectLog()->Write("CopyFile, %s, %d", MoverLogText(strDest).c_str(), static_cast<int>(dwError));
        SetStatus(E_SPACEEXPAND_COPY, 1, &strSource);
        return E_SPACEEXPAND_COPY;
    }
    return E_SUCCESS;
}

// Copies the content of strSource into strDest, which must exist, going down folder by folder. It
// stops at the first failure and leaves what was copied so far; the caller's roll-back clears it.
// The status block is filled where the error occurred.
uint32_t CAppRemoval::CopySrcFilesToDes(const std::wstring& strSource, const std::wstring& strDest)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    std::vector<PlatDirEntry> entries;
    if (!pFiles->List(strSource, &entries)) {
        const DWORD dwError = PlatGetLastError();
        // A folder that vanished since its parent was listed has nothing to copy.
        if (dwError == PLAT_ERR_FILE_NOT_FOUND || dwError == PLAT_ERR_PATH_NOT_FOUND)
            return E_SUCCESS;
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_COPY, "dwError == E_SUCCESS || dwError == ERROR_NO_MORE_FILES");
        SetStatus(E_SPACEEXPAND_COPY, 2, &strSource);
        return E_SPACEEXPAND_COPY;
    }
    for (const PlatDirEntry& entry : entries) {
        const std::wstring strFrom = PlatJoinPath(strSource, entry.strName);
        const std::wstring strTo = PlatJoinPath(strDest, entry.strName);
        uint32_t nResult = E_SUCCESS;
        // Must come before the folder test: a junction carries both attributes and would otherwise
        // be entered, copying the tree it points to.
        if (entry.dwAttributes & PLAT_ATTR_REPARSE_POINT) {
            if ((entry.dwAttributes & kCompatJunction) == kCompatJunction)
                continue;
            nResult = CopyLink(strFrom, strTo);
        } else if (entry.dwAttributes & PLAT_ATTR_DIRECTORY) {
            if (!pFiles->CreateFolder(strTo)) {
                const DWORD dwError = PlatGetLastError();
                GetObjectLog()->Write("CopyFile, %s, %d", MoverLogText(strTo).c_str(), static_cast<int>(dwError));
                // A folder that is there already is filled further, like one just made.
                if (dwError != PLAT_ERR_ALREADY_EXISTS) {
                    SetStatus(E_SPACEEXPAND_COPY, 0, &strFrom);
                    return E_SPACEEXPAND_COPY;
                }
            }
            nResult = CopySrcFilesToDes(strFrom, strTo);
            if (nResult != E_SUCCESS)
                MoverLogCheck(ZX_LOC, nResult, "CopySrcFilesToDes(wszSrcTmpPath, (WCHAR*)wcsDestPath)");
        } else {
            nResult = CopyOneFile(strFrom, strTo, entry.nSize);
            // Counted by the listed size even if the file was passed over, so the progress keeps
            // moving towards the total.
            m_nBytesDone += entry.nSize;
            CopyReport();
        }
        if (nResult != E_SUCCESS)
            return nResult;
    }
    return E_SUCCESS;
}

// Empties the folder depth first, then removes it. A file that cannot be deleted is queued for the
// next restart and is no failure; its folder, then not empty, is queued after it. Only a folder
// that can be neither listed nor removed nor queued gives E_SPACEEXPAND_TEMP_LEFT.
uint32_t CAppRemoval::DeleteSrcFiles(const std::wstring& strFolder)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    IPlatJunctions* pLinks = PlatGetJunctions();
    std::vector<PlatDirEntry> entries;
    if (!pFiles->List(strFolder, &entries)) {
        const DWORD dwError = PlatGetLastError();
        if (dwError == PLAT_ERR_FILE_NOT_FOUND || dwError == PLAT_ERR_PATH_NOT_FOUND)
            return E_SUCCESS;
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_TEMP_LEFT, "dwError == E_SUCCESS || dwError == ERROR_NO_MORE_FILES");
        return E_SPACEEXPAND_TEMP_LEFT;
    }
    auto leaveForRestart = [&](const std::wstring& strPath) {
        GetObjectLog()->Write("%s: DeleteFile error! %s, %d", ZX_LOC, MoverLogText(strPath).c_str(),
                              static_cast<int>(PlatGetLastError()));
        pLinks->DeleteAtRestart(strPath);
    };
    for (const PlatDirEntry& entry : entries) {
        const std::wstring strPath = PlatJoinPath(strFolder, entry.strName);
        if (entry.dwAttributes & PLAT_ATTR_REPARSE_POINT) {
            if ((entry.dwAttributes & kCompatJunction) == kCompatJunction)
                continue;
            // The link goes, what it points to stays.
            const bool bGone = (entry.dwAttributes & PLAT_ATTR_DIRECTORY) ? pFiles->RemoveFolder(strPath)
                                                                          : pFiles->DeleteFile(strPath);
            if (!bGone)
                leaveForRestart(strPath);
        } else if (entry.dwAttributes & PLAT_ATTR_DIRECTORY) {
            const uint32_t nResult = DeleteSrcFiles(strPath);
            if (nResult != E_SUCCESS) {
                MoverLogCheck(ZX_LOC, nResult, "DeleteSrcFiles(wszTemp)");
                return nResult;
            }
        } else {
            bool bGone = pFiles->DeleteFile(strPath);
            // Read-only files refuse deletion on Windows, so the attribute is dropped and the
            // deletion tried once more, but only after the first try failed.
            if (!bGone && (entry.dwAttributes & PLAT_ATTR_READONLY) &&
                pFiles->SetAttributes(strPath, entry.dwAttributes & ~PLAT_ATTR_READONLY))
                bGone = pFiles->DeleteFile(strPath);
            if (!bGone)
                leaveForRestart(strPath);
            m_nBytesDone += entry.nSize;
        }
    }
    // Windows keeps a deleted file's name until its last handle closes, and the folder is not
    // empty until then. The pause comes once per folder, so a tree of 600 folders spends a minute
    // here.
    PlatSleep(100);
    if (!pFiles->RemoveFolder(strFolder) && !pLinks->DeleteAtRestart(strFolder)) {
        GetObjectLog()->Write("%s: MoveFileEx error! %s, %d", ZX_LOC, MoverLogText(strFolder).c_str(),
                              static_cast<int>(PlatGetLastError()));
        return E_SPACEEXPAND_TEMP_LEFT;
    }
    return E_SUCCESS;
}

// Takes off the mount point first, so that the folder itself is removed and the target is not
// touched.
void CAppRemoval::RemoveMadeFolder(const std::wstring& strFolder)
{
    if (PlatGetJunctions()->IsJunction(strFolder))
        GetObjectNmp()->DeleteMountPoint(strFolder.c_str());
    PlatGetVolFiles()->RemoveFolder(strFolder);
}

// Undoes Move in reverse: the copied content, the folder at the original path, the parents made
// for either path, then the rename back. The rename comes last because the original and the
// current path may be the same, and a folder left there would block it.
uint32_t CAppRemoval::RollBackMove(const std::wstring& strTemp, const std::wstring& strDest, bool bDestMade,
                                   const std::vector<std::wstring>& vecMade, bool bOrigMade)
{
    const std::wstring strCurrent = m_pTask->brwcsCurrentPath;
    const std::wstring strOrig = m_pTask->brwcsOrignPath;
    if (bDestMade) {
        DeleteSrcFiles(strDest);
    } else {
        // The destination was there, empty: its content goes, it stays.
        std::vector<PlatDirEntry> entries;
        if (PlatGetVolFiles()->List(strDest, &entries))
            for (const PlatDirEntry& entry : entries) {
                const std::wstring strPath = PlatJoinPath(strDest, entry.strName);
                // A link must not go to DeleteSrcFiles, which would list through it and delete the
                // files of its target.
                if ((entry.dwAttributes & PLAT_ATTR_DIRECTORY) && !(entry.dwAttributes & PLAT_ATTR_REPARSE_POINT))
                    DeleteSrcFiles(strPath);
                else if (entry.dwAttributes & PLAT_ATTR_DIRECTORY)
                    RemoveMadeFolder(strPath);
                else
                    PlatGetVolFiles()->DeleteFile(strPath);
            }
    }
    if (bOrigMade)
        RemoveMadeFolder(strOrig);
    // From the innermost outwards, since a parent can only go once it is empty. The original and
    // the destination were dealt with above.
    for (auto it = vecMade.rbegin(); it != vecMade.rend(); ++it)
        if (*it != strOrig && *it != strDest)
            PlatGetVolFiles()->RemoveFolder(*it);
    // If this fails, the files are still whole under the temporary name, and
    // E_SPACEEXPAND_ROLLBACK tells the caller so.
    if (!PlatGetJunctions()->RenameFolder(strTemp, strCurrent, false)) {
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_ROLLBACK, "MoveFileEx(wszSrcTmpPath, (WCHAR*)pTasks->brwcsCurrentPath)");
        SetStatus(E_SPACEEXPAND_ROLLBACK, 0, nullptr);
        return E_SPACEEXPAND_ROLLBACK;
    }
    return E_SUCCESS;
}

// Renames the current folder aside, copies it to the destination, puts a junction at the original
// path and deletes the renamed folder. On full success only nState and llExecTime change in the
// task; its paths stay as they were.
uint32_t CAppRemoval::Move(TaskRecord* pTask, const wchar_t* pszDestPath, int64_t llReserved)
{
    Start(pTask, llReserved);
    const std::wstring strOrig = pTask->brwcsOrignPath;
    const std::wstring strCurrent = pTask->brwcsCurrentPath;
    const std::wstring strDest = pszDestPath ? pszDestPath : L"";
    GetObjectLog()->Write("Mover:");
    GetObjectLog()->Write("App Name: %s", MoverLogText(pTask->brwcsAppName).c_str());
    GetObjectLog()->Write("Current Path: %s", MoverLogText(strCurrent).c_str());
    GetObjectLog()->Write("Dest Path: %s", MoverLogText(strDest).c_str());
    // 100 percent means finished, not successful; it is sent on failures too, so only the result
    // tells.
    auto finish = [&](uint32_t nResult) {
        Report(100);
        return nResult;
    };

    // "C:\" has three characters, so this refuses a drive root and anything shorter.
    if (strOrig.size() <= 3) {
        SetStatus(E_SPACEEXPAND_INVALID_PATH, 1, &strOrig);
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_INVALID_PATH, "wcslen((WCHAR*)pTasks->brwcsOrignPath) > 3");
        return finish(E_SPACEEXPAND_INVALID_PATH);
    }
    // The junction's target ("\??\" and the destination) must fit its buffer,
    // and the copy cannot go into the tree it copies.
    if (strDest.size() <= 3 || strDest.size() + 4 > REPARSE_MP_MAX_TARGET_UNITS || MoverIsWithin(strDest, strCurrent)) {
        SetStatus(E_SPACEEXPAND_INVALID_PATH, 2, &strDest);
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_INVALID_PATH, "wcslen(wcsDestPath) > 3 && wcslen(wcsDestPath) <= 255");
        return finish(E_SPACEEXPAND_INVALID_PATH);
    }
    if (!MoverExists(strCurrent)) {
        SetStatus(E_SPACEEXPAND_SRC_NOT_EXIT, 0, &strCurrent);
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_SRC_NOT_EXIT,
                 "GetFileAttributes((WCHAR*)pTasks->brwcsCurrentPath) != INVALID_FILE_ATTRIBUTES");
        return finish(E_SPACEEXPAND_SRC_NOT_EXIT);
    }
    // Files already at the destination would be mixed with the item's and
    // taken away by a roll-back: it must be missing or an empty folder.
    const bool bDestThere = MoverExists(strDest);
    if (bDestThere && !MoverIsEmptyFolder(strDest)) {
        SetStatus(E_SPACEEXPAND_DEST_TAKEN, MoverIsFolder(strDest) ? 1 : 0, &strDest);
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_DEST_TAKEN, "CheckAndCreateFolderPath(wcsDestPath)");
        return finish(E_SPACEEXPAND_DEST_TAKEN);
    }

    MoverStep(ZX_LOC, 1);
    EnablePrivileges();
    Report(10);

    MoverStep(ZX_LOC, 2);
    std::wstring strTemp;
    // Renaming before copying shows that nothing holds the folder, and keeps programs from
    // changing files through the usual path while they are copied.
    if (!TempName(strCurrent, &strTemp, nullptr) || !RenameAside(strOrig, strCurrent, strTemp, true)) {
        SetStatus(E_SPACEEXPAND_RENAME, 0, &strCurrent);
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_RENAME, "RenameAside(pTasks->brwcsCurrentPath, wszSrcTmpPath)");
        return finish(E_SPACEEXPAND_RENAME);
    }

    Report(20);
    MoverStep(ZX_LOC, 3);
    // CopyReport relies on these four values, which Start does not set. They spread the copy over
    // 20 to 79 percent.
    m_nProgressBase = 20;
    m_nProgressSpan = 60;
    m_nBytesAtLastTick = 0;
    m_nLastTick = PlatGetTickCount();
    std::vector<std::wstring> vecMade;
    uint32_t nResult = CheckAndCreateFolderPath(strDest, &vecMade);
    if (nResult == E_SUCCESS) {
        nResult = CopySrcFilesToDes(strTemp, strDest);
        if (nResult != E_SUCCESS)
            MoverLogCheck(ZX_LOC, nResult, "CopySrcFilesToDes(wszSrcTmpPath, (WCHAR*)wcsDestPath)");
    }
    if (nResult != E_SUCCESS) {
        // The original path has not been touched yet, hence false for bOrigMade.
        const uint32_t nBack = RollBackMove(strTemp, strDest, !bDestThere, vecMade, false);
        return finish(nBack != E_SUCCESS ? nBack : nResult);
    }

    Report(80);
    MoverStep(ZX_LOC, 4);
    // Taken before the folder is made, so that a roll-back removes it only if this move created
    // it.
    const bool bOrigThere = MoverExists(strOrig);
    // Parents made here join those of the destination in vecMade, so one roll-back removes both.
    CheckAndCreateFolderPath(strOrig, &vecMade);
    const std::wstring strTarget = REPARSE_NT_PREFIX + strDest;
    if (GetObjectNmp()->CreateMountPoint(strOrig.c_str(), strTarget.c_str()) != E_SUCCESS) {
        SetStatus(E_SPACEEXPAND_JUNCTION, 0, &strOrig);
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_JUNCTION, "uResult == E_SUCCESS");
        const uint32_t nBack = RollBackMove(strTemp, strDest, !bDestThere, vecMade, !bOrigThere);
        return finish(nBack != E_SUCCESS ? nBack : E_SPACEEXPAND_JUNCTION);
    }

    Report(85);
    MoverStep(ZX_LOC, 5);
    // No roll-back from here on: the junction already leads to a full copy, and the renamed folder
    // may be partly deleted.
    if (DeleteSrcFiles(strTemp) != E_SUCCESS) {
        SetStatus(E_SPACEEXPAND_TEMP_LEFT, 0, &strTemp);
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_TEMP_LEFT, "DeleteSrcFiles(wszSrcTmpPath) == E_SUCCESS");
        return finish(E_SPACEEXPAND_TEMP_LEFT);
    }
    pTask->nState = 1;
    pTask->llExecTime = static_cast<int64_t>(std::time(nullptr));
    Report(99);
    return finish(E_SUCCESS);
}

// Undoes what Restore did up to nStage. It runs after every restore, also a good one; stages 1 and
// 7 fall to the default and change nothing, since there is nothing to undo or the swap is
// complete.
uint32_t CAppRemoval::RollBackRestore(int nStage, const std::wstring& strCopy, const std::wstring& strTemp)
{
    const std::wstring strCurrent = m_pTask->brwcsCurrentPath;
    const std::wstring strOrig = m_pTask->brwcsOrignPath;
    IPlatJunctions* pLinks = PlatGetJunctions();
    bool bFailed = false;
    switch (nStage) {
    case 2:
        // The rename aside failed or no name was found, so there is only something to put back if
        // the temporary folder exists.
        bFailed = MoverExists(strTemp) && !pLinks->RenameFolder(strTemp, strCurrent, false);
        break;
    case 4:
    case 5:
        // The junction is still in place at these stages, so dropping the copy and renaming the
        // folder back brings back the state before.
        DeleteSrcFiles(strCopy);
        bFailed = !pLinks->RenameFolder(strTemp, strCurrent, false);
        break;
    case 6: {
        // The junction is already gone here, so it is made again after the rename. The copy is
        // deleted only once that worked; otherwise it stays, as the files might not be reachable
        // through the original path.
        pLinks->RenameFolder(strTemp, strCurrent, false);
        CheckAndCreateFolderPath(strOrig, nullptr);
        const std::wstring strTarget = REPARSE_NT_PREFIX + strCurrent;
        if (GetObjectNmp()->CreateMountPoint(strOrig.c_str(), strTarget.c_str()) == E_SUCCESS)
            DeleteSrcFiles(strCopy);
        else
            bFailed = true;
        break;
    }
    default:
        break;
    }
    if (!bFailed)
        return E_SUCCESS;
    MoverLogCheck(ZX_LOC, E_SPACEEXPAND_ROLLBACK, "RollBackRestore(nStage, pTasks, wszDesTmpPath, wszSrcTmpPath)");
    SetStatus(E_SPACEEXPAND_ROLLBACK, 1, nullptr);
    return E_SPACEEXPAND_ROLLBACK;
}

// Copies the files to a new folder beside the original path, then swaps it in for the junction.
// The long copy is thus over before the junction goes, and the original path is missing only for
// the time of a rename.
uint32_t CAppRemoval::Restore(TaskRecord* pTask, int64_t llReserved)
{
    Start(pTask, llReserved);
    const std::wstring strOrig = pTask->brwcsOrignPath;
    const std::wstring strCurrent = pTask->brwcsCurrentPath;
    GetObjectLog()->Write("Restore:");
    GetObjectLog()->Write("App Name: %s", MoverLogText(pTask->brwcsAppName).c_str());
    GetObjectLog()->Write("Current Path: %s", MoverLogText(strCurrent).c_str());
    GetObjectLog()->Write("Orign Path: %s", MoverLogText(strOrig).c_str());
    auto finish = [&](uint32_t nResult) {
        Report(100);
        return nResult;
    };
    if (strCurrent.size() <= 3 || strOrig.size() <= 3) {
        const std::wstring& strShort = strCurrent.size() <= 3 ? strCurrent : strOrig;
        SetStatus(E_SPACEEXPAND_INVALID_PATH, 1, &strShort);
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_INVALID_PATH, "wcslen((WCHAR*)pTasks->brwcsCurrentPath) > 3");
        return finish(E_SPACEEXPAND_INVALID_PATH);
    }

    // Declared outside the steps because the roll-back needs both names.
    std::wstring strTemp, strCopy;
    // Gives the stage reached and the result; the stage picks the case in RollBackRestore, so a
    // changed return here needs a look there.
    auto body = [&]() -> std::pair<int, uint32_t> {
        MoverStep(ZX_LOC, 1);
        if (!MoverExists(strCurrent)) {
            SetStatus(E_SPACEEXPAND_SRC_NOT_EXIT, 1, &strCurrent);
            MoverLogCheck(ZX_LOC, E_SPACEEXPAND_SRC_NOT_EXIT,
                     "GetFileAttributes((WCHAR*)pTasks->brwcsCurrentPath) != INVALID_FILE_ATTRIBUTES");
            return {1, E_SPACEEXPAND_SRC_NOT_EXIT};
        }
        if (!MoverExists(strOrig)) {
            SetStatus(E_SPACEEXPAND_SRC_NOT_EXIT, 0, &strOrig);
            MoverLogCheck(ZX_LOC, E_SPACEEXPAND_SRC_NOT_EXIT,
                     "GetFileAttributes((WCHAR*)pTasks->brwcsOrignPath) != INVALID_FILE_ATTRIBUTES");
            return {1, E_SPACEEXPAND_SRC_NOT_EXIT};
        }
        EnablePrivileges();
        Report(10);

        MoverStep(ZX_LOC, 2);
        int nNumber = 0;
        if (!TempName(strCurrent, &strTemp, &nNumber) || !RenameAside(strOrig, strCurrent, strTemp, false)) {
            SetStatus(E_SPACEEXPAND_RENAME, 0, &strCurrent);
            MoverLogCheck(ZX_LOC, E_SPACEEXPAND_RENAME, "RenameAside(pTasks->brwcsCurrentPath, wszSrcTmpPath)");
            return {2, E_SPACEEXPAND_RENAME};
        }

        Report(20);
        MoverStep(ZX_LOC, 3);
        // The copy's own name, free like the temporary one, so that a
        // roll-back deletes nothing but the copy.
        strCopy.clear();
        // Starting above the temporary name's number keeps the two names apart even if both paths
        // were equal. With "D:\Games\App" renamed to "D:\Games\App_0", the search for "C:\App"
        // begins at "C:\App_1".
        for (int n = nNumber + 1; n < nNumber + 1 + kTempNameLimit && strCopy.empty(); ++n) {
            DWORD dw = 0;
            if (!MoverAttributes(MoverNumbered(strOrig, n), &dw) && PlatGetLastError() == PLAT_ERR_FILE_NOT_FOUND)
                strCopy = MoverNumbered(strOrig, n);
        }
        if (strCopy.empty()) {
            SetStatus(E_SPACEEXPAND_CREATE_FOLDER, 0, &strOrig);
            return {4, E_SPACEEXPAND_CREATE_FOLDER};
        }
        // Without the copy's folder nothing could be copied; the status
        // names it rather than the first sub-folder.
        const uint32_t nMade = CheckAndCreateFolderPath(strCopy, nullptr);
        if (nMade != E_SUCCESS)
            return {4, nMade};

        MoverStep(ZX_LOC, 4);
        m_nProgressBase = 20;
        m_nProgressSpan = 60;
        m_nBytesAtLastTick = 0;
        m_nLastTick = PlatGetTickCount();
        const uint32_t nCopy = CopySrcFilesToDes(strTemp, strCopy);
        if (nCopy != E_SUCCESS) {
            MoverLogCheck(ZX_LOC, nCopy, "CopySrcFilesToDes(wszDesTmpPath, wszSrcTmpPath, FALSE)");
            return {4, nCopy};
        }

        Report(80);
        MoverStep(ZX_LOC, 5);
        if (GetObjectNmp()->DeleteMountPoint(strOrig.c_str()) != E_SUCCESS) {
            SetStatus(E_SPACEEXPAND_OCCUPIED, 0, &strOrig);
            MoverLogCheck(ZX_LOC, E_SPACEEXPAND_OCCUPIED, "uResult == E_SUCCESS");
            return {5, E_SPACEEXPAND_OCCUPIED};
        }
        PlatGetVolFiles()->RemoveFolder(strOrig);

        MoverStep(ZX_LOC, 6);
        // Only an empty folder at the original path is cleared for the
        // copy: whatever else took the name there is not ours to delete.
        bool bRenamed = false;
        for (int nTry = 0; nTry < 3 && !bRenamed; ++nTry) {
            bRenamed = PlatGetJunctions()->RenameFolder(strCopy, strOrig, true);
            // Removing is right only while the copy still has its own name. If that is gone, the
            // folder at the original path is the restored copy itself.
            if (!bRenamed && MoverExists(strCopy))
                PlatGetVolFiles()->RemoveFolder(strOrig);
        }
        if (!bRenamed && MoverExists(strCopy) && MoverExists(strOrig)) {
            // Something took the original path while the junction was gone:
            // it is someone's, so it goes aside under a free name and the
            // name is reported, never deleted.
            std::wstring strAside;
            int nAside = 0;
            if (TempName(strOrig, &strAside, &nAside) && PlatGetJunctions()->RenameFolder(strOrig, strAside, false)) {
                m_strSetAside = strAside;
                GetObjectLog()->Write("Set aside: %s", MoverLogText(strAside).c_str());
                bRenamed = PlatGetJunctions()->RenameFolder(strCopy, strOrig, false);
            }
        }
        // A rename that reported failure still counts as done when the copy's name is gone and the
        // original path exists.
        if (!bRenamed && !(!MoverExists(strCopy) && MoverExists(strOrig))) {
            SetStatus(E_SPACEEXPAND_RENAME, 1, &strOrig);
            MoverLogCheck(ZX_LOC, E_SPACEEXPAND_RENAME, "RemoveDirectory((WCHAR*)pTasks->brwcsOrignPath)");
            return {6, E_SPACEEXPAND_RENAME};
        }

        Report(90);
        MoverStep(ZX_LOC, 7);
        // The application is back at its original path, so a temporary folder that cannot be
        // cleared is reported under stage 7 and not rolled back.
        if (DeleteSrcFiles(strTemp) != E_SUCCESS) {
            SetStatus(E_SPACEEXPAND_TEMP_LEFT, 0, &strTemp);
            MoverLogCheck(ZX_LOC, E_SPACEEXPAND_TEMP_LEFT, "DeleteSrcFiles(wszSrcTmpPath) == E_SUCCESS");
            return {7, E_SPACEEXPAND_TEMP_LEFT};
        }
        Report(99);
        return {7, E_SUCCESS};
    };
    const auto [nStage, nResult] = body();
    const uint32_t nBack = RollBackRestore(nStage, strCopy, strTemp);
    return finish(nBack != E_SUCCESS ? nBack : nResult);
}

// Makes the junction again without moving any files. It does not call Start, so no progress is
// reported and the answer is the return value alone.
uint32_t CAppRemoval::Repair(const TaskRecord* pTask)
{
    const std::wstring strOrig = pTask->brwcsOrignPath;
    const std::wstring strCurrent = pTask->brwcsCurrentPath;
    GetObjectLog()->Write("Repair:");
    GetObjectLog()->Write("App Name: %s", MoverLogText(pTask->brwcsAppName).c_str());
    GetObjectLog()->Write("Orign Path: %s", MoverLogText(strOrig).c_str());
    GetObjectLog()->Write("Current Path: %s", MoverLogText(strCurrent).c_str());
    if (strOrig.size() <= 3)
        return E_SPACEEXPAND_INVALID_PATH;
    // The target must be a real folder; a missing one or a link is refused before the original
    // path is touched.
    if (!MoverIsFolder(strCurrent)) {
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_SRC_NOT_EXIT,
                 "GetFileAttributes((WCHAR*)pTasks->brwcsCurrentPath) != INVALID_FILE_ATTRIBUTES");
        return E_SPACEEXPAND_SRC_NOT_EXIT;
    }
    EnablePrivileges();
    // A repair leaves the status block of the last move or restore alone.
    const AppRemovalStatus saved = m_status;
    // CheckAndCreateFolderPath may write the status block on the way, which is why the saved one
    // is put back afterwards.
    const uint32_t nResult = RepairJunction(strOrig, strCurrent);
    m_status = saved;
    return nResult;
}

uint32_t CAppRemoval::RepairJunction(const std::wstring& strOrig, const std::wstring& strCurrent)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    if (MoverExists(strOrig)) {
        // The mount point goes first, because the emptiness test below refuses links. If it could
        // not be taken off, that test fails and the path is reported as occupied; so is a folder
        // with files in it.
        if (PlatGetJunctions()->IsJunction(strOrig))
            GetObjectNmp()->DeleteMountPoint(strOrig.c_str());
        if (!MoverIsEmptyFolder(strOrig) || !pFiles->RemoveFolder(strOrig)) {
            MoverLogCheck(ZX_LOC, E_SPACEEXPAND_OCCUPIED, "RemoveDirectory((WCHAR*)pTasks->brwcsOrignPath)");
            return E_SPACEEXPAND_OCCUPIED;
        }
    }
    std::vector<std::wstring> vecMade;
    CheckAndCreateFolderPath(strOrig, &vecMade);
    const std::wstring strTarget = REPARSE_NT_PREFIX + strCurrent;
    if (GetObjectNmp()->CreateMountPoint(strOrig.c_str(), strTarget.c_str()) != E_SUCCESS) {
        MoverLogCheck(ZX_LOC, E_SPACEEXPAND_JUNCTION,
                 "pNmp->CreateMountPoint((WCHAR*)task->brwcsOrignPath, (WCHAR*)task->brwcsCurrentPath) == E_SUCCESS");
        // Only folders made by this call are removed, the innermost first.
        for (auto it = vecMade.rbegin(); it != vecMade.rend(); ++it)
            pFiles->RemoveFolder(*it);
        return E_SPACEEXPAND_JUNCTION;
    }
    return E_SUCCESS;
}
