// Text with bold and coloured ranges in a rich-edit control, as the apply
// dialogs show their lists and logs.
#pragma once

#include <vector>

#include "platform/win.h"
#include "uimodel/applytext.h"

// Registers the rich-edit window class ("RichEdit20W") before a dialog
// template that holds one is created.
void LoadRichEditClass();
// Replaces the control's text and sets the ranges: bold, and bold in
// crColour for the coloured ones.
void SetRichText(HWND hEdit, const uim::MarkedText& text, COLORREF crColour);
// Sets the bold ranges again over the control's current text.
void SetRichBold(HWND hEdit, const std::vector<uim::TextRange>& vecBold);
// The control's whole text.
std::wstring GetRichText(HWND hEdit);
