#include "console/errcodetext.h"

#include <gtest/gtest.h>

#include "contest.h"
#include "engine/lang/translang.h"
#include "platform/sysinfo.h"
#include "diskimage.h"

namespace {

struct SourceCase {
    int32_t nCode;
    bool bLanguage;
    int32_t nId;
};

// Every edge of the table's rows and the gaps between them.
const SourceCase kSources[] = {
    {-1, false, 356},  {0, false, 356},    {1, false, 357},    {5, false, 361},    {6, true, 208},
    {8, true, 210},    {9, false, 386},    {20, false, 397},   {21, false, 365},   {22, false, 366},
    {23, true, 211},   {24, false, 398},   {25, false, 404},   {26, false, 400},   {30, false, 404},
    {31, false, 405},  {32, false, 368},   {35, false, 371},   {36, true, 212},    {37, false, 406},
    {38, false, 407},  {39, false, 461},   {40, false, 493},   {41, false, 495},   {42, false, 6001},
    {43, false, 6000}, {44, false, 487},   {45, false, 584},   {46, false, 824},   {47, true, 1056},
    {48, true, 1063},  {49, true, 295},    {50, true, 1716},   {51, false, 356},   {100, false, 356},
    {101, false, 373}, {102, false, 374},  {103, false, 408},  {109, false, 414},  {110, false, 375},
    {111, false, 356}, {200, false, 356},  {201, false, 415},  {203, false, 417},  {204, false, 420},
    {207, false, 423}, {208, false, 376},  {211, false, 379},  {212, false, 424},  {213, false, 380},
    {214, false, 425}, {215, true, 213},   {216, false, 382},  {218, false, 384},  {219, false, 356},
    {220, false, 385}, {221, false, 426},  {222, false, 427},  {223, false, 356},  {400, false, 356},  {401, true, 927},   {402, false, 356},
};

TEST(ErrorCodeText, EachCodeFindsItsSource)
{
    for (const SourceCase& c : kSources) {
        const ErrorTextSource src = ErrorCodeSource(c.nCode);
        EXPECT_EQ(src.bLanguage, c.bLanguage) << c.nCode;
        EXPECT_EQ(src.nId, c.nId) << c.nCode;
    }
}

TEST(ErrorCodeText, LanguageCodesReadTheirKeyAndOthersAreNeverEmpty)
{
    KeyLang lang;
    EXPECT_EQ(ErrorCodeText(23), L"<0211>");
    EXPECT_EQ(ErrorCodeText(49), L"<0295>");
    EXPECT_EQ(ErrorCodeText(401), L"<0927>");
    for (int32_t nCode : {0, 3, 17, 99, 212, 1000})
        EXPECT_FALSE(ErrorCodeText(nCode).empty()) << nCode;
}

// The texts the program ships say what each code means here: the table
// write (6), the overlap found before any write (8), an exFAT size change
// (401), a volume whose structures disagree (222); and every code the
// engines set has a text of its own, not the general one with its number.
TEST(ErrorCodeText, ShippedTextsSayWhatTheCodesMean)
{
    PlatSetModulePathForTest(L"");
    zxtest::LogCapture log;
    CTranslang lang;
    ILang* pPrevious = SetObjectLang(&lang);
    struct Want {
        int32_t nCode;
        const wchar_t* pszWords;
    } wants[] = {
        {6, L"partition table could not be written"}, {8, L"overlap"}, {401, L"exFAT"},
        {222, L"check it first"},  {221, L"not shut down cleanly"},  {36, L"grow"},
        {215, L"free space"},      {4, L"locked"},                   {214, L"too small"},
    };
    for (const Want& w : wants) {
        const std::wstring strText = ErrorCodeText(w.nCode);
        EXPECT_NE(strText.find(w.pszWords), std::wstring::npos)
            << w.nCode << ": " << std::string(strText.begin(), strText.end());
    }
    for (int32_t nCode : {1, 2, 4, 5, 6, 8, 14, 18, 21, 22, 23, 24, 30, 32, 33, 34, 35, 36, 40, 44, 45, 101, 102, 103,
                          104, 105, 108, 109, 110, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 213, 214,
                          215, 216, 218, 220, 221, 222, 401}) {
        const std::wstring strText = ErrorCodeText(nCode);
        EXPECT_FALSE(strText.empty()) << nCode;
        EXPECT_EQ(strText.find(L"(error"), std::wstring::npos) << nCode << ": the general text";
    }
    SetObjectLang(pPrevious);
}

} // namespace
