// The partition backup and restore wizard: backup or restore (6012), the
// partition to back up (6013), the image file (6014), the image to restore
// from (6015), the partition to restore to (6016). Its texts come from the
// program's string table by number.
//
// Nothing in this program writes a partition image (the queue's backup
// record completes without writing one), so the backup road ends on the
// image page with a note that says so and points to the maker's backup
// product: nothing is queued, nothing runs, nothing claims success, and the
// computer is never shut down. The restore road has no action: its last
// page never enables Next.
//
//     CBackupPartDlg dlg(pMainWnd);     // backup preset
//     dlg.SetManager(pManager);
//     dlg.DoModal();
#pragma once

#include <string>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/disklist/exlistctrl.h"
#include "ui/wizard/wizdlg.h"

class IManager;
class IPart;

constexpr int IDD_BACKUP_WIZARD = 6011;
constexpr int IDD_BACKUP_METHOD = 6012;
constexpr int IDD_BACKUP_SRC = 6013;
constexpr int IDD_BACKUP_DEST = 6014;
constexpr int IDD_RESTORE_SRC = 6015;
constexpr int IDD_RESTORE_DEST = 6016;
constexpr int IDC_BACKUP_LIST = 9788;
constexpr int IDC_BACKUP_PATH = 1201;
constexpr int IDC_BACKUP_BROWSE = 1202;
constexpr int IDC_BACKUP_HINT = 1203;
constexpr int IDC_BACKUP_STATUS = 1204;
constexpr int IDC_BACKUP_RADIO_BACKUP = 1205;
constexpr int IDC_BACKUP_RADIO_RESTORE = 1206;

struct BackupPartData {
    IPart* pSrcPart;
    wchar_t szImagePath[260];
    int nImageOption;
    int bBackup;
};

class CBackupPartDlg;

class CBackupPage : public CWizPage {
public:
    CBackupPage(UINT nId, CBackupPartDlg* pWizard);

protected:
    BackupPartData* Data() const;
    // A text of the program's string table.
    static std::wstring Res(UINT nId);
    CBackupPartDlg* m_pOwner;
};

class CBackupPartMethodDlg : public CBackupPage {
public:
    explicit CBackupPartMethodDlg(CBackupPartDlg* pWizard);
    int IsFirstPage() override { return 1; }
    void OnSetActive() override;
    int OnWizardNext() override;
    int GetNextPageId() override { return m_bBackup ? IDD_BACKUP_SRC : IDD_RESTORE_SRC; }
    int m_bBackup = 1;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnBackup() { m_bBackup = 1; }
    afx_msg void OnRestore() { m_bBackup = 0; }
    DECLARE_MESSAGE_MAP()
};

// The partition list of the source page and the restore destination page.
class CBackupListPage : public CBackupPage {
public:
    CBackupListPage(UINT nId, CBackupPartDlg* pWizard) : CBackupPage(nId, pWizard) {}
    CExListCtrl m_list;

protected:
    BOOL OnInitDialog() override;
    void FillList();
    IPart* FindPart(int nDisk, int nPart) const;
    virtual void OnChosen(int nDisk, int nPart) = 0;
    afx_msg LRESULT OnSelChanged(WPARAM wParam, LPARAM lParam);
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CBackupPartSrcDlg : public CBackupListPage {
public:
    explicit CBackupPartSrcDlg(CBackupPartDlg* pWizard) : CBackupListPage(IDD_BACKUP_SRC, pWizard) {}
    void OnSetActive() override;
    int GetPrevPageId() override { return IDD_BACKUP_METHOD; }

protected:
    BOOL OnInitDialog() override;
    void OnChosen(int nDisk, int nPart) override;
};

// The image file's path, shared by the image page and the restore source page.
class CBackupPathPage : public CBackupPage {
public:
    CBackupPathPage(UINT nId, CBackupPartDlg* pWizard, bool bSave) : CBackupPage(nId, pWizard), m_bSave(bSave) {}

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPathChanged();
    afx_msg void OnBrowse();
    CButtonWin7 m_btnBrowse;
    bool m_bSave;
    DECLARE_MESSAGE_MAP()
};

class CBackupPartDestDlg : public CBackupPathPage {
public:
    explicit CBackupPartDestDlg(CBackupPartDlg* pWizard) : CBackupPathPage(IDD_BACKUP_DEST, pWizard, true) {}
    void OnSetActive() override;
    int OnWizardNext() override;
    int m_bJobStarted = 0;
    int m_bIdle = 1;
    // How the last Next ended, for the tests: 0 none, the string-table entry of its message otherwise.
    UINT m_nLastRefusal = 0;

protected:
    BOOL OnInitDialog() override;
};

class CRestorePartSrcDlg : public CBackupPathPage {
public:
    explicit CRestorePartSrcDlg(CBackupPartDlg* pWizard) : CBackupPathPage(IDD_RESTORE_SRC, pWizard, false) {}
    void OnSetActive() override;
    int GetNextPageId() override { return IDD_RESTORE_DEST; }
    int GetPrevPageId() override { return IDD_BACKUP_METHOD; }

protected:
    BOOL OnInitDialog() override;
};

class CRestorePartDestDlg : public CBackupListPage {
public:
    explicit CRestorePartDestDlg(CBackupPartDlg* pWizard) : CBackupListPage(IDD_RESTORE_DEST, pWizard) {}
    void OnSetActive() override;
    int GetPrevPageId() override { return IDD_RESTORE_SRC; }
    int m_nSelDisk = -1;
    int m_nSelPart = -1;

protected:
    BOOL OnInitDialog() override;
    void OnChosen(int nDisk, int nPart) override;
};

class CBackupPartDlg : public CWizDialog {
public:
    explicit CBackupPartDlg(CWnd* pParent);
    void SetManager(IManager* p) { m_pManager = p; }
    IManager* Manager() const;

    CBackupPartMethodDlg m_pageMethod;
    CBackupPartSrcDlg m_pageSrc;
    CBackupPartDestDlg m_pageDest;
    CRestorePartSrcDlg m_pageRestoreSrc;
    CRestorePartDestDlg m_pageRestoreDest;
    BackupPartData m_data{};

protected:
    BOOL OnInitDialog() override;
    CButtonWin7 m_btnHelp, m_btnBack, m_btnNext, m_btnCancel;
    IManager* m_pManager = nullptr;
};
