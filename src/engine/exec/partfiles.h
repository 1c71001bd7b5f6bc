// The files of a partition for the fix-ups that edit them (boot.ini, the boot
// store, the SYSTEM hive). No partition of an image disk is mounted: a FAT
// partition's files are reached through the FAT engine, under a volume root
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

PartFilesResult RunOnPartitionFiles(IPart* pPart, const std::function<bool(const std::wstring& strRoot)>& work);
