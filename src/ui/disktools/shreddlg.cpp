/*
 * Collects files and folders in a list with check boxes and has a worker thread shred the ticked
 * ones. Picks and drops go through AddPicks, where PlanShredPicks judges each path; a carried job
 * is listed by OnInitDialog, which then posts a click on the action button. OnAction copies the
 * ticked paths into a ShredRun, ShredThread works through them and queues notes, OnNotes carries
 * the results into the rows, and EndRun puts the window back. A non-null m_pRun means that a run
 * is on, and turns the action and close buttons into requests to cancel. Notes name their item by
 * path, so rows may disappear while the run goes on.
 */
#include "ui/disktools/shreddlg.h"

#include <commctrl.h>
#include <cwctype>
#include <shellapi.h>
#include <windowsx.h>

#include "baselib/volumectl.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "platform/plainfile.h"
#include "services/gadata.h"
#include "ui/reboot/penotice.h"
#include "ui/wizard/pickers.h"
#include "uimodel/shredlist.h"
#include "uimodel/shredplan.h"

IMPLEMENT_DYNAMIC(ShredFilesDlg, CDialog)

namespace {

// Posted by the worker through ShredRun::Hand; the handler runs on the window's thread and empties
// the whole queue.
constexpr UINT kMsgShredNotes = WM_APP + 0x1393;
constexpr UINT kMsgShredToggleAll = WM_APP + 0x1394;
constexpr UINT_PTR kShredProgressTimer = 999;
// Milliseconds between two readings of the run's byte counters.
constexpr UINT kShredProgressPeriod = 300;
// A COLORREF holds blue, green, red from the high byte down, so this is red 0x52, green 0xA1, blue
// 0xF2: a light blue.
constexpr COLORREF kShredBandColour = 0xF2A152;
constexpr COLORREF kShredLineColour = 0xF2EBE6;
// In 96-DPI units. OnPaint fills this band and SetStatus invalidates it, so both have to use the
// same height.
constexpr int kShredBandHeight = 61;
// Logged for a failed item whose path can no longer be read; kShredFileSite is logged for one that
// still can.
constexpr int kShredListedSite = 2096;
constexpr int kShredFileSite = 2182;

// Scales from 96 DPI: the band's 61 units become 76 pixels at 120 DPI (76.25, rounded).
int ShredPx(int n, int nDpi) { return ::MulDiv(n, nDpi, 96); }

// Makes a path fit for the log: anything outside printable ASCII becomes a question mark, one for
// each wide character, so the length stays the same.
std::string ShredAnsi(const std::wstring& s)
{
    std::string out;
    for (wchar_t c : s)
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    return out;
}

// The header's box in its two states, drawn as the system draws a check box.
HIMAGELIST MakeShredHeaderImages(int nDpi)
{
    const int n = ShredPx(16, nDpi);
    HIMAGELIST h = ::ImageList_Create(n, n, ILC_COLOR32 | ILC_MASK, 2, 0);
    if (!h)
        return nullptr;
    HDC hScreen = ::GetDC(nullptr);
    HDC hdc = ::CreateCompatibleDC(hScreen);
    // The order fixes the indexes SetHeaderTick uses: 0 is the empty box, 1 the ticked one.
    for (bool bTicked : {false, true}) {
        HBITMAP hbm = ::CreateCompatibleBitmap(hScreen, n, n);
        // Selected for the drawing only; the old bitmap goes back in before the image list reads
        // this one, and before it is deleted.
        HGDIOBJ hOld = ::SelectObject(hdc, hbm);
        RECT rc = {0, 0, n, n};
        ::FillRect(hdc, &rc, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        // The box is centred in its image: at 96 DPI, 13 in 16 leaves (16 - 13) / 2 = 1, so it
        // spans 1 to 14.
        const int nBox = ShredPx(13, nDpi);
        RECT rcBox = {(n - nBox) / 2, (n - nBox) / 2, (n - nBox) / 2 + nBox, (n - nBox) / 2 + nBox};
        ::DrawFrameControl(hdc, &rcBox, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (bTicked ? DFCS_CHECKED : 0));
        ::SelectObject(hdc, hOld);
        ::ImageList_AddMasked(h, hbm, RGB(1, 2, 3));
        ::DeleteObject(hbm);
    }
    ::DeleteDC(hdc);
    ::ReleaseDC(nullptr, hScreen);
    return h;
}

// Cuts each wide character down to a char, so it suits plain ASCII text such as the usage text it
// is called for.
std::string ShredNarrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// The header's own clicks: a release over the name column's item toggles
// every row, whichever notifications the list view makes of it.
LRESULT CALLBACK ShredHeaderProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR dwRef)
{
    // The mouse message carries the header's client coordinates, which is what HDM_HITTEST
    // expects.
    if (nMsg == WM_LBUTTONUP) {
        HDHITTESTINFO hit{};
        hit.pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Index 0 alone is not enough: a release on the divider after resizing the column reports
        // another flag and must not toggle the rows.
        if (::SendMessageW(hWnd, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == 0 && (hit.flags & HHT_ONHEADER))
            reinterpret_cast<ShredFilesDlg*>(dwRef)->PostHeaderToggle();
    }
    // WM_NCDESTROY is the last message a window gets, so the subclass is taken off here; the
    // procedure and the id 1 must match those given to SetWindowSubclass.
    if (nMsg == WM_NCDESTROY)
        ::RemoveWindowSubclass(hWnd, ShredHeaderProc, 1);
    return ::DefSubclassProc(hWnd, nMsg, wParam, lParam);
}

} // namespace

BEGIN_MESSAGE_MAP(ShredFilesDlg, CDialog)
    ON_BN_CLICKED(IDC_SHRED_ACTION, OnAction)
    ON_BN_CLICKED(IDC_SHRED_ADD_FILES, OnAddFiles)
    ON_BN_CLICKED(IDC_SHRED_ADD_FOLDER, OnAddFolder)
    ON_BN_CLICKED(IDC_SHRED_REMOVE, OnRemoveChecked)
    ON_WM_CLOSE()
    ON_WM_PAINT()
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_WM_CTLCOLOR()
    ON_MESSAGE(kMsgShredNotes, OnNotes)
    ON_MESSAGE(kMsgShredToggleAll, OnToggleAll)
    ON_MESSAGE(WM_DROPFILES, OnDropFiles)
END_MESSAGE_MAP()

void ShredFilesDlg::ShredRun::Hand(const Note& note)
{
    // The test and the post share the lock under which OnDestroy and the destructor clear hWnd, so
    // a note is never posted to a window that has been withdrawn.
    std::lock_guard<std::mutex> lock(mx);
    if (!hWnd)
        return;
    notes.push_back(note);
    ::PostMessageW(hWnd, kMsgShredNotes, 0, 0);
}

ShredFilesDlg::ShredFilesDlg() : CDialog(IDD_SHRED_FILES, nullptr) { m_brBk.CreateSolidBrush(RGB(255, 255, 255)); }

ShredFilesDlg::~ShredFilesDlg()
{
    if (m_pRun) {
        // Asks a worker that is still going to stop; its own reference keeps the run valid after
        // this object is gone.
        m_pRun->bCancel = true;
        std::lock_guard<std::mutex> lock(m_pRun->mx);
        m_pRun->hWnd = nullptr;
    }
    if (m_hWorker)
        ::CloseHandle(m_hWorker);
    // The header does not free its image list, unlike the list view, which takes its small images
    // with it.
    if (m_hHeaderImages)
        ::ImageList_Destroy(m_hHeaderImages);
}

std::vector<uim::ShredJobVolume> ShredFilesDlg::VolumesNow()
{
    std::vector<uim::ShredJobVolume> out;
    NQBASE_STATIC::VolumeControl vc;
    std::vector<NQBASE_STATIC::VolumeMapEntry> map;
    // A failed query gives an empty list, the same as no volumes.
    if (!vc.GetVolumeList(&map))
        return out;
    for (const NQBASE_STATIC::VolumeMapEntry& e : map) {
        uim::ShredJobVolume v;
        // A two-character name such as "C:" gives 'C'; anything else counts as a volume without a
        // letter, marked by 0.
        v.chLetter = e.strLetter.size() == 2 ? e.strLetter[0] : 0;
        v.strVolumeName = e.strVolumeName;
        v.strStorageName = e.strStorageName;
        out.push_back(v);
    }
    return out;
}

// The job file lies in the Windows directory. GetWindowsDirectoryW returns the needed size when
// the buffer is too small, so a result of MAX_PATH or more is a failure too; the empty string
// tells WriteCarriedJob to give up.
std::wstring ShredFilesDlg::CarriedJobPath()
{
    wchar_t sz[MAX_PATH] = {};
    const UINT n = ::GetWindowsDirectoryW(sz, MAX_PATH);
    if (!n || n >= MAX_PATH)
        return std::wstring();
    return std::wstring(sz) + L"\\" + uim::kShredJobFileName;
}

std::wstring ShredFilesDlg::Text(const wchar_t* pszKey) const { return GetObjectLang()->GetString(pszKey); }

BOOL ShredFilesDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    const int d = m_nDpi;
    SetWindowPos(nullptr, 0, 0, ShredPx(700, d), ShredPx(478, d), SWP_NOMOVE | SWP_NOZORDER);
    const std::wstring strTitle = Text(L"1752");
    SetupDialogSkin(m_hWnd, strTitle.c_str(), false);
    SetWindowText(strTitle.c_str());
    CenterWindow();

    CRect rc;
    GetClientRect(&rc);
    // Client size in 96-DPI units, because place scales its arguments up again.
    const int cx = ::MulDiv(rc.Width(), 96, d), cy = ::MulDiv(rc.Height(), 96, d);
    auto place = [&](int nId, int x, int y, int w, int h) {
        if (HWND hItem = ::GetDlgItem(m_hWnd, nId))
            ::SetWindowPos(hItem, nullptr, ShredPx(x, d), ShredPx(y, d), ShredPx(w, d), ShredPx(h, d), SWP_NOZORDER);
    };
    place(IDC_SHRED_ACTION, cx - 97, cy - 40, 76, 24);
    place(IDC_SHRED_ADD_FILES, 20, 72, 76, 24);
    place(IDC_SHRED_ADD_FOLDER, 116, 72, 76, 24);
    place(IDC_SHRED_REMOVE, 212, 72, 76, 24);
    place(IDC_SHRED_METHOD_LABEL, cx - 408, 78, 200, 22);
    place(IDC_SHRED_METHOD, cx - 200, 74, 180, 100);
    // The list starts at 106 and stops 60 above the bottom: with a client 478 high it is 312 high
    // and ends at 418, clear of the line that OnPaint draws 55 above the bottom.
    place(IDC_SHRED_LIST, 20, 106, cx - 40, cy - 106 - 60);
    place(IDC_SHRED_BAR, 20, cy - 36, 460, 14);
    place(IDC_SHRED_PERCENT, 488, cy - 36, 40, 14);
    place(IDC_SHRED_HINT, 204, 204, cx - 408, 40);

    struct { CButtonWin7* pBtn; EUI::CUIButton* pSkin; int nId; const wchar_t* pszKey; bool bPrimary; } buttons[] = {
        {&m_btnAction, &m_skinAction, IDC_SHRED_ACTION, L"1757", true},
        {&m_btnAddFiles, &m_skinAddFiles, IDC_SHRED_ADD_FILES, L"1754", true},
        {&m_btnAddFolder, &m_skinAddFolder, IDC_SHRED_ADD_FOLDER, L"1755", true},
        {&m_btnRemove, &m_skinRemove, IDC_SHRED_REMOVE, L"1756", false},
    };
    // Each button is subclassed before its skin is attached to the same window.
    for (auto& b : buttons) {
        b.pBtn->SubclassDlgItem(b.nId, this);
        b.pBtn->SetWindowText(Text(b.pszKey).c_str());
        if (b.bPrimary)
            b.pSkin->SetPrimaryLook();
        else
            b.pSkin->SetSecondaryLook();
        b.pSkin->SetFontDpi(d);
        b.pSkin->Attach(b.pBtn->m_hWnd, m_hWnd);
    }
    m_skinBar.Attach(::GetDlgItem(m_hWnd, IDC_SHRED_BAR), m_hWnd);
    ::SendDlgItemMessageW(m_hWnd, IDC_SHRED_BAR, PBM_SETRANGE32, 0, 100);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SHRED_BAR), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SHRED_PERCENT), SW_HIDE);
    SetDlgItemText(IDC_SHRED_METHOD_LABEL, Text(L"1759").c_str());
    ::DragAcceptFiles(m_hWnd, TRUE);

    HWND hCombo = ::GetDlgItem(m_hWnd, IDC_SHRED_METHOD);
    const wchar_t* const apszMethods[] = {L"1760", L"1761", L"1762", L"1763"};
    for (int i = 0; i < 4; ++i) {
        // The data is the method number, 1 to 4 in the order of the keys, and it is set at the
        // index the combo box returned. That leaves 0 for GetMethod to mean no selection.
        const LRESULT n = ::SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(apszMethods[i]).c_str()));
        ::SendMessageW(hCombo, CB_SETITEMDATA, static_cast<WPARAM>(n), i + 1);
    }
    ::SendMessageW(hCombo, CB_SETCURSEL, 0, 0);

    m_hList = ::GetDlgItem(m_hWnd, IDC_SHRED_LIST);
    ListView_SetExtendedListViewStyle(m_hList, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    HWND hHeader = ListView_GetHeader(m_hList);
    m_hHeaderImages = MakeShredHeaderImages(d);
    if (hHeader && m_hHeaderImages)
        Header_SetImageList(hHeader, m_hHeaderImages);
    // The header gets a pointer to this dialog, through which ShredHeaderProc reports its clicks.
    if (hHeader)
        ::SetWindowSubclass(hHeader, ShredHeaderProc, 1, reinterpret_cast<DWORD_PTR>(this));
    const wchar_t* const apszColumns[] = {L"1166", L"1779", L"0396"};
    const int anWidths[] = {200, 305, 149};
    CRect rcList;
    ::GetClientRect(m_hList, &rcList);
    // Pixels already given to columns. At 96 DPI the first two take 505, so a list 660 wide leaves
    // 155 for the status column.
    int nUsed = 0;
    for (int i = 0; i < 3; ++i) {
        std::wstring str = Text(apszColumns[i]);
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = str.data();
        // The last column takes what is left, so no column runs past the list.
        col.cx = i < 2 ? ShredPx(anWidths[i], d) : rcList.Width() - nUsed;
        nUsed += col.cx;
        ListView_InsertColumn(m_hList, i, &col);
    }
    SetHeaderTick(false);
    UpdateEmptyHint();

    // A carried job the user confirmed at this start: listed as it was
    // left, its file gone before anything is shredded so that it runs once.
    if (m_bCarried) {
        // The method is looked up by its item data rather than its position; if no item carries
        // the number, the first entry stays selected.
        for (int i = 0, n = static_cast<int>(::SendMessageW(hCombo, CB_GETCOUNT, 0, 0)); i < n; ++i)
            if (::SendMessageW(hCombo, CB_GETITEMDATA, i, 0) == m_carried.nMethod)
                ::SendMessageW(hCombo, CB_SETCURSEL, i, 0);
        for (const std::wstring& strPath : m_carried.vecPaths)
            if (FindRow(strPath) < 0)
                AddRow(strPath, false);
        if (!m_carried.strJobFile.empty() && !PlatDeleteFile(m_carried.strJobFile))
            GetObjectLog()->Write("%s: The carried shred job could not be deleted.", ZX_LOC);
        UpdateHeaderTick();
        UpdateEmptyHint();
        // Posted rather than called, so the run begins after the dialog has finished setting
        // itself up, and by the same route as a click. OnAction sees m_bCarried and does not ask
        // again.
        PostMessage(WM_COMMAND, MAKEWPARAM(IDC_SHRED_ACTION, BN_CLICKED),
                    reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, IDC_SHRED_ACTION)));
    }
    return TRUE;
}

// HDI_FORMAT replaces the whole format, so alignment and text flags are given again along with the
// image flag. Without header images the state is still kept, just not drawn.
void ShredFilesDlg::SetHeaderTick(bool bTicked)
{
    m_bHeaderTicked = bTicked;
    HWND hHeader = ListView_GetHeader(m_hList);
    if (!hHeader)
        return;
    HDITEMW item{};
    item.mask = HDI_FORMAT | HDI_IMAGE;
    item.fmt = HDF_LEFT | HDF_STRING | (m_hHeaderImages ? HDF_IMAGE : 0);
    item.iImage = bTicked ? 1 : 0;
    Header_SetItem(hHeader, 0, &item);
}

// One click can be reported here by the header's subclass and by several notifications. The flag
// lets the first one post and drops the rest until OnToggleAll has run, so the rows do not flip
// back. During a run nothing is posted.
void ShredFilesDlg::PostHeaderToggle()
{
    if (m_bTogglePosted || m_pRun)
        return;
    m_bTogglePosted = true;
    PostMessage(kMsgShredToggleAll, 0, 0);
}

LRESULT ShredFilesDlg::OnToggleAll(WPARAM, LPARAM)
{
    // Cleared first, so that the next click counts. The run is tested again because one may have
    // begun after the message was posted.
    m_bTogglePosted = false;
    if (!m_pRun)
        TickAllRows(!m_bHeaderTicked);
    return 0;
}

// Works the header's tick out from all the rows, and touches the header just when the answer
// differs from what it shows.
void ShredFilesDlg::UpdateHeaderTick()
{
    std::vector<bool> vecTicks;
    for (int i = 0, n = ListView_GetItemCount(m_hList); i < n; ++i)
        vecTicks.push_back(RowTicked(i));
    const bool b = uim::ShredHeaderTicked(vecTicks);
    if (b != m_bHeaderTicked)
        SetHeaderTick(b);
}

void ShredFilesDlg::TickAllRows(bool bTicked)
{
    // Each change of a check box sends LVN_ITEMCHANGED. The flag keeps OnNotify from recounting
    // the whole list for each row; 100 rows would otherwise mean up to 100 passes over 100 rows.
    m_bTickingAll = true;
    for (int i = 0, n = ListView_GetItemCount(m_hList); i < n; ++i)
        ListView_SetCheckState(m_hList, i, bTicked ? TRUE : FALSE);
    m_bTickingAll = false;
    // An empty list leaves the header unticked, even when ticking was asked for.
    SetHeaderTick(bTicked && ListView_GetItemCount(m_hList) > 0);
}

BOOL ShredFilesDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const auto* pHdr = reinterpret_cast<const NMHDR*>(lParam);
    // m_hList is set partway through OnInitDialog, and notifications can arrive before that, hence
    // the test.
    if (pHdr && m_hList && pHdr->hwndFrom == ListView_GetHeader(m_hList) && pHdr->code == HDN_ITEMCLICKW &&
        reinterpret_cast<const NMHEADERW*>(lParam)->iItem == 0)
        PostHeaderToggle();
    if (pHdr && pHdr->hwndFrom == m_hList && m_hList) {
        // A click on the name column's header ticks every row, or clears
        // them all when all were ticked. Some list views also pass the
        // header's own click on: one click toggles once.
        if ((pHdr->code == LVN_COLUMNCLICK && reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem == 0) ||
            ((pHdr->code == HDN_ITEMCLICKW || pHdr->code == HDN_ITEMCLICKA) &&
             reinterpret_cast<const NMHEADERW*>(lParam)->iItem == 0)) {
            PostHeaderToggle();
            *pResult = 0;
            return TRUE;
        }
        if (pHdr->code == LVN_ITEMCHANGED) {
            const auto* p = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // The check box lives in the state image bits: unticked is 0x1000, ticked 0x2000, and
            // their XOR, 0x3000, is not zero. A mere change of selection or focus leaves these
            // bits alone and is passed over.
            if ((p->uChanged & LVIF_STATE) && ((p->uNewState ^ p->uOldState) & LVIS_STATEIMAGEMASK) && !m_bTickingAll)
                UpdateHeaderTick();
        }
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
}

int32_t ShredFilesDlg::GetMethod() const
{
    HWND hCombo = ::GetDlgItem(m_hWnd, IDC_SHRED_METHOD);
    const LRESULT n = ::SendMessageW(hCombo, CB_GETCURSEL, 0, 0);
    return n == CB_ERR ? 0 : static_cast<int32_t>(::SendMessageW(hCombo, CB_GETITEMDATA, static_cast<WPARAM>(n), 0));
}

// The folders come from the real Windows directory; if that cannot be read, the usual path stands
// in, so the check never works with an empty name.
std::vector<std::wstring> ShredFilesDlg::ProtectedFolders() const
{
    wchar_t sz[MAX_PATH] = {};
    const UINT n = ::GetWindowsDirectoryW(sz, MAX_PATH);
    return uim::ShredProtectedFolders(n && n < MAX_PATH ? std::wstring(sz) : std::wstring(L"C:\\Windows"), {});
}

// The path is read back from column 1; column 0 holds the display name and column 2 the status.
std::wstring ShredFilesDlg::RowPath(int nRow) const
{
    wchar_t sz[1024] = {};
    ListView_GetItemText(m_hList, nRow, 1, sz, 1024);
    return sz;
}

bool ShredFilesDlg::RowTicked(int nRow) const { return ListView_GetCheckState(m_hList, nRow) != 0; }

// Compares exactly, including case, and returns the first match or -1. Callers look a row up again
// each time, because deletions shift the row numbers.
int ShredFilesDlg::FindRow(const std::wstring& strPath) const
{
    const int n = ListView_GetItemCount(m_hList);
    for (int i = 0; i < n; ++i)
        if (RowPath(i) == strPath)
            return i;
    return -1;
}

void ShredFilesDlg::SetRowStatus(int nRow, const std::wstring& str)
{
    std::wstring s = str;
    ListView_SetItemText(m_hList, nRow, 2, s.data());
}

// Adds a ticked row at the end. The icon is optional: for a carried job, or when the shell has
// none, the row is added without one.
void ShredFilesDlg::AddRow(const std::wstring& strPath, bool bShellIcon)
{
    std::wstring strName = uim::ShredRowName(strPath);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(m_hList);
    item.pszText = strName.data();
    SHFILEINFOW sfi{};
    if (bShellIcon &&
        ::SHGetFileInfoW(strPath.c_str(), 0, &sfi, sizeof(sfi), SHGFI_ICON | SHGFI_SMALLICON | SHGFI_SYSICONINDEX) &&
        sfi.hIcon) {
        if (!m_hRowImages) {
            m_hRowImages = ::ImageList_Create(::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                              ILC_COLOR32 | ILC_MASK, 4, 4);
            // The list destroys its small image list with itself.
            ListView_SetImageList(m_hList, m_hRowImages, LVSIL_SMALL);
        }
        // The image sits at the shell's own index, so one kind of file
        // takes one place however many rows show it.
        if (m_hRowImages && sfi.iIcon >= 0) {
            // The image list must be long enough before an index can be filled: with 10 images and
            // shell index 40 it is grown to 41.
            if (::ImageList_GetImageCount(m_hRowImages) <= sfi.iIcon)
                ::ImageList_SetImageCount(m_hRowImages, static_cast<UINT>(sfi.iIcon) + 1);
            if (::ImageList_ReplaceIcon(m_hRowImages, sfi.iIcon, sfi.hIcon) >= 0) {
                item.mask |= LVIF_IMAGE;
                item.iImage = sfi.iIcon;
            }
        }
        ::DestroyIcon(sfi.hIcon);
    }
    // Without an explicit "none" the list view would show image 0, which may belong to another
    // kind of file.
    if (!(item.mask & LVIF_IMAGE)) {
        item.mask |= LVIF_IMAGE;
        item.iImage = I_IMAGENONE;
    }
    // The remaining columns and the tick go to the index the list view returned, not to the one
    // asked for.
    const int n = ListView_InsertItem(m_hList, &item);
    std::wstring strCopy = strPath;
    ListView_SetItemText(m_hList, n, 1, strCopy.data());
    // The check box change comes back through OnNotify, which brings the header's tick up to date.
    ListView_SetCheckState(m_hList, n, TRUE);
}

// The list is usable when it has rows and no run is on, so EndRun has to clear m_pRun before it
// calls this.
void ShredFilesDlg::UpdateEmptyHint()
{
    const bool bEmpty = ListView_GetItemCount(m_hList) == 0;
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SHRED_HINT), bEmpty ? SW_SHOW : SW_HIDE);
    ::EnableWindow(m_hList, !bEmpty && !m_pRun);
}

// Judges all the paths together before adding any, so a pick that is too large leaves the list as
// it was. The old progress display is hidden, as it belongs to an earlier run.
void ShredFilesDlg::AddPicks(const std::vector<std::wstring>& vecPaths)
{
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SHRED_BAR), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SHRED_PERCENT), SW_HIDE);
    std::vector<std::wstring> vecListed;
    for (int i = 0, n = ListView_GetItemCount(m_hList); i < n; ++i)
        vecListed.push_back(RowPath(i));
    std::vector<uim::ShredPick> picks;
    for (const std::wstring& s : vecPaths) {
        uim::ShredPick p;
        p.strPath = s;
        p.bReadable = ::GetFileAttributesW(s.c_str()) != INVALID_FILE_ATTRIBUTES;
        // The drive type is asked for paths that begin with a letter and a colon: "Z:\a.txt" is
        // tested as "Z:\". Other forms are passed on with the flag false.
        p.bNetworkDrive = s.size() >= 3 && s[1] == L':' && ::GetDriveTypeW(s.substr(0, 3).c_str()) == DRIVE_REMOTE;
        picks.push_back(p);
    }
    const uim::ShredPickPlan plan = uim::PlanShredPicks(vecListed, picks, ProtectedFolders());
    if (plan.bTooMany) {
        ::MessageBoxW(m_hWnd, Text(L"1778").c_str(), Text(L"1609").c_str(), MB_OK);
        return;
    }
    // One message is enough for all the network paths of a pick.
    bool bNetworkSaid = false;
    for (size_t i = 0; i < plan.verdicts.size(); ++i) {
        // The verdicts are in the order of the picks, so index i means the same path in both.
        const std::wstring& s = picks[i].strPath;
        switch (plan.verdicts[i]) {
        case uim::ShredPick_Add:
            AddRow(s);
            break;
        case uim::ShredPick_Network:
            if (!bNetworkSaid)
                ::MessageBoxW(m_hWnd, Text(L"1785").c_str(), Text(L"1609").c_str(), MB_OK);
            bNetworkSaid = true;
            break;
        case uim::ShredPick_Protected:
            ::MessageBoxW(m_hWnd, FormatCheckedKey(L"1770", "s", L"%s is a system folder.", s.c_str()).c_str(),
                          Text(L"1609").c_str(), MB_OK);
            break;
        case uim::ShredPick_DriveRoot:
            // The root of a drive no partition of ours holds is a folder like any other.
            if (m_pfnLetterIsPartition && m_pfnLetterIsPartition(static_cast<wchar_t>(std::towupper(s[0]))) &&
                ::MessageBoxW(m_hWnd, Text(L"1777").c_str(), Text(L"1609").c_str(), MB_YESNO) == IDYES) {
                // The dialog ends with result 3 and leaves the letter in m_chWipeLetter for its
                // caller. The rest of the picks are not looked at.
                m_chWipeLetter = static_cast<wchar_t>(std::towupper(s[0]));
                EndDialog(3);
                return;
            }
            // Also reached when the user answers no: the root is then listed like a folder, unless
            // it already has a row.
            if (FindRow(s) < 0)
                AddRow(s);
            break;
        default:
            break;
        }
    }
    UpdateHeaderTick();
    UpdateEmptyHint();
}

void ShredFilesDlg::OnAddFiles()
{
    std::vector<std::wstring> vecPaths, vecNames;
    if (BrowseForFiles(m_hWnd, &vecPaths, &vecNames))
        AddPicks(vecPaths);
}

void ShredFilesDlg::OnAddFolder()
{
    std::wstring strPath;
    if (BrowseForFolder(m_hWnd, &strPath) && !strPath.empty())
        AddPicks({strPath});
}

LRESULT ShredFilesDlg::OnDropFiles(WPARAM wParam, LPARAM)
{
    HDROP hDrop = reinterpret_cast<HDROP>(wParam);
    std::vector<std::wstring> vecPaths;
    // A drop during a run is ignored, but its handle is still released below.
    if (!m_pRun) {
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        const UINT n = ::DragQueryFileW(hDrop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            wchar_t sz[513] = {};
            if (::DragQueryFileW(hDrop, i, sz, 513) > 0)
                vecPaths.push_back(sz);
        }
    }
    ::DragFinish(hDrop);
    if (!vecPaths.empty())
        AddPicks(vecPaths);
    return 0;
}

void ShredFilesDlg::OnRemoveChecked()
{
    // Runs backwards because a deletion moves the later rows up. Going forwards with rows 1 and 2
    // ticked, deleting 1 would turn 2 into 1, and it would be skipped.
    for (int i = ListView_GetItemCount(m_hList) - 1; i >= 0; --i)
        if (RowTicked(i))
            ListView_DeleteItem(m_hList, i);
    UpdateHeaderTick();
    UpdateEmptyHint();
}

// The action button is left out on purpose: during a run it is the way to cancel.
void ShredFilesDlg::EnableInputs(bool bEnable)
{
    for (int nId : {IDC_SHRED_ADD_FILES, IDC_SHRED_ADD_FOLDER, IDC_SHRED_REMOVE, IDC_SHRED_METHOD})
        ::EnableWindow(::GetDlgItem(m_hWnd, nId), bEnable);
    ::EnableWindow(m_hList, bEnable && ListView_GetItemCount(m_hList) > 0);
}

// Repaints just the band, where OnPaint turns the number into a text. No erase is needed, since
// the band is filled completely.
void ShredFilesDlg::SetStatus(int nStatus)
{
    m_nStatus = nStatus;
    CRect rc;
    GetClientRect(&rc);
    rc.bottom = ShredPx(kShredBandHeight, m_nDpi);
    ::InvalidateRect(m_hWnd, &rc, FALSE);
}

void ShredFilesDlg::OnAction()
{
    if (m_pRun) {
        // The message box handles messages while it is open, so the run may end before the user
        // answers; m_pRun is tested again before it is used.
        if (::MessageBoxW(m_hWnd, Text(L"1767").c_str(), Text(L"1609").c_str(), MB_YESNO) == IDYES && m_pRun)
            m_pRun->bCancel = true;
        return;
    }
    std::vector<std::wstring> vecItems;
    for (int i = 0, n = ListView_GetItemCount(m_hList); i < n; ++i)
        if (RowTicked(i))
            vecItems.push_back(RowPath(i));
    // A carried job was confirmed when the main window took it up.
    if (!m_bCarried) {
        if (vecItems.empty()) {
            ::MessageBoxW(m_hWnd, Text(L"1758").c_str(), Text(L"1609").c_str(), MB_OK);
            return;
        }
        // Anything that lies in or holds a folder the system keeps is asked
        // about more pointedly.
        bool bSystem = false;
        // One item related to one protected folder is enough to change the question for the whole
        // run.
        const std::vector<std::wstring> vecProtected = ProtectedFolders();
        for (const std::wstring& s : vecItems)
            for (const std::wstring& f : vecProtected)
                bSystem = bSystem || uim::RelateShredPath(s, f) != uim::ShredRel_None;
        if (::MessageBoxW(m_hWnd, Text(bSystem ? L"1771" : L"1764").c_str(), Text(L"1609").c_str(), MB_YESNO) !=
            IDYES)
            return;
    }

    auto pRun = std::make_shared<ShredRun>();
    pRun->hWnd = m_hWnd;
    pRun->nMethod = GetMethod();
    pRun->vecItems = vecItems;
    // Marks the rows as waiting. EndRun looks for this same text to recognise items the worker
    // never reached.
    for (const std::wstring& s : vecItems)
        SetRowStatus(FindRow(s), Text(L"1780"));
    // The worker's own reference, taken over by ShredThread, or deleted below if the thread cannot
    // be made.
    auto* pRef = new std::shared_ptr<ShredRun>(pRun);
    if (m_hWorker)
        ::CloseHandle(m_hWorker);
    m_hWorker = ::CreateThread(nullptr, 0, ShredThread, pRef, 0, nullptr);
    if (!m_hWorker) {
        delete pRef;
        return;
    }
    // Set once the thread exists. Notes the worker has already posted are not missed: they are
    // handled after this function returns, when m_pRun is in place.
    m_pRun = pRun;
    m_btnAction.SetWindowText(Text(L"1686").c_str());
    m_btnAction.Invalidate();
    EnableInputs(false);
    ::SendDlgItemMessageW(m_hWnd, IDC_SHRED_BAR, PBM_SETPOS, 0, 0);
    SetDlgItemText(IDC_SHRED_PERCENT, L"0%");
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SHRED_BAR), SW_SHOW);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SHRED_PERCENT), SW_SHOW);
    SetStatus(3);
    SetTimer(kShredProgressTimer, kShredProgressPeriod, nullptr);
}

// Measures all the items, then shreds them in order, with a note before and after each one.
// Everything it reports goes through the run; it never touches the window.
DWORD WINAPI ShredFilesDlg::ShredThread(LPVOID pParam)
{
    std::unique_ptr<std::shared_ptr<ShredRun>> pRef(static_cast<std::shared_ptr<ShredRun>*>(pParam));
    ShredRun& run = **pRef;
    uim::CShredEngine engine(uim::GetNativeShredFs(), run.nMethod, run.bCancel);
    // Must come before the first item, since the planned bytes are what the percentage is reckoned
    // against.
    engine.Measure(run.vecItems);
    run.nPlanned = engine.GetPlannedBytes();
    run.nFiles = engine.GetFileCount();
    for (const std::wstring& strPath : run.vecItems) {
        // Items after a cancel get no note at all; EndRun marks their rows.
        if (run.bCancel.load())
            break;
        Note start;
        start.bStarted = true;
        start.strPath = strPath;
        run.Hand(start);
        Note note;
        note.strPath = strPath;
        note.outcome = engine.ShredItem(strPath);
        note.nFolderFailures = engine.GetFolderFailures();
        run.nWritten = engine.GetWrittenBytes();
        run.Hand(note);
    }
    run.nWritten = engine.GetWrittenBytes();
    // Handed over last and also after a cancel, because EndRun, which frees the inputs again,
    // hangs on it.
    Note end;
    end.bEnd = true;
    run.Hand(end);
    return 0;
}

void ShredFilesDlg::OnTimer(UINT_PTR nId)
{
    // A timer message still waiting when the run ended finds m_pRun empty and is dropped.
    if (nId != kShredProgressTimer || !m_pRun)
        return;
    const int n = uim::ShredProgressPercent(m_pRun->nWritten.load(), m_pRun->nPlanned.load());
    ::SendDlgItemMessageW(m_hWnd, IDC_SHRED_BAR, PBM_SETPOS, n, 0);
    wchar_t sz[16];
    swprintf(sz, 16, L"%d%%", n);
    SetDlgItemText(IDC_SHRED_PERCENT, sz);
}

LRESULT ShredFilesDlg::OnNotes(WPARAM, LPARAM)
{
    // A reference of its own, because EndRun clears m_pRun while this function is still using the
    // run.
    const std::shared_ptr<ShredRun> pRun = m_pRun;
    while (pRun) {
        Note note;
        {
            // Held just long enough to take one note, so the worker is not blocked while rows and
            // texts change.
            std::lock_guard<std::mutex> lock(pRun->mx);
            if (pRun->notes.empty())
                break;
            note = pRun->notes.front();
            pRun->notes.pop_front();
        }
        if (note.bEnd) {
            EndRun(pRun->bCancel.load());
            break;
        }
        const int nRow = FindRow(note.strPath);
        if (nRow < 0)
            continue;
        if (note.bStarted) {
            SetRowStatus(nRow, Text(L"1781"));
            continue;
        }
        switch (note.outcome.eResult) {
        case uim::ShredRes_Done:
            // A shredded item loses its row, so whatever is still listed at the end was not
            // shredded. EndRun builds its list of leftovers on that.
            ListView_DeleteItem(m_hList, nRow);
            break;
        case uim::ShredRes_Cancelled:
            SetRowStatus(nRow, Text(L"1782"));
            break;
        default:
            // A folder shows how many of its items failed. A file shows the system's text for its
            // error, or the same text as a cancelled item when there is no error number.
            if (note.outcome.bFolder) {
                SetRowStatus(nRow, FormatCheckedKey(L"1783", "d", L"%d items could not be shredded.",
                                                    note.nFolderFailures));
            } else {
                const uint32_t nError = note.outcome.nError;
                SetRowStatus(nRow, nError ? uim::GetNativeShredFs().ErrorText(nError) : Text(L"1782"));
                GetObjectLog()->Write("[%d]ShredFiles(%d):%s", static_cast<int>(nError),
                                      ::GetFileAttributesW(note.strPath.c_str()) == INVALID_FILE_ATTRIBUTES
                                          ? kShredListedSite
                                          : kShredFileSite,
                                      ShredAnsi(note.strPath).c_str());
            }
            break;
        }
    }
    return 0;
}

// Called from OnNotes for the end note. It gathers what is left, lets DecideShredRunEnd choose the
// outcome, puts the window back, and asks about the next start last of all.
void ShredFilesDlg::EndRun(bool bCancelled)
{
    KillTimer(kShredProgressTimer);
    const std::shared_ptr<ShredRun> pRun = m_pRun;
    std::vector<std::wstring> vecLeft;
    for (const std::wstring& s : pRun->vecItems) {
        const int nRow = FindRow(s);
        if (nRow < 0)
            continue;
        vecLeft.push_back(s);
        if (bCancelled) {
            wchar_t sz[1024] = {};
            ListView_GetItemText(m_hList, nRow, 2, sz, 1024);
            // Rows still marked as waiting or started get the cancelled text; rows with a failure
            // keep their message.
            if (std::wstring(sz) == Text(L"1780") || std::wstring(sz) == Text(L"1781"))
                SetRowStatus(nRow, Text(L"1782"));
        }
    }
    const bool bLeft = !vecLeft.empty();
    const uim::ShredRunEnd end = uim::DecideShredRunEnd(bLeft, bCancelled, GetObjectSys()->IsWinPE() != 0, m_bCarried);
    // Must come before m_pRun is cleared, because SendUsageEvent reads the run's figures from it.
    if (end.bUsageEvent)
        SendUsageEvent(bLeft, bCancelled);
    // From here on the window counts as idle. UpdateEmptyHint below tests this pointer and would
    // otherwise leave the list disabled.
    m_pRun.reset();
    ::SendDlgItemMessageW(m_hWnd, IDC_SHRED_BAR, PBM_SETPOS, bLeft ? 0 : 100, 0);
    SetDlgItemText(IDC_SHRED_PERCENT, bLeft ? L"0%" : L"100%");
    if (end.bHideBar) {
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SHRED_BAR), SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SHRED_PERCENT), SW_HIDE);
    }
    m_btnAction.SetWindowText(Text(L"1757").c_str());
    m_btnAction.Invalidate();
    EnableInputs(true);
    UpdateHeaderTick();
    UpdateEmptyHint();
    SetStatus(end.nStatus);
    // The flag is cleared before any dialog opens, so the next click on the action button asks for
    // confirmation again; the copy is still needed for the restart notice.
    const bool bCarried = m_bCarried;
    m_bCarried = false;
    if (end.bOfferNextStart &&
        ::MessageBoxW(m_hWnd, Text(L"1768").c_str(), Text(L"1609").c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES &&
        !WriteCarriedJob(vecLeft))
        GetObjectLog()->Write("%s: The shred job for the next start could not be written.", ZX_LOC);
    // Everything carried here is gone: the notice restarts the computer.
    if (end.bCompletedRestart && bCarried) {
        CPeOperationsCompletedDlg notice(Text(L"1639"), Text(L"1337"), false);
        notice.DoModal();
    }
}

// The value is "1" when no row was left and "0" otherwise. The text is built from the method, the
// planned bytes, the file count and the cancel flag; the paths are not among its inputs.
void ShredFilesDlg::SendUsageEvent(bool bRowsLeft, bool bCancelled)
{
    const std::shared_ptr<ShredRun>& pRun = m_pRun;
    CGATrackingData* pGa = GetGAData();
    pGa->SetFamily(GA_EXCUTE);
    pGa->SetField(GA_EXCUTE, 3, "wizards");
    pGa->SetField(GA_EXCUTE, 7, "Shred-files");
    pGa->SetField(GA_EXCUTE, 8,
                  ShredNarrow(uim::ShredUsageText(pRun->nMethod, pRun->nPlanned.load(), pRun->nFiles.load(),
                                                  bCancelled))
                      .c_str());
    pGa->SetValue(bRowsLeft ? "0" : "1");
    StartGASendThread();
}

bool ShredFilesDlg::WriteCarriedJob(const std::vector<std::wstring>& vecPaths)
{
    const std::wstring strFile = CarriedJobPath();
    if (strFile.empty())
        return false;
    const std::vector<uim::ShredJobVolume> vecVolumes = VolumesNow();
    std::wstring strMarker;
    // Finds the volume holding the job file by its first letter: for a path on C: it is the entry
    // with letter C in either case. If none matches, the marker stays empty.
    for (const uim::ShredJobVolume& v : vecVolumes)
        if (v.chLetter && std::towupper(v.chLetter) == std::towupper(strFile[0]))
            strMarker = v.strVolumeName;
    uim::ShredJob job;
    if (!uim::BuildShredJob(GetMethod(), vecPaths, vecVolumes, strMarker, &job))
        return false;
    const std::vector<uint8_t> bytes = uim::EncodeShredJob(job);
    // Whole or not at all: a job cut short by a failed write is deleted.
    HANDLE h = ::CreateFileW(strFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD dw = 0;
    // Success takes all three: the write worked, the full length was written, and the data was
    // flushed to the disk, since the file has to survive the restart.
    const bool bOk = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &dw, nullptr) &&
                     dw == bytes.size() && ::FlushFileBuffers(h);
    ::CloseHandle(h);
    if (!bOk)
        ::DeleteFileW(strFile.c_str());
    else
        GetObjectLog()->Write("%s: %d items are carried to the next start.", ZX_LOC, static_cast<int>(job.items.size()));
    return bOk;
}

// With no run on, the dialog ends with 0. Otherwise a yes just raises the cancel flag: the window
// stays open until the end note arrives and has to be closed again.
void ShredFilesDlg::OnClose()
{
    if (!m_pRun) {
        EndDialog(0);
        return;
    }
    if (::MessageBoxW(m_hWnd, Text(L"1767").c_str(), Text(L"1609").c_str(), MB_YESNO) == IDYES && m_pRun)
        m_pRun->bCancel = true;
}

void ShredFilesDlg::OnCancel()
{
    // Escape is swallowed; the caption's close button comes here.
    OnClose();
}

BOOL ShredFilesDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE)
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

void ShredFilesDlg::OnDestroy()
{
    // A window going with a run still on (the program ends): the run stops at
    // its next block and tells nobody.
    if (m_pRun) {
        // Raised before the lock is taken, so the worker can see it even while it is inside Hand.
        m_pRun->bCancel = true;
        std::lock_guard<std::mutex> lock(m_pRun->mx);
        m_pRun->hWnd = nullptr;
    }
    KillTimer(kShredProgressTimer);
    CDialog::OnDestroy();
}

void ShredFilesDlg::OnPaint()
{
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    CRect rc;
    GetClientRect(&rc);
    const int d = m_nDpi;
    RECT rcBand = {0, 0, rc.right, ShredPx(kShredBandHeight, d)};
    HBRUSH hBand = ::CreateSolidBrush(kShredBandColour);
    ::FillRect(hdc, &rcBand, hBand);
    ::DeleteObject(hBand);
    // One pixel high at any DPI, 55 units above the bottom.
    RECT rcLine = {0, rc.bottom - ShredPx(55, d), rc.right, rc.bottom - ShredPx(55, d) + 1};
    HBRUSH hLine = ::CreateSolidBrush(kShredLineColour);
    ::FillRect(hdc, &rcLine, hLine);
    ::DeleteObject(hLine);
    // The states come from SetStatus: 3 is set by OnAction while a run is on, the others by
    // EndRun; any other value shows the opening text.
    const wchar_t* pszKey = m_nStatus == 3 ? L"1765" : m_nStatus == 1 ? L"1775" : m_nStatus == 2 ? L"1766" : L"1753";
    const std::wstring str = Text(pszKey);
    RECT rcText = {ShredPx(64, d), 0, rc.right - ShredPx(20, d), ShredPx(kShredBandHeight, d)};
    HFONT hFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0));
    // The old font is put back before EndPaint, as the device context is borrowed. If the dialog
    // has no font of its own, the context's font is used.
    HGDIOBJ hOld = hFont ? ::SelectObject(hdc, hFont) : nullptr;
    ::SetBkMode(hdc, TRANSPARENT);
    ::SetTextColor(hdc, RGB(255, 255, 255));
    ::DrawTextW(hdc, str.c_str(), -1, &rcText, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (hOld)
        ::SelectObject(hdc, hOld);
    ::EndPaint(m_hWnd, &ps);
}

HBRUSH ShredFilesDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    // White behind the dialog and its static controls. The text background is transparent so that
    // the brush shows through, and the brush stays the dialog's own.
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brBk.m_hObject);
    }
    return hbr;
}
