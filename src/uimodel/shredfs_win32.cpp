// The shredder's file system on Windows: long paths ("\\?\"), links and
// junctions (reparse points) opened as themselves and never followed.
#include <windows.h>
#include <winioctl.h>

#include <vector>

#include "uimodel/shredrun.h"

namespace uim {

namespace {

thread_local uint32_t t_nError = 0;

bool Fail()
{
    t_nError = ::GetLastError();
    return false;
}

std::wstring LongPath(const std::wstring& strPath)
{
    std::wstring s = strPath;
    for (wchar_t& c : s)
        if (c == L'/')
            c = L'\\';
    if (s.size() >= 3 && s[1] == L':' && s[2] == L'\\')
        return L"\\\\?\\" + s;
    return s;
}

class CWinShredFile : public IShredFile {
public:
    explicit CWinShredFile(std::wstring strPath) : m_strPath(std::move(strPath)) {}
    ~CWinShredFile() override { Close(); }
    bool Open() override
    {
        m_h = ::CreateFileW(m_strPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (m_h == INVALID_HANDLE_VALUE)
            return Fail();
        return true;
    }
    bool GetSize(uint64_t* pSize) override
    {
        LARGE_INTEGER li{};
        if (!::GetFileSizeEx(m_h, &li))
            return Fail();
        *pSize = static_cast<uint64_t>(li.QuadPart);
        return true;
    }
    bool Write(uint64_t nOffset, const uint8_t* p, size_t n) override
    {
        LARGE_INTEGER li{};
        li.QuadPart = static_cast<LONGLONG>(nOffset);
        if (!::SetFilePointerEx(m_h, li, nullptr, FILE_BEGIN))
            return Fail();
        if (n == 0) {
            DWORD dw = 0;
            return ::WriteFile(m_h, p, 0, &dw, nullptr) || Fail();
        }
        while (n > 0) {
            DWORD dw = 0;
            const DWORD dwAsk = static_cast<DWORD>(n);
            if (!::WriteFile(m_h, p, dwAsk, &dw, nullptr) || dw == 0)
                return Fail();
            p += dw;
            n -= dw;
        }
        return true;
    }
    void Close() override
    {
        if (m_h == INVALID_HANDLE_VALUE)
            return;
        ::FlushFileBuffers(m_h);
        ::CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
    }

private:
    std::wstring m_strPath;
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

// A compressed file opened for reading with no sharing at all: while the
// handle lasts no one writes, moves or defragments it, so the runs it hands
// out stay where its clusters are until they are overwritten.
class CWinShredRawFile : public IShredRawFile {
public:
    explicit CWinShredRawFile(std::wstring strPath) : m_strPath(std::move(strPath))
    {
        if (m_strPath.rfind(L"\\\\?\\", 0) == 0)
            m_strPath.erase(0, 4);
    }
    ~CWinShredRawFile() override
    {
        if (m_h != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_h);
    }
    bool Open()
    {
        m_h = ::CreateFileW(LongPath(m_strPath).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        return m_h != INVALID_HANDLE_VALUE || Fail();
    }
    bool Locate(ShredExtents* pExtents, ShredRawVolume* pVolume) override
    {
        if (m_strPath.size() < 3 || m_strPath[1] != L':')
            return false;
        const std::wstring strRoot = m_strPath.substr(0, 2) + L"\\";
        DWORD nSpc = 0, nBps = 0, nFree = 0, nTotal = 0;
        if (!::GetDiskFreeSpaceW(strRoot.c_str(), &nSpc, &nBps, &nFree, &nTotal) || nBps == 0 || nSpc == 0)
            return Fail();
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(m_h, &size))
            return Fail();
        const uint64_t nCluster = static_cast<uint64_t>(nSpc) * nBps;
        // A reply of (size / cluster + 2) runs holds every run of the file.
        const uint64_t nRuns = static_cast<uint64_t>(size.QuadPart) / nCluster + 2;
        if (nRuns > (1u << 24))
            return false;
        std::vector<uint8_t> reply(sizeof(RETRIEVAL_POINTERS_BUFFER) + nRuns * 16);
        STARTING_VCN_INPUT_BUFFER in{};
        DWORD dw = 0;
        if (!::DeviceIoControl(m_h, FSCTL_GET_RETRIEVAL_POINTERS, &in, sizeof in, reply.data(),
                               static_cast<DWORD>(reply.size()), &dw, nullptr))
            return Fail();
        const auto* pRp = reinterpret_cast<const RETRIEVAL_POINTERS_BUFFER*>(reply.data());
        ShredExtents ext;
        ext.nStartVcn = pRp->StartingVcn.QuadPart;
        for (DWORD i = 0; i < pRp->ExtentCount; ++i)
            ext.runs.push_back(ShredRun{pRp->Extents[i].NextVcn.QuadPart, pRp->Extents[i].Lcn.QuadPart});

        // Where the volume lies now, from the volume itself: a layout read
        // before may be out of date, and a wrong start writes over another
        // file's data.
        const std::wstring strVolume = L"\\\\.\\" + m_strPath.substr(0, 2);
        HANDLE hVol = ::CreateFileW(strVolume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        if (hVol == INVALID_HANDLE_VALUE)
            return Fail();
        VOLUME_DISK_EXTENTS vde{};
        const bool bExtents = ::DeviceIoControl(hVol, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &vde,
                                                sizeof vde, &dw, nullptr) != FALSE;
        if (!bExtents)
            Fail();
        ::CloseHandle(hVol);
        // A volume over several disks or pieces has no one start.
        if (!bExtents || vde.NumberOfDiskExtents != 1 || vde.Extents[0].StartingOffset.QuadPart % nBps != 0)
            return false;
        pVolume->nDisk = vde.Extents[0].DiskNumber;
        pVolume->nPartStart = vde.Extents[0].StartingOffset.QuadPart / nBps;
        pVolume->nBytesPerSector = nBps;
        pVolume->nClusterBytes = static_cast<uint32_t>(nCluster);
        pVolume->nVolumeClusters = nTotal;
        *pExtents = ext;
        return true;
    }

private:
    std::wstring m_strPath;
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

class CWinShredFs : public IShredFs {
public:
    ShredKind Kind(const std::wstring& strPath) override
    {
        const DWORD dw = ::GetFileAttributesW(LongPath(strPath).c_str());
        if (dw == INVALID_FILE_ATTRIBUTES) {
            Fail();
            return ShredKind_None;
        }
        if (dw & FILE_ATTRIBUTE_REPARSE_POINT)
            return ShredKind_Link;
        return (dw & FILE_ATTRIBUTE_DIRECTORY) ? ShredKind_Folder : ShredKind_File;
    }
    bool GetSize(const std::wstring& strPath, uint64_t* pSize) override
    {
        WIN32_FILE_ATTRIBUTE_DATA d{};
        if (!::GetFileAttributesExW(LongPath(strPath).c_str(), GetFileExInfoStandard, &d))
            return Fail();
        *pSize = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
        return true;
    }
    bool MakeWritable(const std::wstring& strPath) override
    {
        const std::wstring s = LongPath(strPath);
        const DWORD dw = ::GetFileAttributesW(s.c_str());
        if (dw == INVALID_FILE_ATTRIBUTES)
            return Fail();
        return !(dw & FILE_ATTRIBUTE_READONLY) || ::SetFileAttributesW(s.c_str(), dw & ~FILE_ATTRIBUTE_READONLY) ||
               Fail();
    }
    std::unique_ptr<IShredFile> OpenForPasses(const std::wstring& strPath) override
    {
        return std::make_unique<CWinShredFile>(LongPath(strPath));
    }
    bool ResetTimes(const std::wstring& strPath) override
    {
        HANDLE h = ::CreateFileW(LongPath(strPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return Fail();
        SYSTEMTIME st{};
        st.wYear = 1900;
        st.wMonth = 1;
        st.wDay = 1;
        FILETIME ft{};
        const bool b = ::SystemTimeToFileTime(&st, &ft) && ::SetFileTime(h, &ft, &ft, &ft);
        if (!b)
            Fail();
        ::CloseHandle(h);
        return b;
    }
    bool Rename(const std::wstring& strFrom, const std::wstring& strTo) override
    {
        return ::MoveFileExW(LongPath(strFrom).c_str(), LongPath(strTo).c_str(), 0) || Fail();
    }
    bool DeleteFile(const std::wstring& strPath) override
    {
        const std::wstring s = LongPath(strPath);
        const DWORD dw = ::GetFileAttributesW(s.c_str());
        if (dw == INVALID_FILE_ATTRIBUTES)
            return Fail();
        if (dw & FILE_ATTRIBUTE_REPARSE_POINT)
            return ((dw & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(s.c_str()) : ::DeleteFileW(s.c_str())) ||
                   Fail();
        HANDLE h = ::CreateFileW(s.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return Fail();
        LARGE_INTEGER li{};
        const bool bCut = ::SetFilePointerEx(h, li, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
        if (!bCut)
            Fail();
        ::CloseHandle(h);
        return bCut && (::DeleteFileW(s.c_str()) || Fail());
    }
    bool RemoveFolder(const std::wstring& strPath) override
    {
        return ::RemoveDirectoryW(LongPath(strPath).c_str()) || Fail();
    }
    bool List(const std::wstring& strFolder, std::vector<ShredEntry>& vecOut) override
    {
        vecOut.clear();
        std::wstring s = LongPath(strFolder);
        if (s.empty() || s.back() != L'\\')
            s += L'\\';
        WIN32_FIND_DATAW fd{};
        HANDLE h = ::FindFirstFileW((s + L"*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE)
            return ::GetLastError() == ERROR_FILE_NOT_FOUND || Fail();
        do {
            const std::wstring strName = fd.cFileName;
            if (strName == L"." || strName == L"..")
                continue;
            const bool bFolder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                 !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
            vecOut.push_back(ShredEntry{strName, bFolder});
        } while (::FindNextFileW(h, &fd));
        ::FindClose(h);
        return true;
    }
    bool IsCompressed(const std::wstring& strPath) override
    {
        const DWORD dw = ::GetFileAttributesW(LongPath(strPath).c_str());
        return dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_COMPRESSED) && !(dw & FILE_ATTRIBUTE_DIRECTORY) &&
               !(dw & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    std::unique_ptr<IShredRawFile> OpenRaw(const std::wstring& strPath) override
    {
        auto p = std::make_unique<CWinShredRawFile>(strPath);
        if (!p->Open())
            return nullptr;
        return p;
    }
    uint32_t LastError() override { return t_nError; }
    void ClearError() override { t_nError = 0; }
    std::wstring ErrorText(uint32_t nError) override
    {
        wchar_t* psz = nullptr;
        const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                             FORMAT_MESSAGE_IGNORE_INSERTS,
                                         nullptr, nError, 0, reinterpret_cast<wchar_t*>(&psz), 0, nullptr);
        std::wstring s = n && psz ? std::wstring(psz, n) : L"Error " + std::to_wstring(nError);
        if (psz)
            ::LocalFree(psz);
        while (!s.empty() && (s.back() == L'\n' || s.back() == L'\r' || s.back() == L' '))
            s.pop_back();
        return s;
    }
};

} // namespace

IShredFs& GetNativeShredFs()
{
    static CWinShredFs s_fs;
    return s_fs;
}

} // namespace uim
