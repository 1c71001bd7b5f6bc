#include "uimodel/menuexmodel.h"

namespace uim {

Rc MenuExEntryRect(int i)
{
    return Rc{1, 1 + kMenuExEntryHeight * i, 1 + kMenuExEntryWidth, 1 + kMenuExEntryHeight * (i + 1)};
}

Sz MenuExWindowSize(int nEntries, int nMargin)
{
    const int nCount = nEntries < 0 ? 0 : nEntries;
    return Sz{kMenuExEntryWidth + 2 * nMargin - 2, kMenuExEntryHeight * nCount + 2 * nMargin - 2};
}

int MenuExHitTest(int nEntries, Pt pt)
{
    for (int i = 0; i < nEntries; ++i)
        if (MenuExEntryRect(i).Contains(pt))
            return i;
    return -1;
}

Pt MenuExSubMenuOrigin(const Rc& rcEntryScreen, int nMargin)
{
    return Pt{rcEntryScreen.right, rcEntryScreen.top - nMargin};
}

std::array<Pt, 3> MenuExArrow(const Rc& rcEntry, int xTip, int nInset)
{
    const int yMid = (rcEntry.top + rcEntry.bottom) / 2;
    return {Pt{xTip, yMid}, Pt{xTip - nInset, yMid - nInset}, Pt{xTip - nInset, yMid + nInset}};
}

} // namespace uim
