// What a part knows of its file system: a planned partition gets the space a
// fresh file system of its kind would use; a partition on the disk is
// recognised from its first sectors.
#include "engine/core/part.h"

#include "exfat/exfat.h"
#include "fat/fatstd.h"
#include "engine/core/fsrecog.h"
#include "engine/report/logfile.h"
#include "ntfs/ntfsstd.h"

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

    if (!m_pDisk) {
        GetObjectLog()->Write("%s: Failed to ReadSector in InitPart.", ZX_LOC);
        return 0;
    }
    return RecognizeFileSystem(&m_info, m_pOwner, m_pDisk);
}
