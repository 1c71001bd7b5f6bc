#include "ui/diskmap/diskpanelview.h"

#include <algorithm>
#include <cwchar>

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "services/smarthealth.h"
#include "ui/skin/uistyle.h"
#include "uimodel/diskmapmodel.h"

namespace {
constexpr UINT kClassicId = 8785;
} // namespace

IMPLEMENT_DYNAMIC(CDiskPanelView, CScrollView)

BEGIN_MESSAGE_MAP(CDiskPanelView, CScrollView)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_MOUSEWHEEL()
    ON_MESSAGE(uim::kMsgMapDiskHover, OnDiskHover)
    ON_MESSAGE(uim::kMsgMapPartHover, OnPartHover)
    ON_MESSAGE(uim::kMsgMapSelect, OnSelectMsg)
END_MESSAGE_MAP()

void MapFileSystemName(int nCode, wchar_t* pszName, size_t nSize, COLORREF* pColor, bool* pUnallocated)
{
    struct Row {
        const wchar_t* pszName;
        bool bLangKey;
        COLORREF cr;
    };
    static const Row rows[] = {
        {L"FAT32", false, RGB(0, 109, 168)}, {L"NTFS", false, RGB(175, 74, 187)},
        {L"FAT12", false, RGB(242, 108, 155)}, {L"FAT16", false, RGB(242, 108, 155)},
        {L"exFAT", false, RGB(0, 109, 168)}, {L"0413", true, RGB(129, 122, 39)},
        {L"Ext2", false, RGB(0, 109, 168)}, {L"Ext3", false, RGB(0, 109, 168)},
        {L"Ext4", false, RGB(0, 109, 168)}, {L"ReFS", false, RGB(0, 109, 168)},
        {L"0417", true, RGB(63, 63, 63)}, {L"0412", true, RGB(150, 150, 150)},
    };
    *pUnallocated = nCode == 11;
    if (nCode < 0 || nCode > 11) {
        pszName[0] = 0;
        *pColor = RGB(0, 109, 168);
        return;
    }
    const Row& r = rows[nCode];
    std::wstring strName = r.bLangKey ? GetObjectLang()->GetString(r.pszName) : std::wstring(r.pszName);
    std::wcsncpy(pszName, strName.c_str(), nSize - 1);
    pszName[nSize - 1] = 0;
    *pColor = r.cr;
}

CDiskPanelView::CDiskPanelView()
{
    ::OutputDebugStringW(L"CDiskPanelView\n");
    // Every row shows the state of a disk without health data until its
    // panel is filled from the SMART records.
}

CDiskPanelView::~CDiskPanelView()
{
    for (CDiskPanel* p : m_vecPanels)
        delete p;
    m_vecPanels.clear();
    ::OutputDebugStringW(L"~CDiskPanelView\n");
}

BOOL CDiskPanelView::Create(CWnd* pParent, UINT nID)
{
    const wchar_t* pszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                                  reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    return CWnd::Create(pszClass, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                        CRect(0, 0, 0, 0), pParent, nID);
}

IManager* CDiskPanelView::Manager()
{
    return m_pManager ? m_pManager : GetManager();
}

IDisk* CDiskPanelView::FindDisk(int nDiskIndex)
{
    IDiskMgr* pSet = Manager() ? Manager()->GetLast() : nullptr;
    if (!pSet)
        return nullptr;
    IDisk* pFirst = pSet->GetFirstDisk();
    for (IDisk* p = pFirst; p; p = pSet->GetNextDisk())
        if (p->GetDiskIndex() == nDiskIndex)
            return p;
    return pFirst;
}

void CDiskPanelView::FillDiskPanel(IDisk* pDisk, CDiskPanel* pPanel)
{
    if (!pDisk || !pPanel)
        return;
    pPanel->m_pDisk = pDisk;
    // The head shows the drive's health by the SMART rule, judged again at
    // every fill rather than once when the view is made: the provider's
    // records may come after the view, and a disk that arrives later would
    // otherwise show a failing drive as good.
    const int nDisk = pDisk->GetDiskIndex();
    const int nHealth = DiskHealthStatus(CopySmartRecords(), nDisk);
    pPanel->SetHealthState(nHealth);
    std::erase_if(m_vecDiskHealth, [nDisk](uint32_t h) { return static_cast<int>(h & 0xFFFF) == nDisk; });
    m_vecDiskHealth.push_back((static_cast<uint32_t>(nHealth) << 16) | (static_cast<uint32_t>(nDisk) & 0xFFFF));
    if (pPanel->IsListMode())
        pPanel->m_bSelected = 0;
    else if (pPanel->m_Head.m_bSelected)
        pPanel->m_Head.SetSelected(0);
    pPanel->SetDiskSelected(FALSE);
    pPanel->SetDiskSectors(pDisk->GetTotalSector());
    pPanel->RemoveAllParts();
    pPanel->m_bGpt = pPanel->m_bDynamic = pPanel->m_bOffline = pPanel->m_bExtraState = 0;
    IPartMgr* pParts = pDisk->GetPartMgr();
    if (pDisk->IsDynamic()) {
        pPanel->m_bDynamic = 1;
    } else if (!pDisk->IsGpt() && pDisk->IsOffline()) {
        pPanel->m_bOffline = 1;
    } else if (!pDisk->IsGpt() && pDisk->GetExtraFlag()) {
        pPanel->m_bExtraState = 1;
    } else {
        pPanel->m_bGpt = pDisk->IsGpt();
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
            PART_BLOCK_INFO info{};
            info.nDiskIndex = pDisk->GetDiskIndex();
            info.nPartIndex = p->GetIndex();
            info.bPrimary = p->IsPrimary();
            wchar_t ch = p->GetDirveLetter();
            info.chLetter = ch ? ch : L'*';
            if (const wchar_t* pszLabel = p->GetLabel()) {
                std::wcsncpy(info.szLabel, pszLabel, 64);
                info.szLabel[64] = 0;
            }
            info.nTotalSectors = p->GetTotalSector();
            info.nUsedSectors = p->GetUsedSector();
            info.nEntrySectors = p->GetEntryTotalSector();
            info.bBoot = p->IsBoot();
            info.bSystem = p->IsSystem();
            bool bUnalloc = false;
            MapFileSystemName(p->GetFileSystem(), info.szFsName, 64, &info.crFsColor, &bUnalloc);
            info.bUnallocated = bUnalloc;
            if (p->IsBitLocker()) {
                std::wstring s = GetObjectLang()->GetString(L"0585");
                std::wcsncpy(info.szFsName, s.c_str(), 63);
                info.szFsName[63] = 0;
            }
            pPanel->AddPart(&info, false);
        }
        pPanel->LayoutParts();
    }
    pPanel->Invalidate();
}

void CDiskPanelView::CreatePanels()
{
    IDiskMgr* pSet = Manager() ? Manager()->GetLast() : nullptr;
    if (!pSet)
        return;
    std::vector<IDisk*> disks;
    for (IDisk* p = pSet->GetFirstDisk(); p; p = pSet->GetNextDisk())
        disks.push_back(p);
    int nPos = 1;
    for (IDisk* pDisk : disks) {
        CDiskPanel* pPanel = new CDiskPanel;
        pPanel->Create(this, uim::kMapRowFirstId - 1 + static_cast<UINT>(nPos++));
        for (uint32_t h : m_vecDiskHealth)
            if (static_cast<int>(h & 0xFFFF) == pDisk->GetDiskIndex()) {
                pPanel->SetHealthState(static_cast<int>(h >> 16));
                break;
            }
        pPanel->m_nDiskNumber = pDisk->GetDiskIndex();
        pPanel->SelectDisk(pDisk->GetDiskIndex());
        m_vecPanels.push_back(pPanel);
        FillDiskPanel(pDisk, pPanel);
    }
    m_pCurPanel = m_vecPanels.empty() ? nullptr : m_vecPanels.front();
}

int CDiskPanelView::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    if (CScrollView::OnCreate(lpCreateStruct) == -1)
        return -1;
    if (IsNewUiStyle())
        CreatePanels();
    else
        m_ClassicPanel.Create(this, kClassicId);
    return 0;
}

void CDiskPanelView::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
    UpdateScrollSizes();
}

void CDiskPanelView::UpdateScrollSizes()
{
    int cy = IsNewUiStyle() ? uim::MapScrollHeight(static_cast<int>(m_vecPanels.size())) : 0;
    SetScrollSizes(MM_TEXT, CSize(0, cy));
}

void CDiskPanelView::PlaceRows(int cx)
{
    for (size_t i = 0; i < m_vecPanels.size(); ++i) {
        uim::Rc rc = uim::MapRowRect(static_cast<int>(i), cx);
        m_vecPanels[i]->MoveWindow(rc.left, rc.top - m_nPos, rc.Width(), rc.Height(), TRUE);
    }
}

void CDiskPanelView::RebuildPanels()
{
    IManager* pMgr = Manager();
    IDiskMgr* pFirst = pMgr ? pMgr->GetFirst() : nullptr;
    uint32_t nDisks = pFirst ? pFirst->GetDiskCount() : 0;
    if (m_vecPanels.size() != nDisks || m_bRescan) {
        for (CDiskPanel* p : m_vecPanels)
            delete p;
        m_vecPanels.clear();
        m_pCurPanel = nullptr;
        CreatePanels();
        CRect rc;
        GetClientRect(&rc);
        m_nPos = 0;
        PlaceRows(rc.Width());
        UpdateScrollSizes();
    }
    for (CDiskPanel* p : m_vecPanels)
        FillDiskPanel(FindDisk(p->m_nDiskNumber), p);
}

void CDiskPanelView::RefreshWithAnimation()
{
    for (CDiskPanel* p : m_vecPanels) {
        p->StartRefreshAnimation();
        FillDiskPanel(FindDisk(p->m_nDiskNumber), p);
    }
    if (m_ClassicPanel.m_hWnd) {
        m_ClassicPanel.StartRefreshAnimation();
        FillDiskPanel(m_ClassicPanel.m_pDisk, &m_ClassicPanel);
    }
}

void CDiskPanelView::ShowDisk(IDisk* pDisk)
{
    if (!pDisk)
        return;
    m_ClassicPanel.m_pDisk = pDisk;
    m_ClassicPanel.SelectDisk(pDisk->GetDiskIndex());
    FillDiskPanel(pDisk, &m_ClassicPanel);
}

void CDiskPanelView::SelectCurrentDisk()
{
    m_ClassicPanel.m_Head.SetSelected(1);
    m_ClassicPanel.SetDiskSelected(TRUE);
}

void CDiskPanelView::SetSelection(int nDisk, int nPart)
{
    m_nSelDisk = nDisk;
    m_nSelPart = nPart;
    std::vector<CDiskPanel*> rows = IsNewUiStyle() ? m_vecPanels : std::vector<CDiskPanel*>{&m_ClassicPanel};
    for (CDiskPanel* p : rows) {
        if (p->DiskNumber() != nDisk) {
            p->m_bSelected = 0;
            p->ClearPartSelection();
            continue;
        }
        p->m_bSelected = nPart == -1;
        p->ClearPartSelection();
        if (nPart != -1)
            p->SelectPart(nPart);
        m_pCurPanel = p;
    }
}

CDiskPanel* CDiskPanelView::FindPanel(int nDisk)
{
    if (!IsNewUiStyle())
        return &m_ClassicPanel;
    for (CDiskPanel* p : m_vecPanels)
        if (p->m_nDiskNumber == nDisk)
            return p;
    return nullptr;
}

void CDiskPanelView::FindPanelByDisk(CDiskPanel** ppPanel, int nDisk)
{
    for (CDiskPanel* p : m_vecPanels) {
        if (p->m_nDiskNumber == nDisk) {
            *ppPanel = p;
            return;
        }
    }
}

void CDiskPanelView::SelectClassicPart(int nPart)
{
    m_ClassicPanel.SelectPart(nPart);
}

CDiskPanel* CDiskPanelView::GetCurrentPanel()
{
    return IsNewUiStyle() ? m_pCurPanel : &m_ClassicPanel;
}

int CDiskPanelView::GetSelectedDisk()
{
    return IsNewUiStyle() ? m_nSelDisk : m_ClassicPanel.DiskNumber();
}

void CDiskPanelView::ScrollToSelection()
{
    CRect rc;
    GetClientRect(&rc);
    if (m_bNoAutoScroll) {
        SetFocus();
        return;
    }
    // The row that shows the selected disk, wherever its disk number puts it.
    int nRow = 0;
    for (size_t i = 0; i < m_vecPanels.size(); ++i)
        if (m_vecPanels[i]->m_nDiskNumber == m_nSelDisk)
            nRow = static_cast<int>(i);
    ScrollToPosition(CPoint(0, uim::MapScrollToRow(nRow, static_cast<int>(m_vecPanels.size()), rc.Height())));
}

void CDiskPanelView::OnSize(UINT nType, int cx, int cy)
{
    if (IsNewUiStyle()) {
        int nOld = m_nPos;
        m_nPos = 0;
        if (nOld)
            ::SetScrollPos(m_hWnd, SB_VERT, 0, TRUE);
        PlaceRows(cx);
        CScrollView::OnSize(nType, cx, cy);
        if (cy < uim::kMapRowHeight * static_cast<int>(m_vecPanels.size()))
            ScrollToSelection();
    } else {
        if (m_ClassicPanel.m_hWnd)
            m_ClassicPanel.MoveWindow(0, 0, cx, cy, TRUE);
        CScrollView::OnSize(nType, cx, cy);
    }
}

BOOL CDiskPanelView::OnMouseWheel(UINT nFlags, short zDelta, CPoint pt)
{
    if (IsNewUiStyle()) {
        CRect rc;
        GetClientRect(&rc);
        ScrollToPosition(CPoint(0, uim::MapWheelPos(m_nPos, zDelta, static_cast<int>(m_vecPanels.size()), rc.Height())));
        return TRUE;
    }
    return CScrollView::OnMouseWheel(nFlags, zDelta, pt);
}

LRESULT CDiskPanelView::OnDiskHover(WPARAM wParam, LPARAM)
{
    const int nDisk = static_cast<int>(static_cast<LONG_PTR>(wParam));
    std::vector<CDiskPanel*> rows = IsNewUiStyle() ? m_vecPanels : std::vector<CDiskPanel*>{&m_ClassicPanel};
    for (size_t i = 0; i < rows.size(); ++i) {
        CDiskPanel* p = rows[i];
        p->ClearPartHover();
        if (p->DiskNumber() != nDisk && p->IsHovered()) {
            p->SetHovered(false);
            p->Invalidate();
        } else if (p->DiskNumber() == nDisk && !p->IsHovered()) {
            p->SetHovered(true);
            p->SetHealthIconRect(m_rcHealthIcon);
            p->SetRowIndex(static_cast<int>(i));
            p->Invalidate();
        }
    }
    return 0;
}

LRESULT CDiskPanelView::OnPartHover(WPARAM wParam, LPARAM lParam)
{
    const int nDisk = static_cast<int>(static_cast<LONG_PTR>(wParam));
    const int nPart = static_cast<int>(lParam);
    std::vector<CDiskPanel*> rows = IsNewUiStyle() ? m_vecPanels : std::vector<CDiskPanel*>{&m_ClassicPanel};
    for (CDiskPanel* p : rows) {
        if (p->IsHovered()) {
            p->SetHovered(false);
            p->Invalidate();
        }
        if (p->DiskNumber() == nDisk)
            p->HoverPart(nPart);
        else
            p->ClearPartHover();
    }
    return 0;
}

LRESULT CDiskPanelView::OnSelectMsg(WPARAM wParam, LPARAM lParam)
{
    SetSelection(static_cast<int>(wParam), static_cast<int>(lParam));
    return 0;
}
