#include "engine/core/layoutcheck.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/gptmend.h"
#include "engine/report/logfile.h"
#include "ondisk/gptformat.h"
#include "ondisk/lebytes.h"
#include "ondisk/mbrformat.h"
#include "platform/textconv.h"

namespace {

// The table reader follows at most this many extended boot records.
constexpr uint32_t kChainLimit = 100;
// The GPT reader keeps the first 128 entries of the array.
constexpr uint64_t kGptEntriesRead = GPT_ARRAY_BYTES / GPT_ENTRY_BYTES;
// Faults named in one warning; the rest are counted.
constexpr size_t kFaultsNamed = 6;

// One partition's sectors [nStart, nEnd), named by its table number.
struct Span {
    uint64_t nNumber;
    uint64_t nStart;
    uint64_t nEnd;
};

std::string Num(uint64_t n)
{
    return std::to_string(n);
}

// Overlaps between the spans, each reported once with the span it runs into.
void FindOverlaps(std::vector<Span> vecSpans, LayoutFaults& out)
{
    std::stable_sort(vecSpans.begin(), vecSpans.end(), [](const Span& a, const Span& b) {
        return a.nStart < b.nStart || (a.nStart == b.nStart && a.nNumber < b.nNumber);
    });
    const Span* pFurthest = nullptr;
    for (const Span& s : vecSpans) {
        if (pFurthest && s.nStart < pFurthest->nEnd) {
            const uint64_t a = std::min(pFurthest->nNumber, s.nNumber), b = std::max(pFurthest->nNumber, s.nNumber);
            out.vecFaults.push_back("partitions " + Num(a) + " and " + Num(b) + " overlap");
        }
        if (!pFurthest || s.nEnd > pFurthest->nEnd)
            pFurthest = &s;
    }
}

// Partitions that cover a sector of the tables themselves.
void FindTableSectorCover(const std::vector<Span>& vecSpans, const std::vector<Span>& vecTables, LayoutFaults& out)
{
    for (const Span& t : vecTables)
        for (const Span& s : vecSpans)
            if (s.nStart < t.nEnd && t.nStart < s.nEnd) {
                std::string strWhere = t.nEnd - t.nStart == 1 ? "sector " + Num(t.nStart)
                                                             : "sectors " + Num(t.nStart) + "-" + Num(t.nEnd - 1);
                out.vecFaults.push_back("partition " + Num(s.nNumber) + " lies over the " +
                                        (t.nNumber == 0 ? std::string("MBR") : t.nNumber == 1 ? std::string("GPT")
                                                                                            : std::string("extended boot record")) +
                                        " at " + strWhere);
            }
}

void CheckEnd(uint64_t nNumber, uint64_t nEnd, uint64_t nTotal, LayoutFaults& out)
{
    if (nEnd > nTotal)
        out.vecFaults.push_back("partition " + Num(nNumber) + " runs past the end of the disk (to sector " +
                                Num(nEnd - 1) + " of " + Num(nTotal) + ")");
}

void ReadMbrFaults(IDisk* pDisk, const std::vector<uint8_t>& mbr, uint64_t nTotal, LayoutFaults& out)
{
    const uint32_t nSectorSize = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    std::vector<Span> vecData, vecExtended, vecTables;
    vecTables.push_back({0, 0, 1});
    uint64_t nExtStart = 0, nExtEnd = 0;
    bool bExtended = false;
    for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i) {
        const PartTableEntry e = MbrDecodeEntry(mbr.data(), i);
        if (e.nType == MBR_TYPE_EMPTY)
            continue;
        const uint64_t nNumber = i + 1, nStart = e.nLba, nEnd = uint64_t(e.nLba) + e.nCount;
        if (e.nCount == 0) {
            out.vecFaults.push_back("partition " + Num(nNumber) + " has no sectors");
            continue;
        }
        CheckEnd(nNumber, nEnd, nTotal, out);
        if (MbrIsLinkType(e.nType)) {
            if (bExtended) {
                out.vecFaults.push_back("partition " + Num(nNumber) + " is a second extended partition");
                continue;
            }
            bExtended = true;
            nExtStart = nStart;
            nExtEnd = nEnd;
            vecExtended.push_back({nNumber, nStart, nEnd});
        } else {
            vecData.push_back({nNumber, nStart, nEnd});
        }
    }
    // The extended partition holds the logical ones: no primary may reach into it.
    for (const Span& x : vecExtended)
        for (const Span& p : vecData)
            if (p.nStart < x.nEnd && x.nStart < p.nEnd)
                out.vecFaults.push_back("partition " + Num(p.nNumber) + " overlaps the extended partition " +
                                        Num(x.nNumber));
    if (bExtended) {
        std::vector<uint8_t> sec(nSectorSize, 0);
        std::vector<uint64_t> vecVisited;
        uint64_t nEbr = nExtStart, nNumber = 5;
        for (uint32_t nRecords = 0;; ++nRecords) {
            if (nEbr < nExtStart || nEbr >= nExtEnd || nEbr >= nTotal) {
                out.vecFaults.push_back("the chain of extended boot records is cut short: its link to sector " +
                                        Num(nEbr) + " leaves the extended partition");
                out.bMayHoldParts = true;
                break;
            }
            if (std::find(vecVisited.begin(), vecVisited.end(), nEbr) != vecVisited.end()) {
                out.vecFaults.push_back("the chain of extended boot records loops back to sector " + Num(nEbr));
                out.bMayHoldParts = true;
                break;
            }
            if (nRecords > kChainLimit) {
                out.vecFaults.push_back("the chain of extended boot records is longer than " + Num(kChainLimit) +
                                        " records; the partitions behind them are not read");
                out.bMayHoldParts = true;
                break;
            }
            if (!pDisk->ReadSector(sec.data(), static_cast<int64_t>(nEbr), 1)) {
                out.vecFaults.push_back("the extended boot record at sector " + Num(nEbr) + " cannot be read");
                out.bMayHoldParts = true;
                break;
            }
            EbrContents ebr;
            if (!MbrDecodeEbr(sec.data(), &ebr)) {
                // An extended partition without logical ones may start with
                // an empty sector; a record that a link names may not.
                if (nRecords > 0) {
                    out.vecFaults.push_back("the extended boot record at sector " + Num(nEbr) +
                                            " has no boot signature; the chain is cut short");
                    out.bMayHoldParts = true;
                }
                break;
            }
            vecVisited.push_back(nEbr);
            vecTables.push_back({2, nEbr, nEbr + 1});
            if (ebr.bHasLogical) {
                const uint64_t nStart = nEbr + ebr.logical.nLba, nEnd = nStart + ebr.logical.nCount;
                if (ebr.logical.nCount == 0) {
                    out.vecFaults.push_back("partition " + Num(nNumber) + " has no sectors");
                } else {
                    if (nStart < nExtStart || nEnd > nExtEnd)
                        out.vecFaults.push_back("partition " + Num(nNumber) + " lies outside the extended partition");
                    CheckEnd(nNumber, nEnd, nTotal, out);
                    vecData.push_back({nNumber, nStart, nEnd});
                }
                ++nNumber;
            }
            if (!ebr.bHasLink)
                break;
            nEbr = nExtStart + ebr.nLinkLba;
        }
    }
    FindOverlaps(vecData, out);
    FindTableSectorCover(vecData, vecTables, out);
}

void ReadGptFaults(IDisk* pDisk, const std::vector<uint8_t>& mbr, uint64_t nTotal, LayoutFaults& out)
{
    const uint32_t nSectorSize = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    uint32_t nOthers = 0;
    for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i) {
        const uint8_t nType = MbrDecodeEntry(mbr.data(), i).nType;
        if (nType != MBR_TYPE_EMPTY && nType != MBR_TYPE_PROTECTIVE)
            ++nOthers;
    }
    if (nOthers)
        out.vecFaults.push_back("the MBR is a hybrid MBR: it holds " + Num(nOthers) +
                                (nOthers == 1 ? " partition entry" : " partition entries") +
                                " beside the protective one");

    const GptDiskCopy primary = ReadGptCopy(pDisk, 1, nTotal);
    const GptDiskCopy backup = ReadGptCopy(pDisk, nTotal ? nTotal - 1 : 0, nTotal);
    if (!primary.Sound() && !backup.Sound()) {
        if (!primary.bSignature && !backup.bSignature) {
            out.vecFaults.push_back("the protective MBR has no GPT behind it");
        } else {
            out.vecFaults.push_back("the GPT fails its checks (primary: " + primary.strWhy +
                                    "; backup: " + backup.strWhy + ")");
            out.bMayHoldParts = true;
        }
        return;
    }
    // A sound primary with a lost backup is read whole; the table writer
    // writes both copies again.
    if (!primary.Sound())
        out.vecFaults.push_back("the primary GPT is damaged (" + primary.strWhy + "); the backup GPT was read");
    const GptDiskCopy& chosen = primary.Sound() ? primary : backup;

    std::vector<Span> vecTables;
    for (const GptDiskCopy* p : {&primary, &backup}) {
        if (!p->Sound())
            continue;
        vecTables.push_back({1, p->info.nMyLba, p->info.nMyLba + 1});
        vecTables.push_back({1, p->info.nEntryLba, p->info.nEntryLba + GptArraySectors(p->info, nSectorSize)});
    }
    std::vector<Span> vecData;
    uint64_t nUnread = 0;
    for (uint64_t i = 0; i < chosen.info.nEntryCount; ++i) {
        const uint8_t* pRaw = &chosen.array[static_cast<size_t>(i * chosen.info.nEntrySize)];
        if (GptGuidIsZero(pRaw + GPT_ENT_TYPE))
            continue;
        const uint64_t nNumber = i + 1, nFirst = GetLe64(pRaw + GPT_ENT_FIRST), nLast = GetLe64(pRaw + GPT_ENT_LAST);
        if (i >= kGptEntriesRead)
            ++nUnread;
        if (nLast < nFirst) {
            out.vecFaults.push_back("partition " + Num(nNumber) + " ends before it starts");
            continue;
        }
        if (nFirst < chosen.info.nFirstUsable || nLast > chosen.info.nLastUsable)
            out.vecFaults.push_back("partition " + Num(nNumber) + " lies outside the GPT's usable sectors " +
                                    Num(chosen.info.nFirstUsable) + "-" + Num(chosen.info.nLastUsable));
        CheckEnd(nNumber, nLast + 1, nTotal, out);
        vecData.push_back({nNumber, nFirst, nLast + 1});
    }
    if (nUnread) {
        out.vecFaults.push_back(Num(nUnread) + " partitions lie beyond the first " + Num(kGptEntriesRead) +
                                " entries of the GPT, which are all that is read");
        out.bMayHoldParts = true;
    }
    FindOverlaps(vecData, out);
    FindTableSectorCover(vecData, vecTables, out);
}

} // namespace

LayoutFaults ReadLayoutFaults(IDisk* pDisk)
{
    LayoutFaults out;
    if (!pDisk)
        return out;
    const uint32_t nSectorSize = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    const int64_t nTotalSigned = pDisk->GetTotalSector();
    const uint64_t nTotal = nTotalSigned > 0 ? static_cast<uint64_t>(nTotalSigned) : 0;
    std::vector<uint8_t> mbr(nSectorSize < MBR_SECTOR_BYTES ? MBR_SECTOR_BYTES : nSectorSize, 0);
    if (nTotal == 0 || !pDisk->ReadSector(mbr.data(), 0, 1)) {
        out.vecFaults.push_back("sector 0 cannot be read");
        out.bMayHoldParts = true;
        return out;
    }
    // A disk without a boot signature holds no table: nothing to check.
    if (!HasBootSignature(mbr.data()))
        return out;
    if (pDisk->IsGpt())
        ReadGptFaults(pDisk, mbr, nTotal, out);
    else
        ReadMbrFaults(pDisk, mbr, nTotal, out);
    return out;
}

void CheckDiskLayout(IDisk* pDisk)
{
    if (!pDisk)
        return;
    const LayoutFaults faults = ReadLayoutFaults(pDisk);
    std::string strText;
    for (size_t i = 0; i < faults.vecFaults.size() && i < kFaultsNamed; ++i)
        strText += (i ? "; " : "") + faults.vecFaults[i];
    if (faults.vecFaults.size() > kFaultsNamed)
        strText += "; and " + Num(faults.vecFaults.size() - kFaultsNamed) + " more faults";
    pDisk->SetLayoutFault(PlatNarrowToWide(strText), faults.bMayHoldParts ? 1 : 0);
    if (!strText.empty())
        GetObjectLog()->Write("%s: Disk %d: the partition table is damaged: %s. The disk is read-only.", ZX_LOC,
                              pDisk->GetDiskIndex(), strText.c_str());
}

std::wstring LayoutWarning(IDisk* pDisk)
{
    const wchar_t* pszFault = pDisk ? pDisk->GetLayoutFault() : nullptr;
    if (!pszFault || !*pszFault)
        return std::wstring();
    return L"Disk " + std::to_wstring(pDisk->GetDiskIndex()) + L": the partition table is damaged: " + pszFault +
           L".";
}

std::wstring ReadOnlyWarning(IDisk* pDisk)
{
    if (!pDisk || !pDisk->IsReadOnly())
        return std::wstring();
    return L"Disk " + std::to_wstring(pDisk->GetDiskIndex()) + L" is write-protected.";
}

std::wstring ReadOnlyRefusal(IDisk* pDisk)
{
    const std::wstring strWarning = ReadOnlyWarning(pDisk);
    if (strWarning.empty())
        return strWarning;
    return strWarning + L" It is read-only: nothing on it can be changed.";
}

std::wstring LayoutRefusal(IDisk* pDisk)
{
    const std::wstring strWarning = LayoutWarning(pDisk);
    if (strWarning.empty())
        return strWarning;
    return strWarning + L" Nothing on this disk is changed; only deleting all of its partitions is allowed.";
}

std::wstring DiskWriteRefusal(IDisk* pDisk)
{
    const std::wstring strWhy = ReadOnlyRefusal(pDisk);
    return strWhy.empty() ? LayoutRefusal(pDisk) : strWhy;
}

std::wstring InitDiskRefusal(IDisk* pDisk)
{
    if (!pDisk)
        return std::wstring();
    const std::wstring strReadOnly = ReadOnlyRefusal(pDisk);
    if (!strReadOnly.empty())
        return strReadOnly;
    IPartMgr* pPm = pDisk->GetPartMgr();
    bool bShows = false;
    for (IPart* p = pPm ? pPm->GetFirstPart() : nullptr; p && !bShows; p = pPm->GetNextPart())
        bShows = p->GetSystemId() != 0;
    const std::wstring strDisk = L"Disk " + std::to_wstring(pDisk->GetDiskIndex());
    if (bShows)
        return strDisk + L" holds partitions; initialising it would destroy them. Delete them first.";
    return UnreadPartsRefusal(pDisk);
}

std::wstring UnreadPartsRefusal(IDisk* pDisk)
{
    const std::wstring strReadOnly = ReadOnlyRefusal(pDisk);
    if (!strReadOnly.empty())
        return strReadOnly;
    if (!pDisk || !pDisk->LayoutMayHoldParts())
        return std::wstring();
    return LayoutWarning(pDisk) + L" It may hold partitions that could not be read; initialising it would "
                                  L"destroy them.";
}

namespace {

bool FitsMbrField(int64_t n)
{
    return n >= 0 && n <= int64_t(UINT32_MAX);
}

std::wstring SectorText(int64_t n)
{
    return L"sector " + std::to_wstring(n);
}

} // namespace

std::wstring MbrEntriesRefusal(const std::vector<IPart*>& vecEntries)
{
    size_t nPrimary = 0;
    std::vector<IPart*> vecLogicals;
    for (IPart* pPart : vecEntries) {
        if (pPart->IsPrimary())
            ++nPrimary;
        else
            vecLogicals.push_back(pPart);
    }
    const size_t nRoom = vecLogicals.empty() ? MBR_ENTRY_COUNT : MBR_ENTRY_COUNT - 1;
    if (nPrimary > nRoom)
        return L"An MBR holds " + std::to_wstring(nRoom) + L" primary partitions" +
               (vecLogicals.empty() ? L"" : L" beside the extended partition") + L"; this layout has " +
               std::to_wstring(nPrimary) + L".";
    for (IPart* pPart : vecEntries) {
        const int64_t nStart = pPart->GetStartSector();
        const int64_t nSize = pPart->GetEntryTotalSector();
        if (nSize <= 0)
            return L"The partition table holds an entry of 0 sectors at " + SectorText(nStart) +
                   L"; it cannot be written back.";
        if (!FitsMbrField(nStart) || !FitsMbrField(nSize) || !FitsMbrField(pPart->GetMbrStartSector()))
            return L"The partition at " + SectorText(nStart) + L" (" + std::to_wstring(nSize) +
                   L" sectors) does not fit an MBR entry: its start and size must each stay below 4294967296 "
                   L"sectors (2 TiB of 512-byte sectors).";
    }
    if (!vecLogicals.empty()) {
        int64_t nFirst = vecLogicals.front()->GetMbrStartSector();
        int64_t nEnd = 0;
        for (IPart* pPart : vecLogicals) {
            nFirst = std::min(nFirst, pPart->GetMbrStartSector());
            nEnd = std::max(nEnd, pPart->GetStartSector() + pPart->GetEntryTotalSector());
        }
        if (!FitsMbrField(nEnd - nFirst))
            return L"The extended partition from " + SectorText(nFirst) + L" to " + SectorText(nEnd - 1) +
                   L" does not fit an MBR entry: its size must stay below 4294967296 sectors.";
    }
    return std::wstring();
}

std::wstring MbrTableRefusal(IPartMgr* pPm)
{
    IDisk* pDisk = pPm ? pPm->GetDisk() : nullptr;
    if (!pDisk || pDisk->IsGpt())
        return std::wstring();
    std::vector<IPart*> vecEntries;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
        if (p->GetSystemId() != 0)
            vecEntries.push_back(p);
    return MbrEntriesRefusal(vecEntries);
}
