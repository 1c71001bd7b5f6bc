// Small helpers of the operation engine: the check log line and a few probes
// the executors and the apply step share.
#pragma once

#include <cstdint>
#include <string>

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
