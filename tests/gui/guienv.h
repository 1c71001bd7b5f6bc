// The language table the GUI tests run with: texts taken key by key from
// the language file the program ships (a few tests set texts of their own
// where no shipped text is meant: a font's name or size, a web address that
// must reach a loopback server).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/lang/translang.h"

namespace gui {

class CTestLang : public ILang {
public:
    const std::wstring& GetString(const wchar_t* pszKey) override;
    int Reload() override { return 1; }
    const char* GetLanguageCode() override { return "en"; }
    void Set(const std::wstring& strKey, const std::wstring& strValue) { m_texts[strKey] = strValue; }
    void Remove(const std::wstring& strKey) { m_texts.erase(strKey); }
    // The shipped file's texts of these keys; a key the file lacks fails
    // the test that asks for it.
    void SetShipped(std::initializer_list<const wchar_t*> keys);
    void SetShippedKeys(const std::vector<std::wstring>& keys);

private:
    std::map<std::wstring, std::wstring> m_texts;
    std::wstring m_strEmpty;
};

// The table installed for every GUI test.
CTestLang& TestLang();

// The text of a key in the language file the program ships (empty when the
// file lacks it): what a test expects a window to show.
const std::wstring& Shipped(const wchar_t* pszKey);

// The language file the program ships, as the build lays it beside the
// test program.
std::filesystem::path ShippedLanguageFile();

} // namespace gui
