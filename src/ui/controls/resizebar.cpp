#include "ui/controls/resizebar.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/translang.h"
#include "services/accessor.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/listmodel.h"

namespace {

CString ShownFsName(int nCode, bool bBitLocker)
{
    if (bBitLocker)
        return CString(GetObjectLang()->GetString(L"0585"));
    switch (nCode) {
    case 0: return L"FAT32";
    case 1: return L"NTFS";
    case 2:
    case 3: return L"FAT";
    case 4: return L"exFAT";
    case 5: return CString(GetObjectLang()->GetString(L"0413"));
    case 6: return L"Ext2";
    case 7: return L"Ext3";
    case 8: return L"Ext4";
    case 9: return L"ReFS";
    case 10: return CString(GetObjectLang()->GetString(L"0417"));
    case 11: return CString(GetObjectLang()->GetString(L"0412"));
    default: return L"";
    }
}

RECT ToRect(uim::Rc r)
{
    return RECT{r.left, r.top, r.right, r.bottom};
}

} // namespace

IMPLEMENT_DYNAMIC(CResizeBar, CButton)

BEGIN_MESSAGE_MAP(CResizeBar, CButton)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_SETCURSOR()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEHOVER()
    ON_WM_MOUSELEAVE()
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

uim::SizeBarPart CResizeBar::ReadPart(IPart* p) const
{
    uim::SizeBarPart b;
    IDisk* pDisk = p->GetDisk();
    b.nDisk = pDisk ? pDisk->GetDiskIndex() : 0;
    b.nPart = p->GetIndex();
    wchar_t ch = p->GetDirveLetter();
    b.chLetter = ch ? ch : L'*';
    if (const wchar_t* psz = p->GetLabel())
        b.strLabel = psz;
    b.nFsCode = p->GetFileSystem();
    b.bPrimary = p->IsPrimary() != 0;
    b.bBoot = p->IsBoot() != 0;
    b.nMbrStart = p->GetMbrStartSector();
    b.nEntrySectors = p->GetEntryTotalSector();
    b.nTotalSectors = p->GetTotalSector();
    b.nUsedSectors = p->GetUsedSector();
    b.nRelative = b.bPrimary ? 0 : p->GetRelativeSector();
    if (pDisk) {
        b.nHeads = static_cast<int>(pDisk->GetTracksPerCylinder());
        b.nSectorsPerTrack = static_cast<int>(pDisk->GetSectorsPerTrack());
        b.nBytesPerSector = static_cast<int>(pDisk->GetBytesPerSector());
        b.bGpt = pDisk->IsGpt() != 0;
    }
    b.nEngineMaxSectors = FsMaxVolume(b.nFsCode, p->GetClusterSectors(), static_cast<uint32_t>(b.nBytesPerSector));
    // The regions just before and after the partition, in disk order.
    IPartMgr* pParts = p->GetPartManager();
    IPart* pPrev = nullptr;
    bool bFound = false;
    for (IPart* q = pParts ? pParts->GetFirstPart() : nullptr; q; q = pParts->GetNextPart()) {
        if (bFound) {
            b.next = {true, FsIsFree(q->GetFileSystem()), !q->IsPrimary(), q->GetStartSector(),
                      q->GetTotalSector(), q->IsPrimary() ? 0 : q->GetRelativeSector()};
            break;
        }
        if (q == p) {
            bFound = true;
            if (pPrev)
                b.prev = {true, FsIsFree(pPrev->GetFileSystem()), !pPrev->IsPrimary(),
                          pPrev->GetStartSector(), pPrev->GetTotalSector(), 0};
        }
        pPrev = q;
    }
    return b;
}

void CResizeBar::SetPart(IPart* pPart)
{
    if (!pPart)
        return;
    m_pPart = pPart;
    m_model.SetPart(ReadPart(pPart));
    if (m_hWnd)
        Invalidate(FALSE);
}

void CResizeBar::UpdateFromPart()
{
    if (!m_pPart)
        return;
    ResizeBarInfo info = m_model.UpdateFromPart(ReadPart(m_pPart));
    Invalidate(FALSE);
    Send(uim::kMsgResizeBarChanging, info);
}

void CResizeBar::SetMovable(BOOL bMovable)
{
    m_model.SetMovable(bMovable != FALSE);
    if (m_hWnd)
        Invalidate(FALSE);
}

void CResizeBar::Send(UINT nMsg, const ResizeBarInfo& info)
{
    CWnd* pTo = m_pOwner ? m_pOwner : AfxGetMainWnd();
    if (pTo && pTo->m_hWnd)
        pTo->SendMessage(nMsg, 0, reinterpret_cast<LPARAM>(&info));
}

CString CResizeBar::LineOne() const
{
    const uim::SizeBarPart& p = m_model.Part();
    return CString(uim::PartitionDisplayName(p.chLetter, p.strLabel, L""));
}

CString CResizeBar::LineTwo() const
{
    const uim::SizeBarPart& p = m_model.Part();
    CString s = FormatSize(static_cast<int64_t>(p.nBytesPerSector) * m_model.ShownSizeSectors());
    s += L" ";
    s += ShownFsName(m_model.ShownFsCode(), m_pPart && m_pPart->IsBitLocker());
    return s;
}

BOOL CResizeBar::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CResizeBar::OnSize(UINT nType, int cx, int cy)
{
    CButton::OnSize(nType, cx, cy);
    CRect rc;
    GetClientRect(&rc);
    m_model.Size({rc.left, rc.top, rc.right, rc.bottom});
}

void CResizeBar::OnPaint()
{
    CBufferedPaint paint(this);
    CDC& mem = paint.DC();
    const CRect rc = paint.Client();
    const bool bPanel = m_model.m_bPanelMode;
    mem.FillSolidRect(&rc, bPanel ? RGB(182, 204, 245) : RGB(255, 255, 255));
    mem.SetBkMode(TRANSPARENT);
    if (bPanel) {
        RECT rcCap = ToRect(m_model.CaptionRect());
        rcCap.left += 8;
        DrawLangText(&mem, &rcCap, RGB(0, 0, 0), CString(GetObjectLang()->GetString(L"0389")), 0, TRUE,
                     DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    }
    CRect rcTrack = ToRect(m_model.FrameRect());
    rcTrack.left += 9;
    rcTrack.right -= 9;
    mem.FillSolidRect(&rcTrack, RGB(235, 244, 255));
    if (m_model.IsBound()) {
        CRect ext = ToRect(m_model.ExtentRect());
        mem.FillSolidRect(&ext, RGB(214, 251, 218));
        CPen pen(PS_SOLID, 1, RGB(112, 208, 122));
        CPen* pOldPen = mem.SelectObject(&pen);
        mem.MoveTo(ext.left, ext.top);
        mem.LineTo(ext.right, ext.top);
        mem.MoveTo(ext.left, ext.bottom - 1);
        mem.LineTo(ext.right + 1, ext.bottom - 1);
        mem.MoveTo(ext.left, ext.top);
        mem.LineTo(ext.left, ext.bottom);
        mem.MoveTo(ext.right, ext.top);
        mem.LineTo(ext.right, ext.bottom);
        mem.SelectObject(pOldPen);

        CRect text(ext.left + 12, ext.top + 21, ext.right - 4, ext.bottom - 2);
        int mid = text.top + text.Height() / 2 + 2;
        CRect r1(text.left + 2, text.top + 12, text.right, mid);
        DrawLangText(&mem, &r1, RGB(0, 0, 0), LineOne(), 0, TRUE, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        CRect r2(text.left + 2, mid, text.right, text.bottom);
        DrawLangText(&mem, &r2, RGB(0, 0, 0), LineTwo(), 0, FALSE, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);

        // The strip: ends, free tiles, then the used part.
        const bool bPrimary = m_model.IsPrimary();
        const int nLeft = bPrimary ? 371 : 378, nRight = bPrimary ? 381 : 377;
        const int nUsed = bPrimary ? 380 : 372, nFree = bPrimary ? 379 : 376;
        uim::Rc strip = m_model.StripRect();
        const int nUsedWidth = m_model.UsedWidth();
        CDC pieceDC;
        pieceDC.CreateCompatibleDC(&mem);
        auto draw = [&](int nId, int x0, int nCount) {
            CBitmap b;
            if (!b.LoadBitmap(nId))
                return;
            CBitmap* pOld = pieceDC.SelectObject(&b);
            for (int i = 0; i < nCount; ++i)
                mem.BitBlt(x0 + i, strip.top, 4, 14, &pieceDC, 0, 0, SRCCOPY);
            pieceDC.SelectObject(pOld);
        };
        draw(nLeft, strip.left, 1);
        draw(nRight, strip.right - 2, 1);
        draw(nFree, strip.left + 2, std::max(0, strip.Width() - 4));
        if (m_model.SizeSectors() > 0 && m_model.Used() > 0)
            draw(nUsed, strip.left + 2, nUsedWidth + 1);

        if (!m_model.m_bFixedEdges) {
            int nGrip = m_model.IsPressed() ? 429 : m_bOverGrip ? 428 : 427;
            CBitmap g;
            if (g.LoadBitmap(nGrip)) {
                CDC gdc;
                gdc.CreateCompatibleDC(&mem);
                CBitmap* pOld = gdc.SelectObject(&g);
                uim::Rc rg = m_model.RightGrip();
                DrawMaskedGlyph(mem, rg.left, rg.top, 15, 15, gdc);
                if (m_model.IsMovable()) {
                    uim::Rc lg = m_model.LeftGrip();
                    DrawMaskedGlyph(mem, lg.left, lg.top, 15, 15, gdc);
                }
                gdc.SelectObject(pOld);
            }
        }
    }
}

BOOL CResizeBar::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    POINT pt;
    ::GetCursorPos(&pt);
    ScreenToClient(&pt);
    uim::Pt p{pt.x, pt.y};
    const bool bFixed = m_model.m_bFixedEdges;
    UINT nCursor = 0;
    if (!bFixed && m_model.LeftGrip().Contains(p) && m_model.IsMovable())
        nCursor = kResizeCursor;
    else if (!bFixed && m_model.RightGrip().Contains(p))
        nCursor = kResizeCursor;
    else if (m_model.ExtentRect().Contains(p) && m_model.IsMovable())
        nCursor = kMoveCursor;
    if (!nCursor)
        return CButton::OnSetCursor(pWnd, nHitTest, message);
    HCURSOR hCursor = ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nCursor));
    if (!hCursor)
        hCursor = ::LoadCursorW(nullptr, nCursor == kResizeCursor ? IDC_SIZEWE : IDC_SIZEALL);
    ::SetCursor(hCursor);
    return TRUE;
}

void CResizeBar::OnLButtonDown(UINT, CPoint point)
{
    m_model.LButtonDown({point.x, point.y});
    // The press is followed to its release, wherever the pointer goes.
    SetCapture();
    Invalidate(FALSE);
}

void CResizeBar::OnMouseMove(UINT nFlags, CPoint point)
{
    if (!m_model.m_bFixedEdges && !m_bTracking) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, m_hWnd, 1};
        m_bTracking = ::TrackMouseEvent(&tme) != FALSE;
    }
    uim::Pt p{point.x, point.y};
    bool bOver = m_model.LeftGrip().Contains(p) || m_model.RightGrip().Contains(p);
    if (m_bHover && bOver != m_bOverGrip) {
        m_bOverGrip = bOver;
        Invalidate(FALSE);
    }
    uim::SizeBarStep step = m_model.MouseMove(p);
    if (step.bBeginDrag) {
        if (GetCapture() != this)
            SetCapture();
        if (m_pPart) {
            IDisk* pDisk = m_pPart->GetDisk();
            CWnd* pTo = m_pOwner ? m_pOwner : AfxGetMainWnd();
            if (pTo && pTo->m_hWnd)
                pTo->SendMessage(uim::kMsgResizeBarBeginDrag,
                                 static_cast<WPARAM>(static_cast<LONG_PTR>(pDisk ? pDisk->GetDiskIndex() : 0)),
                                 static_cast<LPARAM>(m_pPart->GetIndex()));
        }
    }
    if (step.bNotify) {
        Invalidate(FALSE);
        Send(uim::kMsgResizeBarChanging, step.info);
    }
}

void CResizeBar::OnLButtonUp(UINT, CPoint point)
{
    uim::SizeBarStep step = m_model.LButtonUp({point.x, point.y});
    if (step.bNotify)
        Send(uim::kMsgResizeBarEndDrag, step.info);
    m_bReleasing = true;
    if (GetCapture() == this)
        ::ReleaseCapture();
    m_bReleasing = false;
    Invalidate(FALSE);
}

void CResizeBar::OnCaptureChanged(CWnd*)
{
    // The button went up where this window did not see it.
    if (!m_bReleasing) {
        m_model.CaptureLost();
        Invalidate(FALSE);
    }
}

void CResizeBar::OnMouseHover(UINT, CPoint)
{
    m_bHover = true;
    Invalidate(TRUE);
}

void CResizeBar::OnMouseLeave()
{
    m_bHover = false;
    m_bTracking = false;
    Invalidate(FALSE);
}
