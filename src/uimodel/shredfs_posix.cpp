// The shredder's file system on Linux: "\" separates as "/" does; links are
// never followed, and only regular files are ever written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "uimodel/shredrun.h"

namespace uim {

namespace {

thread_local uint32_t t_nError = 0;

bool Fail()
{
    t_nError = static_cast<uint32_t>(errno);
    return false;
}

std::string ToPath(const std::wstring& s)
{
    std::string out;
    for (wchar_t wc : s) {
        uint32_t c = static_cast<uint32_t>(wc == L'\\' ? L'/' : wc);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring FromPath(const char* psz)
{
    std::wstring out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(psz); *p;) {
        uint32_t c = *p++;
        int nMore = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= nMore == 3 ? 0x07 : nMore == 2 ? 0x0F : nMore == 1 ? 0x1F : 0x7F;
        for (; nMore > 0 && (*p & 0xC0) == 0x80; --nMore)
            c = (c << 6) | (*p++ & 0x3F);
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

class CPosixShredFile : public IShredFile {
public:
    explicit CPosixShredFile(std::string strPath) : m_strPath(std::move(strPath)) {}
    ~CPosixShredFile() override { Close(); }
    bool Open() override
    {
        m_fd = ::open(m_strPath.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0)
            return Fail();
        struct stat st{};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            errno = EINVAL;
            Fail();
            Close();
            return false;
        }
        return true;
    }
    bool GetSize(uint64_t* pSize) override
    {
        struct stat st{};
        if (::fstat(m_fd, &st) != 0)
            return Fail();
        *pSize = static_cast<uint64_t>(st.st_size);
        return true;
    }
    bool Write(uint64_t nOffset, const uint8_t* p, size_t n) override
    {
        while (n > 0) {
            const ssize_t w = ::pwrite(m_fd, p, n, static_cast<off_t>(nOffset));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return Fail();
            p += w;
            n -= static_cast<size_t>(w);
            nOffset += static_cast<uint64_t>(w);
        }
        return true;
    }
    void Close() override
    {
        if (m_fd < 0)
            return;
        // Each pass reaches the disk before the next one starts.
        ::fsync(m_fd);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    std::string m_strPath;
    int m_fd = -1;
};

class CPosixShredFs : public IShredFs {
public:
    ShredKind Kind(const std::wstring& strPath) override
    {
        struct stat st{};
        if (::lstat(ToPath(strPath).c_str(), &st) != 0) {
            Fail();
            return ShredKind_None;
        }
        if (S_ISLNK(st.st_mode))
            return ShredKind_Link;
        if (S_ISDIR(st.st_mode))
            return ShredKind_Folder;
        if (S_ISREG(st.st_mode))
            return ShredKind_File;
        // Devices, pipes and sockets are never written.
        t_nError = EINVAL;
        return ShredKind_None;
    }
    bool GetSize(const std::wstring& strPath, uint64_t* pSize) override
    {
        struct stat st{};
        if (::lstat(ToPath(strPath).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return Fail();
        *pSize = static_cast<uint64_t>(st.st_size);
        return true;
    }
    bool MakeWritable(const std::wstring& strPath) override
    {
        struct stat st{};
        const std::string s = ToPath(strPath);
        if (::lstat(s.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            return false;
        return (st.st_mode & S_IWUSR) || ::chmod(s.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
    }
    std::unique_ptr<IShredFile> OpenForPasses(const std::wstring& strPath) override
    {
        return std::make_unique<CPosixShredFile>(ToPath(strPath));
    }
    bool ResetTimes(const std::wstring& strPath) override
    {
        // 1900-01-01 00:00:00 UTC.
        struct timespec times[2] = {{-2208988800LL, 0}, {-2208988800LL, 0}};
        return ::utimensat(AT_FDCWD, ToPath(strPath).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 || Fail();
    }
    bool Rename(const std::wstring& strFrom, const std::wstring& strTo) override
    {
        const std::string a = ToPath(strFrom), b = ToPath(strTo);
        struct stat st{};
        if (::lstat(b.c_str(), &st) == 0) {
            errno = EEXIST;
            return Fail();
        }
        return ::rename(a.c_str(), b.c_str()) == 0 || Fail();
    }
    bool DeleteFile(const std::wstring& strPath) override
    {
        const std::string s = ToPath(strPath);
        struct stat st{};
        if (::lstat(s.c_str(), &st) != 0)
            return Fail();
        if (S_ISREG(st.st_mode)) {
            const int fd = ::open(s.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return Fail();
            const bool bCut = ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0;
            ::close(fd);
            if (!bCut)
                return Fail();
        }
        return ::unlink(s.c_str()) == 0 || Fail();
    }
    bool RemoveFolder(const std::wstring& strPath) override { return ::rmdir(ToPath(strPath).c_str()) == 0 || Fail(); }
    bool List(const std::wstring& strFolder, std::vector<ShredEntry>& vecOut) override
    {
        vecOut.clear();
        const std::string s = ToPath(strFolder);
        DIR* d = ::opendir(s.c_str());
        if (!d)
            return Fail();
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            struct stat st{};
            const std::string strChild = s + (s.empty() || s.back() != '/' ? "/" : "") + e->d_name;
            const bool bFolder = ::lstat(strChild.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            vecOut.push_back(ShredEntry{FromPath(e->d_name), bFolder});
        }
        ::closedir(d);
        return true;
    }
    uint32_t LastError() override { return t_nError; }
    void ClearError() override { t_nError = 0; }
    std::wstring ErrorText(uint32_t nError) override { return FromPath(std::strerror(static_cast<int>(nError))); }
};

} // namespace

IShredFs& GetNativeShredFs()
{
    static CPosixShredFs s_fs;
    return s_fs;
}

} // namespace uim
