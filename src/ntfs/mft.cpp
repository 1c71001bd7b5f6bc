/*
 * Reads and writes the file records of an NTFS volume by turning record numbers into sectors. Open
 * settles the disk, start sector, record size and sector size for the calls that follow, checks
 * the volume and, when asked, prepares the $MFT run list, which lies outside the object and can
 * outlive it. Numbered reads go through ReadRecords and its cache, numbered writes through
 * RecordPieces and WritePieces. Metafile records need no run list, since MetafileRecordPlace
 * computes their sector. SetTarget and SetTargetRunList add a second location with runs of its
 * own.
 */
#include "ntfs/mft.h"

#include <algorithm>
#include <cstring>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

namespace {
// With 1024-byte records one read-ahead takes 2 MiB.
constexpr int64_t kReadAheadRecords = 2048;
constexpr int64_t kLastMetafile = 28;
} // namespace

// An ownership flag of 0 keeps the destructor of an object that was never opened from emptying a
// run list in use elsewhere.
Mft::Mft()
    : m_nDiskIndex(0xFFFFFFFFu), m_nStartSector(-1), m_nMftStart(-1), m_nMftMirrStart(-1), m_bOwnsRunList(0),
      m_hVolume(INVALID_HANDLE_VALUE), m_nTargetDisk(0xFFFFFFFFu), m_nTargetStart(-1), m_bTargetMode(0),
      m_nFileRecordSize(1024), m_nBytesPerSector(512)
{
}

Mft::Mft(uint32_t nDiskIndex, int64_t nStartSector, int bBuildRunList, int bResetRunList, HANDLE hVolume) : Mft()
{
    Open(nDiskIndex, nStartSector, bBuildRunList, bResetRunList, hVolume);
}

Mft::~Mft()
{
    ClearCacheAndRunList();
}

void Mft::ClearCache()
{
    m_Cache.clear();
}

// Only an owner empties the run list; an object opened with build 1 and reset 0 borrows it and
// leaves it in place for the next user.
void Mft::ClearCacheAndRunList()
{
    ClearCache();
    if (m_bOwnsRunList)
        ClearMftRunList();
}

bool Mft::Open(uint32_t nDiskIndex, int64_t nStartSector, int bBuildRunList, int bResetRunList, HANDLE hVolume)
{
    // Disks held for the previous volume are let go first; DiskFor opens what is needed again on
    // demand.
    m_vecDisks.clear();
    m_nDiskIndex = nDiskIndex;
    m_hVolume = IsLentHandle(hVolume) ? hVolume : INVALID_HANDLE_VALUE;
    // Sectors read through a lent volume handle count from the start of the volume, so the
    // partition's start sector drops out.
    m_nStartSector = IsLentHandle(hVolume) ? 0 : nStartSector;
    m_nMftStart = GetMftStartSectors(m_nDiskIndex, m_nStartSector, &m_nMftMirrStart, m_hVolume);
    // Only build 1 with reset 0 gives up ownership. The flag has to be settled before
    // ClearCacheAndRunList below, which empties the run list for an owner.
    m_bOwnsRunList = 1;
    if (bBuildRunList)
        m_bOwnsRunList = bResetRunList ? 1 : 0;
    m_nFileRecordSize = static_cast<uint32_t>(::GetFileRecordSize(m_nDiskIndex, m_nStartSector, m_hVolume));
    m_nBytesPerSector = IsLentHandle(m_hVolume) ? ::GetBytesPerSector(m_hVolume) : GetDiskSectorSize(m_nDiskIndex);
    ClearCacheAndRunList();
    if (!CheckVolume()) {
        GetObjectLog()->Write("%s: The file record is invalid.", ZX_LOC);
        return false;
    }
    if (!bBuildRunList)
        return true;
    // A list that survived the clearing is reused only if it belongs to this volume; the runs of
    // another one would lead to the wrong sectors.
    if (!GetMftRunList().empty() && MftRunListIsFor(m_nDiskIndex, m_nStartSector, m_hVolume))
        return true;
    if (!InitMftRunList(m_nDiskIndex, m_nStartSector, m_hVolume)) {
        GetObjectLog()->Write("%s: Failed to initialize Data Run List of the $MFT.", ZX_LOC);
        return false;
    }
    return true;
}

int Mft::CheckVolume()
{
    const HANDLE hDisk = DiskFor(m_nDiskIndex, m_hVolume);
    if (hDisk == INVALID_HANDLE_VALUE)
        return 0;
    // Room for one sector of up to 4096 bytes, since the sector size has not been compared with
    // the disk's yet.
    std::vector<uint8_t> sec(4096, 0);
    if (!ReadSector(hDisk, sec.data(), m_nStartSector, 1)) {
        GetObjectLog()->Write("%s: Failed to read NTFS DBR.", ZX_LOC);
        return 0;
    }
    CNtfsDBR dbr;
    if (!dbr.IsValid(sec.data()))
        return 0;
    NtfsDbrInfo info;
    dbr.Parse(sec.data(), &info);
    if (std::memcmp(info.szOemId, "NTFS    ", 8) != 0)
        return 0;
    // Places are computed from the boot sector's values but read in the disk's own sectors, so
    // with differing sizes they would be off.
    if (info.nBytesPerSector != ::GetBytesPerSector(hDisk)) {
        GetObjectLog()->Write("%s: The boot sector says %u bytes per sector, the disk has %u.", ZX_LOC,
                              info.nBytesPerSector, ::GetBytesPerSector(hDisk));
        return 0;
    }
    std::vector<uint8_t> rec(m_nFileRecordSize, 0);
    // With $MFT at cluster 786432 and 8 sectors per cluster, record 0 lies 6291456 sectors after
    // the start of the volume.
    int64_t nSector = m_nStartSector + static_cast<int64_t>(DecodeSecPerClus(info.nSecPerClusCode)) * info.nMftLcn;
    if (!ReadSector(hDisk, rec.data(), nSector, static_cast<int32_t>(m_nFileRecordSize / info.nBytesPerSector))) {
        GetObjectLog()->Write("%s: $MFT start sector was read faulty!", ZX_LOC);
        return 1;
    }
    MftFile file(m_nDiskIndex, m_nStartSector, 0, static_cast<int32_t>(m_nFileRecordSize), rec.data(),
                 static_cast<int32_t>(rec.size()));
    return file.IsValid() ? 1 : 0;
}

bool Mft::ReadFileRecord(int64_t nRecord, MftFile& file, int bFirstRunOnly)
{
    if (GetMftRunList().empty()) {
        GetObjectLog()->Write("%s: The data run list of $MFT is not initialization.", ZX_LOC);
        return false;
    }
    return ReadRecords(nRecord, file, bFirstRunOnly, GetMftRunList(), m_nDiskIndex, m_nStartSector, m_hVolume,
                       m_nBytesPerSector);
}

// On a cache miss this replaces the cached records too, but only with those from the start of the
// record's cluster up to the record itself.
bool Mft::ReadFileRecordAlone(int64_t nRecord, MftFile& file)
{
    if (GetMftRunList().empty()) {
        GetObjectLog()->Write("%s: The data run list of $MFT is not initialization.", ZX_LOC);
        return false;
    }
    return ReadRecords(nRecord, file, 0, GetMftRunList(), m_nDiskIndex, m_nStartSector, m_hVolume, m_nBytesPerSector,
                       true);
}

bool Mft::ReadTargetFileRecord(int64_t nRecord, MftFile& file, int bFirstRunOnly)
{
    if (m_TargetRuns.empty()) {
        GetObjectLog()->Write("%s: The data run list of $MFT is not initialization.", ZX_LOC);
        return false;
    }
    m_nBytesPerSector = GetDiskSectorSize(m_nTargetDisk);
    return ReadRecords(nRecord, file, bFirstRunOnly, m_TargetRuns, m_nTargetDisk, m_nTargetStart,
                       INVALID_HANDLE_VALUE, m_nBytesPerSector);
}

// Reads up to 2048 records from record nRecord's cluster on (bAlone: up to
// the end of nRecord), through the runs in order, into one stream (so a
// record cut by a run boundary comes out whole), and caches every record of it.
bool Mft::ReadRecords(int64_t nRecord, MftFile& file, int bFirstRunOnly, const std::vector<DataRunEntry>& runs,
                      uint32_t nDisk, int64_t nStart, HANDLE hRead, uint32_t nBps, bool bAlone)
{
    for (const auto& p : m_Cache) {
        if (p->GetRecordNumber() == nRecord)
            return p->Clone(file);
    }
    // The cache holds the records of one read: a miss drops them all, so reading in rising record
    // order gains the most from the read-ahead.
    ClearCache();
    // The cluster size is asked for at each read and not kept in the object; 0 or less is refused
    // below, before it is divided by.
    const int64_t nSpc = GetVolumeSectorsPerCluster();
    const int64_t rs = m_nFileRecordSize;
    if (nSpc <= 0 || nBps == 0 || nRecord < 0 || rs % nBps != 0) {
        GetObjectLog()->Write("%s: The cluster size invalid.", ZX_LOC);
        return false;
    }
    const HANDLE hDisk = DiskFor(nDisk, hRead);
    if (hDisk == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        return false;
    }
    const int64_t nClusterBytes = nSpc * nBps;
    // Record 101 of 1024 bytes in 4096-byte clusters starts at byte 103424, in VCN 25, so the
    // stream begins at byte 102400 with record 100.
    const int64_t nVcn = nRecord * rs / nClusterBytes;
    size_t iRun = 0;
    while (iRun < runs.size() && !(runs[iRun].nVcn <= nVcn && nVcn < runs[iRun].nVcn + runs[iRun].nLength))
        ++iRun;
    if (iRun == runs.size()) {
        GetObjectLog()->Write("%s: Failed to get the data run.", ZX_LOC);
        return false;
    }
    const int64_t nStreamStart = nVcn * nClusterBytes;      // byte of $MFT at buffer offset 0
    const int64_t nWantedEnd = (nRecord + 1) * rs - nStreamStart;
    // In that example nWantedEnd is 2048: four 512-byte sectors for the record alone, rounded up
    // to whole sectors, against 4096 sectors with read-ahead.
    const int64_t nBudget = bAlone ? (nWantedEnd + nBps - 1) / nBps : rs * kReadAheadRecords / nBps;   // sectors
    std::vector<uint8_t> buf;
    int64_t nRead = 0;   // sectors
    for (size_t i = iRun; i < runs.size() && nRead < nBudget; ++i) {
        const DataRunEntry& r = runs[i];
        if (r.nLcn < 0)
            break;   // $MFT never has holes; stop at one
        // Only the first run is entered midway; the count is then cut to what the budget leaves.
        int64_t nFrom = (i == iRun) ? nVcn - r.nVcn : 0;
        int64_t nCount = std::min(nSpc * (r.nLength - nFrom), nBudget - nRead);
        int64_t nSector = nStart + nSpc * (r.nLcn + nFrom);
        size_t nAt = buf.size();
        try {
            buf.resize(nAt + static_cast<size_t>(nCount * nBps), 0);
        } catch (const std::bad_alloc&) {
            GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
            return false;
        }
        if (!ReadSector(hDisk, buf.data() + nAt, nSector, static_cast<int32_t>(nCount))) {
            GetObjectLog()->Write("%s: Read sector failed.", ZX_LOC);
            return false;
        }
        nRead += nCount;
        // The first run can end inside the wanted record, so even here reading goes on into the
        // next run until that record is whole.
        if (bFirstRunOnly && static_cast<int64_t>(buf.size()) >= nWantedEnd)
            break;
    }
    // Rounded up so that the first record taken begins inside the buffer and not before it.
    const int64_t nFirst = (nStreamStart + rs - 1) / rs;
    bool bDelivered = false;
    for (int64_t n = nFirst;; ++n) {
        int64_t nOff = n * rs - nStreamStart;
        // A record cut off by the end of the buffer is left out, so the cache holds whole records.
        if (nOff + rs > static_cast<int64_t>(buf.size()))
            break;
        auto p = std::make_unique<MftFile>(nDisk, nStart, static_cast<int16_t>(nSpc), static_cast<int32_t>(rs));
        const uint8_t* pImage = buf.data() + nOff;
        // A slot that passes the check but cannot be attached ends the read with an error; for one
        // that does not pass, the result of Attach is ignored.
        if (IsValidFileRecord(pImage, static_cast<int32_t>(rs))) {
            if (!p->Attach(pImage, static_cast<int32_t>(rs), n, false)) {
                GetObjectLog()->Write("%s: Initialize MftFile failed. FILE Record Number: %lld", ZX_LOC,
                                      static_cast<long long>(n));
                return false;
            }
        } else {
            // A free or never used slot is delivered all the same, as raw bytes.
            p->Attach(pImage, static_cast<int32_t>(rs), n, false);
        }
        // The lookup at the top compares this number, so it is taken from the slot's position in
        // $MFT.
        p->SetRecordNumber(n);
        if (n == nRecord)
            bDelivered = p->Clone(file);
        m_Cache.push_back(std::move(p));
    }
    // Stays false when the runs end before the wanted record does, even if other records were
    // cached.
    return bDelivered;
}

bool Mft::RecordPieces(int64_t nRecord, const std::vector<DataRunEntry>& runs, int64_t nStart, uint32_t nBps,
                       std::vector<Piece>& pieces) const
{
    pieces.clear();
    const int64_t nSpc = GetVolumeSectorsPerCluster();
    const int64_t rs = m_nFileRecordSize;
    if (nSpc <= 0 || nBps < 512 || rs % nBps != 0) {
        GetObjectLog()->Write("%s: The cluster size invalid.", ZX_LOC);
        return false;
    }
    if (runs.empty()) {
        GetObjectLog()->Write("%s: The data run list of $MFT is not initialization.", ZX_LOC);
        return false;
    }
    // Sectors of $MFT's stream covering the record, mapped run by run.
    int64_t nSec = nRecord * (rs / nBps);
    int64_t nLeft = rs / nBps;
    while (nLeft > 0) {
        int64_t nVcn = nSec / nSpc;
        const DataRunEntry* pRun = nullptr;
        for (const DataRunEntry& r : runs) {
            if (r.nVcn <= nVcn && nVcn < r.nVcn + r.nLength) {
                pRun = &r;
                break;
            }
        }
        // A record beyond the last run or in a hole has no sectors to go to; the call fails and
        // does not extend $MFT.
        if (!pRun || pRun->nLcn < 0) {
            GetObjectLog()->Write("%s: Failed to get the start sector of the file record.", ZX_LOC);
            return false;
        }
        // Take clusters of one 512-byte sector and record 1 of 1024 bytes, which is stream sectors
        // 2 and 3. With VCN 0 to 2 at LCN 100 and VCN 3 at LCN 500, the first run ends at sector 3
        // and gives one sector at nStart + 102; the second gives one at nStart + 500.
        int64_t nRunEndSec = (pRun->nVcn + pRun->nLength) * nSpc;
        int64_t nTake = std::min(nLeft, nRunEndSec - nSec);
        pieces.push_back({nStart + (pRun->nLcn - pRun->nVcn) * nSpc + nSec, static_cast<int32_t>(nTake)});
        nSec += nTake;
        nLeft -= nTake;
    }
    return true;
}

// The pieces come in the record's byte order, so one offset walks through pRecord. When a piece
// fails, those before it are already on disk.
bool Mft::WritePieces(uint32_t nDisk, const std::vector<Piece>& pieces, const uint8_t* pRecord, uint32_t nBps)
{
    const HANDLE hDisk = DiskFor(nDisk, INVALID_HANDLE_VALUE);
    if (hDisk == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        return false;
    }
    size_t nAt = 0;
    for (const Piece& p : pieces) {
        if (!WriteSector(hDisk, pRecord + nAt, p.nSector, p.nCount)) {
            GetObjectLog()->Write("%s: Failed to write a file record.", ZX_LOC);
            return false;
        }
        nAt += static_cast<size_t>(p.nCount) * nBps;
    }
    return true;
}

// After SetTarget the record goes to the target alone, mapped through the target's runs and
// counted in its sectors. The $MFT run list must be there in either mode.
bool Mft::WriteFileRecord(int64_t nRecord, const uint8_t* pRecord)
{
    if (GetMftRunList().empty()) {
        GetObjectLog()->Write("%s: The data run list of $MFT is not initialization.", ZX_LOC);
        return false;
    }
    std::vector<Piece> pieces;
    if (m_bTargetMode) {
        uint32_t nBps = GetDiskSectorSize(m_nTargetDisk);
        if (!RecordPieces(nRecord, m_TargetRuns, m_nTargetStart, nBps, pieces))
            return false;
        return WritePieces(m_nTargetDisk, pieces, pRecord, nBps);
    }
    if (!RecordPieces(nRecord, GetMftRunList(), m_nStartSector, m_nBytesPerSector, pieces))
        return false;
    return WritePieces(m_nDiskIndex, pieces, pRecord, m_nBytesPerSector);
}

bool Mft::WriteTargetFileRecord(int64_t nRecord, const uint8_t* pRecord)
{
    const std::vector<DataRunEntry>& runs = m_bTargetMode ? m_TargetRuns : GetMftRunList();
    int64_t nStart = m_bTargetMode ? m_nTargetStart : m_nStartSector;
    const HANDLE hTarget = DiskFor(m_nTargetDisk, INVALID_HANDLE_VALUE);
    if (hTarget == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        return false;
    }
    // Pieces are counted in sectors of the disk they are written to, so the size comes from that
    // disk and not from m_nBytesPerSector.
    uint32_t nBps = ::GetBytesPerSector(hTarget);
    std::vector<Piece> pieces;
    if (!RecordPieces(nRecord, runs, nStart, nBps, pieces))
        return false;
    return WritePieces(m_nTargetDisk, pieces, pRecord, nBps);
}

// Where the record of a metafile stands (in the MFT or its mirror), and the
// disk it is read from or written to.
bool Mft::MetafileRecordPlace(int64_t nRecord, int bMirror, const char* pszVerb, int64_t* pSector, HANDLE* phDisk)
{
    // The place is computed as if the records lay in one stretch from the base, without a look at
    // the runs, so only the low numbers are let through.
    if (nRecord < 0 || nRecord > kLastMetafile) {
        GetObjectLog()->Write("%s: Cannot %s none Metafile Record.", ZX_LOC, pszVerb);
        return false;
    }
    // Record 5 of 1024 bytes on 512-byte sectors stands 10 sectors after the base. A base below 0,
    // as the constructor sets it, means that the place is not known.
    int64_t nBase = bMirror ? m_nMftMirrStart : m_nMftStart;
    if (nBase < 0 || m_nBytesPerSector == 0) {
        GetObjectLog()->Write("%s: Failed to get the start sector of the system file record.", ZX_LOC);
        return false;
    }
    *pSector = nRecord * m_nFileRecordSize / m_nBytesPerSector + nBase;
    *phDisk = DiskFor(m_nDiskIndex, m_hVolume);
    if (*phDisk == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        return false;
    }
    return true;
}

// Goes straight to the sector, past the cache and the run list, so it also works after an Open
// with build 0.
bool Mft::ReadMetafileRecord(int64_t nRecord, MftFile& file, int bFromMirror)
{
    int64_t nSector = 0;
    HANDLE hDisk = INVALID_HANDLE_VALUE;
    if (!MetafileRecordPlace(nRecord, bFromMirror, "read", &nSector, &hDisk))
        return false;
    std::vector<uint8_t> rec(m_nFileRecordSize, 0);
    if (!ReadSector(hDisk, rec.data(), nSector, static_cast<int32_t>(m_nFileRecordSize / m_nBytesPerSector))) {
        GetObjectLog()->Write("%s: Read sector failed.", ZX_LOC);
        return false;
    }
    if (!file.Attach(rec.data(), static_cast<int32_t>(rec.size()), nRecord, false)) {
        GetObjectLog()->Write("%s: Initialize MftFile failed.", ZX_LOC);
        return false;
    }
    return true;
}

// Writes one copy per call: a record that is to stand in both $MFT and $MFTMirr takes two calls.
bool Mft::WriteMetafileRecord(int64_t nRecord, const uint8_t* pRecord, uint32_t nLength, int bToMirror)
{
    // A whole record is written: a shorter image would be padded with what
    // follows it in memory.
    if (nLength != m_nFileRecordSize) {
        GetObjectLog()->Write("%s: Record image of %u bytes, the volume's records are %u.", ZX_LOC, nLength,
                              m_nFileRecordSize);
        return false;
    }
    int64_t nSector = 0;
    HANDLE hDisk = INVALID_HANDLE_VALUE;
    if (!MetafileRecordPlace(nRecord, bToMirror, "write", &nSector, &hDisk))
        return false;
    if (!WriteSector(hDisk, pRecord, nSector, static_cast<int32_t>(m_nFileRecordSize / m_nBytesPerSector))) {
        GetObjectLog()->Write("%s: Write sector failed.", ZX_LOC);
        return false;
    }
    return true;
}

HANDLE Mft::DiskFor(uint32_t nDisk, HANDLE hLent)
{
    if (IsLentHandle(hLent))
        return hLent;
    for (const HeldDisk& held : m_vecDisks) {
        if (held.nDisk == nDisk)
            return held.disk.Get();
    }
    CDiskHandle disk = CDiskHandle::Open(nDisk);
    // A failed open is not remembered, so the next call for this disk tries again.
    if (!disk.IsOpen())
        return INVALID_HANDLE_VALUE;
    // m_vecDisks owns the handle. Callers get the bare value, must not close it and must not keep
    // it across an Open, which empties the vector.
    m_vecDisks.push_back({nDisk, std::move(disk)});
    return m_vecDisks.back().disk.Get();
}

// Has to follow Open, which sets the disk, start sector and record size anew. A negative
// nDiskIndex leaves the source disk and its start sector as they are.
void Mft::SetTarget(uint32_t nTargetDisk, int64_t nTargetStart, int64_t nDiskIndex, int64_t nStartSector)
{
    m_nTargetDisk = nTargetDisk;
    m_nTargetStart = nTargetStart;
    m_bTargetMode = 1;
    if (nDiskIndex >= 0) {
        m_nDiskIndex = static_cast<uint32_t>(nDiskIndex);
        m_nStartSector = nStartSector;
    }
    uint32_t nBps = GetDiskSectorSize(nTargetDisk);
    // The record size is only ever raised here, to at least one target sector: 1024 becomes 4096
    // on a disk with 4096-byte sectors. A record smaller than a sector would fail the rs % nBps
    // checks.
    m_nFileRecordSize = std::max<uint32_t>(m_nFileRecordSize, std::max<uint32_t>(nBps, 1024));
}

void Mft::SetTargetRunList(const std::vector<DataRunEntry>& runs)
{
    // An empty list means that the target uses the same cluster layout as the current $MFT. The
    // runs are copied, so emptying the $MFT run list later does not touch them.
    m_TargetRuns = runs.empty() ? GetMftRunList() : runs;
}

int64_t Mft::TargetRecordSector(int64_t nRecord, uint32_t nDiskIndex, int64_t nStartSector)
{
    if (m_TargetRuns.empty()) {
        GetObjectLog()->Write("%s: Convert VCN to LCN faulty.", ZX_LOC);
        return -1;
    }
    std::vector<Piece> pieces;
    if (!RecordPieces(nRecord, m_TargetRuns, nStartSector, GetDiskSectorSize(nDiskIndex), pieces))
        return -1;
    return pieces.front().nSector;
}

bool ReadSystemRecord(Mft& mft, uint32_t nDisk, int64_t nStart, HANDLE hVolume, int bBuildRunList,
                      int bResetRunList, int64_t nRecord, MftFile& rec, const SystemRecordTexts& texts)
{
    // The record is read only after Open has succeeded; a failure of either step logs the same
    // text.
    const bool bRead = mft.Open(nDisk, nStart, bBuildRunList, bResetRunList, hVolume) &&
                       (bBuildRunList ? mft.ReadFileRecordAlone(nRecord, rec) : mft.ReadMetafileRecord(nRecord, rec, 0));
    if (!bRead) {
        GetObjectLog()->Write("%s: %s", ZX_LOC, texts.pszReadFailed);
        return false;
    }
    // Without pszInvalid the caller also gets records that do not pass IsValid and has to judge
    // them itself.
    if (texts.pszInvalid && !rec.IsValid()) {
        GetObjectLog()->Write("%s: %s", ZX_LOC, texts.pszInvalid);
        return false;
    }
    return true;
}
