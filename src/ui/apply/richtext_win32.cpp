/*
 * Formats and reads text in a rich-edit control purely through window messages. Ranges are applied
 * by selecting them one after another, so text must be set before its ranges and the selection
 * ends on the last one formatted.
 */
#include "ui/apply/richtext.h"

#include <richedit.h>

namespace {

void FormatRichRange(HWND hEdit, const uim::TextRange& r, DWORD dwMask, COLORREF crColour)
{
    // nEnd is exclusive: {3, 7} formats characters 3 to 6.
    CHARRANGE cr = {r.nFirst, r.nEnd};
    ::SendMessageW(hEdit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    CHARFORMAT2W cf = {};
    cf.cbSize = sizeof(cf);
    // Only attributes named in the mask change; without CFM_COLOR the crTextColor value is
    // ignored.
    cf.dwMask = dwMask;
    cf.dwEffects = CFE_BOLD;
    cf.crTextColor = crColour;
    ::SendMessageW(hEdit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
}

} // namespace

void LoadRichEditClass()
{
    // Loaded once and never freed, so the window class stays registered.
    static HMODULE s_hRichEdit = ::LoadLibraryW(L"riched20.dll");
    (void)s_hRichEdit;
}

void SetRichBold(HWND hEdit, const std::vector<uim::TextRange>& vecBold)
{
    for (const uim::TextRange& r : vecBold)
        FormatRichRange(hEdit, r, CFM_BOLD, 0);
}

void SetRichText(HWND hEdit, const uim::MarkedText& text, COLORREF crColour)
{
    ::SetWindowTextW(hEdit, text.str.c_str());
    SetRichBold(hEdit, text.vecBold);
    for (const uim::TextRange& r : text.vecColour)
        FormatRichRange(hEdit, r, CFM_BOLD | CFM_COLOR, crColour);
}

std::wstring GetRichText(HWND hEdit)
{
    // Code page 1200 is UTF-16, so the count is in wchar_t.
    GETTEXTLENGTHEX gtl = {GTL_NUMCHARS | GTL_PRECISE, 1200};
    const LRESULT n = ::SendMessageW(hEdit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&gtl), 0);
    if (n <= 0)
        return std::wstring();
    std::wstring str(static_cast<size_t>(n) + 1, L'\0');
    GETTEXTEX gt = {};
    // The size is in bytes and includes the terminating zero, which the resize below drops again.
    gt.cb = static_cast<DWORD>(str.size() * sizeof(wchar_t));
    gt.flags = GT_DEFAULT;
    gt.codepage = 1200;
    const LRESULT nGot = ::SendMessageW(hEdit, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&gt),
                                        reinterpret_cast<LPARAM>(str.data()));
    str.resize(static_cast<size_t>(nGot > 0 ? nGot : 0));
    return str;
}
