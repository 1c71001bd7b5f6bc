// The summary of Apply: the last look at the queue before anything is
// written. It lists every queued operation with its name and detail, marks
// the ones that need a restart, shows the estimated running time, offers to
// check the touched file systems first, and decides on Proceed which road the
// queue takes. The apply command reads m_bRunNow and m_bCheckBeforeApply when
// it returns; result 11 asks for another locking pass.
//
//     CApplyShowDlg dlg(vecFailed, this, bUseVss);
//     dlg.m_bRetried = nPass > 0;
//     if (dlg.DoModal() == IDOK && dlg.m_bRunNow) ...
#pragma once

#include <cstdint>
#include <vector>

#include "ui/opdlg/opdialog.h"

#define IDD_APPLY_SHOW_DLG 178
#define IDC_APPLY_LIST 1007
#define IDC_APPLY_NOTE 1008
#define IDC_APPLY_PROCEED 1006
#define IDC_APPLY_ESTIMATE 6018
#define IDC_APPLY_CHECK 1215

// The summary's result that asks for another locking pass.
constexpr INT_PTR kApplyLockAgain = 11;

class CApplyShowDlg : public COpDialog {
    DECLARE_DYNAMIC(CApplyShowDlg)
public:
    CApplyShowDlg(const std::vector<int32_t>& vecFailed, CWnd* pParent, int bUseVss);

    std::vector<int32_t> m_vecFailed;
    int m_bUseVss = 0;
    int m_bRestart = 0;
    int m_bRunNow = 0;
    int m_bCheckBeforeApply = 1;
    int m_bRetried = 0;
    int m_bSystemTouched = 0;
    int m_bRemovable = 0;
    int m_bHasBitlockerOff = 0;
    int m_bRestarting = 0;      // the restart road asked for the restart

protected:
    BOOL InitControls() override;
    // Enter reaches the frame's OK road: it proceeds, and the dialog stays
    // open unless Proceed ends it.
    bool CheckInput() override;
    void OnCancel() override;
    void PaintBody(CDC* pDC) override;

    afx_msg void OnProceed();
    afx_msg void OnCheckBox();

    // The run-now road's questions; false when the user stopped it.
    bool AskBeforeRunNow();
    // The restart road: the queue is handed over and the computer restarts,
    // or the summary ends with 11 (lock again), or it stays open.
    void RestartRoad();

    DECLARE_MESSAGE_MAP()
};
