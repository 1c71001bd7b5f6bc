#include "ui/apply/countdownexedlg.h"

#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "ui/apply/richtext.h"
#include "uimodel/applytext.h"

IMPLEMENT_DYNAMIC(CCountDownExeDlg, CDialog)

BEGIN_MESSAGE_MAP(CCountDownExeDlg, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

CCountDownExeDlg::CCountDownExeDlg(IOperation* pOperation, int nSeconds, CWnd* pParent)
    : CDialog(IDD_COUNTDOWN_EXE_DLG, pParent), m_pOperation(pOperation), m_nSeconds(nSeconds)
{
    LoadRichEditClass();
}

BOOL CCountDownExeDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDOK, GetObjectLang()->GetString(L"0122").c_str());
    HWND hList = ::GetDlgItem(m_hWnd, IDC_COUNTDOWN_EXE_LIST);
    const uim::MarkedText text = uim::BuildCountDownText(uim::SummaryEntries(m_pOperation, {}));
    SetRichText(hList, text, RGB(0, 0, 0));
    ::SendMessageW(hList, EM_SETSEL, 0, -1);
    SetTimer(kTimerId, 1000);
    return TRUE;
}

void CCountDownExeDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kTimerId)
        return;
    if (--m_nSeconds < 0) {
        KillTimer(kTimerId);
        OnOK();
    }
}
