#include "boot/carryprep.h"

#include <functional>

#include "boot/bcdedit.h"
#include "boot/hostedit.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/filecopier.h"
#include "engine/winsvc/vol.h"
#include "platform/clock.h"
#include "platform/image/imagesystem.h"
#include "platform/livetree.h"
#include "platform/ntspace.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "platform/volfiles.h"

namespace {

constexpr size_t kMaxPathChars = 260;

// A path below the Windows folder; empty when there is none.
std::wstring CarryWindowsPath(const wchar_t* pszBelow)
{
    std::wstring strFolder;
    return RunningWindowsFolder(&strFolder) ? RunningWindowsPath(strFolder, pszBelow) : std::wstring();
}

// The store of the system partition when no store is loaded.
bool CopyStoreOfSystemPartition(const CarrySystemPart& system, const std::wstring& strTarget)
{
    if (!system.bFound) {
        GetObjectLog()->Write("%s: get pCurSysPart failed!", ZX_LOC);
        return false;
    }
    wchar_t szGuid[64] = {};
    for (int nTry = 0; nTry < 3 && !szGuid[0]; ++nTry) {
        if (!GetObjectVol()->GetVolumeGuid(szGuid, 64, system.nDisk, system.nStartSector) || !szGuid[0]) {
            szGuid[0] = 0;
            PlatSleep(100);
        }
    }
    if (!szGuid[0]) {
        GetObjectLog()->Write("%s: GetVolumeGuid failed. %d", ZX_LOC, static_cast<int>(PlatGetLastError()));
        return false;
    }
    const std::wstring strSource = std::wstring(L"\\\\?\\Volume") + szGuid +
                                   (system.bGpt ? L"\\EFI\\MICROSOFT\\BOOT\\bcd" : L"\\boot\\bcd");
    CFileCopier copier;
    if (!copier.StartCopyFile(strSource, strTarget)) {
        GetObjectLog()->Write("%s: copy bcd to windwos failed. %s, %s, %d", ZX_LOC, PlatWideToNarrow(strSource).c_str(),
                              PlatWideToNarrow(strTarget).c_str(), static_cast<int>(PlatGetLastError()));
        return false;
    }
    return true;
}

// The running Windows lies on the image disks (image mode's ZELTRIX_SYSTEM):
// its Windows folder is no host's, and its files are those of the volume-file
// seam, reached while the caller holds the volume's files open.
bool CarryOnImageWindows()
{
    ImageSystemOption option;
    return PlatGetImageSystem(&option);
}

bool CarryDeleteFile(const std::wstring& strPath)
{
    if (CarryOnImageWindows())
        return PlatGetVolFiles()->DeleteFile(strPath);
    return PlatDeleteFile(strPath) != 0;
}

// The file edited by code that works on host files; false when it is missing,
// the edit failed or its result did not reach the file's volume.
bool CarryEdit(const std::wstring& strPath, const std::function<bool(const std::wstring&)>& editor)
{
    if (!CarryOnImageWindows())
        return editor(strPath);
    return EditSeamFileOnHost(strPath, editor) == HostEditResult::Done;
}

// The hive copy's folder on the image Windows' volume: made new, as on the
// host, and its parent (the Windows folder's Temp) when missing. A FAT volume
// keeps no access list: what protects the copy there is that it is deleted
// after use.
bool CarryCreateImageFolder(const std::wstring& strFolder)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    DWORD dwAttributes = 0;
    if (pFiles->GetAttributes(strFolder, &dwAttributes)) {
        if (!(dwAttributes & PLAT_ATTR_DIRECTORY) ? !pFiles->DeleteFile(strFolder) : !pFiles->RemoveFolder(strFolder))
            return false;
    }
    const size_t nCut = strFolder.find_last_of(L'\\');
    if (nCut != std::wstring::npos && !pFiles->GetAttributes(strFolder.substr(0, nCut), &dwAttributes) &&
        !pFiles->CreateFolder(strFolder.substr(0, nCut)))
        return false;
    return pFiles->CreateFolder(strFolder);
}

}  // namespace

bool RunningWindowsFolder(std::wstring* pFolder)
{
    std::wstring strFolder;
    if (!PlatGetNtSpace()->GetWindowsFolder(&strFolder) || strFolder.empty())
        return false;
    if (strFolder.back() == L'\\' || strFolder.back() == L'/')
        strFolder.pop_back();
    *pFolder = strFolder;
    return true;
}

std::wstring RunningWindowsPath(const std::wstring& strFolder, const wchar_t* pszBelow)
{
    if (CarryOnImageWindows())
        return strFolder + L"\\" + pszBelow;
    std::wstring strPath = strFolder + PLAT_PATH_SEP_W + pszBelow;
#ifndef _WIN32
    for (wchar_t& ch : strPath)
        if (ch == L'\\')
            ch = L'/';
#endif
    return strPath;
}

std::wstring CarryBcdTemplatePath()
{
    return CarryWindowsPath(L"DIZAVAZA");
}

std::wstring CarryHiveFolder()
{
    return CarryWindowsPath(L"Temp\\ZX1122332211");
}

std::wstring CarryHiveCopyPath()
{
    return CarryWindowsPath(L"Temp\\ZX1122332211\\backup");
}

int BackupAndFixBcdStore(bool bGpt, const CarrySystemPart& system)
{
    const std::wstring strTarget = CarryBcdTemplatePath();
    if (strTarget.empty() || strTarget.size() >= kMaxPathChars) {
        GetObjectLog()->Write("%s: The Windows folder cannot be had for the boot store's template.", ZX_LOC);
        return 0;
    }
    CarryDeleteFile(strTarget);
    const LONG nErr = PlatGetLiveTrees()->SaveTree(L"BCD00000000", strTarget);
    if (nErr == static_cast<LONG>(ERROR_FILE_NOT_FOUND) && !CarryOnImageWindows()) {
        // No store is loaded: the one on the system partition.
        if (!CopyStoreOfSystemPartition(system, strTarget))
            return 0;
    } else if (nErr != 0) {
        GetObjectLog()->Write("%s: RegSaveKeyW failed!", ZX_LOC);
        CarryDeleteFile(strTarget);
        return 0;
    }

    BcdFixParam param {};
    for (BcdFixEntry& entry : param.entries)
        entry.nStyle = bGpt ? 1 : 0;
    const bool bFixed = CarryEdit(strTarget, [&](const std::wstring& strFile) {
        CBcdEdit edit;
        if (edit.GetBootPartitions(strFile).size() >= 2)
            edit.FixBootMgrDevice(strFile);
        edit.SetParam(param, 0, nullptr);
        return edit.ParaseAndFixBCD(strFile, true, true) == BCD_EDIT_DONE;
    });
    if (!bFixed) {
        GetObjectLog()->Write("%s: ParaseAndFixBCD failed!", ZX_LOC);
        CarryDeleteFile(strTarget);
        return 0;
    }
    return 1;
}

int SaveSystemHiveCopy()
{
    const std::wstring strFolder = CarryHiveFolder();
    const std::wstring strPath = CarryHiveCopyPath();
    if (strFolder.empty()) {
        GetObjectLog()->Write("%s: The Windows folder cannot be had for the SYSTEM hive's copy.", ZX_LOC);
        return 0;
    }
    // The copy holds the machine's secrets: a fresh folder that only
    // administrators and the system can open, never one found there.
    CarryDeleteFile(strPath);
    if (CarryOnImageWindows() ? !CarryCreateImageFolder(strFolder) : !PlatCreatePrivateFolder(strFolder)) {
        GetObjectLog()->Write("%s: Failed to CreateDirectoryW. %d", ZX_LOC, static_cast<int>(PlatGetLastError()));
        return 0;
    }
    const LONG nErr = PlatGetLiveTrees()->SaveTree(L"SYSTEM", strPath);
    if (nErr == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) {
        GetObjectLog()->Write("%s: Failed to open regkey. %d", ZX_LOC, static_cast<int>(nErr));
        return 0;
    }
    if (nErr != 0) {
        GetObjectLog()->Write("%s: Failed to RegSaveKeyW. %d", ZX_LOC, static_cast<int>(nErr));
        CarryDeleteFile(strPath);
        return 0;
    }
    unsigned nReset = BCD_RESET_DONE;
    const bool bReset = CarryEdit(strPath, [&](const std::wstring& strFile) {
        CBcdEdit edit;
        nReset = edit.ResetStorageServices(strFile);
        return nReset == BCD_RESET_DONE;
    });
    if (!bReset) {
        GetObjectLog()->Write("%s return code: 0x%08X, %s.", "edit.ResetStorageServices(strPath)==0", nReset, ZX_LOC);
        CarryDeleteFile(strPath);
        return 0;
    }
    return 1;
}

int DeleteBcdTemplate()
{
    const std::wstring strPath = CarryBcdTemplatePath();
    if (strPath.empty())
        return 0;
    if (!CarryOnImageWindows())
        return PlatPathExists(strPath) && !PlatDeleteFile(strPath) ? 0 : 1;
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    DWORD dwAttributes = 0;
    return pFiles->GetAttributes(strPath, &dwAttributes) && !pFiles->DeleteFile(strPath) ? 0 : 1;
}

int DeleteSystemHiveCopy()
{
    const std::wstring strFolder = CarryHiveFolder();
    const std::wstring strPath = CarryHiveCopyPath();
    if (strFolder.empty())
        return 0;
    if (!CarryOnImageWindows())
        return PlatPathExists(strPath) && !PlatDeleteFile(strPath) ? 0 : 1;
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    DWORD dwAttributes = 0;
    if (pFiles->GetAttributes(strPath, &dwAttributes) && !pFiles->DeleteFile(strPath))
        return 0;
    if (pFiles->GetAttributes(strFolder, &dwAttributes))
        pFiles->RemoveFolder(strFolder);
    return 1;
}
