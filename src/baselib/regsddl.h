// The one change this program makes to a registry key's access list, in the
// text form of security descriptors (SDDL): an entry that lets the built-in
// Administrators group do everything with the key and its sub-keys.
#pragma once

#include <string>

namespace NQBASE_STATIC {

// "(A;CI;KA;;;BA)": allow, inherited by sub-keys, all key access, built-in Administrators.
extern const wchar_t* const SDDL_ADMINISTRATORS_ALL_KEY_ACCESS;

// True when the access list already holds an entry that allows the built-in
// Administrators group all key access on the key itself.
bool SddlGrantsAdministratorsAllAccess(const std::wstring& strSddl);

// The access list with that entry first among its entries (appended when it
// has none); unchanged when it already grants that access.
std::wstring SddlWithAdministratorsAllAccess(const std::wstring& strSddl);

}  // namespace NQBASE_STATIC
