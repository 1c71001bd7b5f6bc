// An HTML page as a control of a dialog: made in the place of the dialog's
// placeholder static 1178, showing a local page (upgrade.html, news.html)
// in the browser control where it exists and in our page view otherwise. A
// link whose target begins with "app:" (any letter case) is no navigation:
// the rest of the target goes to OnAppCmd and the page stays.
//
//     m_html.CreateFromStatic(this);
//     m_html.Navigate(BesideProgram(L"news.html"));
#pragma once

#include <string>

#include "ui/controls/htmlhost.h"

constexpr UINT IDC_HTML_PLACEHOLDER = 1178;

class CHtmlCtrl : public CHtmlViewHost {
public:
    CHtmlCtrl();
    ~CHtmlCtrl() override;

    // Clears the plain frame and puts the page where static 1178 of the
    // dialog is (the static goes); FALSE when the dialog has none or no
    // window could be made.
    BOOL CreateFromStatic(CWnd* pParent);
    // Pages loaded afterwards show no border and no scroll bars.
    void SetPlainFrame() { CHtmlViewHost::SetPlainFrame(true); }

    // An "app:" link: the text after the colon.
    virtual void OnAppCmd(const std::wstring& strCmd);

    // The target begins with "app:"; pRest gets what follows.
    static bool IsAppLink(const std::wstring& strUrl, std::wstring* pRest);

private:
    bool OnLink(const std::wstring& strUrl);
};
