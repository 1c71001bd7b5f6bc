// The merge dialog: two neighbouring FAT32 or NTFS partitions of one disk
// become one (the other's files go into a folder of the one kept), or a
// partition takes in the unallocated space next to it. The user ticks the
// rows in a check list whose ticks follow the merge rules (CExListCtrl2),
// picks the partition that is kept, and reads the verdict in a message line;
// OK is enabled only while the ticks can be merged.
#pragma once

#include <string>

#include "ui/disklist/exlistctrl2.h"
#include "ui/opdlg/opdialog.h"

class CSidePanel;

#define IDD_MERGE_DLG 435
#define IDC_MERGE_MESSAGE 1114
#define IDC_MERGE_TARGET 1116
#define IDC_MERGE_DISK 1117
#define IDC_MERGE_MARK 1126
#define IDC_MERGE_TEXT1 1169
#define IDC_MERGE_TEXT2 1170
#define IDC_MERGE_LIST 11111

class CMergeDlg : public COpDialog {
    DECLARE_DYNAMIC(CMergeDlg)
public:
    explicit CMergeDlg(CWnd* pParent = nullptr);
    ~CMergeDlg() override;

    void SetSidePanel(CSidePanel* pPanel) { m_pSidePanel = pPanel; }
    bool CanMerge() const { return m_bCanMerge != 0; }
    CExListCtrl2& List() { return m_list; }
    // The question before a merge whose kept partition has less free space
    // than the other's data; the default asks with a Yes/No box.
    std::function<bool(const std::wstring&)> m_fnAsk;

protected:
    BOOL InitControls() override;
    void PaintBody(CDC* pDC) override;

    afx_msg void OnBnClickedOk();
    afx_msg void OnCbnSelchangeTarget();
    afx_msg void OnCbnSelchangeDisk();
    afx_msg LRESULT OnListCheckChanged(WPARAM wParam, LPARAM lParam);

private:
    void FillDiskCombo();
    void ListDisk(IDisk* pDisk);
    // The verdict of the ticks, the target list and the message line.
    void Evaluate();
    void CheckTarget();
    void DescribeMerge();
    void Say(const std::wstring& strText, bool bCanMerge);
    IPart* LastPart(int nPartIndex) const;
    IPart* SelectedTarget() const;

    IDiskMgr* m_pClone = nullptr;      // the layout the lists show (owned)
    int32_t m_nDiskIndex = -1;
    uint32_t m_nBytesPerSector = 512;
    int m_bCanMerge = 0;
    CSidePanel* m_pSidePanel = nullptr;
    CExListCtrl2 m_list;

    DECLARE_MESSAGE_MAP()
};
