#include "baselib/filectl.h"

#include <cerrno>
#include <deque>

#include "engine/winsvc/filecopier.h"
#include "platform/device.h"
#include "platform/plainfile.h"
#include "platform/volfiles.h"

namespace NQBASE_STATIC {

namespace {

bool IsPathSeparator(wchar_t ch)
{
    return ch == L'\\' || ch == L'/';
}

// Creates the folders on a file's path, the outermost first. The first part
// (a drive, a share, or the root) is never created.
void CreateFoldersOnPath(const std::wstring& strPath)
{
    std::vector<std::wstring> prefixes;
    std::wstring str = strPath;
    for (;;) {
        size_t nAt = str.find_last_of(L"\\/");
        if (nAt == std::wstring::npos)
            break;
        str.resize(nAt);
        prefixes.push_back(str);
    }
    if (prefixes.size() < 2)
        return;
    prefixes.pop_back();
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it)
        if (!it->empty() && !PlatPathExists(*it))
            PlatCreateFolder(*it);
}

// A path without its trailing separators (a lone root keeps its own).
std::wstring TrimSeparators(const std::wstring& strPath)
{
    std::wstring str = strPath;
    while (str.size() > 1 && IsPathSeparator(str.back()))
        str.pop_back();
    return str;
}

// "X:", "X:\" or a separator alone: a whole drive, never a tree to delete.
bool IsDriveOrRoot(const std::wstring& strPath)
{
    if (strPath.size() == 1 && IsPathSeparator(strPath[0]))
        return true;
    return strPath.size() == 2 && strPath[1] == L':';
}

bool IsFolderEntry(const std::wstring& strEntry)
{
    return !strEntry.empty() && strEntry.back() == L'\\';
}

struct TreeEntry {
    std::wstring strRelative;  // "\a", "\s\" for a folder
    DWORD dwAttributes = 0;
};

// The tree below strRoot breadth-first; links are listed, never entered.
// A root that is itself a link is an empty tree.
void WalkTree(const std::wstring& strRoot, std::vector<TreeEntry>* pTree)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    DWORD dwRoot = 0;
    if (!pFiles->GetAttributes(strRoot, &dwRoot) || (dwRoot & PLAT_ATTR_REPARSE_POINT) ||
        !(dwRoot & PLAT_ATTR_DIRECTORY))
        return;
    std::deque<std::wstring> queue {L"\\"};
    while (!queue.empty()) {
        const std::wstring strFolder = queue.front();
        queue.pop_front();
        std::vector<PlatDirEntry> listing;
        if (!pFiles->List(strFolder.size() > 1 ? strRoot + strFolder.substr(0, strFolder.size() - 1) : strRoot,
                          &listing))
            continue;
        for (const PlatDirEntry& entry : listing) {
            TreeEntry item;
            item.dwAttributes = entry.dwAttributes;
            item.strRelative = strFolder + entry.strName;
            if (entry.dwAttributes & PLAT_ATTR_DIRECTORY) {
                item.strRelative += L'\\';
                if (!(entry.dwAttributes & PLAT_ATTR_REPARSE_POINT))
                    queue.push_back(item.strRelative);
            }
            pTree->push_back(std::move(item));
        }
    }
}

// The seam's full path of an entry: the root, then the entry without its
// trailing backslash.
std::wstring EntryPath(const std::wstring& strRoot, const std::wstring& strRelative)
{
    return strRoot + (IsFolderEntry(strRelative) ? strRelative.substr(0, strRelative.size() - 1) : strRelative);
}

// Attributes with one bit set or cleared; "normal" stands only alone.
DWORD WithAttribute(DWORD dw, DWORD dwBit, bool bSet)
{
    dw = (bSet ? (dw | dwBit) : (dw & ~dwBit)) & ~PLAT_ATTR_NORMAL;
    return dw ? dw : PLAT_ATTR_NORMAL;
}

DWORD SeamError(DWORD dwFallback)
{
    DWORD dw = PlatGetLastError();
    return dw ? dw : dwFallback;
}

}  // namespace

bool FileControl::Fail(DWORD nError)
{
    m_nLastError = nError;
    return false;
}

bool FileControl::Open(const std::wstring& strPath, bool bExisting, bool bReadOnly)
{
    Close();
    if (strPath.empty())
        return Fail(ERROR_INVALID_PARAMETER);
    if (bReadOnly) {
        m_pFile = PlatFileOpen(strPath, "rb");
    } else {
        m_pFile = PlatFileOpen(strPath, "r+b");
        if (!m_pFile && !bExisting && !PlatPathExists(strPath)) {
            CreateFoldersOnPath(strPath);
            m_pFile = PlatFileOpen(strPath, "w+b");
        }
    }
    if (!m_pFile)
        return Fail(PlatPathExists(strPath) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return true;
}

void FileControl::Close()
{
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
}

bool FileControl::Seek(int64_t nOffset, int nOrigin)
{
#ifdef _WIN32
    int nResult = _fseeki64(m_pFile, nOffset, nOrigin);
#else
    int nResult = fseeko(m_pFile, static_cast<off_t>(nOffset), nOrigin);
#endif
    return nResult == 0 || Fail(ERROR_NEGATIVE_SEEK);
}

bool FileControl::Read(void* pBuffer, uint32_t nBytes, int64_t nOffset, bool bFromEnd)
{
    if (!m_pFile)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pBuffer || nBytes == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!Seek(nOffset, bFromEnd ? SEEK_END : SEEK_SET))
        return false;
    std::fread(pBuffer, 1, nBytes, m_pFile);
    if (std::ferror(m_pFile)) {
        std::clearerr(m_pFile);
        return Fail(ERROR_READ_FAULT);
    }
    return true;
}

bool FileControl::Write(const void* pBuffer, uint32_t nBytes, bool bAppend, int64_t nOffset, bool bFromEnd)
{
    if (!m_pFile)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pBuffer || nBytes == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!(bAppend ? Seek(0, SEEK_END) : Seek(nOffset, bFromEnd ? SEEK_END : SEEK_SET)))
        return false;
    if (std::fwrite(pBuffer, 1, nBytes, m_pFile) != nBytes) {
        std::clearerr(m_pFile);
        return Fail(ERROR_WRITE_FAULT);
    }
    return true;
}

bool FileControl::GetSize(int64_t* pSize)
{
    if (!m_pFile)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pSize)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!Seek(0, SEEK_END))
        return false;
#ifdef _WIN32
    *pSize = _ftelli64(m_pFile);
#else
    *pSize = ftello(m_pFile);
#endif
    return *pSize >= 0 || Fail(ERROR_INVALID_HANDLE);
}

bool FileControl::Flush()
{
    if (!m_pFile)
        return Fail(ERROR_INVALID_HANDLE);
    return std::fflush(m_pFile) == 0 || Fail(ERROR_WRITE_FAULT);
}

bool FileControl::FindFiles(const std::wstring& strFolder, std::vector<std::wstring>* pFiles,
                            std::vector<std::wstring>* pEntries)
{
    if (strFolder.empty())
        return Fail(ERROR_INVALID_PARAMETER);
    const std::wstring strRoot = TrimSeparators(strFolder);
    std::vector<TreeEntry> tree;
    WalkTree(strRoot, &tree);
    pFiles->clear();
    pEntries->clear();
    for (const TreeEntry& entry : tree) {
        if (!IsFolderEntry(entry.strRelative))
            pFiles->push_back(strRoot + entry.strRelative);
        pEntries->push_back(entry.strRelative);
    }
    return true;
}

bool FileControl::ListSubFolders(const std::wstring& strFolder, std::vector<std::wstring>* pFolders)
{
    if (strFolder.empty())
        return Fail(ERROR_INVALID_PARAMETER);
    pFolders->clear();
    std::vector<PlatDirEntry> listing;
    if (!PlatGetVolFiles()->List(TrimSeparators(strFolder), &listing))
        return true;
    for (const PlatDirEntry& entry : listing)
        if (entry.dwAttributes & PLAT_ATTR_DIRECTORY)
            pFolders->push_back(L"\\" + entry.strName);
    return true;
}

bool FileControl::DeleteFolder(const std::wstring& strFolder)
{
    const std::wstring strRoot = TrimSeparators(strFolder);
    if (strRoot.empty() || IsDriveOrRoot(strRoot))
        return Fail(ERROR_INVALID_PARAMETER);
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    DWORD dwRoot = 0;
    if (!pFiles->GetAttributes(strRoot, &dwRoot))
        return true;
    // A link standing for the folder goes as itself; its target stays.
    if (dwRoot & PLAT_ATTR_REPARSE_POINT)
        return ((dwRoot & PLAT_ATTR_DIRECTORY) ? pFiles->RemoveFolder(strRoot) : pFiles->DeleteFile(strRoot)) ||
               Fail(SeamError(ERROR_ACCESS_DENIED));
    std::vector<TreeEntry> tree;
    WalkTree(strRoot, &tree);
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        const std::wstring strPath = EntryPath(strRoot, it->strRelative);
        bool bGone = IsFolderEntry(it->strRelative) ? pFiles->RemoveFolder(strPath) : pFiles->DeleteFile(strPath);
        if (!bGone && PlatGetLastError() != PLAT_ERR_FILE_NOT_FOUND)
            return Fail(SeamError(ERROR_ACCESS_DENIED));
    }
    if (!pFiles->RemoveFolder(strRoot) && PlatGetLastError() != PLAT_ERR_FILE_NOT_FOUND)
        return Fail(SeamError(ERROR_ACCESS_DENIED));
    return true;
}

bool FileControl::GrantAdministrators(const std::wstring& strPath)
{
    if (strPath.empty())
        return Fail(ERROR_INVALID_PARAMETER);
    return PlatGetVolFiles()->GrantAdministrators(TrimSeparators(strPath), nullptr) ||
           Fail(SeamError(ERROR_ACCESS_DENIED));
}

bool FileControl::DeleteFile(const std::wstring& strPath)
{
    if (strPath.empty())
        return Fail(ERROR_INVALID_PARAMETER);
    const std::wstring strFile = TrimSeparators(strPath);
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    std::vector<uint8_t> saved;
    const bool bGranted = pFiles->GrantAdministrators(strFile, &saved);
    if (pFiles->DeleteFile(strFile))
        return true;
    const DWORD dwError = SeamError(ERROR_ACCESS_DENIED);
    // A file that stays keeps the access it had.
    if (bGranted)
        pFiles->RestoreSecurity(strFile, saved);
    return Fail(dwError);
}

bool FileControl::CopyFolder(const std::wstring& strSource, const std::wstring& strDestination)
{
    const std::wstring strFrom = TrimSeparators(strSource);
    const std::wstring strTo = TrimSeparators(strDestination);
    if (strFrom.empty() || strTo.empty())
        return Fail(ERROR_INVALID_PARAMETER);
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    pFiles->CreateFolder(strTo);
    std::vector<TreeEntry> tree;
    WalkTree(strFrom, &tree);
    for (const TreeEntry& entry : tree) {
        if (!IsFolderEntry(entry.strRelative) || (entry.dwAttributes & PLAT_ATTR_REPARSE_POINT))
            continue;
        if (!pFiles->CreateFolder(EntryPath(strTo, entry.strRelative)) &&
            PlatGetLastError() != PLAT_ERR_ALREADY_EXISTS)
            return Fail(SeamError(ERROR_ACCESS_DENIED));
    }
    CFileCopier copier;
    for (const TreeEntry& entry : tree) {
        if (IsFolderEntry(entry.strRelative) || (entry.dwAttributes & PLAT_ATTR_REPARSE_POINT))
            continue;
        DWORD dwExisting = 0;
        if (pFiles->GetAttributes(strTo + entry.strRelative, &dwExisting))
            continue;
        if (!copier.StartCopyFile(strFrom + entry.strRelative, strTo + entry.strRelative))
            return Fail(SeamError(ERROR_WRITE_FAULT));
    }
    return true;
}

bool FileControl::SetReadOnly(const std::wstring& strPath, bool bSet)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    DWORD dw = 0;
    if (!pFiles->GetAttributes(strPath, &dw))
        return Fail(SeamError(ERROR_FILE_NOT_FOUND));
    return pFiles->SetAttributes(strPath, WithAttribute(dw, PLAT_ATTR_READONLY, bSet)) ||
           Fail(SeamError(ERROR_ACCESS_DENIED));
}

bool FileControl::SetHidden(const std::wstring& strPath, bool bSet)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    DWORD dw = 0;
    if (!pFiles->GetAttributes(strPath, &dw))
        return Fail(SeamError(ERROR_FILE_NOT_FOUND));
    return pFiles->SetAttributes(strPath, WithAttribute(dw, PLAT_ATTR_HIDDEN, bSet)) ||
           Fail(SeamError(ERROR_ACCESS_DENIED));
}

}  // namespace NQBASE_STATIC
