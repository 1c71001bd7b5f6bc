// One fuzz input through the console's handlers: the bytes are the text of a
// command line (two per character, little-endian, as cmdlinefuzz.h reads
// them); a line the parser takes goes to the list or to the handler it names,
// which only queues (nothing runs, no file is copied). What was queued is
// taken back afterwards, so every input meets the disks as they were read.
//
// The disks are image files made by ZxFuzzMakeCmdDisks: an MBR disk with
// primaries, an extended partition and free space (FAT32 and NTFS boot
// sectors where the types say so), an empty one, a GPT disk, and a disk of
// 4096-byte sectors. Shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "console/cmdline.h"
#include "console/cmdoperation.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "testenv.h"

namespace zxfuzz {

// A FAT32 boot sector for a volume of nSectors sectors of nSectorSize bytes:
// enough for the engine to read the volume's kind and size.
inline std::vector<uint8_t> Fat32BootSector(uint32_t nSectorSize, uint32_t nSectors)
{
    std::vector<uint8_t> s(nSectorSize, 0);
    s[0] = 0xEB;
    s[1] = 0x58;
    s[2] = 0x90;
    const char szOem[] = "MSWIN4.1";
    for (int i = 0; i < 8; ++i)
        s[3 + i] = static_cast<uint8_t>(szOem[i]);
    s[11] = static_cast<uint8_t>(nSectorSize & 0xFF);
    s[12] = static_cast<uint8_t>(nSectorSize >> 8);
    s[13] = 8;   // sectors per cluster
    s[14] = 32;  // reserved sectors
    s[16] = 2;   // FATs
    s[21] = 0xF8;
    const uint32_t nFat = nSectors / 8 * 4 / nSectorSize + 1;
    for (int i = 0; i < 4; ++i) {
        s[32 + i] = static_cast<uint8_t>(nSectors >> (8 * i));
        s[36 + i] = static_cast<uint8_t>(nFat >> (8 * i));
    }
    s[44] = 2;  // root cluster
    s[48] = 1;  // FSInfo
    s[50] = 6;  // backup boot sector
    s[66] = 0x29;
    const char szType[] = "FAT32   ";
    for (int i = 0; i < 8; ++i)
        s[82 + i] = static_cast<uint8_t>(szType[i]);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

} // namespace zxfuzz

// Makes the disks in folder and returns their image-list text (DiskEntry
// texts joined by ';').
inline std::wstring ZxFuzzMakeCmdDisks(const std::filesystem::path& folder)
{
    const std::filesystem::path d0 = folder / "mbr.img", d1 = folder / "empty.img", d2 = folder / "gpt.img",
                                d3 = folder / "4k.img";
    zxtest::MakeImage(d0, 512, 1048576);
    zxtest::WriteSector(d0, 512, 0,
                        zxtest::MakeMbrSector(512, {{0x80, 0x07, 2048, 204800},
                                                    {0, 0x0B, 206848, 204800},
                                                    {0, 0x07, 411648, 102400},
                                                    {0, 0x0F, 514048, 206848}}));
    zxtest::WriteSector(d0, 512, 514048, zxtest::MakeMbrSector(512, {{0, 0x0B, 2048, 204800}}));
    zxtest::WriteNtfsBootSector(d0, 512, 2048, 204800 - 1);
    zxtest::WriteSector(d0, 512, 206848, zxfuzz::Fat32BootSector(512, 204800));
    // A volume smaller than its partition.
    zxtest::WriteNtfsBootSector(d0, 512, 411648, 51200);
    zxtest::WriteSector(d0, 512, 514048 + 2048, zxfuzz::Fat32BootSector(512, 204800));

    zxtest::MakeImage(d1, 512, 131072);

    zxtest::MakeImage(d2, 512, 262144);
    zxtest::WriteGpt(d2, 512, 262144,
                     {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 2048, 67583, "a"},
                      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 133120, 198655, "b"}},
                     "11111111-2222-3333-4444-555555555555");
    zxtest::WriteNtfsBootSector(d2, 512, 2048, 65535);
    zxtest::WriteSector(d2, 512, 133120, zxfuzz::Fat32BootSector(512, 65536));

    zxtest::MakeImage(d3, 4096, 65536);
    zxtest::WriteSector(d3, 4096, 0, zxtest::MakeMbrSector(4096, {{0, 0x0C, 256, 16384}, {0, 0x07, 32768, 8192}}));
    zxtest::WriteSector(d3, 4096, 256, zxfuzz::Fat32BootSector(4096, 16384));
    zxtest::WriteNtfsBootSector(d3, 4096, 32768, 8191);

    return zxtest::DiskEntry(d0) + L";" + zxtest::DiskEntry(d1) + L";" + zxtest::DiskEntry(d2) + L";" +
           zxtest::DiskEntry(d3, "sector=4096");
}

inline void ZxFuzzCmdHandlerInput(IManager* pMgr, IOperation* pOp, const uint8_t* pData, size_t nSize)
{
    std::wstring strText;
    for (size_t i = 0; i + 1 < nSize; i += 2)
        strText.push_back(static_cast<wchar_t>(pData[i] | (pData[i + 1] << 8)));
    CMDLINE_PARAMS params;
    InitCmdLineParams(params, strText);
    if (ParseCmdLine(params) == 1 && !params.bHelp) {
        CCmdOperation cmd(pMgr, pOp);
        cmd.SetParams(params);
        // As the program's run takes them: a list before the handlers
        // (unless a create, delete, format or hide names its own), files
        // copied at once never (they would reach this machine's files).
        const bool bOwnSwitch = params.nOperation == Opt_CreatePart || params.nOperation == Opt_DeletePart ||
                                params.nOperation == Opt_Format || params.nOperation == Opt_SetHide;
        if (!bOwnSwitch && params.bList)
            cmd.List();
        else if (bOwnSwitch || params.nOperation == Opt_Movsize || !params.bWHide)
            cmd.QueueHandler();
    }
    pOp->Init(pMgr);
    while (pMgr->GetCount() > 1)
        pMgr->RemoveLast();
}
