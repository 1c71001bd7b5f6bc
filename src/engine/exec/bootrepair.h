// The boot repair of a copied system disk: the destination's system
// partition made the kind its partition style starts from (an EFI system
// partition on GPT, an active NTFS partition with our boot code on MBR) and,
// on MBR, our MBR boot program.
//
// The system partition then gets the copied Windows' boot files and its
// store, made from the template the copy wizard left in its Windows folder
// and filled with the destination's partitions: on GPT the EFI boot files
// and "\EFI\Microsoft\Boot\BCD" (by GUIDs), on MBR the BIOS boot files,
// "\bootmgr" and "\Boot\BCD" (by the disk signature and byte offsets). The
// copied Windows' own drive assignments are the disk copy's closing step.
// A repair that could not put every file in place answers 0 with a line
// saying which.
#pragma once

#include <cstdint>

#include "engine/exec/optsvc.h"

class COperation;
struct OperationRecord;

class CBootRepair : public IBootRepair {
public:
    explicit CBootRepair(COperation& op) : m_op(op) {}
    int RepairBootConfig1(IDisk* pSrcDisk, IDisk* pDestDisk, IProgress& progress) override;
    int RepairBootConfig(IDisk* pDestDisk, IPart* pBoot, IProgress& progress) override;
    // The system partition is a partition newly given that role, whose
    // contents go: it is formatted even when it is FAT32 already.
    void SetFreshSystemPartition(bool bFresh) { m_bFreshSystem = bFresh; }

private:
    COperation& m_op;
    bool m_bFreshSystem = false;
};

// The system partition (IsSystem or IsSystemEx) and the Windows partition
// (IsBoot or IsBootEx) of a disk: the last of each in the disk's order.
// False when either is missing.
bool FindSystemAndBootParts(IPartMgr* pPartMgr, IPart** ppSystem, IPart** ppBoot);

// After a partition was copied between MBR disks (the record's source and
// target disk): the boot store on the target disk's active partition follows
// the copy when the disks differ, and a Windows on the copy gets its drive
// assignments for its new place and our boot-execute entry. Volumes whose
// files this version does not reach are passed over with a log line. 1 when
// done (a target on GPT, a copy without Windows or a volume without a store
// need nothing); 0 with a log line when a store or hive was not rewritten
// (each is then as it was).
int FixCopiedSystemBoot(COperation& op, OperationRecord& rec, uint32_t nOldSignature, uint32_t nNewSignature,
                        IPart* pTarget, int64_t nOldStart, int64_t nNewStart);
// The copied Windows on a boot partition starts its storage drivers as a
// new disk needs them (its SYSTEM hive, the current control set). True for
// any other partition, untouched; false with a log line when the hive could
// not be reached or rewritten (it is then as it was).
bool ResetBootService(COperation& op, IPart* pPart);
