// The surface test: reads every sector of a disk or a partition (or, in a
// quick check, an evenly spread sample) and lists the sectors that cannot be
// read, on a map of the target, with the count, the speed and the time. It
// never writes.
//
// The reading runs on a worker that never touches a window: it keeps its
// position and the bad sectors it finds in shared state, which this dialog
// polls on its own thread a few times a second, so no bad sector is lost and
// a stop never waits for a painting thread. Stop asks the worker to end after
// the read it is in; closing during a scan stops it and closes the window
// once the worker has ended, without the window's thread ever waiting for it.
//
//     CChkBadSectorDlg dlg(this);
//     dlg.SetTarget(nDisk, 0, nSectors, 0);
//     dlg.UseDiskTitle();
//     dlg.DoModal();
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/controls/richeditgs.h"
#include "ui/controls/staticgroup.h"
#include "ui/disktools/advprogress.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euictl.h"
#include "ui/skin/euiprogress.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/surfacescan.h"

#define IDD_SURFACE_DLG 202
#define IDC_SURFACE_LOG 1062
#define IDC_SURFACE_BAR 1063
#define IDC_SURFACE_PERCENT 1064
#define IDC_SURFACE_QUICK 1065
#define IDC_SURFACE_GROUP_PROGRESS 1072
#define IDC_SURFACE_GROUP_STATS 1073
#define IDC_SURFACE_GROUP_LEGEND 1074
#define IDC_SURFACE_BAD 1075
#define IDC_SURFACE_SPEED 1076
#define IDC_SURFACE_ELAPSED 1077
#define IDC_SURFACE_REMAINING 1078
#define IDC_SURFACE_CELL 1080
#define IDC_SURFACE_BAD_LABEL 1081
#define IDC_SURFACE_ELAPSED_LABEL 1082
#define IDC_SURFACE_REMAINING_LABEL 1182
#define IDC_SURFACE_LEGEND_GREY 1183
#define IDC_SURFACE_LEGEND_GREEN 1184
#define IDC_SURFACE_LEGEND_RED 1185

class CChkBadSectorDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CChkBadSectorDlg)
public:
    explicit CChkBadSectorDlg(CWnd* pParent = nullptr);
    ~CChkBadSectorDlg() override;

    void SetTarget(int32_t nDisk, int64_t nStart, int64_t nSectors, int32_t bPartition);
    void UseDiskTitle() { m_bDiskTitle = 1; }

    // Upper left corner of the legend's first square in client pixels at a
    // DPI; the squares stand 21 pixels apart (scaled) below it.
    static POINT LegendOrigin(int nDpi);

    // For tests: the map, and whether a worker runs.
    CAdvProgress& Map() { return m_map; }
    bool IsScanning() const { return m_bScanning; }
    int64_t BadCount() const { return m_nBadShown; }

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnOK() override;
    void OnCancel() override;

    afx_msg void OnTimer(UINT_PTR nId);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnScanEnded(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();
    afx_msg void OnClose();

    void StartScan();
    // Takes what the worker found since the last call to the window.
    void Poll();
    void FinishScan(uim::SurfaceScanEnd eEnd);
    void Append(const std::wstring& str);
    void SetItemText(int nId, const std::wstring& str);
    std::wstring ItemText(int nId) const;
    std::wstring Text(const wchar_t* pszKey) const;
    int S(int n) const { return ::MulDiv(n, m_nDpi, 96); }

    static DWORD WINAPI ScanThread(LPVOID pParam);

    // The target.
    int32_t m_bDiskTitle = 0;
    int32_t m_nDisk = -1;
    int64_t m_nStart = 0;
    int64_t m_nSectors = 0;
    int32_t m_bPartition = 0;
    uint32_t m_nBytesPerSector = 512;

    // The scan.
    uim::CSurfaceScanShared m_shared;
    uim::SurfacePlan m_plan;
    uim::SurfaceScanEnd m_eEnd = uim::SurfaceScan_Completed;   // written by the worker before its note
    HANDLE m_hWorker = nullptr;
    bool m_bScanning = false;
    bool m_bCloseWhenEnded = false;
    bool m_bHeading = false;
    int64_t m_nElapsed = 0;
    int m_nPercentShown = -1;
    int64_t m_nBadShown = -1;
    int64_t m_nPosShown = 0;
    std::chrono::steady_clock::time_point m_tSpeed;
    std::chrono::steady_clock::time_point m_tRemaining;
    bool m_bSpeedShown = false;
    bool m_bRemainingShown = false;

    int m_nDpi = 96;
    CAdvProgress m_map;
    CButtonWin7 m_btnOK;
    CButtonWin7 m_btnCancel;
    EUI::CUIButton m_skinOK;
    EUI::CUIButton m_skinCancel;
    EUI::CUIProgress m_skinBar;
    EUI::CUICheckBox m_skinQuick;
    CStaticGroup m_groupLegend, m_groupStats, m_groupProgress;
    CRichEditCtrlGS m_log;
    CBrush m_brBk;

    DECLARE_MESSAGE_MAP()
};
