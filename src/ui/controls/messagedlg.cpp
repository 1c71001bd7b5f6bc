#include "ui/controls/messagedlg.h"

#include "engine/lang/translang.h"

IMPLEMENT_DYNAMIC(CMessageDlg, CDialog)

BEGIN_MESSAGE_MAP(CMessageDlg, CDialog)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CMessageDlg::CMessageDlg(CWnd* pParent) : CDialog(IDD_MESSAGE_DLG, pParent)
{
    m_brushBack.CreateSolidBrush(RGB(255, 255, 255));
}

CMessageDlg::~CMessageDlg() = default;

void CMessageDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MESSAGE_TEXT, m_ctlMessage);
    DDX_Control(pDX, IDOK, m_btnOK);
}

BOOL CMessageDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ILang* pLang = GetObjectLang();
    SetWindowText(pLang->GetString(L"0144").c_str());
    m_btnOK.SetWindowText(pLang->GetString(L"0122").c_str());
    if (m_strTitle != L" ")
        SetWindowText(m_strTitle);
    m_ctlMessage.Reset();
    m_ctlMessage.SetWindowText(m_strMessage);
    m_ctlMessage.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return FALSE;
}

HBRUSH CMessageDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brushBack.m_hObject);
    }
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
