// The file shredder: the user lists files and folders, picks a method and
// shreds them; each is overwritten in place, renamed and deleted by the
// shredding engine on a worker. Rows that went leave the list; a row that
// could not be shredded stays ticked with the system's reason.
//
// The worker never touches a window: it shares a run record with the
// dialog, queues each item's outcome there and posts a note; the dialog
// reads the engine's byte counters on a timer for the bar. Stop only asks
// the engine to stop at its next block or entry; the window closes only
// when no run is going (its close box asks to stop first).
//
// Inside WinPE the main window hands it a job the Windows side left for the
// next start, which the user has confirmed: the rows are listed, the job
// file goes and the run starts without asking again.
//
//     ShredFilesDlg dlg;
//     dlg.SetLetterLookup([&](wchar_t ch) { return /* a partition has this letter */; });
//     if (dlg.DoModal() == 3) { /* wipe dlg.GetWipeLetter()'s partition instead */ }
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiprogress.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/shredjob.h"
#include "uimodel/shredrun.h"

#define IDD_SHRED_FILES 5491
#define IDC_SHRED_ACTION 1375
#define IDC_SHRED_LIST 1376
#define IDC_SHRED_METHOD_LABEL 1377
#define IDC_SHRED_ADD_FILES 1378
#define IDC_SHRED_ADD_FOLDER 1379
#define IDC_SHRED_REMOVE 1380
#define IDC_SHRED_PERCENT 1381
#define IDC_SHRED_HINT 1383
#define IDC_SHRED_METHOD 1116
#define IDC_SHRED_BAR 1009

// A job carried to this start, as the main window took it up.
struct ShredCarriedJob {
    int32_t nMethod = 0;
    std::vector<std::wstring> vecPaths;
    std::wstring strJobFile;   // deleted as the dialog opens, so the job runs once
};

class ShredFilesDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(ShredFilesDlg)
public:
    ShredFilesDlg();
    ~ShredFilesDlg() override;

    // The drive whose partition the user chose to wipe instead (result 3).
    wchar_t GetWipeLetter() const { return m_chWipeLetter; }
    bool IsRunning() const { return m_pRun != nullptr; }
    void SetCarriedJob(const ShredCarriedJob& job)
    {
        m_carried = job;
        m_bCarried = true;
    }
    // Whether a drive letter belongs to a partition the main window can
    // wipe; a root of any other drive is listed as a folder.
    void SetLetterLookup(std::function<bool(wchar_t)> pfn) { m_pfnLetterIsPartition = std::move(pfn); }

    // The volumes the system has now, with their letters and names.
    static std::vector<uim::ShredJobVolume> VolumesNow();
    // Where the job that finishes rows at the next start is kept: the
    // Windows folder, whose volume every start looks at.
    static std::wstring CarriedJobPath();
    // Toggles every row's box once the click that asked for it is over.
    void PostHeaderToggle();

    // One item's outcome, or the run's end.
    struct Note {
        bool bEnd = false;
        bool bStarted = false;     // the item is being shredded now
        std::wstring strPath;
        uim::ShredOutcome outcome;
        int32_t nFolderFailures = 0;
    };
    struct ShredRun {
        std::mutex mx;
        std::deque<Note> notes;        // under mx
        HWND hWnd = nullptr;           // under mx; cleared when the dialog goes
        std::atomic<bool> bCancel{false};
        std::atomic<uint64_t> nPlanned{0};
        std::atomic<uint64_t> nWritten{0};
        std::atomic<int32_t> nFiles{0};
        int32_t nMethod = 1;
        std::vector<std::wstring> vecItems;
        void Hand(const Note& note);
    };

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnOK() override {}
    void OnCancel() override;

    afx_msg void OnAction();
    afx_msg void OnAddFiles();
    afx_msg void OnAddFolder();
    afx_msg void OnRemoveChecked();
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR nId);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnNotes(WPARAM wParam, LPARAM lParam);
    // Files and folders dropped from Explorer: as picked ones, never during a run.
    afx_msg LRESULT OnDropFiles(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // Adds what the user picked, as the list's rules decide.
    void AddPicks(const std::vector<std::wstring>& vecPaths);
    // bShellIcon: the row shows the shell's icon of its path (a carried
    // job's rows come without one).
    void AddRow(const std::wstring& strPath, bool bShellIcon = true);
    int FindRow(const std::wstring& strPath) const;
    std::wstring RowPath(int nRow) const;
    bool RowTicked(int nRow) const;
    void SetRowStatus(int nRow, const std::wstring& str);
    void UpdateEmptyHint();
    void EnableInputs(bool bEnable);
    void SetStatus(int nStatus);
    std::wstring Text(const wchar_t* pszKey) const;
    int32_t GetMethod() const;
    std::vector<std::wstring> ProtectedFolders() const;
    // The header's box follows the rows' ticks.
    void UpdateHeaderTick();
    void SetHeaderTick(bool bTicked);
    void TickAllRows(bool bTicked);
    afx_msg LRESULT OnToggleAll(WPARAM wParam, LPARAM lParam);
    void EndRun(bool bCancelled);
    void SendUsageEvent(bool bRowsLeft, bool bCancelled);
    // Writes the job that finishes the rows left at the next start in
    // WinPE; false when it could not be written whole.
    bool WriteCarriedJob(const std::vector<std::wstring>& vecPaths);

    static DWORD WINAPI ShredThread(LPVOID pParam);

    HWND m_hList = nullptr;
    std::shared_ptr<ShredRun> m_pRun;   // the run going on; null when idle
    HANDLE m_hWorker = nullptr;
    int m_nStatus = 0;                  // 0 idle, 3 shredding, 1 rows left, 2 none left
    wchar_t m_chWipeLetter = 0;
    int m_nDpi = 96;
    bool m_bCarried = false;
    ShredCarriedJob m_carried;
    std::function<bool(wchar_t)> m_pfnLetterIsPartition;
    HIMAGELIST m_hHeaderImages = nullptr;   // the header's box, clear and ticked
    HIMAGELIST m_hRowImages = nullptr;      // the shell's icons of the rows, owned by the list
    bool m_bHeaderTicked = false;
    bool m_bTickingAll = false;
    bool m_bTogglePosted = false;
    int32_t m_nRunFiles = 0;

    CButtonWin7 m_btnAction, m_btnAddFiles, m_btnAddFolder, m_btnRemove;
    EUI::CUIButton m_skinAction, m_skinAddFiles, m_skinAddFolder, m_skinRemove;
    EUI::CUIProgress m_skinBar;
    CBrush m_brBk;

    DECLARE_MESSAGE_MAP()
};
