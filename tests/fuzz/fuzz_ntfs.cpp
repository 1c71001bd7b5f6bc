// libFuzzer entry: the NTFS record, mapping-pairs, attribute-list, index and
// boot-sector parsers on arbitrary bytes. Seeds: tests/unit/ntfs/fuzzseeds.cpp.
#include <cstddef>
#include <cstdint>

#include "fuzzseeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nLen)
{
    ntfstest::FuzzOne(pData, nLen);
    return 0;
}
