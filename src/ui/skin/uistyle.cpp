#include "ui/skin/uistyle.h"

namespace {
bool s_bNewStyle = true;
}

bool IsNewUiStyle()
{
    return s_bNewStyle;
}

void SetNewUiStyle(bool bNew)
{
    s_bNewStyle = bNew;
}
