// The files of a partition for the fix-ups that edit them (boot.ini, the boot
// store, the SYSTEM hive). No partition of an image disk is mounted: a FAT
// partition's files are reached through the FAT engine, an NTFS one's through
// libntfs-3g where the build carries it, under a volume root
// of its own, with the partition's sectors opened to the step's write fence
// for the work alone. A volume of the running system is reached by its
// volume name.
#pragma once

#include <functional>
#include <string>

class IPart;

enum class PartFilesResult {
    Done,         // the work ran and succeeded
    WorkFailed,   // the work ran and reported failure, or its files did not reach the disk
    OpenFailed,   // the volume could not be opened for its files
    Unreachable,  // a partition whose files this version does not reach
};

// bWrite false: the work only reads; the volume is opened for reading alone
// (nothing of it is written, not even a mark while it is open, and a volume
// that refuses changes, a hibernated Windows' one, still reads).
PartFilesResult RunOnPartitionFiles(IPart* pPart, const std::function<bool(const std::wstring& strRoot)>& work,
                                    bool bWrite = true);

// The running Windows' volumes: the one holding the Windows folder, and the
// one holding its boot files (the boot manager and its store; the same
// volume when they are not apart).
enum class RunningWindowsVolume {
    Windows,
    BootFiles,
};

// The files of a volume of the running Windows, for the work alone. Paths
// below the root the work is given reach the volume; for the Windows volume
// so do the paths below the Windows folder the platform answers
// (PlatGetNtSpace()->GetWindowsFolder). On image disks that hold the running
// Windows (ZELTRIX_SYSTEM) a FAT volume is reached through the FAT engine and
// an NTFS one through libntfs-3g, below "C:" (the boot files' volume below its GLOBALROOT device
// path). Without it in image mode, the Windows
// folder is the host's (or the folder ZELTRIX_WINDOWS names) and the boot
// files are Unreachable.
PartFilesResult RunOnRunningWindowsFiles(RunningWindowsVolume which,
                                         const std::function<bool(const std::wstring& strRoot)>& work);
