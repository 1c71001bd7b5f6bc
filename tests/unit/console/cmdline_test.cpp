#include "console/cmdline.h"

#include <functional>
#include <gtest/gtest.h>

#include "contest.h"
#include "console/cmdtext.h"
#include "engine/ops/operation.h"

namespace {

struct ParseCase {
    const wchar_t* pszLine;
    int nResult;
    const wchar_t* pszPrinted;
    std::function<void(const CMDLINE_PARAMS&)> check;
};

void Defaults(const CMDLINE_PARAMS& p)
{
    EXPECT_EQ(p.nOperation, 100);
    EXPECT_EQ(p.nDisk, -1);
    EXPECT_EQ(p.nPartition, -1);
    EXPECT_EQ(p.nFileSystem, 1);
}

const ParseCase kCases[] = {
    {L"/hd:1 /cre /size:500 /fs:ntfs /label:Data  Disk", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.nOperation, Opt_CreatePart);
         EXPECT_EQ(p.nDisk, 1);
         EXPECT_EQ(p.llSize, 500);
         EXPECT_EQ(p.bSizeInGB, 0);
         EXPECT_EQ(p.nFileSystem, 1);
         EXPECT_STREQ(p.szLabel, L"Data Disk");
     }},
    {L"/hd:0 /cre /size:20GB", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.llSize, 20);
         EXPECT_EQ(p.bSizeInGB, 1);
     }},
    {L"/hd:0 /cre /size:20", 1, L"", [](const CMDLINE_PARAMS& p) { EXPECT_EQ(p.bSizeInGB, 0); }},
    {L"/hd:0 /cre /size:0", 0, L"\n[/size]<1164>", nullptr},
    {L"/hd:0 /cre /size:abc", 0, L"\n[/size]<1164>", nullptr},
    {L"/hd:0 /cre /size", 0, L"\n[/size]<1164>", nullptr},
    {L"/hd:0 /cre /SIZE:-5", 0, L"\n[/size]<1164>", nullptr},
    {L"/hd:0 /cre /size:auto", 1, L"", [](const CMDLINE_PARAMS& p) { EXPECT_EQ(p.bAuto, 1); }},
    {L"/hd", 0, L"\n[/hd]<1162>", nullptr},
    {L"/hd:0 /del", 0, L"\n[/del]<1162>", nullptr},
    {L"/hd:0 /fmt", 0, L"\n[/fmt]<1162>", nullptr},
    {L"/hd:0 /setact", 0, L"\n[/setact]<1162>", nullptr},
    {L"/hd:0 /unhide", 0, L"\n[/unhide]<1162>", nullptr},
    {L"/hd:0 /whide", 0, L"\n[/whide]<1162>", nullptr},
    {L"/hd:x /list", 1, L"", [](const CMDLINE_PARAMS& p) { EXPECT_EQ(p.nDisk, -1); }},
    {L"/hd:x /cre", 1, L"", [](const CMDLINE_PARAMS& p) { EXPECT_EQ(p.nDisk, 0); }},
    {L"/resize", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.nOperation, Opt_Movsize);
         EXPECT_EQ(p.nPartition, 0);
     }},
    {L"/hide", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.bHide, 1);
         EXPECT_EQ(p.nOperation, 100);
         EXPECT_EQ(p.nPartition, -1);
     }},
    {L"/hd:0 /hide:2", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.nOperation, Opt_SetHide);
         EXPECT_EQ(p.bHide, 1);
         EXPECT_EQ(p.nPartition, 2);
     }},
    {L"/hide:E", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.chLetter, L'E');
         EXPECT_EQ(p.nPartition, -1);
     }},
    {L"/hd:0 /unhide:1", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.nOperation, Opt_SetHide);
         EXPECT_EQ(p.bHide, 0);
         EXPECT_EQ(p.nPartition, 1);
     }},
    {L"/del:E", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.nOperation, Opt_DeletePart);
         EXPECT_EQ(p.chLetter, L'e');
     }},
    {L"/hd:2 /del:ALL", 1, L"", [](const CMDLINE_PARAMS& p) { EXPECT_EQ(p.nOperation, Opt_ClearDisk); }},
    {L"/letter:auto", 1, L"", [](const CMDLINE_PARAMS& p) { EXPECT_EQ(p.chLetter, L'1'); }},
    {L"/letter:*", 1, L"", [](const CMDLINE_PARAMS& p) { EXPECT_EQ(p.chLetter, L'*'); }},
    {L"/letter:G", 1, L"", [](const CMDLINE_PARAMS& p) { EXPECT_EQ(p.chLetter, L'g'); }},
    {L"/letter:7", 0, L"<1163>", nullptr},
    {L"/letter", 0, L"<1163>", nullptr},
    {L"/HD:1 /FS:NTFS /Fs:FAT32", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.nDisk, 1);
         EXPECT_EQ(p.nFileSystem, 0);
     }},
    {L"/fs:fat16", 1, L"", [](const CMDLINE_PARAMS& p) { EXPECT_EQ(p.nFileSystem, 3); }},
    {L"/fs:exfat", 0, L"\n[/fs]<1161>", nullptr},
    {L"/hdd:1", 0, L"\n[/hdd]<1162>", nullptr},
    {L"/size:100 /extend:200", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.llSize, 100);
         EXPECT_EQ(p.bSizeInGB, 0);
     }},
    {L"/size:100 /extend:200gb", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.llSize, 100);
         EXPECT_EQ(p.bSizeInGB, 1);
     }},
    {L"/offset", 1, L"", [](const CMDLINE_PARAMS& p) { EXPECT_EQ(p.llOffset, -1); }},
    {L"/offset:0", 0, L"\n[/offset]<1164>", nullptr},
    {L"/offset:3GB", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.llOffset, 3);
         EXPECT_EQ(p.bOffsetInGB, 1);
     }},
    {L"create /hd:1", 0, L"\n[create]<1162>", nullptr},
    {L"/hd:0 /whide:1 /src:C:\\My Files\\a.txt /dest:\"x y\"", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.bWHide, 1);
         EXPECT_STREQ(p.szSource, L"C:\\My Files\\a.txt");
         EXPECT_STREQ(p.szDest, L"\"x y\"");
     }},
    {L"/rebuildmbr:0 /mbrtype:1", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.nOperation, Opt_RebuildMBR);
         EXPECT_EQ(p.nDisk, 0);
         EXPECT_EQ(p.nPartition, 1);
     }},
    {L"/mbrtype:1 /setletter:3", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.nOperation, Opt_ChangeLetter);
         EXPECT_EQ(p.nPartition, 3);
     }},
    {L"/hd:1 /list", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.bList, 1);
         EXPECT_EQ(p.nDisk, -1);
     }},
    {L"/list:1 /usb", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.nDisk, 1);
         EXPECT_EQ(p.bMove, 1);
     }},
    {L"/init /gpt", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.nOperation, Opt_InitDisk);
         EXPECT_EQ(p.nDisk, -1);
         EXPECT_EQ(p.bGpt, 1);
     }},
    {L"/?", 1, L"", [](const CMDLINE_PARAMS& p) { EXPECT_EQ(p.bHelp, 1); }},
    {L"  \t/q\r\n", 1, L"", [](const CMDLINE_PARAMS& p) { EXPECT_EQ(p.bQuiet, 1); }},
    {L"/q /end", 1, L"", Defaults},
    {L"/cre /pri /act /align /end /hd:3 /hd:4", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.bPrimary + p.bActive + p.bAlign + p.bEnd, 4);
         EXPECT_EQ(p.nDisk, 4);
     }},
    {L"/move:D /right:auto /left:10gb", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.nOperation, Opt_Movsize);
         EXPECT_EQ(p.bMove, 1);
         EXPECT_EQ(p.chLetter, L'D');
         EXPECT_EQ(p.bMoveRight + p.bMoveLeft + p.bAuto, 3);
         EXPECT_EQ(p.llSize, 10);
         EXPECT_EQ(p.bSizeInGB, 1);
     }},
    {L"/resize:1 /reduce-left:30 /extend:right", 1, L"",
     [](const CMDLINE_PARAMS& p) {
         EXPECT_EQ(p.bReduce, 1);
         EXPECT_EQ(p.bLeftSide, 1);
         EXPECT_EQ(p.bRightSide, 1);
         EXPECT_EQ(p.llSize, 30);
     }},
    {L"/out:C:\\out dir\\log.txt /list", 1, L"",
     [](const CMDLINE_PARAMS& p) { EXPECT_STREQ(p.szOutput, L"C:\\out dir\\log.txt"); }},
};

TEST(CmdLineParse, TableOfLines)
{
    KeyLang lang;
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "line: " << std::string(c.pszLine, c.pszLine + wcslen(c.pszLine)));
        ConCapture out;
        CMDLINE_PARAMS p;
        InitCmdLineParams(p, c.pszLine);
        EXPECT_EQ(ParseCmdLine(p), c.nResult);
        EXPECT_EQ(out.Text(), c.pszPrinted);
        if (c.check)
            c.check(p);
    }
}

// A switch quoted whole, as a shell (or Wine) passes a value with blanks:
// the quotes go, the value keeps its blanks; quotes inside a value stay.
TEST(CmdLineParse, SwitchQuotedWhole)
{
    struct Case {
        const wchar_t* pszLine;
        int nResult;
        const wchar_t* pszSource;
        const wchar_t* pszDest;
        int32_t nDisk;
    } cases[] = {
        {L"/hd:0 \"/src:C:\\a b\" /dest:x", 1, L"C:\\a b", L"x", 0},
        {L"\"/src:C:\\a b\" /hd:2", 1, L"C:\\a b", L"", 2},
        {L"/hd:1 \"/src:C:\\a b\" \"/dest:\\in it\"", 1, L"C:\\a b", L"\\in it", 1},
        {L"/hd:1 /src:\"C:\\a b\"", 1, L"\"C:\\a b\"", L"", 1},
        {L"/hd:1 \"/src:C:\\a b", 0, L"", L"", 1},
    };
    KeyLang lang;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line: " << std::string(c.pszLine, c.pszLine + wcslen(c.pszLine)));
        ConCapture out;
        CMDLINE_PARAMS p;
        InitCmdLineParams(p, c.pszLine);
        EXPECT_EQ(ParseCmdLine(p), c.nResult);
        EXPECT_STREQ(p.szSource, c.pszSource);
        EXPECT_STREQ(p.szDest, c.pszDest);
        EXPECT_EQ(p.nDisk, c.nDisk);
        if (!c.nResult) {
            EXPECT_EQ(out.Text(), L"\n[\"/src]<1162>");
        }
    }
}

TEST(CmdLineParse, NormalisesBlanksAndCutsLongLines)
{
    CMDLINE_PARAMS p;
    InitCmdLineParams(p, L" \t /a   b\t\tc  ");
    EXPECT_EQ(p.szCmdLine, L"/a b\t\tc /");

    std::wstring strLong = L"/label:" + std::wstring(9000, L'x');
    InitCmdLineParams(p, strLong);
    EXPECT_EQ(p.szCmdLine.size(), kCmdLineMaxChars + 2);
    ASSERT_EQ(ParseCmdLine(p), 1);
    EXPECT_EQ(std::wstring(p.szLabel), std::wstring(64, L'x'));

    InitCmdLineParams(p, L"/src:" + std::wstring(1500, L'p'));
    ASSERT_EQ(ParseCmdLine(p), 1);
    EXPECT_EQ(std::wstring(p.szSource).size(), kPathMaxChars);
}

TEST(CmdLineParse, FieldsBeforeAnErrorStaySet)
{
    KeyLang lang;
    ConCapture out;
    CMDLINE_PARAMS p;
    InitCmdLineParams(p, L"/hd:2 /cre /bogus /pri");
    EXPECT_EQ(ParseCmdLine(p), 0);
    EXPECT_EQ(p.nDisk, 2);
    EXPECT_EQ(p.nOperation, Opt_CreatePart);
    EXPECT_EQ(p.bPrimary, 0);
}

TEST(CmdLineParse, LetterTextWithConversionsIsNotUsedAsFormat)
{
    KeyLang lang;
    lang.Set(L"1163", L"bad %s %n letter");
    ConCapture out;
    CMDLINE_PARAMS p;
    InitCmdLineParams(p, L"/letter:9");
    EXPECT_EQ(ParseCmdLine(p), 0);
    EXPECT_EQ(out.Text(), CmdEnglishText(L"1163"));
}

} // namespace
