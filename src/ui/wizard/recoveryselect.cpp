#include "ui/wizard/recoverydlg.h"

#include <process.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "platform/clock.h"
#include "services/accessor.h"
#include "ui/apply/uimarshal.h"
#include "ui/controls/drowerfile.h"
#include "ui/diskmap/diskpanel.h"

std::vector<LostPartInfo> g_vecRecoverParts;

namespace {

constexpr int IDC_SELECT_PROGRESS = 1063;
constexpr int IDC_SELECT_PROGRESS_TEXT = 1135;
constexpr int IDC_SELECT_PAUSE = 5020;
constexpr int IDC_SELECT_VIEW = 1162;
constexpr int IDC_SELECT_NOTE = 5021;

// What the search thread and its callback share with the page. One search
// runs at a time; the page's window and the search's number go with every
// message, so that a message of an earlier search is dropped.
CReciveryPartSelect* g_pRecoverySelectPage = nullptr;
HWND g_hSelectPage = nullptr;
std::atomic<int> g_nSearchNumber{0};
std::atomic<int> g_bSearchRun{1};
std::atomic<int> g_bSearchPaused{0};
std::atomic<uint64_t> g_ullLastFoundStart{0};
std::atomic<uint64_t> g_ullDone{0};
std::atomic<uint64_t> g_ullTotal{0};
// Set while the search may go on; reset to hold it inside its callback.
HANDLE RunEvent()
{
    static HANDLE s_h = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return s_h;
}
uint64_t g_nLastShown = 0;
uint64_t g_nLastFoundShown = 0;

} // namespace

BEGIN_MESSAGE_MAP(CReciveryPartSelect, CRecoveryPage)
    ON_MESSAGE(WM_RECOVERY_FOUND, OnFoundMsg)
    ON_MESSAGE(WM_RECOVERY_PROGRESS, OnProgressMsg)
    ON_MESSAGE(WM_RECOVERY_ENDED, OnEndedMsg)
    ON_MESSAGE(uim::kMsgListCheckChanged, OnListChecked)
    ON_MESSAGE(uim::kMsgListRowClick, OnListClicked)
    ON_BN_CLICKED(IDC_SELECT_PAUSE, OnPauseResume)
    ON_BN_CLICKED(IDC_SELECT_VIEW, OnViewFiles)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CReciveryPartSelect::CReciveryPartSelect(CRecoveryPartitionDlg* pWizard) : CRecoveryPage(IDD_RECOVERY_SELECT, pWizard)
{
}

CReciveryPartSelect::~CReciveryPartSelect()
{
    StopSearch();
    delete m_pPanel;
}

BOOL CReciveryPartSelect::OnInitDialog()
{
    CRecoveryPage::OnInitDialog();
    m_list.Create(this, ScaledRect(20, 12, 678, 182), IDC_RECOVERY_LIST);
    m_pPanel = MakePanel();
    Place(IDC_SELECT_PROGRESS, 20, 294, 540, 12);
    Place(IDC_SELECT_PROGRESS_TEXT, 20, 310, 540, 16);
    Place(IDC_SELECT_PAUSE, 578, 290, 100, 24);
    Place(IDC_SELECT_VIEW, 578, 290, 100, 24);
    Place(IDC_SELECT_NOTE, 20, 330, 658, 20);
    ::SendDlgItemMessageW(m_hWnd, IDC_SELECT_PROGRESS, PBM_SETRANGE32, 0, 100);
    m_skinProgress.Attach(::GetDlgItem(m_hWnd, IDC_SELECT_PROGRESS), m_hWnd);
    m_skinPause.SetSecondaryLook();
    m_skinPause.Attach(::GetDlgItem(m_hWnd, IDC_SELECT_PAUSE), m_hWnd);
    m_btnView.SubclassDlgItem(IDC_SELECT_VIEW, this);
    SetNote(IDC_SELECT_PAUSE, L"0556");
    SetNote(IDC_SELECT_VIEW, L"0557");
    return TRUE;
}

IDisk* CReciveryPartSelect::CurrentDisk() const
{
    IDiskMgr* pSet = Layout();
    return pSet && m_nDiskIndex >= 0 ? pSet->GetDisk(m_nDiskIndex) : nullptr;
}

std::vector<uim::LayoutPart> CReciveryPartSelect::TypedParts() const
{
    std::vector<uim::LayoutPart> v;
    IDisk* pDisk = CurrentDisk();
    IPartMgr* pParts = pDisk ? pDisk->GetPartMgr() : nullptr;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
        if (p->GetSystemId() != 0)
            v.push_back({p->GetStartSector(), p->GetTotalSector(), false, p->IsPrimary() != 0});
    return v;
}

std::vector<int> CReciveryPartSelect::CheckedKeys() const
{
    std::vector<int> v;
    m_list.GetCheckedItems(v);
    return v;
}

void CReciveryPartSelect::FillPanel()
{
    FillRecoveryDiskPanel(m_pPanel, CurrentDisk() ? CurrentDisk() : Data()->pDisk, true, &m_vecFound);
}

void CReciveryPartSelect::SetNextState()
{
    m_pWizard->EnableNext(!CheckedKeys().empty() && m_bSearchStopped);
}

void CReciveryPartSelect::OnSetActive()
{
    m_pOwner->m_bSearchEntered = 1;
    m_pWizard->SetNextText(Lang(L"0123").c_str());
    IDisk* pDisk = Data()->pDisk;
    if (pDisk && pDisk->GetDiskIndex() == m_nDiskIndex && Data()->nSearchMode == m_nSearchMode) {
        // Back to the same search: it goes on unless the user paused it.
        FillPanel();
        if (m_hSearchThread && !g_bSearchPaused)
            ::SetEvent(RunEvent());
        SetNextState();
        return;
    }
    m_nPrimaryCount = m_nLogicalCount = 0;
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SELECT_PROGRESS_TEXT), SW_SHOW);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SELECT_PROGRESS), SW_SHOW);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SELECT_PAUSE), SW_SHOW);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SELECT_VIEW), SW_HIDE);
    g_ullLastFoundStart = 0;
    StopSearch();
    RemovePreviewParts();
    m_bSearchStopped = 0;
    m_nNextKey = 0;
    m_vecFound.clear();
    g_vecRecoverParts.clear();
    m_vecExtents.clear();
    m_list.DeleteAllItems();
    m_list.RecalcLayout();
    m_list.Invalidate();
    m_nPercent = 0;
    ::SendDlgItemMessageW(m_hWnd, IDC_SELECT_PROGRESS, PBM_SETPOS, 0, 0);
    g_bSearchRun = 1;
    g_bSearchPaused = 0;
    SetNote(IDC_SELECT_PAUSE, L"0556");
    m_pWizard->EnableNext(false);
    SetNote(IDC_SELECT_NOTE, L"0558");
    StartLostPartSearch();
}

void CReciveryPartSelect::StartLostPartSearch()
{
    m_strTitle = Lang(L"0559").c_str();
    m_strSubTitle = Lang(L"0560").c_str();
    m_pWizard->Invalidate();
    IDisk* pChosen = Data()->pDisk;
    m_nSearchMode = Data()->nSearchMode;
    m_nDiskIndex = pChosen ? pChosen->GetDiskIndex() : -1;
    FillPanel();
    IDisk* pDisk = CurrentDisk();
    if (!pDisk) {
        m_bSearchStopped = 1;
        return;
    }
    DeleteDiskList(m_pScanDiskList);
    m_pScanDiskList = InitDiskList(pDisk->IsGpt() ? 1 : 0);
    m_pScanDisk = FindScanDisk(m_pScanDiskList, static_cast<uint32_t>(m_nDiskIndex));
    std::vector<uim::LayoutPart> all;
    IPartMgr* pParts = pDisk->GetPartMgr();
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
        all.push_back({p->GetStartSector(), p->GetTotalSector(), p->GetSystemId() == 0, p->IsPrimary() != 0});
        if (p->GetSystemId() != 0)
            ++(p->IsPrimary() ? m_nPrimaryCount : m_nLogicalCount);
    }
    m_vecExtents = uim::ExistingExtents(all);
    if (!m_pScanDisk) {
        // No disk of the search's own list is this one: nothing to search.
        m_bSearchStopped = 1;
        ::PostMessageW(m_hWnd, WM_RECOVERY_PROGRESS, static_cast<WPARAM>(m_nSearch), 100);
        return;
    }
    m_nSearch = ++g_nSearchNumber;
    g_hSelectPage = m_hWnd;
    ::SetEvent(RunEvent());
    m_hSearchThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LostPartSearchThread, this, 0, nullptr));
}

unsigned __stdcall CReciveryPartSelect::LostPartSearchThread(void* pParam)
{
    auto* pPage = static_cast<CReciveryPartSelect*>(pParam);
    g_pRecoverySelectPage = pPage;
    const int nSearch = pPage->m_nSearch;
    const HWND hPage = pPage->m_hWnd;
    pPage->m_hCurPartList = GetDiskCurPartList(pPage->m_pScanDisk);
    if (pPage->m_hFoundPartList) {
        DeletePartList(pPage->m_hFoundPartList);
        pPage->m_hFoundPartList = nullptr;
    }
    const ScanDiskInfo* d = pPage->m_pScanDisk;
    pPage->m_hFoundPartList = SearchLosePartition(pPage->m_pScanDisk, 0, d->ullTotalBytes / d->dwBytesPerSector,
                                                  pPage->m_nSearchMode, OnSearchProgress, &pPage->m_vecExtents);
    pPage->m_bSearchStopped = 1;
    ::PostMessageW(hPage, WM_RECOVERY_ENDED, static_cast<WPARAM>(nSearch), 0);
    return 0;
}

void CReciveryPartSelect::OnSearchProgress(ScanProgressInfo* pInfo)
{
    // Held here, before anything of the page is touched, while paused or
    // while the page is left.
    ::WaitForSingleObject(RunEvent(), INFINITE);
    const WPARAM wSearch = static_cast<WPARAM>(g_nSearchNumber.load());
    g_ullDone = pInfo->ullDone;
    g_ullTotal = pInfo->ullTotal;
    const uint64_t nNow = PlatGetTickCount64();
    if (nNow - g_nLastShown >= 1000 || pInfo->nPercent == 100) {
        ::PostMessageW(g_hSelectPage, WM_RECOVERY_PROGRESS, wSearch, pInfo->nPercent);
        g_nLastShown = nNow;
    }
    if (!pInfo->pFound)
        return;
    if (!g_bSearchRun) {
        pInfo->bCancel = 1;
        SearchCancel();
    }
    if (pInfo->bCancel)
        return;
    if (pInfo->pFound->ullStart != g_ullLastFoundStart) {
        // The page keeps its own copy; the record lives only for this call.
        auto* pCopy = new LostPartInfo(*pInfo->pFound);
        if (!::PostMessageW(g_hSelectPage, WM_RECOVERY_FOUND, wSearch, reinterpret_cast<LPARAM>(pCopy)))
            delete pCopy;
    }
    if (nNow - g_nLastFoundShown >= 1000 || pInfo->nPercent == 100) {
        ::PostMessageW(g_hSelectPage, WM_RECOVERY_PROGRESS, wSearch, pInfo->nPercent);
        g_nLastFoundShown = nNow;
    }
    g_ullLastFoundStart = pInfo->pFound->ullStart;
}

LRESULT CReciveryPartSelect::OnFoundMsg(WPARAM wParam, LPARAM lParam)
{
    std::unique_ptr<LostPartInfo> pFound(reinterpret_cast<LostPartInfo*>(lParam));
    if (static_cast<int>(wParam) == m_nSearch && pFound)
        AddFoundPartition(*pFound);
    return 0;
}

LRESULT CReciveryPartSelect::OnProgressMsg(WPARAM wParam, LPARAM lParam)
{
    if (static_cast<int>(wParam) != m_nSearch)
        return 0;
    m_nPercent = static_cast<int>(lParam);
    ::SendDlgItemMessageW(m_hWnd, IDC_SELECT_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(m_nPercent), 0);
    wchar_t sz[96];
    std::swprintf(sz, 96, L"%d%%(%llu/%llu)", m_nPercent, static_cast<unsigned long long>(g_ullDone.load()),
                  static_cast<unsigned long long>(g_ullTotal.load()));
    ::SetDlgItemTextW(m_hWnd, IDC_SELECT_PROGRESS_TEXT, sz);
    if (m_nPercent == 100) {
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SELECT_PROGRESS_TEXT), SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SELECT_PROGRESS), SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SELECT_PAUSE), SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SELECT_VIEW), SW_SHOW);
        SetNote(IDC_SELECT_NOTE, m_list.Model().Count() ? L"0562" : L"0563");
    }
    return 0;
}

LRESULT CReciveryPartSelect::OnEndedMsg(WPARAM wParam, LPARAM)
{
    if (static_cast<int>(wParam) == m_nSearch && m_bActive)
        SetNextState();
    return 0;
}

void CReciveryPartSelect::AddFoundPartition(const LostPartInfo& r)
{
    IDisk* pDisk = CurrentDisk();
    const uim::FindVerdict v = uim::JudgeFind(r, pDisk && pDisk->GetPartMgr(), TypedParts(), m_vecFound,
                                              m_nSearchMode, pDisk ? pDisk->GetTotalSector() : 0);
    if (v != uim::FindVerdict::Listed)
        return;
    uim::FoundCopy f;
    f.nKey = m_nNextKey;
    f.info = r;
    m_vecFound.push_back(f);
    uim::CheckRow row;
    row.nHeight = 22;
    row.nDisk = m_nDiskIndex;
    row.nPart = f.nKey;
    const int i = m_list.AddItem(row);
    char szName[81] = {};
    std::snprintf(szName, sizeof szName, "%s", r.szName);
    wchar_t wszName[81] = {};
    std::mbstowcs(wszName, szName, 80);
    wchar_t sz[128];
    if (wszName[0])
        std::swprintf(sz, 128, L"%d (%ls)", f.nKey, wszName);
    else
        std::swprintf(sz, 128, L"%d", f.nKey);
    LIST_CELL_TEXT c;
    c.nInset = 20;
    c.strText = sz;
    m_list.SetItem(i, 0, c);
    LIST_CELL_TEXT fs;
    fs.bFsCell = true;
    fs.nFsCode = uim::LostKindOf(r.nFsKind).nShown;
    m_list.SetItem(i, 1, fs);
    auto text = [&](int nCol, const std::wstring& s) {
        LIST_CELL_TEXT t;
        t.strText = s;
        m_list.SetItem(i, nCol, t);
    };
    text(2, FormatSize(static_cast<int64_t>(r.ullSize)));
    text(3, std::to_wstring(r.ullStart / 512));
    text(4, std::to_wstring(r.ullSize / 512 + r.ullStart / 512 - 1));
    text(5, Lang(r.nTableKind == LPT_PRIMARY || r.nTableKind == LPT_ACTIVE ? L"0470"
                 : r.nTableKind == LPT_LOGICAL                              ? L"0471"
                                                                             : L"0417"));
    m_list.RecalcLayout();
    m_list.Invalidate();
    ++m_nNextKey;
}

LRESULT CReciveryPartSelect::OnListChecked(WPARAM wParam, LPARAM lParam)
{
    OnFoundChecked(static_cast<int>(wParam), static_cast<int>(lParam));
    return 0;
}

void CReciveryPartSelect::OnFoundChecked(int nKey, int nState)
{
    auto it = std::find_if(m_vecFound.begin(), m_vecFound.end(), [&](const uim::FoundCopy& f) { return f.nKey == nKey; });
    if (it == m_vecFound.end())
        return;
    const uim::FoundCopy e = *it;
    IDisk* pDisk = CurrentDisk();
    IPartMgr* pParts = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pParts)
        return;
    const bool bGpt = pDisk->IsGpt() != 0;
    const int64_t nStart = static_cast<int64_t>(e.info.ullStart / 512);
    if (uim::BeyondMbrLimit(bGpt, e.info)) {
        m_list.ClearItemCheck(nKey);
        return;
    }
    if (!m_bSearchStopped) {
        m_list.ClearItemCheck(nKey);
        pParts->DeletePart(nStart);
        FillPanel();
        SetNextState();
        SetNote(IDC_SELECT_NOTE, L"0558");
        return;
    }
    if (nState) {
        std::vector<uint32_t> other;
        for (int k : CheckedKeys())
            if (k != nKey)
                for (const uim::FoundCopy& f : m_vecFound)
                    if (f.nKey == k)
                        other.push_back(f.info.nTableKind);
        if (uim::TooManyPrimaries(bGpt, m_nPrimaryCount, m_nLogicalCount, other, e.info.nTableKind)) {
            m_list.ClearItemCheck(nKey);
            SetNote(IDC_SELECT_NOTE, L"0555");
            return;
        }
        const uim::OverlapPlan plan = uim::ResolveOverlap(e.info, nKey, TypedParts(), m_vecFound, CheckedKeys());
        if (plan.bRefused) {
            m_list.ClearItemCheck(nKey);
            SetNote(IDC_SELECT_NOTE, L"0561");
            return;
        }
        for (int64_t n : plan.vecRemoveStarts)
            pParts->DeletePart(n);
        for (int k : plan.vecUntickKeys)
            m_list.ClearItemCheck(k);
        if (!plan.vecRemoveStarts.empty())
            SetNote(IDC_SELECT_NOTE, L"0561");
        UpdateOverlapRows(e, true);
        const uim::LostKindCodes k = uim::LostKindOf(e.info.nFsKind);
        NewPartParam np{};
        np.nStartSector = nStart;
        np.nSectors = static_cast<int64_t>(e.info.ullSize / 512);
        np.chLetter = L'*';
        np.bPrimary = e.info.nTableKind == LPT_PRIMARY || e.info.nTableKind == LPT_ACTIVE || bGpt ? 1 : 0;
        np.nFileSystem = k.nShown;
        np.nSystemId = k.nTypeId;
        pParts->AddPart(&np, nullptr);
    } else {
        UpdateOverlapRows(e, false);
        pParts->DeletePart(nStart);
    }
    FillPanel();
    SetNextState();
}

void CReciveryPartSelect::UpdateOverlapRows(const uim::FoundCopy& e, bool bDisable)
{
    const std::vector<int> keys = uim::OverlappingKeys(e.info, e.nKey, m_vecFound);
    for (int k : keys)
        m_list.SetItemDisabled(k, bDisable ? 1 : 0);
    if (bDisable)
        return;
    // A row still overlapped by another ticked find stays greyed.
    for (int t : CheckedKeys())
        for (const uim::FoundCopy& f : m_vecFound)
            if (f.nKey == t && t != e.nKey)
                for (int k : uim::OverlappingKeys(f.info, t, m_vecFound))
                    if (std::find(keys.begin(), keys.end(), k) != keys.end())
                        m_list.SetItemDisabled(k, 1);
}

void CReciveryPartSelect::RemovePreviewParts()
{
    IDisk* pDisk = CurrentDisk();
    IPartMgr* pParts = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pParts)
        return;
    for (int k : CheckedKeys())
        for (const uim::FoundCopy& f : m_vecFound)
            if (f.nKey == k)
                pParts->DeletePart(static_cast<int64_t>(f.info.ullStart / 512));
}

void CReciveryPartSelect::CollectCheckedParts()
{
    g_vecRecoverParts.clear();
    const std::vector<int> keys = CheckedKeys();
    for (const uim::FoundCopy& f : m_vecFound)
        if (std::find(keys.begin(), keys.end(), f.nKey) != keys.end())
            g_vecRecoverParts.push_back(f.info);
}

LRESULT CReciveryPartSelect::OnListClicked(WPARAM wParam, LPARAM lParam)
{
    m_nClickedKey = static_cast<int>(wParam);
    if (!m_bSearchStopped) {
        SetNote(IDC_SELECT_NOTE, L"0558");
        return 0;
    }
    if (lParam == 1)
        for (const uim::FoundCopy& f : m_vecFound)
            if (f.nKey == m_nClickedKey && (f.info.nFsKind == LPK_FAT32 || f.info.nFsKind == LPK_NTFS))
                OpenBrowser(f);
    return 0;
}

void CReciveryPartSelect::OnViewFiles()
{
    // The row the user sees chosen, whether a click or the arrow keys chose it.
    const int nRow = m_list.GetSelectedIndex();
    if (nRow >= 0 && m_list.Model().Row(nRow).nPart >= 0)
        m_nClickedKey = m_list.Model().Row(nRow).nPart;
    if (m_nClickedKey < 0)
        return;
    if (!m_bSearchStopped) {
        SetNote(IDC_SELECT_NOTE, L"0558");
        return;
    }
    for (const uim::FoundCopy& f : m_vecFound) {
        if (f.nKey != m_nClickedKey)
            continue;
        if (f.info.nFsKind != LPK_FAT32 && f.info.nFsKind != LPK_NTFS)
            SetNote(IDC_SELECT_NOTE, L"0566");
        else
            OpenBrowser(f);
    }
}

void CReciveryPartSelect::OpenBrowser(const uim::FoundCopy& e)
{
    CDrowerFile dlg(this, m_nDiskIndex, e.info.ullStart / 512, m_list.GetSelectedIndex(),
                    e.info.nFsKind == LPK_FAT32);
    dlg.DoModal();
}

void CReciveryPartSelect::OnPauseResume()
{
    if (g_bSearchPaused) {
        SetNote(IDC_SELECT_PAUSE, L"0556");
        SetNote(IDC_SELECT_NOTE, L"0558");
        m_bSearchStopped = 0;
        g_bSearchPaused = 0;
        ::SetEvent(RunEvent());
    } else {
        SetNote(IDC_SELECT_PAUSE, L"0564");
        SetNote(IDC_SELECT_NOTE, L"0565");
        ::ResetEvent(RunEvent());
        m_bSearchStopped = 1;
        g_bSearchPaused = 1;
    }
    SetNextState();
}

int CReciveryPartSelect::OnWizardBack()
{
    if (m_hSearchThread)
        ::ResetEvent(RunEvent());
    return 0;
}

void CReciveryPartSelect::FreeLists()
{
    DeletePartList(m_hCurPartList);
    DeletePartList(m_hFoundPartList);
    DeleteDiskList(m_pScanDiskList);
    m_hCurPartList = m_hFoundPartList = nullptr;
    m_pScanDiskList = nullptr;
    m_pScanDisk = nullptr;
}

void CReciveryPartSelect::StopSearch()
{
    if (m_hSearchThread) {
        g_bSearchRun = 0;
        ::SetEvent(RunEvent());
        SearchCancel();
        WaitThreadPumping(m_hSearchThread);
        ::CloseHandle(m_hSearchThread);
        m_hSearchThread = nullptr;
        // What the stopped search still has in the queue is dropped.
        m_nSearch = ++g_nSearchNumber;
    }
    FreeLists();
}

int CReciveryPartSelect::OnWizardNext()
{
    StopSearch();
    CollectCheckedParts();
    return 0;
}

int CReciveryPartSelect::QueryCancel()
{
    StopSearch();
    m_vecFound.clear();
    g_vecRecoverParts.clear();
    m_vecExtents.clear();
    m_list.DeleteAllItems();
    m_list.RecalcLayout();
    return 0;
}

void CReciveryPartSelect::OnPaint()
{
    CPaintDC dc(this);
    DrawListFrame(dc, m_list);
}
