// The app mover wizard's application page: the installed applications of the
// chosen source partition with check boxes, and the destination (a lettered
// drive, or a folder the user browses to). Next checks the destination, its
// free space and a USB disk, asks once more, and hands one TaskRecord per
// ticked application to the moving page through the wizard's job.
//
//     CPartSlimmingSelAPPDlg selApp(&dlg);
//     dlg.AddPage(&selApp, IDD_SLIMMING_SELAPP);   // after the source page
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "afx/afxctl.h"
#include "afx/afxwin.h"
#include "services/appmove/appmgr.h"
#include "ui/appmove/slimmdlg.h"
#include "ui/disklist/appslistctrl.h"
#include "ui/wizard/wizdlg.h"
#include "uimodel/appinfo.h"
#include "uimodel/apppage.h"

class IDiskMgr;
class IManager;

constexpr int IDC_SLIMMING_DEST = 1385;
constexpr int IDC_SLIMMING_SUMMARY = 1404;
constexpr int IDC_SLIMMING_DESC = 1092;

typedef bool (*AppCompare)(const AppRecord* a, const AppRecord* b);
// Names without regard to case, a before or equal to b.
bool CompareAppByName(const AppRecord* a, const AppRecord* b);
// Larger first.
bool CompareAppBySize(const AppRecord* a, const AppRecord* b);

class CPartSlimmingSelAPPDlg : public CWizPage {
    DECLARE_DYNAMIC(CPartSlimmingSelAPPDlg)
public:
    explicit CPartSlimmingSelAPPDlg(CPartSlimmingDlg* pWizard);
    ~CPartSlimmingSelAPPDlg() override;

    void OnSetActive() override;
    int OnWizardNext() override;
    int OnWizardBack() override;
    void OnHelp() override;
    int GetNextPageId() override { return IDD_SLIMMING_MOVING; }
    int IsFirstPage() override { return 0; }

    // The engine the main window shows (the process-wide one when null).
    IManager* m_pManager = nullptr;

    // Results of OnWizardNext that keep the page.
    static constexpr int kNextBadDestination = -1;
    static constexpr int kNextNoRoom = -2;
    static constexpr int kNextDeclined = -3;
    static constexpr int kNextUsbDeclined = -5;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnListNotify(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestinationChange();
    afx_msg void OnDrawItem(int nIdCtl, LPDRAWITEMSTRUCT pDraw);

    void CollectDestinations();
    void InitList();
    void InsertRows(bool bReverse);
    void UpdateSummary();
    void SelectDefaultDestination();
    std::vector<std::wstring> ComboItems() const;
    IDiskMgr* Snapshot() const;
    bool CanHoldMovedItems(const std::wstring& strPath) const;
    wchar_t SourceLetter() const;
    // PartSlimmingInfoDlg; IDOK or IDCANCEL.
    int Ask(const uim::AppInfoUse eUse, const std::wstring& strArg = std::wstring());

    CPartSlimmingDlg* m_pFrame;
    WizardJob* m_pJob = nullptr;
    APPsListCtrl m_list;
    HWND m_hCombo = nullptr;  // the destination list (1385)
    std::map<wchar_t, IApplicationList*> m_mapAppLists;
    std::vector<AppRecord*> m_vecApps;
    std::vector<AppCompare> m_vecCompare;
    uim::AppTicks m_mapChecked;
    std::map<std::wstring, uint64_t> m_mapDestinations;
    std::vector<std::wstring> m_vecUsbLetters;
    int m_nDriveItems = 0;
    int m_nDefaultDest = -1;
    int m_bNoDestination = 0;
    std::wstring m_strSourceLocation;
    std::wstring m_strEmptyHint;

    DECLARE_MESSAGE_MAP()
};
