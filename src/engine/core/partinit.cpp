// What a part knows of its file system: a planned partition gets the space a
// fresh file system of its kind would use; a partition on the disk is
// recognised from its first sectors.
#include "engine/core/part.h"

#include "engine/core/fsrecog.h"
#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"

int CPart::InitPart(IPartMgr* pOwner, int64_t nStartSector)
{
    m_pOwner = pOwner;
    m_pDisk = pOwner ? pOwner->GetDisk() : nullptr;
    const int32_t nDisk = m_pDisk ? m_pDisk->GetDiskIndex() : -1;

    if (m_info.bEstimated) {
        const FsRow* pFs = FindFs(m_info.nFileSystem);
        m_info.nUsedSector = pFs && pFs->pfnFormatUsed
                                 ? pFs->pfnFormatUsed({m_info.nFileSystem, nDisk, m_info.nTotalSector,
                                                       m_info.nClusterSectors, m_info.nClusterSectors32})
                                 : 0;
        return 1;
    }

    if (!m_pDisk) {
        GetObjectLog()->Write("%s: Failed to ReadSector in InitPart.", ZX_LOC);
        return 0;
    }
    return RecognizeFileSystem(&m_info, m_pOwner, m_pDisk);
}
