#include "ui/notes/noteview.h"

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/sizetext.h"

namespace {

std::wstring Lang(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

// A language text followed by more format, checked as one.
template <typename... Args>
std::wstring Checked(const std::wstring& strText, const char* pszKinds, const wchar_t* pszEnglish, const Args&... args)
{
    if (!strText.empty() && LangTextMatches(strText, pszKinds))
        return FormatLangText(strText, args...);
    return FormatLangText(pszEnglish, args...);
}

} // namespace

DISK_NOTE_INFO CollectDiskNoteInfo(IDisk* pDisk)
{
    DISK_NOTE_INFO f;
    if (!pDisk)
        return f;
    f.nDiskIndex = pDisk->GetDiskIndex();
    f.nTotalSectors = pDisk->GetTotalSector();
    f.nBytesPerSector = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    IPartMgr* pParts = pDisk->GetPartMgr();
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
        int code = p->GetFileSystem();
        if (code == 0 || code == 1 || code == 2 || code == 3)
            f.nUsedSectors += p->GetUsedSector();
        else if (code == 10)
            f.nUsedSectors += p->GetTotalSector();
    }
    f.nCylinders = pDisk->GetCylinders();
    f.nSectorsPerTrack = static_cast<int32_t>(pDisk->GetSectorsPerTrack());
    f.nTracksPerCylinder = static_cast<int32_t>(pDisk->GetTracksPerCylinder());
    wchar_t szModel[1024] = {};
    if (pDisk->GetProductName(szModel, 1024))
        f.strModel = szModel;
    const wchar_t* pszSuffix = pDisk->IsDynamic() ? L"0404" : pDisk->IsGpt() ? L"0440"
                               : pDisk->IsOffline() ? L"0405" : nullptr;
    if (pszSuffix)
        f.strModel += L" (" + Lang(pszSuffix) + L")";
    if (f.strModel.size() > 1023)
        f.strModel.resize(1023);
    return f;
}

BEGIN_MESSAGE_MAP(CNoteInfo, CWnd)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CNoteInfo::SetDiskFacts(const DISK_NOTE_INFO& facts)
{
    m_diskFacts = facts;
    m_bDiskMode = TRUE;
    if (m_hWnd)
        Invalidate();
}

void CNoteInfo::SetPartFacts(int nFsCode, int64_t nSectors, uint32_t nBytesPerSector)
{
    m_nFsCode = nFsCode;
    m_nPartSectors = nSectors;
    m_nPartBytesPerSector = nBytesPerSector ? nBytesPerSector : 512;
    m_bDiskMode = FALSE;
    if (m_hWnd)
        Invalidate();
}

std::wstring CNoteInfo::Line(int i) const
{
    const DISK_NOTE_INFO& f = m_diskFacts;
    const int64_t s = f.nBytesPerSector;
    if (m_bDiskMode) {
        switch (i) {
        case 0: return Checked(Lang(L"0406"), "d", L"Disk %d", f.nDiskIndex + 1);
        case 1: return Checked(Lang(L"0407"), "s", L"Capacity: %s", std::wstring(FormatSize(s * f.nTotalSectors)));
        case 2:
            return Checked(Lang(L"0408") + L", %d", "dddd", L"Cylinders: %d, Heads: %d, Sectors: %d, %d",
                           f.nCylinders, f.nTracksPerCylinder, f.nSectorsPerTrack, static_cast<int>(s));
        case 3: return Checked(Lang(L"0409"), "s", L"Used: %s", std::wstring(FormatSize(s * f.nUsedSectors)));
        case 4: return Checked(Lang(L"0410"), "s", L"Model: %s", f.strModel);
        default: return L"";
        }
    }
    static const wchar_t* fsKeys[] = {L"0420", L"0421", L"0418", L"0419", L"0414", L"0413",
                                      L"0415", L"0416", L"0289", L"0740", L"0417", L"0412"};
    switch (i) {
    case 0: return Lang(L"0584");
    case 1: {
        const wchar_t* pszKey = m_nFsCode >= 0 && m_nFsCode <= 11 ? fsKeys[m_nFsCode] : L"0422";
        return Lang(L"0411") + L": " + Lang(pszKey);
    }
    case 2:
        // The partition's own disk decides the bytes per sector.
        return Checked(Lang(L"0423"), "s", L"Size: %s",
                       std::wstring(FormatSize(static_cast<int64_t>(m_nPartBytesPerSector) * m_nPartSectors)));
    default: return L"";
    }
}

BOOL CNoteInfo::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CNoteInfo::OnPaint()
{
    CBufferedPaint paint(this);
    CDC& dc = paint.DC();
    const CRect rc = paint.Client();
    dc.FillSolidRect(&rc, RGB(222, 228, 242));
    dc.SetBkMode(TRANSPARENT);
    const int L = rc.left, T = rc.top, R = rc.right;
    const UINT nFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    const CRect rects[] = {{L + 4, T + 4, R - 4, T + 20}, {L + 12, T + 22, L + 212, T + 38}, {L + 212, T + 22, R, T + 38},
                           {L + 12, T + 40, L + 212, T + 56}, {L + 212, T + 40, R, T + 56}};
    const int nLines = m_bDiskMode ? 5 : 3;
    for (int i = 0; i < nLines; ++i) {
        CRect r = rects[i];
        DrawLangText(&dc, &r, RGB(0, 0, 0), CString(Line(i)), 0, i == 0, nFormat);
    }
}

BEGIN_MESSAGE_MAP(CNotePanel, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

int CNotePanel::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    m_noteInfo.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 9885);
    m_sizeBar.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 9886);
    m_sizeBar.SetPanelMode(true);
    return 0;
}

void CNotePanel::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    CRect c;
    GetClientRect(&c);
    m_rcInner = CRect(c.left + 10, c.top + 4, c.right - 10, c.bottom - 4);
    m_noteInfo.SetWindowPos(nullptr, m_rcInner.left, m_rcInner.top, m_rcInner.Width(), m_rcInner.Height(),
                            SWP_NOZORDER | SWP_NOACTIVATE);
    m_sizeBar.SetWindowPos(nullptr, m_rcInner.left - 8, m_rcInner.top, m_rcInner.Width() + 16, m_rcInner.Height(),
                           SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CNotePanel::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CNotePanel::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    CRgn outer, inner;
    if (!m_bImageFrame) {
        CBrush frame(RGB(173, 198, 239));
        dc.FrameRect(&rc, &frame);
        CRect in = rc;
        in.DeflateRect(1, 1);
        outer.CreateRectRgnIndirect(&in);
        inner.CreateRectRgnIndirect(&m_rcInner);
        outer.CombineRgn(&outer, &inner, RGN_DIFF);
        CBrush fill(RGB(222, 228, 242));
        ::FillRgn(dc, outer, fill);
        return;
    }
    CBitmap left, right, tile;
    if (left.LoadBitmap(360))
        DrawBitmapAt(&left, &dc, rc.left, rc.top);
    if (right.LoadBitmap(358))
        DrawBitmapAt(&right, &dc, rc.right - 4, rc.top);
    CRect mid(rc.left + 4, rc.top, rc.right - 4, rc.bottom);
    outer.CreateRectRgnIndirect(&mid);
    inner.CreateRectRgnIndirect(&m_rcInner);
    outer.CombineRgn(&outer, &inner, RGN_DIFF);
    if (tile.LoadBitmap(359)) {
        // The pattern brush lives for this paint only.
        CBrush brush;
        brush.CreatePatternBrush(&tile);
        ::FillRgn(dc, outer, brush);
    }
}

IMPLEMENT_DYNAMIC(CNoteView, CScrollView)

BEGIN_MESSAGE_MAP(CNoteView, CScrollView)
    ON_WM_CREATE()
    ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CNoteView::Create(CWnd* pParent, UINT nID)
{
    return CWnd::Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(0, 0, 0, 0),
                        pParent, nID);
}

void CNoteView::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
    SetScrollSizes(MM_TEXT, CSize(0, 0));
}

int CNoteView::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    if (CScrollView::OnCreate(lpCreateStruct) == -1)
        return -1;
    m_panel.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 8885);
    return 0;
}

void CNoteView::OnSize(UINT nType, int cx, int cy)
{
    CScrollView::OnSize(nType, cx, cy);
    if (m_panel.m_hWnd)
        m_panel.MoveWindow(0, 0, cx, cy, TRUE);
}

void CNoteView::ShowInfo(IDisk* pDisk, IPart* pPart)
{
    if (pDisk) {
        m_panel.m_bImageFrame = FALSE;
        m_panel.Invalidate();
        m_panel.m_noteInfo.SetDiskFacts(CollectDiskNoteInfo(pDisk));
    } else if (!pPart) {
        return;
    } else {
        const int code = pPart->GetFileSystem();
        if ((code == 1 || code == 0) && !m_bNoBar) {
            m_panel.m_bImageFrame = TRUE;
            m_panel.Invalidate();
            m_panel.m_noteInfo.ShowWindow(SW_HIDE);
            m_panel.m_sizeBar.ShowWindow(SW_SHOW);
            m_panel.m_sizeBar.SetPart(pPart);
            return;
        }
        m_panel.m_bImageFrame = FALSE;
        m_panel.Invalidate();
        IDisk* pOwn = pPart->GetDisk();
        m_panel.m_noteInfo.SetPartFacts(code, pPart->GetTotalSector(), pOwn ? pOwn->GetBytesPerSector() : 512);
    }
    m_panel.m_noteInfo.Invalidate();
    m_panel.m_noteInfo.ShowWindow(SW_SHOW);
    m_panel.m_sizeBar.ShowWindow(SW_HIDE);
}
