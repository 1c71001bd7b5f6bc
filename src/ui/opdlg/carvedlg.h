// The create-from-a-partition dialog: a new partition is cut out of the free
// space of an existing one. The existing partition keeps its start, its data
// and the part in front of the cut; the new partition takes the rest, with
// its own drive letter, file system, label and kind. The cut is chosen by
// dragging the split bar or by typing or stepping the new size; every
// number is uim::CCarveFields'. OK queues one split request that carries the
// new partition's description.
#pragma once

#include <memory>
#include <string>

#include "ui/controls/splitbar.h"
#include "ui/opdlg/opdialog.h"
#include "ui/skin/euiprogress.h"
#include "uimodel/carvefields.h"

#define IDD_CARVE_DLG 440
#define IDC_CARVE_KIND 1014
#define IDC_CARVE_FS 1015
#define IDC_CARVE_NEW_SPIN 1021
#define IDC_CARVE_GROUP 1026
#define IDC_CARVE_LABEL 1027
#define IDC_CARVE_LETTER 1028
#define IDC_CARVE_KEPT_SPIN 1112
#define IDC_CARVE_KEPT 1113
#define IDC_CARVE_ADVANCED 1118
#define IDC_CARVE_FS_TEXT 1119
#define IDC_CARVE_LETTER_TEXT 1120
#define IDC_CARVE_KIND_TEXT 1121
#define IDC_CARVE_LABEL_TEXT 1122
#define IDC_CARVE_SUMMARY 1123
#define IDC_CARVE_ALIGN 1133
#define IDC_CARVE_NEW_TEXT 1175
#define IDC_CARVE_BAR 4567
#define IDC_CARVE_NEW 6017
#define IDC_CARVE_MORE_GROUP 6028

class CCreatePartitionExDlg : public COpDialog {
    DECLARE_DYNAMIC(CCreatePartitionExDlg)
public:
    explicit CCreatePartitionExDlg(CWnd* pParent = nullptr);
    ~CCreatePartitionExDlg() override;

    void SetTarget(IDisk* pDisk, IPart* pPart, CPendingOpList* pList) override;

    // For the tests.
    CSplit* SplitBar() { return m_pSplit.get(); }
    const uim::CCarveFields* Fields() const { return m_pFields.get(); }
    const uim::CarveSource& Source() const { return m_src; }
    HWND SpinOverlay() { return m_spinNew.GetControlHwnd() ? m_spinNew.GetHwnd() : nullptr; }
    bool AdvancedShown() const { return m_bAdvanced != 0; }
    int m_nResult = 0;   // what the operation object answered

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL InitControls() override;
    bool CheckInput() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;
    void PaintBody(CDC* pDC) override;

    afx_msg void OnBnClickedOk();
    afx_msg void OnBnClickedAdvanced();
    afx_msg LRESULT OnSplitPosChanged(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDeltaposNewSize(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnEnKillfocusNewSize();
    afx_msg void OnEnChangeLabel();
    afx_msg void OnCbnSelchangePartType();
    afx_msg void OnCbnSelchangeFileSystem();
    afx_msg void OnCbnSelchangeLetter();

private:
    // The fields' numbers into the edits and the summary (and the bar,
    // unless the bar moved them).
    void ShowFields(bool bMoveBar);
    std::wstring SelectedFs() const;
    bool NewPrimary() const;
    wchar_t NewLetter() const;

    int32_t m_nDiskIndex = -1;
    PartInfo m_info{};
    uim::CarveSource m_src;
    uim::CarvePrimaryChoice m_kind;
    std::unique_ptr<uim::CCarveFields> m_pFields;
    std::unique_ptr<CSplit> m_pSplit;
    int m_bAdvanced = 1;
    bool m_bWriting = false;          // the dialog itself is writing the edits
    CButtonXP m_btnAdvanced;
    EUI::CUIButton m_skinAdvanced;
    EUI::CUICheckBox m_skinAlign;
    EUI::CUISpin m_spinNew;
    EUI::CUIGroupBox m_skinGroup;
    EUI::CUIGroupBox m_skinMoreGroup;

    DECLARE_MESSAGE_MAP()
};
