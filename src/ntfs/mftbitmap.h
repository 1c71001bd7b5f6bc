// $MFT's $BITMAP read into runs of record numbers in use, so that the engines
// that walk every record visit only those.
#pragma once

#include <cstdint>

#include "ondisk/extentlist.h"
#include "platform/win.h"

class MftBitmap {
public:
    MftBitmap();
    ~MftBitmap();
    MftBitmap(const MftBitmap&) = delete;
    MftBitmap& operator=(const MftBitmap&) = delete;

    bool Init(uint32_t nDiskIndex, int64_t nStartSector, int16_t nSecPerClus, HANDLE hVolume);
    // True when records a .. a+n-1 lie inside one run of records in use.
    bool IsInUse(int64_t a, int64_t n) const;
    int64_t GetRecordCount() const { return m_nRecordCount; }
    const RecordRunList& GetRuns() const { return m_Runs; }

private:
    RecordRunList m_Runs;
    uint32_t m_nDiskIndex;
    int64_t m_nStartSector;
    int16_t m_nSecPerClus;
    int64_t m_nRecordCount;
    HANDLE m_hVolume;
};
