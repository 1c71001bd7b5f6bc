// The health of a drive from its SMART record: each attribute classed good,
// caution or bad by one rule, and the drive's summary from the counts (the
// provider's own verdict when no attribute counts). The SMART pages, the
// attribute table and the disk map's heads all use this one rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/smartprov.h"

enum class SmartClass { Good, Caution, Bad };

// Drive status codes, as the provider reports them and the summary gives them.
constexpr int kSmartUnknown = 0;
constexpr int kSmartGood = 1;
constexpr int kSmartCaution = 2;
constexpr int kSmartBad = 3;

// The class of attribute entry j (below the record's AttributeCount).
SmartClass ClassifySmartAttribute(const ATA_SMART_INFO& r, size_t j);

struct SmartHealth {
    int nStatus = kSmartUnknown;
    int nCaution = 0;
    int nBad = 0;
};

// The drive's status and counts. nProviderStatus is asked only when no
// attribute counts (the provider's GetDiskStatus of the record's position).
template <typename ProviderStatus>
SmartHealth ComputeDiskHealth(const ATA_SMART_INFO& r, ProviderStatus providerStatus);
SmartHealth CountSmartAttributes(const ATA_SMART_INFO& r);

template <typename ProviderStatus>
SmartHealth ComputeDiskHealth(const ATA_SMART_INFO& r, ProviderStatus providerStatus)
{
    SmartHealth h = CountSmartAttributes(r);
    h.nStatus = h.nBad > 0 ? kSmartBad : h.nCaution > 0 ? kSmartCaution : providerStatus();
    return h;
}

// The status of the record at position nPos of a copy of the records, the
// installed provider giving its verdict by the same position.
SmartHealth ComputeDiskHealthAt(const std::vector<ATA_SMART_INFO>& records, int nPos);

// The status the disk map shows for a disk: its record's status, unknown
// when it has none.
int DiskHealthStatus(const std::vector<ATA_SMART_INFO>& records, int32_t nDisk);

// Rewrites the current value of the temperature attribute (0xC2) of every
// record in degrees; running it twice gives the same result.
void ScaleSmartTemperature(std::vector<ATA_SMART_INFO>* pRecords);
