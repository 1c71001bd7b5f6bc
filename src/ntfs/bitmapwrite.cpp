#include "ntfs/bitmapwrite.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/report/logfile.h"
#include "ntfs/ntfsbit.h"
#include "ntfs/ntfsclusmgr.h"
#include "platform/clock.h"

namespace {

constexpr int64_t kChunkBytes = 0x800000;
constexpr int64_t kInMemoryLimitBytes = 0x20000000;   // 512 MiB of bitmap
constexpr uint64_t kTextIntervalMs = 3000;

// Sets bits [a, b) of a byte buffer whose bit 0 is bit nBase of the bitmap.
void SetBitRange(uint8_t* p, int64_t a, int64_t b)
{
    while (a < b && (a & 7) != 0) {
        p[a >> 3] |= static_cast<uint8_t>(1u << (a & 7));
        ++a;
    }
    if (b - a >= 8) {
        std::memset(p + (a >> 3), 0xFF, static_cast<size_t>((b - a) >> 3));
        a += (b - a) & ~static_cast<int64_t>(7);
    }
    while (a < b) {
        p[a >> 3] |= static_cast<uint8_t>(1u << (a & 7));
        ++a;
    }
}

class TextClock {
public:
    explicit TextClock(const BitmapWriteTarget& t) : m_t(t), m_nLast(PlatGetTickCount64()) {}
    void Tick(int nPercent)
    {
        if (!m_t.text)
            return;
        uint64_t nNow = PlatGetTickCount64();
        if (nNow - m_nLast >= kTextIntervalMs) {
            m_t.text(nPercent);
            m_nLast = nNow;
        }
    }

private:
    const BitmapWriteTarget& m_t;
    uint64_t m_nLast;
};

bool WriteSectors(const BitmapWriteTarget& t, int64_t nSector, const uint8_t* p, int64_t nSectors)
{
    if (!t.write(nSector, p, static_cast<int32_t>(nSectors))) {
        GetObjectLog()->Write("%s: Failed to write sector.", ZX_LOC);
        return false;
    }
    if (t.written)
        t.written(nSectors);
    return true;
}

bool WriteInMemory(const NtfsClusMgr& map, const BitmapWriteTarget& t, CNtfsBit& bits)
{
    TextClock clock(t);
    const ExtentList& used = map.GetUsedList();
    const uint64_t nExtents = used.nSize;
    uint64_t k = 0;
    for (auto* p = used.pHead->pNext; p != used.pHead; p = p->pNext, ++k) {
        int64_t a = p->data.nStart, n = p->data.nCount;
        if (a >= bits.GetBitCount())
            break;
        bits.SetBits(a, std::min<int64_t>(n, bits.GetBitCount() - a));
        clock.Tick(static_cast<int>(nExtents ? k * 80 / nExtents : 80));
    }
    const int64_t nTotal = map.GetTotalClusters();
    if (bits.GetBitCount() > nTotal)
        bits.SetBits(nTotal, bits.GetBitCount() - nTotal);
    const int64_t K = kChunkBytes / t.nBytesPerSector;
    const uint8_t* pBytes = bits.GetBuffer();
    for (const ClusterExtent& e : *t.pExtents) {
        const int64_t nFirst = (e.nStart + t.nLcnBias) * t.nSecPerClus;
        const int64_t nSectors = static_cast<int64_t>(e.nCount) * t.nSecPerClus;
        for (int64_t s = 0; s < nSectors; s += K) {
            const int64_t m = std::min(K, nSectors - s);
            if (!WriteSectors(t, nFirst + s, pBytes, m))
                return false;
            pBytes += m * t.nBytesPerSector;
        }
    }
    if (t.text)
        t.text(100);
    return true;
}

bool WriteChunked(const NtfsClusMgr& map, const BitmapWriteTarget& t, int64_t nBitmapBits)
{
    TextClock clock(t);
    const int64_t K = kChunkBytes / t.nBytesPerSector;
    std::unique_ptr<uint8_t[]> pChunk(new (std::nothrow) uint8_t[static_cast<size_t>(kChunkBytes)]);
    if (!pChunk) {
        GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
        return false;
    }
    const ExtentList& used = map.GetUsedList();
    const int64_t nTotal = map.GetTotalClusters();
    auto* pCursor = used.pHead->pNext;
    int64_t nBit = 0;   // first bit of the chunk being built
    for (const ClusterExtent& e : *t.pExtents) {
        const int64_t nFirst = (e.nStart + t.nLcnBias) * t.nSecPerClus;
        const int64_t nSectors = static_cast<int64_t>(e.nCount) * t.nSecPerClus;
        for (int64_t s = 0; s < nSectors; s += K) {
            const int64_t m = std::min(K, nSectors - s);
            const int64_t nBits = m * t.nBytesPerSector * 8;
            const int64_t x0 = nBit, x1 = nBit + nBits;
            std::memset(pChunk.get(), 0, static_cast<size_t>(m * t.nBytesPerSector));
            while (pCursor != used.pHead && pCursor->data.nStart + pCursor->data.nCount <= x0)
                pCursor = pCursor->pNext;
            for (auto* q = pCursor; q != used.pHead && q->data.nStart < x1; q = q->pNext) {
                const int64_t a = std::max<int64_t>(q->data.nStart, x0);
                const int64_t b = std::min<int64_t>(q->data.nStart + q->data.nCount, x1);
                if (a < b)
                    SetBitRange(pChunk.get(), a - x0, b - x0);
            }
            if (x1 > nTotal)
                SetBitRange(pChunk.get(), std::max<int64_t>(nTotal, x0) - x0, nBits);
            if (!WriteSectors(t, nFirst + s, pChunk.get(), m))
                return false;
            nBit = x1;
            clock.Tick(static_cast<int>(nBitmapBits ? nBit * 100 / nBitmapBits : 100));
        }
    }
    if (t.text)
        t.text(100);
    return true;
}

} // namespace

bool WriteVolumeBitmap(const NtfsClusMgr& map, const BitmapWriteTarget& t, BitmapRoad road)
{
    if (!t.pExtents || t.pExtents->empty() || t.nSecPerClus == 0 || t.nBytesPerSector == 0 || !t.write) {
        GetObjectLog()->Write("%s: The volume bitmap has no place to go.", ZX_LOC);
        return false;
    }
    int64_t nSectors = 0;
    for (const ClusterExtent& e : *t.pExtents)
        nSectors += static_cast<int64_t>(e.nCount) * t.nSecPerClus;
    const int64_t nBytes = nSectors * t.nBytesPerSector;
    if (road == BitmapRoad::Auto && nBytes <= kInMemoryLimitBytes) {
        CNtfsBit bits;
        if (bits.Create(nBytes * 8))
            return WriteInMemory(map, t, bits);
    }
    return WriteChunked(map, t, nBytes * 8);
}
