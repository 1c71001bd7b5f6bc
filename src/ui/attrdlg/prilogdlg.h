// The primary/logical conversion dialog: a partition of an MBR disk becomes
// logical when it is primary and primary when it is logical. It explains
// what happens (uim::ExplainPrilog), refuses a partition with too little
// free space to become logical, and OK queues the conversion.
#pragma once

#include "ui/opdlg/opdialog.h"

#define IDD_PRILOG_DLG 434
#define IDC_PRILOG_TEXT 1114

class CConvertPrilogDlg : public COpDialog {
    DECLARE_DYNAMIC(CConvertPrilogDlg)
public:
    explicit CConvertPrilogDlg(CWnd* pParent = nullptr);

    // Set by the command: the partition is primary now.
    void SetToLogical(bool bToLogical) { m_bToLogical = bToLogical ? 1 : 0; }

protected:
    BOOL InitControls() override;

    afx_msg void OnBnClickedOk();

private:
    int m_bToLogical = 0;

    DECLARE_MESSAGE_MAP()
};
