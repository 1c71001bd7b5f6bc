// The note that lists the pending operations and ends by itself when its
// seconds have run out. No road of the program opens it; it is kept whole so
// a road can. Its creator sets the seconds; each second counts one down and
// below zero the note ends with IDOK (OK and Escape end it earlier).
//
//     CCountDownExeDlg dlg(pOperation, 10, this);
//     dlg.DoModal();
#pragma once

#include "afx/afxwin.h"

class IOperation;

#define IDD_COUNTDOWN_EXE_DLG 5193
#define IDC_COUNTDOWN_EXE_STATIC 1299
#define IDC_COUNTDOWN_EXE_LIST 1300

class CCountDownExeDlg : public CDialog {
    DECLARE_DYNAMIC(CCountDownExeDlg)
public:
    CCountDownExeDlg(IOperation* pOperation, int nSeconds, CWnd* pParent);

    IOperation* m_pOperation = nullptr;
    int m_nSeconds = 0;

    static constexpr UINT_PTR kTimerId = 8888;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()
};
