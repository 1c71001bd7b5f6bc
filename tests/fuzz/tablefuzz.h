// One fuzz input through the partition-table parsers: every 512-byte block
// is decoded as an MBR/EBR sector, a GPT header and GPT entries, and then the
// bytes are disk 0 and the MBR/EBR chain reader and the GPT reader walk it.
// Shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/engine.h"
#include "ondisk/gptformat.h"
#include "ondisk/mbrformat.h"

inline void ZxFuzzTableInput(const uint8_t* pData, size_t nSize)
{
    const size_t nBlock = 512;
    const uint64_t nBlocks = nSize / nBlock;
    for (uint64_t n = 0; n < nBlocks; ++n) {
        const uint8_t* p = pData + n * nBlock;
        EbrContents ebr;
        MbrDecodeEbr(p, &ebr);
        for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i)
            MbrDecodeEntry(p, i);
        GptHeaderInfo info;
        if (GptCheckHeader(p, nBlock, n, nBlocks, &info).empty() &&
            info.nEntryLba * nBlock + GptArrayBytes(info) <= nSize)
            GptCheckArray(pData + info.nEntryLba * nBlock, info);
        for (size_t k = 0; k + GPT_ENTRY_BYTES <= nBlock; k += GPT_ENTRY_BYTES) {
            GptEntry e;
            GptDecodeEntry(p + k, UINT64_MAX, &e);
        }
    }

    IPartTable* pTable = CreateObjectPartTable();
    if (pTable) {
        if (pTable->OpenQueryTable(0)) {
            PartTableEntry e {};
            while (pTable->ReadMbr(&e)) {
            }
            uint32_t nStart = 0;
            while (pTable->QueryExtTableNextItem(&e, &nStart)) {
            }
        }
        pTable->CloseDisk();
        pTable->Release();
    }
    IGptPartTable* pGpt = GetObjectGpt();
    if (pGpt->Init(0)) {
        for (uint32_t i = 0; i < pGpt->GetEntryCount(); ++i) {
            const GptEntry* pEntry = pGpt->GetEntry(i);
            pGpt->FindEntry(pEntry->nFirstLba);
        }
        pGpt->GetHeader();
    }
}
