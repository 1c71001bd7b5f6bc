#include "ntfs/ntfscheck.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine/Include/DiskIO.h"
#include "engine/report/errcode.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsadjust.h"
#include "ntfs/ntfsdbr.h"

namespace ntfscheck {

constexpr int64_t kMaxClusters = 0xFFFFFFFFll;

// The analysis of the resizer with nothing to vacate: every run of every
// record in use is handed to NoteRun, none is marked or moved.
class CNtfsCheck final : public CNtfsAdjust {
public:
    int Run(const NtfsCheckRequest& req, IProgress* pProgress, std::string& strWhy);

private:
    void ProgressTexts(const wchar_t*, const wchar_t*) override {}
    const wchar_t* BitmapTextFormat() const override { return L"Checking: %d%%"; }
    bool MarkAndListRecord(int64_t) const override { return false; }
    void NoteRun(int64_t, uint32_t, const DataRunEntry& run) override
    {
        m_Runs.push_back(ClusterExtent{run.nLcn, static_cast<uint32_t>(run.nLength)});
    }
    int Refuse(int nCode, const std::string& strText, std::string& strWhy);

    std::vector<ClusterExtent> m_Runs;
};

int CNtfsCheck::Refuse(int nCode, const std::string& strText, std::string& strWhy)
{
    strWhy = strText;
    if (nCode)
        SetError(nCode);
    m_Io.Close();
    ClearMftRunList();
    return GetError() ? GetError() : ErrCode_VolumeErrors;
}

int CNtfsCheck::Run(const NtfsCheckRequest& req, IProgress* pProgress, std::string& strWhy)
{
    ResetAdjust();
    m_Runs.clear();
    if (!OpenRequest("check", true, pProgress, req.nDisk, req.nStart, 1))
        return Refuse(0, "the disk cannot be opened", strWhy);
    m_nBytesPerSector = GetDiskSectorSize(req.nDisk);
    std::vector<uint8_t> boot;
    if (!ReadBootSector(boot))
        return Refuse(0, "its boot sector cannot be read", strWhy);
    CNtfsDBR dbr;
    if (!dbr.IsValid(boot.data()))
        return Refuse(ErrCode_VolumeErrors, "it holds no NTFS boot sector", strWhy);
    NtfsDbrInfo info;
    dbr.Parse(boot.data(), &info);
    m_nSecPerClus = DecodeSecPerClus(info.nSecPerClusCode);
    if (m_nSecPerClus == 0 || info.nBytesPerSector != m_nBytesPerSector || info.nTotalSectors < m_nSecPerClus)
        return Refuse(ErrCode_VolumeErrors, "its boot sector describes no volume of this disk", strWhy);
    if (req.nPartSectors > 0 && info.nTotalSectors > req.nPartSectors)
        return Refuse(ErrCode_VolumeErrors, "the volume is larger than its partition", strWhy);
    m_nOldClusters = info.nTotalSectors / m_nSecPerClus;
    if (m_nOldClusters > kMaxClusters)
        return Refuse(ntfserr::kBadParameters, "the volume has 2^32 clusters or more", strWhy);
    if (req.nNewSectors > 0 &&
        ((req.nNewSectors - 1) / m_nSecPerClus < 16 || (req.nNewSectors - 1) / m_nSecPerClus > kMaxClusters))
        return Refuse(ntfserr::kBadParameters, "the new size holds no NTFS volume of its cluster size", strWhy);
    m_nRecordSize = static_cast<uint32_t>(
        std::max(1024, GetFileRecordSize(req.nDisk, req.nStart, INVALID_HANDLE_VALUE)));

    ClearMftRunList();
    if (req.bInPlace && !CheckCleanlyClosed(req.nDisk, req.nStart))
        return Refuse(0, "it was not closed cleanly", strWhy);
    if (!m_Mft.Open(req.nDisk, req.nStart, 1, 0, INVALID_HANDLE_VALUE))
        return Refuse(ntfserr::kMftOpen, "its $MFT cannot be read", strWhy);
    if (!m_ClusMgr.Init(req.nDisk, req.nStart, static_cast<int16_t>(m_nSecPerClus), m_nOldClusters,
                        INVALID_HANDLE_VALUE))
        return Refuse(ntfserr::kMftOpen, "its $Bitmap cannot be read", strWhy);
    m_nBandStart = m_nBandEnd = 0;
    SetStageFraction(0.0);
    std::vector<uint64_t> vecUnused, vecUnusedMft;
    if (!EnumFileRecord(vecUnused, vecUnusedMft, nullptr))
        return Refuse(GetError() ? 0 : ntfserr::kRecord, "its file records cannot be read", strWhy);

    std::vector<ClusterExtent> used;
    const ExtentList& list = m_ClusMgr.GetUsedList();
    for (auto* p = list.pHead->pNext; p != list.pHead; p = p->pNext)
        used.push_back(p->data);
    const NtfsAccounting acc = CompareClusterAccounting(std::move(m_Runs), used);
    if (!acc.Agree()) {
        char sz[256];
        std::snprintf(sz, sizeof(sz),
                      "$Bitmap and the file records disagree: %lld clusters in use are marked free (first %lld), "
                      "%lld marked used belong to no file (first %lld), %lld belong to two (first %lld)",
                      static_cast<long long>(acc.nMissing), static_cast<long long>(acc.nFirstMissing),
                      static_cast<long long>(acc.nOrphan), static_cast<long long>(acc.nFirstOrphan),
                      static_cast<long long>(acc.nShared), static_cast<long long>(acc.nFirstShared));
        return Refuse(ErrCode_VolumeErrors, sz, strWhy);
    }
    m_Mft.ClearCache();
    ClearMftRunList();
    m_Io.Close();
    return 0;
}

} // namespace ntfscheck

NtfsAccounting CompareClusterAccounting(std::vector<ClusterExtent> runs, const std::vector<ClusterExtent>& used)
{
    NtfsAccounting acc;
    std::sort(runs.begin(), runs.end(),
              [](const ClusterExtent& a, const ClusterExtent& b) { return a.nStart < b.nStart; });
    // The runs merged into disjoint extents; a cluster met twice is shared.
    std::vector<std::pair<int64_t, int64_t>> owned;
    for (const ClusterExtent& r : runs) {
        if (r.nCount == 0)
            continue;
        const int64_t s = r.nStart, e = r.nStart + r.nCount;
        if (!owned.empty() && s < owned.back().second) {
            const int64_t nOver = std::min(e, owned.back().second) - s;
            acc.nShared += nOver;
            if (acc.nFirstShared < 0)
                acc.nFirstShared = s;
        }
        if (!owned.empty() && s <= owned.back().second)
            owned.back().second = std::max(owned.back().second, e);
        else
            owned.emplace_back(s, e);
    }
    // Both lists are sorted and disjoint: one sweep over them, each side's
    // current extent cut down from its front as the sweep passes it.
    auto note = [](int64_t& nCount, int64_t& nFirst, int64_t s, int64_t e) {
        nCount += e - s;
        if (nFirst < 0)
            nFirst = s;
    };
    size_t i = 0, j = 0;
    int64_t os = 0, oe = 0, us = 0, ue = 0;
    auto loadOwned = [&] {
        if (i < owned.size()) {
            os = owned[i].first;
            oe = owned[i].second;
        }
    };
    auto loadUsed = [&] {
        if (j < used.size()) {
            us = used[j].nStart;
            ue = used[j].nStart + static_cast<int64_t>(used[j].nCount);
        }
    };
    loadOwned();
    loadUsed();
    while (i < owned.size() || j < used.size()) {
        if (i < owned.size() && os >= oe) {
            ++i;
            loadOwned();
            continue;
        }
        if (j < used.size() && us >= ue) {
            ++j;
            loadUsed();
            continue;
        }
        if (j >= used.size() || (i < owned.size() && os < us)) {
            const int64_t e = j < used.size() ? std::min(oe, us) : oe;
            note(acc.nMissing, acc.nFirstMissing, os, e);
            os = e;
        } else if (i >= owned.size() || us < os) {
            const int64_t e = i < owned.size() ? std::min(ue, os) : ue;
            note(acc.nOrphan, acc.nFirstOrphan, us, e);
            us = e;
        } else {
            os = us = std::min(oe, ue);
        }
    }
    return acc;
}

int NtfsCheckVolume(const NtfsCheckRequest& req, IProgress* pProgress, std::string* pWhy)
{
    IProgress* p = pProgress;
    std::string strWhy;
    if (!p) {
        GetObjectLog()->Write("%s: The NTFS check needs a progress object.", ZX_LOC);
        return ErrCode_Param;
    }
    ntfscheck::CNtfsCheck check;
    const int nCode = check.Run(req, p, strWhy);
    if (nCode) {
        GetObjectLog()->Write("%s: The NTFS volume at %lld of disk %u is not changed: %s (error %d).", ZX_LOC,
                              static_cast<long long>(req.nStart), req.nDisk, strWhy.c_str(), nCode);
        p->SetErrorCode(nCode);
    }
    if (pWhy)
        *pWhy = strWhy;
    return nCode;
}
