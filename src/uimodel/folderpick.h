// The folder road's rules: which picked folders may be moved, how a new
// folder joins the list, and where a folder goes on the destination.
// Paths are DOS paths compared without regard to case or to a trailing
// backslash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/volfiles.h"
#include "services/appmove/apptask.h"

// What must never be moved, besides the built-in folders every drive letter
// has (Windows and all below it, Program Files, ProgramData, Users, every
// profile root and its AppData folders, the system's own roots): the
// system's known folders (wherever they lie) and the program's own file.
struct FolderGuard {
    std::vector<std::wstring> vecKnown;
    std::wstring strProgramFile;
};

// A known folder, an ancestor of one, a profile root or its AppData, or
// anything in the Windows folder.
bool IsProtectedFolder(const std::wstring& strPath, const FolderGuard& guard);

// What the picker learnt of a folder before it is taken.
struct FolderPickFacts {
    std::wstring strPath;
    bool bNetworkDrive = false;    // its drive is a network drive
    std::wstring strFileSystem;    // of its volume; empty when unreadable
    bool bAttributesRead = false;
    DWORD dwAttributes = 0;
    bool bJunction = false;
};

// The warning key for a refused folder, "" for one not taken without a
// word (an empty text, a folder whose attributes cannot be read), or null
// when it may be taken.
const wchar_t* FolderPickRefusal(const FolderPickFacts& facts, const FolderGuard& guard);

// A picked folder against the listed ones: the same folder or one inside a
// listed one is ignored; one that holds listed folders takes the place of
// the first of them, and the others it holds leave the list (their indexes
// before the call, ascending, in *pDropped): moving the outer folder takes
// them along, and a second move from inside a moved folder would find it
// gone. Anything else is appended.
enum FolderAddResult { FolderAdd_Appended, FolderAdd_Ignored, FolderAdd_Replaced };
FolderAddResult AddListedFolder(std::vector<std::wstring>* pFolders, const std::wstring& strPath,
                                size_t* pIndex, std::vector<size_t>* pDropped = nullptr);

// The migration folder of a drive ("D:" -> "D:\kvzx_migra\").
std::wstring MigrationFolder(const std::wstring& strDrive);

// Where an item goes: strDestination from the job, strPath the item's
// current path. Folders keep their whole path below the destination (the
// drive letter without its colon); applications keep their path below
// the root.
std::wstring FolderMoveTarget(const std::wstring& strDestination, bool bToMigrationFolder, bool bFolders,
                              const std::wstring& strPath);

// The tasks of the listed folders (name = the last path component); each
// is keyed by its own path, so folders of one name stay apart.
std::vector<TaskRecord> FolderTasks(const std::vector<std::wstring>& vecFolders,
                                    const std::vector<int64_t>& vecSizesKiB);
