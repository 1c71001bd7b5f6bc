#include "uimodel/recovery.h"

#include <algorithm>
#include <cwctype>

#include "engine/core/engine.h"
#include "fat/fatboot.h"
#include "ntfs/ntfsdbr.h"
#include "ondisk/bootsig.h"

namespace uim {

namespace {

constexpr uint64_t kFindSector = 512;

int64_t FirstOf(const LostPartInfo& r) { return static_cast<int64_t>(r.ullStart / kFindSector); }
int64_t CountOf(const LostPartInfo& r) { return static_cast<int64_t>(r.ullSize / kFindSector); }

std::wstring Lower(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

} // namespace

const wchar_t* RecoveryDiskNote(bool bGpt, int nPrimaries, uint32_t nBytesPerSector, int64_t nTotalSectors)
{
    if (nTotalSectors == 0)
        return L"3552";
    if (nBytesPerSector > 512)
        return L"0791";
    if (!bGpt && nPrimaries > 3)
        return L"0555";
    return nullptr;
}

bool DynamicDiskRefused(bool bHoldsSystemOrBoot, bool bAnyDiskHoldsSystemOrBoot, int nDynamicDisks)
{
    return bHoldsSystemOrBoot || !bAnyDiskHoldsSystemOrBoot || nDynamicDisks > 1;
}

std::vector<PartExtent> ExistingExtents(const std::vector<LayoutPart>& vecParts)
{
    std::vector<PartExtent> out;
    PartExtent run{0, 0};
    bool bOpen = false;
    for (const LayoutPart& p : vecParts) {
        if (p.bUnalloc) {
            out.push_back(bOpen ? run : PartExtent{0, 0});
            run = {0, 0};
            bOpen = false;
            continue;
        }
        if (!bOpen) {
            run.ullFirstSector = static_cast<uint64_t>(p.nStart);
            bOpen = true;
        }
        run.ullSectorCount = static_cast<uint64_t>(p.nStart) - run.ullFirstSector + static_cast<uint64_t>(p.nSectors);
    }
    if (bOpen)
        out.push_back(run);
    return out;
}

LostKindCodes LostKindOf(uint32_t nFsKind)
{
    switch (nFsKind) {
    case LPK_EXFAT: return {FSys_ExFat, FSys_ExFat, 0x07};
    case LPK_EXT2: return {FSys_Ext2, FSys_Other, 0x83};
    case LPK_EXT3: return {FSys_Ext3, FSys_Other, 0x83};
    case LPK_EXT4: return {FSys_Ext4, FSys_Other, 0x83};
    case LPK_FAT12: return {FSys_Fat12, FSys_Fat12, 0x01};
    case LPK_FAT16: return {FSys_Fat16, FSys_Fat16, 0x06};
    case LPK_FAT32: return {FSys_Fat32, FSys_Fat32, 0x0B};
    case LPK_SWAP:
    case LPK_SWAP_OLD: return {FSys_Other, FSys_Other, 0x82};
    case LPK_NTFS: return {FSys_Ntfs, FSys_Ntfs, 0x07};
    default: return {FSys_Other, FSys_Other, 0x00};
    }
}

bool RangesOverlap(int64_t a1, int64_t a2, int64_t b1, int64_t b2)
{
    return (a1 >= b1 && a1 <= b2) || (a2 >= b1 && a2 <= b2) || (a1 <= b1 && a2 >= b2);
}

bool TouchesPart(int64_t nFirst, int64_t nSectors, const LayoutPart& p)
{
    return RangesOverlap(nFirst, nFirst + nSectors - 1, p.nStart, p.nStart + p.nSectors - 1) ||
           (nFirst == p.nStart + p.nSectors && nSectors == p.nSectors + 1);
}

FindVerdict JudgeFind(const LostPartInfo& r, bool bHaveDisk, const std::vector<LayoutPart>& vecTyped,
                      const std::vector<FoundCopy>& vecFound, int nMode, int64_t nDiskSectors)
{
    if (!bHaveDisk)
        return FindVerdict::NoDisk;
    const int64_t nFirst = FirstOf(r), nCount = CountOf(r);
    for (const LayoutPart& p : vecTyped)
        if (p.nStart == nFirst)
            return FindVerdict::StartsAtPartition;
    for (const FoundCopy& f : vecFound)
        if (f.info.ullStart == r.ullStart && f.info.ullSize == r.ullSize && f.info.nFsKind == r.nFsKind)
            return FindVerdict::Repeat;
    if (r.nFsKind == LPK_NONE)
        return FindVerdict::NoKind;
    if (nMode == 0)
        for (const LayoutPart& p : vecTyped)
            if (TouchesPart(nFirst, nCount, p))
                return FindVerdict::TouchesQuick;
    if (r.ullSize == 0)
        return FindVerdict::Empty;
    if (static_cast<uint64_t>(nDiskSectors) < (r.ullStart + r.ullSize) / kFindSector)
        return FindVerdict::BeyondDisk;
    if (!vecFound.empty()) {
        const LostPartInfo& l = vecFound.back().info;
        if (l.ullStart + l.ullSize - kFindSector == r.ullStart && l.ullSize == r.ullSize && l.nFsKind == r.nFsKind)
            return FindVerdict::Chained;
    }
    return FindVerdict::Listed;
}

bool BeyondMbrLimit(bool bGpt, const LostPartInfo& e)
{
    return !bGpt && e.ullStart + e.ullSize >= kMbrLimitBytes;
}

bool TooManyPrimaries(bool bGpt, int nPrimaries, int nLogicals, const std::vector<uint32_t>& vecOtherTicked,
                      uint32_t nTickedKind)
{
    if (bGpt)
        return false;
    int p = nPrimaries, l = nLogicals;
    for (uint32_t k : vecOtherTicked) {
        if (k == LPT_PRIMARY || k == LPT_ACTIVE)
            ++p;
        else if (k == LPT_LOGICAL)
            ++l;
    }
    return p >= 4 || (p == 3 && l > 0 && nTickedKind != LPT_LOGICAL);
}

OverlapPlan ResolveOverlap(const LostPartInfo& e, int nTickedKey, const std::vector<LayoutPart>& vecTyped,
                           const std::vector<FoundCopy>& vecFound, const std::vector<int>& vecTickedKeys)
{
    OverlapPlan plan;
    const int64_t nFirst = FirstOf(e), nLast = nFirst + CountOf(e) - 1;
    std::vector<const LayoutPart*> hit;
    for (const LayoutPart& p : vecTyped) {
        if (hit.empty()) {
            if (TouchesPart(nFirst, CountOf(e), p))
                hit.push_back(&p);
        } else if (p.nStart <= nLast) {
            hit.push_back(&p);
        }
    }
    for (const LayoutPart* p : hit) {
        int nKey = -1;
        for (const FoundCopy& f : vecFound)
            if (FirstOf(f.info) == p->nStart && f.nKey != nTickedKey &&
                std::find(vecTickedKeys.begin(), vecTickedKeys.end(), f.nKey) != vecTickedKeys.end())
                nKey = f.nKey;
        if (nKey < 0) {
            // The find overlaps a partition that is really on the disk.
            return OverlapPlan{true, {}, {}};
        }
        plan.vecRemoveStarts.push_back(p->nStart);
        plan.vecUntickKeys.push_back(nKey);
    }
    return plan;
}

std::vector<int> OverlappingKeys(const LostPartInfo& e, int nExceptKey, const std::vector<FoundCopy>& vecFound)
{
    std::vector<int> keys;
    const int64_t a1 = FirstOf(e), a2 = a1 + CountOf(e) - 1;
    for (const FoundCopy& f : vecFound) {
        const int64_t b1 = FirstOf(f.info), b2 = b1 + CountOf(f.info) - 1;
        if (f.nKey != nExceptKey && RangesOverlap(a1, a2, b1, b2))
            keys.push_back(f.nKey);
    }
    return keys;
}

RestoreEntry RestoreEntryOf(const LostPartInfo& r, bool bGptBasic)
{
    RestoreEntry e;
    e.nStart = FirstOf(r);
    e.nSectors = CountOf(r) - (r.nFsKind == LPK_NTFS ? 1 : 0);
    e.bPrimary = r.nTableKind == LPT_PRIMARY || r.nTableKind == LPT_ACTIVE || bGptBasic;
    e.bActive = r.nTableKind == LPT_ACTIVE;
    for (size_t i = 0; i < sizeof r.szLabel && r.szLabel[i] && e.strLabel.size() < 63; ++i)
        e.strLabel += static_cast<wchar_t>(static_cast<unsigned char>(r.szLabel[i]));
    const LostKindCodes k = LostKindOf(r.nFsKind);
    e.nFileSystem = k.nWritten;
    e.nTypeId = k.nTypeId;
    return e;
}

bool BackupBootFits(const uint8_t* pSector, uint32_t nFsKind, uint64_t nFoundSectors)
{
    if (!pSector || !HasBootSignature(pSector))
        return false;
    if (nFsKind == LPK_NTFS) {
        CNtfsDBR dbr;
        if (!dbr.IsValid(pSector))
            return false;
        NtfsDbrInfo info{};
        dbr.Parse(pSector, &info);
        return info.nBytesPerSector == 512 && info.nTotalSectors > 0 &&
               static_cast<uint64_t>(info.nTotalSectors) + 1 <= nFoundSectors;
    }
    if (nFsKind == LPK_FAT32) {
        FatDbrInfo info{};
        return FatReadDbr(pSector, &info) && info.nFsType == FAT_FS_FAT32 && FatLayoutIsSane(info) &&
               info.nTotalSectors <= nFoundSectors;
    }
    return false;
}

uint16_t BootClusterSectors(const uint8_t* pSector)
{
    return pSector ? pSector[13] : 0;
}

RootFacts RootFactsOf(const std::vector<std::pair<std::wstring, bool>>& vecNames)
{
    RootFacts f;
    for (const auto& [strName, bDir] : vecNames) {
        const std::wstring n = Lower(strName);
        if (!bDir && (n == L"boot.ini" || n == L"hiberfil.sys" || n == L"ntldr"))
            ++f.nMarkers;
        if (bDir && n == L"windows")
            ++f.nMarkers;
        if (!bDir && n == L"bootmgr")
            f.bBootmgr = true;
        if (bDir && n == L"boot")
            f.bBootDir = true;
    }
    return f;
}

bool LooksBootable(const RootFacts& f)
{
    return f.nMarkers >= 2 || (f.bBootmgr && f.bBootDir);
}

std::vector<wchar_t> FreeLetters(uint32_t nUsedMask)
{
    std::vector<wchar_t> v;
    for (int n = 2; n < 26; ++n)
        if (!(nUsedMask & (1u << n)))
            v.push_back(static_cast<wchar_t>(L'A' + n));
    return v;
}

std::vector<wchar_t> AssignLetters(uint32_t nUsedMask, const std::vector<LetterNeed>& vecParts)
{
    const std::vector<wchar_t> free = FreeLetters(nUsedMask);
    size_t nNext = 0;
    std::vector<wchar_t> out;
    for (const LetterNeed& p : vecParts) {
        const bool bWants = p.bTyped && p.chLetter == L'*' && p.nFileSystem != FSys_Other &&
                            p.nFileSystem != FSys_Ext2 && p.nFileSystem != FSys_Ext3 && p.nFileSystem != FSys_Ext4;
        if (!bWants)
            out.push_back(0);
        else
            out.push_back(nNext < free.size() ? free[nNext++] : L'*');
    }
    return out;
}

std::wstring ImageFolder(const std::wstring& strPath)
{
    const size_t n = strPath.find_last_of(L'\\');
    return n == std::wstring::npos ? std::wstring() : strPath.substr(0, n);
}

std::wstring WithPafExtension(const std::wstring& strPath)
{
    return Lower(strPath).find(L".paf") == std::wstring::npos ? strPath + L".paf" : strPath;
}

bool ImageOnSource(const std::wstring& strPath, wchar_t chSourceLetter)
{
    if (strPath.empty() || chSourceLetter == L'*' || chSourceLetter == 0)
        return false;
    return std::towupper(strPath[0]) == std::towupper(chSourceLetter);
}

} // namespace uim
