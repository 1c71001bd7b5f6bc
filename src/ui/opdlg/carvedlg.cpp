#include "ui/opdlg/carvedlg.h"

#include <commctrl.h>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/ops/operation.h"
#include "ui/controls/filteredit.h"
#include "uimodel/createplace.h"
#include "uimodel/fschoice.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/splitfields.h"

IMPLEMENT_DYNAMIC(CCreatePartitionExDlg, COpDialog)

BEGIN_MESSAGE_MAP(CCreatePartitionExDlg, COpDialog)
    ON_BN_CLICKED(IDOK, OnBnClickedOk)
    ON_BN_CLICKED(IDC_CARVE_ADVANCED, OnBnClickedAdvanced)
    ON_MESSAGE(WM_SPLIT_POSCHANGED, OnSplitPosChanged)
    ON_NOTIFY(UDN_DELTAPOS, IDC_CARVE_NEW_SPIN, OnDeltaposNewSize)
    ON_CONTROL(EN_KILLFOCUS, IDC_CARVE_NEW, OnEnKillfocusNewSize)
    ON_EN_CHANGE(IDC_CARVE_LABEL, OnEnChangeLabel)
    ON_CBN_SELCHANGE(IDC_CARVE_KIND, OnCbnSelchangePartType)
    ON_CBN_SELCHANGE(IDC_CARVE_FS, OnCbnSelchangeFileSystem)
    ON_CBN_SELCHANGE(IDC_CARVE_LETTER, OnCbnSelchangeLetter)
END_MESSAGE_MAP()

namespace {

// How much the window and its buttons move between the two forms.
constexpr int kCarveExpandHeight = 160;
constexpr COLORREF kCarveLineColor = RGB(0xE6, 0xEB, 0xF2);
constexpr COLORREF kCarveGroupColor = RGB(0xF1, 0xF4, 0xF8);

constexpr OpDialogLook kCarveLook{.nTemplate = IDD_CARVE_DLG, .cx = 700, .cy = 500, .pszCaptionKey = L"0042",
                                  .pszHeaderKey = L"0195", .nHeaderIcon = 184, .pszHelpPage = "create.html",
                                  .pszWebKey = L"1733", .bColourButtons = true};

// The part every form shows.
constexpr OpDlgSpot kCarveSpots[] = {
    {IDC_CARVE_GROUP, 20, 172, 659, 94},
    {IDC_CARVE_LETTER_TEXT, 40, 194, 96, 16},
    {IDC_CARVE_LETTER, 140, 190, 84, 200},
    {IDC_CARVE_NEW_TEXT, 250, 194, 180, 16},
    {IDC_CARVE_NEW, 436, 193, 110, 16},
    {IDC_CARVE_NEW_SPIN, 550, 191, 14, 20},
    {IDC_CARVE_SUMMARY, 40, 220, 620, 16},
    {IDC_CARVE_ALIGN, 40, 240, 600, 20},
};

// The advanced section, below the toggle; y counts from the expanded client's bottom.
constexpr OpDlgSpot kCarveMoreSpots[] = {
    {IDC_CARVE_MORE_GROUP, 20, 166, 659, 104},
    {IDC_CARVE_KIND_TEXT, 40, 140, 100, 16},
    {IDC_CARVE_KIND, 146, 136, 150, 200},
    {IDC_CARVE_FS_TEXT, 330, 140, 100, 16},
    {IDC_CARVE_FS, 436, 136, 110, 200},
    {IDC_CARVE_LABEL_TEXT, 40, 100, 100, 16},
    {IDC_CARVE_LABEL, 146, 99, 200, 16},
};
constexpr int kCarveMoreIds[] = {IDC_CARVE_KIND_TEXT, IDC_CARVE_FS_TEXT, IDC_CARVE_LABEL_TEXT, IDC_CARVE_MORE_GROUP,
                            IDC_CARVE_LABEL, IDC_CARVE_KIND, IDC_CARVE_FS};

bool CarveEditModified(HWND hDlg, int nId)
{
    return ::SendDlgItemMessageW(hDlg, nId, EM_GETMODIFY, 0, 0) != 0;
}

bool CarveWindowsAfterXp()
{
    OSVERSIONINFOW vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return ::GetVersionExW(&vi) && vi.dwMajorVersion > 5;
#pragma GCC diagnostic pop
}

} // namespace

CCreatePartitionExDlg::CCreatePartitionExDlg(CWnd* pParent) : COpDialog(kCarveLook, pParent) {}

CCreatePartitionExDlg::~CCreatePartitionExDlg() = default;

void CCreatePartitionExDlg::SetTarget(IDisk* pDisk, IPart* pPart, CPendingOpList* pList)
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
    m_src.chLetter = m_info.chLetter;
    m_pFields = std::make_unique<uim::CCarveFields>(m_src);
}

void CCreatePartitionExDlg::DoDataExchange(CDataExchange* pDX)
{
    COpDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CARVE_ADVANCED, m_btnAdvanced);
}

BOOL CCreatePartitionExDlg::InitControls()
{
    // Only a file system that an engine shrinks in place gives up its free space.
    if (!m_pFields || !FsResizes(m_info.nFileSystem)) {
        EndDialog(-1);
        return TRUE;
    }
    CRect rc;
    GetClientRect(&rc);
    for (const OpDlgSpot& s : kCarveSpots)
        PlaceSpot(s);
    const int cyClient = ::MulDiv(rc.Height(), 96, m_nDpi);
    for (OpDlgSpot s : kCarveMoreSpots) {
        s.y = cyClient - s.y;
        PlaceSpot(s);
    }
    // The toggle sits where the buttons' row is once the section is folded
    // away, beside Help.
    ::SetWindowPos(m_btnAdvanced.m_hWnd, nullptr, OpDlgScaled(106, m_nDpi),
                   rc.Height() - OpDlgScaled(40 + kCarveExpandHeight, m_nDpi), OpDlgScaled(76, m_nDpi),
                   OpDlgScaled(24, m_nDpi), SWP_NOZORDER);
    m_skinAdvanced.SetSecondaryLook();
    m_skinAdvanced.SetFontDpi(m_nDpi);
    m_skinAdvanced.Attach(m_btnAdvanced.m_hWnd, m_hWnd);
    for (int nId : {IDC_CARVE_NEW, IDC_CARVE_LABEL})
        FitEdit(nId);

    IDiskMgr* pLast = Manager() ? Manager()->GetLast() : nullptr;
    // The bar shows the source with its own names and the new part with the
    // layout's first free letter and the source's file system.
    uim::SplitPartInfo bar;
    bar.chFirstLetter = m_info.chLetter == L'*' ? 0 : m_info.chLetter;
    bar.nTotal = m_src.nEntry;
    bar.nUsed = m_src.nUsed;
    bar.strFirstName = uim::SplitFsShortName(m_info.nFileSystem);
    bar.strFirstLabel = m_info.szLabel;
    bar.bSystem = m_info.bSystem != 0;
    bar.bFirstPrimary = m_info.bPrimary != 0;
    bar.chSecondLetter = pLast ? pLast->GetFreeLetter() : 0;
    bar.strSecondName = bar.strFirstName;
    bar.bSecondPrimary = bar.bFirstPrimary;
    bar.nBytesPerSector = static_cast<int>(m_src.nBytesPerSector);
    m_pSplit = std::make_unique<CSplit>(bar);
    m_pSplit->Create(L"", WS_CHILD | WS_VISIBLE,
                     CRect(OpDlgScaled(37, m_nDpi), OpDlgScaled(90, m_nDpi), OpDlgScaled(659, m_nDpi),
                           OpDlgScaled(160, m_nDpi)),
                     this, IDC_CARVE_BAR);

    UIImageInfo box;
    box.nResourceId = EUI::IDB_CHECK_BOX;
    m_skinAlign.SetImage(box);
    m_skinAlign.SetFontDpi(m_nDpi);
    m_skinAlign.Attach(::GetDlgItem(m_hWnd, IDC_CARVE_ALIGN), m_hWnd);
    m_spinNew.SetDialogLook();
    m_spinNew.AttachOverlay(::GetDlgItem(m_hWnd, IDC_CARVE_NEW_SPIN), ::GetDlgItem(m_hWnd, IDC_CARVE_NEW));
    ::SendDlgItemMessageW(m_hWnd, IDC_CARVE_NEW_SPIN, UDM_SETBUDDY,
                          reinterpret_cast<WPARAM>(::GetDlgItem(m_hWnd, IDC_CARVE_NEW)), 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_CARVE_KEPT_SPIN, UDM_SETBUDDY,
                          reinterpret_cast<WPARAM>(::GetDlgItem(m_hWnd, IDC_CARVE_KEPT)), 0);
    m_skinGroup.SetLineColor(kCarveGroupColor);
    m_skinGroup.SetFontDpi(m_nDpi);
    m_skinGroup.Attach(::GetDlgItem(m_hWnd, IDC_CARVE_GROUP), m_hWnd);
    m_skinMoreGroup.SetLineColor(kCarveGroupColor);
    m_skinMoreGroup.SetFontDpi(m_nDpi);
    m_skinMoreGroup.Attach(::GetDlgItem(m_hWnd, IDC_CARVE_MORE_GROUP), m_hWnd);

    const std::pair<int, const wchar_t*> texts[] = {
        {IDC_CARVE_GROUP, L"0178"},     {IDC_CARVE_FS_TEXT, L"0174"},    {IDC_CARVE_LETTER_TEXT, L"0175"},
        {IDC_CARVE_KIND_TEXT, L"0176"}, {IDC_CARVE_LABEL_TEXT, L"0214"}, {IDC_CARVE_ALIGN, L"0193"},
        {IDC_CARVE_NEW_TEXT, L"0194"}};
    for (const auto& [nId, pszKey] : texts)
        SetDlgItemText(nId, OpDlgText(pszKey).c_str());
    if (CarveWindowsAfterXp())
        ::SendDlgItemMessageW(m_hWnd, IDC_CARVE_ALIGN, BM_SETCHECK, BST_CHECKED, 0);

    // Drive letters: every free one, then none.
    HWND hLetter = ::GetDlgItem(m_hWnd, IDC_CARVE_LETTER);
    const uint32_t nUsed = pLast ? pLast->GetUsedLetters() : 0;
    for (int i = 2; i < 26; ++i) {
        if (nUsed & (1u << i))
            continue;
        const wchar_t sz[] = {static_cast<wchar_t>(L'A' + i), L':', 0};
        ::SendMessageW(hLetter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sz));
    }
    ::SendMessageW(hLetter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(OpDlgText(L"0129").c_str()));
    ::SendMessageW(hLetter, CB_SETCURSEL, 0, 0);

    // Primary or logical, from the disk's entries.
    int nPrimary = 0, nLogical = 0;
    IPartMgr* pParts = m_pDisk->GetPartMgr();
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
        if (p->GetSystemId() != 0)
            (p->IsPrimary() ? nPrimary : nLogical)++;
    const int64_t nCylinder =
        static_cast<int64_t>(m_pDisk->GetSectorsPerTrack()) * static_cast<int64_t>(m_pDisk->GetTracksPerCylinder());
    m_kind = uim::ChooseCarvePrimary(m_pDisk->IsGpt() != 0, nPrimary, nLogical, m_src, nCylinder);
    HWND hKind = ::GetDlgItem(m_hWnd, IDC_CARVE_KIND);
    if (m_kind.bOfferLogical)
        ::SendMessageW(hKind, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(OpDlgText(L"0187").c_str()));
    if (m_kind.bOfferPrimary)
        ::SendMessageW(hKind, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(OpDlgText(L"0188").c_str()));
    ::SendMessageW(hKind, CB_SETCURSEL, m_kind.bOfferLogical && m_kind.bPrimary ? 1 : 0, 0);
    ::EnableWindow(hKind, m_kind.bEnabled);

    // The file systems the new partition may get.
    const uim::CarveFsChoice fs = uim::ChooseCarveFileSystem(m_src, m_info.nFileSystem);
    HWND hFs = ::GetDlgItem(m_hWnd, IDC_CARVE_FS);
    for (const std::wstring& s : fs.items)
        ::SendMessageW(hFs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    ::SendMessageW(hFs, CB_SETCURSEL, fs.nSelected, 0);

    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_CARVE_KEPT), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_CARVE_KEPT_SPIN), SW_HIDE);
    ShowFields(false);
    OnCbnSelchangePartType();
    OnCbnSelchangeFileSystem();
    OnCbnSelchangeLetter();
    // The dialog opens folded.
    OnBnClickedAdvanced();
    // With 4096-byte sectors every start is already on a 1 MiB boundary.
    if (m_src.nBytesPerSector == 4096) {
        ::SendDlgItemMessageW(m_hWnd, IDC_CARVE_ALIGN, BM_SETCHECK, BST_UNCHECKED, 0);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_CARVE_ALIGN), SW_HIDE);
    }

    if (!m_kind.strRefusal.empty()) {
        ::MessageBoxW(m_hWnd, OpDlgText(m_kind.strRefusal.c_str()).c_str(), OpDlgText(L"1609").c_str(),
                      MB_OK | MB_ICONERROR);
        EndDialog(-1);
        return TRUE;
    }

    // The new part's number is selected for typing.
    HWND hNew = ::GetDlgItem(m_hWnd, IDC_CARVE_NEW);
    const std::wstring strText = GetWindowTextOf(hNew);
    size_t nEnd = strText.find(L'G');
    if (nEnd == std::wstring::npos)
        nEnd = strText.find(L'M');
    if (nEnd == std::wstring::npos)
        nEnd = strText.size();
    ::SetFocus(hNew);
    ::SendMessageW(hNew, EM_SETSEL, 0, static_cast<LPARAM>(nEnd));
    ::SendMessageW(hNew, EM_SCROLLCARET, 0, 0);
    return FALSE;
}

void CCreatePartitionExDlg::ShowFields(bool bMoveBar)
{
    if (!m_pFields)
        return;
    m_bWriting = true;
    SetDlgItemText(IDC_CARVE_NEW, m_pFields->NewText().c_str());
    SetDlgItemText(IDC_CARVE_KEPT, m_pFields->KeptText().c_str());
    SetDlgItemText(IDC_CARVE_SUMMARY, uim::CarveSummary(*m_pFields, m_info.chLetter).c_str());
    m_bWriting = false;
    if (bMoveBar && m_pSplit && m_pSplit->m_hWnd)
        m_pSplit->SetPosition(m_pFields->Kept());
}

void CCreatePartitionExDlg::OnBnClickedAdvanced()
{
    const int dy = OpDlgScaled(m_bAdvanced ? -kCarveExpandHeight : kCarveExpandHeight, m_nDpi);
    if (m_bAdvanced)
        for (int nId : kCarveMoreIds)
            ::ShowWindow(::GetDlgItem(m_hWnd, nId), SW_HIDE);
    CRect rcWnd;
    GetWindowRect(&rcWnd);
    SetWindowPos(nullptr, 0, 0, rcWnd.Width(), rcWnd.Height() + dy, SWP_NOMOVE | SWP_NOZORDER);
    for (int nId : {IDOK, IDCANCEL, IDC_OPDLG_HELP}) {
        HWND h = ::GetDlgItem(m_hWnd, nId);
        if (!h)
            continue;
        RECT rc;
        ::GetWindowRect(h, &rc);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
        ::MoveWindow(h, rc.left, rc.top + dy, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    }
    if (!m_bAdvanced)
        for (int nId : kCarveMoreIds)
            ::ShowWindow(::GetDlgItem(m_hWnd, nId), SW_SHOW);
    m_bAdvanced = m_bAdvanced ? 0 : 1;
    const std::wstring strText = OpDlgText(L"0183") + (m_bAdvanced ? L" <<" : L" >>");
    m_btnAdvanced.SetWindowText(strText.c_str());
    Invalidate(TRUE);
    ::PostMessageW(m_btnAdvanced.m_hWnd, WM_MOUSELEAVE, 0, 0);
}

LRESULT CCreatePartitionExDlg::OnSplitPosChanged(WPARAM wParam, LPARAM)
{
    const auto* pValue = reinterpret_cast<const int64_t*>(wParam);
    if (!pValue || !m_pFields)
        return 0;
    m_pFields->Dragged(*pValue);
    ShowFields(false);
    return 0;
}

void CCreatePartitionExDlg::OnDeltaposNewSize(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_pFields)
        return;
    m_pFields->Step(reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta);
    ShowFields(true);
}

// Only what the user typed is read back: a text the dialog wrote is the
// fields' own number rounded for showing.
void CCreatePartitionExDlg::OnEnKillfocusNewSize()
{
    if (!m_pFields || m_bWriting || !CarveEditModified(m_hWnd, IDC_CARVE_NEW))
        return;
    m_pFields->NewTyped(GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_CARVE_NEW)));
    ShowFields(true);
}

void CCreatePartitionExDlg::OnEnChangeLabel()
{
    if (m_pSplit && m_pSplit->m_hWnd)
        m_pSplit->SetSecondLabel(GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_CARVE_LABEL)).c_str());
}

std::wstring CCreatePartitionExDlg::SelectedFs() const
{
    HWND hFs = ::GetDlgItem(m_hWnd, IDC_CARVE_FS);
    const LRESULT n = ::SendMessageW(hFs, CB_GETCURSEL, 0, 0);
    if (n == CB_ERR)
        return {};
    wchar_t sz[32] = {};
    if (::SendMessageW(hFs, CB_GETLBTEXTLEN, n, 0) >= static_cast<LRESULT>(std::size(sz)))
        return {};
    ::SendMessageW(hFs, CB_GETLBTEXT, n, reinterpret_cast<LPARAM>(sz));
    return sz;
}

bool CCreatePartitionExDlg::NewPrimary() const
{
    if (!m_kind.bOfferLogical)
        return true;
    return ::SendDlgItemMessageW(m_hWnd, IDC_CARVE_KIND, CB_GETCURSEL, 0, 0) > 0;
}

wchar_t CCreatePartitionExDlg::NewLetter() const
{
    const std::wstring strText = GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_CARVE_LETTER));
    return strText.empty() || strText == OpDlgText(L"0129") ? L'*' : strText[0];
}

void CCreatePartitionExDlg::OnCbnSelchangePartType()
{
    if (m_pSplit && m_pSplit->m_hWnd)
        m_pSplit->SetSecondPrimary(NewPrimary() ? TRUE : FALSE);
}

void CCreatePartitionExDlg::OnCbnSelchangeFileSystem()
{
    const std::wstring strFs = SelectedFs();
    const int32_t nCode = uim::CarveFsCode(strFs);
    HWND hLabel = ::GetDlgItem(m_hWnd, IDC_CARVE_LABEL);
    if (nCode >= 0)
        ::SendMessageW(hLabel, EM_SETLIMITTEXT, uim::CreateLabelLimit(nCode), 0);
    if (m_pSplit && m_pSplit->m_hWnd && nCode >= 0)
        m_pSplit->SetSecondName(uim::SplitFsShortName(nCode).c_str());
}

void CCreatePartitionExDlg::OnCbnSelchangeLetter()
{
    if (m_pSplit && m_pSplit->m_hWnd)
        m_pSplit->SetSecondLetter(NewLetter());
}

bool CCreatePartitionExDlg::CheckInput()
{
    if (!m_pFields || !m_pDisk)
        return true;
    // A typed size not yet left is taken first.
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_CARVE_LABEL));
    OnEnKillfocusNewSize();
    const int64_t nNewStart = m_src.nStart + m_pFields->Kept();
    // A Linux installation behind the new partition may not start any more.
    IPartMgr* pParts = m_pDisk->GetPartMgr();
    bool bSwap = false;
    IPart* pFirstExt = nullptr;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
        if (p->GetSystemId() == 0x82)
            bSwap = true;
        if (!pFirstExt && FsIsExt(p->GetFileSystem()) && p != m_pPart)
            pFirstExt = p;
    }
    if (bSwap && pFirstExt && pFirstExt->GetStartSector() > nNewStart &&
        Message(OpDlgText(L"1066"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    const int32_t nCode = uim::CarveFsCode(SelectedFs());
    const std::wstring strLabel = GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_CARVE_LABEL));
    if (nCode >= 0 && uim::LabelWidth(strLabel) > uim::LabelWidthLimit(nCode)) {
        Message(OpDlgText(L"0185"));
        return false;
    }
    return true;
}

void CCreatePartitionExDlg::OnBnClickedOk()
{
    if (!m_pFields) {
        OnOK();
        return;
    }
    // Sizes the new partition cannot have, or no file system to lay on it:
    // the dialog closes and nothing is queued.
    const uim::CarveRequest r = uim::CarveOk(*m_pFields, m_src, SelectedFs());
    if (!r.bQueue) {
        OnOK();
        return;
    }
    COpDialog::OnBnClickedOk();
}

int CCreatePartitionExDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pFields)
        return 0;
    const uim::CarveRequest r = uim::CarveOk(*m_pFields, m_src, SelectedFs());
    if (!r.bQueue)
        return 0;
    uim::CarveNewPart part;
    part.bPrimary = NewPrimary();
    part.chLetter = NewLetter();
    part.strLabel = GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_CARVE_LABEL));
    const bool bAlign = ::SendDlgItemMessageW(m_hWnd, IDC_CARVE_ALIGN, BM_GETCHECK, 0, 0) == BST_CHECKED;
    const SplitRequest sent = uim::MakeCarveRequest(m_nDiskIndex, m_src, r, part, bAlign);
    SplitRequest work = sent;
    m_nResult = pOperation->Split(work);
    if (!m_nResult)
        return 0;
    rec = uim::MakeCarveRecord(sent);
    return m_nResult;
}

void CCreatePartitionExDlg::PaintBody(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(0, rc.Height() - OpDlgScaled(55, m_nDpi), rc.Width(), 1, kCarveLineColor);
    DrawEditFrame(pDC, this, IDC_CARVE_NEW);
    if (m_bAdvanced)
        DrawEditFrame(pDC, this, IDC_CARVE_LABEL);
}
