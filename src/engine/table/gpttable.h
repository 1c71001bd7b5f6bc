// CGptPartTable: the GPT of one disk in memory: the header of the copy that
// was found sound and the used entries of its entry array.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/tables.h"
#include "platform/win.h"
#include "ondisk/gptformat.h"

class CGptPartTable final : public IGptPartTable {
public:
    CGptPartTable() = default;
    ~CGptPartTable() = default;
    CGptPartTable(const CGptPartTable&) = delete;
    CGptPartTable& operator=(const CGptPartTable&) = delete;

    int Init(int32_t nDiskIndex) override;
    const uint8_t* GetHeader() override { return m_header; }
    GptEntry* GetEntry(uint32_t nIndex) override;
    GptEntry* FindEntry(int64_t nStartSector) override;
    uint32_t GetEntryCount() override { return static_cast<uint32_t>(m_vecEntries.size()); }
    GptSource GetSource() override { return m_source; }

private:
    enum class CopyState { Sound, Damaged, Unreadable };
    struct Copy {
        CopyState state = CopyState::Unreadable;
        std::string strWhy;
        std::vector<uint8_t> header;  // the header sector
        GptHeaderInfo info;
        std::vector<uint8_t> array;   // the whole entry array
    };
    Copy LoadCopy(HANDLE h, uint64_t nLba, uint32_t nSectorSize, uint64_t nTotalSectors);
    void TakeCopy(const Copy& copy, int32_t nDiskIndex);

    uint8_t m_header[GPT_HEADER_BYTES] = {};
    std::vector<std::unique_ptr<GptEntry>> m_vecEntries;
    GptSource m_source = GptSource_None;
};
