#include "ui/controls/htmldlg.h"

#include "ui/controls/htmlctrl.h"

IMPLEMENT_DYNAMIC(CHtmlDlg, CDialog)

BEGIN_MESSAGE_MAP(CHtmlDlg, CDialog)
    ON_WM_SIZE()
END_MESSAGE_MAP()

CHtmlDlg::CHtmlDlg() : CDialog(IDD_HTML_DLG, nullptr)
{
    m_host.SetNavigateHook([this](const std::wstring& strUrl) { return OnElement(strUrl); });
}

CHtmlDlg::~CHtmlDlg() = default;

void CHtmlDlg::SetRect(const RECT& rc)
{
    m_rect = rc;
    m_bHasRect = 1;
}

void CHtmlDlg::SetPage(const std::wstring& strPage)
{
    m_strPage = strPage;
    m_bHasPage = 1;
}

void CHtmlDlg::DoDataExchange(CDataExchange*) {}

BOOL CHtmlDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    RECT rc;
    GetClientRect(&rc);
    m_host.CreateView(WS_CHILD | WS_VISIBLE, rc, this, IDC_HTML_PLACEHOLDER);
    m_host.NavigateResource(IDR_HTML_DLG_PAGE);
    if (m_bHasRect)
        MoveWindow(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, TRUE);
    if (m_bHasPage)
        m_host.Navigate(m_strPage);
    return TRUE;
}

void CHtmlDlg::OnSize(UINT, int cx, int cy)
{
    m_host.MoveView(RECT{0, 0, cx, cy});
}

bool CHtmlDlg::OnElement(const std::wstring& strUrl)
{
    // The page's buttons are links to "app:ButtonOK" and "app:ButtonCancel".
    std::wstring strElement;
    if (!CHtmlCtrl::IsAppLink(strUrl, &strElement))
        return false;
    if (strElement == L"ButtonOK")
        OnOK();
    else if (strElement == L"ButtonCancel")
        OnCancel();
    return true;
}

void CHtmlDlg::OnCancel()
{
    // A shown page has its own way out; a window without one must still close.
    if (!m_host.PageShown())
        CDialog::OnCancel();
}
