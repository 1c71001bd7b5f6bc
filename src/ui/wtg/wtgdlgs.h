// The Windows To Go windows: the creator dialog (CWtgMainDlg) that prepares
// the image of a Windows To Go disk, its image search (CWtgSearchFileDlg),
// the device selection dialog (CWtgSelectDeviceDlg) and the wizard front end
// (CWtgNewMainDlg). Every decision comes from uim (wtgrules); the preparation
// itself is CWtgPrepare, on a worker thread that reports through posted
// messages only: no worker touches a control. Cancel and Close ask, then ask
// the run to stop (the running tool is ended); the window closes only after
// the worker has ended.
//
//     RunWindowsToGoDialog(pMainWnd);
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "afx/afxwin.h"
#include "afx/xhtmlstatic.h"
#include "services/wtg/wtgprepare.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euictl.h"
#include "ui/skin/euiprogress.h"
#include "ui/skin/euiwndskin.h"
#include "ui/wizard/wizdlg.h"
#include "uimodel/wtgrules.h"

class IManager;
class CDiskPanel;
class CMyListCtrl;
class IDisk;
class IDiskMgr;

// Runs the creator dialog modally over the process-wide layout; its result.
INT_PTR RunWindowsToGoDialog(CWnd* pParent);

constexpr int IDD_WTG_MAIN = 5127;
constexpr int IDD_WTG_SEARCH = 5129;
constexpr int IDD_WTG_SELECT_DEVICE = 5128;
constexpr int IDD_WTG_WIZARD = 5204;
constexpr int IDD_WTG_TYPE = 5205;
constexpr int IDD_WTG_SYSINFO = 5206;
constexpr int IDD_WTG_DEVICE = 5207;
constexpr int IDD_WTG_EXECUTE = 5208;
constexpr int IDD_WTG_ADVANCED = 5209;

// The creator's controls.
constexpr int IDC_WTG_IMAGE_PATH = 1193;
constexpr int IDC_WTG_BROWSE = 1194;
constexpr int IDC_WTG_PROCEED = 1195;
constexpr int IDC_WTG_CANCEL = 1196;
constexpr int IDC_WTG_REFRESH = 1197;
constexpr int IDC_WTG_TARGET = 1207;
constexpr int IDC_WTG_SELECTOR = 1308;
constexpr int IDC_WTG_SELECTOR_CAPTION = 1309;
constexpr int IDC_WTG_BAR = 1063;
constexpr int IDC_WTG_STATUS = 6022;
constexpr int IDC_WTG_BACK = 6016;
constexpr int IDC_WTG_SOURCE_LABEL = 1310;
constexpr int IDC_WTG_TARGET_LABEL = 1311;
constexpr int IDC_WTG_NOTE = 1312;
constexpr int IDC_WTG_SPARE = 1313;
constexpr int IDC_WTG_HELP_CAPTION = 5264;
// The search dialog's.
constexpr int IDC_WTG_RESULTS = 1198;
constexpr int IDC_WTG_SEARCH_BAR = 1204;
constexpr int IDC_WTG_PICK = 1205;
// The device selection dialog's parent box and its children.
constexpr int IDC_WTG_DRIVE_TEXT = 1203;
constexpr int IDC_WTG_DISK_LIST = 9788;
constexpr int IDC_WTG_DISK_PANEL = 9789;

// The messages the worker posts to the creator.
constexpr UINT WM_WTG_STATUS = WM_APP + 0x231;   // lParam: std::wstring*, the dialog deletes it
constexpr UINT WM_WTG_BAR = WM_APP + 0x232;      // wParam: percent
constexpr UINT WM_WTG_END = WM_APP + 0x233;      // wParam: WtgOutcome
constexpr UINT WM_WTG_FOUND = WM_APP + 0x234;    // search: lParam std::wstring*
constexpr UINT WM_WTG_SEARCHBAR = WM_APP + 0x235;// search: wParam percent
constexpr UINT WM_WTG_SEARCHED = WM_APP + 0x236; // search: the thread ended

// A text of the language file.
std::wstring WtgText(const wchar_t* pszKey);
// The blue band across the top of the creator and its search (title and
// line below it at xText, at 96 DPI), and the thin line above the buttons.
void PaintWtgBand(CDC& dc, const CRect& rc, int nDpi, int xText, const wchar_t* pszTitleKey, const wchar_t* pszSubKey,
                  COLORREF crSub);

// The paths every run shares: the image paths found or picked, kept between
// two openings of the search dialog and cleared when the creator opens.
std::vector<std::wstring>& RememberedImagePaths();

class CWtgMainDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CWtgMainDlg)
public:
    explicit CWtgMainDlg(CWnd* pParent = nullptr);
    ~CWtgMainDlg() override;

    // The layout the targets come from (the process-wide manager unless set).
    void SetManager(IManager* pManager) { m_pManager = pManager; }
    // Where the two tools lie (default: the program's folder) and where a
    // run's own folder is made (default: the Windows folder + "\Temp").
    std::wstring m_strToolFolder;
    std::wstring m_strTempRoot;

    void OnCaptionButtonClick(int nId) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Read back by tests and by the apply step.
    const uim::WtgTargetList& Targets() const { return m_list; }
    bool IsRunning() const { return m_bRunning; }
    const CWtgPrepare& Prepare() const { return m_prepare; }

    void FillDeviceList();
    bool CheckTargetDevice();
    void DisableInputControls();
    void RestoreInputControls();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { OnCancelTask(); }

    afx_msg void OnProceed();
    afx_msg void OnBrowse();
    afx_msg void OnRefreshDevices();
    afx_msg void OnTargetChanged();
    afx_msg void OnCancelTask();
    afx_msg void OnBack();
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnWtgStatus(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWtgBar(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWtgEnd(WPARAM wParam, LPARAM lParam);

    int Ask(const wchar_t* pszKey, UINT nType);
    void Refuse(const std::wstring& strKey);
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }
    IManager* Manager() const;
    std::wstring ToolFolder() const;

    class CReport;
    std::unique_ptr<CReport> m_pReport;
    CWtgPrepare m_prepare;
    IManager* m_pManager = nullptr;
    uim::WtgTargetList m_list;
    bool m_bRunning = false;     // between a started run and its posted end
    bool m_bCancelling = false;
    bool m_bClosing = false;
    int m_nDpi = 96;

    CButtonXP m_btnRefresh, m_btnBrowse, m_btnProceed, m_btnBack;
    EUI::CUIButton m_skinRefresh, m_skinBrowse, m_skinProceed, m_skinBack;
    CButtonWin7 m_btnCancel;
    EUI::CUICombo m_skinTarget, m_skinSelector;
    EUI::CUIProgress m_skinBar;
    CXHTMLStatic m_note;
    CBrush m_brWhite;

    DECLARE_MESSAGE_MAP()
};

class CWtgSearchFileDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CWtgSearchFileDlg)
public:
    explicit CWtgSearchFileDlg(CWnd* pParent);
    ~CWtgSearchFileDlg() override;

    // The drives searched (default: every CD/DVD drive, as "D:").
    std::vector<std::wstring> m_vecDrives;
    bool m_bDrivesSet = false;
    // True when the user picked a path that is now in the parent's box.
    bool m_bChosen = false;

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnBrowseFile();
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnFound(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSearchBar(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSearched(WPARAM wParam, LPARAM lParam);

    void StopSearch();
    void InsertFirst(const std::wstring& strPath);
    std::vector<std::wstring> Rows() const;
    void ShowRememberedImages();
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }

    HWND m_hCreator;  // whose image path box takes the choice
    std::thread m_search;
    std::atomic<bool> m_bStop{false};
    bool m_bSearching = false;
    int m_nDpi = 96;
    WNDPROC m_pfnListProc = nullptr;
    CButtonXP m_btnOK, m_btnPick;
    EUI::CUIButton m_skinOK, m_skinPick;
    CButtonWin7 m_btnCancel;
    EUI::CUIProgress m_skinBar;
    CBrush m_brWhite;

    DECLARE_MESSAGE_MAP()
};

// For tests: the drives the image search looks at instead of the CD/DVD
// drives (null: those again). The list must outlive the searches.
void SetWtgSearchDrives(std::vector<std::wstring>* pDrives);

// A primary partition of at least 20 GiB, chosen in a disk list and a disk
// map; its drive text ("U:") goes into control 1203 of the parent.
class CWtgSelectDeviceDlg : public CDialog {
    DECLARE_DYNAMIC(CWtgSelectDeviceDlg)
public:
    explicit CWtgSelectDeviceDlg(CWnd* pParent);
    HWND m_hTarget;  // the window whose control 1203 takes the drive text
    ~CWtgSelectDeviceDlg() override;

    void SetManager(IManager* pManager) { m_pManager = pManager; }
    int m_nDisk = -1;       // the chosen disk and partition (-1: none)
    int m_nPart = -1;
    std::wstring m_strDrive;  // what OK wrote to the parent

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg LRESULT OnDiskSelected(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPartSelected(WPARAM wParam, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    int FillDiskList();
    IDiskMgr* Layout() const;
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }

    IManager* m_pManager = nullptr;
    CDiskPanel* m_pPanel = nullptr;
    CMyListCtrl* m_pList = nullptr;
    IDisk* m_pShown = nullptr;
    int m_nDpi = 96;
    CBrush m_brWhite;

    DECLARE_MESSAGE_MAP()
};

// ---- The Windows To Go wizard: target kind, system information, USB disk,
// execution. It gathers choices and hands none on; Cancel ends it with 0. ----

constexpr int IDC_WTGW_ADVANCED = 1005;
constexpr int IDC_WTGW_TYPE1 = 1330;
constexpr int IDC_WTGW_TYPE2 = 1331;
constexpr int IDC_WTGW_TEXTAREA = 1333;
constexpr int IDC_WTGW_DEVICE_LABEL = 1335;
constexpr int IDC_WTGW_REFRESH = 1336;
constexpr int IDC_WTGW_COMBO1 = 1337;
constexpr int IDC_WTGW_COMBO2 = 1338;
constexpr int IDC_WTGW_LABEL1 = 1339;
constexpr int IDC_WTGW_LABEL2 = 1340;
constexpr int IDC_WTGW_DEVICES = 1341;
constexpr int IDC_WTGW_PROMPT = 1346;
constexpr int IDC_WTGW_DESC1 = 1347;
constexpr int IDC_WTGW_DESC2 = 1348;
constexpr int IDC_WTGW_WINPE_NOTE = 1125;
constexpr int IDC_WTGW_BAR = 1009;
constexpr int IDC_WTGW_ADV_OK = 1195;
constexpr int IDC_WTGW_ADV_CANCEL = 1196;

// What the system-information page shows.
struct WtgSystemInfo {
    int32_t nMajor = 0, nMinor = 0, nBuild = 0;
    std::wstring strText;       // the service pack
    bool b64Bit = false;
    std::wstring strName;       // the system disk's product name
    uint64_t nFirstSize = 0;    // its bytes
    wchar_t chDrive = 0;        // the Windows drive
    uint64_t nSecondSize = 0;   // its bytes
    bool bFlag = false;         // the running Windows is itself a Windows To Go workspace
};
// The size suffix of the page: " (<label>: 1.50GB)", or MB under 1 GiB.
std::wstring WtgSizeSuffix(const std::wstring& strLabel, uint64_t nBytes);

class CWtgNewMainDlg;

class CWtgPageBase : public CWizPage {
public:
    CWtgPageBase(UINT nId, CWtgNewMainDlg* pWizard);
    void OnHelp() override;

protected:
    BOOL OnInitDialog() override;
    CWtgNewMainDlg* m_pOwner;
};

class CWtgSelectTypeDlg : public CWtgPageBase {
public:
    explicit CWtgSelectTypeDlg(CWtgNewMainDlg* pWizard);
    int IsFirstPage() override { return 1; }
    int GetNextPageId() override { return IDD_WTG_SYSINFO; }

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnSelectType1();
    afx_msg void OnSelectType2();
    DECLARE_MESSAGE_MAP()
};

class CWtgSystemInfoDlg : public CWtgPageBase {
public:
    explicit CWtgSystemInfoDlg(CWtgNewMainDlg* pWizard);
    int OnWizardNext() override;
    int GetNextPageId() override;
    int GetPrevPageId() override { return IDD_WTG_TYPE; }
    // The values shown; read from the running system when the page opens.
    WtgSystemInfo m_info;
    std::wstring m_strOsName;
    bool m_bInfoSet = false;  // tests set m_info themselves

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CWtgNewSelectDeviceDlg : public CWtgPageBase {
public:
    explicit CWtgNewSelectDeviceDlg(CWtgNewMainDlg* pWizard);
    int OnWizardNext() override;
    int OnWizardBack() override;
    int GetPrevPageId() override;
    void FillDeviceList();
    std::vector<uim::WtgDeviceItem> m_vecDevices;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnRefresh();
    CButtonXP m_btnRefresh;
    EUI::CUIButton m_skinRefresh;
    EUI::CUICombo m_skinCombo;
    DECLARE_MESSAGE_MAP()
};

class CWtgExcuteDlg : public CWtgPageBase {
public:
    explicit CWtgExcuteDlg(CWtgNewMainDlg* pWizard);
    int IsFirstPage() override;
    int OnWizardBack() override { return -1; }
    int GetPrevPageId() override { return IDD_WTG_DEVICE; }

protected:
    BOOL OnInitDialog() override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    EUI::CUIProgress m_skinBar;
    CBrush m_brArea;
    DECLARE_MESSAGE_MAP()
};

class CWtgAdvancedDlg : public CDialog, public EUI::CUIWndSkin {
public:
    explicit CWtgAdvancedDlg(CWnd* pOwner);

protected:
    BOOL OnInitDialog() override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnAdvOk() { CDialog::OnOK(); }
    afx_msg void OnAdvCancel() { CDialog::OnCancel(); }
    CButtonXP m_btnOK;
    EUI::CUIButton m_skinOK;
    CButtonWin7 m_btnCancel;
    EUI::CUICombo m_skinCombo1, m_skinCombo2;
    CBrush m_brWhite;
    int m_nDpi = 96;
    DECLARE_MESSAGE_MAP()
};

class CWtgNewMainDlg : public CWizDialog, public EUI::CUIWndSkin {
public:
    explicit CWtgNewMainDlg(CWnd* pParent);
    ~CWtgNewMainDlg() override;

    void SetManager(IManager* pManager) { m_pManager = pManager; }
    IManager* Manager() const;
    // Inside WinPE only the execution page is shown (the system's answer unless set).
    int m_nWinPE = -1;
    bool InWinPE() const;

    CWtgSelectTypeDlg* m_pTypePage = nullptr;
    CWtgSystemInfoDlg* m_pSystemInfoPage = nullptr;
    CWtgNewSelectDeviceDlg* m_pDevicePage = nullptr;
    CWtgExcuteDlg* m_pExecutePage = nullptr;

    void OnCaptionButtonClick(int nId) override;
    void ShowAdvanced(bool bShow);

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override { EndDialog(0); }
    afx_msg void OnAdvanced();
    afx_msg void OnCancelCmd() { EndDialog(0); }

    IManager* m_pManager = nullptr;
    EUI::CUIButton m_skinAdvanced;

    DECLARE_MESSAGE_MAP()
};
