// The cluster-size rules: for each sector size and FAT kind, rows of
// [from, to) volume sizes in sectors and the sectors per cluster they take.
// A size outside every row of its kind, or a kind that is not FAT, takes the
// sector size's fallback.
#include <algorithm>
#include <cstdint>

#include "fat/fatstd.h"

namespace {

struct Row {
    int64_t nFrom;
    int64_t nTo;
    uint32_t nValue;
};

struct Rows {
    const Row* p;
    size_t n;
};

template <size_t N>
constexpr Rows R(const Row (&a)[N])
{
    return Rows{a, N};
}

constexpr int64_t kAny0 = INT64_MIN;
constexpr int64_t kAny1 = INT64_MAX;

struct Table {
    uint32_t nBytesPerSector;
    Rows fat12;
    Rows fat16;
    Rows fat32;
    uint32_t nFallback;
};

// Largest cluster.
const Row kMax512_12[] = {{1827, 8192, 8}, {8192, 16384, 16}, {16384, 32131, 32}};
const Row kMax512_16[] = {{33012, 524120, 8}, {524120, 1048241, 32}, {1048241, 8385931, 128}};
const Row kMax512_32[] = {{80262, 133000, 1},        {133000, 266000, 2},       {266000, 532000, 4},
                          {532000, 1048576, 8},      {1048576, 2097152, 16},    {2097152, 4194304, 32},
                          {4194304, 8388608, 64},    {8388608, 4294967297, 128}};
const Row kMax1024_12[] = {{kAny0, kAny1, 32}};
const Row kMax1024_16[] = {{16506, 262060, 4}, {262060, 524120, 16}, {524120, 4192965, 128}, {4192965, 8385931, 256}};
const Row kMax1024_32[] = {{40131, 524288, 4},         {524288, 1048576, 8},          {1048576, 2097152, 16},
                           {2097152, 4194304, 32},     {4194304, 2147483648, 128},    {2147483648, 4294967297, 256}};
const Row kMax2048_12[] = {{kAny0, kAny1, 16}};
const Row kMax2048_16[] = {{8253, 131030, 2}, {131030, 262060, 8}, {262060, 2096482, 64}, {2096482, 8385931, 128}};
const Row kMax2048_32[] = {{20065, 262144, 2},         {262144, 524288, 4},           {524288, 1048576, 8},
                           {1048576, 2097152, 16},     {2097152, 1073741824, 64},     {1073741824, 4294967297, 128}};
const Row kMax4096_12[] = {{kAny0, kAny1, 8}};
const Row kMax4096_16[] = {{4126, 65515, 1}, {65515, 131030, 4}, {131030, 1048241, 32}, {1048241, 8385931, 64}};
const Row kMax4096_32[] = {{10032, 131072, 1},         {131072, 262144, 2},           {262144, 524288, 4},
                           {524288, 1048576, 8},       {1048576, 536870912, 32},      {536870912, 4294967297, 64}};

const Table kMax[] = {
    {512, R(kMax512_12), R(kMax512_16), R(kMax512_32), 4},
    {1024, R(kMax1024_12), R(kMax1024_16), R(kMax1024_32), 32},
    {2048, R(kMax2048_12), R(kMax2048_16), R(kMax2048_32), 16},
    {4096, R(kMax4096_12), R(kMax4096_16), R(kMax4096_32), 8},
};

// Smallest cluster.
const Row kMin512_12[] = {{1827, 8192, 2}, {8192, 16384, 4}, {16384, 32131, 8}};
const Row kMin512_16[] = {{33012, 65536, 1},     {65536, 131072, 2},     {131072, 262144, 4},
                          {262144, 524288, 8},   {524288, 1048576, 16},  {1048576, 2097152, 32},
                          {2097152, 4194304, 64}, {4194304, 8385931, 128}};
const Row kMin512_32[] = {{80262, 134217728, 1},          {134217728, 268435456, 2},
                          {268435456, 536870912, 4},      {536870912, 1073741824, 8},
                          {1073741824, 2147483648, 16},   {2147483648, 4294967297, 32}};
const Row kMin1024_12[] = {{kAny0, kAny1, 4}};
const Row kMin1024_16[] = {{16506, 262144, 4},    {262144, 524288, 8},   {524288, 1048576, 16},
                           {1048576, 2097152, 32}, {2097152, 8385931, 64}};
const Row kMin1024_32[] = {{40131, 536870912, 4},        {536870912, 1073741824, 8},
                           {1073741824, 2147483648, 16}, {2147483648, 4294967297, 128}};
const Row kMin2048_12[] = {{kAny0, kAny1, 2}};
const Row kMin2048_16[] = {{8253, 131072, 2},   {131072, 262144, 4},    {262144, 524288, 8},
                           {524288, 1048576, 16}, {1048576, 8385931, 32}};
const Row kMin2048_32[] = {{20065, 268435456, 2},       {268435456, 536870912, 4},
                           {536870912, 1073741824, 8},  {1073741824, 4294967297, 64}};
const Row kMin4096_12[] = {{kAny0, kAny1, 1}};
const Row kMin4096_16[] = {{4126, 65536, 1},   {65536, 131072, 2},   {131072, 262144, 4},
                           {262144, 524288, 8}, {524288, 8385931, 16}};
const Row kMin4096_32[] = {{10032, 134217728, 1},      {134217728, 268435456, 2},
                           {268435456, 536870912, 4},  {536870912, 4294967297, 32}};

const Table kMin[] = {
    {512, R(kMin512_12), R(kMin512_16), R(kMin512_32), 4},
    {1024, R(kMin1024_12), R(kMin1024_16), R(kMin1024_32), 16},
    {2048, R(kMin2048_12), R(kMin2048_16), R(kMin2048_32), 8},
    {4096, R(kMin4096_12), R(kMin4096_16), R(kMin4096_32), 4},
};

// Default cluster of a new volume.
const Row kDef512_12[] = {{1827, 8192, 2}, {8192, 16384, 4}, {16384, 32131, 8}};
const Row kDef512_16[] = {{33012, 65515, 1},      {65515, 131030, 2},     {131030, 262060, 4},
                          {262060, 524120, 8},    {524120, 1048241, 16},  {1048241, 2096482, 32},
                          {2096482, 4192965, 64}, {4192965, 8385931, 128}};
const Row kDef512_32[] = {{80262, 133000, 1},           {133000, 266000, 2},        {266000, 532000, 4},
                          {532000, 16777216, 8},        {16777216, 33554432, 16},   {33554432, 67108864, 32},
                          {67108864, 1073741824, 64},   {1073741824, 4294967297, 128}};
const Row kDef1024_12[] = {{kAny0, kAny1, 4}};
const Row kDef1024_16[] = {{16506, 262060, 4},     {262060, 524120, 8},   {524120, 1048241, 16},
                           {1048241, 2096482, 32}, {2096482, 8385931, 64}};
const Row kDef1024_32[] = {{40131, 8388608, 4},         {8388608, 16777216, 8},       {16777216, 33554432, 16},
                           {33554432, 536870912, 32},   {536870912, 2147483648, 64},  {2147483648, 4294967297, 256}};
const Row kDef2048_12[] = {{kAny0, kAny1, 2}};
const Row kDef2048_16[] = {{8253, 131030, 2},    {131030, 262060, 4},  {262060, 524120, 8},
                           {524120, 1048241, 16}, {1048241, 8385931, 32}};
const Row kDef2048_32[] = {{20065, 4194304, 2},          {4194304, 8388608, 4},        {8388608, 16777216, 8},
                           {16777216, 268435456, 16},    {268435456, 1073741824, 32},  {1073741824, 4294967297, 128}};
const Row kDef4096_12[] = {{kAny0, kAny1, 1}};
const Row kDef4096_16[] = {{4126, 65515, 1},   {65515, 131030, 2},  {131030, 262060, 4},
                           {262060, 524120, 8}, {524120, 8385931, 16}};
const Row kDef4096_32[] = {{10032, 2097152, 1},          {2097152, 4194304, 2},        {4194304, 8388608, 4},
                           {8388608, 134217728, 8},      {134217728, 536870912, 16},   {536870912, 4294967297, 64}};

const Table kDefault[] = {
    {512, R(kDef512_12), R(kDef512_16), R(kDef512_32), 8},
    {1024, R(kDef1024_12), R(kDef1024_16), R(kDef1024_32), 0},
    {2048, R(kDef2048_12), R(kDef2048_16), R(kDef2048_32), 0},
    {4096, R(kDef4096_12), R(kDef4096_16), R(kDef4096_32), 0},
};

// The boot sector holds sectors per cluster in one byte and accepts powers
// of two up to 128; a rule that says 256 would format a volume the engine
// itself rejects, so every answer is kept within that.
constexpr uint32_t kLargestStorable = 128;

uint32_t Lookup(const Table (&tables)[4], int64_t nSectors, int32_t nFsType, int32_t nBytesPerSector)
{
    for (const Table& t : tables) {
        if (static_cast<int64_t>(t.nBytesPerSector) != nBytesPerSector)
            continue;
        const Rows* pRows = nullptr;
        if (nFsType == FAT_FS_FAT12)
            pRows = &t.fat12;
        else if (nFsType == FAT_FS_FAT16)
            pRows = &t.fat16;
        else if (nFsType == FAT_FS_FAT32)
            pRows = &t.fat32;
        uint32_t nValue = t.nFallback;
        if (pRows) {
            for (size_t i = 0; i < pRows->n; ++i) {
                if (nSectors >= pRows->p[i].nFrom && nSectors < pRows->p[i].nTo) {
                    nValue = pRows->p[i].nValue;
                    break;
                }
            }
        }
        return std::min(nValue, kLargestStorable);
    }
    return 0;
}

} // namespace

uint32_t FatGetMaxClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector)
{
    return Lookup(kMax, nVolumeSectors, nFsType, nBytesPerSector);
}

uint32_t FatGetMinClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector)
{
    return Lookup(kMin, nVolumeSectors, nFsType, nBytesPerSector);
}

uint32_t FatGetDefaultClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector)
{
    return Lookup(kDefault, nVolumeSectors, nFsType, nBytesPerSector);
}
