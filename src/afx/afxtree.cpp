#include "afx/afxtree.h"

IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)

HTREEITEM CTreeCtrl::InsertItem(const wchar_t* pszText, int nImage, int nSelectedImage, HTREEITEM hParent,
                                HTREEITEM hAfter)
{
    TVINSERTSTRUCTW tvi{};
    tvi.hParent = hParent;
    tvi.hInsertAfter = hAfter;
    tvi.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tvi.item.pszText = const_cast<wchar_t*>(pszText);
    tvi.item.iImage = nImage;
    tvi.item.iSelectedImage = nSelectedImage;
    return InsertItem(&tvi);
}

std::wstring CTreeCtrl::GetItemText(HTREEITEM h) const
{
    wchar_t sz[261] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = h;
    item.pszText = sz;
    item.cchTextMax = 260;
    SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return sz;
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM h, int& nImage, int& nSelectedImage) const
{
    TVITEMW item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = h;
    if (!SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return FALSE;
    nImage = item.iImage;
    nSelectedImage = item.iSelectedImage;
    return TRUE;
}
