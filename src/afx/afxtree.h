// The tree-view control, thin: items inserted, counted, read and removed,
// and the image list the items draw from.
#pragma once

#include "afx/afxwnd.h"

#include <commctrl.h>

#include <string>

class CTreeCtrl : public CWnd {
    DECLARE_DYNAMIC(CTreeCtrl)
public:
    HTREEITEM InsertItem(const TVINSERTSTRUCTW* pInsert)
    {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(pInsert)));
    }
    // An item under hParent (TVI_ROOT), placed by hAfter (TVI_LAST, TVI_SORT...).
    HTREEITEM InsertItem(const wchar_t* pszText, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                         HTREEITEM hAfter = TVI_LAST);
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT))); }
    UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
    HIMAGELIST SetImageList(HIMAGELIST hList, int nType)
    {
        return reinterpret_cast<HIMAGELIST>(SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(nType),
                                                        reinterpret_cast<LPARAM>(hList)));
    }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetNextSiblingItem(HTREEITEM h) const { return GetNextItem(h, TVGN_NEXT); }
    HTREEITEM GetNextItem(HTREEITEM h, UINT nCode) const
    {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, nCode, reinterpret_cast<LPARAM>(h)));
    }
    std::wstring GetItemText(HTREEITEM h) const;
    // The item's image; FALSE when the item cannot be read.
    BOOL GetItemImage(HTREEITEM h, int& nImage, int& nSelectedImage) const;
};
