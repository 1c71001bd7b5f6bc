#include "services/pezxexec.h"

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "engine/winsvc/filecopier.h"
#include "platform/clock.h"
#include "platform/sysinfo.h"
#include "platform/volfiles.h"

namespace {

// Files report once this long has passed since the first file of the copy.
constexpr uint64_t kQuietMilliseconds = 100;

// The ending a replacement is first written under, beside the file it replaces.
constexpr const wchar_t* kReplacementEnding = L".zxnew";

void LogCode(const char* pszExpression, unsigned nCode, const char* pszLocation)
{
    GetObjectLog()->Write("%s return code: 0x%08X, %s.", pszExpression, nCode, pszLocation);
}

wchar_t LowerAscii(wchar_t ch)
{
    return (ch >= L'A' && ch <= L'Z') ? static_cast<wchar_t>(ch - L'A' + L'a') : ch;
}

bool IsLogFolderName(const std::wstring& strName)
{
    static const wchar_t kLog[] = L"log";
    if (strName.size() != 3)
        return false;
    for (size_t i = 0; i < 3; ++i)
        if (LowerAscii(strName[i]) != kLog[i])
            return false;
    return true;
}

// A path compared without case and without its trailing backslashes.
std::wstring ComparablePath(const std::wstring& strPath)
{
    std::wstring str;
    str.reserve(strPath.size());
    for (wchar_t ch : strPath)
        str.push_back(LowerAscii(ch == L'/' ? L'\\' : ch));
    while (str.size() > 1 && str.back() == L'\\')
        str.pop_back();
    return str;
}

bool IsAtOrBelow(const std::wstring& strPath, const std::wstring& strFolder)
{
    const std::wstring strP = ComparablePath(strPath);
    const std::wstring strF = ComparablePath(strFolder);
    if (strF.empty() || strP.size() < strF.size() || strP.compare(0, strF.size(), strF) != 0)
        return false;
    return strP.size() == strF.size() || strP[strF.size()] == L'\\' || strF.back() == L'\\';
}

// "E:" stands for the drive's root.
std::wstring ExistencePath(const std::wstring& strPath)
{
    if (!strPath.empty() && strPath.back() == L':')
        return strPath + L"\\";
    return strPath;
}

bool IsPathExist(const std::wstring& strPath, DWORD* pAttributes)
{
    DWORD dw = 0;
    if (PlatGetVolFiles()->GetAttributes(ExistencePath(strPath), &dw)) {
        *pAttributes = dw;
        return true;
    }
    GetObjectLog()->Write("%s, IsPathExist %ls error %lu", ZX_LOC, strPath.c_str(),
                          static_cast<unsigned long>(PlatGetLastError()));
    return false;
}

std::wstring StripTrailing(const std::wstring& strPath)
{
    std::wstring str = strPath;
    while (str.size() > 1 && (str.back() == L'\\' || str.back() == L'/') && str[str.size() - 2] != L':')
        str.pop_back();
    return str;
}

}  // namespace

unsigned CPeZxExecute::TraverseSourPathAndCopy(const std::wstring& strSour, const std::wstring& strDes, bool isCopy)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    std::vector<PlatDirEntry> listing;
    if (!pFiles->List(strSour, &listing)) {
        const DWORD dwError = PlatGetLastError();
        // A folder that is not there is an empty tree.
        if (dwError == PLAT_ERR_FILE_NOT_FOUND || dwError == PLAT_ERR_PATH_NOT_FOUND) {
            LogCode("FALSE", 0, ZX_LOC);
            return PEZX_OK;
        }
        LogCode("dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND", PEZX_LIST_FAILED, ZX_LOC);
        return PEZX_LIST_FAILED;
    }
    for (const PlatDirEntry& entry : listing) {
        const bool bFolder = (entry.dwAttributes & PLAT_ATTR_DIRECTORY) != 0;
        // A link is never followed, and the program's logs stay behind.
        const bool bSkipped = (entry.dwAttributes & PLAT_ATTR_REPARSE_POINT) ||
                              entry.strName == L"." || entry.strName == L".." ||
                              (bFolder && IsLogFolderName(entry.strName));
        if (!bSkipped) {
            const std::wstring strSourItem = PlatJoinPath(strSour, entry.strName);
            const std::wstring strDesItem = isCopy ? PlatJoinPath(strDes, entry.strName) : std::wstring();
            if (bFolder) {
                if (isCopy) {
                    if (pFiles->CreateFolder(strDesItem)) {
                        m_made.push_back({strDesItem, true});
                    } else {
                        const DWORD dwError = PlatGetLastError();
                        DWORD dwThere = 0;
                        // A folder already there is used; a file or a link
                        // in its place is not written through.
                        const bool bUsable = dwError == PLAT_ERR_ALREADY_EXISTS &&
                                             pFiles->GetAttributes(strDesItem, &dwThere) &&
                                             (dwThere & PLAT_ATTR_DIRECTORY) &&
                                             !(dwThere & PLAT_ATTR_REPARSE_POINT);
                        if (!bUsable) {
                            GetObjectLog()->Write("CopyFile, %ls, %lu", strDesItem.c_str(),
                                                  static_cast<unsigned long>(dwError));
                            LogCode("dwError == ERROR_ALREADY_EXISTS", PEZX_COPY_FAILED, ZX_LOC);
                            return PEZX_COPY_FAILED;
                        }
                    }
                }
                const unsigned nCode = TraverseSourPathAndCopy(strSourItem, strDesItem, isCopy);
                if (nCode != PEZX_OK) {
                    LogCode("TraverseSourPathAndCopy(wszTemp, wszDesPath+4, isCopy)", nCode, ZX_LOC);
                    return nCode;
                }
            } else if (!isCopy) {
                m_nTotalSize += entry.nSize;
            } else {
                const unsigned nCode = CopyOneFile(strSourItem, strDesItem);
                if (nCode != PEZX_OK)
                    return nCode;
                m_nCopiedSize += entry.nSize;
                ReportCopied();
            }
        }
        if (m_bCancel.load())
            break;
    }
    return PEZX_OK;
}

unsigned CPeZxExecute::CopyOneFile(const std::wstring& strSour, const std::wstring& strDes)
{
    if (!m_bReferenceTaken) {
        m_nReferenceTick = PlatGetTickCount64();
        m_bReferenceTaken = true;
    }
    m_szStatus = FormatCheckedKey(L"4044", "s", L"Copying %s", strSour);
    if (m_pProgress)
        m_pProgress->SetStatusText(m_szStatus.c_str());

    IPlatVolFiles* pFiles = PlatGetVolFiles();
    CFileCopier copier;
    DWORD dwThere = 0;
    const bool bReplace = pFiles->GetAttributes(strDes, &dwThere);
    if (bReplace && (dwThere & PLAT_ATTR_DIRECTORY)) {
        GetObjectLog()->Write("CopyFile, %ls, %lu", strDes.c_str(), static_cast<unsigned long>(PLAT_ERR_ALREADY_EXISTS));
        LogCode("dwError == ERROR_ALREADY_EXISTS || dwError == ERROR_FILE_EXISTS", PEZX_COPY_FAILED, ZX_LOC);
        return PEZX_COPY_FAILED;
    }
    // A file already there keeps its bytes until the new ones are complete;
    // they are written under a name nothing else holds.
    std::wstring strTarget = strDes;
    if (bReplace) {
        DWORD dwTaken = 0;
        strTarget = strDes + kReplacementEnding;
        for (int i = 1; pFiles->GetAttributes(strTarget, &dwTaken); ++i) {
            if (i > 99) {
                LogCode("a free name for the replacement", PEZX_COPY_FAILED, ZX_LOC);
                return PEZX_COPY_FAILED;
            }
            strTarget = strDes + kReplacementEnding + std::to_wstring(i);
        }
    }
    if (!copier.StartCopyFile(strSour, strTarget)) {
        const DWORD dwError = PlatGetLastError();
        DWORD dwSource = 0;
        // A source file that went away meanwhile is passed over.
        if (!pFiles->GetAttributes(strSour, &dwSource))
            return PEZX_OK;
        GetObjectLog()->Write("CopyFile, %ls, %lu", strTarget.c_str(), static_cast<unsigned long>(dwError));
        LogCode("dwError == ERROR_ALREADY_EXISTS || dwError == ERROR_FILE_EXISTS", PEZX_COPY_FAILED, ZX_LOC);
        return PEZX_COPY_FAILED;
    }
    if (!bReplace) {
        m_made.push_back({strDes, false});
        return PEZX_OK;
    }
    // A read-only file of an earlier copy is replaced as well; it keeps its
    // attribute if it stays.
    const bool bReadOnly = (dwThere & PLAT_ATTR_READONLY) != 0;
    if (bReadOnly)
        pFiles->SetAttributes(strDes, (dwThere & ~PLAT_ATTR_READONLY) ? (dwThere & ~PLAT_ATTR_READONLY) : PLAT_ATTR_NORMAL);
    if (!pFiles->RenameOver(strTarget, strDes)) {
        const DWORD dwError = PlatGetLastError();
        if (bReadOnly)
            pFiles->SetAttributes(strDes, dwThere);
        pFiles->DeleteFile(strTarget);
        GetObjectLog()->Write("CopyFile, %ls, %lu", strDes.c_str(), static_cast<unsigned long>(dwError));
        LogCode("RenameOver(strTarget, strDes)", PEZX_COPY_FAILED, ZX_LOC);
        return PEZX_COPY_FAILED;
    }
    return PEZX_OK;
}

void CPeZxExecute::ReportCopied()
{
    if (!m_pProgress || PlatGetTickCount64() - m_nReferenceTick <= kQuietMilliseconds)
        return;
    // Files that grew since they were measured, or a tree of empty files,
    // never take the bar past the end.
    uint64_t nPercent = 100;
    if (m_nTotalSize != 0 && m_nCopiedSize < m_nTotalSize)
        nPercent = 30 + m_nCopiedSize * 70 / m_nTotalSize;
    m_pProgress->SetPercent(static_cast<int>(nPercent));
}

void CPeZxExecute::DeleteDesPath()
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
        const bool bGone = it->bFolder ? pFiles->RemoveFolder(it->strPath) : pFiles->DeleteFile(it->strPath);
        if (!bGone)
            GetObjectLog()->Write("DeleteFile, %ls, %lu", it->strPath.c_str(),
                                  static_cast<unsigned long>(PlatGetLastError()));
    }
    m_made.clear();
}

unsigned CPeZxExecute::Copy(const std::wstring& SourPath, const std::wstring& DesPath, IProgress* pProgress)
{
    m_pProgress = pProgress;
    m_nCopiedSize = 0;
    m_bCancel = 0;
    m_szStatus.clear();
    m_made.clear();
    if (m_pProgress)
        m_pProgress->SetPercent(1);

    const std::wstring strSour = StripTrailing(SourPath);
    const std::wstring strDes = StripTrailing(DesPath);
    unsigned nCode = PEZX_OK;
    if (!m_bMeasured) {
        m_nTotalSize = 0;
        nCode = TraverseSourPathAndCopy(strSour, std::wstring(), false);
        if (nCode != PEZX_OK)
            LogCode("TraverseSourPathAndCopy(SourPath, NULL, FALSE)", nCode, ZX_LOC);
    }
    // A measurement serves the one copy that follows it.
    m_bMeasured = 0;
    if (nCode == PEZX_OK) {
        if (m_pProgress) {
            m_pProgress->SetPercent(20);
            m_pProgress->SetPercent(21);
        }
        DWORD dwThere = 0;
        if (strDes.empty() || IsAtOrBelow(strDes, strSour)) {
            // A copy into its own source would copy itself without end.
            nCode = PEZX_DEST_FAILED;
            LogCode("!IsAtOrBelow(DesPath, SourPath)", nCode, ZX_LOC);
        } else if (IsPathExist(strDes, &dwThere)) {
            if (!(dwThere & PLAT_ATTR_DIRECTORY) || (dwThere & PLAT_ATTR_REPARSE_POINT)) {
                nCode = PEZX_DEST_FAILED;
                LogCode("IsPathExist(DesPath) is a folder", nCode, ZX_LOC);
            }
        } else if (PlatGetVolFiles()->CreateFolder(strDes)) {
            m_made.push_back({strDes, true});
        } else {
            nCode = PEZX_DEST_FAILED;
            LogCode("CreateDirectory(DesPath, NULL)", nCode, ZX_LOC);
        }
    }
    if (nCode == PEZX_OK) {
        if (m_pProgress)
            m_pProgress->SetPercent(30);
        m_bCopying = 1;
        nCode = TraverseSourPathAndCopy(strSour, strDes, true);
        if (nCode != PEZX_OK)
            LogCode("TraverseSourPathAndCopy(SourPath, DesPath, TRUE)", nCode, ZX_LOC);
    }
    if (m_bCancel.load())
        nCode = PEZX_STOPPED;
    if (nCode != PEZX_OK) {
        if (m_pProgress)
            m_pProgress->SetStatusText(GetObjectLang()->GetString(L"1423").c_str());
        DeleteDesPath();
    }
    m_made.clear();
    if (m_pProgress) {
        m_pProgress->SetPercent(100);
        m_pProgress->Finish();
    }
    return nCode;
}

unsigned CPeZxExecute::Measure(const std::wstring& SourPath, uint64_t* pTotal)
{
    // A stop asked of an earlier copy does not cut this measurement short.
    m_bCancel = 0;
    m_nTotalSize = 0;
    const unsigned nCode = TraverseSourPathAndCopy(StripTrailing(SourPath), std::wstring(), false);
    if (nCode != PEZX_OK) {
        LogCode("TraverseSourPathAndCopy(SourPath, NULL, FALSE)", nCode, ZX_LOC);
        return nCode;
    }
    if (pTotal)
        *pTotal = m_nTotalSize;
    m_bMeasured = 1;
    return PEZX_OK;
}

void CPeZxExecute::Release()
{
    delete this;
}

void CPeZxExecute::SetCancel(int nValue)
{
    m_bCancel = nValue;
}

int CPeZxExecute::IsCopying()
{
    return m_bCopying.load();
}
