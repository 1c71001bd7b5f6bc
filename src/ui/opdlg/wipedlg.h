// The delete and wipe dialogs: delete a partition or every partition of a
// disk, plainly or after wiping the data; wipe a partition, an unallocated
// region or a whole disk. The user picks the method (zeros, random data,
// DoD with 1 to 7 passes, Gutmann) and the dialog queues the calls its plan
// gives (uimodel/wipeplan): every record or none.
#pragma once

#include "ui/opdlg/opdialog.h"
#include "uimodel/wipeplan.h"

#define IDD_WIPE_PART_DLG 5195
#define IDD_WIPE_DISK_DLG 5194
#define IDC_WIPE_TARGET 1170
#define IDC_WIPE_METHOD_TEXT 1171
#define IDC_WIPE_PASS_TEXT 1186
#define IDC_WIPE_PASSES 1329
#define IDC_WIPE_ZEROS 12240
#define IDC_WIPE_RANDOM 12250
#define IDC_WIPE_DOD 12260
#define IDC_WIPE_GUTMANN 12270
#define IDC_WIPE_DELETE_ONLY 12290
#define IDC_WIPE_THEN_DELETE 12340

// The OK road of every delete and wipe dialog: the choice's plan, its
// refusal (the dialog ends with -1, or stays open when the input is the
// user's to mend), its questions (No keeps the dialog open), then the calls,
// every record or none.
class CWipePlanDlg : public COpDialog {
    DECLARE_DYNAMIC(CWipePlanDlg)
public:
    using COpDialog::COpDialog;

    // The text key of the refusal the last OK showed (empty when none).
    const std::wstring& Refusal() const { return m_strRefusal; }

protected:
    void QueuePlan(const uim::WipeChoice& c);

    std::wstring m_strRefusal;
};

// What both dialogs share: the method radios, the pass list, the target
// line and the OK road through the plan.
class CWipeDlgBase : public CWipePlanDlg {
    DECLARE_DYNAMIC(CWipeDlgBase)
public:
    CWipeDlgBase(const OpDialogLook& look, bool bWholeDisk, CWnd* pParent);

    void SetTarget(IDisk* pDisk, IPart* pPart, CPendingOpList* pList) override;
    bool IsWholeDisk() const { return m_bWholeDisk; }

protected:
    BOOL InitControls() override;
    void PaintBody(CDC* pDC) override;
    // The dialog's own part of the choice.
    virtual void FillChoice(uim::WipeChoice& c) const = 0;
    virtual void InitOwnControls() {}

    afx_msg void OnBnClickedOkWipe();
    afx_msg void OnMethodClicked();

    int CheckedMethod() const;
    std::wstring TargetText() const;

    bool m_bWholeDisk = false;
    bool m_bUnallocated = false;
    int64_t m_nStart = 0;

    DECLARE_MESSAGE_MAP()
};

// Delete a partition (kind 2) or every partition of a disk (kind 9),
// optionally wiping first.
class CNewWipePartitionDlg : public CWipeDlgBase {
    DECLARE_DYNAMIC(CNewWipePartitionDlg)
public:
    CNewWipePartitionDlg(bool bWholeDisk, CWnd* pParent = nullptr);

protected:
    void FillChoice(uim::WipeChoice& c) const override;
    void InitOwnControls() override;
    afx_msg void OnOptionClicked();

    DECLARE_MESSAGE_MAP()
};

// Wipe a partition or unallocated region (kind 10) or a whole disk (kind 11).
class CNewWipeDiskDlg : public CWipeDlgBase {
    DECLARE_DYNAMIC(CNewWipeDiskDlg)
public:
    CNewWipeDiskDlg(bool bWholeDisk, CWnd* pParent = nullptr);

protected:
    void FillChoice(uim::WipeChoice& c) const override;
};
