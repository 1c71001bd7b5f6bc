// The partition type id dialog: the partition's current MBR system id and
// the list of ids to choose from; OK queues the new id.
#pragma once

#include "ui/opdlg/opdialog.h"

#define IDD_PARTTYPE_DLG 680
#define IDC_PARTTYPE_CURRENT 1142
#define IDC_PARTTYPE_LIST 1147
#define IDC_PARTTYPE_CAPTION1 1169
#define IDC_PARTTYPE_CAPTION2 1170

class CChangePartTypeDlg : public COpDialog {
    DECLARE_DYNAMIC(CChangePartTypeDlg)
public:
    explicit CChangePartTypeDlg(CWnd* pParent = nullptr);

protected:
    BOOL InitControls() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;

    afx_msg void OnCbnSelchangeType();

    int32_t CurrentId() const;
    int32_t ChosenId() const;
    void UpdateOk();

    DECLARE_MESSAGE_MAP()
};
