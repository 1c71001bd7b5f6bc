#include "boot/bootfind.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "baselib/bcdcontrol.h"
#include "baselib/diskctl.h"
#include "boot/bcdfix.h"
#include "boot/bcdlayout.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/vol.h"
#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"
#include "platform/hive.h"
#include "platform/plainfile.h"
#include "platform/textconv.h"

using namespace NQBASE_STATIC;

namespace {

// A device record must reach past the disk field it is read from.
constexpr size_t FIND_MIN_DEVICE = 0x51;
constexpr uint32_t FIND_MAX_NUMBER = 255;

std::string FindLower(std::string str)
{
    std::transform(str.begin(), str.end(), str.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return str;
}

// The decimal number after the first occurrence of the text, up to ")".
bool NumberAfter(const std::string& str, const char* pszText, uint32_t* pNumber)
{
    const size_t nAt = str.find(pszText);
    if (nAt == std::string::npos)
        return false;
    const size_t nStart = nAt + std::char_traits<char>::length(pszText);
    const size_t nEnd = str.find(')', nStart);
    if (nEnd == std::string::npos || nEnd == nStart)
        return false;
    uint32_t n = 0;
    for (size_t i = nStart; i < nEnd; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(str[i])))
            return false;
        n = n * 10 + static_cast<uint32_t>(str[i] - '0');
        if (n > FIND_MAX_NUMBER)
            return false;
    }
    *pNumber = n;
    return true;
}

bool ReadTextFile(const std::wstring& strPath, std::string* pText)
{
    FILE* pFile = PlatFileOpen(strPath, "rb");
    if (!pFile)
        return false;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pFile)) > 0)
        pText->append(chunk, n);
    std::fclose(pFile);
    return true;
}

}  // namespace

bool ReadStoreLoaderPartitions(const std::wstring& strStore, std::vector<BcdPartitionId>* pIds)
{
    pIds->clear();
    std::unique_ptr<IPlatHive> pHive;
    if (PlatOpenHiveFile(strStore, false, &pHive) != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Open %s Failed.", ZX_LOC, PlatWideToUtf8(strStore).c_str());
        return false;
    }
    PlatHiveValue order;
    if (pHive->GetValue(BcdElementKey(BCD_BOOTMGR, BCD_ELEM_BOOTMGR_DISPLAY_ORDER), L"Element", &order) != ERROR_SUCCESS)
        return true;
    std::vector<BcdPartitionId> ids;
    for (const std::wstring& strObject : DecodeMultiString(order.data)) {
        PlatHiveValue path;
        PlatHiveValue device;
        if (pHive->GetValue(BcdElementKey(strObject, BCD_ELEM_PATH), L"Element", &path) != ERROR_SUCCESS ||
            path.data.size() < 11)
            continue;
        std::wstring strPath = Utf16LeDecode(path.data.data(), path.data.size() & ~size_t {1});
        std::transform(strPath.begin(), strPath.end(), strPath.begin(),
                       [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; });
        if (strPath.find(L"winload.") == std::wstring::npos)
            continue;
        if (pHive->GetValue(BcdElementKey(strObject, BCD_ELEM_DEVICE), L"Element", &device) != ERROR_SUCCESS)
            continue;
        if (device.data.size() < FIND_MIN_DEVICE) {
            GetObjectLog()->Write("%s: Length > 0x50 fails for %s", ZX_LOC, PlatWideToUtf8(strObject).c_str());
            return false;
        }
        const uint8_t* p = device.data.data() + bcdlayout::DEV_PARTITION;
        BcdPartitionId id;
        id.isMbr = GetLe32(p + bcdlayout::FIELD_STYLE) == bcdlayout::STYLE_MBR;
        if (id.isMbr) {
            id.nByteOffset = GetLe64(p);
            id.nSignature = GetLe32(p + bcdlayout::FIELD_DISK);
        } else {
            std::copy(p, p + 16, id.partGuid);
            std::copy(p + bcdlayout::FIELD_DISK, p + bcdlayout::FIELD_DISK + 16, id.diskGuid);
        }
        ids.push_back(id);
    }
    *pIds = std::move(ids);
    return true;
}

std::vector<std::pair<uint32_t, uint32_t>> ParseBootIniEntries(const std::string& strText)
{
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    std::istringstream in(strText);
    std::string strLine;
    bool bInSection = false;
    while (std::getline(in, strLine)) {
        if (!bInSection) {
            bInSection = FindLower(strLine).rfind("[operating systems]", 0) == 0;
            continue;
        }
        const size_t nEq = strLine.find('=');
        if (nEq == std::string::npos)
            continue;
        const std::string strKey = FindLower(strLine.substr(0, nEq));
        bool bAll = strKey.find("windows") != std::string::npos;
        for (const char* psz : {"multi(", "disk(", "rdisk(", "partition("})
            bAll = bAll && strKey.find(psz) != std::string::npos;
        uint32_t nDisk = 0;
        uint32_t nPart = 0;
        if (bAll && NumberAfter(strKey, "disk(", &nDisk) && NumberAfter(strKey, "partition(", &nPart))
            entries.emplace_back(nDisk, nPart);
    }
    return entries;
}

bool LocateStorePartition(const BcdPartitionId& id, BootPartPlace* pPlace)
{
    if (!id.isMbr) {
        BcdPartLocation at;
        if (!FindGptPartitionOnDisks(id.diskGuid, id.partGuid, &at))
            return false;
        std::vector<uint8_t> entry;
        if (!FindGptDiskGuidOnDisks(id.partGuid, nullptr, nullptr, &entry))
            return false;
        *pPlace = {static_cast<uint32_t>(at.nDisk), static_cast<int64_t>(GetLe64(&entry[32]))};
        return true;
    }
    for (uint32_t nDisk = 0; nDisk < BCD_MAX_DISKS; ++nDisk) {
        DiskControl disk;
        uint32_t nSectorSize = 0;
        uint32_t nSignature = 0;
        std::vector<int64_t> starts;
        if (!disk.Open(nDisk) || !disk.GetSectorSize(&nSectorSize) || nSectorSize == 0 ||
            !disk.GetMbrSignature(&nSignature) || nSignature != id.nSignature || id.nByteOffset % nSectorSize != 0 ||
            !MbrPartitionStarts(nDisk, &starts))
            continue;
        const int64_t nStart = static_cast<int64_t>(id.nByteOffset / nSectorSize);
        if (std::find(starts.begin(), starts.end(), nStart) != starts.end()) {
            *pPlace = {nDisk, nStart};
            return true;
        }
    }
    return false;
}

std::vector<BootPartPlace> FindBootPartitions(const std::wstring& strSystemRoot, uint32_t nSystemDisk)
{
    std::vector<BootPartPlace> places;
    // A volume named by its GUID (\\?\Volume{...}\) takes no forward
    // slashes: the names are joined with the machine's own separator.
#ifdef _WIN32
    constexpr wchar_t chSep = L'\\';
#else
    constexpr wchar_t chSep = L'/';
#endif
    const auto join = [&](const wchar_t* pszName) {
        std::wstring str = strSystemRoot;
        if (!str.empty() && str.back() != L'\\' && str.back() != L'/')
            str += chSep;
        for (const wchar_t* p = pszName; *p; ++p)
            str += *p == L'/' ? chSep : *p;
        return str;
    };
    bool bStore = false;
    for (const wchar_t* pszStore : {L"EFI/Microsoft/Boot/BCD", L"Boot/BCD"}) {
        const std::wstring strStore = join(pszStore);
        if (bStore || !PlatPathExists(strStore))
            continue;
        bStore = true;
        std::vector<BcdPartitionId> ids;
        if (!ReadStoreLoaderPartitions(strStore, &ids))
            continue;
        for (const BcdPartitionId& id : ids) {
            BootPartPlace place;
            if (LocateStorePartition(id, &place))
                places.push_back(place);
        }
    }
    if (!bStore)
        GetObjectLog()->Write("%s: Not Vista.", ZX_LOC);
    for (const wchar_t* pszIni : {L"boot.ini", L"Boot/boot.ini"}) {
        std::string strText;
        if (!ReadTextFile(join(pszIni), &strText))
            continue;
        for (const auto& [nDisk, nNumber] : ParseBootIniEntries(strText)) {
            const uint32_t nOnDisk = nDisk == 0 ? nSystemDisk : nDisk;
            std::vector<int64_t> starts;
            if (nNumber >= 1 && MbrPartitionStarts(nOnDisk, &starts) && nNumber <= starts.size())
                places.push_back({nOnDisk, starts[nNumber - 1]});
        }
        return places;
    }
    GetObjectLog()->Write("%s: IsLowVista", ZX_LOC);
    return places;
}
