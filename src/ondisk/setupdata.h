// The installation volume's identity as the program records it at start in
// the "SetupData" value of its uninstall key (REG_BINARY, 25 bytes):
//   0  style: 0 MBR, any other value GPT
//   1  the partition's starting offset in bytes (u64)
//   9  disk identity, 16 bytes: the MBR signature (u32) and zeros, or the
//      GPT disk GUID as stored
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t SETUP_DATA_BYTES = 25;
constexpr size_t SETUP_DATA_STYLE = 0;
constexpr size_t SETUP_DATA_OFFSET = 1;
constexpr size_t SETUP_DATA_IDENTITY = 9;

using SetupData = std::array<uint8_t, SETUP_DATA_BYTES>;

struct SetupVolumeId {
    bool bGpt = false;
    uint64_t nByteOffset = 0;
    uint32_t nSignature = 0;     // MBR
    uint8_t diskGuid[16] = {};   // GPT
};

SetupData EncodeSetupData(const SetupVolumeId& id);
// Bytes beyond nBytes read as zero, as a value that is missing or short.
SetupVolumeId DecodeSetupData(const uint8_t* pBytes, size_t nBytes);
