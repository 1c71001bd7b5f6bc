// The texts a user reads: the shipped language file (lang/en.txt beside the
// test program) as the language table, with single texts replaceable (the
// addresses of the update server point at the loopback server), and every
// key a window asked for that the file lacks noted.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "engine/lang/translang.h"

namespace gui {

class CShippedLang : public ILang {
public:
    // Reads the file; false when it is missing or empty.
    bool Load();
    const std::wstring& GetString(const wchar_t* pszKey) override;
    int Reload() override { return 1; }
    const char* GetLanguageCode() override { return "en"; }
    void Set(const std::wstring& strKey, const std::wstring& strValue);
    // The shipped text of a key (empty when the file lacks it).
    std::wstring Shipped(const std::wstring& strKey) const;
    std::set<std::wstring> Missing() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::wstring, std::wstring> m_texts;
    std::map<std::wstring, std::wstring> m_shipped;
    std::set<std::wstring> m_missing;
    std::wstring m_strEmpty;
};

} // namespace gui
