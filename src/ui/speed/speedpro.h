// The advanced disk speed test: four rows, each an access type, a block
// size, a queue depth and a thread count, measured reading and writing by
// the benchmark tool; a start per row, one for all rows, and a stop. Above
// the rows: the partition, the test file's size, the runs per measurement,
// a run's duration and whether a result is the average or the best run.
// The results can be copied, or saved as text or as a picture.
//
// The simple dialog makes it beside itself and switches between the two;
// only one of them is shown at a time:
//
//     m_pAdvanced->m_pSimple = this;
//     m_pAdvanced->Create(IDD_DISK_SPEED_TEST_PRO, this);   // hidden
//     m_pAdvanced->ShowMode(rcOfTheSimpleWindow);
//
// As in the simple dialog the worker touches no control: it posts its steps,
// and a stop ends the running tool at once.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/speeddrives.h"
#include "uimodel/speedrun.h"

class DiskSpeedTestDlg;
class IManager;

#define IDD_DISK_SPEED_TEST_PRO 5611
#define IDC_SPEEDPRO_TARGET_LABEL 1479
#define IDC_SPEEDPRO_TARGET 1492
#define IDC_SPEEDPRO_MODE_LABEL 1486
#define IDC_SPEEDPRO_MODE 1487
#define IDC_SPEEDPRO_SIZE_LABEL 1488
#define IDC_SPEEDPRO_SIZE 1489
#define IDC_SPEEDPRO_RUNS_LABEL 1524
#define IDC_SPEEDPRO_RUNS 1525
#define IDC_SPEEDPRO_DURATION_LABEL 1490
#define IDC_SPEEDPRO_DURATION 1491
#define IDC_SPEEDPRO_BUSY 1522
#define IDC_SPEEDPRO_STATUS 1526
#define IDC_SPEEDPRO_SIMPLE 6016
#define IDC_SPEEDPRO_EXPORT 1518
#define IDC_SPEEDPRO_ALL 1519

// A row's lists, its start and its stop button, rows from 0.
struct SpeedProRowIds {
    int nType, nBlock, nQueue, nThreads, nStart, nStop;
};
extern const SpeedProRowIds kSpeedProRows[4];

constexpr UINT kCmdSpeedSavePicture = 32998;

constexpr UINT WM_SPEEDPRO_STATUS = WM_APP + 0x5620;
constexpr UINT WM_SPEEDPRO_RESULTS = WM_APP + 0x5621;
constexpr UINT WM_SPEEDPRO_DONE = WM_APP + 0x5622;

class DiskSpeedTestProDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(DiskSpeedTestProDlg)
public:
    DiskSpeedTestProDlg();
    ~DiskSpeedTestProDlg() override;

    DiskSpeedTestDlg* m_pSimple = nullptr;
    IManager* m_pManager = nullptr;

    // Shows this mode in the place of the simple window, with its list's
    // selection.
    void ShowMode(const RECT& rcSimple, int nTarget);
    // Ends a running test and waits, pumping messages, for its worker.
    void StopAndWait();

    // What the dialog shows, for the simple dialog and for tests.
    bool IsRunning() const { return m_bRunning; }
    uim::SpeedCell Cell(int nRow, bool bWrite) const;
    // The file the running or last test wrote and the measurements its
    // tool was started for, in order (row from 0, write).
    std::wstring TestFolder() const;
    std::vector<std::pair<int, bool>> Measured() const;
    std::wstring BuildReport();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnCaptionButtonClick(int nId) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT pDraw);
    afx_msg LRESULT OnWorkerStatus(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkerResults(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkerDone(WPARAM wParam, LPARAM lParam);

private:
    // The buttons, menu commands and lists' notifications; false for others.
    bool HandleCommand(WPARAM wParam, LPARAM lParam);
    void LayoutControls();
    void FillOptionLists();
    void FillTargets();
    void OnSimpleMode();
    void OnExportMenu();
    void OnSaveText();
    void OnSavePicture();
    void OnCopyText();
    void OnTargetChanged();
    void OnRowDropDown(int nRow, int nList);
    void OnTypeChanged(int nRow);
    // nRow -1: all rows.
    void StartTest(int nRow);
    void Stop();
    void SetRunningLook(bool bRunning);
    uim::SpeedRowPlan RowPlan(int nRow) const;
    int Sel(int nId) const;
    void FillCombo(int nId, const std::vector<std::wstring>& texts, int nSel);
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }
    void DrawResults(HDC hdc);

    static DWORD WINAPI DiskSpeedTestProWorker(LPVOID pParam);
    void RunTest();
    bool Pause(DWORD dwMs);
    void PostStatus(int nKey, int nRun = 0, int nRuns = 0);

    std::vector<uim::SpeedDriveEntry> m_vecDrives;
    int m_nRememberedTarget = 0;
    int m_nDpi = 96;
    int m_nFrame = 0;

    // Set at a start, read by the worker.
    int m_nTestRow = -1;
    uim::SpeedRowPlan m_plan[4];
    uim::SpeedResultMode m_eMode = uim::SpeedMode_Average;
    int m_nRuns = 5;
    int m_nSeconds = 5;
    uint64_t m_nSizeMiB = 128;
    uim::SpeedDriveEntry m_target;

    uim::CSpeedSession m_session;
    std::atomic<bool> m_bRunning{false};
    HANDLE m_hWorker = nullptr;
    HANDLE m_hStop = nullptr;
    mutable std::mutex m_lock;        // the cells, the test file's names, the measured list
    uim::SpeedCell m_cells[8];        // row 1 read, row 1 write, ... row 4 write
    std::wstring m_strTestFile, m_strTestFolder;
    std::vector<std::pair<int, bool>> m_vecMeasured;
    int m_nRefusal = 0;

    CButtonXP m_btnAll, m_btnExport, m_btnSimple;
    EUI::CUIButton m_skinAll, m_skinExport, m_skinSimple;
    CBrush m_brWhite;
    CFont m_fontLabel, m_fontNumber;

    DECLARE_MESSAGE_MAP()
};
