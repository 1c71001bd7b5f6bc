// The journal of a move inside one disk whose old and new places overlap.
// Such a move overwrites the old volume as it goes, so a cut (power lost) in
// its middle leaves a volume that is whole at neither place. The journal is a
// small file beside the program that names the move and the piece it is at,
// and a move that keeps to these rules can always be carried to its end from
// it, on the next start:
//  - the pieces are copied in a fixed order, in the direction that never
//    overwrites a sector before it was read, and no piece is longer than the
//    distance of the move, so a piece never overwrites its own source;
//  - before piece j is written, every earlier piece is flushed to the disk
//    and then the journal says "piece j is next", flushed too. Piece j and
//    the pieces after it that span no more than the distance together go
//    on under that one step: none of them overwrites a source of another.
// After a cut the pieces before j are whole at the new place, and piece j and
// every piece after it are whole at the old place (their sources are only
// overwritten by pieces after them): copying again from piece j on finishes
// the move. The journal has a head, written once before the first write to
// the disk, and two progress slots written in turn, each with a sequence
// number and a checksum: a slot torn by the cut is passed over and the other
// one holds, which names a piece whose source is still whole. An engine that
// changes what its journal says midway (a new closing step) hands it over
// to a new head in the same file with one slot write (Supersede), so a cut
// leaves the old journal or the new one, whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win.h"

// A run of sectors, counted from the volume's first sector.
struct MovePiece {
    int64_t nSector;
    int64_t nCount;
};

// Who wrote a journal: the engine that can carry it on.
enum MoveJournalKind : uint32_t {
    kMoveJournalNtfs = 1,   // the NTFS used-cluster mover
    kMoveJournalFat = 2,    // the FAT sector mover
    kMoveJournalSectors = 3,   // the sector-by-sector mover
    kMoveJournalFatResize = 4, // the FAT resizer in place and the FAT32 quick move (the new layout in the tail)
    // A step that rewrites a volume where it lies and keeps an undo log
    // beside the journal (engine/io/undolog.h): its one piece is "the step is
    // done"; before that a cut is undone by writing the log back.
    kMoveJournalUndo = 5,
};

// The most an engine's closing data (MoveJournalHead::tail) may hold.
constexpr uint64_t kMoveJournalTailBytes = uint64_t{1} << 28;

struct MoveJournalHead {
    uint32_t nKind = 0;
    uint32_t nDiskIndex = 0;
    uint32_t nBytesPerSector = 0;
    uint32_t nDiskId = 0;        // checksum of the disk's first sector when the move began
    int64_t nOldStart = 0;       // absolute sectors
    int64_t nNewStart = 0;
    std::vector<uint8_t> tail;   // the engine's own closing data (what it writes after the pieces)
    std::vector<MovePiece> pieces;
};

// A head of the given engine for a move of disk nDisk from nOldStart to nNewStart.
MoveJournalHead NewMoveJournalHead(uint32_t nKind, uint32_t nDisk, uint32_t nBytesPerSector, int64_t nOldStart,
                                   int64_t nNewStart);

class CMoveJournal {
public:
    CMoveJournal() = default;
    ~CMoveJournal();
    CMoveJournal(const CMoveJournal&) = delete;
    CMoveJournal& operator=(const CMoveJournal&) = delete;

    // Creates the file (replacing an old one) with the head and "piece 0 is
    // next", flushed. False when it cannot be written: the move must not start.
    // It is written under another name (strPath + ".new") and renamed: a cut
    // leaves the file that was there before, or none.
    bool Create(const std::wstring& strPath, const MoveJournalHead& head);
    // Replaces the journal at strPath by one with a new head and "piece 0 is
    // next": the new head is written beside the live one, flushed, and one
    // progress slot of the live one then names it. False when it cannot be
    // written; the journal that was there holds (unless the cut came after
    // the handing-over slot was whole, which the next Open shows).
    bool Supersede(const std::wstring& strPath, const MoveJournalHead& head);
    // Reads a journal: false when there is none or its head is damaged (a cut
    // before the head was whole: the move had not written to the disk yet).
    bool Open(const std::wstring& strPath);
    // Flushes hDisk (every piece before nNext is on it), then records that
    // piece nNext is next; nNext == the piece count: every piece is copied.
    bool Advance(HANDLE hDisk, uint64_t nNext);
    void Close();

    const MoveJournalHead& Head() const { return m_Head; }
    uint64_t Next() const { return m_nNext; }

    // Deletes the journal once the move is complete, the table included.
    static bool Remove(const std::wstring& strPath);
    // Whether a journal file is there.
    static bool Exists(const std::wstring& strPath);

private:
    bool WriteAt(int64_t nOffset, const uint8_t* p, size_t n);
    // The head's bytes at nBase and its two slots after it (the first one
    // "piece 0 is next", the second empty), flushed.
    bool WriteGeneration(int64_t nBase, const std::vector<uint8_t>& b);
    // The whole head at nBase and where its slots are; false when it is not whole.
    bool ReadHead(int64_t nBase, MoveJournalHead* pHead, int64_t* pSlots);
    bool ReadAt(int64_t nOffset, uint8_t* p, size_t n);

    HANDLE m_h = INVALID_HANDLE_VALUE;
    MoveJournalHead m_Head;
    uint64_t m_nNext = 0;
    uint64_t m_nSeq = 0;
    int64_t m_nSlots = 0;   // offset of the first progress slot
};

// What the partition table is to say once the record is done: the entry
// that starts at nOldStart on the disk starts at nNewStart. Written by the
// caller beside the journal (strJournal + ".plan", in one replacement) before
// the record's first step, and removed with the journal once the table names
// the new place.
//
// A record of two engine steps (a move that also grows: the move, then the
// grow at the new place; one that also shrinks: the shrink in place, then the
// move) passes through a middle entry: when the first step is done the table
// names the volume where and as large as it is then, the first step's journal
// goes and the second step's begins. The plan stays all along, so a start
// that finds it knows from the table alone what is left: nothing (the old
// entry: the record never took effect, or the new one: only the removal was
// missing), or the second step (the middle entry).
struct MoveTablePlan {
    uint32_t nDiskIndex = 0;
    int64_t nOldStart = 0;
    int64_t nNewStart = 0;
    int64_t nTotalSectors = 0;       // the volume's sectors
    int64_t nEntrySectors = 0;       // the entry's sectors
    int64_t nRelativeSector = 0;     // the entry's relative sector (a logical one's, in its EBR)
    int32_t bPrimary = -1;           // the entry becomes primary (1) or logical (0); -1: as it is
    int64_t nOldEntrySectors = 0;    // the entry's sectors before the record (0: not known)
    // The middle entry of a record of two steps.
    bool bMid = false;
    bool bResizeFirst = false;       // the first step resizes in place (at nOldStart), the second moves
    int64_t nMidStart = 0;
    int64_t nMidSectors = 0;         // the volume's sectors
    int64_t nMidEntrySectors = 0;
    int64_t nMidRelativeSector = 0;
    // A split also lays a new partition behind the moved one: its place,
    // file system and label, laid again when a cut stopped the split.
    bool bSplit = false;
    int64_t nSplitStart = 0;
    int64_t nSplitSectors = 0;       // the new volume's sectors
    int64_t nSplitEntrySectors = 0;
    int64_t nSplitRelativeSector = 0;
    int32_t nSplitFileSystem = 0;
    int32_t bSplitPrimary = 1;
    uint32_t nSplitClusterSectors = 0;
    std::wstring strSplitLabel;      // at most 63 characters
};
bool WriteMoveTablePlan(const std::wstring& strJournal, const MoveTablePlan& plan);
bool ReadMoveTablePlan(const std::wstring& strJournal, MoveTablePlan* pPlan);
// Removes the journal and its plan (and a new journal a cut left unrenamed);
// true when the journal and the plan are gone.
bool RemoveMoveJournal(const std::wstring& strJournal);
// Removes the journal of one step (and a new one a cut left unrenamed); the
// plan stays. True when the journal is gone.
bool RemoveStepJournal(const std::wstring& strJournal);

// Checksum of a disk's first sector, which a data move never writes: the
// journal's way to know the disk again under its number.
bool MoveJournalDiskId(HANDLE hDisk, uint32_t nBytesPerSector, uint32_t* pId);

// Where the run of pieces that begins at piece nFrom ends (one past its last
// piece): the pieces after nFrom join it while the sectors they span
// together, from the lowest to the highest, are no more than the move's
// distance. Such a run can be copied with one journal step before it: its
// writes land beyond every source in it (and, as for one piece, beyond the
// sources of the pieces after it), so after a cut it is copied again whole.
// That is the only bound a cut needs; every further step would be one more
// flush of the disk. A move by almost the volume's size takes two runs: the
// pieces that land beyond the old volume, then those that land in its end.
uint64_t MovePieceRunEnd(const MoveJournalHead& head, uint64_t nFrom);

// Copies the journal's pieces from its next one on through copy, with one
// journal step (hDisk flushed, then the journal) before each run of pieces
// but the first, which the journal names already, and one after the last.
enum class MoveRunStop { None, Journal, Copy };
MoveRunStop CopyJournalRuns(CMoveJournal& journal, HANDLE hDisk, const std::function<bool(const MovePiece&)>& copy);

// Appends the pieces of nCount sectors from nFirst, none longer than
// nMaxPiece, in copy order: from the last one down when bBackwards.
void AddMovePieces(std::vector<MovePiece>& pieces, int64_t nFirst, int64_t nCount, int64_t nMaxPiece,
                   bool bBackwards);
