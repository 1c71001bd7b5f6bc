// The error codes a run leaves on the progress object, in one table: the
// codes every floor shares by name, what each code is called in the log, and
// where the message text of any code comes from (a language key or one of the
// program's own texts). The engines name their own codes in their headers;
// a code they share with the others takes its number from here.
#pragma once

#include <cstdint>

enum RunErrorCode : int32_t {
    ErrCode_None = 0,
    ErrCode_RemoveLetter = 1,
    ErrCode_MountLetter = 2,
    ErrCode_Lock = 4,
    ErrCode_Unlock = 5,
    ErrCode_UpdateTable = 6,
    ErrCode_Overlap = 8,
    ErrCode_Label = 14,
    ErrCode_NoLetter = 18,
    ErrCode_NoMemory = 21,
    ErrCode_Open = 22,
    ErrCode_Cancelled = 23,
    ErrCode_MountPoints = 24,
    ErrCode_BootSector = 30,
    ErrCode_Param = 32,
    ErrCode_Read = 33,
    ErrCode_Write = 34,
    ErrCode_CheckTimeout = 47,   // the check before the run saw no activity for 600 s
    ErrCode_CheckDeclined = 48,  // the user said no at a question of the check before the run
    ErrCode_ZeroWipeWrite = 51,
    ErrCode_Unspecified = 99,    // an executor failed without saying why
    // The volume was not closed cleanly (marked for a check, hibernated, or
    // its journal still holds work): it is checked before it changes.
    ErrCode_NotClean = 221,
    // The file system's own structures disagree (its allocation map and its
    // files, or its copies of the FAT): only a check can put it right, and
    // nothing was written.
    ErrCode_VolumeErrors = 222,
};

// Where a code's message text comes from: a language key ("0208") or a
// built-in text of the program (its resource number).
struct ErrorTextSource {
    bool bLanguage;
    int32_t nId;
};
ErrorTextSource ErrorCodeSource(int32_t nCode);

// The built-in text a code falls back on when no row names it.
constexpr int32_t kUnknownErrorText = 356;

// The name of a shared code for the log ("write"); "error" for any other.
const char* ErrorCodeName(int32_t nCode);
