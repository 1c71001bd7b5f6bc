// The block view of the lower pane: every disk of the layout as a heading
// followed by 360 x 80 blocks that wrap with the pane's width, reporting
// selections to the main window and handing the pane back to the partition
// list with its close button.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "afx/afxwin.h"

class IDiskMgr;

struct DISK_RES_ITEM {
    int32_t nKind;        // 0 disk heading, 1 block
    int32_t nDisk;
    int32_t nPart;        // -1 on headings, 0 on state blocks
    uint64_t ullUsed;
    uint64_t ullFree;
    uint64_t ullTotal;
    wchar_t chLetter;
    wchar_t szLabel[64];
    wchar_t szGptType[32];
    int32_t nFileSystem;
    uint8_t bSystem, bBoot, bPrimary, bActive, bBitLocker, bGptDisk, bDynamic, bOffline, bRemovable,
        bNoPartition, bAligned;
};

class CDiskResViewCtrl : public CWnd {
    DECLARE_DYNAMIC(CDiskResViewCtrl)
public:
    struct Item {
        RECT rcItem{};
        RECT rcLink{};      // the dynamic-disk link of a dynamic disk's block
        int nState = 0;     // bit 0 hovered, bit 1 selected; 3 on a dynamic
                            // disk's block: the pointer is on its link
        DISK_RES_ITEM info{};
    };

    ~CDiskResViewCtrl() override;
    BOOL Create(CWnd* pParent, UINT nID);
    void SetListWindows(HWND hList, HWND hHeader) { m_hWndList = hList; m_hWndListHeader = hHeader; }
    void AddItem(const DISK_RES_ITEM& info);
    void DeleteAllItems();
    void SelectItem(int nDisk, int nPart, BOOL bFocus);
    const std::vector<Item>& Items() const { return m_items; }
    int GetScrollPos() const { return m_nScrollPos; }
    int ContentHeight() const { return m_nContentHeight; }
    // The close button's place (client coordinates).
    CRect CloseRect() const;
    // The pointer rests on the info icon of the hovered block.
    bool IsInfoHot() const { return m_bInfoHot; }
    // The lines of a block's info box, and the box's place in content
    // coordinates (as painted).
    static std::vector<std::wstring> InfoLines(const DISK_RES_ITEM& r);
    CRect InfoBoxRect(CDC* pDC, const Item& item) const;
    // Where cfg.ini is looked for (the program's folder by default).
    void SetConfigPath(const CString& strPath) { m_strConfig = strPath; }

protected:
    bool HasScrollBar() const { return m_nPage <= m_nScrollMax; }
    int HitTest(CPoint pt) const;
    void Select(int i);
    void DrawItem(CDC* pDC, Item& item);
    void DrawInfoBox(CDC* pDC, const Item& item);
    // Starts the unlock tool on a locked volume and waits, keeping the
    // window alive; true when the tool ran.
    bool RunUnlockTool(const DISK_RES_ITEM& r);
    void SetScroll(int nPos);
    CString ConfigPath() const;

    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnVScroll(UINT nSBCode, int nPos, HWND hScrollBar);

    std::vector<Item> m_items;
    int m_nSelected = -1;
    int m_nHot = -1;
    int m_nContentHeight = 0;
    int m_nScrollPos = 0;
    int m_nPage = 0;
    int m_nScrollMax = -1;
    bool m_bCloseHot = false;
    bool m_bInfoHot = false;
    HWND m_hWndList = nullptr;
    HWND m_hWndListHeader = nullptr;
    CString m_strConfig;

    DECLARE_MESSAGE_MAP()
};

// The records of a layout snapshot, in display order: per disk a heading,
// then its blocks (or one state block).
std::vector<DISK_RES_ITEM> BuildResItems(IDiskMgr* pSet);
