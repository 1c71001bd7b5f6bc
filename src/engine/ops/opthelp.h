// Small helpers of the operation engine: the check log line and a few probes
// the executors and the apply step share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IProgress;

// A failed check: "<expression> return code: 0x<value>, <location>."
void LogCheckFailure(const char* pszExpression, uint32_t nValue, const char* pszLocation);
#define ZX_CHECK_FAILED(expr, value) LogCheckFailure(expr, static_cast<uint32_t>(value), ZX_LOC)

// Sectors per cluster of a new FAT32 partition of n sectors.
uint16_t Fat32ClusterSectors(uint64_t nTotalSectors);

// Nonzero when the file of that name lies in the running system's Windows folder.
int WindowsFolderHasFile(const wchar_t* pszName);

// The status text of a long job: done and total sizes, with the pass from 1
// when nPass is nonzero (language keys "0032" and "0033").
void SetProgressSizeText(uint32_t nBytesPerSector, uint64_t nTotalSectors, uint64_t nDoneSectors,
                         IProgress* pProgress, int nPass);

class COperation;
class IPart;
class IPartMgr;

// The subsystem version of a PE file, which for the system's ntdll.dll is the
// Windows version. Nonzero on success.
int GetSysVerFromPEFile(uint32_t* pMajor, uint32_t* pMinor, const wchar_t* pszPath);
// The same read from a PE file's bytes (a file reached through a volume's files).
int GetSysVerFromPEBytes(uint32_t* pMajor, uint32_t* pMinor, const std::vector<uint8_t>& bytes);
// The version of the Windows on a partition: the subsystem version of its
// "Windows\System32\ntdll.dll", else of "Winnt\System32\ntdll.dll", read
// through the partition's files. 1 on success; 0 with a check line when the
// partition's files cannot be reached or neither file is a PE image.
int GetSysVerOnPart(uint32_t* pMajor, uint32_t* pMinor, IPart* pPart);
// 1 when the Windows on the partition is of version 6 or later.
int IsWin8OnPart(IPart* pPart);
// 1 when the Windows on the partition, or the running Windows when pPart is
// null, is of version 6 or later (Vista and later, despite the name).
int IsWin8(COperation* pOpt, IPart* pPart);
// 1 when "kvmark2.tag" lies in the system's Windows folder.
int HasMark2Tag();
// HasMark2Tag, asked once per process.
int IsMark2TagPresent();
void ResetMark2TagForTest();
// Marks a FAT or NTFS volume for a check at Windows' next start; 1 with
// nothing done for other file systems.
int SetVolumeDirtyFlag(uint32_t nDisk, uint64_t nStartSector, int32_t nFileSystem);
// After a disk copy: the partitions of a planned layout take the GPT entries
// the disk now holds. 0 when the disk is not found.
int CopyGptEntriesFromDisk(int32_t nDiskIndex, IPartMgr* pPartMgr);
