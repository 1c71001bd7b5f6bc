// The disk map pane: one row per disk of the manager's last layout snapshot
// (new style), or one row that shows the disk the main window chooses
// (classic style). It keeps the selection, mirrors hover across rows and
// lets its rows report clicks to the main window.
#pragma once

#include <cstdint>
#include <vector>

#include "afx/afxwin.h"
#include "ui/diskmap/diskpanel.h"

class IDisk;
class IManager;

class CDiskPanelView : public CScrollView {
    DECLARE_DYNAMIC(CDiskPanelView)
public:
    CDiskPanelView();
    ~CDiskPanelView() override;

    BOOL Create(CWnd* pParent, UINT nID);
    void OnInitialUpdate() override;

    void RebuildPanels();
    // After a language change: every row (classic: the one row) refreshes
    // its action button and is filled again with its own disk.
    void RefreshWithAnimation();
    void FillDiskPanel(IDisk* pDisk, CDiskPanel* pPanel);
    void ShowDisk(IDisk* pDisk);
    void SelectCurrentDisk();
    void SetSelection(int nDisk, int nPart);
    void SelectDisk(int nDisk) { SetSelection(nDisk, -1); }
    void SelectPartition(int nDisk, int nPart) { SetSelection(nDisk, nPart); }
    CDiskPanel* FindPanel(int nDisk);
    // The row of that disk among the rows of list mode; *ppPanel is written
    // only when one is found (classic mode has none to find).
    void FindPanelByDisk(CDiskPanel** ppPanel, int nDisk);
    CDiskPanel* GetCurrentPanel();
    int GetSelectedDisk();
    // Classic mode: selects that block of the one row.
    void SelectClassicPart(int nPart);
    IDisk* FindDisk(int nDiskIndex);
    void UpdateScrollSizes();
    void ScrollToSelection();
    void SetNoAutoScroll() { m_bNoAutoScroll = true; }
    const std::vector<CDiskPanel*>& Panels() const { return m_vecPanels; }
    // The manager the view reads (the process's one by default).
    void SetManager(IManager* pManager) { m_pManager = pManager; }
    // A device rescan ran: the next rebuild makes the rows again.
    void SetRescanFlag(bool b) { m_bRescan = b; }

protected:
    void CreatePanels();
    void PlaceRows(int cx);
    IManager* Manager();

    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg LRESULT OnDiskHover(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPartHover(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSelectMsg(WPARAM wParam, LPARAM lParam);

    bool m_bNoAutoScroll = false;
    int m_nSelDisk = 0;
    int m_nSelPart = -1;
    RECT m_rcHealthIcon{24, 13, 44, 30};
    std::vector<uint32_t> m_vecDiskHealth;
    CDiskPanel m_ClassicPanel;
    CDiskPanel* m_pCurPanel = nullptr;
    std::vector<CDiskPanel*> m_vecPanels;
    IManager* m_pManager = nullptr;
    bool m_bRescan = false;

    DECLARE_MESSAGE_MAP()
};

// The name and colour of a file system by code, as the map shows it.
void MapFileSystemName(int nCode, wchar_t* pszName, size_t nSize, COLORREF* pColor, bool* pUnallocated);
