#include "ui/update/showhtmldlg.h"

#include "engine/lang/translang.h"
#include "platform/profile.h"
#include "services/appcfg.h"

IMPLEMENT_DYNAMIC(CShowHtmlDlg, CInfoDlg)

BEGIN_MESSAGE_MAP(CShowHtmlDlg, CInfoDlg)
    ON_WM_CREATE()
    ON_BN_CLICKED(IDC_SHOW_HTML_AUTO, OnCheckUpdateBox)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CShowHtmlDlg::CShowHtmlDlg(CWnd* pParent) : CInfoDlg(IDD_SHOW_HTML, pParent) {}

CShowHtmlDlg::~CShowHtmlDlg() = default;

void CShowHtmlDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDCANCEL, m_btnClose);
}

int CShowHtmlDlg::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    return CDialog::OnCreate(lpCreateStruct) == -1 ? -1 : 0;
}

BOOL CShowHtmlDlg::OnInitDialog()
{
    CInfoDlg::OnInitDialog();
    InitLook(GetObjectLang()->GetString(L"0144"));
    SizeWindow(400, 260, false);
    CRect rc;
    GetClientRect(&rc);
    // The close button keeps its 76 x 24 pixels, 97 from the right and 40 from the bottom.
    ::SetWindowPos(m_btnClose.m_hWnd, nullptr, rc.Width() - Scaled(97), rc.Height() - Scaled(40), Scaled(76),
                   Scaled(24), SWP_NOZORDER);
    SkinButton(m_skinClose, IDCANCEL, GetObjectLang()->GetString(L"0120"));
    // The page above the separator line, the box beside the close button.
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_HTML_PLACEHOLDER), nullptr, 0, 0, rc.Width(), rc.Height() - Scaled(55),
                   SWP_NOZORDER);
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_SHOW_HTML_AUTO), nullptr, Scaled(12), rc.Height() - Scaled(38),
                   rc.Width() - Scaled(97) - Scaled(24), Scaled(20), SWP_NOZORDER);
    UIImageInfo box;
    box.nResourceId = EUI::IDB_CHECK_BOX;
    m_skinBox.SetImage(box);
    m_skinBox.Attach(::GetDlgItem(m_hWnd, IDC_SHOW_HTML_AUTO), m_hWnd);
    SetDlgItemText(IDC_SHOW_HTML_AUTO, GetObjectLang()->GetString(L"0368").c_str());
    m_html.CreateFromStatic(this);
    m_html.Navigate(BesideProgram(L"upgrade.html"));
    const int nCheck = PlatProfileGetInt(BesideProgram(L"cfg.ini"), L"ZX", L"CHECKUPDATE", 1);
    ::CheckDlgButton(m_hWnd, IDC_SHOW_HTML_AUTO, nCheck != 0 ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CShowHtmlDlg::OnCheckUpdateBox()
{
    const UINT nState = ::IsDlgButtonChecked(m_hWnd, IDC_SHOW_HTML_AUTO);
    if (nState != BST_CHECKED && nState != BST_UNCHECKED)
        return;
    PlatProfileWriteString(BesideProgram(L"cfg.ini"), L"ZX", L"CHECKUPDATE", nState == BST_CHECKED ? L"1" : L"0");
}

void CShowHtmlDlg::OnPaint()
{
    CPaintDC dc(this);
    PaintSeparator(dc, -54);
}
