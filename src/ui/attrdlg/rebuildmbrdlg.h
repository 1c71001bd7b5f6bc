// The rebuild-MBR dialog: which generation of Windows boot code to write
// into a disk's MBR; the partition table stays as it is.
#pragma once

#include "ui/opdlg/opdialog.h"

#define IDD_REBUILDMBR_DLG 683
#define IDC_REBUILDMBR_LIST 1152
#define IDC_REBUILDMBR_TEXT 1169

class CRebuildMbrDlg : public COpDialog {
    DECLARE_DYNAMIC(CRebuildMbrDlg)
public:
    explicit CRebuildMbrDlg(CWnd* pParent = nullptr);

protected:
    BOOL InitControls() override;
    // The GPT warning, then the Linux-swap question; No keeps the dialog open.
    bool CheckInput() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;
};
