/*
 * Answers the registry interface from the Windows API, with HKEYs passed as the seam's opaque
 * handles and Windows' error codes returned unchanged. KnownFolders asks the shell first and then
 * walks the profile list, reading its texts through ReadText and Expand. A folder or profile that
 * cannot be read is left out of the list without an error.
 */
#include "platform/appreg.h"

#include <shlobj.h>

namespace {

std::wstring Expand(const std::wstring& strText)
{
    wchar_t szOut[MAX_PATH * 2] = {};
    const DWORD n = ExpandEnvironmentStringsW(strText.c_str(), szOut, MAX_PATH * 2);
    // The API returns the size it needs, terminator included. A result over 520 units does not fit
    // the buffer, so the text is then returned unexpanded.
    return n > 0 && n <= MAX_PATH * 2 ? std::wstring(szOut) : strText;
}

bool ReadText(HKEY hKey, const wchar_t* pszName, std::wstring* pOut)
{
    wchar_t szText[MAX_PATH * 2] = {};
    // The size offered leaves out the last wchar_t of the zeroed buffer, so a value stored without
    // a terminator still ends in one.
    DWORD cb = sizeof(szText) - sizeof(wchar_t);
    DWORD dwType = 0;
    if (RegQueryValueExW(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE*>(szText), &cb) != ERROR_SUCCESS)
        return false;
    if (dwType != REG_SZ && dwType != REG_EXPAND_SZ)
        return false;
    *pOut = Expand(szText);
    // Empty text counts as a failure, which keeps empty paths out of the folder list.
    return !pOut->empty();
}

class CWin32AppRegistry : public IPlatAppRegistry {
public:
    LONG Open(PlatRegRoot root, const std::wstring& strPath, bool b64BitView, PlatAppKey* phKey) override
    {
        HKEY hKey = nullptr;
        // Naming the view explicitly makes the answer independent of whether this process is
        // 32-bit or 64-bit.
        const LONG n = RegOpenKeyExW(root == PlatRegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                                     strPath.c_str(), 0,
                                     KEY_READ | (b64BitView ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), &hKey);
        *phKey = n == ERROR_SUCCESS ? hKey : nullptr;
        return n;
    }
    LONG EnumSubKey(PlatAppKey hKey, DWORD nIndex, DWORD nMaxUnits, std::wstring* pName) override
    {
        // The size passed in must include room for the terminator, while the size returned leaves
        // it out. A name of nMaxUnits units therefore fits, and substr cuts off the unused rest.
        std::wstring strName(nMaxUnits + 1, L'\0');
        DWORD nUnits = nMaxUnits + 1;
        const LONG n = RegEnumKeyExW(static_cast<HKEY>(hKey), nIndex, strName.data(), &nUnits, nullptr, nullptr,
                                     nullptr, nullptr);
        if (n == ERROR_SUCCESS)
            *pName = strName.substr(0, nUnits);
        return n;
    }
    LONG QueryValue(PlatAppKey hKey, const std::wstring& strName, DWORD cbMax, DWORD* pType,
                    std::vector<uint8_t>* pData) override
    {
        pData->assign(cbMax, 0);
        DWORD cb = cbMax;
        DWORD dwType = 0;
        const LONG n = RegQueryValueExW(static_cast<HKEY>(hKey), strName.c_str(), nullptr, &dwType, pData->data(), &cb);
        // On failure the data is emptied, so the zeros it was filled with are not mistaken for a
        // value; the type is left alone.
        if (n != ERROR_SUCCESS) {
            pData->clear();
            return n;
        }
        // cb now holds the bytes really read, so a 4-byte value read with cbMax 100 shrinks to 4.
        pData->resize(cb);
        *pType = dwType;
        return 0;
    }
    void Close(PlatAppKey hKey) override
    {
        if (hKey)
            RegCloseKey(static_cast<HKEY>(hKey));
    }
    std::vector<std::wstring> KnownFolders() override
    {
        std::vector<std::wstring> vec;
        // The list may hold duplicates: the current user's profile can come from here and again
        // from the profile list below.
        static const int s_ids[] = {CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
                                    CSIDL_COMMON_APPDATA, CSIDL_PROFILE, CSIDL_COMMON_DOCUMENTS};
        for (int nId : s_ids) {
            wchar_t szPath[MAX_PATH] = {};
            if (SUCCEEDED(SHGetFolderPathW(nullptr, nId, nullptr, SHGFP_TYPE_CURRENT, szPath)) && szPath[0])
                vec.emplace_back(szPath);
        }
        // The profiles' folder and every profile of the machine, not only ours.
        HKEY hList = nullptr;
        // The 64-bit view is asked for so that a 32-bit process is not redirected to its own
        // branch of SOFTWARE.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                          KEY_READ | KEY_WOW64_64KEY, &hList) == ERROR_SUCCESS) {
            std::wstring strText;
            if (ReadText(hList, L"ProfilesDirectory", &strText))
                vec.push_back(strText);
            // The index grows until enumeration fails, normally with ERROR_NO_MORE_ITEMS. 256
            // units hold the longest key name, 255 units, and its terminator.
            for (DWORD i = 0;; ++i) {
                wchar_t szName[256] = {};
                DWORD nUnits = 256;
                if (RegEnumKeyExW(hList, i, szName, &nUnits, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                    break;
                HKEY hProfile = nullptr;
                // A profile that cannot be opened is skipped, and the walk goes on with the next
                // index.
                if (RegOpenKeyExW(hList, szName, 0, KEY_READ | KEY_WOW64_64KEY, &hProfile) != ERROR_SUCCESS)
                    continue;
                if (ReadText(hProfile, L"ProfileImagePath", &strText))
                    vec.push_back(strText);
                RegCloseKey(hProfile);
            }
            RegCloseKey(hList);
        }
        return vec;
    }
};

}  // namespace

IPlatAppRegistry* PlatGetHostAppRegistry()
{
    static CWin32AppRegistry s_registry;
    return &s_registry;
}
