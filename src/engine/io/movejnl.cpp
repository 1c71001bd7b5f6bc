// The move journal's file: a head and two progress slots.
#include "engine/io/movejnl.h"
#include "engine/io/undolog.h"

#include <algorithm>
#include <cstring>

#include "engine/Include/DiskIO.h"
#include "ondisk/gptformat.h"
#include "ondisk/lebytes.h"
#include "platform/device.h"
#include "platform/plainfile.h"

namespace {

// Head: magic, its own length, kind, disk, sector size, disk id, old and new
// start, tail length, piece count, then the tail, the pieces (16 bytes each)
// and a checksum of all of it.
constexpr char kHeadMagic[8] = {'Z', 'X', 'M', 'O', 'V', 'J', '0', '1'};
constexpr char kSlotMagic[8] = {'Z', 'X', 'M', 'O', 'V', 'P', '0', '1'};
// A slot that hands the journal over to a newer head further on in the file
// (Supersede): its "next" field is that head's offset.
constexpr char kSwitchMagic[8] = {'Z', 'X', 'M', 'O', 'V', 'S', '0', '1'};
// Heads one journal may hand over through before it is taken as damaged.
constexpr int kMaxHeads = 8;
// The sum of the fixed fields: 8 magic, five 32-bit fields to offset 28, two 64-bit starts to 44,
// 4 for the tail length and 8 for the piece count.
constexpr size_t kHeadFixed = 56;
// Magic, sequence number and next take 24 bytes and their checksum 4; the last 4 bytes stay 0 and
// are not covered by the checksum.
constexpr size_t kSlotBytes = 32;
// Each slot gets a 4096-byte block of its own, so a write torn in one slot does not reach the
// other, and both start on a sector boundary for sectors up to that size.
constexpr int64_t kSlotAlign = 4096;
// Together with kMaxTail this keeps a head within its 32-bit length field: 2^26 pieces of 16 bytes
// are 1 GiB, the tail adds at most 256 MiB. ReadHead also relies on it to bound its buffer.
constexpr uint64_t kMaxPieces = 1ull << 26;
constexpr uint64_t kMaxTail = kMoveJournalTailBytes;   // the FAT layouts: folders and runs

// Builds one slot in memory. The caller picks where it goes from the sequence number: even numbers
// go to the first slot, odd ones to the second.
std::vector<uint8_t> EncodeSlot(uint64_t nSeq, uint64_t nNext, const char* pszMagic = kSlotMagic)
{
    std::vector<uint8_t> s(kSlotBytes, 0);
    std::memcpy(s.data(), pszMagic, 8);
    PutLe64(s.data() + 8, nSeq);
    PutLe64(s.data() + 16, nNext);
    PutLe32(s.data() + 24, GptCrc32(s.data(), 24));
    return s;
}

// A whole slot of either kind; *pbSwitch says which.
bool DecodeSlot(const uint8_t* s, uint64_t* pSeq, uint64_t* pNext, bool* pbSwitch)
{
    const bool bProgress = std::memcmp(s, kSlotMagic, 8) == 0;
    const bool bSwitch = std::memcmp(s, kSwitchMagic, 8) == 0;
    // An empty slot, all zeros, fails at the magic, and a half-written one at the checksum. The
    // outputs are set only after both tests pass.
    if ((!bProgress && !bSwitch) || GetLe32(s + 24) != GptCrc32(s, 24))
        return false;
    *pSeq = GetLe64(s + 8);
    *pNext = GetLe64(s + 16);
    *pbSwitch = bSwitch;
    return true;
}

// Rounds the head's length up to whole 4096-byte blocks: a head of 76 bytes at 0 puts the first
// slot at 4096, one of 4097 bytes at 8192. The result is aligned only if nBase is.
int64_t SlotsAfter(int64_t nBase, size_t nHeadBytes)
{
    return nBase + (static_cast<int64_t>(nHeadBytes) + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
}

// The head as the file holds it, its checksum last.
std::vector<uint8_t> EncodeHead(const MoveJournalHead& head)
{
    std::vector<uint8_t> b(kHeadFixed, 0);
    std::memcpy(b.data(), kHeadMagic, 8);
    PutLe32(b.data() + 12, head.nKind);
    PutLe32(b.data() + 16, head.nDiskIndex);
    PutLe32(b.data() + 20, head.nBytesPerSector);
    PutLe32(b.data() + 24, head.nDiskId);
    PutLe64(b.data() + 28, static_cast<uint64_t>(head.nOldStart));
    PutLe64(b.data() + 36, static_cast<uint64_t>(head.nNewStart));
    PutLe32(b.data() + 44, static_cast<uint32_t>(head.tail.size()));
    PutLe64(b.data() + 48, head.pieces.size());
    b.insert(b.end(), head.tail.begin(), head.tail.end());
    for (const MovePiece& piece : head.pieces) {
        uint8_t e[16];
        PutLe64(e, static_cast<uint64_t>(piece.nSector));
        PutLe64(e + 8, static_cast<uint64_t>(piece.nCount));
        b.insert(b.end(), e, e + 16);
    }
    // The length counts the 4 checksum bytes that are not appended yet, and it has to be filled in
    // before the checksum is taken, since the checksum covers it.
    PutLe32(b.data() + 8, static_cast<uint32_t>(b.size() + 4));
    uint8_t crc[4];
    PutLe32(crc, GptCrc32(b.data(), b.size()));
    b.insert(b.end(), crc, crc + 4);
    return b;
}

std::wstring NewJournalPath(const std::wstring& strPath)
{
    return strPath + L".new";
}

}  // namespace

CMoveJournal::~CMoveJournal()
{
    Close();
}

// May be called again on a closed journal. Head() and Next() keep their last values; it is the
// invalid handle that makes Advance refuse.
void CMoveJournal::Close()
{
    if (m_h != INVALID_HANDLE_VALUE)
        PlatCloseHandle(m_h);
    m_h = INVALID_HANDLE_VALUE;
}

// A short write counts as a failure. Nothing is flushed here: the caller flushes when its order of
// writes requires it.
bool CMoveJournal::WriteAt(int64_t nOffset, const uint8_t* p, size_t n)
{
    DWORD dwDone = 0;
    return PlatSetFilePointerEx(m_h, nOffset, nullptr, FILE_BEGIN) &&
           PlatWriteFile(m_h, p, static_cast<DWORD>(n), &dwDone) && dwDone == n;
}

// A read that runs past the end of the file comes back short and so fails, which is how a cut-off
// head or a missing slot shows up.
bool CMoveJournal::ReadAt(int64_t nOffset, uint8_t* p, size_t n)
{
    DWORD dwDone = 0;
    return PlatSetFilePointerEx(m_h, nOffset, nullptr, FILE_BEGIN) &&
           PlatReadFile(m_h, p, static_cast<DWORD>(n), &dwDone) && dwDone == n;
}

// One flush at the end is enough, whatever order the writes reach the disk in, because nothing
// points at this generation yet: Create still has to rename the file, Supersede still has to write
// the switching slot.
bool CMoveJournal::WriteGeneration(int64_t nBase, const std::vector<uint8_t>& b)
{
    // The second slot is written empty, so older bytes never pass for one.
    const int64_t nSlots = SlotsAfter(nBase, b.size());
    // Sequence 0 belongs in the first slot. The first Advance then writes sequence 1 to the second
    // slot and leaves this one as the fallback.
    const std::vector<uint8_t> first = EncodeSlot(0, 0);
    const std::vector<uint8_t> empty(kSlotBytes, 0);
    return WriteAt(nBase, b.data(), b.size()) && WriteAt(nSlots, first.data(), kSlotBytes) &&
           WriteAt(nSlots + kSlotAlign, empty.data(), kSlotBytes) && PlatFlushFileBuffers(m_h);
}

bool CMoveJournal::Create(const std::wstring& strPath, const MoveJournalHead& head)
{
    Close();
    if (head.tail.size() > kMaxTail || head.pieces.size() > kMaxPieces)
        return false;
    // Written whole under another name first and then renamed: a cut leaves
    // the journal that was there before (or none), never half of this one.
    const std::wstring strNew = NewJournalPath(strPath);
    PlatDeleteFile(strNew);
    const std::vector<uint8_t> b = EncodeHead(head);
    m_h = PlatCreateFile(strNew.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (m_h == INVALID_HANDLE_VALUE)
        return false;
    const bool bWritten = WriteGeneration(0, b);
    // The handle belongs to the temporary name and was opened without sharing, so it is closed
    // before the rename and the file is opened again under its final name.
    Close();
    if (!bWritten || !PlatRenameOver(strNew, strPath)) {
        PlatDeleteFile(strNew);
        return false;
    }
    m_h = PlatCreateFile(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    if (m_h == INVALID_HANDLE_VALUE) {
        // The rename has already replaced any older journal. As the caller is told that the move
        // must not start, the new journal is taken away too instead of being left to name a move
        // that did not begin.
        PlatDeleteFile(strPath);
        return false;
    }
    m_Head = head;
    m_nSlots = SlotsAfter(0, b.size());
    m_nSeq = 0;
    m_nNext = 0;
    return true;
}

bool CMoveJournal::Supersede(const std::wstring& strPath, const MoveJournalHead& head)
{
    // The size checks come first, so a head that is too large leaves this object and the file
    // untouched. Open then loads the live generation's slot offset and sequence number, which the
    // steps below build on.
    if (head.tail.size() > kMaxTail || head.pieces.size() > kMaxPieces || !Open(strPath))
        return false;
    // The new head goes past the live one's slots, whole and flushed, while
    // the live one still holds; one slot write then hands over to it. A cut
    // before that slot is whole leaves the live journal as it was.
    const std::vector<uint8_t> b = EncodeHead(head);
    // Skips both live slots. With the live slots at 4096 and 8192 the new head starts at 12288,
    // and if it fits in one block its slots are at 16384 and 20480. Open insists on this position
    // being aligned and past the slots.
    const int64_t nBase = m_nSlots + 2 * kSlotAlign;
    // One above the live number, so that Open prefers the switch, and of the other parity, so that
    // it overwrites the older slot. If the live slot is number 5 in the second place, the switch
    // is number 6 in the first.
    const uint64_t nSeq = m_nSeq + 1;
    const std::vector<uint8_t> s = EncodeSlot(nSeq, static_cast<uint64_t>(nBase), kSwitchMagic);
    // The order of these calls matters: WriteGeneration has flushed the new head and its slots
    // before the slot that names them is written. The other way round, a cut could leave a switch
    // to a head that is not there.
    if (!WriteGeneration(nBase, b) ||
        !WriteAt(m_nSlots + static_cast<int64_t>(nSeq % 2) * kSlotAlign, s.data(), kSlotBytes) ||
        !PlatFlushFileBuffers(m_h)) {
        Close();
        return false;
    }
    m_Head = head;
    m_nSlots = SlotsAfter(nBase, b.size());
    // Sequence numbers are counted per generation; the new one starts with the 0 that
    // WriteGeneration put in its first slot.
    m_nSeq = 0;
    m_nNext = 0;
    return true;
}

bool CMoveJournal::Open(const std::wstring& strPath)
{
    Close();
    m_h = PlatCreateFile(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    if (m_h == INVALID_HANDLE_VALUE)
        return false;
    // Follows the chain of heads from offset 0 until a generation whose newest slot is a progress
    // slot. The members are set only then, so a failed Open leaves the previous head and position
    // in place, with the handle closed.
    for (int64_t nBase = 0, nHeads = 0; nHeads < kMaxHeads; ++nHeads) {
        MoveJournalHead head;
        int64_t nSlots = 0;
        if (!ReadHead(nBase, &head, &nSlots))
            break;
        // The newer of the two whole slots holds.
        bool bAny = false;
        bool bSwitch = false;
        uint64_t nSeq = 0, nNext = 0;
        for (int i = 0; i < 2; ++i) {
            uint8_t s[kSlotBytes];
            uint64_t nSlotSeq = 0, nSlotNext = 0;
            bool bSlotSwitch = false;
            // A slot is passed over if it is unreadable, torn, older than the one already taken,
            // or out of range. A switch must lead forward to an aligned offset behind these slots,
            // so the chain cannot loop; a progress slot may equal the piece count, which means all
            // pieces are copied.
            if (!ReadAt(nSlots + i * kSlotAlign, s, kSlotBytes) ||
                !DecodeSlot(s, &nSlotSeq, &nSlotNext, &bSlotSwitch) ||
                (bSlotSwitch ? nSlotNext < static_cast<uint64_t>(nSlots + 2 * kSlotAlign) ||
                                   nSlotNext % kSlotAlign != 0
                             : nSlotNext > head.pieces.size()) ||
                (bAny && nSlotSeq < nSeq))
                continue;
            // Example: slots with sequence 4, next 30 and sequence 5, next 42 give 42. If number 5
            // is torn, 30 holds and pieces 30 to 41 are copied again.
            bAny = true;
            nSeq = nSlotSeq;
            nNext = nSlotNext;
            bSwitch = bSlotSwitch;
        }
        if (!bAny)
            break;
        // For a switch, nNext is a file offset and not a piece number. The next round reads the
        // head found there, and the head just read is dropped.
        if (bSwitch) {
            nBase = static_cast<int64_t>(nNext);
            continue;
        }
        m_Head = std::move(head);
        m_nSlots = nSlots;
        m_nSeq = nSeq;
        m_nNext = nNext;
        return true;
    }
    Close();
    return false;
}

bool CMoveJournal::ReadHead(int64_t nBase, MoveJournalHead* pHead, int64_t* pSlots)
{
    uint8_t f[kHeadFixed];
    if (!ReadAt(nBase, f, kHeadFixed) || std::memcmp(f, kHeadMagic, 8) != 0)
        return false;
    const uint32_t nLength = GetLe32(f + 8);
    const uint32_t nTail = GetLe32(f + 44);
    const uint64_t nPieces = GetLe64(f + 48);
    // The limits are tested before the sum, so the multiplication cannot overflow and a damaged
    // length cannot ask for a huge buffer. With a 10-byte tail and 3 pieces the length must be 56
    // + 10 + 48 + 4 = 118.
    if (nTail > kMaxTail || nPieces > kMaxPieces || nLength != kHeadFixed + nTail + nPieces * 16 + 4)
        return false;
    std::vector<uint8_t> b(nLength);
    // Reads the head again from its start, because the checksum in the last 4 bytes covers the
    // fixed part as well. The output head is filled only once it matches.
    if (!ReadAt(nBase, b.data(), b.size()) || GetLe32(b.data() + nLength - 4) != GptCrc32(b.data(), nLength - 4))
        return false;
    MoveJournalHead& head = *pHead;
    head.nKind = GetLe32(b.data() + 12);
    head.nDiskIndex = GetLe32(b.data() + 16);
    head.nBytesPerSector = GetLe32(b.data() + 20);
    head.nDiskId = GetLe32(b.data() + 24);
    head.nOldStart = static_cast<int64_t>(GetLe64(b.data() + 28));
    head.nNewStart = static_cast<int64_t>(GetLe64(b.data() + 36));
    head.tail.assign(b.begin() + kHeadFixed, b.begin() + kHeadFixed + nTail);
    head.pieces.resize(static_cast<size_t>(nPieces));
    const uint8_t* p = b.data() + kHeadFixed + nTail;
    for (MovePiece& piece : head.pieces) {
        piece.nSector = static_cast<int64_t>(GetLe64(p));
        piece.nCount = static_cast<int64_t>(GetLe64(p + 8));
        p += 16;
    }
    *pSlots = SlotsAfter(nBase, nLength);
    return true;
}

bool CMoveJournal::Advance(HANDLE hDisk, uint64_t nNext)
{
    // nNext may equal the piece count: that is the closing step after the last piece.
    if (m_h == INVALID_HANDLE_VALUE || nNext > m_Head.pieces.size())
        return false;
    // The disk goes first: if the journal were flushed before it, a cut could leave a slot that
    // claims pieces the disk does not hold. Passing INVALID_HANDLE_VALUE skips this flush.
    if (hDisk != INVALID_HANDLE_VALUE && !PlatFlushFileBuffers(hDisk))
        return false;
    const uint64_t nSeq = m_nSeq + 1;
    const std::vector<uint8_t> s = EncodeSlot(nSeq, nNext);
    // The parity of the number selects the slot that does not hold the current state, so a write
    // cut short here still leaves the present position readable.
    if (!WriteAt(m_nSlots + static_cast<int64_t>(nSeq % 2) * kSlotAlign, s.data(), kSlotBytes) ||
        !PlatFlushFileBuffers(m_h))
        return false;
    // Updated only once the slot is flushed. After a failure the same number is used again, so a
    // retry goes to the same slot and spares the good one.
    m_nSeq = nSeq;
    m_nNext = nNext;
    return true;
}

// A journal that is not there counts as removed, so the call can be repeated.
bool CMoveJournal::Remove(const std::wstring& strPath)
{
    return !PlatPathExists(strPath) || PlatDeleteFile(strPath) != 0;
}

bool CMoveJournal::Exists(const std::wstring& strPath)
{
    return PlatPathExists(strPath) != 0;
}

bool MoveJournalDiskId(HANDLE hDisk, uint32_t nBytesPerSector, uint32_t* pId)
{
    // The buffer is at least 512 bytes, and the checksum runs over all of it. The same disk
    // therefore gives the same number only when asked with the same sector size.
    std::vector<uint8_t> s(std::max<uint32_t>(nBytesPerSector, 512), 0);
    if (!ReadSector(hDisk, s.data(), 0, 1))
        return false;
    *pId = GptCrc32(s.data(), s.size());
    return true;
}

// The disk id stays 0 and the tail and pieces stay empty; the caller fills them in before the head
// goes to Create or Supersede.
MoveJournalHead NewMoveJournalHead(uint32_t nKind, uint32_t nDisk, uint32_t nBytesPerSector, int64_t nOldStart,
                                   int64_t nNewStart)
{
    MoveJournalHead head;
    head.nKind = nKind;
    head.nDiskIndex = nDisk;
    head.nBytesPerSector = nBytesPerSector;
    head.nOldStart = nOldStart;
    head.nNewStart = nNewStart;
    return head;
}

// Example: 10 sectors from 0 with at most 4 per piece give {0,4}, {4,4}, {8,2}; backwards the
// order is {8,2}, {4,4}, {0,4}. The short piece is the one at the high end either way.
void AddMovePieces(std::vector<MovePiece>& pieces, int64_t nFirst, int64_t nCount, int64_t nMaxPiece,
                   bool bBackwards)
{
    if (nCount <= 0)
        return;
    // With a step of 0 or less the loop below would not move forward.
    nMaxPiece = std::max<int64_t>(nMaxPiece, 1);
    // Marks where this call's pieces begin, so that only they are reversed and pieces appended by
    // earlier calls keep their order.
    const size_t nAt = pieces.size();
    for (int64_t o = 0; o < nCount; o += nMaxPiece)
        pieces.push_back({nFirst + o, std::min(nMaxPiece, nCount - o)});
    if (bBackwards)
        std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(nAt), pieces.end());
}

// Example: at a distance of 100, pieces of 40 sectors at 0, 40 and 80 span 40, 80 and then 120, so
// a run from piece 0 ends at 2. For a valid nFrom the result is at least nFrom + 1, which keeps
// CopyJournalRuns moving on.
uint64_t MovePieceRunEnd(const MoveJournalHead& head, uint64_t nFrom)
{
    const std::vector<MovePiece>& pieces = head.pieces;
    if (nFrom >= pieces.size())
        return pieces.size();
    // Only the size of the move matters here; its direction is already in the order of the pieces.
    const int64_t nDistance =
        head.nNewStart > head.nOldStart ? head.nNewStart - head.nOldStart : head.nOldStart - head.nNewStart;
    const int64_t nSpan = nDistance;
    int64_t nLow = pieces[nFrom].nSector;
    int64_t nHigh = pieces[nFrom].nSector + pieces[nFrom].nCount;
    uint64_t nEnd = nFrom + 1;
    for (; nEnd < pieces.size(); ++nEnd) {
        const int64_t nNewLow = std::min(nLow, pieces[nEnd].nSector);
        const int64_t nNewHigh = std::max(nHigh, pieces[nEnd].nSector + pieces[nEnd].nCount);
        // The span includes gaps between pieces, as it is the outer edges that decide whether a
        // write can reach a source. A span equal to the distance still fits: the target then
        // begins exactly where the sources end.
        if (nNewHigh - nNewLow > nSpan)
            break;
        nLow = nNewLow;
        nHigh = nNewHigh;
    }
    return nEnd;
}

MoveRunStop CopyJournalRuns(CMoveJournal& journal, HANDLE hDisk, const std::function<bool(const MovePiece&)>& copy)
{
    // A reference into the journal's own head: copy must not create, open or supersede this
    // journal while the loop runs.
    const std::vector<MovePiece>& pieces = journal.Head().pieces;
    // The journal already names the first run: nothing of it is written yet,
    // so a step before it would flush nothing the next start needs.
    for (uint64_t i = journal.Next();;) {
        // True for each run after the first and once more after the last piece, when i equals the
        // piece count. Testing for the end only after this step is what gets the finished state
        // recorded.
        if (i != journal.Next() && !journal.Advance(hDisk, i))
            return MoveRunStop::Journal;
        if (i >= pieces.size())
            return MoveRunStop::None;
        // The end is worked out once, at the run's first piece; i then walks up to it and is the
        // start of the next run.
        for (const uint64_t nEnd = MovePieceRunEnd(journal.Head(), i); i < nEnd; ++i) {
            // The journal still names the first piece of this run, so a later start copies the
            // whole run again, including pieces that had succeeded.
            if (!copy(pieces[i]))
                return MoveRunStop::Copy;
        }
    }
}

namespace {

// The plan: magic, disk, old and new start, sectors, entry sectors, relative
// sector, then (from the second form on) the primary flag and the split's
// new partition with its label in UTF-16LE, and a checksum of all of it.
constexpr char kPlanMagic[8] = {'Z', 'X', 'M', 'O', 'V', 'T', '0', '1'};
constexpr char kPlanMagic2[8] = {'Z', 'X', 'M', 'O', 'V', 'T', '0', '2'};
constexpr char kPlanMagic3[8] = {'Z', 'X', 'M', 'O', 'V', 'T', '0', '3'};
// The first form: magic 8, disk 4, four 64-bit values to offset 44, the relative sector to 52,
// then the checksum.
constexpr size_t kPlanBytes = 56;
constexpr size_t kPlanLabelChars = 64;
// 96 bytes of fields, 64 label units of 2 bytes and the checksum make 228. The three forms differ
// in length as well as in magic, and ReadMoveTablePlan checks both.
constexpr size_t kPlanBytes2 = 96 + 2 * kPlanLabelChars + 4;
// The third form adds, before the checksum: the old entry's sectors, the
// middle entry (start, volume sectors, entry sectors, relative sector) and
// its flags (1: there is one, 2: the first step resizes), and 4 bytes kept 0.
constexpr size_t kPlanMid = 96 + 2 * kPlanLabelChars;
// 224 bytes shared with the second form, then five 64-bit values, the flags and the 4 zero bytes
// (48 in all) and the checksum: 276.
constexpr size_t kPlanBytes3 = kPlanMid + 48 + 4;

std::wstring PlanPath(const std::wstring& strJournal)
{
    return strJournal + L".plan";
}

}  // namespace

bool WriteMoveTablePlan(const std::wstring& strJournal, const MoveTablePlan& plan)
{
    // Starts as zeros, which supplies the label's terminator and the unused bytes; both are
    // covered by the checksum.
    uint8_t b[kPlanBytes3] = {};
    std::memcpy(b, kPlanMagic3, 8);
    PutLe32(b + 8, plan.nDiskIndex);
    PutLe64(b + 12, static_cast<uint64_t>(plan.nOldStart));
    PutLe64(b + 20, static_cast<uint64_t>(plan.nNewStart));
    PutLe64(b + 28, static_cast<uint64_t>(plan.nTotalSectors));
    PutLe64(b + 36, static_cast<uint64_t>(plan.nEntrySectors));
    PutLe32(b + 44, static_cast<uint32_t>(plan.nRelativeSector));
    PutLe32(b + 48, static_cast<uint32_t>(static_cast<uint64_t>(plan.nRelativeSector) >> 32));
    PutLe32(b + 52, static_cast<uint32_t>(plan.bPrimary));
    PutLe32(b + 56, plan.bSplit ? 1u : 0u);
    PutLe64(b + 60, static_cast<uint64_t>(plan.nSplitStart));
    PutLe64(b + 68, static_cast<uint64_t>(plan.nSplitSectors));
    PutLe64(b + 76, static_cast<uint64_t>(plan.nSplitEntrySectors));
    PutLe32(b + 84, static_cast<uint32_t>(plan.nSplitRelativeSector));
    PutLe32(b + 88, static_cast<uint32_t>(plan.nSplitFileSystem));
    PutLe16(b + 92, static_cast<uint16_t>(plan.bSplitPrimary ? 1 : 0));
    PutLe16(b + 94, static_cast<uint16_t>(plan.nSplitClusterSectors));
    // Stops at 63 characters so that the last unit stays 0; a longer label is cut.
    for (size_t i = 0; i + 1 < kPlanLabelChars && i < plan.strSplitLabel.size(); ++i)
        PutLe16(b + 96 + 2 * i, static_cast<uint16_t>(plan.strSplitLabel[i]));
    PutLe64(b + kPlanMid, static_cast<uint64_t>(plan.nOldEntrySectors));
    PutLe64(b + kPlanMid + 8, static_cast<uint64_t>(plan.nMidStart));
    PutLe64(b + kPlanMid + 16, static_cast<uint64_t>(plan.nMidSectors));
    PutLe64(b + kPlanMid + 24, static_cast<uint64_t>(plan.nMidEntrySectors));
    PutLe64(b + kPlanMid + 32, static_cast<uint64_t>(plan.nMidRelativeSector));
    PutLe32(b + kPlanMid + 40, (plan.bMid ? 1u : 0u) | (plan.bResizeFirst ? 2u : 0u));
    PutLe32(b + kPlanBytes3 - 4, GptCrc32(b, kPlanBytes3 - 4));
    // Written whole beside and renamed over: a plan a later step writes
    // again over one that still stands leaves the one or the other whole.
    const std::wstring strPath = PlanPath(strJournal);
    const std::wstring strNew = strPath + L".new";
    HANDLE h = PlatCreateFile(strNew.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwDone = 0;
    // Flushed before the rename, so the final name cannot come to stand for contents that were not
    // yet on the disk.
    const bool bOk = PlatWriteFile(h, b, kPlanBytes3, &dwDone) && dwDone == kPlanBytes3 && PlatFlushFileBuffers(h);
    PlatCloseHandle(h);
    if (!bOk || !PlatRenameOver(strNew, strPath)) {
        PlatDeleteFile(strNew);
        return false;
    }
    return true;
}

bool ReadMoveTablePlan(const std::wstring& strJournal, MoveTablePlan* pPlan)
{
    const std::wstring strPath = PlanPath(strJournal);
    HANDLE h = PlatCreateFile(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    uint8_t b[kPlanBytes3] = {};
    DWORD dwDone = 0;
    const bool bRead = PlatReadFile(h, b, kPlanBytes3, &dwDone);
    PlatCloseHandle(h);
    // In this form the checksum sits at offset 52, where the later forms keep the primary flag, so
    // the form has to be settled before that field is read.
    const bool bFirst = bRead && dwDone == kPlanBytes && std::memcmp(b, kPlanMagic, 8) == 0 &&
                        GetLe32(b + 52) == GptCrc32(b, 52);
    const bool bThird = bRead && dwDone == kPlanBytes3 && std::memcmp(b, kPlanMagic3, 8) == 0 &&
                        GetLe32(b + kPlanBytes3 - 4) == GptCrc32(b, kPlanBytes3 - 4);
    // A third-form plan counts as a second one too: up to offset 224 the two have the same layout,
    // so the block below reads both.
    const bool bSecond = bThird || (bRead && dwDone == kPlanBytes2 && std::memcmp(b, kPlanMagic2, 8) == 0 &&
                                    GetLe32(b + kPlanBytes2 - 4) == GptCrc32(b, kPlanBytes2 - 4));
    if (!bFirst && !bSecond)
        return false;
    *pPlan = MoveTablePlan();
    // The plan was just reset, so whatever an older form lacks keeps its default: no middle entry,
    // old entry sectors 0 and, for the first form, bPrimary -1 and no split.
    if (bThird) {
        pPlan->nOldEntrySectors = static_cast<int64_t>(GetLe64(b + kPlanMid));
        pPlan->nMidStart = static_cast<int64_t>(GetLe64(b + kPlanMid + 8));
        pPlan->nMidSectors = static_cast<int64_t>(GetLe64(b + kPlanMid + 16));
        pPlan->nMidEntrySectors = static_cast<int64_t>(GetLe64(b + kPlanMid + 24));
        pPlan->nMidRelativeSector = static_cast<int64_t>(GetLe64(b + kPlanMid + 32));
        const uint32_t nFlags = GetLe32(b + kPlanMid + 40);
        pPlan->bMid = (nFlags & 1) != 0;
        pPlan->bResizeFirst = (nFlags & 2) != 0;
    }
    if (bSecond) {
        pPlan->bPrimary = static_cast<int32_t>(GetLe32(b + 52));
        pPlan->bSplit = GetLe32(b + 56) != 0;
        pPlan->nSplitStart = static_cast<int64_t>(GetLe64(b + 60));
        pPlan->nSplitSectors = static_cast<int64_t>(GetLe64(b + 68));
        pPlan->nSplitEntrySectors = static_cast<int64_t>(GetLe64(b + 76));
        pPlan->nSplitRelativeSector = GetLe32(b + 84);
        pPlan->nSplitFileSystem = static_cast<int32_t>(GetLe32(b + 88));
        pPlan->bSplitPrimary = GetLe16(b + 92);
        pPlan->nSplitClusterSectors = GetLe16(b + 94);
        for (size_t i = 0; i + 1 < kPlanLabelChars; ++i) {
            const uint16_t c = GetLe16(b + 96 + 2 * i);
            if (!c)
                break;
            pPlan->strSplitLabel.push_back(static_cast<wchar_t>(c));
        }
    }
    // These fields lie at the same offsets in all three forms.
    pPlan->nDiskIndex = GetLe32(b + 8);
    pPlan->nOldStart = static_cast<int64_t>(GetLe64(b + 12));
    pPlan->nNewStart = static_cast<int64_t>(GetLe64(b + 20));
    pPlan->nTotalSectors = static_cast<int64_t>(GetLe64(b + 28));
    pPlan->nEntrySectors = static_cast<int64_t>(GetLe64(b + 36));
    pPlan->nRelativeSector = static_cast<int64_t>(GetLe32(b + 44) | (static_cast<uint64_t>(GetLe32(b + 48)) << 32));
    return true;
}

bool RemoveMoveJournal(const std::wstring& strJournal)
{
    // The journal first: a plan alone names no move in flight.
    const bool bJournal = CMoveJournal::Remove(strJournal);
    PlatDeleteFile(NewJournalPath(strJournal));
    // The undo log goes only when the journal is gone: a journal that could not be deleted may
    // still need its log to undo the step.
    if (bJournal)
        PlatDeleteFile(UndoLogPath(strJournal));
    const std::wstring strPlan = PlanPath(strJournal);
    PlatDeleteFile(strPlan + L".new");
    // As with the journal, a plan that does not exist counts as removed. The leftover temporary
    // files are deleted without affecting the result.
    const bool bPlan = !PlatPathExists(strPlan) || PlatDeleteFile(strPlan) != 0;
    return bJournal && bPlan;
}

bool RemoveStepJournal(const std::wstring& strJournal)
{
    PlatDeleteFile(NewJournalPath(strJournal));
    // The undo log after its journal: a log alone is never read.
    const bool bGone = CMoveJournal::Remove(strJournal);
    // While the journal still stands, its log is kept, since a step that is not done is undone
    // from it.
    if (bGone)
        PlatDeleteFile(UndoLogPath(strJournal));
    return bGone;
}
