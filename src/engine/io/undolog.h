// The undo log of an engine step that rewrites a volume where it lies (the
// NTFS resizer): while the log is kept, the old bytes of every sector the
// step writes for the first time are appended to a file beside the step's
// journal and flushed before the sector is written. A cut at any write is
// then undone by writing those bytes back, the last kept first, so that a
// sector written twice gets the bytes it had before the step: the old
// volume, whole. Sectors the old volume does not read (clusters its bitmap
// holds free, which is where a step puts the data it moves) are not kept.
//
// A record of the file: "ZXUL", u32 sector count, u64 first sector (of the
// disk), the sectors' old bytes, u32 CRC-32 of all that. A record torn by
// the cut fails its check and ends the log: its write had not begun.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win.h"

// The log's file beside a step's journal.
inline std::wstring UndoLogPath(const std::wstring& strJournal)
{
    return strJournal + L".undo";
}

// Starts keeping the old bytes of the sectors [nFirst, nEnd) of disk nDisk in
// a new, empty file at strPath. pFree, when given, names the sectors (of the
// disk) the old volume does not read. False when the file cannot be made:
// the step must not begin. Logs of other paths may be kept meanwhile (each
// keeps what lies in its own sectors).
bool BeginUndoLog(const std::wstring& strPath, uint32_t nDisk, int64_t nFirst, int64_t nEnd,
                  std::function<bool(int64_t nSector)> pFree);
// Stops keeping in the log of strPath; the file stays until its owner
// removes it.
void EndUndoLog(const std::wstring& strPath);

// Whether a log is kept now (a cheap test for the sector layer).
bool UndoLogUp();
// Called by the sector layer before each write through a handle of disk
// nDisk: keeps the old bytes of what it overwrites first, in one flush of
// each log. pNew (or null) holds the bytes the write puts there: sectors that
// already hold them need no keeping. False when they could not be kept: the
// write must not be made. *pUnchanged (when given): every sector of the write
// was read now and already holds its bytes, so the write need not be made.
bool UndoLogBeforeWrite(HANDLE hDisk, uint32_t nDisk, int64_t nSector, int32_t nCount, const void* pNew,
                        const std::function<bool(void* pBuf, int64_t nSector, int32_t nCount)>& read,
                        bool* pUnchanged = nullptr);
// The same for several writes about to be made, kept ahead in one go: one
// flush of each log for all of them instead of one per write. The writes
// themselves then find their sectors kept.
bool UndoLogBeforeWrites(HANDLE hDisk, uint32_t nDisk, const std::vector<std::pair<int64_t, int32_t>>& vecRuns,
                         const std::function<bool(void* pBuf, int64_t nSector, int32_t nCount)>& read);

// Writes the kept bytes back to disk nDisk, the last record first. A missing
// or empty file has nothing to undo. False when a record cannot be written.
bool ReplayUndoLog(const std::wstring& strPath, uint32_t nDisk);

// The logs a file-system engine keeps beside a disk's image for the changes
// of its volumes' files ("<image>.<kind><start>.undo", kind "fat" or
// "ntfs"): the start sectors of those that are there now.
std::vector<int64_t> UndoLogStartsBeside(const std::wstring& strImage, const std::wstring& strKind);

// The names in the folders of several images, each folder listed once.
class UndoLogFolders {
public:
    // Whether a log of either kind may lie beside the image: a name that
    // begins with the image's and ends in ".undo", or a folder that cannot
    // be listed (the full look then decides).
    bool AnyBeside(const std::wstring& strImage);

private:
    struct Folder {
        bool bListed = false;
        std::vector<std::wstring> vecNames;
    };
    std::vector<std::pair<std::wstring, Folder>> m_vecFolders;
};

// ---- the steps that keep such a log (journal kind kMoveJournalUndo) ----
// A step of kind kMoveJournalUndo on disk nDisk at nStart begins: a stale
// undo log goes, then the journal is made. False when it cannot be written:
// the step must not begin.
bool BeginUndoStep(const std::wstring& strJournal, uint32_t nDisk, int64_t nStart);
// The step ended: done, the journal says so (its table entry is still to be
// written); failed, the undo log is written back and the journal goes, so
// the volume is the old one again. The result: bDone, unless saying so or
// writing back failed.
bool EndUndoStep(const std::wstring& strJournal, bool bDone);
// Carries on a cut step of kind kMoveJournalUndo: 1 it was done, 2 the undo
// log was written back (the old volume is whole), 0 that failed.
int ResumeUndoStep(const std::wstring& strJournal);
