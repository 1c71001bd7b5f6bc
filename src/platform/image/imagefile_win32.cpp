#include "platform/image/imagefile.h"

#include <winioctl.h>

namespace {

HANDLE AsHandle(intptr_t h)
{
    return reinterpret_cast<HANDLE>(h);
}

} // namespace

ImageFile::~ImageFile()
{
    Close();
}

DWORD ImageFile::Open(const std::wstring& strPath, bool bWrite, DWORD dwDisposition, bool bFallBackReadOnly)
{
    Close();
    m_bReadOnly = false;
    DWORD dwAttr = GetFileAttributesW(strPath.c_str());
    if (dwAttr != INVALID_FILE_ATTRIBUTES && (dwAttr & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_ACCESS_DENIED;
    if (bWrite && dwAttr != INVALID_FILE_ATTRIBUTES && (dwAttr & FILE_ATTRIBUTE_READONLY)) {
        if (!bFallBackReadOnly)
            return ERROR_ACCESS_DENIED;
        bWrite = false;
        m_bReadOnly = true;
    }
    DWORD dwAccess = GENERIC_READ | (bWrite ? GENERIC_WRITE : 0);
    HANDLE h = CreateFileW(strPath.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, dwDisposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && bWrite && bFallBackReadOnly) {
        DWORD dwErr = GetLastError();
        if (dwErr == ERROR_ACCESS_DENIED || dwErr == ERROR_WRITE_PROTECT) {
            h = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, dwDisposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            m_bReadOnly = h != INVALID_HANDLE_VALUE;
        } else {
            SetLastError(dwErr);
        }
    }
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError();
    m_h = reinterpret_cast<intptr_t>(h);
    return ERROR_SUCCESS;
}

void ImageFile::Close()
{
    if (m_h != -1) {
        CloseHandle(AsHandle(m_h));
        m_h = -1;
    }
}

bool ImageFile::IsOpen() const
{
    return m_h != -1;
}

DWORD ImageFile::ReadAt(int64_t nOffset, void* pBuf, size_t nLen, size_t* pDone)
{
    *pDone = 0;
    if (m_h == -1)
        return ERROR_INVALID_HANDLE;
    auto* p = static_cast<char*>(pBuf);
    while (*pDone < nLen) {
        uint64_t nPos = static_cast<uint64_t>(nOffset) + *pDone;
        OVERLAPPED ov {};
        ov.Offset = static_cast<DWORD>(nPos);
        ov.OffsetHigh = static_cast<DWORD>(nPos >> 32);
        size_t nChunk = nLen - *pDone;
        if (nChunk > 0x40000000)
            nChunk = 0x40000000;
        DWORD dwRead = 0;
        if (!ReadFile(AsHandle(m_h), p + *pDone, static_cast<DWORD>(nChunk), &dwRead, &ov)) {
            DWORD dwErr = GetLastError();
            if (dwErr == ERROR_HANDLE_EOF)
                break;
            return dwErr;
        }
        if (dwRead == 0)
            break;
        *pDone += dwRead;
    }
    return ERROR_SUCCESS;
}

DWORD ImageFile::ZeroAt(int64_t nOffset, int64_t nLen)
{
    if (m_h == -1)
        return ERROR_INVALID_HANDLE;
    if (m_bReadOnly)
        return ERROR_WRITE_PROTECT;
    FILE_ZERO_DATA_INFORMATION zero {};
    zero.FileOffset.QuadPart = nOffset;
    zero.BeyondFinalZero.QuadPart = nOffset + nLen;
    DWORD dwReturned = 0;
    return DeviceIoControl(AsHandle(m_h), FSCTL_SET_ZERO_DATA, &zero, sizeof(zero), nullptr, 0, &dwReturned, nullptr)
               ? ERROR_SUCCESS
               : ERROR_NOT_SUPPORTED;
}

DWORD ImageFile::WriteAt(int64_t nOffset, const void* pBuf, size_t nLen, size_t* pDone)
{
    *pDone = 0;
    if (m_h == -1)
        return ERROR_INVALID_HANDLE;
    if (m_bReadOnly)
        return ERROR_WRITE_PROTECT;
    auto* p = static_cast<const char*>(pBuf);
    while (*pDone < nLen) {
        uint64_t nPos = static_cast<uint64_t>(nOffset) + *pDone;
        OVERLAPPED ov {};
        ov.Offset = static_cast<DWORD>(nPos);
        ov.OffsetHigh = static_cast<DWORD>(nPos >> 32);
        size_t nChunk = nLen - *pDone;
        if (nChunk > 0x40000000)
            nChunk = 0x40000000;
        DWORD dwDone = 0;
        if (!WriteFile(AsHandle(m_h), p + *pDone, static_cast<DWORD>(nChunk), &dwDone, &ov))
            return GetLastError();
        if (dwDone == 0)
            return ERROR_WRITE_FAULT;
        *pDone += dwDone;
    }
    return ERROR_SUCCESS;
}

DWORD ImageFile::HoleAt(int64_t, int64_t, bool* pHole)
{
    // Windows could answer by FSCTL_QUERY_ALLOCATED_RANGES; the callers read
    // instead, which is what they did before.
    *pHole = false;
    return ERROR_NOT_SUPPORTED;
}

DWORD ImageFile::StoredAt(int64_t, int64_t, int64_t* pDataStart, int64_t* pDataEnd)
{
    *pDataStart = 0;
    *pDataEnd = 0;
    return ERROR_NOT_SUPPORTED;
}

DWORD ImageFile::GetSize(int64_t* pSize)
{
    *pSize = 0;
    if (m_h == -1)
        return ERROR_INVALID_HANDLE;
    LARGE_INTEGER li {};
    if (!GetFileSizeEx(AsHandle(m_h), &li))
        return GetLastError();
    *pSize = li.QuadPart;
    return ERROR_SUCCESS;
}

DWORD ImageFile::Flush()
{
    if (m_h == -1)
        return ERROR_INVALID_HANDLE;
    if (m_bReadOnly)
        return ERROR_SUCCESS;
    return FlushFileBuffers(AsHandle(m_h)) ? ERROR_SUCCESS : GetLastError();
}
