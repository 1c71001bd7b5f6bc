// The wait window while every disk is read again: a worker re-reads the
// manager and binds the operation object to the new layout; the window shows
// the partition being read under a moving block and closes itself when the
// worker is done. The keyboard cannot close it.
//
//     CReloadDlg dlg(this);
//     dlg.SetEngine(Manager(), Operation());
//     dlg.DoModal();
#pragma once

#include "afx/afxwin.h"
#include "ui/skin/euiwndskin.h"

class IManager;
class IOperation;

#define IDD_RELOAD_DLG 177

constexpr UINT kMsgReloadDone = 7184;
constexpr UINT_PTR kReloadTimer = 10000;

class CReloadDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CReloadDlg)
public:
    explicit CReloadDlg(CWnd* pParent = nullptr);
    ~CReloadDlg() override;

    void SetEngine(IManager* pManager, IOperation* pOperation)
    {
        m_pManager = pManager;
        m_pOperation = pOperation;
    }

    int m_bHaveNotice = 0;
    int m_nPartNumber = 0;
    int m_nDiskIndex = 0;
    wchar_t m_chLetter = L'*';
    int m_nMarqueePos = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg LRESULT OnReloadDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDiskLoadNotice(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnDestroy();

    static DWORD WINAPI ReloadDisksThread(LPVOID pParam);
    void WaitWorker();

    IManager* m_pManager = nullptr;
    IOperation* m_pOperation = nullptr;
    HANDLE m_hThread = nullptr;
    bool m_bDone = false;

    DECLARE_MESSAGE_MAP()
};
