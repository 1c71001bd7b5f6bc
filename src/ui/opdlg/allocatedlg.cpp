#include "ui/opdlg/allocatedlg.h"

#include <commctrl.h>

#include <vector>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "services/accessor.h"
#include "services/appcfg.h"
#include "ui/controls/filteredit.h"
#include "ui/sidebar/sidepanel.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/movechain.h"
#include "uimodel/sizefields.h"

IMPLEMENT_DYNAMIC(CAllocateDlg, COpDialog)

BEGIN_MESSAGE_MAP(CAllocateDlg, COpDialog)
    ON_BN_CLICKED(IDOK, OnBnClickedOk)
    ON_CONTROL(EN_KILLFOCUS, IDC_ALLOCATE_AMOUNT, OnEnKillfocusAmount)
    ON_NOTIFY(UDN_DELTAPOS, IDC_ALLOCATE_SPIN, OnDeltaposAmount)
    ON_CBN_SELCHANGE(IDC_ALLOCATE_TARGET, OnCbnSelchangeTarget)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kAllocateFrameColor = RGB(0x6A, 0x94, 0xD4);
// The usage code of a queued allocation.
constexpr int kAllocateInfoCode = 30;

constexpr OpDialogLook kAllocateLook{.nTemplate = IDD_ALLOCATE_DLG, .cx = 550, .cy = 240, .pszCaptionKey = L"0097",
                                     .pszHeaderKey = L"0098", .nHeaderIcon = 458, .pszHelpPage = "allocate.html",
                                     .pszWebKey = L"1732"};

constexpr OpDlgSpot kAllocateSpots[] = {
    {IDC_ALLOCATE_SOURCE, 20, 72, 510, 16},      {IDC_ALLOCATE_AMOUNT_LABEL, 20, 100, 150, 16},
    {IDC_ALLOCATE_AMOUNT, 176, 99, 100, 16},     {IDC_ALLOCATE_SPIN, 278, 97, 14, 20},
    {IDC_ALLOCATE_TARGET, 320, 96, 210, 200},    {IDC_ALLOCATE_SUMMARY, 20, 126, 510, 30},
    {IDC_ALLOCATE_EXTRA, 20, 158, 510, 1},
};

wchar_t LetterOf(IPart* p)
{
    const wchar_t ch = p ? p->GetDirveLetter() : 0;
    return ch ? ch : L'*';
}

std::wstring SizeText(int64_t nSectors, uint32_t nBytes)
{
    return FormatSize(nSectors * static_cast<int64_t>(nBytes));
}

} // namespace

CAllocateDlg::CAllocateDlg(CWnd* pParent) : COpDialog(kAllocateLook, pParent) {}

HWND CAllocateDlg::SpinOverlay()
{
    return m_spin.GetControlHwnd() ? m_spin.GetHwnd() : nullptr;
}

BOOL CAllocateDlg::InitControls()
{
    for (const OpDlgSpot& s : kAllocateSpots)
        PlaceSpot(s);
    FitEdit(IDC_ALLOCATE_AMOUNT);
    m_spin.SetDialogLook();
    m_spin.AttachOverlay(::GetDlgItem(m_hWnd, IDC_ALLOCATE_SPIN), ::GetDlgItem(m_hWnd, IDC_ALLOCATE_AMOUNT));
    SetDlgItemText(IDC_ALLOCATE_AMOUNT_LABEL, (OpDlgText(L"0097") + L":").c_str());
    SetDlgItemText(IDC_ALLOCATE_EXTRA, L"");
    if (!m_pPart || !m_pDisk) {
        EndDialog(0);
        return TRUE;
    }
    m_nDiskIndex = m_pDisk->GetDiskIndex();
    m_nBytesPerSector = m_pDisk->GetBytesPerSector() ? m_pDisk->GetBytesPerSector() : 512;
    m_lim = uim::AllocateAmountLimits(m_pPart->GetTotalSector(), m_pPart->GetUsedSector(), m_nBytesPerSector);
    m_llAmount = m_lim.nDefault;
    const std::wstring strSource =
        FormatCheckedKey(L"0099", "c", L"Take free space from partition %c:", LetterOf(m_pPart));
    SetDlgItemText(IDC_ALLOCATE_SOURCE, strSource.c_str());
    ShowAmount();
    FillTargetList();
    ShowSummary();

    // A pending merge or copy into this disk is applied first.
    IPartMgr* pParts = m_pPart->GetPartManager();
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
        if (p->IsMergeTarget() || p->IsCopyTarget()) {
            Refuse(OpDlgText(L"0101"));
            return TRUE;
        }
    // A source that cannot keep its data and 512 MiB and still give 100 MiB.
    if (!m_lim.bPossible) {
        Refuse(FormatCheckedKey(L"0107", "c",
                                L"Partition %c: cannot give free space: it keeps its data and 512 MB free.",
                                LetterOf(m_pPart)));
        return TRUE;
    }
    HWND hAmount = ::GetDlgItem(m_hWnd, IDC_ALLOCATE_AMOUNT);
    const std::wstring strAmount = GetWindowTextOf(hAmount);
    size_t nEnd = strAmount.find(L'G');
    if (nEnd == std::wstring::npos)
        nEnd = strAmount.find(L'M');
    if (nEnd == std::wstring::npos)
        nEnd = strAmount.size();
    ::SetFocus(hAmount);
    ::SendMessageW(hAmount, EM_SETSEL, 0, static_cast<LPARAM>(nEnd));
    ::SendMessageW(hAmount, EM_SCROLLCARET, 0, 0);
    return FALSE;
}

void CAllocateDlg::Refuse(const std::wstring& strWhy)
{
    m_bRefused = true;
    SetDlgItemText(IDC_ALLOCATE_SUMMARY, strWhy.c_str());
    for (int nId : {IDOK, IDC_ALLOCATE_AMOUNT, IDC_ALLOCATE_SPIN, IDC_ALLOCATE_TARGET})
        ::EnableWindow(::GetDlgItem(m_hWnd, nId), FALSE);
    if (HWND h = SpinOverlay())
        ::EnableWindow(h, FALSE);
    ::SetFocus(::GetDlgItem(m_hWnd, IDCANCEL));
}

void CAllocateDlg::FillTargetList()
{
    HWND hList = ::GetDlgItem(m_hWnd, IDC_ALLOCATE_TARGET);
    IPartMgr* pParts = m_pPart->GetPartManager();
    int nSelected = -1;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
        if (p->GetStartSector() == m_pPart->GetStartSector() || p->GetSystemId() == 0 ||
            !FsResizes(p->GetFileSystem()) || p->IsBitLocker())
            continue;
        const wchar_t* pszLabel = p->GetLabel();
        const std::wstring strItem = FormatLangText(L"%c: %s", LetterOf(p), std::wstring(pszLabel ? pszLabel : L""));
        const LRESULT n = ::SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strItem.c_str()));
        ::SendMessageW(hList, CB_SETITEMDATA, n, reinterpret_cast<LPARAM>(p));
        if (m_pTarget && p->GetStartSector() == m_pTarget->GetStartSector())
            nSelected = static_cast<int>(n);
    }
    const LRESULT nCount = ::SendMessageW(hList, CB_GETCOUNT, 0, 0);
    if (nSelected < 0 && nCount > 0)
        nSelected = 0;
    m_pTarget = nullptr;
    if (nSelected >= 0) {
        ::SendMessageW(hList, CB_SETCURSEL, nSelected, 0);
        m_pTarget = reinterpret_cast<IPart*>(::SendMessageW(hList, CB_GETITEMDATA, nSelected, 0));
    }
}

void CAllocateDlg::ShowAmount()
{
    SetDlgItemText(IDC_ALLOCATE_AMOUNT, SizeText(m_llAmount, m_nBytesPerSector).c_str());
}

void CAllocateDlg::ShowSummary()
{
    if (!m_pTarget || m_bRefused)
        return;
    const std::wstring strSummary = FormatCheckedKey(
        L"0100", "cscs", L"%c: will have %s, %c: will have %s.", LetterOf(m_pPart),
        SizeText(m_pPart->GetTotalSector() - m_llAmount, m_nBytesPerSector), LetterOf(m_pTarget),
        SizeText(m_pTarget->GetTotalSector() + m_llAmount, m_nBytesPerSector));
    SetDlgItemText(IDC_ALLOCATE_SUMMARY, strSummary.c_str());
}

void CAllocateDlg::OnCbnSelchangeTarget()
{
    const int nSel = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_ALLOCATE_TARGET, CB_GETCURSEL, 0, 0));
    if (nSel < 0)
        return;
    m_pTarget = reinterpret_cast<IPart*>(::SendDlgItemMessageW(m_hWnd, IDC_ALLOCATE_TARGET, CB_GETITEMDATA, nSel, 0));
    ShowSummary();
}

void CAllocateDlg::OnEnKillfocusAmount()
{
    if (!m_pPart || m_bRefused)
        return;
    const std::wstring strText = GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_ALLOCATE_AMOUNT));
    m_llAmount = uim::ClampAllocateAmount(m_lim, uim::SizeStringToSectors(strText, strText, m_nBytesPerSector));
    ShowAmount();
    ShowSummary();
}

void CAllocateDlg::OnDeltaposAmount(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_pPart || m_bRefused)
        return;
    const std::wstring strText = GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_ALLOCATE_AMOUNT));
    m_llAmount = uim::SizeStringToSectors(strText, strText, m_nBytesPerSector);
    m_llAmount = uim::StepAllocateAmount(m_lim, m_llAmount, reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta,
                                         m_nBytesPerSector);
    ShowAmount();
    ShowSummary();
}

void CAllocateDlg::OnBnClickedOk()
{
    if (!m_pPart || !m_pTarget || m_bRefused || !m_lim.bPossible)
        return;
    // The text as it stands, held within the limits again.
    const std::wstring strText = GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_ALLOCATE_AMOUNT));
    m_llAmount = uim::ClampAllocateAmount(m_lim, uim::SizeStringToSectors(strText, strText, m_nBytesPerSector));
    IOperation* pOperation = Operation();
    IDiskMgr* pLast = Manager() ? Manager()->GetLast() : nullptr;
    IDisk* pDisk = pLast ? pLast->GetDisk(m_nDiskIndex) : nullptr;
    IPartMgr* pParts = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pOperation || !pParts || !m_pPendingList)
        return;
    // The disk's regions in order, and where the two partitions are among them.
    std::vector<uim::ChainRegion> regions;
    size_t nGiver = SIZE_MAX, nTaker = SIZE_MAX;
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart()) {
        if (p->GetStartSector() == m_pPart->GetStartSector() && p->GetSystemId() != 0)
            nGiver = regions.size();
        if (p->GetStartSector() == m_pTarget->GetStartSector() && p->GetSystemId() != 0)
            nTaker = regions.size();
        regions.push_back({p->GetStartSector(), p->GetTotalSector(), p->GetSystemId() != 0});
    }
    const std::vector<uim::MoveStep> steps = uim::PlanSpaceChain(regions, nGiver, nTaker, m_llAmount);
    uim::ChainHooks hooks;
    hooks.onQueued = [this](const wchar_t* pszText) {
        if (m_pSidePanel)
            m_pSidePanel->AddItem(pszText ? pszText : L"", 0, 0, 0, 0);
    };
    hooks.onTakenBack = [this] {
        if (m_pSidePanel)
            m_pSidePanel->RemoveLastItem();
    };
    const uim::ChainResult r = uim::QueueMoveChain(*pOperation, *m_pPendingList, m_nDiskIndex, steps, 2, hooks);
    m_bQueued = r.bQueued ? 1 : 0;
    if (!r.bQueued) {
        GetObjectLog()->Write("%s: The allocation of %lld sectors was refused at step %d (partition at %lld).", ZX_LOC,
                              static_cast<long long>(m_llAmount), r.nRefusedStep,
                              static_cast<long long>(r.nRefusedStart));
        Message(!r.strRefusal.empty() ? r.strRefusal : OpDlgText(L"1180"), MB_OK | MB_ICONERROR);
        OnOK();
        return;
    }
    // The runner shows the last step's line itself (and takes one away
    // itself when the last step folded into the one before).
    if (m_pSidePanel && !pOperation->GetStatus())
        m_pSidePanel->RemoveLastItem();
    AppendInfoCode(kAllocateInfoCode);
    OnOK();
}

void CAllocateDlg::PaintBody(CDC* pDC)
{
    HWND h = ::GetDlgItem(m_hWnd, IDC_ALLOCATE_AMOUNT);
    if (!h)
        return;
    RECT r;
    ::GetWindowRect(h, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    const RECT rcFrame = {r.left - 5, r.top - 3, r.right + OpDlgScaled(17, m_nDpi), r.bottom + 2};
    EUI::CUIPaint paint;
    paint.DrawRect(pDC->m_hDC, &rcFrame, kAllocateFrameColor, 1);
}
