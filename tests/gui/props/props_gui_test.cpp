// The properties of disks and partitions in a main window over image disks
// made at test time, opened by real input from the disk menu, the partition
// menu and the side bar: the tabs each disk or partition gets, the values of
// every page and the pie's slices (written to props-values-DPI.txt beside
// the images, where judge-props.sh holds them against sfdisk, blkid,
// ntfsinfo, fsck.fat, minfo and dump.exfat), and the SMART tab of healthy,
// caution, bad, NVMe and silent drives with its attribute table (its rows
// judged there against skdump) and links. The real program opens the same
// dialog from its own menus and side bar. The shipped language file speaks;
// screenshots of every page at each DPI.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "afx/afxwin.h"
#include "app/mainfrm.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/optimpl.h"
#include "guiharness.h"
#include "programrun.h"
#include "mainwindowtest.h"
#include "services/smartdev.h"
#include "services/smarthealth.h"
#include "smartblobs.h"
#include "testdisks.h"
#include "testenv.h"
#include "ui/controls/piectrl.h"
#include "ui/diskmap/diskpanel.h"
#include "ui/diskmap/diskpanelview.h"
#include "ui/disklist/disklistview.h"
#include "ui/disklist/mylistctr.h"
#include "ui/diskmap/partitem.h"
#include "ui/props/proppages.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "ui/props/smartpage.h"
#include "ui/wizard/copywizards.h"
#include "ui/wizard/wizdlg.h"
#include "uimodel/maincmds.h"
#include "uimodel/propmodel.h"

namespace {

using namespace gui;

// The first sector of the fixture's partition of that file-system code
// (gen-recog.sh lists them); -1 when there is none.
int64_t StartOf(const char* pszImage, int nFs)
{
    for (const FixtureRow& r : ReadFixtureRows())
        if (r.strImage == pszImage && r.nFs == nFs)
            return r.nStart;
    return -1;
}

std::wstring TextOf(HWND h)
{
    wchar_t sz[512] = {};
    ::GetWindowTextW(h, sz, 511);
    return sz;
}

std::string Narrow(const std::wstring& s)
{
    std::string out;
    for (wchar_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

int ScreenDpi()
{
    HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    return nDpi;
}

// Both passes keep their pictures: the name carries the display's DPI.
void Shot(HWND hWnd, const std::string& strName)
{
    SaveWindowScreenshot(hWnd, strName + "-" + std::to_string(ScreenDpi()));
}

HWND AwaitDialog(const std::function<bool(HWND)>& accept, int nTimeoutMs)
{
    HWND hFound = nullptr;
    WaitUntil([&] {
        struct Find {
            const std::function<bool(HWND)>* pAccept;
            HWND h;
        } f{&accept, nullptr};
        ::EnumWindows([](HWND h, LPARAM l) -> BOOL {
            auto* p = reinterpret_cast<Find*>(l);
            wchar_t szClass[16] = {};
            ::GetClassNameW(h, szClass, 16);
            if (std::wstring(szClass) == L"#32770" && ::IsWindowVisible(h) &&
                ::GetWindowThreadProcessId(h, nullptr) && (*p->pAccept)(h)) {
                p->h = h;
                return FALSE;
            }
            return TRUE;
        }, reinterpret_cast<LPARAM>(&f));
        hFound = f.h;
        return hFound != nullptr;
    }, nTimeoutMs);
    return hFound;
}

// The properties dialog: the top-level dialog that holds the tab control.
HWND AwaitProperties(int nTimeoutMs = 8000)
{
    return AwaitDialog([](HWND h) { return ::GetDlgItem(h, 1032) != nullptr; }, nTimeoutMs);
}

HWND AwaitPopup(int nTimeoutMs)
{
    HWND hFound = nullptr;
    WaitUntil([&] {
        hFound = ::FindWindowW(L"#32768", nullptr);
        return hFound && ::IsWindowVisible(hFound);
    }, nTimeoutMs);
    return hFound;
}

// Clicks the menu item with the command (through one level of submenus).
bool ChooseMenuItem(UINT nId)
{
    HWND hPopup = AwaitPopup(5000);
    if (!hPopup)
        return false;
    ::Sleep(200);
    HMENU hMenu = reinterpret_cast<HMENU>(::SendMessageW(hPopup, MN_GETHMENU, 0, 0));
    for (int i = 0; hMenu && i < ::GetMenuItemCount(hMenu); ++i) {
        if (::GetMenuItemID(hMenu, i) != nId || (::GetMenuState(hMenu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED))
            continue;
        RECT rc{};
        if (!::GetMenuItemRect(nullptr, hMenu, static_cast<UINT>(i), &rc))
            break;
        Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        return true;
    }
    KeyPress(VK_ESCAPE);
    return false;
}

// Runs a call on the window thread (the driver thread cannot see the layer's
// window objects: their handle map belongs to the thread that made them).
// A sent message is taken even inside the dialog's modal loop.
class CUiCall : public CWnd {
public:
    static constexpr UINT kMsgCall = WM_APP + 0x356;
    void Make() { CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr); }
    void Run(const std::function<void()>& fn) const
    {
        ::SendMessageW(m_hWnd, kMsgCall, 0, reinterpret_cast<LPARAM>(&fn));
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != kMsgCall)
            return CWnd::WindowProc(message, wParam, lParam);
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 1;
    }
};

CUiCall& UiCall()
{
    static CUiCall s_call;
    if (!s_call.m_hWnd)
        s_call.Make();
    return s_call;
}

// The page windows of the dialog's tab control, in tab order.
std::vector<HWND> PagesOf(HWND hDlg)
{
    std::vector<HWND> pages;
    UiCall().Run([&] {
        auto* pTab = dynamic_cast<CExTabCtrl*>(CWnd::FromHandlePermanent(::GetDlgItem(hDlg, 1032)));
        for (size_t i = 0; pTab && i < pTab->PageCount(); ++i)
            pages.push_back(pTab->Page(i)->m_hWnd);
    });
    return pages;
}

// Every page lies below the row of tabs: none covers a part of a tab.
std::string PagesClearOfTabs(HWND hDlg, const std::vector<HWND>& pages)
{
    HWND hTab = ::GetDlgItem(hDlg, 1032);
    RECT rcItem{};
    if (!::SendMessageW(hTab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rcItem)))
        return "the first tab has no rectangle";
    ::MapWindowPoints(hTab, nullptr, reinterpret_cast<POINT*>(&rcItem), 2);
    for (size_t i = 0; i < pages.size(); ++i) {
        RECT rc{};
        ::GetWindowRect(pages[i], &rc);
        if (rc.top < rcItem.bottom)
            return "page " + std::to_string(i) + " starts at " + std::to_string(rc.top) + ", above the tabs' bottom " +
                   std::to_string(rcItem.bottom);
    }
    return "";
}

// Where the warning mark shows, its middle lies on the status picture as
// drawn: the picture's own pixels in the middle of its control.
std::string MarkOnPicture(HWND hPage, int nPicture)
{
    HWND hMark = ::GetDlgItem(hPage, IDC_SMART_MARK);
    if (!::IsWindowVisible(hMark))
        return "";
    HWND hPicture = ::GetDlgItem(hPage, nPicture);
    RECT rcPicture{}, rcMark{};
    ::GetWindowRect(hPicture, &rcPicture);
    ::GetWindowRect(hMark, &rcMark);
    BITMAP bm{};
    const HGDIOBJ hBitmap = reinterpret_cast<HGDIOBJ>(::SendMessageW(hPicture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    if (!hBitmap || !::GetObjectW(hBitmap, sizeof(bm), &bm))
        return "the status picture has no bitmap";
    const POINT ptPicture = {(rcPicture.left + rcPicture.right) / 2, (rcPicture.top + rcPicture.bottom) / 2};
    const POINT ptMark = {(rcMark.left + rcMark.right) / 2, (rcMark.top + rcMark.bottom) / 2};
    if (std::abs(ptMark.x - ptPicture.x) > bm.bmWidth / 2 || std::abs(ptMark.y - ptPicture.y) > bm.bmHeight / 2)
        return "the warning mark (" + std::to_string(ptMark.x - ptPicture.x) + ", " +
               std::to_string(ptMark.y - ptPicture.y) + " from the picture's middle) lies off the " +
               std::to_string(bm.bmWidth) + " x " + std::to_string(bm.bmHeight) + " picture";
    return "";
}

std::vector<std::wstring> TabTexts(HWND hDlg)
{
    HWND hTab = ::GetDlgItem(hDlg, 1032);
    std::vector<std::wstring> texts;
    const int n = static_cast<int>(::SendMessageW(hTab, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        wchar_t sz[256] = {};
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = sz;
        item.cchTextMax = 255;
        ::SendMessageW(hTab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        texts.push_back(sz);
    }
    return texts;
}

// What the pages showed, for judge-props.sh: one file per DPI, so that
// neither pass's values go unjudged.
std::filesystem::path ValuesFile()
{
    return GuiImagesDir() / ("props-values-" + std::to_string(ScreenDpi()) + ".txt");
}
// The attribute table's rows as the list control holds them.
std::filesystem::path SmartRowsFile()
{
    return GuiImagesDir() / ("props-smart-rows-" + std::to_string(ScreenDpi()) + ".txt");
}

// The shipped language file beside the test program, read once.
CTranslang& ShippedLang()
{
    static CTranslang s_lang;
    return s_lang;
}

class PropsGui : public MainWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // The shipped language file (beside the test program) speaks.
        s_pLang = &ShippedLang();
        const std::filesystem::path dir = GuiImagesDir();
        zxtest::WriteBytes(dir / "props-healthy.smart", zxtest::MakeSmartBlob(zxtest::SmartKind::Healthy));
        zxtest::WriteBytes(dir / "props-caution.smart", zxtest::MakeSmartBlob(zxtest::SmartKind::Caution));
        zxtest::WriteBytes(dir / "props-bad.smart", zxtest::MakeSmartBlob(zxtest::SmartKind::Bad));
        zxtest::WriteBytes(dir / "props-nvme.log", zxtest::MakeNvmeLog({kNvmeWarnTemperature}));
        std::ofstream(ValuesFile(), std::ios::trunc);
        std::ofstream(SmartRowsFile(), std::ios::trunc);
    }
    static void TearDownTestSuite() { s_pLang = nullptr; }

    void SetUp() override
    {
        UiCall();
        m_pPrevLang = SetObjectLang(s_pLang);
        m_pPrevProvider = SetSmartProvider(CreateSmartProvider());
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        ReleaseSmartProvider();
        SetSmartProvider(m_pPrevProvider);
        SetObjectLang(m_pPrevLang);
    }

    // Disk 0: recog-mbr.img with a healthy drive's pages; 1: recog-4k.img
    // (4096-byte sectors) with a drive in caution; 2: a failing drive; 3: an
    // NVMe drive; 4: a removable stick that gives no SMART data.
    void OpenAll(std::unique_ptr<COperation> pOp = nullptr)
    {
        const std::filesystem::path dir = GuiImagesDir();
        auto copy = [&](const char* pszFixture, const char* pszCopy) {
            CopyImage(zxtest::FixturePath(pszFixture), dir / pszCopy);
            return dir / pszCopy;
        };
        auto blank = [&](const char* pszName) {
            zxtest::MakeSparseFile(dir / pszName, 64ull << 20);
            return dir / pszName;
        };
        auto opt = [&](const char* pszKey, const char* pszFile) {
            return std::string(pszKey) + "=" + (dir / pszFile).string();
        };
        std::wstring strList = zxtest::DiskEntry(copy("recog-mbr.img", "props-mbr.img"), opt("smart", "props-healthy.smart")) +
                               L";" +
                               zxtest::DiskEntry(copy("recog-4k.img", "props-4k.img"),
                                                 "sector=4096&" + opt("smart", "props-caution.smart")) +
                               L";" + zxtest::DiskEntry(blank("props-bad.img"), opt("smart", "props-bad.smart")) + L";" +
                               zxtest::DiskEntry(blank("props-nvme.img"), "product=ZX%20NVMe&" + opt("nvme", "props-nvme.log")) +
                               L";" + zxtest::DiskEntry(blank("props-stick.img"), "removable=1&product=Stick");
        m_path = dir / "props-mbr.img";
        m_pList = std::make_unique<zxtest::ImageDiskList>(strList);
        RefreshSmartAfterRescan(false);
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        m_pOp = pOp ? std::move(pOp) : std::make_unique<COperation>();
        ASSERT_EQ(m_pOp->Init(m_pMgr.get()), 1);
        m_pFrame = new CMainFrame;
        m_pFrame->SetEngine(m_pMgr.get(), m_pOp.get());
        ASSERT_TRUE(m_pFrame->CreateFrame());
        AfxSetMainWnd(m_pFrame);
        m_pFrame->MoveWindow(0, 0, 1100, 900);
        m_pFrame->ShowWindow(SW_SHOW);
        m_pFrame->SendMessage(uim::kMsgRelayout, 0, 0);
        Pump(300);
    }

    // Runs the driver on a second thread while this thread pumps.
    void Drive(const std::function<void()>& driver, int nTimeoutMs = 60000)
    {
        std::atomic<bool> bDone{false};
        std::thread t([&] {
            driver();
            bDone = true;
        });
        PumpUntil([&] { return bDone.load(); }, nTimeoutMs);
        Pump(200);
        PumpUntil([&] { return !FindDialogOf(::GetCurrentThreadId()); }, 10000);
        t.join();
    }

    HWND Block(int nDisk, int64_t nStart)
    {
        CDiskPanel* pRow = m_pFrame->MapView()->FindPanel(nDisk);
        IPart* pPart = PartOn(nDisk, nStart);
        if (!pRow || !pPart)
            return nullptr;
        for (CPartItem* p : pRow->Parts())
            if (!p->GetInfo()->bUnallocated && p->GetInfo()->nPartIndex == pPart->GetIndex())
                return p->m_hWnd;
        return nullptr;
    }

    // The row of the disk brought into view, and the middle of its head
    // (screen coordinates). On the test's thread.
    POINT ShowHead(int nDisk)
    {
        m_pFrame->SendMessage(uim::kMsgSelectInViews, static_cast<WPARAM>(nDisk), -1);
        Pump(200);
        CDiskPanel* pRow = m_pFrame->MapView()->FindPanel(nDisk);
        return pRow ? ScreenPointOf(pRow, 30, 30) : POINT{-1, -1};
    }
    // The middle of the block of the partition, its row brought into view.
    POINT ShowBlock(int nDisk, int64_t nStart)
    {
        IPart* pPart = PartOn(nDisk, nStart);
        if (!pPart)
            return POINT{-1, -1};
        m_pFrame->SendMessage(uim::kMsgSelectInViews, static_cast<WPARAM>(nDisk), pPart->GetIndex());
        Pump(200);
        HWND hBlock = Block(nDisk, nStart);
        return hBlock ? CenterOf(hBlock) : POINT{-1, -1};
    }

    // On the driver's thread: a click, a right-click, the command of the
    // menu, the dialog.
    HWND OpenFromMenu(POINT pt, UINT nCmd)
    {
        if (pt.x < 0) {
            ADD_FAILURE() << "nothing to click";
            return nullptr;
        }
        Click(pt.x, pt.y);
        ::Sleep(::GetDoubleClickTime() + 100);
        RightClick(pt.x, pt.y);
        if (!ChooseMenuItem(nCmd)) {
            ADD_FAILURE() << "no menu with the enabled command " << nCmd;
            return nullptr;
        }
        HWND hDlg = AwaitProperties();
        if (!hDlg)
            ADD_FAILURE() << "the properties dialog did not show";
        ::Sleep(300);
        return hDlg;
    }

    // On the driver's thread: the side bar's item for the selection, the dialog.
    HWND OpenFromSideBar(UINT nMsg)
    {
        HWND hItem = nullptr;
        UiCall().Run([&] {
            CSideItem* pItem = m_pFrame->SideBar()->GetOperationPanel()->FindItem(nMsg);
            hItem = pItem && ::IsWindowVisible(pItem->m_hWnd) ? pItem->m_hWnd : nullptr;
        });
        if (!hItem) {
            ADD_FAILURE() << "no side-bar item " << nMsg;
            return nullptr;
        }
        const POINT pt = CenterOf(hItem);
        Click(pt.x, pt.y);
        HWND hDlg = AwaitProperties();
        if (!hDlg)
            ADD_FAILURE() << "the properties dialog did not show";
        ::Sleep(300);
        return hDlg;
    }

    static void Record(const std::string& strImage, int nSector, int64_t nStart, const std::string& strField,
                       const std::wstring& strValue)
    {
        std::ofstream out(ValuesFile(), std::ios::app);
        out << strImage << "|" << nSector << "|" << nStart << "|" << strField << "|" << Narrow(strValue) << "\n";
    }

    ILang* m_pPrevLang = nullptr;
    ISmartProvider* m_pPrevProvider = nullptr;
    static CTranslang* s_pLang;
};

CTranslang* PropsGui::s_pLang = nullptr;

std::map<int, std::wstring> RowsOf(HWND hPage)
{
    std::map<int, std::wstring> rows;
    std::vector<CPropPage::Row> vec;
    bool bPage = false;
    UiCall().Run([&] {
        if (auto* pPage = dynamic_cast<CPropPage*>(CWnd::FromHandlePermanent(hPage))) {
            bPage = true;
            vec = pPage->Rows();
        }
    });
    if (!bPage) {
        ADD_FAILURE() << "no property page";
        return rows;
    }
    for (const CPropPage::Row& r : vec) {
        // What the user sees is what the control holds.
        EXPECT_EQ(TextOf(::GetDlgItem(hPage, r.nValueId)), r.strValue);
        EXPECT_FALSE(TextOf(::GetDlgItem(hPage, r.nLabelId)).empty()) << r.nLabelId;
        rows[r.nValueId] = r.strValue;
    }
    return rows;
}

} // namespace

TEST_F(PropsGui, LayoutDiskPropertiesFromTheDiskMenu)
{
    OpenAll();
    std::vector<std::wstring> tabs;
    std::map<int, std::wstring> rows;
    std::vector<std::string> layout;
    bool bSmartShown = false, bClosed = false;
    const POINT ptHead = ShowHead(0);
    Drive([&] {
        HWND hDlg = OpenFromMenu(ptHead, uim::CmdPropertiesAlt);
        ASSERT_NE(hDlg, nullptr);
        tabs = TabTexts(hDlg);
        const std::vector<HWND> pages = PagesOf(hDlg);
        ASSERT_EQ(pages.size(), 2u);
        rows = RowsOf(pages[0]);
        layout = CheckLayout(hDlg);
        if (std::string str = PagesClearOfTabs(hDlg, pages); !str.empty())
            layout.push_back(str);
        Shot(hDlg, "props-disk");
        // The keyboard moves between the tabs: the focus is on the tab control.
        KeyPress(VK_RIGHT);
        bSmartShown = WaitUntil([&] { return ::IsWindowVisible(pages[1]) && !::IsWindowVisible(pages[0]); });
        Shot(hDlg, "props-disk-smart-good");
        KeyPress(VK_LEFT);
        WaitUntil([&] { return ::IsWindowVisible(pages[0]); });
        KeyPress(VK_ESCAPE);
        bClosed = WaitUntil([&] { return !::IsWindow(hDlg); }, 5000);
    });
    EXPECT_EQ(tabs, (std::vector<std::wstring>{L"General", L"Health"}));
    EXPECT_TRUE(layout.empty()) << (layout.empty() ? "" : layout[0]);
    EXPECT_TRUE(bSmartShown);
    EXPECT_TRUE(bClosed) << "Esc closes the dialog";
    IDisk* pDisk = m_pMgr->GetLast()->GetDisk(0);
    EXPECT_EQ(rows[1034], std::to_wstring(pDisk->GetTotalSector()));
    EXPECT_EQ(rows[1035], uim::FormatSizeText(pDisk->GetTotalSector() * 512));
    EXPECT_EQ(rows[1040], L"01 00 ED 5E");
    EXPECT_EQ(rows[1038], L"63 (512b)");
    for (const auto& [nId, str] : rows)
        Record("props-mbr.img", 512, -1, "disk." + std::to_string(nId), str);
}

TEST_F(PropsGui, LayoutPartitionPagesShowWhatTheToolsRead)
{
    OpenAll();
    const std::vector<std::wstring> three = {L"General", L"Partition", L"File System"};
    struct Case {
        int nDisk;
        int nFs;
        const char* pszImage;
        int nSector;
        std::vector<std::wstring> tabs;
        const char* pszShot;
        int64_t nStart = 0;
    } cases[] = {
        {0, 2, "props-mbr.img", 512, three, "props-fat12"},
        {0, 3, "props-mbr.img", 512, three, "props-fat16"},
        {0, 0, "props-mbr.img", 512, three, "props-fat32"},
        {0, 1, "props-mbr.img", 512, three, "props-ntfs"},
        {0, 4, "props-mbr.img", 512, three, "props-exfat"},
        {0, 8, "props-mbr.img", 512, {L"Partition"}, "props-ext4"},
        {1, 0, "props-4k.img", 4096, three, "props-4k-fat32"},
        {1, 1, "props-4k.img", 4096, three, "props-4k-ntfs"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.pszShot);
        c.nStart = StartOf(c.nDisk == 0 ? "recog-mbr.img" : "recog-4k.img", c.nFs);
        ASSERT_GE(c.nStart, 0);
        std::vector<std::wstring> tabs;
        std::vector<std::map<int, std::wstring>> pageRows;
        std::vector<int64_t> slices;
        std::vector<int> angles;
        std::vector<std::string> layout;
        const POINT ptBlock = ShowBlock(c.nDisk, c.nStart);
        Drive([&] {
            HWND hDlg = OpenFromMenu(ptBlock, uim::CmdProperties);
            ASSERT_NE(hDlg, nullptr);
            tabs = TabTexts(hDlg);
            const std::vector<HWND> pages = PagesOf(hDlg);
            for (size_t i = 0; i < pages.size(); ++i) {
                if (i > 0) {
                    KeyPress(VK_RIGHT);
                    WaitUntil([&] { return ::IsWindowVisible(pages[i]); });
                }
                ::Sleep(100);
                pageRows.push_back(RowsOf(pages[i]));
                Shot(hDlg, std::string(c.pszShot) + "-" + std::to_string(i));
                if (HWND hPie = ::GetDlgItem(pages[i], 23232)) {
                    UiCall().Run([&] {
                        auto* pPie = dynamic_cast<CPieCtrl*>(CWnd::FromHandlePermanent(hPie));
                        for (const auto& sl : pPie ? pPie->Slices() : std::vector<CPieCtrl::PieSlice>()) {
                            slices.push_back(sl.nValue);
                            angles.push_back(sl.nAngle);
                        }
                    });
                }
            }
            layout = CheckLayout(hDlg);
            if (std::string str = PagesClearOfTabs(hDlg, pages); !str.empty())
                layout.push_back(str);
            if (!layout.empty())
                Shot(hDlg, std::string(c.pszShot) + "-layout");
            KeyPress(VK_ESCAPE);
            WaitUntil([&] { return !::IsWindow(hDlg); }, 5000);
        });
        EXPECT_EQ(tabs, c.tabs);
        EXPECT_TRUE(layout.empty()) << (layout.empty() ? "" : layout[0]);
        IPart* pPart = PartOn(c.nDisk, c.nStart);
        ASSERT_NE(pPart, nullptr);
        if (c.tabs.size() == 3) {
            ASSERT_EQ(pageRows.size(), 3u);
            ASSERT_EQ(slices.size(), 2u);
            EXPECT_EQ(slices[0], pPart->GetUsedSector());
            EXPECT_EQ(slices[0] + slices[1], pPart->GetTotalSector());
            EXPECT_EQ(angles[0] + angles[1], 360);
            Record(c.pszImage, c.nSector, c.nStart, "usage.used", std::to_wstring(slices[0]));
            Record(c.pszImage, c.nSector, c.nStart, "usage.total", std::to_wstring(slices[0] + slices[1]));
        }
        for (const auto& rows : pageRows)
            for (const auto& [nId, str] : rows)
                Record(c.pszImage, c.nSector, c.nStart, std::to_string(nId), str);
    }
}

TEST_F(PropsGui, PendingResizeShowsThePlannedPartitionFromTheSideBar)
{
    OpenAll();
    const int64_t kFat32 = StartOf("recog-mbr.img", 0);
    IPart* pPart = PartOn(0, kFat32);
    ASSERT_NE(pPart, nullptr);
    ASSERT_EQ(m_pOp->MoveResize(0, kFat32, kFat32, pPart->GetTotalSector() - 20480, nullptr, 0, 0, 0, 0, 1), 1);
    m_pFrame->RefreshDiskViews(0, -1);
    Pump(200);
    std::vector<std::wstring> tabs;
    std::map<int, std::wstring> rows;
    const POINT pt = ShowBlock(0, kFat32);
    Drive([&] {
        // The side bar's properties item for the selected partition.
        Click(pt.x, pt.y);
        ::Sleep(400);
        HWND hDlg = OpenFromSideBar(32133);
        ASSERT_NE(hDlg, nullptr);
        ::Sleep(200);
        tabs = TabTexts(hDlg);
        rows = RowsOf(PagesOf(hDlg)[0]);
        Shot(hDlg, "props-pending");
        KeyPress(VK_ESCAPE);
        WaitUntil([&] { return !::IsWindow(hDlg); }, 5000);
    });
    EXPECT_EQ(tabs, std::vector<std::wstring>{L"General"});
    IPart* pPlanned = PartOn(0, kFat32);
    ASSERT_NE(pPlanned, nullptr);
    EXPECT_EQ(rows[1034], std::to_wstring(pPlanned->GetEntryTotalSector())) << "the layout after the resize";
    EXPECT_EQ(rows[1044], L"4KB");
}

TEST_F(PropsGui, LayoutSmartTabShowsEachDrivesStateAndTheHeadsAgree)
{
    OpenAll();
    struct Case {
        int nDisk;
        int nPageStatus;
        int nPicture;
        int nHead;  // the head picture of the map's row
        const char* pszShot;
    } cases[] = {
        {0, 0, IDC_SMART_GOOD, 5074, "props-smart-good"},
        {1, 1, IDC_SMART_CAUTION, 5607, "props-smart-caution"},
        {2, 2, IDC_SMART_BAD, 5571, "props-smart-bad"},
        {3, 1, IDC_SMART_CAUTION, 5607, "props-smart-nvme"},
        {4, 3, IDC_SMART_NODATA, 5394, "props-smart-none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszShot);
        CDiskPanel* pRow = m_pFrame->MapView()->FindPanel(c.nDisk);
        ASSERT_NE(pRow, nullptr);
        int nStatus = -1;
        bool bPicture = false;
        std::wstring strHeadline, strDetail;
        std::vector<std::string> layout;
        const POINT ptHead = ShowHead(c.nDisk);
        Drive([&] {
            // The stick's row lies below the map's view: its properties come
            // from the side bar's item for the selected disk.
            HWND hDlg = c.nDisk == 4 ? OpenFromSideBar(32986) : OpenFromMenu(ptHead, uim::CmdPropertiesDisk);
            ASSERT_NE(hDlg, nullptr);
            HWND hPage = PagesOf(hDlg)[1];
            UiCall().Run([&] {
                if (auto* pPage = dynamic_cast<TabSmartDlg*>(CWnd::FromHandlePermanent(hPage)))
                    nStatus = pPage->m_nStatus;
            });
            bPicture = ::IsWindowVisible(::GetDlgItem(hPage, c.nPicture)) != FALSE;
            if (std::string str = MarkOnPicture(hPage, c.nPicture); !str.empty())
                layout.push_back(str);
            strHeadline = TextOf(::GetDlgItem(hPage, IDC_SMART_HEADLINE));
            strDetail = TextOf(::GetDlgItem(hPage, IDC_SMART_DETAIL));
            const std::vector<std::string> more = CheckLayout(hDlg);
            layout.insert(layout.end(), more.begin(), more.end());
            Shot(hDlg, c.pszShot);
            KeyPress(VK_ESCAPE);
            WaitUntil([&] { return !::IsWindow(hDlg); }, 5000);
        });
        EXPECT_EQ(nStatus, c.nPageStatus);
        EXPECT_TRUE(bPicture);
        EXPECT_TRUE(layout.empty()) << (layout.empty() ? "" : layout[0]);
        // Normal, selected or hovered, the head shows the same health.
        const int nHeadNow = pRow->HeadPicture();
        const std::map<int, std::vector<int>> looks = {{5074, {5074, 5075, 5459}}, {5607, {5607, 5608, 5609}},
                                                       {5571, {5571, 5572, 5573}}, {5394, {5394, 5395, 5461}}};
        const std::vector<int>& ok = looks.at(c.nHead);
        EXPECT_NE(std::find(ok.begin(), ok.end(), nHeadNow), ok.end()) << nHeadNow;
        if (c.nPageStatus == 1 && c.nDisk == 1) {
            EXPECT_EQ(strDetail, L"2 SMART attributes need attention.");
        }
        if (c.nPageStatus == 2) {
            EXPECT_EQ(strDetail, L"1 SMART attributes are below their thresholds.");
        }
        if (c.nDisk == 3) {
            EXPECT_EQ(strDetail, s_pLang->GetString(L"2929"));
        }
        if (c.nPageStatus == 0) {
            EXPECT_EQ(strHeadline, L"Disk health: Good");
        }
    }
}

TEST_F(PropsGui, LayoutAttributeTableRowsAndColoursEqualTheSavedPages)
{
    OpenAll();
    std::vector<std::vector<std::wstring>> rows;
    std::vector<COLORREF> colours;
    std::vector<bool> redPixels;
    std::vector<std::string> layout;
    COLORREF frame = 0;
    const POINT ptHead = ShowHead(2);
    Drive([&] {
        HWND hDlg = OpenFromMenu(ptHead, uim::CmdPropertiesDisk);
        ASSERT_NE(hDlg, nullptr);
        HWND hPage = PagesOf(hDlg)[1];
        const POINT pt = CenterOf(::GetDlgItem(hPage, IDC_SMART_DETAILS_LINK));
        Click(pt.x, pt.y);
        HWND hTable = AwaitDialog([](HWND h) { return ::GetDlgItem(h, IDC_SMART_LIST) != nullptr; }, 8000);
        ASSERT_NE(hTable, nullptr);
        ::Sleep(400);
        HWND hList = ::GetDlgItem(hTable, IDC_SMART_LIST);
        const Capture cap = CaptureWindow(hList);
        RECT rcWin;
        ::GetWindowRect(hList, &rcWin);
        // The pixel just left of the client area, half way down.
        POINT ptClient = {0, 0};
        ::ClientToScreen(hList, &ptClient);
        frame = cap.At(ptClient.x - rcWin.left - 1, cap.nHeight / 2);
        UiCall().Run([&] {
            auto* pList = dynamic_cast<CMyListCtr*>(CWnd::FromHandlePermanent(hList));
            if (!pList)
                return;
            for (int r = 0; r < pList->GetItemCount(); ++r) {
                std::vector<std::wstring> row;
                for (int c = 0; c < 6; ++c)
                    row.push_back(std::wstring(pList->GetItemText(r, c)));
                rows.push_back(row);
                COLORREF cr = 0;
                colours.push_back(pList->CellColor(r, 4, &cr) ? cr : CLR_NONE);
                // The row's drawn text: any strongly red pixel in its rectangle.
                RECT rc;
                pList->GetItemRect(r, &rc, LVIR_BOUNDS);
                POINT off = {0, 0};
                ::ClientToScreen(hList, &off);
                bool bRed = false;
                for (int y = rc.top; y < rc.bottom && !bRed; ++y)
                    for (int x = rc.left; x < rc.right && !bRed; ++x) {
                        const int wx = x + off.x - rcWin.left, wy = y + off.y - rcWin.top;
                        if (wx < 0 || wy < 0 || wx >= cap.nWidth || wy >= cap.nHeight)
                            continue;
                        const COLORREF p = cap.At(wx, wy);
                        bRed = GetRValue(p) > 200 && GetGValue(p) < 80 && GetBValue(p) < 80;
                    }
                redPixels.push_back(bRed);
            }
        });
        layout = CheckLayout(hTable);
        Shot(hTable, "props-smart-table");
        KeyPress(VK_ESCAPE);
        WaitUntil([&] { return !::IsWindow(hTable); }, 5000);
        KeyPress(VK_ESCAPE);
        WaitUntil([&] { return !::IsWindow(hDlg); }, 5000);
    });
    EXPECT_TRUE(layout.empty()) << (layout.empty() ? "" : layout[0]);
    EXPECT_EQ(frame, RGB(209, 209, 209)) << "the list's thin grey frame: " << ColorText(frame);
    // judge-props.sh holds the rows against skdump's reading of the same pages.
    {
        std::ofstream out(SmartRowsFile(), std::ios::app);
        for (const std::vector<std::wstring>& row : rows) {
            out << "props-bad.smart";
            for (const std::wstring& str : row)
                out << "|" << Narrow(str);
            out << "\n";
        }
    }
    const std::vector<zxtest::SmartAttr> attrs = zxtest::SmartAttrsOf(zxtest::SmartKind::Bad);
    ASSERT_EQ(rows.size(), attrs.size());
    for (size_t i = 0; i < attrs.size(); ++i) {
        const zxtest::SmartAttr& a = attrs[i];
        wchar_t szId[8], szRaw[16];
        std::swprintf(szId, 8, L"(%02X)", a.nId);
        std::swprintf(szRaw, 16, L"%012llX", static_cast<unsigned long long>(a.nRaw));
        EXPECT_EQ(rows[i][0].substr(0, 4), szId);
        EXPECT_GT(rows[i][0].size(), 4u) << "the attribute has a name";
        // The temperature row shows degrees.
        EXPECT_EQ(rows[i][1], std::to_wstring(a.nId == 0xC2 ? a.nRaw : a.nCurrent));
        EXPECT_EQ(rows[i][2], std::to_wstring(a.nWorst));
        EXPECT_EQ(rows[i][3], std::to_wstring(a.nThreshold));
        EXPECT_EQ(rows[i][4], szRaw);
        const bool bBad = a.nId == 0x05;
        const bool bCaution = a.nId == 0xC5;
        EXPECT_EQ(rows[i][5], bBad ? L"Bad" : bCaution ? L"Caution" : L"Good") << i;
        EXPECT_EQ(colours[i], bBad ? RGB(255, 0, 0) : bCaution ? RGB(245, 150, 27) : CLR_NONE) << i;
        EXPECT_EQ(redPixels[i], bBad) << i;
    }
}

TEST_F(PropsGui, CopyLinkOfTheBadStateClosesAndOpensTheDiskCopyOfThatDisk)
{
    OpenAll();
    bool bClosed = false;
    bool bWizard = false;
    int nSource = -1;
    const POINT ptHead = ShowHead(2);
    Drive([&] {
        HWND hDlg = OpenFromMenu(ptHead, uim::CmdPropertiesDisk);
        ASSERT_NE(hDlg, nullptr);
        HWND hHtml = ::GetDlgItem(PagesOf(hDlg)[1], IDC_SMART_ADVICE_HTML);
        POINT pt = {-1, -1};
        UiCall().Run([&] {
            auto* pHtml = dynamic_cast<CXHTMLStatic*>(CWnd::FromHandlePermanent(hHtml));
            if (!pHtml || pHtml->Layout().linkRects.empty())
                return;
            const auto& link = pHtml->Layout().linkRects.front();
            pt = {(link.left + link.right) / 2, (link.top + link.bottom) / 2};
            ::ClientToScreen(hHtml, &pt);
        });
        ASSERT_GE(pt.x, 0) << "the advice has its copy link";
        Click(pt.x, pt.y);
        bClosed = WaitUntil([&] { return !::IsWindow(hDlg); }, 5000);
        // The disk copy wizard, for the failing disk; Cancel leaves it.
        HWND hWiz = AwaitDialog([&](HWND h) { return h != hDlg && ::GetDlgItem(h, IDC_WIZ_NEXT); }, 10000);
        if (!hWiz)
            return;
        bWizard = true;
        UiCall().Run([&] {
            auto* pWiz = dynamic_cast<CDiskCopyDlg*>(CWnd::FromHandlePermanent(hWiz));
            if (pWiz && pWiz->m_pageMethod.m_pSrcDisk)
                nSource = pWiz->m_pageMethod.m_pSrcDisk->GetDiskIndex();
        });
        const POINT ptCancel = CenterOf(::GetDlgItem(hWiz, IDCANCEL));
        Click(ptCancel.x, ptCancel.y);
        EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(hWiz); }, 5000)) << "Cancel leaves the wizard";
    });
    EXPECT_TRUE(bClosed);
    EXPECT_FALSE(g_bCopyFromSmart) << "the frame took the copy request";
    EXPECT_TRUE(bWizard) << "the link opens the disk copy wizard";
    EXPECT_EQ(nSource, 2) << "the wizard copies the disk whose state is bad";
}

namespace {

// A visible window with the control id below hRoot, or null.
HWND VisibleDescendant(HWND hRoot, int nId)
{
    struct Find {
        int nId;
        HWND h = nullptr;
    } f{nId};
    ::EnumChildWindows(
        hRoot,
        [](HWND h, LPARAM l) -> BOOL {
            auto* p = reinterpret_cast<Find*>(l);
            if (::GetDlgCtrlID(h) == p->nId && ::IsWindowVisible(h)) {
                p->h = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.h;
}

// The visible top-level window of the process that passes the test, or null.
HWND TopOfProcess(DWORD dwPid, const std::function<bool(HWND)>& accept)
{
    struct Find {
        DWORD dwPid;
        const std::function<bool(HWND)>* pAccept;
        HWND h = nullptr;
    } f{dwPid, &accept};
    ::EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            auto* p = reinterpret_cast<Find*>(l);
            DWORD dwPid = 0;
            ::GetWindowThreadProcessId(h, &dwPid);
            if (dwPid == p->dwPid && ::IsWindowVisible(h) && (*p->pAccept)(h)) {
                p->h = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.h;
}

} // namespace

// The real program on one image disk whose drive reports failing SMART
// pages: the disk's properties from its head's context menu, a partition's
// from its block's context menu and from the side bar, all by real input in
// Zeltrix.exe itself (its menus end in the properties entry, which the Up
// key reaches from an untouched menu).
TEST_F(PropsGui, TheRealProgramOpensThePropertiesFromItsMenusAndSideBar)
{
    zxtest::TempDir dir;
    ASSERT_TRUE(MakeProgramFolder(dir.Path()));
    std::ofstream(dir / "wnd.ini") << "[MainWidow]\r\nX=0\r\nY=0\r\nWidth=1280\r\nHeight=900\r\nMAX=0\r\n";
    CopyImage(zxtest::FixturePath("recog-mbr.img"), dir / "mbr.img");
    zxtest::WriteBytes(dir / "bad.smart", zxtest::MakeSmartBlob(zxtest::SmartKind::Bad));
    const std::wstring strDisks = zxtest::DiskEntry(dir / "mbr.img", "smart=" + (dir / "bad.smart").string());
    // The same disk in this process: the program numbers its blocks by the
    // partitions' indexes, and the pages show the engine's facts.
    m_pList = std::make_unique<zxtest::ImageDiskList>(strDisks);
    m_pMgr.reset(CreateObjectMgr());
    ASSERT_EQ(m_pMgr->InitManager(), 1);
    const int64_t kFat32 = StartOf("recog-mbr.img", 0);
    IPart* pFat32 = PartOn(0, kFat32);
    ASSERT_NE(pFat32, nullptr);
    const int nBlockId = 8790 + pFat32->GetIndex();
    const std::wstring strDiskSectors = std::to_wstring(m_pMgr->GetLast()->GetDisk(0)->GetTotalSector());
    const std::wstring strPartSectors = std::to_wstring(pFat32->GetEntryTotalSector());

    ::SetEnvironmentVariableW(L"ZELTRIX_DISKS", strDisks.c_str());
    struct Unset {
        ~Unset() { ::SetEnvironmentVariableW(L"ZELTRIX_DISKS", nullptr); }
    } unset;
    Program program;
    ASSERT_TRUE(program.Start(dir.Path()));
    const DWORD dwPid = program.pi.dwProcessId;
    // The disk's row of the map (the first row's id) holding the partition's block.
    HWND hMain = nullptr, hRow = nullptr, hBlock = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            hMain = TopOfProcess(dwPid, [](HWND h) { return ::GetDlgItem(h, 0xE900) != nullptr; });
            hRow = hMain ? VisibleDescendant(hMain, 9501) : nullptr;
            hBlock = hRow ? VisibleDescendant(hRow, nBlockId) : nullptr;
            return hBlock != nullptr;
        },
        60000))
        << "no main window with the disk's row and the partition's block";
    // The head is painted by the row itself, at its left.
    POINT ptHead = {30, 30};
    ::ClientToScreen(hRow, &ptHead);
    auto awaitProperties = [&] {
        HWND h = nullptr;
        WaitUntil([&] { return (h = TopOfProcess(dwPid, [](HWND w) { return ::GetDlgItem(w, 1032) != nullptr; })); },
                  10000);
        return h;
    };
    auto tabCount = [](HWND hDlg) {
        return static_cast<int>(::SendMessageW(::GetDlgItem(hDlg, 1032), TCM_GETITEMCOUNT, 0, 0));
    };
    // A click that selects, a right-click on the same place, the menu's last entry.
    auto fromContextMenu = [&](POINT pt) {
        ::SetForegroundWindow(hMain);
        Click(pt.x, pt.y);
        ::Sleep(::GetDoubleClickTime() + 100);
        RightClick(pt.x, pt.y);
        if (!WaitUntil([&] { return TopOfProcess(dwPid, [](HWND h) {
                   wchar_t sz[16] = {};
                   ::GetClassNameW(h, sz, 16);
                   return std::wstring(sz) == L"#32768";
               }) != nullptr; }, 5000))
            return HWND(nullptr);
        KeyPress(VK_UP);
        KeyPress(VK_RETURN);
        return awaitProperties();
    };
    auto closeByEsc = [&](HWND hDlg) {
        KeyPress(VK_ESCAPE);
        return WaitUntil([&] { return !::IsWindow(hDlg); }, 5000);
    };

    // The disk: its facts, then the failing drive on the Health tab.
    HWND hDlg = fromContextMenu(ptHead);
    ASSERT_NE(hDlg, nullptr) << "the disk's context menu opened no properties";
    EXPECT_EQ(tabCount(hDlg), 2);
    EXPECT_TRUE(WaitUntil([&] { return VisibleDescendant(hDlg, 1034) != nullptr; }));
    EXPECT_EQ(TextOf(VisibleDescendant(hDlg, 1034)), strDiskSectors);
    EXPECT_EQ(TextOf(VisibleDescendant(hDlg, 1040)), L"01 00 ED 5E");
    KeyPress(VK_RIGHT);
    EXPECT_TRUE(WaitUntil([&] { return VisibleDescendant(hDlg, IDC_SMART_BAD) != nullptr; }))
        << "the failing drive's picture";
    EXPECT_EQ(TextOf(VisibleDescendant(hDlg, IDC_SMART_DETAIL)), L"1 SMART attributes are below their thresholds.");
    EXPECT_TRUE(closeByEsc(hDlg));

    // The partition from its block's context menu: usage, partition and file-system pages.
    // A refresh of the map since makes new blocks: the block is looked up anew.
    ASSERT_TRUE(WaitUntil([&] {
        hRow = VisibleDescendant(hMain, 9501);
        hBlock = hRow ? VisibleDescendant(hRow, nBlockId) : nullptr;
        return hBlock != nullptr;
    }));
    hDlg = fromContextMenu(CenterOf(hBlock));
    ASSERT_NE(hDlg, nullptr) << "the partition's context menu opened no properties";
    EXPECT_EQ(tabCount(hDlg), 3);
    EXPECT_TRUE(WaitUntil([&] { return VisibleDescendant(hDlg, 23232) != nullptr; })) << "the usage pie";
    KeyPress(VK_RIGHT);
    EXPECT_TRUE(WaitUntil([&] { return VisibleDescendant(hDlg, 6029) != nullptr; }));
    EXPECT_EQ(TextOf(VisibleDescendant(hDlg, 6029)), L"FAT32 (0x0C)");
    EXPECT_EQ(TextOf(VisibleDescendant(hDlg, 1034)), strPartSectors);
    KeyPress(VK_RIGHT);
    EXPECT_TRUE(WaitUntil([&] { return VisibleDescendant(hDlg, 6032) != nullptr; }));
    EXPECT_EQ(TextOf(VisibleDescendant(hDlg, 6032)), L"512");
    EXPECT_TRUE(closeByEsc(hDlg));

    // The same partition, still selected, from the side bar's entry.
    HWND hSide = VisibleDescendant(hMain, 32133);
    ASSERT_NE(hSide, nullptr) << "no side-bar entry for the partition's properties";
    ::SetForegroundWindow(hMain);
    const POINT pt = CenterOf(hSide);
    Click(pt.x, pt.y);
    hDlg = awaitProperties();
    ASSERT_NE(hDlg, nullptr) << "the side bar opened no properties";
    EXPECT_EQ(tabCount(hDlg), 3);
    EXPECT_TRUE(closeByEsc(hDlg));

    ::PostMessageW(hMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.Wait(30000), 0);
}
