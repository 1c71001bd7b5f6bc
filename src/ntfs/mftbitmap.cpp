/*
 * Turns the bitmap attribute of file record 0 into a list of runs of record numbers. Init reads
 * the record through Mft, and the feeder it passes to ReadBitmapAttribute appends each run to
 * m_Runs. IsInUse then searches that list without touching the disk. Init adds to the list and
 * does not empty it, so one object serves one Init.
 */
#include "ntfs/mftbitmap.h"

#include "engine/report/logfile.h"
#include "ntfs/bitmapread.h"
#include "ntfs/mft.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

MftBitmap::MftBitmap()
    : m_nDiskIndex(0xFFFFFFFFu), m_nStartSector(0), m_nSecPerClus(0), m_nRecordCount(0),
      m_hVolume(INVALID_HANDLE_VALUE)
{
    m_Runs.pHead = NewExtentListHead<RecordRun>();
}

MftBitmap::~MftBitmap()
{
    if (m_Runs.pHead)
        FreeExtentList(m_Runs);
}

bool MftBitmap::Init(uint32_t nDiskIndex, int64_t nStartSector, int16_t nSecPerClus, HANDLE hVolume)
{
    m_nDiskIndex = nDiskIndex;
    m_nStartSector = IsLentHandle(hVolume) ? 0 : nStartSector;
    m_nSecPerClus = nSecPerClus;
    m_nRecordCount = 0;
    m_hVolume = hVolume;
    if (nSecPerClus <= 0) {
        GetObjectLog()->Write("%s: The cluster size invalid.", ZX_LOC);
        return false;
    }
    Mft mft;
    if (!mft.Open(m_nDiskIndex, m_nStartSector, 1, 0, hVolume)) {
        GetObjectLog()->Write("%s: Failed to read $MFT file record.", ZX_LOC);
        return false;
    }
    MftFile rec;
    if (!mft.ReadFileRecord(0, rec, 0)) {
        GetObjectLog()->Write("%s: Failed to read $MFT file record.", ZX_LOC);
        return false;
    }
    if (!rec.IsValid()) {
        GetObjectLog()->Write("%s: The $MFT file record invalid.", ZX_LOC);
        return false;
    }
    BitRunFeeder feeder(-1, [this](int64_t nFirst, int64_t nCount) {
        AppendExtent(m_Runs, RecordRun{nFirst, nCount});
        return true;
    });
    BitmapReadTexts texts{"Cannot find Bitmap attribute of the $MFT.", "Failed to read sector for $MFT:Bitamp."};
    // 2^32 records is far beyond any volume this engine accepts.
    uint64_t nBytes = 0;
    if (!ReadBitmapAttribute(rec, kAttrBitmap, m_nDiskIndex, m_nStartSector, hVolume, nSecPerClus, 1ull << 26,
                             feeder, texts, &nBytes))
        return false;
    // One bit stands for one record, so 8192 bytes give 65536. The count covers whole bytes and
    // may therefore exceed the records that really exist.
    m_nRecordCount = static_cast<int64_t>(nBytes) * 8;
    return true;
}

bool MftBitmap::IsInUse(int64_t a, int64_t n) const
{
    // The list is circular, so coming back to the head ends the search. With a run of first 10 and
    // count 5, a = 12 and n = 3 fits (15 <= 15), while n = 4 does not.
    for (auto* p = m_Runs.pHead->pNext; p != m_Runs.pHead; p = p->pNext) {
        if (p->data.nFirst <= a && a + n <= p->data.nFirst + p->data.nCount)
            return true;
    }
    return false;
}
