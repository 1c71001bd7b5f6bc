// The language table the GUI tests run with: a few texts of their own, so
// what the windows show does not depend on the shipped language file.
#pragma once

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

private:
    std::map<std::wstring, std::wstring> m_texts;
    std::wstring m_strEmpty;
};

// The table installed for every GUI test.
CTestLang& TestLang();

} // namespace gui
