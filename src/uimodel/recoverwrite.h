// Writing found partitions back into a disk's partition table, on a copy of
// the disk's current layout, and giving the restored volumes letters.
//
//  1. The copy loses the previews the selection placed (one per find).
//  2. Each find becomes an entry; an NTFS or FAT32 find that came through a
//     backup boot sector gets its first sector back from that copy, after
//     the copy is checked (signature, OEM id, a volume that fits the find).
//  3. On an MBR disk without an active partition, the first primary whose
//     root looks like a Windows (or else the first primary) becomes active,
//     when the caller agrees.
//  4. The table is written from the copy. Dynamic disks are refused; no
//     restart is ever asked for. A failure is said in words.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "lostpart/lostpart.h"

namespace uim {

struct RecoverWriteResult {
    bool bOk = false;
    std::wstring strError;          // the language text that says why, when it failed
    std::vector<int64_t> vecBootRestored;   // starts whose first sector came from a backup
    int64_t nMadeActive = -1;       // the start made active, -1 none
};

// bAskActive: asked before a partition is made active (its start); true agrees.
RecoverWriteResult WriteRecoveredParts(IDiskMgr* pLayout, int nDisk, const std::vector<LostPartInfo>& vecParts,
                                       const std::function<bool(int64_t)>& askActive);

// What the letter step asks of the volume services.
class IRecoverVolumes {
public:
    virtual bool GetVolumeGuid(uint32_t nDisk, int64_t nStart) = 0;
    virtual bool AllocVolumeGuid(uint32_t nDisk, int64_t nStart) = 0;
    virtual wchar_t GetDriveLetter(uint32_t nDisk, int64_t nStart) = 0;
    virtual void RemoveLetter(wchar_t chLetter) = 0;
    virtual void MountAtLetter(wchar_t chLetter, uint32_t nDisk, int64_t nStart) = 0;

protected:
    ~IRecoverVolumes() = default;
};
// The process's volume services behind that interface.
IRecoverVolumes& SystemRecoverVolumes();

// Gives the volume at (nDisk, nStart) the letter (or takes its letter away
// for '*'). Up to 20 looks 300 ms apart for the volume to appear; a removable
// disk is given up after the fourth. False when not done (stopped, or no volume).
bool AssignRecoveredLetter(IRecoverVolumes& vols, wchar_t chLetter, uint32_t nDisk, int64_t nStart, bool bRemovable,
                           const std::atomic<int>& bStop);

} // namespace uim
