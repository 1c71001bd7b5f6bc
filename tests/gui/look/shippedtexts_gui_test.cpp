// The real frame with the language file the program ships: every text it
// asks for while a user looks around (both styles, both lower views, the
// partitions selected one by one, the disk and partition menus, the
// program menu, the create dialog) is in the file, and every text of the
// side bar's rows and the list's cells shows whole or cut short with a tip;
// the same walk over a copy of the file without one key names that key.
// The screenshots of the walk are the views as a new user sees them.
#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "app/mainfrm.h"
#include "engine/lang/translang.h"
#include "guiharness.h"
#include "lookenv.h"
#include "mainwindowtest.h"
#include "ui/disklist/disklistview.h"
#include "ui/opdlg/createdlg.h"
#include "ui/sidebar/sidebar.h"
#include "ui/skin/drawhelp.h"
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

std::string Ascii(const std::wstring& str)
{
    std::string s;
    for (wchar_t ch : str)
        s += ch < 128 ? static_cast<char>(ch) : '?';
    return s;
}

// The texts the tip window holds for its tools, in their order.
std::vector<std::wstring> TipTexts(HWND hTip)
{
    std::vector<std::wstring> texts;
    const int n = hTip ? static_cast<int>(::SendMessageW(hTip, TTM_GETTOOLCOUNT, 0, 0)) : 0;
    for (int i = 0; i < n; ++i) {
        wchar_t sz[512] = {};
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.lpszText = sz;
        ::SendMessageW(hTip, TTM_ENUMTOOLSW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&ti));
        texts.push_back(sz);
    }
    return texts;
}

// Every row of the side bar shows its text whole, or cut short with an
// ellipsis and its whole text in the row's tip. Returns the rows cut.
std::vector<std::wstring> ExpectSideRowsWholeOrTipped(CSidebar* pBar, const std::string& strWhere)
{
    std::vector<std::wstring> cut;
    for (CSidePanel* pPanel : {pBar->GetWizardPanel(), pBar->GetOperationPanel(), pBar->GetPendingPanel()}) {
        for (CSideItem* pRow : pPanel->Items()) {
            if (!pRow->m_hWnd || !pRow->IsWindowVisible() || !pRow->IsAvailable())
                continue;
            const std::wstring strText = pRow->GetText().ToStd();
            EXPECT_FALSE(strText.empty()) << strWhere << ": a row without text";
            CClientDC dc(pRow);
            const bool bWider = MeasureLangText(&dc, pRow->GetText(), 0, FALSE).cx > pRow->TextRect().Width();
            EXPECT_EQ(pRow->IsTextCut() != FALSE, bWider) << strWhere << ": " << Ascii(strText);
            if (bWider) {
                cut.push_back(strText);
                EXPECT_EQ(pRow->Tip().ToolText(pRow->m_hWnd).ToStd(), strText) << strWhere << ": the cut row's tip";
            }
        }
    }
    return cut;
}

// Every cell of the list that shows shows its text whole, or cut short with
// its whole text in the cells' tip over its place. Returns the cells cut.
std::vector<std::wstring> ExpectCellsWholeOrTipped(CExListCtrl* pList, const std::string& strWhere)
{
    const std::vector<std::pair<int, int>>& cut = pList->CutCells();
    const std::set<std::pair<int, int>> setCut(cut.begin(), cut.end());
    CRect rcClient;
    pList->GetClientRect(&rcClient);
    CClientDC dc(pList);
    const uim::ListModel& model = pList->Model();
    // The columns the list shows: the last two are folded away while
    // the header's toggle says so.
    int nShown = pList->Header().GetItemCount();
    if (pList->Header().m_bCollapsed && !pList->Header().m_bNoToggle)
        nShown -= 2;
    for (int i = 0; i < model.Count(); ++i) {
        const uim::ListRow& row = model.Row(i);
        const int y = row.y - model.VPos();
        if (row.nState == uim::kRowSeparator || row.nState == uim::kRowSpacer || y + row.nHeight < 0 ||
            y > rcClient.bottom)
            continue;
        for (int c = 0; c < nShown; ++c) {
            const std::wstring strText = pList->CellText(i, c);
            const int nWidth = pList->Header().GetColumnWidth(c);
            // The wide list gives the columns past its room (the ring's 310
            // pixels kept free) no width at all: nothing of them shows.
            if (strText.empty() || nWidth <= 0)
                continue;
            const bool bBold = row.key.nPart == -1;
            if (MeasureLangText(&dc, CString(strText.c_str()), 0, bBold).cx > nWidth) {
                EXPECT_TRUE(setCut.count({i, c})) << strWhere << ": row " << i << " column " << c << " is wider "
                                                  << "than its column and not noted cut: " << Ascii(strText);
            }
        }
    }
    std::vector<std::wstring> texts;
    for (const auto& [i, c] : cut)
        texts.push_back(pList->CellText(i, c));
    EXPECT_EQ(TipTexts(pList->CellTip()), texts) << strWhere << ": the cut cells' tips";
    return texts;
}

// Rests the mouse on a point until the tip window shows; false when it did not.
bool RestUntilShown(POINT pt, HWND hTip)
{
    MoveMouse(pt.x - 3, pt.y);
    Pump(60);
    MoveMouse(pt.x, pt.y);
    return hTip && PumpUntil([&] { return ::IsWindowVisible(hTip) != FALSE; }, 5000);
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

    // The side bar's rows and the list's cells as the frame shows them at
    // its size now: whole, or cut with an ellipsis and the whole text in a
    // tip. The cut ones are printed for the reader of the log.
    void ExpectTextsWholeOrTipped(const std::string& strWhere)
    {
        std::string strCut;
        if (CSidebar* pBar = m_pFrame->SideBar())
            for (const std::wstring& t : ExpectSideRowsWholeOrTipped(pBar, strWhere))
                strCut += " [row] " + Ascii(t);
        for (const std::wstring& t : ExpectCellsWholeOrTipped(m_pFrame->ListView()->GetListCtrl(), strWhere))
            strCut += " [cell] " + Ascii(t);
        std::printf("cut at %s:%s\n", strWhere.c_str(), strCut.empty() ? " none" : strCut.c_str());
    }

    void Resize(int cx, int cy)
    {
        m_pFrame->MoveWindow(0, 0, cx, cy);
        m_pFrame->SendMessage(uim::kMsgRelayout, 0, 0);
        m_pFrame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Pump(150);
    }

    // One side-bar row and one list cell made too narrow for their texts:
    // the resting mouse brings the whole text as a tip.
    void ExpectCutTextsShowTheirTips()
    {
        CSidebar* pBar = m_pFrame->SideBar();
        ASSERT_NE(pBar, nullptr);
        CSideItem* pRow = nullptr;
        for (CSideItem* p : pBar->GetWizardPanel()->Items())
            if (!pRow && p->IsWindowVisible() && p->IsAvailable())
                pRow = p;
        ASSERT_NE(pRow, nullptr);
        CRect rcScreen, rcRow;
        pRow->GetWindowRect(&rcScreen);
        rcRow = rcScreen;
        pRow->GetParent()->ScreenToClient(&rcRow);
        pRow->MoveWindow(rcRow.left, rcRow.top, 90, rcRow.Height());
        pRow->GetParent()->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Pump(50);
        EXPECT_TRUE(pRow->IsTextCut());
        ExpectSideRowsWholeOrTipped(pBar, "narrowed row");
        POINT pt = CenterOf(pRow->m_hWnd);
        EXPECT_TRUE(RestUntilShown(pt, pRow->Tip().m_hWnd)) << "no tip over the cut row";
        EXPECT_EQ(pRow->Tip().GetText(), pRow->GetText());
        if (::IsWindowVisible(pRow->Tip().m_hWnd)) {
            RECT rc;
            ::GetWindowRect(pRow->Tip().m_hWnd, &rc);
            SaveScreenshot(CaptureScreen(RECT{rcScreen.left, rc.top - 40, rc.right + 10, rc.bottom + 10}),
                           "look-side-row-tip");
        }
        MoveMouse(5, 5);
        Pump(50);

        // The list's first column narrowed below a partition's name.
        CExListCtrl* pList = m_pFrame->ListView()->GetListCtrl();
        pList->ShowWindow(SW_SHOW);
        m_pFrame->ListView()->GetBlockView()->ShowWindow(SW_HIDE);
        pList->Header().SetColumnWidth(0, 40);
        pList->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump(50);
        ExpectCellsWholeOrTipped(pList, "narrowed column");
        const std::vector<std::pair<int, int>> cut = pList->CutCells();
        const auto itFirst =
            std::find_if(cut.begin(), cut.end(), [](const std::pair<int, int>& c) { return c.second == 0; });
        ASSERT_NE(itFirst, cut.end()) << "no name cut in the narrowed column";
        const auto [nRow, nCol] = *itFirst;
        const uim::ListRow& row = pList->Model().Row(nRow);
        pt = {20, row.y - pList->Model().VPos() + row.nHeight / 2};
        ::ClientToScreen(pList->m_hWnd, &pt);
        EXPECT_TRUE(RestUntilShown(pt, pList->CellTip())) << "no tip over the cut cell";
        wchar_t sz[512] = {};
        ::GetWindowTextW(pList->CellTip(), sz, 512);
        EXPECT_EQ(std::wstring(sz), pList->CellText(nRow, nCol));
        if (::IsWindowVisible(pList->CellTip())) {
            RECT rc;
            ::GetWindowRect(pList->CellTip(), &rc);
            SaveScreenshot(CaptureScreen(RECT{pt.x - 40, pt.y - 30, rc.right + 10, rc.bottom + 10}), "look-cell-tip");
        }
        MoveMouse(5, 5);
        Pump(50);
    }

    // The buttons of a dialog's button row as the user sees them: each face
    // painted down to the button's bottom edge (no band left black under
    // it), and the caption's font no taller than the button.
    static std::vector<std::string> ButtonRowProblems(HWND hDlg)
    {
        std::vector<std::string> problems;
        for (int nId : {IDC_CREATE_ADVANCED, IDC_OPDLG_HELP, IDCANCEL}) {
            HWND hButton = ::GetDlgItem(hDlg, nId);
            if (!hButton || !::IsWindowVisible(hButton))
                continue;
            RECT rc;
            ::GetWindowRect(hButton, &rc);
            const Capture shot = CaptureScreen(rc);
            int nBlack = 0;
            for (int x = 0; x < shot.nWidth; ++x)
                nBlack += shot.At(x, shot.nHeight - 1) == RGB(0, 0, 0);
            if (nBlack * 2 > shot.nWidth)
                problems.push_back("button " + std::to_string(nId) + ": its bottom row is black (" +
                                   std::to_string(nBlack) + " of " + std::to_string(shot.nWidth) + " pixels)");
            HDC hDC = ::GetDC(hButton);
            HGDIOBJ hOld = ::SelectObject(hDC, reinterpret_cast<HFONT>(::SendMessageW(hButton, WM_GETFONT, 0, 0)));
            TEXTMETRICW tm{};
            ::GetTextMetricsW(hDC, &tm);
            ::SelectObject(hDC, hOld);
            ::ReleaseDC(hButton, hDC);
            if (tm.tmHeight + 4 > rc.bottom - rc.top)
                problems.push_back("button " + std::to_string(nId) + ": a caption " + std::to_string(tm.tmHeight) +
                                   " pixels high in a button " + std::to_string(rc.bottom - rc.top) + " high");
        }
        return problems;
    }

    // The create dialog over the first disk's free space, whole (its
    // advanced part shown) and laid out at the screen's DPI; cancelled.
    void LookAtTheCreateDialog(const std::string& strStyle)
    {
        IDiskMgr* pLast = m_pMgr->GetLast();
        IPart* pFree = nullptr;
        IPartMgr* pParts = pLast->GetDisk(0)->GetPartMgr();
        for (IPart* p = pParts->GetFirstPart(); p && !pFree; p = pParts->GetNextPart())
            if (p->GetFileSystem() == 11)
                pFree = p;
        ASSERT_NE(pFree, nullptr);
        CCreatePartitionDlg dlg(m_pFrame);
        dlg.SetEngine(m_pMgr.get(), m_pOp.get());
        dlg.SetTarget(pLast->GetDisk(0), pFree, &m_pFrame->m_lstPending);
        std::vector<std::string> problems;
        bool bShown = false;
        RunModalWithDriver([&] { return dlg.DoModal(); },
                           [&](HWND h) {
                               bShown = true;
                               ClickOn(::GetDlgItem(h, IDC_CREATE_ADVANCED));
                               ::Sleep(200);
                               problems = CheckLayout(h);
                               for (const std::string& str : ButtonRowProblems(h))
                                   problems.push_back(str);
                               SaveWindowScreenshot(h, "look-" + strStyle + "-create-dialog");
                           });
        EXPECT_TRUE(bShown);
        for (const std::string& str : problems)
            ADD_FAILURE() << "create dialog: " << str;
        EXPECT_EQ(m_pOp->GetCount(), 0);
        Pump(100);
    }

    // What a user does to look around; screenshots carry the style's name.
    // bJudgeTexts: the rows and cells shown at the window's size and at
    // 1024 x 768 are judged whole or tipped, and the create dialog is looked
    // at.
    void Walk(const std::string& strStyle, bool bJudgeTexts = false)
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
        if (bJudgeTexts) {
            CRect rcFrame;
            m_pFrame->GetWindowRect(&rcFrame);
            ExpectTextsWholeOrTipped(strStyle + " " + std::to_string(rcFrame.Width()) + "x" +
                                     std::to_string(rcFrame.Height()) + DpiSuffix());
            Resize(1024, 768);
            SaveWindowScreenshot(m_pFrame->m_hWnd, "look-" + strStyle + "-list-1024");
            ExpectTextsWholeOrTipped(strStyle + " 1024x768" + DpiSuffix());
            Resize(rcFrame.Width(), rcFrame.Height());
        }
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
        if (bJudgeTexts)
            LookAtTheCreateDialog(strStyle);
    }

    std::unique_ptr<CTranslang> m_pLang;
    ILang* m_pPrevious = nullptr;
};

// At 96 and at 144 DPI (the second run of the GUI tests), in both styles:
// no text asked for is missing, the side bar's rows and the list's cells
// show their texts whole or cut with an ellipsis and a tip (the cut ones
// show that tip under the resting mouse), the create dialog is laid out.
TEST_F(ShippedTextsGui, LayoutTheFrameAsksForNoTextTheShippedFileLacks)
{
    for (bool bNew : {true, false}) {
        OpenWith(ShippedLanguageFile(), bNew);
        Walk(bNew ? "new" : "classic", true);
        if (bNew)
            ExpectCutTextsShowTheirTips();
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
