// The operation dialogs run through the main window's runner on image
// disks, driven by real input: Cancel, Escape and the close box end with -1
// and queue nothing; OK queues exactly one record and one pending entry and
// the views show the queued layout. The queue is then run through the
// operation object's Execute; the images are left in ZX_GUI_IMAGES for the
// host's tools to judge (tests/gui/judge-opdialogs.sh).
#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "afx/afxwin.h"
#include "app/mainfrm.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "guienv.h"
#include "guiharness.h"
#include "testenv.h"
#include "ui/disklist/disklistview.h"
#include "ui/opdlg/formatdlg.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "ui/skin/euiprogress.h"
#include "uimodel/maincmds.h"
#include "uimodel/oprunner.h"

namespace {

using namespace gui;

std::filesystem::path ImagesDir()
{
    const char* psz = std::getenv("ZX_GUI_IMAGES");
    std::filesystem::path dir = psz && *psz ? std::filesystem::path(psz) : std::filesystem::path("gui-images");
    std::filesystem::create_directories(dir);
    return dir;
}

// A main window over a manager and queue of its own, on copies of fixtures.
class OpDialogGui : public testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& [k, v] : std::vector<std::pair<const wchar_t*, const wchar_t*>>{
                 {L"0048", L"Format partition"}, {L"0215", L"Format the partition with a new file system."},
                 {L"0174", L"File system:"}, {L"0177", L"Cluster size:"}, {L"0214", L"Partition label:"},
                 {L"0217", L"%s (default)"}, {L"0185", L"The label is too long."}, {L"0120", L"Cancel"},
                 {L"0121", L"Help"}, {L"0122", L"OK"}, {L"1609", L"Zeltrix"},
                 {L"1735", L"file:///C:/windows/notepad.exe"}})
            TestLang().Set(k, v);
    }
    void TearDown() override
    {
        if (m_pFrame && ::IsWindow(m_pFrame->m_hWnd)) {
            AfxSetMainWnd(nullptr);
            m_pFrame->DestroyWindow();
        }
        m_pFrame = nullptr;
        m_pMgr.reset();
        m_pOp.reset();
        m_pList.reset();
        MoveMouse(5, 5);
        Pump(50);
    }
    // Copies the fixture to the images folder and shows it in a main window.
    void Open(const std::string& strFixture, const std::string& strCopy)
    {
        m_path = ImagesDir() / strCopy;
        std::filesystem::remove(m_path);
        std::filesystem::copy_file(zxtest::FixturePath(strFixture), m_path);
        m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_path));
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        m_pOp = std::make_unique<COperation>();
        ASSERT_EQ(m_pOp->Init(m_pMgr.get()), 1);
        m_pFrame = new CMainFrame;
        m_pFrame->SetEngine(m_pMgr.get(), m_pOp.get());
        ASSERT_TRUE(m_pFrame->CreateFrame());
        AfxSetMainWnd(m_pFrame);
        m_pFrame->MoveWindow(0, 0, 1100, 760);
        m_pFrame->ShowWindow(SW_SHOW);
        m_pFrame->SendMessage(uim::kMsgRelayout, 0, 0);
        Pump(300);
    }
    IPart* PartAt(int64_t nStart)
    {
        IDiskMgr* pLast = m_pMgr->GetLast();
        IDisk* d = pLast ? pLast->GetDisk(0) : nullptr;
        IPartMgr* pParts = d ? d->GetPartMgr() : nullptr;
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
            if (p->GetStartSector() == nStart)
                return p;
        return nullptr;
    }
    void Select(int64_t nStart)
    {
        IPart* p = PartAt(nStart);
        ASSERT_NE(p, nullptr);
        m_pFrame->SendMessage(uim::kMsgSelectInViews, 0, p->GetIndex());
        Pump(100);
        int nDisk = -1, nPart = -1;
        m_pFrame->ListView()->GetSelection(&nDisk, &nPart);
        ASSERT_EQ(nPart, p->GetIndex());
    }
    // Runs a format through the runner while the driver works the dialog.
    INT_PTR RunFormat(CFormatDlg& dlg, const std::function<void(HWND)>& driver)
    {
        return RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_Format); }, driver, 8000);
    }
    int PanelItems() { return m_pFrame->SideBar()->GetPendingPanel()->GetItemCount(); }

    std::filesystem::path m_path;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    std::unique_ptr<IManager> m_pMgr;
    std::unique_ptr<COperation> m_pOp;
    CMainFrame* m_pFrame = nullptr;
};

constexpr int64_t kFat32Start = 133120;     // fat-disk.img's second partition (FAT32, 128 MiB)

void TypeText(const char* psz)
{
    for (; *psz; ++psz)
        KeyPress(static_cast<WORD>(*psz));
}

} // namespace

TEST_F(OpDialogGui, CancelEscapeAndCloseBoxQueueNothing)
{
    Open("fat-disk.img", "format-cancel.img");
    Select(kFat32Start);
    const uint32_t nSnapshots = m_pMgr->GetCount();
    struct Road {
        const char* pszName;
        std::function<void(HWND)> drive;
    };
    const Road roads[] = {
        {"Cancel button", [](HWND h) { Click(CenterOf(::GetDlgItem(h, IDCANCEL)).x, CenterOf(::GetDlgItem(h, IDCANCEL)).y); }},
        {"Escape", [](HWND) { KeyPress(VK_ESCAPE); }},
        {"close box", [](HWND h) {
             RECT rc;
             ::GetWindowRect(h, &rc);
             Click(rc.right - 16, rc.top + 16);
         }},
    };
    for (const Road& r : roads) {
        CFormatDlg dlg(m_pFrame);
        // The file system is changed before leaving: only the dialog's copy sees it.
        const INT_PTR n = RunFormat(dlg, [&](HWND h) {
            HWND hFs = ::GetDlgItem(h, IDC_FORMAT_FS);
            ::SetFocus(hFs);
            ::Sleep(100);
            KeyPress(VK_HOME);
            ::Sleep(200);
            r.drive(h);
        });
        EXPECT_EQ(n, -1) << r.pszName;
        EXPECT_EQ(dlg.m_bQueued, 0) << r.pszName;
        EXPECT_EQ(m_pOp->GetCount(), 0) << r.pszName;
        EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u) << r.pszName;
        EXPECT_EQ(m_pMgr->GetCount(), nSnapshots) << r.pszName;
        EXPECT_EQ(PartAt(kFat32Start)->GetFileSystem(), uim::kFsFat32) << r.pszName;
        EXPECT_EQ(PanelItems(), 0) << r.pszName;
    }
}

TEST_F(OpDialogGui, WebButtonOpensOnlyWebAddresses)
{
    Open("fat-disk.img", "format-web.img");
    Select(kFat32Start);
    zxtest::LogCapture log;
    CFormatDlg dlg(m_pFrame);
    RunFormat(dlg, [&](HWND h) {
        // Any other id does nothing; the web id with a text that is no web
        // address (a file: address here) opens nothing and says so.
        dlg.OnCaptionButtonClick(1234);
        dlg.OnCaptionButtonClick(IDC_OPDLG_WEB);
        KeyPress(VK_ESCAPE);
        (void)h;
    });
    EXPECT_EQ(log.Count("is not a web address"), 1u);
}

TEST_F(OpDialogGui, LayoutFormatDialog)
{
    Open("fat-disk.img", "format-layout.img");
    Select(kFat32Start);
    CFormatDlg dlg(m_pFrame);
    std::vector<std::string> problems;
    int nOkRight = 0, nOkBottom = 0, nBand = 0;
    COLORREF crBand = 0;
    RunFormat(dlg, [&](HWND h) {
        problems = CheckLayout(h);
        RECT rcClient, rcOk;
        ::GetClientRect(h, &rcClient);
        ::GetWindowRect(::GetDlgItem(h, IDOK), &rcOk);
        ::MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&rcOk), 2);
        nOkRight = rcClient.right - rcOk.left;
        nOkBottom = rcClient.bottom - rcOk.top;
        const HDC hdc = ::GetDC(h);
        const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
        ::ReleaseDC(h, hdc);
        nBand = ::MulDiv(61, nDpi, 96);
        POINT pt = {rcClient.right - 5, nBand / 2};
        ::ClientToScreen(h, &pt);
        RECT rcPix = {pt.x, pt.y, pt.x + 1, pt.y + 1};
        crBand = CaptureScreen(rcPix).At(0, 0);
        SaveWindowScreenshot(h, "format-dialog-" + std::to_string(nDpi) + "dpi");
        KeyPress(VK_ESCAPE);
    });
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    const HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    EXPECT_EQ(nOkRight, ::MulDiv(97, nDpi, 96));
    EXPECT_EQ(nOkBottom, ::MulDiv(40, nDpi, 96));
    EXPECT_EQ(crBand, RGB(0x52, 0xA1, 0xF2));
}

TEST_F(OpDialogGui, FormatByKeyboardQueuesNtfsAndExecutes)
{
    Open("fat-disk.img", "format-fat32-ntfs.img");
    Select(kFat32Start);
    CFormatDlg dlg(m_pFrame);
    std::wstring strFsAtStart;
    const INT_PTR n = RunFormat(dlg, [&](HWND h) {
        wchar_t sz[32] = {};
        ::GetDlgItemTextW(h, IDC_FORMAT_FS, sz, 32);
        strFsAtStart = sz;
        // The label edit has the focus: up to the file systems, the first
        // is NTFS; back to the label, type it, Enter.
        INPUT in[4] = {};
        in[0].type = in[1].type = in[2].type = in[3].type = INPUT_KEYBOARD;
        in[0].ki.wVk = VK_SHIFT;
        in[1].ki.wVk = VK_TAB;
        in[2].ki.wVk = VK_TAB;
        in[2].ki.dwFlags = KEYEVENTF_KEYUP;
        in[3].ki.wVk = VK_SHIFT;
        in[3].ki.dwFlags = KEYEVENTF_KEYUP;
        ::SendInput(4, in, sizeof(INPUT));
        ::Sleep(100);
        ::SendInput(4, in, sizeof(INPUT));
        ::Sleep(100);
        KeyPress(VK_HOME);
        ::Sleep(200);
        KeyPress(VK_TAB);
        KeyPress(VK_TAB);
        ::Sleep(100);
        // The label edit again, its text selected: typing replaces it.
        KeyPress(VK_END);
        for (int i = 0; i < 12; ++i)
            KeyPress(VK_BACK);
        TypeText("NEWVOL");
        ::Sleep(100);
        SaveWindowScreenshot(h, "format-dialog-filled");
        KeyPress(VK_RETURN);
    });
    EXPECT_EQ(strFsAtStart, L"FAT32");
    ASSERT_EQ(n, IDOK);
    EXPECT_EQ(dlg.m_bQueued, 1);
    // Exactly one record and one pending entry, both the request sent.
    ASSERT_EQ(m_pOp->GetCount(), 1);
    const OperationRecord* pRec = m_pOp->GetLastRecord();
    EXPECT_EQ(pRec->Type, Opt_Format);
    EXPECT_EQ(pRec->StartSector, kFat32Start);
    ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
    const PendingOpRecord* pPending = m_pFrame->m_lstPending.GetLast();
    EXPECT_EQ(pPending->nType, Opt_Format);
    EXPECT_EQ(pPending->nStart, kFat32Start);
    const FormatRequest req = uim::GetPayload<FormatRequest>(*pPending);
    EXPECT_EQ(req.nFileSystem, uim::kFsNtfs);
    EXPECT_EQ(std::wstring(req.szLabel), L"newvol");
    EXPECT_EQ(req.nClusterSectors, 1);     // the default for 128 MiB
    // The views show the queued layout; the panel has the numbered line.
    EXPECT_EQ(PartAt(kFat32Start)->GetFileSystem(), uim::kFsNtfs);
    EXPECT_EQ(PanelItems(), 1);
    SaveWindowScreenshot(m_pFrame->m_hWnd, "format-queued-main-window");

    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
}

TEST_F(OpDialogGui, FormatByMouseKeepsFatTwelveSmallAndLabelRules)
{
    Open("fat-disk.img", "format-fat16-mouse.img");
    Select(2048);           // FAT16, 64 MiB
    CFormatDlg dlg(m_pFrame);
    std::wstring strLabel;
    int nMessages = 0;
    const INT_PTR n = RunFormat(dlg, [&](HWND h) {
        HWND hLabel = ::GetDlgItem(h, IDC_FORMAT_LABEL);
        // A label too wide for FAT is refused with a message; the dialog stays.
        ::SetWindowTextW(hLabel, L"ABCDEFGHIJKL");
        const POINT ptOk = CenterOf(::GetDlgItem(h, IDOK));
        Click(ptOk.x, ptOk.y);
        HWND hBox = nullptr;
        WaitUntil([&] {
            hBox = ::FindWindowW(L"#32770", L"Zeltrix");
            return hBox && hBox != h && ::IsWindowVisible(hBox);
        }, 3000);
        if (hBox && hBox != h) {
            ++nMessages;
            SaveWindowScreenshot(hBox, "format-label-refused");
            KeyPress(VK_RETURN);
            WaitUntil([&] { return !::IsWindow(hBox) || !::IsWindowVisible(hBox); }, 3000);
        }
        WaitUntil([&] { return ::GetForegroundWindow() == h; }, 3000);
        // Typed into the FAT label: the period is dropped by the edit.
        ::SetWindowTextW(hLabel, L"");
        const POINT ptLabel = CenterOf(hLabel);
        Click(ptLabel.x, ptLabel.y);
        TypeText("DA");
        KeyPress(VK_OEM_PERIOD);
        TypeText("TA");
        ::Sleep(100);
        wchar_t sz[32] = {};
        ::GetWindowTextW(hLabel, sz, 32);
        strLabel = sz;
        auto closed = [&] { return !::IsWindow(h) || !::IsWindowVisible(h); };
        Click(ptOk.x, ptOk.y);
        if (!WaitUntil(closed, 2000))
            Click(ptOk.x, ptOk.y);      // a click that reached a window still being activated
        WaitUntil(closed, 3000);
    });
    EXPECT_EQ(nMessages, 1);
    ASSERT_EQ(n, IDOK);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    const FormatRequest req = uim::GetPayload<FormatRequest>(*m_pFrame->m_lstPending.GetLast());
    EXPECT_EQ(req.nFileSystem, uim::kFsFat16);
    EXPECT_EQ(strLabel, L"data");
    EXPECT_EQ(std::wstring(req.szLabel), L"data");
    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
}

TEST(SkinnedProgressGui, FillReadsTheRangeAndClamps)
{
    HWND hBar = ::CreateWindowExW(WS_EX_TOOLWINDOW, PROGRESS_CLASSW, L"", WS_POPUP | WS_VISIBLE, 100, 100, 202, 20,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(hBar, nullptr);
    EUI::CUIProgress skin;
    ASSERT_TRUE(skin.Attach(hBar, hBar));
    struct Row {
        int nLow, nHigh, nPos;
        int nFilled;    // pixels of green from x = 1
    };
    const Row rows[] = {{0, 100, 50, 100}, {0, 100, 0, 0}, {0, 200, 50, 50}, {0, 200, 500, 200}, {0, 100, 100, 200}};
    for (const Row& r : rows) {
        ::SendMessageW(hBar, PBM_SETRANGE32, r.nLow, r.nHigh);
        ::SendMessageW(hBar, PBM_SETPOS, r.nPos, 0);
        ::InvalidateRect(hBar, nullptr, TRUE);
        ::UpdateWindow(hBar);
        Pump(100);
        const Capture cap = CaptureWindow(hBar);
        ASSERT_GE(cap.nWidth, 202);
        const int nPos = static_cast<int>(::SendMessageW(hBar, PBM_GETPOS, 0, 0));
        int nGreen = 0;
        for (int x = 1; x < 201; ++x)
            nGreen += cap.At(x, 10) == EUI::CUIProgress::kFill ? 1 : 0;
        EXPECT_EQ(nGreen, r.nFilled) << r.nHigh << "/" << r.nPos;
        if (r.nFilled > 0 && r.nFilled < 200)
            EXPECT_EQ(cap.At(r.nFilled + 1, 10), EUI::CUIProgress::kBack);
        EXPECT_EQ(cap.At(100, 0), nPos > 0 ? EUI::CUIProgress::kFrameMoved : EUI::CUIProgress::kFrameIdle);
    }
    SaveWindowScreenshot(hBar, "skinned-progress");
    ::DestroyWindow(hBar);
}
