// The disk speed test: the user picks a lettered partition and presses
// Start; a worker writes a test file onto it, lets the benchmark tool beside
// the program read it five times and write it five times, and the dialog
// shows the mean read and write speeds with a bar of the finished runs. The
// clean-up tool then deletes the test file and its folder, and the worker
// deletes whatever it left. The results can be copied or saved as text.
//
//     DiskSpeedTestDlg dlg(this);
//     dlg.SetPreselection(pDisk, pPart);
//     dlg.DoModal();          // always 0
//
// The worker touches no control: it posts its steps to the dialog, which
// sets the texts and draws. A stop ends the running tool and the dialog
// waits, pumping its messages, until the worker is gone.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/speeddrives.h"
#include "uimodel/speedrun.h"

class DiskSpeedTestProDlg;
class IDisk;
class IManager;
class IPart;

#define IDD_DISK_SPEED_TEST 5610
#define IDC_SPEED_LIST_LABEL 1479
#define IDC_SPEED_LIST 1484
#define IDC_SPEED_HINT 1407
#define IDC_SPEED_BUSY 1521
#define IDC_SPEED_STATUS 1520
#define IDC_SPEED_ADVANCED 1485
#define IDC_SPEED_EXPORT 1192
#define IDC_SPEED_START 1465

constexpr UINT kCmdSpeedCopyText = 32996;
constexpr UINT kCmdSpeedSaveText = 32997;

// Posted by the worker: a status text (wParam: its key as a number, lParam:
// the run number in the low word, the run count in the high word), new
// results, and its end.
constexpr UINT WM_SPEED_STATUS = WM_APP + 0x5610;
constexpr UINT WM_SPEED_RESULTS = WM_APP + 0x5611;
constexpr UINT WM_SPEED_DONE = WM_APP + 0x5612;

class DiskSpeedTestDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(DiskSpeedTestDlg)
public:
    explicit DiskSpeedTestDlg(CWnd* pParent = nullptr);
    ~DiskSpeedTestDlg() override;

    void SetPreselection(IDisk* pDisk, IPart* pPart)
    {
        m_pPresetDisk = pDisk;
        m_pPresetPart = pPart;
    }
    // The layout snapshot the list reads (the process's when not set).
    IManager* m_pManager = nullptr;
    // Tests shorten the runs and the pauses between them, for every dialog
    // made afterwards.
    static void SetTimings(int nRunSeconds, int nPausePercent);
    // The dialog that is open, for tests; null when none is.
    static DiskSpeedTestDlg* Open();
    // The pauses in percent of their length, and the run length that
    // replaces the chosen one (true only while tests shortened them).
    static int PausePercent();
    static bool ShortRunSeconds(int& nSeconds);

    // The advanced mode beside this dialog: its window exists while this
    // one's does; one of the two is shown.
    DiskSpeedTestProDlg* Advanced() const { return m_pAdvanced.get(); }
    // The entries of the lists, in their order; refilled from the snapshot.
    const std::vector<uim::SpeedDriveEntry>& DriveEntries() const { return m_vecDrives; }
    void RefreshDrives() { FillDriveList(); }
    // Back from the advanced mode: this window where that one stood, with
    // its list's selection.
    void RestoreWindow(const RECT& rcAdvanced, int nTarget);
    // The advanced window closed: the test tools end with it.
    void EndFromAdvanced();
    // The check after a test that was not stopped; questions owned by
    // hOwner. True when it handed the partition to the main window's align
    // or defragment command: the speed-test windows then close.
    bool CheckAfterTest(HWND hOwner, const uim::SpeedDriveEntry& entry, uint64_t nSizeMiB);

    // What the dialog shows, for the owner and for tests.
    bool IsRunning() const { return m_bRunning; }
    uim::SpeedCell ReadResult() const;
    uim::SpeedCell WriteResult() const;
    int TestSizeMiB() const { return m_nTestSizeMiB; }
    std::wstring TestFolder() const;
    std::wstring BuildReport() const;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnCaptionButtonClick(int nId) override;
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    afx_msg void OnStartStop();
    afx_msg void OnExportMenu();
    afx_msg void OnCopyText();
    afx_msg void OnSaveText();
    afx_msg void OnSavePicture();
    afx_msg void OnAdvancedMode();
    afx_msg void OnDriveDropDown();
    afx_msg void OnDriveChanged();
    afx_msg LRESULT OnWorkerStatus(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkerResults(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkerDone(WPARAM wParam, LPARAM lParam);

private:
    // The worker's side.
    static DWORD WINAPI DiskSpeedTestWorker(LPVOID pParam);
    void RunSimpleTest();
    bool CreateTestFile();
    int32_t RunBenchmarkProcess(const std::wstring& strCommand);
    void CleanUpTestFile();
    // Waits the time, or less when the test is stopped; false then.
    bool Pause(DWORD dwMs);
    void PostStatus(int nKey, int nRun = 0, int nRuns = 0);

    void FillDriveList();
    void SelectPresetDrive();
    void SetRunningLook(bool bRunning);
    void StopAndWait();
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }
    RECT ScaledRect(int nLeft, int nTop, int nRight, int nBottom) const;
    void DrawResults(HDC hdc);

    std::unique_ptr<DiskSpeedTestProDlg> m_pAdvanced;
    uim::SpeedDriveEntry m_tested;  // the partition the last test ran on
    IDisk* m_pPresetDisk = nullptr;
    IPart* m_pPresetPart = nullptr;
    std::vector<uim::SpeedDriveEntry> m_vecDrives;
    int m_nRememberedEntry = 0;
    int m_nDpi = 96;
    int m_nRunSeconds;
    int m_nPausePercent;
    int m_nFrame = 0;

    // Shared with the worker.
    uim::CSpeedSession m_session;
    std::atomic<bool> m_bRunning{false};
    HANDLE m_hWorker = nullptr;
    HANDLE m_hStop = nullptr;       // set by a stop: ends the worker's waits
    mutable std::mutex m_lock;      // the results and the test file's names
    uim::SpeedCell m_read, m_write;
    std::wstring m_strRoot;         // "E:\" of the tested drive
    std::wstring m_strTestFile, m_strTestFolder;
    int m_nTestSizeMiB = 0;
    int m_nRefusal = 0;             // a message key the worker leaves for the dialog

    CButtonXP m_btnStart, m_btnExport, m_btnAdvanced;
    EUI::CUIButton m_skinStart, m_skinExport, m_skinAdvanced;
    CBrush m_brWhite;
    CFont m_fontLabel, m_fontNumber;

    DECLARE_MESSAGE_MAP()
};
