// The power seam replaced for a test: it records what was asked (the
// shutdown privilege, ending Windows, service starts and queries) and
// answers as the case sets. Nothing ever ends this machine.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/power.h"
#include "platform/textconv.h"

namespace zxtest {

class PowerRecorder : public IPlatPower {
public:
    PowerRecorder() { m_pPrevious = PlatSetPower(this); }
    ~PowerRecorder() override { PlatSetPower(m_pPrevious); }
    PowerRecorder(const PowerRecorder&) = delete;
    PowerRecorder& operator=(const PowerRecorder&) = delete;

    bool EnableShutdownPrivilege() override
    {
        m_vecAsked.push_back("privilege");
        return m_bPrivilege;
    }
    bool EndWindows(PlatPowerAction action) override
    {
        m_vecAsked.push_back(action == PlatPowerAction::Restart ? "restart" : "shutdown");
        return m_bAccept;
    }
    PlatServiceStep StartNamedService(const wchar_t* pszName, DWORD* pError) override
    {
        m_vecAsked.push_back("start " + PlatWideToNarrow(pszName));
        *pError = m_dwError;
        return m_bStartRefused ? PlatServiceStep::Request : m_step;
    }
    // A service's state is the one m_states gives it, running otherwise.
    PlatServiceStep QueryServiceState(const wchar_t* pszName, DWORD* pState) override
    {
        const std::string strName = PlatWideToNarrow(pszName);
        m_vecAsked.push_back("query " + strName);
        const auto it = m_states.find(strName);
        *pState = it == m_states.end() ? PLAT_SERVICE_RUNNING : it->second;
        return m_step;
    }

    std::vector<std::string> m_vecAsked;
    bool m_bPrivilege = true;
    bool m_bAccept = true;
    PlatServiceStep m_step = PlatServiceStep::Done;
    DWORD m_dwError = 0;
    bool m_bStartRefused = false;  // a start fails with m_dwError while queries answer
    std::map<std::string, DWORD> m_states;

private:
    IPlatPower* m_pPrevious;
};

}  // namespace zxtest
