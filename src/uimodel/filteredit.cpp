#include "uimodel/filteredit.h"

#include <cstdint>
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

namespace uim {

int ProgressFillWidth(int nWidth, int nPos, int nLow, int nHigh)
{
    const int64_t nInner = nWidth > 2 ? nWidth - 2 : 0;
    if (nHigh <= nLow)
        return 0;
    const int64_t nClamped = nPos < nLow ? nLow : nPos > nHigh ? nHigh : nPos;
    return static_cast<int>(nInner * (nClamped - nLow) / (int64_t{nHigh} - nLow));
}

} // namespace uim
