// OK of the MBR/GPT conversion dialog, once its questions are answered. A
// running Windows that keeps its boot files in its own partition needs a
// system partition of its own for the other style's boot: a 100 MiB FAT32
// "System" partition is made right behind the Windows partition (in the
// free space there, or in room the Windows partition gives up), and the
// conversion names it; the engine formats it for the boot files. Either the
// whole road is queued, each request with its pending record, or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uimodel/pendinglist.h"

class IDisk;
class IOperation;

namespace uim {

struct MbrGptOk {
    bool bQueued = false;              // the conversion is queued
    bool bEnd = true;                  // false: the dialog stays open (after strMessage)
    std::wstring strMessage;           // a text key shown in a message box: 1229 the shrink refused
    std::vector<std::wstring> sideItems; // the requests queued before the conversion, as the side panel lists them
    int64_t nSystemStart = 0;          // the new system partition's start, 0 without one
};

// pDisk: the disk in the operation object's last layout.
MbrGptOk QueueMbrGptConversion(IOperation& op, CPendingOpList& list, IDisk* pDisk);

// The 100 MiB the new system partition takes, in sectors.
int64_t SystemPartitionSectors(uint32_t nBytesPerSector);

} // namespace uim
