// The drives' SMART data as the program keeps it: one process-wide array of
// records that a SMART provider fills, and the provider itself, a component
// of its own that the program only calls. No provider is installed unless
// one is given; every caller then skips it and the array stays empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One drive's SMART data as the provider fills it. The record is exchanged
// with the provider whole, so its size is fixed; the SMART pages read their
// fields from it by offset (the drive's disk number at kDiskNumberOffset).
struct ATA_SMART_INFO {
    static constexpr size_t kBytes = 2808;
    static constexpr size_t kDiskNumberOffset = 2356;
    uint8_t abRecord[kBytes] = {};

    int32_t DiskNumber() const;
};
static_assert(sizeof(ATA_SMART_INFO) == ATA_SMART_INFO::kBytes, "the provider exchanges whole records");

class ISmartProvider {
public:
    virtual void Release() = 0;
    // Scans the drives.
    virtual void Init(int nFlag1, int nFlag2, int nFlag3, int nFlag4, int nFlag5, int nFlag6) = 0;
    // Replaces the array's contents with one record per drive found.
    virtual void CopyRecords(std::vector<ATA_SMART_INFO>* pRecords) = 0;
    virtual void Reserved() = 0;
    virtual void RefreshData(int nFlag) = 0;
    virtual void Clear() = 0;
    // The status of the record at a position: 0 unknown, 1 good, 2 caution, 3 bad.
    virtual int GetDiskStatus(int nPosition) = 0;

protected:
    virtual ~ISmartProvider() = default;
};

// The installed provider; null when none is.
ISmartProvider* GetSmartProvider();
// Installs a provider (null removes it); returns the one installed before.
ISmartProvider* SetSmartProvider(ISmartProvider* pProvider);

// A copy of the process-wide records, taken whole.
std::vector<ATA_SMART_INFO> CopySmartRecords();
size_t SmartRecordCount();

// After the disks were read again: the provider scans the drives anew and
// the records are replaced as a whole (readers take a copy, so none sees a
// half-made array). Inside WinPE, or without a provider, nothing happens.
void RefreshSmartAfterRescan(bool bWinPE);

// At the program's end: the provider lets go of its data and is destroyed.
void ReleaseSmartProvider();
