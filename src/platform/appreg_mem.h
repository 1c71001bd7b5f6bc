// An in-memory registry for the catalogue's tests: keys per root and view,
// values with their types and raw bytes, sub-keys in the order they were
// added, and opens that fail with a chosen error.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/appreg.h"

class CMemAppRegistry : public IPlatAppRegistry {
public:
    CMemAppRegistry();
    ~CMemAppRegistry() override;

    // Makes root\path (and its parents) in the view.
    void AddKey(PlatRegRoot root, bool b64BitView, const std::wstring& strPath);
    // A value of root\path (the key is made when missing).
    void SetValue(PlatRegRoot root, bool b64BitView, const std::wstring& strPath, const std::wstring& strName,
                  DWORD dwType, const std::vector<uint8_t>& data);
    // REG_SZ with its terminator.
    void SetString(PlatRegRoot root, bool b64BitView, const std::wstring& strPath, const std::wstring& strName,
                   const std::wstring& strText);
    void SetDword(PlatRegRoot root, bool b64BitView, const std::wstring& strPath, const std::wstring& strName,
                  DWORD dwValue);
    // Opening root\path in the view fails with the error.
    void FailOpen(PlatRegRoot root, bool b64BitView, const std::wstring& strPath, LONG nError);
    void SetKnownFolders(const std::vector<std::wstring>& folders) { m_vecKnown = folders; }
    int OpenKeys() const { return m_nOpen; }

    LONG Open(PlatRegRoot root, const std::wstring& strPath, bool b64BitView, PlatAppKey* phKey) override;
    LONG EnumSubKey(PlatAppKey hKey, DWORD nIndex, DWORD nMaxUnits, std::wstring* pName) override;
    LONG QueryValue(PlatAppKey hKey, const std::wstring& strName, DWORD cbMax, DWORD* pType,
                    std::vector<uint8_t>* pData) override;
    void Close(PlatAppKey hKey) override;
    std::vector<std::wstring> KnownFolders() override { return m_vecKnown; }

private:
    struct Key {
        std::vector<std::wstring> vecSubKeys;  // names as added
        std::map<std::wstring, std::pair<DWORD, std::vector<uint8_t>>> mapValues;  // by lower-case name
        LONG nOpenError = 0;
    };
    static std::wstring Id(PlatRegRoot root, bool b64BitView, const std::wstring& strPath);
    Key* Make(PlatRegRoot root, bool b64BitView, const std::wstring& strPath);

    std::map<std::wstring, std::unique_ptr<Key>> m_mapKeys;
    std::vector<std::wstring> m_vecKnown;
    int m_nOpen = 0;
};
