#include "ui/opdlg/quickpartcfg.h"

#include "engine/report/logfile.h"
#include "platform/plainfile.h"
#include "ui/opdlg/opdialog.h"
#include "uimodel/quickpreset.h"

IMPLEMENT_DYNAMIC(CQuickPartConfig, CDialog)

BEGIN_MESSAGE_MAP(CQuickPartConfig, CDialog)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

constexpr int kLists = uim::kQuickPresetRows;

std::wstring CfgText(const wchar_t* pszKey)
{
    return OpDlgText(pszKey);
}

} // namespace

CQuickPartConfig::CQuickPartConfig(const std::wstring& strFile, bool bWinPE, CWnd* pParent)
    : CDialog(IDD_QUICKPARTCFG_DLG, pParent), m_strFile(strFile), m_bWinPE(bWinPE)
{
    m_brBk.CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
}

BOOL CQuickPartConfig::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(CfgText(L"1140").c_str());
    for (int n = 3; n <= 6; ++n)
        SetDlgItemText(IDC_QPC_COUNT3 + 10 * (n - 3), (std::to_wstring(n) + CfgText(L"1117")).c_str());
    const struct {
        int nId;
        const wchar_t* pszKey;
    } texts[] = {{IDC_QPC_REMOVE_LABELS, L"1145"}, {IDC_QPC_ENABLE, L"1148"}, {1169, L"1142"},
                 {1170, L"1143"},                  {IDC_QPC_SAVE, L"1146"},   {IDC_QPC_CANCEL, L"0805"}};
    for (const auto& t : texts)
        SetDlgItemText(t.nId, CfgText(t.pszKey).c_str());
    ::CheckRadioButton(m_hWnd, IDC_QPC_COUNT3, IDC_QPC_COUNT3 + 30, IDC_QPC_COUNT3 + 10);
    for (int i = 0; i < kLists; ++i) {
        HWND h = ::GetDlgItem(m_hWnd, SizeListId(i));
        ::SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(CfgText(L"1144").c_str()));
        ::SendMessageW(h, CB_SETCURSEL, 0, 0);
    }
    SetDlgItemText(SizeListId(0), L"60");
    if (m_strFile.empty()) {
        ::MessageBoxW(m_hWnd, CfgText(L"1160").c_str(), CfgText(L"1609").c_str(), MB_OK | MB_ICONWARNING);
        EndDialog(IDCANCEL);
        return TRUE;
    }
    ::CheckDlgButton(m_hWnd, IDC_QPC_ENABLE,
                     uim::LoadQuickPresetValues(m_strFile).bEnable ? BST_CHECKED : BST_UNCHECKED);
    LoadValues();
    ::ShowWindow(::GetDlgItem(m_hWnd, 1170), m_bWinPE ? SW_SHOW : SW_HIDE);
    EnableChanged();
    return TRUE;
}

void CQuickPartConfig::LoadValues()
{
    const uim::QuickPresetValues v = uim::LoadQuickPresetValues(m_strFile);
    ::CheckDlgButton(m_hWnd, IDC_QPC_REMOVE_LABELS, v.bRemoveLabels ? BST_CHECKED : BST_UNCHECKED);
    ::CheckRadioButton(m_hWnd, IDC_QPC_COUNT3, IDC_QPC_COUNT3 + 30, IDC_QPC_COUNT3 + 10 * (v.nNumber - 3));
    for (int i = 0; i < kLists; ++i) {
        Enable(SizeListId(i), v.bListEnabled[i]);
        if (v.strSizes[i].empty())
            ::SendDlgItemMessageW(m_hWnd, SizeListId(i), CB_SETCURSEL, 0, 0);
        else
            SetDlgItemText(SizeListId(i), v.strSizes[i].c_str());
    }
}

void CQuickPartConfig::CountChosen(int n)
{
    // The last row always takes what remains: its list stays automatic.
    for (int i = 0; i < kLists; ++i) {
        const bool b = i < n - 1;
        Enable(SizeListId(i), b);
        if (!b)
            ::SendDlgItemMessageW(m_hWnd, SizeListId(i), CB_SETCURSEL, 0, 0);
    }
}

void CQuickPartConfig::EnableChanged()
{
    const bool b = Checked(IDC_QPC_ENABLE);
    for (int n = 0; n < 4; ++n)
        Enable(IDC_QPC_COUNT3 + 10 * n, b);
    Enable(IDC_QPC_REMOVE_LABELS, b);
    if (b) {
        LoadValues();
        return;
    }
    for (int i = 0; i < kLists; ++i)
        Enable(SizeListId(i), false);
}

void CQuickPartConfig::Save()
{
    uim::QuickPresetValues v;
    for (int n = 3; n <= 6; ++n)
        if (Checked(IDC_QPC_COUNT3 + 10 * (n - 3)))
            v.nNumber = n;
    v.bRemoveLabels = Checked(IDC_QPC_REMOVE_LABELS);
    v.bEnable = Checked(IDC_QPC_ENABLE);
    for (int i = 0; i < kLists; ++i) {
        wchar_t sz[32] = {};
        ::GetDlgItemTextW(m_hWnd, SizeListId(i), sz, 32);
        v.strSizes[i] = sz;
    }
    const std::vector<std::wstring> targets = m_vecTargets.empty() ? std::vector<std::wstring>{m_strFile} : m_vecTargets;
    if (!uim::SaveQuickPreset(targets, v))
        GetObjectLog()->Write("%s: The preset was not written in full to %ls.", ZX_LOC, m_strFile.c_str());
    for (const std::wstring& strTarget : targets)
        PlatSetFileHidden(strTarget, true);
    m_bWroteEnable = v.bEnable;
    m_bWroteRemove = v.bRemoveLabels;
    ::MessageBoxW(m_hWnd, CfgText(L"1147").c_str(), CfgText(L"1609").c_str(), MB_OK | MB_ICONINFORMATION);
    EndDialog(IDOK);
}

BOOL CQuickPartConfig::OnCmdMsg(UINT nID, int nCode, void* pExtra, LRESULT* pResult)
{
    if (nCode == BN_CLICKED) {
        const int nId = static_cast<int>(nID);
        if (nId >= IDC_QPC_COUNT3 && nId <= IDC_QPC_COUNT3 + 30 && (nId - IDC_QPC_COUNT3) % 10 == 0) {
            CountChosen(3 + (nId - IDC_QPC_COUNT3) / 10);
            return TRUE;
        }
        switch (nId) {
        case IDC_QPC_ENABLE:
            EnableChanged();
            return TRUE;
        case IDC_QPC_SAVE:
            Save();
            return TRUE;
        case IDC_QPC_CANCEL:
        case IDCANCEL:
            EndDialog(IDCANCEL);
            return TRUE;
        case IDOK:
            return TRUE; // Enter saves nothing by itself
        default:
            break;
        }
    }
    return CDialog::OnCmdMsg(nID, nCode, pExtra, pResult);
}

HBRUSH CQuickPartConfig::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC || nCtlColor == CTLCOLOR_BTN) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brBk.m_hObject);
    }
    return hbr;
}
