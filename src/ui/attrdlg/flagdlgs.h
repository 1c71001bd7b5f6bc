// Two dialogs that flip one flag of a partition: hide (or unhide) it, and
// make a primary partition the active one of its disk.
#pragma once

#include "ui/opdlg/opdialog.h"

#define IDD_HIDE_DLG 182
#define IDC_HIDE_TEXT 6019
#define IDD_ACTIVE_DLG 183
#define IDC_ACTIVE_TEXT 1016

class CHideDlg : public COpDialog {
    DECLARE_DYNAMIC(CHideDlg)
public:
    explicit CHideDlg(CWnd* pParent = nullptr);
    // The texts follow the partition: hiding a visible one, unhiding a hidden one.
    void SetTarget(IDisk* pDisk, IPart* pPart, CPendingOpList* pList) override;

protected:
    BOOL InitControls() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;
    bool IsHiddenNow() const;
};

class CSetActiveDlg : public COpDialog {
    DECLARE_DYNAMIC(CSetActiveDlg)
public:
    explicit CSetActiveDlg(CWnd* pParent = nullptr);

protected:
    BOOL InitControls() override;
    // A logical partition cannot be active: OK does nothing.
    bool CheckInput() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;
};
