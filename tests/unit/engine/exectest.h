// Executors end to end on image disks: queue through the operation object,
// run each record's executor the way the queue does, read the disks back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/apply/optexec.h"
#include "opttest.h"
#include "platform/clock.h"
#include "platform/image/imagedisks.h"
#include "platform/shadowcopy.h"
#include "engine/report/progress.h"
#include "testenv.h"

namespace exectest {

// A primary copy without a letter of (nSrcDisk, nSrcStart) into the wanted
// place on nDest.
inline DiskCopyPartItem CopyItem(int32_t nSrcDisk, int64_t nSrcStart, int32_t nDest, int64_t nDestStart,
                                 int64_t nSectors)
{
    DiskCopyPartItem it;
    std::memset(&it, 0, sizeof(it));
    it.nSrcDiskIndex = nSrcDisk;
    it.nSrcStartSector = nSrcStart;
    it.nDestDiskIndex = nDest;
    it.nDestStartSector = nDestStart;
    it.nDestSectors = nSectors;
    it.bPrimary = 1;
    it.chLetter = L'*';
    return it;
}

// The shadow-copy seam of a test: each view is the real one (the image
// stand-in), and right after it is taken the source changes as Windows would
// change it while the copy runs: every sector of the frozen range of the
// image is overwritten with 0xE5. With dwRefuse set no view can be taken.
class ChangingSourceShadows : public IPlatShadowCopies {
public:
    ChangingSourceShadows(const std::vector<std::filesystem::path>& vecImages, DWORD dwRefuse = 0)
        : m_vecImages(vecImages), m_dwRefuse(dwRefuse), m_pReal(PlatGetShadowCopies())
    {
        m_pPrevious = PlatSetShadowCopies(this);
    }
    ~ChangingSourceShadows() override { PlatSetShadowCopies(m_pPrevious); }
    ChangingSourceShadows(const ChangingSourceShadows&) = delete;
    ChangingSourceShadows& operator=(const ChangingSourceShadows&) = delete;

    HANDLE Open(const PlatShadowSource& source, DWORD* pError) override
    {
        ++m_nOpened;
        if (m_dwRefuse) {
            *pError = m_dwRefuse;
            return INVALID_HANDLE_VALUE;
        }
        HANDLE h = m_pReal->Open(source, pError);
        ImageDiskOptions opts;
        if (h != INVALID_HANDLE_VALUE && source.nDisk < m_vecImages.size() &&
            PlatGetImageDiskOptions(source.nDisk, &opts)) {
            const std::vector<uint8_t> junk(static_cast<size_t>(source.nSectors) * opts.nSectorSize, 0xE5);
            zxtest::WriteAt(m_vecImages[source.nDisk], static_cast<uint64_t>(source.nStartSector) * opts.nSectorSize,
                            junk.data(), junk.size());
        }
        return h;
    }
    void Close(HANDLE hView) override
    {
        ++m_nClosed;
        m_pReal->Close(hView);
    }

    int m_nOpened = 0;
    int m_nClosed = 0;

private:
    std::vector<std::filesystem::path> m_vecImages;
    DWORD m_dwRefuse;
    IPlatShadowCopies* m_pReal;
    IPlatShadowCopies* m_pPrevious = nullptr;
};

// Files a shadow view left beside the images of a folder.
inline int LeftShadowFiles(const std::filesystem::path& dir)
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        n += entry.path().filename().string().find(".shadow") != std::string::npos ? 1 : 0;
    return n;
}

class ExecFixture : public opttest::OptFixture {
protected:
    ~ExecFixture() override { PlatClearFaults(); }

    // Runs the records from nFirst on, in order, like the queue: the first
    // failure (a 0 result or an error code) stops the run. The result of the
    // last record run; its progress object stays in m_pProgress.
    int RunFrom(int nFirst = 0)
    {
        int nResult = 1;
        for (int i = nFirst; i < m_op.GetCount(); ++i) {
            OperationRecord* pRec = m_op.GetRecord(i);
            ExecutorFn fn = GetExecutor(pRec->Type);
            if (!fn) {
                ADD_FAILURE() << "no executor for type " << pRec->Type;
                return 0;
            }
            m_pProgress = std::make_unique<CProgress>();
            nResult = fn(m_op, *pRec, *m_pProgress);
            if (!nResult || m_pProgress->GetErrorCode() != 0)
                return 0;
        }
        return nResult;
    }
    int ErrorCode() const { return m_pProgress ? m_pProgress->GetErrorCode() : -1; }

    // A fresh manager read from the disks as they are now.
    ManagerPtr Reread()
    {
        ManagerPtr p(CreateObjectMgr());
        EXPECT_EQ(p->InitManager(), 1);
        return p;
    }
    // The partition of disk nDisk starting at nStart as the disks hold it now
    // (kept alive by m_pReread).
    IPart* DiskPart(int32_t nDisk, int64_t nStart)
    {
        m_pReread = Reread();
        return FindPart(m_pReread->GetLast(), nDisk, nStart);
    }
    // Queues a create and returns the new partition's start (0 when refused).
    int64_t QueueCreate(int32_t nDisk, int64_t nStart, int64_t nSectors, int32_t nFs, const wchar_t* pszLabel,
                        int32_t bPrimary = 1, wchar_t chLetter = L'*', uint16_t nCluster = 0)
    {
        CreatePartRequest req = opttest::CreateReq(nDisk, nStart, nSectors, nFs, 1, chLetter, bPrimary);
        if (pszLabel)
            for (size_t i = 0; i < 63 && pszLabel[i]; ++i)
                req.szLabel[i] = pszLabel[i];
        req.nClusterSectors = nCluster;
        IPart* pNew = nullptr;
        if (!m_op.Create(req, &pNew) || !pNew)
            return 0;
        return pNew->GetStartSector();
    }

    // One partition of every file system on a 1 GiB MBR disk: three
    // primaries and the rest logical. Queued, not run.
    struct Planned {
        int64_t nStart;
        int32_t nFs;
        std::wstring strLabel;
        uint8_t nType;  // the type byte the table must get
    };
    std::vector<Planned> QueueEveryFileSystem(int32_t nDisk)
    {
        struct Want {
            int32_t nFs;
            int64_t nSectors;
            const wchar_t* pszLabel;
            int32_t bPrimary;
            uint8_t nType;
        } wants[] = {
            {FSys_Fat32, 140000, L"FAT32VOL", 1, 0x0C}, {FSys_Ntfs, 131072, L"NTFS VOL", 1, 0x07},
            {FSys_ExFat, 131072, L"EXFATVOL", 1, 0x07}, {FSys_Fat16, 65536, L"FAT16", 0, 0x0E},
            {FSys_Fat12, 24000, L"FAT12", 0, 0x01},     {FSys_Ext4, 131072, L"ext4vol", 0, 0x83},
            {FSys_Ext3, 131072, L"ext3vol", 0, 0x83},   {FSys_Ext2, 40960, L"", 0, 0x83},
            {FSys_Unformatted, 24000, L"", 0, 0x07},
        };
        std::vector<Planned> vec;
        int64_t nNext = 2048;
        for (const Want& w : wants) {
            int64_t nStart = QueueCreate(nDisk, nNext, w.nSectors, w.nFs, w.pszLabel, w.bPrimary);
            EXPECT_NE(nStart, 0) << "file system " << w.nFs << " at " << nNext << ": "
                                 << (m_log.Lines().empty() ? std::string() : m_log.Lines().back());
            if (!nStart)
                return vec;
            IPart* pPart = FindPart(Last(), nDisk, nStart);
            vec.push_back({nStart, w.nFs, w.pszLabel, pPart->GetSystemId()});
            nNext = nStart + pPart->GetEntryTotalSector();
        }
        return vec;
    }

    CManualClock m_clock;
    CScopedClock m_clockScope {&m_clock};
    std::unique_ptr<CProgress> m_pProgress;
    ManagerPtr m_pReread;
};

} // namespace exectest
