#include "ntfs/ntfsdbr.h"

#include <cstring>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"
#include "ntfs/mftfile.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

namespace {

using namespace ntfsboot;

// A size byte: 0 gives the default, negative v gives 2^-v, positive v gives
// v clusters. Absurd exponents give 0 so that the checks reject them.
uint32_t DecodeSizeByte(uint8_t nRaw, uint32_t nDefault, uint32_t nClusterBytes)
{
    int8_t v = static_cast<int8_t>(nRaw);
    if (v == 0)
        return nDefault;
    if (v < 0)
        return -v < 31 ? (1u << -v) : 0;
    return static_cast<uint32_t>(v) * nClusterBytes;
}

bool IsPow2(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

} // namespace

uint16_t DecodeSecPerClus(uint8_t nCode)
{
    if (nCode < 240)
        return nCode;
    unsigned nShift = 256u - nCode;
    return nShift < 16 ? static_cast<uint16_t>(1u << nShift) : 0;
}

static int Log2(uint32_t v)
{
    int n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

uint8_t EncodeSecPerClus(uint32_t nSecPerClus)
{
    if (!IsPow2(nSecPerClus))
        return 0;
    if (nSecPerClus <= 128)
        return static_cast<uint8_t>(nSecPerClus);
    int nLog = Log2(nSecPerClus);
    return nLog < 16 ? static_cast<uint8_t>(256 - nLog) : 0;
}

uint8_t EncodeSizeByte(uint32_t nBytes, uint32_t nClusterBytes)
{
    if (nClusterBytes != 0 && nBytes >= nClusterBytes)
        return static_cast<uint8_t>(nBytes / nClusterBytes);
    return static_cast<uint8_t>(256 - Log2(nBytes));
}

INtfsDBR* CreateNtfsDBR()
{
    return new CNtfsDBR();
}

void CNtfsDBR::Release()
{
    delete this;
}

bool CNtfsDBR::IsValid(const uint8_t* p)
{
    if (std::memcmp(p + kOemId, "NTFS    ", 8) != 0)
        return false;
    if (Rd16(p + kReserved) != 0)
        return false;
    uint32_t nBps = Rd16(p + kBytesPerSector);
    if (nBps % 512 != 0)
        return false;
    uint8_t nCode = p[kSecPerClus];
    if (!(nCode >= 240 || (nCode != 0 && IsPow2(nCode))))
        return false;
    if (p[510] != 0x55 || p[511] != 0xAA)
        return false;
    // Beyond recognition: a geometry the engine can divide by and buffer.
    if (nBps < 512 || nBps > 4096 || !IsPow2(nBps))
        return false;
    uint32_t nSpc = DecodeSecPerClus(nCode);
    if (nSpc == 0 || static_cast<uint64_t>(nSpc) * nBps > 0x200000)
        return false;
    NtfsDbrInfo info;
    Parse(p, &info);
    if (!IsPow2(info.nFileRecordSize) || info.nFileRecordSize < 1024 || info.nFileRecordSize > kMaxRecordSize ||
        info.nFileRecordSize < nBps)
        return false;
    if (!IsPow2(info.nIndexRecordSize) || info.nIndexRecordSize < 512 || info.nIndexRecordSize > 0x10000)
        return false;
    if (info.nTotalSectors <= 0 || info.nMftLcn <= 0 || info.nMftMirrLcn <= 0)
        return false;
    int64_t nClusters = info.nTotalSectors / nSpc;
    return info.nMftLcn < nClusters && info.nMftMirrLcn < nClusters;
}

void CNtfsDBR::Parse(const uint8_t* p, NtfsDbrInfo* pInfo)
{
    NtfsDbrInfo& d = *pInfo;
    d.nBytesPerSector = Rd16(p + kBytesPerSector);
    d.nMftLcn = static_cast<int64_t>(Rd64(p + kMftLcn));
    d.nMftMirrLcn = static_cast<int64_t>(Rd64(p + kMftMirrLcn));
    d.nTotalSectors = static_cast<int64_t>(Rd64(p + kTotalSectors));
    d.nSecPerClusCode = p[kSecPerClus];
    std::memcpy(d.szOemId, p + kOemId, 8);
    uint32_t nClusterBytes = static_cast<uint32_t>(DecodeSecPerClus(d.nSecPerClusCode)) * d.nBytesPerSector;
    d.nFileRecordSize = DecodeSizeByte(p[kClusPerRecord], 1024, nClusterBytes);
    d.nIndexRecordSize = DecodeSizeByte(p[kClusPerIndex], 4096, nClusterBytes);
    d.nSerialNumber = Rd64(p + kSerial);
}

bool CNtfsDBR::CheckMft(const uint8_t* pSector, uint32_t nDiskIndex, int64_t nStartSector, HANDLE hDisk)
{
    DiskRef disk(nDiskIndex, hDisk);
    if (!disk.Ok()) {
        GetObjectLog()->Write("%s: Open disk faulty!", ZX_LOC);
        return true;
    }
    if (IsLentHandle(hDisk))
        nStartSector = 0;
    NtfsDbrInfo info;
    Parse(pSector, &info);
    if (std::memcmp(info.szOemId, "NTFS    ", 8) != 0)
        return false;
    // The read below divides by the sector size and sizes a buffer by the
    // record size: a boot sector that fails the checks is not trusted.
    if (!IsValid(pSector))
        return false;
    std::vector<uint8_t> rec(info.nFileRecordSize, 0);
    int64_t nSector = nStartSector + static_cast<int64_t>(DecodeSecPerClus(info.nSecPerClusCode)) * info.nMftLcn;
    if (!ReadSector(disk.Get(), rec.data(), nSector,
                    static_cast<int32_t>(info.nFileRecordSize / info.nBytesPerSector))) {
        GetObjectLog()->Write("%s: $MFT start sector was read faulty!", ZX_LOC);
        return true;
    }
    MftFile file(nDiskIndex, nStartSector, static_cast<int16_t>(DecodeSecPerClus(info.nSecPerClusCode)),
                 static_cast<int32_t>(info.nFileRecordSize), rec.data(), static_cast<int32_t>(rec.size()));
    GetObjectLog()->Write("%s: ########### Check MFT ###########", ZX_LOC);
    if (!file.IsValid()) {
        GetObjectLog()->Write("%s: ######## Partition: %lld, Invalid mft file. ############", ZX_LOC,
                              static_cast<long long>(nStartSector));
        return false;
    }
    return true;
}

int32_t GetFileRecordSize(uint32_t nDiskIndex, int64_t nStartSector, HANDLE hDisk)
{
    DiskRef disk(nDiskIndex, hDisk);
    if (!disk.Ok())
        return 1024;
    if (IsLentHandle(hDisk))
        nStartSector = 0;
    std::vector<uint8_t> buf(16384, 0);
    if (!ReadSector(disk.Get(), buf.data(), nStartSector, 1))
        std::fill(buf.begin(), buf.end(), 0);
    CNtfsDBR dbr;
    NtfsDbrInfo info;
    dbr.Parse(buf.data(), &info);
    int32_t nSize = static_cast<int32_t>(info.nFileRecordSize);
    if (nSize > static_cast<int32_t>(kMaxRecordSize))
        nSize = 1024;   // never more than the record buffers hold
    return nSize < 1024 ? 1024 : nSize;
}
