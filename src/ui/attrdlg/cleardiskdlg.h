// The clear-disk dialog: deletes every partition of a disk, optionally
// erasing it. No command of the main window opens it; other parts of the
// program queue a clear through it.
#pragma once

#include "ui/opdlg/opdialog.h"

#define IDD_CLEARDISK_DLG 6150
#define IDC_CLEARDISK_KEEP 1017
#define IDC_CLEARDISK_ERASE 1018

class CClearDiskDlg : public COpDialog {
    DECLARE_DYNAMIC(CClearDiskDlg)
public:
    explicit CClearDiskDlg(CWnd* pParent = nullptr);

protected:
    BOOL InitControls() override;
    bool CheckInput() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;
};
