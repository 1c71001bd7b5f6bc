#include "ui/toolbar/exdialogbar.h"

#include <vector>

#include "ui/skin/drawhelp.h"
#include "ui/skin/uistyle.h"
#include "uimodel/toolbarmodel.h"

IMPLEMENT_DYNAMIC(CExDialogBar, CDialogBar)

BEGIN_MESSAGE_MAP(CExDialogBar, CDialogBar)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CExDialogBar::CExDialogBar() = default;

CExDialogBar::~CExDialogBar()
{
    RemoveAllButtons();
}

static int ClientWidth(CWnd* p)
{
    CRect rc;
    p->GetClientRect(&rc);
    return rc.Width();
}

CExButton* CExDialogBar::MakeButton(int nId, UINT nNormal, UINT nHover, UINT nPressed, UINT nDisabled,
                                    const wchar_t* pszCaption, int x)
{
    CBitmap probe;
    int w = 55, h = 34;
    if (probe.LoadBitmap(nNormal)) {
        BITMAP bm{};
        probe.GetBitmap(&bm);
        w = bm.bmWidth;
        h = bm.bmHeight;
    }
    CExButton* pButton = new CExButton;
    pButton->SetSize(w, h);
    // The control id carries the command as WM_COMMAND will: its low 16 bits.
    pButton->Create(L"", WS_CHILD | WS_VISIBLE, CRect(x, 0, x + w, h), this,
                    static_cast<UINT>(uim::ToolCommandId(nId)));
    pButton->SetID(nId);
    pButton->LoadBitmaps(nNormal, nHover, nPressed, nDisabled);
    pButton->SetCaption(pszCaption);
    pButton->Invalidate();
    if (m_bButtonColors)
        pButton->SetTextColors(m_crButtonText, m_crButtonDisabled);
    return pButton;
}

void CExDialogBar::AddButton(int nId, UINT nNormal, UINT nHover, UINT nPressed, UINT nDisabled,
                             const wchar_t* pszCaption)
{
    std::vector<int> widths;
    for (CExButton* b : m_left)
        widths.push_back(ClientWidth(b));
    int x = 11 + uim::ToolBarButtonsWidth(widths);
    m_left.push_back(MakeButton(nId, nNormal, nHover, nPressed, nDisabled, pszCaption, x));
}

void CExDialogBar::AddRightButton(int nId, UINT nNormal, UINT nHover, UINT nPressed, UINT nDisabled,
                                  const wchar_t* pszCaption)
{
    std::vector<int> widths;
    for (CExButton* b : m_right)
        widths.push_back(ClientWidth(b));
    m_right.push_back(MakeButton(nId, nNormal, nHover, nPressed, nDisabled, pszCaption,
                                 uim::ToolBarButtonsWidth(widths)));
    LayoutRight();
}

void CExDialogBar::AddSeparator()
{
    UINT nId = IsNewUiStyle() ? 5034 : 201;
    AddButton(0, nId, nId, nId, nId, L"");
}

void CExDialogBar::SetButtonTip(int nId, const wchar_t* pszText)
{
    for (CExButton* b : m_left)
        if (b->GetID() == nId && m_tips.m_hWnd)
            m_tips.AddTool(b, pszText);
}

void CExDialogBar::SetRightButtonTip(int nId, const wchar_t* pszText)
{
    for (CExButton* b : m_right)
        if (b->GetID() == nId && m_tips.m_hWnd)
            m_tips.AddTool(b, pszText);
}

int CExDialogBar::GetButtonsWidth()
{
    std::vector<int> widths;
    for (CExButton* b : m_left)
        widths.push_back(ClientWidth(b));
    for (CExButton* b : m_right)
        widths.push_back(ClientWidth(b));
    return uim::ToolBarButtonsWidth(widths);
}

void CExDialogBar::RedrawButtons()
{
    for (CExButton* b : m_left)
        b->Invalidate();
}

void CExDialogBar::RemoveAllButtons()
{
    for (std::list<CExButton*>* group : {&m_left, &m_right}) {
        for (CExButton* b : *group) {
            if (b->m_hWnd) {
                if (m_tips.m_hWnd)
                    m_tips.DelTool(b);
                b->ShowWindow(SW_HIDE);
                b->DestroyWindow();
            }
            delete b;
        }
        group->clear();
    }
}

void CExDialogBar::SetVersionCheckButtonText(const wchar_t* pszKey)
{
    for (CExButton* b : m_left) {
        if (b->GetID() == uim::kCmdWin11Check) {
            b->LoadBitmaps(5581, 5584, 5582, 5583);
            b->SetCaption(pszKey);
            b->Invalidate();
            return;
        }
    }
}

void CExDialogBar::SetStyleButtonBitmap(UINT nId)
{
    if (m_left.size() < 2)
        return;
    auto it = m_left.end();
    std::advance(it, -2);
    (*it)->SetAllBitmaps(nId);
}

void CExDialogBar::SetThemeBackground()
{
    m_crBack = RGB(46, 141, 230);
    m_bSolid = true;
}

void CExDialogBar::SetThemeTextColors()
{
    m_crButtonText = RGB(255, 255, 255);
    m_crButtonDisabled = RGB(130, 187, 240);
    m_bButtonColors = true;
}

BOOL CExDialogBar::PreTranslateMessage(MSG* pMsg)
{
    if (m_tips.m_hWnd)
        m_tips.RelayEvent(pMsg);
    return CDialogBar::PreTranslateMessage(pMsg);
}

BOOL CExDialogBar::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A button's click, or a command a button sends itself (the task list):
    // the frame handles it.
    if (CWnd* pFrame = GetParent()) {
        pFrame->SendMessage(WM_COMMAND, wParam, lParam);
        return TRUE;
    }
    return FALSE;
}

void CExDialogBar::LayoutRight()
{
    CRect rc;
    GetClientRect(&rc);
    std::vector<int> widths;
    for (CExButton* b : m_right) {
        CRect r;
        b->GetWindowRect(&r);
        widths.push_back(r.Width());
    }
    std::vector<int> xs = uim::ToolBarRightX(rc.right, widths);
    size_t i = 0;
    for (CExButton* b : m_right) {
        b->Invalidate();
        b->MoveWindow(xs[i], 0, widths[i], rc.Height());
        ++i;
    }
}

int CExDialogBar::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    if (CDialogBar::OnCreate(lpCreateStruct) == -1)
        return -1;
    EnableToolTips(TRUE);
    if (!m_tips.m_hWnd)
        m_tips.Create(this);
    m_tips.Activate(TRUE);
    return 0;
}

void CExDialogBar::OnPaint()
{
    PAINTSTRUCT ps;
    ::BeginPaint(m_hWnd, &ps);
    ::EndPaint(m_hWnd, &ps);
}

BOOL CExDialogBar::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    if (m_bSolid) {
        pDC->FillSolidRect(&rc, m_crBack);
        return TRUE;
    }
    // The pattern brush lives for this paint only.
    CBitmap tile;
    if (tile.LoadBitmap(IsNewUiStyle() ? 5032 : 276)) {
        CBrush brush;
        brush.CreatePatternBrush(&tile);
        ::FillRect(*pDC, &rc, brush);
    }
    return TRUE;
}

void CExDialogBar::OnSize(UINT nType, int cx, int cy)
{
    CDialogBar::OnSize(nType, cx, cy);
    if (!m_right.empty())
        LayoutRight();
}

void CExDialogBar::OnLButtonDown(UINT, CPoint)
{
    if (CWnd* pParent = GetParent())
        pParent->SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, 0);
}
