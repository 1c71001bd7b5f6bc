#include "baselib/regkeyctl.h"

#include <aclapi.h>
#include <sddl.h>

#include "baselib/bcdvalue.h"
#include "baselib/regsddl.h"
#include "platform/privilege.h"

namespace NQBASE_STATIC {

namespace {

// What the open key is used for: its values and sub-keys, and reading its access list.
constexpr REGSAM KEY_WORK = KEY_READ | KEY_WRITE;
// Reading a key for the walk of a tree delete.
constexpr REGSAM KEY_WALK = KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;

// Opens with the access asked for; where the key's access list refuses it,
// again through backup-restore semantics with the privileges held for the
// open only. The list itself is never changed to get in.
LONG OpenWithAccess(HKEY hRoot, const std::wstring& strPath, REGSAM sam, DWORD dwOptions, HKEY* phKey)
{
    *phKey = nullptr;
    LONG nErr = ::RegOpenKeyExW(hRoot, strPath.c_str(), dwOptions, sam, phKey);
    if (nErr != ERROR_ACCESS_DENIED)
        return nErr;
    CPlatHeldBackupRestore held;
    nErr = ::RegOpenKeyExW(hRoot, strPath.c_str(), dwOptions | REG_OPTION_BACKUP_RESTORE, sam, phKey);
    // The first refusal is the one that explains the failure.
    return nErr == ERROR_SUCCESS ? nErr : static_cast<LONG>(ERROR_ACCESS_DENIED);
}

bool Fail(LONG nErr)
{
    ::SetLastError(static_cast<DWORD>(nErr));
    return false;
}

// The access list of an open key as a self-relative descriptor.
LONG ReadDacl(HKEY hKey, std::vector<uint8_t>* pDescriptor)
{
    pDescriptor->assign(RegKeyControl::MAX_SECURITY, 0);
    DWORD cb = static_cast<DWORD>(pDescriptor->size());
    const LONG nErr = ::RegGetKeySecurity(hKey, DACL_SECURITY_INFORMATION, pDescriptor->data(), &cb);
    pDescriptor->resize(nErr == ERROR_SUCCESS ? cb : 0);
    return nErr;
}

// A self-relative descriptor whose own length fits what was given and the
// recorded buffer; the length, 0 when it is not one.
size_t DescriptorLength(const std::vector<uint8_t>& descriptor)
{
    if (descriptor.size() < sizeof(SECURITY_DESCRIPTOR_RELATIVE))
        return 0;
    auto* pSd = const_cast<uint8_t*>(descriptor.data());
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    if (!::IsValidSecurityDescriptor(pSd) || !::GetSecurityDescriptorControl(pSd, &control, &dwRevision) ||
        !(control & SE_SELF_RELATIVE))
        return 0;
    const size_t cb = ::GetSecurityDescriptorLength(pSd);
    return cb <= descriptor.size() && cb <= RegKeyControl::MAX_SECURITY ? cb : 0;
}

// Deletes the key the handle names, link or not, without opening it again by
// name (a link would lead to its target).
LONG DeleteOpenKey(HKEY hKey)
{
    typedef LONG(NTAPI * PFN_NT_DELETE_KEY)(HANDLE);
    typedef ULONG(NTAPI * PFN_STATUS_TO_ERROR)(LONG);
    HMODULE hNtdll = ::GetModuleHandleW(L"ntdll.dll");
    auto pfnDelete = hNtdll ? reinterpret_cast<PFN_NT_DELETE_KEY>(
                                  reinterpret_cast<void*>(::GetProcAddress(hNtdll, "NtDeleteKey")))
                            : nullptr;
    auto pfnError = hNtdll ? reinterpret_cast<PFN_STATUS_TO_ERROR>(
                                 reinterpret_cast<void*>(::GetProcAddress(hNtdll, "RtlNtStatusToDosError")))
                           : nullptr;
    if (!pfnDelete || !pfnError)
        return ERROR_PROC_NOT_FOUND;
    const LONG nStatus = pfnDelete(hKey);
    return nStatus >= 0 ? ERROR_SUCCESS : static_cast<LONG>(pfnError(nStatus));
}

// The owner of root\path as a self-relative descriptor.
bool ReadOwner(HKEY hRoot, const std::wstring& strPath, std::vector<uint8_t>* pOwner)
{
    HKEY h = nullptr;
    if (OpenWithAccess(hRoot, strPath, READ_CONTROL, REG_OPTION_OPEN_LINK, &h) != ERROR_SUCCESS)
        return false;
    PSECURITY_DESCRIPTOR pSd = nullptr;
    const DWORD dwErr =
        ::GetSecurityInfo(h, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr, &pSd);
    ::RegCloseKey(h);
    if (dwErr != ERROR_SUCCESS)
        return false;
    const auto* p = static_cast<const uint8_t*>(pSd);
    pOwner->assign(p, p + ::GetSecurityDescriptorLength(pSd));
    ::LocalFree(pSd);
    return true;
}

void WriteOwner(HKEY hRoot, const std::wstring& strPath, std::vector<uint8_t>& owner)
{
    PSID pSid = nullptr;
    BOOL bDefaulted = FALSE;
    HKEY h = nullptr;
    if (!::GetSecurityDescriptorOwner(owner.data(), &pSid, &bDefaulted) || !pSid ||
        OpenWithAccess(hRoot, strPath, WRITE_OWNER, REG_OPTION_OPEN_LINK, &h) != ERROR_SUCCESS)
        return;
    {
        CPlatHeldBackupRestore held;  // giving a key to another owner needs the restore privilege
        ::SetSecurityInfo(h, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, pSid, nullptr, nullptr, nullptr);
    }
    ::RegCloseKey(h);
}

LONG DeleteOneKey(HKEY hRoot, const std::wstring& strPath)
{
    HKEY h = nullptr;
    LONG nErr = OpenWithAccess(hRoot, strPath, DELETE, REG_OPTION_OPEN_LINK, &h);
    if (nErr == ERROR_ACCESS_DENIED) {
        // The key is one of the tree the caller deletes: it is given to the
        // Administrators for one more try, and keeps its owner when it stays.
        std::vector<uint8_t> owner;
        if (ReadOwner(hRoot, strPath, &owner) &&
            RegKeyControl().SetOwnerAdministrators(hRoot, strPath, false, false)) {
            nErr = OpenWithAccess(hRoot, strPath, DELETE, REG_OPTION_OPEN_LINK, &h);
            if (nErr != ERROR_SUCCESS)
                WriteOwner(hRoot, strPath, owner);
        }
    }
    if (nErr != ERROR_SUCCESS)
        return nErr;
    nErr = DeleteOpenKey(h);
    ::RegCloseKey(h);
    return nErr;
}

LONG CountValues(HKEY hKey, DWORD* pCount)
{
    *pCount = 0;
    return ::RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, pCount, nullptr, nullptr,
                              nullptr, nullptr);
}

LONG ListSubKeys(HKEY hKey, std::vector<std::wstring>* pNames)
{
    DWORD dwCount = 0;
    LONG nErr = ::RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, &dwCount, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
    if (nErr != ERROR_SUCCESS)
        return nErr;
    for (DWORD i = 0; i < dwCount; ++i) {
        wchar_t szName[256];
        DWORD cch = 256;
        if (::RegEnumKeyExW(hKey, i, szName, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            pNames->emplace_back(szName, cch);
    }
    return ERROR_SUCCESS;
}

}  // namespace

RegKeyControl::~RegKeyControl()
{
    if (m_hKey)
        CloseKey(false);
}

bool RegKeyControl::OpenKey(HKEY hRoot, const std::wstring& strPath, bool bReadOnly)
{
    if (m_hKey)
        CloseKey(false);
    HKEY h = nullptr;
    const LONG nErr = OpenWithAccess(hRoot, strPath, bReadOnly ? KEY_READ : KEY_WORK, 0, &h);
    if (nErr != ERROR_SUCCESS)
        return Fail(nErr);
    m_hKey = h;
    m_hRoot = hRoot;
    m_strPath = strPath;
    SaveSecurity();
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

bool RegKeyControl::CloseKey(bool bRestore)
{
    if (!m_hKey)
        return Fail(ERROR_INVALID_HANDLE);
    LONG nRestore = ERROR_SUCCESS;
    if ((bRestore || m_bUnlocked) && m_bSecurityRecorded && !WriteDacl(m_hRoot, m_strPath, m_security))
        nRestore = static_cast<LONG>(::GetLastError());
    m_bUnlocked = false;
    const LONG nErr = ::RegCloseKey(m_hKey);
    m_hKey = nullptr;
    if (nErr != ERROR_SUCCESS)
        return Fail(nErr);
    ::SetLastError(static_cast<DWORD>(nRestore));
    return true;
}

bool RegKeyControl::SaveSecurity()
{
    if (!m_hKey)
        return Fail(ERROR_INVALID_HANDLE);
    std::vector<uint8_t> descriptor;
    const LONG nErr = ReadDacl(m_hKey, &descriptor);
    if (nErr != ERROR_SUCCESS)
        return Fail(nErr);
    m_security = std::move(descriptor);
    m_bSecurityRecorded = true;
    return true;
}

bool RegKeyControl::SetSavedSecurity(const std::vector<uint8_t>& descriptor)
{
    const size_t cb = DescriptorLength(descriptor);
    if (!cb)
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    m_security.assign(descriptor.begin(), descriptor.begin() + static_cast<ptrdiff_t>(cb));
    m_bSecurityRecorded = true;
    return true;
}

bool RegKeyControl::GetSavedSecurity(std::vector<uint8_t>* pDescriptor) const
{
    if (!m_bSecurityRecorded)
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    *pDescriptor = m_security;
    return true;
}

bool RegKeyControl::ApplySavedSecurity()
{
    if (!m_hKey)
        return Fail(ERROR_INVALID_HANDLE);
    if (!m_bSecurityRecorded)
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    return WriteDacl(m_hRoot, m_strPath, m_security);
}

bool RegKeyControl::UnlockKeySecurity()
{
    if (!m_hKey)
        return Fail(ERROR_INVALID_HANDLE);
    if (!m_bSecurityRecorded && !SaveSecurity())
        return false;
    // The entry goes into the list the key has now; what was recorded at
    // open is what every close puts back.
    std::vector<uint8_t> current;
    LONG nErr = ReadDacl(m_hKey, &current);
    if (nErr != ERROR_SUCCESS)
        return Fail(nErr);
    wchar_t* pszSddl = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(current.data(), SDDL_REVISION_1,
                                                                DACL_SECURITY_INFORMATION, &pszSddl, nullptr))
        return false;
    const std::wstring strSddl = pszSddl;
    ::LocalFree(pszSddl);
    const std::wstring strWide = SddlWithAdministratorsAllAccess(strSddl);
    if (strWide == strSddl)
        return true;
    PSECURITY_DESCRIPTOR pSd = nullptr;
    ULONG cbSd = 0;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(strWide.c_str(), SDDL_REVISION_1, &pSd, &cbSd))
        return false;
    const std::vector<uint8_t> widened(static_cast<uint8_t*>(pSd), static_cast<uint8_t*>(pSd) + cbSd);
    ::LocalFree(pSd);
    // Marked first: a write that failed half-way is put right by the close too.
    m_bUnlocked = true;
    return WriteDacl(m_hRoot, m_strPath, widened);
}

bool RegKeyControl::WriteDacl(HKEY hRoot, const std::wstring& strPath, const std::vector<uint8_t>& descriptor)
{
    if (!DescriptorLength(descriptor))
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    HKEY h = nullptr;
    LONG nErr = OpenWithAccess(hRoot, strPath, READ_CONTROL, 0, &h);
    if (nErr != ERROR_SUCCESS)
        return Fail(nErr);
    // An unchanged list is not written: the key is opened for WRITE_DAC only
    // when there is something to put back.
    std::vector<uint8_t> current;
    const bool bSame = ReadDacl(h, &current) == ERROR_SUCCESS && current == descriptor;
    ::RegCloseKey(h);
    if (bSame)
        return true;
    nErr = OpenWithAccess(hRoot, strPath, WRITE_DAC, 0, &h);
    if (nErr != ERROR_SUCCESS)
        return Fail(nErr);
    nErr = ::RegSetKeySecurity(h, DACL_SECURITY_INFORMATION, const_cast<uint8_t*>(descriptor.data()));
    ::RegCloseKey(h);
    return nErr == ERROR_SUCCESS ? true : Fail(nErr);
}

bool RegKeyControl::CreateKey(const std::wstring& strName, const std::vector<uint8_t>* pDescriptor)
{
    if (!m_hKey)
        return Fail(ERROR_INVALID_HANDLE);
    if (pDescriptor && !DescriptorLength(*pDescriptor))
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    HKEY h = nullptr;
    const LONG nErr =
        ::RegCreateKeyExW(m_hKey, strName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &h, nullptr);
    if (nErr != ERROR_SUCCESS)
        return Fail(nErr);
    ::RegCloseKey(h);
    // The key exists: that is the result, whatever becomes of its access list.
    if (pDescriptor && !WriteDacl(m_hRoot, m_strPath.empty() ? strName : m_strPath + L"\\" + strName, *pDescriptor))
        return true;
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

bool RegKeyControl::SetValue(const std::wstring& strName, DWORD dwType, const void* pData, size_t cbData)
{
    if (!m_hKey)
        return Fail(ERROR_INVALID_HANDLE);
    if (cbData > 0xFFFFFFFFu)
        return Fail(ERROR_INVALID_PARAMETER);
    const LONG nErr = ::RegSetValueExW(m_hKey, strName.c_str(), 0, dwType, static_cast<const BYTE*>(pData),
                                       static_cast<DWORD>(cbData));
    return nErr == ERROR_SUCCESS ? true : Fail(nErr);
}

bool RegKeyControl::QueryValue(const std::wstring& strName, size_t cbMax, DWORD* pType, std::vector<uint8_t>* pData)
{
    if (!m_hKey)
        return Fail(ERROR_INVALID_HANDLE);
    pData->assign(cbMax, 0);
    DWORD cb = static_cast<DWORD>(cbMax);
    const LONG nErr = ::RegQueryValueExW(m_hKey, strName.c_str(), nullptr, pType, pData->data(), &cb);
    if (nErr != ERROR_SUCCESS) {
        pData->clear();
        return Fail(nErr);
    }
    pData->resize(cb);
    return true;
}

bool RegKeyControl::QueryValueInfo(const std::wstring& strName, DWORD* pType, DWORD* pcbData)
{
    if (!m_hKey)
        return Fail(ERROR_INVALID_HANDLE);
    *pcbData = 0;
    const LONG nErr = ::RegQueryValueExW(m_hKey, strName.c_str(), nullptr, pType, nullptr, pcbData);
    return nErr == ERROR_SUCCESS ? true : Fail(nErr);
}

bool RegKeyControl::DeleteValue(const std::wstring& strName, bool bAll)
{
    if (!m_hKey)
        return Fail(ERROR_INVALID_HANDLE);
    if (bAll) {
        std::vector<std::wstring> names;
        if (!EnumValueNames(&names))
            return false;
        for (const std::wstring& strValue : names)
            ::RegDeleteValueW(m_hKey, strValue.c_str());
        ::SetLastError(ERROR_SUCCESS);
        return true;
    }
    const LONG nErr = ::RegDeleteValueW(m_hKey, strName.c_str());
    return nErr == ERROR_SUCCESS || nErr == ERROR_FILE_NOT_FOUND ? true : Fail(nErr);
}

bool RegKeyControl::DeleteValueAt(HKEY hRoot, const std::wstring& strPath, const std::wstring& strName)
{
    RegKeyControl key;
    return key.OpenKey(hRoot, strPath) && key.DeleteValue(strName);
}

bool RegKeyControl::SetDword(const std::wstring& strName, DWORD dwValue)
{
    return SetValue(strName, REG_DWORD, &dwValue, sizeof(dwValue));
}

bool RegKeyControl::GetDword(const std::wstring& strName, DWORD* pValue)
{
    DWORD dwType = 0;
    std::vector<uint8_t> data;
    if (!QueryValue(strName, sizeof(DWORD), &dwType, &data))
        return false;
    if (dwType != REG_DWORD || data.size() != sizeof(DWORD))
        return Fail(ERROR_INVALID_DATATYPE);
    *pValue = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 | static_cast<DWORD>(data[2]) << 16 |
              static_cast<DWORD>(data[3]) << 24;
    return true;
}

bool RegKeyControl::SetExpandString(const std::wstring& strName, const std::wstring& strText)
{
    const std::vector<uint8_t> value = EncodeText(strText, true);
    return SetValue(strName, REG_EXPAND_SZ, value.data(), value.size());
}

bool RegKeyControl::GetExpandString(const std::wstring& strName, std::wstring* pText)
{
    return GetText(strName, REG_EXPAND_SZ, pText);
}

bool RegKeyControl::SetString(const std::wstring& strName, const std::wstring& strText)
{
    const std::vector<uint8_t> value = EncodeText(strText, true);
    return SetValue(strName, REG_SZ, value.data(), value.size());
}

bool RegKeyControl::GetString(const std::wstring& strName, std::wstring* pText)
{
    return GetText(strName, REG_SZ, pText);
}

bool RegKeyControl::GetText(const std::wstring& strName, DWORD dwWanted, std::wstring* pText)
{
    DWORD dwType = 0;
    std::vector<uint8_t> data;
    if (!QueryValue(strName, 8192, &dwType, &data))
        return false;
    if (dwType != dwWanted)
        return Fail(ERROR_INVALID_DATATYPE);
    pText->assign(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    while (!pText->empty() && pText->back() == L'\0')
        pText->pop_back();
    return true;
}

bool RegKeyControl::SetBinary(const std::wstring& strName, const void* pData, size_t cbData)
{
    if (!pData || !cbData)
        return Fail(ERROR_INVALID_PARAMETER);
    return SetValue(strName, REG_BINARY, pData, cbData);
}

bool RegKeyControl::GetBinary(const std::wstring& strName, std::vector<uint8_t>* pData)
{
    DWORD dwType = 0;
    return QueryValue(strName, 4096, &dwType, pData);
}

bool RegKeyControl::SetMultiString(const std::wstring& strName, const std::vector<std::wstring>& texts)
{
    const std::vector<uint8_t> value = EncodeMultiString(texts);
    return SetValue(strName, REG_MULTI_SZ, value.data(), value.size());
}

bool RegKeyControl::GetMultiString(const std::wstring& strName, std::vector<std::wstring>* pTexts)
{
    pTexts->clear();
    DWORD dwType = 0;
    std::vector<uint8_t> data;
    if (!QueryValue(strName, 8192, &dwType, &data))
        return false;
    if (dwType != REG_MULTI_SZ)
        return Fail(ERROR_INVALID_DATATYPE);
    *pTexts = DecodeMultiString(data, 4094);
    return true;
}

bool RegKeyControl::EnumStringValues(std::vector<std::wstring>* pNames, std::vector<std::wstring>* pTexts)
{
    pNames->clear();
    pTexts->clear();
    if (!m_hKey)
        return Fail(ERROR_INVALID_HANDLE);
    DWORD dwCount = 0;
    const LONG nErr = CountValues(m_hKey, &dwCount);
    if (nErr != ERROR_SUCCESS)
        return Fail(nErr);
    for (DWORD i = 0; i < dwCount; ++i) {
        wchar_t szName[4096];
        DWORD cchName = 4096;
        std::vector<uint8_t> data(4096 + sizeof(wchar_t), 0);
        DWORD cb = 4096;
        DWORD dwType = 0;
        if (::RegEnumValueW(m_hKey, i, szName, &cchName, nullptr, &dwType, data.data(), &cb) != ERROR_SUCCESS ||
            dwType != REG_SZ)
            continue;
        std::wstring strText(reinterpret_cast<const wchar_t*>(data.data()), cb / sizeof(wchar_t));
        while (!strText.empty() && strText.back() == L'\0')
            strText.pop_back();
        pNames->emplace_back(szName, cchName);
        pTexts->push_back(std::move(strText));
    }
    return true;
}

bool RegKeyControl::EnumSubKeys(std::vector<std::wstring>* pNames)
{
    pNames->clear();
    if (!m_hKey)
        return Fail(ERROR_INVALID_HANDLE);
    const LONG nErr = ListSubKeys(m_hKey, pNames);
    return nErr == ERROR_SUCCESS ? true : Fail(nErr);
}

bool RegKeyControl::EnumValueNames(std::vector<std::wstring>* pNames)
{
    pNames->clear();
    if (!m_hKey)
        return Fail(ERROR_INVALID_HANDLE);
    DWORD dwCount = 0;
    const LONG nErr = CountValues(m_hKey, &dwCount);
    if (nErr != ERROR_SUCCESS)
        return Fail(nErr);
    for (DWORD i = 0; i < dwCount; ++i) {
        wchar_t szName[4096];
        DWORD cchName = 4096;
        if (::RegEnumValueW(m_hKey, i, szName, &cchName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            pNames->emplace_back(szName, cchName);
    }
    return true;
}

bool RegKeyControl::DeleteKey(HKEY hRoot, const std::wstring& strPath, bool bDeleteItself)
{
    if (bDeleteItself)
        return DeleteKeyTree(hRoot, strPath);
    RegKeyControl key;
    std::vector<std::wstring> names;
    if (!key.OpenKey(hRoot, strPath, true) || !key.EnumSubKeys(&names))
        return false;
    key.CloseKey(false);
    for (const std::wstring& strName : names)
        DeleteKeyTree(hRoot, strPath + L"\\" + strName);
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

bool RegKeyControl::DeleteKeyTree(HKEY hRoot, const std::wstring& strPath)
{
    if (strPath.empty())
        return Fail(ERROR_INVALID_PARAMETER);
    // Every key is opened as itself: a symbolic link shows no sub-keys, so
    // the walk never reaches what it points to.
    std::vector<std::wstring> keys{strPath};
    for (size_t i = 0; i < keys.size(); ++i) {
        HKEY h = nullptr;
        const LONG nErr = OpenWithAccess(hRoot, keys[i], KEY_WALK, REG_OPTION_OPEN_LINK, &h);
        if (nErr != ERROR_SUCCESS) {
            if (i == 0)
                return Fail(nErr);
            continue;
        }
        std::vector<std::wstring> names;
        ListSubKeys(h, &names);
        ::RegCloseKey(h);
        for (const std::wstring& strName : names)
            keys.push_back(keys[i] + L"\\" + strName);
    }
    // Breadth-first order puts every key before its descendants: deleting
    // from the back takes the deepest first.
    for (size_t i = keys.size(); i-- > 1;)
        DeleteOneKey(hRoot, keys[i]);
    const LONG nErr = DeleteOneKey(hRoot, strPath);
    return nErr == ERROR_SUCCESS ? true : Fail(nErr);
}

bool RegKeyControl::SetOwnerAdministrators(HKEY hRoot, const std::wstring& strPath, bool bPlainOpen,
                                           bool b64BitView)
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD cbSid = sizeof(sid);
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &cbSid))
        return false;
    const REGSAM sam = WRITE_OWNER | (b64BitView ? KEY_WOW64_64KEY : 0);
    HKEY h = nullptr;
    const LONG nErr = bPlainOpen ? ::RegOpenKeyExW(hRoot, strPath.c_str(), REG_OPTION_OPEN_LINK, sam, &h)
                                 : OpenWithAccess(hRoot, strPath, sam, REG_OPTION_OPEN_LINK, &h);
    if (nErr != ERROR_SUCCESS)
        return Fail(nErr);
    const DWORD dwErr =
        ::SetSecurityInfo(h, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, sid, nullptr, nullptr, nullptr);
    ::RegCloseKey(h);
    return dwErr == ERROR_SUCCESS ? true : Fail(static_cast<LONG>(dwErr));
}

bool RegKeyControl::LoadHive(const std::wstring& strKeyName, const std::wstring& strFile)
{
    CPlatHeldBackupRestore held;
    const LONG nErr = ::RegLoadKeyW(HKEY_LOCAL_MACHINE, strKeyName.c_str(), strFile.c_str());
    return nErr == ERROR_SUCCESS ? true : Fail(nErr);
}

bool RegKeyControl::UnloadHive(const std::wstring& strKeyName)
{
    if (strKeyName.empty())
        return Fail(ERROR_INVALID_PARAMETER);
    HKEY h = nullptr;
    LONG nErr = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKeyName.c_str(), 0, KEY_QUERY_VALUE, &h);
    if (nErr != ERROR_SUCCESS)
        return Fail(nErr);
    ::RegFlushKey(h);
    ::RegCloseKey(h);
    CPlatHeldBackupRestore held;
    nErr = ::RegUnLoadKeyW(HKEY_LOCAL_MACHINE, strKeyName.c_str());
    return nErr == ERROR_SUCCESS ? true : Fail(nErr);
}

}  // namespace NQBASE_STATIC
