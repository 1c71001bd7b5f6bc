#include "engine/exec/partfiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"
#include "engine/core/engine.h"
#include "engine/exec/optsvc.h"
#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/vol.h"
#include "fat/fatfiles.h"
#include "ntfs/ntfsfiles.h"
#include "ondisk/bootsig.h"
#include "platform/image/imagesystem.h"
#include "platform/ntspace.h"
#include "platform/volfiles_route.h"

namespace {

// The FAT or NTFS volume at [nStart, nEnd) of image disk nDisk, reached
// below strRoot for the work alone.
PartFilesResult RunOnImageVolume(uint32_t nDisk, int64_t nStart, int64_t nEnd, bool bNtfs, const std::wstring& strRoot,
                                 const std::function<bool(const std::wstring&)>& work, bool bWrite = true)
{
    std::unique_ptr<CFatVolFiles> pFat;
    std::unique_ptr<CNtfsVolFiles> pNtfs;
    IPlatVolFiles* pFiles = nullptr;
    if (bNtfs) {
        if (!CNtfsVolFiles::IsBuilt()) {
            GetObjectLog()->Write("%s: The NTFS volume at sector %lld of disk %u has no files reachable in this build.",
                                  ZX_LOC, static_cast<long long>(nStart), nDisk);
            return PartFilesResult::Unreachable;
        }
        pNtfs = AttachNtfsVolFiles(nDisk, nStart, nEnd - nStart, strRoot, bWrite);
        pFiles = pNtfs.get();
    } else {
        pFat = AttachFatVolFiles(nDisk, nStart, strRoot);
        pFiles = pFat.get();
    }
    if (!pFiles)
        return PartFilesResult::OpenFailed;
    // The step wrote its own partition and the table; this volume's sectors
    // are opened to it for the files' rewrite alone (a read needs no opening).
    if (bWrite)
        OpenWriteFence(nDisk, nStart, nEnd);
    bool bOk = false;
    {
        CRoutedVolFiles router(PlatGetVolFiles());
        router.AddVolume(strRoot, pFiles);
        CScopedVolFiles scope(&router);
        bOk = work(strRoot);
    }
    const bool bDetached = pNtfs ? pNtfs->Detach() : pFat->Detach();
    if (bWrite)
        CloseWriteFence(nDisk, nStart, nEnd);
    if (!bDetached) {
        GetObjectLog()->Write("%s: The files of the partition at sector %lld did not all reach the disk.", ZX_LOC,
                              static_cast<long long>(nStart));
        return PartFilesResult::WorkFailed;
    }
    return bOk ? PartFilesResult::Done : PartFilesResult::WorkFailed;
}

// True when the volume at nStart of image disk nDisk has an NTFS boot sector.
bool ImageVolumeIsNtfs(uint32_t nDisk, int64_t nStart)
{
    CDiskHandle disk = CDiskHandle::Open(nDisk);
    if (!disk.IsOpen())
        return false;
    std::vector<uint8_t> sec(GetBytesPerSector(disk.Get()), 0);
    return ReadSectorFull(disk.Get(), sec.data(), nStart, 1) && IsNtfsBootSector(sec.data());
}

PartFilesResult RunOnImagePartition(IPart* pPart, const std::function<bool(const std::wstring&)>& work, bool bWrite)
{
    const uint32_t nDisk = static_cast<uint32_t>(pPart->GetDisk()->GetDiskIndex());
    const int64_t nStart = pPart->GetStartSector();
    const FsFiles eFiles = FsFilesOf(pPart->GetFileSystem());
    const bool bNtfs = eFiles == Files_Ntfs;
    if (eFiles == Files_None) {
        GetObjectLog()->Write("%s: The partition at sector %lld of disk %u has no files reachable here.", ZX_LOC,
                              static_cast<long long>(nStart), nDisk);
        return PartFilesResult::Unreachable;
    }
    wchar_t szRoot[96];
    std::swprintf(szRoot, 96, L"\\\\?\\GLOBALROOT\\Device\\Harddisk%u\\Sector%lld", nDisk,
                  static_cast<long long>(nStart));
    const int64_t nEnd = nStart + std::max(pPart->GetEntryTotalSector(), pPart->GetTotalSector());
    return RunOnImageVolume(nDisk, nStart, nEnd, bNtfs, szRoot, work, bWrite);
}

// The running Windows that ZELTRIX_SYSTEM puts on the image disks.
PartFilesResult RunOnImageRunningWindows(const ImageSystemOption& option, RunningWindowsVolume which,
                                         const std::function<bool(const std::wstring&)>& work)
{
    const bool bBootFiles = which == RunningWindowsVolume::BootFiles && option.bBootApart;
    const ImagePartRef& ref = bBootFiles ? option.boot : option.windows;
    ImagePartPlace place;
    if (!PlatFindImagePartition(ref, &place)) {
        GetObjectLog()->Write("%s: Partition %u of disk %u, which holds the running Windows, is not on the disk.",
                              ZX_LOC, ref.nPartition, ref.nDisk);
        return PartFilesResult::OpenFailed;
    }
    return RunOnImageVolume(ref.nDisk, place.nStartSector, place.nStartSector + place.nSectors,
                            ImageVolumeIsNtfs(ref.nDisk, place.nStartSector),
                            bBootFiles ? kImageBootFilesRoot : kImageWindowsFilesRoot, work);
}

}  // namespace

PartFilesResult RunOnPartitionFiles(IPart* pPart, const std::function<bool(const std::wstring& strRoot)>& work,
                                    bool bWrite)
{
    if (!pPart || !pPart->GetDisk())
        return PartFilesResult::OpenFailed;
    if (VolumesAreImages())
        return RunOnImagePartition(pPart, work, bWrite);
    wchar_t szGuid[260] = {};
    if (!GetObjectVol()->GetVolumeGuid(szGuid, 260, static_cast<uint32_t>(pPart->GetDisk()->GetDiskIndex()),
                                       pPart->GetStartSector()) ||
        !szGuid[0]) {
        GetObjectLog()->Write("%s: The partition at sector %lld has no volume name.", ZX_LOC,
                              static_cast<long long>(pPart->GetStartSector()));
        return PartFilesResult::Unreachable;
    }
    return work(std::wstring(L"\\\\?\\Volume") + szGuid) ? PartFilesResult::Done : PartFilesResult::WorkFailed;
}

PartFilesResult RunOnRunningWindowsFiles(RunningWindowsVolume which,
                                         const std::function<bool(const std::wstring& strRoot)>& work)
{
    if (VolumesAreImages()) {
        ImageSystemOption option;
        if (PlatGetImageSystem(&option))
            return RunOnImageRunningWindows(option, which, work);
        const std::string strProblem = PlatGetImageSystemProblem();
        if (!strProblem.empty())
            GetObjectLog()->Write("%s: %s.", ZX_LOC, strProblem.c_str());
    }
    std::wstring strWindows;
    if (!PlatGetNtSpace()->GetWindowsFolder(&strWindows) || strWindows.empty()) {
        GetObjectLog()->Write("%s: The running Windows has no Windows folder.", ZX_LOC);
        return PartFilesResult::Unreachable;
    }
    if (which == RunningWindowsVolume::Windows) {
        // The folder's own volume (a drive root), or the host folder that
        // stands in for it: its paths reach it as they are.
        const size_t nCut = strWindows.find_last_of(L"\\/", strWindows.size() > 1 ? strWindows.size() - 2 : 0);
        const std::wstring strRoot = strWindows.size() >= 2 && strWindows[1] == L':' ? strWindows.substr(0, 2)
                                     : nCut == std::wstring::npos                    ? strWindows
                                                                                     : strWindows.substr(0, nCut);
        return work(strRoot) ? PartFilesResult::Done : PartFilesResult::WorkFailed;
    }
    if (VolumesAreImages()) {
        GetObjectLog()->Write("%s: The running Windows' boot files are not on the image disks.", ZX_LOC);
        return PartFilesResult::Unreachable;
    }
    wchar_t szSystem[512] = {};
    if (!GetObjectVol()->GetSystemVolumeDevice(szSystem, 512) || !szSystem[0]) {
        GetObjectLog()->Write("%s: The running Windows' system partition has no volume name.", ZX_LOC);
        return PartFilesResult::Unreachable;
    }
    return work(std::wstring(L"\\\\?\\GLOBALROOT") + szSystem) ? PartFilesResult::Done : PartFilesResult::WorkFailed;
}
