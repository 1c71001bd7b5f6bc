#include "ui/disklist/disklistview.h"

#include <cstdlib>
#include <string>

#include "services/appcfg.h"
#include "ui/skin/uistyle.h"

IMPLEMENT_DYNAMIC(CDiskListView, CScrollView)

BEGIN_MESSAGE_MAP(CDiskListView, CScrollView)
    ON_WM_CREATE()
    ON_WM_SIZE()
END_MESSAGE_MAP()

bool ShowListViewAtStart(const CString& strCfgPath)
{
    if (::GetFileAttributesW(strCfgPath) == INVALID_FILE_ATTRIBUTES)
        return false;
    wchar_t szValue[512] = {};
    ::GetPrivateProfileStringW(L"CONFIG", L"ShowListView", L"", szValue, 512, strCfgPath);
    return std::wcstol(szValue, nullptr, 10) != 0;
}

CDiskListView::CDiskListView()
{
    ::OutputDebugStringW(L"CDiskListView\n");
}

CDiskListView::~CDiskListView()
{
    // The blocks go first, then the list.
    if (m_blocks.m_hWnd) {
        m_blocks.DeleteAllItems();
        m_blocks.DestroyWindow();
    }
    if (m_list.m_hWnd)
        m_list.DestroyWindow();
    ::OutputDebugStringW(L"~CDiskListView\n");
}

BOOL CDiskListView::Create(CWnd* pParent, UINT nID)
{
    const wchar_t* pszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                                  reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    return CWnd::Create(pszClass, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), pParent, nID);
}

BOOL CDiskListView::PreCreateWindow(CREATESTRUCTW& cs)
{
    if (!CScrollView::PreCreateWindow(cs))
        return FALSE;
    cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    return TRUE;
}

void CDiskListView::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
    SetScrollSizes(MM_TEXT, SIZE{0, 0});
}

CString CDiskListView::ConfigPath() const
{
    if (!m_strConfig.IsEmpty())
        return m_strConfig;
    return CString(BesideProgram(L"cfg.ini").c_str());
}

int CDiskListView::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    if (CScrollView::OnCreate(lpCreateStruct) == -1)
        return -1;
    const CString strCfg = ConfigPath();
    m_list.Header().SetConfigPath(strCfg);
    m_blocks.SetConfigPath(strCfg);
    m_list.Create(this, kListId);
    m_blocks.Create(this, kBlocksId);
    const bool bList = ShowListViewAtStart(strCfg);
    m_list.ShowWindow(bList ? SW_SHOW : SW_HIDE);
    m_blocks.ShowWindow(bList ? SW_HIDE : SW_SHOW);
    // Each child's switch button shows the other one.
    m_list.Header().SetReplacementWindow(m_blocks.m_hWnd);
    m_blocks.SetListWindows(m_list.m_hWnd, m_list.Header().m_hWnd);
    return 0;
}

void CDiskListView::OnSize(UINT nType, int cx, int cy)
{
    CScrollView::OnSize(nType, cx, cy);
    const int nMargin = IsNewUiStyle() ? 0 : 2;
    for (CWnd* p : {static_cast<CWnd*>(&m_list), static_cast<CWnd*>(&m_blocks)})
        if (p->m_hWnd)
            p->MoveWindow(nMargin, nMargin, cx - 2 * nMargin, cy - 2 * nMargin);
}

void CDiskListView::OnDraw(CDC* pDC)
{
    if (IsNewUiStyle())
        return;
    // The classic frame: only its 2-pixel margin around the child shows.
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, RGB(85, 140, 205));
    rc.DeflateRect(1, 1);
    pDC->FillSolidRect(&rc, RGB(164, 192, 232));
}

void CDiskListView::LoadDisks(IDiskMgr* pSet)
{
    if (!pSet)
        return;
    m_pDiskSet = pSet;
    FillPartitionList(m_list, pSet);
    m_list.Invalidate();
    LoadBlocks(pSet);
}

void CDiskListView::LoadBlocks(IDiskMgr* pSet)
{
    if (!pSet)
        return;
    m_pDiskSet = pSet;
    m_blocks.DeleteAllItems();
    for (const DISK_RES_ITEM& item : BuildResItems(pSet))
        m_blocks.AddItem(item);
    m_blocks.Invalidate();
    if (m_blocks.m_hWnd) {
        // Lay the new cards out at the view's present size.
        CRect rc;
        m_blocks.GetClientRect(&rc);
        m_blocks.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.Width(), rc.Height()));
    }
}

void CDiskListView::Reload()
{
    if (m_pDiskSet)
        LoadDisks(m_pDiskSet);
}

void CDiskListView::GetSelection(int* pDisk, int* pPart) const
{
    m_list.GetSelectedItem(pDisk, pPart);
}

void CDiskListView::SelectItem(int nDisk, int nPart, BOOL bFocus)
{
    m_list.SelectItemByKey(nDisk, nPart);
    m_blocks.SelectItem(nDisk, nPart, bFocus);
}
