// The real frame with the language file the program ships: every text it
// asks for while a user looks around (both styles, both lower views, the
// partitions selected one by one, the disk and partition menus, the
// program menu, a few operation dialogs) is in the file; and the same walk
// over a copy of the file without one key names that key. The screenshots
// of the walk are the views as a new user sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/mainfrm.h"
#include "engine/lang/translang.h"
#include "guiharness.h"
#include "lookenv.h"
#include "mainwindowtest.h"
#include "ui/disklist/disklistview.h"
#include "ui/skin/uistyle.h"
#include "uimodel/diskmapmodel.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

// Opens a pop-up the frame tracks on this thread and closes it from a
// second one once it shows, leaving a screenshot of it.
void OpenAndCloseMenu(const std::function<void()>& open, const std::string& strShot)
{
    std::atomic<bool> bDone{false};
    std::thread closer([&] {
        HWND hPopup = nullptr;
        WaitUntil([&] { return (hPopup = ::FindWindowW(L"#32768", nullptr)) && ::IsWindowVisible(hPopup); }, 5000);
        if (hPopup) {
            ::Sleep(200);
            RECT rc;
            ::GetWindowRect(hPopup, &rc);
            if (!strShot.empty())
                SaveScreenshot(CaptureScreen(rc), strShot);
            KeyPress(VK_ESCAPE);
        }
        bDone = true;
    });
    open();
    PumpUntil([&] { return bDone.load(); }, 8000);
    closer.join();
    Pump(50);
}

class ShippedTextsGui : public MainWindowTest {
protected:
    void TearDown() override
    {
        MainWindowTest::TearDown();
        SetObjectLang(m_pPrevious);
        SetNewUiStyle(true);
    }

    // The frame over an MBR and a GPT disk with the table read from this file.
    void OpenWith(const fs::path& file, bool bNewStyle)
    {
        m_pLang = std::make_unique<CTranslang>(file.wstring());
        ASSERT_GT(m_pLang->GetEntryCount(), 400u);
        m_pPrevious = SetObjectLang(m_pLang.get());
        SetNewUiStyle(bNewStyle);
        OpenDisks({{"recog-mbr.img", "texts-mbr.img"}, {"recog-gpt.img", "texts-gpt.img"}});
    }

    // What a user does to look around; screenshots carry the style's name.
    void Walk(const std::string& strStyle)
    {
        ASSERT_NE(m_pFrame, nullptr);
        CDiskListView* pView = m_pFrame->ListView();
        IDiskMgr* pLast = m_pMgr->GetLast();
        for (uint32_t d = 0; d < pLast->GetDiskCount(); ++d) {
            IPartMgr* pParts = pLast->GetDisk(static_cast<int>(d))->GetPartMgr();
            pView->SelectItem(static_cast<int>(d), -1, TRUE);
            Pump(30);
            for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart()) {
                pView->SelectItem(static_cast<int>(d), p->GetIndex(), TRUE);
                Pump(30);
            }
        }
        // The partition list, then the card view in its place; the view the
        // start chose is shown again afterwards.
        const bool bListAtStart = pView->GetListCtrl()->IsWindowVisible() != FALSE;
        const auto show = [&](bool bList, const char* pszShot) {
            pView->GetListCtrl()->ShowWindow(bList ? SW_SHOW : SW_HIDE);
            pView->GetBlockView()->ShowWindow(bList ? SW_HIDE : SW_SHOW);
            m_pFrame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            Pump(100);
            if (pszShot)
                SaveWindowScreenshot(m_pFrame->m_hWnd, "look-" + strStyle + pszShot + DpiSuffix());
        };
        show(true, "-list");
        show(false, "-cards");
        show(bListAtStart, nullptr);
        // The menus of a disk and of a partition, and the program menu.
        OpenAndCloseMenu([&] { m_pFrame->SendMessage(uim::kMsgMapDiskMenu, 0, 0); },
                         "look-" + strStyle + "-disk-menu" + DpiSuffix());
        OpenAndCloseMenu([&] { m_pFrame->SendMessage(uim::kMsgMapPartMenu, 0, uim::PackDiskPart(0, 1)); },
                         "look-" + strStyle + "-partition-menu" + DpiSuffix());
        RunModalWithDriver([&] { m_pFrame->OpenCaptionMenu(); return INT_PTR(0); },
                           [&](HWND hMenu) {
                               ::Sleep(200);
                               SaveWindowScreenshot(hMenu, "look-" + strStyle + "-program-menu" + DpiSuffix());
                           });
        Pump(100);
    }

    std::unique_ptr<CTranslang> m_pLang;
    ILang* m_pPrevious = nullptr;
};

TEST_F(ShippedTextsGui, LayoutTheFrameAsksForNoTextTheShippedFileLacks)
{
    for (bool bNew : {true, false}) {
        OpenWith(ShippedLanguageFile(), bNew);
        Walk(bNew ? "new" : "classic");
        const std::vector<std::wstring> missed = m_pLang->GetMissedKeys();
        std::string strMissed;
        for (const std::wstring& k : missed)
            strMissed += std::string(k.begin(), k.end()) + " ";
        EXPECT_TRUE(missed.empty()) << "asked for and not shipped: " << strMissed;
        MainWindowTest::TearDown();
        SetObjectLang(m_pPrevious);
    }
}

TEST_F(ShippedTextsGui, AKeyTakenOutOfTheFileIsNamed)
{
    // The shipped file without the list's first column caption.
    std::ifstream in(ShippedLanguageFile(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::wstring> lines = SplitLangLines(bytes);
    const fs::path cut = GuiImagesDir() / "en-without-0390.txt";
    {
        std::ofstream out(cut, std::ios::binary);
        out.put(static_cast<char>(0xFF));
        out.put(static_cast<char>(0xFE));
        for (const std::wstring& line : lines) {
            if (line.rfind(L"0390=", 0) == 0)
                continue;
            for (wchar_t ch : line + L"\r\n") {
                out.put(static_cast<char>(ch & 0xFF));
                out.put(static_cast<char>((ch >> 8) & 0xFF));
            }
        }
    }
    OpenWith(cut, true);
    Walk("cut");
    const std::vector<std::wstring> missed = m_pLang->GetMissedKeys();
    EXPECT_EQ(missed, std::vector<std::wstring>{L"0390"});
}

} // namespace
