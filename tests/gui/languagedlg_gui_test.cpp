// The language dialog from the menu: the listed languages (only those whose
// file is present), the configured one preselected, the layout at the
// display's DPI, and what OK and Cancel store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/languagedlg.h"
#include "guienv.h"
#include "guiharness.h"
#include "platform/sysinfo.h"
#include "testenv.h"

namespace {

namespace fs = std::filesystem;

std::wstring LangDlgText(HWND h)
{
    wchar_t sz[300] = {};
    ::GetWindowTextW(h, sz, 300);
    return sz;
}

std::wstring LangDlgIni(const fs::path& file, const wchar_t* pszSection, const wchar_t* pszKey)
{
    wchar_t sz[100] = {};
    ::GetPrivateProfileStringW(pszSection, pszKey, L"<none>", sz, 100, file.wstring().c_str());
    return sz;
}

class LanguageDlgGui : public testing::Test {
protected:
    void SetUp() override
    {
        const fs::path dir = m_dir.Path();
        fs::create_directories(dir / "lang");
        std::ofstream(dir / "lang" / "en.txt") << "x";
        std::ofstream(dir / "lang" / "de.txt") << "x";
        std::ofstream(dir / "language.ini") << "[LANG]\r\n0=9;English;lang/en;Use English?;x;\r\n"
                                            << "1=12;Francais;lang/fr;?;x;\r\n"
                                            << "2=7;Deutsch;lang/de;Deutsch?;x;\r\n"
                                            << "3=8;Broken;lang/../x;?;x;\r\n";
        std::ofstream(dir / "cfg.ini") << "[Language]\r\nLANGUAGE=lang\\de.txt;7\r\n";
        std::ofstream(dir / "Other.ini") << "[UserExperience]\r\nExperienceValue=0\r\n";
        PlatSetModulePathForTest((dir / "Zeltrix.exe").wstring());
        gui::TestLang().SetShipped({L"0764", L"0763", L"0120", L"0122", L"1616"});
    }
    void TearDown() override
    {
        PlatSetModulePathForTest(L"");
        gui::MoveMouse(5, 5);
        gui::Pump(50);
    }
    zxtest::TempDir m_dir;
};

TEST_F(LanguageDlgGui, LayoutListAndOkFromTheMenu)
{
    CLanguageDlg dlg;
    std::wstring strTitle, strSelected, strOk;
    int nItems = 0;
    std::vector<std::string> problems;
    const INT_PTR n = gui::RunModalWithDriver(
        [&] { return dlg.DoModal(); },
        [&](HWND hDlg) {
            ::Sleep(300);
            strTitle = LangDlgText(hDlg);
            HWND hList = ::GetDlgItem(hDlg, IDC_LANGUAGE_LIST);
            nItems = static_cast<int>(::SendMessageW(hList, CB_GETCOUNT, 0, 0));
            strSelected = LangDlgText(hList);
            strOk = LangDlgText(::GetDlgItem(hDlg, IDOK));
            problems = gui::CheckLayout(hDlg);
            gui::SaveWindowScreenshot(hDlg, "language-dialog");
            // The keyboard picks the entry above the configured one.
            ::SetForegroundWindow(hDlg);
            ::SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hList), 1);
            ::Sleep(100);
            gui::KeyPress(VK_UP);
            ::Sleep(300);
            const POINT pt = gui::CenterOf(::GetDlgItem(hDlg, IDOK));
            gui::Click(pt.x, pt.y);
        },
        10000);
    EXPECT_EQ(n, IDOK);
    EXPECT_EQ(strTitle, gui::TestLang().GetString(L"0764"));
    EXPECT_EQ(nItems, 2);                 // French has no file; "../x" is no file name
    EXPECT_EQ(strSelected, L"Deutsch");   // the configured language
    EXPECT_EQ(strOk, gui::TestLang().GetString(L"0122"));
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    EXPECT_EQ(dlg.m_bChanged, 1);
    EXPECT_EQ(dlg.m_bOffered, 1);
    const fs::path cfg = m_dir / "cfg.ini";
    EXPECT_EQ(LangDlgIni(cfg, L"Language", L"LANGUAGE"), L"lang\\en.txt;9");
    EXPECT_EQ(LangDlgIni(cfg, L"Language", L"LANGCHANGED"), L"1");
    EXPECT_EQ(LangDlgIni(m_dir / "Other.ini", L"UserExperience", L"ExperienceValue"), L"0");
}

// The list and the check box carry the dialogs' skins: the list's frame in
// the resting colour; the box's tick drawn from strip 5279 once a real click
// checks it and gone again after Space. Cancel then stores nothing.
TEST_F(LanguageDlgGui, SkinnedListAndCheckBoxFollowMouseAndKeys)
{
    CLanguageDlg dlg;
    const auto pixel = [](HWND h, int x, int y) {
        POINT pt = {x, y};
        ::ClientToScreen(h, &pt);
        const RECT rc = {pt.x, pt.y, pt.x + 1, pt.y + 1};
        return gui::CaptureScreen(rc).At(0, 0);
    };
    COLORREF crListFrame = 0, crTickBefore = 0, crTickChecked = 0, crTickAfterSpace = 0;
    UINT nChecked = 0, nAfterSpace = 0;
    // The tick's pixel in the box, which the strip draws one row down.
    const COLORREF crTick = gui::BitmapPixel(EUI::IDB_CHECK_BOX, 13 * 4 + 5, 8);
    const INT_PTR n = gui::RunModalWithDriver(
        [&] { return dlg.DoModal(); },
        [&](HWND hDlg) {
            ::Sleep(300);
            HWND hList = ::GetDlgItem(hDlg, IDC_LANGUAGE_LIST);
            HWND hBox = ::GetDlgItem(hDlg, IDC_LANGUAGE_CONSENT);
            RECT rcList;
            ::GetWindowRect(hList, &rcList);
            const RECT rcEdge = {rcList.left, (rcList.top + rcList.bottom) / 2, rcList.left + 1,
                                 (rcList.top + rcList.bottom) / 2 + 1};
            crListFrame = gui::CaptureScreen(rcEdge).At(0, 0);
            crTickBefore = pixel(hBox, 5, 9);
            RECT rcBox;
            ::GetWindowRect(hBox, &rcBox);
            gui::Click(rcBox.left + 6, (rcBox.top + rcBox.bottom) / 2);
            ::Sleep(300);
            nChecked = ::IsDlgButtonChecked(hDlg, IDC_LANGUAGE_CONSENT);
            crTickChecked = pixel(hBox, 5, 9);
            gui::SaveWindowScreenshot(hDlg, "language-dialog-checked");
            gui::KeyPress(VK_SPACE);
            ::Sleep(300);
            nAfterSpace = ::IsDlgButtonChecked(hDlg, IDC_LANGUAGE_CONSENT);
            crTickAfterSpace = pixel(hBox, 5, 9);
            gui::KeyPress(VK_ESCAPE);
        },
        10000);
    EXPECT_EQ(n, IDCANCEL);
    EXPECT_EQ(crListFrame, RGB(106, 148, 212));
    EXPECT_NE(crTickBefore, crTick);
    EXPECT_EQ(nChecked, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(crTickChecked, crTick);
    EXPECT_EQ(nAfterSpace, static_cast<UINT>(BST_UNCHECKED));
    EXPECT_NE(crTickAfterSpace, crTick);
    EXPECT_EQ(LangDlgIni(m_dir / "Other.ini", L"UserExperience", L"ExperienceValue"), L"0");
    EXPECT_EQ(LangDlgIni(m_dir / "cfg.ini", L"Language", L"LANGCHANGED"), L"<none>");
}

TEST_F(LanguageDlgGui, CancelFromTheMenuStoresNothing)
{
    CLanguageDlg dlg;
    const INT_PTR n = gui::RunModalWithDriver([&] { return dlg.DoModal(); },
                                              [&](HWND hDlg) {
                                                  ::Sleep(300);
                                                  const POINT pt = gui::CenterOf(::GetDlgItem(hDlg, IDCANCEL));
                                                  gui::Click(pt.x, pt.y);
                                              });
    EXPECT_EQ(n, IDCANCEL);
    EXPECT_EQ(dlg.m_bChanged, 0);
    EXPECT_EQ(LangDlgIni(m_dir / "cfg.ini", L"Language", L"LANGUAGE"), L"lang\\de.txt;7");
    EXPECT_EQ(LangDlgIni(m_dir / "cfg.ini", L"Language", L"LANGCHANGED"), L"<none>");
}

TEST_F(LanguageDlgGui, StartupOfferEndsAtOnceWhenAnswered)
{
    std::ofstream(m_dir / "cfg.ini") << "[Language]\r\nLANGUAGE=lang\\de.txt;7\r\nLANGCHANGED=1\r\n";
    CLanguageDlg dlg;
    dlg.m_bStartupOffer = 1;
    EXPECT_EQ(dlg.DoModal(), 0);
    EXPECT_EQ(dlg.m_bOffered, 0);
}

} // namespace
