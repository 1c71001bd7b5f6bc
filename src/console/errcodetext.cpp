#include "console/errcodetext.h"

#include <cwchar>

#include "console/cmdtext.h"

namespace {

// Rows of codes that run to a first text number and count up with it.
struct CodeRow {
    int32_t nFirst;
    int32_t nLast;
    bool bLanguage;
    int32_t nFirstId;
};

const CodeRow kRows[] = {
    {6, 8, true, 208},     {23, 23, true, 211},   {36, 36, true, 212},   {47, 47, true, 1056},
    {48, 48, true, 1063},  {49, 49, true, 295},   {50, 50, true, 1716},  {215, 215, true, 213},
    {401, 401, true, 927}, {1, 5, false, 357},    {9, 20, false, 386},   {21, 22, false, 365},
    {24, 24, false, 398},  {25, 25, false, 404},  {26, 31, false, 400},  {32, 35, false, 368},
    {37, 38, false, 406},  {39, 39, false, 461},  {40, 40, false, 493},  {41, 41, false, 495},
    {42, 42, false, 6001}, {43, 43, false, 6000}, {44, 44, false, 487},  {45, 45, false, 584},
    {46, 46, false, 824},  {101, 102, false, 373}, {103, 109, false, 408}, {110, 110, false, 375},
    {201, 203, false, 415}, {204, 207, false, 420}, {208, 211, false, 376}, {212, 212, false, 424},
    {213, 213, false, 380}, {214, 214, false, 425}, {216, 218, false, 382}, {220, 220, false, 385},
    {221, 221, false, 426},
};

constexpr int32_t kUnknownErrorText = 356;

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

ErrorTextSource ErrorCodeSource(int32_t nCode)
{
    for (const CodeRow& row : kRows) {
        if (nCode >= row.nFirst && nCode <= row.nLast)
            return {row.bLanguage, row.nFirstId + (nCode - row.nFirst)};
    }
    return {false, kUnknownErrorText};
}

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
