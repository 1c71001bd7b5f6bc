// The older delete and wipe dialogs, in the plain frame (the system's
// caption, a white header): delete one partition quickly or after filling it
// with zeros; wipe a disk (or one partition) or a partition's data a number
// of times from 1 to 100. No command of the main window opens them; whoever
// does hands over the target as to every operation dialog (SetTarget, or the
// runner) and they queue through the same plans as the newer dialogs.
#pragma once

#include "ui/opdlg/wipedlg.h"

#define IDD_PLAIN_DELETE_DLG 191
#define IDD_OLD_WIPE_DISK_DLG 192
#define IDD_OLD_WIPE_DATA_DLG 193
#define IDC_PLAIN_DELETE_QUICK 1017
#define IDC_PLAIN_DELETE_FILL 1018
#define IDC_OLD_WIPE_DISK_TEXT 1030
#define IDC_OLD_WIPE_DATA_TEXT 1169
#define IDC_OLD_WIPE_PASSES 1054
#define IDC_OLD_WIPE_PASS_SPIN 1055

// Delete a partition: its table entry only, or after filling it with zeros.
class CDeletePartitionDlg : public CWipePlanDlg {
    DECLARE_DYNAMIC(CDeletePartitionDlg)
public:
    explicit CDeletePartitionDlg(CWnd* pParent = nullptr);

protected:
    BOOL InitControls() override;
    afx_msg void OnBnClickedOkDelete();

    DECLARE_MESSAGE_MAP()
};

// What the two older wipe dialogs share: a line of text, the pass field
// (1 to 100, 1 at the start) with its spin, and the OK road.
class COldWipeDlg : public CWipePlanDlg {
    DECLARE_DYNAMIC(COldWipeDlg)
public:
    COldWipeDlg(const OpDialogLook& look, uim::WipeDialog kind, int nTextId, const wchar_t* pszTextKey,
                bool bWholeDisk, CWnd* pParent);

    // The number in the pass field; 0 when it holds none.
    int Passes() const;

protected:
    BOOL InitControls() override;
    afx_msg void OnBnClickedOkOldWipe();

    uim::WipeDialog m_kind;
    int m_nTextId;
    const wchar_t* m_pszTextKey;
    bool m_bWholeDisk;

    DECLARE_MESSAGE_MAP()
};

// Wipe a whole disk, or one partition (which is deleted with it).
class CWipeDiskDlg : public COldWipeDlg {
    DECLARE_DYNAMIC(CWipeDiskDlg)
public:
    explicit CWipeDiskDlg(bool bWholeDisk, CWnd* pParent = nullptr);
};

// Overwrite a partition's data; the partition stays.
class CWipeDataDlg : public COldWipeDlg {
    DECLARE_DYNAMIC(CWipeDataDlg)
public:
    explicit CWipeDataDlg(CWnd* pParent = nullptr);
};
