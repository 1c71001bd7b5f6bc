// Hive files through the system's own hive loading (windows build).
#include "platform/hive.h"
#include "platform/privilege.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace {

// RegLoadKeyW needs the backup and restore privileges. The guard object lives until the return
// value has been computed, so it covers the whole call.
LONG LoadUnder(const std::wstring& strKeyName, const std::wstring& strFile)
{
    CPlatHeldBackupRestore held;
    return ::RegLoadKeyW(HKEY_LOCAL_MACHINE, strKeyName.c_str(), strFile.c_str());
}

LONG UnloadFrom(const std::wstring& strKeyName)
{
    CPlatHeldBackupRestore held;
    return ::RegUnLoadKeyW(HKEY_LOCAL_MACHINE, strKeyName.c_str());
}

// A key name below HKEY_LOCAL_MACHINE that no other load of ours, in this
// process or another, uses, and that is never the system's own store name.
std::wstring UniqueKeyName()
{
    // Process number plus a counter: in process 4120 the first load gets ZX_HIVE_4120_0 and the
    // next ZX_HIVE_4120_1. The atomic increment keeps two threads from drawing the same number.
    static std::atomic<unsigned> s_nNext{0};
    return L"ZX_HIVE_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(s_nNext++);
}

// One open root key, which this object owns, and the operations on names relative to it; it serves
// a loaded file and a live part of the registry alike. Operations that need a key handle open
// their own and close it before returning, because a handle left open would keep the hive from
// being unloaded.
class CRegTreeHive final : public IPlatHive {
public:
    // strLoadedName is set when this object loaded the file and so must unload it.
    CRegTreeHive(HKEY hRoot, bool bWrite, std::wstring strLoadedName)
        : m_hRoot(hRoot), m_bWrite(bWrite), m_strLoadedName(std::move(strLoadedName))
    {
    }
    // The order matters: RegUnLoadKeyW fails while a handle into the hive is open, so the root is
    // closed first. A live tree has an empty name and is only closed.
    ~CRegTreeHive() override
    {
        ::RegCloseKey(m_hRoot);
        if (!m_strLoadedName.empty())
            UnloadFrom(m_strLoadedName);
    }

    // Gives the error of a trial open, not a yes or no: ERROR_FILE_NOT_FOUND means the key is
    // missing, while a denied access comes back as its own code.
    LONG KeyExists(const std::wstring& strKey) override
    {
        HKEY h = nullptr;
        LONG nErr = Open(strKey, KEY_READ, &h);
        if (nErr == ERROR_SUCCESS)
            ::RegCloseKey(h);
        return nErr;
    }

    LONG ListSubkeys(const std::wstring& strKey, std::vector<std::wstring>* pNames) override
    {
        HKEY h = nullptr;
        LONG nErr = Open(strKey, KEY_READ, &h);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        pNames->clear();
        for (DWORD i = 0;; ++i) {
            // A key name has at most 255 characters, so 256 leaves room for the terminator.
            // RegEnumKeyExW takes cch as capacity and returns it as length, so it is set anew each
            // turn.
            wchar_t szName[256];
            DWORD cch = 256;
            nErr = ::RegEnumKeyExW(h, i, szName, &cch, nullptr, nullptr, nullptr, nullptr);
            if (nErr != ERROR_SUCCESS)
                break;
            pNames->emplace_back(szName, cch);
        }
        ::RegCloseKey(h);
        // Running out of items is the normal end of the walk; with any other code the list may be
        // only partly filled.
        return nErr == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : nErr;
    }

    LONG ListValues(const std::wstring& strKey, std::vector<PlatHiveValue>* pValues) override
    {
        HKEY h = nullptr;
        LONG nErr = Open(strKey, KEY_READ, &h);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        pValues->clear();
        for (DWORD i = 0;; ++i) {
            wchar_t szName[16384];
            DWORD cch = 16384;
            DWORD cb = 0;
            DWORD dwType = 0;
            nErr = ::RegEnumValueW(h, i, szName, &cch, nullptr, &dwType, nullptr, &cb);
            if (nErr != ERROR_SUCCESS)
                break;
            PlatHiveValue value;
            // The enumeration gave only the name; type and data come from Query, which copes with
            // a value that changes size meanwhile.
            nErr = Query(h, std::wstring(szName, cch), &value);
            if (nErr != ERROR_SUCCESS)
                break;
            pValues->push_back(std::move(value));
        }
        ::RegCloseKey(h);
        return nErr == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : nErr;
    }

    LONG GetValue(const std::wstring& strKey, const std::wstring& strName, PlatHiveValue* pValue) override
    {
        HKEY h = nullptr;
        LONG nErr = Open(strKey, KEY_READ, &h);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        nErr = Query(h, strName, pValue);
        ::RegCloseKey(h);
        return nErr;
    }

    LONG SetValue(const std::wstring& strKey, const std::wstring& strName, uint32_t nType, const void* pData,
                  size_t nLen) override
    {
        if (!m_bWrite)
            return ERROR_ACCESS_DENIED;
        HKEY h = nullptr;
        LONG nErr = Open(strKey, KEY_SET_VALUE, &h);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        nErr = ::RegSetValueExW(h, strName.c_str(), 0, nType, static_cast<const BYTE*>(pData), static_cast<DWORD>(nLen));
        ::RegCloseKey(h);
        return nErr;
    }

    LONG DeleteValue(const std::wstring& strKey, const std::wstring& strName) override
    {
        if (!m_bWrite)
            return ERROR_ACCESS_DENIED;
        HKEY h = nullptr;
        LONG nErr = Open(strKey, KEY_SET_VALUE, &h);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        nErr = ::RegDeleteValueW(h, strName.c_str());
        ::RegCloseKey(h);
        // A value that is already gone counts as deleted. A missing key does not: that error was
        // returned after Open.
        return nErr == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : nErr;
    }

    LONG CreateKey(const std::wstring& strKey) override
    {
        if (!m_bWrite)
            return ERROR_ACCESS_DENIED;
        if (strKey.empty())
            return ERROR_SUCCESS;
        HKEY h = nullptr;
        // Creates missing parents as well, and succeeds by opening the key when it already exists.
        LONG nErr = ::RegCreateKeyExW(m_hRoot, strKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                                      &h, nullptr);
        if (nErr == ERROR_SUCCESS)
            ::RegCloseKey(h);
        return nErr;
    }

    LONG DeleteTree(const std::wstring& strKey) override
    {
        if (!m_bWrite)
            return ERROR_ACCESS_DENIED;
        // An empty name would aim the delete at the root's whole content, so it is refused.
        if (strKey.empty())
            return ERROR_INVALID_PARAMETER;
        // Removes the key itself too, not only what lies below it.
        return ::RegDeleteTreeW(m_hRoot, strKey.c_str());
    }

    LONG Commit() override
    {
        if (!m_bWrite)
            return ERROR_ACCESS_DENIED;
        return ::RegFlushKey(m_hRoot);
    }

private:
    LONG Open(const std::wstring& strKey, REGSAM access, HKEY* ph)
    {
        // An empty strKey opens the root itself through a second handle, so callers can close what
        // they get without losing m_hRoot.
        return ::RegOpenKeyExW(m_hRoot, strKey.c_str(), 0, access, ph);
    }

    static LONG Query(HKEY h, const std::wstring& strName, PlatHiveValue* pValue)
    {
        // A value that grows between the size query and the read is asked again, a bounded number of times.
        for (int nTry = 0; nTry < 4; ++nTry) {
            DWORD cb = 0;
            DWORD dwType = 0;
            LONG nErr = ::RegQueryValueExW(h, strName.c_str(), nullptr, &dwType, nullptr, &cb);
            if (nErr != ERROR_SUCCESS)
                return nErr;
            std::vector<uint8_t> data(cb);
            nErr = ::RegQueryValueExW(h, strName.c_str(), nullptr, &dwType, data.data(), &cb);
            if (nErr == ERROR_MORE_DATA)
                continue;
            if (nErr != ERROR_SUCCESS)
                return nErr;
            // The second call sets cb to the bytes really read, fewer than asked for when the
            // value shrank in between. *pValue is written only from here on, so a failure leaves
            // it as it was.
            data.resize(cb);
            pValue->strName = strName;
            pValue->nType = dwType;
            pValue->data = std::move(data);
            return ERROR_SUCCESS;
        }
        return ERROR_MORE_DATA;
    }

    HKEY m_hRoot;
    bool m_bWrite;
    std::wstring m_strLoadedName;
};

}  // namespace

LONG PlatOpenHiveFile(const std::wstring& strPath, bool bWrite, std::unique_ptr<IPlatHive>* pHive)
{
    pHive->reset();
    // RegLoadKeyW creates a hive file that does not exist, so a wrong path has to be caught before
    // the load.
    if (::GetFileAttributesW(strPath.c_str()) == INVALID_FILE_ATTRIBUTES)
        return static_cast<LONG>(::GetLastError());
    const std::wstring strName = UniqueKeyName();
    LONG nErr = LoadUnder(strName, strPath);
    if (nErr != ERROR_SUCCESS) {
        // Some systems leave an empty key behind a refused load; the name is
        // this process's own, so nothing else can be under it.
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, strName.c_str());
        return nErr;
    }
    HKEY hRoot = nullptr;
    nErr = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, strName.c_str(), 0, bWrite ? KEY_ALL_ACCESS : KEY_READ, &hRoot);
    if (nErr != ERROR_SUCCESS) {
        // No CRegTreeHive exists yet whose destructor would unload the file, so it is done here.
        UnloadFrom(strName);
        return nErr;
    }
    *pHive = std::make_unique<CRegTreeHive>(hRoot, bWrite, strName);
    return ERROR_SUCCESS;
}

LONG PlatOpenLiveTree(const std::wstring& strKeyBelowHklm, bool bWrite, std::unique_ptr<IPlatHive>* pHive)
{
    pHive->reset();
    HKEY hRoot = nullptr;
    LONG nErr = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKeyBelowHklm.c_str(), 0, bWrite ? KEY_ALL_ACCESS : KEY_READ,
                                &hRoot);
    // The tree was there before this call, so the object below gets an empty loaded name and will
    // not unload anything.
    if (nErr != ERROR_SUCCESS)
        return nErr;
    *pHive = std::make_unique<CRegTreeHive>(hRoot, bWrite, std::wstring());
    return ERROR_SUCCESS;
}
