// The process's environment facts replaced for a test: installed over the
// present ones for the object's life, every question passed on to them
// unless a test's subclass answers it itself.
#pragma once

#include <string>

#include "platform/osenv.h"

namespace zxtest {

class PassingOsEnv : public IPlatOsEnv {
public:
    PassingOsEnv() : m_pReal(PlatGetOsEnv()) { m_pPrevious = PlatSetOsEnv(this); }
    ~PassingOsEnv() override { PlatSetOsEnv(m_pPrevious); }
    PassingOsEnv(const PassingOsEnv&) = delete;
    PassingOsEnv& operator=(const PassingOsEnv&) = delete;
    bool GetVersionEx(PlatOsVersion* pVersion, bool bEx) override { return m_pReal->GetVersionEx(pVersion, bEx); }
    int ReadCurrentVersionValue(const wchar_t* pszName, DWORD cbMax, PlatRegValue* pValue) override
    {
        return m_pReal->ReadCurrentVersionValue(pszName, cbMax, pValue);
    }
    bool GetNativeArchitecture(WORD* pArchitecture) override { return m_pReal->GetNativeArchitecture(pArchitecture); }
    bool HasWow64Directory() override { return m_pReal->HasWow64Directory(); }
    bool IsAdminToken() override { return m_pReal->IsAdminToken(); }
    int GetCleanBoot() override { return m_pReal->GetCleanBoot(); }
    int GetScreenDpiX() override { return m_pReal->GetScreenDpiX(); }
    bool IsNtPlatform() override { return m_pReal->IsNtPlatform(); }
    int ReadMachineString(const wchar_t* pszKey, const wchar_t* pszValue, std::wstring* pOut) override
    {
        return m_pReal->ReadMachineString(pszKey, pszValue, pOut);
    }
    std::wstring GetCommonAppDataFolder() override { return m_pReal->GetCommonAppDataFolder(); }

protected:
    IPlatOsEnv* m_pReal;

private:
    IPlatOsEnv* m_pPrevious = nullptr;
};

} // namespace zxtest
