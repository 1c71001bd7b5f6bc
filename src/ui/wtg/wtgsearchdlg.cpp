/*
 * Finds Windows image files and hands the chosen path to the window that opened the dialog.
 * OnInitDialog starts a worker thread, which looks on the CD/DVD drives and, on one Windows
 * version, in recovery partitions, and then lists the paths remembered from earlier. The worker
 * reports by posted messages, whose handlers add rows, move the bar and join the thread, so the
 * list is touched by the window's own thread alone. A found path travels as a heap string that the
 * receiver must free. m_bStop tells the worker to end early, and OnOK and OnCancel call StopSearch
 * before they end the dialog.
 */
#include <commctrl.h>
#include <commdlg.h>

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/winsvc/vol.h"
#include "ui/skin/drawhelp.h"
#include "ui/wtg/wtgdlgs.h"

namespace {

// Every CD/DVD drive, as "D:".
std::vector<std::wstring> CdRomDrives()
{
    std::vector<std::wstring> vec;
    // The call below is offered one element less than the buffer holds, so the zeroed last element
    // stays as a terminator.
    wchar_t sz[512] = {};
    const DWORD n = ::GetLogicalDriveStringsW(511, sz);
    // The call returns 0 on failure and a length beyond the buffer when it is too small; both skip
    // the loop. The roots lie one after another, each with its own terminator, and an empty string
    // ends them: from "C:\" the pointer moves 4 characters on to "D:\".
    for (const wchar_t* p = sz; n && n < 511 && *p; p += wcslen(p) + 1) {
        if (::GetDriveTypeW(p) == DRIVE_CDROM)
            vec.push_back(std::wstring(p, 2));
    }
    return vec;
}

// Not owned. OnInitDialog copies the strings before the thread starts, so the vector need not
// outlive that call.
std::vector<std::wstring>* g_pSearchDrives = nullptr;

// The recovery area is searched on Windows 8 (version 6.2) only.
bool WtgSearchesRecoveryArea()
{
    OSVERSIONINFOW vi = {};
    // GetVersionExW fails unless the structure size is filled in first.
    vi.dwOSVersionInfoSize = sizeof(vi);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExW(&vi))
        return false;
#pragma GCC diagnostic pop
    return vi.dwMajorVersion == 6 && vi.dwMinorVersion == 2;
}

// Clicks in the empty space below the rows would clear the selection. The
// rows end at the last row's bottom (the view rectangle is not defined for
// a report list, and its header lies above the rows).
LRESULT CALLBACK ImageListProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // Fetched before anything else, because the WM_NCDESTROY branch removes the property while the
    // last line still needs the old procedure.
    const WNDPROC pfnOld = reinterpret_cast<WNDPROC>(::GetPropW(hWnd, L"ZxWtgListProc"));
    if (nMsg == WM_LBUTTONDOWN || nMsg == WM_LBUTTONDBLCLK || nMsg == WM_RBUTTONDOWN || nMsg == WM_RBUTTONDBLCLK) {
        const int nRows = static_cast<int>(::SendMessageW(hWnd, LVM_GETITEMCOUNT, 0, 0));
        // LVM_GETITEMRECT reads the kind of rectangle wanted from the left member and then
        // overwrites it with the result.
        RECT rcLast = {LVIR_BOUNDS, 0, 0, 0};
        // The coordinate is a signed 16-bit value; going through short keeps a negative one
        // negative.
        const int y = static_cast<short>(HIWORD(lParam));
        // Returning 0 swallows the click before the list sees it. With no rows there is no
        // selection to protect, and the click passes on.
        if (nRows > 0 &&
            ::SendMessageW(hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(nRows - 1), reinterpret_cast<LPARAM>(&rcLast)) &&
            y > rcLast.bottom)
            return 0;
    }
    // Last message of the window: the old procedure is put back and the property removed, as
    // properties must be before their window is gone.
    if (nMsg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pfnOld));
        ::RemovePropW(hWnd, L"ZxWtgListProc");
    }
    return pfnOld ? ::CallWindowProcW(pfnOld, hWnd, nMsg, wParam, lParam) : ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
}

}  // namespace

// For tests: the drives the search looks at instead of the CD/DVD drives (null: those).
void SetWtgSearchDrives(std::vector<std::wstring>* pDrives)
{
    g_pSearchDrives = pDrives;
}

IMPLEMENT_DYNAMIC(CWtgSearchFileDlg, CDialog)

BEGIN_MESSAGE_MAP(CWtgSearchFileDlg, CDialog)
    ON_BN_CLICKED(IDC_WTG_PICK, OnBrowseFile)
    ON_WM_CLOSE()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_MESSAGE(WM_WTG_FOUND, OnFound)
    ON_MESSAGE(WM_WTG_SEARCHBAR, OnSearchBar)
    ON_MESSAGE(WM_WTG_SEARCHED, OnSearched)
END_MESSAGE_MAP()

CWtgSearchFileDlg::CWtgSearchFileDlg(CWnd* pParent) : CDialog(IDD_WTG_SEARCH, pParent), m_hCreator(pParent ? pParent->m_hWnd : nullptr)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

CWtgSearchFileDlg::~CWtgSearchFileDlg()
{
    // Destroying a std::thread that is still joinable ends the program, so the worker is told to
    // stop and waited for here if no handler has joined it yet.
    m_bStop = true;
    if (m_search.joinable())
        m_search.join();
}

BOOL CWtgSearchFileDlg::PreTranslateMessage(MSG* pMsg)
{
    // Gives the dialog its keyboard handling, such as Tab, Enter and Escape. A message handled
    // here has already been dispatched and must not go further.
    if (::IsDialogMessageW(m_hWnd, pMsg))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CWtgSearchFileDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    SetWindowPos(nullptr, 0, 0, Scaled(500), Scaled(380), SWP_NOMOVE | SWP_NOZORDER);
    SetupDialogSkin(m_hWnd, WtgText(L"0800").c_str(), false);
    ::SendMessageW(m_hWnd, WM_SIZE, SIZE_RESTORED, 0);
    CenterWindow();

    HWND hList = ::GetDlgItem(m_hWnd, IDC_WTG_RESULTS);
    HWND hBar = ::GetDlgItem(m_hWnd, IDC_WTG_SEARCH_BAR);
    // Without these controls the thread is not started, and StopSearch later finds nothing to
    // join.
    if (!hList || !hBar)
        return FALSE;
    m_btnOK.SubclassDlgItem(IDOK, this);
    m_btnPick.SubclassDlgItem(IDC_WTG_PICK, this);
    m_btnCancel.SubclassDlgItem(IDCANCEL, this);
    CRect rc;
    // Read after the resize and the skin, so the buttons are placed against the final client area.
    // In unscaled units OK starts 98 from the right edge and is 76 wide, which leaves a margin of
    // 22; Cancel starts at 194 and ends 20 before OK.
    GetClientRect(&rc);
    const int cxButton = Scaled(76), cyButton = Scaled(24), yButton = rc.bottom - Scaled(40);
    ::SetWindowPos(m_btnOK.m_hWnd, nullptr, rc.right - Scaled(98), yButton, cxButton, cyButton, SWP_NOZORDER);
    ::SetWindowPos(m_btnCancel.m_hWnd, nullptr, rc.right - Scaled(194), yButton, cxButton, cyButton, SWP_NOZORDER);
    ::SetWindowPos(m_btnPick.m_hWnd, nullptr, Scaled(20), yButton, Scaled(110), cyButton, SWP_NOZORDER);
    m_skinOK.SetPrimaryLook();
    m_skinPick.SetSecondaryLook();
    m_skinOK.SetFontDpi(m_nDpi);
    m_skinPick.SetFontDpi(m_nDpi);
    m_skinOK.Attach(m_btnOK.m_hWnd, m_hWnd);
    m_skinPick.Attach(m_btnPick.m_hWnd, m_hWnd);

    RECT rcBar;
    ::GetWindowRect(hBar, &rcBar);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rcBar), 2);
    ::SetWindowPos(hBar, nullptr, 0, 0, rcBar.right - rcBar.left, Scaled(12), SWP_NOMOVE | SWP_NOZORDER);
    ::SendMessageW(hBar, PBM_SETRANGE32, 0, 100);
    m_skinBar.Attach(hBar, m_hWnd);

    SetWindowText(WtgText(L"0800").c_str());
    ::SetDlgItemTextW(m_hWnd, IDOK, WtgText(L"0827").c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_WTG_PICK, WtgText(L"0803").c_str());
    ::SetDlgItemTextW(m_hWnd, IDCANCEL, WtgText(L"0805").c_str());
    ListView_SetExtendedListViewStyle(hList, LVS_EX_FULLROWSELECT);
    // Kept in a variable so that the text lives until the column is inserted; the control then
    // holds its own copy.
    const std::wstring strHeader = WtgText(L"0843");
    LVCOLUMNW col = {};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.fmt = LVCFMT_LEFT;
    col.cx = Scaled(360);
    col.pszText = const_cast<wchar_t*>(strHeader.c_str());
    ::SendMessageW(hList, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    ::SetPropW(hList, L"ZxWtgListProc",
               reinterpret_cast<HANDLE>(::SetWindowLongPtrW(hList, GWLP_WNDPROC,
                                                            reinterpret_cast<LONG_PTR>(&ImageListProc))));

    // The thread looks and posts what it finds; only this window touches the list.
    const std::vector<std::wstring> vecDrives = g_pSearchDrives ? *g_pSearchDrives : CdRomDrives();
    // The worker uses this plain handle for posting and so does not touch the window object for
    // it.
    HWND hDlg = m_hWnd;
    m_bSearching = true;
    // The drive list is captured by value, but m_bStop is reached through this, so the thread must
    // be joined before the object goes away.
    m_search = std::thread([this, hDlg, vecDrives] {
        const int n = static_cast<int>(vecDrives.size());
        // The stop flag is looked at between drives; a drive already being searched is finished
        // first.
        for (int i = 0; i < n && !m_bStop; ++i) {
            const std::wstring strFound = uim::WtgFindImageOnDrive(vecDrives[static_cast<size_t>(i)],
                                                                    [](const std::wstring& str) {
                return ::GetFileAttributesW(str.c_str()) != INVALID_FILE_ATTRIBUTES;
            });
            if (!strFound.empty()) {
                // Ownership passes to the message. OnFound frees the string, StopSearch frees
                // those still queued, and a failed post leaves it to be deleted here.
                auto* p = new std::wstring(strFound);
                if (!::PostMessageW(hDlg, WM_WTG_FOUND, 0, reinterpret_cast<LPARAM>(p)))
                    delete p;
            }
            ::PostMessageW(hDlg, WM_WTG_SEARCHBAR, static_cast<WPARAM>(uim::WtgSearchBar(i, n)), 0);
        }
        // Windows 8 keeps its install image in a FAT16 recovery partition of
        // the system disk. Its files are named through the volume's GUID
        // path, which stays valid after the search: no drive name is made
        // for it, so none has to be removed before the image is used.
        if (!m_bStop && WtgSearchesRecoveryArea()) {
            IManager* pMgr = GetManager();
            // With no manager the place list is built from a null layout.
            for (const uim::WtgRecoveryPlace& place : uim::WtgRecoveryPlaces(pMgr ? pMgr->GetLast() : nullptr)) {
                if (m_bStop)
                    break;
                wchar_t szGuid[64] = {};
                // A place whose volume has no GUID name is skipped, since no path could be built
                // for it.
                if (!GetObjectVol()->GetVolumeGuid(szGuid, 64, place.nDisk, place.nStartSector) || !szGuid[0])
                    continue;
                // The stop flag is handed down as well, so that the listing of one volume can be
                // cut short.
                for (const std::wstring& strFound :
                     uim::WtgRecoveryImages(std::wstring(L"\\\\?\\Volume") + szGuid, &m_bStop)) {
                    auto* p = new std::wstring(strFound);
                    if (!::PostMessageW(hDlg, WM_WTG_FOUND, 0, reinterpret_cast<LPARAM>(p)))
                        delete p;
                }
            }
        }
        ::PostMessageW(hDlg, WM_WTG_SEARCHBAR, 100, 0);
        ::PostMessageW(hDlg, WM_WTG_SEARCHED, 0, 0);
    });
    // Clearing and refilling the list after the thread has started loses no result: posted
    // messages wait until this method has returned to the message loop.
    ShowRememberedImages();
    return TRUE;
}

// Reads the paths back from the control, which is the record of what is shown. OnFound and
// OnBrowseFile use it to detect duplicates and OnOK to get the chosen path. Text beyond 1023
// characters is cut.
std::vector<std::wstring> CWtgSearchFileDlg::Rows() const
{
    std::vector<std::wstring> vec;
    HWND hList = ::GetDlgItem(m_hWnd, IDC_WTG_RESULTS);
    const int n = static_cast<int>(::SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        wchar_t sz[1024] = {};
        LVITEMW item = {};
        item.iSubItem = 0;
        item.pszText = sz;
        item.cchTextMax = 1024;
        ::SendMessageW(hList, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        vec.push_back(sz);
    }
    return vec;
}

// Puts the path at row 0 and moves the others down, so the newest entry is on top.
void CWtgSearchFileDlg::InsertFirst(const std::wstring& strPath)
{
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = 0;
    item.pszText = const_cast<wchar_t*>(strPath.c_str());
    ::SendDlgItemMessageW(m_hWnd, IDC_WTG_RESULTS, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void CWtgSearchFileDlg::ShowRememberedImages()
{
    ::SendDlgItemMessageW(m_hWnd, IDC_WTG_RESULTS, LVM_DELETEALLITEMS, 0, 0);
    // The vector holds the oldest path first, and each one is inserted on top: a, b, c is shown as
    // c, b, a, the same order in which they appeared when found.
    for (const std::wstring& str : RememberedImagePaths())
        InsertFirst(str);
}

LRESULT CWtgSearchFileDlg::OnFound(WPARAM, LPARAM lParam)
{
    // Takes over the string from the worker, so it is freed on each way out, also when the path is
    // a duplicate.
    std::unique_ptr<std::wstring> p(reinterpret_cast<std::wstring*>(lParam));
    // Remembered paths are already rows, so an image found again in a later search is neither
    // listed nor remembered twice.
    if (p && !uim::WtgIsPathListed(*p, Rows())) {
        InsertFirst(*p);
        RememberedImagePaths().push_back(*p);
    }
    return 0;
}

LRESULT CWtgSearchFileDlg::OnSearchBar(WPARAM wParam, LPARAM)
{
    ::SendDlgItemMessageW(m_hWnd, IDC_WTG_SEARCH_BAR, PBM_SETPOS, wParam, 0);
    return 0;
}

// Handles the worker's last message, so the join has next to nothing to wait for. The timer kills
// itself at its first tick and thus hides the bar once.
LRESULT CWtgSearchFileDlg::OnSearched(WPARAM, LPARAM)
{
    if (m_search.joinable())
        m_search.join();
    m_bSearching = false;
    // The full bar stays a moment so that the end is seen.
    ::SetTimer(m_hWnd, 1, 1000, [](HWND h, UINT, UINT_PTR nId, DWORD) {
        ::KillTimer(h, nId);
        ::ShowWindow(::GetDlgItem(h, IDC_WTG_SEARCH_BAR), SW_HIDE);
    });
    return 0;
}

// Ends the search and frees what it left behind. The order matters: only after the join can no
// further string be posted, so the loop that follows empties the queue for good. The bar and end
// messages carry no memory and may stay.
void CWtgSearchFileDlg::StopSearch()
{
    m_bStop = true;
    // The thread only posts, so it ends without this thread serving it.
    if (m_search.joinable())
        m_search.join();
    m_bSearching = false;
    MSG msg;
    while (::PeekMessageW(&msg, m_hWnd, WM_WTG_FOUND, WM_WTG_FOUND, PM_REMOVE))
        delete reinterpret_cast<std::wstring*>(msg.lParam);
}

void CWtgSearchFileDlg::OnOK()
{
    HWND hList = ::GetDlgItem(m_hWnd, IDC_WTG_RESULTS);
    const int nSel = static_cast<int>(::SendMessageW(hList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (nSel < 0) {
        ::MessageBoxW(m_hWnd, WtgText(L"0811").c_str(), WtgText(L"0809").c_str(), MB_OK);
        return;
    }
    const int nMark = static_cast<int>(::SendMessageW(hList, LVM_GETSELECTIONMARK, 0, 0));
    const std::vector<std::wstring> rows = Rows();
    // The selection mark wins if it is a valid row, otherwise the first selected row is taken.
    // With 3 rows and nSel 0, a mark of 2 gives row 2, while a mark of -1 gives row 0.
    const int nRow = nMark >= 0 && nMark < static_cast<int>(rows.size()) ? nMark : nSel;
    // Done after the checks, so that a click on OK without a selection leaves the search running.
    StopSearch();
    if (m_hCreator)
        ::SetDlgItemTextW(m_hCreator, IDC_WTG_IMAGE_PATH, rows[static_cast<size_t>(nRow)].c_str());
    m_bChosen = true;
    EndDialog(IDOK);
}

void CWtgSearchFileDlg::OnCancel()
{
    StopSearch();
    EndDialog(IDCANCEL);
}

void CWtgSearchFileDlg::OnClose()
{
    // Closing the window takes the same way as Cancel, so the thread is stopped here too.
    OnCancel();
}

void CWtgSearchFileDlg::OnBrowseFile()
{
    // Must start empty, because the file dialog reads its initial file name from this buffer.
    wchar_t szFile[1024] = {};
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_hWnd;
    // The filter is a list of pairs, description and pattern, closed by an empty string; the
    // literal's own terminator supplies that last zero.
    ofn.lpstrFilter = L"*.iso *.wim *.esd (*.iso, *.wim, *.esd)\0*.iso;*.wim;*.esd\0";
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = 1024;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // Also reached when the user cancels; list and remembered paths stay unchanged.
    if (!::GetOpenFileNameW(&ofn))
        return;
    const std::wstring strPath = szFile;
    if (!uim::WtgIsPathListed(strPath, Rows())) {
        InsertFirst(strPath);
        RememberedImagePaths().push_back(strPath);
    }
    HWND hList = ::GetDlgItem(m_hWnd, IDC_WTG_RESULTS);
    ::SendMessageW(hList, LVM_SETSELECTIONMARK, 0, 0);
    ListView_SetItemState(hList, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::SetFocus(hList);
}

HBRUSH CWtgSearchFileDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hWhite = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hWhite;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CWtgSearchFileDlg::OnPaint()
{
    // The paint DC also validates the window; without it WM_PAINT would be sent again and again.
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    PaintWtgBand(dc, rc, m_nDpi, 22, L"0834", L"0835", RGB(255, 255, 255));
}
