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
    if (vec.size() > 4) {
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
