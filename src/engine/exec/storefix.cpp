#include "engine/exec/storefix.h"

#include <memory>
#include <string>

#include "boot/bcdblock.h"
#include "boot/bcdmove.h"
#include "boot/hostedit.h"
#include "boot/targetfix.h"
#include "engine/core/snaplookup.h"
#include "engine/exec/optsvc.h"
#include "platform/hive.h"
#include "engine/core/engine.h"
#include "engine/exec/mgrhelp.h"
#include "engine/exec/partfiles.h"
#include "engine/report/logfile.h"

namespace {

const char* PartFilesText(PartFilesResult result)
{
    switch (result) {
    case PartFilesResult::Done:
        return "done";
    case PartFilesResult::WorkFailed:
        return "the store could not be rewritten";
    case PartFilesResult::OpenFailed:
        return "its volume could not be opened";
    case PartFilesResult::Unreachable:
        return "its files are not reachable here";
    }
    return "unknown";
}

}  // namespace

int ReplaceBcdForMovedSystem(IPart* pSystem, IPart* pWindows, IDiskMgr* pLayout)
{
    ILogFile* pLog = GetObjectLog();
    BcdPartitionId system;
    BcdPartitionId windows;
    if (!pSystem || !pWindows || !CMgrHelp::StoreIdentity(pSystem, &system) ||
        !CMgrHelp::StoreIdentity(pWindows, &windows)) {
        pLog->Write("%s: The moved system's partitions have no identity the store could name.", ZX_LOC);
        return 0;
    }
    bool bStore = false;
    const PartFilesResult result = RunOnPartitionFiles(pSystem, [&](const std::wstring& strRoot) {
        std::wstring strStore;
        std::wstring strRyp;
        bStore = FindStoreOnVolume(strRoot, &strStore, &strRyp);
        if (!bStore)
            return false;
        if (RepointStoreForMovedSystem(strStore, system, windows) != StoreRepointResult::Done)
            return false;
        switch (PatchStoreFromRyp(strStore, strRyp, CMgrHelp::RypFinder(pLayout))) {
        case RypPatchResult::NoStore:
        case RypPatchResult::WriteFailed:
            return false;
        default:
            return true;
        }
    });
    if (result == PartFilesResult::Done)
        return 1;
    if (result == PartFilesResult::WorkFailed && !bStore)
        pLog->Write("%s: The system partition at sector %lld holds no boot store.", ZX_LOC,
                    static_cast<long long>(pSystem->GetStartSector()));
    else
        pLog->Write("%s: The boot store of the system partition at sector %lld was not fixed: %s.", ZX_LOC,
                    static_cast<long long>(pSystem->GetStartSector()), PartFilesText(result));
    return 0;
}

int WriteRypFileForSystem(IPart* pSystem, IDiskMgr* pLayout)
{
    RypWriteResult written = RypWriteResult::NoRecovery;
    const PartFilesResult result = RunOnPartitionFiles(pSystem, [&](const std::wstring& strRoot) {
        std::wstring strStore;
        std::wstring strRyp;
        if (!FindStoreOnVolume(strRoot, &strStore, &strRyp))
            return false;
        written = WriteRypFile(strStore, strRyp, CMgrHelp::RypLocator(pLayout));
        return written == RypWriteResult::Found || written == RypWriteResult::NotFound;
    });
    if (result != PartFilesResult::Done) {
        GetObjectLog()->Write("%s: No recovery record beside the store: %s.", ZX_LOC, PartFilesText(result));
        return 0;
    }
    return written == RypWriteResult::Found ? 1 : 0;
}

int PrepareBcdForAlign(IPart* pSystem, IPart* pNewSystem, IPart* pNewWindows, IDiskMgr* pLayout)
{
    ILogFile* pLog = GetObjectLog();
    BcdPartitionId system;
    BcdPartitionId windows;
    if (!pSystem || (pNewSystem && !CMgrHelp::StoreIdentity(pNewSystem, &system)) ||
        (pNewWindows && !CMgrHelp::StoreIdentity(pNewWindows, &windows))) {
        pLog->Write("%s: The planned system partitions have no identity the store could name.", ZX_LOC);
        return 0;
    }
    bool bStore = false;
    RypWriteResult written = RypWriteResult::NoRecovery;
    const PartFilesResult result = RunOnPartitionFiles(pSystem, [&](const std::wstring& strRoot) {
        std::wstring strStore;
        std::wstring strRyp;
        bStore = FindStoreOnVolume(strRoot, &strStore, &strRyp);
        if (!bStore)
            return false;
        // A store that names no recovery partition needs no record.
        written = WriteRypFile(strStore, strRyp, CMgrHelp::RypLocator(pLayout));
        if (written == RypWriteResult::WriteFailed)
            return false;
        const std::wstring strCopy = strRyp.substr(0, strRyp.size() - 3) + L"BCDMD";
        return SaveCorrectedStoreCopy(strStore, strCopy, pNewSystem ? &system : nullptr,
                                      pNewWindows ? &windows : nullptr);
    });
    if (result == PartFilesResult::Done)
        return 1;
    if (result == PartFilesResult::WorkFailed && !bStore)
        pLog->Write("%s: The system partition at sector %lld holds no boot store.", ZX_LOC,
                    static_cast<long long>(pSystem->GetStartSector()));
    else
        pLog->Write("%s: The boot store of the system partition at sector %lld was not prepared for the alignment: "
                    "%s.",
                    ZX_LOC, static_cast<long long>(pSystem->GetStartSector()),
                    written == RypWriteResult::WriteFailed ? "the recovery record could not be written"
                                                           : PartFilesText(result));
    return 0;
}

int RefreshTargetBootConfig(IDiskMgr* pLayout, int32_t nDisk, int64_t nSystemStart, int64_t nWindowsStart)
{
    ILogFile* pLog = GetObjectLog();
    IPart* pSystem = FindPart(pLayout, nDisk, nSystemStart);
    IPart* pWindows = FindPart(pLayout, nDisk, nWindowsStart);
    if (!pSystem || !pWindows) {
        pLog->Write("%s DiskIndex:%d SystemStartSector:%lld BootStartSector:%lld", ZX_LOC, nDisk,
                    static_cast<long long>(nSystemStart), static_cast<long long>(nWindowsStart));
        return 0;
    }
    PartFilesResult result = RunOnPartitionFiles(pWindows, [&](const std::wstring& strRoot) {
        return WriteTargetMountedDevices(strRoot, nDisk, static_cast<uint64_t>(nWindowsStart)) != 0;
    });
    if (result != PartFilesResult::Done) {
        pLog->Write("%s: The copied Windows at sector %lld of disk %d does not name its new partition: %s.", ZX_LOC,
                    static_cast<long long>(nWindowsStart), nDisk,
                    result == PartFilesResult::WorkFailed ? "its SYSTEM hive could not be written"
                                                          : PartFilesText(result));
        return 0;
    }
    bool bStore = false;
    result = RunOnPartitionFiles(pSystem, [&](const std::wstring& strRoot) {
        std::wstring strStore;
        std::wstring strRyp;
        if (!FindStoreOnVolume(strRoot, &strStore, &strRyp))
            return false;
        EditSeamFileOnHost(strStore, [&](const std::wstring& strHost) {
            std::unique_ptr<IPlatHive> pStore;
            bStore = PlatOpenHiveFile(strHost, false, &pStore) == ERROR_SUCCESS;
            return true;  // read only: the copy goes back as it came
        });
        return bStore;
    });
    if (result != PartFilesResult::Done)
        pLog->Write("%s: The copied system partition at sector %lld of disk %d holds no store that can be read.",
                    ZX_LOC, static_cast<long long>(nSystemStart), nDisk);
    FlushAllDisksAndVolumes();
    return 1;
}
