// The app mover's log viewer (PartSlimmingLogsDlg) with its filter menu,
// and the day-range dialog (PartSlimmingTimeOptDlg) that the menu's last
// time entry opens. The viewer owns its menu: a chosen filter is posted
// back to it as its message (2525-2532; 2524 from the day range), each
// replacing the list with that one condition's entries, newest first.
//
//     PartSlimmingLogsDlg dlg(this);
//     dlg.DoModal();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "afx/afxdtctl.h"
#include "services/appmove/apptask.h"
#include "ui/appmove/moveddlg.h"

constexpr int IDD_SLIMMING_LOGS = 5504;
constexpr int IDD_SLIMMING_TIMEOPT = 5507;

constexpr int IDC_LOGS_FILTER = 1400;
constexpr int IDC_LOGS_CLEAR = 1399;
constexpr int IDC_LOGS_CLOSE = 1195;
constexpr int IDC_TIMEOPT_FROM = 1401;
constexpr int IDC_TIMEOPT_TO = 1402;
constexpr int IDC_TIMEOPT_DASH = 1403;
constexpr int IDC_TIMEOPT_OK = 1195;

// The filter menu's commands.
constexpr int ID_LOGS_ALL = 32966;
constexpr int ID_LOGS_TODAY = 32967;
constexpr int ID_LOGS_WEEK = 32968;
constexpr int ID_LOGS_MONTH = 32969;
constexpr int ID_LOGS_RANGE = 32970;
constexpr int ID_LOGS_RESTORES = 32972;
constexpr int ID_LOGS_SUCCEEDED = 32974;
constexpr int ID_LOGS_FAILED = 32975;
constexpr int ID_LOGS_MOVES = 32976;

class PartSlimmingTimeOptDlg : public CMovedBaseDlg {
public:
    explicit PartSlimmingTimeOptDlg(CWnd* pParent = nullptr);
    ~PartSlimmingTimeOptDlg() override;

    HWND m_hResultWnd = nullptr;  // receives the chosen range (2524)
    int64_t m_timeFrom = 0;
    int64_t m_timeTo = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { OnAccept(); }
    afx_msg void OnAccept();
    afx_msg void OnPaint();

    CDateTimeCtrl m_dtFrom, m_dtTo;
    CButtonXP m_btnOk;
    EUI::CUIButton m_skinOk;

    DECLARE_MESSAGE_MAP()
};

class PartSlimmingLogsDlg : public CMovedBaseDlg {
public:
    explicit PartSlimmingLogsDlg(CWnd* pParent = nullptr);
    ~PartSlimmingLogsDlg() override;

    // The entries shown, in row order.
    const std::vector<LogRecord>& Logs() const { return m_vecLogs; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { EndDialog(IDOK); }
    afx_msg void OnPaint();
    afx_msg void OnFilterMenu();
    afx_msg void OnClearLogs();
    afx_msg void OnCloseCmd() { EndDialog(IDCANCEL); }
    afx_msg void OnFilterCommand(UINT nId);
    afx_msg LRESULT OnListNote(WPARAM wParam, LPARAM lParam);
    void ShowLogs();
    void Query(int nMessage, int64_t llFrom, int64_t llTo);
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    std::vector<LogRecord> m_vecLogs;
    APPsListCtrl m_list;
    PngBtn m_btnFilter, m_btnClear;
    CButtonXP m_btnClose;
    EUI::CUIButton m_skinClose;

    DECLARE_MESSAGE_MAP()
};
