// The quick partition dialog's layout arithmetic: the default plan for a
// disk and a row count, its re-alignment, a typed size spread over the
// unlocked rows, the end trim at OK, the primary boxes of an MBR disk and the
// rows that can only be NTFS. Rows are kept in disk order; positions and
// sizes are sectors of the selected disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NewPartParam;

namespace uim {

constexpr int kQuickMaxRows = 10;
constexpr int kQuickPresetRows = 6;

struct QuickDisk {
    int64_t nTotal = 0;
    uint32_t nBytesPerSector = 512;
    uint32_t nSectorsPerTrack = 63;
    uint32_t nTracksPerCylinder = 255;
};

// What the default plan takes from the dialog and its preset.
struct QuickPlanInput {
    int nRows = 1;                  // 1 to 10
    bool bGpt = false;
    bool bEspMsr = false;           // room for an EFI system and a reserved partition in front (GPT only)
    int64_t nFrontSectors = 0;      // that room as the engine lays it (QuickPartFrontSectors); 0: 99 + 128 MiB
    bool bPreset = false;           // EnableConfig in force and Reset not running
    int64_t nPresetSectors[kQuickPresetRows] = {}; // Part1 to Part6; 0: automatic
};

struct QuickRow {
    int64_t nStart = 0;
    int64_t nSize = 0;
};

struct QuickPlan {
    std::vector<QuickRow> rows;
    int64_t nUsableEnd = 0;         // no row may reach past it once trimmed
    int64_t nReserve = 0;           // sectors kept in front for the EFI and reserved partitions
    bool bPresetDropped = false;    // the preset left too little and the plan was made without it
};

// The first row's size by the disk's size, 0 when every row shares alike.
int64_t QuickFirstRowBytes(uint64_t nDiskBytes);
// The row count a disk opens with when no preset is in force: 3, 4 or 5.
int QuickDefaultRowCount(uint64_t nDiskBytes);

QuickPlan PlanQuickDefault(const QuickDisk& disk, const QuickPlanInput& in);

// The starts again from the alignment (0: the align box is clear), the ends
// kept, the sizes of every row but the last whole GiB.
void RealignQuickPlan(std::vector<QuickRow>& rows, const QuickDisk& disk, int64_t nReserve, int64_t nAlign,
                      bool bFirstPrimary);

// The last row pulled back so that nothing reaches past nUsableEnd.
void TrimQuickPlanEnd(std::vector<QuickRow>& rows, int64_t nUsableEnd);

// A size typed into row k's box (whole GiB). locks: one per row, 1 kept when
// other rows change; the edit may unlock one row and locks row k when its
// size changes.
struct QuickSizeEdit {
    std::wstring strShown;          // what row k's box shows afterwards
    bool bRebuild = false;          // the edit would leave a gap, or rows over each other: the default plan is
                                    // made again without the preset
};
QuickSizeEdit ApplyQuickSizeEdit(std::vector<QuickRow>& rows, std::vector<int>& locks, size_t k,
                                 const std::wstring& strTyped, const QuickDisk& disk, int64_t nUsableEnd,
                                 int64_t nReserve, int64_t nAlign, bool bFirstPrimary);

// The size box's text of a row: whole GiB, rounded down (0 below one GiB).
std::wstring QuickSizeText(int64_t nSectors, uint32_t nBytesPerSector);

// A row of 2 TiB or more can only be NTFS.
bool QuickRowNeedsNtfs(int64_t nSectors, uint32_t nBytesPerSector);

// The MBR primary boxes of the rows: primary rows form one run from row 1
// and one run ending at the last row, at most three together; the rows
// between are logical. enabled[i]: whether box i may be clicked now.
std::vector<bool> QuickPrimaryBoxesEnabled(const std::vector<bool>& checked);
// The boxes as a new count or a style change leaves them.
std::vector<bool> QuickPrimaryBoxesReset(int nRows);

// The letters the rows take in order: with bAssign every letter from C to Z
// not in nUsedMask (bit 0 = A), padded with '*' to ten; without it ten '*'.
std::vector<wchar_t> QuickLetterList(uint32_t nUsedMask, bool bAssign);

// What the rows ask for besides their extents.
struct QuickRowChoice {
    bool bPrimary = true;
    bool bFat32 = false;         // else NTFS
    std::wstring strLabel;
};

// The requests OK hands the operation object: the end trimmed to the usable
// end, primary as the boxes say (every row on GPT), the first primary row
// active, NTFS for a row of 2 TiB or more, labels of at most 63 characters
// (none with bRemoveLabels), the letter list's entries in order.
std::vector<NewPartParam> QuickPlanRequests(std::vector<QuickRow> rows, const std::vector<QuickRowChoice>& choices,
                                            const std::vector<wchar_t>& letters, bool bGpt, bool bRemoveLabels,
                                            int64_t nUsableEnd, uint32_t nBytesPerSector);

} // namespace uim
