#include "uimodel/copyrules.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "services/accessor.h"
#include "uimodel/pendingrecord.h"

namespace uim {

namespace {

// 2 TiB of 512-byte sectors: the end of what an MBR entry can address.
constexpr int64_t kMbrSectorLimit = int64_t(1) << 32;
constexpr int32_t kMbrLimitTebibytes = 2;
// A new partition in the last 10 MiB before the limit has no room for its data.
constexpr int64_t kMbrLimitMargin = 20480;
// A migration needs 800 MiB free on the system's partition; a used-data copy
// keeps 32 MiB of room above the used data.
constexpr uint32_t kMigrationFreeBytes = 838860800u;
constexpr uint32_t kCopyRoomBytes = 33554432u;
constexpr int64_t kAlignReserve = 4096;
// The smallest region the layout page can place a partition in.
constexpr int64_t kSmallestRegion = 1827;

std::wstring Text(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

CopyVerdict Say(const wchar_t* pszKey)
{
    CopyVerdict v;
    v.strKey = pszKey;
    v.strText = Text(pszKey);
    return v;
}

CopyVerdict RefuseSize(int64_t nBytes)
{
    CopyVerdict v;
    v.strKey = L"0533";
    v.strText = FormatCheckedKey(L"0533", "s", L"The destination needs at least %s.", FormatSize(nBytes));
    return v;
}

void SetLimitText(CopyVerdict& v)
{
    v.strKey = L"0344";
    v.strText = FormatCheckedKey(L"0344", "d",
                                 L"A partition on an MBR disk cannot reach beyond %d TB; choose space below it.",
                                 kMbrLimitTebibytes);
    v.bNext = false;
}

bool BytesDiffer(const CopyDiskFacts& a, const CopyDiskFacts& b)
{
    return a.nBytesPerSector != b.nBytesPerSector;
}

} // namespace

CopyPartFacts ReadCopyPart(IPart* p)
{
    CopyPartFacts f;
    if (!p)
        return f;
    f.nFs = p->GetFileSystem();
    f.nSystemId = p->GetSystemId();
    f.nStart = p->GetStartSector();
    f.nTotal = p->GetTotalSector();
    f.nEntry = p->GetEntryTotalSector();
    f.nUsed = p->GetUsedSector();
    f.bPrimary = p->IsPrimary() != 0;
    f.bSystem = p->IsSystem() != 0;
    f.bBoot = p->IsBoot() != 0;
    const wchar_t ch = p->GetDirveLetter();
    f.chLetter = ch >= L'a' && ch <= L'z' ? wchar_t(ch - L'a' + L'A') : (ch ? ch : L'*');
    return f;
}

CopyDiskFacts ReadCopyDisk(IDisk* d)
{
    CopyDiskFacts f;
    if (!d)
        return f;
    f.nDisk = d->GetDiskIndex();
    f.nTotal = d->GetTotalSector();
    f.nBytesPerSector = d->GetBytesPerSector() ? d->GetBytesPerSector() : 512;
    f.nSectorsPerTrack = d->GetSectorsPerTrack();
    f.nTracksPerCylinder = d->GetTracksPerCylinder();
    f.bGpt = d->IsGpt() != 0;
    f.bDynamic = d->IsDynamic() != 0;
    f.bOffline = d->IsOffline() != 0;
    f.bExtra = d->GetExtraFlag() != 0;
    f.bRemovable = d->IsRemovable() != 0;
    f.bConverted = d->IsConverted() != 0;
    IPartMgr* pm = d->GetPartMgr();
    IPart* pFirst = nullptr;
    for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart()) {
        if (!pFirst)
            pFirst = p;
        ++f.nEntries;
        f.bHasCopyTarget = f.bHasCopyTarget || p->IsCopyTarget();
        f.bHasMergeTarget = f.bHasMergeTarget || p->IsMergeTarget();
        if (p->GetSystemId() == 0)
            continue;
        if (p->IsPrimary())
            ++f.nPrimaries;
        else
            ++f.nLogicals;
    }
    f.bEmpty = f.nEntries == 1 && pFirst && pFirst->GetSystemId() == 0;
    return f;
}

bool CopyKeepsUsedData(int32_t nFs)
{
    return FsIsFat(nFs) || FsFitsToSize(nFs);
}

bool CopyResizable(int32_t nFs)
{
    return FsFitsToSize(nFs);
}

int64_t CopyFsMinimum(int32_t nFs)
{
    return FsFitMinSectors(nFs);
}

std::wstring MigrationMethodRefusal(bool bHasSource, const CopyPartFacts& src, uint32_t nBytesPerSector)
{
    if (!bHasSource)
        return L"0534";
    const int64_t nNeed = kMigrationFreeBytes / (nBytesPerSector ? nBytesPerSector : 512u);
    return src.nTotal - src.nUsed >= nNeed ? L"" : L"0536";
}

int64_t CopyRequiredSectors(const CopyNeedQuery& q)
{
    const bool bResizable = CopyResizable(q.src.nFs);
    int64_t nNeed;
    if (q.bQuickCopy && bResizable) {
        const int64_t nWithRoom = q.src.nUsed + kCopyRoomBytes / (q.nSrcBytesPerSector ? q.nSrcBytesPerSector : 512u);
        nNeed = nWithRoom <= q.src.nTotal ? nWithRoom : q.src.nUsed;
    } else {
        nNeed = q.src.nEntry;
    }
    if (q.bHasRegion) {
        const int64_t nMin = CopyFsMinimum(q.src.nFs);
        if (nMin > 0 && q.region.nTotal < nMin)
            nNeed = nMin;
        if (!q.src.bPrimary)
            nNeed += q.nRegionSectorsPerTrack;
    }
    if (!bResizable && (!q.bHasRegion || q.region.nStart == 0))
        nNeed += q.nDestSectorsPerTrack;
    if (q.bAlign)
        nNeed += kAlignReserve;
    return nNeed;
}

namespace {

CopyNeedQuery NeedFor(const CopyDestQuery& q, const CopyPartFacts* pRegion)
{
    CopyNeedQuery n;
    n.src = q.src;
    n.nSrcBytesPerSector = q.srcDisk.nBytesPerSector;
    n.bQuickCopy = q.bQuickCopy;
    n.bHasRegion = pRegion != nullptr;
    if (pRegion)
        n.region = *pRegion;
    n.nRegionSectorsPerTrack = q.disk.nSectorsPerTrack;
    n.nDestSectorsPerTrack = q.disk.nSectorsPerTrack;
    n.bAlign = q.bAlign;
    return n;
}

bool MbrWith512(const CopyDiskFacts& d)
{
    return !d.bGpt && d.nBytesPerSector == 512;
}

} // namespace

CopyVerdict EvaluateCopyDest(const CopyDestQuery& q)
{
    if (q.disk.bHasCopyTarget || q.bSystemCopyTarget || q.bSystemDiskConverted)
        return Say(L"0101");
    if (q.bMigrate && (q.bWholeDiskTicked || (q.disk.bEmpty && q.bDiskRow))) {
        CopyVerdict v = EvaluateWholeDisk(q);
        v.bHideWholeDiskBox = q.disk.bEmpty && q.bDiskRow;
        return v;
    }
    const bool bPartition = q.bDiskRow || q.entry.nSystemId != 0;
    if (bPartition) {
        CopyVerdict v;
        if (BytesDiffer(q.disk, q.srcDisk))
            v = Say(L"0792");
        else if (q.disk.bDynamic)
            v = Say(L"0529");
        else {
            v = Say(q.bMigrate ? L"1089" : L"0530");
            v.bShowWholeDiskBox = q.bMigrate;
        }
        v.bHideWholeDiskBox = !v.bShowWholeDiskBox;
        return v;
    }
    const int64_t nNeed = CopyRequiredSectors(NeedFor(q, &q.entry));
    if (q.entry.nEntry < nNeed) {
        CopyVerdict v = RefuseSize(nNeed * q.disk.nBytesPerSector);
        v.bHideWholeDiskBox = true;
        return v;
    }
    CopyVerdict v = Say(L"0486");
    v.bNext = true;
    v.bSetDestPart = true;
    v.bHideWholeDiskBox = true;
    const int P = q.disk.nPrimaries, L = q.disk.nLogicals;
    auto refuse = [&v](const wchar_t* pszKey) {
        v.strKey = pszKey;
        v.strText = Text(pszKey);
        v.bNext = false;
    };
    if (P == 4 && !q.disk.bGpt)
        refuse(L"0531");
    if (q.bMigrate && !q.disk.bGpt) {
        const bool bTwoSlots = q.bSystemApartFromBoot && q.bWindows6OrLater;
        if (bTwoSlots ? ((P == 2 && L > 0) || P >= 3) : (P == 3 && L > 0))
            refuse(L"0532");
    }
    if (MbrWith512(q.disk) &&
        (q.entry.nStart + kMbrLimitMargin > kMbrSectorLimit || q.entry.nStart + nNeed > kMbrSectorLimit))
        SetLimitText(v);
    if (BytesDiffer(q.disk, q.srcDisk))
        refuse(L"0792");
    return v;
}

CopyVerdict EvaluateWholeDisk(const CopyDestQuery& q)
{
    CopyVerdict v;
    if (q.disk.bDynamic || q.disk.bOffline)
        v = Say(L"0492");
    else if (BytesDiffer(q.disk, q.srcDisk))
        v = Say(L"0792");
    else {
        const CopyPartFacts* pRegion = q.bDiskRow ? nullptr : &q.entry;
        const int64_t nNeed = CopyRequiredSectors(NeedFor(q, pRegion));
        if (q.disk.nTotal < nNeed) {
            v = RefuseSize(nNeed * q.disk.nBytesPerSector);
        } else if (MbrWith512(q.disk) && nNeed + q.disk.nSectorsPerTrack > kMbrSectorLimit) {
            SetLimitText(v);
        } else {
            v = Say(L"0486");
            v.bNext = true;
        }
    }
    v.bWholeDisk = true;
    return v;
}

CopyPlace PlaceCopy(const CopyPlaceQuery& q)
{
    const int64_t T = q.nTrack, C = q.nCylinder;
    const int64_t nKeep = std::min(q.nSrcTotal, q.nRegionTotal);
    CopyPlace r{q.nRegionStart, nKeep};
    if (q.bPrimary) {
        if (r.nStart < T) {
            r.nStart = T;
            r.nSize -= T;
        }
    } else {
        if (r.nStart < C) {
            r.nStart = C;
            r.nSize -= C;
        }
        r.nStart += T;
        r.nSize -= T;
    }
    // The entry of some file systems reaches past the volume (NTFS keeps its
    // backup boot sector there).
    r.nSize -= FsEntryExtra(q.nFs);
    if (!q.bGpt && q.nBytesPerSector == 512 && r.nStart + r.nSize > kMbrSectorLimit)
        r.nSize = kMbrSectorLimit - r.nStart;
    // A copy that cannot be fitted keeps its exact size; only its start moved.
    if (!CopyResizable(q.nFs))
        r.nSize = nKeep;
    return r;
}

CopyTypeList FillCopyTypeList(const CopyTypeQuery& q)
{
    CopyTypeList t;
    const int P = q.nPrimaries, Q = q.nLogicals;
    const int64_t C = q.nCylinder;
    t.bPrimary = P == 0 && Q == 0;
    bool bFull = P == 3 && Q > 0;
    t.bEnabled = !bFull;
    if (q.bGpt || q.bMigrate) {
        t.bPrimary = true;
        t.bEnabled = false;
        bFull = false;
    }
    if (q.nRegionTotal < kSmallestRegion) {
        t.strEndKey = L"0189";
        return t;
    }
    const bool bSmallFirst = q.nRegionStart < C && q.nRegionTotal < 2 * C;
    if (bSmallFirst && bFull) {
        t.strEndKey = L"0190";
        return t;
    }
    if (((Q == 0 && P <= 3) || (Q > 0 && P <= 2)) && bSmallFirst) {
        t.bPrimary = true;
        t.bEnabled = false;
        t.bStartAtTrack = true;
    }
    return t;
}

int64_t CopyShrinkMinimum(int32_t nFs, int64_t nUsed, int64_t nCylinder)
{
    int64_t nMin = nUsed > nCylinder ? nUsed + nCylinder : nCylinder;
    if (const int64_t nFsMin = CopyFsMinimum(nFs); nFsMin > 0)
        nMin = std::max(nMin, nUsed > nFsMin ? nUsed + nCylinder : nFsMin);
    return nMin;
}

DiskCopyPartItem MakeCopyRequest(const CopyFinishQuery& q)
{
    DiskCopyPartItem item{};
    item.nSrcDiskIndex = q.nSrcDisk;
    item.nDestDiskIndex = q.nDestDisk;
    item.nSrcStartSector = q.src.nStart;
    item.nDestStartSector = q.copy.nStart;
    item.nDestSectors = q.copy.nTotal;
    if (!q.bQuickCopy) {
        item.nDestSectors = q.src.nTotal;
    } else if (q.bUntouched && q.copy.nTotal > q.src.nTotal) {
        // Nothing was asked of the size: the copy keeps the source's.
        item.nDestSectors = q.src.nTotal;
        item.bEqualToSource = 1;
    }
    item.bPrimary = q.copy.bPrimary ? 1 : 0;
    if (!q.copy.bPrimary && !q.bRealBefore && item.nDestStartSector < q.nCylinder)
        item.nDestStartSector = q.nCylinder;
    item.chLetter = q.copy.chLetter ? q.copy.chLetter : L'*';
    item.bSectorBySector = q.bQuickCopy ? 0 : 1;
    item.b4KAlign = q.bOptimizeSsd ? 1 : 0;
    item.bMigrate = q.bMigrate ? 1 : 0;
    return item;
}

namespace {

struct StyleCheckRow {
    const wchar_t* pszKey;
    bool (*pfnRefuses)(const StyleMigrationFacts& f);
};
// In the order the user hears them: one message per try.
constexpr StyleCheckRow kStyleChecks[] = {
    {L"1079", [](const StyleMigrationFacts& f) { return f.bDestGpt && !f.bWindows64; }},
    {L"0166", [](const StyleMigrationFacts& f) { return !f.bWinPE && f.bWin2kOrXP; }},
    {L"1067", [](const StyleMigrationFacts& f) { return !f.bBootFiles; }},
};

} // namespace

std::wstring StyleMigrationRefusal(const StyleMigrationFacts& f)
{
    if (!f.bSrcGpt && !f.bDestGpt)
        return {};
    for (const StyleCheckRow& row : kStyleChecks)
        if (row.pfnRefuses(f))
            return row.pszKey;
    return {};
}

bool CopyFitsRegion(const DiskCopyPartItem& req, int64_t nEntry, int64_t nRegionStart, int64_t nRegionEnd)
{
    return req.nDestStartSector > 0 && nEntry > 0 && req.nDestStartSector >= nRegionStart &&
           req.nDestStartSector + nEntry <= nRegionEnd;
}

namespace {

// The payload of a pending partition copy, field after field.
namespace copyoff {
constexpr size_t kSrcDisk = 0;
constexpr size_t kSrcStart = 4;
constexpr size_t kDestDisk = 12;
constexpr size_t kDestStart = 16;
constexpr size_t kDestSectors = 24;
constexpr size_t kPrimary = 32;
constexpr size_t kLetter = 36;
constexpr size_t kSectorBySector = 38;
constexpr size_t kEqualToSource = 42;
constexpr size_t kAlign = 46;
constexpr size_t kMigrate = 50;
constexpr size_t kToGpt = 54;
constexpr size_t kClearDest = 58;
} // namespace copyoff

} // namespace

PendingOpRecord MakePartCopyRecord(const DiskCopyPartItem& req)
{
    // The header names the source, as the operation object's record does,
    // so that the two lists can be matched.
    PendingOpRecord rec = MakePendingRecord(Opt_PartCopy, req.nSrcDiskIndex, req.nSrcStartSector);
    PutI32(rec, copyoff::kSrcDisk, req.nSrcDiskIndex);
    PutI64(rec, copyoff::kSrcStart, req.nSrcStartSector);
    PutI32(rec, copyoff::kDestDisk, req.nDestDiskIndex);
    PutI64(rec, copyoff::kDestStart, req.nDestStartSector);
    PutI64(rec, copyoff::kDestSectors, req.nDestSectors);
    PutI32(rec, copyoff::kPrimary, req.bPrimary);
    PutU16(rec, copyoff::kLetter, static_cast<uint16_t>(req.chLetter));
    PutI32(rec, copyoff::kSectorBySector, req.bSectorBySector);
    PutI32(rec, copyoff::kEqualToSource, req.bEqualToSource);
    PutI32(rec, copyoff::kAlign, req.b4KAlign);
    PutI32(rec, copyoff::kMigrate, req.bMigrate);
    PutI32(rec, copyoff::kToGpt, req.bDestToGpt);
    PutI32(rec, copyoff::kClearDest, req.bClearDest);
    return rec;
}

DiskCopyPartItem PartCopyRequestFromRecord(const PendingOpRecord& rec)
{
    DiskCopyPartItem req{};
    req.nSrcDiskIndex = GetI32(rec, copyoff::kSrcDisk);
    req.nSrcStartSector = GetI64(rec, copyoff::kSrcStart);
    req.nDestDiskIndex = GetI32(rec, copyoff::kDestDisk);
    req.nDestStartSector = GetI64(rec, copyoff::kDestStart);
    req.nDestSectors = GetI64(rec, copyoff::kDestSectors);
    req.bPrimary = GetI32(rec, copyoff::kPrimary);
    req.chLetter = static_cast<wchar_t>(GetU16(rec, copyoff::kLetter));
    req.bSectorBySector = GetI32(rec, copyoff::kSectorBySector);
    req.bEqualToSource = GetI32(rec, copyoff::kEqualToSource);
    req.b4KAlign = GetI32(rec, copyoff::kAlign);
    req.bMigrate = GetI32(rec, copyoff::kMigrate);
    req.bDestToGpt = GetI32(rec, copyoff::kToGpt);
    req.bClearDest = GetI32(rec, copyoff::kClearDest);
    return req;
}

} // namespace uim
