#include "engine/core/gptmend.h"

#include <algorithm>
#include <memory>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "ondisk/bootsig.h"
#include "ondisk/mbrformat.h"
#include "platform/device.h"

namespace {

// The highest disk number the disk manager probes.
constexpr uint32_t kLastDiskNumber = 255;

uint32_t SectorSizeOf(IDisk* pDisk)
{
    return pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
}

uint64_t TotalOf(IDisk* pDisk)
{
    const int64_t n = pDisk->GetTotalSector();
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

// The bytes of the array the header names (the rest of its last sector is
// no part of it).
bool SameArray(const GptDiskCopy& a, const GptDiskCopy& b)
{
    const size_t n = static_cast<size_t>(GptArrayBytes(a.info));
    return a.array.size() >= n && b.array.size() >= n && std::equal(a.array.begin(), a.array.begin() + n, b.array.begin());
}

// Writes the copy `to` again from `from`: its header (pointed at its own
// place, naming the array's CRC) and then its array. Every write read back.
bool RewriteCopy(IDisk* pDisk, const GptDiskCopy& from, const GptDiskCopy& to)
{
    const uint32_t nSectorSize = SectorSizeOf(pDisk);
    std::vector<uint8_t> header = from.header;
    GptRetargetHeader(header.data(), to.info.nMyLba, to.info.nAlternateLba, to.info.nEntryLba, from.info.nArrayCrc);
    std::vector<uint8_t> array(to.array.size(), 0);
    std::copy(from.array.begin(), from.array.begin() + static_cast<std::ptrdiff_t>(std::min(from.array.size(), array.size())),
              array.begin());
    struct Write {
        uint64_t nSector;
        const std::vector<uint8_t>* pData;
    };
    for (const Write& w : {Write{to.info.nMyLba, &header}, Write{to.info.nEntryLba, &array}}) {
        const int32_t nCount = static_cast<int32_t>(w.pData->size() / nSectorSize);
        std::vector<uint8_t> back(w.pData->size(), 0);
        if (!pDisk->WriteSector(w.pData->data(), static_cast<int64_t>(w.nSector), nCount) ||
            !pDisk->ReadSector(back.data(), static_cast<int64_t>(w.nSector), nCount) || back != *w.pData) {
            GetObjectLog()->Write("%s: Disk %d: the GPT copy at LBA %llu could not be written again at sector %llu.",
                                  ZX_LOC, pDisk->GetDiskIndex(), static_cast<unsigned long long>(to.info.nMyLba),
                                  static_cast<unsigned long long>(w.nSector));
            return false;
        }
    }
    return true;
}

// One copy read through `read` (sectors of nSectorSize bytes): its header
// sector, and its array when the header is sound.
template <class Read>
GptDiskCopy ReadCopyWith(Read read, uint32_t nSectorSize, uint64_t nLba, uint64_t nTotal)
{
    GptDiskCopy copy;
    copy.header.assign(nSectorSize < GPT_HEADER_BYTES ? GPT_HEADER_BYTES : nSectorSize, 0);
    if (nLba >= nTotal || !read(copy.header.data(), static_cast<int64_t>(nLba), 1)) {
        copy.strWhy = "header sector " + std::to_string(nLba) + " cannot be read";
        return copy;
    }
    copy.bSignature = GptHasSignature(copy.header.data());
    copy.strWhy = GptCheckHeader(copy.header.data(), nSectorSize, nLba, nTotal, &copy.info);
    if (!copy.strWhy.empty())
        return copy;
    copy.bHeaderSound = true;
    const uint64_t nSectors = GptArraySectors(copy.info, nSectorSize);
    copy.array.assign(static_cast<size_t>(nSectors * nSectorSize), 0);
    if (!read(copy.array.data(), static_cast<int64_t>(copy.info.nEntryLba), static_cast<int32_t>(nSectors))) {
        copy.array.clear();
        copy.strWhy = "entry array cannot be read";
        return copy;
    }
    if (!GptCheckArray(copy.array.data(), copy.info)) {
        copy.strWhy = "entry array CRC mismatch";
        return copy;
    }
    copy.bArraySound = true;
    return copy;
}

}  // namespace

GptDiskCopy ReadGptCopy(IDisk* pDisk, uint64_t nLba, uint64_t nTotal)
{
    return ReadCopyWith([pDisk](void* pBuf, int64_t nSector, int32_t nCount) {
        return pDisk->ReadSector(pBuf, nSector, nCount) != 0;
    }, SectorSizeOf(pDisk), nLba, nTotal);
}

GptQuickLook GptLookQuickly(uint32_t nDisk)
{
    HANDLE h = OpenDisk(nDisk);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return GptQuickLook::NoDisk;
    GptQuickLook look = GptQuickLook::Unsure;
    const uint32_t nSectorSize = GetBytesPerSector(h);
    const auto read = [h](void* pBuf, int64_t nSector, int32_t nCount) { return ReadSector(h, pBuf, nSector, nCount); };
    std::vector<uint8_t> sec(nSectorSize);
    if (read(sec.data(), 0, 1)) {
        // The disk reader's own test of a GPT disk: a signed sector 0 with a
        // protective entry.
        bool bGpt = false;
        for (size_t i = 0; HasBootSignature(sec.data()) && i < MBR_ENTRY_COUNT; ++i)
            bGpt = bGpt || MbrDecodeEntry(sec.data(), i).nType == MBR_TYPE_PROTECTIVE;
        GET_LENGTH_INFORMATION length {};
        DWORD dwReturned = 0;
        // The length alone may count fewer sectors than the disk reader takes
        // (it also asks the geometry), never more; every check of a header
        // bounds it from above, so a copy sound here is sound there too.
        const uint64_t nTotal =
            PlatDeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), &dwReturned) &&
                    dwReturned >= sizeof(length) && length.Length.QuadPart > 0
                ? static_cast<uint64_t>(length.Length.QuadPart) / nSectorSize
                : 0;
        if (!bGpt) {
            look = GptQuickLook::NoGpt;
        } else if (nTotal > 0) {
            const GptDiskCopy primary = ReadCopyWith(read, nSectorSize, 1, nTotal);
            const GptDiskCopy backup = ReadCopyWith(read, nSectorSize, GptBackupLba(primary, nTotal), nTotal);
            if (PlanGptMend(primary, backup, nullptr) == GptMendPlan::Whole)
                look = GptQuickLook::Whole;
        }
    }
    CloseDisk(h);
    return look;
}

uint64_t GptBackupLba(const GptDiskCopy& primary, uint64_t nTotal)
{
    if (primary.bHeaderSound && primary.info.nAlternateLba < nTotal)
        return primary.info.nAlternateLba;
    return nTotal ? nTotal - 1 : 0;
}

GptMendPlan PlanGptMend(const GptDiskCopy& primary, const GptDiskCopy& backup, std::string* pWhy)
{
    std::string strWhy;
    GptMendPlan plan = GptMendPlan::Left;
    if (!primary.bHeaderSound || !backup.bHeaderSound) {
        strWhy = !primary.bHeaderSound ? "primary GPT: " + primary.strWhy : "backup GPT: " + backup.strWhy;
    } else if (std::string strApart = GptCopiesDisagree(primary.info, backup.info); !strApart.empty()) {
        strWhy = strApart;
    } else if (primary.array.empty() || backup.array.empty()) {
        strWhy = primary.array.empty() ? "primary GPT: " + primary.strWhy : "backup GPT: " + backup.strWhy;
    } else if (primary.bArraySound && backup.bArraySound) {
        plan = SameArray(primary, backup) ? GptMendPlan::Whole : GptMendPlan::BackupFromPrimary;
        if (plan != GptMendPlan::Whole)
            strWhy = "the backup GPT holds another table than the primary";
    } else if (primary.bArraySound) {
        plan = GptMendPlan::BackupFromPrimary;
        strWhy = "backup GPT: " + backup.strWhy;
    } else if (backup.bArraySound) {
        plan = GptMendPlan::PrimaryFromBackup;
        strWhy = "primary GPT: " + primary.strWhy;
    } else {
        strWhy = "neither entry array matches its header";
    }
    if (pWhy)
        *pWhy = strWhy;
    return plan;
}

GptMendResult MendCutGpt(IDisk* pDisk)
{
    if (!pDisk || !pDisk->IsGpt())
        return GptMendResult::Whole;
    const uint64_t nTotal = TotalOf(pDisk);
    const GptDiskCopy primary = ReadGptCopy(pDisk, 1, nTotal);
    const GptDiskCopy backup = ReadGptCopy(pDisk, GptBackupLba(primary, nTotal), nTotal);
    std::string strWhy;
    const GptMendPlan plan = PlanGptMend(primary, backup, &strWhy);
    if (plan == GptMendPlan::Whole)
        return GptMendResult::Whole;
    if (plan == GptMendPlan::Left)
        return GptMendResult::Left;
    if (pDisk->IsReadOnly() || pDisk->IsOffline()) {
        GetObjectLog()->Write("%s: Disk %d: %s; the disk cannot be written, so its GPT is not mended.", ZX_LOC,
                              pDisk->GetDiskIndex(), strWhy.c_str());
        return GptMendResult::Left;
    }
    const bool bPrimary = plan == GptMendPlan::PrimaryFromBackup;
    GetObjectLog()->Write("%s: Disk %d: %s, as a cut table write leaves it; the %s copy is written again from the %s.",
                          ZX_LOC, pDisk->GetDiskIndex(), strWhy.c_str(), bPrimary ? "primary" : "backup",
                          bPrimary ? "backup" : "primary");
    if (!(bPrimary ? RewriteCopy(pDisk, backup, primary) : RewriteCopy(pDisk, primary, backup)))
        return GptMendResult::Failed;
    DWORD dwReturned = 0;
    PlatDeviceIoControl(pDisk->GetHandle(), IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &dwReturned);
    const std::string strLeft = GptCopiesFault(pDisk);
    if (!strLeft.empty()) {
        GetObjectLog()->Write("%s: Disk %d: the mended GPT is not whole: %s.", ZX_LOC, pDisk->GetDiskIndex(),
                              strLeft.c_str());
        return GptMendResult::Failed;
    }
    return GptMendResult::Mended;
}

int MendCutGptTables()
{
    // The look probes every disk number; the mend's disk reads open them again.
    CDiskNumberScan numbers;
    // Almost every start finds every table whole: a look at the two copies
    // of each disk, straight through its handle, spares the disk manager's
    // full read of every disk. Any disk the look cannot vouch for sends the
    // start the whole way.
    bool bAllWhole = true;
    for (uint32_t nIndex = 0; bAllWhole && nIndex <= kLastDiskNumber; ++nIndex) {
        const GptQuickLook look = GptLookQuickly(nIndex);
        bAllWhole = look != GptQuickLook::Unsure;
    }
    if (bAllWhole)
        return 0;
    std::unique_ptr<IDiskMgr> pDisks(CreateObjectDiskMgr());
    if (!pDisks || !pDisks->InitDiskManager())
        return -1;
    // The disks are taken by number, not by the walk: the walk reads every
    // partition's file system, and the mend needs the disk and its two table
    // copies alone (the start-up scan reads the file systems after it).
    int nMended = 0;
    for (uint32_t nLeft = pDisks->GetDiskCount(), nIndex = 0; nLeft > 0 && nIndex <= kLastDiskNumber; ++nIndex) {
        IDisk* pDisk = pDisks->GetDisk(static_cast<int32_t>(nIndex));
        if (!pDisk)
            continue;
        --nLeft;
        if (MendCutGpt(pDisk) == GptMendResult::Mended)
            ++nMended;
    }
    return nMended;
}

std::string GptCopiesFault(IDisk* pDisk)
{
    if (!pDisk || !pDisk->IsGpt())
        return std::string();
    const uint64_t nTotal = TotalOf(pDisk);
    const GptDiskCopy primary = ReadGptCopy(pDisk, 1, nTotal);
    const GptDiskCopy backup = ReadGptCopy(pDisk, GptBackupLba(primary, nTotal), nTotal);
    std::string strWhy;
    if (PlanGptMend(primary, backup, &strWhy) == GptMendPlan::Whole)
        return std::string();
    return strWhy;
}
