/*
 * Finds out which file system a partition holds and fills its PartInfo with type, cluster size,
 * sizes, label and serial number. RecognizeFileSystem runs a CRecognizer, which reads the first
 * sector and tests it for BitLocker, exFAT, ReFS, then FAT and NTFS. What stays unknown is settled
 * by the MBR type byte and by what Windows reports for the drive letter. The ext superblock is
 * tried last, because reading it overwrites the boot sector in the buffer the steps share.
 */
#include "engine/core/fsrecog.h"

#include <cstring>
#include <cwctype>
#include <mutex>
#include <vector>

#include "ondisk/bootsig.h"
#include "exfat/exfat.h"
#include "exfat/exfatboot.h"
#include "fat/fatboot.h"
#include "ondisk/lebytes.h"
#include "fat/fatstd.h"
#include "engine/report/logfile.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsstd.h"
#include "platform/device.h"
#include "engine/winsvc/vol.h"
#include "engine/winsvc/volinfo.h"

namespace {

// The sector buffer holds the largest sector the engine reads a disk with.
constexpr uint32_t BUFFER_BYTES = 16384;

// Boot-sector markers, as byte offsets in the partition's first sector
// (the FAT and exFAT fields are their engines' own):
//   3 "-FVE-FS-"  BitLocker          496..503 all 0xFF with "FAT32" at 82:
//   3 "EXFAT"     exFAT                        BitLocker over FAT32
//   3 "ReFS"      ReFS
constexpr size_t BITLOCKER_OEM = 3;
constexpr size_t BITLOCKER_FAT32_PAD = 496;
constexpr size_t BITLOCKER_FAT32_PAD_LEN = 8;
// exFAT keeps a cluster at most 32 MiB: log2(bytes per sector) plus the
// cluster shift stays at most 25, and the sector is at least 512 bytes.
constexpr uint8_t EXFAT_MAX_SPC_SHIFT = 25 - 9;
// The ext superblock lies 1024 bytes into the partition.
constexpr int64_t EXT_SUPER_OFFSET = 1024;

// Compares the text without its terminator, so "EXFAT" also matches a name padded with spaces. The
// caller keeps offset plus length inside the buffer.
bool Marker(const uint8_t* p, size_t nOffset, const char* pszText)
{
    return std::memcmp(p + nOffset, pszText, std::strlen(pszText)) == 0;
}

// Windows partition types whose partition, without a known file system,
// counts as unformatted rather than as another system's.
bool IsWindowsType(uint8_t nType)
{
    // When nothing is recognised and there is no drive letter, a type in this list ends as
    // FSys_Unformatted and one missing from it as FSys_Other, unless ProbeExt then finds an ext
    // file system.
    static const uint8_t s_types[] = {0x01, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0E,
                                      0x11, 0x14, 0x16, 0x17, 0x1B, 0x1C, 0x1E};
    for (uint8_t t : s_types)
        if (t == nType)
            return true;
    return false;
}

// A text shorter than the prefix fails at its terminating zero, so nothing is read beyond it.
bool StartsWithNoCase(const wchar_t* psz, const wchar_t* pszPrefix)
{
    for (; *pszPrefix; ++psz, ++pszPrefix)
        if (!*psz || std::towupper(static_cast<wint_t>(*psz)) != std::towupper(static_cast<wint_t>(*pszPrefix)))
            return false;
    return true;
}

// The result of the query is not looked at: the buffer starts zeroed, and a name left empty gives
// FSys_Unformatted.
int32_t SystemFsCodeOfLetter(wchar_t chLetter)
{
    wchar_t szName[64] = {};
    QueryVolumeFsName(chLetter, szName, 64);
    return FsCodeFromSystemName(szName);
}

enum class Engine { Fat, Ntfs, ExFat };

// One mutex for the process, shared by recognisers on different threads. A function-local static
// is initialised on first use, and C++ makes that safe when two threads arrive together.
std::mutex& NtfsReadMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}

// One call of recognition: the record, where it lies, and the engine state
// the steps share.
class CRecognizer {
public:
    CRecognizer(PartInfo* pInfo, IPartMgr* pOwner, IDisk* pDisk)
        : m_pInfo(pInfo), m_pOwner(pOwner), m_pDisk(pDisk), m_buf(BUFFER_BYTES, 0)
    {
        m_nDisk = pDisk->GetDiskIndex();
        m_nStart = pInfo->nStartSector;
        // A disk that reports no sector size counts as 512, which also keeps the divisions by
        // m_nBps in ProbeExt from dividing by zero.
        m_nBps = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    }

    int Run();

private:
    bool HasLetter() const { return IsQueryableLetter(m_pInfo->chLetter); }
    // Replaces the buffer by the boot sector Windows decrypts for a BitLocker
    // volume; false when the volume cannot be read.
    bool ReadThroughVolume();
    int64_t UsedSectors(Engine engine, int32_t* pConfirmed);
    void ReadLabel(Engine engine);
    void CheckSizeAgainstEntry(Engine engine, int32_t bConfirmed);
    void ProbeExt();
    uint8_t* Buf() { return m_buf.data(); }
    // A file system's own total, in sectors, that the disk can hold: larger
    // ones come from damaged boot sectors and are never computed with.
    bool TotalFitsDisk(uint64_t nSectors) const
    {
        // An unknown disk size of 0 rejects every total. The limit is the whole disk, not the
        // partition: a total that fits the disk but exceeds the table entry passes here and is
        // left to CheckSizeAgainstEntry.
        const int64_t nDisk = m_pDisk->GetTotalSector();
        return nDisk > 0 && nSectors <= static_cast<uint64_t>(nDisk);
    }

    PartInfo* m_pInfo;
    // May be null; the overlap check is then skipped.
    IPartMgr* m_pOwner;
    IDisk* m_pDisk;
    std::vector<uint8_t> m_buf;
    int32_t m_nDisk = 0;
    int64_t m_nStart = 0;
    uint32_t m_nBps = 512;
};

// Reading through the volume device makes Windows decrypt the data, where a read from the disk
// returns it encrypted. On success the buffer holds the inner boot sector, and the tests in Run go
// on with that one.
bool CRecognizer::ReadThroughVolume()
{
    HANDLE hVol = GetObjectVol()->OpenDevVolume(static_cast<uint32_t>(m_nDisk), m_nStart, GENERIC_READ);
    if (hVol == INVALID_HANDLE_VALUE || hVol == nullptr) {
        GetObjectLog()->Write("%s: Error %d, pVol->OpenDevVolume(%d, %lld, GENERIC_READ) faild!", ZX_LOC,
                              static_cast<int>(PlatGetLastError()), m_nDisk, static_cast<long long>(m_nStart));
        return false;
    }
    std::memset(Buf(), 0, m_buf.size());
    DWORD dwRead = 0;
    const BOOL bOk = PlatReadFile(hVol, Buf(), m_nBps, &dwRead);
    // Taken before the handle is closed, since closing may change the last error.
    const DWORD dwErr = PlatGetLastError();
    PlatCloseHandle(hVol);
    // A short read counts as a failure, because the tests need the whole sector.
    if (!bOk || dwRead != m_nBps) {
        GetObjectLog()->Write("%s: Error %d, ReadFile(hVol, DBR, %d,  &dwRet, NULL) faild!", ZX_LOC,
                              static_cast<int>(dwErr), static_cast<int>(m_nBps));
        return false;
    }
    GetObjectLog()->Write("Get bitlocker DBR.");
    return true;
}

int64_t CRecognizer::UsedSectors(Engine engine, int32_t* pConfirmed)
{
    *pConfirmed = 0;
    uint32_t nSpc = 0, nFree = 0, nTotal = 0;
    // The mounted volume's own numbers come first; the engines read the disk only without them.
    // With 8 sectors per cluster, 1000 clusters and 400 free, the result is 8 * (1000 - 400) =
    // 4800. The casts keep the product from overflowing 32 bits. On this path *pConfirmed stays 0.
    if (HasLetter() && QueryVolumeFree(m_pInfo->chLetter, &nSpc, &nFree, &nTotal))
        return static_cast<int64_t>(nSpc) * (static_cast<int64_t>(nTotal) - static_cast<int64_t>(nFree));
    const int32_t bRemovable = m_pDisk->IsRemovable() ? 1 : 0;
    switch (engine) {
    case Engine::Fat:
        return static_cast<int64_t>(
            GetObjectFat()->GetUsedSectors(m_nDisk, static_cast<uint64_t>(m_nStart), pConfirmed, bRemovable));
    case Engine::Ntfs:
        return GetObjectNts()->GetUsedSectors(static_cast<uint32_t>(m_nDisk), m_nStart, pConfirmed, bRemovable);
    case Engine::ExFat: {
        uint64_t nUsed = 0;
        // An exFAT volume that cannot be counted is reported with 0 used sectors, and *pConfirmed
        // stays 0 either way.
        if (!GetExFatObject()->ExFatGetUsedSectors(static_cast<uint32_t>(m_nDisk), static_cast<uint64_t>(m_nStart),
                                                   &nUsed, 0))
            return 0;
        return static_cast<int64_t>(nUsed);
    }
    }
    return 0;
}

void CRecognizer::ReadLabel(Engine engine)
{
    wchar_t* pszLabel = m_pInfo->szLabel;
    const uint32_t nChars = sizeof(m_pInfo->szLabel) / sizeof(m_pInfo->szLabel[0]);
    std::memset(pszLabel, 0, sizeof(m_pInfo->szLabel));
    if (HasLetter() && QueryVolumeLabel(m_pInfo->chLetter, pszLabel, nChars))
        return;
    // Cleared again because the failed query may have left part of a name.
    std::memset(pszLabel, 0, sizeof(m_pInfo->szLabel));
    switch (engine) {
    case Engine::Fat:
        GetObjectFat()->FatGetLabel(m_nDisk, static_cast<uint64_t>(m_nStart), pszLabel, nChars);
        break;
    case Engine::Ntfs:
        // This call is given the buffer size in bytes, while the FAT and exFAT calls take it in
        // characters. With two-byte characters that is 128 here against 64 there.
        GetObjectNts()->NtfsGetLabel(static_cast<uint32_t>(m_nDisk), m_nStart, pszLabel,
                                     static_cast<uint32_t>(sizeof(m_pInfo->szLabel)));
        break;
    case Engine::ExFat:
        GetExFatObject()->ExFatGetLabel(static_cast<uint32_t>(m_nDisk), static_cast<uint64_t>(m_nStart), pszLabel,
                                        nChars);
        break;
    }
    // Ends the text even when an engine filled all 64 characters.
    pszLabel[nChars - 1] = 0;
}

// A file system that claims more sectors than its table entry allows, where
// the entry runs into the next one, is taken at the size the entry allows
// (NTFS keeps its last sector for the backup boot sector). The boot sector
// itself stays as it is.
void CRecognizer::CheckSizeAgainstEntry(Engine engine, int32_t bConfirmed)
{
    const int64_t nEntry = m_pInfo->nEntryTotalSector;
    // A confirmed total may fill the entry completely. For an NTFS entry of 1000 sectors, a
    // confirmed total of 1000 is kept, while an unconfirmed one goes on to the limit of 999 below.
    if (bConfirmed && m_pInfo->nTotalSector <= nEntry)
        return;
    const int64_t nAllowed = engine == Engine::Ntfs ? nEntry - 1 : nEntry;
    // An entry of 0 sectors, or of 1 for NTFS, gives no usable limit, and the total is left alone.
    if (m_pInfo->nTotalSector <= nAllowed || nAllowed <= 0)
        return;
    // Without an overlap the larger size is kept, since it runs into no other entry.
    if (!m_pOwner || !m_pOwner->IsPartOverlap(m_nStart, nEntry))
        return;
    GetObjectLog()->Write("%s: The boot sector of the partition at sector %lld of disk %d gives %lld sectors, more than "
                          "its table entry (%lld sectors, overlapping the next entry) allows; the file system is taken "
                          "as %lld sectors and the boot sector is left unchanged.",
                          ZX_LOC, static_cast<long long>(m_nStart), m_nDisk,
                          static_cast<long long>(m_pInfo->nTotalSector), static_cast<long long>(nEntry),
                          static_cast<long long>(nAllowed));
    // The used count stays the one the file system reports: its clusters lie
    // where they are, whatever size the record shows.
    m_pInfo->nTotalSector = nAllowed;
}

void CRecognizer::ProbeExt()
{
    // With 512-byte sectors the superblock starts 2 sectors in at offset 0; with 4096-byte sectors
    // it lies in the first sector at offset 1024. The count is rounded up so that the last part of
    // the superblock is read too.
    const int64_t nFirst = m_nStart + EXT_SUPER_OFFSET / m_nBps;
    const uint32_t nOffset = static_cast<uint32_t>(EXT_SUPER_OFFSET % m_nBps);
    const uint32_t nCount = (nOffset + static_cast<uint32_t>(extsb::kBytes) + m_nBps - 1) / m_nBps;
    // From here to the checks on the superblock, each early return leaves the record as Run had
    // filled it.
    if (static_cast<size_t>(nCount) * m_nBps > m_buf.size())
        return;
    std::memset(Buf(), 0, m_buf.size());
    if (!m_pDisk->ReadSector(Buf(), nFirst, static_cast<int32_t>(nCount))) {
        GetObjectLog()->Write("%s: Failed to read the ext superblock of the partition at sector %lld.", ZX_LOC,
                              static_cast<long long>(m_nStart));
        return;
    }
    ExtSuperblockInfo ext {};
    if (!ProbeExtSuperblock(Buf() + nOffset, extsb::kBytes, &ext))
        return;
    // More free blocks than blocks is damage: the used count would wrap.
    if (ext.nFreeBlocks > ext.nBlocks)
        return;
    m_pInfo->nFileSystem = ext.nFileSystem;
    // A block smaller than the disk's sector still counts as one sector.
    const uint32_t nSpc = ext.nBlockSize >= m_nBps ? ext.nBlockSize / m_nBps : 1;
    // A 4096-byte block on 512-byte sectors gives 8; a 1024-byte block on 4096-byte sectors gives
    // 1.
    m_pInfo->nClusterSectors = static_cast<uint16_t>(nSpc);
    // Widened before multiplying, as blocks times block size soon exceeds 32 bits: 262144 blocks
    // of 4096 bytes are 2097152 sectors of 512. The record then takes the larger of this and the
    // entry's size.
    const int64_t nTotal = static_cast<int64_t>(ext.nBlocks) * ext.nBlockSize / m_nBps;
    m_pInfo->nTotalSector = nTotal > m_pInfo->nEntryTotalSector ? nTotal : m_pInfo->nEntryTotalSector;
    m_pInfo->nUsedSector = static_cast<int64_t>(ext.nBlocks - ext.nFreeBlocks) * ext.nBlockSize / m_nBps;
}

// Returns 0 only when the first sector cannot be read or is too large for the buffer. An
// unformatted or unknown partition is still a success, and the result is in the record's
// nFileSystem.
int CRecognizer::Run()
{
    // Checked before the read, which would otherwise write past the end of the buffer.
    if (m_nBps > m_buf.size()) {
        GetObjectLog()->Write("%s: Sector size %u of disk %d is not supported in InitPart.", ZX_LOC, m_nBps, m_nDisk);
        return 0;
    }
    if (!m_pDisk->ReadSector(Buf(), m_nStart, 1)) {
        GetObjectLog()->Write("%s: Failed to ReadSector in InitPart.", ZX_LOC);
        return 0;
    }
    // Both objects have to be released on every way out from here on; the returns above come
    // before they exist.
    IFatDBR* pFat = CreateFatDBR();
    INtfsDBR* pNtfs = CreateNtfsDBR();
    // These two flags limit the loop to two passes. bRetried is set when the sector is patched to
    // read as FAT32, and on the second pass each branch that can reach the retry test sets
    // bNoRetry to 1.
    int32_t bRetried = 0;
    int32_t bNoRetry = 0;
    int32_t bBitLocker = 0;

    for (;;) {
        bBitLocker = 0;
        // BitLocker came with Windows Vista, version 6.0; on older systems there is no volume to
        // read it through.
        if (PlatGetOsMajorVersion() >= 6) {
            bBitLocker = Marker(Buf(), BITLOCKER_OEM, "-FVE-FS-");
            if (!bBitLocker) {
                // The FAT32 text alone would also match a plain FAT32 sector, so all eight padding
                // bytes are required with it.
                bool bPad = true;
                for (size_t i = 0; i < BITLOCKER_FAT32_PAD_LEN; ++i)
                    bPad = bPad && Buf()[BITLOCKER_FAT32_PAD + i] == 0xFF;
                bBitLocker = bPad && Marker(Buf(), fatdbr::kType32, "FAT32");
            }
        }
        m_pInfo->bBitLocker = bBitLocker;
        // A volume that cannot be read, for instance a locked one, keeps bBitLocker set and is
        // listed as unformatted with nothing used. The type byte and the ext probe are not
        // consulted.
        if (bBitLocker && !ReadThroughVolume()) {
            m_pInfo->nUsedSector = 0;
            m_pInfo->nFileSystem = FSys_Unformatted;
            pFat->Release();
            pNtfs->Release();
            return 1;
        }

        if (Marker(Buf(), BITLOCKER_OEM, "EXFAT")) {
            const uint8_t nShift = Buf()[exfatboot::kSpcShift];
            const uint64_t nLength = GetLe64(Buf() + exfatboot::kVolumeLength);
            // The shift is checked before it is used in 1u << nShift, and a bad length is refused
            // before it reaches the record.
            if (nShift <= EXFAT_MAX_SPC_SHIFT && nLength > 0 && TotalFitsDisk(nLength)) {
                pFat->Release();
                pNtfs->Release();
                m_pInfo->nFileSystem = FSys_ExFat;
                m_pInfo->nClusterSectors32 = 1u << nShift;
                // At the largest shift, 16, a cluster has 65536 sectors, which becomes 0 in this
                // 16-bit field. nClusterSectors32 holds the real value.
                m_pInfo->nClusterSectors = static_cast<uint16_t>(m_pInfo->nClusterSectors32);
                m_pInfo->nTotalSector = static_cast<int64_t>(nLength);
                m_pInfo->nSerialNumber = GetLe32(Buf() + exfatboot::kSerial);
                int32_t bConfirmed = 0;
                m_pInfo->nUsedSector = UsedSectors(Engine::ExFat, &bConfirmed);
                ReadLabel(Engine::ExFat);
                return 1;
            }
            GetObjectLog()->Write("%s: exFAT boot sector of the partition at sector %lld gives a cluster shift of %u "
                                  "and %llu sectors; not recognised.",
                                  ZX_LOC, static_cast<long long>(m_nStart), static_cast<unsigned>(nShift),
                                  static_cast<unsigned long long>(nLength));
            m_pInfo->nFileSystem = FSys_Unknown;
            // A sector that names itself exFAT is not patched and read again as FAT32.
            bNoRetry = 1;
        } else if (Marker(Buf(), BITLOCKER_OEM, "ReFS")) {
            // Only the name is recognised: cluster size, total and label keep the values the
            // record came with.
            m_pInfo->nFileSystem = FSys_ReFS;
            m_pInfo->nUsedSector = 0;
            pFat->Release();
            pNtfs->Release();
            return 1;
        } else {
            const bool bFatValid = pFat->IsValid(Buf()) != 0;
            const bool bNtfsValid = pNtfs->IsValid(Buf());
            FatDbrInfo fat {};
            // Preset so that a sector valid only as NTFS, which is never parsed as FAT, falls
            // through to the NTFS branch. A valid FAT sector of none of the three types goes there
            // too, and the OEM name decides.
            fat.nFsType = FAT_FS_UNKNOWN;
            if (bFatValid)
                pFat->Parse(Buf(), &fat);
            if (!bFatValid && !bNtfsValid) {
                m_pInfo->nFileSystem = FSys_Unknown;
                bNoRetry = 1;
            } else if (fat.nFsType == FAT_FS_FAT32 || fat.nFsType == FAT_FS_FAT16 || fat.nFsType == FAT_FS_FAT12) {
                m_pInfo->nFileSystem = fat.nFsType == FAT_FS_FAT32   ? FSys_Fat32
                                       : fat.nFsType == FAT_FS_FAT16 ? FSys_Fat16
                                                                     : FSys_Fat12;
                m_pInfo->nClusterSectors = static_cast<uint16_t>(fat.nSecPerClus);
                m_pInfo->nTotalSector = fat.nTotalSectors;
                m_pInfo->nSerialNumber = fat.nSerial;
                int32_t bConfirmed = 0;
                // Has to come before the size check, which needs the confirmation it returns.
                m_pInfo->nUsedSector = UsedSectors(Engine::Fat, &bConfirmed);
                CheckSizeAgainstEntry(Engine::Fat, bConfirmed);
                // The parsed layout must be one the engine can compute with
                // before its root directory is read for the label.
                if (FatLayoutIsSane(fat) && pFat->CheckFs()) {
                    ReadLabel(Engine::Fat);
                } else {
                    GetObjectLog()->Write("%s: Unknow filesystem 1.", ZX_LOC);
                    // Only the type is withdrawn. The sizes stay in the record and are still used
                    // if the type byte and Windows settle on FAT32 below.
                    m_pInfo->nFileSystem = FSys_Unknown;
                }
                bNoRetry = bRetried;
            } else {
                NtfsDbrInfo ntfs {};
                pNtfs->Parse(Buf(), &ntfs);
                // All eight bytes count, including the four trailing spaces.
                if (std::memcmp(ntfs.szOemId, "NTFS    ", 8) != 0) {
                    GetObjectLog()->Write("%s: Unknow file system 2.", ZX_LOC);
                    m_pInfo->nFileSystem = FSys_Unknown;
                    m_pInfo->nClusterSectors = 0;
                } else if (ntfs.nTotalSectors <= 0 || !TotalFitsDisk(static_cast<uint64_t>(ntfs.nTotalSectors))) {
                    // A total the disk cannot hold is damage: never computed with.
                    GetObjectLog()->Write("%s: The NTFS boot sector of the partition at sector %lld gives %lld sectors; "
                                          "it is not recognised.",
                                          ZX_LOC, static_cast<long long>(m_nStart),
                                          static_cast<long long>(ntfs.nTotalSectors));
                    m_pInfo->nFileSystem = FSys_Unknown;
                    m_pInfo->nClusterSectors = 0;
                } else {
                    m_pInfo->nFileSystem = FSys_Unknown;
                    // The boot sector alone is not enough: the MFT has to check out as well. On a
                    // BitLocker volume a valid decrypted boot sector is accepted without it.
                    if (pNtfs->CheckMft(Buf(), static_cast<uint32_t>(m_nDisk), m_nStart, INVALID_HANDLE_VALUE) ||
                        (bBitLocker && bNtfsValid))
                        m_pInfo->nFileSystem = FSys_Ntfs;
                    // Filled in even when the MFT check failed, because Windows may still report
                    // the volume as NTFS below, and these values are then kept.
                    m_pInfo->nClusterSectors = DecodeSecPerClus(ntfs.nSecPerClusCode);
                    m_pInfo->nTotalSector = ntfs.nTotalSectors;
                    m_pInfo->nSerialNumber = ntfs.nSerialNumber;
                    // One NTFS volume at a time from here: the NTFS engine
                    // keeps the volume it reads (its MFT's runs, its record
                    // size) for the whole process, and disks are read side by
                    // side. The check of the MFT's first record above keeps
                    // to its own record.
                    std::lock_guard<std::mutex> ntfsLock(NtfsReadMutex());
                    int32_t bConfirmed = 0;
                    m_pInfo->nUsedSector = UsedSectors(Engine::Ntfs, &bConfirmed);
                    CheckSizeAgainstEntry(Engine::Ntfs, bConfirmed);
                    ReadLabel(Engine::Ntfs);
                }
                bNoRetry = bRetried;
            }
        }

        if (m_pInfo->nFileSystem != FSys_Unknown)
            break;
        // Reached only with an unknown type. For a Windows partition type the answer of Windows
        // counts only when it is NTFS or FAT32; with any other the partition stays unformatted.
        if (IsWindowsType(m_pInfo->nSystemId)) {
            m_pInfo->nFileSystem = FSys_Unformatted;
            if (!HasLetter())
                break;
            const int32_t nSystem = SystemFsCodeOfLetter(m_pInfo->chLetter);
            if (nSystem == FSys_Ntfs) {
                m_pInfo->nFileSystem = FSys_Ntfs;
            } else if (nSystem == FSys_Fat32 && HasBootSignature(Buf())) {
                m_pInfo->nFileSystem = FSys_Fat32;
                // On the first pass a sector that was valid but not accepted gets the FAT32 text
                // and goes round again. If the second pass fails too, bNoRetry is 1 and FAT32
                // stands on the word of Windows.
                if (!bNoRetry) {
                    // Windows mounts it as FAT32: read the sector as FAT32
                    // once more (in memory only).
                    std::memcpy(Buf() + fatdbr::kType32, "FAT32   ", 8);
                    bRetried = 1;
                    continue;
                }
            }
        } else {
            GetObjectLog()->Write("%s: Other file system.", ZX_LOC);
            m_pInfo->nFileSystem = FSys_Other;
            // Windows may give a name not in the list, and the type is then FSys_Unknown again,
            // which skips the ext probe.
            if (HasLetter())
                m_pInfo->nFileSystem = SystemFsCodeOfLetter(m_pInfo->chLetter);
        }
        break;
    }

    // Counts that contradict each other, such as 5000 used of 4000 sectors, discredit whatever was
    // recognised. This stands before the ext probe so that such a partition is still tried as ext.
    if (m_pInfo->nUsedSector > m_pInfo->nTotalSector || m_pInfo->nUsedSector < 0) {
        m_pInfo->nFileSystem = FSys_Unformatted;
        m_pInfo->nUsedSector = 0;
    }
    // Microsoft reserved and LDM metadata partitions hold no file system by design, so they are
    // not shown as merely unformatted.
    if (m_pDisk->IsGpt() && m_pInfo->nFileSystem == FSys_Unformatted &&
        (m_pInfo->gpt.nKind == GptKind_Msr || m_pInfo->gpt.nKind == GptKind_LdmMetadata))
        m_pInfo->nFileSystem = FSys_Other;
    // An ext file system leaves its first 1024 bytes to boot code, so the tests of the first
    // sector cannot name it.
    if (m_pInfo->nFileSystem == FSys_Unformatted || m_pInfo->nFileSystem == FSys_Other)
        ProbeExt();
    pFat->Release();
    pNtfs->Release();
    return 1;
}

} // namespace

// The caller must have filled the start sector, the entry's size, the drive letter, the type byte
// and, on GPT disks, the GPT entry, as the recognition builds on them. pOwner may be null, pInfo
// and pDisk give 0 when they are.
int RecognizeFileSystem(PartInfo* pInfo, IPartMgr* pOwner, IDisk* pDisk)
{
    if (!pInfo || !pDisk)
        return 0;
    CRecognizer recognizer(pInfo, pOwner, pDisk);
    return recognizer.Run();
}

// Works on the bytes alone and writes *pInfo only when every test has passed.
int ProbeExtSuperblock(const uint8_t* p, size_t nBytes, ExtSuperblockInfo* pInfo)
{
    if (!p || nBytes < extsb::kBytes || !pInfo)
        return 0;
    const uint32_t nInodes = GetLe32(p + extsb::kInodes);
    const uint32_t nBlocks = GetLe32(p + extsb::kBlocks);
    const uint32_t nFreeBlocks = GetLe32(p + extsb::kFreeBlocks);
    const uint32_t nFreeInodes = GetLe32(p + extsb::kFreeInodes);
    const uint32_t nLogBlock = GetLe32(p + extsb::kLogBlockSize);
    // The magic number has only 16 bits and can turn up by chance, so the counts have to agree as
    // well. Free blocks equal to all blocks are refused too, so an accepted superblock has at
    // least one block in use.
    if (nBlocks == 0 || nInodes == 0 || GetLe32(p + extsb::kInodesPerGroup) == 0 ||
        GetLe16(p + extsb::kMagic) != extsb::kMagicValue || nLogBlock > 2 || nFreeBlocks >= nBlocks ||
        nFreeInodes >= nInodes || GetLe16(p + extsb::kErrors) > 3 || (GetLe16(p + extsb::kState) & ~0x3u) != 0)
        return 0;
    const uint32_t nCompat = GetLe32(p + extsb::kCompat);
    const uint32_t nIncompat = GetLe32(p + extsb::kIncompat);
    const uint32_t nRoCompat = GetLe32(p + extsb::kRoCompat);
    // ext4 is tested first, because its superblock can also carry the bit that marks ext3: compat
    // 0x04 with incompat 0x80 is ext4.
    if ((nRoCompat & (0x08 | 0x10 | 0x20 | 0x40)) || (nIncompat & (0x80 | 0x100)))
        pInfo->nFileSystem = FSys_Ext4;
    else if (nCompat & 0x04)
        pInfo->nFileSystem = FSys_Ext3;
    else
        pInfo->nFileSystem = FSys_Ext2;
    // The limit of 2 on the logarithm allows blocks of 1024, 2048 and 4096 bytes.
    pInfo->nBlockSize = 1024u << nLogBlock;
    pInfo->nBlocks = nBlocks;
    pInfo->nFreeBlocks = nFreeBlocks;
    return 1;
}

// An empty or null name means that Windows sees no file system, and gives FSys_Unformatted. A name
// not listed, such as plain "FAT", gives FSys_Unknown.
int32_t FsCodeFromSystemName(const wchar_t* pszName)
{
    if (!pszName || !*pszName)
        return FSys_Unformatted;
    if (StartsWithNoCase(pszName, L"NTFS"))
        return FSys_Ntfs;
    if (StartsWithNoCase(pszName, L"FAT32"))
        return FSys_Fat32;
    if (StartsWithNoCase(pszName, L"EXFAT"))
        return FSys_ExFat;
    // The matched prefix proves that four characters exist, so index 4 is at most the terminator.
    // ReFS has to match in full, while the others accept trailing text.
    if (StartsWithNoCase(pszName, L"REFS") && pszName[4] == 0)
        return FSys_ReFS;
    if (StartsWithNoCase(pszName, L"Ext2"))
        return FSys_Ext2;
    if (StartsWithNoCase(pszName, L"Ext3"))
        return FSys_Ext3;
    if (StartsWithNoCase(pszName, L"Ext4"))
        return FSys_Ext4;
    return FSys_Unknown;
}
