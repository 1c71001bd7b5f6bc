/*
 * Shows the app mover's log in a list that can be filtered, sorted by time and cleared, and asks
 * for a day range in a second dialog. A chosen filter travels as a window message: OnFilterCommand
 * or the range dialog posts it, OnWndMsg picks it out ahead of the message map, and Query replaces
 * m_vecLogs with the matching entries. ShowLogs then rebuilds the list from that vector, so row i
 * shows entry i, and code that changes the vector has to call ShowLogs afterwards. The log is
 * opened once, in OnInitDialog, before the first query.
 */
#include "ui/appmove/logsdlg.h"

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "services/appmove/logmgr.h"
#include "ui/appmove/slimminfodlg.h"
#include "uimodel/logview.h"

namespace {

std::wstring LogsLang(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

constexpr COLORREF kLogsFrame = RGB(223, 228, 236);

} // namespace

// ---- The log viewer ----

BEGIN_MESSAGE_MAP(PartSlimmingLogsDlg, CMovedBaseDlg)
    ON_WM_PAINT()
    ON_BN_CLICKED(IDC_LOGS_FILTER, OnFilterMenu)
    ON_BN_CLICKED(IDC_LOGS_CLEAR, OnClearLogs)
    ON_BN_CLICKED(IDC_LOGS_CLOSE, OnCloseCmd)
    ON_BN_CLICKED(IDC_MOVED_CLOSE, OnCloseCmd)
    ON_COMMAND_RANGE(ID_LOGS_ALL, ID_LOGS_MOVES, OnFilterCommand)
    ON_MESSAGE(uim::kMsgAppListNote, OnListNote)
END_MESSAGE_MAP()

PartSlimmingLogsDlg::PartSlimmingLogsDlg(CWnd* pParent) : CMovedBaseDlg(IDD_SLIMMING_LOGS, pParent) {}

PartSlimmingLogsDlg::~PartSlimmingLogsDlg() = default;

BOOL PartSlimmingLogsDlg::OnInitDialog()
{
    CInfoDlg::OnInitDialog();
    InitLook(LogsLang(L"1864"));
    SizeWindow(650, 380, true);
    CRect rc;
    GetClientRect(&rc);
    // Both image buttons are 27 wide before scaling: clear starts 72 from the right edge and
    // filter 45, so they touch, and filter ends 18 from the edge, in line with the list.
    m_btnFilter.SubclassDlgItem(IDC_LOGS_FILTER, this);
    m_btnFilter.LoadPngImages(5519, 5522);
    m_btnClear.SubclassDlgItem(IDC_LOGS_CLEAR, this);
    m_btnClear.LoadPngImages(5521, 5520);
    ::SetWindowPos(m_btnFilter.m_hWnd, nullptr, rc.right - Scaled(45), Scaled(5), Scaled(27), Scaled(27), SWP_NOZORDER);
    ::SetWindowPos(m_btnClear.m_hWnd, nullptr, rc.right - Scaled(72), Scaled(5), Scaled(27), Scaled(27), SWP_NOZORDER);
    m_btnClose.SubclassDlgItem(IDC_LOGS_CLOSE, this);
    LookButton(m_skinClose, IDC_LOGS_CLOSE, LogsLang(L"0827"), true);
    ::SetWindowPos(m_btnClose.m_hWnd, nullptr, rc.right - Scaled(98), rc.bottom - Scaled(40), Scaled(80), Scaled(24),
                   SWP_NOZORDER);
    Show(IDC_APPMOVE_INFO_TITLE, false);
    Show(IDC_MOVED_CLOSE, false);

    // The columns follow the order of the cells array in ShowLogs. Only column 0, the time, is
    // sortable, and it is the one column OnListNote answers for.
    m_list.Create(this, CRect(Scaled(18), Scaled(37), rc.right - Scaled(18), rc.bottom - Scaled(55)), IDC_MOVED_LIST);
    m_list.InsertColumn(L"1865", Scaled(128), uim::kAppColumnSortable);
    m_list.InsertColumn(L"1866", Scaled(100), 0);
    m_list.InsertColumn(L"1867", Scaled(80), 0);
    // From and to: for a move, the original path and where it went.
    m_list.InsertColumn(L"1854", Scaled(117), 0);
    m_list.InsertColumn(L"1853", Scaled(117), 0);
    m_list.InsertColumn(L"1869", Scaled(80), 0);
    // The log has to be open before it is queried, and the list needs its columns before Query
    // fills it through ShowLogs.
    GetObjectLogMgr()->Open();
    Query(kLogMsgAll, 0, 0);
    ::SendMessageW(m_hWnd, DM_SETDEFID, IDC_LOGS_CLOSE, 0);
    ::SetFocus(m_list.m_hWnd);
    return FALSE;
}

void PartSlimmingLogsDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc.left, rc.top, rc.Width(), 1, kLogsFrame);
    dc.FillSolidRect(rc.left, rc.bottom - 1, rc.Width(), 1, kLogsFrame);
    dc.FillSolidRect(rc.left, rc.top, 1, rc.Height(), kLogsFrame);
    dc.FillSolidRect(rc.right - 1, rc.top, 1, rc.Height(), kLogsFrame);
    PaintSeparator(dc, -54);
}

BOOL PartSlimmingLogsDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // The filter messages form one unbroken range, so they are taken here by number instead of by
    // one map entry each. The two parameters carry the bounds of a day range and are 0 for the
    // other filters.
    if (message >= static_cast<UINT>(kLogMsgDayRange) && message <= static_cast<UINT>(kLogMsgFailed)) {
        Query(static_cast<int>(message), static_cast<int64_t>(wParam), static_cast<int64_t>(lParam));
        if (pResult)
            *pResult = 0;
        return TRUE;
    }
    return CMovedBaseDlg::OnWndMsg(message, wParam, lParam, pResult);
}

void PartSlimmingLogsDlg::Query(int nMessage, int64_t llFrom, int64_t llTo)
{
    LogViewQuery q;
    // A message that stands for no query leaves the list as it is.
    if (!LogViewQueryOf(nMessage, llFrom, llTo, &q))
        return;
    m_vecLogs = RunLogViewQuery(GetObjectLogMgr(), q);
    ShowLogs();
}

void PartSlimmingLogsDlg::ShowLogs()
{
    m_list.DeleteAllItems();
    for (size_t i = 0; i < m_vecLogs.size(); ++i) {
        const LogRecord& log = m_vecLogs[i];
        uim::AppRow row;
        // The row's key is its entry's index in m_vecLogs; a log row has neither check box nor
        // icon.
        row.nKey1 = static_cast<int>(i);
        row.nKey2 = 1;
        row.bNoCheck = true;
        row.bNoIcon = true;
        row.nFirstColumnMode = uim::kAppFirstIcon;
        const int r = m_list.AddItem(row);
        const std::wstring cells[6] = {LogTimeText(log.llLogTime), log.wstrAppName,  LogKindText(log),
                                       log.wstrOrigPath,           log.wstrDestPath, LogResultText(log)};
        for (int c = 0; c < 6; ++c) {
            APP_LIST_CELL cell;
            cell.strText = cells[c];
            m_list.SetItem(r, c, cell);
        }
    }
    m_list.RecalcLayout();
    m_list.Invalidate();
}

LRESULT PartSlimmingLogsDlg::OnListNote(WPARAM wParam, LPARAM lParam)
{
    if (static_cast<int>(wParam) != 0)
        return 0;
    // Sorting reorders the entries already held, so the current filter stays in force and the log
    // is not read again.
    SortLogsByTime(&m_vecLogs, static_cast<int>(lParam));
    ShowLogs();
    return 0;
}

void PartSlimmingLogsDlg::OnFilterMenu()
{
    HMENU hMenu = ::CreatePopupMenu();
    struct Sub {
        const wchar_t* pszTitle;
        std::vector<std::pair<int, const wchar_t*>> items;
    } subs[] = {
        {L"1865",
         {{ID_LOGS_ALL, L"1873"}, {ID_LOGS_TODAY, L"1874"}, {ID_LOGS_WEEK, L"1875"}, {ID_LOGS_MONTH, L"1876"},
          {ID_LOGS_RANGE, L"1877"}}},
        {L"1867", {{ID_LOGS_ALL, L"1873"}, {ID_LOGS_MOVES, L"1870"}, {ID_LOGS_RESTORES, L"1857"}}},
        {L"1869", {{ID_LOGS_ALL, L"1873"}, {ID_LOGS_SUCCEEDED, L"1871"}, {ID_LOGS_FAILED, L"1878"}}},
    };
    ::AppendMenuW(hMenu, MF_STRING, ID_LOGS_ALL, LogsLang(L"1873").c_str());
    for (const Sub& s : subs) {
        // A submenu attached with MF_POPUP belongs to its parent, so the one DestroyMenu at the
        // end frees all of them.
        HMENU hSub = ::CreatePopupMenu();
        for (const auto& [nId, pszKey] : s.items)
            ::AppendMenuW(hSub, MF_STRING, static_cast<UINT_PTR>(nId), LogsLang(pszKey).c_str());
        ::AppendMenuW(hMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(hSub), LogsLang(s.pszTitle).c_str());
    }
    // The menu opens at the mouse. The window is brought to the foreground first because otherwise
    // a click outside the menu might not close it. Without TPM_RETURNCMD the choice arrives as
    // WM_COMMAND and goes to OnFilterCommand.
    POINT pt{};
    ::GetCursorPos(&pt);
    ::SetForegroundWindow(m_hWnd);
    ::TrackPopupMenu(hMenu, TPM_LEFTALIGN | TPM_LEFTBUTTON, pt.x, pt.y, 0, m_hWnd, nullptr);
    ::DestroyMenu(hMenu);
}

void PartSlimmingLogsDlg::OnFilterCommand(UINT nId)
{
    int nMessage = 0;
    switch (nId) {
    case ID_LOGS_ALL: nMessage = kLogMsgAll; break;
    case ID_LOGS_TODAY: nMessage = kLogMsgToday; break;
    case ID_LOGS_WEEK: nMessage = kLogMsgWeek; break;
    case ID_LOGS_MONTH: nMessage = kLogMsgMonth; break;
    case ID_LOGS_MOVES: nMessage = kLogMsgMoves; break;
    case ID_LOGS_RESTORES: nMessage = kLogMsgRestores; break;
    case ID_LOGS_SUCCEEDED: nMessage = kLogMsgSucceeded; break;
    case ID_LOGS_FAILED: nMessage = kLogMsgFailed; break;
    // The range dialog posts its own message to this window when a range is accepted, so nothing
    // is posted here.
    case ID_LOGS_RANGE: {
        PartSlimmingTimeOptDlg dlg(this);
        dlg.m_hResultWnd = m_hWnd;
        dlg.DoModal();
        return;
    }
    // The map's range 32966 to 32976 also lets 32971 and 32973 through, which no menu entry uses.
    default: return;
    }
    PostMessage(static_cast<UINT>(nMessage), 0, 0);
}

void PartSlimmingLogsDlg::OnClearLogs()
{
    // Every entry goes at once: asked first.
    const int nAnswer = ::MessageBoxW(m_hWnd, LogsLang(L"1934").c_str(), LogsLang(L"0144").c_str(),
                                      MB_YESNO | MB_ICONWARNING) == IDYES
                            ? 1
                            : 2;
    // Only IDYES becomes 1; No, or 0 from a box that could not open, becomes 2.
    if (LogClearDecide(nAnswer) != LogClear_Delete)
        return;
    GetObjectLogMgr()->DeleteAllLogs();
    m_vecLogs.clear();
    ShowLogs();
}

// ---- The day-range dialog ----

BEGIN_MESSAGE_MAP(PartSlimmingTimeOptDlg, CMovedBaseDlg)
    ON_WM_PAINT()
    ON_BN_CLICKED(IDC_TIMEOPT_OK, OnAccept)
    ON_BN_CLICKED(IDC_MOVED_CLOSE, OnCancel)
END_MESSAGE_MAP()

PartSlimmingTimeOptDlg::PartSlimmingTimeOptDlg(CWnd* pParent) : CMovedBaseDlg(IDD_SLIMMING_TIMEOPT, pParent)
{
    // The template's date pickers need their window class before DoModal creates the dialog.
    CDateTimeCtrl::InitClass();
}

PartSlimmingTimeOptDlg::~PartSlimmingTimeOptDlg() = default;

BOOL PartSlimmingTimeOptDlg::OnInitDialog()
{
    CInfoDlg::OnInitDialog();
    InitLook(LogsLang(L"1877"));
    SizeWindow(420, 204, true);
    CRect rc;
    GetClientRect(&rc);
    m_dtFrom.SubclassDlgItem(IDC_TIMEOPT_FROM, this);
    m_dtTo.SubclassDlgItem(IDC_TIMEOPT_TO, this);
    PlaceItem(IDC_TIMEOPT_FROM, 98, 45, 102, 22);
    PlaceItem(IDC_TIMEOPT_DASH, 212, 49, 8, 18);
    PlaceItem(IDC_TIMEOPT_TO, 234, 45, 102, 22);
    m_btnOk.SubclassDlgItem(IDC_TIMEOPT_OK, this);
    LookButton(m_skinOk, IDC_TIMEOPT_OK, LogsLang(L"0827"), true);
    ::SetWindowPos(m_btnOk.m_hWnd, nullptr, rc.right - Scaled(91), rc.bottom - Scaled(39), Scaled(78), Scaled(25),
                   SWP_NOZORDER);
    Show(IDC_APPMOVE_INFO_TITLE, false);
    Show(IDC_MOVED_CLOSE, false);
    ::SendMessageW(m_hWnd, DM_SETDEFID, IDC_TIMEOPT_OK, 0);
    ::SetFocus(m_dtFrom.m_hWnd);
    return FALSE;
}

void PartSlimmingTimeOptDlg::OnPaint()
{
    CPaintDC dc(this);
    PaintSeparator(dc, -54);
}

void PartSlimmingTimeOptDlg::OnAccept()
{
    // A field that yields no time keeps the dialog open without a message.
    if (!m_dtFrom.GetTime(&m_timeFrom) || !m_dtTo.GetTime(&m_timeTo))
        return;
    if (LogDayRangeAccepted(m_timeFrom, m_timeTo)) {
        if (m_hResultWnd)
            ::PostMessageW(m_hResultWnd, static_cast<UINT>(kLogMsgDayRange), static_cast<WPARAM>(m_timeFrom),
                           static_cast<LPARAM>(m_timeTo));
        // The range reaches the viewer by the posted message, not by DoModal's result, which
        // OnFilterCommand ignores, so IDCANCEL ends an accepted range too.
        EndDialog(IDCANCEL);
        return;
    }
    // A refused range is explained in a box with one button, and the dialog stays open for another
    // try.
    PartSlimmingInfoDlg dlg(this);
    dlg.m_strTitle = LogsLang(L"1883");
    dlg.m_strText1 = LogsLang(L"1891");
    dlg.m_strText2 = LogsLang(L"1892");
    dlg.m_bTwoButtons = FALSE;
    dlg.DoModal();
}
