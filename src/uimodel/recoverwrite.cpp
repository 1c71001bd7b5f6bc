#include "uimodel/recoverwrite.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>

#include "engine/Include/diskhandle.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/vol.h"
#include "fat/fatroot.h"
#include "fat/fatstd.h"
#include "ntfs/ntfsstd.h"
#include "ondisk/gptformat.h"
#include "platform/clock.h"
#include "uimodel/recovery.h"

namespace uim {

namespace {

constexpr uint32_t kSector = 512;

// The root's names of a primary FAT or NTFS partition; empty for others.
std::vector<std::pair<std::wstring, bool>> RootNames(int nDisk, IPart* p)
{
    std::vector<std::pair<std::wstring, bool>> names;
    const int32_t fs = p->GetFileSystem();
    if (fs == FSys_Fat32 || fs == FSys_Fat12 || fs == FSys_Fat16) {
        RootDirList list;
        if (IFatStd* pFat = GetObjectFat())
            pFat->FatGetRootDir(nDisk, static_cast<uint64_t>(p->GetStartSector()), &list, nullptr);
        for (RootDirItem* e : list)
            names.emplace_back(e->szName, e->bDirectory != 0);
        FreeRootDirList(list);
    } else if (fs == FSys_Ntfs) {
        RootDirEntryList list;
        if (INtfsStd* pNts = GetObjectNts())
            pNts->NtfsGetRootDir(static_cast<uint32_t>(nDisk), p->GetStartSector(), &list, nullptr);
        for (RootDirEntry* e : list) {
            names.emplace_back(e->szName, e->bDirectory != 0);
            delete e;
        }
    }
    return names;
}

void ChooseActive(IPartMgr* w, int nDisk, RecoverWriteResult& res, const std::function<bool(int64_t)>& askActive)
{
    for (IPart* p = w->GetFirstPart(); p; p = w->GetNextPart())
        if (p->GetSystemId() != 0 && p->IsActive())
            return;
    IPart* pChosen = nullptr;
    IPart* pFirstPrimary = nullptr;
    std::vector<IPart*> parts;
    for (IPart* p = w->GetFirstPart(); p; p = w->GetNextPart())
        parts.push_back(p);
    for (IPart* p : parts) {
        if (p->GetSystemId() == 0 || !p->IsPrimary())
            continue;
        if (!pFirstPrimary)
            pFirstPrimary = p;
        if (LooksBootable(RootFactsOf(RootNames(nDisk, p)))) {
            pChosen = p;
            break;
        }
    }
    if (!pChosen)
        pChosen = pFirstPrimary;
    if (pChosen && askActive && askActive(pChosen->GetStartSector())) {
        pChosen->SetActiveFlag(1);
        res.nMadeActive = pChosen->GetStartSector();
    }
}

} // namespace

RecoverWriteResult WriteRecoveredParts(IDiskMgr* pLayout, int nDisk, const std::vector<LostPartInfo>& vecParts,
                                       const std::function<bool(int64_t)>& askActive)
{
    RecoverWriteResult res;
    IDisk* pDisk = pLayout ? pLayout->GetDisk(nDisk) : nullptr;
    IPartMgr* pParts = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pParts) {
        res.strError = GetObjectLang()->GetString(L"8900");
        return res;
    }
    // A dynamic disk's volumes are not described by its partition table.
    if (pDisk->IsDynamic() || pDisk->GetExtraFlag()) {
        GetObjectLog()->Write("%s: disk %d is dynamic; no partition is restored on it.", ZX_LOC, nDisk);
        res.strError = GetObjectLang()->GetString(L"0739");
        return res;
    }
    std::unique_ptr<IPartMgr> w(pParts->Clone(pDisk));
    if (!w) {
        res.strError = GetObjectLang()->GetString(L"8900");
        return res;
    }
    for (const LostPartInfo& r : vecParts) {
        const int64_t nFirst = static_cast<int64_t>(r.ullStart / kSector);
        const int64_t nCount = static_cast<int64_t>(r.ullSize / kSector);
        for (IPart* p = w->GetFirstPart(); p; p = w->GetNextPart()) {
            if (p->GetSystemId() != 0 && p->GetStartSector() == nFirst && p->GetTotalSector() == nCount) {
                w->DeletePart(nFirst);
                break;
            }
        }
    }
    CDiskHandle h = CDiskHandle::Open(static_cast<uint32_t>(nDisk));
    const bool bGptBasic = pDisk->IsGpt() != 0;
    for (const LostPartInfo& r : vecParts) {
        const RestoreEntry e = RestoreEntryOf(r, bGptBasic);
        uint16_t nCluster = 0;
        uint8_t sec[kSector];
        if (r.nFsKind == LPK_NTFS && r.ullBackupBoot == 0) {
            if (h.IsOpen() && ReadSector(h.Get(), sec, e.nStart, 1))
                nCluster = BootClusterSectors(sec);
        } else if ((r.nFsKind == LPK_NTFS || r.nFsKind == LPK_FAT32) && r.ullBackupBoot != 0 && h.IsOpen()) {
            const int64_t nBackup = static_cast<int64_t>(r.ullBackupBoot / kSector);
            if (!ReadSector(h.Get(), sec, nBackup, 1)) {
                GetObjectLog()->Write("%s: the boot sector copy at %lld cannot be read.", ZX_LOC,
                                      static_cast<long long>(nBackup));
            } else if (!BackupBootFits(sec, r.nFsKind, r.ullSize / kSector)) {
                // Never write over a partition's first sector what is not its boot sector.
                GetObjectLog()->Write("%s: sector %lld is no boot sector of the partition at %lld; not restored.",
                                      ZX_LOC, static_cast<long long>(nBackup), static_cast<long long>(e.nStart));
            } else if (!WriteSector(h.Get(), sec, e.nStart, 1)) {
                GetObjectLog()->Write("%s: the boot sector of the partition at %lld cannot be written.", ZX_LOC,
                                      static_cast<long long>(e.nStart));
            } else {
                nCluster = BootClusterSectors(sec);
                res.vecBootRestored.push_back(e.nStart);
            }
        }
        NewPartParam np{};
        np.nStartSector = e.nStart;
        np.nSectors = e.nSectors;
        np.chLetter = 0;
        np.bPrimary = e.bPrimary ? 1 : 0;
        np.bActive = e.bActive ? 1 : 0;
        for (size_t i = 0; i < e.strLabel.size() && i < 63; ++i)
            np.szLabel[i] = e.strLabel[i];
        np.nFileSystem = e.nFileSystem;
        np.nClusterSectors = nCluster;
        np.nSystemId = e.nTypeId;
        IPart* pNew = nullptr;
        if (!w->AddPart(&np, &pNew) || !pNew) {
            GetObjectLog()->Write("%s: the partition at %lld cannot be placed.", ZX_LOC,
                                  static_cast<long long>(e.nStart));
        } else if (bGptBasic) {
            // A Linux volume comes back under a Linux type, not as a Windows data partition.
            GptEntry g = *pNew->GetGptEntry();
            std::memcpy(g.typeGuid, GptTypeOfMbrId(e.nTypeId), sizeof g.typeGuid);
            g.nKind = GptKindOfType(g.typeGuid);
            const wchar_t* pszName = GptNameOfMbrId(e.nTypeId);
            std::fill(std::begin(g.szName), std::end(g.szName), L'\0');
            std::copy_n(pszName, std::min<size_t>(std::wcslen(pszName), 35), g.szName);
            pNew->SetGptEntry(&g);
        }
    }
    h.Reset();
    // Only an MBR disk starts from an active partition.
    if (!pDisk->IsGpt())
        ChooseActive(w.get(), nDisk, res, askActive);
    if (!w->UpdatePartTable(0, nullptr)) {
        GetObjectLog()->Write("%s: the partition table of disk %d cannot be written.", ZX_LOC, nDisk);
        res.strError = GetObjectLang()->GetString(L"8900");
        return res;
    }
    res.bOk = true;
    return res;
}

namespace {

class CSystemRecoverVolumes : public IRecoverVolumes {
public:
    bool GetVolumeGuid(uint32_t nDisk, int64_t nStart) override
    {
        wchar_t sz[512] = {};
        IVol* p = GetObjectVol();
        return p && p->GetVolumeGuid(sz, 512, nDisk, nStart);
    }
    bool AllocVolumeGuid(uint32_t nDisk, int64_t nStart) override
    {
        IVol* p = GetObjectVol();
        return p && p->AllocVolumeGuid(nDisk, nStart);
    }
    wchar_t GetDriveLetter(uint32_t nDisk, int64_t nStart) override
    {
        wchar_t ch = L'*';
        if (IVol* p = GetObjectVol())
            p->GetDriveLetter(&ch, nDisk, nStart);
        return ch ? ch : L'*';
    }
    void RemoveLetter(wchar_t chLetter) override
    {
        if (IVol* p = GetObjectVol())
            p->RemoveLetter(chLetter);
    }
    void MountAtLetter(wchar_t chLetter, uint32_t nDisk, int64_t nStart) override
    {
        if (IVol* p = GetObjectVol())
            p->MountAtLetter(chLetter, nDisk, nStart);
    }
};

} // namespace

IRecoverVolumes& SystemRecoverVolumes()
{
    static CSystemRecoverVolumes s_vols;
    return s_vols;
}

bool AssignRecoveredLetter(IRecoverVolumes& vols, wchar_t chLetter, uint32_t nDisk, int64_t nStart, bool bRemovable,
                           const std::atomic<int>& bStop)
{
    if (bStop)
        return false;
    bool bFound = false;
    bool bAllocFailed = false;
    for (int nAttempt = 0; nAttempt < 20 && !bFound; ++nAttempt) {
        PlatSleep(300);
        if (vols.GetVolumeGuid(nDisk, nStart)) {
            bFound = true;
            break;
        }
        if (nAttempt == 3 || bAllocFailed) {
            if (bStop)
                return false;
            // A removable disk's volume does not come by waiting.
            if (bRemovable)
                return true;
        }
        if (nAttempt == 5 || bAllocFailed)
            bAllocFailed = !vols.AllocVolumeGuid(nDisk, nStart);
    }
    if (!bFound)
        return false;
    const wchar_t chNow = vols.GetDriveLetter(nDisk, nStart);
    if (chNow == chLetter)
        return true;
    if (chNow != L'*')
        vols.RemoveLetter(chNow);
    if (chLetter != L'*')
        vols.MountAtLetter(chLetter, nDisk, nStart);
    return true;
}

} // namespace uim
