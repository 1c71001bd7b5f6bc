/*
 * Lists the items that were moved to another place and lets the user move them back, repair a
 * broken one or drop its record. The list dialog reads the records from the task table into
 * m_model, whose row order the list mirrors, and each change of ticks or rows ends in
 * UpdateSelection, which sets the buttons. Restoring runs on a worker thread inside its own modal
 * dialog; the worker reports by posting RestoreEvent objects, which the dialog's own thread shows
 * and frees. Repairing asks for a path in a small dialog, one item at a time.
 */
#include "ui/appmove/moveddlg.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <memory>

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "services/appmove/appremoval.h"
#include "services/appmove/logmgr.h"
#include "services/appmove/taskmgr.h"
#include "services/gadata.h"
#include "ui/appmove/logsdlg.h"
#include "ui/appmove/slimmdlg.h"
#include "ui/appmove/slimminfodlg.h"

namespace {

std::wstring MovedLang(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

constexpr COLORREF kMovedFrame = RGB(223, 228, 236);
constexpr COLORREF kMovedRed = RGB(236, 28, 36);

bool MovedPathExistsNow(const std::wstring& strPath)
{
    return !strPath.empty() && ::GetFileAttributesW(strPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MovedFreeBytes(const std::wstring& strRoot, uint64_t* pFree)
{
    ULARGE_INTEGER avail{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(strRoot.c_str(), &avail, &total, &free))
        return false;
    *pFree = free.QuadPart;
    return true;
}

// The item's own icon, or null (the list then draws its default one).
HICON MovedItemIcon(const TaskRecord& task)
{
    if (!task.brwcsIconPath[0])
        return nullptr;
    HICON h = ::ExtractIconW(AfxGetInstanceHandle(), task.brwcsIconPath, static_cast<UINT>(task.nIconIndex));
    // ExtractIconW returns 1 for a file that can hold no icons and null when it finds none; both
    // become null here. A real handle belongs to the caller, who frees it with MovedFreeIcons.
    return reinterpret_cast<UINT_PTR>(h) > 1 ? h : nullptr;
}

// Null entries stand for rows without an icon of their own and are skipped. The vector is emptied
// too, so a second call, as from OnDestroy and then the destructor, frees nothing twice.
void MovedFreeIcons(std::vector<HICON>& vec)
{
    for (HICON h : vec)
        if (h)
            ::DestroyIcon(h);
    vec.clear();
}

// Draws a one-pixel border inside rc. Right and bottom of a CRect lie one past the last pixel, so
// in an area 610 wide the right strip is column 609.
void MovedPaintFrame(CDC& dc, const CRect& rc)
{
    dc.FillSolidRect(rc.left, rc.top, rc.Width(), 1, kMovedFrame);
    dc.FillSolidRect(rc.left, rc.bottom - 1, rc.Width(), 1, kMovedFrame);
    dc.FillSolidRect(rc.left, rc.top, 1, rc.Height(), kMovedFrame);
    dc.FillSolidRect(rc.right - 1, rc.top, 1, rc.Height(), kMovedFrame);
}

} // namespace

// ---- The shared look ----

BEGIN_MESSAGE_MAP(CMovedBaseDlg, CInfoDlg)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

HBRUSH CMovedBaseDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    const HBRUSH h = CInfoDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_STATIC)
        pDC->SetTextColor(RGB(0, 0, 0));
    return h;
}

// Gives a template button its caption and drawn look. The font scale and the look are set before
// Attach, which ties the skin to the button's window, so the control has to exist in the dialog
// already.
void CMovedBaseDlg::LookButton(EUI::CUIButton& skin, int nId, const std::wstring& strText, bool bPrimary)
{
    HWND h = ::GetDlgItem(m_hWnd, nId);
    ::SetWindowTextW(h, strText.c_str());
    skin.SetFontDpi(m_nDpi);
    if (bPrimary)
        skin.SetPrimaryLook();
    else
        skin.SetSecondaryLook();
    skin.Attach(h, m_hWnd);
}

void CMovedBaseDlg::Show(int nId, bool bShow)
{
    if (HWND h = ::GetDlgItem(m_hWnd, nId))
        ::ShowWindow(h, bShow ? SW_SHOW : SW_HIDE);
}

void CMovedBaseDlg::Enable(int nId, bool bEnable)
{
    if (HWND h = ::GetDlgItem(m_hWnd, nId))
        ::EnableWindow(h, bEnable ? TRUE : FALSE);
}

// ---- The moved-items list ----

BEGIN_MESSAGE_MAP(CPartSlimmingRestoreDlg, CMovedBaseDlg)
    ON_WM_PAINT()
    ON_WM_DESTROY()
    ON_MESSAGE(uim::kMsgAppListNote, OnListNote)
    ON_BN_CLICKED(IDC_MOVED_RESTORE, OnRestore)
    ON_BN_CLICKED(IDC_MOVED_RELOCATE, OnRelocate)
    ON_BN_CLICKED(IDC_MOVED_REMOVE, OnRemoveRecords)
    ON_BN_CLICKED(IDC_MOVED_LOGS, OnShowLogs)
    ON_STN_CLICKED(IDC_MOVED_LOGLINK, OnShowLogs)
    ON_BN_CLICKED(IDC_MOVED_CLOSE, OnCancel)
END_MESSAGE_MAP()

CPartSlimmingRestoreDlg::CPartSlimmingRestoreDlg(CWnd* pParent) : CMovedBaseDlg(IDD_SLIMMING_RESTORE, pParent) {}

CPartSlimmingRestoreDlg::~CPartSlimmingRestoreDlg()
{
    FreeIcons();
}

BOOL CPartSlimmingRestoreDlg::OnInitDialog()
{
    CInfoDlg::OnInitDialog();
    InitLook(MovedLang(L"1820"));
    SizeWindow(610, 380, true);
    m_bOtherResult = 0;
    CRect rc;
    GetClientRect(&rc);

    Show(IDC_MOVED_LOGS, false);
    m_link.SubclassDlgItem(IDC_MOVED_LOGLINK, this);
    m_link.SetNormalColor(RGB(48, 141, 228));
    m_link.SetHoverColor(RGB(105, 173, 237));
    m_link.m_nFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    m_link.SetWindowText(MovedLang(L"1858").c_str());
    ::SetWindowPos(m_link.m_hWnd, nullptr, Scaled(15), rc.bottom - Scaled(31), Scaled(94), Scaled(13),
                   SWP_NOZORDER | SWP_SHOWWINDOW);

    m_btnRestore.SubclassDlgItem(IDC_MOVED_RESTORE, this);
    m_btnRelocate.SubclassDlgItem(IDC_MOVED_RELOCATE, this);
    m_btnRemove.SubclassDlgItem(IDC_MOVED_REMOVE, this);
    LookButton(m_skinRestore, IDC_MOVED_RESTORE, MovedLang(L"1857"), true);
    LookButton(m_skinRelocate, IDC_MOVED_RELOCATE, MovedLang(L"1879"), false);
    LookButton(m_skinRemove, IDC_MOVED_REMOVE, MovedLang(L"1890"), false);
    // Right to left along the bottom: restore, relocate, remove.
    const int yButtons = rc.bottom - Scaled(36);
    // Before scaling, restore spans 98 to 13 from the right edge, relocate 188 to 108 and remove
    // 283 to 198, which leaves a gap of 10 between neighbours.
    const int xRestore = rc.right - Scaled(98);
    ::SetWindowPos(m_btnRestore.m_hWnd, nullptr, xRestore, yButtons, Scaled(85), Scaled(26), SWP_NOZORDER);
    const int xRelocate = xRestore - Scaled(90);
    ::SetWindowPos(m_btnRelocate.m_hWnd, nullptr, xRelocate, yButtons, Scaled(80), Scaled(26), SWP_NOZORDER);
    ::SetWindowPos(m_btnRemove.m_hWnd, nullptr, xRelocate - Scaled(95), yButtons, Scaled(85), Scaled(26), SWP_NOZORDER);
    Enable(IDC_MOVED_RESTORE, false);
    Show(IDC_MOVED_RELOCATE, false);
    Show(IDC_MOVED_REMOVE, false);
    Show(IDC_MOVED_CAPTION, false);
    Show(IDC_MOVED_CLOSE, false);

    PlaceItem(IDC_MOVED_SUMMARY, 15, 7, 400, 26);
    SetDlgItemText(IDC_MOVED_SUMMARY, MovedLang(L"1855").c_str());

    m_list.Create(this, CRect(Scaled(15), Scaled(41), rc.right - Scaled(15), rc.bottom - Scaled(68)), IDC_MOVED_LIST);
    m_list.InsertColumn(L"1825", Scaled(173), uim::kAppColumnBox | uim::kAppColumnSortable);
    m_list.InsertColumn(L"0399", Scaled(90), uim::kAppColumnSortable);
    m_list.InsertColumn(L"1854", Scaled(150), 0);
    m_list.InsertColumn(L"1853", Scaled(150), 0);
    // Comes after the columns and buttons are made, because it fills the cells and then sets the
    // buttons through UpdateSelection.
    LoadMovedItems();
    m_bRestored = 0;
    // Enter does nothing here; the keyboard starts in the list.
    ::SetFocus(m_list.m_hWnd);
    return FALSE;
}

void CPartSlimmingRestoreDlg::OnDestroy()
{
    FreeIcons();
    CDialog::OnDestroy();
}

void CPartSlimmingRestoreDlg::FreeIcons()
{
    MovedFreeIcons(m_icons);
}

void CPartSlimmingRestoreDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    MovedPaintFrame(dc, rc);
    PaintSeparator(dc, -54);
}

// Reads the whole table again and rebuilds model, rows and buttons. OnRestore and OnRemoveRecords
// call it after they change the table; row numbers kept from before the call are void afterwards.
void CPartSlimmingRestoreDlg::LoadMovedItems()
{
    IPartSpaceExTaskMgr* pTasks = GetObjectTaskMgr();
    pTasks->Open();
    std::vector<TaskRecord> vecTasks;
    // Result 0 is success. The records are copied out before any is deleted, so the deletes below
    // do not disturb the walk through the table. If the query fails, the model gets an empty set
    // and the list shows no rows.
    if (pTasks->QueryAllTasks() == 0) {
        TaskRecord task;
        while (pTasks->NextTask(&task))
            vecTasks.push_back(task);
    }
    // Tasks whose two paths are one are no longer moved: they go.
    for (const std::wstring& strOrig : m_model.Load(vecTasks, MovedPathExistsNow))
        pTasks->DeleteTaskOfPath(strOrig.c_str());
    FillRows();
    UpdateSelection();
}

void CPartSlimmingRestoreDlg::FillRows()
{
    // The rows go before their icons, so that no row can still point to a destroyed handle.
    m_list.DeleteAllItems();
    FreeIcons();
    for (size_t i = 0; i < m_model.Rows().size(); ++i) {
        uim::AppRow row;
        row.nKey1 = static_cast<int>(i);
        row.nKey2 = 1;
        HICON hIcon = MovedItemIcon(m_model.TaskOfRow(i));
        m_icons.push_back(hIcon);
        m_list.AddItem(row, hIcon);
        SetRowCells(static_cast<int>(i));
    }
    m_list.RecalcLayout();
    m_list.Invalidate();
}

// Writes the four cells of one row. One cell object is reused, so what is set for one column
// carries over to the next. The name and size are written before a colour is set and stay plain.
// With the original path missing and the current one there, column 2 is red and column 3 is not,
// because bHasColour is set again for it while crColour stays.
void CPartSlimmingRestoreDlg::SetRowCells(int nRow)
{
    const TaskRecord& task = m_model.TaskOfRow(static_cast<size_t>(nRow));
    const MovedRow& row = m_model.Rows()[static_cast<size_t>(nRow)];
    APP_LIST_CELL cell;
    cell.strText = task.brwcsAppName;
    m_list.SetItem(nRow, 0, cell);
    cell.strText = AppMoverSizeText(task.llFileSize);
    m_list.SetItem(nRow, 1, cell);
    cell.strText = task.brwcsOrignPath;
    cell.bHasColour = row.bOrigMissing;
    cell.crColour = kMovedRed;
    m_list.SetItem(nRow, 2, cell);
    cell.strText = task.brwcsCurrentPath;
    cell.bHasColour = row.bCurMissing;
    m_list.SetItem(nRow, 3, cell);
}

// Brings the summary line and the buttons in line with the model's ticks. It has to follow every
// change of ticks or rows, or the buttons would offer what OnRestore then refuses. The two repair
// buttons are shown and enabled together.
void CPartSlimmingRestoreDlg::UpdateSelection()
{
    SetDlgItemText(IDC_MOVED_SUMMARY, m_model.SummaryText().c_str());
    Enable(IDC_MOVED_RESTORE, m_model.CanRestore());
    const bool bRepair = m_model.ShowRepair();
    Show(IDC_MOVED_RELOCATE, bRepair);
    Show(IDC_MOVED_REMOVE, bRepair);
    Enable(IDC_MOVED_RELOCATE, bRepair);
    Enable(IDC_MOVED_REMOVE, bRepair);
    ::InvalidateRect(::GetDlgItem(m_hWnd, IDC_MOVED_RESTORE), nullptr, TRUE);
}

LRESULT CPartSlimmingRestoreDlg::OnListNote(WPARAM wParam, LPARAM lParam)
{
    const int nWhat = static_cast<int>(wParam);
    // lParam points to two ints: the row, and whether it is now ticked. A row outside the model is
    // ignored, so with three rows {2, 1} ticks the last one and {3, 1} changes nothing.
    if (nWhat == uim::kAppNoteTick) {
        const int* p = reinterpret_cast<const int*>(lParam);
        if (p && p[0] >= 0 && static_cast<size_t>(p[0]) < m_model.Rows().size())
            m_model.Check(static_cast<size_t>(p[0]), p[1] != 0);
        UpdateSelection();
        return 0;
    }
    if (nWhat == uim::kAppNoteRemoved)
        return 0;
    // A sortable caption: the rows come again in the new order, none ticked.
    if (m_model.Sort(nWhat, static_cast<int>(lParam)))
        FillRows();
    else
        m_model.ClearChecks();
    UpdateSelection();
    return 0;
}

void CPartSlimmingRestoreDlg::OnRestore()
{
    if (!m_model.CanRestore())
        return;
    IPartSpaceExTaskMgr* pTasks = GetObjectTaskMgr();
    pTasks->Open();
    std::vector<TaskRecord> vecRestore;
    int64_t llTotal = 0;
    for (const TaskRecord& shown : m_model.CheckedTasks()) {
        // What the table holds now; a task gone meanwhile is left out.
        TaskRecord task;
        if (!pTasks->GetTaskOfPath(shown.brwcsOrignPath, &task))
            continue;
        llTotal += task.llFileSize;
        vecRestore.push_back(task);
    }
    if (vecRestore.empty())
        return;
    // Space is checked before the question is asked. A non-empty result names the place that is
    // short, and then nothing at all is restored, not even items that go elsewhere.
    const std::wstring strShort = RestoreShortage(vecRestore, MovedFreeBytes);
    if (!strShort.empty()) {
        PartSlimmingInfoDlg dlg(this);
        dlg.m_strTitle = MovedLang(L"0144");
        dlg.m_strText1 = FormatCheckedKey(L"1830", "s", L"There is not enough free space on %s.", strShort);
        dlg.m_strText2 = MovedLang(L"1831");
        dlg.m_bTwoButtons = FALSE;
        dlg.DoModal();
        return;
    }
    if (::MessageBoxW(m_hWnd, MovedLang(L"5009").c_str(), MovedLang(L"1883").c_str(), MB_OKCANCEL | MB_ICONWARNING) != IDOK)
        return;
    {
        // DoModal returns after the dialog's OnDestroy has waited for the worker, for up to five
        // minutes, so that the table is read again below once the moves are over.
        PartSlimmingRestoringDlg dlg(this);
        dlg.SetItems(vecRestore, llTotal);
        dlg.DoModal();
    }
    m_bRestored = 1;
    m_model.ClearChecks();
    LoadMovedItems();
}

void CPartSlimmingRestoreDlg::OnRelocate()
{
    IPartSpaceExTaskMgr* pTasks = GetObjectTaskMgr();
    pTasks->Open();
    // The mover is made with new and given back by Release. The loop leaves by break instead of
    // return so that Release is reached.
    IAppRemoval* pMover = new CAppRemoval;
    bool bChanged = false;
    // The ticked rows are repaired one after another. Cancelling or a failure stops the loop, but
    // the rows already repaired keep their result.
    for (const size_t nRow : m_model.CheckedRows(true)) {
        const MovedRow row = m_model.Rows()[nRow];
        TaskRecord task;
        if (!pTasks->GetTaskOfPath(m_model.TaskOfRow(nRow).brwcsOrignPath, &task))
            task = m_model.TaskOfRow(nRow);
        PartSlimmingFixDlg fix(this);
        fix.m_strItemName = task.brwcsAppName;
        const bool bOrigMissing = row.bOrigMissing;
        // A missing original path comes first: mode 1 shows it so that the link can be made again
        // there. Otherwise mode 0 shows the current path and asks for the folder that holds the
        // item now. When both paths are missing, mode 1 is used.
        fix.SetTarget(bOrigMissing ? 1 : 0, bOrigMissing ? task.brwcsOrignPath : task.brwcsCurrentPath);
        if (fix.DoModal() != IDOK)
            break;
        // An empty path is refused in mode 0 only, where it would leave the item with no folder to
        // point at.
        if (!bOrigMissing && fix.m_strNewPath.empty())
            break;
        const RelocateResult r = RelocateItem(pMover, pTasks, task, bOrigMissing, fix.m_strNewPath);
        if (r.nCode != 0) {
            std::wstring strText =
                bOrigMissing ? FormatCheckedKey(L"5022", "ds", L"The link could not be made again (error %d): %s",
                                                static_cast<int>(r.nCode), std::wstring(task.brwcsAppName))
                             : FormatCheckedKey(L"5026", "ds",
                                                L"The item could not be pointed at its folder (error %d): %s",
                                                static_cast<int>(r.nCode), std::wstring(task.brwcsAppName));
            if (!r.strText.empty())
                strText += L"\r\n" + r.strText;
            ::MessageBoxW(m_hWnd, strText.c_str(), MovedLang(L"0144").c_str(), MB_OK | MB_ICONWARNING);
            break;
        }
        // An empty path goes to the model when the link was remade, the new current path
        // otherwise. The list is not reloaded here; only this row's cells are written again, so
        // the row numbers the loop still holds stay good.
        m_model.MarkRepaired(nRow, bOrigMissing ? std::wstring() : fix.m_strNewPath);
        SetRowCells(static_cast<int>(nRow));
        bChanged = true;
    }
    pMover->Release();
    if (bChanged)
        m_list.Invalidate();
    UpdateSelection();
}

void CPartSlimmingRestoreDlg::OnRemoveRecords()
{
    // The paths are copied out first, because LoadMovedItems builds the rows anew and the row
    // numbers lose their meaning.
    std::vector<std::wstring> vecPaths;
    for (const size_t nRow : m_model.CheckedRows(true))
        vecPaths.push_back(m_model.TaskOfRow(nRow).brwcsOrignPath);
    IPartSpaceExTaskMgr* pTasks = GetObjectTaskMgr();
    pTasks->Open();
    RemoveMovedRecords(pTasks, vecPaths);
    m_model.ClearChecks();
    LoadMovedItems();
}

void CPartSlimmingRestoreDlg::OnShowLogs()
{
    PartSlimmingLogsDlg dlg(this);
    dlg.DoModal();
}

// TRUE when a restore run took place, even if items in it failed; relocating or removing records
// alone gives FALSE.
BOOL RunMovedItemsDialog(CWnd* pOwner)
{
    CPartSlimmingRestoreDlg dlg(pOwner);
    dlg.DoModal();
    return dlg.m_bRestored ? TRUE : FALSE;
}

// ---- The restoring dialog ----

BEGIN_MESSAGE_MAP(PartSlimmingRestoringDlg, CMovedBaseDlg)
    ON_WM_PAINT()
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(IDC_RESTORING_STOP, OnStop)
    ON_BN_CLICKED(IDC_MOVED_CLOSE, OnCloseCmd)
    ON_MESSAGE(WM_RESTORE_EVENT, OnRestoreEvent)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kRestoringBand = RGB(82, 161, 242);

// Formats seconds as hours, minutes and seconds; a negative value counts as 0. For 3725, 3725 /
// 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 = 5 give 01:02:05.
std::wstring RestoringTimeLeft(int nSeconds)
{
    nSeconds = std::max(0, nSeconds);
    wchar_t sz[32];
    swprintf(sz, 32, L"%02d:%02d:%02d", nSeconds / 3600, nSeconds / 60 % 60, nSeconds % 60);
    return FormatCheckedKey(L"1841", "s", L"Time left: %s", std::wstring(sz));
}

std::wstring RestoringPercent(int n)
{
    return std::to_wstring(n) + L"%";
}

} // namespace

PartSlimmingRestoringDlg::PartSlimmingRestoringDlg(CWnd* pParent) : CMovedBaseDlg(IDD_SLIMMING_RESTORING, pParent)
{
    // The template's progress bar needs its class.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&icc);
    m_brBand.CreateSolidBrush(kRestoringBand);
}

PartSlimmingRestoringDlg::~PartSlimmingRestoringDlg()
{
    MovedFreeIcons(m_icons);
    // WM_SETFONT does not pass ownership, so the dialog deletes the font itself, after the window
    // that used it is gone.
    if (m_hPercentFont)
        ::DeleteObject(m_hPercentFont);
    if (m_hThread)
        ::CloseHandle(m_hThread);
}

BOOL PartSlimmingRestoringDlg::OnInitDialog()
{
    CInfoDlg::OnInitDialog();
    InitLook(MovedLang(L"5013"));
    SizeWindow(700, 500, true);
    CRect rc;
    GetClientRect(&rc);
    const int cx = rc.Width();
    const int cy = rc.Height();

    PlaceItem(IDC_RESTORING_HEAD1, 74, 16, 560, 16);
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_RESTORING_HEAD2), nullptr, Scaled(74), Scaled(33), cx - Scaled(100),
                   Scaled(14), SWP_NOZORDER);
    SetDlgItemText(IDC_RESTORING_HEAD1, MovedLang(L"1859").c_str());
    SetDlgItemText(IDC_RESTORING_HEAD2, MovedLang(L"1860").c_str());
    PlaceItem(IDC_RESTORING_PERCENT, 24, 87, 652, 26);
    // The percentage's big font lives as long as the dialog.
    m_hPercentFont = ::CreateFontW(-Scaled(26), 0, 0, 0, 900, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                   CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    ::SendMessageW(::GetDlgItem(m_hWnd, IDC_RESTORING_PERCENT), WM_SETFONT, reinterpret_cast<WPARAM>(m_hPercentFont),
                   FALSE);
    SetDlgItemText(IDC_RESTORING_PERCENT, RestoringPercent(0).c_str());
    HWND hBar = ::GetDlgItem(m_hWnd, IDC_RESTORING_BAR);
    ::SetWindowPos(hBar, nullptr, Scaled(24), Scaled(126), cx - Scaled(48), Scaled(10), SWP_NOZORDER);
    ::SendMessageW(hBar, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(hBar, PBM_SETPOS, 0, 0);
    PlaceItem(IDC_RESTORING_CURRENT, 24, 145, 276, 16);
    PlaceItem(IDC_RESTORING_LEFT, 480, 145, 196, 16);
    PlaceItem(IDC_RESTORING_SUMMARY, 24, 145, 652, 16);
    SetDlgItemText(IDC_RESTORING_LEFT, RestoringTimeLeft(0).c_str());
    Show(IDC_RESTORING_SUMMARY, false);
    Show(IDC_APPMOVE_INFO_TITLE, false);
    Show(IDC_MOVED_CLOSE, false);

    m_btnStop.SubclassDlgItem(IDC_RESTORING_STOP, this);
    LookButton(m_skinStop, IDC_RESTORING_STOP, MovedLang(L"4015"), true);
    ::SetWindowPos(m_btnStop.m_hWnd, nullptr, cx - Scaled(100), cy - Scaled(40), Scaled(76), Scaled(24), SWP_NOZORDER);

    m_list.Create(this, CRect(Scaled(24), Scaled(173), cx - Scaled(21), cy - Scaled(76)), IDC_MOVED_LIST);
    m_list.InsertColumn(L"1825", Scaled(300), 0);
    m_list.InsertColumn(L"0399", Scaled(126), 0);
    m_list.InsertColumn(L"1842", Scaled(206), 0);
    // Row i is item i of m_vecItems. The events name items by this index, so the rows must not be
    // sorted or removed while the worker runs.
    for (size_t i = 0; i < m_vecItems.size(); ++i) {
        uim::AppRow row;
        row.nKey1 = static_cast<int>(i);
        row.nKey2 = 1;
        row.bNoCheck = true;
        row.nFirstColumnMode = uim::kAppFirstIcon;
        HICON hIcon = MovedItemIcon(m_vecItems[i]);
        m_icons.push_back(hIcon);
        const int r = m_list.AddItem(row, hIcon);
        APP_LIST_CELL cell;
        cell.strText = m_vecItems[i].brwcsAppName;
        m_list.SetItem(r, 0, cell);
        cell.strText = AppMoverSizeText(m_vecItems[i].llFileSize);
        m_list.SetItem(r, 1, cell);
        cell.strText = MovedLang(L"1780");
        m_list.SetItem(r, 2, cell);
    }
    m_list.RecalcLayout();

    // The worker posts every change; it never touches a control.
    const HWND hWnd = m_hWnd;
    // The callback runs on the worker's thread and holds only the window handle. Each event is a
    // heap copy: once posted it belongs to OnRestoreEvent, and if the post fails, as when the
    // window is gone, it is deleted here.
    m_pRun = new CRestoreRun(m_vecItems, m_llTotalKB, [hWnd](const RestoreEvent& e) {
        auto* p = new RestoreEvent(e);
        if (!::PostMessageW(hWnd, WM_RESTORE_EVENT, 0, reinterpret_cast<LPARAM>(p)))
            delete p;
    });
    m_pLogs = LogManager();
    // m_pRun and m_pLogs are set before this because the thread reads them as soon as it starts.
    m_hThread = ::CreateThread(nullptr, 0, &PartSlimmingRestoringDlg::RestoreItemsThreadProc, this, 0, nullptr);
    SetTimer(1, 1000, nullptr);
    ::SetFocus(m_btnStop.m_hWnd);
    return FALSE;
}

DWORD WINAPI PartSlimmingRestoringDlg::RestoreItemsThreadProc(void* pParam)
{
    // The dialog outlives its worker: it waits for it before it goes.
    auto* pDlg = static_cast<PartSlimmingRestoringDlg*>(pParam);
    IAppRemoval* pMover = new CAppRemoval;
    // The members are read once, before Run begins. The run object outlasts the thread: OnDestroy
    // deletes it only after the wait shows that the thread has ended.
    pDlg->m_pRun->Run(pMover, GetObjectTaskMgr(), pDlg->m_pLogs);
    pMover->Release();
    return 0;
}

void PartSlimmingRestoringDlg::OnDestroy()
{
    KillTimer(1);
    if (m_hThread) {
        // The worker ends after the item it is on; it only posts, so the
        // wait needs no pumping, but a hung copy must not hold the window.
        if (m_pRun)
            m_pRun->RequestClose();
        if (::WaitForSingleObject(m_hThread, 5 * 60 * 1000) == WAIT_OBJECT_0) {
            delete m_pRun;
        }
        // Else the run stays allocated: its worker still reads it.
        m_pRun = nullptr;
    }
    // Events still waiting in the queue would not reach OnRestoreEvent, which frees them, so they
    // are taken out and deleted while the window handle is still valid.
    MSG msg;
    while (::PeekMessageW(&msg, m_hWnd, WM_RESTORE_EVENT, WM_RESTORE_EVENT, PM_REMOVE))
        delete reinterpret_cast<RestoreEvent*>(msg.lParam);
    CDialog::OnDestroy();
}

void PartSlimmingRestoringDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(0, 0, rc.Width(), Scaled(63), kRestoringBand);
    MovedPaintFrame(dc, rc);
    PaintSeparator(dc, -56);
}

HBRUSH PartSlimmingRestoringDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    const int nId = pWnd ? ::GetDlgCtrlID(pWnd->m_hWnd) : 0;
    if (nCtlColor == CTLCOLOR_STATIC && (nId == IDC_RESTORING_HEAD1 || nId == IDC_RESTORING_HEAD2)) {
        pDC->SetTextColor(RGB(255, 255, 255));
        pDC->SetBkColor(kRestoringBand);
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brBand.m_hObject);
    }
    return CMovedBaseDlg::OnCtlColor(pDC, pWnd, nCtlColor);
}

void PartSlimmingRestoringDlg::OnTimer(UINT_PTR nId)
{
    // KillTimer leaves a tick that is already queued, so one may still arrive after the end; the
    // flag keeps it from overwriting the final time.
    if (nId != 1 || m_bFinished)
        return;
    // Counts down between progress events and starts again at 10 instead of showing 0: 3, 2, 1,
    // 10, 9. The next Progress event puts the worker's figure back.
    if (--m_nSecondsLeft < 1)
        m_nSecondsLeft = 10;
    SetDlgItemText(IDC_RESTORING_LEFT, RestoringTimeLeft(m_nSecondsLeft).c_str());
}

void PartSlimmingRestoringDlg::SetStatus(int nRow, const std::wstring& strText)
{
    if (nRow < 0 || nRow >= m_list.GetItemCount())
        return;
    APP_LIST_CELL cell;
    m_list.GetCell(nRow, 2, &cell);
    cell.strText = strText;
    m_list.SetItem(nRow, 2, cell);
    m_list.Invalidate();
}

LRESULT PartSlimmingRestoringDlg::OnRestoreEvent(WPARAM, LPARAM lParam)
{
    // Takes over the event the worker allocated, so it is freed on every way out.
    std::unique_ptr<RestoreEvent> p(reinterpret_cast<RestoreEvent*>(lParam));
    if (!p)
        return 0;
    const RestoreEvent& e = *p;
    switch (e.nKind) {
    case RestoreEvent::ItemStarted:
        m_nIndex = e.nIndex;
        SetStatus(e.nIndex, MovedLang(L"1844"));
        if (e.nIndex >= 0 && static_cast<size_t>(e.nIndex) < m_vecItems.size())
            SetDlgItemText(IDC_RESTORING_CURRENT,
                           FormatCheckedKey(L"1840", "s", L"Moving back: %s",
                                            std::wstring(m_vecItems[static_cast<size_t>(e.nIndex)].brwcsAppName))
                               .c_str());
        break;
    case RestoreEvent::Progress:
        ::SendMessageW(::GetDlgItem(m_hWnd, IDC_RESTORING_BAR), PBM_SETPOS, static_cast<WPARAM>(e.nPercent), 0);
        SetDlgItemText(IDC_RESTORING_PERCENT, RestoringPercent(e.nPercent).c_str());
        m_nSecondsLeft = e.nSecondsLeft;
        SetDlgItemText(IDC_RESTORING_LEFT, RestoringTimeLeft(m_nSecondsLeft).c_str());
        break;
    case RestoreEvent::ItemDone:
        SetStatus(e.nIndex, e.result.strStatus);
        break;
    case RestoreEvent::Finished:
        ShowEnd(e);
        break;
    // OnCloseCmd leaves the dialog open after asking the run to close; this event is what ends it.
    case RestoreEvent::CloseNow:
        EndDialog(IDCANCEL);
        break;
    }
    return 0;
}

void PartSlimmingRestoringDlg::ShowEnd(const RestoreEvent& e)
{
    // Set first: from here on the stop button and the close button end the dialog, and a late
    // timer tick is ignored.
    m_bFinished = 1;
    SetDlgItemText(IDC_RESTORING_PERCENT, RestoringPercent(100).c_str());
    ::SendMessageW(::GetDlgItem(m_hWnd, IDC_RESTORING_BAR), PBM_SETPOS, 100, 0);
    KillTimer(1);
    SetDlgItemText(IDC_RESTORING_LEFT, RestoringTimeLeft(0).c_str());
    SetDlgItemText(IDC_RESTORING_STOP, MovedLang(L"1900").c_str());
    Enable(IDC_RESTORING_STOP, true);
    const RestoreSummary keys = RestoreSummaryKeys(e.nFailed, e.nCount);
    SetDlgItemText(IDC_RESTORING_HEAD1, MovedLang(keys.pszHeading).c_str());
    SetDlgItemText(IDC_RESTORING_HEAD2, MovedLang(keys.pszLine).c_str());
    SetDlgItemText(IDC_RESTORING_SUMMARY, MovedLang(keys.pszSummary).c_str());
    Show(IDC_RESTORING_CURRENT, false);
    Show(IDC_RESTORING_LEFT, false);
    Show(IDC_RESTORING_SUMMARY, true);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);

    const RestoreUsage usage =
        RestoreUsageOf(e.nIndex, e.nFailed, m_pRun ? m_pRun->RestoredKiB() : 0, m_pRun ? m_pRun->FailedKiB() : 0);
    CGATrackingData* pGa = GetGAData();
    pGa->SetFamily(GA_EXCUTE);
    pGa->SetField(GA_EXCUTE, 3, "part");
    pGa->SetField(GA_EXCUTE, 7, "app-restore");
    // Field 8 is emptied before the labels are appended, so that labels of an earlier report do
    // not stay in it. The sending starts when all fields are set.
    pGa->SetField(GA_EXCUTE, 8, "");
    for (const std::string& s : usage.vecLabels)
        pGa->AppendField(GA_EXCUTE, 8, s.c_str());
    pGa->SetValue(usage.strValue.c_str());
    StartGASendThread();
}

// The box runs its own message loop, so restore events are still handled while it is open, and the
// run can finish before the answer comes. Both callers therefore look at m_bFinished again
// afterwards.
bool PartSlimmingRestoringDlg::AskStop()
{
    PartSlimmingInfoDlg dlg(this);
    dlg.m_strTitle = MovedLang(L"1883");
    dlg.m_strText1 = MovedLang(L"1895");
    dlg.m_strText2 = MovedLang(L"1896");
    dlg.m_bTwoButtons = TRUE;
    return dlg.DoModal() == IDOK;
}

void PartSlimmingRestoringDlg::MarkRestNotDone()
{
    SetDlgItemText(IDC_RESTORING_STOP, MovedLang(L"1899").c_str());
    Enable(IDC_RESTORING_STOP, false);
    // With five items and item 1 under way, rows 2, 3 and 4 are marked; the item under way keeps
    // its status until its own ItemDone event.
    for (int i = m_nIndex + 1; i < static_cast<int>(m_vecItems.size()); ++i)
        SetStatus(i, MovedLang(L"4015"));
}

void PartSlimmingRestoringDlg::OnStop()
{
    if (m_bFinished) {
        EndDialog(IDOK);
        return;
    }
    // A second stop is not asked for, and a run that ended during the question is left alone: the
    // dialog stays open with its result, and the next click closes it.
    if (m_bStopAsked || !AskStop() || m_bFinished)
        return;
    m_bStopAsked = 1;
    m_pRun->RequestStop();
    MarkRestNotDone();
}

void PartSlimmingRestoringDlg::OnCloseCmd()
{
    if (m_bFinished) {
        EndDialog(IDOK);
        return;
    }
    if (m_bStopAsked || !AskStop())
        return;
    // Unlike OnStop, a run that finished during the question closes the dialog at once, since
    // closing is what was asked for.
    if (m_bFinished) {
        EndDialog(IDOK);
        return;
    }
    m_bStopAsked = 1;
    m_pRun->RequestClose();
    MarkRestNotDone();
}

// ---- The relocate dialog ----

BEGIN_MESSAGE_MAP(PartSlimmingFixDlg, CMovedBaseDlg)
    ON_WM_PAINT()
    ON_BN_CLICKED(IDC_FIX_BROWSE, OnBrowse)
    ON_BN_CLICKED(IDC_MOVED_CLOSE, OnCancel)
END_MESSAGE_MAP()

PartSlimmingFixDlg::PartSlimmingFixDlg(CWnd* pParent) : CMovedBaseDlg(IDD_SLIMMING_FIX, pParent) {}

PartSlimmingFixDlg::~PartSlimmingFixDlg() = default;

BOOL PartSlimmingFixDlg::OnInitDialog()
{
    CInfoDlg::OnInitDialog();
    InitLook(MovedLang(L"1879"));
    SizeWindow(370, 201, true);
    CRect rc;
    GetClientRect(&rc);
    PlaceItem(IDC_FIX_TEXT, 30, 12, 295, 45);
    SetDlgItemText(IDC_FIX_TEXT, (m_nMode == 1 ? FormatCheckedKey(L"5021", "s", L"Make the link of %s again.", m_strItemName)
                                               : FormatCheckedKey(L"1898", "s", L"Choose the folder that now holds %s.",
                                                                  m_strItemName))
                                     .c_str());
    HWND hEdit = ::GetDlgItem(m_hWnd, IDC_FIX_PATH);
    ::SendMessageW(hEdit, EM_LIMITTEXT, 520, 0);
    ::SetWindowTextW(hEdit, m_strPath.c_str());
    m_strNewPath.clear();
    m_btnBrowse.SubclassDlgItem(IDC_FIX_BROWSE, this);
    m_btnOk.SubclassDlgItem(IDOK, this);
    m_btnCancel.SubclassDlgItem(IDCANCEL, this);
    LookButton(m_skinBrowse, IDC_FIX_BROWSE, MovedLang(L"1886"), false);
    LookButton(m_skinOk, IDOK, MovedLang(L"0827"), true);
    LookButton(m_skinCancel, IDCANCEL, MovedLang(L"3340"), false);
    // Mode 0 asks for a folder and shows the browse button; mode 1 goes without it. For a client
    // width W before scaling, the edit with the button is W - 148 wide, from 30 to W - 118, and
    // the button starts at W - 110. Without the button the edit is W - 60 wide.
    const bool bBrowse = m_nMode == 0;
    const int cxBrowse = bBrowse ? 80 : 0;
    ::SetWindowPos(hEdit, nullptr, Scaled(30), Scaled(64), rc.right - Scaled(60 + (bBrowse ? cxBrowse + 8 : 0)),
                   Scaled(22), SWP_NOZORDER);
    ::SetWindowPos(m_btnBrowse.m_hWnd, nullptr, rc.right - Scaled(30 + cxBrowse), Scaled(63), Scaled(cxBrowse),
                   Scaled(24), SWP_NOZORDER);
    Show(IDC_FIX_BROWSE, bBrowse);
    const int yButtons = rc.bottom - Scaled(38);
    ::SetWindowPos(m_btnCancel.m_hWnd, nullptr, rc.right - Scaled(30 + 76 + 10 + 76), yButtons, Scaled(76), Scaled(24),
                   SWP_NOZORDER);
    ::SetWindowPos(m_btnOk.m_hWnd, nullptr, rc.right - Scaled(30 + 76), yButtons, Scaled(76), Scaled(24), SWP_NOZORDER);
    Show(1418, false);
    Show(IDC_APPMOVE_INFO_TITLE, false);
    Show(IDC_MOVED_CLOSE, false);
    ::SendMessageW(m_hWnd, DM_SETDEFID, IDOK, 0);
    ::SetFocus(m_btnOk.m_hWnd);
    return FALSE;
}

void PartSlimmingFixDlg::OnPaint()
{
    CPaintDC dc(this);
    PaintSeparator(dc, -54);
}

void PartSlimmingFixDlg::OnOK()
{
    // The text in the box decides, whether typed, browsed to or left as shown, so it replaces what
    // OnBrowse stored.
    wchar_t sz[kTaskPathUnits] = {};
    ::GetWindowTextW(::GetDlgItem(m_hWnd, IDC_FIX_PATH), sz, kTaskPathUnits);
    m_strNewPath = sz;
    EndDialog(IDOK);
}

bool PartSlimmingFixDlg::FolderAcceptable(const std::wstring& strPath)
{
    if (strPath.size() < 4)
        return false;
    const DWORD dw = ::GetFileAttributesW(strPath.c_str());
    if (dw == INVALID_FILE_ATTRIBUTES)
        return false;
    if (dw & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM))
        return false;
    std::wstring strLower = strPath;
    for (wchar_t& c : strLower)
        c = static_cast<wchar_t>(::towlower(c));
    return strLower.find(L"c:\\windows") == std::wstring::npos;
}

namespace {

int CALLBACK FixBrowseCallback(HWND hWnd, UINT uMsg, LPARAM lParam, LPARAM)
{
    if (uMsg == BFFM_SELCHANGED) {
        wchar_t sz[MAX_PATH] = {};
        // Runs at each change of selection. A shell folder without a file system path fails the
        // conversion, and then OK is greyed as it is for a refused folder.
        const bool bOk = ::SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), sz) &&
                         PartSlimmingFixDlg::FolderAcceptable(sz);
        ::SendMessageW(hWnd, BFFM_ENABLEOK, 0, bOk ? 1 : 0);
    }
    return 0;
}

} // namespace

void PartSlimmingFixDlg::OnBrowse()
{
    BROWSEINFOW bi{};
    bi.hwndOwner = m_hWnd;
    bi.lpszTitle = L"";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_RETURNFSANCESTORS;
    bi.lpfn = FixBrowseCallback;
    PIDLIST_ABSOLUTE pidl = ::SHBrowseForFolderW(&bi);
    if (!pidl)
        return;
    wchar_t sz[MAX_PATH] = {};
    if (::SHGetPathFromIDListW(pidl, sz) && sz[0]) {
        m_strNewPath = sz;
        ::SetWindowTextW(::GetDlgItem(m_hWnd, IDC_FIX_PATH), sz);
    }
    ::CoTaskMemFree(pidl);
}
