#include "services/bootstate.h"

#include <cstring>
#include <functional>
#include <vector>

#include "engine/fs/fstable.h"
#include "boot/carryprep.h"
#include "engine/Include/DiskIO.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/exec/partfiles.h"
#include "engine/ops/operation.h"
#include "engine/ops/opthelp.h"
#include "engine/ops/winfolderfiles.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "engine/winsvc/vol.h"
#include "ondisk/lebytes.h"
#include "platform/device.h"
#include "platform/guidgen.h"
#include "platform/image/imagesystem.h"
#include "platform/ntspace.h"
#include "platform/plainfile.h"
#include "platform/power.h"
#include "platform/sysinfo.h"
#include "platform/volfiles.h"
#include "services/accessor.h"
#include "services/envtest.h"
#include "services/procutil.h"

#ifdef _WIN32
#include "baselib/regkeyctl.h"
#include "baselib/volumectl.h"
#endif

namespace {

// MBR: the disk signature, the four table entries, the boot signature.
constexpr size_t kMbrSignatureOffset = 440;
constexpr size_t kMbrTableOffset = 446;
constexpr size_t kMbrBootSigOffset = 510;

// Far more than any ntdll.dll.
constexpr uint64_t kNtdllReadLimit = 64ull << 20;

bool BootStateEmptyFile(const std::wstring& strPath)
{
    return WinFolderWriteFile(strPath, {});
}

// Windows keeps shadow copies of the volume, or it has no letter to hold.
bool IsNtfsOrLetterless(IPart* pPart)
{
    return FsHas(pPart->GetFileSystem(), &FsRow::bShadowCopies) || pPart->GetDirveLetter() == L'*';
}

// The check of the shadow-copy test that fails, as its log line names it;
// null when the record may run from a shadow copy.
const char* ShadowCopyRefusal(IOperation* pOpt, IManager* pMgr)
{
    if (!IsVista())
        return "IsVista()";
    if (GetObjectSys()->IsWinPE())
        return "!GetObjectSys()->IsWinPE()";
    if (!pOpt || pOpt->GetCount() >= 2)
        return "op.GetCount()<2";
    const OperationRecord* p = pOpt->GetRecord(0);
    if (!p)
        return "p!=NULL";
    IDiskMgr* pBefore = pMgr ? pMgr->GetPrevious(p->Snapshot) : nullptr;
    if (p->Type == Opt_PartCopy) {
        const PartCopyExtra* pExtra = PartCopyExtraOf(*p);
        if (pExtra && pExtra->MOS) {
            IPart* pSys = nullptr;
            IPart* pBoot = nullptr;
            // The partition holding Windows and the one holding its boot manager.
            GetSysBootParts(pBefore, &pSys, &pBoot);
            if (!pSys || !pBoot)
                return "pSys!=NULL&&pBoot!=NULL";
            IDisk* pBootDisk = pBoot->GetDisk();
            if (pBootDisk && pBootDisk->IsGpt()) {
                if (!FsHas(pBoot->GetFileSystem(), &FsRow::bEfiSystem))
                    return "pBoot->GetFileSystem()==FSys_Fat32";
            } else if (!IsNtfsOrLetterless(pBoot)) {
                return "pBoot->GetFileSystem()==FSys_Ntfs || pBoot->GetDirveLetter()==_TEXT('*')";
            }
            if (!IsNtfsOrLetterless(pSys))
                return "pSys->GetFileSystem()==FSys_Ntfs || pSys->GetDirveLetter()==_TEXT('*')";
        } else {
            IPart* pPart = FindPart(pBefore, p->DiskIndex, p->StartSector);
            if (!pPart)
                return "pPart!=NULL";
            if (!FsHas(pPart->GetFileSystem(), &FsRow::bShadowCopies) || pPart->GetDirveLetter() == L'*')
                return "pPart->GetFileSystem()==FSys_Ntfs&&pPart->GetDirveLetter()!=_TEXT('*')";
        }
    } else if (p->Type == Opt_DiskCopy) {
        if (!pBefore)
            return "pOldDiskMgr!=NULL";
        IDisk* pOldDisk = FindDisk(pBefore, p->DiskIndex);
        if (!pOldDisk)
            return "pOldDisk!=NULL";
        IPartMgr* pOldPartMgr = pOldDisk->GetPartMgr();
        if (!pOldPartMgr)
            return "pOldPartMgr!=NULL";
        // Only lettered volumes are mounted: those must be NTFS to have a
        // shadow copy. This refusal has no log line of its own.
        for (IPart* pPart = pOldPartMgr->GetFirstPart(); pPart; pPart = pOldPartMgr->GetNextPart())
            if (!IsNtfsOrLetterless(pPart))
                return "";
    } else {
        return "p->type==Opt_PartCopy||p->type==Opt_DiskCopy";
    }
    return nullptr;
}

} // namespace

bool SwapBootStatFile(bool bRestore)
{
    if (PlatGetOsMajorVersion() < 6)
        return false;
    std::wstring strFolder;
    if (!RunningWindowsFolder(&strFolder))
        return false;
    const std::wstring strMain = RunningWindowsPath(strFolder, L"bootstat.dat");
    const std::wstring strAside = RunningWindowsPath(strFolder, L"bootstat2.dat");
    return WinFolderMoveFile(bRestore ? strAside : strMain, bRestore ? strMain : strAside);
}

BOOL ArePreOsFilesPresent()
{
    std::wstring strFolder;
    if (!RunningWindowsFolder(&strFolder))
        return TRUE;
    return WinFolderFileExists(RunningWindowsPath(strFolder, L"kvzx.exe")) &&
                   WinFolderFileExists(RunningWindowsPath(strFolder, L"system32\\kvzx.sys"))
               ? TRUE
               : FALSE;
}

BOOL CreateOsMarkTag()
{
    std::wstring strFolder;
    if (!RunningWindowsFolder(&strFolder)) {
        GetObjectLog()->Write("%s: Get current OS directory failed.", ZX_LOC);
        return FALSE;
    }
    uint32_t nMajor = 0, nMinor = 0;
    // A version that cannot be read leaves major 0: no tag. The running
    // Windows on the image disks has its ntdll.dll on its own volume.
    const std::wstring strNtdll = RunningWindowsPath(strFolder, L"System32\\ntdll.dll");
    if (WinFolderOnImages()) {
        std::vector<uint8_t> bytes;
        if (WinFolderReadFile(strNtdll, &bytes, kNtdllReadLimit))
            GetSysVerFromPEBytes(&nMajor, &nMinor, bytes);
        else
            GetObjectLog()->Write("%s: The running Windows' ntdll.dll cannot be read.", ZX_LOC);
    } else {
        GetSysVerFromPEFile(&nMajor, &nMinor, strNtdll.c_str());
    }
    if (nMajor <= 9)
        return TRUE;
    if (!BootStateEmptyFile(RunningWindowsPath(strFolder, L"kvmark.tag")))
        GetObjectLog()->Write("%s: kvmark.tag could not be created.", ZX_LOC);
    return TRUE;
}

BOOL CreateOs1703MarkTag()
{
    if (!IsWin10_1703()) {
        ZX_CHECK_FAILED("IsWin10_1703()", 0);
        return FALSE;
    }
    std::wstring strFolder;
    if (!RunningWindowsFolder(&strFolder)) {
        ZX_CHECK_FAILED("GetSystemWindowsDirectory(tszWinDir, sizeof(tszWinDir)/sizeof(tszWinDir[0]))>0", 0);
        return FALSE;
    }
    if (!BootStateEmptyFile(RunningWindowsPath(strFolder, L"kvmark2.tag"))) {
        ZX_CHECK_FAILED("hFile!=INVALID_HANDLE_VALUE", 0);
        return FALSE;
    }
    return TRUE;
}

void RemoveOsMarkTags()
{
    std::wstring strFolder;
    if (!RunningWindowsFolder(&strFolder))
        return;
    for (const wchar_t* pszName : {L"kvmark.tag", L"kvmark2.tag"}) {
        const std::wstring strPath = RunningWindowsPath(strFolder, pszName);
        if (WinFolderFileExists(strPath) && !WinFolderDeleteFile(strPath))
            GetObjectLog()->Write("%s: %ls could not be removed.", ZX_LOC, pszName);
    }
}

SetupData BuildSetupData(bool bGpt, int64_t nStartOffset, uint32_t nSignature, const uint8_t* pDiskGuid)
{
    SetupVolumeId id;
    id.bGpt = bGpt;
    id.nByteOffset = static_cast<uint64_t>(nStartOffset);
    id.nSignature = nSignature;
    if (bGpt && pDiskGuid)
        std::memcpy(id.diskGuid, pDiskGuid, 16);
    return EncodeSetupData(id);
}

BOOL SaveInstallVolumeId()
{
#ifdef _WIN32
    const std::wstring strProgram = PlatGetModulePathW();
    if (strProgram.size() < 2 || strProgram[1] != L':')
        return FALSE;
    NQBASE_STATIC::VolumeControl volume;
    NQBASE_STATIC::VolumePartitionInfo info;
    const bool bRead = volume.OpenByDosName(strProgram.substr(0, 2)) && volume.GetPartitionInfo(&info);
    volume.Close();
    if (!bRead) {
        GetObjectLog()->Write("%s: The partition of the program's volume could not be read.", ZX_LOC);
        return FALSE;
    }
    if (info.nStyle != NQBASE_STATIC::VOLUME_STYLE_MBR && info.nStyle != NQBASE_STATIC::VOLUME_STYLE_GPT)
        return FALSE;
    const bool bGpt = info.nStyle == NQBASE_STATIC::VOLUME_STYLE_GPT;
    const SetupData data = BuildSetupData(bGpt, info.nStartingOffset, info.nSignature, info.diskGuid);
    NQBASE_STATIC::RegistryControl key;
    if (!key.OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kavro Zeltrix_is1"))
        return FALSE;
    const bool bSet = key.SetBinary(L"SetupData", data.data(), data.size());
    key.CloseKey(false);
    return bSet ? TRUE : FALSE;
#else
    // The linux build runs from a host folder that is no partition of ours.
    return FALSE;
#endif
}

uint32_t InitMbrDiskSignature(int32_t nDisk, IDiskMgr* pDisks)
{
    std::vector<uint32_t> vecTaken;
    if (pDisks)
        for (IDisk* pDisk = pDisks->GetFirstDisk(); pDisk; pDisk = pDisks->GetNextDisk())
            if (pDisk->GetDiskIndex() != nDisk)
                vecTaken.push_back(pDisk->GetDiskSignature());
    uint32_t nSignature = 0;
    for (int nTry = 0; nTry < 16 && !nSignature; ++nTry) {
        uint8_t guid[16] = {};
        if (!GenerateGuid(guid))
            break;
        const uint32_t n = GetLe32(guid) ^ GetLe32(guid + 8);
        bool bTaken = n == 0;
        for (uint32_t nOther : vecTaken)
            bTaken = bTaken || n == nOther;
        if (!bTaken)
            nSignature = n;
    }
    if (!nSignature) {
        GetObjectLog()->Write("%s: No unique disk signature could be made for disk %d.", ZX_LOC, nDisk);
        return 0;
    }
    HANDLE h = OpenDisk(static_cast<uint32_t>(nDisk));
    if (h == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Open disk failed.", ZX_LOC);
        return 0;
    }
    const uint32_t nSectorBytes = GetBytesPerSector(h) ? GetBytesPerSector(h) : 512;
    std::vector<uint8_t> sector(nSectorBytes, 0);
    if (!ReadSector(h, sector.data(), 0, 1)) {
        GetObjectLog()->Write("%s: Read disk failed.", ZX_LOC);
        CloseDisk(h);
        return 0;
    }
    PutLe32(sector.data() + kMbrSignatureOffset, nSignature);
    std::memset(sector.data() + kMbrTableOffset, 0, kMbrBootSigOffset - kMbrTableOffset);
    sector[kMbrBootSigOffset] = 0x55;
    sector[kMbrBootSigOffset + 1] = 0xAA;
    const bool bWritten = WriteSector(h, sector.data(), 0, 1);
    CloseDisk(h);
    if (!bWritten) {
        GetObjectLog()->Write("%s: Write disk failed.", ZX_LOC);
        return 0;
    }
    GetObjectLog()->Write("%s: DestDiskSign = %u", ZX_LOC, static_cast<unsigned>(nSignature));
    return nSignature;
}

BOOL DeleteOtherTagFiles()
{
    wchar_t chWindows = GetObjectVol()->GetWindowsDriveLetter();
    if (chWindows >= L'a' && chWindows <= L'z')
        chWindows = static_cast<wchar_t>(chWindows - L'a' + L'A');
    const DWORD dwDrives = PlatGetLogicalDrives();
    BOOL bResult = TRUE;
    for (wchar_t ch = L'A'; ch <= L'Z'; ++ch) {
        if (!(dwDrives & (1u << (ch - L'A'))) || ch == chWindows)
            continue;
        const std::wstring strTag = std::wstring(1, ch) + L":\\KVTAG.BIN";
        bResult = PlatGetVolFiles()->DeleteFile(strTag) ? TRUE : FALSE;
    }
    return bResult;
}

BOOL CheckWinBootFiles(IPart* pPart, bool bUefi)
{
    // The running Windows of the image disks is not a volume of this system:
    // its boot managers are read through the volume's own file-system engine.
    if (pPart && pPart->IsBoot() && WinFolderOnImages()) {
        const wchar_t* const kUefi[] = {L"Boot\\EFI\\bootmgfw.efi", L"Boot\\EFI\\bootmgr.efi"};
        const wchar_t* const kBios[] = {L"Boot\\PCAT\\bootmgr"};
        const size_t nFiles = bUefi ? 2 : 1;
        for (size_t i = 0; i < nFiles; ++i) {
            const std::wstring strFile = WinFolderPath(bUefi ? kUefi[i] : kBios[i]);
            if (strFile.empty() || !WinFolderFileExists(strFile)) {
                GetObjectLog()->Write("%s: No such %ls", ZX_LOC, (bUefi ? kUefi[i] : kBios[i]));
                return FALSE;
            }
        }
        return TRUE;
    }
    const wchar_t chLetter = pPart ? pPart->GetDirveLetter() : L'*';
    const std::wstring strBoot = std::wstring(1, chLetter) + L":\\Windows\\Boot\\";
    const std::vector<std::wstring> vecFiles =
        bUefi ? std::vector<std::wstring>{strBoot + L"EFI\\bootmgfw.efi", strBoot + L"EFI\\bootmgr.efi"}
              : std::vector<std::wstring>{strBoot + L"PCAT\\bootmgr"};
    for (const std::wstring& strFile : vecFiles) {
        DWORD dwAttributes = 0;
        if (!PlatGetVolFiles()->GetAttributes(strFile, &dwAttributes)) {
            GetObjectLog()->Write("%s: No such %ls", ZX_LOC, strFile.c_str());
            return FALSE;
        }
    }
    return TRUE;
}

bool GetWindowsVolumeRoot(std::wstring* pRoot, IDiskMgr* pDisks)
{
    if (!pDisks) {
        IManager* pMgr = GetCachedManager();
        pDisks = pMgr ? pMgr->GetFirst() : nullptr;
    }
    IPart* pWindows = FindBootPart(pDisks);
    IDisk* pDisk = pWindows ? pWindows->GetDisk() : nullptr;
    if (!pDisk)
        return false;
    const wchar_t chLetter = pWindows->GetDirveLetter();
    if (chLetter != L'*' && chLetter != 0) {
        *pRoot = std::wstring(1, chLetter) + L":\\";
        return true;
    }
    wchar_t szGuid[128] = {};
    if (!GetObjectVol()->GetVolumeGuid(szGuid, 128, static_cast<uint32_t>(pDisk->GetDiskIndex()),
                                       pWindows->GetStartSector()))
        return false;
    *pRoot = std::wstring(L"\\??\\Volume") + szGuid + L"\\";
    return true;
}

int32_t FindBootStoreRecord(IOperation* pOpt, bool* pGpt)
{
    *pGpt = false;
    const int32_t n = pOpt ? pOpt->GetCount() : 0;
    for (int32_t i = 0; i < n; ++i) {
        const OperationRecord* p = pOpt->GetRecord(i);
        if (!p)
            continue;
        if (p->Type == Opt_ConvertMbrGpt) {
            *pGpt = p->Value == 1;
            return i;
        }
        const PartCopyExtra* pExtra = PartCopyExtraOf(*p);
        if ((pExtra && pExtra->MOS) || p->Type == Opt_DiskCopy) {
            // A target disk the layout does not hold counts as MBR.
            IDisk* pDest = FindDisk(p->Snapshot, p->DestDiskIndex);
            *pGpt = pDest && pDest->IsGpt();
            return i;
        }
    }
    return -1;
}

namespace {

// A step of the carry-over preparation on the running Windows' files. When
// image mode puts that Windows on the image disks its volumes' files are
// held open for the step: the Windows volume, and for the store the boot
// files' volume as well when it is apart. 1 when the step ran and succeeded.
int PrepareOnRunningWindows(bool bBootFiles, const std::function<int()>& step)
{
    ImageSystemOption option;
    if (!PlatGetImageSystem(&option))
        return step();
    int nResult = 0;
    const auto onWindows = [&] {
        return RunOnRunningWindowsFiles(RunningWindowsVolume::Windows, [&](const std::wstring&) {
            nResult = step();
            return nResult == 1;
        });
    };
    PartFilesResult result = PartFilesResult::Done;
    if (bBootFiles && option.bBootApart)
        result = RunOnRunningWindowsFiles(RunningWindowsVolume::BootFiles, [&](const std::wstring&) {
            return onWindows() == PartFilesResult::Done;
        });
    else
        result = onWindows();
    if (result != PartFilesResult::Done) {
        GetObjectLog()->Write("%s: The running Windows' files were not reached or not all written (%d).", ZX_LOC,
                              static_cast<int>(result));
        return 0;
    }
    return nResult;
}

}  // namespace

int BackupAndFixBcd(bool bGpt, IManager* pMgr)
{
    IManager* pManager = pMgr ? pMgr : GetCachedManager();
    IDiskMgr* pFirst = pManager ? pManager->GetFirst() : nullptr;
    CarrySystemPart system;
    for (IDisk* pDisk = pFirst ? pFirst->GetFirstDisk() : nullptr; pDisk; pDisk = pFirst->GetNextDisk()) {
        IPartMgr* pParts = pDisk->GetPartMgr();
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
            if (p->IsSystem()) {
                system.bFound = true;
                system.nDisk = static_cast<uint32_t>(pDisk->GetDiskIndex());
                system.nStartSector = p->GetStartSector();
                system.bGpt = pDisk->IsGpt() != 0;
            }
    }
    return PrepareOnRunningWindows(true, [&] { return BackupAndFixBcdStore(bGpt, system); });
}

int SaveSystemHive()
{
    return PrepareOnRunningWindows(false, [] { return SaveSystemHiveCopy(); });
}

int RemoveSystemHiveCopy()
{
    return PrepareOnRunningWindows(false, [] { return DeleteSystemHiveCopy(); });
}

bool PrepareCarryOver(IOperation* pOpt, IManager* pMgr, bool bPeMode)
{
    bool bGpt = false;
    if (FindBootStoreRecord(pOpt, &bGpt) < 0)
        return true;
    bool bReady = BackupAndFixBcd(bGpt, pMgr) == 1;
    if (!bPeMode && SaveSystemHive() != 1)
        bReady = false;
    if (!bReady) {
        // Half a preparation is worth nothing to the restart that does not come.
        // (on the image disks' running Windows both lie on its own volumes)
        PrepareOnRunningWindows(true, [] { return DeleteBcdTemplate(); });
        RemoveSystemHiveCopy();
        GetObjectLog()->Write("%s: The carry-over could not be prepared.", ZX_LOC);
    }
    return bReady;
}

BOOL CanCopyUnderWindows(IOperation* pOpt, IManager* pMgr)
{
    if (const char* pszRefusal = ShadowCopyRefusal(pOpt, pMgr)) {
        if (*pszRefusal)
            ZX_CHECK_FAILED(pszRefusal, 0);
        return FALSE;
    }
    if (QueryServiceStatus(L"volsnap") != PLAT_SERVICE_RUNNING) {
        ZX_CHECK_FAILED("QueryServiceStatus(_T(\"volsnap\"))==SERVICE_RUNNING", 0);
        return FALSE;
    }
    if (QueryServiceStatus(L"vss") != PLAT_SERVICE_RUNNING && !StartService_1(L"vss")) {
        ZX_CHECK_FAILED("StartService_1(_T(\"vss\"))", 0);
        return FALSE;
    }
    pOpt->GetRecord(0)->ShadowCopy = 1;
    return TRUE;
}

int DecideShadowCopyRun(IOperation* pOpt, IManager* pMgr, const std::vector<int32_t>& vecFailed)
{
    if (!pOpt)
        return 0;
    const int bUseVss = !vecFailed.empty() && CanCopyUnderWindows(pOpt, pMgr) ? 1 : 0;
    if (!bUseVss) {
        // A mark an earlier pass left is not this run's: the copy reads its
        // source as it is.
        for (int32_t i = 0; i < pOpt->GetCount(); ++i)
            if (OperationRecord* p = pOpt->GetRecord(i))
                p->ShadowCopy = 0;
    }
    pOpt->SetOptionFlag(bUseVss);
    return bUseVss;
}
