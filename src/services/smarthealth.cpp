#include "services/smarthealth.h"

#include <cwchar>

namespace {

struct LifeRow {
    uint8_t nId;
    int32_t nVendor;
    bool bOnlyFourBytes;  // only when RawEightBytes is 0
};

// Attributes that count a drive's remaining life, by the vendor code of the
// drive (a pair outside the table falls through to the general rule).
constexpr LifeRow kLifeRows[] = {
    {0xE8, 5, false}, {0xE8, 12, false}, {0xE8, 13, false}, {0xBB, 2, false}, {0xB4, 6, false},
    {0xB3, 6, false}, {0xD1, 3, false},  {0xE7, 7, false},  {0xE7, 16, false}, {0xE7, 17, false},
    {0xAA, 4, true},  {0xCA, 8, false},  {0xE9, 9, false},  {0xE9, 14, false},
};

bool IsLifeAttribute(const ATA_SMART_INFO& r, uint8_t nId)
{
    for (const LifeRow& row : kLifeRows)
        if (row.nId == nId && row.nVendor == r.DiskVendorId && (!row.bOnlyFourBytes || r.RawEightBytes == 0))
            return true;
    return false;
}

// The ids the general rule checks on drives that are not read in full.
bool IsCheckedId(uint8_t n)
{
    return (n >= 1 && n <= 13) || (n >= 187 && n <= 193) || (n >= 195 && n <= 209) || n == 211 || n == 212 ||
           (n >= 220 && n <= 228) || n == 230 || n == 231 || n == 240 || n == 250 || n == 254;
}

bool BelowThreshold(uint8_t nCurrent, uint8_t nThreshold)
{
    return nThreshold != 0 && nCurrent < nThreshold;
}

} // namespace

SmartClass ClassifySmartAttribute(const ATA_SMART_INFO& r, size_t j)
{
    if (j >= ATA_SMART_INFO::kAttributeSlots || r.SmartValid == 0 || r.ThresholdValid == 0 ||
        r.EvaluationBlocked != 0)
        return SmartClass::Good;
    const SMART_ATTRIBUTE& a = r.Attribute[j];
    const uint8_t nCurrent = a.CurrentValue;
    const uint8_t nThreshold = r.Threshold[j].ThresholdValue;
    const unsigned nRawCount = a.RawValue[1] * 256u + a.RawValue[0];

    if (r.SolidState == 0 && (a.Id == 0x05 || a.Id == 0xC5 || a.Id == 0xC6)) {
        const uint16_t nLevel = a.Id == 0x05 ? r.RawCaution05 : a.Id == 0xC5 ? r.RawCautionC5 : r.RawCautionC6;
        if (BelowThreshold(nCurrent, nThreshold))
            return SmartClass::Bad;
        return nLevel != 0 && nRawCount >= nLevel ? SmartClass::Caution : SmartClass::Good;
    }
    if (a.Id == 0xC2 || a.Id == 0xB8)
        return SmartClass::Good;
    if (IsLifeAttribute(r, a.Id)) {
        if (nCurrent == 0 || nCurrent < nThreshold)
            return SmartClass::Bad;
        return nCurrent <= r.LifeCautionLevel ? SmartClass::Caution : SmartClass::Good;
    }
    if (a.Id == 0x01 && r.DiskVendorId == 7) {
        if (nCurrent == 0 && a.RawValue[0] == 0 && a.RawValue[1] == 0)
            return SmartClass::Good;
        return BelowThreshold(nCurrent, nThreshold) ? SmartClass::Bad : SmartClass::Good;
    }
    const bool bEveryId = r.SolidState != 0 && r.RawEightBytes == 0;
    if (!bEveryId && !IsCheckedId(a.Id))
        return SmartClass::Good;
    return BelowThreshold(nCurrent, nThreshold) ? SmartClass::Bad : SmartClass::Good;
}

SmartHealth CountSmartAttributes(const ATA_SMART_INFO& r)
{
    SmartHealth h;
    const size_t nCount = r.AttributeCount < ATA_SMART_INFO::kAttributeSlots ? r.AttributeCount
                                                                              : ATA_SMART_INFO::kAttributeSlots;
    for (size_t j = 0; j < nCount; ++j) {
        const uint8_t nId = r.Attribute[j].Id;
        if (nId == 0 || nId == 0xFF)
            continue;
        const SmartClass c = ClassifySmartAttribute(r, j);
        if (c == SmartClass::Bad)
            ++h.nBad;
        else if (c == SmartClass::Caution)
            ++h.nCaution;
    }
    return h;
}

SmartHealth ComputeDiskHealthAt(const std::vector<ATA_SMART_INFO>& records, int nPos)
{
    if (nPos < 0 || static_cast<size_t>(nPos) >= records.size())
        return {};
    return ComputeDiskHealth(records[static_cast<size_t>(nPos)], [nPos] {
        ISmartProvider* pProvider = GetSmartProvider();
        return pProvider ? pProvider->GetDiskStatus(nPos) : kSmartUnknown;
    });
}

int DiskHealthStatus(const std::vector<ATA_SMART_INFO>& records, int32_t nDisk)
{
    return ComputeDiskHealthAt(records, FindSmartRecord(records, nDisk)).nStatus;
}

void ScaleSmartTemperature(std::vector<ATA_SMART_INFO>* pRecords)
{
    for (ATA_SMART_INFO& r : *pRecords) {
        const size_t nCount = r.AttributeCount < ATA_SMART_INFO::kAttributeSlots ? r.AttributeCount
                                                                                  : ATA_SMART_INFO::kAttributeSlots;
        const std::wstring strModel = r.GetText(r.ModelName);
        for (size_t j = 0; j < nCount; ++j) {
            SMART_ATTRIBUTE& a = r.Attribute[j];
            if (a.Id != 0xC2)
                continue;
            int nValue = -1;
            if (strModel.rfind(L"SAMSUNG SV", 0) == 0 && (a.RawValue[1] != 0 || a.RawValue[0] > 70))
                nValue = (a.RawValue[1] * 256 + a.RawValue[0]) / 10;
            else if (a.RawValue[0] != 0)
                nValue = r.TemperatureScale < 1.0 ? static_cast<int>(a.RawValue[0] * r.TemperatureScale)
                                                  : a.RawValue[0];
            if (nValue < 0)
                continue;
            for (size_t k = 0; k < nCount; ++k)
                if (r.Attribute[k].Id == 0xC2) {
                    r.Attribute[k].CurrentValue = static_cast<uint8_t>(nValue);
                    break;
                }
        }
    }
}
