// One disk of a layout snapshot as a row: a head area with the disk's
// picture, number, partition style and size, then one block per partition or
// unallocated region in disk order. Rows of disks that cannot be shown as
// blocks (dynamic, offline) show a message instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "afx/afxwin.h"
#include "ui/diskmap/partitem.h"

class IDisk;

// The head button of a classic-mode row: it holds the row's disk number,
// size and selection, and posts the disk selection.
class CPanelHead : public CButton {
    DECLARE_DYNAMIC(CPanelHead)
public:
    void SetSelected(int bSelected);
    void SetHover(bool bHover) { m_bHover = bHover; }
    void SetPassive() { m_bPassive = 1; }

    int m_bSelected = 0;
    int m_nDiskNumber = 0;
    int64_t m_nTotalSectors = 0;
    int m_bPassive = 0;
    bool m_bHover = false;
    uint32_t m_nBytesPerSector = 512;

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    void Press(bool bRight);

    DECLARE_MESSAGE_MAP()
};

class CDiskPanel : public CWnd {
    DECLARE_DYNAMIC(CDiskPanel)
public:
    CDiskPanel();
    ~CDiskPanel() override;

    void AddPart(const PART_BLOCK_INFO* pInfo, bool bMarked);
    void RemoveAllParts();
    void LayoutParts();
    void SelectDisk(int nDisk);
    void SetDiskSelected(BOOL bSelected);
    void SelectPart(int nPart);
    void SetDiskHighlighted(int bOn);
    void HoverPart(int nPart);
    void ClearPartHover();
    void ClearPartSelection();
    void SetDiskSectors(int64_t n);
    void GetSelection(int* pDisk, int* pPart) const;
    // Every block now in the row ignores left clicks and reports to the main
    // window / takes left clicks and reports to the row.
    void DisableBlockClicks();
    void EnableBlockClicks();
    // After a language change or a reload: the action button's caption anew,
    // every block and the row repainted, and the button repainted a hundred
    // times over a second (600 ms on) by a worker that only posts paints.
    void StartRefreshAnimation();
    // Paints the refresh worker has posted to the action button so far.
    int RefreshPaintsPosted() const { return m_spRefreshPosted ? m_spRefreshPosted->load() : 0; }

    void SetCloseOwnerOnAction() { m_bCloseOwnerOnAction = true; }
    void SetNoLeftClick() { m_bNoLeftClick = true; }
    void SetNoRightClick() { m_bNoRightClick = true; }
    void SetKeepBlocksClickable(bool b) { m_bKeepBlocksClickable = b; }
    void SetInDialog(int b) { m_bInDialog = b; }
    void SetHealthState(int n) { m_nHealth = n; }
    void SetRowIndex(int n) { m_nRowIndex = n; }
    void SetHealthIconRect(const RECT& rc) { m_rcHealthIcon = rc; }
    void SetHovered(bool b);
    bool IsHovered() const { return m_bHover; }

    // The mode's holder of the row's disk number, size and selection.
    bool IsListMode() const;
    int DiskNumber() const;
    int64_t TotalSectors() const;
    int IsRowSelected() const;
    int IsDiskSelected() const { return m_bDiskSelected; }
    const std::vector<CPartItem*>& Parts() const { return m_vecParts; }
    CPartItem* FindPart(int nPart) const;
    // Texts of the head area as painted.
    CString CaptionText() const;
    CString StyleText() const;
    CString SizeText() const;
    int HeadPicture() const;

    // The disk filled in last, borrowed; the fill sets the state flags.
    IDisk* m_pDisk = nullptr;
    int m_bDynamic = 0;
    int m_bGpt = 0;
    int m_bOffline = 0;
    int m_bExtraState = 0;
    int m_nDiskNumber = 0;
    int64_t m_nTotalSectors = 0;
    int m_bSelected = 0;
    CPanelHead m_Head;

    BOOL Create(CWnd* pParent, UINT nID);

protected:
    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnActionButton();
    afx_msg LRESULT OnDiskSelectedMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPartSelectedMsg(WPARAM wParam, LPARAM lParam);
    void UpdateActionButton();
    uint32_t SectorSize() const;

    bool m_bCloseOwnerOnAction = false;
    bool m_bNoLeftClick = false;
    bool m_bNoRightClick = false;
    bool m_bKeepBlocksClickable = false;
    int m_bDiskSelected = 0;
    int m_nSelPart = -1;
    int m_bInDialog = 0;
    CRect m_rcHead;
    CRect m_rcLayout;
    RECT m_rcHealthIcon{24, 13, 44, 30};
    int m_nRowIndex = -1;
    int m_nHealth = 1;
    std::vector<CPartItem*> m_vecParts;
    CButton m_btnAction;
    bool m_bHover = false;
    std::shared_ptr<std::atomic<int>> m_spRefreshPosted;

    DECLARE_MESSAGE_MAP()
};
