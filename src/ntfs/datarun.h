// Mapping pairs of a non-resident attribute decoded into runs, and the
// encoding of one run as the engine writes it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One run: first cluster (-1 for a sparse run), first virtual cluster, length.
struct DataRunEntry {
    int64_t nLcn;
    int64_t nVcn;
    int64_t nLength;
};

class DataRun {
public:
    DataRun() = default;
    ~DataRun() = default;
    DataRun(const DataRun&) = delete;
    DataRun& operator=(const DataRun&) = delete;

    // Frees the bytes and every run.
    void Clear();
    // Takes the mapping pairs of an attribute whose header has been checked
    // (a resident attribute simply has no runs) and decodes them; false when
    // memory runs out or the mapping pairs are damaged (logged).
    bool Init(const uint8_t* pAttr);
    // Decodes the held bytes; false on damaged mapping pairs or no memory.
    bool Decode();
    // Number of runs (decoding on first use); 0 when there are none or the
    // bytes cannot be decoded.
    int GetCount();
    // The run at nIndex, or null outside 0..count-1.
    const DataRunEntry* GetRun(int nIndex) const;

    // Decodes nLen bytes of mapping pairs into pOut (appending); false on a
    // damaged sequence. Used by Decode and by the fuzz target.
    static bool DecodeBytes(const uint8_t* pData, size_t nLen, std::vector<DataRunEntry>& vecOut);

private:
    std::vector<uint8_t> m_Data;
    std::vector<DataRunEntry> m_RunVtr;
    bool m_bDecoded = false;
};

// Bytes needed for a non-negative value so that the top bit of the last byte
// stays clear (1 to 8).
int RunFieldBytes(int64_t v);
// Appends one run (header, count, LCN offset from the previous run's LCN; no
// offset bytes for a sparse run) to pOut. Returns the bytes written.
size_t EncodeRun(std::vector<uint8_t>& vecOut, int64_t nLength, int64_t nLcnDelta, bool bSparse);
