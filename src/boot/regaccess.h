// Access for the current user's local groups to one key below
// HKEY_LOCAL_MACHINE, for the time a loaded store is worked on, and the
// key's access list put back afterwards.
//
// The grant adds one allow entry for the first local group of the user (in
// the order the system lists them) whose entry could be written. The list the
// key had is saved first and written back by Restore and, whatever the way
// out, by the destructor, so no widened list stays behind in a hive that is
// unloaded later. A key whose list is null already grants everyone
// everything and is left as it is. Group names come from the local
// computer's own lists and are turned into security identifiers there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whether the user is among a group's members: exact names, letter case included.
bool MembersHoldUser(const std::vector<std::wstring>& members, const std::wstring& strUser);

#ifdef _WIN32

#include "platform/win.h"

// The local groups the current user belongs to (possibly none); false when
// the user or the groups cannot be read.
bool GetUserLocalGroups(std::vector<std::wstring>* pGroups);

class RegKeyAccess {
public:
    RegKeyAccess() = default;
    ~RegKeyAccess() { Restore(); }
    RegKeyAccess(const RegKeyAccess&) = delete;
    RegKeyAccess& operator=(const RegKeyAccess&) = delete;

    // The path is below HKEY_LOCAL_MACHINE. False when the user has no local
    // group, the key cannot be read or no group's entry could be written.
    bool Grant(const std::wstring& strKeyPath);
    // Writes the saved list back; nothing when none was changed.
    bool Restore();
    bool IsGranted() const { return m_bChanged; }

private:
    std::wstring m_strName;  // "MACHINE\<path>"
    std::vector<uint8_t> m_saved;  // the key's descriptor as read before the change
    bool m_bChanged = false;
};

inline bool GrantKeyAccess(RegKeyAccess& access, const std::wstring& strKeyPath)
{
    return access.Grant(strKeyPath);
}
inline bool RestoreKeyAccess(RegKeyAccess& access)
{
    return access.Restore();
}

#endif
