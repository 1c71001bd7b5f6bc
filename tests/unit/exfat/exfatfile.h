// Puts a file into the root directory of an exFAT image, the way a system
// would: clusters taken from the allocation bitmap, the data written, and a
// file entry set (file, stream extension, names) with its checksum and name
// hash. exfatprogs cannot write files, so the tests that judge a volume by
// reading a file back place it with this.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exfat/exfatboot.h"
#include "exfat/exfatdir.h"
#include "exfat/upcase.h"
#include "ondisk/lebytes.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"

namespace exfattest {

struct ImageVolume {
    std::filesystem::path img;
    uint64_t nStartSector = 0;
    uint32_t nBytesPerSector = 512;

    uint64_t Byte(uint64_t nSector) const { return (nStartSector + nSector) * nBytesPerSector; }
};

// Image disk 0 with its sector size, for the life of the object.
class SectorDisk {
public:
    SectorDisk(const std::filesystem::path& img, uint32_t nBytesPerSector)
    {
        std::wstring s = zxtest::NativePath(img);
        if (nBytesPerSector != 512)
            s += L"?sector=" + std::to_wstring(nBytesPerSector);
        PlatSetImageDisks(s.c_str());
    }
    ~SectorDisk()
    {
        PlatClearFaults();
        PlatSetImageDisks(nullptr);
    }
    SectorDisk(const SectorDisk&) = delete;
    SectorDisk& operator=(const SectorDisk&) = delete;
};

inline uint16_t EntrySetChecksum(const std::vector<uint8_t>& set)
{
    uint16_t n = 0;
    for (size_t i = 0; i < set.size(); ++i) {
        if (i == 2 || i == 3)
            continue;
        n = static_cast<uint16_t>(((n & 1) ? 0x8000 : 0) + (n >> 1) + set[i]);
    }
    return n;
}

inline uint16_t NameHash(const std::u16string& strName)
{
    uint16_t n = 0;
    for (char16_t c : strName) {
        const uint16_t u = ExFatUpcaseUnit(static_cast<uint16_t>(c));
        for (uint8_t byte : {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)})
            n = static_cast<uint16_t>(((n & 1) ? 0x8000 : 0) + (n >> 1) + byte);
    }
    return n;
}

// Places strData as the file strName (at most 30 characters) in contiguous
// free clusters, without a FAT chain.
inline void PlaceFile(const ImageVolume& v, const std::u16string& strName, const std::string& strData)
{
    using namespace exfatdir;
    const std::vector<uint8_t> boot = zxtest::ReadAt(v.img, v.Byte(0), 512);
    ExFatBootInfo info{};
    ASSERT_TRUE(ExFatParseBoot(boot.data(), &info));
    const uint64_t nClusterBytes = uint64_t(info.nSecPerClus) * info.nBytesPerSector;
    auto clusterByte = [&](uint64_t nCluster) {
        return v.Byte(info.nHeapOffset + (nCluster - 2) * info.nSecPerClus);
    };
    std::vector<uint8_t> root = zxtest::ReadAt(v.img, clusterByte(info.nRootCluster), nClusterBytes);
    size_t nBitmapAt = 0;
    while (nBitmapAt < root.size() && root[nBitmapAt] != kTypeBitmap)
        nBitmapAt += kEntryBytes;
    ASSERT_LT(nBitmapAt, root.size());
    const uint32_t nBitmapCluster = GetLe32(&root[nBitmapAt + kFirstCluster]);
    const uint64_t nBitmapBytes = GetLe64(&root[nBitmapAt + kDataLength]);
    std::vector<uint8_t> bitmap = zxtest::ReadAt(v.img, clusterByte(nBitmapCluster), nBitmapBytes);

    // The first run of free clusters that holds the data.
    const uint64_t nNeed = (strData.size() + nClusterBytes - 1) / nClusterBytes;
    uint64_t nFirst = 0;
    for (uint64_t k = 0, nRun = 0; k < info.nClusterCount && nRun < nNeed; ++k) {
        const bool bUsed = (bitmap[k / 8] >> (k % 8)) & 1;
        nRun = bUsed ? 0 : nRun + 1;
        if (nRun == 1)
            nFirst = k + 2;
    }
    ASSERT_NE(nFirst, 0u) << "no room for the file";
    for (uint64_t k = nFirst - 2; k < nFirst - 2 + nNeed; ++k)
        bitmap[k / 8] = static_cast<uint8_t>(bitmap[k / 8] | (1u << (k % 8)));
    zxtest::WriteAt(v.img, clusterByte(nBitmapCluster), bitmap.data(), bitmap.size());
    if (!strData.empty())
        zxtest::WriteAt(v.img, clusterByte(nFirst), strData.data(), strData.size());

    const size_t nNames = (strName.size() + 14) / 15;
    std::vector<uint8_t> set((2 + nNames) * kEntryBytes, 0);
    set[0] = kTypeFile;
    set[1] = static_cast<uint8_t>(1 + nNames);
    PutLe16(&set[4], 0x20);                                   // archive
    const uint32_t nStamp = (45u << 25) | (1u << 21) | (1u << 16);  // 2025-01-01 00:00:00
    PutLe32(&set[8], nStamp);
    PutLe32(&set[12], nStamp);
    PutLe32(&set[16], nStamp);
    uint8_t* pStream = &set[kEntryBytes];
    pStream[0] = kTypeStream;
    pStream[1] = 0x03;                                        // allocated, no FAT chain
    pStream[3] = static_cast<uint8_t>(strName.size());
    PutLe16(pStream + 4, NameHash(strName));
    PutLe64(pStream + 8, strData.size());
    PutLe32(pStream + kFirstCluster, strData.empty() ? 0 : static_cast<uint32_t>(nFirst));
    PutLe64(pStream + kDataLength, strData.size());
    for (size_t i = 0; i < nNames; ++i) {
        uint8_t* pName = &set[(2 + i) * kEntryBytes];
        pName[0] = kTypeName;
        for (size_t j = 0; j < 15 && i * 15 + j < strName.size(); ++j)
            PutLe16(pName + 2 + 2 * j, static_cast<uint16_t>(strName[i * 15 + j]));
    }
    PutLe16(&set[2], EntrySetChecksum(set));

    size_t nFree = 0;
    while (nFree < root.size() && root[nFree] != kTypeEnd)
        nFree += kEntryBytes;
    ASSERT_LE(nFree + set.size(), root.size()) << "the root cluster is full";
    zxtest::WriteAt(v.img, clusterByte(info.nRootCluster) + nFree, set.data(), set.size());
}

} // namespace exfattest
