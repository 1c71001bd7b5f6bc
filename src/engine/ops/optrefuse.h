// Why the queue refused a request, in one table: every reason has a code,
// the language key of its text and the English the program falls back on
// when the language file lacks the key. A text says what is wrong and what
// the user can do about it. An add-operation that refuses names its reason;
// the operation object keeps the code (GetLastRefusal) and the text
// (GetLastText), which the console and the window print.
#pragma once

#include <cstdint>
#include <string>

enum QueueRefusal : int32_t {
    Refusal_None = 0,
    Refusal_Unspecified = 1,          // no reason of the table applies
    Refusal_DiskNotWritable = 2,      // the disk check's own text (write-protected, damaged table)
    Refusal_NotFound = 3,
    Refusal_NothingChanges = 4,
    Refusal_SmallerThanData = 5,
    Refusal_TooSmallForFs = 6,
    Refusal_TooLargeForFs = 7,
    Refusal_OutsideDisk = 8,
    Refusal_Overlap = 9,
    Refusal_RunningWindows = 10,
    Refusal_NoClusterPlace = 11,
    Refusal_NotResizable = 12,
    Refusal_BootStore = 13,
    Refusal_NeedsBootRepair = 14,
    Refusal_NotTheSystem = 15,
    Refusal_MigrateSameDisk = 16,
    Refusal_MigrateNoRoom = 17,
    Refusal_SectorSize = 18,
    Refusal_CopyNoRoom = 19,
    Refusal_CopyKeepsSize = 20,
    Refusal_DestNotGpt = 21,
    Refusal_DiskNeedsBootRepair = 22,
    Refusal_NothingToCopy = 23,
    Refusal_SameDisk = 24,
    Refusal_DiskTooSmall = 25,
    Refusal_LayoutDoesNotFit = 26,
    Refusal_NothingToAlign = 27,
    Refusal_AlignTooFull = 28,
    Refusal_NotAlignable = 29,
    Refusal_MergeFileSystems = 30,
};

struct QueueRefusalRow {
    QueueRefusal eCode;
    const wchar_t* pszKey;       // language key of the text
    const wchar_t* pszEnglish;   // the text when the language file lacks the key
};

// The row of a code; the row of Refusal_Unspecified for a code without one.
const QueueRefusalRow& FindQueueRefusal(int32_t nCode);
// The text of a code in the chosen language.
std::wstring QueueRefusalText(int32_t nCode);
