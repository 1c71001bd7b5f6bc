// The initialise-disk dialog: gives a disk an empty MBR or GPT partition
// table; a disk that holds partitions is asked about first.
#pragma once

#include "ui/opdlg/opdialog.h"

#define IDD_INITDISK_DLG 6009
#define IDC_INITDISK_STYLE 1161
#define IDC_INITDISK_TEXT 1174

class CInitDisk : public COpDialog {
    DECLARE_DYNAMIC(CInitDisk)
public:
    explicit CInitDisk(CWnd* pParent = nullptr);

protected:
    BOOL InitControls() override;
    // A disk with partitions loses them all: No keeps the dialog open.
    bool CheckInput() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;
};
