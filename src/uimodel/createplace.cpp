#include "uimodel/createplace.h"

#include <algorithm>

#include "uimodel/fschoice.h"

namespace uim {

namespace {

// The minimum rule's size: one cylinder of 255 heads and 63 sectors.
constexpr int64_t kCreateMinimum = 16065;
constexpr int64_t kCreateMbrLimit = 4294967296LL;

} // namespace

std::vector<FsOffer> OfferCreateFileSystems(int64_t S, uint32_t B, uint64_t nExFatMinSectors)
{
    std::vector<FsOffer> v;
    for (const FsOffered& o : FsOffers({S, B, nExFatMinSectors}, true))
        v.push_back({o.strName, o.nFileSystem});
    return v;
}

int CreateLabelLimit(int nCode)
{
    return FsCreateLabelChars(nCode);
}

SizeExtent CreateStartExtent(int64_t nStart, int64_t nSectors, bool bPrimary, int nFileSystem,
                             const CreateFrame& frame, bool bMbr512)
{
    SizeExtent ext;
    ext.bPrimary = bPrimary;
    ext.nFileSystem = nFileSystem;
    int64_t nEnd = nStart + nSectors; // exclusive; the region's end stays put
    if (bPrimary) {
        nStart = std::max(nStart, frame.nTrack);
    } else {
        nStart = std::max(nStart, frame.nCyl) + frame.nTrack;
    }
    if (bMbr512)
        nEnd = std::min(nEnd, kCreateMbrLimit);
    ext.nStart = nStart;
    ext.nEntrySectors = std::max<int64_t>(0, nEnd - nStart);
    ext.nFsSectors = ext.nEntrySectors;
    if (ext.nFsSectors > 0)
        ext.nFsSectors -= std::min<int64_t>(FsEntryExtra(nFileSystem), ext.nFsSectors);
    return ext;
}

void CreateKindChanged(SizeExtent& ext, bool bPrimary, const CreateFrame& frame)
{
    const bool bWasPrimary = ext.bPrimary;
    const int64_t D = ext.nEntrySectors - ext.nFsSectors;
    const int64_t trk = frame.nTrack, cyl = frame.nCyl;
    if (!bPrimary && bWasPrimary && ext.nStart <= cyl) {
        ext.nStart = cyl + trk;
        ext.nFsSectors -= trk + cyl;
    }
    if (bPrimary && !bWasPrimary) {
        ext.nStart -= trk;
        ext.nFsSectors += trk;
        if (ext.nStart == cyl) {
            ext.nStart = trk;
            ext.nFsSectors += cyl - trk;
        }
    }
    if (!bPrimary && bWasPrimary) {
        ext.nStart += trk;
        ext.nFsSectors -= trk;
    }
    ext.nEntrySectors = ext.nFsSectors + D;
    ext.bPrimary = bPrimary;
}

bool CreateMinimumRule(SizeExtent& ext, const CreateFrame& frame)
{
    if (ext.nEntrySectors >= kCreateMinimum)
        return true;
    const int64_t D = ext.nEntrySectors - ext.nFsSectors;
    const int64_t trk = frame.nTrack, cyl = frame.nCyl;
    SizeExtent out = ext;
    if (ext.nStart + D + kCreateMinimum <= frame.nMaxEnd) {
        out.nFsSectors = kCreateMinimum;
    } else if (ext.bPrimary) {
        out.nStart = frame.nMinStart;
        if (out.nStart <= trk) {
            out.nStart = trk;
            out.nFsSectors = kCreateMinimum - trk;
        }
    } else {
        out.nStart = frame.nMinStart + trk;
        if (out.nStart < cyl)
            out.nStart = cyl + trk;
        out.nFsSectors = kCreateMinimum - trk;
    }
    // Whatever the placement, the partition stays inside its free range.
    out.nFsSectors = std::min(out.nFsSectors, frame.nMaxEnd + 1 - out.nStart - D);
    if (out.nFsSectors <= 0)
        return false;
    out.nEntrySectors = out.nFsSectors + D;
    ext = out;
    return true;
}

bool CreateLowerRule(SizeExtent& ext, int64_t nMinimum, const CreateFrame& frame)
{
    if (ext.nEntrySectors >= nMinimum)
        return true;
    // A primary partition starts past the table's track, a logical one one
    // track past its extended entry.
    const int64_t nLowest = ext.bPrimary ? std::max(frame.nMinStart, frame.nTrack)
                                         : frame.nMinStart + frame.nTrack;
    const int64_t nHighest = frame.nMaxEnd + 1 - nMinimum;
    if (nHighest < nLowest)
        return false;
    SizeExtent out = ext;
    out.nFsSectors = nMinimum;
    out.nEntrySectors = nMinimum;
    if (out.nStart + nMinimum - 1 > frame.nMaxEnd) {
        const int64_t nWanted = frame.nMaxEnd - nMinimum - frame.nCyl + frame.nTrack;
        out.nStart = std::clamp(nWanted, nLowest, nHighest);
    }
    ext = out;
    return true;
}

void CreateUpperRule(SizeExtent& ext, int64_t nCap, const CreateFrame& frame)
{
    if (ext.nEntrySectors <= nCap)
        return;
    if (!ext.bPrimary)
        nCap -= frame.nTrack;
    ext.nFsSectors = nCap;
    ext.nEntrySectors = nCap;
}

bool CreateFileSystemChosen(SizeExtent& ext, int nCode, const CreateFrame& frame)
{
    SizeExtent out = ext;
    out.nFileSystem = nCode;
    const int64_t cyl = frame.nCyl;
    bool bFits = true;
    if (const FsRow* pRow = FindFs(nCode)) {
        if (pRow->bCreateMinimum)
            bFits = CreateMinimumRule(out, frame);
        if (bFits && pRow->nCreateLower)
            bFits = CreateLowerRule(out, pRow->nCreateLower - cyl / 2, frame);
        if (bFits && pRow->nCreateCap)
            CreateUpperRule(out, pRow->nCreateCap - cyl, frame);
    }
    if (!bFits)
        return false;
    out.nEntrySectors = out.nFsSectors + FsEntryExtra(nCode);
    if (out.nStart + out.nEntrySectors - 1 > frame.nMaxEnd) {
        // The extra NTFS sector must stay inside the free range too.
        --out.nFsSectors;
        --out.nEntrySectors;
    }
    ext = out;
    return true;
}

CreateKindOffer OfferCreateKind(bool bGpt, int nPrimary, int nLogical, bool bRemovable)
{
    CreateKindOffer offer;
    if (bGpt) {
        offer.bChangeable = false;
        return offer;
    }
    offer.bPrimary = !(nPrimary >= 3 || nLogical > 0);
    if (bRemovable && nPrimary < 3)
        offer.bPrimary = true;
    offer.bChangeable = !(nPrimary >= 4 || (nPrimary == 3 && nLogical > 0));
    return offer;
}

CreateRegionFit CheckCreateRegion(int64_t nStart, int64_t nSectors, int64_t nCyl, int nPrimary, int nLogical)
{
    if (nSectors < 1827)
        return CreateRegionFit::TooSmall;
    if (nStart >= nCyl || nSectors >= 2 * nCyl)
        return CreateRegionFit::Fits;
    if (nPrimary == 3 && nLogical > 0)
        return CreateRegionFit::NoRoom;
    if ((nLogical == 0 && nPrimary <= 3) || (nLogical > 0 && nPrimary <= 2))
        return CreateRegionFit::PrimaryOnly;
    return CreateRegionFit::Fits;
}

int ChooseSlotToFree(const std::vector<SlotPartition>& parts, int64_t nBeforeStart, int64_t nAfterStart)
{
    auto eligible = [](const SlotPartition& p) {
        return !p.bSystem && !p.bBoot && !p.bBitLocker && p.nSystemId != 0 &&
               FsResizes(p.nFileSystem);
    };
    for (int nPass = 0; nPass < 2; ++nPass) {
        int nLast = -1;
        for (size_t i = 0; i < parts.size(); ++i) {
            const SlotPartition& p = parts[i];
            if (!eligible(p))
                continue;
            if (nPass == 0 && (p.chLetter == 0 || p.chLetter == L'*'))
                continue;
            if ((nBeforeStart >= 0 && p.nStart == nBeforeStart) || (nAfterStart >= 0 && p.nStart == nAfterStart))
                return static_cast<int>(i);
            nLast = static_cast<int>(i);
        }
        if (nLast >= 0)
            return nLast;
    }
    return -1;
}

} // namespace uim
