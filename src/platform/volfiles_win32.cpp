#include "platform/volfiles.h"

#include "platform/image/imagesystem.h"
#include "platform/sysinfo.h"

namespace {

// "\\?\" in front of a plain absolute path lifts the 260-character limit;
// volume names and UNC paths keep their own form.
std::wstring LongPath(const std::wstring& strPathIn)
{
    // Paths below a lettered image partition with a folder are that folder's.
    const std::wstring strPath = ImageLetterMapPath(strPathIn);
    if (strPath.rfind(L"\\\\?\\", 0) == 0 || strPath.rfind(L"\\\\.\\", 0) == 0)
        return strPath;
    if (strPath.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + strPath.substr(2);
    if (strPath.size() >= 3 && strPath[1] == L':' && strPath[2] == L'\\')
        return L"\\\\?\\" + strPath;
    return strPath;
}

bool Fail()
{
    PlatSetLastError(::GetLastError());
    return false;
}

PlatVolFile Open(const std::wstring& strPath, DWORD dwAccess, DWORD dwDisposition)
{
    // A reparse point is opened as itself, never followed.
    HANDLE h = ::CreateFileW(LongPath(strPath).c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             dwDisposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail();
        return nullptr;
    }
    return h;
}

class CWin32VolFiles : public IPlatVolFiles {
public:
    PlatVolFile OpenRead(const std::wstring& strPath) override
    {
        return Open(strPath, GENERIC_READ, OPEN_EXISTING);
    }
    PlatVolFile OpenWrite(const std::wstring& strPath) override
    {
        return Open(strPath, GENERIC_WRITE, CREATE_ALWAYS);
    }
    bool GetSize(PlatVolFile hFile, uint64_t* pSize) override
    {
        LARGE_INTEGER li;
        if (!::GetFileSizeEx(hFile, &li))
            return Fail();
        *pSize = static_cast<uint64_t>(li.QuadPart);
        return true;
    }
    bool ReadAt(PlatVolFile hFile, uint64_t nOffset, void* pBuf, DWORD nBytes, DWORD* pDone) override
    {
        *pDone = 0;
        OVERLAPPED ov = {};
        ov.Offset = static_cast<DWORD>(nOffset);
        ov.OffsetHigh = static_cast<DWORD>(nOffset >> 32);
        if (::ReadFile(hFile, pBuf, nBytes, pDone, &ov))
            return true;
        if (::GetLastError() == ERROR_HANDLE_EOF) {
            *pDone = 0;
            return true;
        }
        return Fail();
    }
    bool WriteAt(PlatVolFile hFile, uint64_t nOffset, const void* pBuf, DWORD nBytes, DWORD* pDone) override
    {
        *pDone = 0;
        OVERLAPPED ov = {};
        ov.Offset = static_cast<DWORD>(nOffset);
        ov.OffsetHigh = static_cast<DWORD>(nOffset >> 32);
        if (!::WriteFile(hFile, pBuf, nBytes, pDone, &ov))
            return Fail();
        return true;
    }
    bool Flush(PlatVolFile hFile) override { return ::FlushFileBuffers(hFile) || Fail(); }
    void Close(PlatVolFile hFile) override
    {
        if (hFile)
            ::CloseHandle(hFile);
    }
    bool GetAttributes(const std::wstring& strPath, DWORD* pAttributes) override
    {
        const DWORD dw = ::GetFileAttributesW(LongPath(strPath).c_str());
        if (dw == INVALID_FILE_ATTRIBUTES)
            return Fail();
        *pAttributes = dw;
        return true;
    }
    bool SetAttributes(const std::wstring& strPath, DWORD dwAttributes) override
    {
        return ::SetFileAttributesW(LongPath(strPath).c_str(), dwAttributes) || Fail();
    }
    bool List(const std::wstring& strFolder, std::vector<PlatDirEntry>* pEntries) override
    {
        WIN32_FIND_DATAW fd;
        HANDLE h = ::FindFirstFileW(LongPath(PlatJoinPath(strFolder, L"*")).c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE)
            return Fail();
        pEntries->clear();
        do {
            const std::wstring strName = fd.cFileName;
            if (strName == L"." || strName == L"..")
                continue;
            PlatDirEntry entry;
            entry.strName = strName;
            entry.dwAttributes = fd.dwFileAttributes;
            entry.nSize = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
            pEntries->push_back(entry);
        } while (::FindNextFileW(h, &fd));
        const DWORD dwError = ::GetLastError();
        ::FindClose(h);
        if (dwError != ERROR_NO_MORE_FILES) {
            PlatSetLastError(dwError);
            return false;
        }
        return true;
    }
    bool CreateFolder(const std::wstring& strPath) override
    {
        return ::CreateDirectoryW(LongPath(strPath).c_str(), nullptr) || Fail();
    }
    bool DeleteFile(const std::wstring& strPath) override
    {
        return ::DeleteFileW(LongPath(strPath).c_str()) || Fail();
    }
    bool RemoveFolder(const std::wstring& strPath) override
    {
        return ::RemoveDirectoryW(LongPath(strPath).c_str()) || Fail();
    }
    bool RenameFile(const std::wstring& strFrom, const std::wstring& strTo) override
    {
        // Without MOVEFILE_REPLACE_EXISTING a taken name is refused.
        return ::MoveFileExW(LongPath(strFrom).c_str(), LongPath(strTo).c_str(), 0) || Fail();
    }
    bool RenameOver(const std::wstring& strFrom, const std::wstring& strTo) override
    {
        // A folder or a read-only file there is refused by the call itself.
        return ::MoveFileExW(LongPath(strFrom).c_str(), LongPath(strTo).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
               Fail();
    }
};

} // namespace

IPlatVolFiles* PlatGetHostVolFiles()
{
    static CWin32VolFiles s_files;
    return &s_files;
}
