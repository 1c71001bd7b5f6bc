// The format dialog: a file system, a cluster size and a label for one
// partition; OK queues the format on the operation object.
#pragma once

#include <vector>

#include "ui/controls/filteredit.h"
#include "ui/opdlg/opdialog.h"
#include "uimodel/fschoice.h"

#define IDD_FORMAT_DLG 186
#define IDC_FORMAT_FS 1015
#define IDC_FORMAT_LABEL 1027
#define IDC_FORMAT_CLUSTER 6021
#define IDC_FORMAT_FS_TEXT 1173
#define IDC_FORMAT_CLUSTER_TEXT 1170
#define IDC_FORMAT_LABEL_TEXT 1171

class CFormatDlg : public COpDialog {
    DECLARE_DYNAMIC(CFormatDlg)
public:
    explicit CFormatDlg(CWnd* pParent = nullptr);

    // What the lists hold, for the window and for tests.
    const std::vector<uim::FsOffer>& Offers() const { return m_offers; }
    const uim::ClusterChoice& Clusters() const { return m_clusters; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL InitControls() override;
    bool CheckInput() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;
    void PaintBody(CDC* pDC) override;

    afx_msg void OnCbnSelchangeFileSystem();
    afx_msg void OnCbnSelchangeClusterSize();


    CLabelEdit m_editLabel;
    std::vector<uim::FsOffer> m_offers;
    uim::ClusterChoice m_clusters;

    DECLARE_MESSAGE_MAP()
};

