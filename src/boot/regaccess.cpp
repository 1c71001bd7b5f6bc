#include "boot/regaccess.h"

#include <algorithm>

#ifdef _WIN32
#include <aclapi.h>
#include <lm.h>

#include "engine/report/logfile.h"
#endif

bool MembersHoldUser(const std::vector<std::wstring>& members, const std::wstring& strUser)
{
    return !strUser.empty() && std::find(members.begin(), members.end(), strUser) != members.end();
}

#ifdef _WIN32

namespace {

constexpr size_t kKeyNameChars = 256;
constexpr DWORD kGroupEntryFlags = 0x10;

bool GroupMembers(const std::wstring& strGroup, std::vector<std::wstring>* pMembers)
{
    pMembers->clear();
    LOCALGROUP_MEMBERS_INFO_1* pInfo = nullptr;
    DWORD nRead = 0;
    DWORD nTotal = 0;
    const NET_API_STATUS nStatus = NetLocalGroupGetMembers(nullptr, strGroup.c_str(), 1,
                                                           reinterpret_cast<LPBYTE*>(&pInfo), MAX_PREFERRED_LENGTH,
                                                           &nRead, &nTotal, nullptr);
    if (nStatus != NERR_Success && nStatus != ERROR_MORE_DATA) {
        if (pInfo)
            NetApiBufferFree(pInfo);
        return false;
    }
    for (DWORD i = 0; pInfo && i < nRead; ++i) {
        if (pInfo[i].lgrmi1_name)
            pMembers->push_back(pInfo[i].lgrmi1_name);
    }
    if (pInfo)
        NetApiBufferFree(pInfo);
    return true;
}

}  // namespace

bool GetUserLocalGroups(std::vector<std::wstring>* pGroups)
{
    pGroups->clear();
    std::wstring strUser(32767, L'\0');
    DWORD nChars = static_cast<DWORD>(strUser.size());
    if (!GetUserNameW(strUser.data(), &nChars)) {
        GetObjectLog()->Write("%s GetUserName failed.", ZX_LOC);
        return false;
    }
    strUser.resize(nChars > 0 ? nChars - 1 : 0);
    LOCALGROUP_INFO_0* pInfo = nullptr;
    DWORD nRead = 0;
    DWORD nTotal = 0;
    const NET_API_STATUS nStatus =
        NetLocalGroupEnum(nullptr, 0, reinterpret_cast<LPBYTE*>(&pInfo), MAX_PREFERRED_LENGTH, &nRead, &nTotal, nullptr);
    if (nStatus == ERROR_MORE_DATA) {
        GetObjectLog()->Write("%s ERROR_MORE_DATA failed.", ZX_LOC);
    } else if (nStatus != NERR_Success) {
        GetObjectLog()->Write("%s return code: %ld", ZX_LOC, static_cast<long>(nStatus));
        if (pInfo)
            NetApiBufferFree(pInfo);
        return false;
    }
    for (DWORD i = 0; pInfo && i < nRead; ++i) {
        std::vector<std::wstring> members;
        if (pInfo[i].lgrpi0_name && GroupMembers(pInfo[i].lgrpi0_name, &members) && MembersHoldUser(members, strUser))
            pGroups->push_back(pInfo[i].lgrpi0_name);
    }
    if (pInfo)
        NetApiBufferFree(pInfo);
    return true;
}

bool RegKeyAccess::Grant(const std::wstring& strKeyPath)
{
    if (m_bChanged) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    const std::wstring strName = L"MACHINE\\" + strKeyPath;
    if (strKeyPath.empty() || strName.size() >= kKeyNameChars) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::vector<std::wstring> groups;
    if (!GetUserLocalGroups(&groups) || groups.empty())
        return false;
    for (const std::wstring& strGroup : groups) {
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD cbSid = sizeof(sid);
        wchar_t szDomain[256];
        DWORD nDomain = 256;
        SID_NAME_USE use;
        if (!LookupAccountNameW(nullptr, strGroup.c_str(), sid, &cbSid, szDomain, &nDomain, &use))
            continue;
        PACL pDacl = nullptr;
        PSECURITY_DESCRIPTOR pDesc = nullptr;
        if (GetNamedSecurityInfoW(strName.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &pDacl,
                                  nullptr, &pDesc) != ERROR_SUCCESS)
            return false;  // the key itself cannot be read: no group will do better
        BOOL bPresent = FALSE;
        BOOL bDefaulted = FALSE;
        PACL pOld = nullptr;
        GetSecurityDescriptorDacl(pDesc, &bPresent, &pOld, &bDefaulted);
        if (!bPresent || !pOld) {
            // A null (or absent) list lets everyone do everything: nothing to add.
            LocalFree(pDesc);
            return true;
        }
        ACL_SIZE_INFORMATION size = {};
        GetAclInformation(pOld, &size, sizeof(size), AclSizeInformation);
        const DWORD cbNew = size.AclBytesInUse + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
        std::vector<uint8_t> acl(cbNew);
        PACL pNew = reinterpret_cast<PACL>(acl.data());
        bool bBuilt = InitializeAcl(pNew, cbNew, ACL_REVISION) != FALSE;
        for (DWORD i = 0; bBuilt && i < size.AceCount; ++i) {
            void* pAce = nullptr;
            bBuilt = GetAce(pOld, i, &pAce) &&
                     AddAce(pNew, ACL_REVISION, MAXDWORD, pAce, reinterpret_cast<ACE_HEADER*>(pAce)->AceSize);
        }
        bBuilt = bBuilt && AddAccessAllowedAceEx(pNew, ACL_REVISION, kGroupEntryFlags, KEY_ALL_ACCESS, sid);
        const DWORD cbDesc = GetSecurityDescriptorLength(pDesc);
        std::vector<uint8_t> saved(static_cast<uint8_t*>(pDesc), static_cast<uint8_t*>(pDesc) + cbDesc);
        LocalFree(pDesc);
        if (!bBuilt)
            continue;
        const DWORD nErr = SetNamedSecurityInfoW(const_cast<wchar_t*>(strName.c_str()), SE_REGISTRY_KEY,
                                                 DACL_SECURITY_INFORMATION, nullptr, nullptr, pNew, nullptr);
        SetLastError(nErr);
        if (nErr == ERROR_SUCCESS) {
            m_strName = strName;
            m_saved = std::move(saved);
            m_bChanged = true;
            return true;
        }
    }
    return false;
}

bool RegKeyAccess::Restore()
{
    if (!m_bChanged)
        return true;
    BOOL bPresent = FALSE;
    BOOL bDefaulted = FALSE;
    PACL pDacl = nullptr;
    GetSecurityDescriptorDacl(m_saved.data(), &bPresent, &pDacl, &bDefaulted);
    const DWORD nErr = SetNamedSecurityInfoW(const_cast<wchar_t*>(m_strName.c_str()), SE_REGISTRY_KEY,
                                             DACL_SECURITY_INFORMATION, nullptr, nullptr, pDacl, nullptr);
    SetLastError(nErr);
    m_bChanged = false;
    m_saved.clear();
    m_strName.clear();
    return nErr == ERROR_SUCCESS;
}

#endif
