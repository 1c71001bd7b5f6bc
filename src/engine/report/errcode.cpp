#include "engine/report/errcode.h"

#include <iterator>

namespace {

// Rows of codes that run to a first text number and count up with it.
struct CodeRow {
    int32_t nFirst;
    int32_t nLast;
    bool bLanguage;
    int32_t nFirstId;
};

const CodeRow kTextRows[] = {
    {6, 8, true, 208},     {23, 23, true, 211},   {36, 36, true, 212},   {47, 47, true, 1056},
    {48, 48, true, 1063},  {49, 49, true, 295},   {50, 50, true, 1716},  {215, 215, true, 213},
    {401, 401, true, 927}, {1, 5, false, 357},    {9, 20, false, 386},   {21, 22, false, 365},
    {24, 24, false, 398},  {25, 25, false, 404},  {26, 31, false, 400},  {32, 35, false, 368},
    {37, 38, false, 406},  {39, 39, false, 461},  {40, 40, false, 493},  {41, 41, false, 495},
    {42, 42, false, 6001}, {43, 43, false, 6000}, {44, 44, false, 487},  {45, 45, false, 584},
    {46, 46, false, 824},  {101, 102, false, 373}, {103, 109, false, 408}, {110, 110, false, 375},
    {201, 203, false, 415}, {204, 207, false, 420}, {208, 211, false, 376}, {212, 212, false, 424},
    {213, 213, false, 380}, {214, 214, false, 425}, {216, 218, false, 382}, {220, 220, false, 385},
    {221, 221, false, 426}, {222, 222, false, 427},
};

struct CodeName {
    RunErrorCode eCode;
    const char* pszName;
};

const CodeName kNames[] = {
    {ErrCode_None, "none"},
    {ErrCode_RemoveLetter, "remove letter"},
    {ErrCode_MountLetter, "mount letter"},
    {ErrCode_Lock, "lock"},
    {ErrCode_Unlock, "unlock"},
    {ErrCode_UpdateTable, "update table"},
    {ErrCode_Overlap, "overlap"},
    {ErrCode_Label, "label"},
    {ErrCode_NoLetter, "no letter"},
    {ErrCode_NoMemory, "no memory"},
    {ErrCode_Open, "open"},
    {ErrCode_Cancelled, "cancelled"},
    {ErrCode_MountPoints, "mount points"},
    {ErrCode_BootSector, "boot sector"},
    {ErrCode_Param, "parameter"},
    {ErrCode_Read, "read"},
    {ErrCode_Write, "write"},
    {ErrCode_CheckTimeout, "check timeout"},
    {ErrCode_CheckDeclined, "check declined"},
    {ErrCode_ZeroWipeWrite, "zero wipe write"},
    {ErrCode_Unspecified, "unspecified"},
    {ErrCode_VolumeErrors, "volume errors"},
};

} // namespace

ErrorTextSource ErrorCodeSource(int32_t nCode)
{
    for (const CodeRow& row : kTextRows) {
        if (nCode >= row.nFirst && nCode <= row.nLast)
            return {row.bLanguage, row.nFirstId + (nCode - row.nFirst)};
    }
    return {false, kUnknownErrorText};
}

const char* ErrorCodeName(int32_t nCode)
{
    for (const CodeName& n : kNames)
        if (n.eCode == nCode)
            return n.pszName;
    return "error";
}
