#include "platform/guidgen.h"

#include <cstring>

#include "platform/win.h"

#ifdef _WIN32
#include <rpc.h>
#else
#include <mutex>
#include <random>
#endif

bool GenerateGuid(uint8_t* pGuid)
{
#ifdef _WIN32
    UUID uuid;
    RPC_STATUS status = UuidCreate(&uuid);
    if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY)
        return false;
    // A GUID's memory image on a little-endian machine is its on-disk order.
    std::memcpy(pGuid, &uuid, 16);
    return true;
#else
    static std::mutex s_mutex;
    static std::mt19937_64 s_engine = [] {
        std::random_device rd;
        std::seed_seq seq {rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }();
    uint64_t nHigh, nLow;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        nHigh = s_engine();
        nLow = s_engine();
    }
    for (int i = 0; i < 8; ++i) {
        pGuid[i] = static_cast<uint8_t>(nHigh >> (8 * i));
        pGuid[8 + i] = static_cast<uint8_t>(nLow >> (8 * i));
    }
    // Version 4 in the high nibble of the third group (stored little-endian,
    // so byte 7), the RFC 4122 variant in the top bits of byte 8.
    pGuid[7] = static_cast<uint8_t>((pGuid[7] & 0x0F) | 0x40);
    pGuid[8] = static_cast<uint8_t>((pGuid[8] & 0x3F) | 0x80);
    return true;
#endif
}
