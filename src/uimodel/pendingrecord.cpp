#include "uimodel/pendingrecord.h"

#include <algorithm>

#include "uimodel/attrdlgmodel.h"

namespace uim {

namespace {

void PutBytes(PendingOpRecord& rec, size_t nOffset, uint64_t nValue, size_t nBytes)
{
    for (size_t i = 0; i < nBytes && nOffset + i < rec.payload.size(); ++i)
        rec.payload[nOffset + i] = static_cast<uint8_t>(nValue >> (8 * i));
}

uint64_t GetBytes(const PendingOpRecord& rec, size_t nOffset, size_t nBytes)
{
    uint64_t n = 0;
    for (size_t i = 0; i < nBytes && nOffset + i < rec.payload.size(); ++i)
        n |= static_cast<uint64_t>(rec.payload[nOffset + i]) << (8 * i);
    return n;
}

}  // namespace

PendingOpRecord MakePendingRecord(int32_t nType, int32_t nDisk, int64_t nStart)
{
    PendingOpRecord rec;
    rec.nType = nType;
    rec.nDisk = nDisk;
    rec.nStart = nStart;
    return rec;
}

PendingOpRecord MakeValueRecord(int32_t nType, int32_t nDisk, int64_t nStart, int32_t nValue)
{
    PendingOpRecord rec = MakePendingRecord(nType, nDisk, nStart);
    PutI32(rec, pendoff::kValue, nValue);
    return rec;
}

void PutI32(PendingOpRecord& rec, size_t nOffset, int32_t nValue)
{
    PutBytes(rec, nOffset, static_cast<uint32_t>(nValue), 4);
}

void PutI64(PendingOpRecord& rec, size_t nOffset, int64_t nValue)
{
    PutBytes(rec, nOffset, static_cast<uint64_t>(nValue), 8);
}

void PutU16(PendingOpRecord& rec, size_t nOffset, uint16_t nValue)
{
    PutBytes(rec, nOffset, nValue, 2);
}

void PutLabel(PendingOpRecord& rec, size_t nOffset, const std::wstring& strLabel)
{
    const size_t n = std::min(strLabel.size(), kLabelUnits);
    for (size_t i = 0; i < kLabelFieldUnits; ++i)
        PutU16(rec, nOffset + 2 * i, i < n ? static_cast<uint16_t>(strLabel[i]) : 0);
}

int32_t GetI32(const PendingOpRecord& rec, size_t nOffset)
{
    return static_cast<int32_t>(static_cast<uint32_t>(GetBytes(rec, nOffset, 4)));
}

int64_t GetI64(const PendingOpRecord& rec, size_t nOffset)
{
    return static_cast<int64_t>(GetBytes(rec, nOffset, 8));
}

uint16_t GetU16(const PendingOpRecord& rec, size_t nOffset)
{
    return static_cast<uint16_t>(GetBytes(rec, nOffset, 2));
}

std::wstring GetLabel(const PendingOpRecord& rec, size_t nOffset)
{
    std::wstring str;
    for (size_t i = 0; i < kLabelFieldUnits - 1; ++i) {
        const uint16_t ch = GetU16(rec, nOffset + 2 * i);
        if (ch == 0)
            break;
        str.push_back(static_cast<wchar_t>(ch));
    }
    return str;
}

}  // namespace uim
