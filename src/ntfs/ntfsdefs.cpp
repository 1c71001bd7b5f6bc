#include "ntfs/ntfsdefs.h"

#include "ondisk/utf16le.h"

namespace ntfs {

std::wstring Utf16ToWide(const uint8_t* p, size_t nUnits)
{
    return Utf16LeDecode(p, nUnits * 2);
}

std::string WideToUtf16(const std::wstring& s)
{
    const std::vector<uint8_t> bytes = Utf16LeEncode(s);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace ntfs
