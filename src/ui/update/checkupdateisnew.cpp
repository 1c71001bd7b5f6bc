#include "ui/update/checkupdateisnew.h"

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "services/progver.h"
#include "services/weblink.h"

IMPLEMENT_DYNAMIC(CCheckUpdateIsNewDlg, CInfoDlg)

BEGIN_MESSAGE_MAP(CCheckUpdateIsNewDlg, CInfoDlg)
    ON_BN_CLICKED(IDC_UPTODATE_OK, OnOkButton)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CCheckUpdateIsNewDlg::CCheckUpdateIsNewDlg(CWnd* pParent) : CInfoDlg(IDD_CHECK_UPDATE_IS_NEW, pParent) {}

CCheckUpdateIsNewDlg::~CCheckUpdateIsNewDlg() = default;

void CCheckUpdateIsNewDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_UPTODATE_LINK, m_link);
    DDX_Control(pDX, IDC_UPTODATE_OK, m_btnOk);
}

BOOL CCheckUpdateIsNewDlg::OnInitDialog()
{
    CInfoDlg::OnInitDialog();
    InitLook(FormatCheckedKey(L"3145", "", L"Check for updates"));
    SizeWindow(580, 227, true);

    const std::wstring strProduct = GetObjectLang()->GetString(L"0720") + L" " + GetProgramVersionText();
    HWND hProduct = ::GetDlgItem(m_hWnd, IDC_UPTODATE_PRODUCT);
    ::SetWindowTextW(hProduct, strProduct.c_str());
    ::SendMessageW(hProduct, WM_SETFONT, reinterpret_cast<WPARAM>(MakeFont(18, false)), FALSE);
    SetDlgItemText(IDC_UPTODATE_MESSAGE,
                   FormatCheckedKey(L"3146", "", L"You are using the newest version.").c_str());
    m_link.SetBkColor(RGB(255, 255, 255));
    m_link.SetWindowText(AboutLinkMarkup().c_str());
    SkinButton(m_skinOk, IDC_UPTODATE_OK, GetObjectLang()->GetString(L"0122"));
    ::SendDlgItemMessageW(m_hWnd, IDC_UPTODATE_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(::LoadIconW(nullptr, MAKEINTRESOURCEW(32516))), 0);
    PlaceItem(IDC_UPTODATE_ICON, 101, 52, 48, 40);
    // Tall enough for its 18-pixel font.
    PlaceItem(IDC_UPTODATE_PRODUCT, 169, 44, 380, 24);
    // The message line keeps to the window (580 wide): from 169 to 12 short of its right edge.
    PlaceItem(IDC_UPTODATE_MESSAGE, 169, 77, 580 - 169 - 12, 16);
    PlaceItem(IDC_UPTODATE_LINK, 21, 163, 380, 13);
    PlaceItem(IDC_UPTODATE_OK, 480, 157, 80, 25);
    // Enter presses OK.
    ::SendMessageW(m_hWnd, DM_SETDEFID, IDC_UPTODATE_OK, 0);
    ::SetFocus(m_btnOk.m_hWnd);
    return FALSE;
}

void CCheckUpdateIsNewDlg::OnOkButton()
{
    EndDialog(IDOK);
}

void CCheckUpdateIsNewDlg::OnPaint()
{
    CPaintDC dc(this);
    PaintSeparator(dc, 142);
}

HBRUSH CCheckUpdateIsNewDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    const HBRUSH h = CInfoDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_STATIC && pWnd && ::GetDlgCtrlID(pWnd->m_hWnd) == IDC_UPTODATE_MESSAGE)
        pDC->SetTextColor(kGreyInk);
    return h;
}
