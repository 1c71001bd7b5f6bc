// Copying relocated file data: a piece of a file's clusters read from where
// it lies and written into the extents allocated for it, in 8 MiB transfers,
// with an 8 MiB write-behind buffer that gathers the short remainders of
// consecutive pieces into larger writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ondisk/extentlist.h"

struct PartitionIo;

// One relocated piece of a file's data: its first cluster, its length, and
// the extents that receive it, filled in order.
struct MoveItem {
    int64_t nSource;
    int64_t nCount;
    std::vector<ClusterExtent> dest;
};

class CClusterCopier {
public:
    // Sectors are relative to the channel; cluster L lies at sector
    // (L + nLcnBias) x sectors per cluster. Pieces are read through pIo and
    // written through pOut (pIo itself when null: a move inside one volume).
    CClusterCopier(PartitionIo* pIo, uint32_t nSecPerClus, uint32_t nBytesPerSector, int64_t nLcnBias,
                   PartitionIo* pOut = nullptr);
    ~CClusterCopier();
    CClusterCopier(const CClusterCopier&) = delete;
    CClusterCopier& operator=(const CClusterCopier&) = delete;

    bool Ready() const { return m_pChunk && m_pBehind; }
    // Copies one piece: 0, 33 when a source sector cannot be read, 34 when a
    // write fails. Each transfer is reported through moved (its sectors).
    int Copy(const MoveItem& item);
    // Writes what the write-behind buffer holds; false when that write fails.
    bool Flush();

    std::function<void(int64_t nSectors)> moved;

private:
    bool Behind(const uint8_t* pData, int64_t nSector, int64_t nCount);

    PartitionIo* m_pIo;
    PartitionIo* m_pOut;
    int64_t m_nSpc;
    int64_t m_nBps;
    int64_t m_nBias;
    int64_t m_nChunkSectors;
    std::unique_ptr<uint8_t[]> m_pChunk;
    std::unique_ptr<uint8_t[]> m_pBehind;
    int64_t m_nBuffered = 0;      // bytes
    bool m_bPending = false;      // sectors may lie before the channel's start: no sentinel value
    int64_t m_nNext = 0;          // sector the next buffered write must start at
    int64_t m_nBufferStart = 0;
};
