#include "ntfs/bitmapread.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"
#include "ntfs/datarun.h"
#include "ntfs/mftfile.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

bool BitRunFeeder::Bit(bool bSet)
{
    if (bSet && (m_nLimit < 0 || m_nBit < m_nLimit)) {
        ++m_nPending;
    } else if (m_nPending > 0) {
        if (!m_emit(m_nBit - m_nPending, m_nPending))
            return false;
        m_nPending = 0;
    }
    ++m_nBit;
    return true;
}

bool BitRunFeeder::Flush()
{
    if (m_nPending > 0 && !m_emit(m_nBit - m_nPending, m_nPending))
        return false;
    m_nPending = 0;
    return true;
}

bool BitRunFeeder::Feed(const uint8_t* p, size_t nBytes)
{
    // A headroom check before every chunk: the job that reads the map needs
    // memory beyond the list itself.
    std::unique_ptr<uint8_t[]> pHeadroom(new (std::nothrow) uint8_t[0x800000]);
    if (!pHeadroom) {
        GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
        return false;
    }
    pHeadroom.reset();
    for (size_t i = 0; i + 8 <= nBytes && m_nWord < m_nWords; i += 8) {
        uint64_t w = Rd64(p + i);
        bool bInside = m_nLimit < 0 || m_nBit + 64 <= m_nLimit;
        if (w == 0 && bInside) {
            if (m_nPending > 0) {
                if (!m_emit(m_nBit - m_nPending, m_nPending))
                    return false;
                m_nPending = 0;
            }
            m_nBit += 64;
        } else if (w == ~0ull && bInside) {
            m_nPending += 64;
            m_nBit += 64;
        } else {
            for (int j = 0; j < 64; ++j) {
                if (!Bit(((w >> j) & 1) != 0))
                    return false;
            }
        }
        if (++m_nWord == m_nWords)
            return Flush();
    }
    return true;
}

bool ReadBitmapAttribute(MftFile& rec, uint32_t nType, uint32_t nDisk, int64_t nStart, HANDLE hVolume,
                         int64_t nSpc, uint64_t nMaxWords, BitRunFeeder& feeder, const BitmapReadTexts& texts,
                         uint64_t* pDataBytes)
{
    uint32_t nAttrs = rec.CountAttributes(nType);
    if (nAttrs == 0) {
        GetObjectLog()->Write("%s: %s", ZX_LOC, texts.pszMissing);
        return false;
    }
    DiskRef disk(nDisk, hVolume);
    if (!disk.Ok()) {
        GetObjectLog()->Write("%s: Open disk failed.", ZX_LOC);
        return false;
    }
    if (IsLentHandle(hVolume))
        nStart = 0;
    const uint32_t nBps = GetBytesPerSector(disk.Get());
    const int64_t nChunk = 524288 / nBps;
    std::vector<uint8_t> buf;
    bool bSized = false;
    for (uint32_t k = 0; k < nAttrs; ++k) {
        const uint8_t* a = rec.GetAttribute(nType, k);
        if (!a) {
            GetObjectLog()->Write("%s: %s", ZX_LOC, texts.pszMissing);
            return false;
        }
        if (AttrIsResident(a)) {
            // A small volume keeps its record bitmap inside the record.
            uint32_t nLen = AttrValueLength(a);
            feeder.SetWords(nLen / 8);
            if (pDataBytes)
                *pDataBytes = nLen;
            if (!feeder.Feed(AttrValue(a), nLen & ~7u))
                return false;
            bSized = true;
            continue;
        }
        if (Rd64(a + kAttrFirstVcn) == 0) {
            uint64_t nSize = Rd64(a + kAttrDataSize);
            if (nSize / 8 > nMaxWords) {
                GetObjectLog()->Write("%s: The bitmap claims %llu bytes, more than the volume needs.", ZX_LOC,
                                      static_cast<unsigned long long>(nSize));
                return false;
            }
            feeder.SetWords(nSize / 8);
            if (pDataBytes)
                *pDataBytes = nSize;
            bSized = true;
        }
        if (!bSized) {
            GetObjectLog()->Write("%s: The bitmap's first piece is missing.", ZX_LOC);
            return false;
        }
        DataRun runs;
        if (!runs.Init(a)) {
            GetObjectLog()->Write("%s: Failed to initialize DataRun.", ZX_LOC);
            return false;
        }
        for (int i = 0; i < runs.GetCount() && !feeder.Done(); ++i) {
            const DataRunEntry* r = runs.GetRun(i);
            if (r->nLcn < 0) {
                GetObjectLog()->Write("%s: The bitmap has a sparse run.", ZX_LOC);
                return false;
            }
            const int64_t nSectors = nSpc * r->nLength;
            for (int64_t nDone = 0; nDone < nSectors && !feeder.Done();) {
                int64_t nNow = std::min(nChunk, nSectors - nDone);
                const size_t nBytes = static_cast<size_t>(nNow * nBps);
                if (buf.size() < nBytes) {
                    try {
                        buf.resize(nBytes);
                    } catch (const std::bad_alloc&) {
                        GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
                        return false;
                    }
                }
                // A read that ends at the disk's end leaves the rest as zeros;
                // only the bytes this read hands on need clearing (a small
                // volume's bitmap is a few KiB of the chunk).
                std::fill(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(nBytes), 0);
                int64_t nSector = nStart + nSpc * r->nLcn + nDone;
                if (!ReadSector(disk.Get(), buf.data(), nSector, static_cast<int32_t>(nNow))) {
                    GetObjectLog()->Write("%s: %s", ZX_LOC, texts.pszReadFailed);
                    return false;
                }
                if (!feeder.Feed(buf.data(), static_cast<size_t>(nNow * nBps)))
                    return false;
                nDone += nNow;
            }
        }
    }
    return feeder.Flush();
}
