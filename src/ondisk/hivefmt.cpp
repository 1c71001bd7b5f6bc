#include "ondisk/hivefmt.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "ondisk/lebytes.h"

namespace {

uint32_t RawXor(const uint8_t* pBaseBlock)
{
    uint32_t n = 0;
    for (size_t i = 0; i < HIVE_BB_CHECKSUM; i += 4)
        n ^= GetLe32(pBaseBlock + i);
    return n;
}

// Cells in use: offset from the start of the bins -> length of the cell's contents.
using UsedCells = std::map<uint32_t, uint32_t>;

constexpr uint32_t NO_CELL = 0xFFFFFFFFu;
constexpr int MAX_KEY_DEPTH = 512;
constexpr uint32_t NK_FIXED = 76;
constexpr uint32_t VK_FIXED = 20;
constexpr uint32_t SK_FIXED = 20;
constexpr uint32_t DATA_INLINE = 0x80000000u;
constexpr uint32_t BIG_DATA_LIMIT = 16344;

class CCellWalk {
public:
    CCellWalk(const uint8_t* pBins, const UsedCells& used) : m_pBins(pBins), m_used(used) {}

    bool Key(uint32_t nOffset, int nDepth)
    {
        uint32_t nLen = 0;
        const uint8_t* p = Cell(nOffset, "nk", NK_FIXED, &nLen);
        if (!p || nDepth > MAX_KEY_DEPTH || !m_keys.insert(nOffset).second)
            return false;
        if (NK_FIXED + GetLe16(p + 72) > nLen)
            return false;
        if (!Security(GetLe32(p + 44)))
            return false;
        const uint32_t nClass = GetLe32(p + 48);
        if (nClass != NO_CELL && !Cell(nClass, nullptr, GetLe16(p + 74), &nLen))
            return false;
        if (!Values(GetLe32(p + 36), GetLe32(p + 40)))
            return false;
        std::vector<uint32_t> children;
        if (GetLe32(p + 20) != 0 || GetLe32(p + 28) != NO_CELL) {
            if (!SubkeyList(GetLe32(p + 28), 0, &children) || children.size() != GetLe32(p + 20))
                return false;
        }
        for (uint32_t nChild : children) {
            if (!Key(nChild, nDepth + 1))
                return false;
        }
        return true;
    }

private:
    // The contents of a cell in use that starts at nOffset, holds at least
    // nMin bytes and, when pszSig is given, starts with that signature.
    const uint8_t* Cell(uint32_t nOffset, const char* pszSig, uint32_t nMin, uint32_t* pLen) const
    {
        const auto it = m_used.find(nOffset);
        if (it == m_used.end() || it->second < nMin)
            return nullptr;
        const uint8_t* p = m_pBins + nOffset + 4;
        if (pszSig && (it->second < 2 || std::memcmp(p, pszSig, 2) != 0))
            return nullptr;
        *pLen = it->second;
        return p;
    }

    bool Security(uint32_t nOffset)
    {
        if (nOffset == NO_CELL)
            return true;
        if (!m_security.insert(nOffset).second)
            return true;
        uint32_t nLen = 0;
        const uint8_t* p = Cell(nOffset, "sk", SK_FIXED, &nLen);
        if (!p || SK_FIXED + static_cast<uint64_t>(GetLe32(p + 16)) > nLen)
            return false;
        // The ring's neighbours are rewritten when a record leaves it.
        return Cell(GetLe32(p + 4), "sk", SK_FIXED, &nLen) && Cell(GetLe32(p + 8), "sk", SK_FIXED, &nLen);
    }

    bool Values(uint32_t nCount, uint32_t nList)
    {
        if (nCount == 0)
            return true;
        uint32_t nLen = 0;
        const uint8_t* p = Cell(nList, nullptr, 0, &nLen);
        if (!p || static_cast<uint64_t>(nCount) * 4 > nLen)
            return false;
        for (uint32_t i = 0; i < nCount; ++i) {
            if (!Value(GetLe32(p + 4 * i)))
                return false;
        }
        return true;
    }

    bool Value(uint32_t nOffset)
    {
        uint32_t nLen = 0;
        const uint8_t* p = Cell(nOffset, "vk", VK_FIXED, &nLen);
        if (!p || VK_FIXED + GetLe16(p + 2) > nLen)
            return false;
        const uint32_t nSize = GetLe32(p + 4);
        if ((nSize & DATA_INLINE) != 0)
            return (nSize & ~DATA_INLINE) <= 4;
        if (nSize == 0)
            return true;
        const uint32_t nData = GetLe32(p + 8);
        const uint8_t* pData = Cell(nData, nullptr, 0, &nLen);
        if (!pData)
            return false;
        if (nSize <= nLen)
            return true;
        // Larger data lies in segments listed by a "db" record.
        if (nSize <= BIG_DATA_LIMIT || nLen < 8 || std::memcmp(pData, "db", 2) != 0)
            return false;
        const uint32_t nSegments = GetLe16(pData + 2);
        const uint8_t* pList = Cell(GetLe32(pData + 4), nullptr, nSegments * 4, &nLen);
        if (!pList || nSegments == 0)
            return false;
        uint64_t nHeld = 0;
        for (uint32_t i = 0; i < nSegments; ++i) {
            uint32_t nSegLen = 0;
            if (!Cell(GetLe32(pList + 4 * i), nullptr, 0, &nSegLen))
                return false;
            nHeld += nSegLen;
        }
        return nHeld >= nSize;
    }

    // A sub-key list (lf, lh, li, or ri: a list of such lists) into its keys' offsets.
    bool SubkeyList(uint32_t nOffset, int nLevel, std::vector<uint32_t>* pKeys)
    {
        uint32_t nLen = 0;
        const uint8_t* p = Cell(nOffset, nullptr, 4, &nLen);
        if (!p || nLevel > 1 || !m_lists.insert(nOffset).second)
            return false;
        const uint32_t nCount = GetLe16(p + 2);
        const bool bHashed = std::memcmp(p, "lf", 2) == 0 || std::memcmp(p, "lh", 2) == 0;
        const bool bIndex = std::memcmp(p, "ri", 2) == 0;
        if (!bHashed && !bIndex && std::memcmp(p, "li", 2) != 0)
            return false;
        const uint32_t nStep = bHashed ? 8 : 4;
        if (4 + static_cast<uint64_t>(nCount) * nStep > nLen)
            return false;
        for (uint32_t i = 0; i < nCount; ++i) {
            const uint32_t nEntry = GetLe32(p + 4 + nStep * i);
            if (bIndex) {
                if (!SubkeyList(nEntry, nLevel + 1, pKeys))
                    return false;
            } else {
                pKeys->push_back(nEntry);
            }
        }
        return true;
    }

    const uint8_t* m_pBins;
    const UsedCells& m_used;
    std::set<uint32_t> m_keys;
    std::set<uint32_t> m_security;
    std::set<uint32_t> m_lists;
};

// The cells of one bin fill it exactly.
bool CellsFillBin(const uint8_t* pBin, size_t nBinSize, size_t nBinsOffset, UsedCells* pUsed)
{
    size_t nPos = HIVE_BIN_HEADER_SIZE;
    while (nPos < nBinSize) {
        if (nBinSize - nPos < 4)
            return false;
        const int32_t nRaw = static_cast<int32_t>(GetLe32(pBin + nPos));
        const uint32_t nSize = nRaw < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(nRaw)) : static_cast<uint32_t>(nRaw);
        if (nSize == 0 || nSize % 8 != 0 || nSize > nBinSize - nPos)
            return false;
        if (nRaw < 0)
            (*pUsed)[static_cast<uint32_t>(nBinsOffset + nPos)] = nSize - 4;
        nPos += nSize;
    }
    return true;
}

}  // namespace

uint32_t HiveBaseBlockChecksum(const uint8_t* pBaseBlock)
{
    const uint32_t n = RawXor(pBaseBlock);
    if (n == 0)
        return 1;
    if (n == 0xFFFFFFFFu)
        return 0xFFFFFFFEu;
    return n;
}

HiveLayoutFault CheckHiveLayout(const uint8_t* pFile, size_t nLen)
{
    if (nLen < HIVE_BASE_BLOCK_SIZE + HIVE_BIN_ALIGN)
        return HiveLayoutFault::TooShort;
    if (std::memcmp(pFile, "regf", 4) != 0)
        return HiveLayoutFault::BadSignature;
    // Some writers store the plain XOR without the system's two substitutions.
    const uint32_t nStored = GetLe32(pFile + HIVE_BB_CHECKSUM);
    if (nStored != HiveBaseBlockChecksum(pFile) && nStored != RawXor(pFile))
        return HiveLayoutFault::BadChecksum;
    const uint32_t nMinor = GetLe32(pFile + HIVE_BB_MINOR);
    if (GetLe32(pFile + HIVE_BB_MAJOR) != 1 || nMinor < 2 || nMinor > 6 || GetLe32(pFile + HIVE_BB_TYPE) != 0 ||
        GetLe32(pFile + HIVE_BB_FORMAT) != 1)
        return HiveLayoutFault::BadVersion;
    const uint32_t nBins = GetLe32(pFile + HIVE_BB_BINS_LENGTH);
    if (nBins == 0 || nBins % HIVE_BIN_ALIGN != 0 || nBins > nLen - HIVE_BASE_BLOCK_SIZE)
        return HiveLayoutFault::BadBinsLength;
    const uint32_t nRoot = GetLe32(pFile + HIVE_BB_ROOT_CELL);
    if (nRoot >= nBins)
        return HiveLayoutFault::BadRootCell;

    const uint8_t* pBins = pFile + HIVE_BASE_BLOCK_SIZE;
    UsedCells used;
    size_t nOffset = 0;
    while (nOffset < nBins) {
        const uint8_t* pBin = pBins + nOffset;
        if (nBins - nOffset < HIVE_BIN_ALIGN || std::memcmp(pBin, "hbin", 4) != 0 || GetLe32(pBin + 4) != nOffset)
            return HiveLayoutFault::BadBin;
        const uint32_t nSize = GetLe32(pBin + 8);
        if (nSize == 0 || nSize % HIVE_BIN_ALIGN != 0 || nSize > nBins - nOffset)
            return HiveLayoutFault::BadBin;
        if (!CellsFillBin(pBin, nSize, nOffset, &used))
            return HiveLayoutFault::BadCell;
        nOffset += nSize;
    }
    if (used.find(nRoot) == used.end())
        return HiveLayoutFault::BadRootCell;
    CCellWalk walk(pBins, used);
    return walk.Key(nRoot, 0) ? HiveLayoutFault::None : HiveLayoutFault::BadKey;
}
