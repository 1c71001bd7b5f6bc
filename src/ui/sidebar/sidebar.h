// The column of task panels at the left of the main window: the wizards
// panel, the operations panel and the numbered panel of pending operations,
// stacked 10 pixels apart, with the scroll range of what they hold.
#pragma once

#include "afx/afxwin.h"
#include "ui/sidebar/sidepanel.h"

class CSidebar : public CScrollView {
    DECLARE_DYNAMIC(CSidebar)
public:
    CSidebar();
    ~CSidebar() override;

    BOOL CreateBar(CWnd* pParent);
    void OnInitialUpdate() override;
    CSidePanel* GetWizardPanel() { return &m_panelWizards; }
    CSidePanel* GetOperationPanel() { return &m_panelOperations; }
    CSidePanel* GetPendingPanel() { return &m_panelPending; }
    CSidePanel* ScrollToTop();
    void RefreshTexts();
    void DisableOperationItems();
    // Where the program runs: WinPE and the system's version decide rows.
    static void SetPlace(bool bWinPE, int nMajor, int nMinor);
    int PanelWidth() const { return m_nPanelWidth; }

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void Restack();

    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg LRESULT OnPanelResized(WPARAM wParam, LPARAM lParam);

    CSidePanel m_panelWizards;
    CSidePanel m_panelOperations;
    CSidePanel m_panelSpare;
    CSidePanel m_panelPending;
    int m_nPanelWidth = 218;

    DECLARE_MESSAGE_MAP()
};
