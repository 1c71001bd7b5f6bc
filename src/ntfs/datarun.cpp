/*
 * Turns the packed mapping pairs of an attribute into a vector of runs, and packs a single run
 * back into bytes. Init copies the bytes that follow the attribute's header and passes them to
 * Decode, which leaves the object empty when the sequence is damaged. DecodeBytes keeps running
 * sums: VCNs grow by each length, LCNs by each signed offset, so a run cannot be read without
 * those before it. RunFieldBytes and SignedFieldBytes choose the field widths for EncodeRun.
 */
#include "ntfs/datarun.h"

#include "engine/report/logfile.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

void DataRun::Clear()
{
    m_Data.clear();
    m_RunVtr.clear();
    m_bDecoded = false;
}

bool DataRun::Init(const uint8_t* pAttr)
{
    Clear();
    if (AttrIsResident(pAttr)) {
        m_bDecoded = true;
        return true;
    }
    uint32_t nLen = Rd32(pAttr + kAttrLength);
    uint32_t nOff = Rd16(pAttr + kAttrMappingPairs);
    if (nOff > nLen) {
        GetObjectLog()->Write("%s: Mapping pairs offset %u lies beyond the attribute (%u bytes).", ZX_LOC, nOff, nLen);
        return false;
    }
    // The copy runs to the end of the attribute and may hold bytes after the terminating 0;
    // DecodeBytes stops at that 0, or at the end of the copy when there is none.
    m_Data.assign(pAttr + nOff, pAttr + nLen);
    return Decode();
}

bool DataRun::DecodeBytes(const uint8_t* pData, size_t nLen, std::vector<DataRunEntry>& vecOut)
{
    uint64_t nLcn = 0;
    int64_t nVcn = 0;
    size_t p = 0;
    while (p < nLen && pData[p] != 0) {
        // The nibbles are sizes in bytes; anything beyond 8 cannot be held in
        // a 64-bit field and a length field of 0 would describe nothing.
        unsigned L = pData[p] & 0x0F;
        unsigned F = pData[p] >> 4;
        if (L == 0 || L > 8 || F > 8 || nLen - p - 1 < L + F) {
            GetObjectLog()->Write("%s: Damaged mapping pairs: header 0x%02X at byte %u of %u.", ZX_LOC,
                                  pData[p], static_cast<unsigned>(p), static_cast<unsigned>(nLen));
            return false;
        }
        uint64_t nCount = 0;
        for (unsigned i = 0; i < L; ++i)
            nCount |= static_cast<uint64_t>(pData[p + 1 + i]) << (8 * i);
        uint64_t nRaw = 0;
        for (unsigned i = 0; i < F; ++i)
            nRaw |= static_cast<uint64_t>(pData[p + 1 + L + i]) << (8 * i);
        // The offset is signed in its own width: the single byte 0xF0 has bit 7 set and becomes
        // -16. An 8-byte field needs no extension, and a shift by 64 would be undefined.
        if (F > 0 && F < 8 && (nRaw & (1ull << (8 * F - 1))))
            nRaw |= ~0ull << (8 * F);   // sign extension
        if (static_cast<int64_t>(nCount) <= 0 || nCount > static_cast<uint64_t>(INT64_MAX - nVcn)) {
            GetObjectLog()->Write("%s: Damaged mapping pairs: run length %llu at byte %u.", ZX_LOC,
                                  static_cast<unsigned long long>(nCount), static_cast<unsigned>(p));
            return false;
        }
        DataRunEntry e;
        // A sparse run leaves nLcn alone, so the next offset counts from the last run that has
        // clusters.
        if (F == 0) {
            e.nLcn = -1;
        } else {
            nLcn += nRaw;   // two's complement addition: no signed overflow
            if (static_cast<int64_t>(nLcn) < 0 ||
                static_cast<uint64_t>(nCount) > static_cast<uint64_t>(INT64_MAX) - nLcn) {
                GetObjectLog()->Write("%s: Damaged mapping pairs: cluster %lld out of range at byte %u.", ZX_LOC,
                                      static_cast<long long>(nLcn), static_cast<unsigned>(p));
                return false;
            }
            e.nLcn = static_cast<int64_t>(nLcn);
        }
        e.nVcn = nVcn;
        e.nLength = static_cast<int64_t>(nCount);
        vecOut.push_back(e);
        nVcn += e.nLength;
        p += 1 + L + F;
    }
    return true;
}

bool DataRun::Decode()
{
    m_RunVtr.clear();
    // Set before the attempt, so that GetCount does not decode damaged bytes again and log them
    // twice.
    m_bDecoded = true;
    if (!DecodeBytes(m_Data.data(), m_Data.size(), m_RunVtr)) {
        m_RunVtr.clear();
        m_Data.clear();
        return false;
    }
    return true;
}

int DataRun::GetCount()
{
    if (!m_RunVtr.empty())
        return static_cast<int>(m_RunVtr.size());
    if (!m_bDecoded && !Decode()) {
        GetObjectLog()->Write("%s: Failed to initialize data run list.", ZX_LOC);
        return 0;
    }
    return static_cast<int>(m_RunVtr.size());
}

const DataRunEntry* DataRun::GetRun(int nIndex) const
{
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_RunVtr.size())
        return nullptr;
    return &m_RunVtr[static_cast<size_t>(nIndex)];
}

int RunFieldBytes(int64_t v)
{
    // 127 fits one byte, 128 needs two: as the single byte 0x80 it would be read back as negative.
    for (int n = 1; n < 8; ++n) {
        if (v < (static_cast<int64_t>(1) << (8 * n - 1)))
            return n;
    }
    return 8;
}

// Signed deltas take the bytes that keep their sign bit.
static int SignedFieldBytes(int64_t v)
{
    for (int n = 1; n < 8; ++n) {
        int64_t lim = static_cast<int64_t>(1) << (8 * n - 1);
        if (v >= -lim && v < lim)
            return n;
    }
    return 8;
}

// Length 300 and offset 5 give the bytes 12 2C 01 05: a header for one offset byte and two length
// bytes, then both values low byte first.
size_t EncodeRun(std::vector<uint8_t>& vecOut, int64_t nLength, int64_t nLcnDelta, bool bSparse)
{
    int L = RunFieldBytes(nLength);
    // An offset of 0 still takes one byte, since no offset bytes would mean a sparse run.
    int F = bSparse ? 0 : (nLcnDelta >= 0 ? RunFieldBytes(nLcnDelta) : SignedFieldBytes(nLcnDelta));
    vecOut.push_back(static_cast<uint8_t>(L | (F << 4)));
    for (int i = 0; i < L; ++i)
        vecOut.push_back(static_cast<uint8_t>(static_cast<uint64_t>(nLength) >> (8 * i)));
    for (int i = 0; i < F; ++i)
        vecOut.push_back(static_cast<uint8_t>(static_cast<uint64_t>(nLcnDelta) >> (8 * i)));
    return static_cast<size_t>(1 + L + F);
}
