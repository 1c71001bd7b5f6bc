#include "ondisk/reparsefmt.h"

#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"

ReparseCheck EncodeMountPoint(const std::wstring& strTarget, std::vector<uint8_t>* pBuffer)
{
    pBuffer->clear();
    const std::u16string units = WideToUtf16Units(strTarget);
    if (units.empty())
        return ReparseCheck_Empty;
    if (units.size() > REPARSE_MP_MAX_TARGET_UNITS)
        return ReparseCheck_TooLong;
    const size_t nName = units.size() * 2;
    pBuffer->assign(nName + 20, 0);
    uint8_t* p = pBuffer->data();
    PutLe32(p + REPARSE_HDR_TAG, REPARSE_TAG_MOUNT_POINT);
    PutLe16(p + REPARSE_HDR_DATA_LENGTH, static_cast<uint16_t>(nName + 12));
    PutLe16(p + REPARSE_MP_SUBST_OFFSET, 0);
    PutLe16(p + REPARSE_MP_SUBST_LENGTH, static_cast<uint16_t>(nName));
    PutLe16(p + REPARSE_MP_PRINT_OFFSET, static_cast<uint16_t>(nName + 2));
    PutLe16(p + REPARSE_MP_PRINT_LENGTH, 0);
    for (size_t i = 0; i < units.size(); ++i)
        PutLe16(p + REPARSE_MP_NAMES + 2 * i, static_cast<uint16_t>(units[i]));
    return ReparseCheck_Ok;
}

std::vector<uint8_t> EncodeReparseHeader(uint32_t nTag)
{
    std::vector<uint8_t> header(REPARSE_HDR_SIZE, 0);
    PutLe32(header.data() + REPARSE_HDR_TAG, nTag);
    return header;
}

uint32_t ReparseTagOf(const uint8_t* pBuffer, size_t nBytes)
{
    return nBytes < REPARSE_HDR_SIZE ? 0 : GetLe32(pBuffer + REPARSE_HDR_TAG);
}

ReparseCheck DecodeMountPoint(const uint8_t* pBuffer, size_t nBytes, std::wstring* pSubstitute, std::wstring* pPrint)
{
    pSubstitute->clear();
    if (pPrint)
        pPrint->clear();
    if (nBytes < REPARSE_HDR_SIZE)
        return ReparseCheck_Short;
    if (GetLe32(pBuffer + REPARSE_HDR_TAG) != REPARSE_TAG_MOUNT_POINT)
        return ReparseCheck_NotMountPoint;
    const size_t nData = GetLe16(pBuffer + REPARSE_HDR_DATA_LENGTH);
    if (nData < REPARSE_MP_NAMES - REPARSE_HDR_SIZE || REPARSE_HDR_SIZE + nData > nBytes)
        return ReparseCheck_Short;
    // The names lie between the fixed fields and the end of the data.
    const size_t nNames = REPARSE_HDR_SIZE + nData - REPARSE_MP_NAMES;
    auto name = [&](size_t nOffsetField, size_t nLengthField, std::wstring* pOut) {
        const size_t nOffset = GetLe16(pBuffer + nOffsetField);
        const size_t nLength = GetLe16(pBuffer + nLengthField);
        if ((nOffset | nLength) & 1 || nOffset + nLength > nNames)
            return false;
        if (pOut)
            *pOut = Utf16LeDecode(pBuffer + REPARSE_MP_NAMES + nOffset, nLength);
        return true;
    };
    if (!name(REPARSE_MP_SUBST_OFFSET, REPARSE_MP_SUBST_LENGTH, pSubstitute) ||
        !name(REPARSE_MP_PRINT_OFFSET, REPARSE_MP_PRINT_LENGTH, pPrint)) {
        pSubstitute->clear();
        return ReparseCheck_BadName;
    }
    return ReparseCheck_Ok;
}
