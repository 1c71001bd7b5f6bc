#include "smartblobs.h"

#include <cstring>
#include <fstream>

#include "ondisk/lebytes.h"

namespace zxtest {

std::vector<SmartAttr> SmartAttrsOf(SmartKind kind)
{
    std::vector<SmartAttr> attrs = {
        {0x01, 200, 200, 51, 0, 0x002F},
        {0x03, 175, 172, 21, 4200, 0x0027},
        {0x05, 200, 200, 140, 0, 0x0033},
        {0x09, 80, 80, 0, 14711, 0x0032},
        {0x0C, 100, 100, 0, 1021, 0x0032},
        {0xC2, 110, 96, 0, 37, 0x0022},
        {0xC5, 200, 200, 0, 0, 0x0032},
        {0xC6, 100, 253, 0, 0, 0x0030},
    };
    if (kind == SmartKind::Caution) {
        attrs[2].nRaw = 3;   // three reallocated sectors: no threshold crossed
        attrs[6].nRaw = 1;   // one sector waits to be reallocated
    } else if (kind == SmartKind::Bad) {
        attrs[2] = {0x05, 100, 100, 140, 1800, 0x0033};  // below its threshold
        attrs[6].nRaw = 2;
    } else if (kind == SmartKind::SolidState) {
        attrs = {
            {0x01, 100, 100, 0, 0, 0x002F},
            {0x05, 100, 100, 10, 0, 0x0033},
            {0x09, 99, 99, 0, 2200, 0x0032},
            {0xAB, 100, 100, 0, 0, 0x0032},
            {0xC2, 67, 50, 0, 33, 0x0022},
            {0xE8, 5, 5, 10, 5, 0x0033},   // remaining spare below its threshold
        };
    }
    return attrs;
}

std::string SmartModelOf(SmartKind kind)
{
    switch (kind) {
    case SmartKind::Healthy:
        return "ZX HDD 2000 HEALTHY";
    case SmartKind::Caution:
        return "ZX HDD 2000 CAUTION";
    case SmartKind::Bad:
        return "ZX HDD 2000 FAILING";
    case SmartKind::SolidState:
        return "INTEL SSDSC2BW240";
    }
    return {};
}

std::vector<uint8_t> MakeSmartBlob(const std::string& strModel, const std::vector<SmartAttr>& attrs, bool bHealthy,
                                   bool bSolidState)
{
    SmartBlob blob;
    blob.bIdentify = blob.bStatus = blob.bValues = blob.bThresholds = true;
    blob.bHealthy = bHealthy;
    blob.identify.assign(kAtaPageBytes, 0);
    PutIdentifyText(blob.identify.data(), kIdentifySerialAt, kIdentifySerialBytes, "ZX0001");
    PutIdentifyText(blob.identify.data(), kIdentifyFirmwareAt, kIdentifyFirmwareBytes, "1.0");
    PutIdentifyText(blob.identify.data(), kIdentifyModelAt, kIdentifyModelBytes, strModel);
    PutLe16(blob.identify.data() + kIdentifyCommandSetsAt, 0x0001);
    PutLe16(blob.identify.data() + 166, 0x4000);  // words 83, 84, 87: the sets words are valid
    PutLe16(blob.identify.data() + 168, 0x4000);
    PutLe16(blob.identify.data() + kIdentifyEnabledSetsAt, 0x0001);
    PutLe16(blob.identify.data() + 174, 0x4000);
    PutLe16(blob.identify.data() + kIdentifyRotationAt, bSolidState ? 1 : 7200);
    std::vector<SmartPageEntry> entries;
    std::vector<std::pair<uint8_t, uint8_t>> thresholds;
    for (const SmartAttr& a : attrs) {
        SmartPageEntry e;
        e.nId = a.nId;
        e.nFlags = a.nFlags;
        e.nCurrent = a.nCurrent;
        e.nWorst = a.nWorst;
        for (size_t i = 0; i < kSmartEntRawBytes; ++i)
            e.abRaw[i] = static_cast<uint8_t>(a.nRaw >> (8 * i));
        entries.push_back(e);
        thresholds.push_back({a.nId, a.nThreshold});
    }
    blob.values.assign(kAtaPageBytes, 0);
    blob.thresholds.assign(kAtaPageBytes, 0);
    EncodeSmartValues(entries, blob.values.data());
    EncodeSmartThresholds(thresholds, blob.thresholds.data());
    return EncodeSmartBlob(blob);
}

std::vector<uint8_t> MakeSmartBlob(SmartKind kind)
{
    return MakeSmartBlob(SmartModelOf(kind), SmartAttrsOf(kind), kind != SmartKind::Bad,
                         kind == SmartKind::SolidState);
}

std::vector<uint8_t> MakeNvmeLog(const NvmeLogSpec& spec)
{
    std::vector<uint8_t> log(kNvmeLogBytes, 0);
    log[kNvmeCriticalWarning] = spec.nWarning;
    PutLe16(log.data() + kNvmeTemperature, spec.nKelvin);
    log[kNvmeAvailableSpare] = spec.nSpare;
    log[kNvmeSpareThreshold] = spec.nSpareThreshold;
    log[kNvmePercentageUsed] = spec.nUsed;
    PutLe64(log.data() + kNvmeCountersAt + 6 * kNvmeCounterBytes, spec.nPowerOnHours);
    PutLe64(log.data() + kNvmeCountersAt + 8 * kNvmeCounterBytes, spec.nMediaErrors);
    PutLe64(log.data() + kNvmeCountersAt + 5 * kNvmeCounterBytes, 57);  // power cycles
    return log;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace zxtest
