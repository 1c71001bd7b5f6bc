#include "uimodel/filteredit.h"

#include <cwchar>

namespace uim {

bool LabelEditTakes(wchar_t ch, unsigned nLimit)
{
    if (nLimit == 11)
        return ch == 0 || !std::wcschr(L"\"&*+,./:;<=>?[\\]|", ch);
    return ch != L'&';
}

bool IntEditTakes(wchar_t ch) { return (ch >= L'0' && ch <= L'9') || ch == 8 || ch == L'.'; }

unsigned GetTextCellWidth(const std::wstring& strText)
{
    unsigned n = 0;
    for (wchar_t ch : strText)
        n += static_cast<unsigned>(ch) > 127 ? 2 : 1;
    return n;
}

} // namespace uim
