// Process privileges held only around the call that needs them (loading a
// hive, opening a key through backup-restore semantics). The token is put
// back as it was when the holder goes, so nothing stays enabled for the run.
#pragma once

#ifdef _WIN32

#include <windows.h>

class CPlatHeldPrivilege {
public:
    // Enables the named privilege ("SeRestorePrivilege") when the token has it.
    explicit CPlatHeldPrivilege(const wchar_t* pszName);
    ~CPlatHeldPrivilege();
    CPlatHeldPrivilege(const CPlatHeldPrivilege&) = delete;
    CPlatHeldPrivilege& operator=(const CPlatHeldPrivilege&) = delete;

    // True when the privilege is enabled now (the token has it).
    bool IsHeld() const { return m_bAdjusted; }

private:
    HANDLE m_hToken = nullptr;
    TOKEN_PRIVILEGES m_previous = {};
    bool m_bAdjusted = false;
};

// The backup and restore privileges together, as hive loads and
// backup-restore opens need them.
class CPlatHeldBackupRestore {
public:
    CPlatHeldBackupRestore() : m_backup(L"SeBackupPrivilege"), m_restore(L"SeRestorePrivilege") {}

private:
    CPlatHeldPrivilege m_backup;
    CPlatHeldPrivilege m_restore;
};

#endif
