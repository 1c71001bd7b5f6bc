#include "uimodel/oprunner.h"

#include "engine/ops/operation.h"
#include "uimodel/optfront.h"

namespace uim {

bool IsDiskDialogKind(int nKind)
{
    return OptFrontOf(nKind).bDiskDialog;
}

int MbrLimitTebibytes(uint32_t nBytesPerSector)
{
    return static_cast<int>(nBytesPerSector / 512) * 2;
}

bool CreateStartBeyondMbrLimit(bool bGpt, uint32_t nBytesPerSector, int64_t nStart)
{
    if (bGpt || nBytesPerSector != 512)
        return false;
    const int64_t nLimit = (int64_t{MbrLimitTebibytes(nBytesPerSector)} << 40) / nBytesPerSector;
    const int64_t nMargin = (int64_t{10} << 20) / nBytesPerSector;
    return nStart + nMargin > nLimit;
}

int64_t ResyncPendingList(CPendingOpList& list, IOperation& operation)
{
    const PendingOpRecord* w = nullptr;
    const OperationRecord* v = nullptr;
    do {
        list.RemoveLast();
        w = list.GetLast();
        v = operation.GetLastRecord();
    } while (v && w && !(w->nDisk == v->DiskIndex && w->nStart == v->StartSector && w->nType == v->Type));
    if (!v)
        list.Clear();
    w = list.GetLast();
    return w ? w->nStart : -1;
}

} // namespace uim
