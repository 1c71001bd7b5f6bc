/*
 * Copies a single file block by block, or the contents of a folder recursively. CopyDirectory
 * lists a folder, creates each subfolder in the target, calls itself for it and hands files to
 * StartCopyFile; the first failure ends the whole copy, and files finished before it stay.
 * CCopyJob holds both handles of one file copy and removes an unfinished target on the way out. A
 * failure returns 0 with its cause in the last error, which is why that value is saved and set
 * again around log calls.
 */
#include "engine/winsvc/filecopier.h"

#include <cwctype>
#include <memory>
#include <vector>

#include "engine/report/logfile.h"
#include "platform/sysinfo.h"
#include "platform/volfiles.h"

namespace {

constexpr DWORD kSystemFolderAttributes = PLAT_ATTR_DIRECTORY | PLAT_ATTR_SYSTEM | PLAT_ATTR_HIDDEN;

// Both strings must end together, so that a mere prefix does not match.
bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    }
    return i == a.size() && !b[i];
}

bool PathTooLong(const std::wstring& strPath)
{
    if (strPath.size() <= PLAT_MAX_LONG_PATH)
        return false;
    GetObjectLog()->Write("%s: The path is longer than %u characters: %.200ls...", ZX_LOC,
                          static_cast<unsigned>(PLAT_MAX_LONG_PATH), strPath.c_str());
    // Set after the log call, so that logging cannot replace it.
    PlatSetLastError(PLAT_ERR_FILENAME_EXCED_RANGE);
    return true;
}

// Closes both files; on failure deletes what was written of the target.
class CCopyJob {
public:
    CCopyJob(IPlatVolFiles* pFiles, const std::wstring& strTarget) : m_pFiles(pFiles), m_strTarget(strTarget) {}
    ~CCopyJob() { End(false); }
    // Closes both files; without bKeep the target is deleted. The caller's
    // last error survives.
    void End(bool bKeep)
    {
        // The handles are closed before the delete and then cleared, so a second call, such as the
        // destructor's after End(true), deletes nothing. A target that could not be opened is not
        // deleted either.
        const DWORD dwError = PlatGetLastError();
        const bool bDelete = m_hTarget && !bKeep;
        m_pFiles->Close(m_hSource);
        m_pFiles->Close(m_hTarget);
        m_hSource = m_hTarget = nullptr;
        if (bDelete)
            m_pFiles->DeleteFile(m_strTarget);
        PlatSetLastError(dwError);
    }
    IPlatVolFiles* m_pFiles;
    std::wstring m_strTarget;
    PlatVolFile m_hSource = nullptr;
    PlatVolFile m_hTarget = nullptr;
};

} // namespace

int CFileCopier::StartCopyFile(const std::wstring& strSource, const std::wstring& strTarget)
{
    if (PathTooLong(strSource) || PathTooLong(strTarget))
        return 0;
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    CCopyJob job(pFiles, strTarget);
    job.m_hSource = pFiles->OpenRead(strSource);
    if (!job.m_hSource) {
        const DWORD dwError = PlatGetLastError();
        GetObjectLog()->Write("%s: Failed to open %ls (error %lu).", ZX_LOC, strSource.c_str(), static_cast<unsigned long>(dwError));
        PlatSetLastError(dwError);
        return 0;
    }
    uint64_t nSize = 0;
    // An unknown size becomes 0, which turns off the check for a short copy below.
    if (!pFiles->GetSize(job.m_hSource, &nSize))
        nSize = 0;
    job.m_hTarget = pFiles->OpenWrite(strTarget);
    if (!job.m_hTarget) {
        const DWORD dwError = PlatGetLastError();
        GetObjectLog()->Write("%s: Failed to create %ls (error %lu).", ZX_LOC, strTarget.c_str(), static_cast<unsigned long>(dwError));
        PlatSetLastError(dwError);
        return 0;
    }

    std::unique_ptr<uint8_t[]> pBuf(new uint8_t[kBlockBytes]);
    uint64_t nCopied = 0;
    DWORD dwError = 0;
    // A failed read or write gets one more attempt from where it stopped;
    // a full disk gets none.
    bool bRetried = false;
    for (;;) {
        DWORD nRead = 0;
        if (!pFiles->ReadAt(job.m_hSource, nCopied, pBuf.get(), kBlockBytes, &nRead)) {
            dwError = PlatGetLastError();
            if (bRetried)
                break;
            // nCopied moves only after a whole block is written, so the retry reads the same block
            // again. The flag is not reset: one retry serves the whole file.
            bRetried = true;
            continue;
        }
        if (nRead == 0) {
            // Clears the error left by an attempt whose retry then succeeded.
            dwError = 0;
            break;
        }
        DWORD nWritten = 0;
        // A short write counts as failed even when the call itself reports success.
        if (!pFiles->WriteAt(job.m_hTarget, nCopied, pBuf.get(), nRead, &nWritten) || nWritten != nRead) {
            dwError = PlatGetLastError();
            if (!dwError)
                dwError = PLAT_ERR_WRITE_FAULT;
            if (dwError == PLAT_ERR_DISK_FULL || bRetried)
                break;
            bRetried = true;
            continue;
        }
        nCopied += nRead;
    }
    // Flushed before success is reported, so that a write error that shows only now still fails
    // the copy.
    if (!dwError && !pFiles->Flush(job.m_hTarget))
        dwError = PlatGetLastError() ? PlatGetLastError() : PLAT_ERR_WRITE_FAULT;
    // The source ended early: 1000 bytes copied of a size of 4096 is a read fault, not a finished
    // file.
    if (!dwError && nCopied < nSize)
        dwError = PLAT_ERR_READ_FAULT;
    if (dwError) {
        GetObjectLog()->Write("%s: Copying %ls to %ls failed after %llu of %llu bytes (error %lu); the partial target is deleted.",
                              ZX_LOC, strSource.c_str(), strTarget.c_str(), static_cast<unsigned long long>(nCopied),
                              static_cast<unsigned long long>(nSize), static_cast<unsigned long>(dwError));
        PlatSetLastError(dwError);
        job.End(false);
        return 0;
    }
    // From here on the target is kept. The attributes are set after its handle is closed, and a
    // failure there does not fail the copy.
    job.End(true);
    DWORD dwAttributes = 0;
    if (pFiles->GetAttributes(strSource, &dwAttributes))
        pFiles->SetAttributes(strTarget, dwAttributes & ~(PLAT_ATTR_DIRECTORY | PLAT_ATTR_REPARSE_POINT));
    return 1;
}

// Creates only the folders below strTarget; the caller provides strTarget itself, as the recursion
// does before each call.
int CFileCopier::CopyDirectory(const std::wstring& strSource, const std::wstring& strTarget)
{
    if (PathTooLong(strSource) || PathTooLong(strTarget))
        return 0;
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    std::vector<PlatDirEntry> vecEntries;
    if (!pFiles->List(strSource, &vecEntries)) {
        const DWORD dwError = PlatGetLastError();
        GetObjectLog()->Write("%s: Call FindFirstFile failed.", ZX_LOC);
        PlatSetLastError(dwError);
        return 0;
    }
    for (const PlatDirEntry& entry : vecEntries) {
        const std::wstring strFrom = PlatJoinPath(strSource, entry.strName);
        const std::wstring strTo = PlatJoinPath(strTarget, entry.strName);
        // Tested before the directory bit, which a junction carries too: following one that points
        // to a parent folder would recurse without end.
        if (entry.dwAttributes & PLAT_ATTR_REPARSE_POINT) {
            GetObjectLog()->Write("%s: %ls is a link or junction and is not followed.", ZX_LOC, strFrom.c_str());
            continue;
        }
        if (entry.dwAttributes & PLAT_ATTR_DIRECTORY) {
            // Skipped only with exactly these three attributes; a folder of this name with any
            // other set is copied.
            if (EqualsNoCase(entry.strName, L"System Volume Information") &&
                entry.dwAttributes == kSystemFolderAttributes)
                continue;
            if (!pFiles->CreateFolder(strTo)) {
                const DWORD dwError = PlatGetLastError();
                DWORD dwExisting = 0;
                // A folder that already exists is used and its contents are merged; a file of that
                // name is a failure.
                if (dwError != PLAT_ERR_ALREADY_EXISTS || !pFiles->GetAttributes(strTo, &dwExisting) ||
                    !(dwExisting & PLAT_ATTR_DIRECTORY)) {
                    GetObjectLog()->Write("%s: Failed to create the folder %ls (error %lu).", ZX_LOC, strTo.c_str(),
                                          static_cast<unsigned long>(dwError));
                    PlatSetLastError(dwError);
                    return 0;
                }
            }
            if (!CopyDirectory(strFrom, strTo))
                return 0;
            continue;
        }
        if (!StartCopyFile(strFrom, strTo))
            return 0;
    }
    return 1;
}
