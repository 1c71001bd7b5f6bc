#include "ui/opdlg/mergedlg.h"

#include <algorithm>
#include <vector>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "services/accessor.h"
#include "ui/sidebar/sidepanel.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/wizlists.h"

IMPLEMENT_DYNAMIC(CMergeDlg, COpDialog)

BEGIN_MESSAGE_MAP(CMergeDlg, COpDialog)
    ON_BN_CLICKED(IDOK, OnBnClickedOk)
    ON_CBN_SELCHANGE(IDC_MERGE_TARGET, OnCbnSelchangeTarget)
    ON_CBN_SELCHANGE(IDC_MERGE_DISK, OnCbnSelchangeDisk)
    ON_MESSAGE(uim::kMsgListCheckChanged, OnListCheckChanged)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kMergeLineColor = RGB(0xE6, 0xEB, 0xF2);
constexpr COLORREF kMergeListFrame = RGB(0xDF, 0xE4, 0xEC);
// Neither side of a merge takes a partition with less than this free.
constexpr int64_t kMergeMinFreeBytes = 1LL << 30;

constexpr OpDialogLook kMergeLook{.nTemplate = IDD_MERGE_DLG, .cx = 700, .cy = 500, .pszCaptionKey = L"0084",
                                  .pszHeaderKey = L"0237", .nHeaderIcon = 449, .pszHelpPage = "merge.html",
                                  .pszWebKey = L"1730"};

constexpr OpDlgSpot kMergeSpots[] = {
    {IDC_MERGE_TEXT1, 22, 76, 200, 16},   {IDC_MERGE_DISK, 230, 72, 200, 200},
    {IDC_MERGE_TEXT2, 22, 100, 200, 16},  {IDC_MERGE_TARGET, 230, 96, 200, 200},
    {IDC_MERGE_MARK, 22, 318, 16, 16},    {IDC_MERGE_MESSAGE, 44, 318, 634, 48},
};

wchar_t MergeLetter(IPart* p)
{
    const wchar_t ch = p ? p->GetDirveLetter() : 0;
    return ch ? ch : L'*';
}

std::wstring SizeOf(int64_t nSectors, uint32_t nBytes)
{
    return FormatSize(std::max<int64_t>(nSectors, 0) * static_cast<int64_t>(nBytes));
}

} // namespace

CMergeDlg::CMergeDlg(CWnd* pParent) : COpDialog(kMergeLook, pParent) {}

CMergeDlg::~CMergeDlg()
{
    delete m_pClone;
}

IPart* CMergeDlg::LastPart(int nPartIndex) const
{
    IDiskMgr* pLast = Manager() ? Manager()->GetLast() : nullptr;
    IDisk* d = pLast ? pLast->GetDisk(m_nDiskIndex) : nullptr;
    IPartMgr* pParts = d ? d->GetPartMgr() : nullptr;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
        if (p->GetIndex() == nPartIndex)
            return p;
    return nullptr;
}

IPart* CMergeDlg::SelectedTarget() const
{
    const int n = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_MERGE_TARGET, CB_GETCURSEL, 0, 0));
    if (n < 0)
        return nullptr;
    return reinterpret_cast<IPart*>(::SendDlgItemMessageW(m_hWnd, IDC_MERGE_TARGET, CB_GETITEMDATA, n, 0));
}

BOOL CMergeDlg::InitControls()
{
    for (const OpDlgSpot& s : kMergeSpots)
        PlaceSpot(s);
    SetDlgItemText(IDC_MERGE_TEXT1, OpDlgText(L"0235").c_str());
    SetDlgItemText(IDC_MERGE_TEXT2, OpDlgText(L"0236").c_str());
    if (HICON hIcon = static_cast<HICON>(::LoadImageW(nullptr, IDI_INFORMATION, IMAGE_ICON, 16, 16, LR_SHARED)))
        ::SendDlgItemMessageW(m_hWnd, IDC_MERGE_MARK, STM_SETICON, reinterpret_cast<WPARAM>(hIcon), 0);
    m_list.Create(this,
                  CRect(OpDlgScaled(22, m_nDpi), OpDlgScaled(124, m_nDpi), OpDlgScaled(678, m_nDpi),
                        OpDlgScaled(304, m_nDpi)),
                  IDC_MERGE_LIST);
    if (!m_pPart || !m_pDisk || !Manager() || !Manager()->GetLast()) {
        EndDialog(0);
        return TRUE;
    }
    m_nDiskIndex = m_pDisk->GetDiskIndex();
    m_pClone = Manager()->GetLast()->Clone();
    FillDiskCombo();
    ListDisk(m_pClone->GetDisk(m_nDiskIndex));
    m_list.CheckItem(m_pPart->GetIndex(), TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
    Evaluate();
    ::SetFocus(m_list.m_hWnd);
    return FALSE;
}

void CMergeDlg::FillDiskCombo()
{
    HWND hCombo = ::GetDlgItem(m_hWnd, IDC_MERGE_DISK);
    for (IDisk* d = m_pClone->GetFirstDisk(); d; d = m_pClone->GetNextDisk()) {
        int nParts = 0, nFree = 0;
        IPartMgr* pParts = d->GetPartMgr();
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
            ++(p->GetSystemId() != 0 ? nParts : nFree);
        if (nParts < 2 && !(nParts >= 1 && nFree >= 1))
            continue;
        const int nNumber = d->GetDiskIndex() + 1;
        const wchar_t* pszKey = d->IsRemovable() ? L"0246" : d->IsGpt() ? L"0245" : L"0239";
        const std::wstring strItem = FormatCheckedKey(pszKey, "d", L"Disk %d", nNumber);
        const LRESULT n = ::SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strItem.c_str()));
        ::SendMessageW(hCombo, CB_SETITEMDATA, n, reinterpret_cast<LPARAM>(d));
        if (d->GetDiskIndex() == m_nDiskIndex)
            ::SendMessageW(hCombo, CB_SETCURSEL, n, 0);
    }
}

void CMergeDlg::ListDisk(IDisk* pDisk)
{
    m_list.DeleteAllItems();
    ::SendDlgItemMessageW(m_hWnd, IDC_MERGE_TARGET, CB_RESETCONTENT, 0, 0);
    if (!pDisk)
        return;
    m_nBytesPerSector = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    const int nDisk = pDisk->GetDiskIndex();
    uim::CheckRow sep;
    sep.nHeight = 1;
    sep.nState = uim::kRowSeparator;
    m_list.AddMergeRow(sep, false);
    uim::CheckRow diskRow;
    diskRow.nHeight = 20;
    diskRow.nDisk = nDisk;
    const int nDiskRow = m_list.AddMergeRow(diskRow, false);
    LIST_CELL_TEXT diskCell;
    diskCell.strText = FormatCheckedKey(L"0239", "d", L"Disk %d", nDisk + 1);
    m_list.SetItem(nDiskRow, 0, diskCell);
    uim::CheckRow spacer;
    spacer.nHeight = 5;
    spacer.nState = uim::kRowSpacer;
    spacer.nDisk = nDisk;
    m_list.AddMergeRow(spacer, false);
    // Space beyond what an MBR entry of 512-byte sectors can reach is not offered.
    if (!pDisk->IsGpt() && m_nBytesPerSector == 512 && pDisk->GetTotalSector() >= 4294963200LL) {
        pDisk->SetTotalSector(4294963200LL);
        if (IPartMgr* pParts = pDisk->GetPartMgr())
            pParts->RefreshUnallocated(0);
    }
    IPartMgr* pParts = pDisk->GetPartMgr();
    const int64_t nMinFree = kMergeMinFreeBytes / m_nBytesPerSector;
    bool bFirst = true;
    std::vector<IPart*> parts;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
        parts.push_back(p);
    const int64_t nSmallFirst = (static_cast<int64_t>(pDisk->GetTracksPerCylinder()) + 2) * pDisk->GetSectorsPerTrack();
    for (size_t i = 0; i < parts.size(); ++i) {
        IPart* p = parts[i];
        // A first gap no larger than the table's tracks before a logical partition is none.
        if (bFirst && p->GetTotalSector() <= nSmallFirst && i + 1 < parts.size() && !parts[i + 1]->IsPrimary()) {
            bFirst = false;
            continue;
        }
        bFirst = false;
        const bool bFree = FsIsFree(p->GetFileSystem());
        const bool bBlocked = pDisk->IsRemovable() || p->GetTotalSector() - p->GetUsedSector() < nMinFree ||
                              p->IsHidden() || p->IsBitLocker();
        uim::CheckRow row;
        row.nHeight = 22;
        row.nDisk = nDisk;
        row.nPart = p->GetIndex();
        row.bUnalloc = bFree;
        const int r = m_list.AddMergeRow(row, bBlocked);
        LIST_CELL_TEXT name;
        const wchar_t* pszLabel = p->GetLabel();
        name.strText = bFree ? OpDlgText(L"0240")
                             : FormatLangText(L"%c:  %s", MergeLetter(p), std::wstring(pszLabel ? pszLabel : L""));
        m_list.SetItem(r, 0, name);
        LIST_CELL_TEXT fs;
        fs.bFsCell = true;
        fs.nFsCode = p->GetFileSystem();
        fs.bBitLocker = p->IsBitLocker() != 0;
        m_list.SetItem(r, 1, fs);
        const int64_t nSizes[] = {p->GetEntryTotalSector(), bFree ? 0 : p->GetUsedSector(),
                                  p->GetTotalSector() - (bFree ? 0 : p->GetUsedSector())};
        for (int c = 0; c < 3; ++c) {
            LIST_CELL_TEXT cell;
            cell.strText = SizeOf(nSizes[c], m_nBytesPerSector);
            m_list.SetItem(r, 2 + c, cell);
        }
    }
    m_list.RecalcLayout();
    m_list.Invalidate();
}

void CMergeDlg::Say(const std::wstring& strText, bool bCanMerge)
{
    m_bCanMerge = bCanMerge ? 1 : 0;
    SetDlgItemText(IDC_MERGE_MESSAGE, strText.c_str());
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MERGE_MARK), strText.empty() ? SW_HIDE : SW_SHOW);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), bCanMerge);
}

LRESULT CMergeDlg::OnListCheckChanged(WPARAM wParam, LPARAM)
{
    m_list.Toggled(static_cast<int>(wParam));
    Evaluate();
    return 0;
}

void CMergeDlg::Evaluate()
{
    const uim::MergeTicks& t = m_list.Ticks();
    int nTicked = 0;
    std::vector<IPart*> parts;
    for (const uim::MergeRow& r : t.rows) {
        if (!r.bChecked || r.nPartition < 0 || r.nState == uim::kMergeRowSpacer || r.nState == uim::kMergeRowSeparator)
            continue;
        ++nTicked;
        if (r.bUnallocated)
            continue;
        IPart* p = LastPart(r.nPartition);
        if (!p)
            continue;
        if (!FsResizes(p->GetFileSystem())) {
            Say(OpDlgText(L"0241"), false);
            return;
        }
        parts.push_back(p);
    }
    HWND hTarget = ::GetDlgItem(m_hWnd, IDC_MERGE_TARGET);
    ::SendMessageW(hTarget, CB_RESETCONTENT, 0, 0);
    if (nTicked < 2)
        Say(OpDlgText(L"0243"), false);
    else if (parts.empty())
        Say(OpDlgText(L"0242"), false);
    else
        Say(L"", true);
    // The partition with the most free space keeps the data, a later one on a tie.
    int nBest = -1;
    int64_t nBestFree = -1;
    for (size_t i = 0; i < parts.size(); ++i) {
        IPart* p = parts[i];
        const wchar_t* pszLabel = p->GetLabel();
        const std::wstring strItem = FormatLangText(L"%c:  %s", MergeLetter(p), std::wstring(pszLabel ? pszLabel : L""));
        const LRESULT n = ::SendMessageW(hTarget, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strItem.c_str()));
        ::SendMessageW(hTarget, CB_SETITEMDATA, n, reinterpret_cast<LPARAM>(p));
        const int64_t nFree = p->GetTotalSector() - p->GetUsedSector();
        if (nFree >= nBestFree) {
            nBestFree = nFree;
            nBest = static_cast<int>(n);
        }
        if (p->IsMergeTarget() || p->IsCopyTarget()) {
            Say(OpDlgText(L"0244"), false);
        }
    }
    if (nBest >= 0)
        ::SendMessageW(hTarget, CB_SETCURSEL, nBest, 0);
    if (parts.size() == 2 && m_bCanMerge) {
        // FAT32 takes no partition of another file system.
        IPart* pSel = SelectedTarget();
        if (pSel && parts[0]->GetFileSystem() != parts[1]->GetFileSystem() && FsIsFat(pSel->GetFileSystem()))
            ::SendMessageW(hTarget, CB_SETCURSEL, pSel == parts[0] ? 1 : 0, 0);
        CheckTarget();
    }
    DescribeMerge();
}

void CMergeDlg::OnCbnSelchangeTarget()
{
    const int nCount = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_MERGE_TARGET, CB_GETCOUNT, 0, 0));
    if (nCount >= 2) {
        IPart* T = SelectedTarget();
        const int nSel = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_MERGE_TARGET, CB_GETCURSEL, 0, 0));
        IPart* O = reinterpret_cast<IPart*>(
            ::SendDlgItemMessageW(m_hWnd, IDC_MERGE_TARGET, CB_GETITEMDATA, nSel == 0 ? 1 : 0, 0));
        if (!T || !O)
            return;
        if (T->GetFileSystem() != O->GetFileSystem() && FsIsFat(T->GetFileSystem())) {
            Say(OpDlgText(L"0247"), false);
            return;
        }
        Say(L"", true);
        CheckTarget();
    }
    DescribeMerge();
}

void CMergeDlg::CheckTarget()
{
    HWND hTarget = ::GetDlgItem(m_hWnd, IDC_MERGE_TARGET);
    if (::SendMessageW(hTarget, CB_GETCOUNT, 0, 0) < 2)
        return;
    IPart* T = SelectedTarget();
    IPart* A = reinterpret_cast<IPart*>(::SendMessageW(hTarget, CB_GETITEMDATA, 0, 0));
    IPart* B = reinterpret_cast<IPart*>(::SendMessageW(hTarget, CB_GETITEMDATA, 1, 0));
    if (!T || !A || !B)
        return;
    if (A->IsEstimated() || B->IsEstimated()) {
        Say(OpDlgText(L"0343"), false);
        return;
    }
    if (A->IsMergeTarget() || A->IsCopyTarget() || B->IsMergeTarget() || B->IsCopyTarget()) {
        Say(OpDlgText(L"0244"), false);
        return;
    }
    if ((A->IsSystem() && B->IsBoot()) || (A->IsBoot() && B->IsSystem())) {
        Say(OpDlgText(L"0250"), false);
        return;
    }
    // The system or boot partition keeps its place and its data.
    for (auto [pKey, pOther] : {std::pair{A, B}, std::pair{B, A}}) {
        if (!pKey->IsSystem() && !pKey->IsBoot())
            continue;
        if (pOther->GetStartSector() < pKey->GetStartSector() && pOther->GetSystemId() != 0)
            Say(OpDlgText(L"0251"), false);
        else if (T != pKey)
            Say(OpDlgText(L"0252"), false);
        else
            Say(L"", true);
        return;
    }
}

void CMergeDlg::DescribeMerge()
{
    HWND hTarget = ::GetDlgItem(m_hWnd, IDC_MERGE_TARGET);
    if (!m_bCanMerge || ::SendMessageW(hTarget, CB_GETCOUNT, 0, 0) < 2)
        return;
    const int nSel = static_cast<int>(::SendMessageW(hTarget, CB_GETCURSEL, 0, 0));
    IPart* T = SelectedTarget();
    IPart* S = reinterpret_cast<IPart*>(::SendMessageW(hTarget, CB_GETITEMDATA, nSel == 0 ? 1 : 0, 0));
    if (!T || !S)
        return;
    const wchar_t chS = MergeLetter(S), chT = MergeLetter(T);
    const std::wstring strText =
        chS == L'*' ? FormatCheckedKey(L"0248", "cc", L"The files of %c: go into a folder of %c:.", chS, chT)
                    : FormatCheckedKey(L"0249", "ccc", L"The files of %c: go into a folder of %c: named after it (%c).",
                                       chS, chT, static_cast<wchar_t>(chS + 32));
    SetDlgItemText(IDC_MERGE_MESSAGE, strText.c_str());
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MERGE_MARK), SW_SHOW);
}

void CMergeDlg::OnCbnSelchangeDisk()
{
    const int n = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_MERGE_DISK, CB_GETCURSEL, 0, 0));
    if (n < 0)
        return;
    IDisk* d = reinterpret_cast<IDisk*>(::SendDlgItemMessageW(m_hWnd, IDC_MERGE_DISK, CB_GETITEMDATA, n, 0));
    if (!d)
        return;
    m_nDiskIndex = d->GetDiskIndex();
    ListDisk(d);
    Say(OpDlgText(L"0242"), false);
}

void CMergeDlg::OnBnClickedOk()
{
    if (!m_bCanMerge)
        return;
    IOperation* pOperation = Operation();
    IPart* T = SelectedTarget();
    IDiskMgr* pLast = Manager() ? Manager()->GetLast() : nullptr;
    IDisk* pDisk = pLast ? pLast->GetDisk(m_nDiskIndex) : nullptr;
    IPartMgr* pParts = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pOperation || !T || !pParts)
        return;
    // The ticked regions in disk order, and what lies between them.
    std::vector<IPart*> regions, ticked;
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart())
        regions.push_back(p);
    for (IPart* p : regions)
        for (const uim::MergeRow& r : m_list.Ticks().rows)
            if (r.bChecked && r.nPartition == p->GetIndex() && r.nState != uim::kMergeRowSpacer &&
                r.nState != uim::kMergeRowSeparator)
                ticked.push_back(p);
    std::vector<IPart*> parts, gaps;
    for (IPart* p : ticked)
        (p->GetSystemId() != 0 ? parts : gaps).push_back(p);
    auto indexOf = [&](IPart* p) {
        return static_cast<int>(std::find(regions.begin(), regions.end(), p) - regions.begin());
    };
    // What can be merged in one step: two neighbours (across at most the one
    // free region between them), or one partition and the free region beside it.
    bool bOne = false;
    if (parts.size() == 2) {
        const int a = indexOf(parts[0]), b = indexOf(parts[1]);
        const bool bNeighbours = b == a + 1 || (b == a + 2 && FsIsFree(regions[a + 1]->GetFileSystem()));
        bOne = bNeighbours && (gaps.empty() || (gaps.size() == 1 && indexOf(gaps[0]) == a + 1));
    } else if (parts.size() == 1 && gaps.size() == 1) {
        bOne = std::abs(indexOf(parts[0]) - indexOf(gaps[0])) == 1;
    }
    if (!bOne) {
        Message(OpDlgText(L"0117"), MB_OK | MB_ICONINFORMATION);
        return;
    }
    int nResult = 0;
    PendingOpRecord rec;
    const int64_t nFirst = parts[0]->GetStartSector();
    if (parts.size() == 2) {
        IPart* pOther = T == parts[0] ? parts[1] : parts[0];
        // The kept partition takes the other's files: it must have room for them.
        if (T->GetTotalSector() - T->GetUsedSector() < pOther->GetUsedSector()) {
            const wchar_t L0 = MergeLetter(parts[0]), L1 = MergeLetter(parts[1]);
            const std::wstring strAsk =
                FormatCheckedKey(L"4030", "cccccc",
                                 L"%c: has less free space than %c: holds. Merge %c: into %c: anyway? %c: %c:", L1, L0,
                                 L1, L0, L1, L0);
            const bool bYes = m_fnAsk ? m_fnAsk(strAsk) : Message(strAsk, MB_YESNO | MB_DEFBUTTON2) == IDYES;
            if (!bYes)
                return;
        }
        if (FsIsFat(parts[0]->GetFileSystem()) && parts[0]->IsBoot()) {
            ::MessageBoxW(m_hWnd, OpDlgText(L"0238").c_str(), nullptr, MB_OK | MB_ICONWARNING);
            return;
        }
        MergeParam param{};
        param.nDiskIndex = m_nDiskIndex;
        param.chLetter = MergeLetter(T);
        param.nFirstStart = nFirst;
        param.nSecondStart = parts[1]->GetStartSector();
        param.nFreeStart = gaps.empty() ? -1 : gaps[0]->GetStartSector();
        param.bRight = T == parts[0] ? 1 : 0;
        const MergeParam sent = param;
        nResult = pOperation->Merge(param);
        if (nResult) {
            rec = uim::MakePendingRecord(Opt_Merge, m_nDiskIndex, nFirst);
            uim::PutPayload(rec, sent);
        }
    } else {
        // One partition takes in the free region beside it.
        IPart* P = parts[0];
        IPart* G = gaps[0];
        const int64_t nNewStart = indexOf(G) < indexOf(P) ? G->GetStartSector() : P->GetStartSector();
        const int64_t nNewSize = P->GetTotalSector() + G->GetTotalSector();
        IPart* pResult = nullptr;
        nResult = pOperation->MoveResize(m_nDiskIndex, P->GetStartSector(), nNewStart, nNewSize, &pResult, 0, 0, 0, 4, 1);
        if (nResult) {
            rec = uim::MakePendingRecord(Opt_Movsize, m_nDiskIndex, P->GetStartSector());
            uim::PutI64(rec, uim::pendoff::kMoveNewStart, pResult ? pResult->GetStartSector() : nNewStart);
            uim::PutI64(rec, uim::pendoff::kMoveNewSize, pResult ? pResult->GetTotalSector() : nNewSize);
            uim::PutI32(rec, uim::pendoff::kMoveIndex, P->GetTableIndex() & 0xFF);
            uim::PutI32(rec, uim::pendoff::kMoveNoFold, 1);
            uim::PutI32(rec, uim::pendoff::kMoveSubKind, 4);
        }
    }
    if (nResult) {
        m_bQueued = 1;
        if (m_pPendingList)
            m_pPendingList->Push(rec);
    } else {
        const wchar_t* pszWhy = pOperation->GetLastText();
        GetObjectLog()->Write("%s: The merge at %lld was refused.", ZX_LOC, static_cast<long long>(nFirst));
        Message(pszWhy && *pszWhy ? std::wstring(pszWhy) : OpDlgText(L"1180"), MB_OK | MB_ICONERROR);
    }
    OnOK();
}

void CMergeDlg::PaintBody(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    const int y = rc.Height() - OpDlgScaled(54, m_nDpi);
    pDC->FillSolidRect(0, y, rc.Width(), 1, kMergeLineColor);
    if (m_list.m_hWnd) {
        RECT r;
        ::GetWindowRect(m_list.m_hWnd, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        const RECT rcFrame = {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
        EUI::CUIPaint paint;
        paint.DrawRect(pDC->m_hDC, &rcFrame, kMergeListFrame, 1);
    }
}
