#include "keylang.h"

KeyLang::KeyLang()
{
    m_pPrevious = SetObjectLang(this);
}

KeyLang::~KeyLang()
{
    SetObjectLang(m_pPrevious);
}

const std::wstring& KeyLang::GetString(const wchar_t* pszKey)
{
    auto it = m_texts.find(pszKey);
    if (it != m_texts.end())
        return it->second;
    m_strToken = L"<" + std::wstring(pszKey) + L">";
    return m_strToken;
}
