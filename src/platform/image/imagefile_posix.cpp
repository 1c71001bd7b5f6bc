#include "platform/image/imagefile.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/textconv.h"

namespace {

DWORD FromErrno(int e)
{
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EISDIR: return ERROR_ACCESS_DENIED;
    default: return ERROR_IO_DEVICE;
    }
}

} // namespace

ImageFile::~ImageFile()
{
    Close();
}

DWORD ImageFile::Open(const std::wstring& strPath, bool bWrite, DWORD dwDisposition, bool bFallBackReadOnly)
{
    Close();
    m_nOpenedSize = -1;
    std::string strNative = PlatWideToNarrow(strPath);
    int nFlags = O_CLOEXEC;
    switch (dwDisposition) {
    case CREATE_NEW: nFlags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: nFlags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: nFlags |= O_CREAT; break;
    case TRUNCATE_EXISTING: nFlags |= O_TRUNC; break;
    case OPEN_EXISTING: break;
    default: return ERROR_INVALID_PARAMETER;
    }

    // Root may write to any file, so a read-only image is told by its mode
    // bits, as a user would mean it.
    struct stat st {};
    bool bExists = ::stat(strNative.c_str(), &st) == 0;
    // Only regular files: never a device node, whatever a path names.
    if (bExists && !S_ISREG(st.st_mode))
        return ERROR_ACCESS_DENIED;
    bool bReadOnlyFile = bExists && (st.st_mode & 0222) == 0;
    m_bReadOnly = false;
    if (bWrite && bReadOnlyFile) {
        if (!bFallBackReadOnly)
            return ERROR_ACCESS_DENIED;
        bWrite = false;
        m_bReadOnly = true;
    }

    int fd = ::open(strNative.c_str(), nFlags | (bWrite ? O_RDWR : O_RDONLY), 0666);
    if (fd < 0 && bWrite && bFallBackReadOnly && (errno == EACCES || errno == EROFS)) {
        fd = ::open(strNative.c_str(), nFlags | O_RDONLY, 0666);
        m_bReadOnly = fd >= 0;
    }
    if (fd < 0)
        return FromErrno(errno);
    struct stat stOpened {};
    if (::fstat(fd, &stOpened) != 0 || !S_ISREG(stOpened.st_mode)) {
        ::close(fd);
        return ERROR_ACCESS_DENIED;
    }
    m_h = fd;
    m_nOpenedSize = static_cast<int64_t>(stOpened.st_size);
    return ERROR_SUCCESS;
}

void ImageFile::Close()
{
    if (m_h >= 0) {
        ::close(static_cast<int>(m_h));
        m_h = -1;
    }
    m_nOpenedSize = -1;
}

bool ImageFile::IsOpen() const
{
    return m_h >= 0;
}

DWORD ImageFile::ReadAt(int64_t nOffset, void* pBuf, size_t nLen, size_t* pDone)
{
    *pDone = 0;
    if (m_h < 0)
        return ERROR_INVALID_HANDLE;
    auto* p = static_cast<char*>(pBuf);
    while (*pDone < nLen) {
        ssize_t n = ::pread(static_cast<int>(m_h), p + *pDone, nLen - *pDone,
                            static_cast<off_t>(nOffset + static_cast<int64_t>(*pDone)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FromErrno(errno);
        }
        if (n == 0)
            break;
        *pDone += static_cast<size_t>(n);
    }
    return ERROR_SUCCESS;
}

DWORD ImageFile::WriteAt(int64_t nOffset, const void* pBuf, size_t nLen, size_t* pDone)
{
    *pDone = 0;
    if (m_h < 0)
        return ERROR_INVALID_HANDLE;
    if (m_bReadOnly)
        return ERROR_WRITE_PROTECT;
    auto* p = static_cast<const char*>(pBuf);
    while (*pDone < nLen) {
        ssize_t n = ::pwrite(static_cast<int>(m_h), p + *pDone, nLen - *pDone,
                             static_cast<off_t>(nOffset + static_cast<int64_t>(*pDone)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FromErrno(errno);
        }
        *pDone += static_cast<size_t>(n);
    }
    // The written pages go to the disk when the system sends them or a
    // flush asks for them: sent early, while the same file was still being
    // read, they made a move within one image take twice as long.
    return ERROR_SUCCESS;
}

DWORD ImageFile::ZeroAt(int64_t nOffset, int64_t nLen)
{
    if (m_h < 0)
        return ERROR_INVALID_HANDLE;
    if (m_bReadOnly)
        return ERROR_WRITE_PROTECT;
    const int fd = static_cast<int>(m_h);
    for (int nMode : {FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, FALLOC_FL_ZERO_RANGE | FALLOC_FL_KEEP_SIZE}) {
        int n;
        do {
            n = ::fallocate(fd, nMode, static_cast<off_t>(nOffset), static_cast<off_t>(nLen));
        } while (n < 0 && errno == EINTR);
        if (n == 0)
            return ERROR_SUCCESS;
    }
    return ERROR_NOT_SUPPORTED;
}

DWORD ImageFile::HoleAt(int64_t nOffset, int64_t nLen, bool* pHole)
{
    *pHole = false;
    if (m_h < 0)
        return ERROR_INVALID_HANDLE;
    const off_t nData = ::lseek(static_cast<int>(m_h), static_cast<off_t>(nOffset), SEEK_DATA);
    if (nData < 0)
        return errno == ENXIO ? (*pHole = true, ERROR_SUCCESS) : ERROR_NOT_SUPPORTED;
    *pHole = nData >= nOffset + nLen;
    return ERROR_SUCCESS;
}

DWORD ImageFile::StoredAt(int64_t nOffset, int64_t nEnd, int64_t* pDataStart, int64_t* pDataEnd)
{
    *pDataStart = nEnd;
    *pDataEnd = nEnd;
    if (m_h < 0)
        return ERROR_INVALID_HANDLE;
    const int fd = static_cast<int>(m_h);
    const off_t nData = ::lseek(fd, static_cast<off_t>(nOffset), SEEK_DATA);
    if (nData < 0)
        return errno == ENXIO ? ERROR_SUCCESS : ERROR_NOT_SUPPORTED;
    if (nData >= nEnd)
        return ERROR_SUCCESS;
    const off_t nHole = ::lseek(fd, nData, SEEK_HOLE);
    if (nHole < 0)
        return ERROR_NOT_SUPPORTED;
    *pDataStart = nData;
    *pDataEnd = nHole < nEnd ? nHole : nEnd;
    return ERROR_SUCCESS;
}

DWORD ImageFile::GetSize(int64_t* pSize)
{
    *pSize = 0;
    struct stat st {};
    if (m_h < 0)
        return ERROR_INVALID_HANDLE;
    if (::fstat(static_cast<int>(m_h), &st) != 0)
        return FromErrno(errno);
    *pSize = static_cast<int64_t>(st.st_size);
    return ERROR_SUCCESS;
}

DWORD ImageFile::Flush()
{
    if (m_h < 0)
        return ERROR_INVALID_HANDLE;
    if (m_bReadOnly)
        return ERROR_SUCCESS;
    return ::fsync(static_cast<int>(m_h)) == 0 ? ERROR_SUCCESS : FromErrno(errno);
}
