/*
 * Adds a new partition to the dialog's own disk layout and lets the user adjust it until OK turns
 * it into a create request. InitControls checks the region, fills the combos, adds the partition
 * and then starts the bar and the size fields. Changes of size, kind, file system and alignment
 * end in ApplyCandidate, which previews the wanted extent against the last layout and shows the
 * fitted result in the partition, bar and fields. SendRequest previews the same candidate again,
 * frees a primary slot where needed and queues the request. The handlers do their work only while
 * m_bReady is set, which InitControls does once the partition has been added.
 */
#include "ui/opdlg/createdlg.h"

#include <commctrl.h>

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "exfat/exfat.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"

IMPLEMENT_DYNAMIC(CCreatePartitionDlg, COpDialog)

BEGIN_MESSAGE_MAP(CCreatePartitionDlg, COpDialog)
    ON_CBN_SELCHANGE(IDC_CREATE_LETTER, OnCbnSelchangeLetter)
    ON_CBN_SELCHANGE(IDC_CREATE_KIND, OnCbnSelchangePartType)
    ON_CBN_SELCHANGE(IDC_CREATE_FS, OnCbnSelchangeFileSystem)
    ON_EN_CHANGE(IDC_CREATE_LABEL, OnEnChangeLabel)
    ON_BN_CLICKED(IDC_CREATE_ADVANCED, OnBnClickedAdvanced)
    ON_BN_CLICKED(IDC_CREATE_ALIGN, OnBnClickedAlign)
    ON_CBN_SELCHANGE(IDC_CREATE_ALIGN_UNIT, OnCbnSelchangeAlignUnit)
    ON_CONTROL(EN_KILLFOCUS, IDC_CREATE_BEFORE, OnEnKillfocusFreeBefore)
    ON_CONTROL(EN_KILLFOCUS, IDC_CREATE_SIZE, OnEnKillfocusSize)
    ON_CONTROL(EN_KILLFOCUS, IDC_CREATE_AFTER, OnEnKillfocusFreeAfter)
    ON_NOTIFY(UDN_DELTAPOS, IDC_CREATE_BEFORE_SPIN, OnDeltaposFreeBefore)
    ON_NOTIFY(UDN_DELTAPOS, IDC_CREATE_SIZE_SPIN, OnDeltaposSize)
    ON_NOTIFY(UDN_DELTAPOS, IDC_CREATE_AFTER_SPIN, OnDeltaposFreeAfter)
    ON_MESSAGE(uim::kMsgResizeBarChanging, OnResizeBarChanging)
    ON_MESSAGE(uim::kMsgResizeBarEndDrag, OnResizeBarEndDrag)
END_MESSAGE_MAP()

namespace {

// How much the window, the group box and the buttons move between the two forms.
constexpr int kExpandHeight = 160;
// Part of the group's height in the spot table: 162 + 158 = 320 units expanded, and 162 again once
// the form is folded.
constexpr int kExpandGroup = 158;
constexpr COLORREF kCreateFrameColor = RGB(0x6A, 0x94, 0xD4);
constexpr COLORREF kCreateLineColor = RGB(0xE6, 0xEB, 0xF2);
constexpr COLORREF kCreateGroupColor = RGB(0xF1, 0xF4, 0xF8);

// The handlers write straight into m_pPart, and InitControls adds a partition to its table, so
// m_pDisk has to be a copy and not the layout that LastParts reads.
constexpr OpDialogLook kCreateLook{.nTemplate = IDD_CREATE_DLG, .cx = 700, .cy = 500, .pszCaptionKey = L"0042",
                                   .pszHeaderKey = L"0184", .nHeaderIcon = 184, .pszHelpPage = "create.html",
                                   .pszWebKey = L"1733", .bCloneTarget = true};

// Where each control sits in the expanded form.
struct CreateSpot : OpDlgSpot {
    // ShowExpanded touches only the rows with this flag; the others stay visible in both forms.
    bool bExpandedOnly;
};
// Coordinates are unscaled. A spin starts two units right of its edit: the size edit ends at 466 +
// 110 = 576 and its spin begins at 578. The 200 given as height to the combo boxes takes in their
// drop-down lists.
constexpr CreateSpot kCreateSpots[] = {
    {IDC_CREATE_GROUP, 14, 66, 670, 162 + kExpandGroup, false},
    {1120, 26, 88, 82, 16, false},
    {IDC_CREATE_LETTER, 110, 84, 84, 200, false},
    {1156, 210, 88, 78, 16, false},
    {IDC_CREATE_FS, 290, 84, 100, 200, false},
    {1158, 410, 88, 50, 16, false},
    {IDC_CREATE_SIZE, 466, 87, 110, 16, false},
    {IDC_CREATE_SIZE_SPIN, 578, 85, 14, 20, false},
    {1155, 26, 248, 100, 16, true},
    {IDC_CREATE_KIND, 130, 244, 120, 200, true},
    {1119, 290, 248, 100, 16, true},
    {IDC_CREATE_LABEL, 396, 247, 170, 16, true},
    {1157, 26, 288, 100, 16, true},
    {IDC_CREATE_BEFORE, 135, 287, 110, 16, true},
    {IDC_CREATE_BEFORE_SPIN, 247, 285, 14, 20, true},
    {1159, 290, 288, 100, 16, true},
    {IDC_CREATE_AFTER, 401, 287, 110, 16, true},
    {IDC_CREATE_AFTER_SPIN, 513, 285, 14, 20, true},
    {IDC_CREATE_ALIGN, 26, 326, 170, 18, true},
    {IDC_CREATE_ALIGN_UNIT, 200, 324, 120, 200, true},
};

bool IsAlignSpot(int nId) { return nId == IDC_CREATE_ALIGN || nId == IDC_CREATE_ALIGN_UNIT; }

} // namespace

CCreatePartitionDlg::CCreatePartitionDlg(CWnd* pParent) : COpDialog(kCreateLook, pParent) {}

void CCreatePartitionDlg::DoDataExchange(CDataExchange* pDX)
{
    COpDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CREATE_LABEL, m_editLabel);
    DDX_Control(pDX, IDC_CREATE_ADVANCED, m_btnAdvanced);
}

// Has to run while the window still has its full expanded height, because the button row is
// measured from the bottom of the client area. The first fold in InitControls then moves the
// buttons up together with the bottom edge.
void CCreatePartitionDlg::PlaceControls()
{
    for (const CreateSpot& s : kCreateSpots)
        PlaceSpot(s);
    CRect rc;
    GetClientRect(&rc);
    // The size bar lies across the dialog below the first row of fields; on
    // a 120-DPI screen it sits lower.
    const int yTop = m_nDpi == 120 ? 165 : OpDlgScaled(135, m_nDpi);
    const int yBottom = m_nDpi == 120 ? 245 : OpDlgScaled(215, m_nDpi);
    const int cxMargin = OpDlgScaled(25, m_nDpi);
    // The bar is created once; a second call would leave it where it is. The dialog is its owner
    // because the bar's change and end-of-drag messages are handled here.
    if (!m_bar.m_hWnd) {
        m_bar.SetOwner(this);
        m_bar.SetFat16Limit(true);
        m_bar.Create(L"", WS_CHILD | WS_VISIBLE, CRect(cxMargin, yTop, rc.Width() - cxMargin, yBottom), this,
                     IDC_CREATE_BAR);
    }
    // Advanced at the left of the button row, Help next to Cancel; all of
    // them as large as the DPI makes the other buttons.
    const int yButton = rc.Height() - OpDlgScaled(40, m_nDpi);
    const int cxButton = OpDlgScaled(76, m_nDpi), cyButton = OpDlgScaled(24, m_nDpi);
    ::SetWindowPos(m_btnAdvanced.m_hWnd, nullptr, OpDlgScaled(21, m_nDpi), yButton, cxButton, cyButton, SWP_NOZORDER);
    // Help is placed from the real position of Cancel, which the base dialog laid out, so the
    // screen rectangle is first turned into client coordinates. Its right edge ends 10 scaled
    // units left of Cancel.
    RECT rcCancel;
    ::GetWindowRect(m_btnCancel.m_hWnd, &rcCancel);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rcCancel), 2);
    if (m_btnHelp.m_hWnd)
        ::SetWindowPos(m_btnHelp.m_hWnd, nullptr, rcCancel.left - cxButton - OpDlgScaled(10, m_nDpi), yButton,
                       cxButton, cyButton, SWP_NOZORDER);
}

// The spins are drawn by overlays that report their steps as the spins
// would; the check box is drawn from its strip, the group box as a thin frame.
void CCreatePartitionDlg::SkinSmallControls()
{
    const std::pair<int, int> spins[] = {
        {IDC_CREATE_SIZE_SPIN, IDC_CREATE_SIZE_SPIN},
        {IDC_CREATE_BEFORE_SPIN, IDC_CREATE_BEFORE},
        {IDC_CREATE_AFTER_SPIN, IDC_CREATE_AFTER},
    };
    for (const auto& [nSpin, nPartner] : spins) {
        EUI::CUISpin* pSkin = SpinSkin(nSpin);
        pSkin->SetDialogLook();
        pSkin->AttachOverlay(::GetDlgItem(m_hWnd, nSpin), ::GetDlgItem(m_hWnd, nPartner));
    }
    UIImageInfo box;
    box.nResourceId = EUI::IDB_CHECK_BOX;
    m_skinAlign.SetImage(box);
    m_skinAlign.SetFontDpi(m_nDpi);
    m_skinAlign.Attach(::GetDlgItem(m_hWnd, IDC_CREATE_ALIGN), m_hWnd);
    m_skinGroup.SetLineColor(kCreateGroupColor);
    m_skinGroup.SetFontDpi(m_nDpi);
    m_skinGroup.Attach(::GetDlgItem(m_hWnd, IDC_CREATE_GROUP), m_hWnd);
}

// Gives null for an id that is not one of the three spins, which lets ShowExpanded pass the ids of
// other controls through SpinOverlay.
EUI::CUISpin* CCreatePartitionDlg::SpinSkin(int nSpinId)
{
    switch (nSpinId) {
    case IDC_CREATE_SIZE_SPIN:
        return &m_spinSize;
    case IDC_CREATE_BEFORE_SPIN:
        return &m_spinBefore;
    case IDC_CREATE_AFTER_SPIN:
        return &m_spinAfter;
    default:
        return nullptr;
    }
}

// Null for other controls and for a spin whose overlay is not attached; ShowExpanded then falls
// back to the dialog item itself.
HWND CCreatePartitionDlg::SpinOverlay(int nSpinId)
{
    EUI::CUISpin* pSkin = SpinSkin(nSpinId);
    return pSkin && pSkin->GetControlHwnd() ? pSkin->GetHwnd() : nullptr;
}

// The range comes from the bar, so the result is meaningful only after the bar has been given the
// partition. InitControls needs a frame earlier than that and builds its own.
uim::CreateFrame CCreatePartitionDlg::Frame() const
{
    uim::CreateFrame f;
    f.nTrack = m_nTrackSectors;
    f.nCyl = m_llCylinderSectors;
    f.nMinStart = m_bar.GetMinStart();
    f.nMaxEnd = m_bar.GetMaxEnd();
    return f;
}

// Reads the partition as it stands, which is the fitted extent after a preview that fits and the
// dragged one during a drag. The caller must have checked m_pPart.
uim::SizeExtent CCreatePartitionDlg::PartExtent() const
{
    uim::SizeExtent e;
    e.nStart = m_pPart->GetStartSector();
    e.nFsSectors = m_pPart->GetTotalSector();
    e.nEntrySectors = m_pPart->GetEntryTotalSector();
    e.nFileSystem = m_pPart->GetFileSystem();
    e.bPrimary = m_pPart->IsPrimary() != 0;
    return e;
}

// The order matters with bRebind: the new numbers must be in the partition before the free regions
// around it are worked out again, and the bar is bound after that. ApplyCandidate reads the bar's
// range right after this call.
void CCreatePartitionDlg::ApplyExtent(const uim::SizeExtent& ext, bool bRebind)
{
    m_pPart->SetStartSector(ext.nStart);
    m_pPart->SetTotalSector(ext.nFsSectors);
    m_pPart->SetEntryTotalSector(ext.nEntrySectors);
    if (bRebind) {
        if (IPartMgr* pParts = m_pPart->GetPartManager())
            pParts->RefreshUnallocated(0);
        m_bar.SetPart(m_pPart);
    }
    m_bar.UpdateFromPart();
}

// Zero means no alignment: the box is not checked or the chosen entry carries no positive unit.
// Otherwise it is the item data that InitControls stored, such as 2048 for the default entry.
int32_t CCreatePartitionDlg::AlignUnit() const
{
    if (::SendDlgItemMessageW(m_hWnd, IDC_CREATE_ALIGN, BM_GETCHECK, 0, 0) != BST_CHECKED)
        return 0;
    const int nUnit = SelectedData(IDC_CREATE_ALIGN_UNIT);
    return nUnit > 0 ? nUnit : 0;
}

// The partitions of the same disk in the manager's last layout, found by disk index. Previews are
// made against it and not against m_pDisk, where the dialog has already added the new partition.
// Null if any link of the chain is missing.
IPartMgr* CCreatePartitionDlg::LastParts() const
{
    IDiskMgr* pLast = Manager() ? Manager()->GetLast() : nullptr;
    IDisk* pDisk = pLast && m_pDisk ? pLast->GetDisk(m_pDisk->GetDiskIndex()) : nullptr;
    return pDisk ? pDisk->GetPartMgr() : nullptr;
}

// Two extents are kept apart: m_candidate is what the user asked for, m_preview what would be
// queued for it. A new alignment unit is therefore applied to the candidate and roundings do not
// add up. A candidate that does not fit is still shown, but as it is, and the reason goes to the
// log.
void CCreatePartitionDlg::ApplyCandidate(const uim::SizeExtent& candidate)
{
    m_candidate = candidate;
    m_preview = uim::PreviewCreate(LastParts(), candidate, AlignUnit());
    if (!m_preview.bFits)
        GetObjectLog()->Write("%s: the new partition at %lld (%lld sectors) would be refused: %ls", ZX_LOC,
                              static_cast<long long>(candidate.nStart), static_cast<long long>(candidate.nFsSectors),
                              m_preview.strRefusal.c_str());
    // m_preview has to be set before this call: if the bar reports a change while it is updated,
    // OnResizeBarChanging compares the report with m_preview to decide which numbers the fields
    // show.
    ApplyExtent(m_preview.bFits ? m_preview.ext : candidate, true);
    // The fields give the fitted numbers, also when the bar, drawn in whole
    // pixels, reports nothing or a rounded extent.
    if (m_pFields && m_preview.bFits) {
        // The range is set before the numbers, the same order as in OnResizeBarChanging.
        m_pFields->SetRange(m_bar.GetMinStart(), m_bar.GetMaxEnd());
        m_pFields->ShowExact(m_preview.ext, m_preview.nFreeBefore, m_preview.nFreeAfter);
        ShowFieldTexts();
    }
}

// The flag covers the writing of all three texts, and the kill-focus handlers return while it is
// set. Without it a text written here could be taken for one the user typed.
void CCreatePartitionDlg::ShowFieldTexts()
{
    if (!m_pFields)
        return;
    m_bInFields = true;
    SetDlgItemText(IDC_CREATE_BEFORE, m_pFields->FreeBeforeText().c_str());
    SetDlgItemText(IDC_CREATE_SIZE, m_pFields->SizeText().c_str());
    SetDlgItemText(IDC_CREATE_AFTER, m_pFields->FreeAfterText().c_str());
    m_bInFields = false;
}

// Returns FALSE only at its very end, after setting the focus itself. A refusal found on the way
// is kept in m_strRefusal while the remaining controls are filled, and is shown once at the end,
// where the dialog closes with -1.
BOOL CCreatePartitionDlg::InitControls()
{
    // The texts of every form.
    const std::pair<int, const wchar_t*> texts[] = {
        {IDC_CREATE_GROUP, L"0178"}, {1120, L"0175"}, {1156, L"0174"}, {1158, L"0180"}, {1155, L"0176"},
        {1119, L"0214"},             {1157, L"0179"}, {1159, L"0181"}, {IDC_CREATE_ALIGN, L"0182"},
    };
    for (const auto& [nId, pszKey] : texts)
        SetDlgItemText(nId, OpDlgText(pszKey).c_str());
    PlaceControls();
    for (int nId : {IDC_CREATE_SIZE, IDC_CREATE_BEFORE, IDC_CREATE_AFTER, IDC_CREATE_LABEL})
        FitEdit(nId);
    SkinSmallControls();
    if (!m_pPart || !m_pDisk)
        return TRUE;
    IPartMgr* pParts = m_pDisk->GetPartMgr();
    const bool bGpt = m_pDisk->IsGpt() != 0;
    const uint32_t B = m_pDisk->GetBytesPerSector();

    // A removable disk takes one partition that Windows shows; asked first.
    if (m_pDisk->IsRemovable() && pParts && pParts->GetPartCount() > 1) {
        if (Message(OpDlgText(L"0186"), MB_YESNO | MB_ICONQUESTION) != IDYES) {
            EndDialog(-1);
            return TRUE;
        }
        // Saying yes costs the new partition its letter: the entry for none is selected below, the
        // combo is disabled, and OnCbnSelchangeFileSystem keeps it disabled.
        m_bRemovableAnswer = true;
    }

    // Drive letters: every free one, then none.
    HWND hLetter = ::GetDlgItem(m_hWnd, IDC_CREATE_LETTER);
    IDiskMgr* pLast = Manager() ? Manager()->GetLast() : nullptr;
    const uint32_t nUsed = pLast ? pLast->GetUsedLetters() : 0;
    for (wchar_t ch = L'C'; ch <= L'Z'; ++ch) {
        // Bit 0 stands for A, so E is tested with bit 4, or 0x10. The loop starts at C, which
        // means A and B are not offered. With no letter free, the entry for none is the first one
        // and gets selected.
        if (nUsed & (1u << (ch - L'A')))
            continue;
        const wchar_t sz[3] = {ch, L':', 0};
        ::SendMessageW(hLetter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sz));
    }
    const LRESULT nNone = ::SendMessageW(hLetter, CB_ADDSTRING, 0,
                                         reinterpret_cast<LPARAM>(OpDlgText(L"0129").c_str()));
    ::SendMessageW(hLetter, CB_SETCURSEL, m_bRemovableAnswer ? nNone : 0, 0);
    if (m_bRemovableAnswer)
        ::EnableWindow(hLetter, FALSE);

    // The partition kind.
    int nPrimary = 0, nLogical = 0;
    // Counts the partitions already there. At this point m_pPart is still the region the new
    // partition goes into, so it is left out, as are free regions and entries with system id 0.
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
        if (FsIsFree(p->GetFileSystem()) || p->GetSystemId() == 0 || p == m_pPart)
            continue;
        if (p->IsPrimary())
            ++nPrimary;
        else
            ++nLogical;
    }
    HWND hKind = ::GetDlgItem(m_hWnd, IDC_CREATE_KIND);
    const uim::CreateKindOffer kind = uim::OfferCreateKind(bGpt, nPrimary, nLogical, m_pDisk->IsRemovable() != 0);
    // The order of the entries is relied on later: on an MBR disk index 0 is logical and index 1
    // primary, and OnCbnSelchangePartType reads any index other than 0 as primary. A GPT disk gets
    // the single primary entry at index 0, and that handler returns early for it.
    if (!bGpt)
        ::SendMessageW(hKind, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(OpDlgText(L"0187").c_str()));
    ::SendMessageW(hKind, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(OpDlgText(L"0188").c_str()));
    bool bPrimary = kind.bPrimary;
    bool bKindFixed = !kind.bChangeable;

    int64_t nRegionStart = m_pPart->GetStartSector();
    int64_t nRegionSectors = m_pPart->GetTotalSector();
    int64_t nCylinders = 0;
    // These values stand if the disk reports nothing, and a reported zero is replaced by them
    // below. With 255 heads and 63 sectors per track a cylinder has 16065 sectors.
    uint32_t nHeads = 255, nSpt = 63;
    int32_t nNotFixed = 0;
    m_pDisk->GetGeometry(&nCylinders, &nHeads, &nSpt, &nNotFixed);
    m_nTrackSectors = static_cast<int32_t>(nSpt ? nSpt : 63);
    m_llCylinderSectors = static_cast<int64_t>(nHeads ? nHeads : 255) * m_nTrackSectors;

    // Small MBR regions: refused, or only a primary one from the first track.
    if (!bGpt) {
        switch (uim::CheckCreateRegion(nRegionStart, nRegionSectors, m_llCylinderSectors, nPrimary, nLogical)) {
        case uim::CreateRegionFit::TooSmall:
            m_strRefusal = OpDlgText(L"0189");
            break;
        case uim::CreateRegionFit::NoRoom:
            m_strRefusal = OpDlgText(L"0190");
            break;
        case uim::CreateRegionFit::PrimaryOnly:
            bPrimary = true;
            bKindFixed = true;
            // The length is corrected first because it needs the old start; the end of the region
            // stays put. A region of 20000 sectors from sector 1 loses 62, so 19938 sectors from
            // 63 still end at sector 20000.
            nRegionSectors -= m_nTrackSectors - nRegionStart;
            nRegionStart = m_nTrackSectors;
            break;
        case uim::CreateRegionFit::Fits:
            break;
        }
    }
    ::SendMessageW(hKind, CB_SETCURSEL, bGpt ? 0 : (bPrimary ? 1 : 0), 0);
    ::EnableWindow(hKind, !bKindFixed);

    // The file systems.
    IExFat* pExFat = GetExFatObject();
    // Without the exFAT object the minimum becomes a number no region can reach. The offers are
    // made from the region as trimmed above, so the sizes checked are those really available.
    const uint64_t nExFatMin = pExFat ? pExFat->ExFatGetMinVolumeSectors(B) : UINT64_MAX;
    m_offers = uim::OfferCreateFileSystems(nRegionSectors, B, nExFatMin);
    HWND hFs = ::GetDlgItem(m_hWnd, IDC_CREATE_FS);
    for (const uim::FsOffer& o : m_offers) {
        const LRESULT n = ::SendMessageW(hFs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(o.strName.c_str()));
        ::SendMessageW(hFs, CB_SETITEMDATA, n, o.nCode);
    }
    const LRESULT nRaw = ::SendMessageW(hFs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(OpDlgText(L"0191").c_str()));
    ::SendMessageW(hFs, CB_SETITEMDATA, nRaw, 5);
    ::SendMessageW(hFs, CB_SETCURSEL, m_pDisk->IsRemovable() ? 1 : 0, 0);
    const int nFs = SelectedData(IDC_CREATE_FS);
    HWND hLabel = ::GetDlgItem(m_hWnd, IDC_CREATE_LABEL);
    ::SendMessageW(hLabel, EM_SETLIMITTEXT, uim::CreateLabelLimit(nFs), 0);
    if (nFs == 5)
        ::EnableWindow(hLabel, FALSE);

    // The new partition, past the table's tracks.
    const uim::CreateFrame frame{m_nTrackSectors, m_llCylinderSectors, nRegionStart, nRegionStart + nRegionSectors - 1};
    const bool bMbr512 = !bGpt && B == 512;
    // The frame is built by hand from the region, its end being the last sector and not the one
    // after it. Frame() cannot be used yet because the bar has no partition to take a range from.
    const uim::SizeExtent ext = uim::CreateStartExtent(nRegionStart, nRegionSectors, bPrimary, nFs, frame, bMbr512);
    NewPartParam param{};
    param.nStartSector = ext.nStart;
    param.nSectors = ext.nFsSectors;
    // The star means no letter. The letter selected in the combo follows through
    // OnCbnSelchangeLetter further down.
    param.chLetter = L'*';
    param.bPrimary = bPrimary ? 1 : 0;
    param.nFileSystem = nFs;
    IPart* pNew = nullptr;
    // Skipped after a refusal, so the table is not touched then. On success m_pPart changes its
    // meaning, from the free region the dialog was opened on to the new partition that the
    // handlers edit.
    if (m_strRefusal.empty() && ext.nFsSectors > 0 && pParts && pParts->AddPart(&param, &pNew) && pNew) {
        // The entry size is not among the parameters filled above, so it is set here, before the
        // free regions are worked out from the new partition.
        pNew->SetEntryTotalSector(ext.nEntrySectors);
        pNew->SetTotalSector(ext.nFsSectors);
        pNew->SetUsedSector(0);
        pParts->RefreshUnallocated(0);
        m_pPart = pNew;
    } else if (m_strRefusal.empty()) {
        m_strRefusal = OpDlgText(L"0189");
    }
    m_nLastFs = nFs;
    // Must come before the call below: the letter handler returns at once while this is false, and
    // the partition would keep its star in spite of the letter selected in the combo.
    m_bReady = m_strRefusal.empty();
    OnCbnSelchangeLetter();

    // The bar and the size fields follow the new partition.
    uint32_t nBytes = B ? B : 512;
    // Needs the track and cylinder sizes found above. A sector size of zero is counted as 512.
    m_pFields = std::make_unique<uim::CSizeFields>(nBytes, m_llCylinderSectors, m_nTrackSectors);
    m_bar.SetPart(m_pPart);
    m_bar.UpdateFromPart();

    // Alignment: the default unit, then the powers of two.
    HWND hUnit = ::GetDlgItem(m_hWnd, IDC_CREATE_ALIGN_UNIT);
    const LRESULT nDefault = ::SendMessageW(hUnit, CB_ADDSTRING, 0,
                                            reinterpret_cast<LPARAM>(OpDlgText(L"0755").c_str()));
    ::SendMessageW(hUnit, CB_SETITEMDATA, nDefault, 2048);
    // Twelve entries from 2 to 4096, whose item data is the unit AlignUnit returns. 2048 is there
    // twice, once as the default entry and once under its own number.
    for (int n = 2; n <= 4096; n *= 2) {
        const std::wstring s = std::to_wstring(n);
        const LRESULT i = ::SendMessageW(hUnit, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
        ::SendMessageW(hUnit, CB_SETITEMDATA, i, n);
    }
    ::SendMessageW(hUnit, CB_SETCURSEL, 0, 0);
    ::EnableWindow(hUnit, FALSE);

    // The dialog opens collapsed.
    m_bCollapsed = false;
    // The form was laid out expanded and the flag says so, which makes this toggle fold it. The
    // call also ticks the alignment box, and the first preview below depends on that.
    OnBnClickedAdvanced();
    // The first extent as the operation object will place it (the
    // alignment default is set by now).
    if (m_bReady)
        ApplyCandidate(PartExtent());

    if (!m_strRefusal.empty()) {
        ::MessageBoxW(m_hWnd, m_strRefusal.c_str(), OpDlgText(L"1609").c_str(), MB_OK | MB_ICONERROR);
        EndDialog(-1);
        return TRUE;
    }

    // The number part of the size is selected for typing.
    HWND hSize = ::GetDlgItem(m_hWnd, IDC_CREATE_SIZE);
    const std::wstring strSize = GetWindowTextOf(hSize);
    // The unit is looked for by its first letter: in a text such as 20.5GB the G is at index 4, so
    // the first four characters are selected. With neither G nor M in the text, all of it is.
    size_t nEnd = strSize.find(L'G');
    if (nEnd == std::wstring::npos)
        nEnd = strSize.find(L'M');
    if (nEnd == std::wstring::npos)
        nEnd = strSize.size();
    ::SetFocus(hSize);
    ::SendMessageW(hSize, EM_SETSEL, 0, static_cast<LPARAM>(nEnd));
    // FALSE, unlike the returns above, because the focus has just been set here and should stay on
    // the size.
    return FALSE;
}

// Copies the combo's choice into the partition, a star standing for none. InitControls and
// OnCbnSelchangeFileSystem also call it to bring the partition back in line with the combo.
void CCreatePartitionDlg::OnCbnSelchangeLetter()
{
    if (!m_pPart || !m_bReady)
        return;
    HWND hLetter = ::GetDlgItem(m_hWnd, IDC_CREATE_LETTER);
    const std::wstring strText = GetWindowTextOf(hLetter);
    const bool bNone = strText.empty() || strText == OpDlgText(L"0129");
    m_pPart->SetDriveLetter(bNone ? L'*' : strText[0]);
    m_bar.UpdateFromPart();
}

void CCreatePartitionDlg::OnCbnSelchangePartType()
{
    if (!m_bReady || !m_pPart || !m_pDisk || m_pDisk->IsGpt())
        return;
    const bool bPrimary = ::SendDlgItemMessageW(m_hWnd, IDC_CREATE_KIND, CB_GETCURSEL, 0, 0) != 0;
    // Read before SetPrimary, so the extent still carries the old kind. Choosing the kind it
    // already has changes nothing and makes no new preview.
    uim::SizeExtent ext = PartExtent();
    if (ext.bPrimary == bPrimary)
        return;
    uim::CreateKindChanged(ext, bPrimary, Frame());
    m_pPart->SetPrimary(bPrimary ? 1 : 0);
    ApplyCandidate(ext);
}

// Label and letter are enabled first and then restricted again for the file system chosen, so
// limits left by the previous choice do not linger.
void CCreatePartitionDlg::OnCbnSelchangeFileSystem()
{
    if (!m_pPart || !m_bReady)
        return;
    HWND hLabel = ::GetDlgItem(m_hWnd, IDC_CREATE_LABEL);
    HWND hLetter = ::GetDlgItem(m_hWnd, IDC_CREATE_LETTER);
    ::EnableWindow(hLabel, TRUE);
    ::EnableWindow(hLetter, !m_bRemovableAnswer);
    // Gives the partition back the letter shown in the combo, which a letterless file system
    // chosen earlier had replaced with a star.
    OnCbnSelchangeLetter();
    const int nCode = SelectedData(IDC_CREATE_FS);
    uim::SizeExtent ext = PartExtent();
    // Works on a local extent. If it fails, neither the size nor the file system of the partition
    // has been changed, and the combo is put back by searching its item data for m_nLastFs.
    if (!uim::CreateFileSystemChosen(ext, nCode, Frame())) {
        // The file system cannot fit in this free range: the previous choice stays.
        for (int i = 0, n = static_cast<int>(::SendMessageW(::GetDlgItem(m_hWnd, IDC_CREATE_FS), CB_GETCOUNT, 0, 0));
             i < n; ++i)
            if (static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_CREATE_FS, CB_GETITEMDATA, i, 0)) == m_nLastFs)
                ::SendDlgItemMessageW(m_hWnd, IDC_CREATE_FS, CB_SETCURSEL, i, 0);
        return;
    }
    m_nLastFs = nCode;
    m_pPart->SetFileSystem(nCode);
    ::SendMessageW(hLabel, EM_SETLIMITTEXT, uim::CreateLabelLimit(nCode), 0);
    if (FsIsBlank(nCode)) {
        ::SetWindowTextW(hLabel, L"");
        ::EnableWindow(hLabel, FALSE);
        m_pPart->SetLabel(L"");
    } else if (FsIsLetterless(nCode)) {
        ::EnableWindow(hLetter, FALSE);
        m_pPart->SetDriveLetter(L'*');
    }
    if (FsIsFat(nCode) && !uim::FatKeepsLabel(GetWindowTextOf(hLabel)))
        ::SetWindowTextW(hLabel, L"");
    // The extent was read before the partition got its new file system, so the code has to be put
    // in here for the preview to use it.
    ext.nFileSystem = nCode;
    ApplyCandidate(ext);
}

void CCreatePartitionDlg::OnEnChangeLabel()
{
    if (!m_pPart || !m_bReady)
        return;
    HWND hLabel = ::GetDlgItem(m_hWnd, IDC_CREATE_LABEL);
    std::wstring strText = GetWindowTextOf(hLabel);
    // The edit control counts characters, while LabelWidth counts cells. With a limit of 11, six
    // characters of two cells pass the control's own check but make 12 cells, and the last
    // accepted text is put back.
    const auto nLimit = static_cast<unsigned>(::SendMessageW(hLabel, EM_GETLIMITTEXT, 0, 0));
    if (static_cast<unsigned>(uim::LabelWidth(strText)) > nLimit) {
        // Too wide (characters beyond ASCII take two cells): the last text comes back.
        strText = m_strLastLabel;
        ::SetWindowTextW(hLabel, strText.c_str());
        ::SendMessageW(hLabel, EM_SETSEL, strText.size(), strText.size());
        ::SendMessageW(hLabel, EM_SCROLLCARET, 0, 0);
    }
    m_pPart->SetLabel(strText.c_str());
    m_strLastLabel = strText;
    m_bar.UpdateFromPart();
}

void CCreatePartitionDlg::ShowExpanded(bool bShow)
{
    const bool b4k = m_pDisk && m_pDisk->GetBytesPerSector() == 4096;
    for (const CreateSpot& s : kCreateSpots) {
        if (!s.bExpandedOnly)
            continue;
        // A spin stays hidden under its overlay; the overlay shows and hides.
        HWND h = SpinOverlay(s.nId);
        if (!h)
            h = ::GetDlgItem(m_hWnd, s.nId);
        // On a disk with 4096-byte sectors the alignment box and its unit stay hidden in the
        // expanded form too.
        const bool bVisible = bShow && !(b4k && IsAlignSpot(s.nId));
        ::ShowWindow(h, bVisible ? SW_SHOW : SW_HIDE);
    }
}

// Both offsets are taken from the state before the toggle: 160 units are added to a folded window
// and taken off an expanded one. The extra controls are hidden before the window shrinks and shown
// only after it has grown, so they are not left outside it.
void CCreatePartitionDlg::OnBnClickedAdvanced()
{
    const int dy = OpDlgScaled(m_bCollapsed ? kExpandHeight : -kExpandHeight, m_nDpi);
    const int dyGroup = OpDlgScaled(m_bCollapsed ? kExpandGroup : -kExpandGroup, m_nDpi);
    if (!m_bCollapsed)
        ShowExpanded(false);
    CRect rcWnd;
    GetWindowRect(&rcWnd);
    SetWindowPos(nullptr, 0, 0, rcWnd.Width(), rcWnd.Height() + dy, SWP_NOMOVE | SWP_NOZORDER);
    HWND hGroup = ::GetDlgItem(m_hWnd, IDC_CREATE_GROUP);
    RECT rc;
    ::GetWindowRect(hGroup, &rc);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    ::MoveWindow(hGroup, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top + dyGroup, TRUE);
    // The buttons keep their distance from the bottom edge by moving with the window's change of
    // height. Help may not exist and is then skipped.
    for (int nId : {IDC_CREATE_ADVANCED, IDOK, IDCANCEL, IDC_OPDLG_HELP}) {
        HWND h = ::GetDlgItem(m_hWnd, nId);
        if (!h)
            continue;
        ::GetWindowRect(h, &rc);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
        ::MoveWindow(h, rc.left, rc.top + dy, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    }
    if (m_bCollapsed)
        ShowExpanded(true);
    m_bCollapsed = !m_bCollapsed;
    const std::wstring strText = OpDlgText(L"0183") + (m_bCollapsed ? L" >>" : L" <<");
    m_btnAdvanced.SetWindowText(strText.c_str());
    // On Windows Vista and later the partition is aligned unless the user says otherwise.
    if (!m_bAlignDefaultSet) {
        OSVERSIONINFOW vi{};
        vi.dwOSVersionInfoSize = sizeof vi;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // Major version 6 is Windows Vista.
        const bool bVista = ::GetVersionExW(&vi) && vi.dwMajorVersion > 5;
#pragma GCC diagnostic pop
        if (bVista) {
            ::SendDlgItemMessageW(m_hWnd, IDC_CREATE_ALIGN, BM_SETCHECK, BST_CHECKED, 0);
            ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CREATE_ALIGN_UNIT), TRUE);
            // Set once, so later toggles do not tick the box again after the user has cleared it.
            // BM_SETCHECK sends no click notification, which is why the unit combo is enabled by
            // hand above.
            m_bAlignDefaultSet = true;
        }
    }
    // PaintBody draws the separator from the window's height and frames only visible edits, so the
    // whole dialog has to be painted again after a toggle.
    Invalidate(TRUE);
}

void CCreatePartitionDlg::OnBnClickedAlign()
{
    const bool bChecked = ::SendDlgItemMessageW(m_hWnd, IDC_CREATE_ALIGN, BM_GETCHECK, 0, 0) == BST_CHECKED;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CREATE_ALIGN_UNIT), bChecked);
    // Starts from the candidate, so clearing the box goes back to the extent asked for and not to
    // the one already aligned.
    if (m_pPart && m_bReady)
        ApplyCandidate(m_candidate);
}

void CCreatePartitionDlg::OnCbnSelchangeAlignUnit()
{
    if (m_pPart && m_bReady)
        ApplyCandidate(m_candidate);
}

// ---- the size fields and the bar ----

LRESULT CCreatePartitionDlg::OnResizeBarChanging(WPARAM, LPARAM lParam)
{
    const auto* pInfo = reinterpret_cast<const ResizeBarInfo*>(lParam);
    if (!pInfo || !m_pFields || !m_pPart || !m_bReady)
        return 0;
    // Kind and file system come from the partition, the position and sizes from the bar's report.
    // m_candidate is left alone during the drag; the numbers written to the partition here are
    // what OnResizeBarEndDrag picks up.
    uim::SizeExtent ext = PartExtent();
    ext.nStart = pInfo->nStart;
    ext.nFsSectors = pInfo->nFsSectors;
    ext.nEntrySectors = pInfo->nEntrySectors;
    // A drag moves the new partition in the copy; the free regions follow at its end.
    m_pPart->SetStartSector(ext.nStart);
    m_pPart->SetTotalSector(ext.nFsSectors);
    m_pPart->SetEntryTotalSector(ext.nEntrySectors);
    m_pFields->SetRange(m_bar.GetMinStart(), m_bar.GetMaxEnd());
    // The bar shows what will be queued: the fields give its exact numbers.
    if (m_preview.bFits && ext.nStart == m_preview.ext.nStart && ext.nFsSectors == m_preview.ext.nFsSectors)
        m_pFields->ShowExact(m_preview.ext, m_preview.nFreeBefore, m_preview.nFreeAfter);
    else
        m_pFields->TakeFromBar(ext, pInfo->nFreeBefore, pInfo->nFreeAfter);
    ShowFieldTexts();
    return 0;
}

// The place where the drag ended becomes the new candidate. Only now is it previewed, so alignment
// may still shift the partition a little after the mouse is released.
LRESULT CCreatePartitionDlg::OnResizeBarEndDrag(WPARAM, LPARAM)
{
    if (m_pPart && m_bReady)
        ApplyCandidate(PartExtent());
    return 0;
}

// The fields' extent supplies the numbers only; file system and kind are taken from the partition.
// The callers have already checked m_pFields and m_pPart.
void CCreatePartitionDlg::ApplyFields()
{
    uim::SizeExtent ext = m_pFields->Extent();
    ext.nFileSystem = m_pPart->GetFileSystem();
    ext.bPrimary = m_pPart->IsPrimary() != 0;
    ApplyCandidate(ext);
}

// Runs whenever the field loses the focus, also if nothing was typed. The size text goes along
// with the free space, so both are read as they stand in the edits.
void CCreatePartitionDlg::OnEnKillfocusFreeBefore()
{
    if (!m_pFields || !m_pPart || !m_bReady || m_bInFields)
        return;
    m_pFields->FreeBeforeTyped(GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_CREATE_BEFORE)),
                               GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_CREATE_SIZE)));
    ApplyFields();
}

void CCreatePartitionDlg::OnEnKillfocusSize()
{
    if (!m_pFields || !m_pPart || !m_bReady || m_bInFields)
        return;
    m_pFields->SizeTyped(GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_CREATE_SIZE)));
    ApplyFields();
}

void CCreatePartitionDlg::OnEnKillfocusFreeAfter()
{
    if (!m_pFields || !m_pPart || !m_bReady || m_bInFields)
        return;
    m_pFields->FreeAfterTyped(GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_CREATE_AFTER)),
                              GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_CREATE_SIZE)));
    ApplyFields();
}

// The result is cleared before the checks so that an early return also gives a defined answer; in
// this notification a value other than zero would forbid the step.
void CCreatePartitionDlg::OnDeltaposFreeBefore(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_pFields || !m_pPart || !m_bReady)
        return;
    m_pFields->SpinFreeBefore(reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta);
    ApplyFields();
}

void CCreatePartitionDlg::OnDeltaposSize(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_pFields || !m_pPart || !m_bReady)
        return;
    m_pFields->SpinSize(reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta);
    ApplyFields();
}

void CCreatePartitionDlg::OnDeltaposFreeAfter(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_pFields || !m_pPart || !m_bReady)
        return;
    m_pFields->SpinFreeAfter(reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta);
    ApplyFields();
}

// ---- OK ----

bool CCreatePartitionDlg::CheckInput()
{
    // Lets OK go on without a usable partition; SendRequest makes the same check and returns 0, so
    // nothing is queued.
    if (!m_pPart || !m_pDisk || !m_bReady)
        return true;
    // A Linux installation behind the new partition may not start any more.
    IPartMgr* pParts = m_pDisk->GetPartMgr();
    bool bSwap = false;
    IPart* pFirstExt = nullptr;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
        // 0x82 is the MBR type of Linux swap. The question is asked only if there is a swap
        // partition and the first ext partition starts behind the new one: a new start of 2048 and
        // an ext start of 1000000 ask, the reverse does not.
        if (p->GetSystemId() == 0x82)
            bSwap = true;
        const int nFs = p->GetFileSystem();
        // The new partition may be ext itself and must not count as the installation found.
        if (!pFirstExt && FsIsExt(nFs) && p != m_pPart)
            pFirstExt = p;
    }
    if (bSwap && pFirstExt && pFirstExt->GetStartSector() > m_pPart->GetStartSector() &&
        Message(OpDlgText(L"1066"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    const std::wstring strLabel = GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_CREATE_LABEL));
    // Checked again here because lowering an edit's text limit does not shorten text already in
    // it: a label typed under one file system can be too wide for the one chosen afterwards.
    if (uim::LabelWidth(strLabel) > uim::LabelWidthLimit(m_pPart->GetFileSystem())) {
        Message(OpDlgText(L"0185"));
        return false;
    }
    // A field still being typed in takes its text before the request is read.
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_CREATE_LABEL));
    return true;
}

// A function set in m_fnAskConvert answers in place of the message box.
bool CCreatePartitionDlg::AskConvert()
{
    const std::wstring strQuestion = OpDlgText(L"3240");
    if (m_fnAskConvert)
        return m_fnAskConvert(strQuestion);
    return Message(strQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Makes sure the MBR table has a primary entry free before the creation is queued. Nonzero lets
// SendRequest go on, also when there was nothing to do; 0 stops it because no partition can be
// converted, the user said no or the conversion failed.
int CCreatePartitionDlg::FreePrimarySlot(IOperation* pOperation)
{
    if (m_pDisk->IsGpt())
        return 1;
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    IDiskMgr* pLast = Manager() ? Manager()->GetLast() : nullptr;
    IDisk* pShown = pLast ? pLast->GetDisk(nDisk) : nullptr;
    IPartMgr* pShownParts = pShown ? pShown->GetPartMgr() : nullptr;
    if (!pShownParts)
        return 1;
    std::vector<uim::SlotPartition> parts;
    int nPrimary = 0;
    for (IPart* p = pShownParts->GetFirstPart(); p; p = pShownParts->GetNextPart()) {
        if (FsIsFree(p->GetFileSystem()))
            continue;
        if (p->IsPrimary())
            ++nPrimary;
        uim::SlotPartition s;
        s.nStart = p->GetStartSector();
        s.bSystem = p->IsSystem() != 0;
        s.bBoot = p->IsBoot() != 0;
        s.bBitLocker = p->IsBitLocker() != 0;
        s.nSystemId = p->GetSystemId();
        s.nFileSystem = p->GetFileSystem();
        s.chLetter = p->GetDirveLetter();
        parts.push_back(s);
    }
    // An MBR table has four primary entries. The count is taken from the last layout, without the
    // new partition, so three still leave room for it and four do not.
    if (nPrimary < 4)
        return 1;
    // The neighbours of the new partition in the dialog's copy.
    int64_t nBefore = -1, nAfter = -1;
    IPartMgr* pParts = m_pDisk->GetPartMgr();
    IPart* pPrev = nullptr;
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart()) {
        if (p == m_pPart) {
            nBefore = pPrev ? pPrev->GetStartSector() : -1;
            // GetNextPart moves the manager's own position, so the loop must end after this look
            // ahead. Free regions are not skipped here, so a neighbour may be one; -1 means there
            // is none on that side.
            IPart* pNext = pParts->GetNextPart();
            nAfter = pNext ? pNext->GetStartSector() : -1;
            break;
        }
        pPrev = p;
    }
    // The result is an index into parts, which leaves out free regions; a negative one means no
    // partition qualifies.
    const int nChosen = uim::ChooseSlotToFree(parts, nBefore, nAfter);
    if (nChosen < 0)
        return 0;
    // Another partition changes kind: the user is asked first.
    if (!AskConvert())
        return 0;
    int64_t nNewStart = 0;
    const int nResult = pOperation->ConvertPrilog(nDisk, parts[nChosen].nStart, 1, &nNewStart, 1);
    if (!nResult)
        return 0;
    // The conversion gets a record of its own, pushed at once. It therefore stands before the
    // creation's record, which SendRequest fills only after Create has succeeded, and the list
    // keeps the order in which the operations were queued.
    PendingOpRecord rec = uim::MakeValueRecord(Opt_ConvertPrilog, nDisk, parts[nChosen].nStart, 1);
    uim::PutI32(rec, 4, 1);
    uim::PutI64(rec, 8, nNewStart);
    if (m_pPendingList)
        m_pPendingList->Push(rec);
    return nResult;
}

// Returns 0 when nothing was created, and rec is then left untouched: it is filled only after
// Create has succeeded.
int CCreatePartitionDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pPart || !m_pDisk || !m_bReady)
        return 0;
    // A size typed and not yet taken is applied by the focus change of CheckInput.
    const uint32_t B = m_pDisk->GetBytesPerSector();
    // The request of the extent the user set, whose fitting the dialog shows.
    m_preview = uim::PreviewCreate(LastParts(), m_candidate, AlignUnit());
    CreatePartRequest req = m_preview.req;
    const wchar_t ch = m_pPart->GetDirveLetter();
    // Letter and label are added here because the preview is given only an extent and a unit. A
    // partition without a letter value is sent with the star for none.
    req.chLetter = ch ? ch : L'*';
    if (const wchar_t* psz = m_pPart->GetLabel())
        wcsncpy(req.szLabel, psz, 63);
    // The file system's own default cluster of the size the partition will
    // have, in the field its size needs.
    const int64_t nFsSectors = m_preview.bFits ? m_preview.ext.nFsSectors : m_candidate.nFsSectors;
    // The default depends on the fitted size, or on the candidate's if it does not fit. bCluster32
    // picks the wider field, since 16 bits end at 65535 sectors. A file system with no default
    // function keeps what the preview put in the request.
    if (const FsRow* pFs = FindFs(req.nFileSystem); pFs && pFs->pfnDefaultCluster) {
        const uint32_t nCluster = pFs->pfnDefaultCluster(req.nFileSystem, static_cast<uint64_t>(nFsSectors), B);
        if (pFs->bCluster32)
            req.nClusterSectors32 = nCluster;
        else
            req.nClusterSectors = static_cast<uint16_t>(nCluster);
    }
    if (!FreePrimarySlot(pOperation))
        return 0;
    // The record keeps the request exactly as it is sent (the operation
    // object may rewrite fields in place), so a redo sends it again.
    const CreatePartRequest sent = req;
    IPart* pCreated = nullptr;
    const int nResult = pOperation->Create(req, &pCreated);
    if (!nResult)
        return 0;
    rec.nType = Opt_CreatePart;
    rec.nDisk = sent.nDiskIndex;
    // The start the operation object really used, which can differ from the one in the payload;
    // the requested start serves if no partition was handed back.
    rec.nStart = pCreated ? pCreated->GetStartSector() : sent.nStartSector;
    uim::PutPayload(rec, sent);
    return nResult;
}

void CCreatePartitionDlg::PaintBody(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    // Measured from the bottom like the buttons, 14 units above their row, so the line follows
    // when the form is folded or expanded.
    const int y = rc.Height() - OpDlgScaled(54, m_nDpi);
    EUI::CUIPaint paint;
    const RECT rcLine = {0, y, rc.Width(), y + 1};
    paint.DrawRect(pDC->m_hDC, &rcLine, kCreateLineColor, 1);
    // The size edits' frames take in their spins.
    for (int nId : {IDC_CREATE_SIZE, IDC_CREATE_BEFORE, IDC_CREATE_AFTER, IDC_CREATE_LABEL}) {
        HWND h = ::GetDlgItem(m_hWnd, nId);
        // In the folded form only the size edit is visible, so no frames are drawn for the hidden
        // ones.
        if (!h || !::IsWindowVisible(h))
            continue;
        RECT r;
        ::GetWindowRect(h, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        // 16 units reach the spin's right edge: the size edit ends at 576 in the spot table and
        // its spin at 578 + 14 = 592. The label has no spin and gets a single pixel.
        const int nRight = nId == IDC_CREATE_LABEL ? r.right + 1 : r.right + OpDlgScaled(16, m_nDpi);
        const RECT rcFrame = {r.left - 5, r.top - 3, nRight, r.bottom + 2};
        paint.DrawRect(pDC->m_hDC, &rcFrame, kCreateFrameColor, 1);
    }
}
