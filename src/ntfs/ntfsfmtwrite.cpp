// The writers of the NTFS formatter: each builds one metadata file of the new
// volume from its stored image, patches what depends on the volume and writes
// it at its place.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"
#include "ntfs/datarun.h"
#include "ntfs/mftfile.h"
#include "ntfs/ntfsbit.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"
#include "ntfs/ntfsfmt.h"
#include "ntfs/ntfsfmtdata.h"
#include "platform/clock.h"
#include "engine/report/progress.h"

using namespace ntfs;
using namespace ntfsfmt;

namespace {

// Unit of the zero fill in WriteLargeBitmap, 4 MiB. It is divided by the sector size there, giving
// 8192 sectors of 512 bytes or 1024 sectors of 4096 bytes.
constexpr int64_t kPieceBytes = 4194304;
constexpr int64_t kLogPieceBytes = 262144;
// The entry offset and index length stored in the node header count from this position, not from
// the start of the block, so WriteRootIndex adds it to both.
constexpr uint32_t kNodeHeader = 24;       // node header of an INDX block
constexpr uint32_t kEntryLength = 8;       // index entry: 16-bit length
constexpr uint32_t kEntryKey = 16;         // the key ($FILE_NAME value) of an $I30 entry
constexpr uint32_t kFnTimes = 8;           // $FILE_NAME: four times from here
constexpr uint32_t kFnAllocated = 40;
constexpr uint32_t kFnDataSize = 48;
constexpr uint32_t kIrClustersPerBlock = 12;   // $INDEX_ROOT value: clusters per index block

// Rounds up to a multiple of m for n >= 0 and m > 0: 10000 with m = 4096 gives 14095 / 4096 = 3,
// so 12288. An exact multiple stays as it is.
int64_t RoundUp(int64_t n, int64_t m) { return (n + m - 1) / m * m; }

// A zeroed buffer of whole clusters, or null (logged) when memory runs out.
std::unique_ptr<uint8_t[]> ZeroBuffer(int64_t nBytes)
{
    // The nothrow form turns an allocation failure into a null pointer, so the writers can return
    // false instead of letting an exception escape.
    std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[static_cast<size_t>(nBytes)]);
    if (!p) {
        GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
        return nullptr;
    }
    std::memset(p.get(), 0, static_cast<size_t>(nBytes));
    return p;
}

// An open disk for one writer; logs when it cannot be opened.
struct WriterDisk {
    // A failed open is only logged here. The object still exists, so each writer has to test
    // disk.Ok() before it uses the handle.
    explicit WriterDisk(const NtfsFormatParam& p) : disk(static_cast<uint32_t>(p.nDiskIndex), INVALID_HANDLE_VALUE)
    {
        if (!disk.Ok())
            GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
    }
    DiskRef disk;
};

// Sets the bits of [nFirst, nFirst + nCount) that fall into a window of the
// volume bitmap starting at bit nWindowFirst.
void SetWindowBits(CNtfsBit& window, int64_t nWindowFirst, int64_t nFirst, int64_t nCount)
{
    // Clips the range to the window and shifts it to window-relative bits. For a window of 4096
    // bits starting at bit 8192 and the range 8000..8499, a = 8192 and b = 8500, so window bits
    // 0..307 are set. A range wholly outside gives a >= b and sets nothing.
    const int64_t a = std::max(nFirst, nWindowFirst);
    const int64_t b = std::min(nFirst + nCount, nWindowFirst + window.GetBitCount());
    if (a < b)
        window.SetBits(a - nWindowFirst, b - a);
}

// Length of the metadata area that begins with $MFTMirr. The bitmap marks this area as one run, so
// the eight extents must lie back to back and each must be counted here; one left out would leave
// clusters at the end of the area marked free while they hold metadata.
int64_t SecondAreaClusters(const NtfsFormatLayout& l)
{
    return l.MftMirr.nClusters + l.LogFile.nClusters + l.AttrDef.nClusters + l.RootSd.nClusters +
           l.RootIndex.nClusters + l.Bitmap.nClusters + l.Sds.nClusters + l.UpCase.nClusters;
}

// Bytes [nOff, nOff + nLen) of the new volume's bitmap: the clusters of both
// metadata areas and every bit past the volume's last cluster are set. Both
// bitmap writers take their bytes from here, so that whatever pieces they
// write, the result is the same.
bool FillBitmapBytes(const NtfsFormatLayout& l, int64_t nVolumeClusters, int64_t nOff, int64_t nLen,
                     CNtfsBit& window)
{
    if (!window.Create(nLen * 8))
        return false;
    const int64_t nFirstBit = nOff * 8;
    // One run stands for three extents, which is right only while the boot area, the $MFT bitmap
    // and the $MFT follow each other without gaps from Boot.nFirst.
    SetWindowBits(window, nFirstBit, l.Boot.nFirst, l.Boot.nClusters + l.MftBitmap.nClusters + l.Mft.nClusters);
    SetWindowBits(window, nFirstBit, l.MftMirr.nFirst, SecondAreaClusters(l));
    // The count means "to the end of the window". Half of INT64_MAX is used because SetWindowBits
    // adds it to nVolumeClusters, and the full value would overflow.
    SetWindowBits(window, nFirstBit, nVolumeClusters, INT64_MAX / 2);
    return true;
}

} // namespace

// Writes at a volume cluster by turning it into an absolute disk sector: partition start plus
// cluster times sectors per cluster. The byte count is divided by the sector size, which drops a
// remainder, so nBytes has to be a multiple of the sector size. The disk is opened anew for each
// call.
bool CNtfsFormat::WriteClusters(const NtfsFormatParam& param, int64_t nCluster, const uint8_t* pData,
                                int64_t nBytes) const
{
    WriterDisk w(param);
    if (!w.disk.Ok())
        return false;
    return WriteSector(w.disk.Get(), pData, param.nStartSector + nCluster * param.nSecPerClus,
                       static_cast<int32_t>(nBytes / m_nBytesPerSector));
}

// Patches the geometry, the positions of $MFT and $MFTMirr and the serial number into a copy of
// the boot image, then writes the backup sector and the boot area. It also leaves m_nIndexCode
// behind, which PatchAttribute puts into index roots, so this step has to run before WriteMft.
bool CNtfsFormat::WriteBoot(const NtfsFormatLayout& l, const NtfsFormatParam& param)
{
    const int64_t C = ClusterBytes(param);
    const int64_t nBytes = l.Boot.nClusters * C;
    std::unique_ptr<uint8_t[]> buf = ZeroBuffer(nBytes);
    if (!buf)
        return false;
    uint8_t* p = buf.get();
    std::memcpy(p, BootAreaImage(), kBootAreaBytes);

    using namespace ntfsboot;
    Wr16(p + kBytesPerSector, static_cast<uint16_t>(m_nBytesPerSector));
    p[kSecPerClus] = EncodeSecPerClus(param.nSecPerClus);
    // The fields cleared here and below belong to the FAT form of the parameter block. NTFS keeps
    // them zero, and its drivers may reject a volume where they are not.
    Wr32(p + kReserved, 0);
    Wr16(p + 18, 0);
    p[20] = 0;
    p[kMedia] = 0xF8;
    Wr16(p + 22, 0);
    Wr16(p + kSecPerTrack, param.nSecPerTrack);
    Wr16(p + kHeads, param.nHeads);
    Wr32(p + kHiddenSectors, param.nHiddenSectors);
    Wr32(p + 32, 0);
    // The count is one less than the partition's sectors because the last sector holds the backup
    // boot sector and lies outside the file system. The bitmap writers use the same nTotalSectors
    // - 1 to find the volume's last cluster.
    Wr64(p + kTotalSectors, static_cast<uint64_t>(param.nTotalSectors - 1));
    Wr64(p + kMftLcn, static_cast<uint64_t>(l.Mft.nFirst));
    Wr64(p + kMftMirrLcn, static_cast<uint64_t>(l.MftMirr.nFirst));
    Wr32(p + kClusPerRecord, EncodeSizeByte(static_cast<uint32_t>(m_nRecordSize), static_cast<uint32_t>(C)));
    // The on-disk code is a positive cluster count, or a negative power of two when the block is
    // smaller than a cluster. A 4096-byte index block is 8 clusters of 512 bytes, but with
    // 8192-byte clusters it is -12 (0xF4), as 2^12 = 4096.
    const uint8_t nIndexByte = EncodeSizeByte(kRootIndexBytes, static_cast<uint32_t>(C));
    Wr32(p + kClusPerIndex, nIndexByte);
    // Index roots repeat the code when it counts clusters; a size code
    // (blocks smaller than a cluster) is negative.
    m_nIndexCode = static_cast<int8_t>(nIndexByte);

    PlatLocalTime t;
    PlatGetLocalTime(&t);
    // The serial number is mixed from the local clock. For second 5, month 6, 250 ms and day 15
    // the low half is 11 * 100 + 250 + 15 = 1365, or 0x0555. Both halves stay far below 65536, so
    // the casts lose nothing. The same 32-bit value fills both words of the 64-bit serial.
    const uint32_t nHigh = static_cast<uint16_t>(t.nHour * 100 + t.nMinute + t.nYear);
    const uint32_t nLow = static_cast<uint16_t>((t.nSecond + t.nMonth) * 100 + t.nMilliseconds + t.nDay);
    const uint32_t x = (nHigh << 16) | nLow;
    Wr32(p + kSerial, x);
    Wr32(p + kSerial + 4, x);

    WriterDisk w(param);
    if (!w.disk.Ok())
        return false;
    // Without its backup boot sector the volume fails every check: a failed
    // write here fails the step.
    if (!WriteSector(w.disk.Get(), p, param.nStartSector + param.nTotalSectors - 1, 1)) {
        GetObjectLog()->Write("%s: Failed to write the backup boot sector.", ZX_LOC);
        return false;
    }
    if (!WriteSector(w.disk.Get(), p, param.nStartSector + l.Boot.nFirst * param.nSecPerClus,
                     static_cast<int32_t>(nBytes / m_nBytesPerSector))) {
        GetObjectLog()->Write("%s: Failed to write $Boot Data.", ZX_LOC);
        return false;
    }
    return true;
}

// Marks the file records in use: bits 0..15 and 24..26, 19 in all. The reserved records 16..23 and
// the slots from 27 on are not marked, which matches the free records WriteMft puts there.
bool CNtfsFormat::WriteMftBitmap(const NtfsFormatLayout& l, const NtfsFormatParam& param)
{
    const int64_t nBytes = l.MftBitmap.nClusters * ClusterBytes(param);
    CNtfsBit bits;
    if (!bits.Create(nBytes * 8)) {
        GetObjectLog()->Write("%s: Failed to create $MFT:$Bitmap.", ZX_LOC);
        return false;
    }
    bits.SetBits(0, kFirstReservedRecord);
    bits.SetBits(kLastReservedRecord + 1, kTemplateRecords - (kLastReservedRecord + 1));
    if (!WriteClusters(param, l.MftBitmap.nFirst, bits.GetBuffer(), nBytes)) {
        GetObjectLog()->Write("%s: Failed to write $MFT:$Bitmap Data.", ZX_LOC);
        return false;
    }
    return true;
}

// Rewrites a nonresident attribute so that one run describes all of its data. A negative
// nFirstCluster asks for a sparse run without clusters on disk. nRoom is the most the attribute
// may occupy in its record; the caller must have nothing of value between the attribute's end and
// that limit, since growth overwrites it.
bool CNtfsFormat::SetSingleRun(uint8_t* a, uint32_t nRoom, int64_t nFirstCluster, int64_t nBytes,
                               uint32_t nSecPerClus) const
{
    const int64_t C = static_cast<int64_t>(nSecPerClus) * m_nBytesPerSector;
    const int64_t nAlloc = RoundUp(nBytes, C);
    Wr64(a + kAttrDataSize, static_cast<uint64_t>(nBytes));
    // A sparse stream has no data written, so its initialized size is 0 and readers see zeros for
    // its whole length.
    Wr64(a + kAttrInitializedSize, static_cast<uint64_t>(nFirstCluster < 0 ? 0 : nBytes));
    Wr64(a + kAttrAllocatedSize, static_cast<uint64_t>(nAlloc));
    // VCNs count from 0, so the last one is the cluster count less one: 10000 bytes in 4096-byte
    // clusters allocate 12288 bytes, 3 clusters, last VCN 2.
    Wr64(a + kAttrLastVcn, static_cast<uint64_t>(nAlloc / C - 1));
    const uint32_t nPairs = Rd16(a + kAttrMappingPairs);
    uint32_t nLen = Rd32(a + kAttrLength);
    if (nPairs > nLen)
        return false;
    // Clears the old run list before the new one is copied. This also supplies the zero byte that
    // ends the list, as only run.size() bytes are copied below.
    std::memset(a + nPairs, 0, nLen - nPairs);
    std::vector<uint8_t> run;
    EncodeRun(run, nAlloc / C, nFirstCluster, nFirstCluster < 0);
    // The run and its terminating zero byte must fit; the attribute grows by
    // whole 8-byte steps when they do not.
    const uint32_t nNeed = nPairs + static_cast<uint32_t>(run.size()) + 1;
    // With the pairs at offset 64, a length of 72 and an 8-byte run, 73 bytes are needed and the
    // attribute grows to 80. The added bytes are cleared so the terminator is present there too.
    if (nNeed > nLen) {
        const uint32_t nNewLen = (nNeed + 7) & ~7u;
        if (nNewLen > nRoom) {
            GetObjectLog()->Write("%s: The run list does not fit the file record.", ZX_LOC);
            return false;
        }
        std::memset(a + nLen, 0, nNewLen - nLen);
        nLen = nNewLen;
        Wr32(a + kAttrLength, nLen);
    }
    std::memcpy(a + nPairs, run.data(), run.size());
    return true;
}

// Sets the times and sizes in a record's $FILE_NAME value. The root index holds a second copy of
// the same value, so a change here needs its match in the switch of WriteRootIndex, or directory
// listings and records disagree.
void CNtfsFormat::SetFileNameInfo(int64_t nRecord, uint8_t* a, const NtfsFormatLayout& l,
                                  const NtfsFormatParam& param) const
{
    uint8_t* v = a + Rd16(a + kAttrValueOffset);
    for (int i = 0; i < 4; ++i)
        Wr64(v + kFnTimes + 8 * i, m_nTime);
    const NtfsFormatExtent* pExact = nullptr;   // allocated = data = the file's bytes
    const NtfsFormatExtent* pRounded = nullptr; // allocated rounded up to clusters
    switch (nRecord) {
    case 0: pExact = &l.Mft; break;
    case 1: pExact = &l.MftMirr; break;
    case 2: pExact = &l.LogFile; break;
    case 4: pRounded = &l.AttrDef; break;
    case 6: pRounded = &l.Bitmap; break;
    case 7: pRounded = &l.Boot; break;
    case 10: pRounded = &l.UpCase; break;
    default: break;
    }
    if (pExact) {
        Wr64(v + kFnAllocated, static_cast<uint64_t>(pExact->nBytes));
        Wr64(v + kFnDataSize, static_cast<uint64_t>(pExact->nBytes));
    } else if (pRounded) {
        Wr64(v + kFnAllocated, static_cast<uint64_t>(RoundUp(pRounded->nBytes, ClusterBytes(param))));
        Wr64(v + kFnDataSize, static_cast<uint64_t>(pRounded->nBytes));
    }
}

// Adapts one attribute, already copied to its place in the new record, to this volume. It may
// change the attribute's length up to nRoom, and BuildRecord reads the length back to place the
// next one. Types and records without a case keep the template's content and count as success.
bool CNtfsFormat::PatchAttribute(int64_t nRecord, uint8_t* a, uint32_t nRoom, const NtfsFormatLayout& l,
                                 const NtfsFormatParam& param) const
{
    const uint32_t nType = Rd32(a + kAttrType);
    const bool bResident = AttrIsResident(a);
    // This offset has meaning only for a resident attribute. The nonresident branches ignore v and
    // pass the attribute itself to SetSingleRun.
    uint8_t* v = a + Rd16(a + kAttrValueOffset);
    switch (nType) {
    case kAttrStandardInfo:
        for (int i = 0; i < 4; ++i)
            Wr64(v + 8 * i, m_nTime);
        return true;
    case kAttrFileName:
        SetFileNameInfo(nRecord, a, l, param);
        return true;
    case 0x50:   // $SECURITY_DESCRIPTOR
        if (nRecord == 5 && !bResident)
            return SetSingleRun(a, nRoom, l.RootSd.nFirst, l.RootSd.nBytes, param.nSecPerClus);
        return true;
    case kAttrVolumeName: {
        if (nRecord != 3)
            return true;
        // At most 64 wide characters are read, so a label that fills its buffer without a
        // terminator is not overrun.
        const std::string label = WideToUtf16(std::wstring(param.szLabel, wcsnlen(param.szLabel, 64)));
        const uint32_t nOldValue = AttrValueLength(a);
        const uint32_t nOldLen = Rd32(a + kAttrLength);
        // Only the value changes size, so the new length is the old one plus the difference,
        // rounded up to 8. An attribute of 32 bytes with an 8-byte value that gets a 14-byte label
        // becomes 32 + 14 - 8 + 7 = 45, cut to 40.
        const uint32_t nNewLen = (nOldLen + static_cast<uint32_t>(label.size()) - nOldValue + 7) & ~7u;
        if (nNewLen > nRoom || label.size() > 0x100) {
            GetObjectLog()->Write("%s: The volume label does not fit $Volume.", ZX_LOC);
            return false;
        }
        // Clears the old value and the new padding before the copy, so a shorter label leaves no
        // trace of the former one. Writing past the old end is harmless, as the next attribute has
        // not been copied yet.
        std::memset(v, 0, nNewLen - static_cast<uint32_t>(v - a));
        std::memcpy(v, label.data(), label.size());
        Wr32(a + kAttrValueLength, static_cast<uint32_t>(label.size()));
        Wr32(a + kAttrLength, nNewLen);
        return true;
    }
    case kAttrData: {
        if (bResident)
            return true;
        // The bad-cluster stream spans the whole volume as one sparse run. Clusters given to it
        // would be the bad ones, and a new volume lists none.
        if (nRecord == 8)
            return SetSingleRun(a, nRoom, -1, static_cast<int64_t>(m_nBytesPerSector) * (param.nTotalSectors - 1),
                                param.nSecPerClus);
        const NtfsFormatExtent* e = nullptr;
        switch (nRecord) {
        case 0: e = &l.Mft; break;
        case 1: e = &l.MftMirr; break;
        case 2: e = &l.LogFile; break;
        case 4: e = &l.AttrDef; break;
        case 6: e = &l.Bitmap; break;
        case 7: e = &l.Boot; break;
        case 9: e = &l.Sds; break;
        case 10: e = &l.UpCase; break;
        default: return true;
        }
        return SetSingleRun(a, nRoom, e->nFirst, e->nBytes, param.nSecPerClus);
    }
    case kAttrIndexRoot:
        // A positive code is the cluster count WriteBoot computed. When blocks are smaller than a
        // cluster, the field counts 512-byte units instead, and 4096 / 512 = 8.
        v[kIrClustersPerBlock] = static_cast<uint8_t>(m_nIndexCode > 0 ? m_nIndexCode : 8);
        return true;
    case kAttrIndexAlloc:
        if (nRecord == 5)
            return SetSingleRun(a, nRoom, l.RootIndex.nFirst, l.RootIndex.nBytes, param.nSecPerClus);
        return true;
    case kAttrBitmap:
        // Only the $MFT's own bitmap has clusters here. Resident bitmaps, such as those that
        // belong to a directory index, stay as the template has them.
        if (nRecord == 0 && !bResident)
            return SetSingleRun(a, nRoom, l.MftBitmap.nFirst, l.MftBitmap.nBytes, param.nSecPerClus);
        return true;
    default:
        return true;
    }
}

// Copies a template record attribute by attribute, patching each in the destination, so that one
// that grows or shrinks simply moves those after it. Source and destination offsets therefore run
// separately. pSrc must have its update sequence removed, or the sector-end words would be copied
// as attribute data; the caller applies a new one to pDest.
bool CNtfsFormat::BuildRecord(int64_t nRecord, const uint8_t* pSrc, uint8_t* pDest, const NtfsFormatLayout& l,
                              const NtfsFormatParam& param) const
{
    const uint32_t nSize = static_cast<uint32_t>(m_nRecordSize);
    const uint32_t nFirst = Rd16(pSrc + kRecFirstAttr);
    const uint32_t nSrcUsed = Rd32(pSrc + kRecBytesInUse);
    if (nFirst >= nSize || nSrcUsed > nSize)
        return false;
    std::memcpy(pDest, pSrc, nFirst);
    std::memcpy(pDest, "FILE", 4);
    Wr32(pDest + kRecNumber, static_cast<uint32_t>(nRecord));
    Wr32(pDest + kRecAllocated, nSize);
    // One word for the sequence number and one for each 512 bytes of the record: a 1024-byte
    // record has 3.
    Wr16(pDest + kRecUsaCount, static_cast<uint16_t>(nSize / 512 + 1));
    uint32_t nOut = nFirst;
    for (uint32_t nIn = nFirst; Rd32(pSrc + nIn) != kAttrEnd;) {
        if (!IsSaneAttribute(pSrc, nIn, nSrcUsed))
            return false;
        const uint32_t nLen = Rd32(pSrc + nIn + kAttrLength);
        // The 8 bytes kept back here and in the room passed to PatchAttribute are for the end
        // marker, so it always fits after the last attribute.
        if (nOut + nLen + 8 > nSize)
            return false;
        std::memcpy(pDest + nOut, pSrc + nIn, nLen);
        if (!PatchAttribute(nRecord, pDest + nOut, nSize - 8 - nOut, l, param))
            return false;
        const uint32_t nNewLen = (Rd32(pDest + nOut + kAttrLength) + 7) & ~7u;
        Wr32(pDest + nOut + kAttrLength, nNewLen);
        nOut += nNewLen;
        nIn += nLen;
        // The loop condition reads the next type before IsSaneAttribute sees it, so those 4 bytes
        // must lie within the used part. A record without an end marker fails here.
        if (nIn + 4 > nSrcUsed)
            return false;
    }
    Wr32(pDest + nOut, kAttrEnd);
    Wr32(pDest + nOut + 4, 0);
    nOut += 8;
    Wr32(pDest + kRecBytesInUse, nOut);
    return true;
}

// Builds all file records in memory, keeps their beginning for $MFTMirr and writes them in one
// call. It needs m_nIndexCode from WriteBoot, and WriteOtherMetadata needs the mirror image kept
// here, so it runs between the two.
bool CNtfsFormat::WriteMft(const NtfsFormatLayout& l, const NtfsFormatParam& param)
{
    const int64_t nBytes = l.Mft.nBytes;
    const uint32_t nSize = static_cast<uint32_t>(m_nRecordSize);
    if (nBytes < static_cast<int64_t>(kTemplateRecords) * nSize)
        return false;
    std::unique_ptr<uint8_t[]> src = ZeroBuffer(nBytes);
    std::unique_ptr<uint8_t[]> dst = ZeroBuffer(nBytes);
    if (!src || !dst)
        return false;
    auto isReserved = [](uint32_t r) { return r >= kFirstReservedRecord && r <= kLastReservedRecord; };

    const uint8_t* pTemplate = RecordTemplate();
    for (uint32_t r = 0; r < kTemplateRecords; ++r) {
        if (isReserved(r))
            continue;
        uint8_t* pRec = src.get() + static_cast<size_t>(r) * nSize;
        if (m_nBytesPerSector == 512)
            std::memcpy(pRec, pTemplate + r * kTemplateRecordSize, kTemplateRecordSize);
        else if (!ConvertRecordToSectorSize(pRec, pTemplate + r * kTemplateRecordSize, kTemplateRecordSize, nSize))
            return false;
        // The template is stored with its update sequence applied. It has to come off before
        // BuildRecord moves attributes, because the replaced words belong to fixed positions at
        // the sector ends.
        if (!UnfixupFileRecord(pRec, static_cast<int32_t>(nSize)))
            return false;
    }
    // Slots without a system file hold free records rather than zeros: a
    // zeroed slot is a damaged record to every reader of the volume.
    const uint32_t nSlots = static_cast<uint32_t>(nBytes / nSize);
    for (uint32_t r = 0; r < nSlots; ++r) {
        uint8_t* pRec = dst.get() + static_cast<size_t>(r) * nSize;
        if (r >= kTemplateRecords || isReserved(r)) {
            // FormatEmptyRecord applies the update sequence itself, so these slots skip the
            // ApplyFixup below; a second pass would save the sequence number as if it were data.
            FormatEmptyRecord(pRec, nSize, r);
            continue;
        }
        if (!BuildRecord(r, src.get() + static_cast<size_t>(r) * nSize, pRec, l, param)) {
            GetObjectLog()->Write("%s: Failed to build file record %u.", ZX_LOC, r);
            return false;
        }
        if (!ApplyFixup(pRec, static_cast<int32_t>(nSize)))
            return false;
    }

    m_nMirrorBytes = l.MftMirr.nBytes;
    m_pMirrorImage = ZeroBuffer(m_nMirrorBytes);
    if (!m_pMirrorImage)
        return false;
    // Copied after the fixups, so the mirror matches the $MFT on disk byte for byte. If the mirror
    // is longer than the $MFT, the rest stays zero.
    std::memcpy(m_pMirrorImage.get(), dst.get(), static_cast<size_t>(std::min(m_nMirrorBytes, nBytes)));

    if (!WriteClusters(param, l.Mft.nFirst, dst.get(), nBytes)) {
        GetObjectLog()->Write("%s: Failed to write $MFT Data.", ZX_LOC);
        return false;
    }
    return true;
}

// Patches the $FILE_NAME copies in the root directory's one index block so that they agree with
// the file records. The extent must hold at least 4096 bytes; with larger clusters the rest of the
// cluster is written as zeros.
bool CNtfsFormat::WriteRootIndex(const NtfsFormatLayout& l, const NtfsFormatParam& param)
{
    const int64_t nBytes = l.RootIndex.nClusters * ClusterBytes(param);
    std::unique_ptr<uint8_t[]> buf = ZeroBuffer(nBytes);
    if (!buf)
        return false;
    uint8_t* b = buf.get();
    std::memcpy(b, RootIndexImage(), kRootIndexBytes);
    // A patched time or size may cover the last two bytes of a sector, where the update sequence
    // number stands. It is undone before the patching and applied again after it, otherwise those
    // bytes would be lost.
    if (!UndoUpdateSequence(b, kRootIndexBytes))
        return false;

    const int64_t C = ClusterBytes(param);
    uint32_t nOff = kNodeHeader + Rd32(b + kNodeHeader);
    const uint32_t nEnd = kNodeHeader + Rd32(b + kNodeHeader + 4);
    while (nOff + kEntryKey <= nEnd) {
        uint8_t* e = b + nOff;
        const uint32_t nLen = Rd16(e + kEntryLength);
        // The end entry has no key, only its 16-byte header, and closes the node.
        if (nLen == 16)
            break;
        // A key entry needs its header and the 66 fixed bytes of $FILE_NAME before the name. The
        // check also keeps a length of 0 from looping forever.
        if (nLen < kEntryKey + 66 || nOff + nLen > nEnd)
            return false;
        for (int i = 0; i < 4; ++i)
            Wr64(e + kEntryKey + kFnTimes + 8 * i, m_nTime);
        // The upper 16 bits of a file reference are the sequence number; masking them off leaves
        // the record number for the switch.
        const uint64_t nRecord = Rd64(e) & kRecordNumberMask;
        uint64_t nAlloc = 0, nData = 0;
        bool bSet = true;
        switch (nRecord) {
        case 0: nAlloc = nData = static_cast<uint64_t>(l.Mft.nBytes); break;
        case 1: nAlloc = nData = static_cast<uint64_t>(l.MftMirr.nBytes); break;
        case 2: nAlloc = nData = static_cast<uint64_t>(l.LogFile.nBytes); break;
        case 4: nData = static_cast<uint64_t>(l.AttrDef.nBytes); break;
        case 6: nData = static_cast<uint64_t>(l.Bitmap.nBytes); break;
        case 7: nData = static_cast<uint64_t>(l.Boot.nBytes); break;
        case 10: nData = static_cast<uint64_t>(l.UpCase.nBytes); break;
        // These files are listed with both sizes zero. Records that fall to the default keep the
        // sizes of the stored image and get only the new times.
        case 3: case 8: case 9: case 11: break;
        default: bSet = false; break;
        }
        if (nRecord == 4 || nRecord == 6 || nRecord == 7 || nRecord == 10)
            nAlloc = static_cast<uint64_t>(RoundUp(static_cast<int64_t>(nData), C));
        if (bSet) {
            Wr64(e + kEntryKey + kFnAllocated, nAlloc);
            Wr64(e + kEntryKey + kFnDataSize, nData);
        }
        nOff += nLen;
    }
    if (!ApplyUpdateSequence(b, kRootIndexBytes))
        return false;
    if (!WriteClusters(param, l.RootIndex.nFirst, b, nBytes)) {
        GetObjectLog()->Write("%s: Failed to write IndexRoot Data.", ZX_LOC);
        return false;
    }
    return true;
}

// Holds the whole bitmap in memory and writes it with one call, so it suits only volumes whose
// bitmap is small. WriteLargeBitmap gives the same content in pieces, with progress and
// cancelling.
bool CNtfsFormat::WriteSmallBitmap(const NtfsFormatLayout& l, const NtfsFormatParam& param)
{
    const int64_t nBytes = l.Bitmap.nClusters * ClusterBytes(param);
    CNtfsBit bits;
    if (!FillBitmapBytes(l, (param.nTotalSectors - 1) / param.nSecPerClus, 0, nBytes, bits))
        return false;
    if (!WriteClusters(param, l.Bitmap.nFirst, bits.GetBuffer(), nBytes)) {
        GetObjectLog()->Write("%s: Failed to write the $BitmapData.", ZX_LOC);
        return false;
    }
    return true;
}

// Zeroes the whole $Bitmap extent first, then overwrites the places that have set bits: both
// metadata areas and the last cluster. The order matters, since a later zero fill would wipe those
// bits and mark the metadata as free.
bool CNtfsFormat::WriteLargeBitmap(const NtfsFormatLayout& l, const NtfsFormatParam& param, IProgress* pProgress)
{
    const int64_t nBps = m_nBytesPerSector;
    const int64_t spc = param.nSecPerClus;
    const int64_t C = ClusterBytes(param);
    const int64_t P = kPieceBytes / nBps;
    const int64_t nVolumeClusters = (param.nTotalSectors - 1) / spc;
    const int64_t nBitmapSector = param.nStartSector + l.Bitmap.nFirst * spc;   // absolute
    const int64_t nBitmapSectors = l.Bitmap.nClusters * spc;
    // The formatter set 50 before this step; the zero fill takes the next 40.
    constexpr int nBase = 50;

    WriterDisk w(param);
    if (!w.disk.Ok())
        return false;
    {
        std::unique_ptr<uint8_t[]> zeros = ZeroBuffer(P * nBps);
        if (!zeros)
            return false;
        const int64_t n = nBitmapSectors / P;
        for (int64_t i = 0; i < n; ++i) {
            if (!WriteSector(w.disk.Get(), zeros.get(), nBitmapSector + i * P, static_cast<int32_t>(P))) {
                GetObjectLog()->Write("%s: Failed to write $BitmapData.", ZX_LOC);
                return false;
            }
            // For a 100 MiB bitmap n is 25, so the first piece shows 51 percent and the last 90. A
            // bitmap below 4 MiB gives n = 0; the loop and its division are skipped and the rest
            // below covers it.
            pProgress->SetPercent(nBase + static_cast<int>(40 * (i + 1) / n));
            if (pProgress->IsAborted()) {
                pProgress->SetErrorCode(PRG_ERROR_CANCELLED);
                GetObjectLog()->Write("%s: User cancel operations.", ZX_LOC);
                return false;
            }
        }
        const int64_t nRest = nBitmapSectors - n * P;
        if (nRest > 0 && !WriteSector(w.disk.Get(), zeros.get(), nBitmapSector + n * P, static_cast<int32_t>(nRest))) {
            GetObjectLog()->Write("%s: Failed to write $BitmapData.", ZX_LOC);
            return false;
        }
    }

    // The sectors that hold set bits, each taken whole from the one rule of
    // FillBitmapBytes, so that pieces that share a sector or a cluster agree.
    auto writePiece = [&](int64_t nFirstCluster, int64_t nClusters, const char* pszFailure) {
        const int64_t nBitsPerSector = nBps * 8;
        int64_t nFrom = nFirstCluster / nBitsPerSector;
        int64_t nCount = (nClusters / 8 + nBps - 1) / nBps + 1;
        // Keeps the piece inside the $Bitmap extent, so that it cannot spill into the metadata
        // behind it.
        nCount = std::min(nCount, nBitmapSectors - nFrom);
        if (nCount <= 0)
            return true;
        CNtfsBit piece;
        if (!FillBitmapBytes(l, nVolumeClusters, nFrom * nBps, nCount * nBps, piece))
            return false;
        if (!WriteSector(w.disk.Get(), piece.GetBuffer(), nBitmapSector + nFrom, static_cast<int32_t>(nCount))) {
            GetObjectLog()->Write("%s: %s", ZX_LOC, pszFailure);
            return false;
        }
        return true;
    };
    if (!writePiece(l.Boot.nFirst, l.Boot.nClusters + l.MftBitmap.nClusters + l.Mft.nClusters,
                    "Failed to the stage 1 of the $BitmapData."))
        return false;
    if (!writePiece(l.MftMirr.nFirst, SecondAreaClusters(l), "Failed to write the stage 2 of the $BitmapData."))
        return false;

    // The bits past the volume's end are set so that no one allocates them. The full cluster is
    // recomputed, which keeps metadata bits that fall into it from being cleared again.
    CNtfsBit last;
    if (!FillBitmapBytes(l, nVolumeClusters, (l.Bitmap.nClusters - 1) * C, C, last))
        return false;
    if (!WriteSector(w.disk.Get(), last.GetBuffer(), nBitmapSector + (l.Bitmap.nClusters - 1) * spc,
                     static_cast<int32_t>(spc))) {
        GetObjectLog()->Write("%s: Failed to write the last cluster of $Bitmap data area.", ZX_LOC);
        return false;
    }
    return true;
}

// Writes what needs no patching: the $MFT mirror kept by WriteMft, the empty log and four stored
// images. Without a successful WriteMft there is no mirror image and the step fails at once.
bool CNtfsFormat::WriteOtherMetadata(const NtfsFormatLayout& l, const NtfsFormatParam& param)
{
    const int64_t C = ClusterBytes(param);
    if (!m_pMirrorImage || !WriteClusters(param, l.MftMirr.nFirst, m_pMirrorImage.get(), l.MftMirr.nBytes)) {
        GetObjectLog()->Write("%s: Failed to write $MFTMirrData.", ZX_LOC);
        return false;
    }

    {
        // An empty log: every byte 0xFF, written from one small piece again
        // and again (a piece of the whole log's size cost more in page
        // faults and filling than the writes it saved).
        const int64_t nLogBytes = l.LogFile.nClusters * C;
        // At least one cluster and at most the whole log. A 64 MiB log takes 256 writes of 256
        // KiB, and the last write is shortened when the log is not a multiple of the piece.
        const int64_t nPiece = std::min(std::max(kLogPieceBytes, C), nLogBytes);
        std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[static_cast<size_t>(nPiece)]);
        if (!buf) {
            GetObjectLog()->Write("%s: Failed to write $Logfile because of no sufficient memory.", ZX_LOC);
            return false;
        }
        std::memset(buf.get(), 0xFF, static_cast<size_t>(nPiece));
        WriterDisk w(param);
        if (!w.disk.Ok())
            return false;
        const int64_t nFirst = param.nStartSector + l.LogFile.nFirst * param.nSecPerClus;
        for (int64_t nDone = 0; nDone < nLogBytes; nDone += nPiece) {
            const int64_t n = std::min(nPiece, nLogBytes - nDone);
            if (!WriteSector(w.disk.Get(), buf.get(), nFirst + nDone / m_nBytesPerSector,
                             static_cast<int32_t>(n / m_nBytesPerSector))) {
                GetObjectLog()->Write("%s: Failed to write $$LogFileData.", ZX_LOC);
                return false;
            }
        }
    }

    struct Image {
        const NtfsFormatExtent& e;
        const uint8_t* pData;
        uint32_t nBytes;
        const char* pszNoMemory;
        const char* pszFailure;
    };
    // Each extent must have room for its image, as the copy below takes the image's full length:
    // the 262396 bytes of $SDS need 65 clusters of 4096 bytes.
    const Image images[] = {
        {l.AttrDef, AttrDefImage(), kAttrDefBytes, "Failed to write $AttrDefData because of no sufficient memory.",
         "Failed to write $AttrDefData."},
        {l.RootSd, RootSdImage(), kRootSdBytes, "Failed to write $RootSDData because of no sufficient memory.",
         "Failed to write $RootSDData."},
        {l.Sds, SdsImage(), kSdsBytes, "Failed to write $SecureSDSData because of no sufficient memory.",
         "Failed to write $SecureSDSData."},
        {l.UpCase, UpCaseImage(), kUpCaseBytes, "Failed to write $UpcaseData because of no sufficient memory.",
         "Failed to write $UpcaseData."},
    };
    for (const Image& img : images) {
        const int64_t nBytes = img.e.nClusters * C;
        std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[static_cast<size_t>(nBytes)]);
        if (!buf) {
            GetObjectLog()->Write("%s: %s", ZX_LOC, img.pszNoMemory);
            return false;
        }
        // Images rarely fill their clusters, and the buffer starts with arbitrary memory. Clearing
        // it puts zeros on disk after the data, such as the 3864 bytes behind the 232-byte
        // descriptor in a 4096-byte cluster.
        std::memset(buf.get(), 0, static_cast<size_t>(nBytes));
        std::memcpy(buf.get(), img.pData, img.nBytes);
        if (!WriteClusters(param, img.e.nFirst, buf.get(), nBytes)) {
            GetObjectLog()->Write("%s: %s", ZX_LOC, img.pszFailure);
            return false;
        }
    }
    return true;
}
