#include "ui/opdlg/movsizedlg.h"

#include <commctrl.h>

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "services/gadata.h"
#include "ui/controls/filteredit.h"
#include "ui/opdlg/correctoverlap.h"
#include "ui/skin/drawhelp.h"
#include "engine/lang/langfmt.h"
#include "ui/sidebar/sidepanel.h"
#include "uimodel/movechain.h"
#include "uimodel/movsizemodel.h"
#include "uimodel/pendingrecord.h"

IMPLEMENT_DYNAMIC(CMovsizeDlg, COpDialog)

BEGIN_MESSAGE_MAP(CMovsizeDlg, COpDialog)
    ON_BN_CLICKED(IDOK, OnBnClickedOk)
    ON_BN_CLICKED(IDC_MOVSIZE_ALLOW_MOVE, OnBnClickedAllowMove)
    ON_BN_CLICKED(IDC_MOVSIZE_ALLOCATE, OnBnClickedAllocate)
    ON_CBN_SELCHANGE(IDC_MOVSIZE_SOURCE, OnCbnSelchangeSource)
    ON_MESSAGE(WM_SPLIT_POSCHANGED, OnSplitPosChanged)
    ON_CONTROL(EN_KILLFOCUS, IDC_MOVSIZE_BEFORE, OnEnKillfocusFreeBefore)
    ON_CONTROL(EN_KILLFOCUS, IDC_MOVSIZE_SIZE, OnEnKillfocusSize)
    ON_CONTROL(EN_KILLFOCUS, IDC_MOVSIZE_AFTER, OnEnKillfocusFreeAfter)
    ON_NOTIFY(UDN_DELTAPOS, IDC_MOVSIZE_BEFORE_SPIN, OnDeltaposFreeBefore)
    ON_NOTIFY(UDN_DELTAPOS, IDC_MOVSIZE_SIZE_SPIN, OnDeltaposSize)
    ON_NOTIFY(UDN_DELTAPOS, IDC_MOVSIZE_AFTER_SPIN, OnDeltaposFreeAfter)
    ON_MESSAGE(uim::kMsgResizeBarChanging, OnResizeBarChanging)
    ON_MESSAGE(uim::kMsgResizeBarEndDrag, OnResizeBarEndDrag)
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kMovsizeFrameColor = RGB(0x6A, 0x94, 0xD4);
constexpr COLORREF kMovsizeLineColor = RGB(0xE6, 0xEB, 0xF2);
constexpr COLORREF kMovsizeGroupColor = RGB(0xF1, 0xF4, 0xF8);
constexpr COLORREF kNoteTextColor = RGB(0xFB, 0x88, 0x6D);
// The fold and unfold pictures: folded, folded under the pointer, unfolded,
// unfolded under the pointer.
constexpr UINT kUnfoldPicture = 5473, kUnfoldHotPicture = 5470, kFoldPicture = 5471, kFoldHotPicture = 5472;
constexpr int kPictureSize = 16;

constexpr OpDialogLook kMovsizeLook{.nTemplate = IDD_MOVSIZE_DLG, .cx = 800, .cy = 520, .pszCaptionKey = L"0061",
                                    .pszHeaderKey = L"0257", .nHeaderIcon = 189, .pszHelpPage = "resize.html",
                                    .pszWebKey = L"1729", .bCloneTarget = true};

// Where each control sits. The free-space fields are shown only while unfolded.
struct MovsizeSpot : OpDlgSpot {
    bool bFreeField;
};
constexpr MovsizeSpot kMovsizeSpots[] = {
    {IDC_MOVSIZE_GROUP, 14, 70, 772, 262, false},
    {IDC_MOVSIZE_SIZE_LABEL, 30, 108, 50, 16, false},
    {IDC_MOVSIZE_SIZE, 84, 107, 90, 16, false},
    {IDC_MOVSIZE_SIZE_SPIN, 176, 105, 14, 20, false},
    {IDC_MOVSIZE_BEFORE_LABEL, 236, 108, 120, 16, true},
    {IDC_MOVSIZE_BEFORE, 360, 107, 90, 16, true},
    {IDC_MOVSIZE_BEFORE_SPIN, 452, 105, 14, 20, true},
    {IDC_MOVSIZE_AFTER_LABEL, 496, 108, 120, 16, true},
    {IDC_MOVSIZE_AFTER, 620, 107, 90, 16, true},
    {IDC_MOVSIZE_AFTER_SPIN, 712, 105, 14, 20, true},
    {IDC_MOVSIZE_SOURCE, 601, 234, 160, 200, false},
    {IDC_MOVSIZE_ALLOCATE, 42, 234, 500, 22, false},
    {IDC_MOVSIZE_ALLOW_MOVE, 42, 264, 500, 22, false},
    {IDC_MOVSIZE_ALIGN, 42, 294, 500, 22, false},
    {IDC_MOVSIZE_NOTE_PICTURE, 20, 370, 22, 22, false},
};

bool Ticked(HWND hDlg, int nId)
{
    return ::SendDlgItemMessageW(hDlg, nId, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

} // namespace

CMovsizeDlg::CMovsizeDlg(int bMoveOnly, CWnd* pParent) : COpDialog(kMovsizeLook, pParent), m_bMoveOnly(bMoveOnly) {}

CMovsizeDlg::~CMovsizeDlg()
{
    delete m_pPartCopy;
}

void CMovsizeDlg::SetTarget(IDisk* pDisk, IPart* pPart, CPendingOpList* pList)
{
    COpDialog::SetTarget(pDisk, pPart, pList);
    delete m_pPartCopy;
    m_pPartCopy = nullptr;
    if (!m_pPart)
        return;
    m_pPartCopy = m_pPart->Clone(m_pPart->GetPartManager());
    m_nOrigFs = m_pPart->GetFileSystem();
    m_bSmallFat = uim::IsSmallFat(m_nOrigFs) ? 1 : 0;
    m_llOrigStart = m_pPart->GetStartSector();
    m_llOrigSize = m_pPart->GetTotalSector();
    if (IDisk* d = m_pPart->GetDisk())
        m_nBytesPerSector = d->GetBytesPerSector() ? d->GetBytesPerSector() : 512;
}

void CMovsizeDlg::DoDataExchange(CDataExchange* pDX)
{
    COpDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MOVSIZE_NOTE, m_note);
}

HWND CMovsizeDlg::SpinOverlay(int nSpinId)
{
    EUI::CUISpin* pSkin = SpinSkin(nSpinId);
    return pSkin && pSkin->GetControlHwnd() ? pSkin->GetHwnd() : nullptr;
}

EUI::CUISpin* CMovsizeDlg::SpinSkin(int nSpinId)
{
    switch (nSpinId) {
    case IDC_MOVSIZE_SIZE_SPIN:
        return &m_spinSize;
    case IDC_MOVSIZE_BEFORE_SPIN:
        return &m_spinBefore;
    case IDC_MOVSIZE_AFTER_SPIN:
        return &m_spinAfter;
    default:
        return nullptr;
    }
}

RECT CMovsizeDlg::UnfoldRect() const
{
    const int x = OpDlgScaled(200, m_nDpi), y = OpDlgScaled(106, m_nDpi);
    return {x, y, x + kPictureSize, y + kPictureSize};
}

RECT CMovsizeDlg::FoldRect() const
{
    const int x = OpDlgScaled(746, m_nDpi), y = OpDlgScaled(106, m_nDpi);
    return {x, y, x + kPictureSize, y + kPictureSize};
}

BOOL CMovsizeDlg::OnInitDialog()
{
    // The mode decides the caption, the header and its picture.
    if (m_bMoveOnly) {
        m_look.pszCaptionKey = L"0060";
        m_look.pszHeaderKey = L"0258";
        m_look.nHeaderIcon = 190;
    }
    return COpDialog::OnInitDialog();
}

void CMovsizeDlg::PlaceControls()
{
    for (const MovsizeSpot& s : kMovsizeSpots)
        PlaceSpot(s);
    if (!m_bar.m_hWnd) {
        m_bar.SetOwner(this);
        m_bar.Create(L"", WS_CHILD | WS_VISIBLE,
                     CRect(OpDlgScaled(24, m_nDpi), OpDlgScaled(138, m_nDpi), OpDlgScaled(772, m_nDpi),
                           OpDlgScaled(218, m_nDpi)),
                     this, IDC_MOVSIZE_BAR);
    }
    if (!m_split.m_hWnd)
        m_split.Create(L"", WS_CHILD,
                       CRect(OpDlgScaled(37, m_nDpi), OpDlgScaled(145, m_nDpi), OpDlgScaled(761, m_nDpi),
                             OpDlgScaled(217, m_nDpi)),
                       this, IDC_MOVSIZE_SPLIT);
}

void CMovsizeDlg::SkinSmallControls()
{
    const std::pair<int, int> spins[] = {
        {IDC_MOVSIZE_SIZE_SPIN, IDC_MOVSIZE_SIZE},
        {IDC_MOVSIZE_BEFORE_SPIN, IDC_MOVSIZE_BEFORE},
        {IDC_MOVSIZE_AFTER_SPIN, IDC_MOVSIZE_AFTER},
    };
    for (const auto& [nSpin, nPartner] : spins) {
        EUI::CUISpin* pSkin = SpinSkin(nSpin);
        pSkin->SetDialogLook();
        pSkin->AttachOverlay(::GetDlgItem(m_hWnd, nSpin), ::GetDlgItem(m_hWnd, nPartner));
    }
    UIImageInfo box;
    box.nResourceId = EUI::IDB_CHECK_BOX;
    for (auto [pSkin, nId] : {std::pair{&m_skinAllowMove, IDC_MOVSIZE_ALLOW_MOVE}, std::pair{&m_skinAlign, IDC_MOVSIZE_ALIGN},
                              std::pair{&m_skinAllocate, IDC_MOVSIZE_ALLOCATE}}) {
        pSkin->SetImage(box);
        pSkin->SetFontDpi(m_nDpi);
        pSkin->Attach(::GetDlgItem(m_hWnd, nId), m_hWnd);
    }
    m_skinGroup.SetLineColor(kMovsizeGroupColor);
    m_skinGroup.SetFontDpi(m_nDpi);
    m_skinGroup.Attach(::GetDlgItem(m_hWnd, IDC_MOVSIZE_GROUP), m_hWnd);
}

void CMovsizeDlg::ShowFreeFields(bool bShow)
{
    for (const MovsizeSpot& s : kMovsizeSpots) {
        if (!s.bFreeField)
            continue;
        // A spin stays hidden under its overlay; the overlay shows and hides.
        HWND h = SpinOverlay(s.nId);
        if (!h)
            h = ::GetDlgItem(m_hWnd, s.nId);
        ::ShowWindow(h, bShow ? SW_SHOW : SW_HIDE);
    }
}

void CMovsizeDlg::EnableFreeFields(BOOL bEnable)
{
    for (int nId : {IDC_MOVSIZE_BEFORE_LABEL, IDC_MOVSIZE_BEFORE, IDC_MOVSIZE_BEFORE_SPIN, IDC_MOVSIZE_AFTER_LABEL,
                    IDC_MOVSIZE_AFTER, IDC_MOVSIZE_AFTER_SPIN})
        ::EnableWindow(::GetDlgItem(m_hWnd, nId), bEnable);
    for (int nSpin : {IDC_MOVSIZE_BEFORE_SPIN, IDC_MOVSIZE_AFTER_SPIN})
        if (HWND h = SpinOverlay(nSpin)) {
            ::EnableWindow(h, bEnable);
            ::InvalidateRect(h, nullptr, TRUE);
        }
}

uim::SizeExtent CMovsizeDlg::PartExtent() const
{
    uim::SizeExtent e;
    e.nStart = m_pPart->GetStartSector();
    e.nFsSectors = m_pPart->GetTotalSector();
    e.nEntrySectors = m_pPart->GetEntryTotalSector();
    e.nFileSystem = m_pPart->GetFileSystem();
    e.bPrimary = m_pPart->IsPrimary() != 0;
    return e;
}

// The fields show the partition's own numbers, to the sector: the bar's
// record is rounded to its pixels and cylinders.
void CMovsizeDlg::ShowPartitionInFields()
{
    if (!m_pFields)
        return;
    const uim::SizeExtent e = PartExtent();
    const int64_t nMinStart = m_bar.GetMinStart(), nMaxEnd = m_bar.GetMaxEnd();
    m_pFields->SetRange(nMinStart, nMaxEnd);
    // As the bar counts it: the first track is free space at the disk's front.
    const int64_t nBefore = e.nStart - nMinStart + (nMinStart <= m_nTrackSectors ? m_nTrackSectors : 0);
    const int64_t nAfter = nMaxEnd - (e.nStart + e.nEntrySectors - 1);
    m_pFields->ShowExact(e, std::max<int64_t>(nBefore, 0), std::max<int64_t>(nAfter, 0));
    m_bar.ShowExactSize(e.nEntrySectors);
    ShowFieldTexts();
}

void CMovsizeDlg::ShowFieldTexts()
{
    if (!m_pFields)
        return;
    m_bInFields = true;
    SetDlgItemText(IDC_MOVSIZE_BEFORE, m_pFields->FreeBeforeText().c_str());
    SetDlgItemText(IDC_MOVSIZE_SIZE, m_pFields->SizeText().c_str());
    SetDlgItemText(IDC_MOVSIZE_AFTER, m_pFields->FreeAfterText().c_str());
    m_bInFields = false;
}

void CMovsizeDlg::TakeFields()
{
    const uim::SizeExtent& e = m_pFields->Extent();
    m_pPart->SetStartSector(e.nStart);
    m_pPart->SetTotalSector(e.nFsSectors);
    m_pPart->SetEntryTotalSector(e.nEntrySectors);
    if (e.nFileSystem != m_pPart->GetFileSystem())
        m_pPart->SetFileSystem(e.nFileSystem);
    // The bar shows the new extent; its answer is the fields' own numbers
    // rounded, so it is not taken back.
    m_bInFields = true;
    m_bar.UpdateFromPart();
    m_bInFields = false;
    m_bar.ShowExactSize(e.nEntrySectors);
    ShowFieldTexts();
}

void CMovsizeDlg::ApplyMoveGuard()
{
    if (!m_pPart || !m_pPart->IsBoot())
        return;
    m_bar.SetMovable(m_bMoveOnly || m_bFromSideBar || Ticked(m_hWnd, IDC_MOVSIZE_ALLOW_MOVE));
}

bool CMovsizeDlg::AlignTicked() const
{
    return Ticked(m_hWnd, IDC_MOVSIZE_ALIGN);
}

bool CMovsizeDlg::PartitionBefore(int64_t nStart) const
{
    IPartMgr* pParts = m_pPart ? m_pPart->GetPartManager() : nullptr;
    if (!pParts)
        return false;
    // Every entry of the list but the last.
    std::vector<IPart*> parts;
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart())
        parts.push_back(p);
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (parts[i] != m_pPart && parts[i]->GetSystemId() != 0 && parts[i]->GetStartSector() < nStart)
            return true;
    return false;
}

BOOL CMovsizeDlg::InitControls()
{
    const std::pair<int, const wchar_t*> texts[] = {
        {IDC_MOVSIZE_BEFORE_LABEL, L"0179"}, {IDC_MOVSIZE_SIZE_LABEL, L"0180"}, {IDC_MOVSIZE_AFTER_LABEL, L"0181"},
        {IDC_MOVSIZE_ALLOW_MOVE, L"0255"},   {IDC_MOVSIZE_ALIGN, L"0256"},
    };
    for (const auto& [nId, pszKey] : texts)
        SetDlgItemText(nId, OpDlgText(pszKey).c_str());
    SetDlgItemText(IDC_MOVSIZE_GROUP, L"");
    PlaceControls();
    for (int nId : {IDC_MOVSIZE_SIZE, IDC_MOVSIZE_BEFORE, IDC_MOVSIZE_AFTER})
        FitEdit(nId);
    SkinSmallControls();

    // The note of a full system partition, hidden until it is called for.
    const std::wstring strNote = OpDlgText(L"4059");
    m_note.SetWindowText(strNote.c_str());
    const bool bTall = strNote.size() > uim::kNoteOneLineChars;
    ::SetWindowPos(m_note.m_hWnd, nullptr, OpDlgScaled(48, m_nDpi), OpDlgScaled(bTall ? 370 : 375, m_nDpi),
                   OpDlgScaled(550, m_nDpi), OpDlgScaled(bTall ? 32 : 22, m_nDpi), SWP_NOZORDER);
    m_note.SetBkColor(RGB(255, 255, 255));
    m_note.SetTextColor(kNoteTextColor);
    m_note.SetLinkCallback(OnAppMoverLink, this, TRUE);
    m_note.ShowWindow(SW_HIDE);
    if (HICON hIcon = static_cast<HICON>(::LoadImageW(nullptr, IDI_WARNING, IMAGE_ICON, 16, 16, LR_SHARED)))
        ::SendDlgItemMessageW(m_hWnd, IDC_MOVSIZE_NOTE_PICTURE, STM_SETICON, reinterpret_cast<WPARAM>(hIcon), 0);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MOVSIZE_NOTE_PICTURE), SW_HIDE);
    // The allocate mode's source list shows only in that mode.
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MOVSIZE_SOURCE), SW_HIDE);
    ShowFreeFields(false);
    m_bFieldsExpanded = false;

    if (!m_pPart || !m_pDisk) {
        EndDialog(0);
        return TRUE;
    }
    if (uim::ShowsLowSpaceNote(m_pPart->IsBoot() != 0, m_pPart->GetTotalSector(), m_pPart->GetUsedSector())) {
        m_note.ShowWindow(SW_SHOW);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MOVSIZE_NOTE_PICTURE), SW_SHOW);
    }

    int64_t nCylinders = 0;
    uint32_t nHeads = 255, nSpt = 63;
    int32_t nNotFixed = 0;
    m_pDisk->GetGeometry(&nCylinders, &nHeads, &nSpt, &nNotFixed);
    m_nTrackSectors = static_cast<int32_t>(nSpt ? nSpt : 63);
    m_llCylinderSectors = static_cast<int64_t>(nHeads ? nHeads : 255) * m_nTrackSectors;
    m_pFields = std::make_unique<uim::CMovsizeFields>(
        m_nBytesPerSector, m_llCylinderSectors, m_nTrackSectors,
        uim::MovsizePartOf(m_nOrigFs, m_pPart->GetUsedSector(), m_llOrigSize, m_bSmallFat != 0));

    // The bar: only moved in move-only mode; a small FAT volume shows the
    // kind its size calls for.
    m_bar.SetFixedEdges(m_bMoveOnly != 0);
    m_bar.SetFatRetype(m_bSmallFat != 0);
    m_bInFields = true;
    m_bar.SetPart(m_pPart);
    m_bar.UpdateFromPart();
    m_bInFields = false;
    if (m_bFromSideBar)
        m_bar.SetMovable(TRUE);
    ShowPartitionInFields();
    m_bReady = true;

    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_MOVSIZE_SIZE), !m_bMoveOnly);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_MOVSIZE_SIZE_SPIN), !m_bMoveOnly);
    if (HWND h = SpinOverlay(IDC_MOVSIZE_SIZE_SPIN))
        ::EnableWindow(h, !m_bMoveOnly);

    // The running Windows' partition moves only once its box is ticked.
    HWND hAllow = ::GetDlgItem(m_hWnd, IDC_MOVSIZE_ALLOW_MOVE);
    if (m_pPart->IsBoot() && !m_bMoveOnly) {
        ::ShowWindow(hAllow, SW_SHOW);
        ::SendMessageW(hAllow, BM_SETCHECK, BST_UNCHECKED, 0);
        EnableFreeFields(m_bFromSideBar ? TRUE : FALSE);
    } else {
        ::ShowWindow(hAllow, SW_HIDE);
        if (m_bMoveOnly) {
            m_bar.SetMovable(TRUE);
            EnableFreeFields(TRUE);
        }
    }

    // Space from another partition: offered where one can give it.
    FillSourceCombo();
    const bool bNoSource = ::SendDlgItemMessageW(m_hWnd, IDC_MOVSIZE_SOURCE, CB_GETCOUNT, 0, 0) <= 0;
    if (bNoSource || m_bMoveOnly || m_pPart->IsBitLocker()) {
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MOVSIZE_ALLOCATE), SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MOVSIZE_SOURCE), SW_HIDE);
    } else {
        SetUpSplit();
    }

    // The number part of the size is selected for typing.
    HWND hSize = ::GetDlgItem(m_hWnd, IDC_MOVSIZE_SIZE);
    const std::wstring strSize = GetWindowTextOf(hSize);
    size_t nEnd = strSize.find(L'G');
    if (nEnd == std::wstring::npos)
        nEnd = strSize.find(L'M');
    if (nEnd == std::wstring::npos)
        nEnd = strSize.size();
    ::SetFocus(m_bMoveOnly ? ::GetDlgItem(m_hWnd, IDOK) : hSize);
    if (!m_bMoveOnly) {
        ::SendMessageW(hSize, EM_SETSEL, 0, static_cast<LPARAM>(nEnd));
        ::SendMessageW(hSize, EM_SCROLLCARET, 0, 0);
    }
    return FALSE;
}

// ---- the guard, the fold pictures ----

void CMovsizeDlg::OnBnClickedAllowMove()
{
    const bool bTicked = Ticked(m_hWnd, IDC_MOVSIZE_ALLOW_MOVE);
    m_bar.SetMovable(bTicked);
    EnableFreeFields(bTicked);
}

bool CMovsizeDlg::IsAllocateMode() const
{
    HWND h = ::GetDlgItem(m_hWnd, IDC_MOVSIZE_ALLOCATE);
    return h && ::IsWindowVisible(h) && Ticked(m_hWnd, IDC_MOVSIZE_ALLOCATE);
}

void CMovsizeDlg::OnMouseMove(UINT, CPoint point)
{
    if (IsAllocateMode())
        return;
    const RECT rc = m_bFieldsExpanded ? FoldRect() : UnfoldRect();
    const bool bIn = ::PtInRect(&rc, point) != FALSE;
    bool& bHot = m_bFieldsExpanded ? m_bCollapseHot : m_bExpandHot;
    if (bIn != bHot) {
        bHot = bIn;
        InvalidateRect(&rc, FALSE);
    }
}

void CMovsizeDlg::OnLButtonDown(UINT, CPoint point)
{
    if (IsAllocateMode())
        return;
    const RECT rc = m_bFieldsExpanded ? FoldRect() : UnfoldRect();
    if (!::PtInRect(&rc, point))
        return;
    m_bFieldsExpanded = !m_bFieldsExpanded;
    ShowFreeFields(m_bFieldsExpanded);
    m_bExpandHot = m_bCollapseHot = false;
    const RECT rcBand = {0, OpDlgScaled(100, m_nDpi), OpDlgScaled(800, m_nDpi), OpDlgScaled(140, m_nDpi)};
    InvalidateRect(&rcBand, TRUE);
}

// ---- the fields and the bar ----

LRESULT CMovsizeDlg::OnResizeBarChanging(WPARAM, LPARAM lParam)
{
    const auto* pInfo = reinterpret_cast<const ResizeBarInfo*>(lParam);
    if (!pInfo || !m_pFields || !m_pPart || !m_bReady || m_bInFields)
        return 0;
    uim::SizeExtent ext = PartExtent();
    ext.nStart = pInfo->nStart;
    ext.nFsSectors = pInfo->nFsSectors;
    ext.nEntrySectors = pInfo->nEntrySectors;
    ext.nFileSystem = pInfo->nFsCode;
    m_pFields->SetRange(m_bar.GetMinStart(), m_bar.GetMaxEnd());
    m_pFields->TakeFromBar(ext, pInfo->nFreeBefore, pInfo->nFreeAfter);
    const uim::SizeExtent& e = m_pFields->Extent();
    m_pPart->SetStartSector(e.nStart);
    m_pPart->SetTotalSector(e.nFsSectors);
    m_pPart->SetEntryTotalSector(e.nEntrySectors);
    ShowFieldTexts();
    return 0;
}

LRESULT CMovsizeDlg::OnResizeBarEndDrag(WPARAM, LPARAM lParam)
{
    const auto* pInfo = reinterpret_cast<const ResizeBarInfo*>(lParam);
    if (!m_pPart || !m_bReady)
        return 0;
    if (IPartMgr* pParts = m_pPart->GetPartManager())
        pParts->RefreshUnallocated(0);
    const int64_t F = m_pPart->GetTotalSector(), E = m_pPart->GetEntryTotalSector();
    if (!FsResizes(m_nOrigFs)) {
        // A drag may move such a partition, never resize it.
        if (F != m_llOrigSize) {
            m_pPart->SetTotalSector(m_llOrigSize);
            m_pPart->SetEntryTotalSector(m_llOrigSize + (E - F));
        }
    } else if (pInfo && pInfo->nFreeBefore == 0 && m_bar.GetMinStart() <= m_pDisk->GetSectorsPerTrack()) {
        // Dragged to the front of the disk: the first track, the end kept.
        const int64_t t = m_pDisk->GetSectorsPerTrack();
        const int64_t nGain = m_pPart->GetStartSector() - t;
        m_pPart->SetStartSector(t);
        m_pPart->SetTotalSector(F + nGain);
        m_pPart->SetEntryTotalSector(E + nGain);
    }
    m_bInFields = true;
    m_bar.UpdateFromPart();
    m_bInFields = false;
    // The fields take the partition as it now is, except the free space
    // before the snap left at none.
    const int64_t nFreeBefore = m_pFields ? m_pFields->FreeBefore() : 0;
    ShowPartitionInFields();
    if (m_pFields && nFreeBefore == 0)
        m_pFields->ShowExact(m_pFields->Extent(), 0, m_pFields->FreeAfter());
    ShowFieldTexts();
    return 0;
}

void CMovsizeDlg::OnEnKillfocusFreeBefore()
{
    if (!m_pFields || !m_pPart || !m_bReady || m_bInFields)
        return;
    m_pFields->FreeBeforeTyped(GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_MOVSIZE_BEFORE)),
                               GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_MOVSIZE_SIZE)));
    TakeFields();
}

void CMovsizeDlg::OnEnKillfocusSize()
{
    if (!m_pFields || !m_pPart || !m_bReady || m_bInFields || IsAllocateMode())
        return;
    if (m_pFields->SizeTyped(GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_MOVSIZE_SIZE))))
        TakeFields();
}

void CMovsizeDlg::OnEnKillfocusFreeAfter()
{
    if (!m_pFields || !m_pPart || !m_bReady || m_bInFields)
        return;
    m_pFields->FreeAfterTyped(GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_MOVSIZE_AFTER)),
                              GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_MOVSIZE_SIZE)));
    TakeFields();
}

void CMovsizeDlg::OnDeltaposFreeBefore(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_pFields || !m_pPart || !m_bReady)
        return;
    m_pFields->SpinFreeBefore(reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta);
    TakeFields();
    ApplyMoveGuard();
}

void CMovsizeDlg::OnDeltaposSize(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_pFields || !m_pPart || !m_bReady)
        return;
    if (IsAllocateMode()) {
        if (!m_pSource || !m_pPartCopy)
            return;
        const int64_t t = uim::StepAllocateModeSize(AllocateSize(), reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta,
                                                    m_pPartCopy->GetTotalSector(), m_pSource->GetTotalSector(),
                                                    m_pSource->GetUsedSector(), m_nBytesPerSector);
        m_split.SetPosition(t);
        m_split.Invalidate(FALSE);
        ShowAllocateSize(t);
        return;
    }
    m_pFields->SpinSize(reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta);
    TakeFields();
    ApplyMoveGuard();
}

void CMovsizeDlg::OnDeltaposFreeAfter(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_pFields || !m_pPart || !m_bReady)
        return;
    m_pFields->SpinFreeAfter(reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta);
    TakeFields();
    ApplyMoveGuard();
}

// ---- OK ----

void CMovsizeDlg::OnBnClickedOk()
{
    // A field still being typed in takes its text first.
    ::SetFocus(::GetDlgItem(m_hWnd, IDOK));
    if (!m_pPart || !m_bReady || !m_pFields) {
        CDialog::OnOK();
        return;
    }
    if (IsAllocateMode()) {
        AllocateFromSource();
        CDialog::OnOK();
        return;
    }
    const unsigned nChanges = static_cast<unsigned>(m_bar.GetDragKind()) | m_pFields->Changes();
    const int64_t nStart = m_pPart->GetStartSector(), nSize = m_pPart->GetTotalSector();
    // Nothing changed: the dialog ends with nothing queued.
    if (nChanges == 0 || (nStart == m_llOrigStart && nSize == m_llOrigSize)) {
        CDialog::OnOK();
        return;
    }
    COpDialog::OnBnClickedOk();
}

bool CMovsizeDlg::CheckInput()
{
    m_bBitLockerOff = false;
    m_bRefused = false;
    if (!m_pPart || !m_pPart->IsBitLocker())
        return true;
    // BitLocker is turned off before the resize, when the user agrees.
    const std::wstring strAsk = OpDlgText(L"5502");
    const bool bYes = m_fnAskBitLocker ? m_fnAskBitLocker(strAsk)
                                       : ::MessageBoxW(m_hWnd, strAsk.c_str(), OpDlgText(L"5438").c_str(),
                                                       MB_YESNO | MB_ICONQUESTION) == IDYES;
    if (!bYes)
        return false;
    IOperation* pOperation = Operation();
    if (!pOperation || !pOperation->TurnOffBitlocker(m_pDisk->GetDiskIndex(), m_llOrigStart)) {
        GetObjectLog()->Write("%s: Turning BitLocker off at %lld was refused; the dialog stays open.", ZX_LOC,
                              static_cast<long long>(m_llOrigStart));
        return false;
    }
    m_bBitLockerOff = true;
    return true;
}

int CMovsizeDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    uim::MovsizeOkInput in;
    in.nOrigStart = m_llOrigStart;
    in.nOrigSize = m_llOrigSize;
    in.nStart = m_pPart->GetStartSector();
    in.nSize = m_pPart->GetTotalSector();
    in.nFreeBefore = m_pFields->FreeBefore();
    in.nBarMinStart = m_bar.GetMinStart();
    in.nTrackSectors = m_nTrackSectors;
    in.nCylinderSectors = m_llCylinderSectors;
    in.nBarChanges = static_cast<unsigned>(m_bar.GetDragKind());
    in.nFieldChanges = m_pFields->Changes();
    in.bAlign = AlignTicked();
    in.bLogical = m_pPart->IsPrimary() == 0;
    in.nFsCode = m_pPart->GetFileSystem();
    in.fs.bResizes = FsResizes(m_nOrigFs);
    if (m_bSmallFat)
        if (const FsRow* pRow = FindFs(m_nOrigFs); pRow && pRow->pfnKindForSize)
            in.fs.nSmallFatCode = pRow->pfnKindForSize(uim::kSmallFatSectors);
    // Where the fields and the bar leave the start: an entry before it?
    uim::MovsizeOkResult r = uim::MovsizeOkRoad(in);
    if (in.bLogical && r.bQueue) {
        in.bPartitionBefore = PartitionBefore(r.nStart);
        r = uim::MovsizeOkRoad(in);
    }
    if (!r.bQueue) {
        // The turn-off queued for this resize goes with it.
        if (m_bBitLockerOff)
            pOperation->Undo();
        m_bBitLockerOff = false;
        return 0;
    }
    if (r.nFsCode != m_pPart->GetFileSystem())
        m_pPart->SetFileSystem(r.nFsCode);
    const int32_t nSubKind = m_bFromMoveCommand ? 1 : 0;
    IPart* pResult = nullptr;
    const int nResult = pOperation->MoveResize(nDisk, m_llOrigStart, r.nStart, r.nSize, &pResult, 1, r.nAlign, 0,
                                               nSubKind, 1);
    if (!nResult) {
        GetObjectLog()->Write("%s: The move of the partition at %lld to %lld (%lld sectors) was refused.", ZX_LOC,
                              static_cast<long long>(m_llOrigStart), static_cast<long long>(r.nStart),
                              static_cast<long long>(r.nSize));
        m_bRefused = true;
        // Decrypting was asked for this resize only.
        if (m_bBitLockerOff)
            pOperation->Undo();
        m_bBitLockerOff = false;
        return 0;
    }
    if (m_bBitLockerOff && m_pPendingList)
        m_pPendingList->Push(uim::MakePendingRecord(Opt_TurnOffBitlocker, nDisk, m_llOrigStart));
    rec = uim::MakePendingRecord(Opt_Movsize, nDisk, m_llOrigStart);
    uim::PutI64(rec, uim::pendoff::kMoveNewStart, pResult ? pResult->GetStartSector() : r.nStart);
    uim::PutI64(rec, uim::pendoff::kMoveNewSize, pResult ? pResult->GetTotalSector() : r.nSize);
    uim::PutI32(rec, uim::pendoff::kMoveIndex, m_pPart->GetTableIndex() & 0xFF);
    uim::PutI32(rec, uim::pendoff::kMoveExtra, r.nAlign);
    uim::PutI32(rec, uim::pendoff::kMoveSubKind, nSubKind);
    return nResult;
}

void CMovsizeDlg::OnOK()
{
    // A refused change on a table with overlapping entries: the repair is offered.
    if (m_bRefused && Manager() && m_pDisk) {
        IDiskMgr* pFirst = Manager()->GetFirst();
        if (IDisk* d = pFirst ? pFirst->GetDisk(m_pDisk->GetDiskIndex()) : nullptr)
            CorrectOverlap(d);
    }
    CDialog::OnOK();
}

// ---- the note's link ----

void CMovsizeDlg::OnAppMoverLink(const wchar_t*, void* pContext)
{
    auto* pDlg = static_cast<CMovsizeDlg*>(pContext);
    if (!pDlg || !pDlg->m_nPostMessage)
        return;
    const bool bMove = Ticked(pDlg->m_hWnd, IDC_MOVSIZE_ALLOW_MOVE);
    const UINT nPost = pDlg->m_nPostMessage;
    CWnd* pParent = pDlg->GetParent();
    pDlg->SendMessage(WM_CLOSE);
    if (pParent && pParent->m_hWnd)
        pParent->PostMessage(nPost, 0, 0);
    CGATrackingData* pGa = GetGAData();
    pGa->SetFamily(GA_EXCUTE);
    pGa->SetField(GA_EXCUTE, 3, "part");
    pGa->SetField(GA_EXCUTE, 7, bMove ? "move-part" : "resize-part");
    pGa->SetField(GA_EXCUTE, 8, "app-mover");
    pGa->SetValue("1");
    StartGASendThread();
}

// ---- painting ----

void CMovsizeDlg::PaintBody(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    EUI::CUIPaint paint;
    const int y = rc.Height() - OpDlgScaled(55, m_nDpi);
    const RECT rcLine = {0, y, rc.Width(), y + 1};
    paint.DrawRect(pDC->m_hDC, &rcLine, kMovsizeLineColor, 1);
    // The size edits' frames take in their spins.
    const bool bAllocate = IsAllocateMode();
    for (int nId : {IDC_MOVSIZE_SIZE, IDC_MOVSIZE_BEFORE, IDC_MOVSIZE_AFTER}) {
        HWND h = ::GetDlgItem(m_hWnd, nId);
        if (!h || !::IsWindowVisible(h) || (bAllocate && nId != IDC_MOVSIZE_SIZE))
            continue;
        RECT r;
        ::GetWindowRect(h, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        const RECT rcFrame = {r.left - 5, r.top - 3, r.right + OpDlgScaled(19, m_nDpi), r.bottom + 2};
        paint.DrawRect(pDC->m_hDC, &rcFrame, kMovsizeFrameColor, 1);
    }
    if (bAllocate)
        return;
    const UINT nPicture = m_bFieldsExpanded ? (m_bCollapseHot ? kFoldHotPicture : kFoldPicture)
                                            : (m_bExpandHot ? kUnfoldHotPicture : kUnfoldPicture);
    const RECT rcPicture = m_bFieldsExpanded ? FoldRect() : UnfoldRect();
    CBitmap bm;
    if (bm.LoadBitmap(nPicture))
        DrawBitmapAt(&bm, pDC, rcPicture.left, rcPicture.top);
}

// ---- the allocate mode ----

namespace {

wchar_t SourceLetter(IPart* p)
{
    const wchar_t ch = p ? p->GetDirveLetter() : 0;
    return ch ? ch : L'*';
}

uim::SplitSideInfo SplitSideOf(IPart* p, uint32_t nBytes)
{
    uim::SplitSideInfo side;
    side.chLetter = SourceLetter(p);
    side.nSize = p->GetTotalSector();
    side.nUsed = p->GetUsedSector();
    wchar_t szName[64] = {};
    GetFileSystemName(p->GetFileSystem(), szName);
    side.strName = szName;
    if (const wchar_t* psz = p->GetLabel())
        side.strLabel = psz;
    side.bPrimary = p->IsPrimary() != 0;
    side.nBytesPerSector = static_cast<int>(nBytes);
    return side;
}

} // namespace

void CMovsizeDlg::FillSourceCombo()
{
    HWND hCombo = ::GetDlgItem(m_hWnd, IDC_MOVSIZE_SOURCE);
    IPartMgr* pParts = m_pPart->GetPartManager();
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
        if (p->GetStartSector() == m_pPart->GetStartSector() || p->GetSystemId() == 0 ||
            !FsResizes(p->GetFileSystem()) || p->IsBitLocker())
            continue;
        const wchar_t* pszLabel = p->GetLabel();
        const std::wstring strItem = FormatLangText(L"%c: %s", SourceLetter(p), std::wstring(pszLabel ? pszLabel : L""));
        const LRESULT n = ::SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strItem.c_str()));
        ::SendMessageW(hCombo, CB_SETITEMDATA, n, reinterpret_cast<LPARAM>(p));
    }
    if (::SendMessageW(hCombo, CB_GETCOUNT, 0, 0) > 0)
        ::SendMessageW(hCombo, CB_SETCURSEL, 0, 0);
}

void CMovsizeDlg::SetUpSplit()
{
    const int nSel = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_MOVSIZE_SOURCE, CB_GETCURSEL, 0, 0));
    if (nSel < 0 || !m_pPartCopy)
        return;
    m_pSource = reinterpret_cast<IPart*>(::SendDlgItemMessageW(m_hWnd, IDC_MOVSIZE_SOURCE, CB_GETITEMDATA, nSel, 0));
    if (!m_pSource)
        return;
    m_split.SetParts(SplitSideOf(m_pPartCopy, m_nBytesPerSector), SplitSideOf(m_pSource, m_nBytesPerSector));
    CRect rc;
    m_split.GetClientRect(&rc);
    m_split.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.Width(), rc.Height()));
    // The boundary where it is: this partition keeps its size.
    m_split.SetPosition(m_pPartCopy->GetTotalSector());
    const std::wstring strBox = FormatCheckedKey(L"1671", "cc", L"Take free space from %c: for %c:",
                                                 SourceLetter(m_pSource), SourceLetter(m_pPartCopy));
    SetDlgItemText(IDC_MOVSIZE_ALLOCATE, strBox.c_str());
}

int64_t CMovsizeDlg::AllocateSize() const
{
    return m_split.GetPosition();
}

void CMovsizeDlg::ShowAllocateSize(int64_t nSectors)
{
    m_bInFields = true;
    SetDlgItemText(IDC_MOVSIZE_SIZE, FormatSize(nSectors * static_cast<int64_t>(m_nBytesPerSector)));
    m_bInFields = false;
}

LRESULT CMovsizeDlg::OnSplitPosChanged(WPARAM wParam, LPARAM)
{
    if (const auto* pValue = reinterpret_cast<const int64_t*>(wParam))
        ShowAllocateSize(*pValue);
    return 0;
}

void CMovsizeDlg::OnCbnSelchangeSource()
{
    SetUpSplit();
    if (IsAllocateMode()) {
        m_split.ShowWindow(SW_HIDE);
        m_split.ShowWindow(SW_SHOW);
        ShowAllocateSize(AllocateSize());
    }
}

void CMovsizeDlg::OnBnClickedAllocate()
{
    const bool bOn = Ticked(m_hWnd, IDC_MOVSIZE_ALLOCATE);
    if (bOn) {
        m_split.ShowWindow(SW_SHOW);
        m_bar.ShowWindow(SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MOVSIZE_SOURCE), SW_SHOW);
        ShowFreeFields(false);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MOVSIZE_ALLOW_MOVE), SW_HIDE);
        ShowAllocateSize(AllocateSize());
    } else {
        m_split.ShowWindow(SW_HIDE);
        m_bar.ShowWindow(SW_SHOW);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MOVSIZE_SOURCE), SW_HIDE);
        if (m_pPart->IsBoot() && !m_bMoveOnly)
            ::ShowWindow(::GetDlgItem(m_hWnd, IDC_MOVSIZE_ALLOW_MOVE), SW_SHOW);
        m_bFieldsExpanded = false;
        ShowPartitionInFields();
    }
    const RECT rcBand = {0, OpDlgScaled(100, m_nDpi), OpDlgScaled(800, m_nDpi), OpDlgScaled(160, m_nDpi)};
    InvalidateRect(&rcBand, TRUE);
}

void CMovsizeDlg::AllocateFromSource()
{
    IOperation* pOperation = Operation();
    IDiskMgr* pLast = Manager() ? Manager()->GetLast() : nullptr;
    IDisk* pDisk = pLast && m_pDisk ? pLast->GetDisk(m_pDisk->GetDiskIndex()) : nullptr;
    IPartMgr* pParts = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!m_pSource || !m_pPartCopy || !pOperation || !pParts || !m_pPendingList)
        return;
    // The growth the size text asks for, held to what the source can give:
    // it keeps its data and 256 MiB.
    const std::wstring strText = GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_MOVSIZE_SIZE));
    const int64_t nKeep = m_pSource->GetUsedSector() + (256LL << 20) / m_nBytesPerSector;
    int64_t a = uim::SizeStringToSectors(strText, strText, m_nBytesPerSector) - m_pPartCopy->GetTotalSector();
    a = std::min(a, m_pSource->GetTotalSector() - nKeep);
    if (a < uim::AllocateSmallest(m_nBytesPerSector)) {
        GetObjectLog()->Write("%s: A growth of %lld sectors is too small to allocate; nothing is queued.", ZX_LOC,
                              static_cast<long long>(a));
        return;
    }
    std::vector<uim::ChainRegion> regions;
    size_t nGiver = SIZE_MAX, nTaker = SIZE_MAX;
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart()) {
        if (p->GetStartSector() == m_pSource->GetStartSector() && p->GetSystemId() != 0)
            nGiver = regions.size();
        if (p->GetStartSector() == m_llOrigStart && p->GetSystemId() != 0)
            nTaker = regions.size();
        regions.push_back({p->GetStartSector(), p->GetTotalSector(), p->GetSystemId() != 0});
    }
    uim::ChainHooks hooks;
    hooks.onQueued = [this](const wchar_t* pszText) {
        if (m_pSidePanel)
            m_pSidePanel->AddItem(pszText ? pszText : L"", 0, 0, 0, 0);
    };
    hooks.onTakenBack = [this] {
        if (m_pSidePanel)
            m_pSidePanel->RemoveLastItem();
    };
    const uim::ChainResult r = uim::QueueMoveChain(*pOperation, *m_pPendingList, m_pDisk->GetDiskIndex(),
                                                   uim::PlanSpaceChain(regions, nGiver, nTaker, a), 5, hooks);
    m_bQueued = r.bQueued ? 1 : 0;
    if (!r.bQueued) {
        GetObjectLog()->Write("%s: Taking %lld sectors from the partition at %lld was refused at step %d.", ZX_LOC,
                              static_cast<long long>(a), static_cast<long long>(m_pSource->GetStartSector()),
                              r.nRefusedStep);
        Message(!r.strRefusal.empty() ? r.strRefusal : OpDlgText(L"1180"), MB_OK | MB_ICONERROR);
        return;
    }
    // The runner shows the last step's line itself (and takes one away
    // itself when the last step folded into the one before).
    if (m_pSidePanel && !pOperation->GetStatus())
        m_pSidePanel->RemoveLastItem();
}
