#include "ondisk/smartdata.h"

#include <cstring>

#include "ondisk/lebytes.h"

namespace {

uint32_t GetBe32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void PutBe32(std::vector<uint8_t>* pOut, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        pOut->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The last byte makes the page's bytes add up to zero.
void PutChecksum(uint8_t* pPage)
{
    uint8_t nSum = 0;
    for (size_t i = 0; i + 1 < kAtaPageBytes; ++i)
        nSum = static_cast<uint8_t>(nSum + pPage[i]);
    pPage[kAtaPageBytes - 1] = static_cast<uint8_t>(0x100 - nSum);
}

constexpr uint16_t kSmartRevision = 0x0010;

} // namespace

std::vector<SmartPageEntry> DecodeSmartValues(const uint8_t* pPage)
{
    std::vector<SmartPageEntry> vec(kSmartEntryCount);
    for (size_t i = 0; i < kSmartEntryCount; ++i) {
        const uint8_t* p = pPage + kSmartEntriesAt + i * kSmartEntryBytes;
        SmartPageEntry& e = vec[i];
        e.nId = p[kSmartEntId];
        e.nFlags = GetLe16(p + kSmartEntFlags);
        e.nCurrent = p[kSmartEntCurrent];
        e.nWorst = p[kSmartEntWorst];
        std::memcpy(e.abRaw, p + kSmartEntRaw, kSmartEntRawBytes);
        e.nReserved = p[kSmartEntReserved];
    }
    return vec;
}

std::vector<std::pair<uint8_t, uint8_t>> DecodeSmartThresholds(const uint8_t* pPage)
{
    std::vector<std::pair<uint8_t, uint8_t>> vec(kSmartEntryCount);
    for (size_t i = 0; i < kSmartEntryCount; ++i) {
        const uint8_t* p = pPage + kSmartEntriesAt + i * kSmartEntryBytes;
        vec[i] = {p[kSmartEntId], p[kSmartThrValue]};
    }
    return vec;
}

void EncodeSmartValues(const std::vector<SmartPageEntry>& entries, uint8_t* pPage)
{
    std::memset(pPage, 0, kAtaPageBytes);
    PutLe16(pPage, kSmartRevision);
    for (size_t i = 0; i < entries.size() && i < kSmartEntryCount; ++i) {
        uint8_t* p = pPage + kSmartEntriesAt + i * kSmartEntryBytes;
        const SmartPageEntry& e = entries[i];
        p[kSmartEntId] = e.nId;
        PutLe16(p + kSmartEntFlags, e.nFlags);
        p[kSmartEntCurrent] = e.nCurrent;
        p[kSmartEntWorst] = e.nWorst;
        std::memcpy(p + kSmartEntRaw, e.abRaw, kSmartEntRawBytes);
        p[kSmartEntReserved] = e.nReserved;
    }
    PutChecksum(pPage);
}

void EncodeSmartThresholds(const std::vector<std::pair<uint8_t, uint8_t>>& entries, uint8_t* pPage)
{
    std::memset(pPage, 0, kAtaPageBytes);
    PutLe16(pPage, kSmartRevision);
    for (size_t i = 0; i < entries.size() && i < kSmartEntryCount; ++i) {
        uint8_t* p = pPage + kSmartEntriesAt + i * kSmartEntryBytes;
        p[kSmartEntId] = entries[i].first;
        p[kSmartThrValue] = entries[i].second;
    }
    PutChecksum(pPage);
}

std::string IdentifyText(const uint8_t* pPage, size_t nAt, size_t nBytes)
{
    std::string str;
    for (size_t i = 0; i + 1 < nBytes; i += 2) {
        for (char c : {static_cast<char>(pPage[nAt + i + 1]), static_cast<char>(pPage[nAt + i])})
            str += (c >= 0x20 && c <= 0x7E) ? c : ' ';
    }
    size_t nFirst = str.find_first_not_of(' ');
    if (nFirst == std::string::npos)
        return {};
    return str.substr(nFirst, str.find_last_not_of(' ') - nFirst + 1);
}

void PutIdentifyText(uint8_t* pPage, size_t nAt, size_t nBytes, const std::string& str)
{
    for (size_t i = 0; i < nBytes; ++i) {
        const char c = i < str.size() ? str[i] : ' ';
        pPage[nAt + (i ^ 1)] = static_cast<uint8_t>(c);
    }
}

bool IdentifySmartSupported(const uint8_t* pPage)
{
    return (GetLe16(pPage + kIdentifyCommandSetsAt) & 1) != 0;
}

bool IdentifySolidState(const uint8_t* pPage)
{
    return GetLe16(pPage + kIdentifyRotationAt) == 1;
}

uint64_t NvmeCounter(const uint8_t* pLog, size_t nAt)
{
    if (GetLe64(pLog + nAt + 8) != 0)
        return UINT64_MAX;
    return GetLe64(pLog + nAt);
}

bool DecodeSmartBlob(const uint8_t* pData, size_t nBytes, SmartBlob* pBlob, std::string* pWhy)
{
    *pBlob = SmartBlob();
    size_t nPos = 0;
    while (nPos < nBytes) {
        if (nBytes - nPos < 8) {
            *pWhy = "a section head is cut short";
            return false;
        }
        const uint32_t nTag = GetBe32(pData + nPos);
        const uint32_t nLen = GetBe32(pData + nPos + 4);
        nPos += 8;
        if (nLen > nBytes - nPos) {
            *pWhy = "a section runs past the end of the file";
            return false;
        }
        const uint8_t* p = pData + nPos;
        nPos += nLen;
        auto page = [&](bool* pSeen, std::vector<uint8_t>* pOut) {
            if (*pSeen) {
                *pWhy = "a page appears twice";
                return false;
            }
            if (nLen != kAtaPageBytes) {
                *pWhy = "a page is not 512 bytes";
                return false;
            }
            *pSeen = true;
            pOut->assign(p, p + nLen);
            return true;
        };
        bool bOk = true;
        if (nTag == 0x49444659) {  // IDFY
            bOk = page(&pBlob->bIdentify, &pBlob->identify);
        } else if (nTag == 0x534D4454) {  // SMDT
            bOk = page(&pBlob->bValues, &pBlob->values);
        } else if (nTag == 0x534D5448) {  // SMTH
            bOk = page(&pBlob->bThresholds, &pBlob->thresholds);
        } else if (nTag == 0x534D5354) {  // SMST
            if (pBlob->bStatus || nLen != 4) {
                *pWhy = "the status section is repeated or not 4 bytes";
                return false;
            }
            pBlob->bStatus = true;
            pBlob->bHealthy = GetBe32(p) != 0;
        }
        // Sections of other kinds are not ours to read; they are passed over.
        if (!bOk)
            return false;
    }
    if (!pBlob->bIdentify || !pBlob->bValues) {
        *pWhy = "the file holds no IDENTIFY or no SMART values page";
        return false;
    }
    return true;
}

std::vector<uint8_t> EncodeSmartBlob(const SmartBlob& blob)
{
    std::vector<uint8_t> out;
    auto section = [&out](uint32_t nTag, const std::vector<uint8_t>& data) {
        PutBe32(&out, nTag);
        PutBe32(&out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    };
    if (blob.bIdentify)
        section(0x49444659, blob.identify);
    if (blob.bStatus)
        section(0x534D5354, {0, 0, 0, static_cast<uint8_t>(blob.bHealthy ? 1 : 0)});
    if (blob.bValues)
        section(0x534D4454, blob.values);
    if (blob.bThresholds)
        section(0x534D5448, blob.thresholds);
    return out;
}
