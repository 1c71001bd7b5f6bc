// The serial-number dialog: the partition's volume serial number as 16
// hexadecimal digits; OK queues the edited number when it differs from the
// current one. Text that is no serial number the partition's boot sector can
// hold is refused with a message, and the dialog stays open.
#pragma once

#include "ui/opdlg/opdialog.h"

#define IDD_SERIAL_DLG 6008
#define IDC_SERIAL_EDIT 1146
#define IDC_SERIAL_TEXT 1169

class CChangeSerialNumberDlg : public COpDialog {
    DECLARE_DYNAMIC(CChangeSerialNumberDlg)
public:
    explicit CChangeSerialNumberDlg(CWnd* pParent = nullptr);

protected:
    BOOL InitControls() override;
    bool CheckInput() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;
    void PaintBody(CDC* pDC) override;
    // The width of the target's serial field in bytes (0: none we write).
    int FieldBytes() const;
};
