// The app mover wizard's folder page: the ordinary folders the user picks
// (each measured by a size worker of its own) and the destination, a
// lettered drive (its kvzx_migra folder) or a folder the user browses to.
// Next checks the choice and hands one TaskRecord per folder, keyed by its
// own path, to the moving page through the wizard's job.
//
//     CPartSlimmingSelFolderDlg selFolder(&dlg);
//     dlg.AddPage(&selFolder, IDD_SLIMMING_SELFOLDER);   // reached from the first page
//
// A size worker only measures and posts its result to the page; the page
// writes the list. Closing the page stops the worker and joins it: the
// worker never waits on the page, so the join cannot hang.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "afx/afxwin.h"
#include "services/appmove/appmgr.h"
#include "ui/appmove/slimmdlg.h"
#include "ui/controls/buttonwin7.h"
#include "ui/disklist/appslistctrl.h"
#include "ui/skin/euibutton.h"
#include "ui/wizard/wizdlg.h"
#include "uimodel/folderpick.h"

class IDiskMgr;
class IManager;

constexpr int IDC_SELFOLDER_LIST = 9788;
constexpr int IDC_SELFOLDER_ADD = 1481;
constexpr int IDC_SELFOLDER_DESC = 1482;
constexpr int IDC_SELFOLDER_DEST = 1483;
constexpr int IDC_SELFOLDER_FATWARN = 1485;

// A size worker's result: wParam the folder's id × 2 (+ 1 when it was
// stopped before the end), lParam the bytes it counted.
constexpr UINT WM_SELFOLDER_SIZE = WM_APP + 0x1C0;

class CPartSlimmingSelFolderDlg : public CWizPage {
    DECLARE_DYNAMIC(CPartSlimmingSelFolderDlg)
public:
    explicit CPartSlimmingSelFolderDlg(CPartSlimmingDlg* pWizard);
    ~CPartSlimmingSelFolderDlg() override;

    void OnSetActive() override;
    int OnWizardNext() override;
    int OnWizardBack() override;
    void OnHelp() override;
    int GetNextPageId() override { return m_nNextPageId; }
    int GetPrevPageId() override { return m_nPrevPageId; }
    int IsFirstPage() override { return 0; }
    virtual void SetNextPageId(int nId) { m_nNextPageId = nId; }
    virtual void SetPrevPageId(int nId) { m_nPrevPageId = nId; }

    // The engine the main window shows (the process-wide one when null).
    IManager* m_pManager = nullptr;

    // What the page holds, for its owner and for tests.
    bool Scanning() const { return m_bScanning != 0; }
    size_t FolderCount() const { return m_vecFolders.size(); }
    const AppRecord& Folder(size_t i) const { return *m_vecFolders[i]; }

    // Results of OnWizardNext that keep the page.
    static constexpr int kNextBadDestination = -1;
    static constexpr int kNextOnDestination = -2;
    static constexpr int kNextNoRoom = -3;
    static constexpr int kNextUsbDeclined = -4;
    static constexpr int kNextDeclined = -5;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnDestroy();
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDrawItem(int nIdCtl, LPDRAWITEMSTRUCT pDraw);
    afx_msg void OnAddFolder();
    afx_msg void OnDestinationChange();
    afx_msg LRESULT OnListNotify(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSizeResult(WPARAM wParam, LPARAM lParam);

    void BuildDestinations();
    IDiskMgr* Snapshot() const;
    bool CheckDestinationDrive(const std::wstring& strPath);
    // The picker; false when the user cancelled.
    bool PickFolder(std::wstring* pPath);
    void AddFolderRow(const AppRecord& folder, wchar_t chDest);
    void SetSizeCell(int nRow, const AppRecord& folder);
    void StartScan(size_t nIndex);
    void StopScans();
    void EnableDuringScan(bool bEnable);
    void MarkRowsOnDestination(wchar_t chDest);
    void ShowFatWarning(const std::wstring& strDest);
    wchar_t DestinationLetter() const;
    std::wstring ComboText(int i) const;
    void Warn(const std::wstring& strText);
    void RelayoutList();

    CPartSlimmingDlg* m_pFrame;
    WizardJob* m_pJob = nullptr;
    APPsListCtrl m_listFolders;
    std::vector<std::unique_ptr<AppRecord>> m_vecFolders;
    uint32_t m_nNextFolderId = 0;
    std::map<std::wstring, uint64_t> m_mapDestinations;
    std::vector<std::wstring> m_vecUsbLetters;
    int m_nDriveItems = 0;
    int m_nDefaultDest = 0;
    int m_bNoDestination = 0;
    int m_nCurDest = 0;
    std::wstring m_strLastFolder;
    int m_bScanning = 0;
    int m_bClosing = 0;
    int m_nNextPageId = 0;
    int m_nPrevPageId = 0;
    CWnd* m_pNextButton = nullptr;
    CWnd* m_pBackButton = nullptr;
    CButtonWin7 m_btnAdd;
    EUI::CUIButton m_skinAdd;
    HWND m_hCombo = nullptr;
    FolderGuard m_guard;

    // The running scan: the folder it measures and its stop flag; finished
    // workers are joined when the next starts or the page goes.
    struct Scan {
        uint32_t dwId = 0;
        std::shared_ptr<std::atomic<bool>> pRun;
        std::thread worker;
    };
    std::vector<Scan> m_vecScans;

    DECLARE_MESSAGE_MAP()
};
