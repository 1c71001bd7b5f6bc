// The decisions of the apply chain before anything is written: which records
// need a restart, whether the touched volumes are checked first, how long the
// run is estimated to take, which road Proceed takes, what the battery allows,
// and whether two disks share an identity (which would confuse the boot-time
// run). Everything here reads the queue and the snapshots and changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IOperation;
class IManager;
class IDiskMgr;
class IDisk;

namespace uim {

// What the summary dialog decides when it opens.
struct ApplySummaryPlan {
    bool bRestart = false;          // the queue can only run after a restart
    bool bSystemTouched = false;    // a record needing the restart touches the running Windows
    bool bRemovable = false;        // some record acts on a removable disk
    bool bHasBitlockerOff = false;  // the queue holds a BitLocker switch-off record
    bool bCheckWanted = false;      // offer (and preset) the check of the touched volumes
    std::vector<bool> vecNeedsRestart;  // per queue position: the record is marked as needing the restart
};

struct ApplySummaryInput {
    std::vector<int32_t> vecFailed;  // positions whose volumes could not be locked
    bool bUseVss = false;            // the single failed copy runs from a volume snapshot
    bool bWinPE = false;
    wchar_t chWindows = L'*';        // letter of the Windows drive
};

// Only records that failed to lock decide the restart: one on a fixed disk
// needs it (outside WinPE, without a snapshot copy); a record on a removable
// disk elsewhere in the queue does not clear it.
ApplySummaryPlan PlanApplySummary(IOperation* pOpt, IManager* pMgr, const ApplySummaryInput& in);

// Whether a disk holds a partition flagged as the running Windows' boot partition.
bool DiskHoldsBootPart(IDisk* pDisk);

// Estimated seconds of the run: sectors to process per record at 30 MiB/s,
// a third more when the volumes are checked first.
int64_t EstimateApplyTime(IOperation* pOpt, IManager* pMgr, bool bCheckFirst);
// "hh:mm:ss" of an estimate; never under 00:00:30.
std::wstring FormatApplyEstimate(int64_t nSeconds);

// The roads of Proceed.
enum class ApplyRoad {
    SnapshotCopy,   // the copy runs from a volume snapshot now
    RunNow,         // power and confirmation questions, then the run
    BitlockerFirst, // the run starts now and carries the rest over
    Restart,        // the queue is handed to the boot-time program or WinPE
};
ApplyRoad SelectApplyRoad(bool bUseVss, bool bRestart, bool bHasBitlockerOff);

// What the power state allows before a run.
enum class BatteryVerdict {
    Proceed,  // on mains power, or the line status is unknown
    Ask,      // on battery with enough (or an unknown) charge: ask first
    Refuse,   // on battery under 70 %
};
// nAcLine: 0 battery, 1 mains, 255 unknown; nPercent: 0..100, 255 unknown.
BatteryVerdict BatteryRule(int nAcLine, int nPercent);

// One disk's identity as the boot-time run finds its disks by it.
struct DiskIdEntry {
    int32_t nDisk = 0;
    std::wstring strId;  // "%08x" of an MBR signature, 32 hex digits of a GPT disk GUID
};
// The identity text of a disk of the snapshot; empty for removable, offline
// disks and for an all-zero identity.
std::wstring DiskIdentityText(IDiskMgr* pSnapshot, int32_t nDisk);
// True when two disks of the snapshot share an identity: the list then holds
// the later disk first and the earlier one second.
bool FindDiskIdConflict(IDiskMgr* pSnapshot, std::vector<DiskIdEntry>* pOut);

} // namespace uim
