// The relocation core's last steps: the runs in the new numbering, a new FAT
// built from the tree alone, and the reserved area, whose boot sector is the
// last thing written.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "engine/Include/DiskIO.h"
#include "ondisk/lebytes.h"
#include "fat/fatreloc.h"
#include "engine/report/logfile.h"
#include "platform/clock.h"
#include "engine/report/progress.h"

namespace {

constexpr uint64_t kWindowEntries = 0x200000;   // 8 MiB of 32-bit entries
constexpr uint32_t kEndOfChain = 0x0FFFFFFF;

} // namespace

bool FatRelocEngine::CombineSplitFatTable(FdtNode*)
{
    const uint64_t nNewClusterBytes = static_cast<uint64_t>(m_nNewSpc) * m_nBytesPerSector;
    for (FdtNode* p : m_vecPostOrder) {
        uint64_t nTotal = 0;
        for (ClusterExtent& r : p->extents) {
            const uint32_t nNewStart = ToNewCluster(static_cast<uint32_t>(r.nStart));
            uint32_t n = r.nCount;
            if (m_nNewSpc < m_nOldSpc)
                n = n * (m_nOldSpc / m_nNewSpc);
            else
                n = (n + m_nNewSpc / m_nOldSpc - 1) / (m_nNewSpc / m_nOldSpc);
            r = ClusterExtent{nNewStart, n};
            nTotal += n;
        }
        // Split into smaller clusters, a file's last old cluster may give
        // clusters past its end: a chain longer than its size is an error to
        // every check tool, so the chain ends where the file does.
        if (m_nNewSpc < m_nOldSpc && !p->isDirectory && p != m_pRoot && !p->extents.empty()) {
            const uint64_t nNeeded = std::max<uint64_t>(1, (p->fileSize + nNewClusterBytes - 1) / nNewClusterBytes);
            while (nTotal > nNeeded) {
                ClusterExtent& last = p->extents.back();
                const uint64_t nCut = std::min<uint64_t>(last.nCount, nTotal - nNeeded);
                last.nCount -= static_cast<uint32_t>(nCut);
                nTotal -= nCut;
                if (last.nCount == 0)
                    p->extents.pop_back();
            }
        }
    }
    return true;
}

bool FatRelocEngine::FillFatWindow(uint8_t* pBuf, uint32_t nEntries, uint64_t nWindow, uint64_t* pWritten)
{
    const uint64_t nBase = nWindow * kWindowEntries;
    const uint64_t nEnd = nBase + nEntries;
    for (FdtNode* p : m_vecPostOrder) {
        if (p == m_pRoot)
            m_nRootClusterToWrite = p->FirstCluster();
        const size_t nRuns = p->extents.size();
        for (size_t i = 0; i < nRuns; ++i) {
            const uint64_t s = static_cast<uint64_t>(p->extents[i].nStart);
            const uint64_t e = s + p->extents[i].nCount;
            const uint64_t a = std::max(s, nBase);
            const uint64_t b = std::min(e, nEnd);
            for (uint64_t c = a; c < b; ++c) {
                uint32_t v = static_cast<uint32_t>(c + 1);
                if (c + 1 == e)
                    v = i + 1 < nRuns ? static_cast<uint32_t>(p->extents[i + 1].nStart) : kEndOfChain;
                PutLe32(pBuf + (c - nBase) * 4, v);
                ++*pWritten;
            }
        }
    }
    return true;
}

bool FatRelocEngine::RewriteFat(FdtNode*)
{
    const uint64_t nFatBytes = static_cast<uint64_t>(m_nNewFatSectors) * m_nBytesPerSector;
    const uint64_t nWindowBytes = kWindowEntries * 4;
    const uint64_t nFull = nFatBytes / nWindowBytes;
    const uint64_t nRest = nFatBytes % nWindowBytes;
    const uint64_t nWindows = nFull + (nRest ? 1 : 0);
    const uint64_t nLastCluster = m_nNewClusters + 2;   // entries from here on are slack
    uint64_t nWritten = 0;
    uint32_t nNextFree = 0;
    std::vector<uint8_t> buf;
    for (uint64_t i = 0; i < nWindows; ++i) {
        const uint64_t nBytes = i < nFull ? nWindowBytes : nRest;
        if (PlatGetTickCount() - m_nLastTick > 999 || (CancelToEnd() && i == nWindows - 1)) {
            if (CancelToEnd() && Cancelled())
                return false;
            PeriodicStatus(L"FAT Table Rewriting (%d%%)...",
                           static_cast<int>(nFull ? std::min<uint64_t>(i * 100 / nFull, 100) : 0));
        }
        buf.assign(static_cast<size_t>(nBytes), 0);
        FillFatWindow(buf.data(), static_cast<uint32_t>(nBytes / 4), i, &nWritten);
        if (i == 0) {
            PutLe32(buf.data(), 0x0FFFFFF8);
            PutLe32(buf.data() + 4, 0xFFFFFFFF);
        }
        const uint64_t nBase = i * kWindowEntries;
        for (uint64_t j = nBase < 2 ? 2 - nBase : 0; nNextFree == 0 && j < nBytes / 4 && nBase + j < nLastCluster; ++j)
            if (GetLe32(buf.data() + j * 4) == 0)
                nNextFree = static_cast<uint32_t>(nBase + j);
        const int64_t nSector = static_cast<int64_t>(m_nDstStart) + m_nNewReserved +
                                static_cast<int64_t>(i * (nWindowBytes / m_nBytesPerSector));
        // Every copy of the table is written: a stale second copy is what a
        // check tool would repair the volume from.
        for (uint32_t f = 0; f < m_nNumFats; ++f) {
            const int64_t nAt = nSector + static_cast<int64_t>(f) * m_nNewFatSectors;
            if (!WriteSector(m_hDst, buf.data(), nAt, static_cast<int32_t>(nBytes / m_nBytesPerSector))) {
                GetObjectLog()->Write("%s: Failed to write sector.", ZX_LOC);
                Fail(FATRS_ERR_WRITE);
                return false;
            }
        }
    }
    m_nFsInfoFree = static_cast<uint32_t>(m_nNewClusters > nWritten ? m_nNewClusters - nWritten : 0);
    // No free cluster: the "unknown" hint, as a full volume has no next free one.
    m_nFsInfoNextFree = nNextFree ? nNextFree : 0xFFFFFFFF;
    return true;
}

bool FatRelocEngine::WriteReservedSectors()
{
    const size_t nSector = m_nBytesPerSector;
    std::vector<uint8_t> area(static_cast<size_t>(m_nNewReserved) * nSector, 0);
    std::memcpy(area.data(), m_vecReserved.data(), std::min(area.size(), m_vecReserved.size()));
    uint8_t* s0 = area.data();
    s0[fatdbr::kSecPerClus] = static_cast<uint8_t>(m_nNewSpc);
    PutLe16(s0 + fatdbr::kReserved, static_cast<uint16_t>(m_nNewReserved));
    // The new count goes into the 32-bit field; a 16-bit count the volume
    // carried would otherwise still be read first.
    PutLe16(s0 + fatdbr::kTotal16, 0);
    PutLe32(s0 + fatdbr::kTotal32, static_cast<uint32_t>(m_nNewSectors));
    PutLe32(s0 + fatdbr::kFatSize32, m_nNewFatSectors);
    PutLe32(s0 + fatdbr::kRootCluster, m_nRootClusterToWrite);
    // The run marked the volume dirty on the disk; the new boot sector
    // carries the mark the volume had before.
    s0[fatdbr::kDirty32] = m_nOldDirtyByte;
    if (m_bWriteHidden)
        PutLe32(s0 + fatdbr::kHidden, static_cast<uint32_t>(m_nDstStart));
    // Copies whose numbers point outside the reserved area are not written:
    // they would land on the FAT.
    const bool bBackup = m_nBackupBoot != 0 && m_nBackupBoot < m_nNewReserved;
    if (bBackup)
        std::memcpy(area.data() + m_nBackupBoot * nSector, s0, nSector);
    else
        GetObjectLog()->Write("%s: The backup boot sector number %u lies outside the reserved area; not written.",
                              ZX_LOC, m_nBackupBoot);
    auto setFsInfo = [&](uint32_t nAt) {
        uint8_t* f = area.data() + static_cast<size_t>(nAt) * nSector;
        PutLe32(f + 488, m_nFsInfoFree);
        PutLe32(f + 492, m_nFsInfoNextFree);
    };
    if (m_nFsInfoSector != 0 && m_nFsInfoSector < m_nNewReserved && m_nFsInfoSector != m_nBackupBoot)
        setFsInfo(m_nFsInfoSector);
    if (bBackup && m_nBackupBoot + 1 < m_nNewReserved)
        setFsInfo(m_nBackupBoot + 1);
    if (!WriteSector(m_hDst, area.data(), static_cast<int64_t>(m_nDstStart), static_cast<int32_t>(m_nNewReserved))) {
        GetObjectLog()->Write("%s: Failed to write the reserved sector of FAT32.", ZX_LOC);
        Fail(FATRS_ERR_WRITE_RESERVED);
        return false;
    }
    return true;
}

void FatRelocEngine::SetTexts(const wchar_t* pszStatus, const wchar_t* pszStage)
{
    m_pProgress->SetStatusText(pszStatus);
    m_pProgress->SetStageText(pszStage);
}

bool FatRelocEngine::MoveAndRewrite(bool bGather, double dUpdateFraction, bool bRenumber)
{
    const bool bMoved = bGather ? MoveGatherItems() : MoveScatterItems();
    if (!bMoved) {
        GetObjectLog()->Write("%s: Failed to move data.", ZX_LOC);
        return false;
    }
    m_vecGather.clear();
    m_vecScatter.clear();
    EndEngineStage();
    return UpdateAndRewrite(dUpdateFraction, bRenumber);
}

bool FatRelocEngine::UpdateAndRewrite(double dUpdateFraction, bool bRenumber)
{
    BeginEngineStage(dUpdateFraction);
    SetTexts(L"File Items Updating...", L"Updating Files");
    std::vector<FolderWrite> folders;
    if (!PatchFolders(folders)) {
        GetObjectLog()->Write("%s: Update 1st Cluster Number on each file fail.", ZX_LOC);
        return false;
    }
    // The runs the data move held go first: a folder patched over one of
    // them is written after it.
    if (!m_vecHeldWrites.empty()) {
        folders.insert(folders.begin(), std::make_move_iterator(m_vecHeldWrites.begin()),
                       std::make_move_iterator(m_vecHeldWrites.end()));
        m_vecHeldWrites.clear();
    }
    // The runs take the new numbering only after the folders were patched
    // with the old one; both stay in memory until the first write.
    if (bRenumber)
        CombineSplitFatTable(m_pRoot);
    if (!BeforeLayoutWrites(folders))
        return false;
    if (!WriteFolders(folders)) {
        GetObjectLog()->Write("%s: Update 1st Cluster Number on each file fail.", ZX_LOC);
        return false;
    }
    EndEngineStage();
    if (bRenumber) {
        BeginEngineStage(0.02);
        SetTexts(L"FAT Table Rewriting...", L"Writing FAT");
        EndEngineStage();
    }
    BeginEngineStage(0.1);
    if (!RewriteFat(m_pRoot)) {
        GetObjectLog()->Write("%s: Failed to write FAT table.", ZX_LOC);
        return false;
    }
    EndEngineStage();
    SetTexts(L"DBR Rewriting...", L"Writing DBR");
    if (!WriteReservedSectors()) {
        GetObjectLog()->Write("%s: Failed to write Reserved Sector.", ZX_LOC);
        return false;
    }
    m_pProgress->SetPercent(100);
    if (m_nUnreadable > 0) {
        // The new layout is complete and consistent, but the sectors that
        // could not be read are zeros in the files that held them.
        GetObjectLog()->Write("%s: %llu sectors could not be read and are zeros in the volume.", ZX_LOC,
                              static_cast<unsigned long long>(m_nUnreadable));
        Fail(FATRS_ERR_READ);
        return false;
    }
    return true;
}
