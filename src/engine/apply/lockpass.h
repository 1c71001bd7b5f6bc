// The lock pass before a run under Windows: record by record, lock what each
// queued operation needs and list the queue positions whose volumes could not
// be locked. The lock dialog and the console runner both walk the queue
// through it; what they show while it walks is theirs (the sink).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class IOperation;
class IManager;

// What the pass needs to know of the system it runs in.
struct LockPassEnv {
    bool bWinPE = false;
    // Inside WinPE: the letter of the first system-flagged partition of the
    // disks as read ('*' when none). A resize of that volume is neither
    // locked nor listed there.
    wchar_t chSystemLetter = L'*';
};

// The environment of this process: WinPE or not, and the system letter of the
// manager's first snapshot.
LockPassEnv CurrentLockPassEnv(IManager* pMgr);

// What the walker reports and asks between records. Every call comes from the
// thread that runs the pass.
class ILockPassSink {
public:
    virtual ~ILockPassSink() = default;
    // Record nIndex of nCount is about to be looked at: bWholeDisk with the
    // disk number it takes, else the record's letter ('*' when none).
    virtual void OnRecord(int32_t nIndex, int32_t nCount, bool bWholeDisk, int32_t nDisk, wchar_t chLetter) = 0;
};

// A cancel request another thread may raise while the pass runs; it is read
// before every lock, never in the middle of one.
using LockPassCancel = std::atomic<bool>;

// Empties vecFailed and walks the queue. Whole-disk records (the operation
// table's whole-disk lock kind) take their disk: later records on it are not
// locked. Records that need no lock are never listed. A BitLocker switch-off
// record ends the pass and gives back the handle its lock field holds.
// On cancel every lock is released and every position 0..n-1 is appended to
// whatever was already listed; the result is then false.
bool RunLockPass(IOperation* pOpt, const LockPassEnv& env, std::vector<int32_t>& vecFailed, ILockPassSink* pSink,
                 const LockPassCancel* pCancel);

// Whether records of this type are ever locked before a run.
bool LockPassNeedsLock(int32_t nType);
