// A drive's health data as the drive gives it: the ATA pages (IDENTIFY, SMART
// READ DATA, SMART READ THRESHOLDS), the NVMe health log, and the saved form
// that keeps a drive's ATA pages in one file.
//
// ATA pages are 512 bytes. IDENTIFY (16-bit little-endian words): 10-19
// serial, 23-26 firmware, 27-46 model (ASCII, two characters per word, the
// first in the high byte), 82 bit 0 SMART supported, 85 bit 0 SMART enabled,
// 217 nominal rotation rate (1: no rotation, a solid-state drive).
// SMART READ DATA: 0 revision (16 bits), 2 thirty 12-byte attribute entries
// (0 id, 1 flags 16 bits, 3 current, 4 worst, 5 raw 6 bytes least significant
// first, 11 reserved), 511 checksum. SMART READ THRESHOLDS: 0 revision, 2
// thirty 12-byte entries (0 id, 1 threshold, 10 reserved).
//
// NVMe SMART / health information log (page 2, 512 bytes, little-endian):
// 0 critical warning, 1 composite temperature (16 bits, kelvin), 3 available
// spare, 4 available spare threshold, 5 percentage used, then 16-byte
// counters at 32 data units read, 48 data units written, 64 host reads, 80
// host writes, 96 controller busy time, 112 power cycles, 128 power-on hours,
// 144 unsafe shutdowns, 160 media and data integrity errors, 176 error log
// entries; 192 warning and 196 critical temperature time (32 bits).
//
// Saved ATA pages: a run of sections, each a 4-byte tag and a 4-byte length,
// both big-endian, then that many bytes: "IDFY" the IDENTIFY page, "SMST" the
// RETURN STATUS answer (32 bits big-endian, non-zero: the drive says it is
// healthy), "SMDT" the SMART READ DATA page, "SMTH" the thresholds page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kAtaPageBytes = 512;
constexpr size_t kSmartEntryCount = 30;
constexpr size_t kSmartEntryBytes = 12;
constexpr size_t kSmartEntriesAt = 2;

constexpr size_t kIdentifySerialAt = 20;
constexpr size_t kIdentifySerialBytes = 20;
constexpr size_t kIdentifyFirmwareAt = 46;
constexpr size_t kIdentifyFirmwareBytes = 8;
constexpr size_t kIdentifyModelAt = 54;
constexpr size_t kIdentifyModelBytes = 40;
constexpr size_t kIdentifyCommandSetsAt = 164;  // word 82
constexpr size_t kIdentifyEnabledSetsAt = 170;  // word 85
constexpr size_t kIdentifyRotationAt = 434;     // word 217

constexpr size_t kSmartEntId = 0;
constexpr size_t kSmartEntFlags = 1;
constexpr size_t kSmartEntCurrent = 3;
constexpr size_t kSmartEntWorst = 4;
constexpr size_t kSmartEntRaw = 5;
constexpr size_t kSmartEntRawBytes = 6;
constexpr size_t kSmartEntReserved = 11;
constexpr size_t kSmartThrValue = 1;

constexpr size_t kNvmeLogBytes = 512;
constexpr size_t kNvmeCriticalWarning = 0;
constexpr size_t kNvmeTemperature = 1;
constexpr size_t kNvmeAvailableSpare = 3;
constexpr size_t kNvmeSpareThreshold = 4;
constexpr size_t kNvmePercentageUsed = 5;
constexpr size_t kNvmeCountersAt = 32;
constexpr size_t kNvmeCounterBytes = 16;
constexpr size_t kNvmeCounterCount = 10;
constexpr size_t kNvmeWarningTempTime = 192;
constexpr size_t kNvmeCriticalTempTime = 196;

// Critical-warning bits of the NVMe health log.
constexpr uint8_t kNvmeWarnSpare = 0x01;
constexpr uint8_t kNvmeWarnTemperature = 0x02;
constexpr uint8_t kNvmeWarnReliability = 0x04;
constexpr uint8_t kNvmeWarnReadOnly = 0x08;
constexpr uint8_t kNvmeWarnBackup = 0x10;

// One attribute entry of the SMART READ DATA page, and its threshold.
struct SmartPageEntry {
    uint8_t nId = 0;
    uint16_t nFlags = 0;
    uint8_t nCurrent = 0;
    uint8_t nWorst = 0;
    uint8_t abRaw[kSmartEntRawBytes] = {};
    uint8_t nReserved = 0;
};

// The 30 entries of a SMART READ DATA page, in page order (unused ones too).
std::vector<SmartPageEntry> DecodeSmartValues(const uint8_t* pPage);
// The threshold of each of the 30 entries of a thresholds page: (id, value).
std::vector<std::pair<uint8_t, uint8_t>> DecodeSmartThresholds(const uint8_t* pPage);
// Writes the entries (at most 30) into a zeroed page with its checksum.
void EncodeSmartValues(const std::vector<SmartPageEntry>& entries, uint8_t* pPage);
void EncodeSmartThresholds(const std::vector<std::pair<uint8_t, uint8_t>>& entries, uint8_t* pPage);

// An ASCII field of the IDENTIFY page, characters swapped back into reading
// order and blanks at both ends removed.
std::string IdentifyText(const uint8_t* pPage, size_t nAt, size_t nBytes);
void PutIdentifyText(uint8_t* pPage, size_t nAt, size_t nBytes, const std::string& str);
bool IdentifySmartSupported(const uint8_t* pPage);
// Word 217 says the medium does not rotate.
bool IdentifySolidState(const uint8_t* pPage);

// One 16-byte NVMe counter, as far as 64 bits hold it (saturated beyond).
uint64_t NvmeCounter(const uint8_t* pLog, size_t nAt);

// The saved ATA pages of one drive. Sections are checked before use: a
// length that runs past the end, a page of the wrong size or a repeated
// section makes the whole file unusable (the reason says which).
struct SmartBlob {
    bool bIdentify = false;
    bool bStatus = false;
    bool bValues = false;
    bool bThresholds = false;
    bool bHealthy = true;  // the RETURN STATUS answer
    std::vector<uint8_t> identify;
    std::vector<uint8_t> values;
    std::vector<uint8_t> thresholds;
};
bool DecodeSmartBlob(const uint8_t* pData, size_t nBytes, SmartBlob* pBlob, std::string* pWhy);
std::vector<uint8_t> EncodeSmartBlob(const SmartBlob& blob);
