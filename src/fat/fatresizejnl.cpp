// The in-place resizer's journal (engine/io/movejnl.h, kind
// kMoveJournalFatResize). It holds no pieces; its tail is one of two forms:
//   undo:   u32 1, u32 backup boot sector number (0: none), the boot sector,
//           then the backup boot sector when there is one;
//   layout: u32 2, the new geometry (see kFrjLayoutFixed below), the old
//           reserved area, the patched folder runs (u64 sector, u32 bytes,
//           data) and every chain as its runs in the new numbering (u32 run
//           count, then u32 start and u32 count per run).
// Everything the layout form names is written from the journal alone: the
// disk is never read back, so writing it again after a cut is harmless.
#include <algorithm>
#include <cstring>

#include "engine/Include/DiskIO.h"
#include "engine/io/movejnl.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "fat/fatresize.h"
#include "ondisk/lebytes.h"
#include "platform/device.h"

namespace {

constexpr uint32_t kFrjUndo = 1;
constexpr uint32_t kFrjLayout = 2;
// The tail the journal file takes; a larger layout runs without a journal.
constexpr size_t kFrjMaxTail = size_t{1} << 28;

class FrjWriter {
public:
    std::vector<uint8_t> b;
    void U32(uint32_t v)
    {
        uint8_t x[4];
        PutLe32(x, v);
        b.insert(b.end(), x, x + 4);
    }
    void U64(uint64_t v)
    {
        uint8_t x[8];
        PutLe64(x, v);
        b.insert(b.end(), x, x + 8);
    }
    void Bytes(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
};

class FrjReader {
public:
    explicit FrjReader(const std::vector<uint8_t>& v) : m_v(v) {}
    bool bOk = true;
    uint32_t U32()
    {
        if (!Need(4))
            return 0;
        const uint32_t v = GetLe32(m_v.data() + m_nAt);
        m_nAt += 4;
        return v;
    }
    uint64_t U64()
    {
        if (!Need(8))
            return 0;
        const uint64_t v = GetLe64(m_v.data() + m_nAt);
        m_nAt += 8;
        return v;
    }
    const uint8_t* Bytes(size_t n)
    {
        if (!Need(n))
            return nullptr;
        const uint8_t* p = m_v.data() + m_nAt;
        m_nAt += n;
        return p;
    }
    bool AtEnd() const { return bOk && m_nAt == m_v.size(); }

private:
    bool Need(size_t n)
    {
        if (bOk && m_v.size() - m_nAt >= n)
            return true;
        bOk = false;
        return false;
    }
    const std::vector<uint8_t>& m_v;
    size_t m_nAt = 0;
};

} // namespace

bool FatResizeEngine::WriteUndoJournal()
{
    // A plan that overwrites clusters other moves vacated cannot be undone
    // once it began: its cut leaves the volume marked dirty, as without a
    // journal, until the layout's journal replaces this one.
    const bool bReuse = std::any_of(m_vecGather.begin(), m_vecGather.end(),
                                    [](const GatherMove& mv) { return mv.bReusesVacated; });
    if (bReuse) {
        GetObjectLog()->Write("%s: The moves reuse vacated clusters: no undo journal is kept for them.", ZX_LOC);
        return true;
    }
    MoveJournalHead head = NewMoveJournalHead(kMoveJournalFatResize, static_cast<uint32_t>(m_nSrcDisk),
                                              m_nBytesPerSector, static_cast<int64_t>(m_nSrcStart),
                                              static_cast<int64_t>(m_nSrcStart));
    FrjWriter w;
    w.U32(kFrjUndo);
    const bool bBackup = m_nBackupBoot != 0 && m_nBackupBoot < m_nOldReserved;
    w.U32(bBackup ? m_nBackupBoot : 0);
    w.Bytes(m_vecReserved.data(), m_nBytesPerSector);
    if (bBackup)
        w.Bytes(m_vecReserved.data() + static_cast<size_t>(m_nBackupBoot) * m_nBytesPerSector, m_nBytesPerSector);
    head.tail = std::move(w.b);
    CMoveJournal journal;
    if (!MoveJournalDiskId(m_hSrc, m_nBytesPerSector, &head.nDiskId) || !journal.Create(m_strJournal, head)) {
        GetObjectLog()->Write("%s: The resize journal cannot be written; nothing was changed.", ZX_LOC);
        Fail(FATRS_ERR_WRITE);
        m_strJournal.clear();
        return false;
    }
    return true;
}

void FatResizeEngine::DropJournalIfClean()
{
    if (m_strJournal.empty() || m_bDirtyMarked)
        return;
    if (!CMoveJournal::Remove(m_strJournal))
        GetObjectLog()->Write("%s: The resize journal could not be removed.", ZX_LOC);
    m_strJournal.clear();
}

bool FatResizeEngine::BeforeLayoutWrites(const std::vector<FolderWrite>& folders)
{
    if (m_strJournal.empty())
        return true;
    FrjWriter w;
    w.U32(kFrjLayout);
    w.U64(m_nDstStart);
    w.U32(m_nNewSpc);
    w.U32(m_nNewReserved);
    w.U64(m_nNewSectors);
    w.U32(m_nNewFatSectors);
    w.U32(m_nNumFats);
    w.U64(m_nNewClusters);
    w.U32(m_pRoot ? m_pRoot->FirstCluster() : m_nRootClusterToWrite);
    w.U32(m_nOldDirtyByte);
    w.U32(m_bWriteHidden ? 1 : 0);
    w.U32(m_nBackupBoot);
    w.U32(m_nFsInfoSector);
    w.U32(static_cast<uint32_t>(m_vecReserved.size()));
    w.Bytes(m_vecReserved.data(), m_vecReserved.size());
    w.U32(static_cast<uint32_t>(folders.size()));
    for (const FolderWrite& f : folders) {
        w.U64(static_cast<uint64_t>(f.nSector));
        w.U32(static_cast<uint32_t>(f.data.size()));
        w.Bytes(f.data.data(), f.data.size());
    }
    w.U32(static_cast<uint32_t>(m_vecPostOrder.size()));
    for (const FdtNode* p : m_vecPostOrder) {
        w.U32(static_cast<uint32_t>(p->extents.size()));
        for (const ClusterExtent& r : p->extents) {
            w.U32(static_cast<uint32_t>(r.nStart));
            w.U32(r.nCount);
        }
    }
    if (w.b.size() > kFrjMaxTail) {
        // The undo journal must not outlive the first layout write.
        GetObjectLog()->Write("%s: The new layout takes %llu bytes, too many for the journal; it is written "
                              "without one.",
                              ZX_LOC, static_cast<unsigned long long>(w.b.size()));
        CMoveJournal::Remove(m_strJournal);
        m_strJournal.clear();
        return true;
    }
    MoveJournalHead head = NewMoveJournalHead(kMoveJournalFatResize, static_cast<uint32_t>(m_nDstDisk),
                                              m_nBytesPerSector, static_cast<int64_t>(m_nDstStart),
                                              static_cast<int64_t>(m_nDstStart));
    head.tail = std::move(w.b);
    // The moved data is on the disk before the journal says the layout is
    // next. The undo journal, when there is one, holds until the layout's
    // journal is whole beside it and one slot write hands over to it.
    CMoveJournal journal;
    const bool bUndo = CMoveJournal::Exists(m_strJournal);
    if (!PlatFlushFileBuffers(m_hDst) || !MoveJournalDiskId(m_hDst, m_nBytesPerSector, &head.nDiskId) ||
        !(bUndo ? journal.Supersede(m_strJournal, head) : journal.Create(m_strJournal, head))) {
        GetObjectLog()->Write("%s: The resize journal cannot be written; the new layout is not begun.", ZX_LOC);
        Fail(FATRS_ERR_WRITE);
        return false;
    }
    return true;
}

bool FatResizeEngine::ReplayLayout(const std::vector<uint8_t>& tail)
{
    FrjReader r(tail);
    r.U32();
    const uint64_t nStart = r.U64();
    m_nNewSpc = r.U32();
    m_nNewReserved = r.U32();
    m_nNewSectors = r.U64();
    m_nNewFatSectors = r.U32();
    m_nNumFats = r.U32();
    m_nNewClusters = r.U64();
    m_nRootClusterToWrite = r.U32();
    m_nOldDirtyByte = static_cast<uint8_t>(r.U32());
    m_bWriteHidden = r.U32() != 0;
    m_nBackupBoot = r.U32();
    m_nFsInfoSector = r.U32();
    const uint32_t nReservedBytes = r.U32();
    const uint8_t* pReserved = r.Bytes(nReservedBytes);
    const uint64_t nEnd = nStart + m_nNewSectors;
    const uint64_t nMeta = m_nNewReserved + static_cast<uint64_t>(m_nNumFats) * m_nNewFatSectors;
    bool bSane = r.bOk && nStart == m_nDstStart && m_nNewSpc != 0 && m_nNewReserved != 0 && m_nNumFats != 0 &&
                 nReservedBytes >= m_nBytesPerSector && nReservedBytes % m_nBytesPerSector == 0 &&
                 nMeta + m_nNewClusters * m_nNewSpc <= m_nNewSectors &&
                 m_nNewClusters + 2 <= static_cast<uint64_t>(m_nNewFatSectors) * m_nBytesPerSector / 4;
    std::vector<FolderWrite> folders;
    const uint32_t nFolders = bSane ? r.U32() : 0;
    for (uint32_t i = 0; bSane && i < nFolders; ++i) {
        FolderWrite f;
        f.nSector = static_cast<int64_t>(r.U64());
        const uint32_t nBytes = r.U32();
        const uint8_t* p = r.Bytes(nBytes);
        bSane = p && nBytes != 0 && nBytes % m_nBytesPerSector == 0 &&
                static_cast<uint64_t>(f.nSector) >= nStart + nMeta &&
                static_cast<uint64_t>(f.nSector) + nBytes / m_nBytesPerSector <= nEnd;
        if (bSane)
            f.data.assign(p, p + nBytes);
        folders.push_back(std::move(f));
    }
    const uint32_t nChains = bSane ? r.U32() : 0;
    for (uint32_t i = 0; bSane && i < nChains; ++i) {
        m_nodes.emplace_back();
        FdtNode* pNode = &m_nodes.back();
        const uint32_t nRuns = r.U32();
        for (uint32_t j = 0; bSane && j < nRuns; ++j) {
            const uint32_t s = r.U32();
            const uint32_t n = r.U32();
            bSane = r.bOk && s >= 2 && n != 0 && static_cast<uint64_t>(s) + n <= m_nNewClusters + 2;
            pNode->extents.push_back(ClusterExtent{s, n});
        }
        m_vecPostOrder.push_back(pNode);
    }
    if (!bSane || !r.AtEnd()) {
        GetObjectLog()->Write("%s: The resize journal's layout does not fit its volume; nothing is written.", ZX_LOC);
        Fail(FATRS_ERR_PARAM);
        return false;
    }
    m_vecReserved.assign(pReserved, pReserved + nReservedBytes);
    m_pRoot = nullptr;
    return WriteFolders(folders) && RewriteFat(nullptr) && WriteReservedSectors();
}

int FatResizeEngine::Resume(const wchar_t* pszJournal, IProgress* pProgress)
{
    if (!pProgress)
        return 0;
    StartRun(pProgress);
    m_strJournal.clear();
    CMoveJournal journal;
    if (!pszJournal || !journal.Open(pszJournal) || journal.Head().nKind != kMoveJournalFatResize) {
        GetObjectLog()->Write("%s: No FAT resize journal to resume.", ZX_LOC);
        Fail(FATRS_ERR_PARAM);
        return 0;
    }
    const MoveJournalHead head = journal.Head();
    journal.Close();
    m_nSrcDisk = m_nDstDisk = static_cast<int32_t>(head.nDiskIndex);
    m_nSrcStart = m_nDstStart = static_cast<uint64_t>(head.nOldStart);
    int nResult = 0;
    uint32_t nId = 0;
    if (!OpenSides()) {
        nResult = 0;
    } else if (m_nBytesPerSector != head.nBytesPerSector || head.nOldStart != head.nNewStart ||
               !MoveJournalDiskId(m_hDst, m_nBytesPerSector, &nId) || nId != head.nDiskId) {
        GetObjectLog()->Write("%s: The resize journal names another disk or sector size.", ZX_LOC);
        Fail(FATRS_ERR_PARAM);
    } else {
        FrjReader r(head.tail);
        const uint32_t nForm = r.U32();
        if (nForm == kFrjUndo) {
            const uint32_t nBackup = r.U32();
            const uint8_t* pBoot = r.Bytes(m_nBytesPerSector);
            const uint8_t* pBackup = nBackup ? r.Bytes(m_nBytesPerSector) : nullptr;
            if (!r.AtEnd()) {
                GetObjectLog()->Write("%s: The resize journal's boot sectors are damaged.", ZX_LOC);
                Fail(FATRS_ERR_PARAM);
            } else if (!WriteSector(m_hDst, pBoot, head.nOldStart, 1) ||
                       (pBackup && !WriteSector(m_hDst, pBackup, head.nOldStart + nBackup, 1))) {
                GetObjectLog()->Write("%s: The old boot sectors cannot be written back.", ZX_LOC);
                Fail(FATRS_ERR_WRITE);
            } else {
                GetObjectLog()->Write("%s: The resize had not begun its new layout: the old volume is back.", ZX_LOC);
                nResult = 2;
            }
        } else if (nForm == kFrjLayout) {
            if (ReplayLayout(head.tail)) {
                GetObjectLog()->Write("%s: The resize's new layout is written whole.", ZX_LOC);
                nResult = 1;
            }
        } else {
            GetObjectLog()->Write("%s: The resize journal is of an unknown form.", ZX_LOC);
            Fail(FATRS_ERR_PARAM);
        }
    }
    CloseSides();
    return nResult;
}
