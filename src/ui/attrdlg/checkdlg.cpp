#include "ui/attrdlg/checkdlg.h"

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "uimodel/checkdlgmodel.h"

IMPLEMENT_DYNAMIC(CCheckDlg, COpDialog)

BEGIN_MESSAGE_MAP(CCheckDlg, COpDialog)
    ON_BN_CLICKED(IDOK, OnBnClickedOkCheck)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kCheckGroupLine = RGB(0xF1, 0xF4, 0xF8);
constexpr COLORREF kCheckButtonLine = RGB(0xE6, 0xEB, 0xF2);

OpDialogLook CheckLook()
{
    OpDialogLook look;
    look.nTemplate = IDD_CHECK_DLG;
    look.cx = 500;
    look.cy = 300;
    look.pszCaptionKey = L"0135";
    look.pszHeaderKey = L"0138";
    look.nHeaderIcon = 188;
    look.pszHelpPage = "check.html";
    look.pszWebKey = L"1748";
    return look;
}

void SetOption(HWND hDlg, int nId, const uim::CheckOption& o)
{
    ::EnableWindow(::GetDlgItem(hDlg, nId), o.bEnabled);
    ::CheckDlgButton(hDlg, nId, o.bOn ? BST_CHECKED : BST_UNCHECKED);
}

} // namespace

CCheckDlg::CCheckDlg() : COpDialog(CheckLook(), nullptr) {}

BOOL CCheckDlg::InitControls()
{
    PlaceSpot({IDC_CHECK_GROUP, 20, 72, 444, 116});
    PlaceSpot({IDC_CHECK_ONLY, 40, 96, 410, 20});
    PlaceSpot({IDC_CHECK_FIX, 40, 124, 410, 20});
    PlaceSpot({IDC_CHECK_SURFACE, 40, 152, 410, 20});
    m_skinGroup.SetLineColor(kCheckGroupLine);
    m_skinGroup.SetFontDpi(m_nDpi);
    m_skinGroup.Attach(::GetDlgItem(m_hWnd, IDC_CHECK_GROUP), m_hWnd);
    SetDlgItemText(IDC_CHECK_ONLY, OpDlgText(L"0136").c_str());
    SetDlgItemText(IDC_CHECK_SURFACE, OpDlgText(L"0137").c_str());
    SetDlgItemText(IDC_CHECK_FIX, OpDlgText(L"0798").c_str());
    SetDlgItemText(IDC_CHECK_GROUP, OpDlgText(L"0139").c_str());
    if (!m_pPart)
        return TRUE;
    const uim::CheckOptions o = uim::DecideCheckOptions(m_pPart->GetFileSystem(), m_pPart->IsHidden() != 0);
    SetOption(m_hWnd, IDC_CHECK_ONLY, o.checkOnly);
    SetOption(m_hWnd, IDC_CHECK_FIX, o.checkAndFix);
    SetOption(m_hWnd, IDC_CHECK_SURFACE, o.surface);
    return TRUE;
}

void CCheckDlg::PaintBody(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(0, rc.Height() - OpDlgScaled(54, m_nDpi), rc.Width(), 1, kCheckButtonLine);
}

void CCheckDlg::OnBnClickedOkCheck()
{
    m_vecRuns.clear();
    if (::IsDlgButtonChecked(m_hWnd, IDC_CHECK_ONLY) == BST_CHECKED)
        m_vecRuns.push_back(CheckTool_Report);
    if (::IsDlgButtonChecked(m_hWnd, IDC_CHECK_FIX) == BST_CHECKED)
        m_vecRuns.push_back(CheckTool_Repair);
    if (::IsDlgButtonChecked(m_hWnd, IDC_CHECK_SURFACE) == BST_CHECKED)
        m_vecRuns.push_back(CheckTool_Surface);
    OnOK();
}
