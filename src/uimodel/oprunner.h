// Decisions of the main window's operation-dialog runner that need no
// window: which starts an MBR disk refuses for a new partition, and how the
// user interface's pending list is brought back in step with the operation
// object after a dialog whose request was folded away.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "uimodel/pendinglist.h"

class IOperation;

namespace uim {

// Dialog kinds of the runner that target a whole disk (the others a partition).
bool IsDiskDialogKind(int nKind);

// Creating in free space of an MBR disk with 512-byte sectors that starts
// beyond 2 TiB, or less than 10 MiB below it, is refused; other disks pass.
bool CreateStartBeyondMbrLimit(bool bGpt, uint32_t nBytesPerSector, int64_t nStart);
// The number the refusal's text (0344) is formatted with.
int MbrLimitTebibytes(uint32_t nBytesPerSector);

// After a dialog that queued nothing while the operation object folded its
// request into an earlier one and dropped both: drops records of the
// pending list until its last record agrees with the operation object's
// last record (type, disk, start), and empties the list when the operation
// object holds none. Returns the start of the list's new last record, or
// -1 when it is empty.
int64_t ResyncPendingList(CPendingOpList& list, IOperation& operation);

// A request's own fields in a pending record's payload, as a plain copy.
template <typename T>
void PutPayload(PendingOpRecord& rec, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(rec.payload));
    std::memcpy(rec.payload.data(), &value, sizeof(T));
}
template <typename T>
T GetPayload(const PendingOpRecord& rec)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(rec.payload));
    T value;
    std::memcpy(&value, rec.payload.data(), sizeof(T));
    return value;
}

} // namespace uim
