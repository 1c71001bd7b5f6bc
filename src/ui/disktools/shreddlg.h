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
//     ShredFilesDlg dlg;
//     if (dlg.DoModal() == 3) { /* wipe dlg.GetWipeLetter()'s partition instead */ }
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiprogress.h"
#include "ui/skin/euiwndskin.h"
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

class ShredFilesDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(ShredFilesDlg)
public:
    ShredFilesDlg();
    ~ShredFilesDlg() override;

    // The drive whose partition the user chose to wipe instead (result 3).
    wchar_t GetWipeLetter() const { return m_chWipeLetter; }
    bool IsRunning() const { return m_pRun != nullptr; }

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

    // Adds what the user picked, as the list's rules decide.
    void AddPicks(const std::vector<std::wstring>& vecPaths);
    void AddRow(const std::wstring& strPath);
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

    static DWORD WINAPI ShredThread(LPVOID pParam);

    HWND m_hList = nullptr;
    std::shared_ptr<ShredRun> m_pRun;   // the run going on; null when idle
    HANDLE m_hWorker = nullptr;
    int m_nStatus = 0;                  // 0 idle, 3 shredding, 1 rows left, 2 none left
    wchar_t m_chWipeLetter = 0;
    int m_nDpi = 96;

    CButtonWin7 m_btnAction, m_btnAddFiles, m_btnAddFolder, m_btnRemove;
    EUI::CUIButton m_skinAction, m_skinAddFiles, m_skinAddFolder, m_skinRemove;
    EUI::CUIProgress m_skinBar;
    CBrush m_brBk;

    DECLARE_MESSAGE_MAP()
};
