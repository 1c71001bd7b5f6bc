#include "ntfs/ntfsgetrootdir.h"

#include <algorithm>
#include <cstring>

#include "engine/report/logfile.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

namespace {

constexpr int64_t kRootRecord = 5;
constexpr uint64_t kFirstUserRecord = 12;   // records 0-11 are the system files
// Index entry: 0 file reference | 8 entry length (u16) | 10 key length (u16)
// | 12 flags (u16: 1 has a subnode, 2 last entry) | 16 key ($FILE_NAME value)
constexpr uint32_t kEntryHeader = 16;
constexpr uint16_t kEntryLast = 0x0002;
// $FILE_NAME value: 0x40 name length (u8) | 0x41 namespace | 0x42 name
constexpr uint32_t kFnNameLength = 0x40;
constexpr uint32_t kFnNamespace = 0x41;
constexpr uint32_t kFnName = 0x42;
constexpr uint8_t kNamespaceDos = 2;
// Index header (at 16 of the root value, at 0x18 of an INDX block):
//   0 entries offset | 4 index size (bytes in use) | 8 allocated size | 12 flags (1 large)
constexpr uint32_t kRootHeader = 16;
constexpr uint32_t kBlockHeader = 0x18;
constexpr uint32_t kMaxSectorsPerRead = 0x4000;

} // namespace

CNtfsRootDir::CNtfsRootDir()
    : m_nSecPerClus(0), m_Dbr{}, m_nDiskIndex(0xFFFFFFFFu), m_nStartSector(0), m_pList(nullptr),
      m_pfnCancel(nullptr), m_bCancelled(false)
{
}

CNtfsRootDir::~CNtfsRootDir()
{
    m_Io.Close();
}

bool CNtfsRootDir::Cancelled()
{
    if (!m_bCancelled && m_pfnCancel && m_pfnCancel() != 0) {
        GetObjectLog()->Write("%s: Cancel Getting root dir.", ZX_LOC);
        m_bCancelled = true;
    }
    return m_bCancelled;
}

bool CNtfsRootDir::ReadDbr()
{
    std::vector<uint8_t> sec(4096, 0);
    if (!m_Io.ReadSector(sec.data(), 0, 1))
        std::fill(sec.begin(), sec.end(), 0);
    CNtfsDBR dbr;
    if (dbr.IsValid(sec.data())) {
        dbr.Parse(sec.data(), &m_Dbr);
    } else {
        GetObjectLog()->Write("%s: Invalid DBR", ZX_LOC);
    }
    m_nSecPerClus = DecodeSecPerClus(sec[13]);
    return true;
}

int CNtfsRootDir::GetRootDir(uint32_t nDiskIndex, int64_t nStartSector, RootDirEntryList* pList,
                             RootDirCancelFn pfnCancel, HANDLE hVolume)
{
    const bool bLent = ntfs::IsLentHandle(hVolume);
    if (bLent)
        nStartSector = 0;
    m_nDiskIndex = nDiskIndex;
    m_nStartSector = nStartSector;
    m_pList = pList;
    m_pfnCancel = pfnCancel;
    m_bCancelled = false;
    m_Names.clear();
    if (bLent) {
        m_Io.hDisk = hVolume;
        m_Io.nDiskIndex = nDiskIndex;
        m_Io.nStartSector = 0;
        m_Io.bKeepOpen = 1;
    } else {
        m_Io.Open(nDiskIndex, nStartSector);
    }
    ReadDbr();

    int nResult = 0;
    bool bLarge = false;
    if (Cancelled())
        goto done;
    ClearMftRunList();
    if (!m_Mft.Open(nDiskIndex, nStartSector, 1, 0, bLent ? hVolume : INVALID_HANDLE_VALUE)) {
        GetObjectLog()->Write("%s: Initialize $MFT to fail.", ZX_LOC);
        goto done;
    }
    if (Cancelled() || !QueryIndexRoot(kRootRecord, bLarge))
        goto done;
    if (Cancelled())
        goto done;
    if (bLarge) {
        std::vector<DataRunEntry> runs;
        uint64_t nDataSize = 0;
        if (!GetIndexAllocRuns(kRootRecord, runs, nDataSize))
            goto done;
        if (Cancelled() || !QueryIndexBuffers(runs, nDataSize))
            goto done;
    }
    if (Cancelled())
        goto done;
    for (const IndexName& name : m_Names) {
        uint32_t bDirectory = 0;
        if (GetFileNameInfo(name, bDirectory)) {
            auto* p = new RootDirEntry{};
            size_t n = std::min<size_t>(name.strName.size(), 259);
            std::copy(name.strName.begin(), name.strName.begin() + static_cast<std::ptrdiff_t>(n), p->szName);
            p->szName[n] = 0;
            p->bDirectory = bDirectory;
            m_pList->push_back(p);
        }
        if (Cancelled())
            goto done;
    }
    nResult = 1;
done:
    ClearMftRunList();
    m_Io.Close();
    m_Io = PartitionIo();
    return nResult;
}

bool CNtfsRootDir::ParseIndexEntries(const uint8_t* p, const uint8_t* pEnd, std::vector<IndexName>& vecOut)
{
    while (p < pEnd) {
        if (pEnd - p < static_cast<std::ptrdiff_t>(kEntryHeader)) {
            GetObjectLog()->Write("%s: An index entry runs past its node.", ZX_LOC);
            return false;
        }
        uint32_t nLen = Rd16(p + 8);
        uint32_t nKeyLen = Rd16(p + 10);
        uint16_t nFlags = Rd16(p + 12);
        if (nFlags & kEntryLast)
            return true;
        if (nLen < kEntryHeader || (nLen & 7) != 0 || nLen > static_cast<uint64_t>(pEnd - p) ||
            nKeyLen > nLen - kEntryHeader) {
            GetObjectLog()->Write("%s: Damaged index entry (length %u, key %u).", ZX_LOC, nLen, nKeyLen);
            return false;
        }
        const uint8_t* k = p + kEntryHeader;
        if (nKeyLen >= kFnName) {
            uint32_t nUnits = k[kFnNameLength];
            if (kFnName + 2 * nUnits > nKeyLen) {
                GetObjectLog()->Write("%s: Damaged index key (name of %u units in %u bytes).", ZX_LOC, nUnits,
                                      nKeyLen);
                return false;
            }
            vecOut.push_back(IndexName{Rd64(p), Utf16ToWide(k + kFnName, nUnits), k[kFnNamespace]});
        }
        p += nLen;
    }
    return true;
}

void CNtfsRootDir::AddNames(const std::vector<IndexName>& names)
{
    for (const IndexName& n : names) {
        uint64_t nRecord = n.nFileRef & kRecordNumberMask;
        // The DOS alias of a long name is not a name the user sees; a name
        // that is only 8.3 lives in the Win32-and-DOS namespace instead.
        if (nRecord < kFirstUserRecord || n.nNamespace == kNamespaceDos || n.strName.empty())
            continue;
        bool bSeen = false;
        for (const IndexName& m : m_Names)
            bSeen = bSeen || ((m.nFileRef & kRecordNumberMask) == nRecord && m.strName == n.strName);
        if (!bSeen)
            m_Names.push_back(n);
    }
}

bool CNtfsRootDir::QueryIndexRoot(int64_t nRecord, bool& bLarge)
{
    bLarge = false;
    MftFile rec;
    if (!m_Mft.ReadFileRecord(nRecord, rec, 0) || !rec.IsValid()) {
        GetObjectLog()->Write("%s: Failed to read the file record, FrNumber:%lld.", ZX_LOC,
                              static_cast<long long>(nRecord));
        return false;
    }
    const uint8_t* a = rec.FindAttribute(kAttrIndexRoot);
    if (!a || !AttrIsResident(a))
        return true;
    if (a[kAttrNameLength] != 4 || Utf16ToWide(a + Rd16(a + kAttrNameOffset), 4) != L"$I30")
        return true;
    const uint8_t* v = AttrValue(a);
    uint32_t nValLen = AttrValueLength(a);
    if (nValLen < kRootHeader + 16) {
        GetObjectLog()->Write("%s: The root's index root is too short (%u bytes).", ZX_LOC, nValLen);
        return false;
    }
    const uint8_t* h = v + kRootHeader;
    bLarge = h[12] == 1;
    uint32_t nFirst = Rd32(h), nSize = Rd32(h + 4);
    if (nFirst > nSize || nSize > nValLen - kRootHeader) {
        GetObjectLog()->Write("%s: The root's index header is damaged.", ZX_LOC);
        return false;
    }
    std::vector<IndexName> names;
    if (!ParseIndexEntries(h + nFirst, h + nSize, names))
        return false;
    AddNames(names);
    return true;
}

bool CNtfsRootDir::GetIndexAllocRuns(int64_t nRecord, std::vector<DataRunEntry>& runs, uint64_t& nDataSize)
{
    MftFile rec;
    if (!m_Mft.ReadFileRecord(nRecord, rec, 0) || !rec.IsValid()) {
        GetObjectLog()->Write("%s: Failed to read the file record, FrNumber:%lld.", ZX_LOC,
                              static_cast<long long>(nRecord));
        return false;
    }
    nDataSize = 0;
    for (const uint8_t* a = rec.FirstAttribute(); a; a = rec.NextAttribute()) {
        if (Rd32(a + kAttrType) != kAttrIndexAlloc || AttrIsResident(a))
            continue;
        if (Rd64(a + kAttrFirstVcn) == 0)
            nDataSize = Rd64(a + kAttrDataSize);
        DataRun dr;
        if (!dr.Init(a)) {
            GetObjectLog()->Write("%s: Failed to initialize DataRun List, FrNumber:%lld, AttrCode:0x%X.", ZX_LOC,
                                  static_cast<long long>(nRecord), Rd32(a + kAttrType));
            return false;
        }
        int64_t nBase = static_cast<int64_t>(Rd64(a + kAttrFirstVcn));
        for (int i = 0; i < dr.GetCount(); ++i) {
            DataRunEntry e = *dr.GetRun(i);
            e.nVcn += nBase;
            runs.push_back(e);
        }
    }
    return true;
}

bool CNtfsRootDir::QueryIndexBuffers(const std::vector<DataRunEntry>& runs, uint64_t nDataSize)
{
    if (runs.empty())
        return true;
    const uint32_t nBlock = m_Dbr.nIndexRecordSize;
    const uint32_t nBps = GetBytesPerSector(m_Io.hDisk);
    if (nBlock < 512 || nBlock > 0x10000 || m_nSecPerClus <= 0 || nBps == 0) {
        GetObjectLog()->Write("%s: The index block size %u is not usable.", ZX_LOC, nBlock);
        return false;
    }
    std::vector<uint8_t> pending;
    uint64_t nStreamed = 0;
    int64_t nBlockNo = 0;
    for (const DataRunEntry& r : runs) {
        int64_t nSectors = static_cast<int64_t>(m_nSecPerClus) * r.nLength;
        for (int64_t nDone = 0; nDone < nSectors && nStreamed < nDataSize;) {
            int64_t nNow = std::min<int64_t>(kMaxSectorsPerRead, nSectors - nDone);
            nNow = std::min<int64_t>(nNow, static_cast<int64_t>((nDataSize - nStreamed + nBps - 1) / nBps));
            size_t nAt = pending.size();
            pending.resize(nAt + static_cast<size_t>(nNow) * nBps, 0);
            if (r.nLcn >= 0) {
                int64_t nSector = r.nLcn * m_nSecPerClus + nDone;
                if (!m_Io.ReadSector(pending.data() + nAt, nSector, static_cast<int32_t>(nNow))) {
                    GetObjectLog()->Write("%s: Failed to read sector: %lld", ZX_LOC,
                                          static_cast<long long>(r.nLcn * m_nSecPerClus));
                    return false;
                }
            }
            nDone += nNow;
            nStreamed += static_cast<uint64_t>(nNow) * nBps;
            size_t nOff = 0;
            for (; pending.size() - nOff >= nBlock; nOff += nBlock)
                ParseIndexBuffer(pending.data() + nOff, nBlockNo++);
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(nOff));
        }
    }
    return true;
}

void CNtfsRootDir::ParseIndexBuffer(uint8_t* b, int64_t nBlockNo)
{
    const uint32_t nBlock = m_Dbr.nIndexRecordSize;
    if (std::memcmp(b, "INDX", 4) != 0)
        return;
    uint32_t nUsaOff = Rd16(b + 4), nUsaCount = Rd16(b + 6);
    if (nUsaCount == 0 || nUsaCount - 1 != nBlock / 512 || (nUsaOff & 1) || nUsaOff + 2 * nUsaCount > 510) {
        GetObjectLog()->Write("%s: Index block %lld has a damaged header.", ZX_LOC, static_cast<long long>(nBlockNo));
        return;
    }
    // A block whose strides do not all end in the update sequence number was
    // torn or is stale: its entries cannot be trusted.
    uint16_t nUsn = Rd16(b + nUsaOff);
    for (uint32_t i = 1; i < nUsaCount; ++i) {
        if (Rd16(b + 512 * i - 2) != nUsn) {
            GetObjectLog()->Write("%s: Index block %lld fails its update sequence check.", ZX_LOC,
                                  static_cast<long long>(nBlockNo));
            return;
        }
    }
    for (uint32_t i = 1; i < nUsaCount; ++i)
        std::memcpy(b + 512 * i - 2, b + nUsaOff + 2 * i, 2);
    const uint8_t* h = b + kBlockHeader;
    uint32_t nFirst = Rd32(h), nSize = Rd32(h + 4);
    if (nFirst > nSize || nSize > nBlock - kBlockHeader) {
        GetObjectLog()->Write("%s: Index block %lld has a damaged header.", ZX_LOC, static_cast<long long>(nBlockNo));
        return;
    }
    std::vector<IndexName> names;
    ParseIndexEntries(h + nFirst, h + nSize, names);
    AddNames(names);
}

bool CNtfsRootDir::GetFileNameInfo(const IndexName& name, uint32_t& bDirectory)
{
    if (Cancelled())
        return false;
    int64_t nRecord = static_cast<int64_t>(name.nFileRef & kRecordNumberMask);
    MftFile rec;
    if (!m_Mft.ReadFileRecord(nRecord, rec, 0)) {
        GetObjectLog()->Write("%s: Failed to read the file record, FrNumber:%lld.", ZX_LOC,
                              static_cast<long long>(nRecord));
        return false;
    }
    // A stale entry (a deleted file, or a record reused since) names a record
    // that is free or carries another sequence number.
    uint16_t nSeq = static_cast<uint16_t>(name.nFileRef >> 48);
    if (!rec.IsValid() || !(rec.GetFlags() & kRecFlagInUse) || (nSeq != 0 && nSeq != rec.GetSequence()))
        return false;
    bDirectory = (rec.GetFlags() & kRecFlagDirectory) ? 1 : 0;
    return true;
}
