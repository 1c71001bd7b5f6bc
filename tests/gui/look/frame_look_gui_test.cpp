// The main window as a new user meets it, with the shipped texts: the Apply
// badge repainted with the queue's length at every step, the program
// menu's first entry (Language) taking a real click, the commands whose
// windows are not built yet answering so, and the wipe dialog titled by
// what it wipes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/mainfrm.h"
#include "app/pendingviews.h"
#include "engine/lang/translang.h"
#include "engine/ops/optimpl.h"
#include "guiharness.h"
#include "lookenv.h"
#include "testdisks.h"
#include "ui/opdlg/wipedlg.h"
#include "ui/toolbar/exbutton.h"
#include "ui/skin/uistyle.h"
#include "uimodel/maincmds.h"
#include "uimodel/menudlgmodel.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/undoredo.h"

namespace {

using namespace gui;

COperation* g_pBadgeQueue = nullptr;
int BadgeQueueCount() { return g_pBadgeQueue ? g_pBadgeQueue->GetCount() : 0; }

class FrameLookGui : public testing::Test {
protected:
    void SetUp() override
    {
        m_pLang = std::make_unique<CTranslang>(ShippedLanguageFile().wstring());
        m_pPrevious = SetObjectLang(m_pLang.get());
        SetNewUiStyle(true);
        m_pMgr = TestDiskManager();
        ASSERT_EQ(m_op.Init(m_pMgr), 1);
        g_pBadgeQueue = &m_op;
        CExButton::SetPendingCountSource(BadgeQueueCount);
        m_pFrame = new CMainFrame;
        m_pFrame->SetEngine(m_pMgr, &m_op);
        ASSERT_TRUE(m_pFrame->CreateFrame());
        AfxSetMainWnd(m_pFrame);
        m_pFrame->MoveWindow(0, 0, 1280, 1000);
        m_pFrame->ShowWindow(SW_SHOW);
        m_pFrame->SendMessage(uim::kMsgRelayout, 0, 0);
        ::SetForegroundWindow(m_pFrame->m_hWnd);
        Pump(300);
    }
    void TearDown() override
    {
        while (m_op.GetCount() > 0)
            m_op.Undo();
        if (m_pFrame && ::IsWindow(m_pFrame->m_hWnd)) {
            m_pFrame->m_lstPending.Clear();
            AfxSetMainWnd(nullptr);
            m_pFrame->DestroyWindow();
        }
        CExButton::SetPendingCountSource(nullptr);
        g_pBadgeQueue = nullptr;
        SetObjectLang(m_pPrevious);
        MoveMouse(5, 5);
        Pump(50);
    }
    void QueueHide(int64_t nStart, int32_t bHide)
    {
        m_op.ClearStatus();
        ASSERT_NE(m_op.SetHide(0, nStart, bHide), 0);
        m_pFrame->m_lstPending.Push(uim::MakeValueRecord(5, 0, nStart, bHide));
        CFramePendingViews views(*m_pFrame);
        uim::CPendingSync(*m_pMgr, m_op, m_pFrame->m_lstPending, views).ShowQueued(0, nStart);
        Pump(100);
    }
    void ClickTool(int nId)
    {
        HWND h = FindChildById(m_pFrame->m_hWnd, nId);
        ASSERT_TRUE(h) << nId;
        const POINT pt = CenterOf(h);
        Click(pt.x, pt.y);
        Pump(200);
    }
    // The text of the message box a command shows, which the driver closes.
    std::wstring AnswerOf(const std::function<void()>& command)
    {
        std::wstring strText;
        std::atomic<bool> bDone{false};
        std::thread reader([&] {
            HWND hBox = nullptr;
            WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 5000);
            if (hBox) {
                EnumChildWindows(
                    hBox,
                    [](HWND h, LPARAM l) {
                        wchar_t sz[300] = {};
                        ::GetWindowTextW(h, sz, 300);
                        if (::GetDlgCtrlID(h) == 0xFFFF && sz[0])
                            *reinterpret_cast<std::wstring*>(l) = sz;
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(&strText));
                ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
            }
            bDone = true;
        });
        command();
        PumpUntil([&] { return bDone.load(); }, 8000);
        reader.join();
        Pump(50);
        return strText;
    }

    std::unique_ptr<CTranslang> m_pLang;
    ILang* m_pPrevious = nullptr;
    IManager* m_pMgr = nullptr;
    COperation m_op;
    CMainFrame* m_pFrame = nullptr;
};

// At 96 and at 144 DPI (the second run of the GUI tests).
TEST_F(FrameLookGui, LayoutTheBadgeShowsTheQueueAfterEveryStep)
{
    auto* pApply = static_cast<CExButton*>(CWnd::FromHandle(FindChildById(m_pFrame->m_hWnd, uim::CmdApply)));
    ASSERT_NE(pApply, nullptr);
    std::vector<int64_t> starts;
    IPartMgr* pPm = m_pMgr->GetLast()->GetDisk(0)->GetPartMgr();
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
        if (p->GetSystemId() != 0 && p->GetSystemId() != 0x05 && p->GetSystemId() != 0x0F)
            starts.push_back(p->GetStartSector());
    ASSERT_GE(starts.size(), 3u);
    struct Step {
        const char* pszName;
        std::function<void()> run;
        int nQueued;
    };
    const Step steps[] = {
        {"first queued", [&] { QueueHide(starts[0], 1); }, 1},
        {"second queued", [&] { QueueHide(starts[1], 1); }, 2},
        {"third queued", [&] { QueueHide(starts[2], 1); }, 3},
        {"undo", [&] { ClickTool(uim::CmdUndo); }, 2},
        {"redo", [&] { ClickTool(uim::CmdRedo); }, 3},
    };
    for (const Step& s : steps) {
        s.run();
        EXPECT_EQ(m_op.GetCount(), s.nQueued) << s.pszName;
        EXPECT_TRUE(PumpUntil([&] { return pApply->ShownBadgeCount() == s.nQueued; }, 3000))
            << s.pszName << ": the badge shows " << pApply->ShownBadgeCount();
    }
    SaveWindowScreenshot(m_pFrame->m_hWnd, "look-badge-three");
}

TEST_F(FrameLookGui, LanguageEntryOfTheProgramMenuOpensTheLanguageDialog)
{
    const std::wstring strLanguage = m_pLang->GetString(L"0764");
    std::atomic<bool> bSeen{false};
    std::thread watcher([&] {
        // The click on the first row closes the menu; the command then opens the language dialog.
        HWND hDlg = nullptr;
        WaitUntil(
            [&] {
                hDlg = FindDialogOf(::GetWindowThreadProcessId(m_pFrame->m_hWnd, nullptr));
                wchar_t sz[100] = {};
                if (hDlg)
                    ::GetWindowTextW(hDlg, sz, 100);
                return hDlg && ::GetDlgItem(hDlg, 1116) != nullptr;
            },
            8000);
        if (hDlg && ::GetDlgItem(hDlg, 1116)) {
            bSeen = true;
            ::Sleep(200);
            SaveWindowScreenshot(hDlg, "look-language-dialog" + DpiSuffix());
            ::PostMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
        }
    });
    RunModalWithDriver([&] { m_pFrame->OpenCaptionMenu(); return INT_PTR(0); },
                       [&](HWND hMenu) {
                           RECT rc;
                           ::GetClientRect(hMenu, &rc);
                           const uim::Rc first = uim::MenuDlgRows(uim::MenuDlgStyle::Anchored, rc.right, 1)[0];
                           POINT pt = {(first.left + first.right) / 2, (first.top + first.bottom) / 2};
                           ::ClientToScreen(hMenu, &pt);
                           ::Sleep(200);
                           MoveMouse(pt.x, pt.y);
                           ::Sleep(100);
                           Click(pt.x, pt.y);
                           WaitUntil([&] { return !::IsWindow(hMenu); }, 3000);
                       });
    PumpUntil([&] { return bSeen.load(); }, 8000);
    watcher.join();
    Pump(200);
    EXPECT_TRUE(bSeen.load()) << "the language dialog did not open";
    (void)strLanguage;
}

TEST_F(FrameLookGui, CommandsNotBuiltYetSaySo)
{
    // The side bar's Windows To Go row and the disk menu's Dynamic disk entry.
    const std::wstring strRow = AnswerOf([&] { m_pFrame->SendMessage(32146, 0, 0); });
    EXPECT_NE(strRow.find(L"not available in this build"), std::wstring::npos);
    const std::wstring strEntry = AnswerOf([&] { m_pFrame->SendMessage(WM_COMMAND, uim::CmdReserved32927, 0); });
    EXPECT_NE(strEntry.find(L"not available in this build"), std::wstring::npos);
}

TEST_F(FrameLookGui, TheWipeDialogIsTitledByWhatItWipes)
{
    IDiskMgr* pLast = m_pMgr->GetLast();
    IPartMgr* pPm = pLast->GetDisk(0)->GetPartMgr();
    IPart* pPart = nullptr;
    IPart* pFree = nullptr;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
        if (!pPart && p->GetSystemId() != 0 && p->GetSystemId() != 0x05 && p->GetSystemId() != 0x0F)
            pPart = p;
        if (!pFree && p->GetFileSystem() == 11)
            pFree = p;
    }
    ASSERT_TRUE(pPart && pFree);
    struct Case {
        IPart* pTarget;
        bool bWholeDisk;
        const wchar_t* pszKey;
    };
    const Case cases[] = {{pPart, false, L"0071"}, {pFree, false, L"0069"}, {nullptr, true, L"0070"}};
    for (const Case& c : cases) {
        CNewWipeDiskDlg dlg(c.bWholeDisk, m_pFrame);
        dlg.SetEngine(m_pMgr, &m_op);
        dlg.SetTarget(pLast->GetDisk(0), c.pTarget, &m_pFrame->m_lstPending);
        std::wstring strTitle;
        RunModalWithDriver([&] { return dlg.DoModal(); },
                           [&](HWND h) {
                               wchar_t sz[200] = {};
                               ::GetWindowTextW(h, sz, 200);
                               strTitle = sz;
                           });
        EXPECT_EQ(strTitle, m_pLang->GetString(c.pszKey));
    }
}

} // namespace
