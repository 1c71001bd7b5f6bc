// The clear-disk dialog's decisions: which option it offers, and what OK
// asks or refuses before it queues the deletion of every partition.
#pragma once

#include <string>
#include <vector>

#include "uimodel/wipeplan.h"

class IDisk;

namespace uim {

// True when the disk's layout is one unallocated region (nothing to delete,
// only the erase option makes sense).
bool ClearDiskAllUnallocated(IDisk* pDisk);

struct ClearDiskCheck {
    std::wstring strRefusal;                // a text key: nothing may be queued
    std::vector<std::wstring> vecQuestions;  // text keys, asked in order (Yes/No)
};
// Outside WinPE the disk of the running Windows is refused; a disk holding a
// boot partition is asked about once; every clear asks before it is queued.
ClearDiskCheck CheckClearDisk(const WipeFacts& facts);

}  // namespace uim
