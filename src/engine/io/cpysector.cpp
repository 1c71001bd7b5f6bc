// Sector-by-sector mover.
#include "engine/io/cpysector.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"
#include "engine/io/movejnl.h"
#include "ondisk/lebytes.h"
#include "engine/report/logfile.h"
#include "engine/report/sizetext.h"
#include "engine/lang/langfmt.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "engine/report/progress.h"

namespace {

// Time of the last status-text refresh, shared by every copy of the process
// so that back-to-back copies do not flood the dialog.
std::atomic<uint64_t> g_nLastText{0};

// Sectors of the device behind a handle; -1 when it cannot tell.
int64_t DeviceSectors(HANDLE h, uint32_t nBps)
{
    GET_LENGTH_INFORMATION info;
    std::memset(&info, 0, sizeof(info));
    DWORD dwReturned = 0;
    if (!PlatDeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &info, sizeof(info), &dwReturned) ||
        dwReturned < sizeof(info) || nBps == 0)
        return -1;
    return static_cast<int64_t>(info.Length.QuadPart / nBps);
}

}  // namespace

CSectorMover::CSectorMover(const SectorCopyParam& param) : m_param(param) {}

bool CSectorMover::Move(IProgress* pProgress)
{
    ILogFile* pLog = GetObjectLog();
    pLog->Write("%s: Begin move Unknown Volume by sector.", ZX_LOC);
    StartRun(pProgress);
    if (pProgress)
        m_nPercentOffset =
            static_cast<uint32_t>(static_cast<int>(pProgress->GetStageWeight() / 100.0 * pProgress->GetPercent()));
    auto fail = [this](int nCode) { return Fail(nCode); };
    if (m_param.nSectorCount < 0 || m_param.nTargetStart < 0 ||
        (m_param.hSourceVolume == INVALID_HANDLE_VALUE && m_param.nSourceStart < 0)) {
        pLog->Write("%s: Invalid sector copy request (count %lld).", ZX_LOC,
                    static_cast<long long>(m_param.nSectorCount));
        return fail(ErrCode_Param);
    }

    CDiskHandle target = CDiskHandle::Open(m_param.nTargetDisk);
    if (!target.IsOpen()) {
        pLog->Write("%s: Failed to open disk.", ZX_LOC);
        return fail(ErrCode_Open);
    }
    HANDLE hTarget = target.Get();
    m_nBytesPerSector = GetBytesPerSector(hTarget);

    CDiskHandle ownSource;
    HANDLE hSource = m_param.hSourceVolume;
    m_nSourceBase = 0;
    if (hSource == INVALID_HANDLE_VALUE) {
        ownSource = CDiskHandle::Open(m_param.nSourceDisk);
        if (!ownSource.IsOpen()) {
            pLog->Write("%s: Failed to open disk.", ZX_LOC);
            return fail(ErrCode_Open);
        }
        hSource = ownSource.Get();
        m_nSourceBase = m_param.nSourceStart;
    }

    // Positions and counts are applied to each device in its own sectors, so
    // both must have the same size; and a transfer past the end of a device
    // is cut short without an error, so the ranges are checked here.
    const uint32_t nSourceBps = GetBytesPerSector(hSource);
    if (nSourceBps != m_nBytesPerSector) {
        pLog->Write("%s: Source and target sector sizes differ (%u, %u).", ZX_LOC, nSourceBps, m_nBytesPerSector);
        return fail(ErrCode_Param);
    }
    const int64_t nTargetSectors = DeviceSectors(hTarget, m_nBytesPerSector);
    const int64_t nSourceSectors = DeviceSectors(hSource, nSourceBps);
    if ((nTargetSectors >= 0 && m_param.nTargetStart + m_param.nSectorCount > nTargetSectors) ||
        (nSourceSectors >= 0 && m_nSourceBase + m_param.nSectorCount > nSourceSectors)) {
        pLog->Write("%s: Sector copy of %lld sectors runs past the end of a disk.", ZX_LOC,
                    static_cast<long long>(m_param.nSectorCount));
        return fail(ErrCode_Param);
    }

    const int64_t nBlock = kBlockBytes / m_nBytesPerSector;
    const int64_t nFull = m_param.nSectorCount / nBlock;
    const int32_t nTail = static_cast<int32_t>(m_param.nSectorCount % nBlock);
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[static_cast<size_t>(nBlock) * m_nBytesPerSector]);
    if (!buf) {
        pLog->Write("%s: Failed to write Data because of no sufficient memory.", ZX_LOC);
        return fail(ErrCode_Write);
    }
    m_nStartTime = PlatGetTickCount64();

    // Backwards when the target lies after the source, so an overlapping
    // move reads every sector before it is overwritten.
    bool bOk = true;
    const bool bBackwards = m_param.nSourceStart < m_param.nTargetStart;
    m_bBackwards = bBackwards;
    const int64_t nDistance = m_param.nSourceStart > m_param.nTargetStart ? m_param.nSourceStart - m_param.nTargetStart
                                                                          : m_param.nTargetStart - m_param.nSourceStart;
    if (m_param.pszJournal && *m_param.pszJournal && m_param.hSourceVolume == INVALID_HANDLE_VALUE &&
        m_param.nSourceDisk == m_param.nTargetDisk && nDistance > 0 && nDistance < m_param.nSectorCount) {
        if (!MoveJournaled(hSource, hTarget, buf.get(), nDistance, bBackwards))
            PutBackJournaled(hTarget, buf.get(), bBackwards);
        buf.reset();
        target.Reset();
        ownSource.Reset();
        return Report();
    }
    m_nDoneLo = m_nDoneHi = 0;
    m_nStopOffset = 0;
    m_nStopSectors = 0;
    auto piece = [&](int64_t nOffset, int32_t nSectors) {
        return CopyPiece(hSource, hTarget, buf.get(), nOffset, nSectors);
    };
    if (bBackwards) {
        if (nTail)
            bOk = piece(nFull * nBlock, nTail);
        for (int64_t b = nFull; bOk && b-- > 0;)
            bOk = piece(b * nBlock, static_cast<int32_t>(nBlock));
    } else {
        for (int64_t b = 0; bOk && b < nFull; ++b)
            bOk = piece(b * nBlock, static_cast<int32_t>(nBlock));
        if (bOk && nTail)
            bOk = piece(nFull * nBlock, nTail);
    }
    // The table that names the target is written next: what was copied
    // must be on the disk first, or a cut could leave the table naming
    // sectors the disk's cache never wrote.
    const bool bOverSource = m_param.hSourceVolume == INVALID_HANDLE_VALUE &&
                             m_param.nSourceDisk == m_param.nTargetDisk && nDistance > 0 &&
                             nDistance < m_param.nSectorCount;
    if (bOk && !PlatFlushFileBuffers(hTarget)) {
        pLog->Write("%s: The copied sectors could not be flushed to the disk.", ZX_LOC);
        // A move over its own source cannot go back any more: the table
        // must still follow it. Elsewhere the old sectors are whole.
        if (!bOverSource)
            m_bWriteFailed = 1;
    }
    // A move inside one disk whose target overlaps its source may already
    // have written over the source when it stopped; what it moved goes back, so that the old volume is
    // whole again.
    if (!bOk && bOverSource) {
        if (MoveBack(hTarget, buf.get(), m_nStopOffset, m_nStopSectors, m_nDoneLo, m_nDoneHi, bBackwards))
            pLog->Write("%s: The sectors moved so far were copied back; the old volume is whole.", ZX_LOC);
        else
            pLog->Write("%s: The sectors moved so far could not all be copied back.", ZX_LOC);
    }
    buf.reset();
    target.Reset();
    ownSource.Reset();
    return Report();
}

void CSectorMover::StartRun(IProgress* pProgress)
{
    m_pProgress = pProgress;
    m_bCancel = 0;
    m_nDone = 0;
    m_nUnreadable = 0;
    m_bWriteFailed = 0;
    m_strJournal.clear();
}

bool CSectorMover::Fail(int nCode)
{
    if (m_pProgress)
        m_pProgress->SetErrorCode(nCode);
    return false;
}

bool CSectorMover::Report()
{
    ILogFile* pLog = GetObjectLog();
    auto fail = [this](int nCode) { return Fail(nCode); };
    if (m_pProgress)
        m_pProgress->SetStatusText(L" ");
    pLog->Write("%s: End move Unknown Volume by sector.", ZX_LOC);
    if (m_bCancel) {
        pLog->Write("%s: User cancel operations.", ZX_LOC);
        return fail(PRG_ERROR_CANCELLED);
    }
    if (m_bWriteFailed)
        return fail(ErrCode_Write);
    if (m_nUnreadable) {
        pLog->Write("%s: %llu sectors could not be read; zeros were written in their place.", ZX_LOC,
                    static_cast<unsigned long long>(m_nUnreadable));
        return fail(ErrCode_Read);
    }
    return true;
}

bool CSectorMover::MoveJournaled(HANDLE hSource, HANDLE hTarget, uint8_t* pBuf, int64_t nDistance, bool bBackwards)
{
    MoveJournalHead head = NewMoveJournalHead(kMoveJournalSectors, m_param.nSourceDisk, m_nBytesPerSector,
                                              m_param.nSourceStart, m_param.nTargetStart);
    head.tail.assign(8, 0);
    PutLe64(head.tail.data(), static_cast<uint64_t>(m_param.nSectorCount));
    const int64_t nBlock = kBlockBytes / m_nBytesPerSector;
    AddMovePieces(head.pieces, 0, m_param.nSectorCount, nDistance < nBlock ? nDistance : nBlock, bBackwards);
    CMoveJournal journal;
    if (!MoveJournalDiskId(hTarget, m_nBytesPerSector, &head.nDiskId) ||
        !journal.Create(m_param.pszJournal, head)) {
        GetObjectLog()->Write("%s: The move journal cannot be written; nothing was moved.", ZX_LOC);
        m_bWriteFailed = 1;
        return false;
    }
    m_strJournal = m_param.pszJournal;
    return CopyJournaled(journal, hSource, hTarget, pBuf);
}

void CSectorMover::PutBackJournaled(HANDLE hDisk, uint8_t* pBuf, bool bBackwards)
{
    // A write that failed while the process goes on (not a power cut): what
    // was moved goes back as without a journal, and a volume whole at its
    // old place needs no journal. A cut lets none of these writes through:
    // the journal stays and the next start finishes the move. Writes that
    // went through without making the old volume whole have also spoilt
    // what the journal counts on; it goes, and the log says so.
    if (m_strJournal.empty())
        return;
    m_nPutBackWrites = 0;
    const bool bWhole = MoveBack(hDisk, pBuf, m_nStopOffset, m_nStopSectors, m_nDoneLo, m_nDoneHi, bBackwards);
    if (!bWhole && m_nPutBackWrites == 0) {
        GetObjectLog()->Write("%s: The move stopped; its journal is kept for the next start.", ZX_LOC);
        return;
    }
    CMoveJournal::Remove(m_strJournal);
    if (bWhole)
        GetObjectLog()->Write("%s: The sectors moved so far were copied back; the old volume is whole.", ZX_LOC);
    else
        GetObjectLog()->Write("%s: The sectors moved so far could not all be copied back.", ZX_LOC);
}

bool CSectorMover::CopyJournaled(CMoveJournal& journal, HANDLE hSource, HANDLE hTarget, uint8_t* pBuf)
{
    // Once begun, a journaled move is not cancelled and moves nothing back:
    // a stop halfway is carried to the end on the next start.
    if (m_pProgress)
        m_pProgress->SetCancelable(0);
    m_bJournaled = true;
    m_nDoneLo = m_nDoneHi = 0;
    m_nStopOffset = 0;
    m_nStopSectors = 0;
    // One journal step (a flush of the disk, then the journal) before each
    // run of pieces but the first, which the new journal names already; a
    // run spans no more than the distance, so a move by more than a piece
    // flushes once per run, not once per piece.
    const MoveRunStop stop = CopyJournalRuns(journal, hTarget, [&](const MovePiece& m) {
        return CopyPiece(hSource, hTarget, pBuf, m.nSector, static_cast<int32_t>(m.nCount));
    });
    if (stop == MoveRunStop::Journal) {
        GetObjectLog()->Write("%s: The move journal cannot be brought up to date.", ZX_LOC);
        m_bWriteFailed = 1;
    }
    const bool bOk = stop == MoveRunStop::None;
    m_bJournaled = false;
    return bOk;
}

bool CSectorMover::Resume(const wchar_t* pszJournal, IProgress* pProgress)
{
    ILogFile* pLog = GetObjectLog();
    StartRun(pProgress);
    m_nPercentOffset = 0;
    auto fail = [this](int nCode) { return Fail(nCode); };
    CMoveJournal journal;
    if (!pszJournal || !journal.Open(pszJournal) || journal.Head().nKind != kMoveJournalSectors) {
        pLog->Write("%s: No sector move journal to resume.", ZX_LOC);
        return fail(ErrCode_Param);
    }
    const MoveJournalHead& head = journal.Head();
    CDiskHandle disk = CDiskHandle::Open(head.nDiskIndex);
    if (!disk.IsOpen()) {
        pLog->Write("%s: Failed to open disk.", ZX_LOC);
        return fail(ErrCode_Open);
    }
    HANDLE h = disk.Get();
    m_nBytesPerSector = GetBytesPerSector(h);
    const int64_t nBlock = kBlockBytes / (m_nBytesPerSector ? m_nBytesPerSector : 512);
    const int64_t nCount = head.tail.size() == 8 ? static_cast<int64_t>(GetLe64(head.tail.data())) : -1;
    const int64_t nDiskSectors = DeviceSectors(h, m_nBytesPerSector);
    uint32_t nId = 0;
    const char* pszBad = nullptr;
    if (m_nBytesPerSector != head.nBytesPerSector)
        pszBad = "the sector size differs from the journal's";
    else if (!MoveJournalDiskId(h, m_nBytesPerSector, &nId) || nId != head.nDiskId)
        pszBad = "the disk is not the one the journal names";
    else if (nCount <= 0 || head.nOldStart < 0 || head.nNewStart < 0 ||
             (nDiskSectors >= 0 && (head.nOldStart + nCount > nDiskSectors || head.nNewStart + nCount > nDiskSectors)))
        pszBad = "the range lies outside the disk";
    else
        for (const MovePiece& m : head.pieces)
            if (m.nSector < 0 || m.nCount <= 0 || m.nCount > nBlock || m.nSector + m.nCount > nCount)
                pszBad = "a piece lies outside the range";
    if (pszBad) {
        pLog->Write("%s: Invalid Param: %s.", ZX_LOC, pszBad);
        return fail(ErrCode_Param);
    }
    m_param = SectorCopyParam{};
    m_param.hSourceVolume = INVALID_HANDLE_VALUE;
    m_param.nSourceDisk = head.nDiskIndex;
    m_param.nTargetDisk = head.nDiskIndex;
    m_param.nSourceStart = head.nOldStart;
    m_param.nTargetStart = head.nNewStart;
    m_param.nSectorCount = nCount;
    m_nSourceBase = head.nOldStart;
    m_bBackwards = head.nOldStart < head.nNewStart;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[static_cast<size_t>(nBlock) * m_nBytesPerSector]);
    if (!buf) {
        pLog->Write("%s: Failed to write Data because of no sufficient memory.", ZX_LOC);
        return fail(ErrCode_Write);
    }
    m_nStartTime = PlatGetTickCount64();
    pLog->Write("%s: Resume move by sector at piece %llu of %llu.", ZX_LOC,
                static_cast<unsigned long long>(journal.Next()), static_cast<unsigned long long>(head.pieces.size()));
    CopyJournaled(journal, h, h, buf.get());
    return Report();
}

bool ResumeSectorMove(const wchar_t* pszJournal, IProgress* pProgress)
{
    CSectorMover mover(SectorCopyParam{});
    return mover.Resume(pszJournal, pProgress);
}

// Writes nSectors from pBuf at nSector; a sector whose write fails still
// counts when it already holds those bytes.
bool CSectorMover::PutBack(HANDLE h, const uint8_t* pBuf, int64_t nSector, int32_t nSectors)
{
    if (WriteSector(h, pBuf, nSector, nSectors)) {
        ++m_nPutBackWrites;
        return true;
    }
    const size_t nBps = m_nBytesPerSector;
    std::vector<uint8_t> sec(nBps);
    bool bWhole = true;
    for (int32_t i = 0; i < nSectors; ++i) {
        const uint8_t* p = pBuf + static_cast<size_t>(i) * nBps;
        if (WriteSector(h, p, nSector + i, 1)) {
            ++m_nPutBackWrites;
            continue;
        }
        if (!ReadSector(h, sec.data(), nSector + i, 1) || std::memcmp(sec.data(), p, nBps) != 0) {
            GetObjectLog()->Write("%s: Sector %lld could not be put back.", ZX_LOC, static_cast<long long>(nSector + i));
            bWhole = false;
        }
    }
    return bWhole;
}

bool CSectorMover::MoveBack(HANDLE hDisk, uint8_t* pBuf, int64_t nStopOffset, int32_t nStopSectors, int64_t nDoneLo,
                            int64_t nDoneHi, bool bBackwards)
{
    const int64_t nBlock = kBlockBytes / m_nBytesPerSector;
    bool bWhole = true;
    // The piece that failed is still in the buffer as it was read; its
    // source may lie under what the failed write reached.
    if (nStopSectors > 0)
        bWhole = PutBack(hDisk, pBuf, m_param.nSourceStart + nStopOffset, nStopSectors) && bWhole;
    // Then the moved pieces, from the target back to the source, nearest to
    // the stop first: each one's source is free again before the piece next
    // to it is written back over its target.
    auto back = [&](int64_t nOffset, int32_t nSectors) {
        if (!ReadSector(hDisk, pBuf, m_param.nTargetStart + nOffset, nSectors)) {
            GetObjectLog()->Write("%s: Moved sectors at %lld cannot be read back.", ZX_LOC,
                                  static_cast<long long>(m_param.nTargetStart + nOffset));
            bWhole = false;
            return;
        }
        bWhole = PutBack(hDisk, pBuf, m_param.nSourceStart + nOffset, nSectors) && bWhole;
    };
    if (bBackwards) {
        for (int64_t nOffset = nDoneLo; nOffset < nDoneHi; nOffset += nBlock)
            back(nOffset, static_cast<int32_t>(nDoneHi - nOffset < nBlock ? nDoneHi - nOffset : nBlock));
    } else {
        for (int64_t nEnd = nDoneHi; nEnd > nDoneLo;) {
            const int64_t n = nEnd - nDoneLo < nBlock ? nEnd - nDoneLo : nBlock;
            back(nEnd - n, static_cast<int32_t>(n));
            nEnd -= n;
        }
    }
    return bWhole;
}

bool CSectorMover::CopyPiece(HANDLE hSource, HANDLE hTarget, uint8_t* pBuf, int64_t nOffset, int32_t nSectors)
{
    if (m_bCancel)
        return false;
    const size_t nBps = m_nBytesPerSector;
    const int32_t nPart = static_cast<int32_t>(kTransferBytes / nBps);
    // In the move's direction, as the blocks go: a part never lands on
    // sectors of the block that are still to be read.
    for (int32_t nLeft = nSectors; nLeft > 0;) {
        const int32_t n = nLeft < nPart ? nLeft : nPart;
        const int64_t nAt = m_bBackwards ? nOffset + nLeft - n : nOffset + (nSectors - nLeft);
        nLeft -= n;
        const int64_t nSource = m_nSourceBase + nAt;
        if (!ReadSector(hSource, pBuf, nSource, n)) {
            for (int32_t i = 0; i < n; ++i) {
                uint8_t* p = pBuf + static_cast<size_t>(i) * nBps;
                if (ReadSector(hSource, p, nSource + i, 1))
                    continue;
                GetObjectLog()->Write("%s: ReadSector Bad cluster, Start sector: %lld, count: %d", ZX_LOC,
                                      static_cast<long long>(nSource + i), 1);
                std::memset(p, 0, nBps);
                ++m_nUnreadable;
            }
        }
        const int64_t nTarget = m_param.nTargetStart + nAt;
        if (!WriteSector(hTarget, pBuf, nTarget, n)) {
            GetObjectLog()->Write("%s: WriteSector Bad cluster, Start sector: %lld, count: %d", ZX_LOC,
                                  static_cast<long long>(nTarget), n);
            m_nStopOffset = nAt;
            m_nStopSectors = n;
            m_bWriteFailed = 1;
            return false;
        }
        if (m_nDoneHi == m_nDoneLo) {
            m_nDoneLo = nAt;
            m_nDoneHi = nAt + n;
        } else {
            m_nDoneLo = std::min(m_nDoneLo, nAt);
            m_nDoneHi = std::max(m_nDoneHi, nAt + n);
        }
    }
    m_nDone += static_cast<uint64_t>(nSectors);
    UpdateProgress();
    if (!m_bJournaled && m_pProgress && m_pProgress->IsAborted()) {
        m_bCancel = 1;
        return false;
    }
    return true;
}

void CSectorMover::UpdateProgress()
{
    if (!m_pProgress || m_param.nSectorCount <= 0)
        return;
    m_pProgress->SetPercent(
        static_cast<int>(m_nDone * 100 / static_cast<uint64_t>(m_param.nSectorCount) + m_nPercentOffset));
    const uint64_t nNow = PlatGetTickCount64();
    uint64_t nLast = g_nLastText.load();
    if (nLast == 0) {
        g_nLastText.store(nNow);
        return;
    }
    if (nNow - nLast < 1000)
        return;
    wchar_t szDone[64] = {};
    wchar_t szTotal[64] = {};
    SizeToText(szDone, static_cast<int64_t>(m_nDone * m_nBytesPerSector));
    SizeToText(szTotal, m_param.nSectorCount * static_cast<int64_t>(m_nBytesPerSector));
    std::wstring strText = FormatCheckedKey(L"0034", "ss", L"%s of %s copied", szDone, szTotal);
    m_pProgress->SetStatusText(strText.c_str());
    g_nLastText.store(nNow);
}
