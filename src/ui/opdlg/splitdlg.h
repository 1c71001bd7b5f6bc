// The split dialog: one partition becomes two at a point the user picks by
// dragging the split bar, by typing either part's size or with the spins
// beside them; the first part keeps the start and the file system, the
// second becomes a new partition behind it. A hidden box (the more button
// shows it) starts the new partition on a 1 MiB boundary. Every number is
// uim::CSplitFields'; OK queues one split request.
#pragma once

#include <memory>
#include <string>

#include "ui/controls/splitbar.h"
#include "ui/skin/euiprogress.h"
#include "ui/opdlg/opdialog.h"
#include "uimodel/splitfields.h"

#define IDD_SPLIT_DLG 433
#define IDC_SPLIT_MORE 1005
#define IDC_SPLIT_SECOND_SPIN 1021
#define IDC_SPLIT_GROUP 1026
#define IDC_SPLIT_FIRST_SPIN 1112
#define IDC_SPLIT_FIRST 1113
#define IDC_SPLIT_ALIGN 1133
#define IDC_SPLIT_FIRST_LABEL 1169
#define IDC_SPLIT_SECOND_LABEL 1170
#define IDC_SPLIT_BAR 456
#define IDC_SPLIT_SECOND 6017

class CSplitPartitionDlg : public COpDialog {
    DECLARE_DYNAMIC(CSplitPartitionDlg)
public:
    explicit CSplitPartitionDlg(CWnd* pParent = nullptr);
    ~CSplitPartitionDlg() override;

    void SetTarget(IDisk* pDisk, IPart* pPart, CPendingOpList* pList) override;

    // For the tests.
    CSplit* SplitBar() { return m_pSplit.get(); }
    const uim::CSplitFields* Fields() const { return m_pFields.get(); }
    const uim::SplitSource& Source() const { return m_src; }
    HWND SpinOverlay(int nSpinId);
    bool MoreShown() const { return m_bMore != 0; }
    int m_nResult = 0;   // what the operation object answered

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL InitControls() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;
    void PaintBody(CDC* pDC) override;

    afx_msg void OnBnClickedOk();
    afx_msg void OnBnClickedMore();
    afx_msg LRESULT OnSplitPosChanged(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDeltaPosFirstSize(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDeltaPosNewSize(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnKillFocusFirstSize();
    afx_msg void OnKillFocusNewSize();

private:
    // The fields' numbers into both edits (and the bar, unless it moved them).
    void ShowFields(bool bMoveBar);
    void Typed(int nEditId);
    void MoreText();

    int32_t m_nDiskIndex = -1;
    PartInfo m_info{};
    uim::SplitSource m_src;
    std::unique_ptr<uim::CSplitFields> m_pFields;
    std::unique_ptr<CSplit> m_pSplit;
    int m_bMore = 0;
    bool m_bWriting = false;          // the dialog itself is writing the edits
    CButtonXP m_btnMore;
    EUI::CUIButton m_skinMore;
    EUI::CUICheckBox m_skinAlign;
    EUI::CUISpin m_spinFirst;
    EUI::CUISpin m_spinSecond;
    EUI::CUIGroupBox m_skinGroup;

    DECLARE_MESSAGE_MAP()
};
