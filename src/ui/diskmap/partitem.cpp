#include "ui/diskmap/partitem.h"

#include <vector>

#include "services/accessor.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/diskmapmodel.h"
#include "uimodel/listmodel.h"

IMPLEMENT_DYNAMIC(CPartItem, CButton)

BEGIN_MESSAGE_MAP(CPartItem, CButton)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

CPartItem::CPartItem()
{
    LOGFONTW lf{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfWeight = FW_NORMAL;
    m_font.CreateFontIndirect(&lf);
}

CPartItem::~CPartItem()
{
    if (m_hWnd)
        DestroyWindow();
}

void CPartItem::SetSelected(int bSelected)
{
    if (m_bSelected == bSelected)
        return;
    m_bSelected = bSelected;
    if (m_hWnd)
        Invalidate(TRUE);
}

CString CPartItem::LineOne() const
{
    return CString(uim::PartitionDisplayName(m_info.chLetter, m_info.szLabel, L" "));
}

CString CPartItem::LineTwo() const
{
    CString s;
    s.Format(L"%ls %ls", FormatSize(static_cast<int64_t>(m_nBytesPerSector) * m_info.nEntrySectors), m_info.szFsName);
    return s;
}

CString CPartItem::TipText() const
{
    CString s = LineOne();
    s += L"\n";
    s += LineTwo();
    return s;
}

BOOL CPartItem::PreTranslateMessage(MSG* pMsg)
{
    if (!m_tip.m_hWnd) {
        if (m_tip.Create(this)) {
            // The text is fixed now, whatever is copied in later.
            m_tip.AddTool(this, TipText());
            m_tip.SetFont(&m_font);
        }
    } else {
        m_tip.RelayEvent(pMsg);
    }
    return CButton::PreTranslateMessage(pMsg);
}

void CPartItem::PostNcDestroy()
{
    if (m_tip.m_hWnd)
        m_tip.DestroyWindow();
    CButton::PostNcDestroy();
}

BOOL CPartItem::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CPartItem::OnPaint()
{
    CBufferedPaint paint(this);
    CDC& mem = paint.DC();
    const CRect rc = paint.Client();

    uim::BlockState s;
    s.bSelected = m_bSelected != 0;
    s.bHover = m_bHover;
    s.bMarked = m_bMarked != 0;
    s.bUnallocated = m_info.bUnallocated != 0;
    s.bBoot = m_info.bBoot != 0;
    s.bSystem = m_info.bSystem != 0;
    s.nTotalSectors = m_info.nTotalSectors;
    s.nUsedSectors = m_info.nUsedSectors;
    uim::BlockFace face = uim::PartBlockFace({rc.left, rc.top, rc.right, rc.bottom}, s);

    mem.FillSolidRect(&rc, face.crGround);
    if (face.bFrame) {
        CPen pen(PS_SOLID, 1, face.crFrame);
        CPen* pOldPen = mem.SelectObject(&pen);
        mem.MoveTo(rc.left, rc.top);
        mem.LineTo(rc.right - 1, rc.top);
        mem.LineTo(rc.right - 1, rc.bottom);
        mem.MoveTo(rc.right - 1, rc.bottom - 1);
        mem.LineTo(rc.left, rc.bottom - 1);
        mem.LineTo(rc.left, rc.top);
        mem.SelectObject(pOldPen);
    }
    if (face.nMarkerId) {
        CBitmap marker;
        if (marker.LoadBitmap(face.nMarkerId))
            DrawBitmapAt(&marker, &mem, face.ptMarker.x, face.ptMarker.y);
    }
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(RGB(0, 0, 0));
    CRect rc1(rc.left + 10, rc.top + 22, rc.right - 4, rc.top + 44);
    DrawLangText(&mem, &rc1, RGB(0, 0, 0), LineOne(), 0, TRUE, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    CRect rc2(rc.left + 10, rc.top + 44, rc.right - 4, rc.top + 64);
    DrawLangText(&mem, &rc2, RGB(0, 0, 0), LineTwo(), 0, FALSE, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);

    // The bar pieces, each loaded once per paint.
    CDC pieceDC;
    pieceDC.CreateCompatibleDC(&mem);
    int nLoaded = 0;
    CBitmap piece;
    CBitmap* pOldPiece = nullptr;
    for (const uim::SliceDraw& d : face.bar) {
        if (d.nBitmapId != nLoaded) {
            if (pOldPiece)
                pieceDC.SelectObject(pOldPiece);
            pOldPiece = nullptr;
            piece.DeleteObject();
            nLoaded = d.nBitmapId;
            if (!piece.LoadBitmap(nLoaded))
                continue;
            pOldPiece = pieceDC.SelectObject(&piece);
        }
        if (pOldPiece)
            mem.BitBlt(d.x, rc.top + 6, 4, 14, &pieceDC, 0, 0, SRCCOPY);
    }
    if (pOldPiece)
        pieceDC.SelectObject(pOldPiece);
}

void CPartItem::Press(bool bRight)
{
    uim::BlockPressRules r;
    r.bNotifyParent = m_bNotifyParent != 0;
    r.bNoLeftClick = m_bNoLeftClick;
    r.bNoRightClick = m_bNoRightClick;
    CWnd* pParent = GetParent();
    r.bHasParent = pParent != nullptr;
    std::vector<uim::PostedNote> notes = uim::BlockPressNotes(r, bRight);
    if (notes.empty())
        return;
    SetSelected(1);
    CWnd* pOwner = m_bNotifyParent ? pParent : AfxGetMainWnd();
    const LPARAM lKey = static_cast<LPARAM>(uim::PackDiskPart(m_info.nDiskIndex, m_info.nPartIndex));
    for (const uim::PostedNote& n : notes) {
        CWnd* pTarget = n.target == uim::NoteTarget::Owner ? pOwner : pParent;
        if (pTarget && pTarget->m_hWnd)
            pTarget->PostMessage(n.nMsg, static_cast<WPARAM>(n.wParam), lKey);
    }
}

void CPartItem::OnLButtonDown(UINT, CPoint)
{
    Press(false);
}

void CPartItem::OnRButtonDown(UINT, CPoint)
{
    Press(true);
}

void CPartItem::OnLButtonDblClk(UINT, CPoint) {}

void CPartItem::OnMouseMove(UINT, CPoint)
{
    CWnd* pRow = GetParent();
    CWnd* pHolder = pRow ? pRow->GetParent() : nullptr;
    if (pHolder)
        pHolder->SendMessage(uim::kMsgMapPartHover, static_cast<WPARAM>(static_cast<LONG_PTR>(m_info.nDiskIndex)),
                             static_cast<LPARAM>(m_info.nPartIndex));
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, HOVER_DEFAULT};
    ::TrackMouseEvent(&tme);
}

void CPartItem::OnMouseLeave()
{
    CWnd* pRow = GetParent();
    CWnd* pHolder = pRow ? pRow->GetParent() : nullptr;
    if (pHolder)
        pHolder->SendMessage(uim::kMsgMapPartHover, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
}
