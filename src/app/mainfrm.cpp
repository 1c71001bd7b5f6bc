#include "app/mainfrm.h"

#include "engine/lang/translang.h"

std::wstring CMainFrame::GetTitleText()
{
    return GetObjectLang()->GetString(L"0720");
}
