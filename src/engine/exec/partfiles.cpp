#include "engine/exec/partfiles.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/Include/DiskIO.h"
#include "engine/core/engine.h"
#include "engine/exec/optsvc.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/vol.h"
#include "fat/fatfiles.h"
#include "platform/volfiles_route.h"

namespace {

bool FilesOnFat(int32_t nFileSystem)
{
    return nFileSystem == FSys_Fat12 || nFileSystem == FSys_Fat16 || nFileSystem == FSys_Fat32;
}

PartFilesResult RunOnImagePartition(IPart* pPart, const std::function<bool(const std::wstring&)>& work)
{
    const uint32_t nDisk = static_cast<uint32_t>(pPart->GetDisk()->GetDiskIndex());
    const int64_t nStart = pPart->GetStartSector();
    if (!FilesOnFat(pPart->GetFileSystem())) {
        GetObjectLog()->Write("%s: The partition at sector %lld of disk %u has no files reachable here.", ZX_LOC,
                              static_cast<long long>(nStart), nDisk);
        return PartFilesResult::Unreachable;
    }
    wchar_t szRoot[96];
    std::swprintf(szRoot, 96, L"\\\\?\\GLOBALROOT\\Device\\Harddisk%u\\Sector%lld", nDisk,
                  static_cast<long long>(nStart));
    std::unique_ptr<CFatVolFiles> pFat = AttachFatVolFiles(nDisk, nStart, szRoot);
    if (!pFat)
        return PartFilesResult::OpenFailed;
    // The step wrote its own partition and the table; this volume's sectors
    // are opened to it for the files' rewrite alone.
    const int64_t nEnd = nStart + std::max(pPart->GetEntryTotalSector(), pPart->GetTotalSector());
    OpenWriteFence(nDisk, nStart, nEnd);
    bool bOk = false;
    {
        CRoutedVolFiles router(PlatGetVolFiles());
        router.AddVolume(szRoot, pFat.get());
        CScopedVolFiles scope(&router);
        bOk = work(szRoot);
    }
    const bool bDetached = pFat->Detach();
    CloseWriteFence(nDisk, nStart, nEnd);
    if (!bDetached) {
        GetObjectLog()->Write("%s: The files of the partition at sector %lld did not all reach the disk.", ZX_LOC,
                              static_cast<long long>(nStart));
        return PartFilesResult::WorkFailed;
    }
    return bOk ? PartFilesResult::Done : PartFilesResult::WorkFailed;
}

}  // namespace

PartFilesResult RunOnPartitionFiles(IPart* pPart, const std::function<bool(const std::wstring& strRoot)>& work)
{
    if (!pPart || !pPart->GetDisk())
        return PartFilesResult::OpenFailed;
    if (VolumesAreImages())
        return RunOnImagePartition(pPart, work);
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
