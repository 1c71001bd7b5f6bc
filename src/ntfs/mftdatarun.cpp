/*
 * Maps file record numbers of $MFT to disk sectors through one run list kept for the whole
 * process. InitMftRunList fills it from record 0, either directly or piece by piece along the
 * attribute list, and MftRecordSector searches it. The cluster size, the record size and the key
 * of the volume are shared in the same way, so a build for one volume replaces the state of
 * another. Run InitMftRunList for a volume before asking for records other than 0.
 */
#include "ntfs/mftdatarun.h"

#include <cstring>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"
#include "ntfs/attrlist.h"
#include "ntfs/mftfile.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

namespace {

// Stays 0 until ReadMftBaseRecord has decoded a boot sector; MftRecordSector refuses to compute
// with 0.
uint16_t g_nSecPerClus = 0;
// Holds 1024 until InitMftRunList asks for the volume's real size.
uint32_t g_nFileRecordSize = 1024;

// Identifies the volume the run list was built for. A lent handle is matched by its value,
// otherwise the disk number and start sector count.
struct VolumeKey {
    bool bSet = false;
    uint32_t nDisk = 0;
    int64_t nStart = 0;
    HANDLE hVolume = INVALID_HANDLE_VALUE;
};

VolumeKey& ListKey()
{
    static VolumeKey s_key;
    return s_key;
}

// Reads and checks the boot sector; false (without a message) when it is no
// NTFS boot sector the engine can use.
bool ReadBootSector(HANDLE h, int64_t nStart, NtfsDbrInfo& info)
{
    // One sector of up to 4096 bytes fits. After a failed read the buffer is zeroed again, so a
    // partly filled sector is not parsed.
    std::vector<uint8_t> sec(4096, 0);
    if (!ReadSector(h, sec.data(), nStart, 1))
        std::fill(sec.begin(), sec.end(), 0);
    CNtfsDBR dbr;
    if (!dbr.IsValid(sec.data()))
        return false;
    dbr.Parse(sec.data(), &info);
    // Sectors are addressed in the device's own size; a volume laid out for
    // another size would be read and written at the wrong places.
    uint32_t nDeviceBps = GetBytesPerSector(h);
    if (info.nBytesPerSector != nDeviceBps) {
        GetObjectLog()->Write("%s: The boot sector says %u bytes per sector, the disk has %u.", ZX_LOC,
                              info.nBytesPerSector, nDeviceBps);
        return false;
    }
    return true;
}

// The first $DATA attribute of a record image whose fix-ups are undone.
const uint8_t* FirstDataAttribute(const uint8_t* p, uint32_t nSize)
{
    // The bytes in use bound the walk, and they come from the record itself, so they are checked
    // against the buffer first.
    uint32_t nLimit = Rd32(p + kRecBytesInUse);
    if (nLimit > nSize)
        return nullptr;
    uint32_t nOff = Rd16(p + kRecFirstAttr);
    for (int i = 0; i < 1001; ++i) {
        // The offset is compared before the subtraction, which would wrap in unsigned arithmetic.
        // Four bytes must remain for the type word: with a limit of 416, offset 412 can still be
        // read and 414 ends the search.
        if (nOff > nLimit || nLimit - nOff < 4 || Rd32(p + nOff) == kAttrEnd)
            return nullptr;
        if (!IsSaneAttribute(p, nOff, nLimit)) {
            GetObjectLog()->Write("%s: Damaged attribute at offset %u of a $MFT record.", ZX_LOC, nOff);
            return nullptr;
        }
        if (Rd32(p + nOff) == kAttrData)
            return p + nOff;
        nOff += Rd32(p + nOff + kAttrLength);
    }
    return nullptr;
}

bool AppendRuns(const uint8_t* pAttr, int64_t nVcnBase)
{
    DataRun runs;
    // A resident attribute may pass without runs, leaving the list as it was. A nonresident one
    // without runs is refused, because its clusters could not be located.
    if (!runs.Init(pAttr) || (!AttrIsResident(pAttr) && runs.GetCount() == 0)) {
        GetObjectLog()->Write("%s: Failed to initialize DataRun of $MFT.", ZX_LOC);
        return false;
    }
    for (int i = 0; i < runs.GetCount(); ++i) {
        DataRunEntry e = *runs.GetRun(i);
        // Each piece is decoded with VCNs counted from its own start. In a piece that begins at
        // VCN 64, a run decoded at 10 is stored as 74.
        e.nVcn += nVcnBase;
        GetMftRunList().push_back(e);
    }
    return true;
}

int64_t EndVcn()
{
    // Gives the first VCN not yet covered, which is where the next piece has to start. Looking at
    // the last entry is enough because pieces are appended in VCN order: after runs covering 0 to
    // 99 the answer is 100.
    const auto& list = GetMftRunList();
    return list.empty() ? 0 : list.back().nVcn + list.back().nLength;
}

bool LoadMftRunListFromAttrList(uint32_t nDisk, int64_t nStart, HANDLE hVolume, const std::vector<uint8_t>& rec0)
{
    AttrList list(nDisk, nStart, static_cast<int16_t>(g_nSecPerClus), hVolume);
    if (!list.Init(rec0.data(), static_cast<int32_t>(g_nFileRecordSize)) || !list.HasAttrList()) {
        GetObjectLog()->Write("%s: Didn't find the 0x20 attribute in $MFT.", ZX_LOC);
        return false;
    }
    int nCount = list.GetCount();
    if (nCount == 0) {
        GetObjectLog()->Write("%s: Failed to initialize AttrList.", ZX_LOC);
        return false;
    }
    std::vector<uint8_t> rec(g_nFileRecordSize);
    for (int i = 0; i < nCount; ++i) {
        const AttrListEntry* e = list.GetEntry(i);
        if (e->nType != kAttrData)
            continue;
        // The upper bits of a file reference hold the sequence number, so they are masked off to
        // leave the record number.
        int64_t nRecord = static_cast<int64_t>(e->nBaseRef & kRecordNumberMask);
        // Records are found through the runs read so far, so the pieces must
        // come in order from VCN 0, the first one in record 0 itself.
        if (e->nStartVcn != EndVcn() || (GetMftRunList().empty() && nRecord != 0)) {
            GetObjectLog()->Write("%s: The $DATA pieces of $MFT are out of order (record %lld, VCN %lld).", ZX_LOC,
                                  static_cast<long long>(nRecord), static_cast<long long>(e->nStartVcn));
            return false;
        }
        if (nRecord == 0) {
            // rec0 is still in its on-disk form here, so the copy goes through the same
            // UnfixupFileRecord call below as a record read from disk.
            std::memcpy(rec.data(), rec0.data(), rec.size());
        } else {
            int64_t nSector = MftRecordSector(nRecord, nDisk, nStart, hVolume);
            if (nSector < 0 || !ReadRecordAtSector(nDisk, nSector, rec.data(), g_nFileRecordSize, hVolume)) {
                GetObjectLog()->Write("%s: Failed to query the given file record.", ZX_LOC);
                return false;
            }
        }
        if (!UnfixupFileRecord(rec.data(), static_cast<int32_t>(rec.size()))) {
            GetObjectLog()->Write("%s: Unfixup file record failed.", ZX_LOC);
            return false;
        }
        // The buffer is reused for each piece. AppendRuns copies the runs out before the next pass
        // overwrites it.
        const uint8_t* a = FirstDataAttribute(rec.data(), g_nFileRecordSize);
        if (!a) {
            GetObjectLog()->Write("%s: Didn't find the 0x80 attribute.", ZX_LOC);
            return false;
        }
        if (!AppendRuns(a, e->nStartVcn))
            return false;
    }
    return true;
}

} // namespace

std::vector<DataRunEntry>& GetMftRunList()
{
    static std::vector<DataRunEntry> s_list;
    return s_list;
}

void ClearMftRunList()
{
    GetMftRunList().clear();
    // The other key fields keep their old values; bSet alone makes MftRunListIsFor ignore them.
    ListKey().bSet = false;
}

uint16_t GetVolumeSectorsPerCluster()
{
    return g_nSecPerClus;
}

uint32_t GetVolumeFileRecordSize()
{
    return g_nFileRecordSize;
}

bool MftRunListIsFor(uint32_t nDiskIndex, int64_t nStartSector, HANDLE hVolume)
{
    const VolumeKey& k = ListKey();
    // The list can be empty although the key is set, as after a resident $DATA, and then it is no
    // use for finding records.
    if (!k.bSet || GetMftRunList().empty())
        return false;
    if (IsLentHandle(hVolume))
        return k.hVolume == hVolume;
    // A list built through a lent handle does not match a request by disk number, even for the
    // same volume, because its start sector was stored as 0.
    return !IsLentHandle(k.hVolume) && k.nDisk == nDiskIndex && k.nStart == nStartSector;
}

int64_t GetMftStartSectors(uint32_t nDiskIndex, int64_t nStartSector, int64_t* pMirr, HANDLE hVolume)
{
    DiskRef disk(nDiskIndex, hVolume);
    if (!disk.Ok()) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        return -1;
    }
    if (IsLentHandle(hVolume))
        nStartSector = 0;
    NtfsDbrInfo info;
    if (!ReadBootSector(disk.Get(), nStartSector, info))
        return -1;
    // Kept in 64 bits so that the products below do not overflow. With start sector 2048, 8
    // sectors per cluster and LCN 786432, $MFT starts at 2048 + 6291456 = 6293504.
    int64_t nSpc = DecodeSecPerClus(info.nSecPerClusCode);
    if (pMirr)
        *pMirr = nStartSector + nSpc * info.nMftMirrLcn;
    return nStartSector + nSpc * info.nMftLcn;
}

bool ReadMftBaseRecord(uint32_t nDiskIndex, int64_t nStartSector, uint8_t* pBuf, uint32_t nBufSize, HANDLE hVolume)
{
    DiskRef disk(nDiskIndex, hVolume);
    if (!disk.Ok()) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        return false;
    }
    if (IsLentHandle(hVolume))
        nStartSector = 0;
    NtfsDbrInfo info;
    if (!ReadBootSector(disk.Get(), nStartSector, info))
        return false;
    // This also sets the shared cluster size that the attribute list code and MftRecordSector use
    // later.
    g_nSecPerClus = DecodeSecPerClus(info.nSecPerClusCode);
    // Reading into a buffer of its own leaves pBuf untouched until every check has passed.
    std::vector<uint8_t> rec(g_nFileRecordSize, 0);
    int64_t nSector = nStartSector + static_cast<int64_t>(g_nSecPerClus) * info.nMftLcn;
    if (!ReadSector(disk.Get(), rec.data(), nSector, static_cast<int32_t>(g_nFileRecordSize / info.nBytesPerSector))) {
        GetObjectLog()->Write("%s: Failed to read $MFT file record.", ZX_LOC);
        return false;
    }
    if (nBufSize < g_nFileRecordSize) {
        GetObjectLog()->Write("%s: The buffer is not sufficient.", ZX_LOC);
        return false;
    }
    std::memcpy(pBuf, rec.data(), rec.size());
    return true;
}

bool ReadRecordAtSector(uint32_t nDiskIndex, int64_t nSector, uint8_t* pBuf, uint32_t nBytes, HANDLE hVolume)
{
    DiskRef disk(nDiskIndex, hVolume);
    if (!disk.Ok()) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        return false;
    }
    uint32_t nBps = GetBytesPerSector(disk.Get());
    // The caller's old contents are gone even when the read fails, so a stale record cannot be
    // taken for the one asked for.
    std::memset(pBuf, 0, nBytes);
    if (!ReadSector(disk.Get(), pBuf, nSector, static_cast<int32_t>(nBytes / nBps))) {
        GetObjectLog()->Write("%s: Failed to read $BITMAP file record.", ZX_LOC);
        return false;
    }
    return true;
}

bool InitMftRunList(uint32_t nDiskIndex, int64_t nStartSector, HANDLE hVolume)
{
    // Clearing comes first, so that a failure further down cannot leave the runs of the previous
    // volume in use.
    ClearMftRunList();
    // The record size must be known before ReadMftBaseRecord, which sizes its buffer and its
    // sector count from it.
    g_nFileRecordSize = static_cast<uint32_t>(GetFileRecordSize(nDiskIndex, nStartSector, hVolume));
    // The largest record size satisfies the buffer check whatever the volume uses; the buffer is
    // cut to the real size after the read.
    std::vector<uint8_t> rec0(kMaxRecordSize, 0);
    if (!ReadMftBaseRecord(nDiskIndex, nStartSector, rec0.data(), static_cast<uint32_t>(rec0.size()), hVolume)) {
        GetObjectLog()->Write("%s: Failed to query the file record of $MFT.", ZX_LOC);
        return false;
    }
    rec0.resize(g_nFileRecordSize);
    {
        // The probe decides between the two ways of building the list. Without an attribute list,
        // the $DATA in record 0 is taken to be complete.
        AttrList probe(nDiskIndex, nStartSector, static_cast<int16_t>(g_nSecPerClus), hVolume);
        if (!probe.Init(rec0.data(), static_cast<int32_t>(rec0.size()))) {
            GetObjectLog()->Write("%s: Failed to initialize AttrList.", ZX_LOC);
            return false;
        }
        if (probe.HasAttrList()) {
            bool bOk = LoadMftRunListFromAttrList(nDiskIndex, nStartSector, hVolume, rec0);
            // A partial list would place the low records and miss the later ones, so it is
            // dropped. The key is written after success alone.
            if (!bOk)
                ClearMftRunList();
            else
                ListKey() = {true, nDiskIndex, IsLentHandle(hVolume) ? 0 : nStartSector, hVolume};
            return bOk;
        }
    }
    if (!UnfixupFileRecord(rec0.data(), static_cast<int32_t>(rec0.size()))) {
        GetObjectLog()->Write("%s: Unfixup file record failed.", ZX_LOC);
        return false;
    }
    const uint8_t* a = FirstDataAttribute(rec0.data(), g_nFileRecordSize);
    if (!a) {
        GetObjectLog()->Write("%s: Didn't find the 0x80 attribute in $MFT.", ZX_LOC);
        return false;
    }
    if (!AppendRuns(a, 0)) {
        ClearMftRunList();
        return false;
    }
    ListKey() = {true, nDiskIndex, IsLentHandle(hVolume) ? 0 : nStartSector, hVolume};
    return true;
}

int64_t MftRecordSector(int64_t nRecord, uint32_t nDiskIndex, int64_t nStartSector, HANDLE hVolume)
{
    // The lookup does not compare the key with the arguments. The caller must make sure, with
    // MftRunListIsFor or a new build, that the list belongs to this volume.
    const auto& list = GetMftRunList();
    // The start of $MFT is the place of record 0, whatever nRecord says. While the list is being
    // built, the loop over the pieces refuses any other record until runs exist.
    if (list.empty())
        return GetMftStartSectors(nDiskIndex, nStartSector, nullptr, hVolume);
    if (IsLentHandle(hVolume))
        nStartSector = 0;
    uint32_t nBps = IsLentHandle(hVolume) ? GetBytesPerSector(hVolume) : GetDiskSectorSize(nDiskIndex);
    // A record smaller than a sector would give 0 sectors per record below and put every record at
    // the same place.
    if (nBps == 0 || g_nSecPerClus == 0 || g_nFileRecordSize < nBps || nRecord < 0)
        return -1;
    // With 1024-byte records, 512-byte sectors and 8 sectors per cluster, record 101 is at sector
    // offset 202, in VCN 25. A run with VCN 20 and LCN 5000 gives (5000 - 20) * 8 + 202 = 40042,
    // which is sector 2 of cluster 5005. Adding the whole offset keeps the position inside the
    // cluster.
    int64_t nOffset = static_cast<int64_t>(g_nFileRecordSize / nBps) * nRecord;
    int64_t nVcn = nOffset / g_nSecPerClus;
    for (const DataRunEntry& r : list) {
        if (r.nVcn <= nVcn && nVcn < r.nVcn + r.nLength) {
            // A negative LCN marks a run without clusters on disk, so the record has no sector and
            // the search ends in the failure below.
            if (r.nLcn < 0)
                break;
            return nStartSector + (r.nLcn - r.nVcn) * g_nSecPerClus + nOffset;
        }
    }
    GetObjectLog()->Write("%s: No run of $MFT holds file record %lld.", ZX_LOC, static_cast<long long>(nRecord));
    return -1;
}
