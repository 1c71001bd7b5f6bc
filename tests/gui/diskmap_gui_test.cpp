// The disk map on image disks made by the reference tools: one row per disk,
// one block per region with the texts the tools report, and the messages
// real clicks, hovers, the wheel and a resting pointer produce.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "afx/afxwin.h"
#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "guienv.h"
#include "guiharness.h"
#include "services/accessor.h"
#include "testdisks.h"
#include "ui/diskmap/diskpanelview.h"
#include "ui/skin/uistyle.h"
#include "uimodel/diskmapmodel.h"

namespace {

using namespace gui;

class DiskMapGui : public testing::Test {
protected:
    static void SetUpTestSuite() { s_pMgr = TestDiskManager(); }

    void Open(bool bNewStyle, int cx = 1000, int cy = 420)
    {
        SetNewUiStyle(bNewStyle);
        m_frame = std::make_unique<CHostFrame>();
        ASSERT_TRUE(m_frame->Make(cx, cy));
        AfxSetMainWnd(m_frame.get());
        m_pView = new CDiskPanelView;
        m_pView->SetManager(s_pMgr);
        ASSERT_TRUE(m_pView->Create(m_frame.get(), AFX_IDW_PANE_FIRST));
        m_frame->m_pPane = m_pView;
        m_pView->MoveWindow(0, 0, cx, cy);
        m_pView->OnInitialUpdate();
        ::SetForegroundWindow(m_frame->m_hWnd);
        gui::Pump(150);
        m_frame->Take();
    }
    void TearDown() override
    {
        if (m_pView) {
            m_pView->DestroyWindow();
            delete m_pView;
        }
        if (m_frame && m_frame->m_hWnd)
            m_frame->DestroyWindow();
        AfxSetMainWnd(nullptr);
        SetNewUiStyle(true);
        gui::MoveMouse(5, 5);
        gui::Pump(50);
    }
    CDiskPanel* Row(int i) { return m_pView->Panels().at(static_cast<size_t>(i)); }
    // A point of a block: x, y from its top-left corner, in screen coordinates.
    POINT BlockPoint(CPartItem* p, int x, int y) { return ScreenPointOf(p, x, y); }

    static IManager* s_pMgr;
    std::unique_ptr<CHostFrame> m_frame;
    CDiskPanelView* m_pView = nullptr;
};

IManager* DiskMapGui::s_pMgr = nullptr;

TEST_F(DiskMapGui, RowsAndBlocksShowWhatTheToolsReport)
{
    Open(true);
    ASSERT_EQ(m_pView->Panels().size(), 4u);
    CRect rcView;
    m_pView->GetClientRect(&rcView);
    for (int i = 0; i < 4; ++i) {
        CRect rc;
        Row(i)->GetWindowRect(&rc);
        m_pView->ScreenToClient(&rc);
        EXPECT_EQ(rc.top, 10 + 95 * i);
        EXPECT_EQ(rc.left, 16);
        EXPECT_EQ(rc.Width(), rcView.Width() - 27);
        EXPECT_EQ(rc.Height(), 85);
    }
    EXPECT_EQ(m_pView->GetTotalSize().cy, 95 * 4 + 10);

    // Every region of the three formatted disks, against the tools' rows.
    const char* images[] = {"recog-mbr.img", "recog-gpt.img", "recog-4k.img"};
    std::vector<FixtureRow> rows = ReadFixtureRows();
    ASSERT_FALSE(rows.empty());
    int nChecked = 0;
    for (int d = 0; d < 3; ++d) {
        CDiskPanel* pRow = Row(d);
        IDisk* pDisk = pRow->m_pDisk;
        ASSERT_NE(pDisk, nullptr);
        EXPECT_EQ(pRow->CaptionText(), CString(FormatLangText(Shipped(L"0239"), d).c_str()));
        EXPECT_EQ(pRow->StyleText(), CString((Shipped(L"0723") + (d == 1 ? L" GPT" : L" MBR")).c_str()));
        const uint32_t ss = pDisk->GetBytesPerSector();
        EXPECT_EQ(ss, d == 2 ? 4096u : 512u);
        EXPECT_EQ(pRow->SizeText(), CString(FormatSize(static_cast<int64_t>(ss) * pDisk->GetTotalSector())));
        IPartMgr* pParts = pDisk->GetPartMgr();
        size_t k = 0;
        for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart(), ++k) {
            ASSERT_LT(k, pRow->Parts().size());
            CPartItem* pItem = pRow->Parts()[k];
            PART_BLOCK_INFO* pInfo = pItem->GetInfo();
            EXPECT_EQ(pInfo->nPartIndex, p->GetIndex());
            EXPECT_EQ(pItem->LineTwo(),
                      CString(FormatSize(static_cast<int64_t>(ss) * p->GetEntryTotalSector())) + L" " + pInfo->szFsName);
            for (const FixtureRow& f : rows) {
                if (f.strImage != images[d] || f.nStart != p->GetStartSector())
                    continue;
                EXPECT_EQ(pInfo->nTotalSectors, f.nTotal) << images[d] << " at " << f.nStart;
                EXPECT_EQ(pInfo->nUsedSectors, f.nUsed) << images[d] << " at " << f.nStart;
                EXPECT_EQ(std::wstring(pInfo->szFsName), p->IsBitLocker() ? L"BitLocker" : TestFsName(f.nFs))
                    << images[d] << " at " << f.nStart;
                const std::wstring strLabel(f.strLabel.begin(), f.strLabel.end());
                EXPECT_EQ(pItem->LineOne(), CString(strLabel.empty() ? std::wstring(L"*:") : strLabel)) << images[d];
                ++nChecked;
            }
        }
        EXPECT_EQ(k, pRow->Parts().size());
    }
    EXPECT_GE(nChecked, 15);

    // The stick: one unallocated region over the whole disk, the USB picture.
    CDiskPanel* pStick = Row(3);
    ASSERT_EQ(pStick->Parts().size(), 1u);
    EXPECT_TRUE(pStick->Parts()[0]->GetInfo()->bUnallocated);
    EXPECT_EQ(std::wstring(pStick->Parts()[0]->GetInfo()->szFsName), Shipped(L"0412"));
    EXPECT_EQ(pStick->HeadPicture(), 5394);
    EXPECT_EQ(Row(0)->HeadPicture(), 5074);

    // Blocks lie inside their row, in disk order, at least a pixel wide.
    for (int d = 0; d < 4; ++d) {
        CRect rcRow;
        Row(d)->GetClientRect(&rcRow);
        int nLastRight = 0;
        for (CPartItem* p : Row(d)->Parts()) {
            CRect rc;
            p->GetWindowRect(&rc);
            Row(d)->ScreenToClient(&rc);
            EXPECT_GE(rc.Width(), 1);
            EXPECT_GE(rc.left, nLastRight);
            EXPECT_LE(rc.right, rcRow.right);
            nLastRight = rc.right;
        }
    }
    gui::SaveWindowScreenshot(m_frame->m_hWnd, "diskmap-rows");
}

// At 96 and at 144 DPI (the second run of the GUI tests).
TEST_F(DiskMapGui, Layout)
{
    Open(true);
    for (const std::string& s : gui::CheckLayout(m_frame->m_hWnd))
        ADD_FAILURE() << s;
    ::SendMessageW(m_frame->m_hWnd, WM_SIZE, 0, MAKELPARAM(1024 - 220, 200));
    gui::Pump(100);
    for (const std::string& s : gui::CheckLayout(m_frame->m_hWnd))
        ADD_FAILURE() << s;
}

TEST_F(DiskMapGui, ClicksHoversWheelAndTip)
{
    Open(true, 1000, 300);
    CDiskPanel* pGpt = Row(1);
    ASSERT_GE(pGpt->Parts().size(), 3u);
    // The view scrolls the rows into reach first.
    m_pView->ScrollToPosition(CPoint(0, 95));
    gui::Pump(100);

    // A left click on block 2: the main window learns {disk 1, its index}.
    CPartItem* pBlock = pGpt->Parts()[2];
    const int nIndex = pBlock->GetInfo()->nPartIndex;
    POINT pt = BlockPoint(pBlock, 20, 70);
    gui::Click(pt.x, pt.y);
    std::vector<Posted> msgs = m_frame->Take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].nMsg, uim::kMsgMapPartSelected);
    EXPECT_EQ(msgs[0].wParam, 0u);
    EXPECT_EQ(uim::UnpackDisk(msgs[0].lParam), 1);
    EXPECT_EQ(uim::UnpackPart(msgs[0].lParam), nIndex);
    EXPECT_TRUE(pBlock->IsSelected());
    int nDisk = -1, nPart = -2;
    pGpt->GetSelection(&nDisk, &nPart);
    EXPECT_EQ(nDisk, 1);
    EXPECT_EQ(nPart, nIndex);
    // The selected ground at a probed pixel (clear of text, marker and bar).
    gui::Capture cap = gui::CaptureWindow(pBlock->m_hWnd);
    EXPECT_EQ(cap.At(3, 40), uim::kMapSelectedGround) << gui::ColorText(cap.At(3, 40));

    // A right click on block 0: selection, then the menu request.
    CPartItem* pFirst = pGpt->Parts()[0];
    pt = BlockPoint(pFirst, 10, 70);
    RightClick(pt.x, pt.y);
    msgs = m_frame->Take();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].nMsg, uim::kMsgMapPartSelected);
    EXPECT_EQ(msgs[0].wParam, 1u);
    EXPECT_EQ(msgs[1].nMsg, uim::kMsgMapPartMenu);
    EXPECT_EQ(uim::UnpackPart(msgs[1].lParam), pFirst->GetInfo()->nPartIndex);
    EXPECT_TRUE(pFirst->IsSelected());
    EXPECT_FALSE(pBlock->IsSelected());

    // Hovering block 2 gives it the hovered look.
    pt = BlockPoint(pBlock, 20, 60);
    gui::MoveMouse(pt.x, pt.y);
    gui::Pump(80);
    gui::MoveMouse(pt.x + 1, pt.y);
    gui::Pump(80);
    EXPECT_TRUE(pBlock->IsHover());
    cap = gui::CaptureWindow(pBlock->m_hWnd);
    EXPECT_EQ(cap.At(3, 40), uim::kMapHoverGround) << gui::ColorText(cap.At(3, 40));
    gui::SaveWindowScreenshot(m_frame->m_hWnd, "diskmap-selected-hovered");

    // Resting on the block shows its tip; a move hides it.
    EXPECT_TRUE(gui::PumpUntil([&] { return ::IsWindowVisible(pBlock->TipWindow()) != FALSE; }, 3000));
    EXPECT_EQ(pBlock->GetTipText(), pBlock->TipText());
    {
        RECT rcTip;
        ::GetWindowRect(pBlock->TipWindow(), &rcTip);
        EXPECT_GE(rcTip.top, pt.y + 10);
        gui::Capture screen = gui::CaptureScreen(RECT{pt.x - 40, pt.y - 40, rcTip.right + 40, rcTip.bottom + 20});
        gui::SaveScreenshot(screen, "diskmap-tip");
    }
    gui::MoveMouse(pt.x + 6, pt.y + 3);
    EXPECT_TRUE(gui::PumpUntil([&] { return !::IsWindowVisible(pBlock->TipWindow()); }, 1000));

    // A click on the head of a row selects the disk.
    pt = ScreenPointOf(pGpt, 30, 30);
    gui::Click(pt.x, pt.y);
    msgs = m_frame->Take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].nMsg, uim::kMsgMapDiskSelected);
    EXPECT_EQ(msgs[0].lParam, 1);
    EXPECT_TRUE(pGpt->m_bSelected);
    EXPECT_FALSE(pFirst->IsSelected());
    RightClick(pt.x, pt.y);
    msgs = m_frame->Take();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].nMsg, uim::kMsgMapDiskSelected);
    EXPECT_EQ(msgs[1].nMsg, uim::kMsgMapDiskMenu);
    EXPECT_EQ(msgs[1].lParam, 1);

    // The wheel: a notch toward the user scrolls 60 pixels down.
    m_pView->ScrollToPosition(CPoint(0, 0));
    gui::Pump(50);
    const int nBefore = m_pView->GetScrollPosition().y;
    Wheel(-WHEEL_DELTA);
    gui::Pump(100);
    EXPECT_EQ(m_pView->GetScrollPosition().y, nBefore + 60);
    Wheel(WHEEL_DELTA);
    gui::Pump(100);
    EXPECT_EQ(m_pView->GetScrollPosition().y, nBefore);
}

// Pixels of the window as painted that have the colour.
int PixelsOf(HWND h, COLORREF cr)
{
    const gui::Capture cap = gui::CaptureWindow(h);
    int n = 0;
    for (int y = 0; y < cap.nHeight; ++y)
        for (int x = 0; x < cap.nWidth; ++x)
            n += cap.At(x, y) == cr ? 1 : 0;
    return n;
}

// Blocks switched off ignore left clicks (a right click still reaches the
// main window); switched on, they report left clicks to their row alone.
// The refresh paints the row and every block anew at once, and posts the
// action button's hundred paints from 600 ms on.
TEST_F(DiskMapGui, BlockClickSwitchesAndTheRefreshAnimation)
{
    TestLang().SetShipped({L"1617"});
    Open(true, 1000, 300);
    m_pView->ScrollToPosition(CPoint(0, 95));
    gui::Pump(100);
    CDiskPanel* pGpt = Row(1);
    ASSERT_GE(pGpt->Parts().size(), 3u);
    CPartItem* pBlock = pGpt->Parts()[2];
    CPartItem* pFirst = pGpt->Parts()[0];
    int nDisk = -1, nPart = -1;

    pGpt->DisableBlockClicks();
    POINT pt = BlockPoint(pBlock, 20, 70);
    gui::Click(pt.x, pt.y);
    EXPECT_TRUE(m_frame->Take().empty());
    EXPECT_FALSE(pBlock->IsSelected());
    pGpt->GetSelection(&nDisk, &nPart);
    EXPECT_NE(nPart, pBlock->GetInfo()->nPartIndex);
    RightClick(pt.x, pt.y);
    std::vector<Posted> msgs = m_frame->Take();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].nMsg, uim::kMsgMapPartSelected);
    EXPECT_EQ(msgs[1].nMsg, uim::kMsgMapPartMenu);
    EXPECT_EQ(uim::UnpackPart(msgs[1].lParam), pBlock->GetInfo()->nPartIndex);
    EXPECT_TRUE(pBlock->IsSelected());

    pGpt->EnableBlockClicks();
    pt = BlockPoint(pFirst, 10, 70);
    gui::Click(pt.x, pt.y);
    gui::Pump(50);
    EXPECT_TRUE(m_frame->Take().empty()) << "a switched-on block reported to the main window";
    EXPECT_TRUE(pFirst->IsSelected());
    EXPECT_FALSE(pBlock->IsSelected());
    pGpt->GetSelection(&nDisk, &nPart);
    EXPECT_EQ(nDisk, 1);
    EXPECT_EQ(nPart, pFirst->GetInfo()->nPartIndex);
    gui::MoveMouse(5, 600);
    gui::Pump(100);

    // Paint over the row and its blocks behind their backs: only a repaint
    // of each brings them back.
    constexpr COLORREF kSmear = RGB(255, 0, 255);
    std::vector<HWND> windows{pGpt->m_hWnd};
    for (CPartItem* p : pGpt->Parts())
        windows.push_back(p->m_hWnd);
    for (HWND h : windows) {
        HDC hdc = ::GetDC(h);
        RECT rc;
        ::GetClientRect(h, &rc);
        HBRUSH hBrush = ::CreateSolidBrush(kSmear);
        ::FillRect(hdc, &rc, hBrush);
        ::DeleteObject(hBrush);
        ::ReleaseDC(h, hdc);
    }
    gui::Pump(50);
    for (HWND h : windows)
        EXPECT_GT(PixelsOf(h, kSmear), 0);
    const DWORD dwStart = ::GetTickCount();
    pGpt->StartRefreshAnimation();
    EXPECT_EQ(pGpt->RefreshPaintsPosted(), 0) << "the paints began before 600 ms";
    gui::Pump(100);
    for (HWND h : windows)
        EXPECT_EQ(PixelsOf(h, kSmear), 0) << "a window of the row was not repainted";
    EXPECT_TRUE(gui::PumpUntil([&] { return pGpt->RefreshPaintsPosted() == 100; }, 5000))
        << pGpt->RefreshPaintsPosted() << " paints posted";
    EXPECT_GE(::GetTickCount() - dwStart, 600u + 100u * 10u - 20u);
    gui::Pump(50);
    EXPECT_EQ(pGpt->RefreshPaintsPosted(), 100);
}

TEST_F(DiskMapGui, ClassicRowAndNearlyFullBar)
{
    // A partition over 90 % full draws its bar red.
    IDisk* pDisk = s_pMgr->GetLast()->GetDisk(0);
    IPart* pFull = nullptr;
    IPartMgr* pParts = pDisk->GetPartMgr();
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart())
        if (p->GetFileSystem() == 1)
            pFull = p;
    ASSERT_NE(pFull, nullptr);
    const int64_t nOldUsed = pFull->GetUsedSector();
    pFull->SetUsedSector(pFull->GetTotalSector() * 95 / 100);

    Open(false, 1000, 110);
    m_pView->ShowDisk(pDisk);
    m_pView->SelectCurrentDisk();
    gui::Pump(150);
    CDiskPanel* pRow = m_pView->GetCurrentPanel();
    CPartItem* pItem = pRow->FindPart(pFull->GetIndex());
    ASSERT_NE(pItem, nullptr);
    gui::Capture cap = gui::CaptureWindow(pItem->m_hWnd);
    // Inside the used part of the bar, below its light line.
    EXPECT_EQ(cap.At(14, 6 + 6), RGB(218, 38, 39)) << gui::ColorText(cap.At(14, 12));
    gui::SaveWindowScreenshot(m_frame->m_hWnd, "diskmap-classic");

    // A block of the one row selected by index: the disk's whole selection goes.
    m_pView->SelectClassicPart(pFull->GetIndex());
    EXPECT_TRUE(pItem->IsSelected());
    EXPECT_FALSE(pRow->m_Head.m_bSelected);
    int nDisk = -1, nPart = -2;
    pRow->GetSelection(&nDisk, &nPart);
    EXPECT_EQ(nDisk, 0);
    EXPECT_EQ(nPart, pFull->GetIndex());
    for (CPartItem* p : pRow->Parts())
        EXPECT_EQ(p->IsSelected(), p == pItem);
    // Classic mode keeps no rows of its own to find.
    CDiskPanel* pFound = pRow;
    m_pView->FindPanelByDisk(&pFound, 0);
    EXPECT_EQ(pFound, pRow);
    pFull->SetUsedSector(nOldUsed);
}

TEST_F(DiskMapGui, RowLookupAndRefreshWithAnimation)
{
    Open(true);
    // Found: the row of that disk; not found: the pointer is left as it was.
    for (int nDisk = 0; nDisk < 4; ++nDisk) {
        CDiskPanel* pFound = nullptr;
        m_pView->FindPanelByDisk(&pFound, nDisk);
        EXPECT_EQ(pFound, Row(nDisk)) << nDisk;
    }
    CDiskPanel* pKept = Row(2);
    m_pView->FindPanelByDisk(&pKept, 7);
    EXPECT_EQ(pKept, Row(2));
    EXPECT_EQ(m_pView->FindPanel(7), nullptr);

    // Emptied rows get their blocks back from their own disks, and each
    // row's refresh worker starts posting paints.
    std::vector<size_t> vecBlocks;
    for (CDiskPanel* p : m_pView->Panels()) {
        vecBlocks.push_back(p->Parts().size());
        p->RemoveAllParts();
    }
    m_pView->SelectPartition(1, Row(1)->Parts().empty() ? 0 : 1);
    m_pView->RefreshWithAnimation();
    for (size_t i = 0; i < vecBlocks.size(); ++i) {
        CDiskPanel* p = Row(static_cast<int>(i));
        EXPECT_EQ(p->Parts().size(), vecBlocks[i]) << i;
        EXPECT_EQ(p->m_pDisk->GetDiskIndex(), static_cast<int>(i));
        // A fill leaves the whole disk unselected: the caller selects again.
        EXPECT_FALSE(p->m_bSelected);
        for (CPartItem* b : p->Parts())
            EXPECT_FALSE(b->IsSelected());
    }
    EXPECT_TRUE(gui::PumpUntil([&] {
        for (CDiskPanel* p : m_pView->Panels())
            if (p->RefreshPaintsPosted() == 0)
                return false;
        return true;
    }, 3000));
}

} // namespace
