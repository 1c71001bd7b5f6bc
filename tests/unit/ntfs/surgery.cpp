#include "surgery.h"

#include <algorithm>
#include <cstring>

#include "engine/Include/DiskIO.h"
#include "ntfs/datarun.h"
#include "ntfs/mft.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/mftfile.h"
#include "ntfs/ntfsclusmgr.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"
#include "ntfs/recbuild.h"
#include "ntfs/runencode.h"

using namespace ntfs;

namespace surgery {

namespace {

struct Volume {
    PartitionIo io;
    NtfsDbrInfo info{};
    int64_t nSpc = 0, nBps = 0, nClusters = 0, nRecord = 0;
    std::vector<uint8_t> boot;

    bool Open()
    {
        if (!io.Open(0, 0))
            return false;
        boot.assign(4096, 0);
        if (!io.ReadSector(boot.data(), 0, 1))
            return false;
        CNtfsDBR dbr;
        if (!dbr.IsValid(boot.data()))
            return false;
        dbr.Parse(boot.data(), &info);
        nSpc = DecodeSecPerClus(info.nSecPerClusCode);
        nBps = info.nBytesPerSector;
        nClusters = info.nTotalSectors / nSpc;
        nRecord = info.nFileRecordSize;
        boot.resize(static_cast<size_t>(nBps));
        ClearMftRunList();
        return true;
    }
    ~Volume() { io.Close(); }

    // The first unnamed non-resident $DATA of record n (runs and record).
    bool DataRuns(Mft& mft, int64_t n, MftFile& rec, std::vector<DataRunEntry>& runs, const char16_t* pName = u"")
    {
        if (!mft.ReadFileRecord(n, rec, 0) || !rec.IsValid())
            return false;
        CAttrWalk walk(rec.GetRecord(), static_cast<uint32_t>(rec.GetRecordSize()));
        const uint8_t* a;
        while (walk.Next(&a) == CAttrWalk::Attribute) {
            if (Rd32(a) != kAttrData || AttrIsResident(a))
                continue;
            std::u16string name;
            for (int i = 0; i < a[kAttrNameLength]; ++i)
                name.push_back(static_cast<char16_t>(Rd16(a + Rd16(a + kAttrNameOffset) + 2 * i)));
            if (name != pName)
                continue;
            DataRun dr;
            if (!dr.Init(a))
                return false;
            runs.clear();
            for (int i = 0; i < dr.GetCount(); ++i)
                runs.push_back(*dr.GetRun(i));
            return true;
        }
        return false;
    }

    // Record n rebuilt with the runs of its first non-resident $DATA of that name replaced.
    bool Rebuild(const MftFile& rec, const std::vector<ClusterExtent>& runs, std::vector<uint8_t>& disk,
                 const char16_t* pName = u"")
    {
        CRecordImage image;
        image.Start(rec.GetRecord(), static_cast<uint32_t>(rec.GetRecordSize()));
        CAttrWalk walk(rec.GetRecord(), static_cast<uint32_t>(rec.GetRecordSize()));
        const uint8_t* a;
        std::vector<uint8_t> buf;
        bool bDone = false;
        while (walk.Next(&a) == CAttrWalk::Attribute) {
            std::u16string name;
            for (int i = 0; i < a[kAttrNameLength]; ++i)
                name.push_back(static_cast<char16_t>(Rd16(a + Rd16(a + kAttrNameOffset) + 2 * i)));
            if (bDone || Rd32(a) != kAttrData || AttrIsResident(a) || name != pName) {
                image.Append(a, Rd32(a + kAttrLength));
                continue;
            }
            bDone = true;
            const uint32_t n = EncodeAttrRuns(a, runs, buf);
            image.Append(buf.data(), n);
        }
        image.End();
        return bDone && image.ToDisk(disk);
    }

    bool WriteMirror(int64_t n, const std::vector<uint8_t>& disk)
    {
        if (n * nRecord + nRecord > 4 * nRecord && n * nRecord + nRecord > nSpc * nBps)
            return true;   // the mirror holds four records or one cluster
        return io.WriteSector(disk.data(), info.nMftMirrLcn * nSpc + n * nRecord / nBps,
                              static_cast<int32_t>(nRecord / nBps));
    }

    // Sets (or clears) the bits of a cluster range in $Bitmap.
    bool SetBits(Mft& mft, int64_t a, int64_t n, bool bSet)
    {
        MftFile rec;
        std::vector<DataRunEntry> runs;
        if (!DataRuns(mft, 6, rec, runs))
            return false;
        std::vector<uint8_t> sec(static_cast<size_t>(nBps));
        for (int64_t x = a; x < a + n; ++x) {
            const int64_t nByte = x / 8;
            const int64_t nVcnByte = nByte % (nSpc * nBps);
            const int64_t nVcn = nByte / (nSpc * nBps);
            const DataRunEntry* r = nullptr;
            for (const DataRunEntry& e : runs)
                if (e.nVcn <= nVcn && nVcn < e.nVcn + e.nLength)
                    r = &e;
            if (!r)
                return false;
            const int64_t nSector = (r->nLcn + nVcn - r->nVcn) * nSpc + nVcnByte / nBps;
            if (!io.ReadSector(sec.data(), nSector, 1))
                return false;
            uint8_t& b = sec[static_cast<size_t>(nVcnByte % nBps)];
            b = bSet ? static_cast<uint8_t>(b | (1u << (x % 8))) : static_cast<uint8_t>(b & ~(1u << (x % 8)));
            if (!io.WriteSector(sec.data(), nSector, 1))
                return false;
        }
        return true;
    }
};

} // namespace

int64_t RelocateMftHigh()
{
    Volume v;
    if (!v.Open())
        return -1;
    Mft mft;
    if (!mft.Open(0, 0, 1, 1, INVALID_HANDLE_VALUE))
        return -1;
    MftFile rec;
    std::vector<DataRunEntry> runs;
    if (!v.DataRuns(mft, 0, rec, runs))
        return -1;
    int64_t n = 0;
    for (const DataRunEntry& r : runs)
        n += r.nLength;
    NtfsClusMgr map;
    if (!map.Init(0, 0, static_cast<int16_t>(v.nSpc), v.nClusters, INVALID_HANDLE_VALUE))
        return -1;
    // The highest gap that holds $MFT whole.
    int64_t nNew = -1, b = 0;
    const ExtentList& used = map.GetUsedList();
    for (auto* p = used.pHead->pNext;; p = p->pNext) {
        const int64_t e = p == used.pHead ? v.nClusters : p->data.nStart;
        if (e - b >= n)
            nNew = e - n;
        if (p == used.pHead)
            break;
        b = p->data.nStart + p->data.nCount;
    }
    if (nNew < 0)
        return -1;
    std::vector<uint8_t> data(static_cast<size_t>(n * v.nSpc * v.nBps));
    int64_t at = 0;
    for (const DataRunEntry& r : runs) {
        if (!v.io.ReadSector(data.data() + at, r.nLcn * v.nSpc, static_cast<int32_t>(r.nLength * v.nSpc)))
            return -1;
        at += r.nLength * v.nSpc * v.nBps;
    }
    std::vector<uint8_t> rec0;
    if (!v.Rebuild(rec, {{nNew, static_cast<uint32_t>(n)}}, rec0))
        return -1;
    std::memcpy(data.data(), rec0.data(), rec0.size());
    if (!v.io.WriteSector(data.data(), nNew * v.nSpc, static_cast<int32_t>(n * v.nSpc)) || !v.WriteMirror(0, rec0))
        return -1;
    if (!v.SetBits(mft, nNew, n, true))
        return -1;
    for (const DataRunEntry& r : runs)
        if (!v.SetBits(mft, r.nLcn, r.nLength, false))
            return -1;
    Wr64(v.boot.data() + 0x30, static_cast<uint64_t>(nNew));
    if (!v.io.WriteSector(v.boot.data(), 0, 1) || !v.io.WriteSector(v.boot.data(), v.info.nTotalSectors, 1))
        return -1;
    ClearMftRunList();
    return nNew;
}

bool MarkBadClusters(const std::vector<ClusterExtent>& bad)
{
    Volume v;
    if (!v.Open())
        return false;
    Mft mft;
    if (!mft.Open(0, 0, 1, 1, INVALID_HANDLE_VALUE))
        return false;
    MftFile rec;
    std::vector<DataRunEntry> old;
    if (!v.DataRuns(mft, 8, rec, old, u"$Bad"))
        return false;
    std::vector<ClusterExtent> sorted = bad, runs;
    std::sort(sorted.begin(), sorted.end(), [](const ClusterExtent& a, const ClusterExtent& b) { return a.nStart < b.nStart; });
    int64_t at = 0, total = 0;
    for (const DataRunEntry& r : old)
        total += r.nLength;
    for (const ClusterExtent& e : sorted) {
        if (e.nStart > at)
            runs.push_back({kSparseLcn, static_cast<uint32_t>(e.nStart - at)});
        runs.push_back(e);
        at = e.nStart + e.nCount;
    }
    if (total > at)
        runs.push_back({kSparseLcn, static_cast<uint32_t>(total - at)});
    std::vector<uint8_t> disk;
    if (!v.Rebuild(rec, runs, disk, u"$Bad") || !mft.WriteFileRecord(8, disk.data()) || !v.WriteMirror(8, disk))
        return false;
    for (const ClusterExtent& e : sorted)
        if (!v.SetBits(mft, e.nStart, e.nCount, true))
            return false;
    ClearMftRunList();
    return true;
}

} // namespace surgery
