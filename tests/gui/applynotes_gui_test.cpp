// The small notes around a run of the queue shown alone: the engine's yes/no
// question and the note that lists the pending operations and ends when its
// seconds have run out. Each is laid out, pictured and answered by keys.
#include <gtest/gtest.h>

#include <windows.h>

#include <richedit.h>

#include <chrono>
#include <memory>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/ops/optimpl.h"
#include "guienv.h"
#include "guiharness.h"
#include "platform/textconv.h"
#include "testenv.h"
#include "ui/apply/countdownexedlg.h"
#include "ui/apply/resultdlg.h"
#include "ui/apply/richtext.h"

namespace {

using namespace gui;

std::wstring NoteText(HWND h, int nId)
{
    wchar_t sz[512] = {};
    ::GetDlgItemTextW(h, nId, sz, 512);
    return sz;
}

// The engine's question during a run: Enter answers 1, Escape -1.
TEST(ApplyNotesGui, LayoutOfThePromptAndItsTwoAnswers)
{
    TestLang().SetShipped({L"0809", L"1060", L"1061", L"1062"});
    struct Case {
        WORD vk;
        INT_PTR nResult;
    };
    for (const Case& c : {Case{VK_RETURN, 1}, Case{VK_ESCAPE, -1}}) {
        SCOPED_TRACE(c.vk);
        CPromptUserDlg dlg;
        std::vector<std::string> vecLayout;
        std::wstring strTitle, strText, strOk, strCancel;
        const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                             [&](HWND h) {
                                                 ::Sleep(200);
                                                 vecLayout = CheckLayout(h);
                                                 wchar_t sz[128] = {};
                                                 ::GetWindowTextW(h, sz, 128);
                                                 strTitle = sz;
                                                 strText = NoteText(h, IDC_RESULT_TEXT);
                                                 strOk = NoteText(h, IDOK);
                                                 strCancel = NoteText(h, IDCANCEL);
                                                 if (c.vk == VK_RETURN)
                                                     SaveWindowScreenshot(h, "apply_prompt");
                                                 ::SetForegroundWindow(h);
                                                 KeyPress(c.vk);
                                                 WaitUntil([&] { return !::IsWindow(h); }, 3000);
                                             });
        EXPECT_EQ(n, c.nResult);
        EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
        EXPECT_EQ(strTitle, TestLang().GetString(L"0809"));
        EXPECT_EQ(strText, TestLang().GetString(L"1060"));
        EXPECT_EQ(strOk, TestLang().GetString(L"1061"));
        EXPECT_EQ(strCancel, TestLang().GetString(L"1062"));
    }
}

// An MBR disk with two partitions and a queue of two records over it.
class CountDownGui : public testing::Test {
protected:
    void SetUp() override
    {
        m_image = m_dir / "countdown.img";
        zxtest::MakeImage(m_image, 512, 65536);
        zxtest::WriteSector(m_image, 512, 0,
                            zxtest::MakeMbrSector(512, {{0, 0x06, 2048, 16384}, {0, 0x0C, 18432, 32768}}, true,
                                                  0x5A5A1234));
        m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_image));
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        m_pOp = std::make_unique<COperation>();
        ASSERT_EQ(m_pOp->Init(m_pMgr.get()), 1);
        ASSERT_EQ(m_pOp->SetActive(0, 2048), 1);
        ASSERT_EQ(m_pOp->SetHide(0, 18432, 1), 1);
        ASSERT_EQ(m_pOp->GetCount(), 2);
        TestLang().SetShipped({L"0105", L"0122", L"0055", L"0053"});
    }
    void TearDown() override
    {
        m_pOp.reset();
        m_pMgr.reset();
        m_pList.reset();
    }

    zxtest::TempDir m_dir;
    std::filesystem::path m_image;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    std::unique_ptr<IManager> m_pMgr;
    std::unique_ptr<COperation> m_pOp;
};

bool RichBoldAt(HWND hEdit, LONG nPos)
{
    CHARRANGE cr = {nPos, nPos + 1};
    ::SendMessageW(hEdit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    CHARFORMAT2W cf = {};
    cf.cbSize = sizeof(cf);
    ::SendMessageW(hEdit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    return (cf.dwMask & CFM_BOLD) && (cf.dwEffects & CFE_BOLD);
}

// The note lists every pending record (its line, the name in bold, the
// detail) with the whole list selected; it ends by itself with IDOK once its
// seconds have run out, and Escape ends it at once.
TEST_F(CountDownGui, LayoutListsTheQueueAndEndsWhenTheSecondsRunOut)
{
    struct Case {
        const char* pszName;
        int nSeconds;
        WORD vk;  // 0: no key
        INT_PTR nResult;
        int nMinMs, nMaxMs;
    };
    const Case cases[] = {
        {"the seconds run out", 1, 0, IDOK, 1500, 6000},
        {"Escape before", 30, VK_ESCAPE, IDCANCEL, 0, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CCountDownExeDlg dlg(m_pOp.get(), c.nSeconds, nullptr);
        // Each record's line: its number, then its name in bold.
        const std::wstring strFirst = FormatLangText(TestLang().GetString(L"0105"), 1, 2);
        const std::wstring strSecond = FormatLangText(TestLang().GetString(L"0105"), 2, 2);
        std::vector<std::string> vecLayout;
        std::wstring strList;
        CHARRANGE sel = {};
        bool bNameBold = false, bLineBold = true;
        const auto t0 = std::chrono::steady_clock::now();
        const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                             [&](HWND h) {
                                                 ::Sleep(150);
                                                 vecLayout = CheckLayout(h);
                                                 HWND hList = ::GetDlgItem(h, IDC_COUNTDOWN_EXE_LIST);
                                                 strList = GetRichText(hList);
                                                 ::SendMessageW(hList, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
                                                 if (c.vk) {
                                                     SaveWindowScreenshot(h, "countdown_exe");
                                                     const LONG nName = static_cast<LONG>(strFirst.size() + 1);
                                                     bNameBold = RichBoldAt(hList, nName);
                                                     bLineBold = RichBoldAt(hList, 0);
                                                     ::SetForegroundWindow(h);
                                                     KeyPress(c.vk);
                                                 }
                                                 WaitUntil([&] { return !::IsWindow(h); }, 8000);
                                             },
                                             10000);
        const auto nMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(n, c.nResult);
        EXPECT_GE(nMs, c.nMinMs);
        EXPECT_LE(nMs, c.nMaxMs);
        EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
        EXPECT_EQ(strList.rfind(strFirst + L" " + TestLang().GetString(L"0055") + L"\r", 0), 0u)
            << PlatWideToNarrow(strList);
        EXPECT_NE(strList.find(L"\r" + strSecond + L" " + TestLang().GetString(L"0053") + L"\r"), std::wstring::npos)
            << PlatWideToNarrow(strList);
        EXPECT_EQ(sel.cpMin, 0);
        EXPECT_GE(sel.cpMax, static_cast<LONG>(strList.size()));
        if (c.vk) {
            EXPECT_TRUE(bNameBold) << PlatWideToNarrow(strList);
            EXPECT_FALSE(bLineBold);
        }
    }
}

} // namespace
