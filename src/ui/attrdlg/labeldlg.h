// The change-label dialog: one edit box holding the partition's volume
// label; OK queues the new label when it differs from the old one.
#pragma once

#include <string>

#include "ui/controls/filteredit.h"
#include "ui/opdlg/opdialog.h"

#define IDD_LABEL_DLG 174
#define IDC_LABEL_EDIT 6015
#define IDC_LABEL_TEXT 1169

class CSetLabelDlg : public COpDialog {
    DECLARE_DYNAMIC(CSetLabelDlg)
public:
    explicit CSetLabelDlg(CWnd* pParent = nullptr);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL InitControls() override;
    // Too wide for the file system (or a FAT label with a character FAT
    // cannot store): text 0185, the dialog stays open.
    bool CheckInput() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;
    void PaintBody(CDC* pDC) override;
    std::wstring LabelBoxText() const;

    std::wstring m_strOldLabel;
    CLabelEdit m_editLabel;
};
