// One row per operation type: what the runner, the locks, the descriptions,
// the "User Operations" log and the usage events do differently per type.
// Behaviour that differs per type is a field of its row (or a builder the row
// names), never another case in a switch. A type without a row has no
// executor, no lock of its own, no text, no log block and no event.
#pragma once

#include <cstdint>
#include <string>

#include "engine/apply/apply.h"
#include "engine/apply/optexec.h"
#include "engine/ops/optimpl.h"

// A record and the parts it names, as every per-type builder reads them.
struct OptView {
    COperation* pOpt = nullptr;
    const OperationRecord* pRec = nullptr;
    IPart* pOld = nullptr;    // the record's start in the snapshot before it
    IPart* pNew = nullptr;    // the record's start in its own snapshot
    IPart* pMoved = nullptr;  // the record's new start in its own snapshot
    IDisk* pDisk = nullptr;   // the record's disk in the last snapshot
    uint32_t nBytes = 512;    // that disk's sector size (512 when it cannot tell)
};
OptView MakeOptView(COperation* pOpt, const OperationRecord* pRec);

// How a record is locked before a run under Windows.
enum OptLockKind {
    Lock_Partition,   // the record's own volume into its LockId
    Lock_WholeDisk,   // every lettered volume of the disk, held until the record starts
    Lock_AlignAll,    // every moving lettered volume, held for the align executor
};

struct OptTypeRow {
    int32_t nType;
    ExecutorFn pfnExecutor;  // null: none in this build ("not available")
    OptLockKind eLock;
    OptLockKind (*pfnLock)(const OperationRecord& rec);  // when the record decides; else eLock
    int nDisplayKind;                                   // the progress view's picture
    int (*pfnDisplayKind)(const OptView& v);            // when the record decides; else nDisplayKind
    const wchar_t* pszNameKey;                          // language key of the one-line name
    const wchar_t* (*pfnNameKey)(const OptView& v);     // when the record decides; else pszNameKey
    bool (*pfnDetail)(const OptView& v, std::wstring* pOut);  // the detail lines; false or null: none
    std::string (*pfnDump)(const OptView& v, int nNumber);  // the log block; null: none
    const char* pszEventGroup;                          // usage-event group; null: left as it is
    const char* pszEventFeature;
    void (*pfnEvent)(const OptView& v, ExecuteEvent* pEvent);  // labels and what the record decides
};

// The row of a type; null for a type that has none.
const OptTypeRow* FindOptType(int32_t nType);

OptLockKind OptLockOf(const OperationRecord& rec);
