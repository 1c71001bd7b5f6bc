// The surface test's dialog over small sparse image disks whose entries make
// chosen sector ranges unreadable, with the shipped texts: Start by mouse
// reads the whole disk (512- and 4096-byte sectors); every unreadable sector
// is listed once in the log under one heading, counted, and painted red on
// the map, every other cell green, as the legend's colours say. A stop asked
// while the worker is inside a read (a held read) leaves the window
// answering at once and ends the scan after that read; the caption's close
// during a scan closes the window once the worker has ended. The main
// window's command opens the test of the selected disk and runs by keyboard;
// the check dialog's surface option tests its partition alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "app/mainfrm.h"
#include "diskimage.h"
#include "engine/lang/langfmt.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "platform/image/imagedisks.h"
#include "services/accessor.h"
#include "testenv.h"
#include "ui/attrdlg/checkdlg.h"
#include "ui/controls/filteredit.h"
#include "ui/disktools/surfacedlg.h"
#include "uimodel/maincmds.h"
#include "uimodel/surfaceplan.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

constexpr uint64_t kImageBytes = 64ull << 20;

const wchar_t* const kSurfaceKeys[] = {L"0120", L"0369", L"0370", L"0371", L"0372", L"0373", L"0374",
                                       L"0375", L"0376", L"0377", L"0378", L"0379", L"0380", L"0381",
                                       L"0382", L"0383", L"0384", L"0385"};

std::wstring Item(HWND h, int nId) { return GetWindowTextOf(::GetDlgItem(h, nId)); }

bool LogHas(HWND h, const std::wstring& str, int nMs)
{
    return WaitUntil([&] { return Item(h, IDC_SURFACE_LOG).find(str) != std::wstring::npos; }, nMs);
}

bool Gone(HWND h, int nMs)
{
    return WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, nMs);
}

// The window's thread answers within the bound: it is not waiting on the worker.
bool Answers(HWND h)
{
    DWORD_PTR dwResult = 0;
    return ::SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &dwResult) != 0;
}

size_t Count(const std::wstring& str, const std::wstring& strPart)
{
    size_t n = 0;
    for (size_t i = str.find(strPart); i != std::wstring::npos; i = str.find(strPart, i + 1))
        ++n;
    return n;
}

// Whatever a driver left: the held reads go on and a running scan ends, so
// the window closes and the test never stays in the modal loop.
void CloseSurely(HWND h)
{
    PlatClearFaults();
    if (::IsWindow(h) && ::IsWindowVisible(h))
        ::PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    Gone(h, 15000);
}

class SurfaceGui : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
    void TearDown() override { PlatClearFaults(); }

    // A sparse disk of kImageBytes as disk 0, with the entry's options.
    std::unique_ptr<zxtest::ImageDiskList> Disk(const std::string& strName, const std::string& strOptions)
    {
        const auto path = m_dir / strName;
        zxtest::MakeSparseFile(path, kImageBytes);
        return std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(path, strOptions));
    }
    INT_PTR Run(CChkBadSectorDlg& dlg, const std::function<void(HWND)>& driver)
    {
        return RunModalWithDriver(
            [&] { return dlg.DoModal(); },
            [&](HWND h) {
                driver(h);
                CloseSurely(h);
            },
            60000);
    }

    zxtest::TempDir m_dir;
};

} // namespace

TEST_F(SurfaceGui, EveryTextOfTheDialogIsShipped)
{
    for (const wchar_t* pszKey : kSurfaceKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
}

// A target with no disk or no sectors ends the dialog at once with -1 (a
// window that showed instead would be cancelled by the harness: 2).
TEST_F(SurfaceGui, InvalidTargetEndsAtOnce)
{
    auto disks = Disk("surface-invalid.img", "");
    const struct {
        int32_t nDisk;
        int64_t nSectors;
    } cases[] = {{-1, 100}, {0, 0}, {0, -5}};
    for (const auto& c : cases) {
        CChkBadSectorDlg dlg;
        dlg.SetTarget(c.nDisk, 0, c.nSectors, 0);
        EXPECT_EQ(RunModalWithDriver([&] { return dlg.DoModal(); }, [](HWND) {}, 300), -1) << c.nDisk;
    }
}

TEST_F(SurfaceGui, LayoutUnreadableSectorsListedCountedAndRedOnTheMap)
{
    struct Case {
        uint32_t nSectorSize;
        const char* pszRanges;
        std::vector<int64_t> vecBad;   // every unreadable sector, in order
    };
    const Case cases[] = {
        // One in a block's middle, three across two cells, the disk's last eight (the last block).
        {512, "5000+3,70000+1,131064+8", {5000, 5001, 5002, 70000, 131064, 131065, 131066, 131067, 131068, 131069,
                                          131070, 131071}},
        {4096, "700+2,9000+1,16383+1", {700, 701, 9000, 16383}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nSectorSize);
        auto disks = Disk("surface-" + std::to_string(c.nSectorSize) + ".img",
                          "sector=" + std::to_string(c.nSectorSize) + "&unreadable=" + c.pszRanges);
        const int64_t nSectors = static_cast<int64_t>(kImageBytes / c.nSectorSize);
        CChkBadSectorDlg dlg;
        dlg.SetTarget(0, 0, nSectors, 0);
        std::wstring strTitle, strLog, strBad, strPercent, strSpeed, strCell, strOkBefore;
        bool bDone = false, bOkEnabled = false, bQuickEnabled = false;
        std::vector<std::string> vecLayout, vecPixels;
        std::set<int> setRed;
        std::vector<COLORREF> vecLegend;
        int nCells = 0, nGreen = 0, nRed = 0;
        Run(dlg, [&](HWND h) {
            strTitle = GetWindowTextOf(h);
            strOkBefore = Item(h, IDOK);
            strCell = Item(h, IDC_SURFACE_CELL);
            ClickOn(::GetDlgItem(h, IDOK));
            bDone = LogHas(h, ShippedText(L"0384"), 30000);
            // The last poll and the end's texts come in one message: read them after it.
            WaitUntil([&] { return !dlg.IsScanning(); }, 5000);
            strLog = Item(h, IDC_SURFACE_LOG);
            strBad = Item(h, IDC_SURFACE_BAD);
            strPercent = Item(h, IDC_SURFACE_PERCENT);
            strSpeed = Item(h, IDC_SURFACE_SPEED);
            bOkEnabled = ::IsWindowEnabled(::GetDlgItem(h, IDOK)) != FALSE;
            bQuickEnabled = ::IsWindowEnabled(::GetDlgItem(h, IDC_SURFACE_QUICK)) != FALSE;
            PaintNow(h);
            vecLayout = CheckLayout(h);

            // The map as drawn: every cell's inside in its colour.
            const Capture cap = CaptureWindow(h);
            RECT rcDlg, rcMap;
            ::GetWindowRect(h, &rcDlg);
            HWND hMap = ::GetDlgItem(h, IDC_SURFACE_MAP);
            ::GetWindowRect(hMap, &rcMap);
            CAdvProgress& map = dlg.Map();
            nCells = map.CellCount();
            for (int64_t x : c.vecBad)
                setRed.insert(map.CellOf(x));
            for (int i = 0; i < nCells; ++i) {
                const RECT rc = map.CellRect(i);
                const COLORREF cr = cap.At(rcMap.left - rcDlg.left + (rc.left + rc.right) / 2,
                                           rcMap.top - rcDlg.top + (rc.top + rc.bottom) / 2);
                const COLORREF crWant = setRed.count(i) ? CAdvProgress::kRed : CAdvProgress::kGreen;
                if (cr == CAdvProgress::kRed)
                    ++nRed;
                else if (cr == CAdvProgress::kGreen)
                    ++nGreen;
                if (cr != crWant && vecPixels.size() < 5)
                    vecPixels.push_back("cell " + std::to_string(i) + " " + ColorText(cr));
            }
            // The legend shows the same colours.
            HDC hdc = ::GetDC(h);
            const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
            ::ReleaseDC(h, hdc);
            const POINT ptLegend = CChkBadSectorDlg::LegendOrigin(nDpi);
            for (int i = 0; i < 3; ++i) {
                POINT pt = {ptLegend.x + ::MulDiv(5, nDpi, 96), ptLegend.y + ::MulDiv(21 * i + 5, nDpi, 96)};
                ::ClientToScreen(h, &pt);
                vecLegend.push_back(cap.At(pt.x - rcDlg.left, pt.y - rcDlg.top));
            }
            if (c.nSectorSize == 512)
                SaveWindowScreenshot(h, "surface-bad");
            ClickOn(::GetDlgItem(h, IDCANCEL));
            Gone(h, 5000);
        });
        EXPECT_EQ(strTitle, ShippedText(L"0369"));
        EXPECT_EQ(strOkBefore, ShippedText(L"0370"));
        const uint64_t nCellBytes = uim::SurfaceCellBytes(nSectors, c.nSectorSize, nCells);
        EXPECT_GT(nCellBytes, 0u);
        EXPECT_EQ(strCell, L"= " + std::wstring(FormatSize(static_cast<int64_t>(nCellBytes))));
        EXPECT_TRUE(bDone) << std::string(strLog.begin(), strLog.end());
        // One heading, then each sector once and in order, then the end.
        EXPECT_EQ(Count(strLog, ShippedText(L"0380")), 1u);
        size_t nAt = strLog.find(ShippedText(L"0380"));
        for (int64_t x : c.vecBad) {
            const std::wstring strLine = FormatCheckedKey(L"0381", "d", L"", x);
            EXPECT_EQ(Count(strLog, strLine + L"\r"), 1u) << x;
            const size_t nLine = strLog.find(strLine + L"\r");
            EXPECT_TRUE(nLine != std::wstring::npos && nLine > nAt) << x;
            nAt = nLine;
        }
        EXPECT_LT(nAt, strLog.find(ShippedText(L"0384")));
        EXPECT_EQ(strBad, std::to_wstring(c.vecBad.size()));
        EXPECT_EQ(dlg.BadCount(), static_cast<int64_t>(c.vecBad.size()));
        EXPECT_EQ(strPercent, L"100%");
        EXPECT_TRUE(bOkEnabled);
        EXPECT_TRUE(bQuickEnabled);
        EXPECT_NE(strSpeed, ShippedText(L"0383"));
        EXPECT_EQ(nRed, static_cast<int>(setRed.size()));
        EXPECT_EQ(nGreen, nCells - static_cast<int>(setRed.size()));
        EXPECT_TRUE(vecPixels.empty()) << testing::PrintToString(vecPixels);
        EXPECT_EQ(vecLegend, (std::vector<COLORREF>{CAdvProgress::kGrey, CAdvProgress::kGreen, CAdvProgress::kRed}));
        EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
    }
}

TEST_F(SurfaceGui, StopInsideAReadAndCloseDuringAScanNeverHoldTheWindow)
{
    auto disks = Disk("surface-stop.img", "unreadable=100+1");
    const int64_t nSectors = static_cast<int64_t>(kImageBytes / 512);
    // The worker is held inside the read of the block at the disk's middle.
    const int64_t nHeld = nSectors / 2;
    const int64_t nHeldBlockEnd = nHeld + uim::kSurfaceBlockBytes / 512;

    CChkBadSectorDlg dlg;
    dlg.SetTarget(0, 0, nSectors, 0);
    bool bHeld = false, bAnswered = false, bEscapeIgnored = false, bStillOpen = false, bStopped = false;
    bool bFinished = false, bClosed = false;
    long long nStopMs = -1;
    std::wstring strLog, strPercent, strElapsed, strFirstCancel;
    int64_t nMapCell = -1;
    int nLastGreen = -1;
    const INT_PTR nResult = Run(dlg, [&](HWND h) {
        PlatInjectFault(0, nHeld, 1, PlatFaultReadHeld);
        ClickOn(::GetDlgItem(h, IDOK));
        bHeld = WaitUntil([] { return PlatGetHeldReadCount() == 1; }, 20000);
        if (!bHeld)
            return;
        // Escape does nothing during a scan; Stop is taken at once, the
        // window keeps answering while the worker is still in its read.
        KeyPress(VK_ESCAPE);
        Pump(0);
        bEscapeIgnored = !Gone(h, 300);
        ClickOn(::GetDlgItem(h, IDCANCEL));
        bAnswered = Answers(h);
        bStillOpen = ::IsWindowVisible(h) != FALSE && dlg.IsScanning();
        const auto t0 = std::chrono::steady_clock::now();
        PlatClearFaults();
        bStopped = LogHas(h, ShippedText(L"0385"), 10000);
        nStopMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        WaitUntil([&] { return !dlg.IsScanning(); }, 5000);
        strLog = Item(h, IDC_SURFACE_LOG);
        strPercent = Item(h, IDC_SURFACE_PERCENT);
        strElapsed = Item(h, IDC_SURFACE_ELAPSED);
        CAdvProgress& map = dlg.Map();
        nMapCell = map.CellOf(nHeldBlockEnd);
        for (int i = 0; i < map.CellCount(); ++i)
            if (map.CellState(i) == 1)
                nLastGreen = i;
        SaveWindowScreenshot(h, "surface-stopped");

        // Started again and closed by the caption's close while held: the
        // window stays, answering, until the worker's read ends, then goes.
        PlatInjectFault(0, nHeld, 1, PlatFaultReadHeld);
        ClickOn(::GetDlgItem(h, IDOK));
        if (!WaitUntil([] { return PlatGetHeldReadCount() == 1; }, 20000))
            return;
        ::PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        bFinished = Answers(h) && !Gone(h, 300);
        PlatClearFaults();
        bClosed = Gone(h, 10000);
    });
    ASSERT_TRUE(bHeld);
    EXPECT_TRUE(bEscapeIgnored);
    EXPECT_TRUE(bAnswered);
    EXPECT_TRUE(bStillOpen);
    EXPECT_TRUE(bStopped) << std::string(strLog.begin(), strLog.end());
    EXPECT_LT(nStopMs, 5000);
    // The scan ended after the held block: the earlier bad sector is listed,
    // the map is green up to that block, nothing beyond.
    EXPECT_NE(strLog.find(FormatCheckedKey(L"0381", "d", L"", int64_t{100})), std::wstring::npos);
    EXPECT_EQ(strLog.find(ShippedText(L"0384")), std::wstring::npos);
    EXPECT_EQ(strPercent, std::to_wstring(uim::SurfacePercent(nHeldBlockEnd, nSectors)) + L"%");
    EXPECT_EQ(nLastGreen, nMapCell - 1);
    EXPECT_NE(strElapsed, ShippedText(L"0383"));
    EXPECT_TRUE(bFinished);
    EXPECT_TRUE(bClosed);
    EXPECT_EQ(nResult, IDCANCEL);
}

// From the main window: the command tests the selected partition's whole
// disk, titled as a disk test, by keyboard: Enter starts, Enter (the focus on
// Cancel now) stops, Enter closes. A held read keeps the scan running until
// the stop is asked for.
class SurfaceCommandGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
    void TearDown() override
    {
        PlatClearFaults();
        MainWindowTest::TearDown();
    }
};

TEST_F(SurfaceCommandGui, CommandOpensTheSelectedDiskAndRunsByKeyboard)
{
    Open("road-mbr.img", "surface-road.img");
    Select(2048);
    IDisk* pDisk = PartAt(2048)->GetDisk();
    ASSERT_NE(pDisk, nullptr);
    const int64_t nSectors = pDisk->GetTotalSector();
    std::wstring strTitle, strCell, strLog;
    bool bHeld = false, bStopped = false, bGone = false;
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdBadSectorTest, 0);
            return INT_PTR(0);
        },
        [&](HWND h) {
            strTitle = GetWindowTextOf(h);
            strCell = Item(h, IDC_SURFACE_CELL);
            PlatInjectFault(0, nSectors / 2, 1, PlatFaultReadHeld);
            KeyPress(VK_RETURN);
            bHeld = WaitUntil([] { return PlatGetHeldReadCount() == 1; }, 20000);
            KeyPress(VK_RETURN);
            Pump(0);
            PlatClearFaults();
            bStopped = LogHas(h, ShippedText(L"0385"), 10000);
            WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDOK)) != FALSE; }, 5000);
            strLog = Item(h, IDC_SURFACE_LOG);
            KeyPress(VK_RETURN);
            bGone = Gone(h, 5000);
            CloseSurely(h);
        },
        30000);
    EXPECT_EQ(strTitle, ShippedText(L"0379"));
    EXPECT_EQ(strCell.rfind(L"= ", 0), 0u);
    EXPECT_TRUE(bHeld);
    EXPECT_TRUE(bStopped) << std::string(strLog.begin(), strLog.end());
    EXPECT_TRUE(bGone);
}

// A quick check of a 2 GiB disk reads one block of 64 KiB in every 256 KiB
// (the plan's gap of 384 sectors after each block): an unreadable sector in
// a read block is found, one in a gap is not, and the speed and remaining
// time stay "---" as a quick check shows no estimate.
TEST_F(SurfaceGui, QuickCheckReadsTheSpreadSampleOnly)
{
    const uint64_t nBytes = 2ull << 30;
    const auto path = m_dir / "surface-quick.img";
    zxtest::MakeSparseFile(path, nBytes);
    zxtest::ImageDiskList disks(zxtest::DiskEntry(path, "unreadable=1+1,200+1,2570+1"));
    const int64_t nSectors = static_cast<int64_t>(nBytes / 512);
    const uim::SurfacePlan plan = uim::PlanSurfaceScan(nSectors, 512, true);
    ASSERT_TRUE(plan.bQuick);
    ASSERT_EQ(plan.nGap, 384);

    CChkBadSectorDlg dlg;
    dlg.SetTarget(0, 0, nSectors, 0);
    bool bDone = false;
    std::wstring strLog, strBad, strSpeed, strRemaining, strPercent;
    Run(dlg, [&](HWND h) {
        ClickOn(::GetDlgItem(h, IDC_SURFACE_QUICK));
        ClickOn(::GetDlgItem(h, IDOK));
        bDone = LogHas(h, ShippedText(L"0384"), 60000);
        WaitUntil([&] { return !dlg.IsScanning(); }, 5000);
        strLog = Item(h, IDC_SURFACE_LOG);
        strBad = Item(h, IDC_SURFACE_BAD);
        strSpeed = Item(h, IDC_SURFACE_SPEED);
        strRemaining = Item(h, IDC_SURFACE_REMAINING);
        strPercent = Item(h, IDC_SURFACE_PERCENT);
        ClickOn(::GetDlgItem(h, IDCANCEL));
        Gone(h, 5000);
    });
    EXPECT_TRUE(bDone) << std::string(strLog.begin(), strLog.end());
    for (int64_t x : {int64_t{1}, int64_t{2570}})
        EXPECT_NE(strLog.find(FormatCheckedKey(L"0381", "d", L"", x) + L"\r"), std::wstring::npos) << x;
    EXPECT_EQ(strLog.find(FormatCheckedKey(L"0381", "d", L"", int64_t{200}) + L"\r"), std::wstring::npos);
    EXPECT_EQ(strBad, L"2");
    EXPECT_EQ(strSpeed, L"---");
    EXPECT_EQ(strRemaining, L"---");
    EXPECT_EQ(strPercent, L"100%");
}

// The check dialog's surface option, ticked by mouse on the FAT16 partition:
// the surface test reads that partition alone (its cell size from the
// partition's sectors) and names an unreadable sector inside it by its
// number on the disk, painted red in the cell counted from the partition's start.
TEST_F(SurfaceCommandGui, CheckDialogsSurfaceOptionTestsThePartition)
{
    constexpr int64_t kFat16 = 2048;
    constexpr int64_t kBad = 60000;
    Open("road-mbr.img", "surface-part.img", 0, "unreadable=60000+1");
    IPart* pPart = PartAt(kFat16);
    ASSERT_NE(pPart, nullptr);
    const int64_t nSectors = pPart->GetEntryTotalSector();
    ASSERT_GT(nSectors, kBad - kFat16);
    Select(kFat16);
    std::wstring strTitle, strCell, strLog, strBad;
    std::wstring strWantCell;
    bool bDone = false, bRed = false, bGone = false;
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdCheckPartition, 0);
            return INT_PTR(0);
        },
        [&](HWND hCheck) {
            ClickOn(::GetDlgItem(hCheck, IDC_CHECK_ONLY));
            ClickOn(::GetDlgItem(hCheck, IDC_CHECK_SURFACE));
            ClickOn(::GetDlgItem(hCheck, IDOK));
            HWND h = AwaitDialog(nullptr, 10000, hCheck);
            if (!h)
                return;
            strTitle = GetWindowTextOf(h);
            strCell = Item(h, IDC_SURFACE_CELL);
            RECT rcMap;
            ::GetClientRect(::GetDlgItem(h, IDC_SURFACE_MAP), &rcMap);
            const int nCells = uim::SurfaceMapCells(rcMap.right, rcMap.bottom);
            strWantCell = L"= " + std::wstring(FormatSize(static_cast<int64_t>(uim::SurfaceCellBytes(nSectors, 512, nCells))));
            ClickOn(::GetDlgItem(h, IDOK));
            bDone = LogHas(h, ShippedText(L"0384"), 30000);
            WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDOK)) != FALSE; }, 5000);
            strLog = Item(h, IDC_SURFACE_LOG);
            strBad = Item(h, IDC_SURFACE_BAD);
            // The red cell: the one holding the sector, counted from the partition's start.
            const double q = static_cast<double>(nSectors) / nCells;
            const int nCell = static_cast<int>(static_cast<double>(kBad - kFat16) / q);
            const int nColumns = (rcMap.right - 1) / 7;
            PaintNow(h);
            const Capture cap = CaptureWindow(h);
            RECT rcDlg, rcWin;
            ::GetWindowRect(h, &rcDlg);
            ::GetWindowRect(::GetDlgItem(h, IDC_SURFACE_MAP), &rcWin);
            bRed = cap.At(rcWin.left - rcDlg.left + 7 * (nCell % nColumns) + 4,
                          rcWin.top - rcDlg.top + 5 * (nCell / nColumns) + 3) == CAdvProgress::kRed;
            KeyPress(VK_RETURN);
            bGone = Gone(h, 5000);
            CloseSurely(h);
        },
        30000);
    EXPECT_EQ(strTitle, ShippedText(L"0369"));
    EXPECT_EQ(strCell, strWantCell);
    EXPECT_TRUE(bDone) << std::string(strLog.begin(), strLog.end());
    EXPECT_NE(strLog.find(FormatCheckedKey(L"0381", "d", L"", kBad) + L"\r"), std::wstring::npos);
    EXPECT_EQ(strBad, L"1");
    EXPECT_TRUE(bRed);
    EXPECT_TRUE(bGone);
}
