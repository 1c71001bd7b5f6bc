// One open key of the live registry, as the boot-configuration code uses it:
// typed values, sub-keys with a chosen access list, lists of values and
// sub-keys, a key deleted with everything below it, and hive files loaded.
//
// A key is opened with read and write access. Where its access list does not
// grant that, it is opened through backup-restore semantics, with the backup
// and restore privileges held only for that open; its access list is never
// widened. The list the key had at open is recorded and can be written back
// on close (then only when it changed, opening the key for WRITE_DAC just for
// that write).
//
// Where a caller must write through a key that refuses it without backup
// semantics, UnlockKeySecurity adds one entry for the built-in
// Administrators group; the list recorded at open is then written back on
// every close, whatever the close was asked to do, and by the destructor.
//
// Results are flags; a failed registry call leaves its code as the thread's
// last error. Nothing is logged here. One instance serves one thread.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace NQBASE_STATIC {

class RegKeyControl {
public:
    // The most a recorded security descriptor may hold.
    static constexpr size_t MAX_SECURITY = 4096;

    RegKeyControl() = default;
    // Closes a key still open; its access list is put back only when
    // UnlockKeySecurity changed it.
    ~RegKeyControl();
    RegKeyControl(const RegKeyControl&) = delete;
    RegKeyControl& operator=(const RegKeyControl&) = delete;

    // bReadOnly asks for read access only (values and sub-keys are then only read).
    bool OpenKey(HKEY hRoot, const std::wstring& strPath, bool bReadOnly = false);
    // Writes the recorded access list back first when bRestore; true when the key closed.
    bool CloseKey(bool bRestore);
    bool IsOpen() const { return m_hKey != nullptr; }

    // The open key's access list as a self-relative descriptor.
    bool SaveSecurity();
    // Records a self-relative descriptor with an access list (its own length is copied).
    bool SetSavedSecurity(const std::vector<uint8_t>& descriptor);
    bool GetSavedSecurity(std::vector<uint8_t>* pDescriptor) const;
    // Writes the recorded access list to the open key.
    bool ApplySavedSecurity();
    // Lets the built-in Administrators group do everything with the open key
    // until it is closed (nothing changes when the list already does).
    bool UnlockKeySecurity();

    // Creates (or opens) a sub-key of the open key; with a descriptor, the
    // sub-key gets its access list. The recorded list stays the open key's.
    bool CreateKey(const std::wstring& strName, const std::vector<uint8_t>* pDescriptor = nullptr);

    bool SetValue(const std::wstring& strName, DWORD dwType, const void* pData, size_t cbData);
    // At most cbMax bytes of a value of any type.
    bool QueryValue(const std::wstring& strName, size_t cbMax, DWORD* pType, std::vector<uint8_t>* pData);
    bool QueryValueInfo(const std::wstring& strName, DWORD* pType, DWORD* pcbData);
    // A missing value is success. bAll deletes every value of the key.
    bool DeleteValue(const std::wstring& strName, bool bAll = false);
    // The same on root\path, opened and closed here.
    bool DeleteValueAt(HKEY hRoot, const std::wstring& strPath, const std::wstring& strName);

    bool SetDword(const std::wstring& strName, DWORD dwValue);
    // Only a REG_DWORD value.
    bool GetDword(const std::wstring& strName, DWORD* pValue);
    // REG_EXPAND_SZ with its closing NUL; read back unexpanded.
    bool SetExpandString(const std::wstring& strName, const std::wstring& strText);
    bool GetExpandString(const std::wstring& strName, std::wstring* pText);
    // REG_SZ with its closing NUL.
    bool SetString(const std::wstring& strName, const std::wstring& strText);
    // At most 8192 bytes; only a REG_SZ value.
    bool GetString(const std::wstring& strName, std::wstring* pText);
    // REG_BINARY; false for no data.
    bool SetBinary(const std::wstring& strName, const void* pData, size_t cbData);
    // At most 4096 bytes of a value of any type.
    bool GetBinary(const std::wstring& strName, std::vector<uint8_t>* pData);
    // Each text with its NUL and one NUL more (2 bytes for no texts).
    bool SetMultiString(const std::wstring& strName, const std::vector<std::wstring>& texts);
    // At most 8192 bytes of a REG_MULTI_SZ value, up to its first empty text;
    // no text starting at character 4094 or later.
    bool GetMultiString(const std::wstring& strName, std::vector<std::wstring>* pTexts);

    // Names and texts of the open key's REG_SZ values.
    bool EnumStringValues(std::vector<std::wstring>* pNames, std::vector<std::wstring>* pTexts);
    bool EnumSubKeys(std::vector<std::wstring>* pNames);
    // Names of every value; a name or data too long to read is left out.
    bool EnumValueNames(std::vector<std::wstring>* pNames);

    // Deletes root\path and every key below it, deepest first. A symbolic
    // link below it is deleted as a link: the walk never enters its target.
    // True when root\path itself went.
    bool DeleteKeyTree(HKEY hRoot, const std::wstring& strPath);
    // The trees below root\path; with bDeleteItself root\path too. A key of
    // the tree whose access list refuses the deletion is given to the
    // built-in Administrators group (SetOwnerAdministrators) and tried once
    // more; when it still stays, it keeps the owner it had.
    bool DeleteKey(HKEY hRoot, const std::wstring& strPath, bool bDeleteItself);
    // Makes the built-in Administrators group the owner of root\path (a link
    // is changed as itself). bPlainOpen: opened with the access asked for
    // only, never through backup-restore semantics; b64BitView: the 64-bit
    // view. Its access list is not changed.
    bool SetOwnerAdministrators(HKEY hRoot, const std::wstring& strPath, bool bPlainOpen, bool b64BitView);

    // Loads a hive file under HKLM\<name>, with the privileges held for the
    // load only. Callers choose a name no other load uses.
    bool LoadHive(const std::wstring& strKeyName, const std::wstring& strFile);
    // Unloads HKLM\<name>, with the privileges held for the unload only.
    // Callers unload only what they loaded.
    bool UnloadHive(const std::wstring& strKeyName);

private:
    bool GetText(const std::wstring& strName, DWORD dwType, std::wstring* pText);
    bool WriteDacl(HKEY hRoot, const std::wstring& strPath, const std::vector<uint8_t>& descriptor);

    HKEY m_hKey = nullptr;
    HKEY m_hRoot = nullptr;
    std::vector<uint8_t> m_security;
    bool m_bSecurityRecorded = false;
    bool m_bUnlocked = false;  // the key's list holds our entry until closed
    std::wstring m_strPath;
};

// The registry services of the base library are this class.
using RegistryControl = RegKeyControl;

}  // namespace NQBASE_STATIC

#endif
