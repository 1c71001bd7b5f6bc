#include "uimodel/fschoice.h"

#include "fat/fatstd.h"
#include "uimodel/filteredit.h"

namespace uim {

namespace {

constexpr int64_t kSixteenTiB = 17592186044416;    // 2^44 bytes
constexpr int64_t kFatSmallLimit = 32130;           // up to here "FAT" is FAT12

// Sizes from nFrom to nTo bytes, doubling, as sectors of nBytes.
std::vector<ClusterItem> DoublingSizes(uint64_t nFrom, uint64_t nTo, uint32_t nBytes)
{
    std::vector<ClusterItem> v;
    for (uint64_t n = nFrom; n <= nTo; n *= 2)
        v.push_back({ClusterLabel(n), static_cast<uint32_t>(n / nBytes)});
    return v;
}

ClusterChoice NtfsChoice(int64_t S, uint32_t B)
{
    ClusterChoice c;
    c.nFileSystem = kFsNtfs;
    c.nLabelLimit = 32;
    if (B != 512 && B != 1024 && B != 2048 && B != 4096)
        return c;
    const int64_t H = kSixteenTiB / B;
    uint64_t nSmallest = S < H / 8 ? 512 : S < H / 4 ? 1024 : S < H / 2 ? 2048 : S < H ? 4096
                       : S < 2 * H ? 8192 : S < 4 * H ? 16384 : 32768;
    if (nSmallest < B)
        nSmallest = B;
    c.items = DoublingSizes(nSmallest, 65536, B);
    uint64_t nDefault;
    if (B == 512 && S <= 536870912 / B)
        nDefault = 512;
    else if (B == 512 && S <= 1073741824 / B)
        nDefault = 1024;
    else if (B == 512 && S <= 2147483648 / B)
        nDefault = 2048;
    else if (S < H)
        nDefault = 4096;
    else if (S < 2 * H)
        nDefault = 8192;
    else if (S < 4 * H)
        nDefault = 16384;
    else
        nDefault = 32768;
    c.strDefaultLabel = ClusterLabel(nDefault);
    c.nDefault = static_cast<uint32_t>(nDefault / B);
    return c;
}

ClusterChoice ExFatChoice(int64_t S, uint32_t B)
{
    ClusterChoice c;
    c.nFileSystem = kFsExFat;
    c.bWide = true;
    c.nLabelLimit = 32;
    if (B != 512 && B != 1024 && B != 2048 && B != 4096)
        return c;
    const int64_t H = kSixteenTiB / B;
    uint64_t nSmallest;
    uint64_t nLargest = 32u << 20;
    if (B == 512 && S < 524288) {
        nSmallest = 512;
        nLargest = 1u << 20;
    } else if (B == 512 && static_cast<uint64_t>(S) < 67108864u) {
        nSmallest = 512;
    } else if (S < H / 8) {
        nSmallest = B;
    } else if (S < H / 4) {
        nSmallest = B == 512 ? 4096 : B;
    } else if (S < H / 2) {
        nSmallest = B <= 1024 ? 8192 : B;
    } else if (S < H) {
        nSmallest = B <= 2048 ? 16384 : 4096;
    } else if (S < 2 * H) {
        nSmallest = 32768;
    } else if (S < 4 * H) {
        nSmallest = 65536;
    } else if (S < 16 * H) {
        nSmallest = 131072;
    } else {
        nSmallest = 262144;
    }
    c.items = DoublingSizes(nSmallest, nLargest, B);
    uint64_t nDefault;
    if (B != 4096 && S <= 16065)
        nDefault = B;
    else if (S <= 268435456 / B)
        nDefault = 4096;
    else if (S <= 34359738368 / B)
        nDefault = 32768;
    else if (S < 4 * H)
        nDefault = 131072;
    else if (S < 8 * H)
        nDefault = 262144;
    else if (S < 16 * H)
        nDefault = 524288;
    else
        nDefault = 1048576;
    c.strDefaultLabel = ClusterLabel(nDefault);
    c.nDefault = static_cast<uint32_t>(nDefault / B);
    return c;
}

ClusterChoice ExtChoice(int nCode, int64_t S, uint32_t B)
{
    ClusterChoice c;
    c.nFileSystem = nCode;
    c.nLabelLimit = 16;     // an ext volume name holds 16 bytes
    c.items = {{L"1KB", 2}, {L"2KB", 4}, {L"4KB", 8}};
    const int nDefault = S <= 1073741824 / B ? 0 : S <= 2147483648 / B ? 1 : 2;
    c.strDefaultLabel = c.items[nDefault].strLabel;
    c.nDefault = c.items[nDefault].nSectors;
    return c;
}

ClusterChoice FatChoice(int nCode, int64_t S, uint32_t B, IFatStd& fat)
{
    ClusterChoice c;
    c.nLabelLimit = 11;
    int nKind = nCode == kFsFat32 ? kFsFat32 : kFsFat16;
    c.nFileSystem = nKind;
    if (B < 512)
        return c;
    if (B == 512 && nKind == kFsFat16 && S <= kFatSmallLimit)
        nKind = kFsFat12;
    if (B == 512 && nKind == kFsFat32 && S <= kFatSmallLimit)
        nKind = kFsFat12;
    c.nFileSystem = nKind;
    const int32_t nBytes = static_cast<int32_t>(B);
    const uint32_t nMax = fat.GetMaxClusterSize(S, nKind, nBytes);
    const uint32_t nMin = fat.GetMinClusterSize(S, nKind, nBytes);
    const uint32_t nDefault = fat.GetDefaultClusterSize(S, nKind, nBytes);
    int nDefaultItem = -1;
    for (uint64_t v = nMin; v != 0 && v <= nMax; v *= 2) {
        const std::wstring strLabel = B == 512 ? (v == 1 ? std::wstring(L"0.5KB") : std::to_wstring(v / 2) + L"KB")
                                               : std::to_wstring(v * (B / 1024)) + L"KB";
        if (v == nDefault)
            nDefaultItem = static_cast<int>(c.items.size());
        c.items.push_back({strLabel, static_cast<uint32_t>(v)});
    }
    if (nDefaultItem < 0 && !c.items.empty())
        nDefaultItem = 0;
    if (nDefaultItem >= 0)
        c.strDefaultLabel = c.items[nDefaultItem].strLabel;
    c.nDefault = nDefault;
    return c;
}

} // namespace

std::wstring ClusterLabel(uint64_t nBytes)
{
    if (nBytes == 512)
        return L"0.5KB";
    if (nBytes >= (1u << 20))
        return std::to_wstring(nBytes >> 20) + L"MB";
    return std::to_wstring(nBytes >> 10) + L"KB";
}

std::vector<FsOffer> OfferFileSystems(int64_t S, uint32_t B, uint64_t nExFatMinSectors)
{
    std::vector<FsOffer> v;
    if (S > 16000)
        v.push_back({L"NTFS", kFsNtfs});
    if (S >= 80262 && S <= 4294959636)
        v.push_back({L"FAT32", kFsFat32});
    if (S <= 8385930)
        v.push_back({L"FAT", kFsFat16});
    if (B == 512 && static_cast<uint64_t>(S) >= 16777216u / B) {
        v.push_back({L"Ext2", kFsExt2});
        v.push_back({L"Ext3", kFsExt3});
        v.push_back({L"Ext4", kFsExt4});
    }
    if (S >= 0 && static_cast<uint64_t>(S) >= nExFatMinSectors)
        v.push_back({L"exFAT", kFsExFat});
    return v;
}

int PreselectFileSystem(const std::vector<FsOffer>& offers, int nCurrentCode)
{
    const wchar_t* pszWanted = nullptr;
    switch (nCurrentCode) {
    case kFsNtfs: pszWanted = L"NTFS"; break;
    case kFsFat32: pszWanted = L"FAT32"; break;
    case kFsFat12:
    case kFsFat16: pszWanted = L"FAT"; break;
    case kFsExFat: pszWanted = L"exFAT"; break;
    default: break;
    }
    if (pszWanted)
        for (size_t i = 0; i < offers.size(); ++i)
            if (offers[i].strName == pszWanted)
                return static_cast<int>(i);
    return offers.empty() ? -1 : 0;
}

ClusterChoice ClusterChoices(int nCode, int64_t S, uint32_t B, IFatStd& fat)
{
    switch (nCode) {
    case kFsNtfs: return NtfsChoice(S, B);
    case kFsExFat: return ExFatChoice(S, B);
    case kFsExt2:
    case kFsExt3:
    case kFsExt4: return ExtChoice(nCode, S, B);
    default: return FatChoice(nCode, S, B, fat);
    }
}

int LabelWidth(const std::wstring& strText) { return static_cast<int>(GetTextCellWidth(strText)); }

bool IsValidLabelText(const std::wstring& strText)
{
    return strText.find_first_of(L".\"/\\[]|=,*?<>+:;") == std::wstring::npos;
}

int LabelWidthLimit(int nCode) { return nCode == kFsNtfs ? 32 : 11; }

bool FatKeepsLabel(const std::wstring& strText)
{
    return LabelWidth(strText) <= 11 && IsValidLabelText(strText);
}

int RequestFileSystem(int nCode, int64_t nSectors)
{
    return nCode == kFsFat16 && nSectors <= kFatSmallLimit ? kFsFat12 : nCode;
}

} // namespace uim
