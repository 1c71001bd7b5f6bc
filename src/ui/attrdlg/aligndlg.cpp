#include "ui/attrdlg/aligndlg.h"

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "ondisk/gptformat.h"
#include "ui/attrdlg/attrlook.h"
#include "ui/opdlg/correctoverlap.h"
#include "uimodel/alignmodel.h"
#include "uimodel/pendingrecord.h"

IMPLEMENT_DYNAMIC(CPartAlignmentDlg, COpDialog)
IMPLEMENT_DYNAMIC(DiskAlignmentDlg, COpDialog)

BEGIN_MESSAGE_MAP(CPartAlignmentDlg, COpDialog)
    ON_CBN_SELCHANGE(IDC_ALIGN_LIST, OnSelChangeAlignment)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(DiskAlignmentDlg, COpDialog)
    ON_BN_CLICKED(IDOK, OnBnClickedOk)
    ON_CBN_SELCHANGE(IDC_ALIGN_LIST, OnSelChangeAlignment)
END_MESSAGE_MAP()

namespace {

constexpr UINT kAlignHeaderIcon = 817;

OpDialogLook AlignLook(UINT nTemplate, const wchar_t* pszCaption, const wchar_t* pszHeader, const char* pszHelp,
                       const wchar_t* pszWeb)
{
    OpDialogLook look = AttrDialogLook(nTemplate, pszCaption, pszHeader, pszHelp, pszWeb);
    look.nHeaderIcon = kAlignHeaderIcon;
    return look;
}

// The list's entries: the default (its value nDefault), then 2 to 4096 sectors.
void FillAlignmentList(HWND hList, int nDefault)
{
    const std::wstring strDefault = GetObjectLang()->GetString(L"0755");
    LRESULT n = ::SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strDefault.c_str()));
    ::SendMessageW(hList, CB_SETITEMDATA, n, nDefault);
    for (int v : uim::AlignmentChoices()) {
        const std::wstring strItem = FormatCheckedKey(L"0263", "d", L"%d sectors", v);
        n = ::SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strItem.c_str()));
        ::SendMessageW(hList, CB_SETITEMDATA, n, v);
    }
    ::SendMessageW(hList, CB_SETCURSEL, 0, 0);
}

// The mark beside a notice.
void SetNoticeMark(HWND hDlg)
{
    if (HICON hIcon = static_cast<HICON>(::LoadImageW(nullptr, IDI_INFORMATION, IMAGE_ICON, 16, 16, LR_SHARED)))
        ::SendDlgItemMessageW(hDlg, IDC_ALIGN_MARK, STM_SETICON, reinterpret_cast<WPARAM>(hIcon), 0);
}

void ShowNoticeText(HWND hDlg, const wchar_t* pszKey)
{
    const std::wstring strText = pszKey ? GetObjectLang()->GetString(pszKey) : std::wstring();
    ::SetDlgItemTextW(hDlg, IDC_ALIGN_NOTICE, strText.c_str());
    ::ShowWindow(::GetDlgItem(hDlg, IDC_ALIGN_MARK), pszKey ? SW_SHOW : SW_HIDE);
}

} // namespace

// ---- one partition ----

CPartAlignmentDlg::CPartAlignmentDlg(CWnd* pParent)
    : COpDialog(AlignLook(IDD_PARTALIGN_DLG, L"0057", L"0261", "partalign.html", L"1746"), pParent)
{
}

int CPartAlignmentDlg::SelectedValue() const
{
    const int v = SelectedData(IDC_ALIGN_LIST);
    return v > 0 ? v : 2048;
}

bool CPartAlignmentDlg::IsAligned() const
{
    if (!m_pPart || !m_pDisk)
        return true;
    return m_pPart->GetStartSector() % SelectedValue() == 0 || m_pDisk->GetBytesPerSector() == 4096;
}

void CPartAlignmentDlg::ShowNotice()
{
    ShowNoticeText(m_hWnd, IsAligned() ? L"0262" : nullptr);
}

BOOL CPartAlignmentDlg::InitControls()
{
    SetDlgItemText(IDC_ALIGN_TEXT, OpDlgText(L"0260").c_str());
    SetNoticeMark(m_hWnd);
    HWND hList = ::GetDlgItem(m_hWnd, IDC_ALIGN_LIST);
    FillAlignmentList(hList, 2048);
    ShowNotice();
    ::SetFocus(hList);
    return FALSE;
}

void CPartAlignmentDlg::OnSelChangeAlignment()
{
    ShowNotice();
}

bool CPartAlignmentDlg::CheckInput()
{
    m_bRefused = false;
    if (IsAligned()) {
        Message(OpDlgText(L"0262"));
        return false;
    }
    return true;
}

int CPartAlignmentDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pPart || !m_pDisk)
        return 0;
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    const int nFs = m_pPart->GetFileSystem();
    uim::PartAlignInput in;
    in.nStart = m_pPart->GetStartSector();
    in.nEntrySectors = m_pPart->GetEntryTotalSector();
    in.nValue = SelectedValue();
    in.nBytesPerSector = m_pDisk->GetBytesPerSector();
    in.bResizes = FsResizes(nFs);
    in.nEntryExtra = in.bResizes ? FsEntryExtra(nFs) : 0;
    // The regions right before and right after it.
    IPartMgr* pParts = m_pPart->GetPartManager();
    IPart* pPrev = nullptr;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
        if (p == m_pPart) {
            if (pPrev && FsIsFree(pPrev->GetFileSystem()))
                in.nFreeBefore = pPrev->GetTotalSector();
            IPart* pNext = pParts->GetNextPart();
            if (pNext && FsIsFree(pNext->GetFileSystem()))
                in.nFreeAfter = pNext->GetTotalSector();
            break;
        }
        pPrev = p;
    }
    const uim::PartAlignResult r = uim::AlignPartition(in);
    if (r.bAligned)
        return 0;
    // A partition that is only moved and has no room beside it stays where it
    // is: there is nothing to queue, and the user hears why.
    if (r.nNewStart == in.nStart) {
        GetObjectLog()->Write("%s: No free space beside the partition at %lld to align it in.", ZX_LOC,
                              static_cast<long long>(in.nStart));
        Message(OpDlgText(L"0115"), MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    IPart* pResult = nullptr;
    const int nResult =
        pOperation->MoveResize(nDisk, in.nStart, r.nNewStart, r.nNewSize, &pResult, 0, in.nValue, 0, 3, 1);
    if (!nResult) {
        m_bRefused = true;
        return 0;
    }
    rec = uim::MakePendingRecord(Opt_Movsize, nDisk, in.nStart);
    uim::PutI64(rec, uim::pendoff::kMoveNewStart, r.nNewStart);
    uim::PutI64(rec, uim::pendoff::kMoveNewSize, r.nNewSize);
    uim::PutI32(rec, uim::pendoff::kMoveIndex, m_pPart->GetTableIndex() & 0xFF);
    uim::PutI32(rec, uim::pendoff::kMoveExtra, in.nValue);
    uim::PutI32(rec, uim::pendoff::kMoveSubKind, 3);
    return nResult;
}

void CPartAlignmentDlg::OnOK()
{
    // A refused move on a table with overlapping entries: the repair is offered.
    if (m_bRefused && Manager() && m_pDisk) {
        IDiskMgr* pFirst = Manager()->GetFirst();
        if (IDisk* d = pFirst ? pFirst->GetDisk(m_pDisk->GetDiskIndex()) : nullptr)
            CorrectOverlap(d);
    }
    CDialog::OnOK();
}

// ---- a whole disk ----

DiskAlignmentDlg::DiskAlignmentDlg(CWnd* pParent)
    : COpDialog(AlignLook(IDD_DISKALIGN_DLG, L"1710", L"1711", nullptr, nullptr), pParent)
{
}

BOOL DiskAlignmentDlg::InitControls()
{
    SetDlgItemText(IDC_ALIGN_TEXT, OpDlgText(L"1712").c_str());
    SetNoticeMark(m_hWnd);
    HWND hList = ::GetDlgItem(m_hWnd, IDC_ALIGN_LIST);
    FillAlignmentList(hList, 0);
    OnSelChangeAlignment();
    ::SetFocus(hList);
    return FALSE;
}

bool DiskAlignmentDlg::IsDiskAligned() const
{
    IDiskMgr* pLast = Manager() ? Manager()->GetLast() : nullptr;
    IDisk* pDisk = pLast && m_pDisk ? pLast->GetDisk(m_pDisk->GetDiskIndex()) : nullptr;
    IPartMgr* pParts = pDisk ? pDisk->GetPartMgr() : nullptr;
    std::vector<uim::AlignRegion> regions;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
        regions.push_back({p->GetStartSector(), p->GetSystemId() != 0, FsResizes(p->GetFileSystem())});
    return uim::IsDiskAligned(regions, m_nAlignment);
}

bool DiskAlignmentDlg::HasSystemAndBoot() const
{
    IDiskMgr* pLast = Manager() ? Manager()->GetLast() : nullptr;
    bool bSystem = false, bBoot = false;
    for (IDisk* d = pLast ? pLast->GetFirstDisk() : nullptr; d; d = pLast->GetNextDisk()) {
        IPartMgr* pParts = d->GetPartMgr();
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
            bSystem = bSystem || p->IsSystem();
            bBoot = bBoot || p->IsBoot();
        }
    }
    return bSystem && bBoot;
}

bool DiskAlignmentDlg::HasSystemCandidate() const
{
    IDiskMgr* pLast = Manager() ? Manager()->GetLast() : nullptr;
    for (IDisk* d = pLast ? pLast->GetFirstDisk() : nullptr; d; d = pLast->GetNextDisk()) {
        IPartMgr* pParts = d->GetPartMgr();
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
            if (p->IsActive())
                return true;
            if (d->IsGpt()) {
                const GptEntry* pEntry = p->GetGptEntry();
                if (pEntry && pEntry->nKind == GptKind_Efi)
                    return true;
            }
            const wchar_t ch = p->GetDirveLetter();
            if (ch && ch != L'*') {
                const wchar_t szPath[] = {ch, L':', L'\\', L'W', L'i', L'n', L'd', L'o', L'w', L's', 0};
                if (::GetFileAttributesW(szPath) != INVALID_FILE_ATTRIBUTES)
                    return true;
            }
        }
    }
    return false;
}

void DiskAlignmentDlg::OnSelChangeAlignment()
{
    const int v = SelectedData(IDC_ALIGN_LIST);
    m_nAlignment = v > 0 ? v : 2048;
    ShowNoticeText(m_hWnd, IsDiskAligned() ? L"1714" : nullptr);
    if (!HasSystemAndBoot() && HasSystemCandidate())
        ShowNoticeText(m_hWnd, L"1717");
}

void DiskAlignmentDlg::OnBnClickedOk()
{
    if (IsDiskAligned()) {
        Message(OpDlgText(L"1714"));
        return;
    }
    if (HasSystemAndBoot()) {
        m_bQueued = 0;
        IOperation* pOperation = Operation();
        const int32_t nDisk = m_pDisk ? m_pDisk->GetDiskIndex() : -1;
        if (pOperation && nDisk >= 0 && pOperation->AlignDisk(nDisk, m_nAlignment, 0)) {
            PendingOpRecord rec = uim::MakeValueRecord(Opt_AlignDisk, nDisk, 0, m_nAlignment);
            if (m_pPendingList)
                m_pPendingList->Push(rec);
            m_bQueued = 1;
        }
        EndDialog(0);
        return;
    }
    // Neither can go on without the partitions that start Windows: the user
    // hears which of the two is missing.
    Message(OpDlgText(HasSystemCandidate() ? L"1717" : L"0116"));
}
