#include "ui/disklist/exlistctrl.h"

#include <algorithm>
#include <commctrl.h>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "services/accessor.h"
#include "services/appcfg.h"
#include "ui/disklist/listwnd.h"
#include "ui/skin/drawhelp.h"

namespace {

constexpr UINT kHeaderId = 1314;
constexpr int kHeaderHeight = 32;

CString Lang(const wchar_t* pszKey)
{
    return CString(GetObjectLang()->GetString(pszKey));
}

std::wstring FsCellName(int nCode, bool bBitLocker)
{
    static const wchar_t* names[] = {L"FAT32", L"NTFS", L"FAT12", L"FAT16", L"exFAT", nullptr,
                                     L"Ext2",  L"Ext3", L"Ext4",  L"ReFS",  nullptr,  nullptr};
    if (nCode < 0 || nCode > 11)
        return L"";
    if (nCode == 5)
        return GetObjectLang()->GetString(bBitLocker ? L"0585" : L"0413");
    if (nCode == 10)
        return GetObjectLang()->GetString(L"0417");
    if (nCode == 11)
        return GetObjectLang()->GetString(L"0412");
    return names[nCode];
}

CString ConfigPathOr(const CString& strGiven)
{
    return strGiven.IsEmpty() ? CString(BesideProgram(L"cfg.ini").c_str()) : strGiven;
}

} // namespace

// ---- The header ----

BEGIN_MESSAGE_MAP(CExHeaderCtrl, CWnd)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CExHeaderCtrl::Create(CWnd* pList, UINT nID)
{
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    return CWnd::Create(WC_HEADERW, L"", WS_CHILD | WS_VISIBLE | HDS_HORZ, CRect(0, 0, 20, 20), pList, nID);
}

int CExHeaderCtrl::InsertColumn(int nIndex, const wchar_t* pszKey, int nWidth, bool bRight)
{
    HDITEMW hdi{};
    hdi.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
    hdi.cxy = nWidth;
    hdi.pszText = const_cast<wchar_t*>(pszKey);
    hdi.fmt = HDF_STRING | (bRight ? HDF_RIGHT : HDF_LEFT);
    return static_cast<int>(SendMessage(HDM_INSERTITEMW, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&hdi)));
}

int CExHeaderCtrl::GetItemCount() const
{
    return static_cast<int>(SendMessage(HDM_GETITEMCOUNT));
}

int CExHeaderCtrl::GetColumnWidth(int i) const
{
    RECT rc{};
    if (!SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rc)))
        return 0;
    return rc.right - rc.left;
}

void CExHeaderCtrl::SetColumnWidth(int i, int nWidth)
{
    HDITEMW hdi{};
    hdi.mask = HDI_WIDTH;
    hdi.cxy = nWidth;
    SendMessage(HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&hdi));
}

bool CExHeaderCtrl::IsRight(int i) const
{
    HDITEMW hdi{};
    hdi.mask = HDI_FORMAT;
    SendMessage(HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&hdi));
    return (hdi.fmt & HDF_RIGHT) != 0;
}

int CExHeaderCtrl::GetVisibleWidth() const
{
    int n = GetItemCount();
    if (m_bCollapsed && !m_bNoToggle)
        n -= 2;
    int w = 0;
    for (int i = 0; i < n; ++i)
        w += GetColumnWidth(i);
    return w;
}

CRect CExHeaderCtrl::SwitchRect() const
{
    CRect rc;
    GetClientRect(&rc);
    int x0 = uim::ViewSwitchX(rc.right, m_bVScrollShown, 0);
    return CRect(x0, 5, x0 + 22, 27);
}

CRect CExHeaderCtrl::ToggleRect() const
{
    int x1 = uim::ColumnToggleX(GetVisibleWidth());
    return CRect(x1, 5, x1 + 21, 27);
}

void CExHeaderCtrl::OnPaint()
{
    CBufferedPaint paint(this);
    CDC& dc = paint.DC();
    const CRect rc = paint.Client();
    CRect band(rc.left, rc.top, rc.right, rc.bottom - 1);
    DrawColorRect(&dc, &band, RGB(243, 246, 250), RGB(214, 222, 233));
    DrawColorLine(&dc, CPoint(rc.left, rc.bottom - 1), CPoint(rc.right, rc.bottom - 1), RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    int n = GetItemCount();
    if (m_bCollapsed && !m_bNoToggle)
        n -= 2;
    // The icons at the right keep their place: a caption under one stops
    // short of it.
    std::vector<CRect> vecIcons;
    if (!m_bNoViewSwitch)
        vecIcons.push_back(SwitchRect());
    if (!m_bNoToggle)
        vecIcons.push_back(ToggleRect());
    std::vector<std::pair<CRect, CString>> vecCut;
    m_vecCut.clear();
    for (int k = 0; k < n; ++k) {
        wchar_t szKey[65] = {};
        HDITEMW hdi{};
        hdi.mask = HDI_TEXT | HDI_FORMAT;
        hdi.pszText = szKey;
        hdi.cchTextMax = 64;
        SendMessage(HDM_GETITEMW, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&hdi));
        RECT rcItem{};
        SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&rcItem));
        CRect r = rcItem;
        if (std::wcscmp(szKey, L"0390") == 0)
            r.left += 14;
        r.left += 6;
        r.right -= 6;
        for (const CRect& icon : vecIcons)
            if (icon.left > r.left && icon.left < r.right + 6)
                r.right = std::min<LONG>(r.right, icon.left - 4);
        const CString strCaption = Lang(szKey);
        if (MeasureLangText(&dc, strCaption, 0, FALSE).cx > r.Width()) {
            m_vecCut.push_back(k);
            vecCut.emplace_back(CRect(rcItem), strCaption);
        }
        UINT nAlign = (hdi.fmt & HDF_RIGHT) ? DT_RIGHT : DT_LEFT;
        DrawLangText(&dc, &r, RGB(0, 0, 0), strCaption, 0, FALSE, nAlign | DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
        DrawColorLine(&dc, CPoint(rcItem.right, rcItem.top + 5), CPoint(rcItem.right, rcItem.bottom - 5),
                      RGB(231, 235, 243));
    }
    if (!m_bNoViewSwitch) {
        CBitmap b;
        if (b.LoadBitmap(5421))
            DrawBitmapAt(&b, &dc, SwitchRect().left, 5);
    }
    if (!m_bNoToggle) {
        CBitmap b;
        if (b.LoadBitmap(m_bCollapsed ? 5453 : 5455))
            DrawBitmapAt(&b, &dc, ToggleRect().left, 5);
    }
    m_tips.Set(m_hWnd, vecCut);
}

void CCutTextTips::Set(HWND hOwner, const std::vector<std::pair<CRect, CString>>& vecCut)
{
    if (!m_hTip && !vecCut.empty()) {
        m_hTip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hOwner, nullptr,
                                   nullptr, nullptr);
        m_hOwner = hOwner;
    }
    if (!m_hTip)
        return;
    // A paint for a hover leaves the places as they were: tools made anew
    // would end the rest the mouse began, and no tip would ever show.
    if (vecCut == m_vecLast)
        return;
    m_vecLast = vecCut;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = m_hOwner;
    for (int i = 0; i < m_nTips; ++i) {
        ti.uId = static_cast<UINT_PTR>(i);
        ::SendMessageW(m_hTip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    m_nTips = 0;
    for (const auto& [rc, strText] : vecCut) {
        ti.uFlags = TTF_SUBCLASS;
        ti.uId = static_cast<UINT_PTR>(m_nTips++);
        ti.rect = rc;
        ti.lpszText = const_cast<wchar_t*>(static_cast<const wchar_t*>(strText));
        ::SendMessageW(m_hTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

void CCutTextTips::Destroy()
{
    if (m_hTip)
        ::DestroyWindow(m_hTip);
    m_hTip = nullptr;
    m_hOwner = nullptr;
    m_nTips = 0;
    m_vecLast.clear();
}

void CExHeaderCtrl::OnDestroy()
{
    m_tips.Destroy();
    CWnd::OnDestroy();
}

void CExHeaderCtrl::OnLButtonDown(UINT, CPoint point)
{
    if (!m_bNoViewSwitch && SwitchRect().PtInRect(point)) {
        ShowWindow(SW_HIDE);
        if (CWnd* pList = GetParent())
            pList->ShowWindow(SW_HIDE);
        if (m_hReplacement)
            ::ShowWindow(m_hReplacement, SW_SHOW);
        // Only where the program keeps its settings: the file is never made.
        CString strPath = ConfigPathOr(m_strConfig);
        if (::GetFileAttributesW(strPath) != INVALID_FILE_ATTRIBUTES)
            ::WritePrivateProfileStringW(L"CONFIG", L"ShowListView", L"0", strPath);
    } else if (!m_bNoToggle && ToggleRect().PtInRect(point)) {
        m_bCollapsed = !m_bCollapsed;
        Invalidate();
        if (CWnd* pList = GetParent())
            pList->Invalidate();
    }
    Default();
}

// ---- The list ----

IMPLEMENT_DYNAMIC(CExListCtrl, CWnd)

BEGIN_MESSAGE_MAP(CExListCtrl, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_MOUSEWHEEL()
    ON_WM_VSCROLL()
    ON_WM_HSCROLL()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CExListCtrl::CExListCtrl()
{
    HDC hScreen = ::GetDC(nullptr);
    // A screen narrower than 1280 pixels has no room for the usage ring.
    if (::GetDeviceCaps(hScreen, HORZRES) < 1280)
        SetCompact(true);
    ::ReleaseDC(nullptr, hScreen);
}

CExListCtrl::~CExListCtrl()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL CExListCtrl::Create(CWnd* pParent, UINT nID)
{
    return CWnd::Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), pParent, nID);
}

BOOL CExListCtrl::PreCreateWindow(CREATESTRUCTW& cs)
{
    cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL;
    cs.lpszClass = ListWindowClass();
    return TRUE;
}

int CExListCtrl::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    m_header.Create(this, kHeaderId);
    AddDefaultColumns();
    UpdatePreferredWidths();
    m_model.SetHeaderHeight(kHeaderHeight);
    return 0;
}

void CExListCtrl::AddDefaultColumns()
{
    struct Col {
        const wchar_t* pszKey;
        int nWidth;
        bool bRight;
    };
    static const Col cols[] = {{L"0390", 155, false}, {L"0391", 80, false}, {L"0392", 80, true},
                               {L"0395", 80, true},  {L"0393", 80, true},  {L"0394", 80, true},
                               {L"0396", 80, true},  {L"0057", 80, true}};
    for (const Col& c : cols)
        InsertColumn(c.pszKey, c.nWidth, c.bRight);
}

int CExListCtrl::InsertColumn(const wchar_t* pszKey, int nWidth, bool bRight)
{
    const int n = m_header.InsertColumn(m_header.GetItemCount(), pszKey, nWidth, bRight);
    if (n >= 0) {
        m_pref.push_back(nWidth);
        m_vecWidth96.push_back(nWidth);
        m_userSized.push_back(false);
    }
    return n;
}

int CExListCtrl::SpecifiedColumnsWidth() const
{
    int n = 0;
    for (int w : m_vecWidth96)
        n += w;
    return n;
}

void CExListCtrl::UpdatePreferredWidths()
{
    if (!m_hWnd || !m_header.m_hWnd)
        return;
    CClientDC dc(this);
    const int nCols = std::min<int>(m_header.GetItemCount(), static_cast<int>(m_vecWidth96.size()));
    for (int c = 0; c < nCols; ++c) {
        if (m_userSized[static_cast<size_t>(c)])
            continue;
        wchar_t szKey[65] = {};
        HDITEMW hdi{};
        hdi.mask = HDI_TEXT;
        hdi.pszText = szKey;
        hdi.cchTextMax = 64;
        m_header.SendMessage(HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&hdi));
        // The header paints its captions 6 pixels in from each side (the
        // first 14 further in).
        int nCaption = MeasureLangText(&dc, Lang(szKey), 0, FALSE).cx + 12 + (c == 0 ? 14 : 0);
        int nWidest = 0;
        for (int i = 0; i < m_model.Count(); ++i) {
            const std::vector<LIST_CELL_TEXT>& cells = m_cells[static_cast<size_t>(i)];
            if (c >= static_cast<int>(cells.size()))
                continue;
            const std::wstring text = CellText(i, c);
            if (text.empty())
                continue;
            const LIST_CELL_TEXT& cell = cells[static_cast<size_t>(c)];
            const bool bDiskRow = m_model.Row(i).key.nPart == -1;
            int w = MeasureLangText(&dc, CString(text), 0, bDiskRow).cx;
            w += cell.bFsCell ? 5 + 6 : 2 * cell.nInset;
            if (bDiskRow && c == 0)
                w += 26;
            nWidest = std::max(nWidest, w);
        }
        m_pref[static_cast<size_t>(c)] = uim::ColumnPreferredWidth(m_vecWidth96[static_cast<size_t>(c)], nCaption, nWidest);
    }
}

void CExListCtrl::FitHeader()
{
    CRect rc;
    GetClientRect(&rc);
    // Inside the list's client area (the layout check of every window
    // holds), moved left by the sideways scroll; its right end (the view
    // switch) stays at the client's right edge.
    m_header.MoveWindow(-m_model.HPos(), 0, rc.Width() + m_model.HPos(), kHeaderHeight, FALSE);
    std::vector<int> widths = uim::FitColumns(m_pref, {}, rc.Width(), m_header.m_bNoToggle,
                                              m_header.m_bFixedWidths);
    for (size_t i = 0; i < widths.size(); ++i)
        if (m_header.GetColumnWidth(static_cast<int>(i)) != widths[i])
            m_header.SetColumnWidth(static_cast<int>(i), widths[i]);
}

void CExListCtrl::RecalcLayout()
{
    FitHeader();
    CRect rc;
    GetClientRect(&rc);
    // Sideways first: the bar's coming or going changes the client height.
    m_model.LayoutH(rc.Width(), RowWidth());
    SCROLLINFO siH{sizeof siH, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, m_model.ContentWidth() - 1),
                   static_cast<UINT>(m_model.HPage() > 0 ? m_model.HPage() : m_model.ContentWidth()), m_model.HPos(), 0};
    ::SetScrollInfo(m_hWnd, SB_HORZ, &siH, TRUE);
    FitHeader();
    GetClientRect(&rc);
    m_model.LayoutV(rc.Height());
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, m_model.ContentHeight() - 1,
                  static_cast<UINT>(m_model.VPage() > 0 ? m_model.VPage() : m_model.ContentHeight()), m_model.VPos(), 0};
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
    m_header.SetScrollShown(m_model.VPage() > 0 && m_model.VPage() < m_model.ContentHeight() - 1);
    Invalidate();
}

void CExListCtrl::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    RecalcLayout();
    CRect rc;
    GetClientRect(&rc);
    ScrollBy(m_model.EnsureSelectedVisible(rc.bottom));
}

int CExListCtrl::AddItem(const uim::ListRow& row)
{
    m_cells.emplace_back(static_cast<size_t>(m_header.GetItemCount()));
    return m_model.AddItem(row);
}

BOOL CExListCtrl::SetItem(int nRow, int nCol, const LIST_CELL_TEXT& cell)
{
    if (nRow < 0 || nRow >= m_model.Count() || nCol < 0 ||
        nCol >= static_cast<int>(m_cells[static_cast<size_t>(nRow)].size()))
        return FALSE;
    m_cells[static_cast<size_t>(nRow)][static_cast<size_t>(nCol)] = cell;
    return TRUE;
}

void CExListCtrl::DeleteAllItems()
{
    m_model.DeleteAllItems();
    m_cells.clear();
}

std::wstring CExListCtrl::CellText(int nRow, int nCol) const
{
    const std::vector<LIST_CELL_TEXT>& cells = m_cells.at(static_cast<size_t>(nRow));
    if (nCol < 0 || nCol >= static_cast<int>(cells.size()))
        return std::wstring();
    const LIST_CELL_TEXT& c = cells[static_cast<size_t>(nCol)];
    return c.bFsCell ? FsCellName(c.nFsCode, c.bBitLocker) : c.strText;
}

int CExListCtrl::RowWidth() const
{
    return m_header.GetVisibleWidth();
}

void CExListCtrl::Send(const std::vector<uim::ListNote>& notes)
{
    CWnd* pTo = m_bDialogMode ? GetParent() : AfxGetMainWnd();
    for (const uim::ListNote& n : notes) {
        m_key = n.key;
        if (pTo && pTo->m_hWnd && pTo != this)
            pTo->SendMessage(n.nMsg, 0, reinterpret_cast<LPARAM>(&m_key));
    }
    Invalidate();
}

void CExListCtrl::TakeFocusIfModelDid()
{
    if (m_model.HasFocus() && ::GetFocus() != m_hWnd)
        ::SetFocus(m_hWnd);
}

void CExListCtrl::SelectItem(int i)
{
    Send(m_model.SelectItem(i));
    TakeFocusIfModelDid();
    CRect rc;
    GetClientRect(&rc);
    ScrollBy(m_model.EnsureSelectedVisible(rc.bottom));
}

void CExListCtrl::SelectItemByKey(int nDisk, int nPart)
{
    Send(m_model.SelectItemByKey({nDisk, nPart}));
    TakeFocusIfModelDid();
    CRect rc;
    GetClientRect(&rc);
    ScrollBy(m_model.EnsureSelectedVisible(rc.bottom));
}

void CExListCtrl::GetSelectedItem(int* pDisk, int* pPart) const
{
    uim::DiskPartKey k = m_model.SelectedKey();
    *pDisk = k.nDisk;
    *pPart = k.nPart;
}

void CExListCtrl::ScrollBy(int nDelta)
{
    if (nDelta == 0)
        return;
    ::SetScrollPos(m_hWnd, SB_VERT, m_model.VPos(), TRUE);
    Invalidate();
}

BOOL CExListCtrl::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CExListCtrl::DrawRing(CDC* pDC, const CRect& rc)
{
    IManager* pMgr = m_pManager ? m_pManager : GetManager();
    IDiskMgr* pSet = pMgr ? pMgr->GetLast() : nullptr;
    uim::DiskPartKey key = m_model.SelectedKey();
    IDisk* pDisk = nullptr;
    if (pSet) {
        IDisk* pFirst = pSet->GetFirstDisk();
        for (IDisk* d = pFirst; d; d = pSet->GetNextDisk())
            if (d->GetDiskIndex() == key.nDisk)
                pDisk = d;
        if (!pDisk)
            pDisk = pFirst;
    }
    int64_t nUsed = 0, nTotal = 0;
    int nBps = 512;
    if (pDisk) {
        IPartMgr* pParts = pDisk->GetPartMgr();
        if (key.nPart == -1) {
            for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
                nUsed += p->GetUsedSector();
            nTotal = pDisk->GetTotalSector();
            nBps = static_cast<int>(pDisk->GetBytesPerSector());
        } else {
            for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
                if (p->GetIndex() == key.nPart) {
                    nUsed = p->GetUsedSector();
                    nTotal = p->GetTotalSector();
                    nBps = static_cast<int>(pDisk->GetBytesPerSector());
                }
            }
        }
    }
    uim::RingFacts facts = uim::UsageRing(nUsed, nTotal, nBps ? nBps : 512);
    CDC ring;
    ring.CreateCompatibleDC(pDC);
    CBitmap square;
    square.CreateCompatibleBitmap(pDC, 220, 220);
    CBitmap* pOld = ring.SelectObject(&square);
    CBitmap back, fill;
    // The pattern brushes live for this paint only.
    if (back.LoadBitmap(5451)) {
        CBrush brBack;
        brBack.CreatePatternBrush(&back);
        RECT r{0, 0, 220, 220};
        ::FillRect(ring, &r, brBack);
    }
    if (fill.LoadBitmap(5452)) {
        CBrush brFill;
        brFill.CreatePatternBrush(&fill);
        PercentPie pie;
        pie.SetPercent(facts.nPercent);
        pie.SetRect(0, 0, 220, 220);
        pie.SetBrush(brFill);
        pie.Draw(ring);
    }
    uim::Rc r = uim::UsageRingRect(rc.right, 0);
    pDC->BitBlt(r.left, r.top, 220, 220, &ring, 0, 0, SRCCOPY);
    ring.SelectObject(pOld);
    uim::Rc t = uim::UsageRingTextRect(rc.right, rc.top, 0);
    CRect rcText(t.left, t.top, t.right, t.bottom);
    DrawLangText(pDC, &rcText, RGB(178, 178, 178), CString(uim::UsageRingText(Lang(L"1654").ToStd(), facts)), 0,
                 FALSE, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void CExListCtrl::OnPaint()
{
    CBufferedPaint paint(this);
    CDC& dc = paint.DC();
    const CRect rc = paint.Client();
    dc.FillSolidRect(&rc, RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    const int nPos = m_model.VPos();
    const int nRowWidth = RowWidth();
    // The rows move left with the sideways scroll; the ring does not.
    POINT ptOrg{};
    ::SetViewportOrgEx(dc.m_hDC, -m_model.HPos(), 0, &ptOrg);
    const bool bFocused = ::GetFocus() == m_hWnd;
    int nCols = m_header.GetItemCount();
    if (m_header.m_bCollapsed && !m_header.m_bNoToggle)
        nCols -= 2;
    m_vecCutCells.clear();
    m_vecCutPlaces.clear();
    for (int i = 0; i < m_model.Count(); ++i) {
        const uim::ListRow& row = m_model.Row(i);
        const int y = row.y - nPos;
        if (y + row.nHeight < 0 || y > rc.bottom)
            continue;
        if (row.nState == uim::kRowSeparator) {
            CRect r(18, y + 1, 320, y + 2);
            DrawGradientRect(&dc, &r, RGB(208, 217, 228), RGB(255, 255, 255), FALSE);
            continue;
        }
        if (row.nState == uim::kRowSpacer)
            continue;
        DrawRow(dc, i, y, nRowWidth, bFocused, nCols);
    }
    ::SetViewportOrgEx(dc.m_hDC, ptOrg.x, ptOrg.y, nullptr);
    if (!m_bCompact)
        DrawRing(&dc, rc);
    m_cellTips.Set(m_hWnd, m_vecCutPlaces);
}

void CExListCtrl::OnDestroy()
{
    m_cellTips.Destroy();
    CWnd::OnDestroy();
}

void CExListCtrl::DrawRow(CDC& dc, int i, int y, int nRowWidth, bool bFocused, int nCols)
{
    const uim::ListRow& row = m_model.Row(i);
    dc.FillSolidRect(CRect(5, y, nRowWidth, y + row.nHeight - 2), uim::ListRowGround(row.nState, row.bHover, bFocused));
    if (ShowsUsageLine() && (row.nState == uim::kRowSelected || row.bHover) && row.bShowUsage) {
        int u = uim::UsageLineEnd(nRowWidth, row.fUsedRatio);
        for (int dy : {3, 4}) {
            DrawColorLine(&dc, CPoint(5, y + row.nHeight - dy), CPoint(u, y + row.nHeight - dy), RGB(92, 158, 250));
            DrawColorLine(&dc, CPoint(u, y + row.nHeight - dy), CPoint(nRowWidth, y + row.nHeight - dy),
                          RGB(191, 207, 230));
        }
    }
    const bool bDiskRow = row.key.nPart == -1;
    const std::vector<LIST_CELL_TEXT>& cells = m_cells[static_cast<size_t>(i)];
    int x = 0;
    for (int c = 0; c < nCols && c < static_cast<int>(cells.size()); ++c) {
        int w = m_header.GetColumnWidth(c);
        CRect rcCell(x, y, x + w, y + row.nHeight);
        const CRect rcWhole = rcCell;
        x += w;
        if (w <= 0)
            continue;
        if (!cells[static_cast<size_t>(c)].bFsCell) {
            rcCell.DeflateRect(cells[static_cast<size_t>(c)].nInset, 0);
            PlaceCellText(dc, row, c, bFocused, rcCell);
        }
        DrawCell(dc, i, c, rcCell, rcWhole, bDiskRow);
    }
}

void CExListCtrl::PlaceCellText(CDC&, const uim::ListRow& row, int c, bool, CRect& rcCell)
{
    // A disk row's first cell leaves room for the disk picture.
    if (row.key.nPart == -1 && c == 0)
        rcCell.left += 26;
}

void CExListCtrl::DrawCell(CDC& dc, int i, int c, CRect rcCell, const CRect& rcWhole, bool bBold)
{
    const LIST_CELL_TEXT& cell = m_cells[static_cast<size_t>(i)][static_cast<size_t>(c)];
    const std::wstring text = CellText(i, c);
    if (text.empty())
        return;
    UINT nFormat = (m_header.IsRight(c) ? DT_RIGHT : DT_LEFT) | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX |
                   DT_WORD_ELLIPSIS;
    if (cell.bFsCell)
        rcCell.left += 5;
    // Measured in the font the row is drawn in, not the one the paint's
    // DC happens to hold.
    const bool bCut = MeasureLangText(&dc, CString(text), 0, bBold).cx > rcCell.Width();
    if (bCut && !cell.bFsCell)
        nFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_WORD_ELLIPSIS;
    DrawLangText(&dc, &rcCell, RGB(0, 0, 0), CString(text), 0, bBold, nFormat);
    if (bCut) {
        m_vecCutCells.emplace_back(i, c);
        // The paint's origin follows the sideways scroll; the tips lie in the window's own coordinates.
        CRect rcPlace = rcWhole;
        rcPlace.OffsetRect(-m_model.HPos(), 0);
        m_vecCutPlaces.emplace_back(rcPlace, CString(text));
    }
}

void CExListCtrl::OnLButtonDown(UINT, CPoint point)
{
    Send(m_model.LButtonDown({point.x, Content(point).y}, RowWidth()));
    TakeFocusIfModelDid();
}

void CExListCtrl::OnRButtonDown(UINT, CPoint point)
{
    Send(m_model.RButtonDown({point.x, Content(point).y}, RowWidth()));
    TakeFocusIfModelDid();
}

void CExListCtrl::OnRButtonUp(UINT, CPoint point)
{
    Send(m_model.RButtonUp({point.x, Content(point).y}, RowWidth()));
}

void CExListCtrl::OnLButtonDblClk(UINT, CPoint point)
{
    Send(m_model.LButtonDblClk({point.x, Content(point).y}, RowWidth()));
    TakeFocusIfModelDid();
}

void CExListCtrl::OnMouseMove(UINT, CPoint point)
{
    if (m_model.MouseMove({point.x, Content(point).y}, RowWidth()))
        Invalidate();
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, HOVER_DEFAULT};
    ::TrackMouseEvent(&tme);
}

void CExListCtrl::OnMouseLeave()
{
    if (m_model.MouseLeave())
        Invalidate();
}

void CExListCtrl::OnSetFocus(CWnd*)
{
    Send(m_model.SetFocus());
}

void CExListCtrl::OnKillFocus(CWnd*)
{
    m_model.KillFocus();
    Invalidate();
}

BOOL CExListCtrl::OnMouseWheel(UINT, short zDelta, CPoint)
{
    ScrollBy(m_model.Wheel(zDelta));
    return TRUE;
}

void CExListCtrl::OnVScroll(UINT nSBCode, int nPos, HWND)
{
    ScrollBy(m_model.VScroll(static_cast<int>(nSBCode), ScrollTrackPos(m_hWnd, SB_VERT, nSBCode, nPos)));
}

void CExListCtrl::OnHScroll(UINT nSBCode, int nPos, HWND)
{
    if (m_model.HScroll(static_cast<int>(nSBCode), ScrollTrackPos(m_hWnd, SB_HORZ, nSBCode, nPos)) == 0)
        return;
    ::SetScrollPos(m_hWnd, SB_HORZ, m_model.HPos(), TRUE);
    FitHeader();
    m_header.Invalidate();
    Invalidate();
}

BOOL CExListCtrl::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && pMsg->hwnd == m_hWnd && (pMsg->wParam == VK_UP || pMsg->wParam == VK_DOWN)) {
        Send(pMsg->wParam == VK_UP ? m_model.KeyUp() : m_model.KeyDown());
        CRect rc;
        GetClientRect(&rc);
        ScrollBy(m_model.EnsureSelectedVisible(rc.bottom));
        return TRUE;
    }
    return CWnd::PreTranslateMessage(pMsg);
}

BOOL CExListCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const NMHDR* pHdr = reinterpret_cast<const NMHDR*>(lParam);
    if (pHdr->hwndFrom == m_header.m_hWnd && (pHdr->code == HDN_ENDTRACKW || pHdr->code == HDN_ENDTRACKA)) {
        const NMHEADERW* pNm = reinterpret_cast<const NMHEADERW*>(lParam);
        if (pNm->pitem && (pNm->pitem->mask & HDI_WIDTH) && pNm->iItem >= 0 &&
            pNm->iItem < static_cast<int>(m_pref.size())) {
            // What the user chose is the column's width from now on.
            m_pref[static_cast<size_t>(pNm->iItem)] = pNm->pitem->cxy;
            m_userSized[static_cast<size_t>(pNm->iItem)] = true;
            m_header.SetColumnWidth(pNm->iItem, pNm->pitem->cxy);
        }
        RecalcLayout();
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}

void FillPartitionList(CExListCtrl& list, IDiskMgr* pSet)
{
    if (!pSet)
        return;
    list.DeleteAllItems();
    std::vector<IDisk*> disks;
    for (IDisk* d = pSet->GetFirstDisk(); d; d = pSet->GetNextDisk())
        disks.push_back(d);
    for (IDisk* d : disks) {
        const int nDisk = d->GetDiskIndex();
        uim::ListRow spacer;
        spacer.nHeight = 12;
        spacer.nState = uim::kRowSpacer;
        spacer.key = {nDisk, -1};
        list.AddItem(spacer);
        uim::ListRow head;
        head.nHeight = 26;
        head.key = {nDisk, -1};
        int r = list.AddItem(head);
        LIST_CELL_TEXT c0;
        c0.nInset = 16;
        c0.strText = FormatCheckedKey(d->IsRemovable() ? L"0246" : L"0239", "d", L"Disk %d", nDisk);
        list.SetItem(r, 0, c0);
        uim::ListRow sep = head;
        sep.nHeight = 12;
        sep.nState = uim::kRowSeparator;
        list.AddItem(sep);
        if (d->IsDynamic() || d->IsOffline() || d->GetExtraFlag())
            continue;
        const int64_t bps = d->GetBytesPerSector() ? d->GetBytesPerSector() : 512;
        IPartMgr* pParts = d->GetPartMgr();
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
            const bool bUnalloc = p->GetFileSystem() == 11;
            uim::ListRow row;
            row.nHeight = 26;
            row.key = {nDisk, p->GetIndex()};
            row.bShowUsage = true;
            const int64_t nTotal = p->GetTotalSector(), nUsed = p->GetUsedSector();
            row.fUsedRatio = nTotal > 0 ? static_cast<float>(nUsed) / static_cast<float>(nTotal) : 0.0f;
            int i = list.AddItem(row);
            LIST_CELL_TEXT c;
            c.nInset = 20;
            if (bUnalloc) {
                c.strText = L"*";
            } else {
                c.strText = uim::PartitionDisplayName(p->GetDirveLetter(), p->GetLabel() ? p->GetLabel() : L"", L"  ");
            }
            list.SetItem(i, 0, c);
            LIST_CELL_TEXT fs;
            fs.bFsCell = true;
            fs.nFsCode = p->GetFileSystem();
            fs.bBitLocker = p->IsBitLocker() != 0;
            list.SetItem(i, 1, fs);
            auto size = [&](int nCol, int64_t nSectors) {
                LIST_CELL_TEXT s;
                s.strText = FormatSize(bps * std::max<int64_t>(0, nSectors));
                list.SetItem(i, nCol, s);
            };
            size(2, p->GetEntryTotalSector());
            size(3, nUsed);
            size(4, nTotal - nUsed);
            LIST_CELL_TEXT type;
            if (d->IsGpt()) {
                const GptEntry* e = p->GetGptEntry();
                int k = e ? e->nKind : 0;
                type.strText = GetObjectLang()->GetString(k == 1 ? L"1663" : k == 2 ? L"1664" : k == 3 ? L"1665"
                                                          : k == 6 ? L"1666" : L"1667");
            } else {
                type.strText = GetObjectLang()->GetString(p->IsPrimary() ? L"0470" : L"0471");
            }
            list.SetItem(i, 5, type);
            const wchar_t* pszStatus = p->IsActive() ? L"0472" : L"0129";
            if (p->IsHidden())
                pszStatus = L"0473";
            if (p->IsSystem())
                pszStatus = L"0474";
            else if (p->IsBoot())
                pszStatus = L"0475";
            LIST_CELL_TEXT status;
            status.strText = GetObjectLang()->GetString(pszStatus);
            list.SetItem(i, 6, status);
            if (!bUnalloc && (p->GetStartSector() % 8 == 0 || bps == 4096)) {
                LIST_CELL_TEXT al;
                al.strText = GetObjectLang()->GetString(L"1097");
                list.SetItem(i, 7, al);
            }
        }
    }
    list.UpdatePreferredWidths();
    list.RecalcLayout();
}
