// Shared pieces of the console tests: a language table whose texts name
// their keys, and a catcher of everything the console prints.
#pragma once

#include <map>
#include <string>

#include "console/conout.h"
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

class ConCapture {
public:
    ConCapture() { ConSetSink(&ConCapture::Sink, this); }
    ~ConCapture() { ConSetSink(nullptr, nullptr); }
    const std::wstring& Text() const { return m_strText; }
    void Clear() { m_strText.clear(); }

private:
    static void Sink(const std::wstring& strText, void* pContext)
    {
        static_cast<ConCapture*>(pContext)->m_strText += strText;
    }
    std::wstring m_strText;
};
