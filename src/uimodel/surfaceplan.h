// The surface test's plan: which blocks of a target it reads, how it reports
// its place on the map and in the texts, and how the check dialog reads the
// check tool's records.
#pragma once

#include <cstdint>
#include <string>

namespace uim {

// One read: 64 KiB, whatever the sector size.
constexpr uint32_t kSurfaceBlockBytes = 65536;

struct SurfacePlan {
    int64_t nSectors = 0;        // N: the target
    uint32_t nBytesPerSector = 512;
    int64_t nBlockSectors = 0;   // d
    int64_t nBlocks = 0;         // n: whole blocks read
    int64_t nTail = 0;           // r: sectors read after the blocks (never in a quick check)
    int64_t nGap = 0;            // g: sectors skipped after each block
    int64_t nQuickUnits = 0;     // k: the target's size in whole 512 MiB units
    int64_t nQuickSectors = 0;   // m: sectors a quick check reads
    bool bQuick = false;         // the plan skips: asked for, and the target is 1 GiB or more
};

// A quick check of a target of 1 GiB or more reads an evenly spread sample of
// 512 MiB to just under 768 MiB; below that, or asked for a full scan, it
// reads everything in 64 KiB blocks and then the tail.
SurfacePlan PlanSurfaceScan(int64_t nSectors, uint32_t nBytesPerSector, bool bQuick);

// First sector of block i, from the target's start.
int64_t SurfaceBlockFirst(const SurfacePlan& plan, int64_t i);
// The position reported after block i: what the map and the percentage show.
int64_t SurfaceBlockPos(const SurfacePlan& plan, int64_t i);
// trunc(pos / N x 100); 0 for an empty target.
int SurfacePercent(int64_t nPos, int64_t nSectors);

// Cells of the block map in a client area of nWidth x nHeight pixels: 7 x 5
// pixel cells between grid lines; at least 1. The map and the cell-size label
// both use this count, so the label tells what one painted cell stands for.
int SurfaceMapCells(int nWidth, int nHeight);
// The map's client area in the dialog.
constexpr int kSurfaceMapWidth = 449;
constexpr int kSurfaceMapHeight = 286;
// Upper left corner of the legend's first square in the dialog's client
// pixels at a DPI (the squares follow 21 scaled pixels apart). At 120 DPI the
// legend keeps the place it has always had there, beside the scaled map.
struct SurfacePoint {
    int x = 0;
    int y = 0;
};
SurfacePoint SurfaceLegendOrigin(int nDpi);
// Bytes one cell stands for; 0 when the target has fewer sectors than cells
// (the label then shows the smallest size text).
uint64_t SurfaceCellBytes(int64_t nSectors, uint32_t nBytesPerSector, int nCells);

// Seconds to the end at the average rate so far: p sectors in t seconds;
// -1 while no second has passed.
int64_t SurfaceRemainingSeconds(int64_t nPos, int64_t nSectors, int64_t nSeconds);
// How often the remaining-time text is refreshed, in seconds, for R left.
int SurfaceEtaInterval(int64_t nRemaining);

// "hh:mm:ss" of a count of seconds, for the elapsed and the remaining time.
std::wstring SurfaceClockText(int64_t nSeconds);
// The average reading speed so far in bytes a second; -1 while no second has
// passed (the window then shows "---").
int64_t SurfaceSpeedBytes(int64_t nPos, int64_t nSeconds, uint32_t nBytesPerSector);

// The fields of a check tool record the check dialog reads.
struct CheckRecordFields {
    uint32_t nKind = 0;      // 0 a message line, 1 progress, 2 finished
    int32_t nOverall = 0;
    int32_t nStage = 0;
    bool bErrors = false;
};
// Reads a record as the tool wrote it (its full size).
CheckRecordFields ReadCheckRecord(const uint8_t* pRecord);

enum CheckRecordAct {
    CheckAct_None,
    CheckAct_Line,       // append the record's text to the log
    CheckAct_Progress,   // set both bars and their texts
    CheckAct_Finished,   // the result line, maybe the question to repair
};
struct CheckRecordStep {
    CheckRecordAct eAct = CheckAct_None;
    int nOverall = 0;            // what the bars show: 0 to 99 while running
    int nStage = 0;
    bool bFull = false;          // finished at 100 %: both bars 100, the button says close
    const wchar_t* pszResultKey = nullptr;   // finished: found errors or not
    const wchar_t* pszTitleKey = nullptr;    // finished: the title after a clean repair
    bool bAskRepair = false;                 // finished with errors
};
CheckRecordStep StepOfCheckRecord(const CheckRecordFields& rec, bool bRepair);

} // namespace uim
