// Writing a GPT disk's layout back: handed to the system as an extended
// drive layout, or composed here (headers, entry arrays, CRCs, backup and
// protective MBR) and written sector by sector.
#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ondisk/gptformat.h"
#include "platform/guidgen.h"
#include "engine/winsvc/vol.h"
#include "engine/report/logfile.h"
#include "ondisk/guidbytes.h"
#include "ondisk/lebytes.h"
#include "ondisk/mbrformat.h"
#include "engine/core/partmgr.h"
#include "platform/device.h"
#include "platform/textconv.h"

namespace {

// The buffer the current extended layout is read into.
constexpr DWORD LAYOUT_EX_BYTES = 0xA00000;
// The direct writer's fresh header starts the usable area here.
constexpr uint64_t FRESH_FIRST_USABLE = 34;

using GuidKey = std::array<uint8_t, 16>;

GuidKey KeyOf(const uint8_t* p)
{
    GuidKey k;
    std::memcpy(k.data(), p, 16);
    return k;
}

void SetLayoutName(PARTITION_INFORMATION_GPT& gpt, const std::wstring& strName)
{
    std::memset(gpt.Name, 0, sizeof(gpt.Name));
    std::u16string units = WideToUtf16Units(strName);
    for (size_t i = 0; i < units.size() && i < 36; ++i)
        gpt.Name[i] = static_cast<std::remove_reference_t<decltype(gpt.Name[0])>>(units[i]);
}

std::wstring NameOf(const GptEntry& e)
{
    size_t n = 0;
    while (n < 36 && e.szName[n])
        ++n;
    return std::wstring(e.szName, n);
}

// A GUID no entry of the table uses yet: the one wanted when it is free,
// else a new one. False when none could be made.
bool UniqueGuid(const uint8_t* pWanted, std::set<GuidKey>* pUsed, uint8_t* pOut)
{
    if (pWanted && !GptGuidIsZero(pWanted) && !pUsed->count(KeyOf(pWanted))) {
        std::memcpy(pOut, pWanted, 16);
    } else {
        do {
            if (!GenerateGuid(pOut))
                return false;
        } while (pUsed->count(KeyOf(pOut)));
    }
    pUsed->insert(KeyOf(pOut));
    return true;
}

} // namespace

int CPartMgr::WriteGptLayout(IPart* pTemplate)
{
    HANDLE h = m_pDisk->GetHandle();
    std::vector<uint8_t> buf(LAYOUT_EX_BYTES, 0);
    DWORD dwReturned = 0;
    if (!PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buf.data(), LAYOUT_EX_BYTES,
                             &dwReturned)) {
        GetObjectLog()->Write("%s: Failed to read GPT partition table.", ZX_LOC);
        return 0;
    }
    const size_t nFirst = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
    DRIVE_LAYOUT_INFORMATION_EX head;
    std::memcpy(static_cast<void*>(&head), buf.data(), nFirst);
    if (head.PartitionStyle != PARTITION_STYLE_GPT) {
        GetObjectLog()->Write("%s: Failed to write GPT partition table.", ZX_LOC);
        return 0;
    }
    const size_t nRoom = (LAYOUT_EX_BYTES - nFirst) / sizeof(PARTITION_INFORMATION_EX);
    std::vector<PARTITION_INFORMATION_EX> vecCurrent(head.PartitionCount < nRoom ? head.PartitionCount : nRoom);
    if (!vecCurrent.empty())
        std::memcpy(static_cast<void*>(vecCurrent.data()), buf.data() + nFirst,
                    vecCurrent.size() * sizeof(PARTITION_INFORMATION_EX));
    DWORD nNumber = 0;
    for (const PARTITION_INFORMATION_EX& pi : vecCurrent)
        nNumber = pi.PartitionNumber > nNumber ? pi.PartitionNumber : nNumber;

    const int64_t nSectorSize = m_pDisk->GetBytesPerSector() ? m_pDisk->GetBytesPerSector() : 512;
    std::vector<IPart*> vecTyped;
    for (IPart* pPart : m_vecParts)
        if (pPart->GetSystemId() != 0)
            vecTyped.push_back(pPart);

    // Entries whose partition has not changed stay as they are; their GUIDs
    // are taken before any changed or new entry is given one.
    std::vector<const PARTITION_INFORMATION_EX*> vecMatch(vecTyped.size(), nullptr);
    std::set<GuidKey> setUsed;
    for (size_t i = 0; i < vecTyped.size(); ++i) {
        IPart* pPart = vecTyped[i];
        if (pPart->IsGptAttrChanged())
            continue;
        for (const PARTITION_INFORMATION_EX& pi : vecCurrent) {
            if (pi.StartingOffset.QuadPart == pPart->GetStartSector() * nSectorSize &&
                pi.PartitionLength.QuadPart == pPart->GetEntryTotalSector() * nSectorSize &&
                std::find(vecMatch.begin(), vecMatch.end(), &pi) == vecMatch.end()) {
                vecMatch[i] = &pi;
                uint8_t id[16];
                BytesFromGuid(pi.Gpt.PartitionId, id);
                setUsed.insert(KeyOf(id));
                break;
            }
        }
    }

    std::vector<PARTITION_INFORMATION_EX> vecNew;
    bool bTemplateUsed = false;
    for (size_t i = 0; i < vecTyped.size(); ++i) {
        if (vecMatch[i]) {
            vecNew.push_back(*vecMatch[i]);
            continue;
        }
        IPart* pPart = vecTyped[i];
        const GptEntry& own = *pPart->GetGptEntry();
        PARTITION_INFORMATION_EX pi;
        std::memset(static_cast<void*>(&pi), 0, sizeof(pi));
        pi.PartitionStyle = PARTITION_STYLE_GPT;
        pi.PartitionNumber = ++nNumber;
        pi.RewritePartition = 1;
        pi.StartingOffset.QuadPart = pPart->GetStartSector() * nSectorSize;
        pi.PartitionLength.QuadPart = pPart->GetEntryTotalSector() * nSectorSize;
        const uint8_t* pType;
        std::wstring strName;
        switch (own.nKind) {
        case GptKind_Efi:
            pType = GptTypeOfKind(GptKind_Efi);
            strName = L"EFI system partition";
            break;
        case GptKind_Msr:
            pType = GptTypeOfKind(GptKind_Msr);
            strName = L"MSR partition";
            break;
        case GptKind_Recovery:
            pType = GptTypeOfKind(GptKind_Recovery);
            strName = L"Basic data partition";
            break;
        default:
            if (!GptGuidIsZero(own.typeGuid)) {
                pType = own.typeGuid;
                strName = NameOf(own);
            } else {
                pType = GptTypeOfKind(GptKind_BasicData);
                strName = L"Basic data partition";
            }
            break;
        }
        // A changed partition keeps its own unique GUID (what the boot store
        // and the mounted devices know it by); a new one gets a fresh GUID.
        const uint8_t* pWanted = own.uniqueGuid;
        if (pTemplate && !bTemplateUsed) {
            const GptEntry& tmpl = *pTemplate->GetGptEntry();
            pWanted = tmpl.uniqueGuid;
            pType = tmpl.typeGuid;
            strName = NameOf(tmpl);
            bTemplateUsed = true;
        }
        uint8_t id[16];
        if (!UniqueGuid(pWanted, &setUsed, id)) {
            GetObjectLog()->Write("%s: No new GUID for the partition at sector %lld.", ZX_LOC,
                                  static_cast<long long>(pPart->GetStartSector()));
            return 0;
        }
        pi.Gpt.PartitionId = GuidFromBytes<GUID>(id);
        pi.Gpt.PartitionType = GuidFromBytes<GUID>(pType);
        pi.Gpt.Attributes = pPart->IsHidden() ? GPT_ATTR_HIDDEN : 0;
        SetLayoutName(pi.Gpt, strName);
        vecNew.push_back(pi);
    }
    std::stable_sort(vecNew.begin(), vecNew.end(), [](const PARTITION_INFORMATION_EX& a, const PARTITION_INFORMATION_EX& b) {
        return a.StartingOffset.QuadPart < b.StartingOffset.QuadPart;
    });
    head.PartitionCount = static_cast<DWORD>(vecNew.size());
    std::vector<uint8_t> out(nFirst + (vecNew.empty() ? 1 : vecNew.size()) * sizeof(PARTITION_INFORMATION_EX), 0);
    std::memcpy(out.data(), &head, nFirst);
    if (!vecNew.empty())
        std::memcpy(out.data() + nFirst, vecNew.data(), vecNew.size() * sizeof(PARTITION_INFORMATION_EX));
    if (!FlushBeforeTable())
        return 0;
    const BOOL bSet = PlatDeviceIoControl(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, out.data(),
                                          static_cast<DWORD>(out.size()), nullptr, 0, &dwReturned);
    InvalidateVolLayouts();
    if (!bSet) {
        GetObjectLog()->Write("%s: The system refused the GPT layout of disk %d (error %u).", ZX_LOC,
                              m_pDisk->GetDiskIndex(), static_cast<unsigned>(PlatGetLastError()));
        return 0;
    }
    // The partitions the system now reports must be the ones handed to it.
    auto key = [](const PARTITION_INFORMATION_EX& pi) {
        uint8_t id[16];
        BytesFromGuid(pi.Gpt.PartitionId, id);
        return std::make_tuple(pi.StartingOffset.QuadPart, pi.PartitionLength.QuadPart, KeyOf(id));
    };
    std::vector<decltype(key(vecNew[0]))> vecWant, vecGot;
    for (const PARTITION_INFORMATION_EX& pi : vecNew)
        vecWant.push_back(key(pi));
    std::fill(buf.begin(), buf.end(), 0);
    if (PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buf.data(), LAYOUT_EX_BYTES, &dwReturned)) {
        DRIVE_LAYOUT_INFORMATION_EX got;
        std::memcpy(static_cast<void*>(&got), buf.data(), nFirst);
        for (size_t i = 0; got.PartitionStyle == PARTITION_STYLE_GPT && i < got.PartitionCount && i < nRoom; ++i) {
            PARTITION_INFORMATION_EX pi;
            std::memcpy(static_cast<void*>(&pi), buf.data() + nFirst + i * sizeof(pi), sizeof(pi));
            vecGot.push_back(key(pi));
        }
    }
    std::sort(vecWant.begin(), vecWant.end());
    std::sort(vecGot.begin(), vecGot.end());
    if (vecWant != vecGot) {
        GetObjectLog()->Write("%s: The GPT layout of disk %d does not read back as written.", ZX_LOC,
                              m_pDisk->GetDiskIndex());
        return 0;
    }
    return 1;
}

int CPartMgr::UpdateGptPartTable()
{
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    std::vector<IPart*> vecParts;
    for (IPart* pPart : m_vecParts)
        if (pPart->GetSystemId() != 0)
            vecParts.push_back(pPart);
    if (vecParts.size() > GPT_ENTRY_COUNT) {
        GetObjectLog()->Write("%s: %u partitions do not fit the %u entries of a GPT; nothing is written.", ZX_LOC,
                              static_cast<unsigned>(vecParts.size()), GPT_ENTRY_COUNT);
        return 0;
    }
    // The entry covers the whole partition: for NTFS that is its file system
    // and the backup boot sector after it.
    for (IPart* pPart : vecParts) {
        pPart->GetGptEntry()->nFirstLba = pPart->GetStartSector();
        pPart->GetGptEntry()->nSectors = pPart->GetEntryTotalSector();
    }

    std::unique_lock<std::recursive_mutex> gptLock = LockObjectGpt();
    IGptPartTable* pGpt = GetObjectGpt();
    if (!pGpt->Init(nDisk))
        return 0;
    const uint32_t nSectorSize = m_pDisk->GetBytesPerSector() ? m_pDisk->GetBytesPerSector() : 512;
    const uint64_t nTotal = static_cast<uint64_t>(m_pDisk->GetTotalSector());
    const uint64_t nArraySectors = GPT_ARRAY_BYTES / nSectorSize;
    GptHeaderInfo info = GptDecodeHeader(pGpt->GetHeader());
    std::vector<std::array<uint8_t, GPT_ENTRY_BYTES>> vecCurrent;
    const GptSource source = pGpt->GetSource();
    if (source == GptSource_Primary || source == GptSource_Backup) {
        for (uint32_t i = 0; i < pGpt->GetEntryCount(); ++i) {
            std::array<uint8_t, GPT_ENTRY_BYTES> raw;
            GptEncodeEntry(*pGpt->GetEntry(i), raw.data());
            vecCurrent.push_back(raw);
        }
        if (source == GptSource_Backup) {
            // The primary copy is damaged: it is rebuilt from the backup in
            // its standard place, never read.
            std::swap(info.nMyLba, info.nAlternateLba);
            info.nEntryLba = 2;
        }
    } else {
        info = GptHeaderInfo();
        info.nMyLba = 1;
        info.nAlternateLba = nTotal - 1;
        info.nEntryLba = 2;
        info.nFirstUsable = FRESH_FIRST_USABLE;
        info.nLastUsable = info.nAlternateLba - nArraySectors - 1;
    }
    info.nRevision = GPT_REVISION;
    info.nHeaderSize = GPT_HEADER_SIZE;
    info.nEntryCount = GPT_ENTRY_COUNT;
    info.nEntrySize = GPT_ENTRY_BYTES;
    const uint64_t nBackupArray = info.nAlternateLba - nArraySectors;
    if (info.nMyLba != 1 || info.nAlternateLba >= nTotal || info.nEntryLba + nArraySectors > info.nFirstUsable ||
        info.nFirstUsable > info.nLastUsable || info.nLastUsable >= nBackupArray) {
        GetObjectLog()->Write("%s: The GPT header of disk %d does not fit the disk (%llu sectors); nothing is written.",
                              ZX_LOC, nDisk, static_cast<unsigned long long>(nTotal));
        return 0;
    }

    std::vector<uint8_t> array(GPT_ARRAY_BYTES, 0);
    std::set<GuidKey> setUsed;
    for (size_t i = 0; i < vecParts.size(); ++i) {
        IPart* pPart = vecParts[i];
        GptEntry& own = *pPart->GetGptEntry();
        const uint64_t nLast = static_cast<uint64_t>(own.nFirstLba + own.nSectors - 1);
        if (own.nFirstLba < static_cast<int64_t>(info.nFirstUsable) || nLast > info.nLastUsable) {
            GetObjectLog()->Write("%s: Partition at sector %lld lies outside the usable sectors %llu-%llu of the GPT; "
                                  "nothing is written.",
                                  ZX_LOC, static_cast<long long>(own.nFirstLba),
                                  static_cast<unsigned long long>(info.nFirstUsable),
                                  static_cast<unsigned long long>(info.nLastUsable));
            return 0;
        }
        uint8_t* pRaw = &array[i * GPT_ENTRY_BYTES];
        const std::array<uint8_t, GPT_ENTRY_BYTES>* pMatch = nullptr;
        if (!GptGuidIsZero(own.uniqueGuid) && !setUsed.count(KeyOf(own.uniqueGuid)))
            for (const auto& raw : vecCurrent)
                if (std::memcmp(raw.data() + 16, own.uniqueGuid, 16) == 0) {
                    pMatch = &raw;
                    break;
                }
        if (pMatch) {
            // The partition keeps its type, name and attributes; only its place changes.
            GptEntry e;
            GptDecodeEntry(pMatch->data(), UINT64_MAX, &e);
            e.nFirstLba = own.nFirstLba;
            e.nSectors = own.nSectors;
            GptEncodeEntry(e, pRaw);
            setUsed.insert(KeyOf(own.uniqueGuid));
        } else {
            GptEntry e = own;
            std::memcpy(e.typeGuid, GptTypeOfKind(own.nKind), 16);
            if (!UniqueGuid(nullptr, &setUsed, e.uniqueGuid)) {
                GetObjectLog()->Write("%s: No new GUID for the partition at sector %lld.", ZX_LOC,
                                      static_cast<long long>(own.nFirstLba));
                return 0;
            }
            GptEncodeEntry(e, pRaw);
            // The layout knows the partition by what was written.
            std::memcpy(own.uniqueGuid, e.uniqueGuid, 16);
            std::memcpy(own.typeGuid, e.typeGuid, 16);
        }
    }
    info.nArrayCrc = GptCrc32(array.data(), array.size());
    if (GetLe32(info.diskGuid) == 0 && !GenerateGuid(info.diskGuid)) {
        GetObjectLog()->Write("%s: No new GUID for disk %d.", ZX_LOC, nDisk);
        return 0;
    }
    std::vector<uint8_t> primary(nSectorSize), backup(nSectorSize);
    GptEncodeHeader(info, primary.data(), nSectorSize);
    GptHeaderInfo backupInfo = info;
    std::swap(backupInfo.nMyLba, backupInfo.nAlternateLba);
    backupInfo.nEntryLba = nBackupArray;
    GptEncodeHeader(backupInfo, backup.data(), nSectorSize);

    std::vector<uint8_t> mbr(nSectorSize < MBR_SECTOR_BYTES ? MBR_SECTOR_BYTES : nSectorSize, 0);
    if (!m_pDisk->ReadSector(mbr.data(), 0, 1)) {
        GetObjectLog()->Write("%s: Read sector for UpdateGptPartTable failed.", ZX_LOC);
        return 0;
    }
    // The protective MBR keeps only the disk signature; the boot signature
    // is set, or the disk would not be taken for a GPT disk at all.
    uint8_t signature[4];
    std::memcpy(signature, &mbr[MBR_DISK_SIGNATURE], 4);
    std::memset(mbr.data(), 0, BOOT_SIGNATURE_OFFSET);
    std::memcpy(&mbr[MBR_DISK_SIGNATURE], signature, 4);
    PartTableEntry protective {};
    protective.chsStart[1] = 0x02;
    protective.nType = MBR_TYPE_PROTECTIVE;
    protective.chsEnd[0] = protective.chsEnd[1] = protective.chsEnd[2] = 0xFF;
    protective.nLba = 1;
    protective.nCount = 0xFFFFFFFFu;
    MbrEncodeEntry(protective, mbr.data(), 0);
    SetBootSignature(mbr.data());

    // The backup copy first (array, then header), then the primary's header
    // and last its array, the protective MBR after both: a failure or a cut
    // half way leaves one sound copy and, once the primary header is in,
    // two headers that name the new array, so the next start mends the
    // primary array from the backup (gptmend.h); before it, the old primary
    // stands and the backup is mended from it. The disk is taken for a GPT
    // disk only once both copies are there.
    struct Write {
        uint64_t nSector;
        const std::vector<uint8_t>* pData;
    };
    const Write writes[] = {{nBackupArray, &array}, {info.nAlternateLba, &backup}, {info.nMyLba, &primary},
                            {info.nEntryLba, &array}, {0, &mbr}};
    if (!FlushBeforeTable())
        return 0;
    for (const Write& w : writes) {
        if (!m_pDisk->WriteSector(w.pData->data(), static_cast<int64_t>(w.nSector),
                                  static_cast<int32_t>(w.pData->size() / nSectorSize))) {
            GetObjectLog()->Write("%s: Write sector for UpdateGptPartTable failed.", ZX_LOC);
            return 0;
        }
    }
    for (const Write& w : writes) {
        std::vector<uint8_t> back(w.pData->size(), 0);
        if (!m_pDisk->ReadSector(back.data(), static_cast<int64_t>(w.nSector),
                                 static_cast<int32_t>(back.size() / nSectorSize)) ||
            back != *w.pData) {
            GetObjectLog()->Write("%s: The GPT of disk %d does not read back as written at sector %llu.", ZX_LOC, nDisk,
                                  static_cast<unsigned long long>(w.nSector));
            return 0;
        }
    }
    return 1;
}
