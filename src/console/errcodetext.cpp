#include "console/errcodetext.h"

#include <cwchar>

#include "console/cmdtext.h"

namespace {

// The program's own texts; a number without a row of its own reads as the
// general failure text with its number, which support can look up.
struct BuiltinText {
    int32_t nId;
    const wchar_t* pszText;
};

const BuiltinText kBuiltins[] = {
    {356, L"The operation failed for an unknown reason."},
    {357, L"The disk could not be opened."},
    {358, L"The disk could not be read."},
    {359, L"The disk could not be written."},
    {360, L"Not enough memory."},
    {361, L"The parameters of the operation are not valid."},
    {386, L"The partition table could not be read."},
    {387, L"The partition table could not be written."},
    {388, L"The partition could not be found."},
    {389, L"The file system could not be read."},
    {390, L"The file system could not be written."},
    {391, L"The file system is damaged."},
    {392, L"The partition could not be formatted."},
    {398, L"The volume could not be locked."},
    {404, L"The file-system tool ended with an error."},
    {426, L"The volume was not shut down cleanly (hibernated, in use or marked for a check); "
          L"nothing was changed."},
    {493, L"There is not enough free space."},
    {487, L"A folder could not be created."},
    {584, L"The disk could not be initialised."},
};

} // namespace

std::wstring ErrorCodeText(int32_t nCode)
{
    const ErrorTextSource src = ErrorCodeSource(nCode);
    if (src.bLanguage) {
        wchar_t szKey[8];
        std::swprintf(szKey, 8, L"%04d", static_cast<int>(src.nId));
        return CmdText(szKey);
    }
    for (const BuiltinText& t : kBuiltins) {
        if (t.nId == src.nId)
            return t.pszText;
    }
    wchar_t szText[96];
    std::swprintf(szText, 96, L"The operation failed (error %d).", static_cast<int>(nCode));
    return szText;
}
