// "/whide": a file or a folder tree copied at once into a partition that
// needs no drive letter. Nothing is queued or locked. On a removable MBR disk
// Windows mounts only the first table slot, so the target is put there for
// the copy and the table is put back afterwards, from a copy of its sectors
// saved to a file first, on every way out.
#include <algorithm>
#include <cstring>
#include <memory>

#include "console/cmdoperation.h"
#include "console/cmdtext.h"
#include "console/conout.h"
#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/filecopier.h"
#include "engine/winsvc/settle.h"
#include "engine/winsvc/vol.h"
#include "fat/fatboot.h"
#include "fat/fatfiles.h"
#include "ntfs/ntfsfiles.h"
#include "ondisk/lebytes.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/diskioctl.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"
#include "platform/volfiles_route.h"

namespace {

constexpr DWORD kWHideTableWaitMs = 1000;

// The table sectors a rewrite of the first slot may touch (sector 0 and the
// boot record of every logical partition), read before it and written back
// after it.
struct WHideSavedTable {
    std::vector<int64_t> vecSectors;
    std::vector<std::vector<uint8_t>> vecBytes;
    std::wstring strFile;
    wchar_t chFirstLetter = L'*';
    int64_t nFirstStart = -1;
};

// The file: for each sector its number (8 bytes, little-endian) and bytes.
bool WHideSaveTable(IDisk* pDisk, WHideSavedTable* pSaved)
{
    const uint32_t nBytes = pDisk->GetBytesPerSector();
    wchar_t szName[64];
    std::swprintf(szName, 64, L"whide-table-disk%d.bin", pDisk->GetDiskIndex());
    pSaved->strFile = PlatGetModuleFolderW() + szName;
    FILE* f = PlatFileOpen(pSaved->strFile, "wb");
    if (!f) {
        GetObjectLog()->Write("%s: The table of disk %d could not be saved to %ls.", ZX_LOC, pDisk->GetDiskIndex(),
                              pSaved->strFile.c_str());
        return false;
    }
    bool bOk = true;
    for (int64_t nSector : pSaved->vecSectors) {
        std::vector<uint8_t> sec(nBytes);
        uint8_t abNumber[8];
        PutLe64(abNumber, static_cast<uint64_t>(nSector));
        bOk = bOk && pDisk->ReadSector(sec.data(), nSector, 1) && std::fwrite(abNumber, 8, 1, f) == 1 &&
              std::fwrite(sec.data(), nBytes, 1, f) == 1;
        pSaved->vecBytes.push_back(sec);
    }
    bOk = std::fclose(f) == 0 && bOk;
    if (!bOk) {
        GetObjectLog()->Write("%s: The table of disk %d could not be saved to %ls.", ZX_LOC, pDisk->GetDiskIndex(),
                              pSaved->strFile.c_str());
        PlatDeleteFile(pSaved->strFile);
    }
    return bOk;
}

// Puts the saved sectors back, lets the system read the table again and gives
// the first primary partition its letter back. The file stays when a sector
// could not be written, so the table can still be restored from it.
bool WHideRestoreTable(IDisk* pDisk, const std::vector<IPart*>& vecParts, const WHideSavedTable& saved)
{
    IVol* pVol = GetObjectVol();
    const uint32_t nDisk = static_cast<uint32_t>(pDisk->GetDiskIndex());
    for (IPart* pPart : vecParts) {
        pVol->DismountPartition(nDisk, pPart->GetStartSector());
        wchar_t chLetter = L'*';
        if (pVol->GetDriveLetter(&chLetter, nDisk, pPart->GetStartSector()) && chLetter != L'*')
            pVol->RemoveLetter(chLetter);
    }
    bool bOk = true;
    for (size_t i = 0; i < saved.vecSectors.size(); ++i)
        bOk = pDisk->WriteSector(saved.vecBytes[i].data(), saved.vecSectors[i], 1) && bOk;
    DWORD dwReturned = 0;
    PlatDeviceIoControl(pDisk->GetHandle(), IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &dwReturned);
    if (!bOk) {
        GetObjectLog()->Write("%s: The table of disk %d could not be written back; it is saved in %ls.", ZX_LOC,
                              pDisk->GetDiskIndex(), saved.strFile.c_str());
        return false;
    }
    PlatDeleteFile(saved.strFile);
    SettleWait(kWHideTableWaitMs, "the table write");
    if (saved.nFirstStart >= 0) {
        wchar_t chNow = L'*';
        if (!pVol->GetDriveLetter(&chNow, nDisk, saved.nFirstStart))
            chNow = L'*';
        if (chNow != saved.chFirstLetter) {
            if (chNow != L'*')
                pVol->RemoveLetter(chNow);
            if (saved.chFirstLetter != L'*')
                pVol->MountAtLetter(saved.chFirstLetter, nDisk, saved.nFirstStart);
        }
    }
    return true;
}

// Only the last element is made; an existing folder is taken as it is.
bool WHideCreateDir(const std::wstring& strPath)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    DWORD dwAttr = 0;
    if (pFiles->GetAttributes(strPath, &dwAttr) && (dwAttr & PLAT_ATTR_DIRECTORY))
        return true;
    if (pFiles->CreateFolder(strPath))
        return true;
    GetObjectLog()->Write("%s: error.", ZX_LOC);
    return false;
}

std::wstring WHideLastName(const std::wstring& strPath)
{
    const size_t nSlash = strPath.find_last_of(L"\\/");
    return nSlash == std::wstring::npos ? strPath : strPath.substr(nSlash + 1);
}

} // namespace

int CCmdOperation::CopyIntoPartition()
{
    int nFound = 0;
    // Files written into a partition change its disk as much as any table
    // write: a write-protected or damaged disk takes none.
    IPart* pTarget = FindWritableTarget(false, &nFound, ZX_LOC);
    if (!pTarget)
        return 0;
    IDisk* pDisk = pTarget->GetDisk();
    const uint32_t nDisk = static_cast<uint32_t>(pDisk->GetDiskIndex());
    const int64_t nStart = pTarget->GetStartSector();

    // Every refusal comes before the table or a file changes.
    std::wstring strSource = m_p.szSource;
    DWORD dwSourceAttr = 0;
    if (strSource.empty() || !PlatGetVolFiles()->GetAttributes(strSource, &dwSourceAttr))
        return RefuseText(L"\n" + CmdText(L"1204") + L"(" + strSource + L")\n", ZX_LOC);
    // An image disk has no system that mounts its partitions: its FAT
    // volumes are written by our own file writer, its NTFS volumes through
    // ntfs-3g's library where this build carries it.
    const bool bImage = PlatIsImageMode();
    const FsFiles eFiles = FsFilesOf(pTarget->GetFileSystem());
    const bool bImageNtfs = bImage && eFiles == Files_Ntfs && CNtfsVolFiles::IsBuilt();
    if (bImage && eFiles != Files_Fat && !bImageNtfs)
        return Refuse(L"1209", ZX_LOC);

    std::wstring strDest = m_p.szDest;
    if (strDest.empty() || strDest[0] != L'\\')
        strDest = L"\\" + strDest;
    if (!strDest.empty() && strDest.back() == L'\\')
        strDest.pop_back();
    wchar_t szDevice[512] = {};
    std::wstring strRoot;
    if (GetObjectVol()->GetVolumeDevice(szDevice, 512, nDisk, nStart)) {
        strRoot = std::wstring(L"\\\\?\\GLOBALROOT") + szDevice;
    } else if (bImage) {
        strRoot = FatImageVolumeRoot(nDisk, nStart);
    } else {
        ConPrint(L"\n" + CmdText(L"1207") + L"\n");
        GetObjectLog()->Write("%s: The partition at sector %lld of disk %u has no device.", ZX_LOC,
                              static_cast<long long>(nStart), nDisk);
        return 0;
    }

    // A removable MBR disk: the target into the first slot, the rest saved.
    const bool bRemovable = pDisk->IsRemovable() && !pDisk->IsGpt();
    std::vector<IPart*> vecReal;
    WHideSavedTable saved;
    if (bRemovable) {
        IVol* pVol = GetObjectVol();
        saved.vecSectors.push_back(0);
        for (IPart* pPart : GetDiskRegions(pDisk)) {
            if (pPart->GetSystemId() == 0)
                continue;
            vecReal.push_back(pPart);
            if (!pPart->IsPrimary() && pPart->GetMbrStartSector() > 0)
                saved.vecSectors.push_back(pPart->GetMbrStartSector());
            if (pPart->IsPrimary() && saved.nFirstStart < 0) {
                saved.nFirstStart = pPart->GetStartSector();
                saved.chFirstLetter = pPart->GetDirveLetter();
            }
        }
        if (!WHideSaveTable(pDisk, &saved)) {
            ConPrint(L"\n" + CmdText(L"0363") + L"\n");
            GetObjectLog()->Write("%s: error.", ZX_LOC);
            return 0;
        }
        for (IPart* pPart : vecReal) {
            pVol->DismountPartition(nDisk, pPart->GetStartSector());
            if (pPart->GetDirveLetter() != L'*')
                pVol->RemoveLetter(pPart->GetDirveLetter());
        }
        // On a copy of the layout: the rewrite drops the other entries from
        // the list it works on.
        std::unique_ptr<IPartMgr> pWork(pDisk->GetPartMgr()->Clone(pDisk));
        if (!pWork->UpdatePartTableFirst(nStart)) {
            ConPrint(L"\n" + CmdText(L"0363") + L"\n");
            GetObjectLog()->Write("%s: error.", ZX_LOC);
            WHideRestoreTable(pDisk, vecReal, saved);
            return 0;
        }
        SettleWait(kWHideTableWaitMs, "the table write");
        pVol->DismountPartition(nDisk, nStart);
    }

    ConPrint(L"\n" + CmdText(L"1205") + L"\n");
    int nResult = 0;
    {
        std::unique_ptr<CFatVolFiles> pFat;
        std::unique_ptr<CNtfsVolFiles> pNtfs;
        CRoutedVolFiles router(PlatGetVolFiles());
        if (bImageNtfs) {
            pNtfs = AttachNtfsVolFiles(nDisk, nStart,
                                       std::max(pTarget->GetEntryTotalSector(), pTarget->GetTotalSector()), strRoot);
            if (pNtfs)
                router.AddVolume(strRoot, pNtfs.get());
        } else if (bImage) {
            pFat = AttachFatVolFiles(nDisk, nStart, strRoot);
            if (pFat)
                router.AddVolume(strRoot, pFat.get());
        }
        if (!bImage || pFat || pNtfs) {
            CScopedVolFiles scope(&router);
            const std::wstring strTarget = strRoot + strDest;
            CFileCopier copier;
            if (dwSourceAttr & PLAT_ATTR_DIRECTORY)
                nResult = WHideCreateDir(strTarget) && copier.CopyDirectory(strSource, strTarget);
            else
                nResult = WHideCreateDir(strTarget) &&
                          copier.StartCopyFile(strSource, strTarget + L"\\" + WHideLastName(strSource));
        }
        if (pFat && !pFat->Detach())
            nResult = 0;
        if (pNtfs && !pNtfs->Detach())
            nResult = 0;
    }
    ConPrint(L"\n" + CmdText(nResult ? L"1206" : L"1207") + L"\n");
    if (bRemovable && !WHideRestoreTable(pDisk, vecReal, saved))
        nResult = 0;
    return nResult;
}
