#include "ntfs/ntfsfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/Include/DiskIO.h"
#include "engine/io/undolog.h"
#include "engine/report/logfile.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfslib.h"
#include "ntfs/ntfsstd.h"
#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"
#include "platform/image/imagedisks.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"

namespace {

// Win32 codes beyond the seam's own.
constexpr DWORD kNfErrInvalidHandle = 6;
constexpr DWORD kNfErrNotSupported = 50;
constexpr DWORD kNfErrDirectory = 267;
constexpr DWORD kNfErrFileTooLarge = 223;
// The most sectors one disk call moves.
constexpr uint64_t kNfRunSectors = 2048;

bool NfDeviceRead(void* pContext, uint64_t nOffset, void* pBuf, uint64_t nCount)
{
    return static_cast<CNtfsVolFiles*>(pContext)->DeviceRead(nOffset, pBuf, nCount);
}

bool NfDeviceWrite(void* pContext, uint64_t nOffset, const void* pBuf, uint64_t nCount)
{
    return static_cast<CNtfsVolFiles*>(pContext)->DeviceWrite(nOffset, pBuf, nCount);
}

// The seam's error for a library result; dwOther for what has no closer one.
DWORD NfWin32Error(int nErr, DWORD dwOther)
{
    switch (nErr) {
    case ENOENT:
        return PLAT_ERR_FILE_NOT_FOUND;
    case ENOTDIR:
        return PLAT_ERR_PATH_NOT_FOUND;
    case EEXIST:
        return PLAT_ERR_ALREADY_EXISTS;
    case ENOSPC:
        return PLAT_ERR_DISK_FULL;
    case ENOTEMPTY:
        return PLAT_ERR_DIR_NOT_EMPTY;
    case EACCES:
    case EPERM:
    case EISDIR:
        return PLAT_ERR_ACCESS_DENIED;
    case EROFS:
        return PLAT_ERR_WRITE_PROTECT;
    case ENAMETOOLONG:
        return PLAT_ERR_FILENAME_EXCED_RANGE;
    case EFBIG:
        return kNfErrFileTooLarge;
    case ENOSYS:
        return kNfErrNotSupported;
    default:
        return dwOther;
    }
}

// The seam's attributes: Windows says "normal" for none at all.
DWORD NfSeamAttributes(const NtfsLibInfo& info)
{
    const DWORD dw = info.nAttributes | (info.bFolder ? PLAT_ATTR_DIRECTORY : 0);
    return dw ? dw : PLAT_ATTR_NORMAL;
}

bool NfAsciiEqualNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'a' && x <= L'z')
            x = static_cast<wchar_t>(x - L'a' + L'A');
        if (y >= L'a' && y <= L'z')
            y = static_cast<wchar_t>(y - L'a' + L'A');
        if (x != y)
            return false;
    }
    return true;
}

// The names of a path below the volume, split at backslashes and slashes.
std::vector<std::u16string> NfSplitPath(const std::wstring& strPath)
{
    std::vector<std::u16string> vecParts;
    size_t nAt = 0;
    while (nAt <= strPath.size()) {
        const size_t nEnd = std::min(strPath.find_first_of(L"\\/", nAt), strPath.size());
        if (nEnd > nAt)
            vecParts.push_back(WideToUtf16Units(strPath.substr(nAt, nEnd - nAt)));
        nAt = nEnd + 1;
    }
    return vecParts;
}

PlatVolFile NfNoFile(DWORD dwError)
{
    PlatSetLastError(dwError);
    return nullptr;
}

}  // namespace

CNtfsVolFiles::~CNtfsVolFiles()
{
    Detach();
}

bool CNtfsVolFiles::IsBuilt()
{
    return NtfsLibBuilt();
}

bool CNtfsVolFiles::Fail(DWORD dwError)
{
    PlatSetLastError(dwError);
    return false;
}

bool CNtfsVolFiles::FailErrno(int nErr, const char* pszWhat)
{
    if (nErr == EIO || m_open.IsBroken())
        GetObjectLog()->Write("%s: %s failed on the NTFS volume at %lld of DISK(%u) (errno %d).", ZX_LOC, pszWhat,
                              static_cast<long long>(m_nStart), m_nDisk, nErr);
    return Fail(NfWin32Error(nErr, m_open.IsBroken() ? PLAT_ERR_WRITE_FAULT : PLAT_ERR_READ_FAULT));
}

bool CNtfsVolFiles::CanChange()
{
    if (IsAttached() && !m_bWrite)
        return Fail(PLAT_ERR_WRITE_PROTECT);
    return m_open.CheckWritable(IsAttached());
}

bool CNtfsVolFiles::Attach(uint32_t nDisk, int64_t nStartSector, int64_t nSectors, const std::wstring& strRoot,
                           bool bWrite)
{
    Detach();
    m_open.ClearBroken();
    m_bWrite = bWrite;
    m_bMarked = false;
    if (!NtfsLibBuilt()) {
        GetObjectLog()->Write("%s: This build does not reach the files of an NTFS volume on an image disk.", ZX_LOC);
        return Fail(kNfErrNotSupported);
    }
    m_disk = CDiskHandle::Open(nDisk);
    if (!m_disk.IsOpen()) {
        GetObjectLog()->Write("%s: Failed to open DISK(%u) for the files of its NTFS volume.", ZX_LOC, nDisk);
        return Fail(PLAT_ERR_READ_FAULT);
    }
    m_nDisk = nDisk;
    m_nStart = nStartSector;
    m_strRoot = strRoot;
    m_nSectorSize = GetBytesPerSector(m_disk.Get());
    if (!m_nSectorSize)
        m_nSectorSize = 512;
    std::vector<uint8_t> vecBoot(std::max<uint32_t>(m_nSectorSize, 512));
    if (!ReadSectorFull(m_disk.Get(), vecBoot.data(), nStartSector, 1)) {
        GetObjectLog()->Write("%s: Failed to read the boot sector at %lld of DISK(%u).", ZX_LOC,
                              static_cast<long long>(nStartSector), nDisk);
        m_disk.Reset();
        return Fail(PLAT_ERR_READ_FAULT);
    }
    INtfsDBR* pDbr = CreateNtfsDBR();
    const bool bNtfs = pDbr->IsValid(vecBoot.data());
    pDbr->Release();
    const int64_t nVolume = static_cast<int64_t>(GetLe64(&vecBoot[ntfsboot::kTotalSectors]));
    if (nSectors <= 0)
        nSectors = nVolume + 1;
    if (!bNtfs || GetLe16(&vecBoot[ntfsboot::kBytesPerSector]) != m_nSectorSize || nVolume <= 0 ||
        nVolume >= nSectors) {
        GetObjectLog()->Write("%s: The volume at sector %lld of DISK(%u) is not an NTFS volume of its partition "
                              "(%lld sectors) whose files we can reach.",
                              ZX_LOC, static_cast<long long>(nStartSector), nDisk, static_cast<long long>(nSectors));
        m_disk.Reset();
        return Fail(PLAT_ERR_READ_FAULT);
    }
    m_nSectors = nSectors;
    NtfsLibDevice device;
    device.pContext = this;
    device.nBytes = static_cast<uint64_t>(nSectors) * m_nSectorSize;
    device.pfnRead = NfDeviceRead;
    device.pfnWrite = NfDeviceWrite;
    int nErr = 0;
    // The log of this volume's sessions of changes, when its disk is an image.
    std::wstring strLog;
    {
        ImageDiskOptions opts;
        if (PlatGetImageDiskOptions(nDisk, &opts) && !opts.strPath.empty())
            strLog = opts.strPath + L".ntfs" + std::to_wstring(nStartSector) + L".undo";
    }
    if (!strLog.empty() && PlatPathExists(strLog))
        SettleSessionLog(strLog, device);
    m_pVol = NtfsLibMount(device, bWrite, &nErr);
    if (!m_pVol) {
        GetObjectLog()->Write("%s: ntfs-3g does not open the NTFS volume at sector %lld of DISK(%u) (errno %d): it is "
                              "damaged, marked for a check with work in its journal, or hibernated.",
                              ZX_LOC, static_cast<long long>(nStartSector), nDisk, nErr);
        m_disk.Reset();
        return Fail(NfWin32Error(nErr, PLAT_ERR_READ_FAULT));
    }
    if (!bWrite)
        return true;
    // The library keeps no journal: a stop inside its writes can leave a
    // folder's index half-written, and a later change built on that index
    // can lose the folder's entries. So the volume is marked for a check
    // while it is open for changes, and a volume that carries the mark (a
    // stop here, or a session of Windows that did not end) takes no change
    // until a check has put it right and cleared the mark.
    if (NtfsLibIsDirty(m_pVol)) {
        GetObjectLog()->Write("%s: The NTFS volume at sector %lld of DISK(%u) is marked for a check (a change of its "
                              "files or a session of Windows did not end): run a check of the volume first; nothing "
                              "was changed.",
                              ZX_LOC, static_cast<long long>(nStartSector), nDisk);
        NtfsLibUnmount(m_pVol);
        m_pVol = nullptr;
        m_disk.Reset();
        return Fail(PLAT_ERR_VOLUME_DIRTY);
    }
    if (!strLog.empty() && !BeginSessionLog(strLog)) {
        GetObjectLog()->Write("%s: The undo log of the NTFS volume at sector %lld of DISK(%u) cannot be kept; nothing "
                              "was changed.",
                              ZX_LOC, static_cast<long long>(nStartSector), nDisk);
        NtfsLibUnmount(m_pVol);
        m_pVol = nullptr;
        m_disk.Reset();
        return Fail(PLAT_ERR_WRITE_FAULT);
    }
    nErr = NtfsLibMarkDirty(m_pVol);
    if (nErr) {
        GetObjectLog()->Write("%s: Failed to mark the NTFS volume at sector %lld of DISK(%u) while its files change "
                              "(errno %d).",
                              ZX_LOC, static_cast<long long>(nStartSector), nDisk, nErr);
        NtfsLibUnmount(m_pVol);
        m_pVol = nullptr;
        EndSession(false);
        m_disk.Reset();
        return Fail(PLAT_ERR_WRITE_FAULT);
    }
    m_bMarked = true;
    return true;
}

void CNtfsVolFiles::SettleSessionLog(const std::wstring& strLog, const NtfsLibDevice& device)
{
    // A mark that is gone was cleared by a check after the cut: the volume
    // may have changed since, and the log no longer fits it.
    bool bMarked = true;
    int nErr = 0;
    if (NtfsLibVolume* pLook = NtfsLibMount(device, false, &nErr)) {
        bMarked = NtfsLibIsDirty(pLook);
        NtfsLibUnmount(pLook);
    }
    if (bMarked) {
        GetObjectLog()->Write("%s: A change of the NTFS volume at %lld of DISK(%u) was cut; it is given back.", ZX_LOC,
                              static_cast<long long>(m_nStart), m_nDisk);
        if (!ReplayUndoLog(strLog, m_nDisk)) {
            GetObjectLog()->Write("%s: The undo log could not be written back; it is kept.", ZX_LOC);
            return;
        }
    }
    PlatDeleteFile(strLog);
}

bool CNtfsVolFiles::BeginSessionLog(const std::wstring& strLog)
{
    std::vector<uint8_t> bits;
    uint32_t nClusterBytes = 0;
    if (!NtfsLibClusterMap(m_pVol, &bits, &nClusterBytes) || nClusterBytes < m_nSectorSize)
        return false;
    auto pBits = std::make_shared<std::vector<uint8_t>>(std::move(bits));
    const int64_t nBase = m_nStart;
    const int64_t nSpc = nClusterBytes / m_nSectorSize;
    // Only clusters the volume holds free now, never its first (the boot sector).
    auto free = [pBits, nBase, nSpc](int64_t nSector) {
        if (nSector < nBase + nSpc)
            return false;
        const uint64_t nCluster = static_cast<uint64_t>((nSector - nBase) / nSpc);
        return nCluster / 8 < pBits->size() && !((*pBits)[nCluster / 8] & (1u << (nCluster % 8)));
    };
    if (!BeginUndoLog(strLog, m_nDisk, m_nStart, m_nStart + m_nSectors, free))
        return false;
    m_strSessionLog = strLog;
    return true;
}

void CNtfsVolFiles::EndSession(bool bWhole)
{
    if (m_strSessionLog.empty())
        return;
    EndUndoLog(m_strSessionLog);
    // A session that did not end whole gives the volume back as it was.
    if (bWhole || ReplayUndoLog(m_strSessionLog, m_nDisk))
        PlatDeleteFile(m_strSessionLog);
    m_strSessionLog.clear();
}

bool CNtfsVolFiles::Detach()
{
    if (!m_pVol)
        return true;
    bool bOk = true;
    for (OpenFile* p : m_open.TakeAll()) {
        if (NtfsLibClose(p->pNode))
            bOk = false;
        delete p;
    }
    const int nErr = NtfsLibUnmount(m_pVol);
    m_pVol = nullptr;
    if (nErr || m_open.IsBroken()) {
        GetObjectLog()->Write("%s: The NTFS volume at %lld of DISK(%u) was not written back whole (errno %d); it stays "
                              "marked for a check.",
                              ZX_LOC, static_cast<long long>(m_nStart), m_nDisk, nErr);
        bOk = false;
    }
    // The mark goes only once the library has let go of the volume, every
    // record it held on the disk: a stop before leaves it marked.
    if (bOk && m_bMarked && !GetObjectNts()->SetDirtyFlag(m_nDisk, m_nStart, 0)) {
        GetObjectLog()->Write("%s: The NTFS volume at %lld of DISK(%u) stays marked for a check.", ZX_LOC,
                              static_cast<long long>(m_nStart), m_nDisk);
        bOk = false;
    }
    EndSession(bOk);
    m_bMarked = false;
    m_disk.Reset();
    return bOk;
}

// --- the device --------------------------------------------------------------

bool CNtfsVolFiles::DeviceRead(uint64_t nOffset, void* pBuf, uint64_t nCount)
{
    const uint64_t nSs = m_nSectorSize;
    uint8_t* pOut = static_cast<uint8_t*>(pBuf);
    std::vector<uint8_t> vecRun;
    while (nCount) {
        const uint64_t nFirst = nOffset / nSs;
        const uint64_t nSkip = nOffset % nSs;
        const uint64_t nSectors = std::min<uint64_t>((nSkip + nCount + nSs - 1) / nSs, kNfRunSectors);
        const uint64_t nTake = std::min<uint64_t>(nSectors * nSs - nSkip, nCount);
        const bool bDirect = nSkip == 0 && nTake % nSs == 0;
        uint8_t* pInto = pOut;
        if (!bDirect) {
            vecRun.resize(static_cast<size_t>(nSectors * nSs));
            pInto = vecRun.data();
        }
        if (!ReadSectorFull(m_disk.Get(), pInto, m_nStart + static_cast<int64_t>(nFirst), static_cast<int32_t>(nSectors))) {
            GetObjectLog()->Write("%s: Failed to read %llu sectors at %llu of the NTFS volume at %lld of DISK(%u).",
                                  ZX_LOC, static_cast<unsigned long long>(nSectors),
                                  static_cast<unsigned long long>(nFirst), static_cast<long long>(m_nStart), m_nDisk);
            return false;
        }
        if (!bDirect)
            std::memcpy(pOut, pInto + nSkip, static_cast<size_t>(nTake));
        pOut += nTake;
        nOffset += nTake;
        nCount -= nTake;
    }
    return true;
}

bool CNtfsVolFiles::DeviceWrite(uint64_t nOffset, const void* pBuf, uint64_t nCount)
{
    if (m_open.IsBroken())
        return false;
    const uint64_t nSs = m_nSectorSize;
    const uint8_t* pIn = static_cast<const uint8_t*>(pBuf);
    std::vector<uint8_t> vecRun;
    while (nCount) {
        const uint64_t nFirst = nOffset / nSs;
        const uint64_t nSkip = nOffset % nSs;
        const uint64_t nSectors = std::min<uint64_t>((nSkip + nCount + nSs - 1) / nSs, kNfRunSectors);
        const uint64_t nTake = std::min<uint64_t>(nSectors * nSs - nSkip, nCount);
        const uint8_t* pFrom = pIn;
        if (nSkip != 0 || nTake % nSs != 0) {
            // A part of a sector: the rest of it is read first and kept.
            vecRun.resize(static_cast<size_t>(nSectors * nSs));
            if (!DeviceRead(nFirst * nSs, vecRun.data(), nSectors * nSs))
                return false;
            std::memcpy(vecRun.data() + nSkip, pIn, static_cast<size_t>(nTake));
            pFrom = vecRun.data();
        }
        if (!WriteSector(m_disk.Get(), pFrom, m_nStart + static_cast<int64_t>(nFirst), static_cast<int32_t>(nSectors))) {
            GetObjectLog()->Write("%s: Failed to write %llu sectors at %llu of the NTFS volume at %lld of DISK(%u); the "
                                  "volume takes no more changes.",
                                  ZX_LOC, static_cast<unsigned long long>(nSectors),
                                  static_cast<unsigned long long>(nFirst), static_cast<long long>(m_nStart), m_nDisk);
            m_open.SetBroken();
            return false;
        }
        pIn += nTake;
        nOffset += nTake;
        nCount -= nTake;
    }
    return true;
}

// --- paths -------------------------------------------------------------------

bool CNtfsVolFiles::SplitPath(const std::wstring& strPath, std::vector<std::u16string>* pParts)
{
    pParts->clear();
    if (strPath.size() > PLAT_MAX_LONG_PATH)
        return Fail(PLAT_ERR_FILENAME_EXCED_RANGE);
    std::wstring strRest = strPath;
    if (!m_strRoot.empty()) {
        const size_t n = m_strRoot.size();
        if (strPath.size() < n || !NfAsciiEqualNoCase(strPath.substr(0, n), m_strRoot) ||
            (strPath.size() > n && strPath[n] != L'\\' && strPath[n] != L'/'))
            return Fail(PLAT_ERR_PATH_NOT_FOUND);
        strRest = strPath.substr(n);
    }
    *pParts = NfSplitPath(strRest);
    return true;
}

NtfsLibNode* CNtfsVolFiles::OpenNode(const std::vector<std::u16string>& vecParts)
{
    int nErr = 0;
    NtfsLibNode* p = NtfsLibOpen(m_pVol, vecParts, &nErr);
    if (p)
        return p;
    if (nErr == ENOENT && !vecParts.empty()) {
        // Which one is missing: the last name, or a folder on the way.
        const std::vector<std::u16string> vecUp(vecParts.begin(), vecParts.end() - 1);
        int nUpErr = 0;
        NtfsLibNode* pUp = NtfsLibOpen(m_pVol, vecUp, &nUpErr);
        NtfsLibInfo info;
        const bool bFolder = pUp && NtfsLibGetInfo(pUp, &info) == 0 && info.bFolder;
        NtfsLibClose(pUp);
        if (!bFolder) {
            Fail(PLAT_ERR_PATH_NOT_FOUND);
            return nullptr;
        }
    }
    FailErrno(nErr, "Opening a file");
    return nullptr;
}

NtfsLibNode* CNtfsVolFiles::OpenParent(const std::wstring& strPath, DWORD dwRootError, std::u16string* pName)
{
    std::vector<std::u16string> vecParts;
    if (!SplitPath(strPath, &vecParts))
        return nullptr;
    if (vecParts.empty()) {
        Fail(dwRootError);
        return nullptr;
    }
    *pName = vecParts.back();
    vecParts.pop_back();
    NtfsLibNode* p = OpenNode(vecParts);
    if (!p) {
        if (PlatGetLastError() == PLAT_ERR_FILE_NOT_FOUND)
            PlatSetLastError(PLAT_ERR_PATH_NOT_FOUND);
        return nullptr;
    }
    NtfsLibInfo info;
    if (NtfsLibGetInfo(p, &info) != 0 || !info.bFolder) {
        NtfsLibClose(p);
        Fail(PLAT_ERR_PATH_NOT_FOUND);
        return nullptr;
    }
    return p;
}

// --- the seam ----------------------------------------------------------------

PlatVolFile CNtfsVolFiles::OpenRead(const std::wstring& strPath)
{
    if (!m_pVol)
        return NfNoFile(kNfErrInvalidHandle);
    std::vector<std::u16string> vecParts;
    if (!SplitPath(strPath, &vecParts))
        return nullptr;
    if (vecParts.empty())
        return NfNoFile(PLAT_ERR_ACCESS_DENIED);
    NtfsLibNode* pNode = OpenNode(vecParts);
    if (!pNode)
        return nullptr;
    NtfsLibInfo info;
    const int nErr = NtfsLibGetInfo(pNode, &info);
    if (nErr || info.bFolder) {
        NtfsLibClose(pNode);
        if (nErr) {
            FailErrno(nErr, "Opening a file's data");
            return nullptr;
        }
        return NfNoFile(PLAT_ERR_ACCESS_DENIED);
    }
    auto* p = new OpenFile;
    p->pNode = pNode;
    m_open.Add(p);
    return p;
}

NtfsLibNode* CNtfsVolFiles::CreateNode(const std::wstring& strPath, bool bFolder, DWORD dwRootError, int* pErr)
{
    *pErr = 0;
    std::u16string strName;
    NtfsLibNode* pParent = OpenParent(strPath, dwRootError, &strName);
    if (!pParent)
        return nullptr;
    NtfsLibNode* pNode = NtfsLibCreate(pParent, strName, bFolder, pErr);
    const int nParentErr = NtfsLibClose(pParent);
    if (pNode && nParentErr) {
        NtfsLibClose(pNode);
        *pErr = nParentErr;
        return nullptr;
    }
    return pNode;
}

PlatVolFile CNtfsVolFiles::OpenWrite(const std::wstring& strPath)
{
    if (!CanChange())
        return nullptr;
    int nErr = 0;
    NtfsLibNode* pNode = CreateNode(strPath, false, PLAT_ERR_ACCESS_DENIED, &nErr);
    if (!pNode && nErr == EEXIST) {
        // An existing file is emptied, unless it is a folder or read-only.
        std::vector<std::u16string> vecParts;
        SplitPath(strPath, &vecParts);
        pNode = NtfsLibOpen(m_pVol, vecParts, &nErr);
        NtfsLibInfo info;
        if (pNode && (nErr = NtfsLibGetInfo(pNode, &info)) == 0 &&
            (info.bFolder || (info.nAttributes & PLAT_ATTR_READONLY))) {
            NtfsLibClose(pNode);
            return NfNoFile(PLAT_ERR_ACCESS_DENIED);
        }
        if (pNode && !nErr)
            nErr = NtfsLibTruncate(pNode, 0);
        if (pNode && !nErr)
            nErr = NtfsLibSetAttributes(pNode, info.nAttributes | PLAT_ATTR_ARCHIVE);
        if (nErr) {
            NtfsLibClose(pNode);
            pNode = nullptr;
        }
    }
    if (!pNode) {
        if (nErr)
            FailErrno(nErr, "Creating a file");
        return nullptr;
    }
    auto* p = new OpenFile;
    p->pNode = pNode;
    p->bWrite = true;
    m_open.Add(p);
    return p;
}

bool CNtfsVolFiles::GetSize(PlatVolFile hFile, uint64_t* pSize)
{
    OpenFile* p = m_open.Opened(hFile);
    if (!p)
        return false;
    NtfsLibInfo info;
    const int nErr = NtfsLibGetInfo(p->pNode, &info);
    if (nErr)
        return FailErrno(nErr, "Reading a file's size");
    *pSize = info.nSize;
    return true;
}

bool CNtfsVolFiles::ReadAt(PlatVolFile hFile, uint64_t nOffset, void* pBuf, DWORD nBytes, DWORD* pDone)
{
    *pDone = 0;
    OpenFile* p = m_open.Opened(hFile);
    if (!p)
        return false;
    uint64_t nDone = 0;
    const int nErr = NtfsLibRead(p->pNode, nOffset, pBuf, nBytes, &nDone);
    if (nErr)
        return FailErrno(nErr, "Reading a file");
    *pDone = static_cast<DWORD>(nDone);
    return true;
}

bool CNtfsVolFiles::WriteAt(PlatVolFile hFile, uint64_t nOffset, const void* pBuf, DWORD nBytes, DWORD* pDone)
{
    *pDone = 0;
    OpenFile* p = m_open.OpenedForWrite(hFile, [this] { return CanChange(); });
    if (!p)
        return false;
    if (nBytes == 0)
        return true;
    const int nErr = NtfsLibWrite(p->pNode, nOffset, pBuf, nBytes);
    if (nErr)
        return FailErrno(nErr, "Writing a file");
    *pDone = nBytes;
    return true;
}

bool CNtfsVolFiles::Flush(PlatVolFile hFile)
{
    OpenFile* p = m_open.Opened(hFile);
    if (!p)
        return false;
    if (!p->bWrite)
        return true;
    if (!CanChange())
        return false;
    const int nErr = NtfsLibSync(p->pNode);
    return nErr ? FailErrno(nErr, "Writing a file's record") : true;
}

void CNtfsVolFiles::Close(PlatVolFile hFile)
{
    OpenFile* p = m_open.Opened(hFile);
    if (!p)
        return;
    NtfsLibClose(p->pNode);
    m_open.Remove(p);
    delete p;
}

bool CNtfsVolFiles::Stat(const std::wstring& strPath, bool bRoot, NtfsLibInfo* pInfo)
{
    std::vector<std::u16string> vecParts;
    if (!SplitPath(strPath, &vecParts))
        return false;
    if (vecParts.empty() && !bRoot)
        return Fail(PLAT_ERR_ACCESS_DENIED);
    NtfsLibNode* pNode = OpenNode(vecParts);
    if (!pNode)
        return false;
    const int nErr = NtfsLibGetInfo(pNode, pInfo);
    NtfsLibClose(pNode);
    return nErr ? FailErrno(nErr, "Reading a file's figures") : true;
}

bool CNtfsVolFiles::GetAttributes(const std::wstring& strPath, DWORD* pAttributes)
{
    if (!m_pVol)
        return Fail(kNfErrInvalidHandle);
    NtfsLibInfo info;
    if (!Stat(strPath, true, &info))
        return false;
    *pAttributes = NfSeamAttributes(info);
    return true;
}

bool CNtfsVolFiles::SetAttributes(const std::wstring& strPath, DWORD dwAttributes)
{
    if (!CanChange())
        return false;
    std::vector<std::u16string> vecParts;
    if (!SplitPath(strPath, &vecParts))
        return false;
    if (vecParts.empty())
        return Fail(PLAT_ERR_ACCESS_DENIED);
    NtfsLibNode* pNode = OpenNode(vecParts);
    if (!pNode)
        return false;
    int nErr = NtfsLibSetAttributes(pNode, dwAttributes);
    const int nClose = NtfsLibClose(pNode);
    if (!nErr)
        nErr = nClose;
    return nErr ? FailErrno(nErr, "Setting attributes") : true;
}

bool CNtfsVolFiles::List(const std::wstring& strFolder, std::vector<PlatDirEntry>* pEntries)
{
    pEntries->clear();
    if (!m_pVol)
        return Fail(kNfErrInvalidHandle);
    std::vector<std::u16string> vecParts;
    if (!SplitPath(strFolder, &vecParts))
        return false;
    NtfsLibNode* pNode = OpenNode(vecParts);
    if (!pNode) {
        if (PlatGetLastError() == PLAT_ERR_FILE_NOT_FOUND)
            PlatSetLastError(PLAT_ERR_PATH_NOT_FOUND);
        return false;
    }
    std::vector<NtfsLibInfo> vecItems;
    const int nErr = NtfsLibList(pNode, &vecItems);
    NtfsLibClose(pNode);
    if (nErr == ENOTDIR)
        return Fail(PLAT_ERR_PATH_NOT_FOUND);
    if (nErr)
        return FailErrno(nErr, "Listing a folder");
    for (const NtfsLibInfo& item : vecItems) {
        PlatDirEntry e;
        e.strName = Utf16UnitsToWide(item.strName);
        e.dwAttributes = NfSeamAttributes(item);
        e.nSize = item.bFolder ? 0 : item.nSize;
        pEntries->push_back(e);
    }
    return true;
}

bool CNtfsVolFiles::CreateFolder(const std::wstring& strPath)
{
    if (!CanChange())
        return false;
    int nErr = 0;
    NtfsLibNode* pNode = CreateNode(strPath, true, PLAT_ERR_ALREADY_EXISTS, &nErr);
    if (pNode)
        nErr = NtfsLibClose(pNode);
    else if (!nErr)
        return false;
    return nErr ? FailErrno(nErr, "Creating a folder") : true;
}

bool CNtfsVolFiles::RemoveEntry(const std::wstring& strPath, bool bFolder)
{
    const char* pszWhat = bFolder ? "Removing a folder" : "Deleting a file";
    NtfsLibInfo info;
    if (!CanChange() || !Stat(strPath, false, &info))
        return false;
    // A folder is not deleted as a file, nor a read-only file at all (as
    // Windows refuses both); a file is not removed as a folder.
    if (bFolder && !info.bFolder)
        return Fail(kNfErrDirectory);
    if (!bFolder && (info.bFolder || (info.nAttributes & PLAT_ATTR_READONLY)))
        return Fail(PLAT_ERR_ACCESS_DENIED);
    std::u16string strName;
    NtfsLibNode* pParent = OpenParent(strPath, PLAT_ERR_ACCESS_DENIED, &strName);
    if (!pParent)
        return false;
    const int nDelErr = NtfsLibDelete(pParent, strName);
    return nDelErr ? FailErrno(nDelErr, pszWhat) : true;
}

bool CNtfsVolFiles::DeleteFile(const std::wstring& strPath)
{
    return RemoveEntry(strPath, false);
}

bool CNtfsVolFiles::RemoveFolder(const std::wstring& strPath)
{
    return RemoveEntry(strPath, true);
}

bool CNtfsVolFiles::RenameFile(const std::wstring& strFrom, const std::wstring& strTo)
{
    NtfsLibInfo info;
    if (!CanChange() || !Stat(strFrom, false, &info))
        return false;
    if (info.bFolder)
        return Fail(PLAT_ERR_ACCESS_DENIED);
    std::vector<std::u16string> vecFrom, vecTo;
    if (!SplitPath(strFrom, &vecFrom) || !SplitPath(strTo, &vecTo))
        return false;
    if (vecTo.empty())
        return Fail(PLAT_ERR_ACCESS_DENIED);
    std::u16string strOld, strNew = vecTo.back();
    vecFrom.pop_back();
    vecTo.pop_back();
    // One folder is opened once: the library keeps one record per open.
    bool bSameFolder = vecFrom.size() == vecTo.size();
    for (size_t i = 0; bSameFolder && i < vecFrom.size(); ++i)
        bSameFolder = NfAsciiEqualNoCase(Utf16UnitsToWide(vecFrom[i]), Utf16UnitsToWide(vecTo[i]));
    NtfsLibNode* pFrom = OpenParent(strFrom, PLAT_ERR_ACCESS_DENIED, &strOld);
    if (!pFrom)
        return false;
    NtfsLibNode* pTo = nullptr;
    if (!bSameFolder) {
        pTo = OpenParent(strTo, PLAT_ERR_ACCESS_DENIED, &strNew);
        if (!pTo) {
            const DWORD dwError = PlatGetLastError();
            NtfsLibClose(pFrom);
            return Fail(dwError);
        }
    }
    const int nErr = NtfsLibRename(pFrom, strOld, pTo, strNew);
    if (nErr == EEXIST)
        return Fail(PLAT_ERR_ALREADY_EXISTS);
    return nErr ? FailErrno(nErr, "Renaming a file") : true;
}

bool CNtfsVolFiles::RenameOver(const std::wstring& strFrom, const std::wstring& strTo)
{
    NtfsLibInfo info;
    if (!CanChange() || !Stat(strFrom, false, &info))
        return false;
    if (info.bFolder)
        return Fail(PLAT_ERR_ACCESS_DENIED);
    NtfsLibInfo old;
    if (!Stat(strTo, false, &old)) {
        if (PlatGetLastError() != PLAT_ERR_FILE_NOT_FOUND)
            return false;
        return RenameFile(strFrom, strTo);
    }
    if (old.bFolder || (old.nAttributes & PLAT_ATTR_READONLY))
        return Fail(PLAT_ERR_ACCESS_DENIED);
    if (NfAsciiEqualNoCase(strFrom, strTo))
        return true;
    // The library has no switch of a name in one update: the old file goes,
    // then the new one takes its name (a name and then the other goes, so a
    // cut inside the rename leaves both names on the new file).
    return DeleteFile(strTo) && RenameFile(strFrom, strTo);
}

std::unique_ptr<CNtfsVolFiles> AttachNtfsVolFiles(uint32_t nDisk, int64_t nStartSector, int64_t nSectors,
                                                  const std::wstring& strRoot, bool bWrite)
{
    auto p = std::make_unique<CNtfsVolFiles>();
    if (!p->Attach(nDisk, nStartSector, nSectors, strRoot, bWrite))
        return nullptr;
    return p;
}

bool SettleNtfsFileLogs(uint32_t nDisk)
{
    ImageDiskOptions opts;
    if (!CNtfsVolFiles::IsBuilt() || !PlatGetImageDiskOptions(nDisk, &opts) || opts.strPath.empty())
        return true;
    bool bOk = true;
    for (const int64_t nStart : UndoLogStartsBeside(opts.strPath, L"ntfs")) {
        // An attach for reading settles the log (a session that was cut is
        // given back, its mark with it); the volume need not open after.
        CNtfsVolFiles vol;
        if (vol.Attach(nDisk, nStart, 0, std::wstring(), false))
            vol.Detach();
        if (PlatPathExists(opts.strPath + L".ntfs" + std::to_wstring(nStart) + L".undo")) {
            GetObjectLog()->Write("%s: The undo log of the NTFS volume at %lld of DISK(%u) could not be settled.",
                                  ZX_LOC, static_cast<long long>(nStart), nDisk);
            bOk = false;
        }
    }
    return bOk;
}
