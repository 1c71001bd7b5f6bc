#include "engine/exec/copyfile.h"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <cwchar>
#include <algorithm>
#include <memory>

#include "engine/Include/DiskIO.h"
#include "engine/core/engine.h"
#include "engine/exec/optsvc.h"
#include "engine/fs/fstable.h"
#include "fat/fatboot.h"
#include "fat/fatstd.h"
#include "ntfs/ntfsfiles.h"
#include "engine/report/logfile.h"
#include "engine/report/sizetext.h"
#include "engine/winsvc/vol.h"
#include "platform/clock.h"
#include "platform/sysinfo.h"
#include "platform/volfiles.h"

namespace {

constexpr uint64_t kUpdateMs = 1000;
constexpr int kExtraPasses = 6;

std::wstring Lower(const std::wstring& str)
{
    std::wstring out = str;
    for (wchar_t& ch : out)
        ch = static_cast<wchar_t>(std::towlower(ch));
    return out;
}

bool IsRootOnlyName(const std::wstring& strLower)
{
    return strLower == L"recycler" || strLower == L"$recycle.bin" || strLower == L"recycle bin" ||
           strLower == L"system volume information";
}

bool IsSwapName(const std::wstring& strLower)
{
    return strLower == L"pagefile.sys" || strLower == L"hiberfil.sys";
}

// "E:\dir\file" from a volume path, for messages: the letter and what
// follows the volume name's closing brace.
std::string Shown(wchar_t chLetter, const std::wstring& strPath)
{
    const size_t nBrace = strPath.find(L'}');
    const std::wstring strRest = nBrace == std::wstring::npos ? strPath : strPath.substr(nBrace + 1);
    char sz[8];
    std::snprintf(sz, sizeof(sz), "%lc:", static_cast<wint_t>(chLetter));
    return sz + std::string(strRest.begin(), strRest.end());
}

void SetError(IProgress* pProgress, int nCode)
{
    if (pProgress)
        pProgress->SetErrorCode(nCode);
}

int ErrorOf(IProgress* pProgress)
{
    return pProgress ? pProgress->GetErrorCode() : 0;
}

bool Aborted(IProgress* pProgress)
{
    return pProgress && pProgress->IsAborted();
}

int Percent(int64_t nDone, int64_t nTotal)
{
    return nTotal > 0 ? static_cast<int>(static_cast<double>(nDone) / static_cast<double>(nTotal) * 100.0) : 0;
}

} // namespace

bool CMergeFiles::IsSkipName(const std::wstring& strName)
{
    const std::wstring str = Lower(strName);
    return str == L"." || str == L".." || IsRootOnlyName(str) || IsSwapName(str);
}

bool CMergeFiles::CreateFolder(const std::wstring& strPath)
{
    return PlatGetVolFiles()->CreateFolder(strPath);
}

bool CMergeFiles::VolumeRoot(const MergeVolume& volume, std::wstring* pRoot)
{
    wchar_t szGuid[512] = {};
    if (!GetObjectVol()->GetVolumeGuid(szGuid, 512, volume.nDisk, volume.nStartSector))
        return false;
    *pRoot = std::wstring(L"\\\\?\\Volume") + szGuid;
    return true;
}

void CMergeFiles::SetVolumeRoot(uint32_t nDisk, int64_t nStartSector, const std::wstring& strRoot)
{
    std::erase_if(m_vecRoots, [&](const GivenRoot& r) { return r.nDisk == nDisk && r.nStartSector == nStartSector; });
    if (!strRoot.empty())
        m_vecRoots.push_back({nDisk, nStartSector, strRoot});
}

bool CMergeFiles::RootOf(const MergeVolume& volume, std::wstring* pRoot) const
{
    for (const GivenRoot& r : m_vecRoots) {
        if (r.nDisk == volume.nDisk && r.nStartSector == volume.nStartSector) {
            *pRoot = r.strRoot;
            return true;
        }
    }
    return VolumeRoot(volume, pRoot);
}

void CMergeFiles::Exclude(const std::wstring& strPath)
{
    if (!IsExcluded(strPath))
        m_vecExcluded.push_back(strPath);
}

bool CMergeFiles::IsExcluded(const std::wstring& strPath) const
{
    const std::wstring str = Lower(strPath);
    for (const std::wstring& strEntry : m_vecExcluded) {
        if (Lower(strEntry) == str)
            return true;
    }
    return false;
}

int CMergeFiles::CopyFileWithProgress(const std::wstring& strSource, const std::wstring& strTarget, int64_t& nSecond,
                                      int64_t& nDone, int64_t nTotal, IProgress* pProgress, int& bWriteOk)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    DWORD dwExisting = 0;
    if (pFiles->GetAttributes(strTarget, &dwExisting)) {
        GetObjectLog()->Write("%s: %ls already exists; it is left as it is and is no copy of %ls.", ZX_LOC,
                              strTarget.c_str(), strSource.c_str());
        return 0;
    }
    PlatVolFile hSource = pFiles->OpenRead(strSource);
    if (!hSource)
        return 0;
    PlatVolFile hTarget = pFiles->OpenWrite(strTarget);
    if (!hTarget) {
        pFiles->Close(hSource);
        return 0;
    }
    std::unique_ptr<uint8_t[]> pBuf(new uint8_t[kBufferBytes]);
    uint64_t nOffset = 0;
    bool bComplete = false;
    for (;;) {
        DWORD nRead = 0;
        if (!pFiles->ReadAt(hSource, nOffset, pBuf.get(), kBufferBytes, &nRead))
            break;
        if (nRead == 0) {
            bComplete = true;
            break;
        }
        DWORD nWritten = 0;
        if (!pFiles->WriteAt(hTarget, nOffset, pBuf.get(), nRead, &nWritten) || nWritten != nRead) {
            if (PlatGetLastError() == PLAT_ERR_DISK_FULL)
                bWriteOk = 0;
            break;
        }
        nOffset += nRead;
        if (nDone + nRead < nTotal) {
            nDone += nRead;
            nSecond += nRead;
        }
        const uint64_t nNow = PlatGetTickCount64();
        if (pProgress && (m_nLastCopyUpdate == 0 || nNow - m_nLastCopyUpdate >= kUpdateMs)) {
            m_nLastCopyUpdate = nNow;
            wchar_t szDone[64], szTotal[64], szText[160];
            SizeToText(szDone, nDone);
            SizeToText(szTotal, nTotal);
            std::swprintf(szText, 160, L"Copying files: %ls/%ls", szDone, szTotal);
            pProgress->SetStatusText(szText);
            std::swprintf(szText, 160, L"Copying: %ls/%ls", szDone, szTotal);
            pProgress->SetStageText(szText);
            pProgress->SetPercent(Percent(nDone, nTotal));
        }
    }
    const bool bFlushed = bComplete && pFiles->Flush(hTarget);
    pFiles->Close(hTarget);
    pFiles->Close(hSource);
    if (!bFlushed) {
        // Only a whole copy is kept.
        pFiles->DeleteFile(strTarget);
        return 0;
    }
    return 1;
}

bool CMergeFiles::IsSameContent(const std::wstring& strSource, const std::wstring& strTarget)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    PlatVolFile hSource = pFiles->OpenRead(strSource);
    PlatVolFile hTarget = hSource ? pFiles->OpenRead(strTarget) : nullptr;
    bool bSame = false;
    uint64_t nSource = 0, nTarget = 0;
    if (hTarget && pFiles->GetSize(hSource, &nSource) && pFiles->GetSize(hTarget, &nTarget) && nSource == nTarget) {
        std::unique_ptr<uint8_t[]> pA(new uint8_t[kBufferBytes]);
        std::unique_ptr<uint8_t[]> pB(new uint8_t[kBufferBytes]);
        bSame = true;
        for (uint64_t nOffset = 0; bSame;) {
            DWORD nA = 0, nB = 0;
            if (!pFiles->ReadAt(hSource, nOffset, pA.get(), kBufferBytes, &nA) ||
                !pFiles->ReadAt(hTarget, nOffset, pB.get(), kBufferBytes, &nB) || nA != nB ||
                std::memcmp(pA.get(), pB.get(), nA) != 0) {
                bSame = false;
                break;
            }
            if (nA == 0)
                break;
            nOffset += nA;
        }
    }
    pFiles->Close(hTarget);
    pFiles->Close(hSource);
    return bSame;
}

int CMergeFiles::MoveTree(const std::wstring& strSource, const std::wstring& strTarget, wchar_t chLetter,
                          int64_t& nBudget, int64_t nTotal, int64_t& nDone, int64_t& nSecond, int64_t& nUndeleted,
                          IProgress* pProgress)
{
    // Copies are made in a folder beside the target's and take their own
    // names only when whole and verified.
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    m_strStaging = strTarget + kStagingSuffix;
    m_strTargetTop = strTarget;
    if (!pFiles->CreateFolder(m_strStaging) && PlatGetLastError() != PLAT_ERR_ALREADY_EXISTS) {
        GetObjectLog()->Write("%s: Failed to create folder:%ls.", ZX_LOC, m_strStaging.c_str());
        SetError(pProgress, kMergeErrFolder);
        m_strStaging.clear();
        m_strTargetTop.clear();
        return 0;
    }
    const int nResult =
        MoveTreeAt(strSource, strTarget, true, chLetter, nBudget, nTotal, nDone, nSecond, nUndeleted, pProgress);
    // Empty unless a copy could not be deleted; then it stays, as its source does.
    pFiles->RemoveFolder(m_strStaging);
    m_strStaging.clear();
    m_strTargetTop.clear();
    return nResult;
}

bool CMergeFiles::StagingFolderFor(const std::wstring& strTarget, std::wstring* pFolder)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    const std::wstring strRest = strTarget.substr(std::min(m_strTargetTop.size(), strTarget.size()));
    *pFolder = m_strStaging + strRest;
    DWORD dw = 0;
    if (pFiles->GetAttributes(*pFolder, &dw))
        return (dw & PLAT_ATTR_DIRECTORY) != 0;
    // Each missing level, from the top.
    for (size_t n = strRest.find(L'\\', 1); ; n = strRest.find(L'\\', n + 1)) {
        const std::wstring strLevel = m_strStaging + strRest.substr(0, n);
        if (!pFiles->CreateFolder(strLevel) && PlatGetLastError() != PLAT_ERR_ALREADY_EXISTS)
            return false;
        if (n == std::wstring::npos)
            return true;
    }
}

bool CMergeFiles::IsStagingFolderName(const std::wstring& strName)
{
    const std::wstring strLower = Lower(strName);
    const std::wstring strSuffix = kStagingSuffix;
    if (strLower.size() <= strSuffix.size() ||
        strLower.compare(strLower.size() - strSuffix.size(), strSuffix.size(), strSuffix) != 0)
        return false;
    const std::wstring strBase = strLower.substr(0, strLower.size() - strSuffix.size());
    size_t nDigits = 0;
    if (strBase.rfind(L"copied-drive-", 0) == 0)
        nDigits = 13;
    else if (strBase.size() > 8 && strBase[0] >= L'a' && strBase[0] <= L'z' && strBase.compare(1, 7, L"-drive-") == 0)
        nDigits = 8;
    else
        return false;
    return nDigits < strBase.size() &&
           std::all_of(strBase.begin() + static_cast<std::ptrdiff_t>(nDigits), strBase.end(),
                       [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

int CMergeFiles::SettleStaging(const MergeVolume& into, const MergeVolume& from, IProgress* pProgress)
{
    std::wstring strInto, strFrom;
    if (!RootOf(into, &strInto) || !RootOf(from, &strFrom)) {
        GetObjectLog()->Write("%s: Failed to get GUID", ZX_LOC);
        SetError(pProgress, kMergeErrGuid);
        return 0;
    }
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    std::vector<PlatDirEntry> vecEntries;
    if (!pFiles->List(strInto, &vecEntries)) {
        if (PlatGetLastError() == PLAT_ERR_FILE_NOT_FOUND)
            return 1;
        GetObjectLog()->Write("%s: Failed to access: %ls", ZX_LOC, strInto.c_str());
        SetError(pProgress, kMergeErrAccess);
        return 0;
    }
    for (const PlatDirEntry& entry : vecEntries) {
        if (!(entry.dwAttributes & PLAT_ATTR_DIRECTORY) || (entry.dwAttributes & PLAT_ATTR_REPARSE_POINT) ||
            !IsStagingFolderName(entry.strName))
            continue;
        const std::wstring strStaged = PlatJoinPath(strInto, entry.strName);
        const std::wstring strPlaced =
            PlatJoinPath(strInto, entry.strName.substr(0, entry.strName.size() - std::wcslen(kStagingSuffix)));
        GetObjectLog()->Write("%s: %ls was left by a stopped merge; its copies are settled.", ZX_LOC,
                              strStaged.c_str());
        if (!SettleStagedTree(strStaged, strFrom, strPlaced, pProgress))
            return 0;
        // It stays while it holds a copy that is kept.
        pFiles->RemoveFolder(strStaged);
    }
    return ErrorOf(pProgress) == 0 ? 1 : 0;
}

int CMergeFiles::SettleStagedTree(const std::wstring& strStaged, const std::wstring& strSource,
                                  const std::wstring& strPlaced, IProgress* pProgress)
{
    ILogFile* pLog = GetObjectLog();
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    std::vector<PlatDirEntry> vecEntries;
    if (!pFiles->List(strStaged, &vecEntries)) {
        pLog->Write("%s: Failed to access: %ls", ZX_LOC, strStaged.c_str());
        SetError(pProgress, kMergeErrAccess);
        return 0;
    }
    for (const PlatDirEntry& entry : vecEntries) {
        if (entry.dwAttributes & PLAT_ATTR_REPARSE_POINT)
            continue;
        const std::wstring strCopy = PlatJoinPath(strStaged, entry.strName);
        const std::wstring strFrom = PlatJoinPath(strSource, entry.strName);
        const std::wstring strTo = PlatJoinPath(strPlaced, entry.strName);
        if (entry.dwAttributes & PLAT_ATTR_DIRECTORY) {
            if (!SettleStagedTree(strCopy, strFrom, strTo, pProgress))
                return 0;
            pFiles->RemoveFolder(strCopy);
            continue;
        }
        DWORD dw = 0;
        const bool bSource = pFiles->GetAttributes(strFrom, &dw) && !(dw & PLAT_ATTR_DIRECTORY);
        const bool bPlaced =
            !bSource && pFiles->GetAttributes(strTo, &dw) && !(dw & PLAT_ATTR_DIRECTORY) && IsSameContent(strCopy, strTo);
        if (!bSource && !bPlaced) {
            pLog->Write("%s: %ls is kept: its source %ls is gone, and the merge folder does not hold its bytes.",
                        ZX_LOC, strCopy.c_str(), strFrom.c_str());
            continue;
        }
        pFiles->SetAttributes(strCopy, PLAT_ATTR_NORMAL);
        if (!pFiles->DeleteFile(strCopy)) {
            pLog->Write("%s: Failed to delete file:%ls", ZX_LOC, strCopy.c_str());
            SetError(pProgress, kMergeErrCopy);
            return 0;
        }
        pLog->Write("%s: %ls removed: %ls holds its bytes.", ZX_LOC, strCopy.c_str(),
                    bSource ? strFrom.c_str() : strTo.c_str());
    }
    return 1;
}

int CMergeFiles::MoveTreeAt(const std::wstring& strSource, const std::wstring& strTarget, bool bRoot,
                            wchar_t chLetter, int64_t& nBudget, int64_t nTotal, int64_t& nDone, int64_t& nSecond,
                            int64_t& nUndeleted, IProgress* pProgress)
{
    ILogFile* pLog = GetObjectLog();
    if (strSource.size() > PLAT_MAX_LONG_PATH) {
        pLog->Write("%s: Failed to access src path: %ls", ZX_LOC, strSource.c_str());
        SetError(pProgress, kMergeErrAccess);
        return 0;
    }
    if (strTarget.size() > PLAT_MAX_LONG_PATH) {
        pLog->Write("%s: Failed to access dest path: %ls", ZX_LOC, strTarget.c_str());
        SetError(pProgress, kMergeErrAccess);
        return 0;
    }
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    std::vector<PlatDirEntry> vecEntries;
    if (!pFiles->List(strSource, &vecEntries)) {
        pLog->Write("%s: Failed to find folder: %s.", ZX_LOC, Shown(chLetter, strSource).c_str());
        SetError(pProgress, kMergeErrAccess);
        return 0;
    }
    for (const PlatDirEntry& entry : vecEntries) {
        if (nBudget <= 0)
            break;
        const std::wstring strFrom = PlatJoinPath(strSource, entry.strName);
        const std::wstring strTo = PlatJoinPath(strTarget, entry.strName);
        if (IsExcluded(strFrom))
            continue;
        if (entry.dwAttributes & PLAT_ATTR_REPARSE_POINT) {
            // Only the link would go with the source; what it points at is elsewhere.
            pLog->Write("%s: %s is a link or junction; it is not followed.", ZX_LOC, Shown(chLetter, strFrom).c_str());
            Exclude(strFrom);
            continue;
        }
        if (entry.dwAttributes & PLAT_ATTR_DIRECTORY) {
            if (bRoot && IsRootOnlyName(Lower(entry.strName)))
                continue;
            DWORD dw = 0;
            if (!pFiles->GetAttributes(strTo, &dw)) {
                if (!pFiles->CreateFolder(strTo)) {
                    SetError(pProgress, kMergeErrFolder);
                    pLog->Write("%s: Failed to create folder:%s.", ZX_LOC, Shown(chLetter, strTo).c_str());
                    return 0;
                }
                pFiles->SetAttributes(strTo, entry.dwAttributes & ~PLAT_ATTR_DIRECTORY);
            }
            pFiles->SetAttributes(strFrom, PLAT_ATTR_NORMAL);
            int nResult = MoveTreeAt(strFrom, strTo, false, chLetter, nBudget, nTotal, nDone, nSecond, nUndeleted,
                                     pProgress);
            if (!nResult && ErrorOf(pProgress))
                return 0;
            for (int nPass = 0; nResult && nPass < kExtraPasses && nBudget > 0 && !IsFolderEmptyOfUserFiles(strFrom) &&
                                !IsFolderDone(strFrom);
                 ++nPass) {
                nResult = MoveTreeAt(strFrom, strTo, false, chLetter, nBudget, nTotal, nDone, nSecond, nUndeleted,
                                     pProgress);
                if (!nResult && ErrorOf(pProgress))
                    return 0;
            }
            pFiles->SetAttributes(strFrom, PLAT_ATTR_NORMAL);
            // A folder that still holds what was not moved stays as it is.
            if (!pFiles->RemoveFolder(strFrom) && IsFolderDone(strFrom))
                Exclude(strFrom);
            // Its folder of copies is empty unless a copy could not be deleted.
            if (!m_strStaging.empty() && strTo.size() > m_strTargetTop.size())
                pFiles->RemoveFolder(m_strStaging + strTo.substr(m_strTargetTop.size()));
        } else {
            if (!bRoot || !IsSwapName(Lower(entry.strName))) {
                const int64_t nSize = static_cast<int64_t>(entry.nSize);
                pFiles->SetAttributes(strFrom, PLAT_ATTR_NORMAL);
                nBudget -= nSize;
                if (nBudget < 1) {
                    pFiles->SetAttributes(strFrom, entry.dwAttributes);
                    break;
                }
                std::wstring strStaged;
                int bWriteOk = 1;
                bool bCopied = false;
                DWORD dwTaken = 0;
                if (pFiles->GetAttributes(strTo, &dwTaken)) {
                    pLog->Write("%s: %ls already exists; it is left as it is and is no copy of %ls.", ZX_LOC,
                                strTo.c_str(), strFrom.c_str());
                } else if (!StagingFolderFor(strTarget, &strStaged)) {
                    pFiles->SetAttributes(strFrom, entry.dwAttributes);
                    pLog->Write("%s: Failed to create folder:%ls.", ZX_LOC, strStaged.c_str());
                    SetError(pProgress, kMergeErrFolder);
                    return 0;
                } else {
                    strStaged = PlatJoinPath(strStaged, entry.strName);
                    bCopied = CopyFileWithProgress(strFrom, strStaged, nSecond, nDone, nTotal, pProgress, bWriteOk) != 0;
                }
                if (!bCopied) {
                    nBudget += nSize;
                    pFiles->SetAttributes(strFrom, entry.dwAttributes);
                    // A full target is no error: the move stops here.
                    if (!bWriteOk) {
                        nBudget = 0;
                        break;
                    }
                }
                // The copy takes its name only when it holds the source's
                // bytes, and the source goes only after that.
                if (!bCopied || !IsSameContent(strFrom, strStaged) || !pFiles->RenameFile(strStaged, strTo)) {
                    if (bCopied)
                        pFiles->DeleteFile(strStaged);
                    pFiles->SetAttributes(strFrom, entry.dwAttributes);
                    pLog->Write("%s: Copy file from %s to %s failed.", ZX_LOC, Shown(chLetter, strFrom).c_str(),
                                Shown(chLetter, strTo).c_str());
                    SetError(pProgress, kMergeErrCopy);
                    return 0;
                }
                pFiles->SetAttributes(strTo, entry.dwAttributes);
                if (!pFiles->DeleteFile(strFrom)) {
                    if (m_vecExcluded.size() > kExclusionMax) {
                        pLog->Write("%s: Failed to delete file:%s", ZX_LOC, Shown(chLetter, strFrom).c_str());
                        SetError(pProgress, kMergeErrExclusionFull);
                        return 0;
                    }
                    // Its verified copy is in the target.
                    Exclude(strFrom);
                    nUndeleted += nSize;
                }
            }
        }
        if (nBudget < 1)
            break;
        if (Aborted(pProgress)) {
            SetError(pProgress, ErrCode_Cancelled);
            break;
        }
    }
    return ErrorOf(pProgress) == 0 ? 1 : 0;
}

int CMergeFiles::ScanTree(const std::wstring& strPath, wchar_t chLetter, int64_t& nDone, int64_t nTotal, int& nErrors,
                          int64_t& nLargest, int& bFatal, IProgress* pProgress)
{
    return ScanTreeAt(strPath, true, chLetter, nDone, nTotal, nErrors, nLargest, bFatal, pProgress);
}

// The names kept out of a move are those of the root only, so the scan
// checks every file the move will take.
int CMergeFiles::ScanTreeAt(const std::wstring& strPath, bool bRoot, wchar_t chLetter, int64_t& nDone, int64_t nTotal,
                            int& nErrors, int64_t& nLargest, int& bFatal, IProgress* pProgress)
{
    ILogFile* pLog = GetObjectLog();
    auto failAccess = [&](const std::wstring& str) {
        pLog->Write("%s: Failed to access: %s", ZX_LOC, Shown(chLetter, str).c_str());
        if (nErrors++ == 0)
            SetError(pProgress, kMergeErrAccess);
    };
    if (strPath.size() > PLAT_MAX_LONG_PATH) {
        failAccess(strPath);
        return 0;
    }
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    std::vector<PlatDirEntry> vecEntries;
    if (!pFiles->List(strPath, &vecEntries)) {
        if (PlatGetLastError() == PLAT_ERR_FILE_NOT_FOUND)
            return 1;
        failAccess(strPath);
        return 0;
    }
    int nResult = 1;
    for (const PlatDirEntry& entry : vecEntries) {
        if (Aborted(pProgress)) {
            SetError(pProgress, ErrCode_Cancelled);
            return 0;
        }
        if (nErrors > kErrorMax)
            break;
        const uint64_t nNow = PlatGetTickCount64();
        if (pProgress && (m_nLastScanUpdate == 0 || nNow - m_nLastScanUpdate > 999)) {
            m_nLastScanUpdate = nNow;
            wchar_t szText[64];
            std::swprintf(szText, 64, L"Checking files: %d%%", Percent(nDone, nTotal));
            pProgress->SetStatusText(szText);
            std::swprintf(szText, 64, L"Checking:%d", Percent(nDone, nTotal));
            pProgress->SetStageText(szText);
        }
        const std::wstring strChild = PlatJoinPath(strPath, entry.strName);
        const std::wstring strLower = Lower(entry.strName);
        if (entry.dwAttributes & PLAT_ATTR_REPARSE_POINT)
            continue;
        if (entry.dwAttributes & PLAT_ATTR_DIRECTORY) {
            if (strLower == L"." || strLower == L".." || (bRoot && IsRootOnlyName(strLower)))
                continue;
            if (!ScanTreeAt(strChild, false, chLetter, nDone, nTotal, nErrors, nLargest, bFatal, pProgress)) {
                if (nErrors > kErrorMax || Aborted(pProgress) || bFatal)
                    return 0;
                nResult = 0;
            }
            continue;
        }
        if (bRoot && IsSwapName(strLower))
            continue;
        nLargest = std::max<int64_t>(nLargest, static_cast<int64_t>(entry.nSize));
        PlatVolFile h = pFiles->OpenRead(strChild);
        if (!h) {
            // A file that cannot be read cannot be moved: the source is not movable.
            failAccess(strChild);
            bFatal = 1;
            return 0;
        }
        pFiles->Close(h);
        nDone += static_cast<int64_t>(entry.nSize);
    }
    return nResult;
}

int CMergeFiles::ScanVolume(const MergeVolume& volume, int64_t& nDone, int64_t nTotal, int64_t& nLargest,
                            IProgress* pProgress)
{
    std::wstring strRoot;
    if (!RootOf(volume, &strRoot)) {
        GetObjectLog()->Write("%s: Failed to get GUID", ZX_LOC);
        SetError(pProgress, kMergeErrGuid);
        return 0;
    }
    int nErrors = 0;
    int bFatal = 0;
    return ScanTree(strRoot, volume.chLetter, nDone, nTotal, nErrors, nLargest, bFatal, pProgress);
}

int CMergeFiles::MoveVolumeToFolder(const MergeVolume& source, const MergeVolume& target, int64_t nBudgetSectors,
                                    int64_t nTotal, int64_t& nDone, int64_t& nSecond, int64_t& nUndeleted,
                                    const std::wstring& strFolder, IProgress* pProgress)
{
    if (pProgress)
        pProgress->SetCancelable(1);
    if (nBudgetSectors <= 0) {
        SetError(pProgress, kMergeErrBudget);
        GetObjectLog()->Write("%s: Invalid Params.", ZX_LOC);
        return 0;
    }
    int64_t nBudget = nBudgetSectors * source.nBytesPerSector;
    if (pProgress)
        pProgress->UnfreezePercent();
    std::wstring strSourceRoot, strTargetRoot;
    if (!RootOf(source, &strSourceRoot) || !RootOf(target, &strTargetRoot)) {
        SetError(pProgress, kMergeErrGuid);
        GetObjectLog()->Write("%s: Failed to get GUID", ZX_LOC);
        return 0;
    }
    const int nResult = MoveTree(strSourceRoot, PlatJoinPath(strTargetRoot, strFolder), source.chLetter, nBudget,
                                 nTotal, nDone, nSecond, nUndeleted, pProgress);
    if (pProgress)
        pProgress->FreezePercent();
    wchar_t szDevice[512] = {};
    if (GetObjectVol()->GetVolumeDevice(szDevice, 512, target.nDisk, target.nStartSector))
        FlushPartition(szDevice);
    return nResult;
}

bool CMergeFiles::IsVolumeEmptyOfUserFiles(const MergeVolume& volume)
{
    std::wstring strRoot;
    if (!RootOf(volume, &strRoot)) {
        GetObjectLog()->Write("%s: Failed to get GUID.", ZX_LOC);
        // Without its files in view the volume never counts as empty.
        return false;
    }
    std::vector<PlatDirEntry> vecEntries;
    if (!PlatGetVolFiles()->List(strRoot, &vecEntries))
        return PlatGetLastError() == PLAT_ERR_FILE_NOT_FOUND;
    for (const PlatDirEntry& entry : vecEntries) {
        if (!IsSkipName(entry.strName) && !IsExcluded(PlatJoinPath(strRoot, entry.strName)))
            return false;
    }
    return true;
}

// Below the root every entry is the user's: a folder there named like a
// recycle bin is moved like any other.
bool CMergeFiles::IsFolderEmptyOfUserFiles(const std::wstring& strPath)
{
    std::vector<PlatDirEntry> vecEntries;
    return PlatGetVolFiles()->List(strPath, &vecEntries) && vecEntries.empty();
}

bool CMergeFiles::IsFolderDone(const std::wstring& strPath)
{
    if (IsExcluded(strPath))
        return true;
    std::vector<PlatDirEntry> vecEntries;
    if (!PlatGetVolFiles()->List(strPath, &vecEntries))
        return false;
    for (const PlatDirEntry& entry : vecEntries) {
        if (!IsExcluded(PlatJoinPath(strPath, entry.strName)))
            return false;
    }
    return true;
}

void FitFatClusterSize(IPart* pPart, bool bPreferMin, uint32_t nSectorsPerCluster, int32_t nFsCode)
{
    if (!pPart)
        return;
    if (!FsIsFat(pPart->GetFileSystem()))
        return;
    IDisk* pDisk = pPart->GetDisk();
    const int32_t nBytes = pDisk ? static_cast<int32_t>(pDisk->GetBytesPerSector()) : 512;
    const int64_t nSectors = pPart->GetTotalSector();
    const uint32_t nMin = FatGetMinClusterSize(nSectors, nFsCode, nBytes);
    const uint32_t nMax = FatGetMaxClusterSize(nSectors, nFsCode, nBytes);
    uint32_t nChosen = nSectorsPerCluster;
    if (nSectorsPerCluster < nMin || nSectorsPerCluster > nMax)
        nChosen = bPreferMin ? nMin : nMax;
    pPart->SetClusterSectors(static_cast<uint16_t>(nChosen));
}

void FitFatVariant(int64_t nSectors, IPart* pPart)
{
    if (!pPart)
        return;
    if (const FsRow* pFs = FindFs(pPart->GetFileSystem()); pFs && pFs->pfnResizedKind)
        pPart->SetFileSystem(pFs->pfnResizedKind(pPart->GetFileSystem(), nSectors));
}

bool MergeFileSystemsReachable(int32_t nFirst, int32_t nSecond)
{
    for (int32_t nFs : {nFirst, nSecond}) {
        const FsFiles eFiles = FsFilesOf(nFs);
        if (eFiles == Files_Fat)
            continue;
        if (eFiles != Files_Ntfs || (VolumesAreImages() && !CNtfsVolFiles::IsBuilt()))
            return false;
    }
    return true;
}
