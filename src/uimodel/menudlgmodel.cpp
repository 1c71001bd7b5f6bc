#include "uimodel/menudlgmodel.h"

namespace uim {

Rc MenuDlgWindow(MenuDlgStyle style, const Rc& rcParent, Pt ptFlat, const Rc& rcUse, int nRows)
{
    const int nList = kMenuRowHeight * nRows;
    switch (style) {
    case MenuDlgStyle::AtRect:
        return {rcUse.left, rcUse.top, rcUse.right, rcUse.top + nList + 2};
    case MenuDlgStyle::Flat:
        return {ptFlat.x, ptFlat.y, ptFlat.x + 220, ptFlat.y + nList + 2};
    case MenuDlgStyle::Anchored:
    default:
        return {rcParent.right - 205, rcParent.top + 30, rcParent.right - 5, rcParent.top + 30 + nList + 9};
    }
}

std::vector<Rc> MenuDlgRows(MenuDlgStyle style, int nWidth, int nRows)
{
    // The anchored style's rows start under its band; the others inside a
    // one-pixel outline.
    const int y0 = style == MenuDlgStyle::Anchored ? kMenuBandHeight : 1;
    std::vector<Rc> rows;
    for (int i = 0; i < nRows; ++i)
        rows.push_back({1, y0 + kMenuRowHeight * i, nWidth - 1, y0 + kMenuRowHeight * (i + 1)});
    return rows;
}

int MenuDlgHitTest(const std::vector<Rc>& rows, Pt pt)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Contains(pt))
            return static_cast<int>(i);
    return -1;
}

} // namespace uim
