// The allocate free space dialog: space moves from the selected partition
// (the source) to another NTFS or FAT32 partition of its disk (the target,
// chosen in a list). OK queues the chain of move/resize requests that
// carries it (uim::PlanSpaceChain, uim::QueueMoveChain): the source shrinks
// at its end, every partition between slides by the amount, the target
// grows. A step the queue refuses takes the whole chain back and the dialog
// says why; the queue never holds half a chain.
#pragma once

#include <string>

#include "ui/opdlg/opdialog.h"
#include "uimodel/movsizemodel.h"

class CSidePanel;

#define IDD_ALLOCATE_DLG 474
#define IDC_ALLOCATE_SPIN 1112
#define IDC_ALLOCATE_AMOUNT 1113
#define IDC_ALLOCATE_TARGET 1116
#define IDC_ALLOCATE_SUMMARY 1127
#define IDC_ALLOCATE_SOURCE 1128
#define IDC_ALLOCATE_EXTRA 1129
#define IDC_ALLOCATE_AMOUNT_LABEL 1173

class CAllocateDlg : public COpDialog {
    DECLARE_DYNAMIC(CAllocateDlg)
public:
    explicit CAllocateDlg(CWnd* pParent = nullptr);

    void SetSidePanel(CSidePanel* pPanel) { m_pSidePanel = pPanel; }

    // For the tests: what the dialog holds now.
    int64_t Amount() const { return m_llAmount; }
    const uim::AllocateLimits& Limits() const { return m_lim; }
    IPart* Target() const { return m_pTarget; }
    HWND SpinOverlay();

protected:
    BOOL InitControls() override;
    void PaintBody(CDC* pDC) override;

    afx_msg void OnBnClickedOk();
    afx_msg void OnEnKillfocusAmount();
    afx_msg void OnDeltaposAmount(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnCbnSelchangeTarget();

private:
    void FillTargetList();
    void ShowAmount();
    void ShowSummary();
    // Refused at the start: only Cancel is left, the reason in the summary.
    void Refuse(const std::wstring& strWhy);

    int32_t m_nDiskIndex = -1;
    int64_t m_llAmount = 0;
    uint32_t m_nBytesPerSector = 512;
    uim::AllocateLimits m_lim;
    IPart* m_pTarget = nullptr;
    CSidePanel* m_pSidePanel = nullptr;
    bool m_bRefused = false;
    EUI::CUISpin m_spin;

    DECLARE_MESSAGE_MAP()
};
