// A plain file reached by byte offset: what stands behind an image disk (and
// behind ordinary files on Linux). One implementation per build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/diskioctl.h"

class ImageFile {
public:
    ImageFile() = default;
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Opens the file with a CreateFile disposition. With bWrite the file is
    // opened for reading and writing; when it is read-only (no write permission
    // bits, or the read-only attribute) and bFallBackReadOnly is set it is opened
    // for reading only and IsReadOnly() tells so. Returns a Win32 error code.
    DWORD Open(const std::wstring& strPath, bool bWrite, DWORD dwDisposition, bool bFallBackReadOnly);
    void Close();
    bool IsOpen() const;
    bool IsReadOnly() const { return m_bReadOnly; }

    // Positioned transfers; *pDone receives the bytes moved. Win32 error codes.
    DWORD ReadAt(int64_t nOffset, void* pBuf, size_t nLen, size_t* pDone);
    DWORD WriteAt(int64_t nOffset, const void* pBuf, size_t nLen, size_t* pDone);
    // Makes a byte range read as zeros in one call (a hole where the file
    // system keeps sparse files); ERROR_NOT_SUPPORTED when it cannot, and the
    // caller writes zeros instead.
    DWORD ZeroAt(int64_t nOffset, int64_t nLen);
    // Whether a byte range inside the file is one hole (reads as zeros with
    // nothing stored behind it); ERROR_NOT_SUPPORTED when the file system
    // cannot tell.
    DWORD HoleAt(int64_t nOffset, int64_t nLen, bool* pHole);
    // The first stored stretch of [nOffset, nEnd): *pDataStart is where it
    // begins (nEnd when the rest is one hole), *pDataEnd where the hole after
    // it begins (at most nEnd). Offsets of the file system's own granularity;
    // ERROR_NOT_SUPPORTED when it cannot tell.
    DWORD StoredAt(int64_t nOffset, int64_t nEnd, int64_t* pDataStart, int64_t* pDataEnd);
    DWORD GetSize(int64_t* pSize);
    // The length the open's own check of the file read (-1 where the open
    // reads none), which spares a caller that wants it at once another ask.
    int64_t GetOpenedSize() const { return m_nOpenedSize; }
    DWORD Flush();

private:
    intptr_t m_h = -1;
    bool m_bReadOnly = false;
    int64_t m_nOpenedSize = -1;
};
