// Whether an NTFS volume may be rewritten, asked before an engine writes
// anything. The engines that move, resize, copy or merge a volume keep the
// clusters $Bitmap marks used; that is safe only where $Bitmap and the file
// records agree: every cluster a non-resident attribute of a record in use
// lies in is marked, nothing else is, and no cluster belongs to two
// attributes. A volume where they disagree, or whose records or runs cannot
// be read, has errors only a check can put right: moving it would give away
// clusters files still use. A volume rewritten in place must also have been
// closed cleanly. The check reads and never writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ondisk/extentlist.h"

class IProgress;

struct NtfsCheckRequest {
    uint32_t nDisk = 0;
    int64_t nStart = 0;             // absolute first sector of the volume
    int64_t nPartSectors = 0;       // the entry's sectors; 0: not compared
    int64_t nNewSectors = 0;        // a resize's new entry size; 0: no resize follows
    bool bInPlace = false;          // the volume itself is rewritten (not only read by a copy)
};

// What the record runs and $Bitmap say of each other.
struct NtfsAccounting {
    int64_t nMissing = 0;   // clusters an attribute uses that $Bitmap marks free
    int64_t nOrphan = 0;    // clusters $Bitmap marks used that no attribute uses
    int64_t nShared = 0;    // clusters two attributes claim
    int64_t nFirstMissing = -1;
    int64_t nFirstOrphan = -1;
    int64_t nFirstShared = -1;
    bool Agree() const { return nMissing == 0 && nOrphan == 0 && nShared == 0; }
};

// Compares the runs of every attribute (any order) with the used extents of
// $Bitmap (sorted, apart), cluster by cluster.
NtfsAccounting CompareClusterAccounting(std::vector<ClusterExtent> runs, const std::vector<ClusterExtent>& used);

// 0 when the volume may be rewritten as asked; else the error code, which is
// also put on the progress object: 221 (not closed cleanly), 222 (the volume
// has errors), or a reading failure of the engines (22, 33, 208 to 211). The
// reason goes to the log; pWhy receives it too when given. The engines'
// analysis reports through a progress object: 32 without one.
int NtfsCheckVolume(const NtfsCheckRequest& req, IProgress* pProgress, std::string* pWhy = nullptr);
