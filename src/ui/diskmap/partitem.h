// One block of a disk row: a partition or an unallocated region, painted from
// its own copy of the region's description, reporting presses and pointer
// movement to the row, the view that holds the row and the main window.
#pragma once

#include <cstdint>

#include "afx/afxwin.h"
#include "ui/controls/windowtip.h"

struct PART_BLOCK_INFO {
    int32_t nDiskIndex;
    int32_t nPartIndex;
    int32_t bUnallocated;
    int32_t bPrimary;
    wchar_t chLetter;
    wchar_t szLabel[65];
    int64_t nTotalSectors;
    int64_t nUsedSectors;
    int64_t nEntrySectors;
    wchar_t szFsName[64];
    COLORREF crFsColor;
    int32_t bBoot;
    int32_t bSystem;
};

class CPartItem : public CButton {
    DECLARE_DYNAMIC(CPartItem)
public:
    CPartItem();
    ~CPartItem() override;

    void SetInfo(const PART_BLOCK_INFO* pInfo) { m_info = *pInfo; }
    PART_BLOCK_INFO* GetInfo() { return &m_info; }
    void SetSelected(int bSelected);
    int IsSelected() const { return m_bSelected; }
    void SetHover(bool bHover) { m_bHover = bHover; }
    bool IsHover() const { return m_bHover; }
    void SetMarked() { m_bMarked = 1; }
    void DisableRightClick() { m_bNoRightClick = true; }
    void EnableLeftClick() { m_bNoLeftClick = false; m_bNotifyParent = 1; }
    void DisableLeftClick() { m_bNoLeftClick = true; m_bNotifyParent = 0; }
    void SetNotifyParent() { m_bNotifyParent = 1; }
    // Bytes per sector of the block's disk (the row gives it from the disk).
    void SetSectorSize(uint32_t n) { m_nBytesPerSector = n ? n : 512; }
    // The two text lines and the tip, as painted.
    CString LineOne() const;
    CString LineTwo() const;
    CString TipText() const;
    const CString& GetTipText() const { return m_tip.GetText(); }
    HWND TipWindow() const { return m_tip.m_hWnd; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void PostNcDestroy() override;
    void Press(bool bRight);

    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();

    int m_bMarked = 0;
    bool m_bNoLeftClick = false;
    bool m_bNoRightClick = false;
    PART_BLOCK_INFO m_info{};
    int m_bSelected = 0;
    CWindowTip m_tip;
    CFont m_font;
    int m_bNotifyParent = 0;
    bool m_bHover = false;
    bool m_bTipMade = false;
    uint32_t m_nBytesPerSector = 512;

    DECLARE_MESSAGE_MAP()
};
