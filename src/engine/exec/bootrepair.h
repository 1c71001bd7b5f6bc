// The boot repair of a copied system disk: the destination's system
// partition made the kind its partition style starts from (an EFI system
// partition on GPT, an active NTFS partition with our boot code on MBR) and,
// on MBR, our MBR boot program.
//
// The files of that repair (the boot manager's files, the boot store filled
// from the copied Windows' template, the copied SYSTEM hive's drive
// assignments) lie on the copied Windows partition, which is NTFS; this
// version reaches no NTFS file, so that part is reported as not done and the
// repair answers 0 after the layout and boot-code steps.
#pragma once

#include "engine/exec/optsvc.h"

class COperation;

class CBootRepair : public IBootRepair {
public:
    explicit CBootRepair(COperation& op) : m_op(op) {}
    int RepairBootConfig1(IDisk* pSrcDisk, IDisk* pDestDisk, IProgress& progress) override;
    int RepairBootConfig(IDisk* pDestDisk, IPart* pBoot, IProgress& progress) override;

private:
    COperation& m_op;
};

// The system partition (IsSystem or IsSystemEx) and the Windows partition
// (IsBoot or IsBootEx) of a disk: the last of each in the disk's order.
// False when either is missing.
bool FindSystemAndBootParts(IPartMgr* pPartMgr, IPart** ppSystem, IPart** ppBoot);
