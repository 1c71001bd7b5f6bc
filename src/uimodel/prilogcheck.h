// The primary/logical conversion dialog's explanation and whether its OK is
// enabled: a partition becomes logical only with 256 MiB free, since its
// extended boot record may have to be made room for in front of it.
#pragma once

#include <cstdint>
#include <string>

namespace uim {

// The free sectors a partition needs to become logical.
int64_t PrilogFreeLimit(uint32_t nBytesPerSector);

struct PrilogExplanation {
    std::wstring strKey;   // 0171 to logical, 0172 too little free space, 0173 to primary
    std::wstring strText;
    bool bOk = false;
};
PrilogExplanation ExplainPrilog(bool bToLogical, int64_t nTotal, int64_t nUsed, uint32_t nBytesPerSector,
                                const std::wstring& strLabel, wchar_t chLetter);

} // namespace uim
