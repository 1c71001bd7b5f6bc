/*
 * Lists the lettered partitions under their disks, shows how many applications each drive holds
 * and their size, and lets the wizard go on with the chosen one. A worker thread enumerates the
 * applications, squares each with the stored move tasks and the junctions on disk, and sorts them
 * into one list per drive. Page and worker share one AppScanState, which lives until the last of
 * them lets go. The worker writes the per-drive maps and posts kMsgScanDone; only then does the
 * page set m_bScanDone, read the maps and refill its rows. Drive letters in upper case link both
 * sides.
 */
#include "ui/appmove/selpartdlg.h"

#include <process.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "services/appmove/apptask.h"
#include "services/appmove/logmgr.h"
#include "services/appmove/ntfsmp.h"
#include "services/appmove/taskmgr.h"
#include "uimodel/apppage.h"
#include "uimodel/selpart.h"

namespace {

std::wstring SelPartText(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

constexpr UINT_PTR kTimerDots = 1;
// How long a page that goes away waits for its scan to stop.
constexpr DWORD kScanStopWaitMs = 3000;

// Gives the letter in upper case, 'd' becoming 'D', and '*' for a null part or one with no letter.
// The scan's maps are keyed by upper-case letters too, so a lower-case one would find no totals.
wchar_t SelPartLetter(IPart* p)
{
    const wchar_t ch = p ? p->GetDirveLetter() : L'*';
    if (ch >= L'a' && ch <= L'z')
        return static_cast<wchar_t>(ch - L'a' + L'A');
    return ch ? ch : L'*';
}

// FillList applies this twice: to choose the rows, and to check that the earlier source partition
// may still be selected.
bool SelPartListed(IPart* p)
{
    return p && !p->IsHidden() && SelPartLetter(p) != L'*';
}

std::wstring SelPartFsName(int32_t nFs)
{
    const FsRow* pRow = FindFs(nFs);
    if (!pRow || !pRow->pszLogName)
        return std::wstring();
    // Each char is widened by itself, which is right only for plain ASCII names.
    const char* psz = pRow->pszLogName;
    return std::wstring(psz, psz + std::strlen(psz));
}

// The name the mounted volume of the letter reports; empty when none.
std::wstring SelPartVolumeFs(wchar_t chLetter)
{
    if (chLetter == L'*' || !chLetter)
        return std::wstring();
    wchar_t szRoot[] = L"\\\\.\\?:\\";
    szRoot[4] = chLetter;
    // Room for nine characters and the terminator; a call that fails is answered as an empty name.
    wchar_t szName[10] = {};
    if (!::GetVolumeInformationW(szRoot, nullptr, 0, nullptr, nullptr, nullptr, szName, 10))
        return std::wstring();
    return szName;
}

} // namespace

// ---- The applications of one drive ----

void CDriveAppList::Add(AppRecord* pRecord)
{
    // The record's id is overwritten with this list's own counter, so ids are unique within one
    // drive's list, not across drives. The list keeps the bare pointer and never deletes the
    // record.
    pRecord->dwId = m_dwNextId++;
    m_vec.push_back(pRecord);
}

// Restarts the list's one cursor. Two walks over the same list at once would disturb each other,
// so finish one before starting the next.
AppRecord* CDriveAppList::GetFirst()
{
    m_nCursor = 0;
    return GetNext();
}

AppRecord* CDriveAppList::GetNext()
{
    return m_nCursor < m_vec.size() ? m_vec[m_nCursor++] : nullptr;
}

// Exact, case-sensitive match; of several records with the same name the first added is returned,
// and null when there is none.
AppRecord* CDriveAppList::FindByName(const std::wstring& strName)
{
    for (AppRecord* p : m_vec)
        if (p->strName == strName)
            return p;
    return nullptr;
}

AppRecord* CDriveAppList::GetAt(size_t nIndex)
{
    return nIndex < m_vec.size() ? m_vec[nIndex] : nullptr;
}

// Drops every record of that name from the list without freeing it. The cursor goes to the end, so
// a walk in progress gets null from GetNext and must start again with GetFirst.
void CDriveAppList::RemoveByName(const std::wstring& strName)
{
    m_vec.erase(std::remove_if(m_vec.begin(), m_vec.end(), [&](AppRecord* p) { return p->strName == strName; }),
                m_vec.end());
    m_nCursor = m_vec.size();
}

// An index past the end removes nothing, but the cursor still moves to the end and stops a running
// walk.
void CDriveAppList::RemoveAt(size_t nIndex)
{
    if (nIndex < m_vec.size())
        m_vec.erase(m_vec.begin() + static_cast<std::ptrdiff_t>(nIndex));
    m_nCursor = m_vec.size();
}

// ---- The scan ----

struct AppScanState {
    AppScanState() : pManager(new CAppLicationsManager(new CApplicationList)) {}
    // The drive lists only point at records the manager owns, so they are released first and the
    // manager last. This runs on whichever thread drops the last reference, which may be the
    // worker when the page has already gone.
    ~AppScanState()
    {
        for (auto& e : mapAppLists)
            e.second->Release();
        pManager->Release();
    }
    // A copy would release the same lists and manager a second time.
    AppScanState(const AppScanState&) = delete;
    AppScanState& operator=(const AppScanState&) = delete;

    std::mutex mtx;
    HWND hPage = nullptr;            // null once the page is gone
    // Atomic because the worker polls it between records without taking mtx; hPage, by contrast,
    // is read and cleared under the lock once the worker runs.
    std::atomic<int> bStop{0};
    IApplicationsManager* pManager;  // owns the records
    // Written by the scan only; read by the page after kMsgScanDone.
    std::map<wchar_t, IApplicationList*> mapAppLists;
    std::map<std::wstring, int> mapAppCount;
    std::map<std::wstring, double> mapAppSize;
};

namespace {

// Gathers facts about one application (its stored task, whether its folder is a junction, whether
// the target exists), lets uim::ReconcileTask decide, then carries the decision out on the task
// store. The drive letter comes back through pchDrive in upper case, or as 0 when the application
// belongs in no drive's list.
void ReconcileWithDisk(AppRecord* pApp, wchar_t* pchDrive)
{
    IPartSpaceExTaskMgr* pTasks = GetObjectTaskMgr();
    // Tasks are keyed by the original path: another installation of the same
    // name keeps its own task.
    TaskRecord task;
    const BOOL bFound = pTasks->GetTaskOfPath(pApp->strInstallFolder.c_str(), &task);
    uim::TaskFacts f;
    f.bTaskFound = bFound != FALSE;
    if (bFound) {
        f.strTaskOrig = task.brwcsOrignPath;
        f.strTaskCurrent = task.brwcsCurrentPath;
    }
    f.strInstall = pApp->strInstallFolder;
    CNtfsMountPoint mp;
    wchar_t szTarget[512] = {};
    uint32_t nTag = 0;
    // A result of 0 means the folder is a mount point and szTarget has been filled in. For an
    // ordinary folder the junction facts keep their defaults.
    if (mp.GetMountPoint(pApp->strInstallFolder.c_str(), szTarget, 512, &nTag) == 0) {
        f.bJunction = true;
        f.strTarget = szTarget;
        f.bTargetExists = szTarget[0] && ::GetFileAttributesW(szTarget) != INVALID_FILE_ATTRIBUTES;
    }
    const uim::TaskAction a = uim::ReconcileTask(f);
    // Deleting comes before storing: the other way round, a record just stored under the same
    // original path would be deleted again.
    if (a.bDeleteTask)
        pTasks->DeleteTaskOfPath(task.brwcsOrignPath);
    switch (a.eStore) {
    // The application was found moved but needs a new record: the junction's own path is the
    // original place, its target the current one. The time is that of this scan, in seconds.
    case uim::TaskStore::InsertMoved: {
        TaskRecord fresh;
        fresh.nState = 1;
        fresh.llFileSize = static_cast<int64_t>(pApp->ullSize);
        fresh.llExecTime = static_cast<int64_t>(std::time(nullptr));
        SetTaskText(fresh.brwcsAppName, pApp->strName);
        SetTaskText(fresh.brwcsOrignPath, pApp->strInstallFolder);
        SetTaskText(fresh.brwcsCurrentPath, f.strTarget);
        pTasks->InsertTask(fresh);
        break;
    }
    // The record read above is changed and stored again, so its name, size and time stay as they
    // were.
    case uim::TaskStore::UpdateTarget:
        SetTaskText(task.brwcsCurrentPath, f.strTarget);
        pTasks->InsertTask(task);
        break;
    // Here the current path is set to the install folder itself, not to a junction target.
    case uim::TaskStore::UpdateInPlace:
        SetTaskText(task.brwcsCurrentPath, pApp->strInstallFolder);
        pTasks->InsertTask(task);
        break;
    case uim::TaskStore::None:
        break;
    }
    *pchDrive = a.chDrive ? static_cast<wchar_t>(std::towupper(a.chDrive)) : 0;
}

} // namespace

unsigned __stdcall CPartSlimmingSelPartDlg::AppScanThread(void* pArg)
{
    // The argument is a shared_ptr on the heap, made by OnInitDialog for this thread alone. Its
    // reference is moved into a local and the empty holder deleted, so the state stays alive until
    // the thread returns, even if the page goes first.
    std::shared_ptr<AppScanState> s(std::move(*static_cast<std::shared_ptr<AppScanState>*>(pArg)));
    delete static_cast<std::shared_ptr<AppScanState>*>(pArg);
    // Both stores are opened before the first record is handled, because ReconcileWithDisk reads
    // and writes tasks.
    GetObjectTaskMgr()->Open();
    GetObjectLogMgr()->Open();
    s->pManager->EnumApplications();
    IApplicationList* pAll = s->pManager->GetApplicationList();
    if (!s->bStop && pAll) {
        for (AppRecord* p = pAll->GetFirst(); p && !s->bStop; p = pAll->GetNext()) {
            if (!p->hIcon && !p->strIconPath.empty())
                p->hIcon = ::ExtractIconW(nullptr, p->strIconPath.c_str(), static_cast<UINT>(p->nIconIndex));
            // ExtractIcon answers 1 for a file without icons: no handle to keep.
            if (p->hIcon == reinterpret_cast<void*>(1))
                p->hIcon = nullptr;
            // Paths are normalised before ReconcileWithDisk, which uses the install folder as the
            // key for the task lookup. A record without a folder cannot be placed on a drive and
            // is skipped.
            p->strInstallFolder = uim::NormaliseAppPath(p->strInstallFolder, true);
            p->strUninstall = uim::NormaliseAppPath(p->strUninstall, false);
            p->strIconPath = uim::NormaliseAppPath(p->strIconPath, false);
            if (p->strInstallFolder.empty())
                continue;
            wchar_t chDrive = 0;
            ReconcileWithDisk(p, &chDrive);
            if (!chDrive)
                continue;
            // The map creates a null entry for a letter seen for the first time, and the reference
            // lets the new list be stored straight into it. A drive without applications therefore
            // has no entry at all.
            IApplicationList*& pList = s->mapAppLists[chDrive];
            if (!pList)
                pList = new CDriveAppList;
            pList->Add(p);
        }
        // Totals are taken once all lists are complete. A stop may leave them partial, but then no
        // message is posted and the page never reads them.
        for (auto& e : s->mapAppLists) {
            if (s->bStop)
                break;
            std::vector<uim::DriveApp> vec;
            for (AppRecord* p = e.second->GetFirst(); p; p = e.second->GetNext())
                vec.push_back({p->strInstallFolder, p->ullSize});
            const uim::DriveTotal t = uim::CountDriveApps(vec);
            // Keyed by a one-character string such as "D", the same form FillList and OnSelChanged
            // look up.
            const std::wstring strLetter(1, e.first);
            s->mapAppCount.emplace(strLetter, t.nCount);
            s->mapAppSize.emplace(strLetter, t.dSizeKiB);
        }
    }
    // StopScan clears hPage under this same lock, so the message is either posted while the page
    // still exists or not at all.
    std::lock_guard<std::mutex> lock(s->mtx);
    if (!s->bStop && s->hPage)
        ::PostMessageW(s->hPage, kMsgScanDone, 0, 0);
    return 0;
}

// ---- The page ----

IDiskMgr* CPartSlimmingSelPartDlg::Snapshot() const
{
    // The page's own manager goes first, the process-wide one stands in. The disk set is asked for
    // anew on each call; null means there is nothing to list, which callers must allow for.
    IManager* pMgr = m_pManager ? m_pManager : GetManager();
    return pMgr ? pMgr->GetLast() : nullptr;
}

// Finds a partition again from the two numbers kept in a row's key. Both are needed because the
// part index is compared only within its disk. Offline disks are passed over, as in FillList, and
// null means no match.
IPart* CPartSlimmingSelPartDlg::FindPart(int nDisk, int nPart) const
{
    IDiskMgr* pSet = Snapshot();
    for (IDisk* d = pSet ? pSet->GetFirstDisk() : nullptr; d; d = pSet->GetNextDisk()) {
        if (d->GetDiskIndex() != nDisk || d->IsOffline())
            continue;
        IPartMgr* pm = d->GetPartMgr();
        for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart())
            if (p->GetIndex() == nPart)
                return p;
    }
    return nullptr;
}

IMPLEMENT_DYNAMIC(CPartSlimmingSelPartDlg, CWizPage)

BEGIN_MESSAGE_MAP(CPartSlimmingSelPartDlg, CWizPage)
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_WM_TIMER()
    ON_MESSAGE(uim::kMsgListSelChanged, OnSelChanged)
    ON_MESSAGE(kMsgScanDone, OnScanDone)
END_MESSAGE_MAP()

CPartSlimmingSelPartDlg::CPartSlimmingSelPartDlg(CPartSlimmingDlg* pWizard)
    : CWizPage(IDD_SLIMMING_SELPART, pWizard), m_pFrame(pWizard), m_pScan(std::make_shared<AppScanState>())
{
}

// Covers a page that never received OnDestroy. After an earlier StopScan the thread handle is
// null, so there is no second wait.
CPartSlimmingSelPartDlg::~CPartSlimmingSelPartDlg()
{
    StopScan();
}

// Until the scan is done the worker may still be inserting into the map, so callers get an empty
// one instead. It is static so that the returned reference stays valid.
const std::map<wchar_t, IApplicationList*>& CPartSlimmingSelPartDlg::AppLists() const
{
    static const std::map<wchar_t, IApplicationList*> empty;
    return m_bScanDone ? m_pScan->mapAppLists : empty;
}

// Unlike AppLists this does not wait for the scan to end. The pointer carries no reference of its
// own; AppScanState releases the manager in its destructor.
IApplicationsManager* CPartSlimmingSelPartDlg::AppManager() const
{
    return m_pScan->pManager;
}

void CPartSlimmingSelPartDlg::DoDataExchange(CDataExchange* pDX)
{
    CWizPage::DoDataExchange(pDX);
    // Binds the status control to its member, so OnInitDialog touches m_xhtmlStatus only after
    // calling its base.
    DDX_Control(pDX, IDC_SLIMMING_STATUS, m_xhtmlStatus);
}

BOOL CPartSlimmingSelPartDlg::OnInitDialog()
{
    CWizPage::OnInitDialog();
    // Setting the same caption again would make the system paint its own
    // caption over the skin's.
    {
        const std::wstring strCaption = SelPartText(L"5012");
        CString strNow;
        m_pFrame->GetWindowText(strNow);
        if (strCaption != strNow.GetString())
            m_pFrame->SetWindowText(strCaption.c_str());
    }
    m_strTitle = SelPartText(L"1815").c_str();
    m_strSubTitle = SelPartText(L"1816").c_str();
    m_xhtmlStatus.SetBkColor(RGB(255, 255, 255));
    m_xhtmlStatus.SetLinkCallback(&CPartSlimmingSelPartDlg::OnStatusLink, this, FALSE);

    CRect rc;
    GetClientRect(&rc);
    m_listParts.SetDialogMode(true);
    m_listParts.SetCompact(true);
    m_listParts.SetManager(m_pManager ? m_pManager : GetManager());
    m_listParts.Create(this, IDC_SLIMMING_LIST);
    // The main window's view switch and pane toggle mean nothing on a page.
    m_listParts.Header().m_bNoViewSwitch = true;
    m_listParts.Header().m_bNoToggle = true;
    // The list starts 22 units down and ends 48 above the bottom edge. ShowStatus puts its text
    // into that strip, starting 30 or 36 units above the edge.
    m_listParts.MoveWindow(Scaled(22), Scaled(22), rc.Width() - Scaled(44), rc.Height() - Scaled(22 + 48));
    struct Column {
        const wchar_t* pszKey;
        int nWidth;
    } columns[] = {{L"0390", 150}, {L"0392", 105}, {L"0393", 109}, {L"1818", 133}, {L"0399", 140}};
    // The order of the columns is fixed by FillList, which writes cells 0 to 4 as name, size, free
    // space, application count and application size.
    for (const Column& c : columns)
        m_listParts.InsertColumn(c.pszKey, c.nWidth, false);

    FillList();
    // Comes after FillList, which may select a row and so cause Next to be enabled before the scan
    // has any result.
    m_pWizard->EnableNext(false);
    ShowStatus(SelPartText(L"1889"), false, false);

    // The scan starts with the page; its state outlives the page if it must.
    m_pScan->hPage = m_hWnd;
    // The thread gets a reference of its own on the heap. If it cannot be started nobody else will
    // free it, so the failure branch does.
    auto* pArg = new std::shared_ptr<AppScanState>(m_pScan);
    const uintptr_t h = _beginthreadex(nullptr, 0, &CPartSlimmingSelPartDlg::AppScanThread, pArg, 0, nullptr);
    if (!h) {
        delete pArg;
        m_pScan->hPage = nullptr;
    } else {
        m_hScanThread = reinterpret_cast<HANDLE>(h);
        SetTimer(kTimerDots, 500, nullptr);
    }
    // The skin repaints the caption.
    m_pFrame->SendMessage(WM_NCMOUSEMOVE, 0, 0);
    return TRUE;
}

// Tells the worker to stop, cuts it off from the page, then waits a limited time. It can be called
// more than once. The lock ends with its block before the wait: the worker needs it for its last
// step and would otherwise block until the wait timed out.
void CPartSlimmingSelPartDlg::StopScan()
{
    if (m_pScan) {
        std::lock_guard<std::mutex> lock(m_pScan->mtx);
        m_pScan->hPage = nullptr;
        m_pScan->bStop = 1;
        m_pScan->pManager->StopEnum();
    }
    if (m_hScanThread) {
        // A catalogue entry being counted may take long: the wait is bounded
        // and a late scan frees its own state when it ends.
        ::WaitForSingleObject(m_hScanThread, kScanStopWaitMs);
        ::CloseHandle(m_hScanThread);
        m_hScanThread = nullptr;
    }
}

// The window must still exist for KillTimer, and the scan is cut off before the base class
// finishes the destruction. Closing can take up to the three seconds of kScanStopWaitMs.
void CPartSlimmingSelPartDlg::OnDestroy()
{
    KillTimer(kTimerDots);
    StopScan();
    CWizPage::OnDestroy();
}

void CPartSlimmingSelPartDlg::OnSetActive()
{
    m_pFrame->ShowBackNext(true);
    m_pFrame->ShowMovedItems(false);
    m_pFrame->SetNextText(SelPartText(L"0481").c_str());
    // Filled again on every visit, so the rows follow the current disk set and the partition
    // chosen before is selected again.
    FillList();
    m_listParts.SetFocus();
}

// Rebuilds all rows from the current disk set and, once the scan is done, its totals. It runs at
// the start, on each activation and when the scan ends. Rows that are not partitions carry part
// index -1, by which OnSelChanged tells them apart.
void CPartSlimmingSelPartDlg::FillList()
{
    m_listParts.DeleteAllItems();
    m_mapRows.clear();
    int nPartRows = 0;
    IDiskMgr* pSet = Snapshot();
    for (IDisk* d = pSet ? pSet->GetFirstDisk() : nullptr; d; d = pSet->GetNextDisk()) {
        const int nDisk = d->GetDiskIndex();
        uim::ListRow sep;
        sep.nHeight = 10;
        sep.nState = uim::kRowSpacer;
        sep.key = {nDisk, -1};
        m_listParts.AddItem(sep);
        uim::ListRow head;
        head.nHeight = 26;
        head.nState = uim::kRowNoClick;
        head.key = {nDisk, -1};
        const int r = m_listParts.AddItem(head);
        LIST_CELL_TEXT c0;
        c0.nInset = 16;
        c0.strText = FormatCheckedKey(L"0239", "d", L"Disk %d", nDisk);
        m_listParts.SetItem(r, 0, c0);
        sep.nHeight = 12;
        sep.nState = uim::kRowSeparator;
        m_listParts.AddItem(sep);
        // An offline disk keeps its heading but gets no partition rows.
        if (d->IsOffline())
            continue;
        // A disk that reports a sector size of 0 is counted with 512 bytes per sector.
        const uint64_t bps = d->GetBytesPerSector() ? d->GetBytesPerSector() : 512;
        IPartMgr* pm = d->GetPartMgr();
        for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart()) {
            if (!SelPartListed(p))
                continue;
            uim::ListRow row;
            row.nHeight = 22;
            row.key = {nDisk, p->GetIndex()};
            const int i = m_listParts.AddItem(row);
            ++nPartRows;
            const std::wstring strLetter(1, SelPartLetter(p));
            // emplace keeps the first row if a letter turns up twice.
            m_mapRows.emplace(strLetter, i);
            LIST_CELL_TEXT cell;
            cell.nInset = 20;
            cell.strText = strLetter + L":  " + (p->GetLabel() ? p->GetLabel() : L"");
            m_listParts.SetItem(i, 0, cell);
            cell.nInset = 6;
            // Negative sector counts are raised to 0 before the cast, since as unsigned numbers
            // they would become huge. For example, 2097152 sectors of 512 bytes give 1 GiB.
            cell.strText = uim::FormatPartBytes(bps * static_cast<uint64_t>(std::max<int64_t>(0, p->GetEntryTotalSector())));
            m_listParts.SetItem(i, 1, cell);
            cell.strText = uim::FormatPartBytes(
                bps * static_cast<uint64_t>(std::max<int64_t>(0, p->GetTotalSector() - p->GetUsedSector())));
            m_listParts.SetItem(i, 2, cell);
            std::wstring strCount = L"0", strSize = L"0";
            // Before the scan ends both cells show a plain 0 and the maps are left alone.
            // Afterwards a drive missing from them shows 0 applications and 0MB.
            if (m_bScanDone) {
                const auto itCount = m_pScan->mapAppCount.find(strLetter);
                const auto itSize = m_pScan->mapAppSize.find(strLetter);
                strCount = std::to_wstring(itCount != m_pScan->mapAppCount.end() ? itCount->second : 0);
                strSize = itSize != m_pScan->mapAppSize.end() ? uim::FormatAppTotal(itSize->second) : L"0MB";
            }
            cell.strText = strCount;
            m_listParts.SetItem(i, 3, cell);
            cell.strText = strSize;
            m_listParts.SetItem(i, 4, cell);
        }
    }
    m_listParts.RecalcLayout();
    m_listParts.Invalidate();
    if (auto* pJob = static_cast<WizardJob*>(m_pWizard->GetWizardData()))
        pJob->nPartitionCount = nPartRows;
    // After Next has been used once, the earlier choice is found again by its letter, because row
    // numbers may have changed. If it is no longer listed, Next is switched off.
    if (m_pSourcePart) {
        const auto it = m_mapRows.find(std::wstring(1, SelPartLetter(m_pSourcePart)));
        if (it != m_mapRows.end() && SelPartListed(m_pSourcePart))
            m_listParts.SelectItem(it->second);
        else
            m_pWizard->EnableNext(false);
    } else {
        // Rows 0 to 2 are the first disk's spacer, heading and separator, so row 3 is its first
        // listed partition when it has one.
        m_listParts.SelectItem(3);
    }
}

// Takes the selected row's key, works out what kind of partition it is, and lets
// uim::DecideSelPart settle both the Next button and the status text. A null key changes nothing.
LRESULT CPartSlimmingSelPartDlg::OnSelChanged(WPARAM, LPARAM lParam)
{
    const auto* pKey = reinterpret_cast<const uim::DiskPartKey*>(lParam);
    if (!pKey)
        return 0;
    m_nDisk = pKey->nDisk;
    m_nPartIndex = pKey->nPart;
    IPart* p = pKey->nPart >= 0 ? FindPart(pKey->nDisk, pKey->nPart) : nullptr;
    uim::SelPartKind eKind = uim::SelPartKind::DiskRow;
    if (p) {
        m_strLetter.assign(1, SelPartLetter(p));
        const std::wstring strCode = SelPartFsName(p->GetFileSystem());
        // Only a partition whose code is not NTFS asks its volume.
        eKind = uim::SelPartKindOf(strCode, strCode == L"NTFS" ? std::wstring() : SelPartVolumeFs(SelPartLetter(p)));
    }
    // The scan's totals are read only once it has ended (it writes them until then).
    bool bHasApps = false;
    double dSizeKiB = 0;
    if (m_bScanDone) {
        const auto it = m_pScan->mapAppSize.find(m_strLetter);
        bHasApps = it != m_pScan->mapAppSize.end();
        dSizeKiB = bHasApps ? it->second : 0;
    }
    const uim::SelPartState st = uim::DecideSelPart(eKind, m_bScanDone != 0, bHasApps);
    m_pWizard->EnableNext(st.bNext);
    // No key means the text already shown stays.
    if (!st.pszStatusKey)
        return 0;
    // This text alone takes two values, so it is formatted here instead of going straight to
    // ShowStatus.
    if (std::wstring(st.pszStatusKey) == L"1819") {
        const std::wstring strSize = bHasApps ? uim::FormatAppTotal(dSizeKiB) : L"0MB";
        const std::wstring& strDrive = m_strLetter;
        const std::string strCode = GetObjectLang()->GetLanguageCode();
        // The arguments fill the text by position, and in these languages the drive comes before
        // the size. The English text takes the size first: 0MB and D give "0MB of applications on
        // D: click Next...".
        const bool bLetterFirst = strCode == "zh-tw" || strCode == "ja" || strCode == "cn";
        const wchar_t* pszEnglish = L"%s of applications on %s: click Next to choose which to move.";
        ShowStatus(bLetterFirst ? FormatCheckedKey(L"1819", "ss", pszEnglish, strDrive, strSize)
                                : FormatCheckedKey(L"1819", "ss", pszEnglish, strSize, strDrive),
                   false, false);
        return 0;
    }
    ShowStatus(SelPartText(st.pszStatusKey), st.bTwoLines, st.bLink);
    return 0;
}

void CPartSlimmingSelPartDlg::ShowStatus(const std::wstring& strText, bool bTall, bool bLink)
{
    CRect rc;
    GetClientRect(&rc);
    const int nHeight = Scaled(bTall ? 32 : 20);
    const int nTop = rc.bottom - Scaled(bTall ? 36 : 30);
    m_xhtmlStatus.SetWindowPos(nullptr, rc.left + Scaled(20), nTop, rc.Width() - Scaled(40), nHeight,
                               SWP_NOZORDER | SWP_NOACTIVATE);
    m_bStatusLink = bLink;
    m_xhtmlStatus.SetLinkCallback(&CPartSlimmingSelPartDlg::OnStatusLink, this, bLink ? TRUE : FALSE);
    m_xhtmlStatus.Reset();
    m_xhtmlStatus.SetWindowText(strText.c_str());
    m_xhtmlStatus.Invalidate();
}

void CPartSlimmingSelPartDlg::OnStatusLink(const wchar_t*, void* pContext)
{
    auto* pPage = static_cast<CPartSlimmingSelPartDlg*>(pContext);
    if (!pPage->m_bStatusLink)
        return;
    // Everything needed later is copied first, since the page may no longer exist once SendMessage
    // returns from WM_CLOSE. After that call pPage must not be used.
    const int nDisk = pPage->m_nDisk, nPart = pPage->m_nPartIndex;
    HWND hMain = pPage->m_pFrame->GetParent() ? pPage->m_pFrame->GetParent()->m_hWnd : nullptr;
    // The wizard closes at once (no move runs on this page); the main window
    // then selects the partition and opens its resize dialog.
    pPage->m_pFrame->SendMessage(WM_CLOSE);
    if (hMain)
        ::PostMessageW(hMain, kMsgAppMoverNotify, static_cast<WPARAM>(nDisk), static_cast<LPARAM>(nPart));
}

// The worker posts while holding the lock, so taking it here also waits until the worker has let
// go. The flag has to be set before FillList, which otherwise would show the zeros again.
LRESULT CPartSlimmingSelPartDlg::OnScanDone(WPARAM, LPARAM)
{
    KillTimer(kTimerDots);
    {
        // The scan has posted its last word: what it wrote is complete.
        std::lock_guard<std::mutex> lock(m_pScan->mtx);
        m_bScanDone = 1;
    }
    FillList();
    return 0;
}

void CPartSlimmingSelPartDlg::OnTimer(UINT_PTR nId)
{
    if (nId != kTimerDots) {
        CWizPage::OnTimer(nId);
        return;
    }
    // KillTimer does not remove a WM_TIMER already in the queue, so a late tick can arrive after
    // the scan and must not write over the final status.
    if (m_bScanDone) {
        KillTimer(kTimerDots);
        return;
    }
    CString strShown;
    m_xhtmlStatus.GetWindowText(strShown);
    // The next step is worked out from the text on screen and the base text, so the page keeps no
    // counter for the dots.
    ShowStatus(uim::NextScanDots(std::wstring(strShown.GetString()), SelPartText(L"1889")), false, false);
}

// Leaves the letter and this page in the wizard's job. The source partition is replaced only if
// the selected one can still be found; FillList uses it to restore the selection.
int CPartSlimmingSelPartDlg::OnWizardNext()
{
    auto* pJob = static_cast<WizardJob*>(m_pWizard->GetWizardData());
    if (pJob) {
        pJob->wszSourceLetter = m_strLetter;
        pJob->pSourcePage = this;
    }
    if (IPart* p = FindPart(m_nDisk, m_nPartIndex))
        m_pSourcePart = p;
    return 0;
}

void CPartSlimmingSelPartDlg::OnHelp()
{
    OpenHelpText(this, SelPartText(L"1817"));
}

void CPartSlimmingSelPartDlg::OnPaint()
{
    CPaintDC dc(this);
    DrawWizListFrame(dc, *this, m_listParts, true);
}

HBRUSH CPartSlimmingSelPartDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH h = CWizPage::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        // The brush belongs to m_brBackground and is only lent to the system. With transparent
        // text mode the letters stand directly on that background.
        return static_cast<HBRUSH>(m_brBackground.GetSafeHandle());
    }
    return h;
}
