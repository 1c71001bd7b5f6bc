#include "boot/bcdmove.h"

#include <memory>
#include <vector>

#include "baselib/bcdcontrol.h"
#include "boot/hostedit.h"
#include "engine/report/logfile.h"
#include "platform/hive.h"
#include "platform/volfiles.h"

using NQBASE_STATIC::BcdControl;

namespace {

const wchar_t* const kBiosStoreFolder = L"\\Boot";
const wchar_t* const kUefiStoreFolder = L"\\EFI\\Microsoft\\Boot";
// A store copied whole for the corrected copy beside it: at most this long.
constexpr uint64_t kStoreCopyLimit = 256u << 20;

bool SeamFileExists(const std::wstring& strPath)
{
    DWORD dwAttributes = 0;
    return PlatGetVolFiles()->GetAttributes(strPath, &dwAttributes) && !(dwAttributes & PLAT_ATTR_DIRECTORY);
}

}  // namespace

bool FindStoreOnVolume(const std::wstring& strRoot, std::wstring* pStore, std::wstring* pRyp)
{
    for (const wchar_t* pszFolder : {kBiosStoreFolder, kUefiStoreFolder}) {
        const std::wstring strFolder = strRoot + pszFolder;
        if (SeamFileExists(strFolder + L"\\BCD")) {
            *pStore = strFolder + L"\\BCD";
            *pRyp = strFolder + L"\\RYP";
            return true;
        }
    }
    return false;
}

RypWriteResult WriteRypFile(const std::wstring& strStore, const std::wstring& strRyp,
                            const RypPartitionLocator& locate)
{
    ILogFile* pLog = GetObjectLog();
    BcdPartitionId recovery;
    bool bRead = false;
    const HostEditResult read = EditSeamFileOnHost(strStore, [&](const std::wstring& strHost) {
        std::unique_ptr<IPlatHive> pStore;
        if (PlatOpenHiveFile(strHost, false, &pStore) != ERROR_SUCCESS)
            return false;
        BcdControl control(pStore.get());
        bRead = control.GetRecoveryDevice(&recovery);
        // Nothing was changed: the working copy goes back as it came.
        return true;
    });
    if (read != HostEditResult::Done || !bRead) {
        pLog->Write("%s: The store names no recovery partition; no recovery record written.", ZX_LOC);
        return RypWriteResult::NoRecovery;
    }
    RypRecord rec;
    EncodeDeviceBlock(recovery, rec.block);
    const bool bFound = locate && locate(recovery, &rec.nDiskIndex, &rec.nTableIndex);
    if (!bFound) {
        rec.nDiskIndex = -1;
        rec.nTableIndex = -1;
        pLog->Write("%s: The recovery partition the store names is not on the disks.", ZX_LOC);
    }
    PlatGetVolFiles()->DeleteFile(strRyp);
    if (!WriteSeamFile(strRyp, EncodeRypRecord(rec))) {
        pLog->Write("%s: The recovery record could not be written.", ZX_LOC);
        return RypWriteResult::WriteFailed;
    }
    return bFound ? RypWriteResult::Found : RypWriteResult::NotFound;
}

namespace {

// The boot manager := *pSystem, the default loader and the resume object :=
// *pWindows (each only when given).
StoreRepointResult RepointStore(const std::wstring& strStore, const BcdPartitionId* pSystem,
                                const BcdPartitionId* pWindows)
{
    ILogFile* pLog = GetObjectLog();
    bool bOpened = false;
    const HostEditResult edit = EditSeamFileOnHost(strStore, [&](const std::wstring& strHost) {
        std::unique_ptr<IPlatHive> pStore;
        if (PlatOpenHiveFile(strHost, true, &pStore) != ERROR_SUCCESS)
            return false;
        bOpened = true;
        BcdControl control(pStore.get());
        if (pSystem && control.IsBootMgrOnVolume(*pSystem) != 1 && !control.SetBootMgrDevice(*pSystem)) {
            pLog->Write("%s: RebuildBootMgrToNew", ZX_LOC);
            return false;
        }
        if (pWindows) {
            std::wstring strDefault;
            if (!control.GetDefault(&strDefault) || !control.SetObjectDevices(strDefault, *pWindows)) {
                pLog->Write("%s: The default loader could not be pointed at the Windows partition.", ZX_LOC);
                return false;
            }
            // A store without a resume object (or one without devices) has none to follow.
            control.SetResumeDevice(*pWindows);
        }
        return pStore->Commit() == ERROR_SUCCESS;
    });
    switch (edit) {
    case HostEditResult::Done:
        return StoreRepointResult::Done;
    case HostEditResult::Missing:
        pLog->Write("%s: The boot store cannot be read.", ZX_LOC);
        return StoreRepointResult::NoStore;
    case HostEditResult::EditFailed:
        if (!bOpened) {
            pLog->Write("%s: The boot store is not a sound hive.", ZX_LOC);
            return StoreRepointResult::NoStore;
        }
        return StoreRepointResult::EditFailed;
    case HostEditResult::WriteFailed:
        break;
    }
    pLog->Write("%s: The edited boot store did not reach its volume.", ZX_LOC);
    return StoreRepointResult::WriteFailed;
}

}  // namespace

StoreRepointResult RepointStoreForMovedSystem(const std::wstring& strStore, const BcdPartitionId& system,
                                              const BcdPartitionId& windows)
{
    return RepointStore(strStore, &system, &windows);
}

bool SaveCorrectedStoreCopy(const std::wstring& strStore, const std::wstring& strCopy,
                            const BcdPartitionId* pNewSystem, const BcdPartitionId* pNewWindows)
{
    ILogFile* pLog = GetObjectLog();
    std::vector<uint8_t> bytes;
    if (!ReadSeamFile(strStore, &bytes, kStoreCopyLimit) || bytes.empty()) {
        pLog->Write("%s: The boot store cannot be read for its copy.", ZX_LOC);
        return false;
    }
    PlatGetVolFiles()->DeleteFile(strCopy);
    if (!WriteSeamFile(strCopy, bytes)) {
        pLog->Write("%s: The copy of the boot store could not be written.", ZX_LOC);
        PlatGetVolFiles()->DeleteFile(strCopy);
        return false;
    }
    if (!pNewSystem && !pNewWindows)
        return true;
    if (RepointStore(strCopy, pNewSystem, pNewWindows) != StoreRepointResult::Done) {
        // A copy that names the old places would mislead whoever takes it.
        pLog->Write("%s: The copy of the boot store could not be corrected to the planned places.", ZX_LOC);
        PlatGetVolFiles()->DeleteFile(strCopy);
        return false;
    }
    return true;
}
