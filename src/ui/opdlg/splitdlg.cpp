#include "ui/opdlg/splitdlg.h"

#include <commctrl.h>

#include <tuple>

#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "ui/controls/filteredit.h"
#include "uimodel/pendingrecord.h"

IMPLEMENT_DYNAMIC(CSplitPartitionDlg, COpDialog)

BEGIN_MESSAGE_MAP(CSplitPartitionDlg, COpDialog)
    ON_BN_CLICKED(IDOK, OnBnClickedOk)
    ON_BN_CLICKED(IDC_SPLIT_MORE, OnBnClickedMore)
    ON_MESSAGE(WM_SPLIT_POSCHANGED, OnSplitPosChanged)
    ON_NOTIFY(UDN_DELTAPOS, IDC_SPLIT_FIRST_SPIN, OnDeltaPosFirstSize)
    ON_NOTIFY(UDN_DELTAPOS, IDC_SPLIT_SECOND_SPIN, OnDeltaPosNewSize)
    ON_CONTROL(EN_KILLFOCUS, IDC_SPLIT_FIRST, OnKillFocusFirstSize)
    ON_CONTROL(EN_KILLFOCUS, IDC_SPLIT_SECOND, OnKillFocusNewSize)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kSplitLineColor = RGB(0xE6, 0xEB, 0xF2);
constexpr COLORREF kSplitGroupColor = RGB(0xF1, 0xF4, 0xF8);

// Cancel ends with -1 like every other operation dialog, so the runner
// refreshes nothing.
constexpr OpDialogLook kSplitLook{.nTemplate = IDD_SPLIT_DLG, .cx = 700, .cy = 500, .pszCaptionKey = L"0083",
                                  .pszHeaderKey = L"0184", .nHeaderIcon = 448, .pszHelpPage = "split.html",
                                  .pszWebKey = L"1731", .bColourButtons = true};

// The more button sits beside Help, which the frame puts at the left edge.
constexpr OpDlgSpot kSplitSpots[] = {
    {IDC_SPLIT_GROUP, 20, 166, 659, 112},
    {IDC_SPLIT_FIRST_LABEL, 40, 196, 200, 16},
    {IDC_SPLIT_FIRST, 250, 195, 110, 16},
    {IDC_SPLIT_FIRST_SPIN, 364, 193, 14, 20},
    {IDC_SPLIT_SECOND_LABEL, 40, 236, 200, 16},
    {IDC_SPLIT_SECOND, 250, 235, 110, 16},
    {IDC_SPLIT_SECOND_SPIN, 364, 233, 14, 20},
    {IDC_SPLIT_ALIGN, 40, 300, 600, 22},
};

bool EditModified(HWND hDlg, int nId)
{
    return ::SendDlgItemMessageW(hDlg, nId, EM_GETMODIFY, 0, 0) != 0;
}

} // namespace

CSplitPartitionDlg::CSplitPartitionDlg(CWnd* pParent) : COpDialog(kSplitLook, pParent) {}

CSplitPartitionDlg::~CSplitPartitionDlg() = default;

void CSplitPartitionDlg::SetTarget(IDisk* pDisk, IPart* pPart, CPendingOpList* pList)
{
    COpDialog::SetTarget(pDisk, pPart, pList);
    m_pFields.reset();
    if (!m_pPart || !m_pDisk)
        return;
    m_nDiskIndex = m_pDisk->GetDiskIndex();
    if (const PartInfo* pInfo = m_pPart->GetPartInfo())
        m_info = *pInfo;
    m_src.nStart = m_info.nStartSector;
    m_src.nTotal = m_info.nTotalSector;
    m_src.nEntry = m_info.nEntryTotalSector ? m_info.nEntryTotalSector : m_info.nTotalSector;
    m_src.nUsed = m_info.nUsedSector;
    m_src.nBytesPerSector = m_pDisk->GetBytesPerSector() ? m_pDisk->GetBytesPerSector() : 512;
    m_pFields = std::make_unique<uim::CSplitFields>(m_src);
}

void CSplitPartitionDlg::DoDataExchange(CDataExchange* pDX)
{
    COpDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SPLIT_MORE, m_btnMore);
}

HWND CSplitPartitionDlg::SpinOverlay(int nSpinId)
{
    EUI::CUISpin* pSkin = nSpinId == IDC_SPLIT_FIRST_SPIN    ? &m_spinFirst
                          : nSpinId == IDC_SPLIT_SECOND_SPIN ? &m_spinSecond
                                                             : nullptr;
    return pSkin && pSkin->GetControlHwnd() ? pSkin->GetHwnd() : nullptr;
}

BOOL CSplitPartitionDlg::InitControls()
{
    if (!m_pFields) {
        EndDialog(-1);
        return TRUE;
    }
    for (const OpDlgSpot& s : kSplitSpots)
        PlaceSpot(s);
    CRect rc;
    GetClientRect(&rc);
    ::SetWindowPos(m_btnMore.m_hWnd, nullptr, OpDlgScaled(106, m_nDpi), rc.Height() - OpDlgScaled(40, m_nDpi),
                   OpDlgScaled(76, m_nDpi), OpDlgScaled(24, m_nDpi), SWP_NOZORDER);
    m_skinMore.SetSecondaryLook();
    m_skinMore.SetFontDpi(m_nDpi);
    m_skinMore.Attach(m_btnMore.m_hWnd, m_hWnd);
    for (int nId : {IDC_SPLIT_FIRST, IDC_SPLIT_SECOND})
        FitEdit(nId);

    // The bar shows both parts with the partition's own names; the new one
    // takes the layout's first free letter.
    uim::SplitPartInfo rec;
    rec.chFirstLetter = m_info.chLetter == L'*' ? 0 : m_info.chLetter;
    rec.nTotal = m_src.nEntry;
    rec.nUsed = m_src.nUsed;
    rec.strFirstName = uim::SplitFsShortName(m_info.nFileSystem);
    rec.strFirstLabel = m_info.szLabel;
    rec.bSystem = m_info.bSystem != 0;
    rec.bFirstPrimary = m_info.bPrimary != 0;
    IDiskMgr* pLast = Manager() ? Manager()->GetLast() : nullptr;
    rec.chSecondLetter = pLast ? pLast->GetFreeLetter() : 0;
    rec.strSecondName = rec.strFirstName;
    rec.bSecondPrimary = rec.bFirstPrimary;
    rec.nBytesPerSector = static_cast<int>(m_src.nBytesPerSector);
    m_pSplit = std::make_unique<CSplit>(rec);
    m_pSplit->Create(L"", WS_CHILD | WS_VISIBLE,
                     CRect(OpDlgScaled(20, m_nDpi), OpDlgScaled(80, m_nDpi), OpDlgScaled(679, m_nDpi),
                           OpDlgScaled(150, m_nDpi)),
                     this, IDC_SPLIT_BAR);

    UIImageInfo box;
    box.nResourceId = EUI::IDB_CHECK_BOX;
    m_skinAlign.SetImage(box);
    m_skinAlign.SetFontDpi(m_nDpi);
    m_skinAlign.Attach(::GetDlgItem(m_hWnd, IDC_SPLIT_ALIGN), m_hWnd);
    for (auto [pSkin, nSpin, nEdit] : {std::tuple{&m_spinFirst, IDC_SPLIT_FIRST_SPIN, IDC_SPLIT_FIRST},
                                       std::tuple{&m_spinSecond, IDC_SPLIT_SECOND_SPIN, IDC_SPLIT_SECOND}}) {
        pSkin->SetDialogLook();
        pSkin->AttachOverlay(::GetDlgItem(m_hWnd, nSpin), ::GetDlgItem(m_hWnd, nEdit));
        ::SendDlgItemMessageW(m_hWnd, nSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(::GetDlgItem(m_hWnd, nEdit)),
                              0);
    }
    m_skinGroup.SetLineColor(kSplitGroupColor);
    m_skinGroup.SetFontDpi(m_nDpi);
    m_skinGroup.Attach(::GetDlgItem(m_hWnd, IDC_SPLIT_GROUP), m_hWnd);

    // With 4096-byte sectors every start is already on a 1 MiB boundary
    // or the engine's own; the option is not offered.
    if (m_src.nBytesPerSector == 4096)
        m_btnMore.ShowWindow(SW_HIDE);
    const std::pair<int, const wchar_t*> texts[] = {{IDC_SPLIT_GROUP, L"0178"},
                                                    {IDC_SPLIT_FIRST_LABEL, L"0306"},
                                                    {IDC_SPLIT_SECOND_LABEL, L"0194"},
                                                    {IDC_SPLIT_ALIGN, L"0256"}};
    for (const auto& [nId, pszKey] : texts)
        SetDlgItemText(nId, OpDlgText(pszKey).c_str());
    MoreText();
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SPLIT_ALIGN), SW_HIDE);

    ShowFields(true);
    // The new part's number is selected for typing.
    HWND hSecond = ::GetDlgItem(m_hWnd, IDC_SPLIT_SECOND);
    const std::wstring strText = GetWindowTextOf(hSecond);
    size_t nEnd = strText.find(L'G');
    if (nEnd == std::wstring::npos)
        nEnd = strText.find(L'M');
    if (nEnd == std::wstring::npos)
        nEnd = strText.size();
    ::SetFocus(hSecond);
    ::SendMessageW(hSecond, EM_SETSEL, 0, static_cast<LPARAM>(nEnd));
    ::SendMessageW(hSecond, EM_SCROLLCARET, 0, 0);
    return FALSE;
}

void CSplitPartitionDlg::MoreText()
{
    const std::wstring strText = OpDlgText(L"0183") + (m_bMore ? L" <<" : L" >>");
    m_btnMore.SetWindowText(strText.c_str());
}

void CSplitPartitionDlg::ShowFields(bool bMoveBar)
{
    if (!m_pFields)
        return;
    m_bWriting = true;
    SetDlgItemText(IDC_SPLIT_FIRST, m_pFields->FirstText().c_str());
    SetDlgItemText(IDC_SPLIT_SECOND, m_pFields->SecondText().c_str());
    m_bWriting = false;
    // The bar's value and its handle both follow (its boxes show the value).
    if (bMoveBar && m_pSplit && m_pSplit->m_hWnd)
        m_pSplit->SetPosition(m_pFields->First());
}

LRESULT CSplitPartitionDlg::OnSplitPosChanged(WPARAM wParam, LPARAM)
{
    const auto* pValue = reinterpret_cast<const int64_t*>(wParam);
    if (!pValue || !m_pFields)
        return 0;
    m_pFields->Dragged(*pValue);
    ShowFields(false);
    return 0;
}

void CSplitPartitionDlg::OnDeltaPosFirstSize(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_pFields)
        return;
    m_pFields->Spin(true, reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta);
    ShowFields(true);
}

void CSplitPartitionDlg::OnDeltaPosNewSize(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_pFields)
        return;
    m_pFields->Spin(false, reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta);
    ShowFields(true);
}

// Only what the user typed is read back: a text the dialog wrote is the
// fields' own number rounded for showing.
void CSplitPartitionDlg::Typed(int nEditId)
{
    if (!m_pFields || m_bWriting || !EditModified(m_hWnd, nEditId))
        return;
    const std::wstring strText = GetWindowTextOf(::GetDlgItem(m_hWnd, nEditId));
    if (nEditId == IDC_SPLIT_FIRST)
        m_pFields->FirstTyped(strText);
    else
        m_pFields->SecondTyped(strText);
    ShowFields(true);
}

void CSplitPartitionDlg::OnKillFocusFirstSize()
{
    Typed(IDC_SPLIT_FIRST);
}

void CSplitPartitionDlg::OnKillFocusNewSize()
{
    Typed(IDC_SPLIT_SECOND);
}

void CSplitPartitionDlg::OnBnClickedMore()
{
    m_bMore = m_bMore ? 0 : 1;
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SPLIT_ALIGN), m_bMore ? SW_SHOW : SW_HIDE);
    MoreText();
}

void CSplitPartitionDlg::OnBnClickedOk()
{
    // A size typed and not yet left is taken first: the new size's edit by
    // its loss of focus, the first size's here. An emptied first size
    // leaves the split where the new size put it.
    HWND hFirst = ::GetDlgItem(m_hWnd, IDC_SPLIT_FIRST);
    ::SetFocus(hFirst);
    if (!GetWindowTextOf(hFirst).empty())
        Typed(IDC_SPLIT_FIRST);
    COpDialog::OnBnClickedOk();
}

int CSplitPartitionDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pFields)
        return 0;
    const bool bAlign = m_bMore && ::SendDlgItemMessageW(m_hWnd, IDC_SPLIT_ALIGN, BM_GETCHECK, 0, 0) == BST_CHECKED;
    const SplitRequest sent =
        uim::MakeSplitRequest(m_nDiskIndex, m_src, uim::SplitOk(*m_pFields, m_src), bAlign);
    SplitRequest work = sent;
    m_nResult = pOperation->Split(work);
    if (!m_nResult)
        return 0;
    // The record keeps the request as it was sent, so undo and redo send it again.
    rec = uim::MakePendingRecord(Opt_Split, sent.nDiskIndex, sent.StartSector);
    uim::PutPayload(rec, sent);
    return m_nResult;
}

void CSplitPartitionDlg::PaintBody(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(0, rc.Height() - OpDlgScaled(54, m_nDpi), rc.Width(), 1, kSplitLineColor);
    DrawEditFrame(pDC, this, IDC_SPLIT_FIRST);
    DrawEditFrame(pDC, this, IDC_SPLIT_SECOND);
}
