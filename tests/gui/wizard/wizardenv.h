// What the wizards' GUI tests share: the shipped English texts in the tests'
// language table, and a point of a window's client area on the screen.
#pragma once

#include <windows.h>

#include <string>

namespace gui {

// Puts every text of lang/en.txt beside the test program into the tests'
// language table (once; later calls only put them back). False when the
// file is missing or holds no texts.
bool UseShippedTexts();
// A text of the shipped file, empty when it has none.
std::wstring ShippedText(const wchar_t* pszKey);

POINT ClientPoint(HWND hWnd, int x, int y);

} // namespace gui
