// The lower pane on the test disks: which child cfg.ini shows at start,
// both children filled from one snapshot (and the same again on a reload),
// the children's places and the classic frame in each style, and one
// selection reaching both children.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "afx/afxwin.h"
#include "engine/core/engine.h"
#include "guienv.h"
#include "guiharness.h"
#include "testdisks.h"
#include "testenv.h"
#include "ui/disklist/disklistview.h"
#include "ui/skin/uistyle.h"

namespace {

using namespace gui;

class DiskListViewGui : public testing::Test {
protected:
    void Open(const CString& strCfg, int cx = 1000, int cy = 600)
    {
        m_pMgr = TestDiskManager();
        ASSERT_TRUE(m_frame.Make(cx, cy));
        AfxSetMainWnd(&m_frame);
        m_pView = new CDiskListView;
        m_pView->SetConfigPath(strCfg);
        ASSERT_TRUE(m_pView->Create(&m_frame, 0xE900));
        m_pView->MoveWindow(0, 0, cx, cy);
        m_pView->OnInitialUpdate();
        m_pView->LoadDisks(m_pMgr->GetLast());
        Pump(100);
    }
    void TearDown() override
    {
        if (m_pView) {
            m_pView->DestroyWindow();
            delete m_pView;
        }
        if (m_frame.m_hWnd)
            m_frame.DestroyWindow();
        AfxSetMainWnd(nullptr);
        SetNewUiStyle(true);
        Pump(30);
    }
    CString Cfg(const std::optional<std::string>& content)
    {
        const std::filesystem::path p = m_dir / "cfg.ini";
        std::filesystem::remove(p);
        if (content)
            std::ofstream(p) << *content;
        return CString(p.wstring().c_str());
    }
    static CRect PlaceOf(CWnd& child)
    {
        CRect rc;
        child.GetWindowRect(&rc);
        child.GetParent()->ScreenToClient(&rc);
        return rc;
    }

    zxtest::TempDir m_dir;
    IManager* m_pMgr = nullptr;
    CHostFrame m_frame;
    CDiskListView* m_pView = nullptr;
};

TEST_F(DiskListViewGui, SettingChoosesTheChildShownAtStart)
{
    struct Case {
        std::optional<std::string> content;
        bool bList;
    };
    const Case cases[] = {
        {std::string("[CONFIG]\r\nShowListView=1\r\n"), true},
        {std::string("[CONFIG]\r\nShowListView=7\r\n"), true},
        {std::string("[CONFIG]\r\nShowListView=0\r\n"), false},
        {std::string("[CONFIG]\r\nShowListView=list\r\n"), false},
        {std::string("[CONFIG]\r\nOther=1\r\n"), false},
        {std::string("[ELSE]\r\nShowListView=1\r\n"), false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.value_or("(no file)"));
        Open(Cfg(c.content));
        EXPECT_EQ(m_pView->GetListCtrl()->IsWindowVisible() != FALSE, c.bList);
        EXPECT_EQ(m_pView->GetBlockView()->IsWindowVisible() != FALSE, !c.bList);
        TearDown();
        m_pView = nullptr;
    }
}

TEST_F(DiskListViewGui, BothChildrenHoldTheSnapshotAndAReloadGivesTheSame)
{
    Open(Cfg(std::nullopt));
    IDiskMgr* pSet = m_pMgr->GetLast();
    const uim::ListModel& m = m_pView->GetListCtrl()->Model();
    const int nRows = m.Count();
    ASSERT_GT(nRows, 8);
    // Three rows per disk besides its partitions (none for a dynamic or offline disk).
    int nExpected = 0;
    for (IDisk* d = pSet->GetFirstDisk(); d; d = pSet->GetNextDisk()) {
        nExpected += 3;
        if (d->IsDynamic() || d->IsOffline() || d->GetExtraFlag())
            continue;
        for (IPart* p = d->GetPartMgr()->GetFirstPart(); p; p = d->GetPartMgr()->GetNextPart())
            ++nExpected;
    }
    EXPECT_EQ(nRows, nExpected);
    const std::vector<DISK_RES_ITEM> blocks = BuildResItems(pSet);
    ASSERT_EQ(m_pView->GetBlockView()->Items().size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(m_pView->GetBlockView()->Items()[i].info.nDisk, blocks[i].nDisk);
        EXPECT_EQ(m_pView->GetBlockView()->Items()[i].info.nPart, blocks[i].nPart);
    }
    // Every card has a place of its own, before and after a reload.
    auto expectCardsApart = [&] {
        const auto& items = m_pView->GetBlockView()->Items();
        for (size_t i = 0; i < items.size(); ++i) {
            const CRect a(items[i].rcItem);
            EXPECT_FALSE(a.IsRectEmpty()) << "card " << i;
            for (size_t j = 0; j < i; ++j) {
                CRect both;
                EXPECT_FALSE(both.IntersectRect(&a, &items[j].rcItem)) << "cards " << j << " and " << i;
            }
        }
    };
    expectCardsApart();
    std::vector<std::wstring> before;
    for (int r = 0; r < nRows; ++r)
        before.push_back(m_pView->GetListCtrl()->CellText(r, 0) + L"|" + m_pView->GetListCtrl()->CellText(r, 2));

    m_pView->Reload();
    m_pView->LoadDisks(nullptr);  // nothing changes
    ASSERT_EQ(m.Count(), nRows);
    for (int r = 0; r < nRows; ++r)
        EXPECT_EQ(m_pView->GetListCtrl()->CellText(r, 0) + L"|" + m_pView->GetListCtrl()->CellText(r, 2), before[r]);
    EXPECT_EQ(m_pView->GetBlockView()->Items().size(), blocks.size());
    expectCardsApart();
}

TEST_F(DiskListViewGui, ChildrenPlacesAndTheClassicFrame)
{
    for (bool bNew : {true, false}) {
        SCOPED_TRACE(bNew ? "new style" : "classic style");
        SetNewUiStyle(bNew);
        Open(Cfg(std::string("[CONFIG]\r\nShowListView=0\r\n")), 900, 500);
        const CRect rcExpected = bNew ? CRect(0, 0, 900, 500) : CRect(2, 2, 898, 498);
        EXPECT_EQ(PlaceOf(*m_pView->GetListCtrl()), rcExpected);
        EXPECT_EQ(PlaceOf(*m_pView->GetBlockView()), rcExpected);
        if (!bNew) {
            // Only the margin around the child shows the frame.
            m_pView->GetBlockView()->ShowWindow(SW_HIDE);
            m_pView->GetListCtrl()->ShowWindow(SW_HIDE);
            m_pView->RedrawWindow();
            Pump(60);
            Capture cap = CaptureWindow(m_pView->m_hWnd);
            EXPECT_EQ(cap.At(0, 0), RGB(85, 140, 205));
            EXPECT_EQ(cap.At(899, 499), RGB(85, 140, 205));
            EXPECT_EQ(cap.At(1, 1), RGB(164, 192, 232));
            EXPECT_EQ(cap.At(450, 250), RGB(164, 192, 232));
        }
        TearDown();
        m_pView = nullptr;
    }
}

TEST_F(DiskListViewGui, ASelectionReachesBothChildren)
{
    Open(Cfg(std::nullopt));
    IDisk* pDisk = m_pMgr->GetLast()->GetDisk(0);
    IPart* pPart = pDisk->GetPartMgr()->GetFirstPart();
    ASSERT_NE(pPart, nullptr);
    m_pView->SelectItem(0, pPart->GetIndex(), FALSE);
    int nDisk = -1, nPart = -1;
    m_pView->GetSelection(&nDisk, &nPart);
    EXPECT_EQ(nDisk, 0);
    EXPECT_EQ(nPart, pPart->GetIndex());
    int nSelected = 0;
    for (const CDiskResViewCtrl::Item& it : m_pView->GetBlockView()->Items())
        if (it.nState & 2) {
            ++nSelected;
            EXPECT_EQ(it.info.nDisk, 0);
            EXPECT_EQ(it.info.nPart, pPart->GetIndex());
        }
    EXPECT_EQ(nSelected, 1);
    // The disk heading: partition -1.
    m_pView->SelectItem(0, -1, FALSE);
    m_pView->GetSelection(&nDisk, &nPart);
    EXPECT_EQ(nPart, -1);
}

} // namespace
