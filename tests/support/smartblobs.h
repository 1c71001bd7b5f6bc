// Drives' health data made at test time: saved ATA pages (the form
// libatasmart's skdump --load reads) for a healthy drive, one with a caution
// (reallocated sectors counted, no threshold crossed), one past a threshold,
// a solid-state drive, and an NVMe health log. Written to files, they are the
// smart= and nvme= options of image disks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ondisk/smartdata.h"

namespace zxtest {

struct SmartAttr {
    uint8_t nId;
    uint8_t nCurrent;
    uint8_t nWorst;
    uint8_t nThreshold;
    uint64_t nRaw;
    uint16_t nFlags = 0x0032;
};

enum class SmartKind { Healthy, Caution, Bad, SolidState };

// The attributes of a drive of that kind, in page order.
std::vector<SmartAttr> SmartAttrsOf(SmartKind kind);
// The model text the blob's IDENTIFY page carries.
std::string SmartModelOf(SmartKind kind);
// The saved pages of a drive: IDENTIFY with the model, the status (healthy
// unless a threshold is crossed), the values and thresholds.
std::vector<uint8_t> MakeSmartBlob(SmartKind kind);
std::vector<uint8_t> MakeSmartBlob(const std::string& strModel, const std::vector<SmartAttr>& attrs, bool bHealthy,
                                   bool bSolidState);

struct NvmeLogSpec {
    uint8_t nWarning = 0;
    uint16_t nKelvin = 310;
    uint8_t nSpare = 100;
    uint8_t nSpareThreshold = 10;
    uint8_t nUsed = 3;
    uint64_t nMediaErrors = 0;
    uint64_t nPowerOnHours = 1234;
};
std::vector<uint8_t> MakeNvmeLog(const NvmeLogSpec& spec);

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

} // namespace zxtest
