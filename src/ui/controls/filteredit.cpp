#include "ui/controls/filteredit.h"

#include <string>

#include "uimodel/filteredit.h"

IMPLEMENT_DYNAMIC(CLabelEdit, CWnd)

BEGIN_MESSAGE_MAP(CLabelEdit, CWnd)
    ON_WM_CHAR()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CIntEdit, CWnd)
    ON_WM_CHAR()
END_MESSAGE_MAP()

void CLabelEdit::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    const unsigned nLimit = static_cast<unsigned>(::SendMessageW(m_hWnd, EM_GETLIMITTEXT, 0, 0));
    if (uim::LabelEditTakes(static_cast<wchar_t>(nChar), nLimit))
        CWnd::OnChar(nChar, nRepCnt, nFlags);
}

void CIntEdit::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    if (uim::IntEditTakes(static_cast<wchar_t>(nChar)))
        CWnd::OnChar(nChar, nRepCnt, nFlags);
}

std::wstring GetWindowTextOf(HWND hWnd)
{
    const int n = ::GetWindowTextLengthW(hWnd);
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    ::GetWindowTextW(hWnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

unsigned GetWindowTextWidth(HWND hWnd)
{
    return uim::GetTextCellWidth(GetWindowTextOf(hWnd));
}
