#include "uimodel/propmodel.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "engine/lang/langfmt.h"
#include "engine/ops/operation.h"
#include "engine/ops/optimpl.h"
#include "exfat/exfatboot.h"
#include "fat/fatboot.h"
#include "ntfs/ntfsdbr.h"
#include "ondisk/lebytes.h"
#include "services/smarthealth.h"
#include "uimodel/optfront.h"

namespace uim {

namespace {

std::wstring Printf(const wchar_t* pszFormat, ...)
{
    wchar_t sz[160];
    va_list args;
    va_start(args, pszFormat);
    std::vswprintf(sz, 160, pszFormat, args);
    va_end(args);
    return sz;
}

std::wstring Number(long long n)
{
    return std::to_wstring(n);
}

} // namespace

std::wstring FormatSizeText(int64_t nBytes)
{
    const float f = static_cast<float>(nBytes);
    if (nBytes >= (int64_t(1) << 40))
        return Printf(L"%.2fTB", static_cast<double>(f * 0x1p-40f));
    if (nBytes >= (int64_t(1) << 30))
        return Printf(L"%.2fGB", static_cast<double>(f * 0x1p-30f));
    if (nBytes >= (int64_t(1) << 20))
        return Printf(L"%.2fMB", static_cast<double>(f * 0x1p-20f));
    return Printf(L"%.2fKB", static_cast<double>(f * 0x1p-10f));
}

std::wstring FormatSectorChs(int64_t nSector, int64_t nCylinders, uint32_t nHeads, uint32_t nSectorsPerTrack)
{
    if (nHeads == 0 || nSectorsPerTrack == 0 || nCylinders == 0)
        return Printf(L"%-12lld", static_cast<long long>(nSector));
    const int64_t nCyl = nSector / (int64_t(nHeads) * nSectorsPerTrack);
    const int nHead = static_cast<int>((nSector / nSectorsPerTrack) % nHeads);
    const int nSect = static_cast<int>(nSector % nSectorsPerTrack + 1);
    return Printf(L"%-12lld(Cyl:%lld,Hd:%d,Sect:%d)", static_cast<long long>(nSector), static_cast<long long>(nCyl),
                  nHead, nSect);
}

std::wstring SignatureText(uint32_t n)
{
    return Printf(L"%02X %02X %02X %02X", n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, (n >> 24) & 0xFF);
}

std::wstring ClusterSizeText(uint32_t c, uint32_t b)
{
    if (b == 512)
        return c == 1 ? std::wstring(L"0.5KB") : Printf(L"%uKB", c / 2);
    if (b > 512)
        return c == 1 ? Printf(L"%uKB", b / 1024) : Printf(L"%uKB", c * (b / 1024));
    return {};
}

uint32_t DecodeExponentByte(uint8_t b)
{
    return b >= 0xF0 ? (1u << (256 - b)) : b;
}

FsPageValues NtfsPageValues(const NtfsDbrInfo& info, uint8_t nMajor, uint8_t nMinor)
{
    FsPageValues v;
    const uint32_t b = info.nBytesPerSector;
    v.vecValues = {Number(b),
                   Number(static_cast<uint16_t>(DecodeExponentByte(info.nSecPerClusCode))),
                   Number(info.nTotalSectors),
                   Number(info.nMftLcn),
                   b ? Number(info.nFileRecordSize / b) : std::wstring(),
                   b ? Number(info.nIndexRecordSize / b) : std::wstring(),
                   Printf(L"%d.%d", nMajor, nMinor)};
    return v;
}

FsPageValues FatPageValues(const FatDbrInfo& info, uint32_t nDiskBytesPerSector, const std::wstring& strNoRoot)
{
    FsPageValues v;
    const uint32_t nRoot = nDiskBytesPerSector ? info.nRootEntries * 32 / nDiskBytesPerSector : 0;
    v.vecValues = {Number(info.nBytesPerSector),
                   Number(info.nSecPerClus),
                   nRoot ? Number(nRoot) : strNoRoot,
                   Number(info.nFirstFatSector),
                   Number(info.nSectorsPerFat),
                   Number(info.nReservedSectors),
                   Number(int64_t(info.nNumFats) * info.nSectorsPerFat + info.nFirstFatSector)};
    return v;
}

FsPageValues ExFatPageValues(const uint8_t* p)
{
    const uint32_t nBpsShift = p[exfatboot::kBpsShift] % 32;
    const uint32_t nSpcShift = p[exfatboot::kSpcShift] % 32;
    const uint32_t nFatOffset = GetLe32(p + exfatboot::kFatOffset);
    const uint32_t nHeap = GetLe32(p + exfatboot::kHeapOffset);
    const uint32_t nRoot = GetLe32(p + exfatboot::kRootCluster);
    FsPageValues v;
    // The page shows 32-bit numbers, as the boot sector holds them.
    const int32_t nRootSector = static_cast<int32_t>((uint32_t(1) << nSpcShift) * (nRoot - 2) + nHeap);
    v.vecValues = {Number(int64_t(1) << nBpsShift),
                   Number(int64_t(1) << nSpcShift),
                   Number(nRootSector),
                   Number(static_cast<int32_t>(nFatOffset)),
                   Number(static_cast<int32_t>(GetLe32(p + exfatboot::kFatLength))),
                   Number(static_cast<int32_t>(nFatOffset)),
                   Number(static_cast<int32_t>(nHeap))};
    return v;
}

std::vector<int> PieAngles(const std::vector<int64_t>& vecValues)
{
    double dSum = 0;
    for (int64_t v : vecValues)
        dSum += static_cast<double>(v);
    if (vecValues.empty() || dSum <= 0)
        return {};
    std::vector<int> angles;
    int nTotal = 0;
    size_t nLargest = 0;
    for (size_t i = 0; i < vecValues.size(); ++i) {
        const int n = vecValues[i] > 0 ? static_cast<int>(static_cast<double>(vecValues[i]) / dSum * 360.0 + 0.5) : 0;
        angles.push_back(n);
        nTotal += n;
        if (vecValues[i] > vecValues[nLargest])
            nLargest = i;
    }
    angles[nLargest] += 360 - nTotal;
    return angles;
}

PieShape PieShapeOf(int cx, int cy)
{
    PieShape s;
    s.nRadius = (cx - 46) / 2;
    s.nCentreX = s.nRadius + 23;
    s.nCentreY = (cy - 46) / 2 + 23;
    return s;
}

void PiePoints(const std::vector<int>& vecAngles, int nRadius, std::vector<PiePoint>* pStart,
               std::vector<PiePoint>* pEnd)
{
    pStart->assign(vecAngles.size(), {});
    pEnd->assign(vecAngles.size(), {});
    PiePoint prev{nRadius, 0};
    int a = 0;
    for (size_t i = 0; i < vecAngles.size(); ++i) {
        (*pStart)[i] = prev;
        a += vecAngles[i];
        const double rad = a * 3.141592653589 / 180;
        int x = static_cast<int>(std::cos(rad) * nRadius);
        x += x < 0 ? -1 : 1;
        x = x < -nRadius ? -nRadius : x > nRadius ? nRadius : x;
        const int y = static_cast<int>(std::sin(rad) * nRadius);
        (*pEnd)[i] = {x, y};
        prev = (*pEnd)[i];
    }
}

UsageLegendTexts UsageLegend(int64_t nBytesPerSector, int64_t nTotalSectors, int64_t nUsedSectors)
{
    const int64_t nFree = nTotalSectors - nUsedSectors;
    auto share = [nTotalSectors](int64_t n) {
        return nTotalSectors ? static_cast<double>(static_cast<float>(n) / static_cast<float>(nTotalSectors) * 100.0f)
                             : 0.0;
    };
    return {FormatCheckedKey(L"0407", "s", L"Capacity: %s", FormatSizeText(nBytesPerSector * nTotalSectors)),
            FormatCheckedKey(L"0458", "sf", L"Used: %s (%.1f%%)", FormatSizeText(nBytesPerSector * nUsedSectors),
                             share(nUsedSectors)),
            FormatCheckedKey(L"0459", "sf", L"Free: %s (%.1f%%)", FormatSizeText(nBytesPerSector * nFree),
                             share(nFree))};
}

uint32_t CellColorKey(int nRow, int nColumn, int nColumnCount)
{
    return static_cast<uint32_t>(nColumnCount * nRow + nColumn);
}

std::vector<PropTab> DiskPropertyTabs(bool bWinPE)
{
    std::vector<PropTab> tabs = {{PropPage::Disk, L"0272"}};
    if (!bWinPE)
        tabs.push_back({PropPage::Smart, L"2902"});
    return tabs;
}

std::vector<PropTab> PartitionPropertyTabs(int32_t nFileSystem, bool bPending)
{
    // FAT32, NTFS, FAT12, FAT16 and exFAT carry a boot sector the pages read.
    if (nFileSystem < 0 || nFileSystem > 4)
        return {{PropPage::Partition, L"0273"}};
    if (bPending)
        return {{PropPage::PartInMem, L"0272"}};
    return {{PropPage::Usage, L"0272"},
            {PropPage::Partition, L"0273"},
            {nFileSystem == 1 ? PropPage::Ntfs : PropPage::FileSystem, L"0274"}};
}

int IsPartInPendingOperation(IOperation* pOperation, int32_t d, int64_t s)
{
    if (!pOperation)
        return 0;
    // The operation types name the records' fields they move a partition to.
    for (int i = 0; i < pOperation->GetCount(); ++i) {
        const OperationRecord* r = pOperation->GetRecord(i);
        if (!r)
            continue;
        const FrontHolds eHolds = OptFrontOf(r->Type).eHolds;
        if (r->DiskIndex == d && r->StartSector == s && eHolds != Holds_DestNewStart)
            return 1;
        switch (eHolds) {
        case Holds_NewStart:
            if (r->DiskIndex == d && r->NewStartSector == s)
                return 1;
            break;
        case Holds_DestNewStart:
            if (r->DestDiskIndex == d && r->NewStartSector == s)
                return 1;
            break;
        case Holds_DestDisk:
            if (r->DestDiskIndex == d)
                return 1;
            break;
        case Holds_Split: {
            // Both parts of a split lie on the split partition's disk.
            if (r->DiskIndex != d)
                break;
            if (r->NewStartSector == s)
                return 1;
            const auto* pBlock = reinterpret_cast<const SplitBlock*>(static_cast<uintptr_t>(r->Param));
            if (pBlock && pBlock->pNew && pBlock->pNew->GetStartSector() == s)
                return 1;
            break;
        }
        case Holds_Everything:
            return 1;
        case Holds_Start:
            break;
        }
    }
    return 0;
}

std::string SmartReportLabel(int nHealth, bool bDetails)
{
    static const char* const s_labels[] = {"good", "caution", "bad", "none"};
    if (nHealth < 0 || nHealth > 3)
        return {};
    std::string str = s_labels[nHealth];
    if (bDetails)
        str += "_details";
    return str;
}

SmartPageState SmartPageStateOf(int nDiskStatus, bool bNvme, bool bGerman, bool bChinese)
{
    SmartPageState s;
    switch (nDiskStatus) {
    case kSmartGood:
        s.nPageStatus = 0;
        s.vecPictures = {1444};
        s.bHeadline = true;
        s.pszHeadlineWord = L"2904";
        s.pszDetailKey = L"2907";
        s.nDetailsLinkDy = -32;
        s.nHeadlineDy = 15;
        s.nDetailDy = 15;
        s.nDetailHeight = 30;
        break;
    case kSmartCaution:
        s.nPageStatus = 1;
        s.vecPictures = {1445, 1447};
        s.bHeadline = true;
        s.pszHeadlineWord = L"2905";
        s.pszDetailKey = bNvme ? L"2929" : L"2908";
        s.bDetailCount = !bNvme;
        s.pszAdviceKey = L"2921";
        s.pszHtmlKey = L"2901";
        s.nDetailsLinkDy = -10;
        s.nDetailHeight = 45;
        s.nAdviceDy = -10;
        break;
    case kSmartBad: {
        s.nPageStatus = 2;
        s.vecPictures = {1446, 1447};
        s.bHeadline = true;
        s.pszHeadlineWord = L"2906";
        s.pszDetailKey = bNvme ? L"2931" : L"2909";
        s.bDetailCount = !bNvme;
        s.pszAdviceKey = L"2923";
        s.pszHtmlKey = bChinese ? L"2901" : L"2900";
        s.bCopyLink = !bChinese;
        int a = bNvme ? 27 : 0;
        int b = bNvme ? 11 : 0;
        if (bGerman) {
            a = 10;
            b = -10;
        }
        s.nDetailsLinkDy = -a;
        s.nHeadlineDy = b;
        s.nDetailDy = b;
        s.nAdviceDy = -a;
        break;
    }
    default:
        s.nPageStatus = 3;
        s.vecPictures = {1449};
        s.bNoData = true;
        break;
    }
    return s;
}

bool IsNvmeLayout(const ATA_SMART_INFO& r)
{
    return r.NvmeFlag != 0 || r.GetText(r.InterfaceName) == L"NVM Express";
}

SmartRowTexts SmartRowOf(const ATA_SMART_INFO& r, size_t j)
{
    SmartRowTexts t;
    if (j >= ATA_SMART_INFO::kAttributeSlots)
        return t;
    const SMART_ATTRIBUTE& a = r.Attribute[j];
    t.strId = Printf(L"%02X", a.Id);
    // The entry's bytes by offset: 3 current, 4 worst, 5 to 10 raw, 11 reserved.
    const uint8_t bytes[12] = {a.Id,         static_cast<uint8_t>(a.StatusFlags), static_cast<uint8_t>(a.StatusFlags >> 8),
                               a.CurrentValue, a.WorstValue, a.RawValue[0], a.RawValue[1], a.RawValue[2],
                               a.RawValue[3],  a.RawValue[4], a.RawValue[5], a.Reserved};
    auto hex = [&bytes](int nFrom, int nTo) {
        std::wstring s;
        for (int i = nFrom; i >= nTo; --i)
            s += Printf(L"%02X", bytes[i]);
        return s;
    };
    const std::wstring strNone = L"---";
    const std::wstring strThreshold = r.ThresholdValid ? Number(r.Threshold[j].ThresholdValue) : strNone;
    const int32_t v = r.DiskVendorId;
    if (v == 7) {
        t = {t.strId, Number(a.CurrentValue), Number(a.WorstValue), strThreshold, hex(11, 5)};
    } else if (v == 4 && r.RawEightBytes != 0) {
        t = {t.strId, Number(a.CurrentValue), strNone, strNone, hex(11, 4)};
    } else if (v == 3) {
        t = {t.strId, strNone, strNone, strNone, hex(10, 3)};
    } else if (v == 19) {
        t = {t.strId, strNone, strNone, strNone, hex(11, 5)};
    } else {
        t = {t.strId, Number(a.CurrentValue), Number(a.WorstValue), strThreshold, hex(10, 5)};
    }
    const SmartClass c = ClassifySmartAttribute(r, j);
    t.pszStatusKey = c == SmartClass::Bad ? L"2906" : c == SmartClass::Caution ? L"2905" : L"2904";
    return t;
}

} // namespace uim
