/*
 * Measures the read and write speed of up to four configurable set-ups on one partition and shows
 * eight result cells. The UI thread copies the lists' choices into members and starts one worker
 * thread, which writes the test file, runs the measurements in order, deletes the file and posts
 * its end. Results, file names and a refusal key are shared under m_lock, while the session and
 * the stop event carry a stop to the worker. The end message makes the UI thread wait for the
 * thread, close its handle, show a refusal if there is one and hand over to the simple dialog's
 * after-test check. The simple dialog also supplies the partition list and closes both windows, so
 * the worker has to be gone before either the window or the object goes.
 */
#include "ui/speed/speedpro.h"

#include <cstdio>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "services/weblink.h"
#include "ui/apply/uimarshal.h"
#include "ui/speed/speeddlg.h"
#include "ui/speed/speedwork.h"
#include "uimodel/speedtest.h"

// The index in this table is the row number used for the plans, the default selections and the
// result cells. Id 1192 is also the simple dialog's export button; the two do not clash because
// ids are looked up within one dialog window.
const SpeedProRowIds kSpeedProRows[4] = {
    {1497, 1498, 1499, 1500, 1501, 1523},
    {1502, 1503, 1504, 1505, 1506, 1192},
    {1507, 1508, 1509, 1510, 1511, 1193},
    {1512, 1513, 1514, 1515, 1516, 1194},
};

namespace {

constexpr UINT_PTR kProBusyTimer = 999;
// The client area; the window takes the skin's frame around it.
constexpr int kProClientW = 786;
// This and the other layout numbers are unscaled; they go through Scaled where they are used, so
// change them here in 96-dpi pixels.
constexpr int kProClientH = 459;
constexpr COLORREF kProLine = RGB(0xE6, 0xEB, 0xF2);
constexpr COLORREF kProHeader = RGB(0x66, 0x66, 0x66);
constexpr COLORREF kProRunBar = RGB(0x00, 0xC6, 0x47);
// Left edge and width of a row's four lists. The first runs from 21 to 136 and the second starts
// at 151, which leaves a gap of 15.
constexpr int kProColumns[4][2] = {{21, 115}, {151, 71}, {237, 72}, {324, 72}};
// Left edges of the read and the write figures. The write cell ends at 597 + 131 = 728, clear of
// the row's button at 786 - 45 = 741.
constexpr int kProCellX[2] = {436, 597};
constexpr int kProCellW = 131;

// Defaults of the rows by their lists' indexes: type, block, queue, threads.
constexpr int kProDefaults[4][4] = {{0, 8, 3, 0}, {0, 8, 0, 0}, {1, 0, 5, 0}, {1, 0, 0, 0}};

std::wstring ProText(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

// Pads a numeric text key back to the four digits the language table is asked for: 144 becomes
// "0144". The worker posts keys as plain numbers, so they need this on arrival.
std::wstring ProKeyOf(int nKey)
{
    wchar_t sz[8];
    std::swprintf(sz, 8, L"%04d", nKey);
    return sz;
}

const wchar_t* const kProBlockTexts[12] = {L"4 KB",   L"8 KB",   L"16 KB",  L"32 KB", L"64 KB", L"128 KB",
                                           L"256 KB", L"512 KB", L"1 MB",   L"2 MB",  L"4 MB",  L"8 MB"};
const wchar_t* const kProSizeTexts[13] = {L"16 MB", L"32 MB", L"64 MB", L"128 MB", L"256 MB", L"512 MB", L"1 GB",
                                          L"2 GB",  L"4 GB",  L"8 GB",  L"16 GB",  L"32 GB",  L"64 GB"};

// Entry i reads 2 to the power i, so 10 entries end at 512 and 7 end at 64. A shorter list is a
// prefix of a longer one, and an index keeps its meaning when the list is cut.
std::vector<std::wstring> ProDoublings(int n)
{
    std::vector<std::wstring> v;
    for (int i = 0; i < n; ++i)
        v.push_back(std::to_wstring(1 << i));
    return v;
}

// As with the doublings, a cut list keeps the front entries, so index 8 stays "1 MB" in any list
// long enough to hold it. The upper bound keeps the copy inside the table.
std::vector<std::wstring> ProBlocks(int n)
{
    return std::vector<std::wstring>(kProBlockTexts, kProBlockTexts + std::min(n, 12));
}

// The status text of a measurement's kind: random read, sequential read,
// random write, sequential write; then the same for "run v of N".
int ProStatusKey(const uim::SpeedRowPlan& row, bool bWrite, bool bRun)
{
    // Write adds 2 and sequential adds 1: a sequential write is kind 3, hence key 5123 for the
    // announcement and 5127 for its numbered runs.
    const int nKind = (bWrite ? 2 : 0) + (row.bRandom ? 0 : 1);
    return (bRun ? 5124 : 5120) + nKind;
}

} // namespace

IMPLEMENT_DYNAMIC(DiskSpeedTestProDlg, CDialog)

BEGIN_MESSAGE_MAP(DiskSpeedTestProDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_WM_DRAWITEM()
    ON_MESSAGE(WM_SPEEDPRO_STATUS, OnWorkerStatus)
    ON_MESSAGE(WM_SPEEDPRO_RESULTS, OnWorkerResults)
    ON_MESSAGE(WM_SPEEDPRO_DONE, OnWorkerDone)
END_MESSAGE_MAP()

DiskSpeedTestProDlg::DiskSpeedTestProDlg() : CDialog(IDD_DISK_SPEED_TEST_PRO, nullptr)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    // Manual reset, so one stop stays visible to every later wait of the worker until the next
    // start resets it. An auto-reset event would be used up by the first wait.
    m_hStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

DiskSpeedTestProDlg::~DiskSpeedTestProDlg()
{
    // The worker holds a pointer to this object and waits on the event, so it must have ended
    // before the handle is closed and the members go.
    StopAndWait();
    if (m_hStop)
        ::CloseHandle(m_hStop);
}

// The cells lie in pairs, read before write: row 2's write speed is index 2 * 2 + 1 = 5. The
// caller must pass a row from 0 to 3. The copy is made under the lock because the worker replaces
// cells while a test runs.
uim::SpeedCell DiskSpeedTestProDlg::Cell(int nRow, bool bWrite) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cells[nRow * 2 + (bWrite ? 1 : 0)];
}

// The name stays after the test has ended and its folder was removed; the next start clears it.
std::wstring DiskSpeedTestProDlg::TestFolder() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_strTestFolder;
}

// The measurements in the order they began. An entry is added before its first run, so one that
// was stopped half-way is listed too.
std::vector<std::pair<int, bool>> DiskSpeedTestProDlg::Measured() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_vecMeasured;
}

// Gives -1 (CB_ERR) when nothing is selected. Callers either check for that or raise it to 0
// before using it as an index.
int DiskSpeedTestProDlg::Sel(int nId) const
{
    return static_cast<int>(::SendDlgItemMessageW(m_hWnd, nId, CB_GETCURSEL, 0, 0));
}

// Emptying a list also drops its selection, so it is set again at the end, cut to the last entry:
// index 8 in a list of 5 becomes 4, and an empty list gets -1, which means no selection.
// CB_SETCURSEL sends no CBN_SELCHANGE, so a refill does not run the change handlers.
void DiskSpeedTestProDlg::FillCombo(int nId, const std::vector<std::wstring>& texts, int nSel)
{
    HWND h = ::GetDlgItem(m_hWnd, nId);
    ::SendMessageW(h, CB_RESETCONTENT, 0, 0);
    for (const std::wstring& s : texts)
        ::SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(std::min<int>(nSel, static_cast<int>(texts.size()) - 1)), 0);
}

BOOL DiskSpeedTestProDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    // The resolution comes first because the fonts and the whole layout are scaled by it.
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    m_fontLabel.CreateFont(-Scaled(13), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                           L"Tahoma");
    // A cell height (not a glyph height) that fits the 32-pixel result
    // rectangles, so the run bar below never cuts the figures.
    m_fontNumber.CreateFont(Scaled(31), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                            L"Tahoma");
    const std::wstring strTitle = ProText(L"5144");
    // The skin goes on before the layout, which works out the frame's size from the window and
    // client rectangles and has to see the final frame.
    SetupDialogSkin(m_hWnd, strTitle.c_str(), true);
    SetWindowText(strTitle.c_str());
    LayoutControls();

    // The six bare numbers are the column headings. The same ids stand in LayoutControls, which
    // places them, and in OnCtlColor, which greys them, so a change of one has to be made in all
    // three.
    const struct {
        int nId;
        const wchar_t* pszKey;
    } labels[] = {{IDC_SPEEDPRO_TARGET_LABEL, L"5135"}, {IDC_SPEEDPRO_MODE_LABEL, L"5105"},
                  {IDC_SPEEDPRO_SIZE_LABEL, L"5108"},   {IDC_SPEEDPRO_RUNS_LABEL, L"5109"},
                  {IDC_SPEEDPRO_DURATION_LABEL, L"5110"}, {1527, L"5111"}, {1493, L"5114"}, {1430, L"5115"},
                  {1494, L"5116"}, {1495, L"5117"}, {1496, L"5118"}};
    for (const auto& l : labels)
        ::SetDlgItemTextW(m_hWnd, l.nId, ProText(l.pszKey).c_str());
    // Subclassing gives the button objects their window handles, which the texts and the skins
    // below depend on.
    m_btnAll.SubclassDlgItem(IDC_SPEEDPRO_ALL, this);
    m_btnExport.SubclassDlgItem(IDC_SPEEDPRO_EXPORT, this);
    m_btnSimple.SubclassDlgItem(IDC_SPEEDPRO_SIMPLE, this);
    m_btnAll.SetWindowText(ProText(L"5129").c_str());
    m_btnExport.SetWindowText(ProText(L"5138").c_str());
    m_btnSimple.SetWindowText(ProText(L"5136").c_str());
    m_skinAll.SetPrimaryLook();
    m_skinAll.SetFontDpi(m_nDpi);
    m_skinAll.Attach(m_btnAll.m_hWnd, m_hWnd);
    m_skinExport.SetSecondaryLook();
    m_skinExport.SetFontDpi(m_nDpi);
    m_skinExport.Attach(m_btnExport.m_hWnd, m_hWnd);
    m_skinSimple.SetSecondaryLook();
    m_skinSimple.SetFontDpi(m_nDpi);
    m_skinSimple.Attach(m_btnSimple.m_hWnd, m_hWnd);
    FillOptionLists();
    // Brings the controls into the idle state: the stop buttons share their place with the start
    // buttons and must be hidden before the dialog is first seen.
    SetRunningLook(false);
    return TRUE;
}

void DiskSpeedTestProDlg::LayoutControls()
{
    RECT rcWnd, rcClient;
    GetWindowRect(&rcWnd);
    GetClientRect(&rcClient);
    // A client rectangle starts at 0, so its right edge is its width. A window 800 wide with a
    // client width of 784 has 16 pixels of frame, and these are added unscaled to the scaled
    // client size.
    const int nFrameX = (rcWnd.right - rcWnd.left) - rcClient.right;
    const int nFrameY = (rcWnd.bottom - rcWnd.top) - rcClient.bottom;
    SetWindowPos(nullptr, 0, 0, Scaled(kProClientW) + nFrameX, Scaled(kProClientH) + nFrameY,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    // The bottom buttons are placed from the right and lower edges. The export button covers 549
    // to 652 and the next one 662 to 765, which leaves the same margin of 21 as on the left.
    const int W = kProClientW, H = kProClientH;
    struct Place {
        int nId, x, y, cx, cy;
    };
    // Drop lists get the height of their opened list.
    std::vector<Place> places = {
        {IDC_SPEEDPRO_TARGET_LABEL, 21, 19, 260, 16}, {IDC_SPEEDPRO_TARGET, 21, 42, 260, 240},
        {IDC_SPEEDPRO_MODE_LABEL, 296, 21, 140, 16},  {IDC_SPEEDPRO_MODE, 296, 42, 140, 120},
        {IDC_SPEEDPRO_SIZE_LABEL, 451, 21, 100, 16},  {IDC_SPEEDPRO_SIZE, 451, 42, 100, 240},
        {IDC_SPEEDPRO_RUNS_LABEL, 566, 21, 100, 16},  {IDC_SPEEDPRO_RUNS, 566, 42, 100, 240},
        {IDC_SPEEDPRO_DURATION_LABEL, 681, 21, 100, 16}, {IDC_SPEEDPRO_DURATION, 681, 42, 100, 200},
        {IDC_SPEEDPRO_BUSY, 21, 80, 14, 14},          {IDC_SPEEDPRO_STATUS, 40, 80, W - 61, 14},
        {1527, 21, 128, 115, 14}, {1493, 151, 128, 71, 14}, {1430, 237, 128, 87, 14}, {1494, 324, 128, 72, 14},
        {1495, kProCellX[0], 128, kProCellW, 14}, {1496, kProCellX[1], 128, kProCellW, 14},
        {IDC_SPEEDPRO_SIMPLE, 21, H - 42, 120, 26},    {IDC_SPEEDPRO_EXPORT, W - 237, H - 42, 103, 26},
        {IDC_SPEEDPRO_ALL, W - 124, H - 42, 103, 26},
    };
    // Rows are 62 apart, so their lists start at 153, 215, 277 and 339. DrawResults uses the same
    // step for the figures, and the two have to change together.
    for (int r = 0; r < 4; ++r) {
        const SpeedProRowIds& ids = kSpeedProRows[r];
        const int nLists[4] = {ids.nType, ids.nBlock, ids.nQueue, ids.nThreads};
        for (int c = 0; c < 4; ++c)
            places.push_back({nLists[c], kProColumns[c][0], 153 + 62 * r, kProColumns[c][1], 240});
        // Start and stop get the same rectangle; SetRunningLook shows one of them at a time.
        places.push_back({ids.nStart, W - 45, 152 + 62 * r, 24, 24});
        places.push_back({ids.nStop, W - 45, 152 + 62 * r, 24, 24});
    }
    for (const Place& p : places)
        ::SetWindowPos(::GetDlgItem(m_hWnd, p.nId), nullptr, Scaled(p.x), Scaled(p.y), Scaled(p.cx), Scaled(p.cy),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    // A control borrows the font it is given, so m_fontLabel must live as long as the controls do.
    for (const Place& p : places)
        ::SendDlgItemMessageW(m_hWnd, p.nId, WM_SETFONT, reinterpret_cast<WPARAM>(m_fontLabel.m_hObject), FALSE);
}

void DiskSpeedTestProDlg::FillTargets()
{
    // A list index is used directly as an index into m_vecDrives, so the copy and the list are
    // renewed together here. Without a simple dialog the entries already held are listed again.
    if (m_pSimple)
        m_vecDrives = m_pSimple->DriveEntries();
    HWND hList = ::GetDlgItem(m_hWnd, IDC_SPEEDPRO_TARGET);
    ::SendMessageW(hList, CB_RESETCONTENT, 0, 0);
    for (const uim::SpeedDriveEntry& e : m_vecDrives) {
        // The sizes after the name: the fixed-width field of blanks would
        // run far past the list in a proportional font.
        std::wstring str = uim::SpeedDriveText(e, false);
        // The search for the sizes starts behind the name, so blanks inside the name do not count.
        // If nothing but blanks follows, the text is left as it came.
        const size_t nSizes = str.find_first_not_of(L' ', e.strName.size());
        if (nSizes != std::wstring::npos)
            str = e.strName + L"    " + str.substr(nSizes);
        ::SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(str.c_str()));
    }
    ::SendMessageW(hList, CB_SETCURSEL, 0, 0);
    // Kept equal to the selection just set, because a refused choice falls back to this index.
    m_nRememberedTarget = 0;
}

void DiskSpeedTestProDlg::FillOptionLists()
{
    FillTargets();
    // The order matters: index 1 is read as the best-run mode and anything else as the average.
    FillCombo(IDC_SPEEDPRO_MODE, {ProText(L"5107"), ProText(L"5106")}, 0);
    // The default, index 3, is 128 MB. The size is later parsed from the shown text and not taken
    // from the index, so these texts are input as well as labels.
    FillCombo(IDC_SPEEDPRO_SIZE, std::vector<std::wstring>(kProSizeTexts, kProSizeTexts + 13), 3);
    std::vector<std::wstring> runs;
    for (int i = 1; i <= 10; ++i)
        runs.push_back(std::to_wstring(i));
    // The numbers start at 1, so index 4 preselects 5 runs.
    FillCombo(IDC_SPEEDPRO_RUNS, runs, 4);
    // Seven entries: 5 seconds, then 10 to 60 in steps of 10.
    std::vector<std::wstring> durations = {L"5s"};
    for (int s = 10; s <= 60; s += 10)
        durations.push_back(std::to_wstring(s) + L"s");
    FillCombo(IDC_SPEEDPRO_DURATION, durations, 0);
    // The first row's defaults 0, 8, 3, 0 select sequential, 1 MB, queue 8 and 1 thread; the third
    // row's 1, 0, 5, 0 select random, 4 KB, queue 32 and 1 thread. In the type list index 1 is
    // random, which RowPlan and the row handlers rely on.
    for (int r = 0; r < 4; ++r) {
        const SpeedProRowIds& ids = kSpeedProRows[r];
        FillCombo(ids.nType, {ProText(L"5113"), ProText(L"5112")}, kProDefaults[r][0]);
        FillCombo(ids.nBlock, ProBlocks(12), kProDefaults[r][1]);
        FillCombo(ids.nQueue, ProDoublings(10), kProDefaults[r][2]);
        FillCombo(ids.nThreads, ProDoublings(7), kProDefaults[r][3]);
    }
}

void DiskSpeedTestProDlg::ShowMode(const RECT& rcSimple, int nTarget)
{
    // Refilling selects the first entry, so the wanted target is set afterwards. An index outside
    // the list leaves the first entry selected.
    FillTargets();
    if (nTarget >= 0 && nTarget < static_cast<int>(m_vecDrives.size())) {
        ::SendDlgItemMessageW(m_hWnd, IDC_SPEEDPRO_TARGET, CB_SETCURSEL, static_cast<WPARAM>(nTarget), 0);
        m_nRememberedTarget = nTarget;
    }
    // Centred where the simple window stood.
    RECT rc;
    GetWindowRect(&rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // Half the sum of two edges is their middle; taking off half the own size centres the window
    // there. A simple window from 100 to 400 and a height of 600 give y = -50, which is raised to
    // 0 so the caption does not leave the top of the screen.
    const int x = (rcSimple.left + rcSimple.right - w) / 2, y = (rcSimple.top + rcSimple.bottom - h) / 2;
    SetWindowPos(nullptr, x, std::max<int>(y, 0), 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::SetActiveWindow(m_hWnd);
}

void DiskSpeedTestProDlg::OnSimpleMode()
{
    if (!m_pSimple)
        return;
    RECT rc;
    GetWindowRect(&rc);
    // Position and target are read before hiding, then handed over so that the other window
    // appears in the same place with the same partition.
    const int nTarget = Sel(IDC_SPEEDPRO_TARGET);
    ShowWindow(SW_HIDE);
    m_pSimple->RestoreWindow(rc, nTarget);
}

// The row controls' ids live in a table, so commands are matched in code before the message map is
// asked. What HandleCommand does not know goes on to the base class, including the cancel command
// that Esc produces.
BOOL DiskSpeedTestProDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND && HandleCommand(wParam, lParam)) {
        if (pResult)
            *pResult = 0;
        return TRUE;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

bool DiskSpeedTestProDlg::HandleCommand(WPARAM wParam, LPARAM lParam)
{
    const int nId = LOWORD(wParam);
    const int nCode = HIWORD(wParam);
    // BN_CLICKED is 0, and a menu command has no control handle in lParam, so this branch takes
    // both button clicks and the export menu's choices.
    if (nCode == BN_CLICKED || lParam == 0) {
        switch (nId) {
        case IDC_SPEEDPRO_SIMPLE: OnSimpleMode(); return true;
        case IDC_SPEEDPRO_EXPORT: OnExportMenu(); return true;
        case IDC_SPEEDPRO_ALL:
            // One button both starts and stops, decided by the running flag. The row number -1
            // stands for all rows.
            if (m_bRunning)
                Stop();
            else
                StartTest(-1);
            return true;
        case kCmdSpeedCopyText: OnCopyText(); return true;
        case kCmdSpeedSaveText: OnSaveText(); return true;
        case kCmdSpeedSavePicture: OnSavePicture(); return true;
        default: break;
        }
        for (int r = 0; r < 4; ++r) {
            if (nId == kSpeedProRows[r].nStart) {
                // A start click that arrives while a test runs is swallowed, not passed on.
                if (!m_bRunning)
                    StartTest(r);
                return true;
            }
            if (nId == kSpeedProRows[r].nStop) {
                Stop();
                return true;
            }
        }
    }
    if (nId == IDC_SPEEDPRO_TARGET && nCode == CBN_DROPDOWN) {
        // Taken when the list opens, before the user can change it, so that a refused choice can
        // be undone.
        m_nRememberedTarget = Sel(IDC_SPEEDPRO_TARGET);
        return true;
    }
    if (nId == IDC_SPEEDPRO_TARGET && nCode == CBN_SELCHANGE) {
        OnTargetChanged();
        return true;
    }
    for (int r = 0; r < 4; ++r) {
        const SpeedProRowIds& ids = kSpeedProRows[r];
        if (nId == ids.nType && nCode == CBN_SELCHANGE) {
            OnTypeChanged(r);
            return true;
        }
        // The three lists limit each other, so each is refilled when it opens, from what the
        // others show at that moment.
        if (nCode == CBN_DROPDOWN && (nId == ids.nBlock || nId == ids.nQueue || nId == ids.nThreads)) {
            OnRowDropDown(r, nId);
            return true;
        }
    }
    return false;
}

void DiskSpeedTestProDlg::OnTargetChanged()
{
    const int nSel = Sel(IDC_SPEEDPRO_TARGET);
    // A testable entry is accepted and remembered. With entry 1 remembered, choosing an untestable
    // entry 3 shows the reason and then selects 1 again.
    if (nSel < 0 || nSel >= static_cast<int>(m_vecDrives.size()) || m_vecDrives[nSel].bTestable) {
        m_nRememberedTarget = nSel;
        return;
    }
    const std::wstring strMsg =
        FormatCheckedKey(L"5141", "s", L"The speed test cannot test a partition of this file system:%s",
                         uim::SpeedRefusalName(m_vecDrives[nSel]).c_str());
    ::MessageBoxW(m_hWnd, strMsg.c_str(), ProText(L"0144").c_str(), MB_OK);
    ::SendDlgItemMessageW(m_hWnd, IDC_SPEEDPRO_TARGET, CB_SETCURSEL, static_cast<WPARAM>(m_nRememberedTarget), 0);
}

void DiskSpeedTestProDlg::OnRowDropDown(int nRow, int nList)
{
    const SpeedProRowIds& ids = kSpeedProRows[nRow];
    // The counts of choices are worked out from the row's current indexes. If the count is smaller
    // than the selected index allows, FillCombo moves the selection to the last entry left.
    uim::SpeedRowIndexes idx;
    idx.bRandom = Sel(ids.nType) == 1;
    idx.nBlock = Sel(ids.nBlock);
    idx.nQueue = Sel(ids.nQueue);
    idx.nThreads = Sel(ids.nThreads);
    // Refilled with what the other two lists leave; the selection stays.
    if (nList == ids.nBlock)
        FillCombo(nList, ProBlocks(uim::SpeedBlockChoices(idx)), idx.nBlock);
    else if (nList == ids.nQueue)
        FillCombo(nList, ProDoublings(uim::SpeedQueueChoices(idx)), idx.nQueue);
    else
        FillCombo(nList, ProDoublings(uim::SpeedThreadChoices(idx)), idx.nThreads);
}

void DiskSpeedTestProDlg::OnTypeChanged(int nRow)
{
    const SpeedProRowIds& ids = kSpeedProRows[nRow];
    const int nBlock = Sel(ids.nBlock);
    // The model says which block index goes with the new type; the list is touched just when that
    // differs from the present one.
    const int nAfter = uim::SpeedBlockAfterType(nBlock, Sel(ids.nType) == 1);
    if (nAfter != nBlock)
        ::SendDlgItemMessageW(m_hWnd, ids.nBlock, CB_SETCURSEL, static_cast<WPARAM>(nAfter), 0);
}

// Reads the controls, so it belongs to the UI thread; the worker uses the copies in m_plan. A list
// without a selection counts as its first entry, and the type then counts as sequential.
uim::SpeedRowPlan DiskSpeedTestProDlg::RowPlan(int nRow) const
{
    const SpeedProRowIds& ids = kSpeedProRows[nRow];
    uim::SpeedRowPlan p;
    p.bRandom = Sel(ids.nType) == 1;
    p.nBlockKiB = uim::SpeedBlockKiB(std::max(Sel(ids.nBlock), 0));
    p.nQueue = uim::SpeedQueueDepth(std::max(Sel(ids.nQueue), 0));
    p.nThreads = uim::SpeedThreads(std::max(Sel(ids.nThreads), 0));
    return p;
}

// Combines the lists' present settings with the last measured speeds. It is not a pure read: it
// also zeroes the run counts, so each export clears the bars under the figures while the speeds
// stay.
std::wstring DiskSpeedTestProDlg::BuildReport()
{
    uim::ProSpeedReport r;
    r.strTitle = ProText(L"5119");
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    r.time = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    r.eMode = Sel(IDC_SPEEDPRO_MODE) == 1 ? uim::SpeedMode_Best : uim::SpeedMode_Average;
    wchar_t szSize[32] = {};
    ::GetDlgItemTextW(m_hWnd, IDC_SPEEDPRO_SIZE, szSize, 32);
    r.nSizeMiB = uim::SpeedSizeMiB(szSize);
    r.nRuns = uim::SpeedRuns(std::max(Sel(IDC_SPEEDPRO_RUNS), 0));
    r.nSeconds = uim::SpeedDurationSeconds(std::max(Sel(IDC_SPEEDPRO_DURATION), 0));
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (int i = 0; i < 4; ++i) {
            r.rows[i] = RowPlan(i);
            r.dRead[i] = m_cells[i * 2].dSpeed;
            r.dWrite[i] = m_cells[i * 2 + 1].dSpeed;
            // The set-ups are the lists' as they stand now: the bars of the
            // last test's runs no longer belong to them.
            m_cells[i * 2].nRuns = m_cells[i * 2].nDone = 0;
            m_cells[i * 2 + 1].nRuns = m_cells[i * 2 + 1].nDone = 0;
        }
    }
    // Repaints so that the bars cleared above leave the screen.
    InvalidateRect(nullptr, FALSE);
    return uim::BuildProSpeedReport(r, [](const wchar_t* pszKey) { return ProText(pszKey); });
}

void DiskSpeedTestProDlg::SetRunningLook(bool bRunning)
{
    m_btnAll.SetWindowText(ProText(bRunning ? L"5104" : L"5129").c_str());
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SPEEDPRO_BUSY), bRunning ? SW_SHOW : SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SPEEDPRO_STATUS), bRunning ? SW_SHOW : SW_HIDE);
    // The button that starts all rows is missing from this group on purpose: during a test it is
    // the stop button and must stay enabled.
    std::vector<int> options = {IDC_SPEEDPRO_TARGET, IDC_SPEEDPRO_MODE, IDC_SPEEDPRO_SIZE, IDC_SPEEDPRO_RUNS,
                                IDC_SPEEDPRO_DURATION, IDC_SPEEDPRO_SIMPLE, IDC_SPEEDPRO_EXPORT};
    for (const SpeedProRowIds& ids : kSpeedProRows) {
        options.insert(options.end(), {ids.nType, ids.nBlock, ids.nQueue, ids.nThreads});
        ::ShowWindow(::GetDlgItem(m_hWnd, ids.nStart), bRunning ? SW_HIDE : SW_SHOW);
        ::ShowWindow(::GetDlgItem(m_hWnd, ids.nStop), bRunning ? SW_SHOW : SW_HIDE);
    }
    for (int nId : options)
        ::EnableWindow(::GetDlgItem(m_hWnd, nId), !bRunning);
    // At 70 ms a step, the eight positions of the busy dot take 560 ms for one round.
    if (bRunning)
        SetTimer(kProBusyTimer, 70);
    else
        KillTimer(kProBusyTimer);
}

void DiskSpeedTestProDlg::StartTest(int nRow)
{
    const int nSel = Sel(IDC_SPEEDPRO_TARGET);
    // A handle that is still set means the last worker has not been collected yet, so no second
    // one can start beside it. The target is checked again here because the first entry may be
    // selected without ever passing OnTargetChanged.
    if (m_hWorker || nSel < 0 || nSel >= static_cast<int>(m_vecDrives.size()) || !m_vecDrives[nSel].bTestable)
        return;
    const uim::SpeedDriveEntry& e = m_vecDrives[nSel];
    if (e.bUsb && ::MessageBoxW(m_hWnd, ProText(L"5145").c_str(), ProText(L"4028").c_str(), MB_OKCANCEL) != IDOK)
        return;
    // The worker uses this copy, since m_vecDrives can be replaced by a later refill.
    m_target = e;
    m_nTestRow = nRow;
    wchar_t szSize[32] = {};
    ::GetDlgItemTextW(m_hWnd, IDC_SPEEDPRO_SIZE, szSize, 32);
    // From here the settings are copied out of the controls, because the worker must not touch
    // them.
    m_nSizeMiB = uim::SpeedSizeMiB(szSize);
    m_eMode = Sel(IDC_SPEEDPRO_MODE) == 1 ? uim::SpeedMode_Best : uim::SpeedMode_Average;
    m_nRuns = uim::SpeedRuns(std::max(Sel(IDC_SPEEDPRO_RUNS), 0));
    m_nSeconds = uim::SpeedDurationSeconds(std::max(Sel(IDC_SPEEDPRO_DURATION), 0));
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (int i = 0; i < 4; ++i)
            m_plan[i] = RowPlan(i);
        // Old speeds and names go before the new run: a leftover name would make the clean-up act
        // on the previous test's file if this one never gets as far as naming its own.
        for (uim::SpeedCell& c : m_cells)
            c = uim::SpeedCell{};
        m_strTestFile.clear();
        m_strTestFolder.clear();
        m_vecMeasured.clear();
        m_nRefusal = 0;
    }
    ::ResetEvent(m_hStop);
    // The session is started and the stop event reset before the thread exists. Otherwise the
    // worker could find the last test's stop and end at its first check.
    m_session.Start();
    m_bRunning = true;
    SetRunningLook(true);
    InvalidateRect(nullptr, FALSE);
    m_hWorker = ::CreateThread(nullptr, 0, DiskSpeedTestProWorker, this, 0, nullptr);
    // Without a thread no end message will come, so the session, the flag and the controls are set
    // back here. The handle is null, and the user can start again.
    if (!m_hWorker) {
        GetObjectLog()->Write("%s: the speed test's worker could not be started.", ZX_LOC);
        m_session.Finish();
        m_bRunning = false;
        SetRunningLook(false);
    }
}

void DiskSpeedTestProDlg::Stop()
{
    // The worker ends the running tool and cleans up; it posts its end.
    if (m_hWorker && m_session.Running()) {
        // Marked before the event is set, so a worker woken by the event already finds the session
        // stopped. The call does not wait; the handle is collected when the end message arrives.
        m_session.Stop();
        ::SetEvent(m_hStop);
    }
}

void DiskSpeedTestProDlg::StopAndWait()
{
    if (!m_hWorker)
        return;
    m_session.Stop();
    if (m_hStop)
        ::SetEvent(m_hStop);
    // Messages are handled during the wait, so the windows keep responding while the worker ends
    // its tool and deletes the file.
    WaitThreadPumping(m_hWorker);
    ::CloseHandle(m_hWorker);
    // The null handle makes another call return at once, which matters because closing, OnDestroy
    // and the destructor each call this.
    m_hWorker = nullptr;
    m_bRunning = false;
}

void DiskSpeedTestProDlg::OnCancel()
{
    // The test goes on while the question is open; declining leaves it untouched.
    if (m_bRunning &&
        ::MessageBoxW(m_hWnd, ProText(L"5131").c_str(), ProText(L"0144").c_str(), MB_OKCANCEL) != IDOK)
        return;
    StopAndWait();
    // The base class's OnCancel is not called: the simple dialog owns this window and ends both.
    if (m_pSimple)
        m_pSimple->EndFromAdvanced();
}

void DiskSpeedTestProDlg::OnDestroy()
{
    // The worker posts to this window's handle, so it is waited for while the window still exists.
    StopAndWait();
    CDialog::OnDestroy();
}

BOOL DiskSpeedTestProDlg::PreTranslateMessage(MSG* pMsg)
{
    // Neither a key nor the wheel changes a list or presses a button, so a
    // stray key never starts or stops a test; Esc still closes.
    if ((pMsg->message == WM_KEYDOWN && pMsg->wParam != VK_ESCAPE) || pMsg->message == WM_MOUSEWHEEL)
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

void DiskSpeedTestProDlg::OnCaptionButtonClick(int nId)
{
    // The help button opens the page named by a language text; the other caption buttons keep the
    // skin's behaviour.
    if (nId != EUI::IDB_CAPTION_HELP) {
        EUI::CUIWndSkin::OnCaptionButtonClick(nId);
        return;
    }
    OpenUrlFromText(ProText(L"5100"));
}

// ---- the worker ----

void DiskSpeedTestProDlg::PostStatus(int nKey, int nRun, int nRuns)
{
    ::PostMessageW(m_hWnd, WM_SPEEDPRO_STATUS, static_cast<WPARAM>(nKey), MAKELPARAM(nRun, nRuns));
}

bool DiskSpeedTestProDlg::Pause(DWORD dwMs)
{
    // A pause of 1000 ms at 5 percent becomes 50 ms. The product is formed in 64 bits so that a
    // long pause cannot overflow before the division.
    dwMs = static_cast<DWORD>(uint64_t(dwMs) * static_cast<uint64_t>(DiskSpeedTestDlg::PausePercent()) / 100);
    // A timeout is the one result that means the full time passed. A set event or a failed wait
    // gives false, which makes the callers give up the test.
    return ::WaitForSingleObject(m_hStop, dwMs) == WAIT_TIMEOUT && m_session.Running();
}

DWORD WINAPI DiskSpeedTestProDlg::DiskSpeedTestProWorker(LPVOID pParam)
{
    auto* pDlg = static_cast<DiskSpeedTestProDlg*>(pParam);
    // RunTest returns from many places, on success, stop or refusal, and the clean-up below
    // follows each of them.
    pDlg->RunTest();
    std::wstring strFile, strFolder;
    {
        // The names are copied so that the lock is free during the deletion; painting needs the
        // same lock and would otherwise wait for the disk.
        std::lock_guard<std::mutex> lock(pDlg->m_lock);
        strFile = pDlg->m_strTestFile;
        strFolder = pDlg->m_strTestFolder;
    }
    RemoveSpeedTestFile(strFile, strFolder);
    // Read before Finish closes the session. It travels in the end message, where 1 means stopped
    // and suppresses the later questions.
    const bool bStopped = pDlg->m_session.Stopped();
    pDlg->m_session.Finish();
    ::PostMessageW(pDlg->m_hWnd, WM_SPEEDPRO_DONE, bStopped ? 1 : 0, 0);
    return 0;
}

void DiskSpeedTestProDlg::RunTest()
{
    PostStatus(5130);
    SpeedFileJob job;
    job.strRoot = m_target.strName;
    job.nSizeMiB = m_nSizeMiB;
    // Lets the file writer ask whether the test is still wanted, so a stop need not wait for a
    // large file to be completed.
    job.running = [this] { return m_session.Running(); };
    // The names go into members because the clean-up is done by the thread function, which needs
    // them after a failed write too.
    job.named = [this](const std::wstring& strFolder, const std::wstring& strFile, uint64_t) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_strTestFolder = strFolder;
        m_strTestFile = strFile;
    };
    int nRefusal = 0;
    if (!WriteSpeedTestFile(job, nRefusal)) {
        GetObjectLog()->Write("%s: init test data failed!", ZX_LOC);
        // The worker shows no message box itself; it leaves the text key for the dialog to show
        // once the thread has ended.
        std::lock_guard<std::mutex> lock(m_lock);
        m_nRefusal = nRefusal;
        return;
    }
    std::wstring strFile;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        strFile = m_strTestFile;
    }
    int nShortSeconds = 0;
    // A run length shortened for tests replaces the one chosen in the list.
    const int nSeconds = DiskSpeedTestDlg::ShortRunSeconds(nShortSeconds) ? nShortSeconds : m_nSeconds;
    // Pairs of row and write flag. A single row 2 gives (2, read) and then (2, write).
    std::vector<std::pair<int, bool>> order;
    if (m_nTestRow < 0)
        order = uim::SpeedAllRowsOrder();
    else
        order = {{m_nTestRow, false}, {m_nTestRow, true}};
    for (size_t i = 0; i < order.size(); ++i) {
        // Three pauses of one second lie between measurements, counted as 1/3 to 3/3 in the
        // status. The first measurement starts without them.
        if (i > 0) {
            for (int k = 1; k <= 3; ++k) {
                PostStatus(5128, k, 3);
                if (!Pause(1000))
                    return;
            }
        }
        const auto [nRow, bWrite] = order[i];
        uim::SpeedMeasure m;
        // Read without the lock: StartTest filled the plans before creating the thread and refuses
        // to run again while the thread's handle is set.
        m.row = m_plan[nRow];
        m.bWrite = bWrite;
        m.nRuns = m_nRuns;
        m.nSeconds = nSeconds;
        m.strTool = SpeedToolPath(L"DST.exe");
        m.nProcessId = ::GetCurrentProcessId();
        m.strTestFile = strFile;
        PostStatus(ProStatusKey(m.row, bWrite, false));
        if (!Pause(500))
            return;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Recorded before the tool starts, after the last pause that could still call the
            // measurement off.
            m_vecMeasured.emplace_back(nRow, bWrite);
        }
        const int nStatus = ProStatusKey(m.row, bWrite, true);
        int nRun = 1;
        PostStatus(nStatus, nRun, m.nRuns);
        uim::SpeedCell cell;
        // The stop event goes along so that a stop can end a tool that is already running, not
        // just the pauses around it.
        const auto tool = [&](const std::wstring& strCommand) { return RunSpeedTool(strCommand, m_hStop, nSeconds); };
        const bool bDone = uim::RunSpeedMeasure(
            m, [this] { return m_eMode; }, tool, m_session, cell,
            [&] {
                {
                    // The measurement works on a local cell; just the copy into the shared array
                    // needs the lock, which the painting thread also takes.
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_cells[nRow * 2 + (bWrite ? 1 : 0)] = cell;
                }
                ::PostMessageW(m_hWnd, WM_SPEEDPRO_RESULTS, 0, 0);
                // With 5 runs the first status, 1/5, was posted before the call. The reports after
                // runs 1 to 4 post 2/5 to 5/5, and the one after the fifth posts none.
                if (++nRun <= m.nRuns)
                    PostStatus(nStatus, nRun, m.nRuns);
            });
        // A measurement that did not complete ends the whole test; the remaining pairs are not
        // tried.
        if (!bDone)
            return;
    }
}

// ---- what the worker posts ----

LRESULT DiskSpeedTestProDlg::OnWorkerStatus(WPARAM wParam, LPARAM lParam)
{
    const std::wstring strKey = ProKeyOf(static_cast<int>(wParam));
    std::wstring str;
    // Runs count from 1, so 0 in the low word marks a plain text. Run 2 of 5 arrives as 2 in the
    // low word and 5 in the high word.
    if (LOWORD(lParam))
        str = FormatCheckedKey(strKey.c_str(), "dd", L"%d/%d", static_cast<int>(LOWORD(lParam)),
                               static_cast<int>(HIWORD(lParam)));
    else
        str = ProText(strKey.c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_SPEEDPRO_STATUS, str.c_str());
    return 0;
}

LRESULT DiskSpeedTestProDlg::OnWorkerResults(WPARAM, LPARAM)
{
    // No background erase is asked for, since DrawResults fills each cell itself; this avoids
    // flicker. Several requests before the next paint merge into one.
    InvalidateRect(nullptr, FALSE);
    return 0;
}

LRESULT DiskSpeedTestProDlg::OnWorkerDone(WPARAM wParam, LPARAM)
{
    // The message is posted as the worker's last act, so this wait is short. The handle may be
    // gone already if a closing window collected it.
    if (m_hWorker) {
        WaitThreadPumping(m_hWorker);
        ::CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
    m_bRunning = false;
    SetRunningLook(false);
    InvalidateRect(nullptr, FALSE);
    int nRefusal = 0;
    {
        // Taken and cleared in one locked step, so the refusal is shown once.
        std::lock_guard<std::mutex> lock(m_lock);
        nRefusal = m_nRefusal;
        m_nRefusal = 0;
    }
    const std::wstring strCaption = ProText(L"0144");
    if (nRefusal == 5132) {
        // The list was disabled during the test, so its text is still the size that was refused.
        wchar_t szSize[32] = {};
        ::GetDlgItemTextW(m_hWnd, IDC_SPEEDPRO_SIZE, szSize, 32);
        const std::wstring strMsg = FormatCheckedKey(L"5132", "s", L"There is not enough free space for the test:%s",
                                                     (L" " + std::wstring(szSize)).c_str());
        ::MessageBoxW(m_hWnd, strMsg.c_str(), strCaption.c_str(), MB_OK);
    } else if (nRefusal == 5142) {
        ::MessageBoxW(m_hWnd, ProText(L"5142").c_str(), strCaption.c_str(), MB_OK);
    }
    // A stopped test asks nothing more.
    if (wParam || !m_pSimple)
        return 0;
    ULARGE_INTEGER free = {};
    // The call serves as a probe of whether the partition can still be reached; the free space it
    // returns is not used.
    if (!::GetDiskFreeSpaceExW(m_target.strName.c_str(), &free, nullptr, nullptr)) {
        if (::MessageBoxW(m_hWnd, ProText(L"5143").c_str(), strCaption.c_str(), MB_OKCANCEL) == IDOK) {
            // The simple dialog re-reads the partitions first, because FillTargets copies its
            // list.
            m_pSimple->RefreshDrives();
            FillTargets();
        }
        return 0;
    }
    // True means the partition was handed to another command of the main window, so both
    // speed-test windows close.
    if (m_pSimple->CheckAfterTest(m_hWnd, m_target, m_nSizeMiB))
        m_pSimple->EndFromAdvanced();
    return 0;
}

// ---- painting ----

void DiskSpeedTestProDlg::DrawResults(HDC hdc)
{
    // Painting works on a copy, so the worker never waits for drawing.
    uim::SpeedCell cells[8];
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::copy(m_cells, m_cells + 8, cells);
    }
    HGDIOBJ hOld = ::SelectObject(hdc, m_fontNumber.m_hObject);
    ::SetBkMode(hdc, TRANSPARENT);
    ::SetTextColor(hdc, RGB(0, 0, 0));
    HBRUSH hGreen = ::CreateSolidBrush(kProRunBar);
    for (int i = 0; i < 8; ++i) {
        // Index 5 is row 5 / 2 = 2 and column 5 % 2 = 1, the write cell at x = 597. Its figure
        // then spans y from 269 to 301 before scaling.
        const int nRow = i / 2, x = kProCellX[i % 2];
        RECT rc = {Scaled(x), Scaled(145 + 62 * nRow), Scaled(x + kProCellW), Scaled(177 + 62 * nRow)};
        ::FillRect(hdc, &rc, static_cast<HBRUSH>(m_brWhite.m_hObject));
        wchar_t sz[32];
        std::swprintf(sz, 32, L"%.2f", cells[i].dSpeed);
        ::DrawTextW(hdc, sz, -1, &rc, DT_LEFT | DT_TOP | DT_SINGLELINE);
        // The strip is 5 high and directly below the figure. It is whitened over its full width
        // first, so segments from an earlier state disappear.
        RECT bar = {rc.left, rc.bottom, rc.right, rc.bottom + Scaled(5)};
        ::FillRect(hdc, &bar, static_cast<HBRUSH>(m_brWhite.m_hObject));
        for (const auto& seg : uim::SpeedProBarSegments(bar.left, bar.right, cells[i].nRuns, cells[i].nDone)) {
            RECT s = {seg.first, bar.top, seg.second, bar.bottom};
            ::FillRect(hdc, &s, hGreen);
        }
    }
    ::DeleteObject(hGreen);
    ::SelectObject(hdc, hOld);
}

void DiskSpeedTestProDlg::OnPaint()
{
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    RECT rcClient;
    GetClientRect(&rcClient);
    HPEN hLine = ::CreatePen(PS_SOLID, 1, kProLine);
    HGDIOBJ hOldPen = ::SelectObject(hdc, hLine);
    // The lower line is measured from the client's bottom edge, as the buttons are: 55 up, against
    // 42 for the buttons, so it stays above them.
    for (int y : {Scaled(108), static_cast<int>(rcClient.bottom) - Scaled(55)}) {
        ::MoveToEx(hdc, 0, y, nullptr);
        ::LineTo(hdc, rcClient.right, y);
    }
    ::SelectObject(hdc, hOldPen);
    ::DeleteObject(hLine);
    DrawResults(hdc);
    ::EndPaint(m_hWnd, &ps);
}

void DiskSpeedTestProDlg::OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT pDraw)
{
    // The rows' start (a triangle) and stop (a square) buttons.
    bool bStart = false, bStop = false;
    for (const SpeedProRowIds& ids : kSpeedProRows) {
        bStart = bStart || nIDCtl == ids.nStart;
        bStop = bStop || nIDCtl == ids.nStop;
    }
    // Other owner-drawn controls go back to the default handling of the message.
    if (!bStart && !bStop) {
        Default();
        return;
    }
    HDC hdc = pDraw->hDC;
    RECT rc = pDraw->rcItem;
    const bool bPressed = (pDraw->itemState & ODS_SELECTED) != 0;
    const bool bDisabled = (pDraw->itemState & ODS_DISABLED) != 0;
    ::FillRect(hdc, &rc, static_cast<HBRUSH>(m_brWhite.m_hObject));
    // Disabled wins over pressed; start is blue and stop red, each darker while pressed.
    const COLORREF cr = bDisabled ? RGB(0xB8, 0xB8, 0xB8)
                        : bStart  ? (bPressed ? RGB(0x18, 0x76, 0xCE) : RGB(0x2E, 0x8D, 0xE6))
                                  : (bPressed ? RGB(0xB0, 0x20, 0x20) : RGB(0xD8, 0x3B, 0x3B));
    HBRUSH hBrush = ::CreateSolidBrush(cr);
    HGDIOBJ hOldBrush = ::SelectObject(hdc, hBrush);
    // No outline is drawn. GDI shapes without a pen come out a pixel smaller to the right and
    // bottom, which the + 1 in the square's corners makes up for.
    HGDIOBJ hOldPen = ::SelectObject(hdc, ::GetStockObject(NULL_PEN));
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // The smaller side sets the diameter, so the disc stays round and centred when the button is
    // not square.
    const int s = std::min(w, h);
    const int x0 = rc.left + (w - s) / 2, y0 = rc.top + (h - s) / 2;
    ::Ellipse(hdc, x0, y0, x0 + s, y0 + s);
    ::SelectObject(hdc, ::GetStockObject(WHITE_BRUSH));
    if (bStart) {
        // For a 24-pixel button the corners are (9, 6), (9, 18) and (18, 12). Multiplying before
        // dividing keeps the integer rounding small.
        const POINT tri[3] = {{x0 + s * 2 / 5, y0 + s / 4}, {x0 + s * 2 / 5, y0 + s * 3 / 4}, {x0 + s * 3 / 4, y0 + s / 2}};
        ::Polygon(hdc, tri, 3);
    } else {
        ::Rectangle(hdc, x0 + s / 3, y0 + s / 3, x0 + s * 2 / 3 + 1, y0 + s * 2 / 3 + 1);
    }
    ::SelectObject(hdc, hOldPen);
    ::SelectObject(hdc, hOldBrush);
    ::DeleteObject(hBrush);
}

HBRUSH DiskSpeedTestProDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // Text backgrounds must be white like the brush, or labels would show grey boxes behind their
    // letters.
    if (nCtlColor == CTLCOLOR_STATIC || nCtlColor == CTLCOLOR_DLG) {
        pDC->SetBkColor(RGB(255, 255, 255));
        const int nId = pWnd ? ::GetDlgCtrlID(pWnd->m_hWnd) : 0;
        if (nId == 1527 || nId == 1493 || nId == 1430 || nId == 1494 || nId == 1495 || nId == 1496)
            pDC->SetTextColor(kProHeader);
    }
    // The system uses the brush after this returns, so it is a member and is not created per call.
    return static_cast<HBRUSH>(m_brWhite.m_hObject);
}

void DiskSpeedTestProDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kProBusyTimer) {
        CDialog::OnTimer(nIDEvent);
        return;
    }
    // A dot running round the little square while the test works.
    HWND hBusy = ::GetDlgItem(m_hWnd, IDC_SPEEDPRO_BUSY);
    HDC hdc = ::GetDC(hBusy);
    RECT rc;
    ::GetClientRect(hBusy, &rc);
    ::FillRect(hdc, &rc, static_cast<HBRUSH>(m_brWhite.m_hObject));
    // A third of the square's width is one cell of a 3 by 3 grid: 14 pixels give a dot of 4. The
    // minimum of 1 keeps the dot visible in a tiny control.
    const int nSide = std::max<int>(rc.right / 3, 1);
    // The eight outer cells clockwise from the top left; the middle cell (1, 1) is left out.
    const int nCell[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    m_nFrame = (m_nFrame + 1) % 8;
    RECT dot = {nCell[m_nFrame][0] * nSide, nCell[m_nFrame][1] * nSide, nCell[m_nFrame][0] * nSide + nSide,
                nCell[m_nFrame][1] * nSide + nSide};
    HBRUSH hGreen = ::CreateSolidBrush(kProRunBar);
    ::FillRect(hdc, &dot, hGreen);
    ::DeleteObject(hGreen);
    ::ReleaseDC(hBusy, hdc);
}

// ---- export ----

void DiskSpeedTestProDlg::OnExportMenu()
{
    // The choice is not returned here: the menu sends it to this window as a command, which
    // HandleCommand receives. The menu can therefore be destroyed right after tracking.
    HMENU hMenu = ::CreatePopupMenu();
    ::AppendMenuW(hMenu, MF_STRING, kCmdSpeedCopyText, ProText(L"5101").c_str());
    ::AppendMenuW(hMenu, MF_STRING, kCmdSpeedSaveText, ProText(L"5102").c_str());
    ::AppendMenuW(hMenu, MF_STRING, kCmdSpeedSavePicture, ProText(L"5103").c_str());
    RECT rc;
    // Screen coordinates, as the popup menu expects; it opens 2 pixels below the button.
    m_btnExport.GetWindowRect(&rc);
    ::TrackPopupMenu(hMenu, TPM_LEFTALIGN | TPM_TOPALIGN, rc.left, rc.bottom + 2, 0, m_hWnd, nullptr);
    ::DestroyMenu(hMenu);
}

void DiskSpeedTestProDlg::OnCopyText()
{
    CopySpeedReport(m_hWnd, BuildReport());
}

void DiskSpeedTestProDlg::OnSaveText()
{
    // The same report as for copying, turned into file bytes. Building it clears the run bars here
    // too.
    SaveSpeedExport(m_hWnd, L"txt", SpeedReportFileBytes(BuildReport()));
}

void DiskSpeedTestProDlg::OnSavePicture()
{
    // The dialog as it was when the command was chosen, before the save dialog covers it.
    UpdateWindow();
    const std::vector<uint8_t> png = SpeedWindowPicture(m_hWnd);
    // An empty result means no picture could be made, and then no save dialog appears.
    if (!png.empty())
        SaveSpeedExport(m_hWnd, L"png", png);
}
