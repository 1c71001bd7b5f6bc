#include "engine/ops/opthelp.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "boot/hostedit.h"
#include "engine/exec/partfiles.h"
#include "fat/fatstd.h"
#include "ntfs/ntfsstd.h"
#include "platform/device.h"

#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"
#include "ondisk/lebytes.h"
#include "engine/ops/optimpl.h"
#include "platform/ntspace.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"
#include "engine/report/progress.h"

void LogCheckFailure(const char* pszExpression, uint32_t nValue, const char* pszLocation)
{
    GetObjectLog()->Write("%s return code: 0x%08X, %s.", pszExpression ? pszExpression : "",
                          static_cast<unsigned>(nValue), pszLocation ? pszLocation : "");
}

uint16_t Fat32ClusterSectors(uint64_t nTotalSectors)
{
    if (nTotalSectors >= 4294967295ull)
        return 128;
    if (nTotalSectors >= 67108864ull)
        return 64;
    if (nTotalSectors >= 33554432ull)
        return 32;
    if (nTotalSectors >= 16777216ull)
        return 16;
    return 2;
}

int WindowsFolderHasFile(const wchar_t* pszName)
{
    std::wstring strFolder;
    if (!pszName || !PlatGetNtSpace()->GetWindowsFolder(&strFolder) || strFolder.empty())
        return 0;
    if (strFolder.back() != L'\\' && strFolder.back() != L'/')
        strFolder += PLAT_PATH_SEP_W;
    return PlatPathExists(strFolder + pszName) ? 1 : 0;
}

void SetProgressSizeText(uint32_t nBytesPerSector, uint64_t nTotalSectors, uint64_t nDoneSectors,
                         IProgress* pProgress, int nPass)
{
    if (!pProgress)
        return;
    wchar_t szDone[64];
    wchar_t szTotal[64];
    SizeToText(szDone, static_cast<int64_t>(nDoneSectors * nBytesPerSector));
    SizeToText(szTotal, static_cast<int64_t>(nTotalSectors * nBytesPerSector));
    std::wstring str;
    if (nPass == 0)
        str = FormatCheckedKey(L"0032", "ss", L"%s of %s", static_cast<const wchar_t*>(szDone), static_cast<const wchar_t*>(szTotal));
    else
        str = FormatCheckedKey(L"0033", "dss", L"Pass %d: %s of %s", nPass, static_cast<const wchar_t*>(szDone),
                               static_cast<const wchar_t*>(szTotal));
    if (str.size() > 1023)
        str.resize(1023);
    pProgress->SetStatusText(str.c_str());
}

namespace {

constexpr DWORD kDosHeaderBytes = 64;
constexpr DWORD kFileHeaderBytes = 20;
constexpr DWORD kNtHeaders32Bytes = 248;
constexpr DWORD kNtHeaders64Bytes = 264;
constexpr size_t kLfanewOffset = 60;          // in the DOS header
constexpr size_t kCharacteristics = 18;       // in the file header
constexpr uint16_t k32BitMachine = 0x0100;
constexpr size_t kSubsystemMajor = 24 + 48;   // NT headers: signature, file header, then the optional header
constexpr size_t kSubsystemMinor = 24 + 50;

bool ReadAll(HANDLE h, uint8_t* pBuf, DWORD nBytes)
{
    DWORD nRead = 0;
    return PlatReadFile(h, pBuf, nBytes, &nRead) && nRead == nBytes;
}

std::atomic<int32_t> g_nMark2{-1};

} // namespace

namespace {

// The subsystem version of a PE image whose bytes fnRead gives (all the bytes
// asked for at an offset, or false).
int SysVerFromPE(uint32_t* pMajor, uint32_t* pMinor, const std::function<bool(int64_t, uint8_t*, DWORD)>& fnRead)
{
    uint8_t dos[kDosHeaderBytes];
    uint8_t file[kFileHeaderBytes];
    uint8_t nt[kNtHeaders64Bytes];
    if (!fnRead(0, dos, kDosHeaderBytes) || dos[0] != 'M' || dos[1] != 'Z') {
        ZX_CHECK_FAILED("ReadFile(hFile, &DosHd, sizeof(DosHd), &dwByteToRead, NULL)", 0);
        return 0;
    }
    const int64_t nLfanew = GetLe32(dos + kLfanewOffset);
    if (!fnRead(nLfanew + 4, file, kFileHeaderBytes)) {
        ZX_CHECK_FAILED("ReadFile(hFile, &FileHd, sizeof(FileHd), &dwByteToRead, NULL)", 0);
        return 0;
    }
    const bool b32 = (GetLe16(file + kCharacteristics) & k32BitMachine) != 0;
    const DWORD nBytes = b32 ? kNtHeaders32Bytes : kNtHeaders64Bytes;
    if (!fnRead(nLfanew, nt, nBytes) || nt[0] != 'P' || nt[1] != 'E' || nt[2] != 0 || nt[3] != 0) {
        ZX_CHECK_FAILED(b32 ? "ReadFile(hFile, &NtHd32, sizeof(NtHd32), &dwByteToRead, NULL)"
                            : "ReadFile(hFile, &NtHd64, sizeof(NtHd64), &dwByteToRead, NULL)",
                        0);
        return 0;
    }
    *pMajor = GetLe16(nt + kSubsystemMajor);
    *pMinor = GetLe16(nt + kSubsystemMinor);
    return 1;
}

}  // namespace

int GetSysVerFromPEFile(uint32_t* pMajor, uint32_t* pMinor, const wchar_t* pszPath)
{
    if (!pszPath || !pMajor || !pMinor) {
        ZX_CHECK_FAILED("!(pPath == NULL)", 0);
        return 0;
    }
    HANDLE h = PlatCreateFile(pszPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) {
        ZX_CHECK_FAILED("!(hFile == INVALID_HANDLE_VALUE)", 0);
        return 0;
    }
    const int nResult = SysVerFromPE(pMajor, pMinor, [&](int64_t nAt, uint8_t* pBuf, DWORD nBytes) {
        return nAt >= 0 && PlatSetFilePointerEx(h, nAt, nullptr, FILE_BEGIN) && ReadAll(h, pBuf, nBytes);
    });
    PlatCloseHandle(h);
    return nResult;
}

int GetSysVerFromPEBytes(uint32_t* pMajor, uint32_t* pMinor, const std::vector<uint8_t>& bytes)
{
    return SysVerFromPE(pMajor, pMinor, [&](int64_t nAt, uint8_t* pBuf, DWORD nBytes) {
        if (nAt < 0 || static_cast<uint64_t>(nAt) + nBytes > bytes.size())
            return false;
        std::memcpy(pBuf, bytes.data() + nAt, nBytes);
        return true;
    });
}

int GetSysVerOnPart(uint32_t* pMajor, uint32_t* pMinor, IPart* pPart)
{
    if (!pMajor || !pMinor || !pPart) {
        ZX_CHECK_FAILED("pVol->GetVolumeGuid(tcsGuid, MAX_PATH, DiskIndex, StartSec)", 0);
        return 0;
    }
    // ntdll.dll is a few MiB; a file far larger is not one.
    constexpr uint64_t kNtdllLimit = 64ull << 20;
    uint32_t nMajor = 0, nMinor = 0;
    const PartFilesResult r = RunOnPartitionFiles(pPart, [&](const std::wstring& strRoot) {
        for (const wchar_t* pszFolder : {L"\\Windows", L"\\Winnt"}) {
            std::vector<uint8_t> bytes;
            if (ReadSeamFile(strRoot + pszFolder + L"\\System32\\ntdll.dll", &bytes, kNtdllLimit) &&
                GetSysVerFromPEBytes(&nMajor, &nMinor, bytes))
                return true;
        }
        return false;
    }, false);
    if (r == PartFilesResult::OpenFailed || r == PartFilesResult::Unreachable) {
        ZX_CHECK_FAILED("HELP::MapDevice(tcsDev, tcsSym, MAX_PATH)", static_cast<uint32_t>(r));
        return 0;
    }
    if (r != PartFilesResult::Done) {
        ZX_CHECK_FAILED("GetSysVerFromPEFile(Maj, Min, tcsPath)", 0);
        return 0;
    }
    *pMajor = nMajor;
    *pMinor = nMinor;
    return 1;
}

int IsWin8OnPart(IPart* pPart)
{
    uint32_t nMajor = 0, nMinor = 0;
    if (!GetSysVerOnPart(&nMajor, &nMinor, pPart)) {
        ZX_CHECK_FAILED("GetSysVerFromPEFile(Maj, Min, DiskIndex, StartSec)", 0);
        return 0;
    }
    return nMajor > 5 ? 1 : 0;
}

int IsWin8(COperation*, IPart* pPart)
{
    if (pPart)
        return IsWin8OnPart(pPart);
    return PlatGetOsMajorVersion() > 5 ? 1 : 0;
}

int HasMark2Tag()
{
    std::wstring strFolder;
    if (!PlatGetNtSpace()->GetWindowsFolder(&strFolder) || strFolder.empty()) {
        ZX_CHECK_FAILED("GetSystemWindowsDirectory(tszWinDir, sizeof(tszWinDir)/sizeof(tszWinDir[0]))>0", 0);
        return 0;
    }
    if (!WindowsFolderHasFile(L"kvmark2.tag")) {
        ZX_CHECK_FAILED("GetFileAttributes(tszMark)!=INVALID_FILE_ATTRIBUTES", 0);
        return 0;
    }
    return 1;
}

int IsMark2TagPresent()
{
    int32_t n = g_nMark2.load();
    if (n < 0) {
        n = HasMark2Tag();
        g_nMark2 = n;
    }
    return n;
}

void ResetMark2TagForTest()
{
    g_nMark2 = -1;
}

int SetVolumeDirtyFlag(uint32_t nDisk, uint64_t nStartSector, int32_t nFileSystem)
{
    const FsRow* pFs = FindFs(nFileSystem);
    return pFs && pFs->pfnSetDirty ? pFs->pfnSetDirty(nDisk, nStartSector) : 1;
}

int CopyGptEntriesFromDisk(int32_t nDiskIndex, IPartMgr* pPartMgr)
{
    std::unique_ptr<IManager> pMgr(CreateObjectMgr());
    if (!pMgr) {
        ZX_CHECK_FAILED("pMgr!=NULL", 0);
        return 0;
    }
    if (!pMgr->InitManager()) {
        ZX_CHECK_FAILED("pMgr->InitManager()", 0);
        return 0;
    }
    // Another disk's entries must never be taken for this one's.
    IDisk* pDisk = pMgr->GetFirst() ? pMgr->GetFirst()->GetDisk(nDiskIndex) : nullptr;
    if (!pDisk) {
        ZX_CHECK_FAILED("pDisk!=NULL", 0);
        return 0;
    }
    IPartMgr* pFresh = pDisk->GetPartMgr();
    if (!pFresh) {
        ZX_CHECK_FAILED("pPartMgr!=NULL", 0);
        return 0;
    }
    std::vector<IPart*> vecPlanned;
    if (pPartMgr)
        for (IPart* p = pPartMgr->GetFirstPart(); p; p = pPartMgr->GetNextPart())
            vecPlanned.push_back(p);
    for (IPart* pSrc = pFresh->GetFirstPart(); pSrc; pSrc = pFresh->GetNextPart()) {
        if (vecPlanned.empty()) {
            ZX_CHECK_FAILED("pTmpPart!=NULL", 0);
            return 0;
        }
        for (IPart* pDst : vecPlanned) {
            if (pDst->GetStartSector() == pSrc->GetStartSector()) {
                if (pSrc->GetGptEntry())
                    pDst->SetGptEntry(pSrc->GetGptEntry());
                break;
            }
        }
    }
    return 1;
}
