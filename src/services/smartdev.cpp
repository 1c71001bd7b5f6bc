#include "services/smartdev.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

#include "ondisk/smartdata.h"
#include "platform/device.h"
#include "services/smarthealth.h"

namespace {

struct FamilyRow {
    const char* pszPrefix;
    int32_t nVendor;
    const wchar_t* pszKey;
};

// Solid-state families by model prefix; the first row that matches wins, so
// longer prefixes stand before shorter ones of the same maker.
constexpr FamilyRow kFamilies[] = {
    {"MTRON", 2, L"SmartMtron"},
    {"OCZ-VERTEX4", 14, L"SmartOczVector"},
    {"OCZ-VECTOR", 14, L"SmartOczVector"},
    {"OCZ-VERTEX2", 7, L"SmartSandForce"},
    {"OCZ-VERTEX3", 7, L"SmartSandForce"},
    {"OCZ-AGILITY2", 7, L"SmartSandForce"},
    {"OCZ-AGILITY3", 7, L"SmartSandForce"},
    {"SandForce", 7, L"SmartSandForce"},
    {"OCZ-VERTEX", 3, L"SmartIndilinx"},
    {"OCZ-AGILITY", 3, L"SmartIndilinx"},
    {"OCZ", 9, L"SmartOcz"},
    {"JMicron", 4, L"SmartJMicron"},
    {"INTEL SSD", 5, L"SmartIntel"},
    {"Samsung SSD", 6, L"SmartSamsung"},
    {"SAMSUNG MZ", 6, L"SmartSamsung"},
    {"Crucial", 8, L"SmartMicron"},
    {"Micron", 8, L"SmartMicron"},
    {"PLEXTOR", 12, L"SmartPlextor"},
    {"SanDisk", 13, L"SmartSanDisk"},
    {"Corsair", 16, L"SmartCorsair"},
    {"KINGSTON", 17, L"SmartKingston"},
};

bool StartsNoCase(const std::string& str, const char* pszPrefix)
{
    size_t i = 0;
    for (; pszPrefix[i]; ++i)
        if (i >= str.size() || std::tolower(static_cast<unsigned char>(str[i])) !=
                                   std::tolower(static_cast<unsigned char>(pszPrefix[i])))
            return false;
    return true;
}

std::wstring Widen(const std::string& str)
{
    return std::wstring(str.begin(), str.end());
}

// Levels at which a raw count or a remaining life makes an attribute caution.
constexpr uint16_t kRawCautionLevel = 1;
constexpr uint16_t kLifeCautionLevel = 10;

} // namespace

SmartFamily SmartFamilyOf(const std::string& strModel, bool bSolidState)
{
    for (const FamilyRow& row : kFamilies)
        if (StartsNoCase(strModel, row.pszPrefix))
            return {row.nVendor, true, row.pszKey};
    if (bSolidState)
        return {kSmartVendorSsd, true, L"SmartSsd"};
    return {};
}

ATA_SMART_INFO BuildAtaSmartRecord(int32_t nDisk, const uint8_t* pIdentify, const uint8_t* pValues,
                                   const uint8_t* pThresholds, const std::wstring& strInterface, int* pStatus,
                                   int nReturnStatus)
{
    ATA_SMART_INFO r;
    r.DiskNumber = nDisk;
    std::memcpy(r.abProvider, pIdentify, ATA_SMART_INFO::kIdentifyBytes);
    const std::string strModel = IdentifyText(pIdentify, kIdentifyModelAt, kIdentifyModelBytes);
    const SmartFamily family = SmartFamilyOf(strModel, IdentifySolidState(pIdentify));
    r.DiskVendorId = family.nVendor;
    r.SolidState = family.bSolidState ? 1 : 0;
    r.SetTexts(Widen(strModel), strInterface, family.pszKey);
    r.RawCaution05 = r.RawCautionC5 = r.RawCautionC6 = kRawCautionLevel;
    r.LifeCautionLevel = kLifeCautionLevel;

    const std::vector<SmartPageEntry> values = DecodeSmartValues(pValues);
    std::vector<std::pair<uint8_t, uint8_t>> thresholds;
    if (pThresholds)
        thresholds = DecodeSmartThresholds(pThresholds);
    size_t n = 0;
    for (const SmartPageEntry& e : values) {
        if (e.nId == 0 || e.nId == 0xFF)
            continue;
        SMART_ATTRIBUTE& a = r.Attribute[n];
        a.Id = e.nId;
        a.StatusFlags = e.nFlags;
        a.CurrentValue = e.nCurrent;
        a.WorstValue = e.nWorst;
        std::memcpy(a.RawValue, e.abRaw, sizeof(a.RawValue));
        a.Reserved = e.nReserved;
        // Thresholds pair with their attribute by id, not by place.
        r.Threshold[n].Id = e.nId;
        for (const auto& t : thresholds)
            if (t.first == e.nId) {
                r.Threshold[n].ThresholdValue = t.second;
                break;
            }
        ++n;
    }
    r.AttributeCount = static_cast<uint32_t>(n);
    r.SmartValid = 1;
    r.ThresholdValid = pThresholds ? 1 : 0;
    *pStatus = nReturnStatus < 0 ? kSmartUnknown : nReturnStatus ? kSmartGood : kSmartBad;
    return r;
}

ATA_SMART_INFO BuildNvmeSmartRecord(int32_t nDisk, const std::string& strModel, const uint8_t* pLog, int* pStatus)
{
    ATA_SMART_INFO r;
    r.DiskNumber = nDisk;
    r.NvmeFlag = 1;
    r.SolidState = 1;
    r.DiskVendorId = kSmartVendorNvme;
    r.SetTexts(Widen(strModel), L"NVM Express", L"SmartNvme");
    r.SmartValid = 1;
    r.ThresholdValid = 1;
    // The log's fields in their order become attributes 1 to 15; the raw
    // value holds the field's low seven bytes (the last in Reserved).
    std::vector<std::pair<uint64_t, bool>> fields = {
        {pLog[kNvmeCriticalWarning], false},
        {static_cast<uint64_t>(pLog[kNvmeTemperature] | (pLog[kNvmeTemperature + 1] << 8)), false},
        {pLog[kNvmeAvailableSpare], true},
        {pLog[kNvmeSpareThreshold], false},
        {pLog[kNvmePercentageUsed], false},
    };
    for (size_t i = 0; i < kNvmeCounterCount; ++i)
        fields.push_back({NvmeCounter(pLog, kNvmeCountersAt + i * kNvmeCounterBytes), false});
    for (size_t i = 0; i < fields.size(); ++i) {
        SMART_ATTRIBUTE& a = r.Attribute[i];
        a.Id = static_cast<uint8_t>(i + 1);
        const uint64_t v = fields[i].first;
        for (size_t b = 0; b < 6; ++b)
            a.RawValue[b] = static_cast<uint8_t>(v >> (8 * b));
        a.Reserved = static_cast<uint8_t>(v >> 48);
        r.Threshold[i].Id = a.Id;
        if (fields[i].second) {
            // The available spare is judged against the drive's own threshold.
            a.CurrentValue = a.WorstValue = pLog[kNvmeAvailableSpare];
            r.Threshold[i].ThresholdValue = pLog[kNvmeSpareThreshold];
        }
    }
    r.AttributeCount = static_cast<uint32_t>(fields.size());

    const uint8_t nWarning = pLog[kNvmeCriticalWarning];
    const uint64_t nMediaErrors = NvmeCounter(pLog, kNvmeCountersAt + 8 * kNvmeCounterBytes);
    if (nWarning & (kNvmeWarnSpare | kNvmeWarnReliability | kNvmeWarnReadOnly | kNvmeWarnBackup))
        *pStatus = kSmartBad;
    else if ((nWarning & kNvmeWarnTemperature) || pLog[kNvmePercentageUsed] >= 100 || nMediaErrors > 0)
        *pStatus = kSmartCaution;
    else
        *pStatus = kSmartGood;
    return r;
}

namespace {

std::wstring InterfaceText(int32_t nBus)
{
    switch (nBus) {
    case BusTypeSata:
        return L"Serial ATA";
    case BusTypeUsb:
        return L"USB";
    case BusTypeScsi:
    case BusTypeSas:
        return L"SCSI";
    case BusTypeNvme:
        return L"NVM Express";
    default:
        return L"ATA";
    }
}

class CDiskQuery {
public:
    explicit CDiskQuery(uint32_t nDisk)
    {
        wchar_t szName[40];
        std::swprintf(szName, 40, L"\\\\.\\PhysicalDrive%u", nDisk);
        // The SMART commands need a handle that may write; reading is enough
        // for the property queries.
        m_h = PlatCreateFile(szName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        if (m_h == INVALID_HANDLE_VALUE)
            m_h = PlatCreateFile(szName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    }
    ~CDiskQuery()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            PlatCloseHandle(m_h);
    }
    CDiskQuery(const CDiskQuery&) = delete;
    CDiskQuery& operator=(const CDiskQuery&) = delete;

    bool IsOpen() const { return m_h != INVALID_HANDLE_VALUE; }

    // Bus type and product text of the storage-property query.
    bool Describe(int32_t* pBus, std::string* pProduct)
    {
        STORAGE_PROPERTY_QUERY q;
        std::memset(&q, 0, sizeof(q));
        q.PropertyId = StorageDeviceProperty;
        q.QueryType = PropertyStandardQuery;
        std::vector<uint8_t> out(1024, 0);
        DWORD nGot = 0;
        if (!PlatDeviceIoControl(m_h, IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof(q), out.data(),
                                 static_cast<DWORD>(out.size()), &nGot) ||
            nGot < sizeof(STORAGE_DEVICE_DESCRIPTOR) - 1)
            return false;
        STORAGE_DEVICE_DESCRIPTOR d;
        std::memcpy(&d, out.data(), offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties));
        *pBus = d.BusType;
        pProduct->clear();
        for (DWORD i = d.ProductIdOffset; d.ProductIdOffset && i < nGot && out[i]; ++i)
            *pProduct += static_cast<char>(out[i]);
        while (!pProduct->empty() && pProduct->back() == ' ')
            pProduct->pop_back();
        return true;
    }

    bool NvmeHealthLog(std::vector<uint8_t>* pLog)
    {
        constexpr DWORD kQueryHead = offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters);
        std::vector<uint8_t> buf(kQueryHead + sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA) + kNvmeLogBytes, 0);
        STORAGE_PROPERTY_QUERY q;
        std::memset(&q, 0, sizeof(q));
        q.PropertyId = StorageDeviceProtocolSpecificProperty;
        q.QueryType = PropertyStandardQuery;
        std::memcpy(buf.data(), &q, kQueryHead);
        STORAGE_PROTOCOL_SPECIFIC_DATA ask;
        std::memset(&ask, 0, sizeof(ask));
        ask.ProtocolType = ProtocolTypeNvme;
        ask.DataType = NVMeDataTypeLogPage;
        ask.ProtocolDataRequestValue = kNvmeLogPageHealthInfo;
        ask.ProtocolDataOffset = sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA);
        ask.ProtocolDataLength = kNvmeLogBytes;
        std::memcpy(buf.data() + kQueryHead, &ask, sizeof(ask));
        DWORD nGot = 0;
        if (!PlatDeviceIoControl(m_h, IOCTL_STORAGE_QUERY_PROPERTY, buf.data(), static_cast<DWORD>(buf.size()),
                                 buf.data(), static_cast<DWORD>(buf.size()), &nGot))
            return false;
        STORAGE_PROTOCOL_DATA_DESCRIPTOR desc;
        if (nGot < sizeof(desc))
            return false;
        std::memcpy(&desc, buf.data(), sizeof(desc));
        const size_t nAt = offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, ProtocolSpecificData) +
                           size_t(desc.ProtocolSpecificData.ProtocolDataOffset);
        if (desc.ProtocolSpecificData.ProtocolDataLength < kNvmeLogBytes || nAt > nGot || nGot - nAt < kNvmeLogBytes)
            return false;
        pLog->assign(buf.begin() + static_cast<std::ptrdiff_t>(nAt),
                     buf.begin() + static_cast<std::ptrdiff_t>(nAt + kNvmeLogBytes));
        return true;
    }

    bool SmartCapable()
    {
        GETVERSIONINPARAMS v;
        std::memset(&v, 0, sizeof(v));
        DWORD nGot = 0;
        return PlatDeviceIoControl(m_h, SMART_GET_VERSION, nullptr, 0, &v, sizeof(v), &nGot) &&
               nGot >= sizeof(v) && (v.fCapabilities & CAP_SMART_CMD) != 0;
    }

    // One 512-byte page: IDENTIFY, or a SMART page by its feature.
    bool AtaPage(BYTE nCommand, BYTE nFeature, std::vector<uint8_t>* pPage)
    {
        SENDCMDINPARAMS in;
        std::memset(&in, 0, sizeof(in));
        in.cBufferSize = kAtaPageBytes;
        in.irDriveRegs.bFeaturesReg = nFeature;
        in.irDriveRegs.bSectorCountReg = 1;
        in.irDriveRegs.bSectorNumberReg = 1;
        in.irDriveRegs.bDriveHeadReg = 0xA0;
        in.irDriveRegs.bCommandReg = nCommand;
        if (nCommand == SMART_CMD) {
            in.irDriveRegs.bCylLowReg = SMART_CYL_LOW;
            in.irDriveRegs.bCylHighReg = SMART_CYL_HI;
        }
        constexpr DWORD kOutHead = offsetof(SENDCMDOUTPARAMS, bBuffer);
        std::vector<uint8_t> out(kOutHead + kAtaPageBytes, 0);
        DWORD nGot = 0;
        if (!PlatDeviceIoControl(m_h, SMART_RCV_DRIVE_DATA, &in, offsetof(SENDCMDINPARAMS, bBuffer), out.data(),
                                 static_cast<DWORD>(out.size()), &nGot) ||
            nGot < out.size())
            return false;
        pPage->assign(out.begin() + kOutHead, out.end());
        return true;
    }

    // -1 when the drive does not say, 0 past a threshold, 1 healthy.
    int ReturnStatus()
    {
        SENDCMDINPARAMS in;
        std::memset(&in, 0, sizeof(in));
        in.irDriveRegs.bFeaturesReg = RETURN_SMART_STATUS;
        in.irDriveRegs.bCylLowReg = SMART_CYL_LOW;
        in.irDriveRegs.bCylHighReg = SMART_CYL_HI;
        in.irDriveRegs.bDriveHeadReg = 0xA0;
        in.irDriveRegs.bCommandReg = SMART_CMD;
        constexpr DWORD kOutHead = offsetof(SENDCMDOUTPARAMS, bBuffer);
        uint8_t out[kOutHead + sizeof(IDEREGS)] = {};
        DWORD nGot = 0;
        if (!PlatDeviceIoControl(m_h, SMART_SEND_DRIVE_COMMAND, &in, offsetof(SENDCMDINPARAMS, bBuffer), out,
                                 sizeof(out), &nGot) ||
            nGot < sizeof(out))
            return -1;
        IDEREGS regs;
        std::memcpy(&regs, out + kOutHead, sizeof(regs));
        if (regs.bCylLowReg == SMART_CYL_LOW && regs.bCylHighReg == SMART_CYL_HI)
            return 1;
        if (regs.bCylLowReg == 0xF4 && regs.bCylHighReg == 0x2C)
            return 0;
        return -1;
    }

private:
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

// Disk numbers the provider asks; numbers may have gaps.
constexpr uint32_t kDisksAsked = 32;

class CSmartProvider final : public ISmartProvider {
public:
    void Release() override { delete this; }
    void Init(int, int, int, int, int, int) override { Scan(); }
    void CopyRecords(std::vector<ATA_SMART_INFO>* pRecords) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        *pRecords = m_vecRecords;
    }
    void Reserved() override {}
    void RefreshData(int) override { Scan(); }
    void Clear() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecRecords.clear();
        m_vecStatus.clear();
    }
    int GetDiskStatus(int nPosition) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (nPosition < 0 || static_cast<size_t>(nPosition) >= m_vecStatus.size())
            return kSmartUnknown;
        return m_vecStatus[static_cast<size_t>(nPosition)];
    }

private:
    void Scan()
    {
        std::vector<ATA_SMART_INFO> vecRecords;
        std::vector<int> vecStatus;
        for (uint32_t n = 0; n < kDisksAsked; ++n) {
            CDiskQuery disk(n);
            if (!disk.IsOpen())
                continue;
            int32_t nBus = BusTypeUnknown;
            std::string strProduct;
            disk.Describe(&nBus, &strProduct);
            int nStatus = kSmartUnknown;
            std::vector<uint8_t> log, identify, values, thresholds;
            if (nBus == BusTypeNvme) {
                if (!disk.NvmeHealthLog(&log))
                    continue;
                vecRecords.push_back(BuildNvmeSmartRecord(static_cast<int32_t>(n), strProduct, log.data(), &nStatus));
            } else {
                if (!disk.SmartCapable() || !disk.AtaPage(ID_CMD, 0, &identify) ||
                    !IdentifySmartSupported(identify.data()) || !disk.AtaPage(SMART_CMD, READ_ATTRIBUTES, &values))
                    continue;
                const bool bThresholds = disk.AtaPage(SMART_CMD, READ_THRESHOLDS, &thresholds);
                vecRecords.push_back(BuildAtaSmartRecord(static_cast<int32_t>(n), identify.data(), values.data(),
                                                         bThresholds ? thresholds.data() : nullptr,
                                                         InterfaceText(nBus), &nStatus, disk.ReturnStatus()));
            }
            vecStatus.push_back(nStatus);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecRecords.swap(vecRecords);
        m_vecStatus.swap(vecStatus);
    }

    std::mutex m_mutex;
    std::vector<ATA_SMART_INFO> m_vecRecords;
    std::vector<int> m_vecStatus;
};

} // namespace

ISmartProvider* CreateSmartProvider()
{
    return new CSmartProvider;
}
