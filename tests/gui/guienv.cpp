#include "guienv.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace gui {

const std::wstring& CTestLang::GetString(const wchar_t* pszKey)
{
    auto it = m_texts.find(pszKey ? pszKey : L"");
    return it == m_texts.end() ? m_strEmpty : it->second;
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
        lang.Set(L"0144", L"Message");
        lang.Set(L"0122", L"OK");
        SetObjectLang(&lang);
    }
    void TearDown() override { SetObjectLang(nullptr); }
};

const testing::Environment* const s_pEnv = testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace

} // namespace gui
