#include "console/errcodetext.h"

#include <gtest/gtest.h>

#include "contest.h"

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
    {220, false, 385}, {221, false, 426},  {222, false, 356},  {400, false, 356},  {401, true, 927},   {402, false, 356},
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

} // namespace
