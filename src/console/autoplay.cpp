#include "console/autoplay.h"

#include "console/errcodetext.h"
#include "engine/report/logfile.h"
#include "platform/win.h"

namespace {

#ifdef _WIN32

const wchar_t* const kAutoplayKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers";
const wchar_t* const kAutoplayValue = L"DisableAutoplay";

class CRegistryAutoPlayStore : public IAutoPlayStore {
public:
    bool Read(bool* pbPresent, uint32_t* pnValue) override
    {
        HKEY hKey = Open();
        if (!hKey)
            return false;
        DWORD dwType = 0, dwValue = 0, cb = sizeof(dwValue);
        *pbPresent = RegQueryValueExW(hKey, kAutoplayValue, nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue),
                                      &cb) == ERROR_SUCCESS && dwType == REG_DWORD;
        *pnValue = dwValue;
        RegCloseKey(hKey);
        return true;
    }
    bool Write(uint32_t nValue) override
    {
        HKEY hKey = Open();
        if (!hKey)
            return false;
        const DWORD dwValue = nValue;
        const LONG l = RegSetValueExW(hKey, kAutoplayValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                                      sizeof(dwValue));
        RegCloseKey(hKey);
        return l == ERROR_SUCCESS;
    }
    bool Remove() override
    {
        HKEY hKey = Open();
        if (!hKey)
            return false;
        const LONG l = RegDeleteValueW(hKey, kAutoplayValue);
        RegCloseKey(hKey);
        return l == ERROR_SUCCESS || l == ERROR_FILE_NOT_FOUND;
    }

private:
    static HKEY Open()
    {
        HKEY hKey = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kAutoplayKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                            nullptr, &hKey, nullptr) != ERROR_SUCCESS)
            return nullptr;
        return hKey;
    }
};

IAutoPlayStore* RealAutoPlayStore()
{
    static CRegistryAutoPlayStore store;
    return &store;
}

#else

IAutoPlayStore* RealAutoPlayStore()
{
    return nullptr;
}

#endif

IAutoPlayStore* g_pAutoPlayReplacement = nullptr;

// What the user had before our first switch-off: restoring it instead of
// writing 0 keeps a user who turned AutoPlay off from finding it on.
bool g_bSaved = false;
bool g_bHadValue = false;
uint32_t g_nOldValue = 0;

} // namespace

IAutoPlayStore* SetAutoPlayStore(IAutoPlayStore* pStore)
{
    IAutoPlayStore* pPrevious = g_pAutoPlayReplacement;
    g_pAutoPlayReplacement = pStore;
    g_bSaved = false;
    return pPrevious;
}

int SetAutoPlayHandle(int bEnable)
{
    IAutoPlayStore* pStore = g_pAutoPlayReplacement ? g_pAutoPlayReplacement : RealAutoPlayStore();
    if (!pStore)
        return 1;
    bool bDone;
    if (!bEnable) {
        if (!g_bSaved) {
            bool bPresent = false;
            uint32_t nValue = 0;
            if (!pStore->Read(&bPresent, &nValue)) {
                GetObjectLog()->Write("%s: Failed to open registry key in SetAutoPlayHandle.", ZX_LOC);
                return 0;
            }
            g_bHadValue = bPresent;
            g_nOldValue = nValue;
            g_bSaved = true;
        }
        bDone = pStore->Write(1);
    } else if (g_bSaved && !g_bHadValue) {
        bDone = pStore->Remove();
        g_bSaved = false;
    } else {
        bDone = pStore->Write(g_bSaved ? g_nOldValue : 0);
        g_bSaved = false;
    }
    if (!bDone) {
        GetObjectLog()->Write("%s: Set key value failed in SetAutoPlayHandle.", ZX_LOC);
        return 0;
    }
    return 1;
}
