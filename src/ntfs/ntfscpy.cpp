#include "ntfs/ntfscpy.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "engine/report/errcode.h"
#include "engine/report/logfile.h"
#include "engine/report/sizetext.h"
#include "engine/report/progress.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"
#include "ondisk/lebytes.h"
#include "platform/clock.h"
#include "platform/device.h"

using ntfs::IsLentHandle;

namespace {

constexpr int kErrOpenDisk = 22;
constexpr int kErrParam = 32;
constexpr int kErrRead = 33;
constexpr int kErrWrite = 34;
constexpr int kErrClusMgr = 208;
constexpr int64_t kChunkBytes = 0x800000;
constexpr int64_t kMaxClusters = 0xFFFFFFFFll;   // cluster numbers of the map are 32-bit
constexpr uint64_t kTextIntervalMs = 1000;

uint64_t s_nTextTick = 0;   // one refresh clock for the process: one move at a time

} // namespace

CNtfsMove::CNtfsMove()
{
    m_Source.Close();
}

CNtfsMove::~CNtfsMove()
{
    Close();
    m_ClusMgr.Clear();
}

void CNtfsMove::Close()
{
    // A lent source handle stays open: the channel was told to keep it.
    m_Source.Close();
    m_Source = PartitionIo();
    CloseDisk(m_hTarget);
    m_hTarget = INVALID_HANDLE_VALUE;
}

void CNtfsMove::Fail(int nCode)
{
    m_pProgress->SetErrorCode(nCode);
}

int MoveNtfsVolume(CNtfsMove* pEngine, const NtfsMoveParam* pParam, IProgress* pProgress)
{
    return pEngine->MoveNtfsVolume(pParam, pProgress);
}

bool CNtfsMove::BeginRun(bool bComplete, IProgress* pProgress, const char* pszMissing)
{
    Close();
    m_ClusMgr.Clear();
    m_nSectorsWritten = 0;
    m_nUnreadable = 0;
    if (!bComplete || !pProgress) {
        GetObjectLog()->Write("%s: %s", ZX_LOC, pszMissing);
        return false;
    }
    m_pProgress = pProgress;
    return true;
}

bool CNtfsMove::AllocateBuffer()
{
    m_pBuf.reset(new (std::nothrow) uint8_t[kChunkBytes]);
    if (m_pBuf)
        return true;
    GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
    Fail(kErrWrite);
    Close();
    return false;
}

int CNtfsMove::MoveNtfsVolume(const NtfsMoveParam* pParam, IProgress* pProgress)
{
    if (!BeginRun(pParam != nullptr, pProgress, "NTFS move without a request or a progress object."))
        return 0;
    m_Param = *pParam;
    ILogFile* pLog = GetObjectLog();
    if (IsLentHandle(m_Param.hSourceVolume)) {
        m_hLent = m_Param.hSourceVolume;
        m_Source.hDisk = m_hLent;
        m_Source.nDiskIndex = m_Param.nDiskIndex;
        m_Source.nStartSector = 0;
        m_Source.bKeepOpen = 1;
    } else {
        m_hLent = INVALID_HANDLE_VALUE;
        if (!m_Source.Open(m_Param.nDiskIndex, m_Param.nOldStart)) {
            pLog->Write("%s: Failed to open disk %u.", ZX_LOC, m_Param.nDiskIndex);
            Fail(kErrOpenDisk);
            return 0;
        }
    }
    pLog->Write("%s: Begin move NTFS Volume.", ZX_LOC);
    m_hTarget = OpenDisk(m_Param.nTargetDiskIndex);
    if (m_hTarget == INVALID_HANDLE_VALUE || m_hTarget == nullptr) {
        m_hTarget = INVALID_HANDLE_VALUE;
        pLog->Write("%s: Failed to open disk %d.", ZX_LOC, static_cast<int>(m_Param.nTargetDiskIndex));
        Fail(kErrOpenDisk);
        Close();
        return 0;
    }
    m_nBytesPerSector = GetBytesPerSector(m_hTarget);

    // The request must describe the volume that is there: its cluster size,
    // a sector size both disks share, and a cluster count the map can hold.
    std::vector<uint8_t> boot;
    m_nVolumeSectors = GetBootTotalSectors(boot);
    if (m_nVolumeSectors <= 0) {
        Close();
        return 0;
    }
    const int64_t nSpc = m_Param.nSecPerClus;
    const int64_t nClusters = m_nVolumeSectors / std::max<int64_t>(nSpc, 1);
    NtfsDbrInfo info;
    CNtfsDBR dbr;
    dbr.Parse(boot.data(), &info);
    const char* pszBad = nullptr;
    if (nSpc <= 0 || nSpc > 0xFFFF || DecodeSecPerClus(info.nSecPerClusCode) != nSpc)
        pszBad = "the cluster size differs from the volume's";
    else if (info.nBytesPerSector != m_nBytesPerSector ||
             (!IsLentHandle(m_hLent) && GetDiskSectorSize(m_Param.nDiskIndex) != m_nBytesPerSector))
        pszBad = "the sector size differs from a disk's";
    else if (nClusters > kMaxClusters)
        pszBad = "the volume has 2^32 clusters or more";
    else if (m_Param.nNewStart < 0 || m_Param.nOldStart < 0)
        pszBad = "a start sector is negative";
    if (pszBad) {
        pLog->Write("%s: Invalid Param: %s.", ZX_LOC, pszBad);
        Fail(kErrParam);
        Close();
        return 0;
    }
    if (!AllocateBuffer())
        return 0;

    ClearMftRunList();
    // The volume's own count: a caller that counts the partition's sectors
    // may pass one cluster more, which the volume does not have.
    const int64_t nTotal = std::min<int64_t>(nClusters, static_cast<int64_t>(m_Param.nTotalClusters));
    if (nTotal <= 0 || !m_ClusMgr.Init(m_Param.nDiskIndex, m_Param.nOldStart, static_cast<int16_t>(nSpc & 0xFFFF),
                                       nTotal, m_hLent)) {
        pLog->Write("%s: Initialize clumgr failed.", ZX_LOC);
        Fail(kErrClusMgr);
        ClearMftRunList();
        Close();
        return 0;
    }
    // Bad clusters are not copied: their places stay listed in $BadClus.
    for (const ClusterExtent& e : m_ClusMgr.GetBadExtents())
        m_ClusMgr.RemoveUsed(static_cast<uint32_t>(e.nStart), e.nCount);
    if (m_pProgress->IsAborted()) {
        Fail(ErrCode_Cancelled);
        pLog->Write("%s: User cancel operations.", ZX_LOC);
        ClearMftRunList();
        Close();
        return 0;
    }
    m_pProgress->SetCancelable(m_Param.bCancelable ? 1 : 0);
    m_dStageFraction = 1.0;
    m_nStageBase = static_cast<int>(m_pProgress->GetStageWeight() / 100.0 * m_pProgress->GetPercent());
    m_nStartTick = PlatGetTickCount64();

    // Both boot sectors at the new place are written last, the backup in the
    // sector after the volume: Windows and the checks look for it there.
    if (m_Param.bSetHiddenSectors)
        PutLe32(boot.data() + ntfsboot::kHiddenSectors, static_cast<uint32_t>(m_Param.nNewStart));
    const ExtentList& used = m_ClusMgr.GetUsedList();
    const bool bBackwards = m_Param.nOldStart < m_Param.nNewStart;
    const int64_t nDistance = bBackwards ? m_Param.nNewStart - m_Param.nOldStart : m_Param.nOldStart - m_Param.nNewStart;
    const bool bOverlap = m_Param.nTargetDiskIndex == m_Param.nDiskIndex && nDistance < m_nVolumeSectors + 1;
    bool bOk = true;
    if (bOverlap && m_Param.pszJournal && *m_Param.pszJournal) {
        MoveJournalHead head = NewMoveJournalHead(kMoveJournalNtfs, m_Param.nDiskIndex, m_nBytesPerSector,
                                                  m_Param.nOldStart, m_Param.nNewStart);
        head.tail = boot;
        const int64_t nMaxPiece = std::min<int64_t>(kChunkBytes / m_nBytesPerSector, std::max<int64_t>(nDistance, 1));
        auto add = [&](const ClusterExtent& e) {
            if (e.nStart != -1)
                AddMovePieces(head.pieces, e.nStart * nSpc, static_cast<int64_t>(e.nCount) * nSpc, nMaxPiece,
                              bBackwards);
        };
        if (bBackwards) {
            for (auto* p = used.pHead->pPrev; p != used.pHead; p = p->pPrev)
                add(p->data);
        } else {
            for (auto* p = used.pHead->pNext; p != used.pHead; p = p->pNext)
                add(p->data);
        }
        CMoveJournal journal;
        if (!MoveJournalDiskId(m_hTarget, m_nBytesPerSector, &head.nDiskId) ||
            !journal.Create(m_Param.pszJournal, head)) {
            pLog->Write("%s: The move journal cannot be written; nothing was moved.", ZX_LOC);
            Fail(kErrWrite);
            bOk = false;
        } else {
            bOk = CopyJournaled(journal);
        }
    } else if (bBackwards) {
        for (auto* p = used.pHead->pPrev; bOk && p != used.pHead; p = p->pPrev)
            bOk = CopyExtent(p->data);
    } else {
        for (auto* p = used.pHead->pNext; bOk && p != used.pHead; p = p->pNext)
            bOk = CopyExtent(p->data);
    }
    ClearMftRunList();
    if (!bOk) {
        pLog->Write("%s: Exit Copy", ZX_LOC);
        Close();
        return 0;
    }
    return Finish(boot) ? 1 : 0;
}

bool CNtfsMove::Finish(std::vector<uint8_t>& boot)
{
    // The table that names the new place is written next: the volume there
    // must be on the disk first, or a cut could leave the table naming
    // sectors the disk's cache never wrote.
    if (!WriteBootSectors(boot) || !FlushTarget()) {
        Close();
        return false;
    }
    Close();
    if (m_nUnreadable > 0) {
        // Everything readable is at the new place, but the volume there is not
        // the volume that was moved: say so instead of reporting success.
        GetObjectLog()->Write("%s: %llu sectors of the volume could not be read; they are zeros at the new place.",
                              ZX_LOC, static_cast<unsigned long long>(m_nUnreadable));
        const std::wstring strText = std::to_wstring(m_nUnreadable) +
                                     L" sectors of the volume could not be read; zeros were written in their place.";
        m_pProgress->AppendLog(strText.c_str());
        Fail(kErrRead);
        return false;
    }
    m_pProgress->SetStatusText(L" ");
    m_pProgress->SetStageText(L"");
    GetObjectLog()->Write("%s: End move NTFS Volume.", ZX_LOC);
    return true;
}

bool CNtfsMove::CopyJournaled(CMoveJournal& journal)
{
    // Once begun, a journaled move is not cancelled: a stop halfway leaves
    // the volume in two places until the move is resumed.
    m_pProgress->SetCancelable(0);
    m_bJournaled = true;
    const MoveRunStop eStop =
        CopyJournalRuns(journal, m_hTarget, [&](const MovePiece& m) { return CopyPiece(m.nSector, m.nCount); });
    m_bJournaled = false;
    if (eStop == MoveRunStop::Journal) {
        GetObjectLog()->Write("%s: The move journal cannot be brought up to date.", ZX_LOC);
        Fail(kErrWrite);
    }
    return eStop == MoveRunStop::None;
}

int ResumeNtfsMove(CNtfsMove* pEngine, const wchar_t* pszJournal, IProgress* pProgress)
{
    return pEngine->ResumeNtfsMove(pszJournal, pProgress);
}

int CNtfsMove::ResumeNtfsMove(const wchar_t* pszJournal, IProgress* pProgress)
{
    if (!BeginRun(pszJournal != nullptr, pProgress, "NTFS move resumed without a journal or a progress object."))
        return 0;
    ILogFile* pLog = GetObjectLog();
    CMoveJournal journal;
    if (!journal.Open(pszJournal) || journal.Head().nKind != kMoveJournalNtfs) {
        pLog->Write("%s: No NTFS move journal to resume.", ZX_LOC);
        Fail(kErrParam);
        return 0;
    }
    const MoveJournalHead& head = journal.Head();
    std::memset(&m_Param, 0, sizeof(m_Param));
    m_Param.nDiskIndex = head.nDiskIndex;
    m_Param.nTargetDiskIndex = head.nDiskIndex;
    m_Param.nOldStart = head.nOldStart;
    m_Param.nNewStart = head.nNewStart;
    m_Param.hSourceVolume = INVALID_HANDLE_VALUE;
    m_hLent = INVALID_HANDLE_VALUE;
    m_hTarget = OpenDisk(head.nDiskIndex);
    if (m_hTarget == INVALID_HANDLE_VALUE || m_hTarget == nullptr || !m_Source.Open(head.nDiskIndex, head.nOldStart)) {
        m_hTarget = m_hTarget == nullptr ? INVALID_HANDLE_VALUE : m_hTarget;
        pLog->Write("%s: Failed to open disk %u.", ZX_LOC, head.nDiskIndex);
        Fail(kErrOpenDisk);
        Close();
        return 0;
    }
    m_nBytesPerSector = GetBytesPerSector(m_hTarget);
    uint32_t nId = 0;
    NtfsDbrInfo info;
    CNtfsDBR dbr;
    const int64_t K = kChunkBytes / std::max<uint32_t>(m_nBytesPerSector, 1);
    const char* pszBad = nullptr;
    if (m_nBytesPerSector != head.nBytesPerSector || head.tail.size() != std::max<uint32_t>(m_nBytesPerSector, 512))
        pszBad = "the sector size differs from the journal's";
    else if (!MoveJournalDiskId(m_hTarget, m_nBytesPerSector, &nId) || nId != head.nDiskId)
        pszBad = "the disk is not the one the journal names";
    else if (!dbr.IsValid(head.tail.data()))
        pszBad = "the journal holds no NTFS boot sector";
    if (!pszBad) {
        dbr.Parse(head.tail.data(), &info);
        const auto outside = [&](const MovePiece& m) {
            return m.nSector < 0 || m.nCount <= 0 || m.nCount > K || m.nSector + m.nCount > info.nTotalSectors;
        };
        if (info.nTotalSectors <= 0 || std::any_of(head.pieces.begin(), head.pieces.end(), outside))
            pszBad = "a piece lies outside the volume";
    }
    if (pszBad) {
        pLog->Write("%s: Invalid Param: %s.", ZX_LOC, pszBad);
        Fail(kErrParam);
        Close();
        return 0;
    }
    m_nVolumeSectors = info.nTotalSectors;
    for (const MovePiece& m : head.pieces)
        m_Param.nSectorsToCopy += m.nCount;
    if (!AllocateBuffer())
        return 0;
    pLog->Write("%s: Resume move NTFS Volume at piece %llu of %llu.", ZX_LOC,
                static_cast<unsigned long long>(journal.Next()), static_cast<unsigned long long>(head.pieces.size()));
    m_dStageFraction = 1.0;
    m_nStageBase = 0;
    m_nStartTick = PlatGetTickCount64();
    if (!CopyJournaled(journal)) {
        Close();
        return 0;
    }
    std::vector<uint8_t> boot = head.tail;
    return Finish(boot) ? 1 : 0;
}

int64_t CNtfsMove::GetBootTotalSectors(std::vector<uint8_t>& boot)
{
    boot.assign(std::max<uint32_t>(m_nBytesPerSector, 512), 0);
    if (!m_Source.ReadSector(boot.data(), 0, 1)) {
        GetObjectLog()->Write("%s: Read dbr sector failed.", ZX_LOC);
        Fail(kErrRead);
        return 0;
    }
    CNtfsDBR dbr;
    if (!dbr.IsValid(boot.data())) {
        GetObjectLog()->Write("%s: Invalid Param: the volume holds no NTFS boot sector.", ZX_LOC);
        Fail(kErrParam);
        return 0;
    }
    NtfsDbrInfo info;
    dbr.Parse(boot.data(), &info);
    if (info.nTotalSectors <= 0) {
        GetObjectLog()->Write("%s: Invalid Param: the volume has no sectors.", ZX_LOC);
        Fail(kErrParam);
        return 0;
    }
    return info.nTotalSectors;
}

bool CNtfsMove::CopyExtent(const ClusterExtent& extent)
{
    if (extent.nStart == -1)
        return true;
    const int64_t nSpc = m_Param.nSecPerClus;
    const int64_t s = static_cast<int64_t>(extent.nCount) * nSpc;
    const int64_t K = kChunkBytes / m_nBytesPerSector;
    const int64_t f = s / K;
    const int64_t r = s % K;
    const int64_t nFirst = extent.nStart * nSpc;
    // Backwards when the volume moves towards the end: the rest first, then
    // the chunks from the last one down.
    if (m_Param.nOldStart < m_Param.nNewStart) {
        if (r > 0 && !CopyPiece(nFirst + f * K, r))
            return false;
        for (int64_t j = f - 1; j >= 0; --j)
            if (!CopyPiece(nFirst + j * K, K))
                return false;
        return true;
    }
    for (int64_t j = 0; j < f; ++j)
        if (!CopyPiece(nFirst + j * K, K))
            return false;
    return r == 0 || CopyPiece(nFirst + f * K, r);
}

bool CNtfsMove::CopyPiece(int64_t p, int64_t m)
{
    // Nothing past the volume is written: the sector after it is the backup
    // boot sector's, written on its own at the end.
    m = std::min(m, m_nVolumeSectors - p);
    if (m <= 0)
        return true;
    uint8_t* pBuf = m_pBuf.get();
    const size_t nBps = m_nBytesPerSector;
    if (!m_Source.ReadSector(pBuf, p, static_cast<int32_t>(m))) {
        for (int64_t i = 0; i < m; ++i) {
            uint8_t* q = pBuf + static_cast<size_t>(i) * nBps;
            if (m_Source.ReadSector(q, p + i, 1))
                continue;
            GetObjectLog()->Write("%s: ReadSector Bad cluster, Start sector: %lld, count: %d", ZX_LOC,
                                  static_cast<long long>(p + i), 1);
            std::memset(q, 0, nBps);
            ++m_nUnreadable;
        }
    }
    const int64_t nTarget = m_Param.nNewStart + p;
    if (!WriteSector(m_hTarget, pBuf, nTarget, static_cast<int32_t>(m))) {
        GetObjectLog()->Write("%s: WriteSector Bad cluster, Start sector: %lld, count: %d", ZX_LOC,
                              static_cast<long long>(nTarget), static_cast<int>(m));
        Fail(kErrWrite);
        return false;
    }
    m_nSectorsWritten += m;
    const int64_t nTotal = std::max<int64_t>(m_Param.nSectorsToCopy, 1);
    UpdateProgress(static_cast<int>(std::min<int64_t>(m_nSectorsWritten * 100 / nTotal, 100)));
    if (!m_bJournaled && m_pProgress->IsAborted()) {
        Fail(ErrCode_Cancelled);
        GetObjectLog()->Write("%s: User cancel operations.", ZX_LOC);
        return false;
    }
    return true;
}

bool CNtfsMove::WriteBootSectors(const std::vector<uint8_t>& boot)
{
    if (!WriteSector(m_hTarget, boot.data(), m_Param.nNewStart + m_nVolumeSectors, 1)) {
        GetObjectLog()->Write("%s: Write DBR backup failed.", ZX_LOC);
        Fail(kErrWrite);
        return false;
    }
    if (!WriteSector(m_hTarget, boot.data(), m_Param.nNewStart, 1)) {
        GetObjectLog()->Write("%s: Write disk DBR failed.", ZX_LOC);
        Fail(kErrWrite);
        return false;
    }
    return true;
}

bool CNtfsMove::FlushTarget()
{
    if (PlatFlushFileBuffers(m_hTarget))
        return true;
    GetObjectLog()->Write("%s: The moved volume could not be flushed to the disk.", ZX_LOC);
    Fail(kErrWrite);
    return false;
}

void CNtfsMove::UpdateProgress(int nPercent)
{
    nPercent = std::min(nPercent, 100);
    m_pProgress->SetPercent(static_cast<int>(nPercent * m_dStageFraction + m_nStageBase));
    const uint64_t nNow = PlatGetTickCount64();
    if (s_nTextTick != 0 && nNow - s_nTextTick < kTextIntervalMs)
        return;
    s_nTextTick = nNow;
    wchar_t szDone[64], szTotal[64];
    SizeToText(szDone, static_cast<int64_t>(m_nBytesPerSector) * m_nSectorsWritten);
    SizeToText(szTotal, static_cast<int64_t>(m_nBytesPerSector) * m_Param.nSectorsToCopy);
    wchar_t sz[160];
    std::swprintf(sz, 160, L"Moving data: %ls/%ls", szDone, szTotal);
    m_pProgress->SetStatusText(sz);
    std::swprintf(sz, 160, L"%ls/%ls", szDone, szTotal);
    m_pProgress->SetStageText(sz);
}
