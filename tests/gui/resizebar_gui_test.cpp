// The size bar driven by a real mouse on a partition of an image disk: one
// begin per move, one changing record per step and one end at the release,
// with the aligned sizes the owner applies.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "afx/afxwin.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "guiharness.h"
#include "testenv.h"
#include "ui/controls/resizebar.h"

namespace {

using namespace zxtest;
namespace fs = std::filesystem;

struct Heard {
    UINT nMsg;
    WPARAM wParam;
    ResizeBarInfo info;
};

class COwner : public CWnd {
public:
    std::vector<Heard> m_heard;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == uim::kMsgResizeBarBeginDrag) {
            m_heard.push_back({message, wParam, {}});
            return 0;
        }
        if (message == uim::kMsgResizeBarChanging || message == uim::kMsgResizeBarEndDrag) {
            m_heard.push_back({message, wParam, *reinterpret_cast<const ResizeBarInfo*>(lParam)});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

constexpr int64_t kCyl = 16065;

TEST(ResizeBarGui, DragTheEndEdge)
{
    TempDir dir;
    fs::path img = dir / "bar.img";
    const uint64_t nSectors = 400 * kCyl;
    MakeImage(img, 512, nSectors);
    // One NTFS partition on cylinders 1-100, free space after it.
    WriteSector(img, 512, 0, MakeMbrSector(512, {{0x00, 0x07, static_cast<uint32_t>(kCyl),
                                                  static_cast<uint32_t>(100 * kCyl)}}, true, 0x1234));
    WriteNtfsBootSector(img, 512, kCyl, 100 * kCyl - 1);
    ImageDiskList disks(DiskEntry(img));
    std::unique_ptr<IManager> pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    IDisk* pDisk = pMgr->GetLast()->GetDisk(0);
    ASSERT_NE(pDisk, nullptr);
    IPart* pPart = nullptr;
    IPartMgr* pParts = pDisk->GetPartMgr();
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart())
        if (p->GetStartSector() == kCyl)
            pPart = p;
    ASSERT_NE(pPart, nullptr);

    COwner owner;
    const wchar_t* pszClass = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW),
                                                  reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    ASSERT_TRUE(owner.CreateEx(0, pszClass, L"Size bar", WS_POPUP | WS_VISIBLE, 0, 0, 800, 120, nullptr, nullptr));
    CResizeBar bar;
    bar.SetOwner(&owner);
    ASSERT_TRUE(bar.Create(L"", WS_CHILD | WS_VISIBLE, CRect(24, 20, 772, 100), &owner, 9888));
    bar.SetPart(pPart);
    ::SetForegroundWindow(owner.m_hWnd);
    gui::Pump(150);
    // The free range: from the first track (the free space before the
    // partition starts at sector 0) to the end of the free space after it.
    int64_t nLastEnd = 0;
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart())
        nLastEnd = p->GetStartSector() + p->GetTotalSector() - 1;
    EXPECT_EQ(bar.GetMinStart(), 63);
    EXPECT_EQ(bar.GetMaxEnd(), nLastEnd);
    gui::SaveWindowScreenshot(owner.m_hWnd, "sizebar");
    for (const std::string& s : gui::CheckLayout(owner.m_hWnd))
        ADD_FAILURE() << s;

    uim::Rc grip = bar.Model().RightGrip();
    POINT pt{(grip.left + grip.right) / 2, (grip.top + grip.bottom) / 2};
    ::ClientToScreen(bar.m_hWnd, &pt);
    gui::MoveMouse(pt.x, pt.y);
    gui::Pump(50);
    // Over a grip the program's own resize cursor shows.
    const HCURSOR hResize = ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(CResizeBar::kResizeCursor));
    ASSERT_NE(hResize, nullptr);
    EXPECT_NE(::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(CResizeBar::kMoveCursor)), nullptr);
    EXPECT_EQ(::GetCursor(), hResize);
    owner.m_heard.clear();
    gui::MouseDown();
    gui::Pump(50);
    for (int i = 1; i <= 3; ++i) {
        gui::MoveMouse(pt.x + 12 * i, pt.y);
        gui::Pump(50);
    }
    gui::MouseUp();
    gui::Pump(80);

    std::vector<UINT> order;
    for (const Heard& h : owner.m_heard)
        order.push_back(h.nMsg);
    const UINT B = uim::kMsgResizeBarBeginDrag, C = uim::kMsgResizeBarChanging, E = uim::kMsgResizeBarEndDrag;
    EXPECT_EQ(order, (std::vector<UINT>{B, C, B, C, B, C, E}));
    ASSERT_FALSE(owner.m_heard.empty());
    EXPECT_EQ(owner.m_heard.front().wParam, 0u);  // the disk's index
    const ResizeBarInfo& end = owner.m_heard.back().info;
    EXPECT_EQ(end.nStart, kCyl);
    EXPECT_GT(end.nEntrySectors, 100 * kCyl);
    EXPECT_EQ((end.nStart + end.nEntrySectors) % kCyl, 0);
    const int64_t nTail = pPart->GetEntryTotalSector() - pPart->GetTotalSector();
    EXPECT_EQ(end.nFsSectors, end.nEntrySectors - (nTail > 1 ? 1 : nTail));
    EXPECT_EQ(end.nFreeAfter, nLastEnd + 1 - end.nStart - end.nEntrySectors);
    EXPECT_EQ(end.nFsCode, pPart->GetFileSystem());
    EXPECT_EQ(bar.GetDragKind(), 2);
    EXPECT_EQ(::GetCapture(), nullptr);
    gui::SaveWindowScreenshot(owner.m_hWnd, "sizebar-dragged");
    bar.DestroyWindow();
    owner.DestroyWindow();
}

} // namespace
