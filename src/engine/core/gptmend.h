// A GPT's two copies brought back in step after a table write was cut.
//
// The table writers write the backup array, the backup header, the primary
// header and last the primary array (the system's own layout call may write
// its copies in another order). A cut leaves one of these states, each
// mended at the next start as UEFI has it, the damaged copy from the sound
// one:
//   - both headers sound and naming each other, one array not the one its
//     header names: that copy is written again from the other (its header
//     first, then its array, so a cut of the mend leaves the same state);
//   - both copies sound but holding different tables: the primary is the
//     table (every reader takes it), the backup is written again from it.
// Anything else (a damaged header, headers of different disks, neither array
// sound, a backup that is not there) is no cut of a table write: it is left
// as it is, and the layout check keeps such a disk read-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "ondisk/gptformat.h"

// One copy of a disk's GPT as it lies on the disk.
struct GptDiskCopy {
    bool bSignature = false;     // the header sector starts with "EFI PART"
    bool bHeaderSound = false;   // the header passes its own checks
    bool bArraySound = false;    // its entry array was read and matches the header's CRC
    std::string strWhy;          // why the copy is not sound; empty when it is
    GptHeaderInfo info;
    std::vector<uint8_t> header; // the header sector
    std::vector<uint8_t> array;  // the entry array in whole sectors (when the header is sound)
    bool Sound() const { return bHeaderSound && bArraySound; }
};

// The copy whose header lies at nLba of a disk of nTotal sectors.
GptDiskCopy ReadGptCopy(IDisk* pDisk, uint64_t nLba, uint64_t nTotal);
// Where the backup copy lies: where a sound primary header says, else in the
// last sector.
uint64_t GptBackupLba(const GptDiskCopy& primary, uint64_t nTotal);

enum class GptMendPlan {
    Whole,              // both copies sound and the same table
    PrimaryFromBackup,  // the primary's array is not what the headers name; the backup's is
    BackupFromPrimary,  // the backup's array is not what the headers name, or it holds another table
    Left,               // not the leftover of a cut table write: nothing is written
};
// What to do with the two copies; *pWhy says why a copy is not whole.
GptMendPlan PlanGptMend(const GptDiskCopy& primary, const GptDiskCopy& backup, std::string* pWhy);

enum class GptMendResult {
    Whole,   // nothing to mend (or no GPT disk)
    Mended,  // the damaged copy was written again and both read back whole
    Left,    // a damage the mend does not touch
    Failed,  // the mend was begun and did not read back whole
};
// Mends the GPT of one disk as above; a read-only disk is never written.
GptMendResult MendCutGpt(IDisk* pDisk);

// What a look at disk nDisk's sector 0 and two GPT copies, read once each
// through the disk's own handle, tells. Whole and NoGpt vouch that
// MendCutGpt would find nothing to mend there.
enum class GptQuickLook {
    NoDisk,  // no disk of that number opens
    NoGpt,   // sector 0 names no GPT
    Whole,   // both copies sound and the same table
    Unsure,  // anything else: the disk needs the full look
};
GptQuickLook GptLookQuickly(uint32_t nDisk);

// Every fixed GPT disk mended; the number of disks mended, -1 when the disks
// could not be read.
int MendCutGptTables();

// Why a GPT disk's table is not whole: a copy damaged or missing, or the two
// holding different tables. Empty for a whole GPT and for any other disk.
std::string GptCopiesFault(IDisk* pDisk);
