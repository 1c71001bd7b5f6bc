#include "ui/controls/htmlctrl.h"

#include <cwctype>

#include "ui/bridge/pagebridge.h"

CHtmlCtrl::CHtmlCtrl()
{
    SetNavigateHook([this](const std::wstring& strUrl) { return OnLink(strUrl); });
}

CHtmlCtrl::~CHtmlCtrl() = default;

BOOL CHtmlCtrl::CreateFromStatic(CWnd* pParent)
{
    CHtmlViewHost::SetPlainFrame(false);
    HWND hStatic = pParent ? ::GetDlgItem(pParent->m_hWnd, IDC_HTML_PLACEHOLDER) : nullptr;
    if (!hStatic)
        return FALSE;
    RECT rc;
    ::GetWindowRect(hStatic, &rc);
    ::MapWindowPoints(nullptr, pParent->m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    ::DestroyWindow(hStatic);
    // The pages shown here are downloaded ones: their browser answers as the
    // program's other browsers do, but hands them no way into the program.
    COccManager* pPrevious = AfxGetControlContainer();
    CCustomOccManager manager(false);
    AfxEnableControlContainer(&manager);
    const bool bMade = CreateView(WS_CHILD | WS_VISIBLE, rc, pParent, IDC_HTML_PLACEHOLDER);
    AfxEnableControlContainer(pPrevious);
    return bMade ? TRUE : FALSE;
}

void CHtmlCtrl::OnAppCmd(const std::wstring&) {}

bool CHtmlCtrl::IsAppLink(const std::wstring& strUrl, std::wstring* pRest)
{
    if (strUrl.size() < 4)
        return false;
    const wchar_t* pszApp = L"app:";
    for (size_t i = 0; i < 4; ++i)
        if (std::towlower(strUrl[i]) != pszApp[i])
            return false;
    if (pRest)
        *pRest = strUrl.substr(4);
    return true;
}

bool CHtmlCtrl::OnLink(const std::wstring& strUrl)
{
    std::wstring strCmd;
    if (!IsAppLink(strUrl, &strCmd))
        return false;
    OnAppCmd(strCmd);
    return true;
}
