// Our SMART provider: it asks every disk for its health data through the
// drive's own control codes (ATA: the SMART version, IDENTIFY, READ DATA,
// READ THRESHOLDS and RETURN STATUS; NVMe: the health log through the
// storage-property query) and fills one ATA_SMART_INFO per drive that
// answers. The same queries reach image disks, whose health files answer
// them (platform/image/imagedisks.h: smart=, nvme=).
#pragma once

#include <cstdint>
#include <string>

#include "services/smartprov.h"

// Vendor codes the health rule knows (the drive family decides which
// attributes count its remaining life and how the attribute table shows
// raw values).
constexpr int32_t kSmartVendorHdd = 0;
constexpr int32_t kSmartVendorSsd = 1;
constexpr int32_t kSmartVendorNvme = 19;

struct SmartFamily {
    int32_t nVendor = kSmartVendorHdd;
    bool bSolidState = false;
    const wchar_t* pszKey = L"Smart";  // section of lang.lang
};
// The family of a drive by its model text and whether IDENTIFY says it does
// not rotate.
SmartFamily SmartFamilyOf(const std::string& strModel, bool bSolidState);

// The record of an ATA drive from its pages (thresholds may be null); its
// provider status (0 unknown, 1 good, 3 bad) from the RETURN STATUS answer
// (nStatus: -1 not known, 0 past a threshold, 1 healthy).
ATA_SMART_INFO BuildAtaSmartRecord(int32_t nDisk, const uint8_t* pIdentify, const uint8_t* pValues,
                                   const uint8_t* pThresholds, const std::wstring& strInterface, int* pStatus,
                                   int nReturnStatus);
// The record of an NVMe drive from its health log, and the provider status
// the log gives (1 good, 2 caution, 3 bad).
ATA_SMART_INFO BuildNvmeSmartRecord(int32_t nDisk, const std::string& strModel, const uint8_t* pLog, int* pStatus);

// A new provider, to install with SetSmartProvider; Release destroys it.
ISmartProvider* CreateSmartProvider();
