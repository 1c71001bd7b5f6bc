#include "shippedlang.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace gui {

bool CShippedLang::Load()
{
    wchar_t szSelf[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    std::ifstream in(std::filesystem::path(szSelf).parent_path() / "lang" / "en.txt", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::wstring& strLine : SplitLangLines(bytes)) {
        const size_t nEq = strLine.find(L'=');
        if (nEq == 4 && !m_shipped.count(strLine.substr(0, 4)))
            m_shipped[strLine.substr(0, 4)] = strLine.substr(5);
    }
    m_texts = m_shipped;
    return !m_shipped.empty();
}

const std::wstring& CShippedLang::GetString(const wchar_t* pszKey)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_texts.find(pszKey ? pszKey : L"");
    if (it != m_texts.end())
        return it->second;
    m_missing.insert(pszKey ? pszKey : L"");
    return m_strEmpty;
}

void CShippedLang::Set(const std::wstring& strKey, const std::wstring& strValue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts[strKey] = strValue;
}

std::wstring CShippedLang::Shipped(const std::wstring& strKey) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_shipped.find(strKey);
    return it == m_shipped.end() ? std::wstring() : it->second;
}

std::set<std::wstring> CShippedLang::Missing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_missing;
}

} // namespace gui
