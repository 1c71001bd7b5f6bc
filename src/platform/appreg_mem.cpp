/*
 * Holds a registry as a flat map from an id (root, view and folded path) to a key's values and
 * sub-key names. The methods that fill it go through Make, which creates missing parents and lists
 * each new key in its parent. Open hands out a plain pointer to the stored key, which EnumSubKey
 * and QueryValue cast back. Handles own nothing: Close only lowers the count of open keys.
 */
#include "platform/appreg_mem.h"


#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"
#include "platform/textconv.h"

namespace {

// Keys and value names match without regard to case or locale.
std::wstring RegLower(const std::wstring& s)
{
    std::wstring r(s);
    for (wchar_t& c : r)
        c = PlatFoldNameChar(c);
    return r;
}

}  // namespace

CMemAppRegistry::CMemAppRegistry() = default;
CMemAppRegistry::~CMemAppRegistry() = default;

std::wstring CMemAppRegistry::Id(PlatRegRoot root, bool b64BitView, const std::wstring& strPath)
{
    // A machine key in the 64-bit view gets the prefix "m64|", a user key in the 32-bit view
    // "u32|", so the same path in two views is two separate keys.
    std::wstring strId = root == PlatRegRoot::LocalMachine ? L"m" : L"u";
    strId += b64BitView ? L"64|" : L"32|";
    return strId + RegLower(strPath);
}

CMemAppRegistry::Key* CMemAppRegistry::Make(PlatRegRoot root, bool b64BitView, const std::wstring& strPath)
{
    // A key that exists is returned as it is, so adding it again neither clears its values nor
    // lists it twice in its parent.
    auto it = m_mapKeys.find(Id(root, b64BitView, strPath));
    if (it != m_mapKeys.end())
        return it->second.get();
    const size_t nSlash = strPath.rfind(L'\\');
    if (nSlash != std::wstring::npos) {
        // For "A\B\C" this makes "A", then "A\B", then the key itself. The parent records the name
        // in the case given; a path without a backslash has no parent and so appears in no
        // enumeration.
        Key* pParent = Make(root, b64BitView, strPath.substr(0, nSlash));
        pParent->vecSubKeys.push_back(strPath.substr(nSlash + 1));
    }
    // Stored keys are never replaced or erased, so handles stay valid as long as the registry
    // object lives.
    auto& slot = m_mapKeys[Id(root, b64BitView, strPath)];
    slot = std::make_unique<Key>();
    return slot.get();
}

void CMemAppRegistry::AddKey(PlatRegRoot root, bool b64BitView, const std::wstring& strPath)
{
    Make(root, b64BitView, strPath);
}

void CMemAppRegistry::SetValue(PlatRegRoot root, bool b64BitView, const std::wstring& strPath,
                               const std::wstring& strName, DWORD dwType, const std::vector<uint8_t>& data)
{
    // Setting a value again overwrites its type and data, also when the name differs only in case.
    Make(root, b64BitView, strPath)->mapValues[RegLower(strName)] = {dwType, data};
}

void CMemAppRegistry::SetString(PlatRegRoot root, bool b64BitView, const std::wstring& strPath,
                                const std::wstring& strName, const std::wstring& strText)
{
    std::vector<uint8_t> data = Utf16LeEncode(strText);
    // The terminator counts towards the size QueryValue compares with cbMax: "ab" is stored as 6
    // bytes.
    data.push_back(0);
    data.push_back(0);
    SetValue(root, b64BitView, strPath, strName, 1, data);
}

void CMemAppRegistry::SetDword(PlatRegRoot root, bool b64BitView, const std::wstring& strPath,
                               const std::wstring& strName, DWORD dwValue)
{
    std::vector<uint8_t> data(4);
    PutLe32(data.data(), dwValue);
    SetValue(root, b64BitView, strPath, strName, 4, data);
}

void CMemAppRegistry::FailOpen(PlatRegRoot root, bool b64BitView, const std::wstring& strPath, LONG nError)
{
    // The key is made if missing, so its parent still enumerates it although it refuses to open.
    // An error of 0 lets it open again.
    Make(root, b64BitView, strPath)->nOpenError = nError;
}

LONG CMemAppRegistry::Open(PlatRegRoot root, const std::wstring& strPath, bool b64BitView, PlatAppKey* phKey)
{
    *phKey = nullptr;
    auto it = m_mapKeys.find(Id(root, b64BitView, strPath));
    if (it == m_mapKeys.end())
        return ERROR_FILE_NOT_FOUND;
    // A refused open leaves the handle null and the count unchanged.
    if (it->second->nOpenError != 0)
        return it->second->nOpenError;
    *phKey = it->second.get();
    ++m_nOpen;
    return 0;
}

LONG CMemAppRegistry::EnumSubKey(PlatAppKey hKey, DWORD nIndex, DWORD nMaxUnits, std::wstring* pName)
{
    const Key* pKey = static_cast<const Key*>(hKey);
    if (nIndex >= pKey->vecSubKeys.size())
        return ERROR_NO_MORE_ITEMS;
    if (pKey->vecSubKeys[nIndex].size() > nMaxUnits)
        return ERROR_MORE_DATA;
    *pName = pKey->vecSubKeys[nIndex];
    return 0;
}

LONG CMemAppRegistry::QueryValue(PlatAppKey hKey, const std::wstring& strName, DWORD cbMax, DWORD* pType,
                                 std::vector<uint8_t>* pData)
{
    const Key* pKey = static_cast<const Key*>(hKey);
    auto it = pKey->mapValues.find(RegLower(strName));
    if (it == pKey->mapValues.end())
        return ERROR_FILE_NOT_FOUND;
    // Data of exactly cbMax bytes still fits; on failure the type and data of the caller stay
    // untouched.
    if (it->second.second.size() > cbMax)
        return ERROR_MORE_DATA;
    *pType = it->second.first;
    *pData = it->second.second;
    return 0;
}

void CMemAppRegistry::Close(PlatAppKey hKey)
{
    if (hKey)
        --m_nOpen;
}
