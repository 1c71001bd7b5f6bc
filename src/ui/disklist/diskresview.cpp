#include "ui/disklist/diskresview.h"

#include <algorithm>
#include <cwchar>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/winsvc/sys.h"
#include "services/accessor.h"
#include "services/appcfg.h"
#include "services/procutil.h"
#include "ui/disklist/listwnd.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/diskmapmodel.h"
#include "uimodel/listmodel.h"
#include "uimodel/resviewmodel.h"

namespace {

CString Lang(const wchar_t* pszKey)
{
    return CString(GetObjectLang()->GetString(pszKey));
}

uim::ResItemKind KindOf(const DISK_RES_ITEM& r)
{
    if (r.nKind == 0)
        return uim::ResItemKind::Heading;
    if (r.bDynamic || r.bOffline || r.bNoPartition)
        return uim::ResItemKind::StateBlock;
    return uim::ResItemKind::Block;
}

} // namespace

std::vector<DISK_RES_ITEM> BuildResItems(IDiskMgr* pSet)
{
    std::vector<DISK_RES_ITEM> items;
    if (!pSet)
        return items;
    std::vector<IDisk*> disks;
    for (IDisk* d = pSet->GetFirstDisk(); d; d = pSet->GetNextDisk())
        disks.push_back(d);
    for (IDisk* d : disks) {
        DISK_RES_ITEM head{};
        head.nKind = 0;
        head.nDisk = d->GetDiskIndex();
        head.nPart = -1;
        const bool bDynamic = d->IsDynamic() != 0, bOffline = d->IsOffline() != 0;
        if (!bDynamic && !bOffline) {
            if (d->IsGpt())
                head.bGptDisk = 1;
            else if (d->IsRemovable())
                head.bRemovable = 1;
        }
        items.push_back(head);
        DISK_RES_ITEM state{};
        state.nKind = 1;
        state.nDisk = d->GetDiskIndex();
        if (bDynamic || bOffline) {
            state.bDynamic = bDynamic;
            state.bOffline = !bDynamic && bOffline;
            items.push_back(state);
            continue;
        }
        IPartMgr* pParts = d->GetPartMgr();
        const uint64_t ss = d->GetBytesPerSector() ? d->GetBytesPerSector() : 512;
        bool bAny = false;
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
            bAny = true;
            DISK_RES_ITEM r{};
            r.nKind = 1;
            r.nDisk = d->GetDiskIndex();
            r.nPart = p->GetIndex();
            r.ullUsed = ss * static_cast<uint64_t>(std::max<int64_t>(0, p->GetUsedSector()));
            r.ullTotal = ss * static_cast<uint64_t>(std::max<int64_t>(0, p->GetTotalSector()));
            // Free is never negative, whatever the file system reports as used.
            r.ullFree = r.ullTotal > r.ullUsed ? r.ullTotal - r.ullUsed : 0;
            wchar_t ch = p->GetDirveLetter();
            r.chLetter = ch ? ch : L'*';
            if (const wchar_t* psz = p->GetLabel()) {
                std::wcsncpy(r.szLabel, psz, 63);
                r.szLabel[63] = 0;
            }
            r.bSystem = p->IsSystem() != 0;
            r.bBoot = p->IsBoot() != 0;
            r.bPrimary = p->IsPrimary() != 0;
            r.bActive = p->IsActive() != 0;
            r.bBitLocker = p->IsBitLocker() != 0;
            if (d->IsGpt()) {
                r.bGptDisk = 1;
                const GptEntry* pEntry = p->GetGptEntry();
                int nKind = pEntry ? pEntry->nKind : 0;
                const wchar_t* pszType = nKind == 1 ? L"GPT,EFI" : nKind == 2 ? L"GPT,MSR" : nKind == 3 ? L"GPT,LDM"
                                        : nKind == 6 ? L"GPT,WRE" : L"";
                std::wcsncpy(r.szGptType, pszType, 31);
            }
            r.bAligned = (p->GetStartSector() % 8 == 0) || ss == 4096;
            r.nFileSystem = p->GetFileSystem();
            items.push_back(r);
        }
        if (!bAny) {
            state.bNoPartition = 1;
            items.push_back(state);
        }
    }
    return items;
}

IMPLEMENT_DYNAMIC(CDiskResViewCtrl, CWnd)

BEGIN_MESSAGE_MAP(CDiskResViewCtrl, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEWHEEL()
    ON_WM_VSCROLL()
END_MESSAGE_MAP()

CDiskResViewCtrl::~CDiskResViewCtrl()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL CDiskResViewCtrl::Create(CWnd* pParent, UINT nID)
{
    const wchar_t* pszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW));
    return CWnd::Create(pszClass, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(0, 0, 0, 0), pParent, nID);
}

int CDiskResViewCtrl::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    return CWnd::OnCreate(lpCreateStruct) == -1 ? -1 : 0;
}

void CDiskResViewCtrl::AddItem(const DISK_RES_ITEM& info)
{
    Item item;
    item.info = info;
    m_items.push_back(item);
}

void CDiskResViewCtrl::DeleteAllItems()
{
    m_items.clear();
    m_nSelected = m_nHot = -1;
}

CRect CDiskResViewCtrl::CloseRect() const
{
    CRect rc;
    GetClientRect(&rc);
    int x0 = rc.right - (HasScrollBar() ? 25 : 42);
    return CRect(x0, 4, x0 + 22, 26);
}

void CDiskResViewCtrl::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    std::vector<bool> headings;
    for (const Item& it : m_items)
        headings.push_back(it.info.nKind == 0);
    uim::ResLayout layout;
    if (!uim::LayoutResItems(headings, cx, HasScrollBar(), layout))
        return;
    for (size_t i = 0; i < m_items.size(); ++i)
        m_items[i].rcItem = RECT{layout.rects[i].left, layout.rects[i].top, layout.rects[i].right,
                                 layout.rects[i].bottom};
    m_nContentHeight = layout.nContentHeight;
    m_nScrollMax = m_nContentHeight - 1;
    m_nPage = cy;
    m_nScrollPos = std::max(0, std::min(m_nScrollPos, m_nContentHeight - 1 - m_nPage));
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, m_nScrollMax, static_cast<UINT>(m_nPage),
                  m_nScrollPos, 0};
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
    Invalidate();
}

BOOL CDiskResViewCtrl::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CDiskResViewCtrl::DrawItem(CDC* pDC, Item& item)
{
    const DISK_RES_ITEM& r = item.info;
    const RECT& rc = item.rcItem;
    if (r.nKind == 0) {
        if (item.nState & 2)
            pDC->FillSolidRect(&rc, RGB(237, 245, 255));
        CString strHead(FormatCheckedKey(r.bRemovable ? L"0246" : L"0239", "d", L"Disk %d", r.nDisk));
        CRect rcText(20, rc.top, rc.right, rc.bottom);
        DrawLangText(pDC, &rcText, RGB(0, 0, 0), strHead, 0, TRUE, DT_SINGLELINE | DT_VCENTER);
        CRect rcLine(20, rc.bottom + 6, 540, rc.bottom + 7);
        DrawGradientRect(pDC, &rcLine, RGB(208, 217, 228), RGB(255, 255, 255), FALSE);
        return;
    }
    const int L = rc.left, T = rc.top;
    CRect rcOutline(L - 1, T - 1, rc.right, rc.bottom);
    CBrush brOutline(RGB(242, 243, 247));
    pDC->FrameRect(&rcOutline, &brOutline);
    if (r.bDynamic) {
        CBitmap pic;
        if (pic.LoadBitmap(5426))
            DrawBitmapAt(&pic, pDC, L + 19, T + 29);
        const CString strLink = Lang(L"1617");
        // Measured in the font that draws it, so the hot area is the text.
        const SIZE sz = MeasureLangText(pDC, strLink, 0, FALSE);
        item.rcLink = RECT{L + 50, T + 31, L + 50 + sz.cx, T + 31 + sz.cy};
        const COLORREF cr = !IsJQMFound() ? RGB(110, 110, 110) : item.nState == 3 ? RGB(46, 107, 230)
                                                                                 : RGB(46, 141, 230);
        CRect rcLink(item.rcLink);
        DrawLangText(pDC, &rcLink, cr, strLink, 0, FALSE, DT_SINGLELINE);
        return;
    }
    if (r.bOffline || r.bNoPartition) {
        CBitmap pic;
        if (pic.LoadBitmap(r.bOffline ? 5425 : 5417))
            DrawBitmapAt(&pic, pDC, L + 19, T + 19);
        CRect r1(L + 50, T + 18, L + 336, T + 32);
        DrawLangText(pDC, &r1, RGB(0, 0, 0), Lang(r.bOffline ? L"1618" : L"1620"), 0, TRUE, DT_SINGLELINE);
        CRect r2(L + 50, T + 36, L + 316, T + 78);
        DrawLangText(pDC, &r2, RGB(110, 110, 110), Lang(r.bOffline ? L"1619" : L"1621"), 0, FALSE,
                     DT_WORDBREAK | DT_NOCLIP | DT_EDITCONTROL);
        return;
    }
    const bool bSel = (item.nState & 2) != 0;
    if (bSel)
        pDC->FillSolidRect(&rc, RGB(238, 243, 249));
    int nIcon = r.bBoot && r.nFileSystem != 11 ? (bSel ? 5433 : 5434) : (bSel ? 5418 : 5417);
    CBitmap icon;
    if (icon.LoadBitmap(nIcon))
        DrawBitmapAt(&icon, pDC, L + 19, T + 19);
    uim::ResBlockFacts f;
    f.nUsed = r.ullUsed;
    f.nTotal = r.ullTotal;
    f.bUnallocated = r.nFileSystem == 11;
    f.bSystem = r.bSystem;
    f.bBoot = r.bBoot;
    f.strGptType = r.szGptType;
    uim::ResBar bar = uim::ResBlockBar({rc.left, rc.top, rc.right, rc.bottom}, f);
    CRect rcBar(bar.rcOutline.left, bar.rcOutline.top, bar.rcOutline.right, bar.rcOutline.bottom);
    CBrush brBar(bar.crOutline);
    pDC->FrameRect(&rcBar, &brBar);
    CRect rcFill(bar.rcFill.left, bar.rcFill.top, bar.rcFill.right, bar.rcFill.bottom);
    if (rcFill.right > rcFill.left)
        pDC->FillSolidRect(&rcFill, bar.crFill);
    CString strTitle(uim::PartitionDisplayName(r.chLetter, r.szLabel, L""));
    CRect rcTitle(L + 50, T + 18, L + 336, T + 32);
    DrawLangText(pDC, &rcTitle, RGB(0, 0, 0), strTitle, 0, TRUE, DT_SINGLELINE | DT_VCENTER);
    CRect rcSizes(L + 51, T + 56, L + 336, T + 70);
    CString strTotal = Lang(L"0392") + L" : " + CString(uim::ResSizeText(r.ullTotal));
    CString strFree = Lang(L"0393") + L" : " + CString(uim::ResSizeText(r.ullFree));
    DrawLangText(pDC, &rcSizes, RGB(0, 0, 0), strTotal, 0, FALSE, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    DrawLangText(pDC, &rcSizes, RGB(0, 0, 0), strFree, 0, FALSE, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
}

void CDiskResViewCtrl::OnPaint()
{
    CBufferedPaint paint(this);
    CDC& mem = paint.DC();
    const CRect rc = paint.Client();
    mem.FillSolidRect(&rc, RGB(255, 255, 255));
    mem.SetBkMode(TRANSPARENT);
    CPoint ptOld = mem.SetViewportOrg(0, -m_nScrollPos);
    for (Item& it : m_items) {
        DrawItem(&mem, it);
        if (it.info.nKind == 1 && (it.nState & 1)) {
            CBitmap info;
            if (info.LoadBitmap((it.nState & 2) ? 5423 : 5435))
                DrawBitmapAt(&info, &mem, it.rcItem.right - 20, it.rcItem.top + 7);
        }
    }
    // The info box lies over the neighbouring blocks.
    if (m_bInfoHot)
        for (const Item& it : m_items)
            if (it.info.nKind == 1 && (it.nState & 1))
                DrawInfoBox(&mem, it);
    mem.SetViewportOrg(ptOld.x, ptOld.y);
    CRect rcClose = CloseRect();
    mem.FillSolidRect(CRect(rcClose.left, 0, rc.right, rc.bottom), RGB(255, 255, 255));
    CBitmap close;
    if (close.LoadBitmap(m_bCloseHot ? 5420 : 5419))
        DrawBitmapAt(&close, &mem, rcClose.left, 4);
}

int CDiskResViewCtrl::HitTest(CPoint pt) const
{
    pt.y += m_nScrollPos;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (::PtInRect(&m_items[i].rcItem, pt))
            return static_cast<int>(i);
    return -1;
}

void CDiskResViewCtrl::Select(int i)
{
    if (m_nSelected >= 0 && m_nSelected < static_cast<int>(m_items.size()))
        m_items[static_cast<size_t>(m_nSelected)].nState = 0;
    m_items[static_cast<size_t>(i)].nState = 2;
    m_nSelected = i;
    Invalidate();
}

void CDiskResViewCtrl::OnLButtonUp(UINT, CPoint point)
{
    int i = HitTest(point);
    if (i >= 0) {
        const DISK_RES_ITEM& r = m_items[static_cast<size_t>(i)].info;
        uim::ResItemKind kind = KindOf(r);
        if (kind != uim::ResItemKind::StateBlock)
            Select(i);
        CWnd* pMain = AfxGetMainWnd();
        for (const uim::ResNote& n : uim::ResLeftUpNotes(kind)) {
            LPARAM l = n.bPair ? static_cast<LPARAM>(uim::PackDiskPart(r.nDisk, r.nPart)) : static_cast<LPARAM>(r.nDisk);
            if (pMain)
                pMain->PostMessage(n.nMsg, static_cast<WPARAM>(n.wParam), l);
        }
    }
    SetFocus();
}

CString CDiskResViewCtrl::ConfigPath() const
{
    return m_strConfig.IsEmpty() ? CString(BesideProgram(L"cfg.ini").c_str()) : m_strConfig;
}

void CDiskResViewCtrl::OnLButtonDown(UINT, CPoint point)
{
    if (CloseRect().PtInRect(point)) {
        ShowWindow(SW_HIDE);
        if (m_hWndListHeader)
            ::ShowWindow(m_hWndListHeader, SW_SHOW);
        if (m_hWndList)
            ::ShowWindow(m_hWndList, SW_SHOW);
        // The setting is kept only where the program keeps its settings.
        CString strPath = ConfigPath();
        if (::GetFileAttributesW(strPath) != INVALID_FILE_ATTRIBUTES)
            ::WritePrivateProfileStringW(L"CONFIG", L"ShowListView", L"1", strPath);
    }
    const CPoint ptContent(point.x, point.y + m_nScrollPos);
    for (const Item& it : m_items) {
        if (it.info.nKind != 1 || !it.info.bDynamic || !::PtInRect(&it.rcLink, ptContent))
            continue;
        if (GetObjectSys()->IsWinPE()) {
            ::MessageBoxW(m_hWnd, Lang(L"0401"), Lang(L"0720"), MB_OK);
        } else if (IsJQMFound()) {
            if (CWnd* pMain = AfxGetMainWnd())
                pMain->SendMessage(uim::kMsgDynamicDiskClicked, 0, 0);
        }
    }
}

void CDiskResViewCtrl::OnLButtonDblClk(UINT, CPoint point)
{
    const CPoint ptContent(point.x, point.y + m_nScrollPos);
    for (const Item& it : m_items) {
        const DISK_RES_ITEM& r = it.info;
        if (r.nKind != 1 || r.bDynamic || r.bOffline || r.bNoPartition || !::PtInRect(&it.rcItem, ptContent))
            continue;
        if (r.bBitLocker && r.nFileSystem == 5 && r.chLetter != L'*') {
            if (RunUnlockTool(r))
                if (CWnd* pMain = AfxGetMainWnd())
                    pMain->PostMessage(uim::kMsgRescanDisks, 0, 0);
        } else {
            const wchar_t szDrive[3] = {r.chLetter, L':', 0};
            ::ShellExecuteW(m_hWnd, L"explore", szDrive, nullptr, nullptr, SW_SHOWNORMAL);
        }
        return;
    }
}

bool CDiskResViewCtrl::RunUnlockTool(const DISK_RES_ITEM& r)
{
    const int64_t nStart = GetPartStartByIndex(r.nDisk, r.nPart);
    PlatProcess process;
    if (nStart < 0 || !StartBitLockerUnlock(static_cast<uint32_t>(r.nDisk), nStart, &process))
        return false;
    // The user types the password in the tool's window; the program keeps
    // painting and answering while it waits.
    for (;;) {
        const DWORD dw = ::MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT);
        if (dw != WAIT_OBJECT_0 + 1)
            break;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                PlatCloseProcess(&process);
                return false;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    PlatCloseProcess(&process);
    ::Sleep(500);
    return true;
}

std::vector<std::wstring> CDiskResViewCtrl::InfoLines(const DISK_RES_ITEM& r)
{
    auto line = [](const wchar_t* pszKey, const std::wstring& strValue) {
        std::wstring s = std::wstring(Lang(pszKey)) + L" : " + strValue;
        if (s.size() > 255)
            s.resize(255);
        return s;
    };
    static const wchar_t* const s_names[] = {L"FAT32", L"NTFS", L"FAT12", L"FAT16", L"exFAT", nullptr,
                                             L"Ext2",  L"Ext3", L"Ext4",  L"ReFS"};
    std::wstring strFs;
    if (r.nFileSystem >= 0 && r.nFileSystem <= 9 && s_names[r.nFileSystem])
        strFs = s_names[r.nFileSystem];
    else if (r.nFileSystem == 5)
        strFs = Lang(r.bBitLocker ? L"0585" : L"0413");
    else if (r.nFileSystem == 10)
        strFs = Lang(L"0417");
    else if (r.nFileSystem == 11)
        strFs = Lang(L"0412");
    std::vector<std::wstring> lines;
    lines.push_back(line(L"0395", uim::ResSizeText(r.ullUsed)));
    lines.push_back(line(L"0391", strFs));
    lines.push_back(line(L"0394", r.bGptDisk ? std::wstring(r.szGptType)
                                             : std::wstring(Lang(r.bPrimary ? L"0470" : L"0471"))));
    lines.push_back(line(L"0396", std::wstring(Lang(r.bSystem ? L"0474" : r.bBoot ? L"0475" : r.bActive ? L"0472"
                                                                                                       : L"0129"))));
    if (r.bAligned)
        lines.push_back(line(L"0755", std::wstring(Lang(L"1097"))));
    return lines;
}

CRect CDiskResViewCtrl::InfoBoxRect(CDC* pDC, const Item& item) const
{
    const std::vector<std::wstring> lines = InfoLines(item.info);
    int nWidth = 0, h = 0;
    // Measured in the font that draws the lines, so the box holds them;
    // its right margin matches the left one.
    for (size_t i = 0; i < lines.size(); ++i) {
        const SIZE sz = MeasureLangText(pDC, CString(lines[i].c_str()), 0, FALSE);
        nWidth = std::max(nWidth, static_cast<int>(sz.cx) + 20);
        if (i == 0)
            h = sz.cy;
    }
    const int n = static_cast<int>(lines.size());
    CRect rcClient;
    GetClientRect(&rcClient);
    const uim::Rc box = uim::ResInfoBox({item.rcItem.left, item.rcItem.top, item.rcItem.right, item.rcItem.bottom},
                                        {rcClient.left, rcClient.top, rcClient.right, rcClient.bottom},
                                        HasScrollBar() ? m_nScrollPos : -1, nWidth, n * h + 6 * (n + 1), n);
    return CRect(box.left, box.top, box.right, box.bottom);
}

void CDiskResViewCtrl::DrawInfoBox(CDC* pDC, const Item& item)
{
    const CRect rcBox = InfoBoxRect(pDC, item);
    pDC->FillSolidRect(&rcBox, RGB(218, 226, 237));
    const std::vector<std::wstring> lines = InfoLines(item.info);
    const SIZE sz = MeasureLangText(pDC, CString(lines[0].c_str()), 0, FALSE);
    int y = rcBox.top + 6;
    for (const std::wstring& s : lines) {
        CRect rcLine(rcBox.left + 10, y, rcBox.right, y + sz.cy);
        DrawLangText(pDC, &rcLine, RGB(0, 0, 0), CString(s.c_str()), 0, FALSE, DT_SINGLELINE | DT_NOPREFIX);
        y += sz.cy + 6;
    }
}

void CDiskResViewCtrl::OnRButtonDown(UINT, CPoint point)
{
    SetFocus();
    int i = HitTest(point);
    if (i < 0)
        return;
    Select(i);
    const DISK_RES_ITEM& r = m_items[static_cast<size_t>(i)].info;
    CWnd* pMain = AfxGetMainWnd();
    if (!pMain)
        return;
    for (const uim::ResNote& n : uim::ResRightDownNotes(KindOf(r))) {
        LPARAM l = n.bPair ? static_cast<LPARAM>(uim::PackDiskPart(r.nDisk, r.nPart)) : static_cast<LPARAM>(r.nDisk);
        if (n.bPosted)
            pMain->PostMessage(n.nMsg, static_cast<WPARAM>(n.wParam), l);
        else
            pMain->SendMessage(n.nMsg, static_cast<WPARAM>(n.wParam), l);
    }
}

void CDiskResViewCtrl::OnMouseMove(UINT, CPoint point)
{
    bool bClose = CloseRect().PtInRect(point) != FALSE;
    if (bClose != m_bCloseHot) {
        m_bCloseHot = bClose;
        Invalidate();
    }
    for (size_t i = 0; i < m_items.size(); ++i) {
        Item& it = m_items[i];
        CPoint pt(point.x, point.y + m_nScrollPos);
        if (!::PtInRect(&it.rcItem, pt)) {
            if (it.nState & 1) {
                it.nState &= 2;
                Invalidate();
            }
        } else if (!(it.nState & 1)) {
            it.nState = (it.nState & 2) ? 3 : 1;
            m_nHot = static_cast<int>(i);
            Invalidate();
        }
    }
    const CPoint ptContent(point.x, point.y + m_nScrollPos);
    bool bInfo = false;
    if (m_nHot >= 0 && m_nHot < static_cast<int>(m_items.size())) {
        const Item& hot = m_items[static_cast<size_t>(m_nHot)];
        if (hot.info.nKind == 1 && (hot.nState & 1))
            bInfo = CRect(hot.rcItem.right - 20, hot.rcItem.top + 7, hot.rcItem.right - 4, hot.rcItem.top + 20)
                        .PtInRect(ptContent) != FALSE;
    }
    if (bInfo != m_bInfoHot) {
        m_bInfoHot = bInfo;
        Invalidate();
    }
    for (Item& it : m_items) {
        if (!it.info.bDynamic || it.info.nKind != 1)
            continue;
        if (::PtInRect(&it.rcLink, ptContent)) {
            if (it.nState != 3) {
                it.nState = 3;
                Invalidate();
            }
        } else if (it.nState == 3) {
            it.nState = 0;
            Invalidate();
        }
    }
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, HOVER_DEFAULT};
    ::TrackMouseEvent(&tme);
}

void CDiskResViewCtrl::SetScroll(int nPos)
{
    int nStep = nPos - m_nScrollPos;
    if (nStep == 0)
        return;
    m_nScrollPos = nPos;
    ::SetScrollPos(m_hWnd, SB_VERT, m_nScrollPos, TRUE);
    Invalidate();
}

BOOL CDiskResViewCtrl::OnMouseWheel(UINT, short zDelta, CPoint)
{
    if (m_nPage > 0)
        SetScroll(uim::ResScroll(m_nScrollPos, zDelta > 0 ? SB_LINEUP : SB_LINEDOWN, 0, m_nPage, m_nContentHeight));
    return TRUE;
}

void CDiskResViewCtrl::OnVScroll(UINT nSBCode, int nPos, HWND)
{
    const int nTrack = ScrollTrackPos(m_hWnd, SB_VERT, nSBCode, nPos);
    SetScroll(uim::ResScroll(m_nScrollPos, static_cast<int>(nSBCode), nTrack, m_nPage, m_nContentHeight));
}

void CDiskResViewCtrl::SelectItem(int nDisk, int nPart, BOOL bFocus)
{
    if (bFocus)
        SetFocus();
    for (Item& it : m_items)
        it.nState = 0;
    m_nSelected = -1;
    for (size_t i = 0; i < m_items.size(); ++i) {
        Item& it = m_items[i];
        if (it.info.nDisk != nDisk || it.info.nPart != nPart)
            continue;
        it.nState = 2;
        CRect rc;
        GetClientRect(&rc);
        int nPos = uim::ResScrollToItem({it.rcItem.left, it.rcItem.top, it.rcItem.right, it.rcItem.bottom},
                                        it.info.nKind == 0, {rc.left, rc.top, rc.right, rc.bottom}, m_nScrollPos);
        nPos = std::max(0, std::min(nPos, std::max(0, m_nContentHeight - m_nPage)));
        SetScroll(nPos);
        m_nSelected = static_cast<int>(i);
        break;
    }
    Invalidate();
}
