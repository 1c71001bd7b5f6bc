/*
 * Runs the wizard page on which applications of the source drive are ticked and a destination is
 * chosen, and turns both into the job for the moving page. OnInitDialog fetches the shared job,
 * the application lists and the destination drives; OnSetActive refills the rows each time the
 * page is shown. Ticks arrive as list notes and are kept in m_mapChecked, which decides whether
 * Next is enabled. Row i must always stand for m_vecApps[i], so sorting reorders the vector and
 * rebuilds the rows. OnWizardNext checks the destination, fills the job and asks for confirmation.
 */
#include "ui/appmove/apppagedlg.h"

#include <shlobj.h>
#include <winnetwk.h>

#include <algorithm>
#include <cwctype>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "services/appmove/logmgr.h"
#include "services/appmove/taskmgr.h"
#include "ui/appmove/selpartdlg.h"
#include "ui/appmove/slimminfodlg.h"

namespace {

std::wstring AppPageText(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

wchar_t AppPageUpper(wchar_t ch)
{
    return static_cast<wchar_t>(std::towupper(ch));
}

// Gives '*' for a null partition or one without a letter, so callers need a single test for "no
// letter".
wchar_t AppPageLetter(IPart* p)
{
    const wchar_t ch = p ? p->GetDirveLetter() : L'*';
    return ch ? AppPageUpper(ch) : L'*';
}

std::wstring AppPageBus(IDisk* d)
{
    wchar_t sz[64] = {};
    d->GetBusTypeName(sz);
    // Ends the text whatever was written into the fixed buffer.
    sz[63] = 0;
    return sz;
}

std::wstring AppPageComboText(HWND hCombo, int i)
{
    const LRESULT n = ::SendMessageW(hCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    if (n == CB_ERR || n < 0)
        return std::wstring();
    // CB_GETLBTEXTLEN leaves out the terminating zero but CB_GETLBTEXT writes it, hence one
    // character more, cut off again afterwards.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    ::SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(n));
    return s;
}

bool AppPageSame(const std::wstring& a, const std::wstring& b)
{
    return uim::SameAppPath(a, b);
}

// A folder the network redirector knows (a mapped drive or a share).
bool AppPageIsNetworkFolder(const wchar_t* pszPath)
{
    typedef DWORD(WINAPI * PFN)(LPCWSTR, DWORD, LPVOID, LPDWORD);
    // Looked up on the first call and kept for later ones. If the library or the function cannot
    // be found, every folder counts as not being on the network.
    static PFN pfn = [] {
        HMODULE h = ::LoadLibraryW(L"mpr.dll");
        return h ? reinterpret_cast<PFN>(reinterpret_cast<void*>(::GetProcAddress(h, "WNetGetUniversalNameW"))) : nullptr;
    }();
    if (!pfn)
        return false;
    BYTE buf[1024];
    DWORD cb = sizeof(buf);
    return pfn(pszPath, UNIVERSAL_NAME_INFO_LEVEL, buf, &cb) == NO_ERROR;
}

} // namespace

// Compares without regard to case, character by character; when one name is the beginning of the
// other, the shorter comes first, so "Note" precedes "notepad". Equal names give false both ways,
// as the sort requires.
bool CompareAppByName(const AppRecord* a, const AppRecord* b)
{
    const std::wstring& x = a->strName;
    const std::wstring& y = b->strName;
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        const wchar_t cx = static_cast<wchar_t>(std::towlower(x[i]));
        const wchar_t cy = static_cast<wchar_t>(std::towlower(y[i]));
        if (cx != cy)
            return cx < cy;
    }
    return x.size() < y.size();
}

bool CompareAppBySize(const AppRecord* a, const AppRecord* b)
{
    // Larger sizes come first. The comparison must stay strict: with >= equal sizes would each
    // precede the other and break the sort.
    return a->ullSize > b->ullSize;
}

IMPLEMENT_DYNAMIC(CPartSlimmingSelAPPDlg, CWizPage)

BEGIN_MESSAGE_MAP(CPartSlimmingSelAPPDlg, CWizPage)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_WM_DRAWITEM()
    ON_MESSAGE(uim::kMsgAppListNote, OnListNotify)
    ON_CBN_SELCHANGE(IDC_SLIMMING_DEST, OnDestinationChange)
END_MESSAGE_MAP()

CPartSlimmingSelAPPDlg::CPartSlimmingSelAPPDlg(CPartSlimmingDlg* pWizard)
    : CWizPage(IDD_SLIMMING_SELAPP, pWizard), m_pFrame(pWizard)
{
}

CPartSlimmingSelAPPDlg::~CPartSlimmingSelAPPDlg() = default;

// Uses the manager set on the page, or else the global one. The result may be null, so the disk
// walks test it before their first step.
IDiskMgr* CPartSlimmingSelAPPDlg::Snapshot() const
{
    IManager* pMgr = m_pManager ? m_pManager : GetManager();
    return pMgr ? pMgr->GetLast() : nullptr;
}

// Read from the job at each call, so the page follows the drive currently chosen there. '*' means
// that no source is known.
wchar_t CPartSlimmingSelAPPDlg::SourceLetter() const
{
    return m_pJob && !m_pJob->wszSourceLetter.empty() ? AppPageUpper(m_pJob->wszSourceLetter[0]) : L'*';
}

BOOL CPartSlimmingSelAPPDlg::OnInitDialog()
{
    CWizPage::OnInitDialog();
    // Setting the same caption again would make the system paint its own
    // caption over the skin's.
    {
        const std::wstring strCaption = AppPageText(L"5012");
        CString strNow;
        m_pFrame->GetWindowText(strNow);
        if (strCaption != strNow.GetString())
            m_pFrame->SetWindowText(strCaption.c_str());
    }
    m_strTitle = AppPageText(L"1821").c_str();
    m_strSubTitle = AppPageText(L"1822").c_str();
    if (HWND h = ::GetDlgItem(m_hWnd, IDC_SLIMMING_SUMMARY))
        ::ShowWindow(h, SW_HIDE);
    // The job belongs to the wizard and is shared between its pages; this page keeps only the
    // pointer, which may be null.
    m_pJob = static_cast<WizardJob*>(m_pWizard->GetWizardData());
    if (m_pJob && m_pJob->pSourcePage)
        m_mapAppLists = m_pJob->pSourcePage->AppLists();
    GetObjectTaskMgr();
    GetObjectLogMgr();

    CRect rc;
    GetClientRect(&rc);
    // In unscaled units the list ends 93 above the bottom, the description runs from 80 to 62
    // above it and the combo starts at 56. Changing one of these offsets means checking the
    // others.
    m_list.Create(this, CRect(Scaled(22), Scaled(18), rc.right - Scaled(22), rc.bottom - Scaled(93)), IDC_SLIMMING_LIST);
    if (HWND h = ::GetDlgItem(m_hWnd, IDC_SLIMMING_DESC))
        ::SetWindowPos(h, nullptr, Scaled(22), rc.bottom - Scaled(80), rc.Width() - Scaled(44), Scaled(18),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    m_hCombo = ::GetDlgItem(m_hWnd, IDC_SLIMMING_DEST);
    if (m_hCombo) {
        ::SetWindowPos(m_hCombo, nullptr, Scaled(22), rc.bottom - Scaled(56), rc.Width() - Scaled(44), Scaled(200),
                       SWP_NOZORDER | SWP_NOACTIVATE);
        // The owner-drawn field and items take the height of a line of the page's font.
        ::SendMessageW(m_hCombo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), Scaled(20));
        ::SendMessageW(m_hCombo, CB_SETITEMHEIGHT, 0, Scaled(20));
    }

    CollectDestinations();
    for (const auto& e : m_mapDestinations) {
        const std::wstring strFree =
            FormatCheckedKey(L"1828", "s", L"Free: %s", uim::FormatDestFree(e.second));
        const std::wstring strItem = uim::DestDriveItem(e.first, strFree);
        ::SendMessageW(m_hCombo, CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(strItem.c_str()));
        // Counts the drive items, which take combo indexes 0 to m_nDriveItems - 1. The browse item
        // follows at m_nDriveItems and folders picked by the user come after it; later code tells
        // the three apart by index alone.
        ++m_nDriveItems;
    }
    // Built in the same map order as the combo items, so that an index into this vector is also a
    // combo index.
    std::vector<uim::DestDrive> vecDrives;
    for (const auto& e : m_mapDestinations)
        vecDrives.push_back({e.first, e.second});
    m_nDefaultDest = uim::DefaultDestination(vecDrives, SourceLetter());
    // With fewer than two partitions there is nowhere to move to: the combo is disabled, gets no
    // browse item, and m_bNoDestination keeps Next disabled even when rows are ticked.
    if (!m_pJob || m_pJob->nPartitionCount < 2) {
        ::EnableWindow(m_hCombo, FALSE);
        m_bNoDestination = 1;
    } else {
        const std::wstring strBrowse = AppPageText(L"1829");
        ::SendMessageW(m_hCombo, CB_INSERTSTRING, static_cast<WPARAM>(m_nDriveItems),
                       reinterpret_cast<LPARAM>(strBrowse.c_str()));
        SelectDefaultDestination();
    }

    struct Column {
        const wchar_t* pszKey;
        int nWidth;
        unsigned nFlags;
        AppCompare pfn;
    } columns[] = {{L"1825", 246, uim::kAppColumnBox | uim::kAppColumnSortable, &CompareAppByName},
                   {L"5017", 120, 0, nullptr},
                   {L"0399", 128, uim::kAppColumnSortable, &CompareAppBySize},
                   {L"1826", 159, 0, nullptr}};
    int nWidth = 0;
    for (const Column& c : columns) {
        m_list.InsertColumn(c.pszKey, c.nWidth, c.nFlags);
        // One entry for each column, null for those that cannot be sorted, so a column number from
        // the list can index the vector directly. Columns 0 and 2 have a comparison, 1 and 3 have
        // none.
        m_vecCompare.push_back(c.pfn);
        nWidth += c.nWidth;
    }
    // The total of the column widths, 246 + 120 + 128 + 159 = 653.
    m_list.SetViewWidth(nWidth);
    m_pFrame->SendMessage(WM_NCMOUSEMOVE, 0, 0);
    return TRUE;
}

// Fills two collections from one walk over the disks that are not offline: the letters of USB
// partitions, for the question in OnWizardNext, and the free bytes of each lettered, visible
// partition. USB drives go into both, so they can be chosen but need a confirmation.
void CPartSlimmingSelAPPDlg::CollectDestinations()
{
    IDiskMgr* pSet = Snapshot();
    for (IDisk* d = pSet ? pSet->GetFirstDisk() : nullptr; d; d = pSet->GetNextDisk()) {
        if (d->IsOffline())
            continue;
        IPartMgr* pm = d->GetPartMgr();
        if (AppPageBus(d) == L"USB")
            for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart())
                m_vecUsbLetters.push_back(std::wstring(1, AppPageLetter(p)));
        for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart()) {
            if (p->IsHidden() || AppPageLetter(p) == L'*')
                continue;
            const std::wstring strRoot = std::wstring(1, AppPageLetter(p)) + L":\\";
            ULARGE_INTEGER free{}, total{}, totalFree{};
            // A volume whose space cannot be read, such as one that is not ready, is left out of
            // the destinations.
            if (!::GetDiskFreeSpaceExW(strRoot.c_str(), &free, &total, &totalFree))
                continue;
            // The key is the three-character root, such as "D:\", which OnDestinationChange looks
            // up again from the start of an item's text.
            m_mapDestinations.emplace(strRoot, totalFree.QuadPart);
        }
    }
}

std::vector<std::wstring> CPartSlimmingSelAPPDlg::ComboItems() const
{
    std::vector<std::wstring> vec;
    const LRESULT n = ::SendMessageW(m_hCombo, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i)
        vec.push_back(AppPageComboText(m_hCombo, i));
    return vec;
}

// Also serves as the way back when a folder choice is cancelled or refused, because by then the
// combo already shows the browse item as selected.
void CPartSlimmingSelAPPDlg::SelectDefaultDestination()
{
    if (m_bNoDestination || m_nDefaultDest < 0) {
        // No drive's free space could be read: the browse item is offered.
        if (!m_bNoDestination)
            ::SendMessageW(m_hCombo, CB_SETCURSEL, static_cast<WPARAM>(m_nDriveItems), 0);
        return;
    }
    // The default index is passed through once more with the current source letter, since the
    // source may differ from the one known when the page was created.
    const int i = uim::AvoidSourceItem(ComboItems(), m_nDefaultDest, SourceLetter());
    ::SendMessageW(m_hCombo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

// Starts the page afresh on each showing: texts, rows, ticks and destination all follow the
// current source letter, and Next stays disabled until something is ticked.
void CPartSlimmingSelAPPDlg::OnSetActive()
{
    m_pFrame->ShowBackNext(true);
    m_pFrame->ShowMovedItems(false);
    m_pFrame->SetNextText(AppPageText(L"1870").c_str());
    m_pWizard->EnableNext(false);
    const std::wstring strLetter(1, SourceLetter());
    // Kept in a member because UpdateSummary and a re-sort show the same hint again when no tick
    // is left.
    m_strEmptyHint = FormatCheckedKey(L"1823", "s", L"Tick the applications on %s: that are to be moved.", strLetter);
    ::SetDlgItemTextW(m_hWnd, IDC_SLIMMING_SUMMARY, m_strEmptyHint.c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_SLIMMING_DESC,
                      FormatCheckedKey(L"1827", "s", L"Move the ticked applications of %s: to:", strLetter).c_str());
    m_list.DeleteAllItems();
    InitList();
    m_mapChecked.Clear();
    SelectDefaultDestination();
    m_list.SendMessage(uim::kMsgAppHeaderReset, 0, 0);
    m_list.SetFocus();
}

// Finds the source partition to build the location column, then loads the source drive's
// applications in catalogue order and inserts them as rows. The list must have been emptied
// before.
void CPartSlimmingSelAPPDlg::InitList()
{
    const wchar_t chSource = SourceLetter();
    IDiskMgr* pSet = Snapshot();
    bool bFound = false;
    for (IDisk* d = pSet ? pSet->GetFirstDisk() : nullptr; d && !bFound; d = pSet->GetNextDisk()) {
        if (d->IsOffline() || AppPageBus(d) == L"USB")
            continue;
        IPartMgr* pm = d->GetPartMgr();
        for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p && !bFound; p = pm->GetNextPart())
            if (!p->IsHidden() && AppPageLetter(p) != L'*' && AppPageLetter(p) == chSource) {
                // For a partition C labelled System this gives "C: System"; a null label adds
                // nothing.
                m_strSourceLocation = std::wstring(1, chSource) + L": " + (p->GetLabel() ? p->GetLabel() : L"");
                bFound = true;
            }
    }
    m_vecApps.clear();
    const auto it = m_mapAppLists.find(chSource);
    // A drive without a catalogue entry simply leaves the page with no rows.
    if (it != m_mapAppLists.end())
        for (AppRecord* p = it->second->GetFirst(); p; p = it->second->GetNext())
            m_vecApps.push_back(p);
    InsertRows(false);
}

// Adds a row for each entry of m_vecApps without removing old ones, so callers empty the list
// first. For the reverse order the vector itself is turned round, not just the display, because
// tick notes are resolved through it by row number.
void CPartSlimmingSelAPPDlg::InsertRows(bool bReverse)
{
    if (bReverse)
        std::reverse(m_vecApps.begin(), m_vecApps.end());
    // Row i shows m_vecApps[i].
    const std::wstring strType = AppPageText(L"1870");
    for (size_t i = 0; i < m_vecApps.size(); ++i) {
        const AppRecord* p = m_vecApps[i];
        uim::AppRow row;
        row.nHeight = 22;
        row.nKey1 = static_cast<int>(i);
        const int r = m_list.AddItem(row, static_cast<HICON>(p->hIcon));
        APP_LIST_CELL cell;
        cell.strText = p->strName;
        m_list.SetItem(r, 0, cell);
        cell.strText = m_strSourceLocation;
        m_list.SetItem(r, 1, cell);
        // ullSize is in KiB; it is only formatted here, while sorting and totals use the number.
        cell.strText = uim::FormatAppKiB(static_cast<double>(p->ullSize));
        m_list.SetItem(r, 2, cell);
        cell.strText = strType;
        m_list.SetItem(r, 3, cell);
    }
    m_list.RecalcLayout();
    m_list.Invalidate();
}

// Brings the summary text and the Next button in line with m_mapChecked; it has to run after every
// change of a tick.
void CPartSlimmingSelAPPDlg::UpdateSummary()
{
    const std::wstring strLetter(1, SourceLetter());
    if (m_mapChecked.Empty()) {
        ::SetDlgItemTextW(m_hWnd, IDC_SLIMMING_SUMMARY, m_strEmptyHint.c_str());
        m_pWizard->EnableNext(false);
        return;
    }
    const std::wstring strText =
        FormatCheckedKey(L"1824", "sds", L"%s: %d applications ticked, %s in all.", strLetter, m_mapChecked.Count(),
                         uim::FormatAppKiB(m_mapChecked.TotalKiB()));
    ::SetDlgItemTextW(m_hWnd, IDC_SLIMMING_SUMMARY, strText.c_str());
    // Ticks alone are not enough: without a possible destination Next stays disabled.
    m_pWizard->EnableNext(!m_bNoDestination);
}

// Handles three kinds of note: a removed row, a changed tick, and otherwise a click on a caption,
// where wParam is the column and a nonzero lParam asks for the reverse order.
LRESULT CPartSlimmingSelAPPDlg::OnListNotify(WPARAM wParam, LPARAM lParam)
{
    const int nWhat = static_cast<int>(wParam);
    // Nothing to undo here, since the code that empties the list clears the ticks itself.
    if (nWhat == uim::kAppNoteRemoved)
        return 0;
    if (nWhat == uim::kAppNoteTick) {
        // The first number is the row, the second its new tick state. The row is checked against
        // m_vecApps before it is used as an index.
        const int* pNote = reinterpret_cast<const int*>(lParam);
        if (!pNote || pNote[0] < 0 || pNote[0] >= static_cast<int>(m_vecApps.size()))
            return 0;
        const AppRecord* p = m_vecApps[static_cast<size_t>(pNote[0])];
        m_mapChecked.Set(pNote[0], p->strName, p->ullSize, pNote[1] != 0);
        UpdateSummary();
        return 0;
    }
    // A sortable caption: the ticks go, the rows come back in the new order.
    m_mapChecked.Clear();
    ::SetDlgItemTextW(m_hWnd, IDC_SLIMMING_SUMMARY, m_strEmptyHint.c_str());
    m_pWizard->EnableNext(false);
    // Rejects unknown columns and those with a null comparison; the ticks have already been
    // cleared by then.
    if (nWhat < 0 || nWhat >= static_cast<int>(m_vecCompare.size()) || !m_vecCompare[static_cast<size_t>(nWhat)])
        return 0;
    // The list as it came from the catalogue, then sorted: the same order
    // for the same click whatever was shown before.
    m_vecApps.clear();
    if (const auto it = m_mapAppLists.find(SourceLetter()); it != m_mapAppLists.end())
        for (AppRecord* p = it->second->GetFirst(); p; p = it->second->GetNext())
            m_vecApps.push_back(p);
    // Equal entries keep their catalogue order. By size, lParam 0 shows the largest first, and a
    // nonzero lParam makes InsertRows turn the whole result round, equal entries included.
    std::stable_sort(m_vecApps.begin(), m_vecApps.end(), m_vecCompare[static_cast<size_t>(nWhat)]);
    m_list.DeleteAllItems();
    InsertRows(lParam != 0);
    return 0;
}

// Acts only when the browse item is picked. The combo selection is itself the stored choice, read
// in OnWizardNext, so each way out must leave a usable item selected.
void CPartSlimmingSelAPPDlg::OnDestinationChange()
{
    const int nSel = static_cast<int>(::SendMessageW(m_hCombo, CB_GETCURSEL, 0, 0));
    const std::wstring strItem = AppPageComboText(m_hCombo, nSel);
    // An item that begins with a known root, such as "D:\" or a folder "D:\Apps" added earlier,
    // needs nothing more.
    if (strItem.size() >= 3 && m_mapDestinations.count(strItem.substr(0, 3)) && nSel != m_nDriveItems)
        return;
    BROWSEINFOW bi{};
    bi.hwndOwner = m_pFrame->m_hWnd;
    bi.ulFlags = BIF_RETURNONLYFSDIRS;
    bi.lpszTitle = L"";
    PIDLIST_ABSOLUTE pidl = ::SHBrowseForFolderW(&bi);
    // The user cancelled the folder dialog.
    if (!pidl) {
        SelectDefaultDestination();
        return;
    }
    wchar_t szPath[MAX_PATH] = {};
    const BOOL bPath = ::SHGetPathFromIDListW(pidl, szPath);
    ::CoTaskMemFree(pidl);
    if (!bPath || !szPath[0]) {
        SelectDefaultDestination();
        return;
    }
    const std::wstring strPath = szPath;
    if (AppPageIsNetworkFolder(szPath)) {
        Ask(uim::AppInfoUse::NetworkFolder);
        SelectDefaultDestination();
        return;
    }
    // A folder already offered is selected instead of being added twice. With three drives, items
    // 0 to 2 are compared by their root only, item 3 is the browse item and is skipped, and items
    // from 4 on are compared in full.
    const std::vector<std::wstring> vecItems = ComboItems();
    for (int i = 0; i < static_cast<int>(vecItems.size()); ++i) {
        const bool bSame = i < m_nDriveItems ? vecItems[i].size() >= 3 && AppPageSame(vecItems[i].substr(0, 3), strPath)
                                             : i != m_nDriveItems && AppPageSame(vecItems[i], strPath);
        if (bSame) {
            ::SendMessageW(m_hCombo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return;
        }
    }
    if (!CanHoldMovedItems(strPath)) {
        SelectDefaultDestination();
        return;
    }
    // The returned index is what selects the new item on the next line.
    const LRESULT i = ::SendMessageW(m_hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strPath.c_str()));
    ::SendMessageW(m_hCombo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

// Looks up the partition by the path's drive letter and judges its file system and BitLocker
// state. A letter found on no partition gives false, so the folder is refused.
bool CPartSlimmingSelAPPDlg::CanHoldMovedItems(const std::wstring& strPath) const
{
    if (strPath.empty())
        return false;
    const wchar_t ch = AppPageUpper(strPath[0]);
    IDiskMgr* pSet = Snapshot();
    for (IDisk* d = pSet ? pSet->GetFirstDisk() : nullptr; d; d = pSet->GetNextDisk()) {
        IPartMgr* pm = d->GetPartMgr();
        for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart()) {
            if (AppPageLetter(p) != ch)
                continue;
            const FsRow* pRow = FindFs(p->GetFileSystem());
            // pRow is null for a file system missing from the table; each flag is guarded so that
            // it then reads as false.
            if (uim::CanHoldMoved(pRow != nullptr, pRow && pRow->bExt, pRow && pRow->bFree, pRow && pRow->bBlank,
                                  p->IsBitLocker() != 0))
                return true;
        }
    }
    return false;
}

// Shows one of the prepared messages over the wizard and returns the dialog result; where it is a
// question, callers go on only with IDOK.
int CPartSlimmingSelAPPDlg::Ask(const uim::AppInfoUse eUse, const std::wstring& strArg)
{
    const uim::AppInfoMessage m = uim::AppInfoFor(eUse, strArg);
    PartSlimmingInfoDlg dlg(m_pFrame);
    dlg.m_strTitle = m.strTitle;
    dlg.m_strText1 = m.strText1;
    dlg.m_strText2 = m.strText2;
    dlg.m_bTwoButtons = m.bTwoButtons ? TRUE : FALSE;
    return static_cast<int>(dlg.DoModal());
}

// Checks run from cheap to final: destination text, source drive, free space, USB question, then
// the confirmation. Each failed or declined step returns its own kNext code; 0 is returned only
// after all have passed. The job is filled midway, so after a refusal it may hold values that the
// next press overwrites.
int CPartSlimmingSelAPPDlg::OnWizardNext()
{
    if (!m_pJob)
        return kNextBadDestination;
    std::vector<int> vecRows;
    // Ticked rows are turned into names through column 0, which InsertRows filled with strName,
    // and the names are then looked up in the source drive's list.
    m_list.GetCheckedRows(vecRows);
    std::vector<std::wstring> vecNames;
    for (const int r : vecRows)
        vecNames.push_back(m_list.CellText(r, 0));

    const int nSel = static_cast<int>(::SendMessageW(m_hCombo, CB_GETCURSEL, 0, 0));
    const std::wstring strDest = nSel >= 0 ? AppPageComboText(m_hCombo, nSel) : std::wstring();
    const wchar_t chSource = SourceLetter();
    switch (uim::CheckDestination(strDest, chSource)) {
    case uim::DestVerdict::BadText:
        ::MessageBoxW(m_pFrame->m_hWnd, AppPageText(L"4053").c_str(), AppPageText(L"0144").c_str(), MB_OK | MB_ICONWARNING);
        return kNextBadDestination;
    case uim::DestVerdict::OnSource:
        Ask(uim::AppInfoUse::OnSource);
        return kNextBadDestination;
    case uim::DestVerdict::Ok:
        break;
    }
    const uim::JobDestination dest = uim::DestinationOf(strDest, nSel, m_nDriveItems);
    m_pJob->wszDestination = dest.strPath;
    m_pJob->bToMigrationFolder = dest.bMigrationFolder ? 1 : 0;

    // Emptied first, or a second press of Next after a refusal would add the same items again.
    m_pJob->vecItems.clear();
    uint64_t ullTotal = 0;
    const auto it = m_mapAppLists.find(chSource);
    for (const std::wstring& strName : vecNames) {
        if (it == m_mapAppLists.end())
            break;
        for (AppRecord* p = it->second->GetFirst(); p; p = it->second->GetNext()) {
            if (p->strName != strName)
                continue;
            TaskRecord task;
            SetTaskText(task.brwcsAppName, p->strName);
            SetTaskText(task.brwcsOrignPath, p->strInstallFolder);
            // Nothing has moved yet, so the original and the current path both start as the
            // install folder.
            SetTaskText(task.brwcsCurrentPath, p->strInstallFolder);
            SetTaskText(task.brwcsIconPath, p->strIconPath);
            task.llFileSize = static_cast<int64_t>(p->ullSize);
            task.nIconIndex = p->nIconIndex;
            m_pJob->vecItems.push_back(task);
            ullTotal += p->ullSize;
        }
    }
    m_pJob->llTotalKiB = static_cast<long long>(ullTotal);

    // Takes the drive from the destination, so "D:\Apps" gives "D:" and the space is asked for at
    // "D:\".
    const std::wstring strDrive = m_pJob->wszDestination.substr(0, 2);
    ULARGE_INTEGER free{}, total{}, totalFree{};
    const BOOL bFree = ::GetDiskFreeSpaceExW((strDrive + L"\\").c_str(), &free, &total, &totalFree);
    // Free space is in bytes and the total in KiB. A drive whose space cannot be read is treated
    // like a full one.
    if (!bFree || !uim::DestHasRoom(totalFree.QuadPart, ullTotal)) {
        Ask(uim::AppInfoUse::NoSpace, strDrive + L"\\");
        return kNextNoRoom;
    }
    const std::wstring strLetter(1, strDest[0]);
    for (const std::wstring& s : m_vecUsbLetters)
        if (AppPageSame(s, strLetter)) {
            if (Ask(uim::AppInfoUse::UsbDisk, strLetter + L":") != IDOK)
                return kNextUsbDeclined;
            // One confirmation is enough, so the search ends at the first matching letter.
            break;
        }
    // The moving page may not be part of this build.
    if (!m_pFrame->GetPage(IDD_SLIMMING_MOVING)) {
        ShowSlimmingNotAvailable(m_pFrame);
        return kNextDeclined;
    }
    if (Ask(uim::AppInfoUse::ConfirmMove) != IDOK)
        return kNextDeclined;
    // The moving page marks the job changed once an item has really moved:
    // a run where every move rolled back needs no reload of the disks.
    m_pJob->bFolders = 0;
    return 0;
}

// Undoes what OnSetActive set up: rows and ticks go, and the Next button gets back the caption
// that OnSetActive had replaced.
int CPartSlimmingSelAPPDlg::OnWizardBack()
{
    m_list.DeleteAllItems();
    m_list.RecalcLayout();
    m_mapChecked.Clear();
    m_pFrame->SetNextText(AppPageText(L"0481").c_str());
    return 0;
}

void CPartSlimmingSelAPPDlg::OnHelp()
{
    OpenHelpText(this, AppPageText(L"1817"));
}

void CPartSlimmingSelAPPDlg::OnPaint()
{
    // Created before the early return, because its construction validates the window; without it
    // the system would keep sending WM_PAINT.
    CPaintDC dc(this);
    if (!m_list.m_hWnd)
        return;
    DrawWizListFrame(dc, *this, m_list, true);
    m_list.Invalidate();
}

HBRUSH CPartSlimmingSelAPPDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // The base class runs first so that its settings on the device context stay in force; only the
    // brush and the background mode are replaced for the dialog and its static texts.
    HBRUSH h = CWizPage::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brBackground.GetSafeHandle());
    }
    return h;
}

// Draws the destination combo's field and its list items; other controls go to the base class.
void CPartSlimmingSelAPPDlg::OnDrawItem(int nIdCtl, LPDRAWITEMSTRUCT pDraw)
{
    if (nIdCtl != IDC_SLIMMING_DEST || !pDraw || pDraw->CtlType != ODT_COMBOBOX) {
        CWizPage::OnDrawItem(nIdCtl, pDraw);
        return;
    }
    HDC hdc = pDraw->hDC;
    const bool bSelected = (pDraw->itemState & ODS_SELECTED) != 0;
    const bool bDisabled = (pDraw->itemState & ODS_DISABLED) != 0;
    ::FillRect(hdc, &pDraw->rcItem, ::GetSysColorBrush(bSelected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // An itemID of -1 means an empty field: the background is painted and there is no text to
    // fetch.
    if (static_cast<int>(pDraw->itemID) < 0)
        return;
    const std::wstring strItem = AppPageComboText(m_hCombo, static_cast<int>(pDraw->itemID));
    ::SetBkMode(hdc, TRANSPARENT);
    ::SetTextColor(hdc, ::GetSysColor(bDisabled ? COLOR_GRAYTEXT : bSelected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT rc = pDraw->rcItem;
    rc.left += 4;
    rc.right -= 4;
    // DT_NOPREFIX keeps an ampersand in a folder name visible instead of turning it into an
    // underline.
    const UINT nFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
    // A drive item: its root at the left, its free space at the right (the
    // text pads it far to the right, more than any list is wide).
    if (static_cast<int>(pDraw->itemID) < m_nDriveItems && strItem.size() > 3) {
        const std::wstring strRoot = strItem.substr(0, 3);
        const size_t nFree = strItem.find_first_not_of(L' ', 3);
        ::DrawTextW(hdc, strRoot.c_str(), -1, &rc, nFormat | DT_LEFT);
        if (nFree != std::wstring::npos)
            ::DrawTextW(hdc, strItem.c_str() + nFree, -1, &rc, nFormat | DT_RIGHT);
        return;
    }
    ::DrawTextW(hdc, strItem.c_str(), -1, &rc, nFormat | DT_LEFT);
}
