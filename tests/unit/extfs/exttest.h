// Helpers of the ext formatter tests: a progress object that records what the
// formatter reports, requests as the executors fill them, and a read-back of a
// formatted volume through libext2fs over our own channel (so it runs under
// Wine too, where e2fsprogs' tools do not).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "extfs/extfs.h"
#include "engine/report/progress.h"

namespace exttest {

namespace fs = std::filesystem;

class RecordingProgress : public CProgress {
public:
    void SetStatusText(const wchar_t* pszText) override;
    void SetPercent(int nPercent) override;
    void SetErrorCode(int nCode) override;
    int IsAborted() override;

    bool SawStatus(const std::wstring& strText) const;

    std::vector<std::wstring> vecStatus;
    std::vector<int> vecPercent;
    std::vector<int> vecCodes;
    // Cancel once this status text has been shown (empty: never).
    std::wstring strAbortAt;
    // Cancel from this poll of IsAborted on (1 = the first poll; 0: never).
    int nAbortAtPoll = 0;
    int nPolls = 0;
};

enum class ExtKind { Ext2, Ext3, Ext4 };

const char* KindName(ExtKind kind);

struct FormatRequest {
    ExtKind kind = ExtKind::Ext4;
    uint32_t nBlockSizeLog = 0;
    uint64_t nStartSector = 0;
    uint64_t nSectorCount = 0;
    std::string strLabel;
};

// The record the create executor fills: the whole-disk device text of
// nDisk, journal for ext3 and ext4, the ext4 flag for ext4. pszDevice points
// into *pDevice.
ExtFormatParam CreateParam(const FormatRequest& req, uint32_t nDisk, std::string* pDevice);

// What a volume holds, read back through the library, and the problems a
// small consistency check found (free counts against the bitmaps, metadata
// inside the volume, directories and the journal in place).
struct VolumeFacts {
    bool bOpened = false;
    uint32_t nCompat = 0, nIncompat = 0, nRoCompat = 0;
    std::string strLabel;
    uint8_t uuid[16] = {};
    uint32_t nBlockSize = 0;
    uint32_t nInodeSize = 0;
    uint64_t nBlocks = 0;
    uint64_t nReservedBlocks = 0;
    uint32_t nInodes = 0;
    int nMaxMountCount = 0;
    uint32_t nDefHashVersion = 0;
    bool bHashSeedZero = true;
    uint32_t nLogGroupsPerFlex = 0;
    uint32_t nCreatorOs = 0;
    uint32_t nRootMode = 0;
    uint32_t nLostFoundMode = 0;
    uint64_t nLostFoundSize = 0;
    uint32_t nJournalInum = 0;
    uint64_t nJournalBytes = 0;
    uint32_t nJournalMagic = 0;   // first word of the journal's first block
    uint32_t nJournalMaxLen = 0;
    uint64_t nGroup0InodeTable = 0;  // first block of group 0's inode table
    std::vector<std::string> vecProblems;
};

VolumeFacts ReadVolume(uint32_t nDisk, uint64_t nStartSector);

// Writes a file of nBytes pattern bytes into the root directory through the
// library, closes the volume (all metadata written back), opens it again and
// reads the file back. Empty text on success, else what went wrong.
std::string WriteAndReadBackFile(uint32_t nDisk, uint64_t nStartSector, const std::string& strName, uint32_t nBytes);

std::string UuidText(const uint8_t* pUuid);

// The host's own judges (linux build): tests/validate/ext-judge.sh on the
// volume at nOffset of the image (e2fsck -fn, dumpe2fs -h, debugfs), or
// e2fsck -fn alone. Their findings, empty when there are none. The Windows
// build has no such tools and answers empty (its volumes are judged after
// the run, see tests/validate/ext-wine.sh).
std::string JudgeWithHostTools(const fs::path& img, uint64_t nOffset, const VolumeFacts& facts, ExtKind kind);
std::string HostFsck(const fs::path& img, uint64_t nOffset);

// The table of volumes every build formats: the smallest volumes (2048
// blocks), the 1 KiB-block limit of the executors (204800 sectors),
// unaligned blocks on 4096-byte sectors, double-indirect ext3 journals, and
// a few GiB (ext4 above the packed-layout limit).
struct TableRow {
    const char* pszName;
    ExtKind kind;
    uint32_t nSectorSize;
    uint32_t nBlockSizeLog;
    uint64_t nStartBytes;   // partition start on the disk
    uint64_t nVolumeBytes;  // partition size
    const char* pszLabel;
};
const std::vector<TableRow>& FormatTable();

// Bytes written around each partition of the table; they must stay.
constexpr uint64_t kGuardBytes = 64 * 1024;
std::vector<uint8_t> GuardBytes(uint8_t nSeed);

// Makes the row's sparse disk image with guard bytes around the partition.
void MakeRowImage(const TableRow& row, const fs::path& img);
// The create executor's request for the row's partition on disk 0.
FormatRequest RowRequest(const TableRow& row);

} // namespace exttest
