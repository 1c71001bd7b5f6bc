#include "ui/consent/settinggdpr.h"

#include "engine/lang/translang.h"
#include "services/gasend.h"

IMPLEMENT_DYNAMIC(CSettingGDPR, CInfoDlg)

BEGIN_MESSAGE_MAP(CSettingGDPR, CInfoDlg)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CSettingGDPR::CSettingGDPR(CWnd* pParent) : CInfoDlg(IDD_SETTING_GDPR, pParent) {}

CSettingGDPR::~CSettingGDPR() = default;

void CSettingGDPR::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

BOOL CSettingGDPR::OnInitDialog()
{
    CInfoDlg::OnInitDialog();
    ILang* pLang = GetObjectLang();
    InitLook(pLang->GetString(L"1346"));
    SizeWindow(500, 220, true);
    CRect rc;
    GetClientRect(&rc);
    const int nMargin = Scaled(20);
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_GDPR_TEXT), nullptr, nMargin, Scaled(14), rc.Width() - 2 * nMargin,
                   Scaled(72), SWP_NOZORDER);
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_GDPR_CONSENT), nullptr, nMargin, Scaled(96), rc.Width() - 2 * nMargin,
                   Scaled(20), SWP_NOZORDER);
    // The buttons keep their 76 x 24 pixels: their skin is drawn from pictures of that height.
    const int yButton = rc.Height() - Scaled(40);
    ::SetWindowPos(m_btnOK.m_hWnd, nullptr, rc.Width() - Scaled(97) - 76, yButton, 76, 24, SWP_NOZORDER);
    ::SetWindowPos(m_btnCancel.m_hWnd, nullptr, rc.Width() - Scaled(12) - 76, yButton, 76, 24, SWP_NOZORDER);
    SetDlgItemText(IDC_GDPR_TEXT, pLang->GetString(L"1347").c_str());
    SetDlgItemText(IDC_GDPR_CONSENT, pLang->GetString(L"1348").c_str());
    m_btnOK.SetWindowText(pLang->GetString(L"0122").c_str());
    m_btnCancel.SetWindowText(pLang->GetString(L"0120").c_str());
    UIImageInfo box;
    box.nResourceId = EUI::IDB_CHECK_BOX;
    m_skinConsent.SetImage(box);
    m_skinConsent.Attach(::GetDlgItem(m_hWnd, IDC_GDPR_CONSENT), m_hWnd);
    ::CheckDlgButton(m_hWnd, IDC_GDPR_CONSENT, GetSubmitStatus() != 0 ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CSettingGDPR::OnOK()
{
    SetSubmitStatus(::IsDlgButtonChecked(m_hWnd, IDC_GDPR_CONSENT) == BST_CHECKED ? TRUE : FALSE);
    EndDialog(IDOK);
}

void CSettingGDPR::OnPaint()
{
    CPaintDC dc(this);
    PaintSeparator(dc, -54);
}
