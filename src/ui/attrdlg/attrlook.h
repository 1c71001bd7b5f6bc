// The frame's look of the attribute dialogs: 550 x 240 pixels, the header
// picture of the partition dialogs, and the dialog's own keys and pages.
#pragma once

#include "ui/opdlg/opdialog.h"

inline OpDialogLook AttrDialogLook(UINT nTemplate, const wchar_t* pszCaptionKey, const wchar_t* pszHeaderKey,
                                   const char* pszHelpPage, const wchar_t* pszWebKey)
{
    OpDialogLook look;
    look.nTemplate = nTemplate;
    look.pszCaptionKey = pszCaptionKey;
    look.pszHeaderKey = pszHeaderKey;
    look.nHeaderIcon = 188;
    look.pszHelpPage = pszHelpPage;
    look.pszWebKey = pszWebKey;
    return look;
}
