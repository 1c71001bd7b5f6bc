// The primary/logical conversion dialog's explanation and whether its OK is
// enabled: a partition becomes logical only with 256 MiB free, since its
// extended boot record may have to be made room for in front of it.
#pragma once

#include <cstdint>
#include <string>

#include "uimodel/pendinglist.h"

class IOperation;

namespace uim {

// The free sectors a partition needs to become logical.
int64_t PrilogFreeLimit(uint32_t nBytesPerSector);

struct PrilogExplanation {
    std::wstring strKey;   // 0171 to logical, 0172 too little free space, 0173 to primary
    std::wstring strText;
    bool bOk = false;
};
PrilogExplanation ExplainPrilog(bool bToLogical, int64_t nTotal, int64_t nUsed, uint32_t nBytesPerSector,
                                const std::wstring& strLabel, wchar_t chLetter);

// Queues the conversion and, when it is queued, pushes its record: the
// direction, mode 0 and the start the partition has afterwards (a partition
// made logical can move to make room for its extended boot record). The
// operation object's answer.
int QueuePrilog(IOperation& op, CPendingOpList& list, int32_t nDisk, int64_t nStart, bool bToLogical);

} // namespace uim
