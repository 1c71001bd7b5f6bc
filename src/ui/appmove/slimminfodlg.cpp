#include "ui/appmove/slimminfodlg.h"

#include "engine/lang/translang.h"

IMPLEMENT_DYNAMIC(PartSlimmingInfoDlg, CInfoDlg)

BEGIN_MESSAGE_MAP(PartSlimmingInfoDlg, CInfoDlg)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_WM_NCHITTEST()
    ON_BN_CLICKED(IDC_APPMOVE_INFO_CLOSE, OnClose)
END_MESSAGE_MAP()

PartSlimmingInfoDlg::PartSlimmingInfoDlg(CWnd* pParent) : CInfoDlg(IDD_APPMOVE_INFO, pParent)
{
    m_brBlue.CreateSolidBrush(kBlue);
}

PartSlimmingInfoDlg::~PartSlimmingInfoDlg() = default;

void PartSlimmingInfoDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDOK, m_btnOk);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_APPMOVE_INFO_CLOSE, m_close);
}

BOOL PartSlimmingInfoDlg::OnInitDialog()
{
    CInfoDlg::OnInitDialog();
    InitLook(m_strTitle);
    SizeWindow(420, 205, true);

    SetDlgItemText(IDC_APPMOVE_INFO_TITLE, m_strTitle.c_str());
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_APPMOVE_INFO_TITLE), SW_HIDE);
    SetDlgItemText(IDC_APPMOVE_INFO_TEXT1, m_strText1.c_str());
    SetDlgItemText(IDC_APPMOVE_INFO_TEXT2, m_strText2.c_str());
    // Two lines of wrapped text each, below the caption band.
    PlaceItem(IDC_APPMOVE_INFO_TEXT1, 24, 52, 372, 34);
    PlaceItem(IDC_APPMOVE_INFO_TEXT2, 24, 90, 372, 34);

    CRect rc;
    GetClientRect(&rc);
    m_close.LoadPngImages(5517, 5518);
    m_close.SetWindowPos(nullptr, rc.right - Scaled(33), Scaled(1), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_close.ShowWindow(SW_HIDE);

    const int xOk = rc.right - Scaled(91);
    const int yOk = rc.bottom - Scaled(35);
    ::SetWindowPos(m_btnOk.m_hWnd, nullptr, xOk, yOk, Scaled(76), Scaled(25), SWP_NOZORDER);
    ::SetWindowPos(m_btnCancel.m_hWnd, nullptr, xOk - Scaled(91), yOk, Scaled(76), Scaled(25), SWP_NOZORDER);
    // The buttons' texts grow with the screen's DPI as the buttons do.
    m_skinOk.SetFontDpi(m_nDpi);
    m_skinCancel.SetFontDpi(m_nDpi);
    SkinButton(m_skinOk, IDOK, GetObjectLang()->GetString(L"0827"));
    ::SetWindowTextW(m_btnCancel.m_hWnd, GetObjectLang()->GetString(L"3340").c_str());
    m_skinCancel.SetSecondaryLook();
    m_skinCancel.Attach(m_btnCancel.m_hWnd, m_hWnd);
    if (!m_bTwoButtons)
        m_btnCancel.ShowWindow(SW_HIDE);
    // Enter presses OK; OK has the focus.
    ::SendMessageW(m_hWnd, DM_SETDEFID, IDOK, 0);
    ::SetFocus(m_btnOk.m_hWnd);
    return FALSE;
}

void PartSlimmingInfoDlg::OnPaint()
{
    CPaintDC dc(this);
    PaintSeparator(dc, -54);
}

HBRUSH PartSlimmingInfoDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_STATIC && pWnd && ::GetDlgCtrlID(pWnd->m_hWnd) == IDC_APPMOVE_INFO_TITLE) {
        pDC->SetTextColor(RGB(255, 255, 255));
        pDC->SetBkColor(kBlue);
        return static_cast<HBRUSH>(m_brBlue.m_hObject);
    }
    const HBRUSH h = CInfoDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_STATIC)
        pDC->SetTextColor(RGB(0, 0, 0));
    return h;
}

LRESULT PartSlimmingInfoDlg::OnNcHitTest(CPoint point)
{
    // The caption band (the top 32 pixels of the client area) drags the window.
    CPoint pt = point;
    ScreenToClient(&pt);
    CRect rc;
    GetClientRect(&rc);
    if (rc.PtInRect(pt) && pt.y <= Scaled(32))
        return HTCAPTION;
    return CDialog::OnNcHitTest(point);
}
