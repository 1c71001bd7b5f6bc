// The boot of a Windows migrated to another disk by the partition copy: what
// its new system partition needs, made there or carried from the partitions
// of the old disk, which are only read. Files move through the volume-file
// seam, one volume open at a time (read into memory, then written).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class IDisk;
class IDiskMgr;
class IPart;
class IProgress;
struct FatFormatParam;

// A folder tree read into memory: folders and files by their paths below
// the tree's own folder (each beginning with a backslash).
struct BootTree {
    std::vector<std::wstring> vecFolders;
    std::vector<std::pair<std::wstring, std::vector<uint8_t>>> vecFiles;
};

// The tree below strBase + strRel, read through the volume-file seam (no
// reparse points, at most eight levels, files of boot-file size). False
// when any of it could not be read.
bool ReadBootTree(const std::wstring& strBase, const std::wstring& strRel, BootTree* pTree, int nDepth);
// The tree written below strBase; folders there already are kept. False
// (logged) at the first folder or file that could not be made.
bool WriteBootTree(const std::wstring& strBase, const BootTree& tree);
// The file of the tree at pszPath, matched as Windows matches names
// (without regard to case); null when there is none.
const std::vector<uint8_t>* BootTreeFile(const BootTree& tree, const wchar_t* pszPath);

// The EFI boot on the volume at strRoot: the folders "EFI\Boot" and
// "EFI\Microsoft\Boot", the boot manager's tree below the latter, the
// fallback loader "EFI\Boot\Bootx64.efi" and the store "BCD" beside the
// boot manager. False (logged) when any of it was not written.
bool PutEfiLayout(const std::wstring& strRoot, const BootTree& tree, const std::vector<uint8_t>& bootMgr,
                  const std::vector<uint8_t>& store);

// The FAT32 format of an EFI system partition over S's sectors (disk,
// place, hidden sectors, cluster size for its size, the disk's geometry).
void FillEspFormatParam(IPart* S, FatFormatParam* p);
// Whether an EFI system partition fits over S's whole entry: the FAT
// formatter's own plan for FAT32 over those sectors with the cluster size
// the EFI system partition gets (at least 65525 clusters). False with the
// formatter's words in *pWhy when it would refuse.
bool EspFitsPartition(IPart* S, std::wstring* pWhy);

// The boot files of a system partition apart from the Windows partition,
// carried into pTarget's root when the copy is to start by itself: boot.ini
// and the loader files of older Windows where present, and with
// bBootManager the "Boot" folder and "bootmgr". Files missing on the source
// are passed over. False (logged) when one present could not be read or
// written.
bool CopyBootFiles(IPart* pSystem, IPart* pTarget, bool bBootManager);

enum class RecoveryCarry {
    Done,       // the recovery environment is on the target
    NoneThere,    // the source holds none: nothing to carry
    Unreachable,  // the source's files are not reached here: whether it holds one is not known
    Failed,       // it could not be read or written (logged); what was written of it is gone again
};

// The recovery environment of the old system: the first folder below
// "Recovery" of pSource whose name is longer than eight characters, with its
// tree, put below "Recovery" of pTarget in the folder that marks a migrated
// system (nFlag nonzero) or a copied one (0). The tree is read whole before
// anything is written; a write that fails takes back the folders and files
// the carry made (a folder of that name that was there before is left).
RecoveryCarry BackupRecoveryEnv(IPart* pSource, IPart* pTarget, int nFlag);

enum class EfiBuild {
    Done,
    FormatFailed,  // the volume was not made (the progress object holds the reason)
    FilesFailed,   // the volume is there; a folder, file or the store is not (logged)
    TemplateKept,  // the volume and its files are there; the template stays in the copy (logged)
};

// pSystem, a new partition in front of the copied Windows pWindows on a GPT
// disk whose table already holds both, becomes its EFI system partition:
// FAT32 over its sectors (its volume held while formatted), the folders
// "EFI\Boot" and "EFI\Microsoft\Boot", the copied Windows' own EFI boot
// files below "EFI\Microsoft\Boot", the fallback loader "EFI\Boot\Bootx64.efi"
// and the store made from the template in the copy's Windows folder, filled
// with the disk's partitions. The template then leaves the copy.
EfiBuild BuildEfiSystemPartition(IPart* pSystem, IPart* pWindows, IProgress& progress);

// An EFI system partition copied from the old one starts through the
// firmware's fallback loader too: "EFI\Boot\Bootx64.efi" is made from the
// boot manager when missing. True when it is there afterwards.
bool EnsureEfiFallbackLoader(IPart* pSystem);

// The variant of our MBR boot program that a copied or repaired disk gets
// (the one that refuses a table with more than one active entry).
constexpr int32_t kCopiedDiskMbrVariant = 2;

// A copy of a disk that carried the system-recovery product's boot hook
// starts through our own MBR boot program: when a volume of pDisk (MBR)
// holds "QbBootConfig.dat" (the first in table order whose first 32 bytes
// can be read) and its boot menu is enabled (byte 3 is 1),
// bytes 0 to 439 of sector 0 become our program (kCopiedDiskMbrVariant);
// the signature and the table stay, the boot signature is set. 1 when that
// was written or nothing was to be done (no such file, the menu disabled);
// 0 (logged) for a GPT disk or no disk, and when sector 0 could not be read
// or written back.
int RebuildMbrForQuilbrook(IDisk* pDisk);

// The file strName (a name in the root) leaves pPart's volume, its read-only,
// hidden and system attributes cleared first. 1 when it was deleted, was not
// there (a folder of that name is no such file), or the partition has no volume whose files are reached here; 0
// (logged) when the volume could not be opened or the file stays. The
// volume is written only when the file is there.
int DeleteFileOnPart(IPart* pPart, const std::wstring& strName);

// The tag file "KVTAG.BIN" leaves the root of the volume that starts at
// nStart of disk nDisk in the snapshot (a copy carries its source's, which
// names the source's partitions). 1 when it is gone or was never there (also
// when no partition starts there), 0 (logged) when it stays.
int DeleteTargetTagFile(IDiskMgr* pSnapshot, int32_t nDisk, int64_t nStart);
