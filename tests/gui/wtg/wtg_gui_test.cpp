// The Windows To Go creator and its image search over image disks on the USB
// bus, driven by mouse and keys: the targets it offers and refuses, the image
// found on a searched drive, a preparation by stand-in tools to its end with
// the tool's progress on the bar, and Cancel and Close during a run ending
// the tool before the window is idle or gone.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <filesystem>
#include <fstream>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "guienv.h"
#include "guiharness.h"
#include "testenv.h"
#include "ui/wtg/wtgdlgs.h"
#include "wizard/wizardenv.h"

namespace fs = std::filesystem;

namespace {

using namespace gui;

constexpr uint64_t kGiB = 1ull << 30;

// Disk 0 an MBR disk on the SATA bus (never offered), disk 1 a USB stick
// with a 14 GiB primary that the test gives the letter U (image disks carry
// no letters) and a 1 GiB partition without one.
class WtgWorld {
public:
    WtgWorld()
    {
        const fs::path sata = dir / "sata.img";
        const fs::path usb = dir / "usb.img";
        zxtest::MakeImage(sata, 512, 65536);
        zxtest::WriteSector(sata, 512, 0, zxtest::MakeMbrSector(512, {{0x80, 0x07, 2048, 32768}}));
        const uint32_t nBig = static_cast<uint32_t>(14 * kGiB / 512), nSmall = static_cast<uint32_t>(kGiB / 512);
        zxtest::MakeImage(usb, 512, 2048ull + nBig + nSmall + 2048);
        zxtest::WriteSector(usb, 512, 0,
                            zxtest::MakeMbrSector(512, {{0, 0x07, 2048, nBig}, {0, 0x07, 2048 + nBig, nSmall}}));
        disks = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(sata, "bus=sata&product=Fixed") + L";" +
                                                        zxtest::DiskEntry(usb, "removable=1&bus=usb&product=Stick"));
        pMgr = CreateObjectMgr();
        pMgr->InitManager();
        IDiskMgr* pLast = pMgr->GetLast();
        for (IDisk* pDisk = pLast->GetFirstDisk(); pDisk; pDisk = pLast->GetNextDisk()) {
            if (pDisk->GetDiskIndex() != 1)
                continue;
            IPartMgr* pParts = pDisk->GetPartMgr();
            for (IPart* pPart = pParts->GetFirstPart(); pPart; pPart = pParts->GetNextPart()) {
                PartInfo* pInfo = pPart->GetPartInfo();
                if (pInfo && pInfo->nTotalSector == nBig)
                    pInfo->chLetter = L'U';
            }
        }
        // A disc with install images under x86 and x64 only: the x86 one is found.
        cd = dir / "cd";
        for (const char* psz : {"x86/sources/install.esd", "x64/sources/install.esd"}) {
            fs::create_directories((cd / psz).parent_path());
            std::ofstream(cd / psz) << "esd";
        }
        vecDrives = {zxtest::NativePath(cd)};
        SetWtgSearchDrives(&vecDrives);
        // The two tools: the stand-in under their names.
        tools = dir / "tools";
        temp = dir / "temp";
        fs::create_directories(tools);
        fs::create_directories(temp);
        const fs::path standin = fs::current_path() / "zx-standin.exe";
        for (const char* psz : {"7z.exe", "wimlib-imagex.exe"})
            fs::copy_file(standin, tools / psz);
    }
    ~WtgWorld()
    {
        SetWtgSearchDrives(nullptr);
        fs::remove(tools / "7z.exe.linger");
        fs::remove(tools / "wimlib-imagex.exe.linger");
        delete pMgr;
    }
    void Set(const std::string& strFile, const std::string& strText) { std::ofstream(tools / strFile) << strText; }
    size_t Calls() const
    {
        std::ifstream in(tools / "calls.txt");
        size_t n = 0;
        for (std::string s; std::getline(in, s);)
            ++n;
        return n;
    }
    void Prepare(CWtgMainDlg& dlg)
    {
        dlg.SetManager(pMgr);
        dlg.m_strToolFolder = zxtest::NativePath(tools);
        dlg.m_strTempRoot = zxtest::NativePath(temp);
    }

    zxtest::TempDir dir;
    std::unique_ptr<zxtest::ImageDiskList> disks;
    IManager* pMgr = nullptr;
    fs::path cd, tools, temp;
    std::vector<std::wstring> vecDrives;
};

bool ToolRuns(const wchar_t* pszExe)
{
    HANDLE h = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof(pe);
    bool bFound = false;
    for (BOOL b = ::Process32FirstW(h, &pe); b && !bFound; b = ::Process32NextW(h, &pe))
        bFound = _wcsicmp(pe.szExeFile, pszExe) == 0;
    ::CloseHandle(h);
    return bFound;
}

std::wstring Text(HWND h, int nId)
{
    wchar_t sz[1024] = {};
    ::GetDlgItemTextW(h, nId, sz, 1024);
    return sz;
}

std::vector<std::wstring> ComboItems(HWND hCombo)
{
    std::vector<std::wstring> vec;
    const int n = static_cast<int>(::SendMessageW(hCombo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        wchar_t sz[400] = {};
        ::SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(sz));
        vec.push_back(sz);
    }
    return vec;
}

// The message box the dialog shows next: its text; it is answered with vk.
std::wstring Answer(HWND hDlg, WORD vk)
{
    HWND hBox = nullptr;
    WaitUntil([&] {
        hBox = FindOwnMessageBox();
        return hBox && hBox != hDlg;
    }, 10000);
    if (!hBox || hBox == hDlg)
        return L"(no message)";
    const std::wstring str = MessageText(hBox);
    ::SetForegroundWindow(hBox);
    PressAndWaitGone(hBox, vk);
    return str;
}

void ClickId(HWND h, int nId)
{
    const POINT pt = CenterOf(::GetDlgItem(h, nId));
    Click(pt.x, pt.y);
}

bool Enabled(HWND h, int nId)
{
    return ::IsWindowEnabled(::GetDlgItem(h, nId)) != 0;
}

// The creator's targets and refusals, the search dialog's find and its
// hand-over into the image path box, at each DPI.
TEST(WtgGui, CreatorTargetsSearchAndLayout)
{
    ASSERT_TRUE(UseShippedTexts());
    WtgWorld world;
    CWtgMainDlg dlg;
    world.Prepare(dlg);
    std::vector<std::wstring> vecItems, vecRows;
    std::wstring strLetterless, strPath, strFirstAgain, strNone;
    std::vector<std::string> vecLayout, vecSearchLayout;
    const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                         [&](HWND h) {
        HWND hCombo = ::GetDlgItem(h, IDC_WTG_TARGET);
        vecItems = ComboItems(hCombo);
        PaintNow(h);
        vecLayout = CheckLayout(h);
        SaveWindowScreenshot(h, "wtg_creator");
        // The partition without a letter, by keys: refused at once.
        ::SetFocus(hCombo);
        ::SetForegroundWindow(h);
        // The click gives the combo the focus; Escape folds its list again,
        // unchanged; the arrow then picks the item on the folded combo, where
        // a refused item's box comes at once and no Enter is on its way to
        // answer it. A click under load can land before the combo takes it:
        // the choice is made again until the combo holds the item.
        auto dropped = [&] { return ::SendMessageW(hCombo, CB_GETDROPPEDSTATE, 0, 0) != 0; };
        auto boxUp = [&] {
            const HWND hBox = FindOwnMessageBox();
            return hBox && hBox != h;
        };
        auto choose = [&](WORD vk, int nWant) {
            for (int nTry = 0; nTry < 3; ++nTry) {
                ClickId(h, IDC_WTG_TARGET);
                if (!WaitUntil(dropped, 3000))
                    continue;
                KeyPress(VK_ESCAPE);
                if (!WaitUntil([&] { return !dropped(); }, 3000))
                    continue;
                KeyPress(vk);
                if (WaitUntil([&] { return boxUp() || ::SendMessageW(hCombo, CB_GETCURSEL, 0, 0) == nWant; }, 5000))
                    return;
            }
        };
        choose(VK_DOWN, 1);
        strLetterless = Answer(h, VK_RETURN);
        choose(VK_UP, 0);
        // The search lists the x86 image of the disc; it is taken by a click and OK.
        ClickId(h, IDC_WTG_BROWSE);
        HWND hSearch = AwaitDialog(nullptr, 5000, h);
        if (!hSearch)
            return;
        HWND hList = ::GetDlgItem(hSearch, IDC_WTG_RESULTS);
        WaitUntil([&] { return ::SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0) == 1; }, 5000);
        WaitUntil([&] { return !::IsWindowVisible(::GetDlgItem(hSearch, IDC_WTG_SEARCH_BAR)); }, 5000);
        for (int i = 0; i < static_cast<int>(::SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0)); ++i) {
            wchar_t sz[1024] = {};
            LVITEMW item = {};
            item.pszText = sz;
            item.cchTextMax = 1024;
            ::SendMessageW(hList, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            vecRows.push_back(sz);
        }
        PaintNow(hSearch);
        vecSearchLayout = CheckLayout(hSearch);
        // OK with nothing chosen keeps the dialog open.
        ClickId(hSearch, IDOK);
        strNone = Answer(hSearch, VK_RETURN);
        RECT rcItem = {LVIR_BOUNDS};
        ::SendMessageW(hList, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rcItem));
        POINT pt = {rcItem.left + 20, (rcItem.top + rcItem.bottom) / 2};
        ::ClientToScreen(hList, &pt);
        Click(pt.x, pt.y);
        SaveWindowScreenshot(hSearch, "wtg_search");
        ClickId(hSearch, IDOK);
        WaitUntil([&] { return !::IsWindow(hSearch); }, 5000);
        strPath = Text(h, IDC_WTG_IMAGE_PATH);
        // A second search lists the remembered path once.
        ClickId(h, IDC_WTG_BROWSE);
        hSearch = AwaitDialog(nullptr, 5000, h);
        if (hSearch) {
            HWND hList2 = ::GetDlgItem(hSearch, IDC_WTG_RESULTS);
            WaitUntil([&] { return !::IsWindowVisible(::GetDlgItem(hSearch, IDC_WTG_SEARCH_BAR)); }, 5000);
            wchar_t sz[1024] = {};
            LVITEMW item = {};
            item.pszText = sz;
            item.cchTextMax = 1024;
            ::SendMessageW(hList2, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
            strFirstAgain = std::to_wstring(::SendMessageW(hList2, LVM_GETITEMCOUNT, 0, 0)) + L" " + sz;
            PressAndWaitGone(hSearch, VK_ESCAPE);
        }
        PressAndWaitGone(h, VK_ESCAPE);
    }, 30000);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(vecItems, (std::vector<std::wstring>{L"U: (Stick, 14.00GB)", L"(Stick 1.00GB)"}));
    EXPECT_TRUE(vecLayout.empty()) << ::testing::PrintToString(vecLayout);
    EXPECT_EQ(strLetterless, ShippedText(L"0839"));
    const std::wstring strFound = zxtest::NativePath(world.cd / "x86" / "sources" / "install.esd");
    EXPECT_EQ(vecRows, std::vector<std::wstring>{strFound});
    EXPECT_EQ(strNone, ShippedText(L"0811"));
    EXPECT_TRUE(vecSearchLayout.empty()) << ::testing::PrintToString(vecSearchLayout);
    EXPECT_EQ(strPath, strFound);
    EXPECT_EQ(strFirstAgain, L"1 " + strFound);
}

// A run to its end with the export's percent on the bar; a run cancelled
// while its tool runs (the tool ends, no message, the dialog idle again);
// a run closed while the extractor runs (the window goes after the tool).
TEST(WtgGui, CreatorRunsCancelsAndCloses)
{
    ASSERT_TRUE(UseShippedTexts());
    WtgWorld world;
    const std::string w = "wimlib-imagex.exe", x = "7z.exe";
    world.Set(w + ".out1", "Archiving file data: 10 MiB of 27 MiB (37%) done\r");
    world.Set(w + ".argfile1", "4");
    world.Set(w + ".linger", "1500");
    CWtgMainDlg dlg;
    world.Prepare(dlg);
    std::wstring strAsk, strEnd, strStatus, strAfterCancel, strCloseAsk;
    int nBarSeen = -1;
    bool bBackDuringRun = true, bToolEnded = false, bIdleAfterCancel = false, bNoMessageAfterCancel = false;
    DWORD dwCancelMs = 0;
    size_t nCallsAtClose = 0;
    const std::wstring strEsd = zxtest::NativePath(world.cd / "x86" / "sources" / "install.esd");
    const std::wstring strIso = zxtest::NativePath(world.dir / "win.iso");
    const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                         [&](HWND h) {
        HWND hBar = ::GetDlgItem(h, IDC_WTG_BAR);
        ::SetDlgItemTextW(h, IDC_WTG_IMAGE_PATH, strEsd.c_str());
        ::SetForegroundWindow(h);
        ClickId(h, IDC_WTG_PROCEED);
        strAsk = Answer(h, 'Y');
        WaitUntil([&] { return ::SendMessageW(hBar, PBM_GETPOS, 0, 0) == 37; }, 5000);
        nBarSeen = static_cast<int>(::SendMessageW(hBar, PBM_GETPOS, 0, 0));
        bBackDuringRun = Enabled(h, IDC_WTG_BACK);
        strStatus = Text(h, IDC_WTG_STATUS);
        PaintNow(h);
        SaveWindowScreenshot(h, "wtg_creator_running");
        strEnd = Answer(h, VK_RETURN);

        // Cancel while the exporter stays: it is ended, the dialog idle again.
        world.Set(w + ".linger", "60000");
        ClickId(h, IDC_WTG_PROCEED);
        Answer(h, 'Y');
        WaitUntil([&] { return ToolRuns(L"wimlib-imagex.exe"); }, 5000);
        const DWORD t0 = ::GetTickCount();
        ClickId(h, IDC_WTG_CANCEL);
        strAfterCancel = Answer(h, 'Y');
        bIdleAfterCancel = WaitUntil([&] { return Enabled(h, IDC_WTG_PROCEED); }, 10000);
        dwCancelMs = ::GetTickCount() - t0;
        bToolEnded = WaitUntil([&] { return !ToolRuns(L"wimlib-imagex.exe"); }, 3000);
        Pump(0);
        ::Sleep(300);
        HWND hBox = FindOwnMessageBox();
        bNoMessageAfterCancel = !hBox || hBox == h;

        // Close while the extractor stays: asked, then the window goes once the tool ended.
        world.Set(x + ".linger", "60000");
        ::SetDlgItemTextW(h, IDC_WTG_IMAGE_PATH, strIso.c_str());
        ClickId(h, IDC_WTG_PROCEED);
        Answer(h, 'Y');
        WaitUntil([&] { return world.Calls() == 3 && ToolRuns(L"7z.exe"); }, 5000);
        nCallsAtClose = world.Calls();
        ::SetForegroundWindow(h);
        ::PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        strCloseAsk = Answer(h, 'Y');
        WaitUntil([&] { return !::IsWindow(h); }, 10000);
    }, 60000);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(strAsk, ShippedText(L"0813"));
    EXPECT_EQ(nBarSeen, 37);
    EXPECT_FALSE(bBackDuringRun);
    EXPECT_EQ(strStatus, L"Extract wim from esd file...");
    EXPECT_EQ(strEnd, ShippedText(L"0814"));
    EXPECT_EQ(strAfterCancel, ShippedText(L"0808"));
    EXPECT_TRUE(bIdleAfterCancel);
    EXPECT_LT(dwCancelMs, 10000u);
    EXPECT_TRUE(bToolEnded);
    EXPECT_TRUE(bNoMessageAfterCancel);
    EXPECT_EQ(strCloseAsk, ShippedText(L"0815"));
    EXPECT_EQ(nCallsAtClose, 3u) << "export, stopped export, first extraction";
    EXPECT_EQ(world.Calls(), 3u) << "no tool starts after the stop";
    EXPECT_FALSE(ToolRuns(L"7z.exe"));
    // The first run's image is there; the stopped runs left no folder behind.
    size_t nFolders = 0;
    for (const auto& e : fs::directory_iterator(world.temp))
        nFolders += e.is_directory() ? 1 : 0;
    EXPECT_LE(nFolders, 1u);
}

}  // namespace

namespace {

bool Shown(HWND h, int nId)
{
    HWND hCtl = ::GetDlgItem(h, nId);
    return hCtl && ::IsWindowVisible(hCtl);
}

// The page of the wizard that holds a control (pages are child dialogs).
HWND PageWith(HWND hWizard, int nId)
{
    for (HWND hPage = ::GetWindow(hWizard, GW_CHILD); hPage; hPage = ::GetWindow(hPage, GW_HWNDNEXT)) {
        if (::IsWindowVisible(hPage) && ::GetDlgItem(hPage, nId))
            return hPage;
    }
    return nullptr;
}

// The wizard's road by mouse: the two kinds, the system rows, the USB disk
// with Advanced shown only there, Back restoring Next's caption, the
// execution page with nothing left but Cancel (result 0); and inside WinPE
// the execution page alone with its note.
TEST(WtgGui, WizardRoadAndLayout)
{
    ASSERT_TRUE(UseShippedTexts());
    WtgWorld world;
    std::vector<std::string> vecProblems;
    bool bDesc2Only = false, bAdvOnType = true, bAdvOnDevice = false, bAdvAfterBack = true, bOptions = false;
    bool bExecButtonsGone = false;
    std::wstring strVersion, strSystemType, strNextOnDevice, strNextAfterBack;
    std::vector<std::wstring> vecDevices;
    CWtgNewMainDlg wiz(nullptr);
    wiz.SetManager(world.pMgr);
    wiz.m_nWinPE = 0;
    const INT_PTR n = RunModalWithDriver([&] { return wiz.DoModal(); },
                                         [&](HWND h) {
        ::SetForegroundWindow(h);
        HWND hType = nullptr;
        WaitUntil([&] { return (hType = PageWith(h, IDC_WTGW_TYPE2)) != nullptr; }, 5000);
        if (!hType)
            return;
        bAdvOnType = Shown(h, IDC_WTGW_ADVANCED);
        ClickId(hType, IDC_WTGW_TYPE2);
        WaitUntil([&] { return Shown(hType, IDC_WTGW_DESC2); }, 3000);
        bDesc2Only = Shown(hType, IDC_WTGW_DESC2) && !Shown(hType, IDC_WTGW_DESC1);
        PaintNow(h);
        for (const std::string& s : CheckLayout(h))
            vecProblems.push_back("type: " + s);
        SaveWindowScreenshot(h, "wtg_wizard_type");
        ClickId(h, IDC_WIZ_NEXT);
        HWND hInfo = nullptr;
        WaitUntil([&] { return (hInfo = PageWith(h, 1173)) != nullptr; }, 5000);
        if (!hInfo)
            return;
        strVersion = Text(hInfo, 1173);
        strSystemType = Text(hInfo, 1191);
        PaintNow(h);
        for (const std::string& s : CheckLayout(h))
            vecProblems.push_back("system: " + s);
        SaveWindowScreenshot(h, "wtg_wizard_system");
        ClickId(h, IDC_WIZ_NEXT);
        HWND hDevice = nullptr;
        WaitUntil([&] { return (hDevice = PageWith(h, IDC_WTGW_DEVICES)) != nullptr; }, 5000);
        if (!hDevice)
            return;
        vecDevices = ComboItems(::GetDlgItem(hDevice, IDC_WTGW_DEVICES));
        bAdvOnDevice = Shown(h, IDC_WTGW_ADVANCED);
        strNextOnDevice = Text(h, IDC_WIZ_NEXT);
        PaintNow(h);
        for (const std::string& s : CheckLayout(h))
            vecProblems.push_back("device: " + s);
        SaveWindowScreenshot(h, "wtg_wizard_device");
        ClickId(h, IDC_WTGW_ADVANCED);
        HWND hAdv = AwaitDialog(ShippedText(L"1448").c_str(), 5000, h);
        bOptions = hAdv != nullptr;
        if (hAdv) {
            PaintNow(hAdv);
            for (const std::string& s : CheckLayout(hAdv))
                vecProblems.push_back("options: " + s);
            SaveWindowScreenshot(hAdv, "wtg_wizard_options");
            ClickId(hAdv, IDC_WTGW_ADV_CANCEL);
            WaitUntil([&] { return !::IsWindow(hAdv); }, 3000);
        }
        ClickId(h, IDC_WIZ_BACK);
        WaitUntil([&] { return PageWith(h, 1173) != nullptr; }, 5000);
        bAdvAfterBack = Shown(h, IDC_WTGW_ADVANCED);
        strNextAfterBack = Text(h, IDC_WIZ_NEXT);
        ClickId(h, IDC_WIZ_NEXT);
        WaitUntil([&] { return PageWith(h, IDC_WTGW_DEVICES) != nullptr; }, 5000);
        ClickId(h, IDC_WIZ_NEXT);
        WaitUntil([&] { return PageWith(h, IDC_WTGW_TEXTAREA) != nullptr; }, 5000);
        bExecButtonsGone = !Shown(h, IDC_WIZ_NEXT) && !Shown(h, IDC_WIZ_BACK) && !Shown(h, IDC_WTGW_ADVANCED);
        ClickId(h, IDCANCEL);
        WaitUntil([&] { return !::IsWindow(h); }, 5000);
    }, 30000);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(bAdvOnType);
    EXPECT_TRUE(bDesc2Only);
    EXPECT_NE(strVersion.find(L" Build "), std::wstring::npos) << ::testing::PrintToString(strVersion);
    EXPECT_NE(strVersion.rfind(L"0.0.0", 0), 0u) << "the rows show the running system";
    EXPECT_EQ(strSystemType, L"x64-based PC");
    EXPECT_EQ(vecDevices, std::vector<std::wstring>{L"Disk 2 (Stick Size:15GB)"});
    EXPECT_TRUE(bAdvOnDevice);
    EXPECT_EQ(strNextOnDevice, ShippedText(L"0804"));
    EXPECT_TRUE(bOptions);
    EXPECT_FALSE(bAdvAfterBack);
    EXPECT_EQ(strNextAfterBack, ShippedText(L"0481"));
    EXPECT_TRUE(bExecButtonsGone);
    EXPECT_TRUE(vecProblems.empty()) << ::testing::PrintToString(vecProblems);

    // Inside WinPE: the execution page alone, its note shown, the text area shorter.
    CWtgNewMainDlg pe(nullptr);
    pe.SetManager(world.pMgr);
    pe.m_nWinPE = 1;
    bool bNote = false, bOnlyCancel = false;
    int cyArea = 0;
    const INT_PTR nPe = RunModalWithDriver([&] { return pe.DoModal(); },
                                           [&](HWND h) {
        HWND hExec = nullptr;
        WaitUntil([&] { return (hExec = PageWith(h, IDC_WTGW_TEXTAREA)) != nullptr; }, 5000);
        if (!hExec)
            return;
        bNote = Shown(hExec, IDC_WTGW_WINPE_NOTE);
        bOnlyCancel = !Shown(h, IDC_WIZ_NEXT) && !Shown(h, IDC_WIZ_BACK) && !Shown(h, IDC_WTGW_ADVANCED) &&
                      Shown(h, IDCANCEL);
        RECT rc;
        ::GetWindowRect(::GetDlgItem(hExec, IDC_WTGW_TEXTAREA), &rc);
        cyArea = rc.bottom - rc.top;
        PaintNow(h);
        SaveWindowScreenshot(h, "wtg_wizard_winpe");
        ::SetForegroundWindow(h);
        ClickId(h, IDCANCEL);
        WaitUntil([&] { return !::IsWindow(h); }, 5000);
    }, 30000);
    EXPECT_EQ(nPe, 0);
    EXPECT_TRUE(bNote);
    EXPECT_TRUE(bOnlyCancel);
    HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    EXPECT_EQ(cyArea, ::MulDiv(220, nDpi, 96));
}

}  // namespace

namespace {

// The device selection over a disk of its own: a 21 GiB primary (letter V)
// and a 19 GiB one, chosen in the disk list by keys and in the map by mouse;
// OK without a partition, on the smaller one, then on the larger one.
// The 40 GiB image is sparse: it takes a few sectors of the build machine.
TEST(WtgGui, SelectDeviceChecksAndLayout)
{
    ASSERT_TRUE(UseShippedTexts());
    zxtest::TempDir dir;
    const fs::path sata = dir / "sata.img", usb = dir / "big.img";
    zxtest::MakeImage(sata, 512, 65536);
    const uint32_t nBig = static_cast<uint32_t>(21 * kGiB / 512), nSmall = static_cast<uint32_t>(19 * kGiB / 512);
    zxtest::MakeImage(usb, 512, 2048ull + nBig + nSmall + 2048);
    zxtest::WriteSector(usb, 512, 0, zxtest::MakeMbrSector(512, {{0, 0x07, 2048, nBig}, {0, 0x07, 2048 + nBig, nSmall}}));
    zxtest::ImageDiskList disks(zxtest::DiskEntry(sata) + L";" + zxtest::DiskEntry(usb, "bus=usb&product=Big"));
    std::unique_ptr<IManager> pMgr(CreateObjectMgr());
    pMgr->InitManager();
    IDiskMgr* pLast = pMgr->GetLast();
    int nBigIndex = -1, nSmallIndex = -1;
    if (IDisk* pDisk = pLast->GetDisk(1)) {
        int i = 0;
        for (IPart* p = pDisk->GetPartMgr()->GetFirstPart(); p; p = pDisk->GetPartMgr()->GetNextPart(), ++i) {
            if (p->GetPartInfo()->nTotalSector == nBig) {
                p->GetPartInfo()->chLetter = L'V';
                nBigIndex = i;
            } else if (p->GetPartInfo()->nTotalSector == nSmall) {
                nSmallIndex = i;
            }
        }
    }
    ASSERT_GE(nBigIndex, 0);
    ASSERT_GE(nSmallIndex, 0);
    CWtgSelectDeviceDlg dlg(nullptr);
    dlg.SetManager(pMgr.get());
    std::wstring strNone, strSmall;
    std::vector<std::string> vecLayout;
    const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                         [&](HWND h) {
        ::SetForegroundWindow(h);
        HWND hList = ::GetDlgItem(h, IDC_WTG_DISK_LIST);
        HWND hPanel = ::GetDlgItem(h, IDC_WTG_DISK_PANEL);
        ClickOn(hList);
        KeyPress(VK_DOWN);
        HWND hBig = nullptr, hSmall = nullptr;
        WaitUntil([&] {
            hBig = FindChildById(hPanel, 8790 + nBigIndex);
            hSmall = FindChildById(hPanel, 8790 + nSmallIndex);
            return hBig && hSmall;
        }, 5000);
        PaintNow(h);
        vecLayout = CheckLayout(h);
        SaveWindowScreenshot(h, "wtg_select_device");
        ClickId(h, IDOK);
        strNone = Answer(h, VK_RETURN);
        if (!hBig || !hSmall)
            return;
        ClickOn(hSmall);
        Pump(0);
        ::Sleep(200);
        ClickId(h, IDOK);
        strSmall = Answer(h, VK_RETURN);
        ClickOn(hBig);
        ::Sleep(200);
        ClickId(h, IDOK);
        WaitUntil([&] { return !::IsWindow(h); }, 5000);
    }, 30000);
    EXPECT_EQ(n, IDOK);
    EXPECT_EQ(strNone, ShippedText(L"0828"));
    EXPECT_EQ(strSmall, ShippedText(L"0833"));
    EXPECT_EQ(dlg.m_strDrive, L"V:");
    EXPECT_TRUE(vecLayout.empty()) << ::testing::PrintToString(vecLayout);
}

}  // namespace
