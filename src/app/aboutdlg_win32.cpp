#include "app/aboutdlg.h"

#include "app/mainfrm.h"
#include "engine/lang/translang.h"
#include "services/progver.h"
#include "services/weblink.h"
#include "ui/skin/drawhelp.h"

IMPLEMENT_DYNAMIC(CAboutDlg, CInfoDlg)

BEGIN_MESSAGE_MAP(CAboutDlg, CInfoDlg)
    ON_WM_PAINT()
    ON_MESSAGE(WM_HELP, OnHelpInfo)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CInfoDlg(IDD_ABOUTBOX, nullptr) {}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDC_ABOUT_TITLE, m_title);
    DDX_Control(pDX, IDC_ABOUT_SECOND, m_second);
    DDX_Control(pDX, IDC_ABOUT_LINK, m_link);
}

BOOL CAboutDlg::OnInitDialog()
{
    CInfoDlg::OnInitDialog();
    ILang* pLang = GetObjectLang();
    InitLook(pLang->GetString(L"0722") + L" " + pLang->GetString(L"0327"));
    // Always 580 x 260, whatever the template says; the corner stays.
    SizeWindow(580, 260, false);
    CRect rc;
    GetClientRect(&rc);
    ::SetWindowPos(m_btnOK.m_hWnd, nullptr, rc.Width() - Scaled(97), rc.Height() - Scaled(40), Scaled(76),
                   Scaled(24), SWP_NOZORDER);
    SkinButton(m_skinOK, IDOK, pLang->GetString(L"0122"));
    m_title.SetWindowText((CMainFrame::GetTitleText() + L" " + GetProgramVersionText()).c_str());
    m_second.SetWindowText(pLang->GetString(L"0337").c_str());
    PlaceItem(IDC_ABOUT_LINK, 142, 110, 400, 16);
    m_link.SetBkColor(RGB(255, 255, 255));
    m_link.SetWindowText(AboutLinkMarkup().c_str());
    m_link.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    return TRUE;
}

void CAboutDlg::OnPaint()
{
    CPaintDC dc(this);
    PaintSeparator(dc, -54);
    // The two lines are painted here in the language's face; their statics only hold them.
    wchar_t szText[512] = {};
    m_title.GetWindowText(szText, 512);
    RECT rcTitle = {Scaled(142), Scaled(40), Scaled(542), Scaled(70)};
    DrawLangText(&dc, &rcTitle, RGB(0, 0, 0), szText, Scaled(17), FALSE, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    m_second.GetWindowText(szText, 512);
    RECT rcSecond = {Scaled(142), Scaled(75), Scaled(572), Scaled(95)};
    DrawLangText(&dc, &rcSecond, kGreyInk, szText, Scaled(13), FALSE, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

LRESULT CAboutDlg::OnHelpInfo(WPARAM, LPARAM)
{
    // No help for this window.
    return 0;
}
