/*
 * Runs a modal wizard whose pages are child dialogs sitting between a painted header band and a
 * row of buttons. Button commands go to m_nav, which holds the pages in the same order as
 * m_listPages and works back through the window methods here, naming a page by its index. Pages
 * are added first, then OnInitDialog shows the first one, and WM_DESTROY takes them all down.
 * Layout is written in 96-DPI pixels and scaled by the window's DPI. The band's title and subtitle
 * are drawn by the wizard from the active page's strings, so a page change must repaint the band
 * too.
 */
#include "ui/wizard/wizdlg.h"

#include <commctrl.h>

#include "engine/lang/translang.h"
#include "platform/textconv.h"
#include "services/weblink.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/drawhelp.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiwndskin.h"

namespace {

constexpr COLORREF kWizBand = RGB(0x52, 0xA1, 0xF2);        // colour value 0xF2A152
constexpr COLORREF kWizButtonLine = RGB(0xE6, 0xEB, 0xF2);  // 0xF2EBE6
constexpr COLORREF kWizSubTitle = RGB(0xCD, 0xE6, 0xFF);    // 0xFFE6CD

// Falls back to 96 when there is no device context or the reported value is not positive. The
// result is therefore never zero, which matters because OnPaint divides by m_nDpi.
int DpiOf(HWND hWnd)
{
    HDC hdc = ::GetDC(hWnd);
    const int n = hdc ? ::GetDeviceCaps(hdc, LOGPIXELSY) : 96;
    ::ReleaseDC(hWnd, hdc);
    return n > 0 ? n : 96;
}

// The control's rectangle in the parent's client coordinates, or an empty one at 0,0 when the
// template lacks the control. ShowPageWindow then passes 0 as the header's bottom or the row's
// top.
CRect ChildRect(CWnd* pParent, int nId)
{
    CRect rc(0, 0, 0, 0);
    if (HWND h = ::GetDlgItem(pParent->m_hWnd, nId)) {
        ::GetWindowRect(h, &rc);
        pParent->ScreenToClient(&rc);
    }
    return rc;
}

} // namespace

// ---- The page ----

IMPLEMENT_DYNAMIC(CWizPage, CDialog)

BEGIN_MESSAGE_MAP(CWizPage, CDialog)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CWizPage::CWizPage(UINT nPageId, CWizDialog* pWizard)
    : CDialog(nPageId, pWizard), m_pWizard(pWizard), m_nPageId(static_cast<int>(nPageId))
{
}

// By now the derived page's part is gone, so messages sent during DestroyWindow reach only the
// overrides of CWizPage and its bases.
CWizPage::~CWizPage()
{
    if (m_hWnd)
        DestroyWindow();
}

// Reads the DPI anew on each call, unlike the wizard's Scaled, which uses the stored m_nDpi. At
// 144 DPI, 700 becomes 1050.
int CWizPage::Scaled(int n) const
{
    return ::MulDiv(n, DpiOf(m_hWnd), 96);
}

BOOL CWizPage::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_brBackground.CreateSolidBrush(RGB(255, 255, 255));
    SetWindowPos(nullptr, 0, 0, Scaled(700), Scaled(355), SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    return TRUE;
}

HBRUSH CWizPage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // The base runs first because its brush is the answer whenever PlainDialogBrush returns null
    // for this kind of control.
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    HBRUSH hWhite = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brBackground.m_hObject));
    return hWhite ? hWhite : hbr;
}

BOOL CWizPage::PreTranslateMessage(MSG* pMsg)
{
    // Returning TRUE swallows the key. Enter and Escape stop here whichever control has the focus,
    // so neither can press a default button or close the page.
    if (pMsg->message == WM_KEYDOWN) {
        if (pMsg->wParam == VK_F1) {
            OnHelp();
            return TRUE;
        }
        if (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)
            return TRUE;
    }
    // The wizard's dialog manager moves the focus through the page and its
    // own buttons alike (the page is a control parent).
    return FALSE;
}

// ---- The wizard ----

IMPLEMENT_DYNAMIC(CWizDialog, CDialog)

BEGIN_MESSAGE_MAP(CWizDialog, CDialog)
    ON_COMMAND(IDC_WIZ_NEXT, OnWizardNextCmd)
    ON_COMMAND(IDC_WIZ_BACK, OnWizardBackCmd)
    ON_COMMAND(IDC_WIZ_HELP, OnHelpCmd)
    // The buttons are drawn by the wizard, so a second click within the
    // double-click time (Next on the page that the first one showed) comes
    // as a double click; it is a press like the first.
    ON_BN_DOUBLECLICKED(IDC_WIZ_NEXT, OnWizardNextCmd)
    ON_BN_DOUBLECLICKED(IDC_WIZ_BACK, OnWizardBackCmd)
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CWizDialog::CWizDialog(UINT nIDTemplate, CWnd* pParent) : CDialog(nIDTemplate, pParent), m_nav(this)
{
    // Page templates hold progress bars and the like.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&icc);
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

// The skin objects exist only after SetupStandardFrame; otherwise the pointers are null and delete
// does nothing. Pages are not deleted here: m_listPages holds plain pointers, and the pages must
// outlive their use by the wizard.
CWizDialog::~CWizDialog()
{
    delete m_pSkinNext;
    delete m_pSkinBack;
    delete m_pHelpButton;
    delete m_pCancelButton;
}

int CWizDialog::Scaled(int n) const
{
    return ::MulDiv(n, m_nDpi, 96);
}

// Both lists must grow together, since an index from m_nav is used directly in m_listPages. The id
// given here replaces the one from the page's constructor and is also the template id that
// CreatePageWindow loads.
void CWizDialog::AddPage(CWizPage* pPage, int nId)
{
    pPage->m_nPageId = nId;
    m_listPages.push_back(pPage);
    m_nav.AddPage(pPage, nId);
}

CWizPage* CWizDialog::GetPage(int nId) const
{
    const int i = m_nav.IndexOf(nId);
    return i < 0 ? nullptr : m_listPages[static_cast<size_t>(i)];
}

CWizPage* CWizDialog::GetActivePage() const
{
    const int i = m_nav.ActiveIndex();
    return i < 0 ? nullptr : m_listPages[static_cast<size_t>(i)];
}

// Asks the pages in the order they were added, so the first to answer nonzero wins if several do.
CWizPage* CWizDialog::GetFirstPage() const
{
    for (CWizPage* p : m_listPages)
        if (p->IsFirstPage())
            return p;
    return nullptr;
}

BOOL CWizDialog::ShowPage(CWizPage* pPage)
{
    return m_nav.ShowPage(m_nav.IndexOf(pPage)) ? TRUE : FALSE;
}

BOOL CWizDialog::StartFirstPage()
{
    return m_nav.StartFirstPage() ? TRUE : FALSE;
}

BOOL CWizDialog::HideActivePage()
{
    return m_nav.HideActivePage() ? TRUE : FALSE;
}

// An unknown page or one without a window counts as already destroyed and gives TRUE. OnKillActive
// may refuse with 0, and then nothing changes. OnDestroyPage comes before the window goes, so the
// page can still read its controls there.
BOOL CWizDialog::DestroyPage(CWizPage* pPage)
{
    const int i = m_nav.IndexOf(pPage);
    if (i < 0 || !pPage->m_bCreated)
        return TRUE;
    if (!pPage->OnKillActive())
        return FALSE;
    pPage->OnDestroyPage();
    DestroyPageWindow(i);
    return TRUE;
}

bool CWizDialog::CreatePageWindow(int i)
{
    CWizPage* pPage = m_listPages[static_cast<size_t>(i)];
    // A window made earlier is reused with its contents. Only a failed Create returns false, and
    // the flags are then left as they were.
    if (!pPage->m_hWnd && !pPage->Create(static_cast<UINT>(pPage->m_nPageId), this))
        return false;
    // Without this style the wizard's dialog manager would treat the page as a single control, and
    // Tab would not reach the controls inside it.
    pPage->ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    pPage->m_bCreated = 1;
    pPage->m_pWizard = this;
    return true;
}

void CWizDialog::HidePageWindow(int i)
{
    CWizPage* pPage = m_listPages[static_cast<size_t>(i)];
    pPage->ShowWindow(SW_HIDE);
    pPage->m_bActive = 0;
}

void CWizDialog::ShowPageWindow(int i)
{
    CWizPage* pPage = m_listPages[static_cast<size_t>(i)];
    CRect rcClient;
    GetClientRect(&rcClient);
    const CRect rcHeader = ChildRect(this, IDC_WIZ_HEADER);
    const CRect rcRow = ChildRect(this, IDC_WIZ_BUTTONROW);
    const uim::Rc area = uim::WizPageArea({rcClient.left, rcClient.top, rcClient.right, rcClient.bottom},
                                          rcHeader.bottom, rcRow.top);
    // Placed before it is shown, so a page appearing for the first time is not seen at its
    // template's size.
    pPage->SetWindowPos(nullptr, area.left, area.top, area.Width(), area.Height(),
                        SWP_NOZORDER | SWP_NOACTIVATE);
    if (CWnd* pPicture = GetDlgItem(IDC_WIZ_PICTURE))
        pPicture->ShowWindow(SW_SHOW);
    pPage->m_bActive = 1;
    pPage->EnableWindow(TRUE);
    pPage->ShowWindow(SW_SHOW);
    pPage->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // InvalidateRect only marks the band; the next WM_PAINT draws the titles of whichever page is
    // active by then. The rightmost 20 pixels (30 at 144 DPI) are left out, as the band's text is
    // all that changes.
    CRect rcBand(rcClient.left, rcClient.top, rcClient.right - Scaled(20), rcHeader.bottom);
    InvalidateRect(&rcBand, TRUE);
}

void CWizDialog::DestroyPageWindow(int i)
{
    CWizPage* pPage = m_listPages[static_cast<size_t>(i)];
    if (pPage->m_hWnd)
        pPage->DestroyWindow();
    // The flags are cleared even if the window was already gone, so a later DestroyPage returns at
    // once.
    pPage->m_bCreated = 0;
    pPage->m_bActive = 0;
}

void CWizDialog::EnableButton(int nId, bool bEnable)
{
    HWND h = ::GetDlgItem(m_hWnd, nId);
    if (!h)
        return;
    // A button disabled while it holds the focus would take the keyboard
    // with it (no control would have the focus, Tab would reach none): the
    // focus moves on to the next control first.
    if (!bEnable && ::GetFocus() == h)
        ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, FALSE);
    ::EnableWindow(h, bEnable ? TRUE : FALSE);
    ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CWizDialog::EnableNext(bool bEnable)
{
    EnableButton(IDC_WIZ_NEXT, bEnable);
}

void CWizDialog::EnableBack(bool bEnable)
{
    EnableButton(IDC_WIZ_BACK, bEnable);
}

void CWizDialog::SetNextText(const wchar_t* psz)
{
    SetDlgItemText(IDC_WIZ_NEXT, psz);
    if (HWND h = ::GetDlgItem(m_hWnd, IDC_WIZ_NEXT))
        ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

BOOL CWizDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The DPI must be known before StartFirstPage, because ShowPageWindow scales with it. Pages
    // have to be added before this method runs, or there is no first page to show.
    m_nDpi = DpiOf(m_hWnd);
    ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    StartFirstPage();
    return TRUE;
}

// Can be called again: the controls are then placed and captioned anew, but skinned only once. The
// window is sized before the client rectangle is read, since all places are measured from its
// right and bottom edges.
void CWizDialog::SetupStandardFrame(EUI::CUIWndSkin* pSkin)
{
    m_nDpi = DpiOf(m_hWnd);
    SetWindowPos(nullptr, 0, 0, Scaled(700), Scaled(500), SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    pSkin->SetupDialogSkin(m_hWnd, L"", true);
    CRect rc;
    GetClientRect(&rc);
    // With a client 700 wide at 96 DPI, Next spans 603 to 679, Back 507 to 583 and Cancel 411 to
    // 487, so the gaps are 20 pixels. A null key leaves the control's text alone.
    struct Place {
        int nId, x, y, cx, cy;
        const wchar_t* pszKey;
    } places[] = {
        {IDC_WIZ_HEADER, 0, 0, rc.right, Scaled(uim::kWizBandHeight), nullptr},
        {IDC_WIZ_BUTTONROW, 0, rc.bottom - Scaled(uim::kWizButtonRowLine), rc.right, 1, nullptr},
        {IDC_WIZ_PICTURE, Scaled(8), Scaled(7), Scaled(48), Scaled(48), nullptr},
        {IDC_WIZ_NEXT, rc.right - Scaled(97), rc.bottom - Scaled(40), Scaled(76), Scaled(24), L"0481"},
        {IDC_WIZ_BACK, rc.right - Scaled(193), rc.bottom - Scaled(40), Scaled(76), Scaled(24), L"0497"},
        {IDCANCEL, rc.right - Scaled(289), rc.bottom - Scaled(40), Scaled(76), Scaled(24), L"0120"},
        {IDC_WIZ_HELP, Scaled(20), rc.bottom - Scaled(40), Scaled(76), Scaled(24), L"0121"},
    };
    for (const Place& p : places) {
        HWND h = ::GetDlgItem(m_hWnd, p.nId);
        if (!h)
            continue;
        ::SetWindowPos(h, nullptr, p.x, p.y, p.cx, p.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        if (p.pszKey)
            ::SetWindowTextW(h, GetObjectLang()->GetString(p.pszKey).c_str());
    }
    // m_pSkinNext stands for the whole group: attaching or subclassing the same buttons twice must
    // not happen. The picture's bitmap is a member because the static control goes on drawing from
    // the handle it is sent.
    if (!m_pSkinNext) {
        m_pSkinNext = new EUI::CUIButton;
        m_pSkinNext->SetPrimaryLook();
        m_pSkinNext->Attach(::GetDlgItem(m_hWnd, IDC_WIZ_NEXT), m_hWnd);
        m_pSkinBack = new EUI::CUIButton;
        m_pSkinBack->SetSecondaryLook();
        m_pSkinBack->Attach(::GetDlgItem(m_hWnd, IDC_WIZ_BACK), m_hWnd);
        m_pHelpButton = new CButtonWin7;
        m_pHelpButton->SubclassDlgItem(IDC_WIZ_HELP, this);
        m_pCancelButton = new CButtonWin7;
        m_pCancelButton->SubclassDlgItem(IDCANCEL, this);
        if (m_bmpPicture.LoadBitmap(IDC_WIZ_PICTURE))
            ::SendDlgItemMessageW(m_hWnd, IDC_WIZ_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                                reinterpret_cast<LPARAM>(static_cast<HBITMAP>(m_bmpPicture)));
    }
    // The page shown at the start was placed in the template's size.
    const int i = m_nav.ActiveIndex();
    if (i >= 0)
        ShowPageWindow(i);
}

void CWizDialog::OnWizardNextCmd()
{
    m_nav.Next();
}

void CWizDialog::OnWizardBackCmd()
{
    m_nav.Back();
}

void CWizDialog::OnHelpCmd()
{
    if (CWizPage* p = GetActivePage())
        p->OnHelp();
}

// m_bAccepted starts at 1 and is cleared here before the dialog ends, so the caller finds it at 0
// after DoModal. A refused cancel returns before touching it.
void CWizDialog::OnCancel()
{
    if (!m_nav.CancelAllowed())
        return;
    m_bAccepted = 0;
    EndDialog(IDCANCEL);
}

void CWizDialog::OnDestroy()
{
    // WM_DESTROY reaches the wizard before its children are destroyed, so the pages still have
    // their windows while m_nav takes them down.
    m_nav.DestroyPages();
    CDialog::OnDestroy();
}

void CWizDialog::OnPaint()
{
    // Must be constructed even when there is no active page: it validates the update region, and
    // without that Windows would keep sending WM_PAINT.
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    const int nLine = c.bottom - Scaled(uim::kWizButtonRowLine);
    dc.FillSolidRect(c.left, nLine, c.Width(), 1, kWizButtonLine);
    dc.FillSolidRect(c.left, c.top, c.Width(), Scaled(uim::kWizBandHeight) - c.top, kWizBand);
    CWizPage* pPage = GetActivePage();
    if (!pPage)
        return;
    // The band's rectangles are 96-DPI pixels of a window whose client starts at 0.
    const uim::Rc c96{0, 0, ::MulDiv(c.Width(), 96, m_nDpi), ::MulDiv(c.Height(), 96, m_nDpi)};
    // The layout is worked out at 96 DPI and scaled back afterwards. At 144 DPI a client 1050 wide
    // is passed as 700, and a returned edge at 100 is drawn at 150. The title's rectangle also
    // depends on the language.
    const uim::Rc t = uim::WizTitleRect(c96, GetObjectLang()->GetLanguageCode());
    const uim::Rc s = uim::WizSubTitleRect(c96);
    CRect rcTitle(Scaled(t.left), Scaled(t.top), Scaled(t.right), Scaled(t.bottom));
    CRect rcSub(Scaled(s.left), Scaled(s.top), Scaled(s.right), Scaled(s.bottom));
    DrawLangText(&dc, &rcTitle, RGB(255, 255, 255), pPage->m_strTitle, 0, TRUE, DT_SINGLELINE | DT_BOTTOM);
    DrawLangText(&dc, &rcSub, kWizSubTitle, pPage->m_strSubTitle, 0, FALSE, DT_WORDBREAK);
}

HBRUSH CWizDialog::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    HBRUSH hWhite = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject));
    return hWhite ? hWhite : hbr;
}

void OpenHelpTopic(CWnd*, const char* pszTopic)
{
    ShowHelpPage(pszTopic);
}

void OpenHelpText(CWnd* pOwner, const std::wstring& strText)
{
    // The narrow text is a temporary that lives until OpenHelpTopic returns, so its pointer is
    // valid only during that call.
    if (IsWebAddress(strText))
        OpenUrlFromText(strText);
    else
        OpenHelpTopic(pOwner, PlatWideToNarrow(strText).c_str());
}

void DrawWizListFrame(CDC& dc, CWnd& page, CWnd& list, bool bFill, bool bOpenTop)
{
    if (!list.m_hWnd)
        return;
    CRect rc;
    list.GetWindowRect(&rc);
    page.ScreenToClient(&rc);
    // Rectangle leaves out its right and bottom coordinates. A list from 10 to 110 grows to 9 to
    // 111, and the lines fall on columns 9 and 110, just outside the list's 10 to 109. With
    // bOpenTop the top line moves down onto the list's own first row.
    rc.InflateRect(1, 1);
    if (bOpenTop)
        rc.top += 1;
    CPen pen(PS_SOLID, 1, kWizListFrame);
    // The old pen and brush are put back before pen is destroyed, because a GDI object must not be
    // deleted while it is selected into a device context.
    HGDIOBJ hOldPen = ::SelectObject(dc, pen);
    HGDIOBJ hOldBrush = ::SelectObject(dc, ::GetStockObject(bFill ? WHITE_BRUSH : NULL_BRUSH));
    ::Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
    ::SelectObject(dc, hOldPen);
    ::SelectObject(dc, hOldBrush);
}
