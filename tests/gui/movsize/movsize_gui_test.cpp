// The resize and move dialog in the main window over image disks, with the
// shipped texts, driven by real mouse and keys: a FAT32 and an NTFS volume
// grown, shrunk and moved (by the size field, its spin, the bar's extent and
// right grip, and the free-space field), each queued as exactly one request
// and run through the queue; the images are left for judge-movsize.sh with
// the extent each one must now have. A request the queue refuses shows the
// queue's reason and leaves nothing queued; OK with nothing changed queues
// nothing; the resize and the move-only dialogs, folded and unfolded, pass
// the layout check.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/mainfrm.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "testenv.h"
#include "ui/controls/filteredit.h"
#include "ui/notes/noteview.h"
#include "ui/skin/uistyle.h"
#include "runningwindows.h"
#include "ui/opdlg/movsizedlg.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "uimodel/maincmds.h"
#include "uimodel/pendingrecord.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

// road-mbr.img (tests/fixtures/gen-road.sh): FAT16 at 2048, NTFS at 67584
// (98304 sectors), FAT32 at 165888 (131072 sectors), free space behind it.
constexpr int64_t kFat16 = 2048;
constexpr int64_t kNtfs = 67584;
constexpr int64_t kNtfsSectors = 98304;
constexpr int64_t kFat32 = 165888;
constexpr int64_t kFat32Sectors = 131072;
constexpr int64_t kCyl = 16065;

// Every text the dialog and its runner show.
const wchar_t* const kDialogKeys[] = {L"0060", L"0061", L"0179", L"0180", L"0181", L"0255", L"0256", L"0257",
                                      L"0258", L"1671", L"1729", L"4059", L"5438", L"5502", L"5506", L"0120", L"0121",
                                      L"0122", L"1609"};

// A queue that hands every move on with a start before the disk: the real
// queue's refusal, with its own reason.
class CRefusingOperation : public COperation {
public:
    int MoveResize(int32_t nDisk, int64_t nStart, int64_t, int64_t nNewTotal, IPart** ppPart, int32_t bCoalesce,
                   int32_t nSsd, int32_t nValue, int32_t nResizeType, uint64_t nGA) override
    {
        return COperation::MoveResize(nDisk, nStart, -1, nNewTotal, ppPart, bCoalesce, nSsd, nValue, nResizeType,
                                      nGA);
    }
};

class MovsizeGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }

    // road-mbr.img copied; without its FAT32 entry when the NTFS volume
    // needs free space behind it.
    void OpenRoad(const std::string& strImage, bool bDropFat32 = false)
    {
        MainWindowTest::TearDown();
        const std::filesystem::path path = GuiImagesDir() / strImage;
        CopyImage(zxtest::FixturePath("road-mbr.img"), path);
        if (bDropFat32)
            zxtest::WriteSector(path, 512, 0,
                                zxtest::MakeMbrSector(512, {{0, 0x06, uint32_t(kFat16), 65536},
                                                            {0, 0x07, uint32_t(kNtfs), uint32_t(kNtfsSectors)}}));
        Open("", strImage);
    }
    // The dialog as the main window's command opens it, worked by the driver.
    INT_PTR RunDialog(CMovsizeDlg& dlg, const std::function<void(HWND)>& driver)
    {
        dlg.SetAppMoverPost(32162);
        dlg.SetSidePanel(m_pFrame->SideBar()->GetPendingPanel());
        return RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_Movsize); }, driver, 20000);
    }
    // The one request queued: its record, checked against the queue.
    const PendingOpRecord* OneRequest()
    {
        EXPECT_EQ(m_pOp->GetCount(), 1);
        EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
        EXPECT_EQ(PanelItems(), 1);
        const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
        if (!pRec || m_pOp->GetCount() != 1)
            return nullptr;
        EXPECT_EQ(pRec->nType, Opt_Movsize);
        const OperationRecord* pOp = m_pOp->GetLastRecord();
        EXPECT_EQ(pOp->Type, Opt_Movsize);
        EXPECT_EQ(pOp->StartSector, pRec->nStart);
        EXPECT_EQ(pOp->NewStartSector, uim::GetI64(*pRec, uim::pendoff::kMoveNewStart));
        return pRec;
    }
    // Runs the queue and leaves the extent the judge must find in IMAGE.want.
    void ExecuteAndLeave(const std::string& strImage, const PendingOpRecord& rec)
    {
        const int64_t nStart = uim::GetI64(rec, uim::pendoff::kMoveNewStart);
        const int64_t nSize = uim::GetI64(rec, uim::pendoff::kMoveNewSize);
        // The views show the partition where it is going.
        IPart* pShown = PartAt(nStart);
        ASSERT_NE(pShown, nullptr);
        const int64_t nEntry = pShown->GetEntryTotalSector();
        std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
        EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
        std::ofstream(GuiImagesDir() / (strImage + ".want")) << nStart << " " << nEntry << " " << nSize << "\n";
    }
    static std::wstring Text(HWND hDlg, int nId) { return GetWindowTextOf(::GetDlgItem(hDlg, nId)); }
    static void ClickAt(HWND hWnd, RECT rc)
    {
        POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ::ClientToScreen(hWnd, &pt);
        Click(pt.x, pt.y);
        ::Sleep(150);
    }
    // A drag on the bar from a point of its client area by dx pixels, in steps.
    static void DragOnBar(HWND hBar, POINT ptFrom, int dx)
    {
        ::ClientToScreen(hBar, &ptFrom);
        MoveMouse(ptFrom.x, ptFrom.y);
        ::Sleep(100);
        MouseDown();
        ::Sleep(100);
        for (int i = 1; i <= 10; ++i) {
            MoveMouse(ptFrom.x + dx * i / 10, ptFrom.y);
            ::Sleep(40);
        }
        ::Sleep(100);
        MouseUp();
        ::Sleep(200);
    }
    // Clicks into an edit, selects its text and types over it; waits until
    // the edit shows what was typed (the keys arrive one by one).
    static bool TypeInto(HWND hDlg, int nId, const char* pszText)
    {
        HWND hEdit = ::GetDlgItem(hDlg, nId);
        const POINT pt = CenterOf(hEdit);
        Click(pt.x, pt.y);
        WaitUntil([&] { return FocusOf(hDlg) == hEdit; }, 2000);
        // The click's caret lands before the selection is made.
        ::Sleep(200);
        ::SendMessageW(hEdit, EM_SETSEL, 0, -1);
        TypeText(pszText);
        const std::wstring strWanted(pszText, pszText + strlen(pszText));
        return WaitUntil([&] { return _wcsicmp(Text(hDlg, nId).c_str(), strWanted.c_str()) == 0; }, 3000);
    }
    // Presses OK and waits for the dialog to go; a message box that came
    // instead is kept in a screenshot and answered.
    static void PressOk(HWND h, const std::string& strShot)
    {
        RECT rc;
        ::GetWindowRect(::GetDlgItem(h, IDOK), &rc);
        Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        if (WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 8000))
            return;
        if (HWND hBox = FindOwnMessageBox()) {
            ADD_FAILURE() << "a message box: " << testing::PrintToString(MessageText(hBox));
            SaveWindowScreenshot(hBox, strShot + "-box");
            PressAndWaitGone(hBox, VK_RETURN);
        }
    }
    // Clicks the lower or upper half of a spin's overlay.
    static void ClickSpin(HWND hOverlay, bool bLower)
    {
        RECT rc;
        ::GetWindowRect(hOverlay, &rc);
        const int y = bLower ? rc.bottom - (rc.bottom - rc.top) / 4 : rc.top + (rc.bottom - rc.top) / 4;
        Click((rc.left + rc.right) / 2, y);
        ::Sleep(200);
    }
};

std::string ShotName(const char* psz)
{
    const HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    return std::string("movsize-") + psz + "-" + std::to_string(nDpi) + "dpi";
}

} // namespace

TEST_F(MovsizeGui, EveryTextOfTheDialogIsShipped)
{
    for (const wchar_t* pszKey : kDialogKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
}

// The resize dialog by its command, folded and unfolded by the pictures, and
// the move-only dialog of a FAT16 volume by the move command: both pass the
// layout check; Escape queues nothing.
TEST_F(MovsizeGui, LayoutResizeFoldedUnfoldedAndMoveOnly)
{
    OpenRoad("movsize-layout.img");
    Select(kFat32);
    std::vector<std::string> vecFolded, vecUnfolded, vecMoveOnly;
    std::wstring strCaption, strSize, strMoveCaption;
    bool bBeforeFolded = true, bBeforeUnfolded = false, bAfterUnfolded = false, bBeforeFoldedAgain = true;
    bool bSizeEnabled = true, bMoveSizeEnabled = true, bAllowShown = true;
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdResizePartition, 0);
            return INT_PTR(0);
        },
        [&](HWND h) {
            PaintNow(h);
            wchar_t sz[200] = {};
            ::GetWindowTextW(h, sz, 200);
            strCaption = sz;
            strSize = Text(h, IDC_MOVSIZE_SIZE);
            bSizeEnabled = ::IsWindowEnabled(::GetDlgItem(h, IDC_MOVSIZE_SIZE)) != FALSE;
            bAllowShown = ::IsWindowVisible(::GetDlgItem(h, IDC_MOVSIZE_ALLOW_MOVE)) != FALSE;
            bBeforeFolded = ::IsWindowVisible(::GetDlgItem(h, IDC_MOVSIZE_BEFORE)) != FALSE;
            vecFolded = CheckLayout(h);
            SaveWindowScreenshot(h, ShotName("folded"));
            // The unfold picture at (200, 106) of the 96-DPI layout.
            const HDC hdc = ::GetDC(nullptr);
            const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
            ::ReleaseDC(nullptr, hdc);
            const int x = ::MulDiv(200, nDpi, 96), y = ::MulDiv(106, nDpi, 96);
            ClickAt(h, RECT{x, y, x + 16, y + 16});
            // The click is taken when the dialog's thread gets to it; the
            // paint that follows waits for that thread to finish it.
            WaitUntil([&] { return ::IsWindowVisible(::GetDlgItem(h, IDC_MOVSIZE_BEFORE)) != FALSE; });
            PaintNow(h);
            bBeforeUnfolded = ::IsWindowVisible(::GetDlgItem(h, IDC_MOVSIZE_BEFORE)) != FALSE;
            bAfterUnfolded = ::IsWindowVisible(::GetDlgItem(h, IDC_MOVSIZE_AFTER)) != FALSE;
            vecUnfolded = CheckLayout(h);
            SaveWindowScreenshot(h, ShotName("unfolded"));
            const int xFold = ::MulDiv(746, nDpi, 96);
            ClickAt(h, RECT{xFold, y, xFold + 16, y + 16});
            WaitUntil([&] { return ::IsWindowVisible(::GetDlgItem(h, IDC_MOVSIZE_BEFORE)) == FALSE; });
            Settle(h);
            bBeforeFoldedAgain = ::IsWindowVisible(::GetDlgItem(h, IDC_MOVSIZE_BEFORE)) != FALSE;
            KeyPress(VK_ESCAPE);
        },
        10000);
    Pump(200);
    EXPECT_EQ(strCaption, ShippedText(L"0061"));
    EXPECT_EQ(strSize, L"64.00MB");
    EXPECT_TRUE(bSizeEnabled);
    EXPECT_FALSE(bAllowShown);    // no running Windows here
    EXPECT_FALSE(bBeforeFolded);
    EXPECT_TRUE(bBeforeUnfolded);
    EXPECT_TRUE(bAfterUnfolded);
    EXPECT_FALSE(bBeforeFoldedAgain);
    EXPECT_TRUE(vecFolded.empty()) << testing::PrintToString(vecFolded);
    EXPECT_TRUE(vecUnfolded.empty()) << testing::PrintToString(vecUnfolded);

    // FAT16 is moved, never resized, by this program.
    Select(kFat16);
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdMovePartition, 0);
            return INT_PTR(0);
        },
        [&](HWND h) {
            PaintNow(h);
            wchar_t sz[200] = {};
            ::GetWindowTextW(h, sz, 200);
            strMoveCaption = sz;
            bMoveSizeEnabled = ::IsWindowEnabled(::GetDlgItem(h, IDC_MOVSIZE_SIZE)) != FALSE;
            vecMoveOnly = CheckLayout(h);
            SaveWindowScreenshot(h, ShotName("move-only"));
            KeyPress(VK_ESCAPE);
        },
        10000);
    Pump(200);
    EXPECT_EQ(strMoveCaption, ShippedText(L"0060"));
    EXPECT_FALSE(bMoveSizeEnabled);
    EXPECT_TRUE(vecMoveOnly.empty()) << testing::PrintToString(vecMoveOnly);
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
    EXPECT_EQ(PanelItems(), 0);
}

// The app mover's source page hands a partition back by its disk number and
// index: it is selected in the views and its resize dialog opens (NTFS
// resized, FAT16 only moved); nothing is queued by the hand-back itself.
TEST_F(MovsizeGui, AppMoverHandBackSelectsThePartitionAndOpensItsDialog)
{
    OpenRoad("movsize-appmover.img");
    struct Case {
        int64_t nStart;
        bool bSizeEnabled;
    };
    for (const Case& c : {Case{kNtfs, true}, Case{kFat16, false}}) {
        SCOPED_TRACE(c.nStart);
        Select(kFat32);
        IPart* pPart = PartAt(c.nStart);
        ASSERT_NE(pPart, nullptr);
        const WPARAM wDisk = static_cast<WPARAM>(pPart->GetDisk()->GetDiskIndex());
        const LPARAM lIndex = static_cast<LPARAM>(pPart->GetIndex());
        bool bOpened = false, bSizeEnabled = !c.bSizeEnabled;
        int64_t nSelected = -1;
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(uim::kMsgAppMoverNotify, wDisk, lIndex);
                return INT_PTR(0);
            },
            [&](HWND h) {
                bOpened = ::GetDlgItem(h, IDC_MOVSIZE_SIZE) != nullptr;
                bSizeEnabled = ::IsWindowEnabled(::GetDlgItem(h, IDC_MOVSIZE_SIZE)) != FALSE;
                if (IPart* pSel = m_pFrame->SelectedPartition())
                    nSelected = pSel->GetStartSector();
                KeyPress(VK_ESCAPE);
            },
            10000);
        Pump(200);
        EXPECT_TRUE(bOpened);
        EXPECT_EQ(bSizeEnabled, c.bSizeEnabled);
        EXPECT_EQ(nSelected, c.nStart);
    }
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(PanelItems(), 0);
}

// By keyboard alone from the resize command: a size below the data is
// refused in the field (it shows the size again), 100 MB grows the FAT32
// volume by whole cylinders into the free space behind it.
TEST_F(MovsizeGui, Fat32GrownByKeyboardFromTheCommand)
{
    OpenRoad("movsize-fat32-grow.img");
    Select(kFat32);
    std::wstring strRefused;
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdResizePartition, 0);
            return INT_PTR(0);
        },
        [&](HWND h) {
            HWND hSize = ::GetDlgItem(h, IDC_MOVSIZE_SIZE);
            WaitUntil([&] { return FocusOf(h) == hSize; }, 3000);
            // The number is selected: typed over, the unit stays.
            TypeText("10");
            WaitUntil([&] { return Text(h, IDC_MOVSIZE_SIZE) == L"10MB"; }, 3000);
            KeyPress(VK_TAB);
            WaitUntil([&] { return Text(h, IDC_MOVSIZE_SIZE) != L"10MB"; }, 3000);
            strRefused = Text(h, IDC_MOVSIZE_SIZE);
            BackTab();
            ::Sleep(100);
            KeyPress(VK_END);
            for (int i = 0; i < 12; ++i)
                KeyPress(VK_BACK);
            TypeText("100MB");
            EXPECT_TRUE(WaitUntil([&] { return _wcsicmp(Text(h, IDC_MOVSIZE_SIZE).c_str(), L"100MB") == 0; }, 3000));
            KeyPress(VK_RETURN);
            WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 5000);
        },
        15000);
    Pump(200);
    EXPECT_EQ(strRefused, L"64.00MB");
    const PendingOpRecord* pRec = OneRequest();
    ASSERT_NE(pRec, nullptr);
    EXPECT_EQ(pRec->nStart, kFat32);
    EXPECT_EQ(uim::GetI64(*pRec, uim::pendoff::kMoveNewStart), kFat32);
    EXPECT_EQ(uim::GetI64(*pRec, uim::pendoff::kMoveNewSize), kFat32Sectors + 4 * kCyl);
    EXPECT_EQ(uim::GetI32(*pRec, uim::pendoff::kMoveSubKind), 0);
    ExecuteAndLeave("movsize-fat32-grow.img", *pRec);
}

namespace {

// A road of the mouse: the image, the partition, what the driver does, and
// what the record must hold (-1: not checked here).
struct MouseRoad {
    const char* pszImage;
    bool bDropFat32;
    int64_t nPart;
    std::function<void(CMovsizeDlg&, HWND)> drive;
    std::function<void(const PendingOpRecord&)> check;
};

} // namespace

// By the mouse: FAT32 shrunk by two clicks on the size spin and moved by a
// drag of the bar's extent with the 1 MiB box ticked; NTFS shrunk by a typed
// size, grown by a drag of the bar's right grip, and moved by the free space
// typed before it. Each runs through the queue.
TEST_F(MovsizeGui, Fat32AndNtfsResizedAndMovedByTheMouse)
{
    const MouseRoad roads[] = {
        {"movsize-fat32-shrink.img", false, kFat32,
         [](CMovsizeDlg& dlg, HWND) {
             ClickSpin(dlg.SpinOverlay(IDC_MOVSIZE_SIZE_SPIN), true);
             ClickSpin(dlg.SpinOverlay(IDC_MOVSIZE_SIZE_SPIN), true);
         },
         [](const PendingOpRecord& r) {
             EXPECT_EQ(uim::GetI64(r, uim::pendoff::kMoveNewStart), kFat32);
             EXPECT_EQ(uim::GetI64(r, uim::pendoff::kMoveNewSize), kFat32Sectors - 2 * kCyl);
         }},
        {"movsize-fat32-move.img", false, kFat32,
         [](CMovsizeDlg& dlg, HWND h) {
             ClickAt(h, [&] {
                 RECT rc;
                 HWND hAlign = ::GetDlgItem(h, IDC_MOVSIZE_ALIGN);
                 ::GetWindowRect(hAlign, &rc);
                 ::MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&rc), 2);
                 rc.right = rc.left + 14;    // the box, not its text
                 return rc;
             }());
             const uim::Rc e = dlg.Bar().Model().ExtentRect();
             DragOnBar(dlg.Bar().m_hWnd, POINT{(e.left + e.right) / 2, (e.top + e.bottom) / 2}, 150);
         },
         [](const PendingOpRecord& r) {
             const int64_t nStart = uim::GetI64(r, uim::pendoff::kMoveNewStart);
             EXPECT_GT(nStart, kFat32 + 40000);
             EXPECT_EQ(nStart % 2048, 0);
             EXPECT_EQ(uim::GetI32(r, uim::pendoff::kMoveExtra), 1);
         }},
        {"movsize-ntfs-shrink.img", false, kNtfs,
         // Three cylinders off: the queue takes a gap of one or two cylinders
         // behind a shrunk partition back in.
         [](CMovsizeDlg&, HWND h) { EXPECT_TRUE(TypeInto(h, IDC_MOVSIZE_SIZE, "20MB")); },
         [](const PendingOpRecord& r) {
             EXPECT_EQ(uim::GetI64(r, uim::pendoff::kMoveNewStart), kNtfs);
             EXPECT_LT(uim::GetI64(r, uim::pendoff::kMoveNewSize), kNtfsSectors - 2 * kCyl);
         }},
        {"movsize-ntfs-grow.img", true, kNtfs,
         [](CMovsizeDlg& dlg, HWND) {
             const uim::Rc g = dlg.Bar().Model().RightGrip();
             DragOnBar(dlg.Bar().m_hWnd, POINT{(g.left + g.right) / 2, (g.top + g.bottom) / 2}, 120);
         },
         [](const PendingOpRecord& r) {
             EXPECT_EQ(uim::GetI64(r, uim::pendoff::kMoveNewStart), kNtfs);
             EXPECT_GT(uim::GetI64(r, uim::pendoff::kMoveNewSize), kNtfsSectors + 4 * kCyl);
         }},
        {"movsize-ntfs-move.img", true, kNtfs,
         [](CMovsizeDlg& dlg, HWND h) {
             ClickAt(h, dlg.UnfoldRect());
             EXPECT_TRUE(TypeInto(h, IDC_MOVSIZE_BEFORE, "50MB"));
         },
         [](const PendingOpRecord& r) {
             // Six whole cylinders further on, as the queue fits it to cylinders.
             const int64_t nStart = uim::GetI64(r, uim::pendoff::kMoveNewStart);
             EXPECT_GT(nStart, kNtfs + 5 * kCyl);
             EXPECT_LT(nStart, kNtfs + 7 * kCyl);
             EXPECT_GE(uim::GetI64(r, uim::pendoff::kMoveNewSize), kNtfsSectors - 1);
         }},
    };
    for (const MouseRoad& road : roads) {
        SCOPED_TRACE(road.pszImage);
        OpenRoad(road.pszImage, road.bDropFat32);
        Select(road.nPart);
        CMovsizeDlg dlg(0, m_pFrame);
        std::string strShot;
        const INT_PTR n = RunDialog(dlg, [&](HWND h) {
            PaintNow(h);
            road.drive(dlg, h);
            PaintNow(h);
            SaveWindowScreenshot(h, std::string("movsize-") + road.pszImage);
            PressOk(h, std::string("movsize-") + road.pszImage);
        });
        Pump(200);
        EXPECT_EQ(n, IDOK);
        const PendingOpRecord* pRec = OneRequest();
        if (!pRec)
            continue;
        EXPECT_EQ(pRec->nStart, road.nPart);
        road.check(*pRec);
        ExecuteAndLeave(road.pszImage, *pRec);
    }
}

// OK with nothing changed ends the dialog with nothing queued and no word;
// a change the queue refuses shows the queue's reason and queues nothing,
// and the image stays as it was (the judge compares it with the fixture).
TEST_F(MovsizeGui, RefusalsSayWhyAndQueueNothing)
{
    MainWindowTest::TearDown();
    const std::filesystem::path path = GuiImagesDir() / "movsize-refused.img";
    CopyImage(zxtest::FixturePath("road-mbr.img"), path);
    // The FAT16 entry runs ten sectors into the NTFS one: a refused change
    // offers the repair of the table, which is declined here.
    zxtest::WriteSector(path, 512, 0,
                        zxtest::MakeMbrSector(512, {{0, 0x06, uint32_t(kFat16), 65536 + 10},
                                                    {0, 0x07, uint32_t(kNtfs), uint32_t(kNtfsSectors)},
                                                    {0, 0x0C, uint32_t(kFat32), uint32_t(kFat32Sectors)}}));
    Open("", "movsize-refused.img", 0, std::string(), std::make_unique<CRefusingOperation>());
    Select(kFat32);
    {
        CMovsizeDlg dlg(0, m_pFrame);
        bool bBox = true;
        const INT_PTR n = RunDialog(dlg, [&](HWND h) {
            KeyPress(VK_RETURN);
            WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 5000);
            bBox = FindOwnMessageBox() != nullptr;
        });
        Pump(200);
        EXPECT_EQ(n, IDOK);
        EXPECT_EQ(dlg.GetQueued(), 0);
        EXPECT_FALSE(bBox);
    }
    std::wstring strWhy, strRepair;
    {
        CMovsizeDlg dlg(0, m_pFrame);
        const INT_PTR n = RunDialog(dlg, [&](HWND h) {
            ClickSpin(dlg.SpinOverlay(IDC_MOVSIZE_SIZE_SPIN), false);
            KeyPress(VK_RETURN);
            HWND hBox = nullptr;
            WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 5000);
            if (!hBox)
                return;
            strWhy = MessageText(hBox);
            SaveWindowScreenshot(hBox, "movsize-refused-box");
            PressAndWaitGone(hBox, VK_RETURN);
            // Then the repair of the overlapping entries is offered: No.
            HWND hAsk = nullptr;
            WaitUntil([&] { return (hAsk = FindOwnMessageBox()) != nullptr && hAsk != hBox; }, 5000);
            if (hAsk) {
                strRepair = MessageText(hAsk);
                PressAndWaitGone(hAsk, 'N');
            }
            WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 5000);
        });
        Pump(200);
        EXPECT_EQ(n, IDOK);
        EXPECT_EQ(dlg.GetQueued(), 0);
    }
    EXPECT_FALSE(strWhy.empty());
    EXPECT_EQ(strRepair, ShippedText(L"0360"));
    const wchar_t* pszWhy = m_pOp->GetLastText();
    EXPECT_EQ(strWhy, std::wstring(pszWhy ? pszWhy : L""));
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
    EXPECT_EQ(PanelItems(), 0);
}

// The note view's size bar in the classic window: a drag of its right grip
// queues the grown extent at once, with the start the partition had; a
// press and release without a move queues nothing.
TEST_F(MovsizeGui, NoteViewDragGrowsTheFat32Volume)
{
    // The classic window, for this test's frame only.
    SetNewUiStyle(false);
    struct StyleBack {
        ~StyleBack() { SetNewUiStyle(true); }
    } styleBack;
    OpenRoad("movsize-drag.img");
    Select(kFat32);
    ASSERT_NE(m_pFrame->NoteView(), nullptr);
    CResizeBar* pBar = m_pFrame->NoteView()->GetSizeBar();
    // A click on the partition's block in the map, as a user picks it.
    HWND hBlock = Block(0, kFat32);
    ASSERT_NE(hBlock, nullptr);
    Drive([&] {
        const POINT pt = CenterOf(hBlock);
        Click(pt.x, pt.y);
    });
    Pump(300);
    SaveWindowScreenshot(m_pFrame->m_hWnd, "movsize-noteview-before");
    ASSERT_TRUE(pBar && pBar->m_hWnd) << "no bar";
    ASSERT_TRUE(::IsWindowVisible(m_pFrame->NoteView()->m_hWnd)) << "no note view";
    ASSERT_TRUE(::IsWindowVisible(pBar->m_hWnd)) << "the bar is hidden";
    Drive([&] {
        const uim::Rc e = pBar->Model().ExtentRect();
        POINT pt{(e.left + e.right) / 2, (e.top + e.bottom) / 2};
        ::ClientToScreen(pBar->m_hWnd, &pt);
        // Pressed and released where it is: no drag.
        Click(pt.x, pt.y);
        ::Sleep(200);
    });
    EXPECT_EQ(m_pOp->GetCount(), 0);
    Drive([&] {
        const uim::Rc g = pBar->Model().RightGrip();
        DragOnBar(pBar->m_hWnd, POINT{(g.left + g.right) / 2, (g.top + g.bottom) / 2}, 60);
    });
    SaveWindowScreenshot(m_pFrame->m_hWnd, "movsize-noteview-after");
    const PendingOpRecord* pRec = OneRequest();
    ASSERT_NE(pRec, nullptr);
    EXPECT_EQ(pRec->nStart, kFat32);
    EXPECT_EQ(uim::GetI64(*pRec, uim::pendoff::kMoveNewStart), kFat32);
    EXPECT_GT(uim::GetI64(*pRec, uim::pendoff::kMoveNewSize), kFat32Sectors + kCyl);
    ExecuteAndLeave("movsize-drag.img", *pRec);
}

// The running Windows' partition (image mode's stand-in) opens with its move
// guard: the box shown unticked, the free-space fields disabled, the bar
// unable to move the block; ticking the box frees both. Nothing is queued.
TEST_F(MovsizeGui, LayoutTheRunningWindowsMovesOnlyWithItsBoxTicked)
{
    const zxtest::RunningWindowsOnImages windows(L"disk:0:part:2");
    OpenRoad("movsize-guard.img");
    Select(kNtfs);
    ASSERT_TRUE(PartAt(kNtfs)->IsBoot());
    CMovsizeDlg dlg(0, m_pFrame);
    bool bShown = false, bTicked = true, bFieldsOff = false, bMovableBefore = true, bMovableAfter = false,
         bFieldsOn = false;
    std::vector<std::string> vecLayout;
    RunDialog(dlg, [&](HWND h) {
        ClickAt(h, dlg.UnfoldRect());
        PaintNow(h);
        HWND hAllow = ::GetDlgItem(h, IDC_MOVSIZE_ALLOW_MOVE);
        bShown = ::IsWindowVisible(hAllow) != FALSE;
        bTicked = ::SendMessageW(hAllow, BM_GETCHECK, 0, 0) == BST_CHECKED;
        bFieldsOff = !::IsWindowEnabled(::GetDlgItem(h, IDC_MOVSIZE_BEFORE));
        bMovableBefore = dlg.Bar().Model().IsMovable();
        vecLayout = CheckLayout(h);
        SaveWindowScreenshot(h, ShotName("guard"));
        RECT rc;
        ::GetWindowRect(hAllow, &rc);
        Click(rc.left + 6, (rc.top + rc.bottom) / 2);
        WaitUntil([&] { return dlg.Bar().Model().IsMovable(); }, 3000);
        bMovableAfter = dlg.Bar().Model().IsMovable();
        bFieldsOn = ::IsWindowEnabled(::GetDlgItem(h, IDC_MOVSIZE_BEFORE)) != FALSE;
        KeyPress(VK_ESCAPE);
    });
    EXPECT_TRUE(bShown);
    EXPECT_FALSE(bTicked);
    EXPECT_TRUE(bFieldsOff);
    EXPECT_FALSE(bMovableBefore);
    EXPECT_TRUE(bMovableAfter);
    EXPECT_TRUE(bFieldsOn);
    EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
    EXPECT_EQ(m_pOp->GetCount(), 0);
}
