// Planning an MBR/GPT conversion of a data disk on a copy of its layout.
//
// Towards GPT the partitions keep their extents; the primary GPT needs the
// sectors in front of the first usable one, the backup GPT the last ones.
// Towards MBR an entry holds 32-bit values and the table four entries; past
// four partitions the first ones stay primary and the others become logical
// partitions of one extended partition, each behind its extended boot record.
// The rebuild puts a logical's boot record one track in front of it; where
// the gap in front is smaller, the FAT32 or NTFS partition before the gap is
// shrunk in place by the missing sectors. Nothing is ever moved: a plan that
// would need a move, or a shrink of another file system, is refused.
#include "engine/ops/optmbrgpt.h"

#include <algorithm>

#include "engine/core/layoutcheck.h"
#include "engine/fs/fstable.h"
#include "engine/ops/optmove.h"
#include "ondisk/gptformat.h"

namespace {

std::vector<IPart*> TypedParts(IPartMgr* pPm)
{
    std::vector<IPart*> vec;
    for (IPart* p = pPm ? pPm->GetFirstPart() : nullptr; p; p = pPm->GetNextPart())
        if (p->GetSystemId() != 0)
            vec.push_back(p);
    std::stable_sort(vec.begin(), vec.end(),
                     [](IPart* a, IPart* b) { return a->GetStartSector() < b->GetStartSector(); });
    return vec;
}

bool IsShrinkable(IPart* p)
{
    return FsResizes(p->GetFileSystem());
}

bool IsExt(IPart* p)
{
    return FsIsExt(p->GetFileSystem()) || p->GetSystemId() == 0x83;
}

// The sectors at the disk's end the backup GPT takes: its entry array and header.
int64_t BackupGptSectors(IDisk* pDisk)
{
    const int64_t nBytes = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    return static_cast<int64_t>(GPT_ARRAY_BYTES) / nBytes + 1;
}

// The last sector a partition may use beside a GPT.
int64_t LastUsable(IDisk* pDisk)
{
    return pDisk->GetTotalSector() - BackupGptSectors(pDisk) - 1;
}

// Shrinks p by nMod sectors at its end, on the plan; the executor shrinks its
// file system before it writes the table. False (why in *pWhy) when the file
// system cannot be shrunk by so much.
bool PlanShrink(IPart* p, int64_t nMod, std::wstring* pWhy)
{
    if (!IsShrinkable(p)) {
        *pWhy = L"The partition at sector " + std::to_wstring(p->GetStartSector()) +
                L" would have to give up " + std::to_wstring(nMod) +
                L" sectors at its end, and only FAT32 and NTFS volumes can be shrunk here.";
        return false;
    }
    const int64_t nUsed = p->GetUsedSector();
    if (p->GetTotalSector() - nMod <= nUsed || p->GetEntryTotalSector() - nMod <= 0) {
        *pWhy = L"The partition at sector " + std::to_wstring(p->GetStartSector()) +
                L" is too full to give up the " + std::to_wstring(nMod) + L" sectors the conversion needs.";
        return false;
    }
    p->SetTotalSector(p->GetTotalSector() - nMod);
    p->SetEntryTotalSector(p->GetEntryTotalSector() - nMod);
    return true;
}

} // namespace

uint8_t MbrTypeFromGpt(IPart* pPart)
{
    if (const FsRow* pFs = FindFs(pPart->GetFileSystem()); pFs && pFs->nTypeToMbr)
        return pFs->nTypeToMbr;
    switch (pPart->GetGptEntry()->nKind) {
    case GptKind_Linux:
        return 0x83;
    case GptKind_LinuxLvm:
        return 0x8E;
    case GptKind_Efi:
        return 0xEF;
    case GptKind_Recovery:
        return 0x27;
    default:
        return 0x07;
    }
}

std::wstring ConvertedLayoutRefusal(IPartMgr* pPm)
{
    IDisk* pDisk = pPm ? pPm->GetDisk() : nullptr;
    if (!pDisk)
        return L"The disk is missing from the layout.";
    const std::vector<IPart*> vec = TypedParts(pPm);
    if (LayoutHasOverlap(pPm))
        return L"Partitions of the converted layout would overlap.";
    const int64_t nLast = LastUsable(pDisk);
    for (IPart* p : vec) {
        // The GPT areas are written (towards GPT) or cleared (towards MBR):
        // nothing of the layout may lie there.
        if (p->GetMbrStartSector() < kConvertFirstUsable || p->GetStartSector() + p->GetEntryTotalSector() - 1 > nLast)
            return L"The partition at sector " + std::to_wstring(p->GetStartSector()) +
                   L" or its extended boot record lies where the GPT of the disk is kept.";
    }
    if (!pDisk->IsGpt())
        return MbrEntriesRefusal(vec);
    return std::wstring();
}

std::wstring PlanMbrToGpt(IPartMgr* pPm)
{
    IDisk* pDisk = pPm ? pPm->GetDisk() : nullptr;
    if (!pDisk)
        return L"The disk is missing from the layout.";
    const std::vector<IPart*> vec = TypedParts(pPm);
    // The old extended boot records stay where they are, unused: none of
    // them may lie where the GPT goes, or a cut before the new table is
    // complete would leave the old one broken.
    for (IPart* p : vec)
        if (p->GetMbrStartSector() < kConvertFirstUsable)
            return L"The partition at sector " + std::to_wstring(p->GetStartSector()) +
                   L" or its extended boot record lies where the primary GPT goes.";
    const int64_t nLast = LastUsable(pDisk);
    if (!vec.empty()) {
        IPart* pTail = vec.back();
        const int64_t nEnd = pTail->GetStartSector() + pTail->GetEntryTotalSector() - 1;
        if (nEnd > nLast) {
            const int64_t nFree = pDisk->GetTotalSector() - 1 - nEnd;
            std::wstring strWhy;
            if (!PlanShrink(pTail, kGptBackupRoom - nFree, &strWhy))
                return L"The last partition reaches into the sectors of the backup GPT. " + strWhy;
        }
    }
    pDisk->SetGpt(1);
    for (IPart* p : vec) {
        GptEntry e = *p->GetGptEntry();
        e.nKind = IsExt(p) ? GptKind_Linux : GptKind_BasicData;
        e.nFirstLba = p->GetStartSector();
        e.nSectors = p->GetEntryTotalSector();
        e.nAttributes = 0;
        std::fill(std::begin(e.uniqueGuid), std::end(e.uniqueGuid), uint8_t(0));
        std::copy_n(GptTypeOfKind(e.nKind), 16, e.typeGuid);
        const wchar_t* pszName = e.nKind == GptKind_Linux ? L"Linux filesystem" : L"Basic data partition";
        std::fill(std::begin(e.szName), std::end(e.szName), L'\0');
        std::copy_n(pszName, std::wcslen(pszName), e.szName);
        p->SetGptEntry(&e);
        p->SetSystemId(FsTypeOnGpt(p->GetFileSystem()));
        p->SetPrimary(1);
        p->SetRelativeSector(p->GetStartSector());
        p->SetActiveFlag(0);
        p->SetEstimated(1);
    }
    pPm->RefreshUnallocated(0);
    return ConvertedLayoutRefusal(pPm);
}

namespace {

// The entries of the layout in disk order, free regions included.
std::vector<IPart*> AllEntries(IPartMgr* pPm)
{
    std::vector<IPart*> vec;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
        vec.push_back(p);
    std::stable_sort(vec.begin(), vec.end(),
                     [](IPart* a, IPart* b) { return a->GetStartSector() < b->GetStartSector(); });
    return vec;
}

// Free regions are the layout's entries without a type byte.
bool IsFreeEntry(IPart* p)
{
    return p->GetSystemId() == 0;
}

// The sectors between the end of P's entry and the start of C.
int64_t GapBetween(IPart* P, IPart* C)
{
    return C->GetStartSector() - P->GetStartSector() - P->GetEntryTotalSector();
}

// Room for the boot records of the partitions after nConvert (made logical):
// wherever the gap in front of one is less than a track, the partition in
// front of it gives up the missing sectors. Walking back from the end, the
// first three partitions stay primary (nConvert is raised to 2 at the
// fourth). Every shrink is checked before any is planned.
std::wstring RoomAfter(std::vector<IPart*>& vec, size_t& nConvert, int64_t S)
{
    std::vector<std::pair<IPart*, int64_t>> vecShrinks;
    for (size_t i = vec.size() - 1; i > nConvert; --i) {
        IPart* P = vec[i - 1];
        IPart* C = vec[i];
        const int64_t nGap = GapBetween(P, C);
        if (nGap < S) {
            if (!IsShrinkable(P))
                return L"The partition at sector " + std::to_wstring(P->GetStartSector()) +
                       L" would have to give up " + std::to_wstring(S - nGap) +
                       L" sectors for the next partition's extended boot record, and only FAT32 and NTFS volumes "
                       L"can be shrunk here.";
            vecShrinks.emplace_back(P, S - nGap);
        }
        if (i < 4) {
            nConvert = i - 1;
            break;
        }
    }
    for (const auto& [p, nMod] : vecShrinks) {
        std::wstring strWhy;
        if (!PlanShrink(p, nMod, &strWhy))
            return strWhy;
    }
    return std::wstring();
}

// Room for boot records up to nConvert of the whole list (free regions
// included): every gap of less than a track behind a partition up to it is
// made a track by shrinking that partition.
std::wstring RoomUpTo(std::vector<IPart*>& all, size_t nConvert, int64_t S)
{
    std::vector<std::pair<IPart*, int64_t>> vecShrinks;
    for (size_t k = 0; k <= nConvert && k + 1 < all.size(); ++k) {
        IPart* P = all[k];
        IPart* C = all[k + 1];
        if (IsFreeEntry(P) || IsFreeEntry(C))
            continue;
        const int64_t nGap = GapBetween(P, C);
        if (nGap >= S)
            continue;
        if (!IsShrinkable(P))
            return L"The partition at sector " + std::to_wstring(P->GetStartSector()) +
                   L" would have to give up " + std::to_wstring(S - nGap) +
                   L" sectors for an extended boot record, and only FAT32 and NTFS volumes can be shrunk here.";
        vecShrinks.emplace_back(P, S - nGap);
    }
    for (const auto& [p, nMod] : vecShrinks) {
        std::wstring strWhy;
        if (!PlanShrink(p, nMod, &strWhy))
            return strWhy;
    }
    return std::wstring();
}

void MakeLogical(IPart* p, int64_t S)
{
    p->SetPrimary(0);
    p->SetRelativeSector(S);
}

// A system disk: its system partition (the boot files) and the Windows
// partition it starts must stay primary. With the system partition among
// the first three, the partitions up to it (and up to the Windows partition
// when that is among the first three too) stay primary and the rest become
// logical; with it among the last three, those stay primary with the first
// FAT32 or NTFS partition (or free region) in front, and what lies between
// becomes logical. A system partition further inside has no such layout.
std::wstring PlanSystemDisk(IPartMgr* pPm, std::vector<IPart*>& vec, size_t nSystem, int64_t S, int64_t nCyl)
{
    const size_t n = vec.size();
    const int64_t nAfterSystem = static_cast<int64_t>(n) - static_cast<int64_t>(nSystem) - 2;
    if (nSystem < 3) {
        size_t nConvert = nSystem;
        for (size_t k = 0; k < 3 && k < n; ++k) {
            if (vec[k]->IsBoot()) {
                nConvert = std::max(k, nSystem);
                break;
            }
        }
        const std::wstring strWhy = RoomAfter(vec, nConvert, S);
        if (!strWhy.empty())
            return strWhy;
        for (size_t i = nConvert + 1; i < n; ++i)
            MakeLogical(vec[i], S);
        return std::wstring();
    }
    if (nAfterSystem >= 3)
        return L"The system partition lies too far inside the disk: an MBR table keeps it primary only among "
               L"the first three or the last three partitions.";
    std::vector<IPart*> all = AllEntries(pPm);
    if (all.size() < 3)
        return L"The disk's table cannot hold the partitions in that arrangement.";
    const size_t nTail = all.size() - 3;
    size_t nActed = all.size();
    for (size_t k = 0; k < nTail; ++k) {
        IPart* p = all[k];
        const bool bFree = IsFreeEntry(p);
        if (bFree && p->GetTotalSector() < nCyl)
            continue;
        if (!bFree && !IsShrinkable(p))
            continue;
        nActed = k;
        if (bFree) {
            size_t nConvert = nTail - 1;
            size_t nBootAll = all.size(), nSystemAll = all.size();
            for (size_t j = 0; j < all.size(); ++j) {
                if (!IsFreeEntry(all[j]) && all[j]->IsBoot())
                    nBootAll = j;
                if (!IsFreeEntry(all[j]) && all[j]->IsSystem())
                    nSystemAll = j;
            }
            const size_t nFour = n >= 4 ? n - 4 : 0;
            const auto typedIndex = [&](size_t j) {
                size_t t = 0;
                for (size_t x = 0; x < j; ++x)
                    t += IsFreeEntry(all[x]) ? 0 : 1;
                return t;
            };
            if (nBootAll < all.size() && nSystemAll < all.size() && typedIndex(nBootAll) > nFour &&
                typedIndex(nSystemAll) > nFour && nBootAll < nSystemAll && nBootAll > 0)
                nConvert = nBootAll - 1;
            const std::wstring strWhy = RoomUpTo(all, nConvert, S);
            if (!strWhy.empty())
                return strWhy;
        } else if (k + 1 < all.size()) {
            const int64_t nGap = all[k + 1]->GetStartSector() - p->GetStartSector() - p->GetTotalSector();
            std::wstring strWhy;
            if (nGap < S && !PlanShrink(p, S - nGap, &strWhy))
                return strWhy;
        }
        break;
    }
    if (nActed == all.size())
        return L"No FAT32 or NTFS partition nor free space in front of the system partition can make room for the "
               L"extended boot records.";
    for (size_t k = nActed + 1; k < nTail; ++k)
        if (!IsFreeEntry(all[k]))
            MakeLogical(all[k], S);
    return std::wstring();
}

} // namespace

std::wstring PlanGptToMbr(IPartMgr* pPm)
{
    IDisk* pDisk = pPm ? pPm->GetDisk() : nullptr;
    if (!pDisk)
        return L"The disk is missing from the layout.";
    // Microsoft reserved partitions hold nothing and have no MBR form.
    for (IPart* p : TypedParts(pPm))
        if (p->GetGptEntry()->nKind == GptKind_Msr)
            pPm->DeletePart(p->GetStartSector());
    pDisk->SetGpt(0);
    std::vector<IPart*> vec = TypedParts(pPm);
    for (IPart* p : vec) {
        p->SetSystemId(MbrTypeFromGpt(p));
        p->SetPrimary(1);
        p->SetRelativeSector(p->GetStartSector());
        p->SetActiveFlag(0);
    }
    const int64_t S = pDisk->GetSectorsPerTrack() > 0 ? pDisk->GetSectorsPerTrack() : 63;
    const int64_t nCyl = S * (pDisk->GetTracksPerCylinder() > 0 ? pDisk->GetTracksPerCylinder() : 255);
    size_t nSystem = vec.size();
    for (size_t i = 0; i < vec.size(); ++i)
        if (vec[i]->IsSystem() && nSystem == vec.size())
            nSystem = i;
    if (vec.size() > 4 && nSystem < vec.size()) {
        pPm->RefreshUnallocated(0);
        const std::wstring strWhy = PlanSystemDisk(pPm, vec, nSystem, S, nCyl);
        if (!strWhy.empty())
            return strWhy;
    } else if (vec.size() > 4) {
        // Walking back from the third partition, the last one that stays
        // primary is the first that can make room behind itself (a FAT32 or
        // NTFS volume, or one with a track free behind it); with four or more
        // partitions the first three stay primary whenever room can be made.
        size_t n = 2;
        while (n - 1 > 0) {
            IPart* P = vec[n - 1];
            IPart* Q = vec[n];
            const int64_t nGap = Q->GetStartSector() - P->GetStartSector() - P->GetEntryTotalSector();
            if (IsShrinkable(P) || nGap >= S)
                break;
            --n;
        }
        size_t nConvert = n - 1;
        if (nConvert > 0)
            nConvert = 2;  // the extended partition takes the fourth entry
        // Every logical's boot record needs a track in front of it: all
        // shrinks are checked before any is planned.
        std::vector<std::pair<IPart*, int64_t>> vecShrinks;
        for (size_t i = nConvert == 0 ? 0 : nConvert + 1; i < vec.size(); ++i) {
            IPart* C = vec[i];
            const int64_t nPrevEnd = i == 0 ? kConvertFirstUsable : vec[i - 1]->GetStartSector() + vec[i - 1]->GetEntryTotalSector();
            const int64_t nGap = C->GetStartSector() - nPrevEnd;
            if (nGap >= S)
                continue;
            if (i == 0)
                return L"The first partition starts too near the front of the disk for an extended boot record.";
            if (!IsShrinkable(vec[i - 1]))
                return L"The partition at sector " + std::to_wstring(vec[i - 1]->GetStartSector()) +
                       L" would have to give up " + std::to_wstring(S - nGap) +
                       L" sectors for the next partition's extended boot record, and only FAT32 and NTFS volumes "
                       L"can be shrunk here.";
            vecShrinks.emplace_back(vec[i - 1], S - nGap);
        }
        for (const auto& [p, nMod] : vecShrinks) {
            std::wstring strWhy;
            if (!PlanShrink(p, nMod, &strWhy))
                return strWhy;
        }
        for (size_t i = nConvert == 0 ? 0 : nConvert + 1; i < vec.size(); ++i) {
            vec[i]->SetPrimary(0);
            vec[i]->SetRelativeSector(S);
        }
    }
    pPm->SortTableEntries();
    pPm->RefreshUnallocated(0);
    return ConvertedLayoutRefusal(pPm);
}

namespace {

// A copy of one disk and its layout, for plans that must leave the disk alone.
class DiskCopy {
public:
    explicit DiskCopy(IDisk* pDisk) : m_pDisk(pDisk ? pDisk->Clone() : nullptr) {}
    ~DiskCopy()
    {
        if (!m_pDisk)
            return;
        delete m_pDisk->GetPartMgr();
        m_pDisk->SetPartMgr(nullptr);
        delete m_pDisk;
    }
    DiskCopy(const DiskCopy&) = delete;
    DiskCopy& operator=(const DiskCopy&) = delete;
    IPartMgr* Parts() const { return m_pDisk ? m_pDisk->GetPartMgr() : nullptr; }

private:
    IDisk* m_pDisk;
};

} // namespace

bool FindConvertInterval(int& nConvertStart, int& nConvertEnd, IDisk* pDisk, std::wstring* pWhy)
{
    nConvertStart = nConvertEnd = 0;
    std::wstring strWhy;
    DiskCopy copy(pDisk);
    if (!copy.Parts())
        strWhy = L"The disk is missing from the layout.";
    else if (!pDisk->IsGpt())
        strWhy = L"The disk is not a GPT disk.";
    else
        strWhy = PlanGptToMbr(copy.Parts());
    if (strWhy.empty()) {
        const std::vector<IPart*> vec = TypedParts(copy.Parts());
        for (size_t i = 0; i < vec.size(); ++i) {
            if (vec[i]->IsPrimary())
                continue;
            if (nConvertEnd == 0)
                nConvertStart = static_cast<int>(i);
            nConvertEnd = static_cast<int>(i) + 1;
        }
    }
    if (pWhy)
        *pWhy = strWhy;
    return strWhy.empty();
}

bool CanConvertToGpt(IDisk* pDisk, std::wstring* pWhy)
{
    std::wstring strWhy;
    DiskCopy copy(pDisk);
    if (!copy.Parts())
        strWhy = L"The disk is missing from the layout.";
    else if (pDisk->IsGpt())
        strWhy = L"The disk is already a GPT disk.";
    else
        strWhy = PlanMbrToGpt(copy.Parts());
    if (pWhy)
        *pWhy = strWhy;
    return strWhy.empty();
}
