// The language table the GUI tests run with: a few texts of their own, or
// taken one by one from the language file the program ships.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>

#include "engine/lang/translang.h"

namespace gui {

class CTestLang : public ILang {
public:
    const std::wstring& GetString(const wchar_t* pszKey) override;
    int Reload() override { return 1; }
    const char* GetLanguageCode() override { return "en"; }
    void Set(const std::wstring& strKey, const std::wstring& strValue) { m_texts[strKey] = strValue; }
    void Remove(const std::wstring& strKey) { m_texts.erase(strKey); }
    // The shipped file's texts of these keys.
    void SetShipped(std::initializer_list<const wchar_t*> keys);

private:
    std::map<std::wstring, std::wstring> m_texts;
    std::wstring m_strEmpty;
};

// The table installed for every GUI test.
CTestLang& TestLang();

// The language file the program ships, as the build lays it beside the
// test program.
std::filesystem::path ShippedLanguageFile();

} // namespace gui
