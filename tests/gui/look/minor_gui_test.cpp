// The smaller pieces of the window a user meets: the progress dialog's
// picture, shut-down box and web button; the test of one volume's lock;
// the document template that makes the frame; the painted scroll bar
// dragged with the mouse; the partition list scrolling sideways in compact
// mode with every column caption whole at 96 and 144 DPI.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/lang/translang.h"
#include "engine/ops/optimpl.h"
#include "guiharness.h"
#include "lookenv.h"
#include "programrun.h"
#include "services/weblink.h"
#include "testdisks.h"
#include "ui/attrdlg/labeldlg.h"
#include "ui/attrdlg/letterdlg.h"
#include "ui/attrdlg/parttypedlg.h"
#include "ui/apply/lockdlg.h"
#include "ui/apply/progressdlg.h"
#include "ui/disklist/exlistctrl.h"
#include "ui/frame/qlmdoc.h"
#include "ui/opdlg/createdlg.h"
#include "ui/opdlg/formatdlg.h"
#include "ui/opdlg/plaindlgs.h"
#include "ui/skin/drawhelp.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/pendinglist.h"

namespace {

using namespace gui;

// The shipped texts for the test's life.
class ShippedLang {
public:
    ShippedLang() : m_lang(ShippedLanguageFile().wstring()) { m_pPrevious = SetObjectLang(&m_lang); }
    ~ShippedLang() { SetObjectLang(m_pPrevious); }
    CTranslang& Lang() { return m_lang; }

private:
    CTranslang m_lang;
    ILang* m_pPrevious = nullptr;
};

std::wstring TextOf(HWND h)
{
    wchar_t sz[300] = {};
    ::GetWindowTextW(h, sz, 300);
    return sz;
}

// At 96 and at 144 DPI (the second run of the GUI tests): the picture is
// stretched into its scaled place there.
TEST(LookPieces, LayoutProgressDialogShowsItsPictureShutDownBoxAndWebButton)
{
    ShippedLang lang;
    COperation op;
    ASSERT_EQ(op.Init(TestDiskManager()), 1);
    CProgressDlg dlg(nullptr);
    dlg.SetOperation(&op);
    dlg.SetManager(TestDiskManager());
    bool bBox = false, bWeb = false;
    std::wstring strBox;
    COLORREF crPicture = 0;
    std::vector<std::string> problems;
    RunModalWithDriver([&] { return dlg.DoModal(); },
                       [&](HWND h) {
                           // The empty queue ends at once with the success message over the dialog.
                           HWND hMsg = nullptr;
                           WaitUntil([&] { return (hMsg = FindOwnMessageBox()) != nullptr; }, 10000);
                           ::Sleep(200);
                           HWND hBox = ::GetDlgItem(h, IDC_PRG_SHUTDOWN);
                           bBox = hBox && ::IsWindowVisible(hBox);
                           strBox = TextOf(hBox);
                           HWND hWeb = ::GetDlgItem(h, IDC_PRG_WEB);
                           bWeb = hWeb && ::IsWindowVisible(hWeb);
                           // The middle of the picture, where its blue partition is.
                           const int nDpi = std::stoi(DpiSuffix().substr(1));
                           POINT pt = {::MulDiv(20 + 15, nDpi, 96), ::MulDiv(20 + 24, nDpi, 96)};
                           ::ClientToScreen(h, &pt);
                           problems = CheckLayout(h);
                           const RECT rc = {pt.x, pt.y, pt.x + 1, pt.y + 1};
                           crPicture = CaptureScreen(rc).At(0, 0);
                           SaveWindowScreenshot(h, "look-progress");
                           if (hMsg)
                               ::PostMessageW(hMsg, WM_COMMAND, IDOK, 0);
                           WaitUntil([&] { return !::IsWindow(h); }, 10000);
                       },
                       20000);
    EXPECT_TRUE(bBox);
    EXPECT_EQ(strBox, lang.Lang().GetString(L"0267"));
    EXPECT_TRUE(bWeb);
    EXPECT_EQ(crPicture, BitmapPixel(IDB_PRG_HEADER, 15, 24)) << ColorText(crPicture);
    for (const std::string& s : problems)
        ADD_FAILURE() << s;
}

TEST(LookPieces, TheLockTestOfOneVolumeEndsByItself)
{
    ShippedLang lang;
    IPartMgr* pPm = TestDiskManager()->GetLast()->GetDisk(0)->GetPartMgr();
    IPart* pPart = nullptr;
    for (IPart* p = pPm->GetFirstPart(); p && !pPart; p = pPm->GetNextPart())
        if (p->GetSystemId() != 0)
            pPart = p;
    ASSERT_NE(pPart, nullptr);
    CLockDriveDlg dlg;
    dlg.m_nDisk = 0;
    dlg.m_nStartSector = pPart->GetStartSector();
    std::wstring strTitle;
    const INT_PTR nResult = RunModalWithDriver([&] { return dlg.DoModal(); },
                                               [&](HWND h) {
                                                   strTitle = TextOf(h);
                                                   WaitUntil([&] { return !::IsWindow(h); }, 5000);
                                               });
    EXPECT_EQ(nResult, 0);
    // Image volumes lock at once: the test found it lockable and let it go.
    EXPECT_EQ(dlg.m_bLocked, 1);
}

class CTemplateFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CTemplateFrame)
public:
    BOOL LoadFrame() override
    {
        return Create(nullptr, L"template frame", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 200));
    }
};
IMPLEMENT_DYNCREATE(CTemplateFrame, CFrameWnd)

TEST(LookPieces, TheTemplateMakesTheDocumentAndTheFrame)
{
    CSingleDocTemplate tmpl(RUNTIME_CLASS(CQLMDoc), RUNTIME_CLASS(CTemplateFrame), RUNTIME_CLASS(CQLMView));
    CFrameWnd* pFrame = tmpl.OpenDocumentFile(nullptr);
    ASSERT_NE(pFrame, nullptr);
    EXPECT_TRUE(pFrame->IsKindOf(RUNTIME_CLASS(CTemplateFrame)));
    ASSERT_NE(tmpl.GetDocument(), nullptr);
    EXPECT_TRUE(tmpl.GetDocument()->IsKindOf(RUNTIME_CLASS(CQLMDoc)));
    // The view of the template's class paints itself white, frame and all.
    auto* pView = static_cast<CQLMView*>(RUNTIME_CLASS(CQLMView)->CreateObject());
    ASSERT_NE(pView, nullptr);
    ASSERT_TRUE(pView->Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 10, 110, 110), pFrame,
                              AFX_IDW_PANE_FIRST + 1));
    pView->UpdateWindow();
    Pump(100);
    const Capture cap = CaptureWindow(pView->m_hWnd);
    int nWhite = 0;
    for (int y = 0; y < cap.nHeight; ++y)
        for (int x = 0; x < cap.nWidth; ++x)
            nWhite += cap.At(x, y) == RGB(255, 255, 255) ? 1 : 0;
    EXPECT_EQ(nWhite, cap.nWidth * cap.nHeight);
    pView->DestroyWindow();
    delete pView;
    pFrame->DestroyWindow();
    Pump(50);
}

// A window that scrolls vertically by its own WM_VSCROLL handling.
class CScrolled : public CWnd, public EUI::CUIWndSkin {
public:
    int m_nTrackMessages = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VSCROLL && LOWORD(wParam) == SB_THUMBTRACK) {
            ++m_nTrackMessages;
            ::SetScrollPos(m_hWnd, SB_VERT, static_cast<short>(HIWORD(wParam)), TRUE);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST(LookPieces, ThePaintedScrollBarScrollsItsWindowWhenItsThumbIsDragged)
{
    CHostFrame host;
    ASSERT_TRUE(host.Make(400, 300));
    CScrolled scrolled;
    ASSERT_TRUE(scrolled.Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(20, 20, 320, 260), &host, 4321));
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 999, 240, 0, 0};
    ::SetScrollInfo(scrolled.m_hWnd, SB_VERT, &si, TRUE);
    scrolled.EnableScrollSkin(true);
    scrolled.EUI::CUIMessage::Attach(scrolled.m_hWnd, host.m_hWnd);
    Pump(100);
    const EUI::CUIScrollBar& bar = scrolled.ScrollSkinBar();
    ASSERT_NE(bar.GetControl(), nullptr);
    ASSERT_TRUE(::IsWindowVisible(bar.GetControl()));
    SaveWindowScreenshot(host.m_hWnd, "look-scroll-skin" + DpiSuffix());
    // The window went into the frame's inner window, which clips its own bar.
    EXPECT_NE(::GetParent(scrolled.m_hWnd), host.m_hWnd);
    EXPECT_EQ(::GetParent(::GetParent(scrolled.m_hWnd)), scrolled.ScrollSkinFrame());
    const RECT rcThumb = bar.GetThumbRect();
    POINT pt = {(rcThumb.left + rcThumb.right) / 2, (rcThumb.top + rcThumb.bottom) / 2};
    ::ClientToScreen(bar.GetControl(), &pt);
    MoveMouse(pt.x, pt.y);
    Pump(50);
    MouseDown();
    Pump(50);
    for (int dy = 5; dy <= 40; dy += 5) {
        MoveMouse(pt.x, pt.y + dy);
        Pump(30);
    }
    MouseUp();
    Pump(100);
    EXPECT_GT(scrolled.m_nTrackMessages, 0);
    EXPECT_GT(::GetScrollPos(scrolled.m_hWnd, SB_VERT), 0);
    EXPECT_EQ(::GetScrollPos(scrolled.m_hWnd, SB_VERT), bar.Model().State().nPos);
    scrolled.DestroyWindow();
    host.DestroyWindow();
}

TEST(LookPieces, LayoutCompactListScrollsSidewaysAndShowsEveryCaptionWhole)
{
    ShippedLang lang;
    CHostFrame host;
    ASSERT_TRUE(host.Make(500, 400));
    CExListCtrl list;
    list.SetCompact(true);
    list.SetManager(TestDiskManager());
    ASSERT_TRUE(list.Create(&host, 8788));
    list.MoveWindow(0, 0, 480, 380);
    FillPartitionList(list, TestDiskManager()->GetLast());
    list.RecalcLayout();
    Pump(100);
    SCROLLINFO si{sizeof si, SIF_ALL};
    ::GetScrollInfo(list.m_hWnd, SB_HORZ, &si);
    EXPECT_GT(si.nPage, 0u);
    EXPECT_GT(si.nMax + 1, static_cast<int>(si.nPage));
    // Every caption fits its column: no cut text in the header.
    CClientDC dc(&list);
    for (int c = 0; c < list.Header().GetItemCount(); ++c) {
        wchar_t szKey[65] = {};
        HDITEMW hdi{};
        hdi.mask = HDI_TEXT;
        hdi.pszText = szKey;
        hdi.cchTextMax = 64;
        list.Header().SendMessage(HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&hdi));
        const std::wstring strCaption = lang.Lang().GetString(szKey);
        EXPECT_FALSE(strCaption.empty()) << c;
        const int nNeeds = MeasureLangText(&dc, CString(strCaption.c_str()), 0, FALSE).cx + 12 + (c == 0 ? 14 : 0);
        EXPECT_LE(nNeeds, list.Header().GetColumnWidth(c)) << std::string(strCaption.begin(), strCaption.end());
    }
    SaveWindowScreenshot(host.m_hWnd, "look-compact-list-left" + DpiSuffix());
    list.SendMessage(WM_HSCROLL, SB_PAGEDOWN, 0);
    Pump(100);
    EXPECT_GT(list.Model().HPos(), 0);
    RECT rcHeader;
    list.Header().GetWindowRect(&rcHeader);
    POINT ptList = {0, 0};
    ::ClientToScreen(list.m_hWnd, &ptList);
    EXPECT_EQ(rcHeader.left, ptList.x - list.Model().HPos());
    SaveWindowScreenshot(host.m_hWnd, "look-compact-list-right" + DpiSuffix());
    list.DestroyWindow();
    host.DestroyWindow();
}

// A message box of this process other than the dialog.
HWND MessageBoxBeside(HWND hDlg)
{
    struct Search {
        HWND hDlg;
        HWND hFound;
    } search{hDlg, nullptr};
    ::EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            auto* p = reinterpret_cast<Search*>(l);
            DWORD dwPid = 0;
            ::GetWindowThreadProcessId(h, &dwPid);
            wchar_t szClass[16] = {};
            ::GetClassNameW(h, szClass, 16);
            if (h != p->hDlg && dwPid == ::GetCurrentProcessId() && ::IsWindowVisible(h) &&
                wcscmp(szClass, L"#32770") == 0 && ::GetDlgItem(h, 0xFFFF)) {
                p->hFound = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

// The Help button of each operation dialog, clicked with the mouse, goes to
// the help entry: it starts the help program beside the program, or, where
// there is none, says in a message box where the manual is (the shipped
// texts 0315 and 1609). Nothing else happens: the dialog stays open.
TEST(LookPieces, TheHelpButtonOfEachDialogShowsHelpOrSaysWhereItIs)
{
    ShippedLang lang;
    const bool bHelpProgram = std::filesystem::exists(ProgramFolder() / "Help.exe");
    IDiskMgr* pLast = TestDiskManager()->GetLast();
    IPartMgr* pPm = pLast->GetDisk(0)->GetPartMgr();
    IPart* pPart = nullptr;
    IPart* pFree = nullptr;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
        if (!pPart && p->GetSystemId() != 0 && p->GetSystemId() != 0x05 && p->GetSystemId() != 0x0F &&
            p->GetFileSystem() != 11)
            pPart = p;
        if (!pFree && p->GetFileSystem() == 11)
            pFree = p;
    }
    ASSERT_TRUE(pPart && pFree);
    struct Case {
        const char* pszName;
        std::function<std::unique_ptr<COpDialog>()> make;
        IPart* pTarget;
    };
    const Case cases[] = {
        {"create", [] { return std::make_unique<CCreatePartitionDlg>(); }, pFree},
        {"format", [] { return std::make_unique<CFormatDlg>(); }, pPart},
        {"delete", [] { return std::make_unique<CDeletePartitionDlg>(); }, pPart},
        {"label", [] { return std::make_unique<CSetLabelDlg>(); }, pPart},
        {"drive letter", [] { return std::make_unique<CChangeLetterDlg>(); }, pPart},
        {"type id", [] { return std::make_unique<CChangePartTypeDlg>(); }, pPart},
        {"wipe data", [] { return std::make_unique<CWipeDataDlg>(); }, pPart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        COperation op;
        ASSERT_EQ(op.Init(TestDiskManager()), 1);
        CPendingOpList pending;
        std::unique_ptr<COpDialog> pDlg = c.make();
        pDlg->SetEngine(TestDiskManager(), &op);
        pDlg->SetTarget(pLast->GetDisk(0), c.pTarget, &pending);
        bool bHelpShown = false, bStillOpen = false;
        std::wstring strText, strCaption;
        RunModalWithDriver([&] { return pDlg->DoModal(); },
                           [&](HWND hDlg) {
                               HWND hHelp = ::GetDlgItem(hDlg, IDC_OPDLG_HELP);
                               if (!hHelp || !::IsWindowVisible(hHelp))
                                   return;
                               bHelpShown = true;
                               // A click before the dialog is active only activates it.
                               WaitUntil([&] { return ::GetForegroundWindow() == hDlg; }, 2000);
                               const POINT pt = CenterOf(hHelp);
                               Click(pt.x, pt.y);
                               HWND hBox = nullptr;
                               WaitUntil([&] { return (hBox = MessageBoxBeside(hDlg)) != nullptr; },
                                         bHelpProgram ? 1000 : 5000);
                               if (!hBox)
                                   SaveWindowScreenshot(hDlg, std::string("look-help-nobox-") + c.pszName);
                               if (hBox) {
                                   strCaption = TextOf(hBox);
                                   strText = TextOf(::GetDlgItem(hBox, 0xFFFF));
                                   PressAndWaitGone(hBox, VK_RETURN);
                               }
                               bStillOpen = ::IsWindow(hDlg) && ::IsWindowVisible(hDlg);
                           });
        EXPECT_TRUE(bHelpShown) << "no Help button";
        EXPECT_TRUE(bStillOpen);
        EXPECT_EQ(op.GetCount(), 0);
        if (bHelpProgram) {
            EXPECT_TRUE(strText.empty()) << "the help program was beside the program";
            CloseHelpViewer();
        } else {
            EXPECT_EQ(strText, lang.Lang().GetString(L"0315"));
            EXPECT_EQ(strCaption, lang.Lang().GetString(L"1609"));
        }
    }
}

// Every caption whole at the list's own widths, in both modes; a column
// narrowed below its caption shows it cut, and the mouse resting on it
// brings the whole caption as a tip.
TEST(LookPieces, LayoutACutCaptionShowsItsWholeTextUnderTheMouse)
{
    ShippedLang lang;
    for (bool bCompact : {true, false}) {
        SCOPED_TRACE(bCompact ? "compact" : "wide");
        CHostFrame host;
        ASSERT_TRUE(host.Make(900, 400));
        CExListCtrl list;
        list.SetCompact(bCompact);
        list.SetManager(TestDiskManager());
        ASSERT_TRUE(list.Create(&host, 8788));
        list.MoveWindow(0, 0, 880, 380);
        FillPartitionList(list, TestDiskManager()->GetLast());
        list.RecalcLayout();
        list.Header().UpdateWindow();
        Pump(100);
        // Compact columns keep their widths and scroll sideways; the wide
        // list shares the window's width out and may cut a caption short.
        if (bCompact) {
            EXPECT_TRUE(list.Header().CutColumns().empty()) << list.Header().CutColumns().front();
        }

        // The file-system column narrowed to a few pixels.
        list.Header().SetColumnWidth(1, 30);
        list.Header().RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump(100);
        const std::vector<int>& cut = list.Header().CutColumns();
        EXPECT_NE(std::find(cut.begin(), cut.end(), 1), cut.end());
        // One tip for each caption cut short.
        ASSERT_NE(list.Header().CaptionTip(), nullptr);
        EXPECT_EQ(::SendMessageW(list.Header().CaptionTip(), TTM_GETTOOLCOUNT, 0, 0), static_cast<LRESULT>(cut.size()));
        RECT rcItem{};
        list.Header().SendMessage(HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rcItem));
        POINT pt = {(rcItem.left + rcItem.right) / 2, (rcItem.top + rcItem.bottom) / 2};
        ::ClientToScreen(list.Header().m_hWnd, &pt);
        MoveMouse(pt.x - 2, pt.y);
        Pump(50);
        MoveMouse(pt.x, pt.y);
        HWND hTip = list.Header().CaptionTip();
        ASSERT_NE(hTip, nullptr);
        EXPECT_TRUE(PumpUntil([&] { return ::IsWindowVisible(hTip) != FALSE; }, 5000)) << "no tip";
        EXPECT_EQ(TextOf(hTip), lang.Lang().GetString(L"0391"));
        if (::IsWindowVisible(hTip))
            SaveWindowScreenshot(hTip, std::string("look-caption-tip-") + (bCompact ? "compact" : "wide") + DpiSuffix());
        MoveMouse(5, 5);
        Pump(50);
        list.DestroyWindow();
        host.DestroyWindow();
    }
}

} // namespace
