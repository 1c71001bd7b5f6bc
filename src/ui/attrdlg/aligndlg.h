// The alignment dialogs: one partition's start moved to a multiple of the
// sector count chosen in a list (queued as a move/resize of the align
// sub-kind), or every FAT32 and NTFS partition of a disk (queued as one
// disk alignment that computes the moves). Both say so and stay open when
// there is nothing to do.
#pragma once

#include "ui/opdlg/opdialog.h"

#define IDD_PARTALIGN_DLG 682
#define IDD_DISKALIGN_DLG 5480
#define IDC_ALIGN_NOTICE 1030
#define IDC_ALIGN_LIST 1151
#define IDC_ALIGN_TEXT 1169
#define IDC_ALIGN_MARK 1177

class CPartAlignmentDlg : public COpDialog {
    DECLARE_DYNAMIC(CPartAlignmentDlg)
public:
    explicit CPartAlignmentDlg(CWnd* pParent = nullptr);

protected:
    BOOL InitControls() override;
    bool CheckInput() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;
    void OnOK() override;

    afx_msg void OnSelChangeAlignment();

private:
    int SelectedValue() const;
    bool IsAligned() const;
    void ShowNotice();

    bool m_bRefused = false;

    DECLARE_MESSAGE_MAP()
};

class DiskAlignmentDlg : public COpDialog {
    DECLARE_DYNAMIC(DiskAlignmentDlg)
public:
    explicit DiskAlignmentDlg(CWnd* pParent = nullptr);

    // The alignment before the list sets it: 4096 bytes in sectors of the disk.
    void SetAlignment(int32_t nSectors) { m_nAlignment = nSectors; }
    int32_t Alignment() const { return m_nAlignment; }

protected:
    BOOL InitControls() override;

    afx_msg void OnBnClickedOk();
    afx_msg void OnSelChangeAlignment();

private:
    bool IsDiskAligned() const;
    bool HasSystemAndBoot() const;
    bool HasSystemCandidate() const;

    int32_t m_nAlignment = -1;

    DECLARE_MESSAGE_MAP()
};
