#include "platform/privilege.h"

CPlatHeldPrivilege::CPlatHeldPrivilege(const wchar_t* pszName)
{
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &m_hToken)) {
        m_hToken = nullptr;
        return;
    }
    TOKEN_PRIVILEGES tp = {};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, pszName, &tp.Privileges[0].Luid))
        return;
    DWORD cbPrevious = sizeof(m_previous);
    // AdjustTokenPrivileges succeeds with ERROR_NOT_ALL_ASSIGNED when the
    // token lacks the privilege: then nothing changed and nothing is put back.
    m_bAdjusted = ::AdjustTokenPrivileges(m_hToken, FALSE, &tp, sizeof(tp), &m_previous, &cbPrevious) &&
                  ::GetLastError() == ERROR_SUCCESS;
}

CPlatHeldPrivilege::~CPlatHeldPrivilege()
{
    const DWORD dwErr = ::GetLastError();
    if (m_bAdjusted)
        ::AdjustTokenPrivileges(m_hToken, FALSE, &m_previous, 0, nullptr, nullptr);
    if (m_hToken)
        ::CloseHandle(m_hToken);
    // The caller's failure code survives the token being put back.
    ::SetLastError(dwErr);
}
