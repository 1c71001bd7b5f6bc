#include "platform/volfiles.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/image/imagestate.h"
#include "platform/hostpath.h"
#include "platform/image/imagesystem.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"

namespace {

bool Fail()
{
    PlatSetLastError(PlatErrorOfErrno(errno));
    return false;
}

int Fd(PlatVolFile h)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(h)) - 1;
}

PlatVolFile Handle(int fd)
{
    return reinterpret_cast<PlatVolFile>(static_cast<intptr_t>(fd) + 1);
}

DWORD AttributesOf(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return PLAT_ATTR_REPARSE_POINT | (S_ISDIR(st.st_mode) ? PLAT_ATTR_DIRECTORY : 0);
    DWORD dw = S_ISDIR(st.st_mode) ? PLAT_ATTR_DIRECTORY : 0;
    if (!(st.st_mode & S_IWUSR))
        dw |= PLAT_ATTR_READONLY;
    return dw ? dw : PLAT_ATTR_NORMAL;
}

// The host's files through POSIX calls. Links are reported as reparse
// points and never followed.
class CPosixVolFiles : public IPlatVolFiles {
public:
    PlatVolFile OpenRead(const std::wstring& strPath) override
    {
        const int fd = ::open(PlatHostPathOf(strPath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            Fail();
            return nullptr;
        }
        return Handle(fd);
    }
    PlatVolFile OpenWrite(const std::wstring& strPath) override
    {
        ImageCutPoint("open", strPath, 0, 0);
        const int fd = ::open(PlatHostPathOf(strPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            Fail();
            return nullptr;
        }
        if (ImageCutHarnessOn()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_mapPaths[fd] = strPath;
        }
        return Handle(fd);
    }
    bool GetSize(PlatVolFile hFile, uint64_t* pSize) override
    {
        struct stat st;
        if (::fstat(Fd(hFile), &st) != 0)
            return Fail();
        *pSize = static_cast<uint64_t>(st.st_size);
        return true;
    }
    bool ReadAt(PlatVolFile hFile, uint64_t nOffset, void* pBuf, DWORD nBytes, DWORD* pDone) override
    {
        *pDone = 0;
        while (*pDone < nBytes) {
            const ssize_t n = ::pread(Fd(hFile), static_cast<char*>(pBuf) + *pDone, nBytes - *pDone,
                                      static_cast<off_t>(nOffset + *pDone));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                PlatSetLastError(PLAT_ERR_READ_FAULT);
                return false;
            }
            if (n == 0)
                break;
            *pDone += static_cast<DWORD>(n);
        }
        return true;
    }
    bool WriteAt(PlatVolFile hFile, uint64_t nOffset, const void* pBuf, DWORD nBytes, DWORD* pDone) override
    {
        *pDone = 0;
        if (nBytes && ImageCutHarnessOn())
            ImageCutPoint("file", PathOf(hFile), static_cast<int64_t>(nOffset), nBytes);
        while (*pDone < nBytes) {
            const ssize_t n = ::pwrite(Fd(hFile), static_cast<const char*>(pBuf) + *pDone, nBytes - *pDone,
                                       static_cast<off_t>(nOffset + *pDone));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return Fail();
            }
            *pDone += static_cast<DWORD>(n);
        }
        return true;
    }
    bool Flush(PlatVolFile hFile) override { return ::fsync(Fd(hFile)) == 0 || Fail(); }
    void Close(PlatVolFile hFile) override
    {
        if (!hFile)
            return;
        if (ImageCutHarnessOn()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_mapPaths.erase(Fd(hFile));
        }
        ::close(Fd(hFile));
    }
    bool GetAttributes(const std::wstring& strPath, DWORD* pAttributes) override
    {
        struct stat st;
        if (::lstat(PlatHostPathOf(strPath).c_str(), &st) != 0)
            return Fail();
        *pAttributes = AttributesOf(st);
        return true;
    }
    bool SetAttributes(const std::wstring& strPath, DWORD dwAttributes) override
    {
        const std::string str = PlatHostPathOf(strPath);
        struct stat st;
        if (::lstat(str.c_str(), &st) != 0)
            return Fail();
        if (S_ISLNK(st.st_mode))
            return true;
        mode_t mode = st.st_mode & 07777;
        if (!S_ISDIR(st.st_mode))
            mode = (dwAttributes & PLAT_ATTR_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
        ImageCutPoint("attr", strPath, 0, 0);
        return ::chmod(str.c_str(), mode) == 0 || Fail();
    }
    bool List(const std::wstring& strFolder, std::vector<PlatDirEntry>* pEntries) override
    {
        const std::string strBase = PlatHostPathOf(strFolder);
        DIR* pDir = ::opendir(strBase.c_str());
        if (!pDir)
            return Fail();
        pEntries->clear();
        while (const dirent* pEnt = ::readdir(pDir)) {
            const std::string strName = pEnt->d_name;
            if (strName == "." || strName == "..")
                continue;
            struct stat st;
            if (::lstat((strBase + "/" + strName).c_str(), &st) != 0)
                continue;
            PlatDirEntry entry;
            entry.strName = PlatNarrowToWide(strName);
            entry.dwAttributes = AttributesOf(st);
            entry.nSize = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
            pEntries->push_back(entry);
        }
        ::closedir(pDir);
        return true;
    }
    bool CreateFolder(const std::wstring& strPath) override
    {
        ImageCutPoint("mkdir", strPath, 0, 0);
        return ::mkdir(PlatHostPathOf(strPath).c_str(), 0755) == 0 || Fail();
    }
    bool DeleteFile(const std::wstring& strPath) override
    {
        ImageCutPoint("delete", strPath, 0, 0);
        return ::unlink(PlatHostPathOf(strPath).c_str()) == 0 || Fail();
    }
    bool RemoveFolder(const std::wstring& strPath) override
    {
        ImageCutPoint("rmdir", strPath, 0, 0);
        return ::rmdir(PlatHostPathOf(strPath).c_str()) == 0 || Fail();
    }
    bool RenameFile(const std::wstring& strFrom, const std::wstring& strTo) override
    {
        // A second name first (refused when taken), then the old one goes.
        const std::string strOld = PlatHostPathOf(strFrom);
        ImageCutPoint("rename", strTo, 0, 0);
        return (::link(strOld.c_str(), PlatHostPathOf(strTo).c_str()) == 0 && ::unlink(strOld.c_str()) == 0) || Fail();
    }
    bool RenameOver(const std::wstring& strFrom, const std::wstring& strTo) override
    {
        DWORD dwFrom = 0;
        DWORD dwTo = 0;
        if (!GetAttributes(strFrom, &dwFrom))
            return false;
        const bool bTaken = GetAttributes(strTo, &dwTo);
        if ((dwFrom & PLAT_ATTR_DIRECTORY) || (bTaken && (dwTo & (PLAT_ATTR_DIRECTORY | PLAT_ATTR_READONLY)))) {
            PlatSetLastError(PLAT_ERR_ACCESS_DENIED);
            return false;
        }
        // One directory update: the name names the old file or the new one.
        ImageCutPoint("rename", strTo, 0, 0);
        return ::rename(PlatHostPathOf(strFrom).c_str(), PlatHostPathOf(strTo).c_str()) == 0 || Fail();
    }

private:
    std::wstring PathOf(PlatVolFile hFile)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mapPaths.find(Fd(hFile));
        return it == m_mapPaths.end() ? std::wstring() : it->second;
    }

    // The paths of the files open for writing, for the cut harness's trace.
    std::mutex m_mutex;
    std::map<int, std::wstring> m_mapPaths;
};

} // namespace

IPlatVolFiles* PlatGetHostVolFiles()
{
    static CPosixVolFiles s_files;
    return &s_files;
}
