#include "ui/disktools/surfacedlg.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "services/accessor.h"
#include "services/appcfg.h"
#include "services/gadata.h"
#include "ui/apply/richtext.h"

IMPLEMENT_DYNAMIC(CChkBadSectorDlg, CDialog)

namespace {

constexpr UINT kMsgScanEnded = WM_APP + 0x136;
constexpr UINT_PTR kSurfaceTimerElapsed = 12400;
constexpr UINT_PTR kSurfaceTimerPoll = 12401;
constexpr UINT kSurfacePollMs = 100;
constexpr COLORREF kSurfaceLogBack = RGB(244, 248, 254);
constexpr COLORREF kSurfaceBarBack = RGB(240, 239, 245);
constexpr COLORREF kSurfacePanelLine = RGB(223, 228, 236);
constexpr int kFeatureSurfaceTest = 34;

const wchar_t* const kSurfaceDash = L"---";

void PaintPanel(HDC hdc, RECT rc, COLORREF crFill, COLORREF crLine)
{
    HBRUSH hFill = ::CreateSolidBrush(crFill);
    HBRUSH hLine = ::CreateSolidBrush(crLine);
    ::FillRect(hdc, &rc, hFill);
    ::FrameRect(hdc, &rc, hLine);
    ::DeleteObject(hFill);
    ::DeleteObject(hLine);
}

} // namespace

BEGIN_MESSAGE_MAP(CChkBadSectorDlg, CDialog)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_WM_DESTROY()
    ON_WM_CLOSE()
    ON_MESSAGE(kMsgScanEnded, OnScanEnded)
END_MESSAGE_MAP()

CChkBadSectorDlg::CChkBadSectorDlg(CWnd* pParent) : CDialog(IDD_SURFACE_DLG, pParent)
{
    LoadRichEditClass();
    m_brBk.CreateSolidBrush(RGB(255, 255, 255));
}

CChkBadSectorDlg::~CChkBadSectorDlg()
{
    // The window ends only once the worker has (see OnCancel); this is for
    // a window destroyed some other way, and the worker ends after its read.
    if (m_hWorker) {
        m_shared.RequestStop();
        ::WaitForSingleObject(m_hWorker, INFINITE);
        ::CloseHandle(m_hWorker);
    }
}

void CChkBadSectorDlg::SetTarget(int32_t nDisk, int64_t nStart, int64_t nSectors, int32_t bPartition)
{
    m_nDisk = nDisk;
    m_nStart = nStart;
    m_nSectors = nSectors;
    m_bPartition = bPartition;
}

POINT CChkBadSectorDlg::LegendOrigin(int nDpi)
{
    const uim::SurfacePoint pt = uim::SurfaceLegendOrigin(nDpi);
    return POINT {pt.x, pt.y};
}

std::wstring CChkBadSectorDlg::Text(const wchar_t* pszKey) const { return GetObjectLang()->GetString(pszKey); }

void CChkBadSectorDlg::SetItemText(int nId, const std::wstring& str) { SetDlgItemText(nId, str.c_str()); }

std::wstring CChkBadSectorDlg::ItemText(int nId) const
{
    HWND h = ::GetDlgItem(m_hWnd, nId);
    const int n = h ? ::GetWindowTextLengthW(h) : 0;
    std::wstring str(static_cast<size_t>(n) + 1, L'\0');
    if (h)
        ::GetWindowTextW(h, str.data(), n + 1);
    str.resize(static_cast<size_t>(n));
    return str;
}

BOOL CChkBadSectorDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    SetWindowPos(nullptr, 0, 0, S(700), S(476), SWP_NOMOVE | SWP_NOZORDER);
    const std::wstring strTitle = Text(m_bDiskTitle ? L"0379" : L"0369");
    SetupDialogSkin(m_hWnd, strTitle.c_str(), false);
    SetWindowText(strTitle.c_str());
    CenterWindow();

    if (m_nDisk < 0 || m_nSectors <= 0) {
        GetObjectLog()->Write("%s: Check bad sectors is invalid parameters.", ZX_LOC);
        EndDialog(-1);
        return TRUE;
    }

    m_btnOK.SubclassDlgItem(IDOK, this);
    m_btnCancel.SubclassDlgItem(IDCANCEL, this);
    m_log.SubclassDlgItem(IDC_SURFACE_LOG, this);
    // The three frames of the right-hand column, drawn over the panels
    // painted behind them.
    for (auto [pGroup, nId] : {std::pair{&m_groupLegend, IDC_SURFACE_GROUP_LEGEND},
                               std::pair{&m_groupStats, IDC_SURFACE_GROUP_STATS},
                               std::pair{&m_groupProgress, IDC_SURFACE_GROUP_PROGRESS}}) {
        pGroup->SubclassDlgItem(nId, this);
        pGroup->ShowWindow(SW_SHOW);
    }
    CRect rc;
    GetClientRect(&rc);
    auto place = [&](int nId, int x, int y, int cx, int cy) {
        if (HWND h = ::GetDlgItem(m_hWnd, nId))
            ::SetWindowPos(h, nullptr, x, y, cx, cy, SWP_NOZORDER);
    };
    // The map on the left at its fixed place; the legend, the figures and
    // the progress in a column at its right; the log below, then the buttons.
    const RECT rcMap = {S(20), S(20), S(469), S(306)};
    m_map.Create(this, rcMap);
    const POINT ptLegend = LegendOrigin(m_nDpi);
    const int xColumn = std::max<int>(rcMap.right + 2, ptLegend.x - S(12));
    const int cxColumn = rc.Width() - S(20) - xColumn;
    place(IDC_SURFACE_GROUP_LEGEND, xColumn, ptLegend.y - S(13), cxColumn, S(110));
    const int nLegendIds[] = {IDC_SURFACE_LEGEND_GREY, IDC_SURFACE_LEGEND_GREEN, IDC_SURFACE_LEGEND_RED};
    for (int i = 0; i < 3; ++i)
        place(nLegendIds[i], ptLegend.x + S(18), ptLegend.y + S(21) * i - S(3), cxColumn - S(40), S(16));
    place(IDC_SURFACE_CELL, ptLegend.x + S(18), ptLegend.y + S(63) - S(3), cxColumn - S(40), S(16));

    const int yStats = ptLegend.y - S(13) + S(122);
    place(IDC_SURFACE_GROUP_STATS, xColumn, yStats, cxColumn, S(108));
    const int xLabel = xColumn + S(12);
    const int cxLabel = S(92);
    const int xValue = xLabel + cxLabel + S(4);
    const int cxValue = xColumn + cxColumn - S(10) - xValue;
    const int nLabelIds[] = {IDC_SURFACE_BAD_LABEL, IDC_SURFACE_ELAPSED_LABEL, IDC_SURFACE_REMAINING_LABEL};
    const int nValueIds[] = {IDC_SURFACE_BAD, IDC_SURFACE_ELAPSED, IDC_SURFACE_REMAINING};
    for (int i = 0; i < 3; ++i) {
        place(nLabelIds[i], xLabel, yStats + S(12) + S(24) * i, cxLabel, S(16));
        place(nValueIds[i], xValue, yStats + S(12) + S(24) * i, cxValue, S(16));
    }
    place(IDC_SURFACE_SPEED, xValue, yStats + S(12) + S(72), cxValue, S(16));

    const int yProgress = yStats + S(120);
    place(IDC_SURFACE_GROUP_PROGRESS, xColumn, yProgress, cxColumn, rcMap.bottom - yProgress);
    place(IDC_SURFACE_BAR, xLabel, yProgress + (rcMap.bottom - yProgress) / 2 - S(6), cxColumn - S(70), S(12));
    place(IDC_SURFACE_PERCENT, xColumn + cxColumn - S(54), yProgress + (rcMap.bottom - yProgress) / 2 - S(8), S(44),
          S(16));

    const int yButtons = rc.Height() - S(40);
    place(IDC_SURFACE_LOG, S(20), rcMap.bottom + S(14), rc.Width() - S(40), yButtons - S(12) - rcMap.bottom - S(14));
    place(IDC_SURFACE_QUICK, S(20), yButtons + S(3), S(260), S(18));
    place(IDOK, rc.Width() - S(182), yButtons, S(76), S(24));
    place(IDCANCEL, rc.Width() - S(97), yButtons, S(76), S(24));

    m_skinOK.SetPrimaryLook();
    m_skinOK.SetFontDpi(m_nDpi);
    m_skinOK.Attach(m_btnOK.m_hWnd, m_hWnd);
    m_skinCancel.SetSecondaryLook();
    m_skinCancel.SetFontDpi(m_nDpi);
    m_skinCancel.Attach(m_btnCancel.m_hWnd, m_hWnd);
    m_skinBar.Attach(::GetDlgItem(m_hWnd, IDC_SURFACE_BAR), m_hWnd);
    UIImageInfo box;
    box.nResourceId = EUI::IDB_CHECK_BOX;
    m_skinQuick.SetImage(box);
    m_skinQuick.SetFontDpi(m_nDpi);
    m_skinQuick.Attach(::GetDlgItem(m_hWnd, IDC_SURFACE_QUICK), m_hWnd);
    ::SendDlgItemMessageW(m_hWnd, IDC_SURFACE_LOG, EM_SETBKGNDCOLOR, 0, kSurfaceLogBack);
    ::SendDlgItemMessageW(m_hWnd, IDC_SURFACE_BAR, PBM_SETRANGE32, 0, 100);
    ::SendDlgItemMessageW(m_hWnd, IDC_SURFACE_BAR, PBM_SETBKCOLOR, 0, kSurfaceBarBack);

    m_btnCancel.SetWindowText(Text(L"0120").c_str());
    m_btnOK.SetWindowText(Text(L"0370").c_str());
    SetItemText(IDC_SURFACE_QUICK, Text(L"0371"));
    SetItemText(IDC_SURFACE_BAD_LABEL, Text(L"0372"));
    SetItemText(IDC_SURFACE_ELAPSED_LABEL, Text(L"0373"));
    SetItemText(IDC_SURFACE_REMAINING_LABEL, Text(L"0374"));
    SetItemText(IDC_SURFACE_LEGEND_GREY, Text(L"0375"));
    SetItemText(IDC_SURFACE_LEGEND_GREEN, Text(L"0376"));
    SetItemText(IDC_SURFACE_LEGEND_RED, Text(L"0377"));
    for (int nId : {IDC_SURFACE_BAD, IDC_SURFACE_SPEED, IDC_SURFACE_ELAPSED, IDC_SURFACE_REMAINING})
        SetItemText(nId, kSurfaceDash);
    SetItemText(IDC_SURFACE_PERCENT, L"0%");

    // The sector size from the disk itself (512 when it cannot be asked).
    HANDLE hDisk = OpenDisk(static_cast<uint32_t>(m_nDisk));
    if (hDisk != INVALID_HANDLE_VALUE) {
        m_nBytesPerSector = GetBytesPerSector(hDisk);
        CloseDisk(hDisk);
    }
    if (!m_nBytesPerSector)
        m_nBytesPerSector = 512;
    m_map.SetTotal(m_nSectors);
    const uint64_t nCell = uim::SurfaceCellBytes(m_nSectors, m_nBytesPerSector, m_map.CellCount());
    SetItemText(IDC_SURFACE_CELL, L"= " + std::wstring(nCell ? FormatSize(static_cast<int64_t>(nCell)) : L"0.01KB"));
    Append(Text(L"0378"));
    // Enter starts the scan; once it runs the focus is on Cancel, so the
    // next Enter stops it, and the one after that closes the window.
    m_btnOK.SetFocus();
    return FALSE;
}

void CChkBadSectorDlg::OnOK()
{
    // The Start button; Enter in the window presses it too while it is enabled.
    if (!m_bScanning && m_btnOK.IsWindowEnabled())
        StartScan();
}

void CChkBadSectorDlg::OnCancel()
{
    // The Cancel button: during a scan it stops the scan and keeps the window.
    if (!m_bScanning) {
        CDialog::OnCancel();
        return;
    }
    m_shared.RequestStop();
}

void CChkBadSectorDlg::OnClose()
{
    // The caption's close button and Alt+F4: during a scan the window closes
    // once the worker has ended, which it does after the read it is in.
    if (!m_bScanning) {
        CDialog::OnCancel();
        return;
    }
    m_bCloseWhenEnded = true;
    m_shared.RequestStop();
}

BOOL CChkBadSectorDlg::PreTranslateMessage(MSG* pMsg)
{
    if (m_bScanning && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE)
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

void CChkBadSectorDlg::StartScan()
{
    m_btnCancel.SetFocus();
    m_map.Reset();
    const bool bQuick = ::IsDlgButtonChecked(m_hWnd, IDC_SURFACE_QUICK) == BST_CHECKED;
    m_plan = uim::PlanSurfaceScan(m_nSectors, m_nBytesPerSector, bQuick);
    m_shared.Reset();
    m_bHeading = false;
    m_nElapsed = 0;
    m_nPercentShown = -1;
    m_nBadShown = -1;
    m_nPosShown = 0;
    m_bSpeedShown = false;
    m_bRemainingShown = false;
    m_bCloseWhenEnded = false;

    SetItemText(IDC_SURFACE_BAD, kSurfaceDash);
    m_log.SetWindowText(L"");
    Append(Text(L"0382"));
    const std::wstring strWait = Text(L"0383");
    SetItemText(IDC_SURFACE_ELAPSED, strWait);
    SetItemText(IDC_SURFACE_REMAINING, m_plan.bQuick || bQuick ? kSurfaceDash : strWait);
    SetItemText(IDC_SURFACE_SPEED, m_plan.bQuick || bQuick ? kSurfaceDash : strWait);
    SetItemText(IDC_SURFACE_PERCENT, L"0%");
    ::SendDlgItemMessageW(m_hWnd, IDC_SURFACE_BAR, PBM_SETPOS, 0, 0);
    m_btnOK.EnableWindow(FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SURFACE_QUICK), FALSE);
    m_btnCancel.EnableWindow(TRUE);

    if (m_hWorker) {
        // The last worker has ended: its note is what made the window idle.
        ::WaitForSingleObject(m_hWorker, INFINITE);
        ::CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
    m_bScanning = true;
    m_hWorker = ::CreateThread(nullptr, 0, ScanThread, this, 0, nullptr);
    if (!m_hWorker) {
        GetObjectLog()->Write("%s: The surface test's worker could not be started.", ZX_LOC);
        FinishScan(uim::SurfaceScan_NoDisk);
        return;
    }
    SetTimer(kSurfaceTimerElapsed, 1000, nullptr);
    SetTimer(kSurfaceTimerPoll, kSurfacePollMs, nullptr);
    AppendInfoCode(kFeatureSurfaceTest);
    CGATrackingData* pGa = GetGAData();
    pGa->SetFamily(GA_EXCUTE);
    pGa->SetField(GA_EXCUTE, 3, m_bPartition ? "part" : "disk");
    pGa->SetField(GA_EXCUTE, 7, m_bPartition ? "check-part" : "surf");
    pGa->SetField(GA_EXCUTE, 8, m_bPartition ? "chkbad" : "");
    pGa->AppendField(GA_EXCUTE, 8, bQuick ? "quickchk1" : "quickchk0");
    StartGASendThread();
}

DWORD WINAPI CChkBadSectorDlg::ScanThread(LPVOID pParam)
{
    CChkBadSectorDlg* pDlg = static_cast<CChkBadSectorDlg*>(pParam);
    pDlg->m_eEnd = uim::RunSurfaceScanOnDisk(static_cast<uint32_t>(pDlg->m_nDisk), pDlg->m_nStart, pDlg->m_nSectors,
                                             pDlg->m_plan.bQuick, pDlg->m_shared, nullptr);
    ::PostMessageW(pDlg->m_hWnd, kMsgScanEnded, 0, 0);
    return 0;
}

void CChkBadSectorDlg::Poll()
{
    for (int64_t nSector : m_shared.TakeBad()) {
        if (!m_bHeading) {
            Append(Text(L"0380"));
            m_bHeading = true;
        }
        Append(FormatCheckedKey(L"0381", "d", L"Sector %I64d cannot be read.", nSector));
        m_map.MarkBad(nSector - m_nStart);
    }
    const int64_t nPos = m_shared.Position();
    const int64_t nBad = m_shared.BadCount();
    m_map.SetPos(nPos);
    const int nPercent = uim::SurfacePercent(nPos, m_nSectors);
    if (nPercent != m_nPercentShown) {
        m_nPercentShown = nPercent;
        SetItemText(IDC_SURFACE_PERCENT, std::to_wstring(nPercent) + L"%");
        ::SendDlgItemMessageW(m_hWnd, IDC_SURFACE_BAR, PBM_SETPOS, nPercent, 0);
    }
    if (nBad != m_nBadShown) {
        m_nBadShown = nBad;
        if (nBad > 0)
            SetItemText(IDC_SURFACE_BAD, std::to_wstring(nBad));
    }
    if (m_plan.bQuick || ::IsDlgButtonChecked(m_hWnd, IDC_SURFACE_QUICK) == BST_CHECKED || m_nElapsed <= 0)
        return;
    const auto tNow = std::chrono::steady_clock::now();
    if (!m_bSpeedShown || tNow - m_tSpeed >= std::chrono::milliseconds(1000)) {
        m_bSpeedShown = true;
        m_tSpeed = tNow;
        const int64_t nBytes = uim::SurfaceSpeedBytes(nPos, m_nElapsed, m_nBytesPerSector);
        SetItemText(IDC_SURFACE_SPEED, std::wstring(FormatSize(nBytes)) + L"/s");
    }
    const int64_t nLeft = uim::SurfaceRemainingSeconds(nPos, m_nSectors, m_nElapsed);
    if (nLeft >= 0 &&
        (!m_bRemainingShown || tNow - m_tRemaining >= std::chrono::seconds(uim::SurfaceEtaInterval(nLeft)))) {
        m_bRemainingShown = true;
        m_tRemaining = tNow;
        SetItemText(IDC_SURFACE_REMAINING, uim::SurfaceClockText(nLeft));
    }
}

void CChkBadSectorDlg::OnTimer(UINT_PTR nId)
{
    if (nId == kSurfaceTimerElapsed) {
        SetItemText(IDC_SURFACE_ELAPSED, uim::SurfaceClockText(m_nElapsed));
        ++m_nElapsed;
    } else if (nId == kSurfaceTimerPoll) {
        Poll();
    }
}

LRESULT CChkBadSectorDlg::OnScanEnded(WPARAM, LPARAM)
{
    if (m_hWorker) {
        // The worker posted its note as its last step.
        ::WaitForSingleObject(m_hWorker, INFINITE);
        ::CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
    Poll();
    FinishScan(m_eEnd);
    return 0;
}

void CChkBadSectorDlg::FinishScan(uim::SurfaceScanEnd eEnd)
{
    KillTimer(kSurfaceTimerElapsed);
    KillTimer(kSurfaceTimerPoll);
    if (eEnd == uim::SurfaceScan_NoDisk)
        GetObjectLog()->Write("%s: Open disk failed in ChkBadSectorDlg.", ZX_LOC);
    else
        Append(Text(eEnd == uim::SurfaceScan_Stopped ? L"0385" : L"0384"));
    m_bScanning = false;
    m_btnOK.EnableWindow(TRUE);
    m_btnCancel.EnableWindow(TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SURFACE_QUICK), TRUE);
    const std::wstring strWait = Text(L"0383");
    for (int nId : {IDC_SURFACE_REMAINING, IDC_SURFACE_ELAPSED, IDC_SURFACE_SPEED})
        if (ItemText(nId) == strWait)
            SetItemText(nId, kSurfaceDash);
    if (m_bCloseWhenEnded)
        CDialog::OnCancel();
}

void CChkBadSectorDlg::Append(const std::wstring& str)
{
    std::wstring strLine = str;
    if (strLine.empty() || strLine.back() != L'\n')
        strLine += L"\r\n";
    HWND hLog = ::GetDlgItem(m_hWnd, IDC_SURFACE_LOG);
    const int nEnd = ::GetWindowTextLengthW(hLog);
    ::SendMessageW(hLog, EM_SETSEL, nEnd, nEnd);
    ::SendMessageW(hLog, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(strLine.c_str()));
    ::SendMessageW(hLog, EM_SCROLLCARET, 0, 0);
}

void CChkBadSectorDlg::OnPaint()
{
    CPaintDC dc(this);
    HDC hdc = dc.m_hDC;
    auto panel = [&](int nId) {
        HWND h = ::GetDlgItem(m_hWnd, nId);
        if (!h)
            return;
        RECT rc;
        ::GetWindowRect(h, &rc);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
        ::InflateRect(&rc, 1, 1);
        PaintPanel(hdc, rc, RGB(255, 255, 255), kSurfacePanelLine);
    };
    panel(IDC_SURFACE_LOG);
    panel(IDC_SURFACE_GROUP_LEGEND);
    panel(IDC_SURFACE_GROUP_STATS);
    panel(IDC_SURFACE_GROUP_PROGRESS);
    // The legend: the map's three colours, then one grey cell for the size
    // one cell stands for.
    const POINT pt = LegendOrigin(m_nDpi);
    const COLORREF crLegend[] = {CAdvProgress::kGrey, CAdvProgress::kGreen, CAdvProgress::kRed};
    for (int i = 0; i < 3; ++i) {
        RECT rc = {pt.x, pt.y + S(21) * i, pt.x + S(10), pt.y + S(21) * i + S(10)};
        PaintPanel(hdc, rc, crLegend[i], RGB(0, 0, 0));
    }
    RECT rcCell = {pt.x + S(2), pt.y + S(63) + S(2), pt.x + S(9), pt.y + S(63) + S(7)};
    PaintPanel(hdc, rcCell, CAdvProgress::kGrey, CAdvProgress::kLine);
}

HBRUSH CChkBadSectorDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brBk.m_hObject);
    }
    return hbr;
}

void CChkBadSectorDlg::OnDestroy()
{
    KillTimer(kSurfaceTimerElapsed);
    KillTimer(kSurfaceTimerPoll);
    CDialog::OnDestroy();
}
