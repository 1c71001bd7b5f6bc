// What a part knows of its file system before the boot sector is read: a
// planned partition gets the space a fresh file system of its kind would
// use; a partition on the disk gets the code its type byte suggests.
#include "part.h"

#include "exfat/exfat.h"
#include "fat/fatstd.h"
#include "logfile.h"
#include "ntfs/ntfsstd.h"

namespace {

// Windows partition types whose partition, without a known file system,
// counts as unformatted rather than as another system's.
bool IsWindowsType(uint8_t nType)
{
    static const uint8_t s_types[] = {0x01, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0E,
                                      0x11, 0x14, 0x16, 0x17, 0x1B, 0x1C, 0x1E};
    for (uint8_t t : s_types)
        if (t == nType)
            return true;
    return false;
}

} // namespace

int CPart::InitPart(IPartMgr* pOwner, int64_t nStartSector)
{
    m_pOwner = pOwner;
    m_pDisk = pOwner ? pOwner->GetDisk() : nullptr;
    const int32_t nDisk = m_pDisk ? m_pDisk->GetDiskIndex() : -1;

    if (m_info.bEstimated) {
        switch (m_info.nFileSystem) {
        case FSys_Fat12:
        case FSys_Fat16:
        case FSys_Fat32:
            m_info.nUsedSector = GetObjectFat()->GetFormatUsedSectors(
                nDisk, static_cast<uint64_t>(m_info.nTotalSector), m_info.nClusterSectors, m_info.nFileSystem);
            break;
        case FSys_Ntfs:
            m_info.nUsedSector = GetObjectNts()->GetFormatUsedSectors(m_info.nTotalSector, m_info.nClusterSectors);
            break;
        case FSys_ExFat:
            m_info.nUsedSector = static_cast<int64_t>(GetExFatObject()->ExFatGetFormatUsedSectors(
                static_cast<uint32_t>(nDisk), static_cast<uint64_t>(m_info.nTotalSector),
                m_info.nClusterSectors32));
            break;
        default:
            m_info.nUsedSector = 0;
            break;
        }
        return 1;
    }

    if (IsWindowsType(m_info.nSystemId)) {
        m_info.nFileSystem = FSys_Unformatted;
    } else {
        GetObjectLog()->Write("%s: Other file system.", ZX_LOC);
        m_info.nFileSystem = FSys_Other;
    }
    return 1;
}
