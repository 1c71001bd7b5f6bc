// The partition check dialog: which checks to run on the partition (the
// file system reported on, the file system repaired, the sectors scanned).
// It queues nothing: OK closes it, and the main window then runs the chosen
// checks at once, one after the other, each tool's dialog ending before the
// next one starts.
#pragma once

#include <vector>

#include "ui/opdlg/opdialog.h"
#include "ui/skin/euiprogress.h"

#define IDD_CHECK_DLG 200
#define IDC_CHECK_ONLY 1060
#define IDC_CHECK_FIX 1061
#define IDC_CHECK_SURFACE 1019
#define IDC_CHECK_GROUP 1026

enum CheckTool {
    CheckTool_Report,   // the file-system check that only reports
    CheckTool_Repair,   // the same, repairing what it finds
    CheckTool_Surface,  // the surface test of the partition's sectors
};

class CCheckDlg : public COpDialog {
    DECLARE_DYNAMIC(CCheckDlg)
public:
    CCheckDlg();

    // The checks chosen at OK, in the order they run: report, repair,
    // surface; empty after Cancel.
    std::vector<CheckTool> m_vecRuns;

protected:
    BOOL InitControls() override;
    void PaintBody(CDC* pDC) override;
    afx_msg void OnBnClickedOkCheck();

    EUI::CUIGroupBox m_skinGroup;

    DECLARE_MESSAGE_MAP()
};
