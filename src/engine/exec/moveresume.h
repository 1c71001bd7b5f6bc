// Where an overlapping move keeps its journal, and the next start's step that
// carries a move a cut stopped to its end (engine/io/movejnl.h).
//
// The journal of disk N lies beside the disk's image in image mode
// ("<image>.movejnl"), otherwise in the folder the program names at start
// ("move.jnl"). Beside it, the plan says what the table is to say once the
// data is at its new place. The executor removes both after it wrote the
// table; a journal still there at the next start is a move that did not end.
#pragma once

#include <cstdint>
#include <string>

class IProgress;
struct MoveTablePlan;

// The folder for journals of disks that are not images; empty: such moves
// run without a journal.
void SetMoveJournalFolder(const std::wstring& strFolder);
// The journal path for a move on disk nDisk; empty when there is no place.
std::wstring MoveJournalPath(uint32_t nDisk);
// Writes the plan for a move about to start; the journal path to hand the
// mover, or empty (no journal: the plan could not be written, or no place).
// *pPending becomes true, and nothing is written, when the journal of a move
// that did not end is still there: that move must be finished first.
std::wstring BeginMoveJournal(const MoveTablePlan& plan, bool* pPending);
// Whether the journal of a move on disk nDisk that did not end is there (the
// executors then refuse to start: that move is finished first). Logged.
bool MoveJournalPending(uint32_t nDisk);
// The move's table is written: its journal and plan go.
void EndMoveJournal(uint32_t nDisk);
// Writes the table entry of the plan's middle step (bMid) or its last: the
// partition at the plan's old, middle or new start takes that place and
// size. False with the code on the progress object.
bool WriteMoveStepEntry(const MoveTablePlan& plan, bool bMid, IProgress* pProgress);
// The second step of a record of two whose table names its middle entry:
// run on its own (with its own plan and journal), from the middle entry to
// exactly the place and size the plan gives, then that entry is written and
// the journal goes. 1 or 0 (the code on the progress object).
int RunSecondMoveStep(const MoveTablePlan& plan, IProgress& progress);
// A record whose table names its new place, found at a start: when it moved
// the running Windows' partition, its boot store and letter C: follow now
// (what the executor does after the table; a cut may have come between).
void FollowSystemMoveAfterCut(const MoveTablePlan& plan, IProgress& progress);

// At start, before the layout is read: for every journal left by a move that
// did not end, finishes the move and writes the table entry of its plan,
// then removes the journal. 1 when nothing was left or every move was
// finished; 0 when one could not be (the journal stays, the reason is on the
// progress object and in the log).
int ResumeInterruptedMoves(IProgress* pProgress);

// The program's start: names the journal folder (the program's own), gives
// back the changes of FAT and NTFS volumes' files a cut left on image disks
// (SettleFatFileLogs, SettleNtfsFileLogs), and finishes the moves a cut left, with a progress
// object of its own; the result as ResumeInterruptedMoves, logged.
int ResumeMovesAtStart(const std::wstring& strFolder);
