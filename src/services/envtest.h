// Questions about the machine: the Windows version that runs (or that is
// installed on a partition), its build, 64-bit, server, administrator rights,
// safe mode and the display. Every test answers with a plain value and never
// stops the program; what failed is logged and gives the negative answer.
#pragma once

#include <cstdint>

#include "platform/win.h"

class IPart;

BOOL IsVista();
// -1 below Windows 6; otherwise 1 when the minor version is not 0.
int IsNonZeroMinorVersion();
BOOL IsWin8();
// Windows 10 or later, through the registry's major version number where
// the reported version is held back at 6.2.
BOOL IsWin10();
// The "CurrentBuild" number, 0 when it cannot be read or is no string.
int32_t GetCurrentBuild();
// Build 15063 or later on Windows 6 or later; both facts read once per process.
BOOL IsWin10_1703();
void ResetWin10_1703ForTest();
// The Windows on the partition (the running one when null) is 5.0 or 5.1;
// IsWin5x: any 5.x.
BOOL IsWin2kOrXP(IPart* pPart);
BOOL IsWin5x(IPart* pPart);
// The running Windows is x64 (only architecture 9 counts).
BOOL IsOs64Bit();
// The Windows on the partition has a SysWOW64 folder; null asks IsOs64Bit.
BOOL IsPart64BitWindows(IPart* pPart);
BOOL HasWow64Directory();
BOOL IsServerOrDc();
BOOL IsNtPlatform();
BOOL IsSafeMode();
BOOL IsUserAdmin();
BOOL IsDpi120();
BOOL IsDpiAbove120();

// The Windows version of a partition: the subsystem version of its ntdll.dll,
// under "Windows" or else "Winnt". Nonzero on success.
int GetSysVerFromVolume(uint32_t* pMajor, uint32_t* pMinor, uint32_t nDisk, int64_t nStartSector);
// Its major version, 0 when it cannot be read.
uint32_t GetPartWinMajorVer(uint32_t nDisk, int64_t nStartSector);
