// The drives' SMART data as the program keeps it: one process-wide array of
// records that a SMART provider fills, and the provider itself, a component
// of its own that the program only calls. No provider is installed unless
// one is given; every caller then skips it and the array stays empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One attribute entry of the drive's SMART table (the ATA layout).
#pragma pack(push, 1)
struct SMART_ATTRIBUTE {
    uint8_t Id;             // 0 and 0xFF mark an unused entry
    uint16_t StatusFlags;
    uint8_t CurrentValue;
    uint8_t WorstValue;
    uint8_t RawValue[6];    // byte 0 is the least significant
    uint8_t Reserved;
};
struct SMART_THRESHOLD {
    uint8_t Id;
    uint8_t ThresholdValue;
    uint8_t Reserved[10];
};
#pragma pack(pop)
static_assert(sizeof(SMART_ATTRIBUTE) == 12 && sizeof(SMART_THRESHOLD) == 12, "ATA entry layout");

// A text of the record: where its UTF-16LE characters lie inside the same
// record (its text area), so a record stays a plain block of bytes that is
// copied and compared whole.
struct SMART_TEXT {
    uint16_t nOffset;
    uint16_t nChars;
    uint32_t nReserved;
};

// One drive's SMART data as the provider fills it. The record is exchanged
// with the provider whole, so its layout is fixed: the SMART pages and the
// map read the fields below at these offsets. The bytes between them belong
// to the provider (ours keeps the IDENTIFY page and the text area there).
struct ATA_SMART_INFO {
    static constexpr size_t kBytes = 2808;
    static constexpr size_t kAttributeSlots = 30;
    static constexpr size_t kIdentifyBytes = 512;
    static constexpr size_t kTextAreaAt = 512;
    static constexpr size_t kTextAreaBytes = 1024;

    uint8_t abProvider[1536];
    SMART_ATTRIBUTE Attribute[kAttributeSlots];
    SMART_THRESHOLD Threshold[kAttributeSlots];
    uint8_t abGap2256[8];
    int32_t SmartValid;
    int32_t ThresholdValid;
    uint8_t abGap2272[12];
    int32_t RawEightBytes;
    uint8_t abGap2288[8];
    int32_t EvaluationBlocked;
    uint8_t abGap2300[40];
    int32_t SolidState;
    uint8_t abGap2344[4];
    int32_t NvmeFlag;
    uint8_t abGap2352[4];
    int32_t DiskNumber;
    uint8_t abGap2360[100];
    uint32_t AttributeCount;
    uint8_t abGap2464[24];
    double TemperatureScale;
    uint8_t abGap2496[64];
    int32_t DiskVendorId;
    uint8_t abGap2564[10];
    uint16_t RawCaution05;
    uint16_t RawCautionC5;
    uint16_t RawCautionC6;
    uint16_t LifeCautionLevel;
    uint8_t abGap2582[98];
    SMART_TEXT ModelName;
    uint8_t abGap2688[64];
    SMART_TEXT InterfaceName;
    uint8_t abGap2760[40];
    SMART_TEXT SmartKeyName;

    // A record of zeros: no attributes, nothing valid, scale 1.
    ATA_SMART_INFO();

    // The texts; an empty one when its place lies outside the text area.
    std::wstring GetText(const SMART_TEXT& t) const;
    // Sets the three texts at once (the text area is laid out anew); false
    // when they do not fit, and the texts are then left empty.
    bool SetTexts(const std::wstring& strModel, const std::wstring& strInterface, const std::wstring& strKey);
};
static_assert(sizeof(ATA_SMART_INFO) == ATA_SMART_INFO::kBytes, "the provider exchanges whole records");
static_assert(offsetof(ATA_SMART_INFO, Attribute) == 1536);
static_assert(offsetof(ATA_SMART_INFO, Threshold) == 1896);
static_assert(offsetof(ATA_SMART_INFO, SmartValid) == 2264);
static_assert(offsetof(ATA_SMART_INFO, ThresholdValid) == 2268);
static_assert(offsetof(ATA_SMART_INFO, RawEightBytes) == 2284);
static_assert(offsetof(ATA_SMART_INFO, EvaluationBlocked) == 2296);
static_assert(offsetof(ATA_SMART_INFO, SolidState) == 2340);
static_assert(offsetof(ATA_SMART_INFO, NvmeFlag) == 2348);
static_assert(offsetof(ATA_SMART_INFO, DiskNumber) == 2356);
static_assert(offsetof(ATA_SMART_INFO, AttributeCount) == 2460);
static_assert(offsetof(ATA_SMART_INFO, TemperatureScale) == 2488);
static_assert(offsetof(ATA_SMART_INFO, DiskVendorId) == 2560);
static_assert(offsetof(ATA_SMART_INFO, RawCaution05) == 2574);
static_assert(offsetof(ATA_SMART_INFO, RawCautionC5) == 2576);
static_assert(offsetof(ATA_SMART_INFO, RawCautionC6) == 2578);
static_assert(offsetof(ATA_SMART_INFO, LifeCautionLevel) == 2580);
static_assert(offsetof(ATA_SMART_INFO, ModelName) == 2680);
static_assert(offsetof(ATA_SMART_INFO, InterfaceName) == 2752);
static_assert(offsetof(ATA_SMART_INFO, SmartKeyName) == 2800);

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

// The position of the first record, in array order, of the disk; -1 when
// none is the disk's.
int FindSmartRecord(const std::vector<ATA_SMART_INFO>& records, int32_t nDisk);

// After the disks were read again: the provider scans the drives anew and
// the records are replaced as a whole (readers take a copy, so none sees a
// half-made array). Inside WinPE, or without a provider, nothing happens.
void RefreshSmartAfterRescan(bool bWinPE);

// At the program's end: the provider lets go of its data and is destroyed.
void ReleaseSmartProvider();
