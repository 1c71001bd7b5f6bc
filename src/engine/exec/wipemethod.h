// The wipe methods: overwriting a region of a disk pass after pass with
// zeros, random data, the DoD three-pass set or Gutmann's 35 passes. The
// delete, clear and wipe executors run them; the disk tools may too.
#pragma once

#include <cstdint>

#include "engine/core/engine.h"
#include "engine/report/errcode.h"
#include "engine/ops/optimpl.h"

class IProgress;

// Wipe methods carried in a wipe record's Param.
enum WipeMethod : int32_t {
    Wipe_None = 0,
    Wipe_Zeros = 1,
    Wipe_Random = 2,
    Wipe_DoD = 3,
    Wipe_Gutmann = 4,
};

// Error code of a zero wipe whose write failed; the other methods and the
// erase of a deleted partition use 34 (a sector cannot be written).
constexpr int WIPE_ERROR_ZERO_WRITE = ErrCode_ZeroWipeWrite;
constexpr int WIPE_ERROR_WRITE = ErrCode_Write;

// Bytes written per call; the sector count per call is this divided by the
// disk's sector size.
constexpr uint32_t WIPE_CHUNK_BYTES = 0x400000;

// Each writes nCount sectors from nStart of pDisk, nPasses times (Gutmann:
// always 35), and returns nonzero on success. A failed write ends the wipe
// with an error code on the progress object; a cancel ends it with 23.
// Random data never repeats between chunks and is seeded from the operating
// system's entropy.
int WipeZero(COperation& op, IDisk* pDisk, int32_t nPasses, int32_t nDisk, int64_t nStart, int64_t nCount,
             IProgress& progress);
int WipeRandom(COperation& op, IDisk* pDisk, int32_t nPasses, int32_t nDisk, int64_t nStart, int64_t nCount,
               IProgress& progress);
// DoD 5220.22-M: zeros, ones, random; nPasses rounds of those three.
int WipeDoD(COperation& op, IDisk* pDisk, int32_t nPasses, int32_t nDisk, int64_t nStart, int64_t nCount,
            IProgress& progress);
int WipeGutmann(COperation& op, IDisk* pDisk, int32_t nDisk, int64_t nStart, int64_t nCount, IProgress& progress);

// Runs method nMethod (WipeMethod): 1 to 4; 0 succeeds without writing;
// anything else fails with a log line.
int RunWipeMethod(int32_t nMethod, COperation& op, IDisk* pDisk, int32_t nPasses, int32_t nDisk, int64_t nStart,
                  int64_t nCount, IProgress& progress, const char* pszCaller);

// The pattern of Gutmann pass nPass (1 to 35): its three repeating bytes,
// or false for a random pass.
bool GutmannPattern(int32_t nPass, uint8_t pPattern[3]);

// Status line "done of total" as sizes: language text 0033 with the pass
// number when nPass is nonzero, else 0032.
void SetProgressSizeText(uint32_t nBytesPerSector, int64_t nTotal, int64_t nDone, IProgress& progress, int32_t nPass);

// Fills a buffer with pseudo-random bytes from a generator seeded once per
// object from the operating system's entropy (fast, not cryptographic).
class CWipeRandom {
public:
    CWipeRandom();
    void Fill(uint8_t* p, size_t n);

private:
    uint64_t Next();
    uint64_t m_s[4];
};
