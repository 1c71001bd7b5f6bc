// Which typed characters the filtered edit boxes take, and the width of a
// text in character cells (a character above 127 takes two).
#pragma once

#include <string>

namespace uim {

// A label edit drops, with its text limit at 11 (a FAT label), the
// characters a FAT label cannot hold; with any other limit only '&'.
bool LabelEditTakes(wchar_t ch, unsigned nLimit);
// A number edit takes digits, the period and backspace only.
bool IntEditTakes(wchar_t ch);
unsigned GetTextCellWidth(const std::wstring& strText);

} // namespace uim

namespace uim {

// Pixels of a flat progress bar's fill: the position inside the bar's own
// range, clamped to it, over the inner width (w - 2).
int ProgressFillWidth(int nWidth, int nPos, int nLow, int nHigh);

} // namespace uim
