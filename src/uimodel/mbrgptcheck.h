// What the MBR/GPT conversion dialog says when it opens, and whether its OK
// is enabled. The layout questions (does the disk fit the other style) are
// the queue's own plan, asked on a copy of the disk; the dialog adds the
// questions of the running system and of the 32-bit MBR fields.
#pragma once

#include <cstdint>
#include <string>

class IDisk;

namespace uim {

struct MainScene;

// What the dialog learns outside the layout.
struct MbrGptFacts {
    bool bWindows64 = true;   // the examined Windows (in WinPE the disk's, else the running one) is 64-bit
    bool bWindowsOld = false; // that Windows is version 5.0 or 5.1
    bool bWin11Mode = false;  // opened by the Windows 11 upgrade action
    bool bBusy = false;       // a style conversion is queued for the disk, or a pending migration makes it a system disk
};

struct MbrGptVerdict {
    std::wstring strKey;     // the explanation shown last, or the message of a dialog that ends at once
    std::wstring strArg;     // 0161: "MBR" or "GPT"
    bool bEnd = false;       // a message box, then the dialog ends with -1
    bool bOk = false;
    std::wstring strWhy;     // the plan's refusal behind 0164
    int nConvertStart = 0;   // towards MBR: the partitions that become logical
    int nConvertEnd = 0;
};

// The opening tests in their order: dynamic disk, the system and Windows
// partitions apart, the last MBR sector, the fit of the layout, the Windows
// it would start, no primary entry left for a new system partition; then on
// every road the first partition inside the GPT's sectors and a busy disk.
MbrGptVerdict EvaluateConvertGptMbr(IDisk* pDisk, const MbrGptFacts& facts);

// The verdict's text: 0161 with the style, 3162 with the disk number, both
// through the checked formatter; the others as the language file has them.
std::wstring MbrGptVerdictText(const MbrGptVerdict& v, int32_t nDisk);

// Whether the disk is busy for a style conversion: one is queued for it
// already (bConverted, the disk's own mark), or a queued system migration or
// a disk copy of a system disk makes it a system disk.
bool MbrGptDiskBusy(const MainScene& scene, int nDisk, bool bConverted);

// The last sector an MBR entry can reach: 2^32 sectors of any size.
int64_t MbrSectorLimit(uint32_t nBytesPerSector);

} // namespace uim
