// Ordinary files beside the program (log, language and configuration files),
// opened by wide path on every platform.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// fopen with a wide path; the mode is fopen's ("rb", "r+b", "w+b"...).
// Other processes may read and write the file meanwhile. Null on failure.
FILE* PlatFileOpen(const std::wstring& strPath, const char* pszMode);
// The same for a log: what only records what happened, which no later run
// reads back (the cut harness of the linux build does not count its writes).
FILE* PlatLogFileOpen(const std::wstring& strPath, const char* pszMode);
// Creates a new log for reading and writing, shared for reading and writing;
// a file of that name is never opened or replaced: then null with *pbTaken
// set, which tells two runs that reached for one number apart. Null with
// *pbTaken clear on any other failure.
FILE* PlatLogFileCreateNew(const std::wstring& strPath, bool* pbTaken);
// Nonzero when a file of that name is in a log folder (one question to the
// system, nothing opened).
int PlatLogFileExists(const std::wstring& strPath);
// Gives a log's small companion file these bytes in place: made when
// missing, written from its start, cut behind them when it was longer. No
// name changes, so no folder entry is written; a reader may meet a mix of
// old and new bytes (a cut, another run writing), so the file must hold what
// its reader checks and can find again from the folder. Nonzero on success.
int PlatRewriteLogCompanion(const std::wstring& strPath, const std::string& strBytes);
// Hands each name (without folder, not ended by a NUL) of the files in a log
// folder to pfnName, in no order, in one listing, until pfnName returns
// false; zero when the folder cannot be read.
int PlatListLogFolder(const std::wstring& strFolder, bool (*pfnName)(const wchar_t*, size_t, void*), void* pContext);
// Removes an old log; as for PlatLogFileOpen, the cut harness does not count
// it. Nonzero when the file is gone afterwards.
int PlatDeleteLogFile(const std::wstring& strPath);
// The calling thread yields the processor to the program's other threads:
// for tidying that no one waits on.
void PlatSetThreadBackground();
// Nonzero when a file or folder of that name exists.
int PlatPathExists(const std::wstring& strPath);
// Creates one folder; nonzero when it exists afterwards.
int PlatCreateFolder(const std::wstring& strPath);
// Creates one new folder that only administrators and the system can open
// (Windows), or only its owner (elsewhere). An empty folder or a file of
// that name is removed first; a folder that still holds files is not, and
// the call fails. Nonzero on success.
int PlatCreatePrivateFolder(const std::wstring& strPath);
// Makes a folder ready for data the program keeps across runs and shares
// between its users: created when missing with an access list that lets
// administrators and the system do everything and users read (Windows; on
// an existing folder that list replaces the one it had), or mode 0755
// elsewhere. An existing folder that is a link (a junction, a symbolic link)
// or not a folder, or whose owner is not the administrators, the system or
// the account running the program, is refused and left as it is.
// 1 ready, 0 failure, -1 refused.
int PlatPrepareSharedFolder(const std::wstring& strPath);
// Copies a file; with bFailIfExists an existing target is kept and the copy
// fails. Nonzero on success.
int PlatCopyFile(const std::wstring& strFrom, const std::wstring& strTo, bool bFailIfExists);
// Renames a file; an existing target is kept and the rename fails.
// Nonzero on success.
int PlatMoveFile(const std::wstring& strFrom, const std::wstring& strTo);
// Renames a file over another as one step: an existing target is replaced,
// so the name holds the old file or the new one, never neither; the rename
// is on the disk when this returns. Nonzero on success.
int PlatRenameOver(const std::wstring& strFrom, const std::wstring& strTo);
// Deletes a file; nonzero when it is gone afterwards.
int PlatDeleteFile(const std::wstring& strPath);
// Gives a file new contents as one step: they are written to a new file of a
// unique name beside it, flushed to the disk, given the old file's
// attributes (Windows: read-only, hidden, system; elsewhere the mode bits)
// and renamed over it. A failure leaves the old file whole and removes the
// new one. Nonzero on success.
int PlatReplaceFileContent(const std::wstring& strPath, const std::string& strBytes);
// Removes what cut replacements of the file left beside it: the new files
// of unique names that never took its name. Those of a process that still
// runs (its replacement may be under way) stay. For a start of the program,
// before it replaces files itself. Nonzero when none of the others is left.
int PlatRemoveStrayReplacements(const std::wstring& strPath);
// Marks a file hidden (bHidden) or normal. Windows only; elsewhere files
// carry no such mark and this only checks that the file exists. Nonzero on success.
int PlatSetFileHidden(const std::wstring& strPath, bool bHidden);
