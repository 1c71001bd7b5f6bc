#include "ondisk/setupdata.h"

#include <algorithm>
#include <cstring>

#include "ondisk/lebytes.h"

SetupData EncodeSetupData(const SetupVolumeId& id)
{
    SetupData data{};
    data[SETUP_DATA_STYLE] = id.bGpt ? 1 : 0;
    PutLe64(data.data() + SETUP_DATA_OFFSET, id.nByteOffset);
    if (id.bGpt)
        std::memcpy(data.data() + SETUP_DATA_IDENTITY, id.diskGuid, 16);
    else
        PutLe32(data.data() + SETUP_DATA_IDENTITY, id.nSignature);
    return data;
}

SetupVolumeId DecodeSetupData(const uint8_t* pBytes, size_t nBytes)
{
    SetupData data{};
    if (pBytes)
        std::memcpy(data.data(), pBytes, std::min(nBytes, data.size()));
    SetupVolumeId id;
    id.bGpt = data[SETUP_DATA_STYLE] != 0;
    id.nByteOffset = GetLe64(data.data() + SETUP_DATA_OFFSET);
    if (id.bGpt)
        std::memcpy(id.diskGuid, data.data() + SETUP_DATA_IDENTITY, 16);
    else
        id.nSignature = GetLe32(data.data() + SETUP_DATA_IDENTITY);
    return id;
}
