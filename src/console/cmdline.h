// The command line of console mode: switches written as a slash and a name,
// optionally a colon and a value, a blank before each slash; a switch may be
// quoted whole ("/src:C:\a b"), quotes inside a value stay part of it. The
// parser only fills the record; every check against the disks is made by the
// console runner.
#pragma once

#include <cstdint>
#include <string>

struct CMDLINE_PARAMS {
    int32_t nOperation;          // OptType code; 100 = no operation switch
    int32_t nDisk;
    wchar_t chLetter;            // target or new letter; '1' automatic, '*' none, 0 not given
    wchar_t szLabel[65];
    int32_t nFileSystem;         // FsTypeCode: one /fs: names (NTFS when none)
    int32_t bHide;
    int32_t bPrimary;
    int32_t bAlign;
    int32_t bActive;
    int32_t bList;
    int32_t bLeftSide;
    int32_t bRightSide;
    int32_t bMoveLeft;
    int32_t bMoveRight;
    int32_t bEnd;
    int32_t bMove;               // with /list: removable disks only (/usb)
    int32_t bWHide;
    int32_t bAuto;
    int64_t llSize;              // MiB, or GiB with bSizeInGB
    int64_t llOffset;            // MiB, or GiB with bOffsetInGB; -1 when /offset has no value
    int32_t nPartition;          // 0-based among the real partitions of the disk
    int32_t bQuiet;
    wchar_t szSource[1024];
    wchar_t szDest[1024];
    int32_t bSizeInGB;
    int32_t bOffsetInGB;
    int32_t bReduce;
    int32_t bGpt;
    int32_t bHelp;
    wchar_t szOutput[1026];
    std::wstring szCmdLine;      // at most 8100 characters of the text, then " /"
};

constexpr int kNoOperation = 100;
constexpr size_t kCmdLineMaxChars = 8100;
constexpr size_t kLabelMaxChars = 64;
constexpr size_t kPathMaxChars = 1000;

// Zeroes the record, sets the defaults, keeps at most 8100 characters of the
// text, normalises it and appends " /" so that the last switch also ends at
// a separator.
void InitCmdLineParams(CMDLINE_PARAMS& params, const std::wstring& strText);
// Trims white space at both ends and collapses runs of blanks into one.
void NormalizeCmdLine(CMDLINE_PARAMS& params);
// 1 when every switch was understood; 0 at the first error, whose message
// has then been printed. Fields set before the error stay set.
int ParseCmdLine(CMDLINE_PARAMS& params);
