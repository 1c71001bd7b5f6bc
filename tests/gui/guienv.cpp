#include "guienv.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "programrun.h"

namespace gui {

const std::wstring& CTestLang::GetString(const wchar_t* pszKey)
{
    auto it = m_texts.find(pszKey ? pszKey : L"");
    return it == m_texts.end() ? m_strEmpty : it->second;
}

namespace {

CTranslang& ShippedTable()
{
    static CTranslang s_shipped(ShippedLanguageFile().wstring());
    return s_shipped;
}

} // namespace

const std::wstring& Shipped(const wchar_t* pszKey)
{
    return ShippedTable().GetString(pszKey);
}

void CTestLang::SetShipped(std::initializer_list<const wchar_t*> keys)
{
    SetShippedKeys(std::vector<std::wstring>(keys.begin(), keys.end()));
}

void CTestLang::SetShippedKeys(const std::vector<std::wstring>& keys)
{
    for (const std::wstring& strKey : keys) {
        const std::wstring& strText = Shipped(strKey.c_str());
        if (strText.empty())
            ADD_FAILURE() << "text " << std::string(strKey.begin(), strKey.end()) << " is missing from "
                          << ShippedLanguageFile().string();
        Set(strKey, strText);
    }
}

std::filesystem::path ShippedLanguageFile()
{
    return ProgramFolder() / "lang" / "en.txt";
}

CTestLang& TestLang()
{
    static CTestLang s_lang;
    return s_lang;
}

namespace {

class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        CTestLang& lang = TestLang();
        lang.SetShipped({L"0144", L"0122"});
        SetObjectLang(&lang);
    }
    void TearDown() override { SetObjectLang(nullptr); }
};

const testing::Environment* const s_pEnv = testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace

} // namespace gui
