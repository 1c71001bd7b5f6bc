// The portable-version wizard (CreatePortable): an introduction, the choice
// of where the copy goes (a USB device's root or a folder of the user's) and
// the copy of the program's folder into a folder of its own there, with
// progress, a stop and the result.
//
//     RunCreatePortableWizard(pMainWnd);
//
// The copy runs on a worker over the folder-tree copy engine
// (services/pezxexec.h); a stop is carried out by a second worker that waits
// for the copy to end, so the user-interface thread never waits for a thread
// that sends it messages. What Next, Cancel and the close request do while a
// copy runs or stops is uimodel/portcopy.h's; the destination's rules are
// uimodel/portdest.h's.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "afx/afxwin.h"
#include "engine/report/progress.h"
#include "services/pezxexec.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euictl.h"
#include "ui/skin/euiprogress.h"
#include "ui/skin/euiwndskin.h"
#include "ui/wizard/wizdlg.h"
#include "uimodel/portcopy.h"

// Runs the wizard modally over pParent; its modal result.
INT_PTR RunCreatePortableWizard(CWnd* pParent);

constexpr int IDD_PORTABLE_WIZARD = 6036;
constexpr int IDD_PORTABLE_FIRST = 6037;
constexpr int IDD_PORTABLE_DEST = 6038;
constexpr int IDD_PORTABLE_COPY = 6039;

constexpr int IDC_PORTABLE_TEXT = 1430;      // every page's first text; the copy page's status line
constexpr int IDC_PORTABLE_NOTE = 1407;      // the introduction's note, the warning line, the result line
constexpr int IDC_PORTABLE_TO_USB = 1432;
constexpr int IDC_PORTABLE_TO_FOLDER = 1433;
constexpr int IDC_PORTABLE_DEVICES = 1436;
constexpr int IDC_PORTABLE_FOLDER = 1435;
constexpr int IDC_PORTABLE_BROWSE = 1420;
constexpr int IDC_PORTABLE_BAR = 1063;
constexpr int IDC_PORTABLE_PERCENT = 1437;
constexpr int IDC_PORTABLE_HINT = 1431;

constexpr UINT MsgWizardEnd = 2426;
constexpr UINT MsgWizardQueryClose = 2429;
constexpr UINT MsgWizardRefreshHeader = 2430;
// The copy page's workers report here (posted): the copy's end (wParam: its
// result) and the stop's end.
constexpr UINT MsgPortableCopyEnded = WM_APP + 0x263;
constexpr UINT MsgPortableStopEnded = WM_APP + 0x264;

class CreatePortable;
class CreatePortableCreatingDlg;

// What the pages share.
struct PortableWizardData {
    std::wstring strSourPath;
    std::wstring strDesPath;
    IProgress* pProgress = nullptr;   // the current run's; owned here
    IPeZxExecute* pExecute = nullptr;
    int bUsbDevice = 0;
    int nResult = 0;
    int bFinished = 0;
    CreatePortableCreatingDlg* pCreatingPage = nullptr;
};

class CreatePortableFirstDlg : public CWizPage {
public:
    explicit CreatePortableFirstDlg(CreatePortable* pWizard);
    int IsFirstPage() override { return 1; }
    void OnSetActive() override;
    void OnHelp() override;

protected:
    BOOL OnInitDialog() override;
    CreatePortable* m_pOwner;
};

class CreatePortableSelDestDlg : public CWizPage {
public:
    explicit CreatePortableSelDestDlg(CreatePortable* pWizard);
    void OnSetActive() override;
    int OnWizardBack() override;
    int OnWizardNext() override;
    void OnHelp() override;

    int m_bUsbDevice = 0;
    int m_bCustomPath = 0;
    std::vector<wchar_t> m_vecDriveLetters;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnToUsb();
    afx_msg void OnToFolder();
    afx_msg void OnBrowse();
    afx_msg void OnDeviceChange();
    void Refuse(const std::wstring& strKey);
    wchar_t SelectedLetter() const;
    CButtonXP m_btnBrowse;
    EUI::CUIButton m_skinBrowse;
    EUI::CUICombo m_skinDevices;
    CreatePortable* m_pOwner;
    DECLARE_MESSAGE_MAP()
};

class CreatePortableCreatingDlg : public CWizPage {
public:
    explicit CreatePortableCreatingDlg(CreatePortable* pWizard);
    ~CreatePortableCreatingDlg() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    int OnWizardFinish() override;
    int QueryCancel() override;
    void OnHelp() override;
    uim::PortCopyState State() const { return m_road.State(); }

    afx_msg LRESULT OnQueryClose(WPARAM, LPARAM);
    afx_msg LRESULT OnProgressUpdate(WPARAM, LPARAM);

protected:
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnRefreshHeader(WPARAM, LPARAM);
    afx_msg LRESULT OnCopyEnded(WPARAM, LPARAM);
    afx_msg LRESULT OnStopEnded(WPARAM, LPARAM);
    afx_msg void OnDestroy();
    void StartRun();
    // A request while the copy runs or stops: asks when the road says so,
    // then carries out what it decides. True when the wizard may end.
    bool Request(uim::PortCopyRequest request);
    void StartStop();
    void JoinWorkers();
    PortableWizardData* Data() const;

    uim::PortCopyRoad m_road;
    std::thread m_copyThread;
    std::thread m_stopThread;
    ProgressNotify m_notify = {};
    EUI::CUIProgress m_skinBar;
    CreatePortable* m_pOwner;
    DECLARE_MESSAGE_MAP()
};

class CreatePortable : public CWizDialog, public EUI::CUIWndSkin {
public:
    explicit CreatePortable(CWnd* pParent);
    ~CreatePortable() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnCaptionButtonClick(int nId) override;
    void SetBackVisible(bool bShow);
    int DpiScaled(int n) const { return Scaled(n); }
    void RepaintHeader();

    PortableWizardData m_data;

protected:
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnCloseRequest(WPARAM, LPARAM);
    afx_msg LRESULT OnWizardEnd(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};
