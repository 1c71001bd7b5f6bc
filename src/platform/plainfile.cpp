/*
 * Opens, lists, copies, moves, replaces and deletes files and folders on Windows and POSIX. Every
 * public function that takes a path first runs it through ImageLetterMapPath and works on the
 * result. Many that change data files call ImageCutPoint just before the step, and move, rename
 * and delete first ask ImageFileWriteCall whether they may go on; the log functions do neither.
 * Whole-file replacement writes a neighbouring file and renames it over the target, and a separate
 * cleanup removes neighbours left by processes that no longer run.
 */
#include "platform/plainfile.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include "platform/win.h"
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/image/imagestate.h"
#include "platform/image/imagesystem.h"
#include "platform/textconv.h"

namespace {

FILE* OpenStream(const std::wstring& strPath, const char* pszMode)
{
#ifdef _WIN32
    // Mode strings are plain ASCII, so widening them character by character is enough.
    std::wstring mode(pszMode, pszMode + std::char_traits<char>::length(pszMode));
    return _wfopen(strPath.c_str(), mode.c_str());
#else
    return std::fopen(PlatWideToNarrow(strPath).c_str(), pszMode);
#endif
}

#ifndef _WIN32
// A stream whose writes the cut harness counts: each time the buffer goes
// to the file is one write.
struct CountedStream {
    // Owned by this struct and closed in CountedClose.
    FILE* pInner;
    std::wstring strPath;
    // File offset reported with the next write; read, write and seek each keep it up to date.
    int64_t nPos;
};

ssize_t CountedRead(void* pCookie, char* pBuf, size_t n)
{
    auto* p = static_cast<CountedStream*>(pCookie);
    const size_t nGot = std::fread(pBuf, 1, n, p->pInner);
    p->nPos += static_cast<int64_t>(nGot);
    return std::ferror(p->pInner) ? -1 : static_cast<ssize_t>(nGot);
}

ssize_t CountedWrite(void* pCookie, const char* pBuf, size_t n)
{
    auto* p = static_cast<CountedStream*>(pCookie);
    // Called before any byte is written, with the offset and length of the write about to happen.
    ImageCutPoint("file", p->strPath, p->nPos, n);
    const size_t nPut = std::fwrite(pBuf, 1, n, p->pInner);
    p->nPos += static_cast<int64_t>(nPut);
    // The inner stream has a buffer of its own. Without this flush several counted writes could
    // reach the file as one, and the count would no longer match.
    const bool bFlushed = std::fflush(p->pInner) == 0;
    return nPut == 0 || !bFlushed ? -1 : static_cast<ssize_t>(nPut);
}

int CountedSeek(void* pCookie, off64_t* pPos, int nWhence)
{
    auto* p = static_cast<CountedStream*>(pCookie);
    if (::fseeko(p->pInner, static_cast<off_t>(*pPos), nWhence) != 0)
        return -1;
    *pPos = ::ftello(p->pInner);
    // The offset comes in relative to nWhence and goes back absolute: seeking 0 from the end of a
    // 500-byte file sets both *pPos and nPos to 500.
    p->nPos = *pPos;
    return 0;
}

// Closing the outer stream flushes its buffer through CountedWrite before it gets here, so the
// struct must live until this point and is freed only now.
int CountedClose(void* pCookie)
{
    auto* p = static_cast<CountedStream*>(pCookie);
    const int n = std::fclose(p->pInner);
    delete p;
    return n;
}
#endif

}  // namespace

FILE* PlatFileOpen(const std::wstring& strPathIn, const char* pszMode)
{
    const std::wstring strPath = ImageLetterMapPath(strPathIn);
#ifndef _WIN32
    const std::string strMode = pszMode;
    // Only streams that can write are wrapped. "rb" falls through to the plain open; "r+b" is
    // wrapped but passes no "open" point, since it neither creates nor empties the file.
    if (ImageCutHarnessOn() && strMode.find_first_of("wa+") != std::string::npos) {
        // "w" empties or makes the file, "a" may make it.
        if (strMode.find_first_of("wa") != std::string::npos)
            ImageCutPoint("open", strPath, 0, 0);
        FILE* pInner = OpenStream(strPath, pszMode);
        if (!pInner)
            return nullptr;
        auto* pCookie = new CountedStream {pInner, strPath, static_cast<int64_t>(::ftello(pInner))};
        FILE* pOuter = ::fopencookie(pCookie, pszMode, {CountedRead, CountedWrite, CountedSeek, CountedClose});
        // On success the outer stream owns the cookie and the inner stream, and closing it
        // releases both. On failure nobody else would, so they are released here.
        if (!pOuter) {
            std::fclose(pInner);
            delete pCookie;
        }
        return pOuter;
    }
#endif
    return OpenStream(strPath, pszMode);
}

FILE* PlatLogFileOpen(const std::wstring& strPath, const char* pszMode)
{
    return OpenStream(ImageLetterMapPath(strPath), pszMode);
}

// Creates a file that must not exist yet and opens it for reading and writing. *pbTaken separates
// a name already in use from every other failure, and is false on success.
FILE* PlatLogFileCreateNew(const std::wstring& strPath, bool* pbTaken)
{
    *pbTaken = false;
    const std::wstring strMapped = ImageLetterMapPath(strPath);
#ifdef _WIN32
    // CREATE_NEW tests and creates in one step, so of two processes trying the same name only one
    // gets the file.
    HANDLE h = ::CreateFileW(strMapped.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD dwError = ::GetLastError();
        *pbTaken = dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    // Ownership moves from the handle to the descriptor and then to the stream. Each failure below
    // closes just the latest owner, because closing that closes what lies under it.
    const int nFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (nFd < 0) {
        ::CloseHandle(h);
        return nullptr;
    }
    FILE* pFile = ::_fdopen(nFd, "w+b");
    if (!pFile)
        ::_close(nFd);
    return pFile;
#else
    // O_EXCL gives the same one-step test and create as CREATE_NEW on Windows.
    const int nFd = ::open(PlatWideToNarrow(strMapped).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (nFd < 0) {
        *pbTaken = errno == EEXIST;
        return nullptr;
    }
    FILE* pFile = ::fdopen(nFd, "w+b");
    if (!pFile)
        ::close(nFd);
    return pFile;
#endif
}

int PlatLogFileExists(const std::wstring& strPath)
{
    const std::wstring strMapped = ImageLetterMapPath(strPath);
#ifdef _WIN32
    return ::GetFileAttributesW(strMapped.c_str()) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
#else
    return ::access(PlatWideToNarrow(strMapped).c_str(), F_OK) == 0 ? 1 : 0;
#endif
}

// Overwrites the file in place from offset 0, creating it if needed, and cuts the old tail only
// afterwards. The file is not emptied first. Returns 1 only when all bytes were written and the
// length is right.
int PlatRewriteLogCompanion(const std::wstring& strPath, const std::string& strBytes)
{
    const std::wstring strMapped = ImageLetterMapPath(strPath);
#ifdef _WIN32
    HANDLE h = ::CreateFileW(strMapped.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    DWORD dwDone = 0;
    // After the write the file pointer stands right behind the new bytes, so SetEndOfFile cuts
    // there: 10 bytes written over 25 leave a 10-byte file.
    const bool bOk = ::WriteFile(h, strBytes.data(), static_cast<DWORD>(strBytes.size()), &dwDone, nullptr) &&
                     dwDone == strBytes.size() && ::SetEndOfFile(h);
    ::CloseHandle(h);
    return bOk ? 1 : 0;
#else
    const int nFd = ::open(PlatWideToNarrow(strMapped).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (nFd < 0)
        return 0;
    const auto nSize = static_cast<off_t>(strBytes.size());
    bool bOk = ::pwrite(nFd, strBytes.data(), strBytes.size(), 0) == static_cast<ssize_t>(strBytes.size());
    // Only a longer file is cut: the usual rewrite is as long or longer.
    struct stat st {};
    if (bOk && ::fstat(nFd, &st) == 0 && st.st_size > nSize)
        bOk = ::ftruncate(nFd, nSize) == 0;
    // The close stands first in the condition so that the descriptor is released even when the
    // write failed.
    return ::close(nFd) == 0 && bOk ? 1 : 0;
#endif
}

// Passes each name except "." and ".." to pfnName until it returns false. Stopping early still
// gives 1; 0 means that the folder could not be opened. The name pointer is good only during the
// call.
int PlatListLogFolder(const std::wstring& strFolder, bool (*pfnName)(const wchar_t*, size_t, void*), void* pContext)
{
    // The names alone, straight from the system's listing, none kept: a
    // folder may hold thousands of old logs, and a thread beside the start
    // lists it (each name a heap block would contend with the start's own
    // memory).
    const std::wstring strPath = ImageLetterMapPath(strFolder);
#ifdef _WIN32
    WIN32_FIND_DATAW data;
    // The basic level leaves out the short 8.3 names and the large fetch asks for bigger batches,
    // which both speed up a long listing.
    HANDLE h = ::FindFirstFileExW((strPath + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0 &&
            !pfnName(data.cFileName, std::wcslen(data.cFileName), pContext))
            break;
    } while (::FindNextFileW(h, &data));
    ::FindClose(h);
#else
    DIR* pDir = ::opendir(PlatWideToNarrow(strPath).c_str());
    if (!pDir)
        return 0;
    // A Linux file name has at most 255 bytes, so an ASCII name fits and needs no heap block.
    wchar_t szWide[256];
    while (const dirent* pEntry = ::readdir(pDir)) {
        const char* pszName = pEntry->d_name;
        if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0)
            continue;
        size_t n = 0;
        bool bAscii = true;
        // For "a.log" the loop stops at the terminator with n at 5. A byte of 0x80 or above clears
        // bAscii, and the whole name is then converted by PlatNarrowToWide instead.
        for (; pszName[n] && bAscii && n < sizeof(szWide) / sizeof(szWide[0]); ++n) {
            bAscii = static_cast<unsigned char>(pszName[n]) < 0x80;
            szWide[n] = static_cast<wchar_t>(pszName[n]);
        }
        bool bMore;
        if (bAscii && !pszName[n]) {
            // szWide is not zero-terminated, so the callback has to go by the length n.
            bMore = pfnName(szWide, n, pContext);
        } else {
            const std::wstring strWide = PlatNarrowToWide(pszName);
            bMore = pfnName(strWide.c_str(), strWide.size(), pContext);
        }
        if (!bMore)
            break;
    }
    ::closedir(pDir);
#endif
    return 1;
}

// A file that is already missing counts as deleted; any other failure gives 0.
int PlatDeleteLogFile(const std::wstring& strPath)
{
    const std::wstring strMapped = ImageLetterMapPath(strPath);
#ifdef _WIN32
    return ::DeleteFileW(strMapped.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
#else
    return ::unlink(PlatWideToNarrow(strMapped).c_str()) == 0 || errno == ENOENT ? 1 : 0;
#endif
}

void PlatSetThreadBackground()
{
    // Lowered, never idle-only: whoever waits for the thread to stop (at
    // exit) must not wait behind a busy machine.
#ifdef _WIN32
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
    // Linux applies a thread's own number to that thread alone.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
#endif
}

int PlatPathExists(const std::wstring& strPathIn)
{
    const std::wstring strPath = ImageLetterMapPath(strPathIn);
    std::error_code ec;
    // With ec passed, a failed lookup does not throw and counts as not existing.
    return std::filesystem::exists(std::filesystem::path(strPath), ec) ? 1 : 0;
}

// Makes one level only, so the parent must exist. Success is judged by whether a folder stands
// there afterwards, so an existing folder gives 1, while a plain file of that name gives 0.
int PlatCreateFolder(const std::wstring& strPathIn)
{
    const std::wstring strPath = ImageLetterMapPath(strPathIn);
    std::error_code ec;
    std::filesystem::path p(strPath);
    if (!std::filesystem::is_directory(p, ec))
        ImageCutPoint("mkdir", strPath, 0, 0);
    std::filesystem::create_directory(p, ec);
    return std::filesystem::is_directory(p, ec) ? 1 : 0;
}

// Succeeds only with a folder newly made by this call, unlike PlatCreateFolder, which accepts an
// existing one.
int PlatCreatePrivateFolder(const std::wstring& strPathIn)
{
    const std::wstring strPath = ImageLetterMapPath(strPathIn);
    std::error_code ec;
    std::filesystem::path p(strPath);
    ImageCutPoint("mkdir", strPath, 0, 0);
    // Whatever stood there before could be open to anyone: it goes, or the call fails.
    std::filesystem::remove(p, ec);
    // remove takes away a file, a link or an empty folder, so a folder with contents survives it
    // and fails the call here. symlink_status looks at a link itself, so one whose target is
    // missing still counts.
    if (std::filesystem::exists(std::filesystem::symlink_status(p, ec)))
        return 0;
#ifdef _WIN32
    PSECURITY_DESCRIPTOR pSd = nullptr;
    // Full access for Administrators and SYSTEM, inherited by everything inside; the P keeps the
    // parent's entries out. It is handed to CreateDirectoryW, so it applies from the moment the
    // folder exists.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1,
                                                              &pSd, nullptr))
        return 0;
    SECURITY_ATTRIBUTES sa = {sizeof(sa), pSd, FALSE};
    const BOOL bOk = CreateDirectoryW(strPath.c_str(), &sa);
    LocalFree(pSd);
    return bOk ? 1 : 0;
#else
    // False also when a folder of that name appeared since the check above; that one is not taken
    // over.
    if (!std::filesystem::create_directory(p, ec))
        return 0;
    std::filesystem::permissions(p, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    return ec ? 0 : 1;
#endif
}

#ifdef _WIN32
namespace {

// The owner of a folder may be the administrators, the system, or the
// account this program runs as (an elevated one is an administrator).
bool IsTrustedOwner(PSID pOwner)
{
    if (!pOwner || !IsValidSid(pOwner))
        return false;
    if (IsWellKnownSid(pOwner, WinBuiltinAdministratorsSid) || IsWellKnownSid(pOwner, WinLocalSystemSid))
        return true;
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
        return false;
    DWORD cb = 0;
    GetTokenInformation(hToken, TokenUser, nullptr, 0, &cb);
    // At least one byte, so that data() is usable even when the size query gave 0.
    std::vector<uint8_t> buffer(cb ? cb : 1);
    bool bSame = false;
    // The user's SID lies inside buffer, so the comparison must be done while the buffer exists.
    if (cb && GetTokenInformation(hToken, TokenUser, buffer.data(), cb, &cb))
        bSame = EqualSid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, pOwner) != FALSE;
    CloseHandle(hToken);
    return bSame;
}

} // namespace
#endif

// Returns 1 when the folder is ready, 0 when a system call failed, and -1 when something stands
// there that cannot be accepted: no folder, a link, or a folder with the wrong owner.
int PlatPrepareSharedFolder(const std::wstring& strPathIn)
{
    const std::wstring strPath = ImageLetterMapPath(strPathIn);
#ifdef _WIN32
    PSECURITY_DESCRIPTOR pSd = nullptr;
    // Like the private folder's list, with read and execute for the Users group added.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;GRGX;;;BU)", SDDL_REVISION_1, &pSd, nullptr))
        return 0;
    int nResult = 1;
    DWORD dwAttributes = GetFileAttributesW(strPath.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
        ImageCutPoint("mkdir", strPath, 0, 0);
        SECURITY_ATTRIBUTES sa = {sizeof(sa), pSd, FALSE};
        if (CreateDirectoryW(strPath.c_str(), &sa)) {
            LocalFree(pSd);
            return 1;
        }
        // Someone made it meanwhile: judged below like any existing folder.
        dwAttributes = GetFileAttributesW(strPath.c_str());
        if (dwAttributes == INVALID_FILE_ATTRIBUTES)
            nResult = 0;
    }
    // nResult only ever leaves 1, so each later step runs just when all earlier ones passed. A
    // reparse point is refused because the folder really used could lie elsewhere.
    if (nResult == 1 && (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY) || (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)))
        nResult = -1;
    if (nResult == 1) {
        PSID pOwner = nullptr;
        PSECURITY_DESCRIPTOR pCurrent = nullptr;
        const DWORD dwErr = GetNamedSecurityInfoW(strPath.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                                  &pOwner, nullptr, nullptr, nullptr, &pCurrent);
        // pOwner points into pCurrent, which may therefore be freed only after this check.
        if (dwErr != ERROR_SUCCESS || !IsTrustedOwner(pOwner))
            nResult = -1;
        if (pCurrent)
            LocalFree(pCurrent);
    }
    if (nResult == 1) {
        PACL pDacl = nullptr;
        BOOL bPresent = FALSE;
        BOOL bDefaulted = FALSE;
        // An existing folder may carry other permissions, so its list is replaced by the one
        // above, and the protected flag stops inheritance from the parent. This comes after the
        // owner check, so a refused folder is left unchanged.
        if (!GetSecurityDescriptorDacl(pSd, &bPresent, &pDacl, &bDefaulted) || !bPresent ||
            SetNamedSecurityInfoW(const_cast<wchar_t*>(strPath.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  pDacl, nullptr) != ERROR_SUCCESS)
            nResult = 0;
    }
    LocalFree(pSd);
    return nResult;
#else
    const std::string strNarrow = PlatWideToNarrow(strPath);
    struct stat st {};
    // lstat describes a link itself and not its target, so a link to a folder fails the S_ISDIR
    // test below.
    if (::lstat(strNarrow.c_str(), &st) != 0) {
        ImageCutPoint("mkdir", strPath, 0, 0);
        if (::mkdir(strNarrow.c_str(), 0755) == 0)
            return 1;
        // mkdir may have failed because someone else made the folder meanwhile; if so, it is
        // judged like one that was there from the start.
        if (::lstat(strNarrow.c_str(), &st) != 0)
            return 0;
    }
    if (!S_ISDIR(st.st_mode))
        return -1;
    // Only the effective user or root is accepted as owner.
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return -1;
    return 1;
#endif
}

int PlatCopyFile(const std::wstring& strFromIn, const std::wstring& strToIn, bool bFailIfExists)
{
    const std::wstring strFrom = ImageLetterMapPath(strFromIn);
    const std::wstring strTo = ImageLetterMapPath(strToIn);
    std::error_code ec;
    // With the option none, copy_file reports an error when the target exists, which gives 0.
    const auto options = bFailIfExists ? std::filesystem::copy_options::none
                                       : std::filesystem::copy_options::overwrite_existing;
    ImageCutPoint("copy", strTo, 0, 0);
    return std::filesystem::copy_file(std::filesystem::path(strFrom), std::filesystem::path(strTo), options, ec) ? 1 : 0;
}

// Never meant to replace: an existing target gives 0. PlatRenameOver is the counterpart that
// replaces.
int PlatMoveFile(const std::wstring& strFromIn, const std::wstring& strToIn)
{
    const std::wstring strFrom = ImageLetterMapPath(strFromIn);
    const std::wstring strTo = ImageLetterMapPath(strToIn);
    if (!ImageFileWriteCall())
        return 0;
    // PlatPathExists maps the path once more, so this relies on a mapped path mapping to itself.
    if (PlatPathExists(strFrom))
        ImageCutPoint("rename", strTo, 0, 0);
#ifdef _WIN32
    return ::MoveFileW(strFrom.c_str(), strTo.c_str()) ? 1 : 0;
#else
    std::error_code ec;
    const std::filesystem::path to(strTo);
    // MoveFileW refuses an existing target by itself, but a POSIX rename would silently replace
    // it, hence the test.
    if (std::filesystem::exists(to, ec) || !std::filesystem::exists(std::filesystem::path(strFrom), ec))
        return 0;
    std::filesystem::rename(std::filesystem::path(strFrom), to, ec);
    return ec ? 0 : 1;
#endif
}

// Renames over an existing target. On POSIX a 0 can also mean that the rename took place but the
// folder could not be opened or synced, so the caller must not conclude that the old file is still
// there.
int PlatRenameOver(const std::wstring& strFromIn, const std::wstring& strToIn)
{
    const std::wstring strFrom = ImageLetterMapPath(strFromIn);
    const std::wstring strTo = ImageLetterMapPath(strToIn);
    if (!ImageFileWriteCall())
        return 0;
    if (PlatPathExists(strFrom))
        ImageCutPoint("rename", strTo, 0, 0);
#ifdef _WIN32
    return ::MoveFileExW(strFrom.c_str(), strTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 1 : 0;
#else
    const std::filesystem::path to(strTo);
    if (::rename(PlatWideToNarrow(strFrom).c_str(), PlatWideToNarrow(strTo).c_str()) != 0)
        return 0;
    // The folder's entry is what changed: it goes to the disk too.
    const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return 0;
    const bool bSynced = ::fsync(fd) == 0;
    ::close(fd);
    return bSynced ? 1 : 0;
#endif
}

// Returns 1 when nothing stands at the path at the end, so a missing file is a success. If
// ImageFileWriteCall refuses, nothing is removed and the answer only tells whether the path was
// already empty.
int PlatDeleteFile(const std::wstring& strPathIn)
{
    const std::wstring strPath = ImageLetterMapPath(strPathIn);
    if (!ImageFileWriteCall())
        return PlatPathExists(strPath) ? 0 : 1;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(strPath), ec))
        ImageCutPoint("delete", strPath, 0, 0);
    std::filesystem::remove(std::filesystem::path(strPath), ec);
    return std::filesystem::exists(std::filesystem::path(strPath), ec) ? 0 : 1;
}

namespace {

constexpr wchar_t kReplacementMark[] = L".zxnew";

std::wstring ReplacementName(const std::wstring& strPath)
{
    // Shared by all threads, so two replacements in one process never get the same name: process
    // 1234 makes "a.txt.zxnew1234_0", then "a.txt.zxnew1234_1".
    static std::atomic<unsigned> s_nNext {0};
#ifdef _WIN32
    const unsigned long nPid = ::GetCurrentProcessId();
#else
    const unsigned long nPid = static_cast<unsigned long>(::getpid());
#endif
    return strPath + kReplacementMark + std::to_wstring(nPid) + L"_" + std::to_wstring(s_nNext++);
}

// The process number in a replacement's name ("<name>.zxnew<pid>_<n>" for
// the file's name given), false when the name is no such replacement.
bool ReplacementOf(const std::wstring& strEntry, const std::wstring& strName, unsigned long* pPid)
{
    const std::wstring strHead = strName + kReplacementMark;
    if (strEntry.size() <= strHead.size() || strEntry.compare(0, strHead.size(), strHead) != 0)
        return false;
    const std::wstring strTail = strEntry.substr(strHead.size());
    const size_t nSep = strTail.find(L'_');
    // For "a.txt.zxnew1234_0" the tail is "1234_0" and nSep is 4. A tail with no process number
    // ("_0"), no counter ("1234_") or no separator is refused; a second underscore fails the digit
    // test below.
    if (nSep == 0 || nSep == std::wstring::npos || nSep + 1 == strTail.size() || nSep > 10)
        return false;
    for (size_t i = 0; i < strTail.size(); ++i)
        if (i != nSep && (strTail[i] < L'0' || strTail[i] > L'9'))
            return false;
    *pPid = std::stoul(strTail.substr(0, nSep));
    return true;
}

// Whether another process of that number runs now.
bool OtherProcessRuns(unsigned long nPid)
{
    if (nPid == 0)
        return false;
#ifdef _WIN32
    if (nPid == ::GetCurrentProcessId())
        return false;
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(nPid));
    // Being denied access still proves that the process exists.
    if (!h)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    // A process handle is signalled once the process has ended, so a timeout with no waiting means
    // that it still runs. Opening it is no proof, since an ended process stays openable while
    // others hold handles to it.
    const bool bRuns = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    ::CloseHandle(h);
    return bRuns;
#else
    // Converted to pid_t a larger number would turn negative, and kill would then address a
    // process group.
    if (nPid == static_cast<unsigned long>(::getpid()) || nPid > static_cast<unsigned long>(INT32_MAX))
        return false;
    // Signal 0 sends nothing and only checks; EPERM means that the process exists but belongs to
    // someone else.
    return ::kill(static_cast<pid_t>(nPid), 0) == 0 || errno == EPERM;
#endif
}

}  // namespace

// Replaces the content of an existing file; a missing one gives 0 and is not created. The bytes go
// to a new file in the same folder, so the rename stays on one volume, and the target keeps its
// old content until that rename. On failure the new file is deleted.
int PlatReplaceFileContent(const std::wstring& strPathIn, const std::string& strBytes)
{
    const std::wstring strPath = ImageLetterMapPath(strPathIn);
    const std::wstring strNew = ReplacementName(strPath);
#ifdef _WIN32
    const DWORD dwAttributes = ::GetFileAttributesW(strPath.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    HANDLE h = ::CreateFileW(strNew.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    DWORD dwWritten = 0;
    // Flushed before the rename, so that the name never moves to content still waiting to be
    // written out.
    const bool bWritten = ::WriteFile(h, strBytes.data(), static_cast<DWORD>(strBytes.size()), &dwWritten, nullptr) &&
                          dwWritten == strBytes.size() && ::FlushFileBuffers(h);
    ::CloseHandle(h);
    const DWORD dwKept = dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_ARCHIVE);
    // A read-only or hidden file is not replaced by a rename: it becomes normal
    // for that step and gets its attributes back whatever the result.
    bool bOk = bWritten && ::SetFileAttributesW(strPath.c_str(), FILE_ATTRIBUTE_NORMAL) &&
               ::MoveFileExW(strNew.c_str(), strPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    ::SetFileAttributesW(strPath.c_str(), dwKept ? dwKept : FILE_ATTRIBUTE_NORMAL);
    if (!bOk)
        ::DeleteFileW(strNew.c_str());
    return bOk ? 1 : 0;
#else
    const std::string strTarget = PlatWideToNarrow(strPath);
    const std::string strTemp = PlatWideToNarrow(strNew);
    struct stat st {};
    if (::stat(strTarget.c_str(), &st) != 0)
        return 0;
    ImageCutPoint("open", strNew, 0, 0);
    // Only the owner can open the new file while it is being filled; the target's own mode is set
    // once all bytes are in.
    const int fd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return 0;
    size_t nDone = 0;
    if (!strBytes.empty())
        ImageCutPoint("file", strNew, 0, strBytes.size());
    // One write may take only part: if 4096 of 10000 bytes went out, the next starts at 4096 with
    // 5904 left. An error ends the loop with nDone short, which fails the comparison below.
    while (nDone < strBytes.size()) {
        const ssize_t n = ::write(fd, strBytes.data() + nDone, strBytes.size() - nDone);
        if (n <= 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644.
    bool bOk = nDone == strBytes.size() && ::fchmod(fd, st.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    bOk = ::close(fd) == 0 && bOk;
    if (bOk)
        ImageCutPoint("rename", strPath, 0, 0);
    bOk = bOk && ::rename(strTemp.c_str(), strTarget.c_str()) == 0;
    if (!bOk)
        ::unlink(strTemp.c_str());
    return bOk ? 1 : 0;
#endif
}

// Deletes replacement files of this path whose process no longer runs. Files with this process's
// own number count as strays too, so it must not run while another thread is inside
// PlatReplaceFileContent for the same path.
int PlatRemoveStrayReplacements(const std::wstring& strPathIn)
{
    const std::filesystem::path path(ImageLetterMapPath(strPathIn));
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::wstring strName = path.filename().wstring();
    std::error_code ec;
    // Names are gathered first and deleted after the loop, so the folder does not change while it
    // is being listed.
    std::vector<std::wstring> vecStray;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        unsigned long nPid = 0;
        const std::wstring strEntry = it->path().filename().wstring();
        if (ReplacementOf(strEntry, strName, &nPid) && !OtherProcessRuns(nPid))
            vecStray.push_back((folder / strEntry).wstring());
    }
    // A folder that does not exist holds no strays, so that error still ends in 1.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return 0;
    bool bAllGone = true;
    for (const std::wstring& strStray : vecStray)
        bAllGone = PlatDeleteFile(strStray) != 0 && bAllGone;
    return bAllGone ? 1 : 0;
}

int PlatSetFileHidden(const std::wstring& strPathIn, bool bHidden)
{
    const std::wstring strPath = ImageLetterMapPath(strPathIn);
#ifdef _WIN32
    // This sets all attributes at once and does not just toggle one: a read-only or archive flag
    // the file had is cleared either way.
    return ::SetFileAttributesW(strPath.c_str(), bHidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL) ? 1 : 0;
#else
    (void)bHidden;
    // POSIX has no hidden attribute, so the result only tells whether the path exists.
    return PlatPathExists(strPath);
#endif
}
