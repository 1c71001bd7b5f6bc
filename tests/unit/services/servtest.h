// Stand-ins the services tests share: a program folder of its own, an
// environment that answers what a case sets, and a desktop that records what
// it was asked to open or show.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/osenv.h"
#include "platform/shell.h"
#include "platform/sysinfo.h"
#include "testenv.h"

namespace servtest {

// The ending of a program's file name in this build.
#ifdef _WIN32
inline constexpr const char* kExe = ".exe";
#else
inline constexpr const char* kExe = "";
#endif

// The program pretends to lie in a fresh temporary folder for the fixture's life.
class ProgramFolder {
public:
    ProgramFolder()
    {
        PlatSetModulePathForTest(zxtest::NativePath(m_dir.Path() / "Zeltrix.exe"));
    }
    ~ProgramFolder() { PlatSetModulePathForTest(L""); }
    const std::filesystem::path& Path() const { return m_dir.Path(); }
    std::filesystem::path operator/(const std::string& name) const { return m_dir.Path() / name; }

private:
    zxtest::TempDir m_dir;
};

class FakeOsEnv : public IPlatOsEnv {
public:
    FakeOsEnv() { m_pPrevious = PlatSetOsEnv(this); }
    ~FakeOsEnv() { PlatSetOsEnv(m_pPrevious); }

    bool GetVersionEx(PlatOsVersion* pVersion, bool bEx) override
    {
        if (!m_bVersion || (bEx && !m_bVersionEx))
            return false;
        *pVersion = m_version;
        return true;
    }
    int ReadCurrentVersionValue(const wchar_t* pszName, DWORD cbMax, PlatRegValue* pValue) override
    {
        if (!m_bKey)
            return -1;
        auto it = m_values.find(pszName);
        if (it == m_values.end() || it->second.vecData.size() > cbMax)
            return 0;
        *pValue = it->second;
        return 1;
    }
    bool GetNativeArchitecture(WORD* pArch) override
    {
        *pArch = m_wArch;
        return m_bNativeInfo;
    }
    bool HasWow64Directory() override { return m_bWow64; }
    bool IsAdminToken() override { return m_bAdmin; }
    int GetCleanBoot() override { return m_nCleanBoot; }
    int GetScreenDpiX() override { return m_nDpi; }
    bool IsNtPlatform() override { return true; }
    int ReadMachineString(const wchar_t* pszKey, const wchar_t* pszValue, std::wstring* pOut) override
    {
        auto it = m_machine.find(std::wstring(pszKey) + L"|" + pszValue);
        if (it == m_machine.end())
            return m_keysPresent.count(pszKey) ? 0 : -1;
        *pOut = it->second;
        return 1;
    }
    std::wstring GetCommonAppDataFolder() override { return m_strCommon; }

    void SetString(const wchar_t* pszName, const std::wstring& str)
    {
        PlatRegValue v;
        v.dwType = 1;
        for (wchar_t ch : str + L'\0') {
            v.vecData.push_back(static_cast<uint8_t>(ch & 0xFF));
            v.vecData.push_back(static_cast<uint8_t>(ch >> 8));
        }
        m_values[pszName] = v;
    }
    void SetDword(const wchar_t* pszName, DWORD dw)
    {
        PlatRegValue v;
        v.dwType = 4;
        v.vecData = {uint8_t(dw), uint8_t(dw >> 8), uint8_t(dw >> 16), uint8_t(dw >> 24)};
        m_values[pszName] = v;
    }

    bool m_bVersion = true;
    bool m_bVersionEx = true;
    PlatOsVersion m_version{6, 2, 9200, 2, 1};
    bool m_bKey = true;
    std::map<std::wstring, PlatRegValue> m_values;
    bool m_bNativeInfo = true;
    WORD m_wArch = PLAT_ARCH_AMD64;
    bool m_bWow64 = true;
    bool m_bAdmin = true;
    int m_nCleanBoot = 0;
    int m_nDpi = 96;
    std::map<std::wstring, std::wstring> m_machine;  // "key|value" -> text
    std::map<std::wstring, int> m_keysPresent;
    std::wstring m_strCommon;

private:
    IPlatOsEnv* m_pPrevious;
};

class ShellRecorder : public IPlatShell {
public:
    ShellRecorder() { m_pPrevious = PlatSetShell(this); }
    ~ShellRecorder() { PlatSetShell(m_pPrevious); }
    bool Open(const std::wstring& strTarget) override
    {
        m_vecOpened.push_back(strTarget);
        return true;
    }
    void ShowMessage(const std::wstring& strText, const std::wstring& strCaption) override
    {
        m_vecMessages.push_back(strCaption + L"|" + strText);
    }
    std::vector<std::wstring> m_vecOpened;
    std::vector<std::wstring> m_vecMessages;

private:
    IPlatShell* m_pPrevious;
};

} // namespace servtest
