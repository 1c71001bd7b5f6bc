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

void CTestLang::SetShipped(std::initializer_list<const wchar_t*> keys)
{
    static CTranslang s_shipped(ShippedLanguageFile().wstring());
    for (const wchar_t* pszKey : keys)
        Set(pszKey, s_shipped.GetString(pszKey));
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
