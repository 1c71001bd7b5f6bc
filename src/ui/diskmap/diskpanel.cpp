#include "ui/diskmap/diskpanel.h"

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "services/accessor.h"
#include "ui/skin/drawhelp.h"
#include "ui/skin/uistyle.h"
#include "uimodel/diskmapmodel.h"

namespace {

constexpr UINT kHeadId = 8789;
constexpr UINT kActionId = 8710;
constexpr UINT kFirstBlockId = 8790;

CString Lang(const wchar_t* pszKey)
{
    return CString(GetObjectLang()->GetString(pszKey));
}

} // namespace

// ---- The head button (classic mode) ----

IMPLEMENT_DYNAMIC(CPanelHead, CButton)

BEGIN_MESSAGE_MAP(CPanelHead, CButton)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

void CPanelHead::SetSelected(int bSelected)
{
    if (m_bSelected != bSelected) {
        m_bSelected = bSelected;
        if (m_hWnd)
            Invalidate(TRUE);
    }
    CWnd* pParent = m_hWnd ? GetParent() : nullptr;
    if (bSelected && pParent)
        pParent->PostMessage(uim::kMsgMapDiskSelected, 0, static_cast<LPARAM>(m_nDiskNumber));
}

BOOL CPanelHead::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CPanelHead::OnPaint()
{
    CBufferedPaint paint(this);
    CDC& mem = paint.DC();
    const CRect rc = paint.Client();
    COLORREF cr = RGB(230, 240, 255);
    int nImage = 357;
    if (m_bSelected && !m_bPassive) {
        cr = RGB(193, 247, 200);
        nImage = 384;
    } else if (m_bHover) {
        cr = RGB(234, 253, 237);
        nImage = 384;
    }
    mem.FillSolidRect(&rc, cr);
    CBitmap pic;
    if (pic.LoadBitmap(nImage))
        DrawBitmapAt(&pic, &mem, rc.left, rc.top + 4);
    CString strSize = FormatSize(static_cast<int64_t>(m_nBytesPerSector) * m_nTotalSectors);
    CString strText(FormatCheckedKey(L"0424", "ds", L"Disk %d (%s)", m_nDiskNumber, strSize.ToStd()));
    CRect rcText = rc;
    rcText.left += 24;
    DrawLangText(&mem, &rcText, RGB(0, 0, 0), strText, 0, TRUE, DT_SINGLELINE | DT_VCENTER);
}

void CPanelHead::Press(bool bRight)
{
    m_bSelected = 1;
    Invalidate(TRUE);
    if (m_bPassive)
        return;
    if (CWnd* pMain = AfxGetMainWnd()) {
        pMain->PostMessage(uim::kMsgMapDiskSelected, 0, static_cast<LPARAM>(m_nDiskNumber));
        if (bRight)
            pMain->PostMessage(uim::kMsgMapDiskMenu, 0, static_cast<LPARAM>(m_nDiskNumber));
    }
    if (CWnd* pParent = GetParent())
        pParent->PostMessage(uim::kMsgMapDiskSelected, 0, static_cast<LPARAM>(m_nDiskNumber));
}

void CPanelHead::OnLButtonDown(UINT, CPoint)
{
    Press(false);
}

void CPanelHead::OnRButtonDown(UINT, CPoint)
{
    Press(true);
}

void CPanelHead::OnLButtonDblClk(UINT, CPoint) {}

// ---- The row ----

IMPLEMENT_DYNAMIC(CDiskPanel, CWnd)

BEGIN_MESSAGE_MAP(CDiskPanel, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_BN_CLICKED(kActionId, OnActionButton)
    ON_MESSAGE(uim::kMsgMapDiskSelected, OnDiskSelectedMsg)
    ON_MESSAGE(uim::kMsgMapPartSelected, OnPartSelectedMsg)
END_MESSAGE_MAP()

CDiskPanel::CDiskPanel() = default;

CDiskPanel::~CDiskPanel()
{
    RemoveAllParts();
    if (m_hWnd)
        DestroyWindow();
}

BOOL CDiskPanel::Create(CWnd* pParent, UINT nID)
{
    const wchar_t* pszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW));
    return CWnd::Create(pszClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, CRect(0, 0, 0, 0), pParent, nID);
}

bool CDiskPanel::IsListMode() const
{
    return IsNewUiStyle() && !m_bInDialog;
}

int CDiskPanel::DiskNumber() const
{
    return IsListMode() ? m_nDiskNumber : m_Head.m_nDiskNumber;
}

int64_t CDiskPanel::TotalSectors() const
{
    return IsListMode() ? m_nTotalSectors : m_Head.m_nTotalSectors;
}

int CDiskPanel::IsRowSelected() const
{
    return IsListMode() ? m_bSelected : m_Head.m_bSelected;
}

uint32_t CDiskPanel::SectorSize() const
{
    uint32_t n = m_pDisk ? m_pDisk->GetBytesPerSector() : 0;
    return n ? n : 512;
}

void CDiskPanel::SetDiskSectors(int64_t n)
{
    if (IsListMode())
        m_nTotalSectors = n;
    else
        m_Head.m_nTotalSectors = n;
    m_Head.m_nBytesPerSector = SectorSize();
}

void CDiskPanel::SetHovered(bool b)
{
    m_bHover = b;
    m_Head.SetHover(b);
}

void CDiskPanel::AddPart(const PART_BLOCK_INFO* pInfo, bool bMarked)
{
    CPartItem* pItem = new CPartItem;
    if (m_bInDialog)
        pItem->SetNotifyParent();
    if (m_bNoLeftClick && !m_bKeepBlocksClickable)
        pItem->DisableLeftClick();
    if (m_bNoRightClick)
        pItem->DisableRightClick();
    if (bMarked)
        pItem->SetMarked();
    pItem->SetSectorSize(SectorSize());
    pItem->Create(L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 0, 0), this,
                  kFirstBlockId + static_cast<UINT>(pInfo->nPartIndex));
    pItem->SetInfo(pInfo);
    m_vecParts.push_back(pItem);
}

void CDiskPanel::RemoveAllParts()
{
    for (CPartItem* p : m_vecParts) {
        if (p->m_hWnd)
            p->DestroyWindow();
        delete p;
    }
    m_vecParts.clear();
}

void CDiskPanel::LayoutParts()
{
    std::vector<int64_t> weights;
    for (CPartItem* p : m_vecParts)
        weights.push_back(p->GetInfo()->nEntrySectors);
    std::vector<uim::Rc> places = uim::LayoutBlocks(
        {m_rcLayout.left, m_rcLayout.top, m_rcLayout.right, m_rcLayout.bottom}, weights);
    for (size_t i = 0; i < places.size(); ++i)
        m_vecParts[i]->SetWindowPos(nullptr, places[i].left, places[i].top, places[i].Width(), places[i].Height(),
                                    SWP_NOZORDER | SWP_NOACTIVATE);
}

CPartItem* CDiskPanel::FindPart(int nPart) const
{
    for (CPartItem* p : m_vecParts)
        if (p->GetInfo()->nPartIndex == nPart)
            return p;
    return nullptr;
}

void CDiskPanel::UpdateActionButton()
{
    // The dynamic-disk program is not part of this package: the button stays
    // hidden and the row names the missing program instead.
    if (m_btnAction.m_hWnd)
        m_btnAction.ShowWindow(SW_HIDE);
}

void CDiskPanel::SelectDisk(int nDisk)
{
    if (IsListMode()) {
        m_nDiskNumber = nDisk;
        m_bSelected = 1;
    } else if (m_Head.m_hWnd) {
        m_Head.m_nDiskNumber = nDisk;
        m_Head.Invalidate();
        m_Head.SetSelected(1);
    }
    m_bDiskSelected = 1;
    if (m_hWnd)
        Invalidate();
    UpdateActionButton();
}

void CDiskPanel::SetDiskSelected(BOOL bSelected)
{
    if (IsListMode())
        m_bSelected = bSelected;
    else
        m_Head.SetSelected(bSelected);
    m_bDiskSelected = bSelected;
    if (m_hWnd)
        Invalidate();
    UpdateActionButton();
}

void CDiskPanel::SelectPart(int nPart)
{
    if (!IsListMode() && m_Head.m_bSelected) {
        m_Head.m_bSelected = 0;
        if (m_Head.m_hWnd)
            m_Head.Invalidate();
    }
    m_nSelPart = nPart;
    for (CPartItem* p : m_vecParts)
        p->SetSelected(p->GetInfo()->nPartIndex == nPart);
    m_bDiskSelected = 0;
    if (m_hWnd)
        Invalidate();
    UpdateActionButton();
}

void CDiskPanel::SetDiskHighlighted(int bOn)
{
    m_bSelected = bOn;
    if (m_hWnd)
        Invalidate();
    for (CPartItem* p : m_vecParts)
        p->Invalidate();
}

void CDiskPanel::HoverPart(int nPart)
{
    for (CPartItem* p : m_vecParts) {
        bool b = p->GetInfo()->nPartIndex == nPart;
        if (p->IsHover() != b) {
            p->SetHover(b);
            p->Invalidate();
        }
    }
}

void CDiskPanel::ClearPartHover()
{
    for (CPartItem* p : m_vecParts) {
        if (p->IsHover()) {
            p->SetHover(false);
            p->Invalidate();
        }
    }
}

void CDiskPanel::ClearPartSelection()
{
    for (CPartItem* p : m_vecParts)
        p->SetSelected(0);
    if (m_hWnd)
        Invalidate();
}

void CDiskPanel::GetSelection(int* pDisk, int* pPart) const
{
    *pDisk = DiskNumber();
    *pPart = m_nSelPart;
}

int CDiskPanel::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    if (!IsListMode()) {
        if (m_bInDialog)
            m_Head.SetPassive();
        m_Head.Create(L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, m_rcHead, this, kHeadId);
        m_Head.ShowWindow(SW_HIDE);
    }
    m_btnAction.Create(Lang(L"1617"), WS_CHILD | BS_PUSHBUTTON, CRect(0, 0, 0, 0), this, kActionId);
    m_btnAction.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return 0;
}

void CDiskPanel::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    GetClientRect(&m_rcLayout);
    m_rcHead = m_rcLayout;
    LayoutParts();
}

BOOL CDiskPanel::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

CString CDiskPanel::CaptionText() const
{
    return CString(FormatCheckedKey(L"0239", "d", L"Disk %d", DiskNumber()));
}

CString CDiskPanel::StyleText() const
{
    if (m_bDynamic)
        return Lang(L"0724");
    CString s = Lang(L"0723");
    s += m_bGpt ? L" GPT" : L" MBR";
    return s;
}

CString CDiskPanel::SizeText() const
{
    return CString(FormatSize(static_cast<int64_t>(SectorSize()) * TotalSectors()));
}

int CDiskPanel::HeadPicture() const
{
    uim::HeadDisk d;
    d.bFound = m_pDisk && m_pDisk->GetDiskIndex() == DiskNumber();
    if (d.bFound) {
        wchar_t szBus[64] = {};
        m_pDisk->GetBusTypeName(szBus);
        d.bUsb = wcscmp(szBus, L"USB") == 0;
        d.bRemovable = m_pDisk->IsRemovable() != 0;
        d.bDynamic = m_pDisk->IsDynamic() != 0;
        d.bOffline = m_pDisk->IsOffline() != 0;
    }
    bool bSelected = IsRowSelected() && !m_bInDialog;
    uim::HeadLook look = bSelected ? uim::HeadLook::Selected : m_bHover ? uim::HeadLook::Hover : uim::HeadLook::Normal;
    return uim::HeadPictureId(d, m_nHealth, look);
}

void CDiskPanel::OnPaint()
{
    CBufferedPaint paint(this);
    CDC& mem = paint.DC();
    const CRect C = paint.Client();
    const CRect L = m_rcLayout;

    const bool bSel = IsRowSelected() != 0;
    const COLORREF crBack = uim::RowGround(bSel, m_bHover);
    const COLORREF crFrame = uim::RowFrame(bSel, m_bHover);
    // The blocks paint themselves: everything else of the row is ground.
    mem.FillSolidRect(&C, crBack);
    CBrush brFrame(crFrame);
    mem.FrameRect(&C, &brFrame);

    const bool bList = IsListMode();
    if (!m_bInDialog && (m_bDynamic || m_bOffline)) {
        CRect base = bList ? CRect(C.left + 99, C.top + 4, C.right + 3, C.bottom - 4)
                           : CRect(C.left + 10, C.top + 30, C.right - 10, C.bottom - 4);
        if (bList)
            mem.FillSolidRect(CRect(C.left + 105, C.top + 4, C.right - 3, C.bottom - 4), RGB(255, 255, 255));
        if (m_bOffline && !m_bDynamic) {
            CRect r1(114, 25, C.right - 20, 45);
            DrawLangText(&mem, &r1, RGB(0, 0, 0), Lang(L"1618"), 0, TRUE, DT_SINGLELINE);
            CRect r2(114, 41, C.right - 20, 85);
            DrawLangText(&mem, &r2, RGB(110, 110, 110), Lang(L"1619"), 0, FALSE,
                         DT_WORDBREAK | DT_NOCLIP | DT_EDITCONTROL);
        } else {
            CRect r(base.left + 10, base.top + 6, base.right - 6, base.bottom - 6);
            DrawLangText(&mem, &r, RGB(80, 80, 80), Lang(L"0774"), 0, FALSE, DT_WORDBREAK | DT_VCENTER);
        }
    } else if (m_bInDialog && (m_bDynamic || m_bOffline || m_bExtraState)) {
        CRect box(L.left + 3, L.top + 4, L.right - 3, L.bottom - 4);
        mem.FillSolidRect(&box, RGB(255, 255, 255));
        CRect r(L.left + 8, L.top + 9, L.right - 8, L.bottom - 9);
        DrawLangText(&mem, &r, RGB(80, 80, 80), m_bDynamic ? Lang(L"0404") : m_bOffline ? Lang(L"0405") : CString(),
                     0, FALSE, DT_VCENTER);
    }

    CBitmap pic;
    if (pic.LoadBitmap(HeadPicture()))
        DrawBitmapAt(&pic, &mem, C.left + 23, C.top + 12);
    mem.SetBkMode(TRANSPARENT);
    CRect rcCaption(C.left + 50, C.top - 38, C.right, C.bottom);
    DrawLangText(&mem, &rcCaption, RGB(0, 0, 0), CaptionText(), 0, TRUE, DT_VCENTER | DT_SINGLELINE);
    CRect rcStyle(23, C.top + 6, C.right, C.bottom);
    DrawLangText(&mem, &rcStyle, RGB(0, 0, 0), StyleText(), 16, FALSE, DT_VCENTER | DT_SINGLELINE);
    CRect rcSize(23, C.top + 42, C.right, C.bottom);
    DrawLangText(&mem, &rcSize, RGB(0, 0, 0), SizeText(), 16, FALSE, DT_VCENTER | DT_SINGLELINE);
}

void CDiskPanel::OnLButtonDown(UINT, CPoint)
{
    if (!IsListMode() || m_bNoLeftClick)
        return;
    m_bSelected = 1;
    if (CWnd* pParent = GetParent())
        pParent->SendMessage(uim::kMsgMapSelect, static_cast<WPARAM>(m_nDiskNumber), static_cast<LPARAM>(-1));
    if (CWnd* pMain = AfxGetMainWnd())
        pMain->PostMessage(uim::kMsgMapDiskSelected, 0, static_cast<LPARAM>(m_nDiskNumber));
}

void CDiskPanel::OnRButtonDown(UINT, CPoint)
{
    if (!IsListMode() || m_bNoRightClick)
        return;
    m_bSelected = 1;
    Invalidate();
    if (CWnd* pMain = AfxGetMainWnd()) {
        pMain->PostMessage(uim::kMsgMapDiskSelected, 0, static_cast<LPARAM>(m_nDiskNumber));
        pMain->PostMessage(uim::kMsgMapDiskMenu, 0, static_cast<LPARAM>(m_nDiskNumber));
    }
}

void CDiskPanel::OnLButtonDblClk(UINT, CPoint) {}

void CDiskPanel::OnMouseMove(UINT, CPoint)
{
    if (CWnd* pParent = GetParent())
        pParent->SendMessage(uim::kMsgMapDiskHover, static_cast<WPARAM>(static_cast<LONG_PTR>(DiskNumber())),
                             static_cast<LPARAM>(-1));
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, HOVER_DEFAULT};
    ::TrackMouseEvent(&tme);
}

void CDiskPanel::OnMouseLeave()
{
    if (CWnd* pParent = GetParent())
        pParent->SendMessage(uim::kMsgMapDiskHover, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
}

void CDiskPanel::OnActionButton()
{
    CWnd* pMain = AfxGetMainWnd();
    if (m_bCloseOwnerOnAction) {
        CWnd* pParent = GetParent();
        if (CWnd* pOwner = pParent ? pParent->GetParent() : nullptr)
            pOwner->SendMessage(WM_CLOSE);
        if (pMain)
            pMain->PostMessage(uim::kMsgDynamicDiskClicked, 0, 0);
    } else if (pMain) {
        pMain->SendMessage(uim::kMsgDynamicDiskClicked, 0, 0);
    }
}

LRESULT CDiskPanel::OnDiskSelectedMsg(WPARAM, LPARAM)
{
    for (CPartItem* p : m_vecParts)
        p->SetSelected(0);
    return 0;
}

LRESULT CDiskPanel::OnPartSelectedMsg(WPARAM wParam, LPARAM lParam)
{
    const int nDisk = uim::UnpackDisk(static_cast<int64_t>(lParam));
    const int nPart = uim::UnpackPart(static_cast<int64_t>(lParam));
    for (CPartItem* p : m_vecParts)
        p->SetSelected(p->GetInfo()->nPartIndex == nPart);
    m_nSelPart = nPart;
    if (IsListMode()) {
        if (CWnd* pParent = GetParent())
            pParent->SendMessage(uim::kMsgMapSelect, static_cast<WPARAM>(nDisk), static_cast<LPARAM>(nPart));
    } else if (m_Head.m_bSelected) {
        m_Head.m_bSelected = 0;
        if (m_Head.m_hWnd)
            m_Head.Invalidate();
    }
    if (m_bInDialog) {
        if (CWnd* pParent = GetParent())
            pParent->PostMessage(uim::kMsgMapPartSelected, wParam, lParam);
    }
    return 0;
}

void CDiskPanel::DisableBlockClicks()
{
    for (CPartItem* p : m_vecParts)
        p->DisableLeftClick();
}

void CDiskPanel::EnableBlockClicks()
{
    for (CPartItem* p : m_vecParts)
        p->EnableLeftClick();
}

void CDiskPanel::StartRefreshAnimation()
{
    if (m_btnAction.m_hWnd)
        m_btnAction.SetWindowText(Lang(L"1617"));
    for (CPartItem* p : m_vecParts)
        if (p->m_hWnd)
            p->Invalidate();
    Invalidate();
    if (!m_btnAction.m_hWnd)
        return;
    // The worker takes the button's handle and never the row: a row that
    // goes meanwhile only makes the remaining posts fail.
    const HWND hButton = m_btnAction.m_hWnd;
    auto spPosted = std::make_shared<std::atomic<int>>(0);
    m_spRefreshPosted = spPosted;
    PlatStartDetachedThread([hButton, spPosted] {
        PlatSleep(600);
        for (int i = 0; i < 100; ++i) {
            if (::PostMessageW(hButton, WM_PAINT, 0, 0))
                ++*spPosted;
            PlatSleep(10);
        }
    });
}
