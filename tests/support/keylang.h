// A language table whose texts name their keys ("<0413>"), installed for its
// life; single keys can be given real texts.
#pragma once

#include <map>
#include <string>

#include "engine/lang/translang.h"

// Every key reads "<KEY>"; the keys used as formats keep their conversions.
class KeyLang : public ILang {
public:
    KeyLang();
    ~KeyLang();
    const std::wstring& GetString(const wchar_t* pszKey) override;
    int Reload() override { return 1; }
    const char* GetLanguageCode() override { return "en"; }
    void Set(const std::wstring& strKey, const std::wstring& strValue) { m_texts[strKey] = strValue; }

private:
    std::map<std::wstring, std::wstring> m_texts;
    std::wstring m_strToken;
    ILang* m_pPrevious;
};
