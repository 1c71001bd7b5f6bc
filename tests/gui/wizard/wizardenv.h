// What the wizards' GUI tests share: the shipped English texts in the tests'
// language table, a point of a window's client area on the screen, and the
// keyboard focus of a dialog's thread as the user moves it with Tab.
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

// Paints the window and its controls now, on their own thread, so that a
// screenshot taken next shows all of them.
void PaintNow(HWND hWnd);

// The window that has the keyboard focus on the thread of hWnd, or null.
HWND FocusOf(HWND hWnd);
// Presses Tab (at most nMaxTabs times) until hTarget has the focus; false
// when it never got it.
bool TabTo(HWND hTarget, int nMaxTabs = 12);

} // namespace gui
