// Steps the executors share: looking up the record's partitions and managers,
// the overlap check before a table write, and the wait that lets Windows see
// a new table.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/report/errcode.h"
#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"

class IProgress;

// Error codes the executors put on the progress object.
enum ExecErrorCode : int {
    ExecErr_RemoveLetter = ErrCode_RemoveLetter,
    ExecErr_MountLetter = ErrCode_MountLetter,
    ExecErr_Lock = ErrCode_Lock,
    ExecErr_Unlock = ErrCode_Unlock,
    ExecErr_UpdateTable = ErrCode_UpdateTable,
    ExecErr_Overlap = ErrCode_Overlap,
    ExecErr_Label = ErrCode_Label,
    ExecErr_NoLetter = ErrCode_NoLetter,
    ExecErr_MountPoints = ErrCode_MountPoints,
    ExecErr_Param = ErrCode_Param,
    ExecErr_Read = ErrCode_Read,
    ExecErr_Write = ErrCode_Write,
};

// What an executor works on: the new layout (the record's snapshot) and the
// one before it, and in each the record's partition and its disk's manager.
// Any of them may be null.
struct ExecTarget {
    IDiskMgr* pNewSnap = nullptr;
    IDiskMgr* pOldSnap = nullptr;
    IPart* pNew = nullptr;
    IPart* pOld = nullptr;
    IPartMgr* pNewMgr = nullptr;
    IPartMgr* pOldMgr = nullptr;
};
ExecTarget LookupTarget(COperation& op, const OperationRecord& rec);

// Fails (error 8, the given line logged, nothing written) when the manager's
// table entries overlap. 1 when all is well.
int CheckTableOverlap(IPartMgr* pPartMgr, IProgress& progress, const char* pszLine);
// The partitions of a layout that are not free regions, in disk order.
std::vector<IPart*> RealParts(IPartMgr* pPm);
// Sets the code unless a step already set one: a step that failed without
// saying why still fails the queue with a code.
void EnsureErrorCode(IProgress& progress, int nCode);
// Lets Windows see a new table: 2500 ms, 1000 ms inside WinPE; image disks
// need no pause.
void WaitAfterTableWrite();
// True inside WinPE.
bool ExecIsWinPE();
// The check every change of a volume makes before its first write: the
// engine of pPart's file system (pPart as the layout before the record
// knows it) looks at the volume and says whether it may be rewritten where
// it lies (bInPlace) or read by a copy, and, with nNewVolume (0: the size
// stays), resized to nNewVolume sectors of nNewSpc-sector clusters. False,
// with the engine's code on the progress object, when it may not.
bool CheckVolumeBeforeChange(IPart* pPart, bool bInPlace, int64_t nNewVolume, uint32_t nNewSpc,
                             IProgress& progress);

// The record's lock handle, or INVALID_HANDLE_VALUE.
HANDLE RecordLock(const OperationRecord& rec);
