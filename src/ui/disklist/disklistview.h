// The lower pane of the main window: every disk and partition of the
// current layout, either as the partition list or as the block view. Both
// children are kept filled; cfg.ini [CONFIG] ShowListView chooses the one
// shown at start, and each child's switch button hands over to the other.
// Selections and clicks go from the children straight to the main window.
#pragma once

#include "afx/afxwin.h"
#include "ui/disklist/diskresview.h"
#include "ui/disklist/exlistctrl.h"

class IDiskMgr;

class CDiskListView : public CScrollView {
    DECLARE_DYNAMIC(CDiskListView)
public:
    static constexpr UINT kListId = 8788;
    static constexpr UINT kBlocksId = 6788;

    CDiskListView();
    ~CDiskListView() override;

    BOOL Create(CWnd* pParent, UINT nID);
    void OnInitialUpdate() override;

    // Rebuilds both children from a layout snapshot (null: nothing changes).
    void LoadDisks(IDiskMgr* pSet);
    void LoadBlocks(IDiskMgr* pSet);
    void Reload();
    void GetSelection(int* pDisk, int* pPart) const;
    void SelectItem(int nDisk, int nPart, BOOL bFocus);
    CExListCtrl* GetListCtrl() { return &m_list; }
    CDiskResViewCtrl* GetBlockView() { return &m_blocks; }

    // Where cfg.ini is read and written (beside the program unless set);
    // set before the window is made.
    void SetConfigPath(const CString& strPath) { m_strConfig = strPath; }

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void OnDraw(CDC* pDC) override;
    CString ConfigPath() const;

    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);

    CExListCtrl m_list;
    CDiskResViewCtrl m_blocks;
    IDiskMgr* m_pDiskSet = nullptr;
    CString m_strConfig;

    DECLARE_MESSAGE_MAP()
};

// Whether cfg.ini asks for the partition list at start: a non-zero number
// under [CONFIG] ShowListView; a missing file or key, or anything else, asks
// for the block view.
bool ShowListViewAtStart(const CString& strCfgPath);
