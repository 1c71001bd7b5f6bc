#include "platform/volfiles.h"

#include <aclapi.h>

#include "platform/hostpath.h"
#include "platform/image/imagesystem.h"
#include "platform/sysinfo.h"

namespace {

bool Fail()
{
    PlatSetLastError(::GetLastError());
    return false;
}

// The built-in Administrators group's SID into a buffer of SECURITY_MAX_SID_SIZE.
bool AdministratorsSid(BYTE* pSid)
{
    DWORD cb = SECURITY_MAX_SID_SIZE;
    return ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, pSid, &cb) != FALSE;
}

bool FailWith(DWORD dwError)
{
    PlatSetLastError(dwError);
    return false;
}

PlatVolFile Open(const std::wstring& strPath, DWORD dwAccess, DWORD dwDisposition)
{
    // A reparse point is opened as itself, never followed.
    HANDLE h = ::CreateFileW(PlatLongPathOf(strPath).c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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
        const DWORD dw = ::GetFileAttributesW(PlatLongPathOf(strPath).c_str());
        if (dw == INVALID_FILE_ATTRIBUTES)
            return Fail();
        *pAttributes = dw;
        return true;
    }
    bool SetAttributes(const std::wstring& strPath, DWORD dwAttributes) override
    {
        return ::SetFileAttributesW(PlatLongPathOf(strPath).c_str(), dwAttributes) || Fail();
    }
    bool List(const std::wstring& strFolder, std::vector<PlatDirEntry>* pEntries) override
    {
        WIN32_FIND_DATAW fd;
        HANDLE h = ::FindFirstFileW(PlatLongPathOf(PlatJoinPath(strFolder, L"*")).c_str(), &fd);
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
        return ::CreateDirectoryW(PlatLongPathOf(strPath).c_str(), nullptr) || Fail();
    }
    bool DeleteFile(const std::wstring& strPath) override
    {
        return ::DeleteFileW(PlatLongPathOf(strPath).c_str()) || Fail();
    }
    bool RemoveFolder(const std::wstring& strPath) override
    {
        return ::RemoveDirectoryW(PlatLongPathOf(strPath).c_str()) || Fail();
    }
    bool RenameFile(const std::wstring& strFrom, const std::wstring& strTo) override
    {
        // Without MOVEFILE_REPLACE_EXISTING a taken name is refused.
        return ::MoveFileExW(PlatLongPathOf(strFrom).c_str(), PlatLongPathOf(strTo).c_str(), 0) || Fail();
    }
    bool RenameOver(const std::wstring& strFrom, const std::wstring& strTo) override
    {
        // A folder or a read-only file there is refused by the call itself.
        return ::MoveFileExW(PlatLongPathOf(strFrom).c_str(), PlatLongPathOf(strTo).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
               Fail();
    }
    bool GrantAdministrators(const std::wstring& strPath, std::vector<uint8_t>* pSaved) override
    {
        std::wstring strLong = PlatLongPathOf(strPath);
        const DWORD dwAttr = ::GetFileAttributesW(strLong.c_str());
        if (dwAttr == INVALID_FILE_ATTRIBUTES)
            return Fail();
        const bool bFolder = (dwAttr & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (pSaved) {
            PSECURITY_DESCRIPTOR pSd = nullptr;
            const DWORD dwErr = ::GetNamedSecurityInfoW(strLong.c_str(), SE_FILE_OBJECT,
                                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                        nullptr, nullptr, nullptr, nullptr, &pSd);
            if (dwErr != ERROR_SUCCESS)
                return FailWith(dwErr);
            const auto* p = static_cast<const uint8_t*>(pSd);
            pSaved->assign(p, p + ::GetSecurityDescriptorLength(pSd));
            ::LocalFree(pSd);
        }
        BYTE sid[SECURITY_MAX_SID_SIZE];
        if (!AdministratorsSid(sid))
            return Fail();
        if (bFolder)
            ::SetNamedSecurityInfoW(strLong.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sid, nullptr,
                                    nullptr, nullptr);
        std::vector<uint8_t> acl;
        if (!PlatAdministratorsOnlyAcl(&acl))
            return false;
        const DWORD dwErr = ::SetNamedSecurityInfoW(strLong.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                                    nullptr, nullptr, reinterpret_cast<PACL>(acl.data()), nullptr);
        return dwErr == ERROR_SUCCESS || FailWith(dwErr);
    }
    bool RestoreSecurity(const std::wstring& strPath, const std::vector<uint8_t>& saved) override
    {
        auto* pSd = const_cast<uint8_t*>(saved.data());
        if (saved.size() < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || !::IsValidSecurityDescriptor(pSd) ||
            ::GetSecurityDescriptorLength(pSd) > saved.size())
            return FailWith(ERROR_INVALID_SECURITY_DESCR);
        PSID pOwner = nullptr;
        PACL pDacl = nullptr;
        BOOL bDefaulted = FALSE;
        BOOL bPresent = FALSE;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD dwRevision = 0;
        if (!::GetSecurityDescriptorOwner(pSd, &pOwner, &bDefaulted) ||
            !::GetSecurityDescriptorDacl(pSd, &bPresent, &pDacl, &bDefaulted) ||
            !::GetSecurityDescriptorControl(pSd, &control, &dwRevision))
            return Fail();
        std::wstring strLong = PlatLongPathOf(strPath);
        const DWORD dwAttr = ::GetFileAttributesW(strLong.c_str());
        SECURITY_INFORMATION info = DACL_SECURITY_INFORMATION |
                                    ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION);
        // Only a folder's owner was changed.
        if (pOwner && dwAttr != INVALID_FILE_ATTRIBUTES && (dwAttr & FILE_ATTRIBUTE_DIRECTORY))
            info |= OWNER_SECURITY_INFORMATION;
        const DWORD dwErr =
            ::SetNamedSecurityInfoW(strLong.data(), SE_FILE_OBJECT, info, pOwner, nullptr, bPresent ? pDacl : nullptr,
                                    nullptr);
        return dwErr == ERROR_SUCCESS || FailWith(dwErr);
    }
};

} // namespace

bool PlatAdministratorsOnlyAcl(std::vector<uint8_t>* pAcl)
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    if (!AdministratorsSid(sid))
        return Fail();
    EXPLICIT_ACCESSW access = {};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
    // A list of this one entry: the old explicit entries are not kept.
    PACL pNew = nullptr;
    const DWORD dwErr = ::SetEntriesInAclW(1, &access, nullptr, &pNew);
    if (dwErr != ERROR_SUCCESS)
        return FailWith(dwErr);
    const auto* p = reinterpret_cast<const uint8_t*>(pNew);
    pAcl->assign(p, p + pNew->AclSize);
    ::LocalFree(pNew);
    return true;
}

IPlatVolFiles* PlatGetHostVolFiles()
{
    static CWin32VolFiles s_files;
    return &s_files;
}
