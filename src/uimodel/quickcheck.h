// Which disks quick partitioning may wipe: one routine for the main
// window's command, its side bar and the dialog's disk list, so that none of
// them offers a disk another refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uim {

struct QuickDiskFacts {
    bool bDynamic = false;
    bool bOffline = false;
    bool bSystemOrBoot = false;          // a partition flagged system or boot
    uint64_t nBytes = 0;
    std::vector<std::wstring> volumes;   // its partitions' volumes: "E:" or "\\?\Volume{...}\"
};

// The texts that refuse the disk, in the order they are shown: 1111
// (dynamic or offline), 1159 (it holds the program's own volume), 1110 (the
// running system's disk, outside WinPE), then 1141 (under 10 GiB) on top of
// any of them. Empty when the disk may be quick-partitioned.
std::vector<std::wstring> QuickDiskRefusals(const QuickDiskFacts& disk, const std::wstring& strProgramVolume,
                                            bool bWinPE);

// The disk the dialog moves to after a refusal: the first that passes the
// same checks; -1 when none does.
int FirstQuickDisk(const std::vector<QuickDiskFacts>& disks, const std::wstring& strProgramVolume, bool bWinPE);

// The program's volume from its path: "C:" for a lettered path, the volume
// name for "\\?\Volume{...}\..." paths; empty for anything else.
std::wstring ProgramVolumeOf(const std::wstring& strProgramPath);

// Volume names compared as Windows does: without case, a trailing backslash ignored.
bool SameVolume(const std::wstring& a, const std::wstring& b);

} // namespace uim
