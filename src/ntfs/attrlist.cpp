#include "ntfs/attrlist.h"

#include "engine/report/logfile.h"
#include "ntfs/datarun.h"
#include "ntfs/mftfile.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

namespace {
constexpr uint32_t kEntryHeader = 26;
// NTFS keeps an attribute list below 256 KiB; more is damage.
constexpr uint64_t kMaxListBytes = 0x40000;
constexpr uint32_t kMaxAttributes = 1001;
} // namespace

AttrList::AttrList(uint32_t nDiskIndex, int64_t nStartSector, int16_t nSecPerClus, HANDLE hDisk)
    : m_nDiskIndex(nDiskIndex), m_nStartSector(IsLentHandle(hDisk) ? 0 : nStartSector),
      m_nSecPerClus(nSecPerClus), m_hDisk(hDisk)
{
}

void AttrList::Clear()
{
    m_Record.clear();
    m_nRecordSize = 0;
    m_EntryVtr.clear();
    m_bParsed = false;
}

bool AttrList::Init(const uint8_t* pRecord, int32_t nLength)
{
    Clear();
    if (!pRecord || nLength <= 0)
        return false;
    m_Record.assign(pRecord, pRecord + nLength);
    m_nRecordSize = nLength;
    return UnfixupFileRecord(m_Record.data(), nLength);
}

const uint8_t* AttrList::FindList()
{
    if (m_Record.empty())
        return nullptr;
    const uint8_t* p = m_Record.data();
    uint32_t nLimit = Rd32(p + kRecBytesInUse);
    if (nLimit > static_cast<uint32_t>(m_nRecordSize))
        return nullptr;
    uint32_t nOff = Rd16(p + kRecFirstAttr);
    for (uint32_t i = 0; i < kMaxAttributes; ++i) {
        if (nOff > nLimit || nLimit - nOff < 4 || Rd32(p + nOff) == kAttrEnd)
            return nullptr;
        if (!IsSaneAttribute(p, nOff, nLimit))
            return nullptr;
        if (Rd32(p + nOff) == kAttrAttributeList)
            return p + nOff;
        nOff += Rd32(p + nOff + kAttrLength);
    }
    return nullptr;
}

bool AttrList::HasAttrList()
{
    return FindList() != nullptr;
}

bool AttrList::IsResident()
{
    const uint8_t* a = FindList();
    if (!a) {
        GetObjectLog()->Write("%s: Cannot get the pointer 0x20 attribute.", ZX_LOC);
        return false;
    }
    return AttrIsResident(a);
}

bool AttrList::ParseEntries(const uint8_t* pData, size_t nLen, std::vector<AttrListEntry>& vecOut)
{
    size_t p = 0;
    while (p < nLen) {
        if (nLen - p < kEntryHeader)
            break;   // slack after the last entry
        const uint8_t* e = pData + p;
        AttrListEntry ent;
        ent.nType = Rd32(e);
        if (ent.nType == 0)
            break;
        ent.nLength = Rd16(e + 4);
        ent.nNameLength = e[6];
        ent.nNameOffset = e[7];
        ent.nStartVcn = static_cast<int64_t>(Rd64(e + 8));
        ent.nBaseRef = Rd64(e + 16);
        ent.nAttrId = Rd16(e + 24);
        if (ent.nLength < kEntryHeader || ent.nLength > nLen - p ||
            (ent.nNameLength && ent.nNameOffset + 2u * ent.nNameLength > ent.nLength) || ent.nStartVcn < 0) {
            GetObjectLog()->Write("%s: Damaged attribute list entry at byte %u (length %u).", ZX_LOC,
                                  static_cast<unsigned>(p), ent.nLength);
            return false;
        }
        vecOut.push_back(ent);
        p += ent.nLength;
    }
    return true;
}

bool AttrList::Parse()
{
    m_EntryVtr.clear();
    m_bParsed = true;
    const uint8_t* a = FindList();
    if (!a) {
        GetObjectLog()->Write("%s: Cannot get the pointer 0x20 attribute.", ZX_LOC);
        return false;
    }
    if (AttrIsResident(a))
        return ParseEntries(AttrValue(a), AttrValueLength(a), m_EntryVtr);

    if (m_nSecPerClus <= 0) {
        GetObjectLog()->Write("%s: The sector per cluster is 0 invalid.", ZX_LOC);
        return false;
    }
    uint64_t nDataSize = Rd64(a + kAttrDataSize);
    if (nDataSize > kMaxListBytes) {
        GetObjectLog()->Write("%s: The attribute list claims %llu bytes.", ZX_LOC,
                              static_cast<unsigned long long>(nDataSize));
        return false;
    }
    DataRun runs;
    if (!runs.Init(a)) {
        GetObjectLog()->Write("%s: Failed to initialize DataRun.", ZX_LOC);
        return false;
    }
    DiskRef disk(m_nDiskIndex, m_hDisk);
    if (!disk.Ok()) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        return false;
    }
    uint32_t nBps = GetBytesPerSector(disk.Get());
    // The runs are read one after another into one stream; an entry that
    // straddles two runs is then whole. Only the data size counts.
    std::vector<uint8_t> data;
    int nRuns = runs.GetCount();
    for (int i = 0; i < nRuns && data.size() < nDataSize; ++i) {
        const DataRunEntry* r = runs.GetRun(i);
        if (r->nLcn < 0) {
            GetObjectLog()->Write("%s: The attribute list has a sparse run.", ZX_LOC);
            return false;
        }
        uint64_t nBytes = static_cast<uint64_t>(r->nLength) * static_cast<uint64_t>(m_nSecPerClus) * nBps;
        if (r->nLength > static_cast<int64_t>(kMaxListBytes) || nBytes > kMaxListBytes + 0x200000ull) {
            GetObjectLog()->Write("%s: The attribute list claims a run of %lld clusters.", ZX_LOC,
                                  static_cast<long long>(r->nLength));
            return false;
        }
        int64_t nSector = m_nStartSector + static_cast<int64_t>(m_nSecPerClus) * r->nLcn;
        int32_t nCount = static_cast<int32_t>(nBytes / nBps);
        size_t nAt = data.size();
        data.resize(nAt + static_cast<size_t>(nBytes), 0);
        if (!ReadSector(disk.Get(), data.data() + nAt, nSector, nCount)) {
            GetObjectLog()->Write("%s: Failed to read sector %lld(%lld).", ZX_LOC, static_cast<long long>(nSector),
                                  static_cast<long long>(nCount));
            return false;
        }
    }
    if (data.size() < nDataSize) {
        GetObjectLog()->Write("%s: The runs of the attribute list hold %u of %llu bytes.", ZX_LOC,
                              static_cast<unsigned>(data.size()), static_cast<unsigned long long>(nDataSize));
        return false;
    }
    return ParseEntries(data.data(), static_cast<size_t>(nDataSize), m_EntryVtr);
}

int AttrList::GetCount()
{
    if (!m_EntryVtr.empty())
        return static_cast<int>(m_EntryVtr.size());
    if (!Parse()) {
        GetObjectLog()->Write("%s: Failed to get all attribute item in the 0x20 attribute list.", ZX_LOC);
        m_EntryVtr.clear();
        return 0;
    }
    return static_cast<int>(m_EntryVtr.size());
}

const AttrListEntry* AttrList::GetEntry(int nIndex) const
{
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_EntryVtr.size())
        return nullptr;
    return &m_EntryVtr[static_cast<size_t>(nIndex)];
}
