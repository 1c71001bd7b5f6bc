// The WinPE media wizard (CMakeWinPEDlg) with its source, output and build
// pages, and its two driver dialogs: the list of driver files the user keeps
// before a build (CListSelDriverDlg) and the builder's candidate drivers
// asked for during a build (CAddDriverToPeDlg).
//
// The build itself is the outside builder's (services/winpebuild.h); one
// builder is made by the build page, given the source, the output and the
// driver files, run on a worker that only posts, and released when the page
// ends. Without a builder the build page says the medium was not made.
//
//     RunWinPEMediaWizard(pMainWnd);
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "afx/afxwin.h"
#include "services/winpebuild.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euictl.h"
#include "ui/skin/euiprogress.h"
#include "ui/skin/euiwndskin.h"
#include "ui/wizard/wizdlg.h"

// Runs the wizard over the process-wide builder factory; its result.
INT_PTR RunWinPEMediaWizard(CWnd* pParent);

constexpr int IDD_WINPE_WIZARD = 5150;
constexpr int IDD_WINPE_SOURCE = 6018;
constexpr int IDD_WINPE_OUTPUT = 6019;
constexpr int IDD_WINPE_BUILD = 6020;
constexpr int IDD_WINPE_DRIVERS = 5154;
constexpr int IDD_WINPE_CANDIDATES = 5155;

constexpr int IDC_WINPE_ADD_DRIVERS = 1283;
constexpr int IDC_WINPE_INTRO = 1169;
// The source page's.
constexpr int IDC_WINPE_SOURCE_PATH = 1164;
constexpr int IDC_WINPE_SOURCE_BROWSE = 1213;
constexpr int IDC_WINPE_SOURCE_NOTE = 1128;
constexpr int IDC_WINPE_USE_KIT = 12240;
constexpr int IDC_WINPE_GET_KIT = 12250;
// The output page's.
constexpr int IDC_WINPE_ISO_PATH = 6015;
constexpr int IDC_WINPE_ISO_BROWSE = 1191;
constexpr int IDC_WINPE_USB_LIST = 1212;
constexpr int IDC_WINPE_CD_LIST = 1117;
constexpr int IDC_WINPE_TO_USB = 1208;
constexpr int IDC_WINPE_TO_CD = 1209;
constexpr int IDC_WINPE_TO_ISO = 1210;
// The build page's.
constexpr int IDC_WINPE_STATUS = 1170;
constexpr int IDC_WINPE_BAR = 1009;
// The driver list's.
constexpr int IDC_WINPE_DRIVER_LIST = 1280;
constexpr int IDC_WINPE_DRIVER_ADD = 1281;
constexpr int IDC_WINPE_DRIVER_DELETE = 1282;
constexpr int IDC_WINPE_DRIVER_NOTE = 1301;
// The candidates'.
constexpr int IDC_WINPE_CANDIDATE_LIST = 1284;
constexpr int IDC_WINPE_COUNTDOWN = 1285;
constexpr int IDC_WINPE_CANDIDATE_NOTE = 1302;

// The build page's messages.
constexpr UINT MsgPeBuildProgress = 1100;   // lParam: percent
constexpr UINT MsgPeBuildStopped = 1101;
constexpr UINT MsgPeBuildDone = 1102;       // wParam 1: success
constexpr UINT MsgPeSelectDrivers = 8889;   // wParam: the event's PeDriverCandidateList*
constexpr UINT MsgPeDrivesScanned = WM_APP + 0x241;

// The drives the output page offers, as rows ("E: (label)"); the system's
// removable and CD/DVD drives unless a test sets its own.
struct PeDriveRows {
    std::vector<std::wstring> vecUsb;
    std::vector<std::wstring> vecCd;
};
void SetWinPEDriveRows(const PeDriveRows* pRows);

std::wstring WinPEText(const wchar_t* pszKey);

class CMakeWinPEDlg;

class CWinPEPageBase : public CWizPage {
public:
    CWinPEPageBase(UINT nId, CMakeWinPEDlg* pWizard);

protected:
    BOOL OnInitDialog() override;
    CMakeWinPEDlg* m_pOwner;
    int m_nDpi = 96;
};

class CMakeWinPEWelcomeDlg : public CWinPEPageBase {
public:
    explicit CMakeWinPEWelcomeDlg(CMakeWinPEDlg* pWizard);
    int IsFirstPage() override { return 1; }
    int GetNextPageId() override { return IDD_WINPE_OUTPUT; }
    int OnWizardNext() override;
    void OnSetActive() override;
    void OnHelp() override;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnBrowse();
    afx_msg void OnPathChanged();
    afx_msg void OnKindChanged();
    void UpdateNext();
    CButtonXP m_btnBrowse;
    EUI::CUIButton m_skinBrowse;
    DECLARE_MESSAGE_MAP()
};

class CMakeWinPESaveFileDlg : public CWinPEPageBase {
public:
    explicit CMakeWinPESaveFileDlg(CMakeWinPEDlg* pWizard);
    ~CMakeWinPESaveFileDlg() override;
    int GetNextPageId() override { return IDD_WINPE_BUILD; }
    int OnWizardNext() override;
    int OnEnterPage() override { return 0; }
    void OnSetActive() override;
    void OnHelp() override;

    bool m_bToUsb = false;
    bool m_bToCd = false;
    bool m_bToIso = true;
    int m_bScanDone = 0;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnToUsb();
    afx_msg void OnToCd();
    afx_msg void OnToIso();
    afx_msg void OnBrowse();
    afx_msg void OnTimer(UINT_PTR nId);
    afx_msg void OnDestroy();
    void Choose(int nRadio);
    void FillDrives(const PeDriveRows& rows);
    CButtonXP m_btnBrowse;
    EUI::CUIButton m_skinBrowse;
    EUI::CUICombo m_skinUsb, m_skinCd;
    struct ScanState;
    std::shared_ptr<ScanState> m_pScan;
    CDialog* m_pWaitDlg = nullptr;   // the wait panel while it shows
    int m_nTicks = 0;
    DECLARE_MESSAGE_MAP()
};

class CMakeWinPECreateDlg : public CWinPEPageBase {
public:
    explicit CMakeWinPECreateDlg(CMakeWinPEDlg* pWizard);
    ~CMakeWinPECreateDlg() override;
    int GetPrevPageId() override { return IDD_WINPE_OUTPUT; }
    int OnWizardNext() override;
    int OnEnterPage() override { return 1; }
    void OnSetActive() override;
    void OnHelp() override;
    int QueryCancel() override;

    IWinPEBuilder* m_pBuilder = nullptr;
    std::atomic<int> m_bBuilding{0};
    std::wstring StatusText() const;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnTimer(UINT_PTR nId);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnProgress(WPARAM, LPARAM);
    afx_msg LRESULT OnStopped(WPARAM, LPARAM);
    afx_msg LRESULT OnDone(WPARAM, LPARAM);
    afx_msg LRESULT OnSelectDrivers(WPARAM, LPARAM);
    static int BuildCallback(int nEvent, intptr_t nParam, intptr_t, intptr_t, intptr_t, void* pContext);
    void SetStatus(const std::wstring& str);
    void SetBar(int nPercent);
    void EndBuilder();
    EUI::CUIProgress m_skinBar;
    std::thread m_worker;
    bool m_bTimer = false;
    DECLARE_MESSAGE_MAP()
};

class CMakeWinPEDlg : public CWizDialog, public EUI::CUIWndSkin {
public:
    // pFactory: the builder's maker (the process-wide one when null).
    explicit CMakeWinPEDlg(CWnd* pParent, IWinPEBuilderFactory* pFactory = nullptr);
    ~CMakeWinPEDlg() override;

    void OnCaptionButtonClick(int nId) override;
    IWinPEBuilderFactory* Factory() const { return static_cast<IWinPEBuilderFactory*>(m_pWizardData); }
    void ShowAddDrivers(bool bShow);

    std::vector<std::wstring> m_vecDriverPaths;
    std::wstring m_strSource;        // what the builder is given as its source
    std::wstring m_strDriverLabel = L"addrive0";
    PeOutputChoice m_output = {};    // set by the output page's Next
    // Windows 7 or later: the .wim itself is the source (the system's answer unless set).
    int m_nWin8 = -1;
    bool IsWin8() const;

    CMakeWinPEWelcomeDlg* m_pSourcePage = nullptr;
    CMakeWinPESaveFileDlg* m_pOutputPage = nullptr;
    CMakeWinPECreateDlg* m_pBuildPage = nullptr;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnAddDrivers();
    EUI::CUIButton m_skinAddDrivers;
    DECLARE_MESSAGE_MAP()
};

class CListSelDriverDlg : public CDialog, public EUI::CUIWndSkin {
public:
    CListSelDriverDlg(std::vector<std::wstring>* pDriverPaths, CWnd* pParent);
    // The label the list leaves for the build's usage event.
    std::wstring m_strLabel = L"addrive0";

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnAdd();
    afx_msg void OnDelete();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void AppendRow(const std::wstring& strTitle, const std::wstring& strPath);
    std::vector<std::wstring> Paths() const;
    std::vector<std::wstring>* m_pDriverPaths;
    CBrush m_brWhite;
    CButtonXP m_btnAdd, m_btnDelete, m_btnOK;
    EUI::CUIButton m_skinAdd, m_skinDelete, m_skinOK;
    int m_nDpi = 96;
    DECLARE_MESSAGE_MAP()
};

class CAddDriverToPeDlg : public CDialog {
public:
    CAddDriverToPeDlg(PeDriverCandidateList* pCandidates, CWnd* pParent);
    int m_nCountdown;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnTimer(UINT_PTR nId);
    afx_msg void OnListClick(NMHDR* pNotify, LRESULT* pResult);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    PeDriverCandidateList* m_pCandidates;
    CBrush m_brWhite;
    CButtonXP m_btnOK;
    EUI::CUIButton m_skinOK;
    int m_nDpi = 96;
    DECLARE_MESSAGE_MAP()
};
