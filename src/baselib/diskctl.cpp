#include "baselib/diskctl.h"

#include <cstddef>
#include <cstring>
#include <functional>

#include "engine/Include/DiskIO.h"
#include "ondisk/gptformat.h"
#include "ondisk/lebytes.h"
#include "platform/device.h"
#include "platform/diskioctl.h"

namespace NQBASE_STATIC {

namespace {

constexpr size_t MBR_SIGNATURE = 440;
constexpr DWORD ERROR_NO_SUCH_ENTRY = 1168;  // ERROR_NOT_FOUND

bool IsEmptyEntry(const uint8_t* pEntry)
{
    return GptGuidIsZero(pEntry + GPT_ENT_TYPE);
}

}  // namespace

// One copy of the GPT: its header sector, decoded fields and whole entry array.
struct GptCopy {
    uint64_t nLba = 0;
    std::vector<uint8_t> header;
    GptHeaderInfo info;
    std::vector<uint8_t> array;
    bool bSound = false;
};

struct DiskControl::Table {
    uint32_t nSectorSize = 0;
    uint64_t nTotalSectors = 0;
    GptCopy primary;
    GptCopy backup;
};

bool DiskControl::Fail(DWORD nError)
{
    m_nLastError = nError;
    return false;
}

bool DiskControl::Open(uint32_t nDisk)
{
    Close();
    m_h = OpenDisk(nDisk);
    if (m_h == INVALID_HANDLE_VALUE || m_h == nullptr) {
        m_h = INVALID_HANDLE_VALUE;
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    return true;
}

bool DiskControl::Close()
{
    if (m_h != INVALID_HANDLE_VALUE)
        CloseDisk(m_h);
    m_h = INVALID_HANDLE_VALUE;
    return true;
}

bool DiskControl::GetSectorSize(uint32_t* pBytes)
{
    if (m_h == INVALID_HANDLE_VALUE)
        return Fail(ERROR_INVALID_HANDLE);
    *pBytes = GetBytesPerSector(m_h);
    return *pBytes != 0;
}

bool DiskControl::GetLength(uint64_t* pBytes)
{
    GET_LENGTH_INFORMATION length {};
    DWORD dwReturned = 0;
    if (m_h == INVALID_HANDLE_VALUE)
        return Fail(ERROR_INVALID_HANDLE);
    if (!PlatDeviceIoControl(m_h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), &dwReturned) ||
        dwReturned < sizeof(length) || length.Length.QuadPart <= 0)
        return Fail(ERROR_INVALID_FUNCTION);
    *pBytes = static_cast<uint64_t>(length.Length.QuadPart);
    return true;
}

bool DiskControl::GetPartitionStyle(int32_t* pStyle)
{
    if (m_h == INVALID_HANDLE_VALUE)
        return Fail(ERROR_INVALID_HANDLE);
    // Room for the header and the 128 entries a GPT may hold.
    std::vector<uint8_t> layout(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) +
                                    128 * sizeof(PARTITION_INFORMATION_EX),
                                0);
    DWORD dwReturned = 0;
    if (!PlatDeviceIoControl(m_h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, layout.data(),
                             static_cast<DWORD>(layout.size()), &dwReturned) ||
        dwReturned < sizeof(int32_t))
        return Fail(PlatGetLastError() ? PlatGetLastError() : ERROR_INVALID_FUNCTION);
    const int32_t nStyle = static_cast<int32_t>(GetLe32(layout.data()));
    *pStyle = nStyle >= PARTITION_STYLE_MBR && nStyle <= PARTITION_STYLE_RAW ? nStyle : 3;
    return true;
}

bool DiskControl::GetProductId(std::string* pText)
{
    if (m_h == INVALID_HANDLE_VALUE)
        return Fail(ERROR_INVALID_HANDLE);
    std::vector<uint8_t> answer(4096);
    DWORD dwReturned = 0;
    if (!QueryStorageDeviceProperty(m_h, &answer, &dwReturned) || dwReturned < sizeof(STORAGE_DEVICE_DESCRIPTOR))
        return Fail(PlatGetLastError() ? PlatGetLastError() : ERROR_INVALID_FUNCTION);
    STORAGE_DEVICE_DESCRIPTOR desc;
    std::memcpy(&desc, answer.data(), sizeof(desc));
    std::string strText = StorageAnswerText(answer, dwReturned, desc.VendorIdOffset) +
                          StorageAnswerText(answer, dwReturned, desc.ProductIdOffset);
    // The first character stays, space or not.
    while (strText.size() > 1 && strText.back() == ' ')
        strText.pop_back();
    *pText = strText;
    return true;
}

bool DiskControl::IsUsbDisk(bool* pUsb)
{
    if (m_h == INVALID_HANDLE_VALUE)
        return Fail(ERROR_INVALID_HANDLE);
    std::vector<uint8_t> answer(sizeof(STORAGE_DEVICE_DESCRIPTOR) + 512);
    DWORD dwReturned = 0;
    if (!QueryStorageDeviceProperty(m_h, &answer, &dwReturned) || dwReturned < sizeof(STORAGE_DEVICE_DESCRIPTOR))
        return Fail(PlatGetLastError() ? PlatGetLastError() : ERROR_INVALID_FUNCTION);
    STORAGE_DEVICE_DESCRIPTOR desc;
    std::memcpy(&desc, answer.data(), sizeof(desc));
    *pUsb = desc.BusType == BusTypeUsb;
    return true;
}

bool DiskControl::UpdateProperties()
{
    if (m_h == INVALID_HANDLE_VALUE)
        return Fail(ERROR_INVALID_HANDLE);
    DWORD dwReturned = 0;
    if (!PlatDeviceIoControl(m_h, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &dwReturned))
        return Fail(PlatGetLastError() ? PlatGetLastError() : ERROR_INVALID_FUNCTION);
    return true;
}

bool DiskControl::ReadSectors(void* pBuffer, uint32_t nBytes, uint64_t nSector)
{
    uint32_t nSectorSize = 0;
    if (!pBuffer || nBytes == 0 || !GetSectorSize(&nSectorSize) || nBytes % nSectorSize != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!ReadSectorFull(m_h, pBuffer, static_cast<int64_t>(nSector), static_cast<int32_t>(nBytes / nSectorSize)))
        return Fail(ERROR_READ_FAULT);
    return true;
}

bool DiskControl::WriteSectors(const void* pBuffer, uint32_t nBytes, uint64_t nSector)
{
    uint32_t nSectorSize = 0;
    if (!pBuffer || nBytes == 0 || !GetSectorSize(&nSectorSize) || nBytes % nSectorSize != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!WriteSector(m_h, pBuffer, static_cast<int64_t>(nSector), static_cast<int32_t>(nBytes / nSectorSize)))
        return Fail(ERROR_WRITE_FAULT);
    return true;
}

bool DiskControl::GetMbrSignature(uint32_t* pSignature)
{
    uint32_t nSectorSize = 0;
    if (!GetSectorSize(&nSectorSize))
        return false;
    std::vector<uint8_t> sector(nSectorSize);
    if (!ReadSectors(sector.data(), nSectorSize, 0))
        return false;
    *pSignature = GetLe32(sector.data() + MBR_SIGNATURE);
    return true;
}

bool DiskControl::GetGptDiskGuid(uint8_t* pGuid)
{
    Table table;
    if (!LoadTable(&table))
        return false;
    std::memcpy(pGuid, table.primary.info.diskGuid, 16);
    return true;
}

bool DiskControl::LoadTable(Table* pTable)
{
    uint64_t nLength = 0;
    if (!GetSectorSize(&pTable->nSectorSize) || !GetLength(&nLength))
        return false;
    pTable->nTotalSectors = nLength / pTable->nSectorSize;
    auto load = [&](uint64_t nLba, GptCopy* pCopy) {
        pCopy->nLba = nLba;
        pCopy->header.assign(pTable->nSectorSize < GPT_HEADER_BYTES ? GPT_HEADER_BYTES : pTable->nSectorSize, 0);
        if (nLba >= pTable->nTotalSectors || !ReadSectorFull(m_h, pCopy->header.data(), static_cast<int64_t>(nLba), 1))
            return;
        if (!GptCheckHeader(pCopy->header.data(), pTable->nSectorSize, nLba, pTable->nTotalSectors, &pCopy->info).empty())
            return;
        const uint64_t nSectors = GptArraySectors(pCopy->info, pTable->nSectorSize);
        pCopy->array.assign(static_cast<size_t>(nSectors * pTable->nSectorSize), 0);
        if (!ReadSectorFull(m_h, pCopy->array.data(), static_cast<int64_t>(pCopy->info.nEntryLba),
                            static_cast<int32_t>(nSectors)))
            return;
        pCopy->bSound = GptCheckArray(pCopy->array.data(), pCopy->info);
    };
    load(1, &pTable->primary);
    if (!pTable->primary.bSound)
        return Fail(ERROR_INVALID_DATA);
    load(pTable->primary.info.nAlternateLba, &pTable->backup);
    return true;
}

bool DiskControl::FindEntry(const Table& table, uint64_t nFirstLba, const uint8_t* pGuid, size_t* pOffset)
{
    const GptCopy& copy = table.primary;
    for (uint64_t i = 0; i < copy.info.nEntryCount; ++i) {
        const size_t nOffset = static_cast<size_t>(i * copy.info.nEntrySize);
        const uint8_t* pEntry = copy.array.data() + nOffset;
        if (IsEmptyEntry(pEntry))
            continue;
        const bool bMatch = pGuid ? std::memcmp(pEntry + GPT_ENT_UNIQUE, pGuid, 16) == 0
                                  : GetLe64(pEntry + GPT_ENT_FIRST) == nFirstLba;
        if (bMatch) {
            *pOffset = nOffset;
            return true;
        }
    }
    return Fail(ERROR_NO_SUCH_ENTRY);
}

bool DiskControl::WriteTable(Table* pTable)
{
    // Both copies must be sound and hold the same entries before either is changed.
    GptCopy& primary = pTable->primary;
    GptCopy& backup = pTable->backup;
    if (!backup.bSound || backup.info.nEntryCount != primary.info.nEntryCount ||
        backup.info.nEntrySize != primary.info.nEntrySize)
        return Fail(ERROR_INVALID_DATA);
    auto write = [&](GptCopy& copy) {
        copy.info.nArrayCrc = GptCrc32(copy.array.data(), static_cast<size_t>(GptArrayBytes(copy.info)));
        std::vector<uint8_t> header(copy.header.size(), 0);
        GptEncodeHeader(copy.info, header.data(), pTable->nSectorSize);
        const uint64_t nSectors = copy.array.size() / pTable->nSectorSize;
        return WriteSector(m_h, copy.array.data(), static_cast<int64_t>(copy.info.nEntryLba),
                           static_cast<int32_t>(nSectors)) &&
               WriteSector(m_h, header.data(), static_cast<int64_t>(copy.nLba), 1);
    };
    if (!write(backup) || !write(primary))
        return Fail(ERROR_WRITE_FAULT);
    return true;
}

bool DiskControl::GetGptPartitionType(uint64_t nFirstLba, uint8_t* pType)
{
    Table table;
    size_t nOffset = 0;
    if (!LoadTable(&table) || !FindEntry(table, nFirstLba, nullptr, &nOffset))
        return false;
    std::memcpy(pType, table.primary.array.data() + nOffset + GPT_ENT_TYPE, 16);
    return true;
}

bool DiskControl::GetGptPartitionGuid(uint64_t nFirstLba, uint8_t* pGuid)
{
    Table table;
    size_t nOffset = 0;
    if (!LoadTable(&table) || !FindEntry(table, nFirstLba, nullptr, &nOffset))
        return false;
    std::memcpy(pGuid, table.primary.array.data() + nOffset + GPT_ENT_UNIQUE, 16);
    return true;
}

bool DiskControl::GetGptEntries(std::vector<uint8_t>* pArray, uint32_t* pEntrySize)
{
    Table table;
    if (!LoadTable(&table))
        return false;
    const GptCopy& copy = table.primary;
    pArray->assign(copy.array.begin(),
                   copy.array.begin() + static_cast<std::ptrdiff_t>(copy.info.nEntryCount * copy.info.nEntrySize));
    *pEntrySize = copy.info.nEntrySize;
    return true;
}

bool DiskControl::FindGptPartition(const uint8_t* pGuid, uint64_t* pFirstLba)
{
    Table table;
    size_t nOffset = 0;
    if (!LoadTable(&table) || !FindEntry(table, 0, pGuid, &nOffset))
        return false;
    *pFirstLba = GetLe64(table.primary.array.data() + nOffset + GPT_ENT_FIRST);
    return true;
}

namespace {

// An edit of one entry, run on both copies of the table when they hold it alike.
using EntryEdit = std::function<void(uint8_t*)>;

bool EditBoth(std::vector<uint8_t>& primary, std::vector<uint8_t>& backup, size_t nOffset, size_t nEntrySize,
              const EntryEdit& edit)
{
    if (nOffset + nEntrySize > backup.size() ||
        std::memcmp(primary.data() + nOffset, backup.data() + nOffset, nEntrySize) != 0)
        return false;
    edit(primary.data() + nOffset);
    edit(backup.data() + nOffset);
    return true;
}

}  // namespace

bool DiskControl::SetGptPartitionType(uint64_t nFirstLba, const uint8_t* pType)
{
    Table table;
    size_t nOffset = 0;
    if (!LoadTable(&table) || !FindEntry(table, nFirstLba, nullptr, &nOffset))
        return false;
    if (!EditBoth(table.primary.array, table.backup.array, nOffset, table.primary.info.nEntrySize,
                  [&](uint8_t* p) { std::memcpy(p + GPT_ENT_TYPE, pType, 16); }))
        return Fail(ERROR_INVALID_DATA);
    return WriteTable(&table);
}

bool DiskControl::SetGptPartitionGuid(uint64_t nFirstLba, const uint8_t* pGuid)
{
    Table table;
    size_t nOffset = 0;
    if (!LoadTable(&table) || !FindEntry(table, nFirstLba, nullptr, &nOffset))
        return false;
    if (!EditBoth(table.primary.array, table.backup.array, nOffset, table.primary.info.nEntrySize,
                  [&](uint8_t* p) { std::memcpy(p + GPT_ENT_UNIQUE, pGuid, 16); }))
        return Fail(ERROR_INVALID_DATA);
    return WriteTable(&table);
}

bool DiskControl::SetGptHidden(uint64_t nFirstLba, bool bHidden)
{
    Table table;
    size_t nOffset = 0;
    if (!LoadTable(&table) || !FindEntry(table, nFirstLba, nullptr, &nOffset))
        return false;
    if (!EditBoth(table.primary.array, table.backup.array, nOffset, table.primary.info.nEntrySize, [&](uint8_t* p) {
            const uint64_t nAttr = GetLe64(p + GPT_ENT_ATTRIBUTES);
            PutLe64(p + GPT_ENT_ATTRIBUTES, bHidden ? nAttr | GPT_ATTR_HIDDEN : nAttr & ~GPT_ATTR_HIDDEN);
        }))
        return Fail(ERROR_INVALID_DATA);
    return WriteTable(&table);
}

}  // namespace NQBASE_STATIC
