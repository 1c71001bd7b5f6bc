// Merges on an image disk: two partitions (FAT32 or NTFS) made by the queue,
// filled with files through the file seam (our FAT file writer, ntfs-3g's
// library for NTFS), then merged; and the files read back from whatever
// partitions the table names afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/exec/copyfile.h"
#include "engine/exec/moveresume.h"
#include "exectest.h"
#include "fat/fatfiles.h"
#include "ntfs/ntfsfiles.h"
#include "platform/textconv.h"
#include "platform/volfiles_route.h"

namespace mergetest {

using FileMap = std::map<std::wstring, std::string>;

inline std::string Pattern(size_t nBytes, char chSeed)
{
    std::string str(nBytes, 0);
    for (size_t i = 0; i < nBytes; ++i)
        str[i] = static_cast<char>(chSeed + (i * 7 + i / 511) % 61);
    return str;
}

// The files of the first partition (the source when the second is kept).
inline FileMap FirstFiles()
{
    return {{L"\\one.txt", "first volume\n"},
            {L"\\Long folder name\\nested file.bin", Pattern(3 << 20, 'a')},
            {L"\\Long folder name\\deeper\\x.dat", Pattern(70000, 'k')},
            {L"\\empty.txt", ""}};
}
inline FileMap SecondFiles()
{
    return {{L"\\two.txt", "second volume\n"}, {L"\\keep\\b.bin", Pattern(1 << 20, 'q')}};
}

// The files of the volume at nStart, FAT or NTFS as its boot sector says
// (bWrite false: an NTFS volume read only, also one marked for a check).
class CAnyVolFiles {
public:
    bool Attach(uint32_t nDisk, int64_t nStart, const std::wstring& strRoot = std::wstring(), bool bWrite = true)
    {
        std::vector<uint8_t> boot(4096, 0);
        {
            CDiskHandle disk = CDiskHandle::Open(nDisk);
            if (!disk.IsOpen() || !ReadSectorFull(disk.Get(), boot.data(), nStart, 1))
                return false;
        }
        if (std::memcmp(&boot[3], "NTFS    ", 8) == 0) {
            m_pFiles = &m_ntfs;
            return m_ntfs.Attach(nDisk, nStart, 0, strRoot, bWrite);
        }
        m_pFiles = &m_fat;
        return m_fat.Attach(nDisk, nStart, strRoot);
    }
    bool Detach() { return m_pFiles == &m_ntfs ? m_ntfs.Detach() : m_fat.Detach(); }
    IPlatVolFiles* operator->() { return m_pFiles; }
    IPlatVolFiles& Files() { return *m_pFiles; }

private:
    CFatVolFiles m_fat;
    CNtfsVolFiles m_ntfs;
    IPlatVolFiles* m_pFiles = &m_fat;
};

// Writes the files (and their folders) into the volume at nStart.
inline void WriteFiles(uint32_t nDisk, int64_t nStart, const FileMap& files)
{
    CAnyVolFiles vol;
    ASSERT_TRUE(vol.Attach(nDisk, nStart));
    for (const auto& [strPath, strData] : files) {
        for (size_t n = strPath.find(L'\\', 1); n != std::wstring::npos; n = strPath.find(L'\\', n + 1)) {
            DWORD dw = 0;
            if (!vol->GetAttributes(strPath.substr(0, n), &dw)) {
                ASSERT_TRUE(vol->CreateFolder(strPath.substr(0, n)));
            }
        }
        PlatVolFile h = vol->OpenWrite(strPath);
        ASSERT_NE(h, nullptr);
        DWORD nDone = 0;
        if (!strData.empty()) {
            ASSERT_TRUE(vol->WriteAt(h, 0, strData.data(), static_cast<DWORD>(strData.size()), &nDone));
        }
        vol->Close(h);
    }
    ASSERT_TRUE(vol.Detach());
}

inline void ReadTree(IPlatVolFiles& vol, const std::wstring& strFolder, FileMap* pOut)
{
    std::vector<PlatDirEntry> vec;
    if (!vol.List(strFolder.empty() ? L"\\" : strFolder, &vec))
        return;
    for (const PlatDirEntry& e : vec) {
        const std::wstring strPath = strFolder + L"\\" + e.strName;
        if (e.dwAttributes & PLAT_ATTR_DIRECTORY) {
            ReadTree(vol, strPath, pOut);
            continue;
        }
        PlatVolFile h = vol.OpenRead(strPath);
        if (!h)
            continue;
        uint64_t nSize = 0;
        vol.GetSize(h, &nSize);
        std::string str(static_cast<size_t>(nSize), 0);
        DWORD nDone = 0;
        if (nSize && !vol.ReadAt(h, 0, str.data(), static_cast<DWORD>(nSize), &nDone))
            str = "<unreadable>";
        vol.Close(h);
        (*pOut)[strPath] = str;
    }
}

// Every file of the volume at nStart; false when it cannot be attached.
inline bool ReadFiles(uint32_t nDisk, int64_t nStart, FileMap* pOut)
{
    CAnyVolFiles vol;
    if (!vol.Attach(nDisk, nStart, std::wstring(), false))
        return false;
    ReadTree(vol.Files(), L"", pOut);
    vol.Detach();
    return true;
}

// Whether a path lies in the folder where the merge makes each copy before
// the copy takes its place.
inline bool IsStaged(const std::wstring& strPath)
{
    const std::wstring strTop = strPath.substr(0, strPath.find(L'\\', 1));
    const std::wstring strSuffix = CMergeFiles::kStagingSuffix;
    return strTop.size() > strSuffix.size() && strTop.compare(strTop.size() - strSuffix.size(), strSuffix.size(),
                                                              strSuffix) == 0;
}

// The merge folder's name ("copied-drive-<tick>") in a file list, or "".
inline std::wstring MergeFolderOf(const FileMap& files)
{
    for (const auto& [strPath, strData] : files)
        if (strPath.rfind(L"\\copied-drive-", 0) == 0 && !IsStaged(strPath))
            return strPath.substr(0, strPath.find(L'\\', 1));
    return std::wstring();
}

class MergeFixture : public exectest::ExecFixture {
protected:
    static constexpr int64_t kDiskSectors = 4000000;

    // Two partitions (FAT32 unless told) of nFirst and nSecond sectors from
    // sector 2048, made by the queue and filled with the two file sets. The
    // second is asked for where the first one's entry ends: an NTFS entry
    // holds one sector past its volume's sectors.
    void MakeTwo(int64_t nFirst, int64_t nSecond, int32_t nFirstFs = FSys_Fat32, int32_t nSecondFs = FSys_Fat32)
    {
        NewImage(kDiskSectors);
        Load();
        m_nFirst = QueueCreate(0, 2048, nFirst, nFirstFs, L"FIRST");
        ASSERT_NE(m_nFirst, 0);
        IPart* pFirst = LastPart(0, m_nFirst);
        ASSERT_NE(pFirst, nullptr);
        m_nSecond = QueueCreate(0, m_nFirst + pFirst->GetEntryTotalSector(), nSecond, nSecondFs, L"SECOND");
        ASSERT_NE(m_nSecond, 0);
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        ASSERT_NO_FATAL_FAILURE(WriteFiles(0, m_nFirst, FirstFiles()));
        ASSERT_NO_FATAL_FAILURE(WriteFiles(0, m_nSecond, SecondFiles()));
        Reload();
        const auto parts = TableParts();
        ASSERT_EQ(parts.size(), 2u);
        m_nEnd = parts[1].first + parts[1].second;
    }
    // The operation object bound afresh to the disks as they are.
    void Reload()
    {
        ManagerPtr pNow = Reread();
        ASSERT_EQ(m_op.Init(pNow.get()), 1);
        m_pMgr = std::move(pNow);
    }
    // Lets go of the image files (so that a test can put others in place).
    void Unload()
    {
        m_pReread.reset();
        m_pMgr.reset();
        m_pList.reset();
    }
    // The merge request for the first partition and the one at nSecond (or
    // the free space there, when nFree is its start; -1: a partition).
    MergeParam MergeRequest(int64_t nSecond, int64_t nFree, bool bKeepFirst) const
    {
        MergeParam p{};
        p.nDiskIndex = 0;
        p.chLetter = L'*';
        p.nFirstStart = m_nFirst;
        p.nSecondStart = nSecond;
        p.nFreeStart = nFree;
        p.bRight = bKeepFirst ? 1 : 0;
        return p;
    }
    int QueueMerge(bool bKeepFirst)
    {
        MergeParam p = MergeRequest(m_nSecond, -1, bKeepFirst);
        return m_op.Merge(p);
    }
    // The first partition merged with the free space that begins at nAfter
    // (the first kept) queued; *pEnd is where that free space ends.
    void QueueMergeFree(int64_t nAfter, int64_t* pEnd)
    {
        IPart* pFree = FindPart(Last(), 0, nAfter);
        ASSERT_NE(pFree, nullptr);
        ASSERT_EQ(pFree->GetSystemId(), 0);
        *pEnd = pFree->GetStartSector() + pFree->GetTotalSector();
        MergeParam p = MergeRequest(pFree->GetStartSector(), pFree->GetStartSector(), true);
        ASSERT_EQ(m_op.Merge(p), 1) << PlatWideToNarrow(m_op.GetLastText());
    }
    // The partitions the disk's table names now, by start.
    std::vector<std::pair<int64_t, int64_t>> TableParts()
    {
        std::vector<std::pair<int64_t, int64_t>> vec;
        ManagerPtr p = Reread();
        IPartMgr* pPm = FindPartMgr(p->GetLast(), 0);
        for (IPart* q = pPm ? pPm->GetFirstPart() : nullptr; q; q = pPm->GetNextPart())
            if (q->GetSystemId() != 0)
                vec.emplace_back(q->GetStartSector(), q->GetEntryTotalSector());
        return vec;
    }
    // Every file of both sets is whole in one of the partitions the table
    // names: at its own path, or below the merge folder. A file may be there
    // twice (a stop after its copy took its name, before its source went),
    // but every file at its own path or below the merge folder is whole: a
    // copy a stop cut short lies only in the folder beside the merge folder.
    void ExpectEveryFileSomewhere()
    {
        FileMap all = FirstFiles();
        for (const auto& [strPath, strData] : SecondFiles())
            all[strPath] = strData;
        std::map<std::wstring, std::vector<std::string>> found;
        std::string strSeen;
        m_nStagedSeen = 0;
        for (const auto& [nStart, nSize] : TableParts()) {
            FileMap files;
            const bool bRead = ReadFiles(0, nStart, &files) || ReadAfterCheck(nStart, nSize, &files);
            EXPECT_TRUE(bRead) << "partition at " << nStart;
            strSeen += "partition " + std::to_string(nStart) + " +" + std::to_string(nSize) + ":";
            for (const auto& [strPath, strData] : files)
                strSeen += " " + PlatWideToNarrow(strPath) + "(" + std::to_string(strData.size()) + ")";
            strSeen += "\n";
            for (const auto& [strPath, strData] : files) {
                if (IsStaged(strPath)) {
                    ++m_nStagedSeen;
                    continue;
                }
                // Below a merge folder (a merge begun again after a stop
                // makes a second one).
                const size_t nTop = strPath.find(L'\\', 1);
                const std::wstring strOwn = strPath.rfind(L"\\copied-drive-", 0) == 0 && nTop != std::wstring::npos
                                                ? strPath.substr(nTop)
                                                : strPath;
                found[strOwn].push_back(strData);
                EXPECT_TRUE(all.count(strOwn) && all[strOwn] == strData)
                    << "not whole: " << PlatWideToNarrow(strPath) << " (" << strData.size() << " bytes)";
            }
        }
        for (const FileMap& want : {FirstFiles(), SecondFiles()}) {
            for (const auto& [strPath, strData] : want) {
                const std::vector<std::string>& vec = found[strPath];
                EXPECT_TRUE(std::find(vec.begin(), vec.end(), strData) != vec.end())
                    << PlatWideToNarrow(strPath) << "\n" << strSeen;
            }
        }
    }

    // The merge queued and run again over the two partitions a stopped one
    // left (the second kept): it settles what the stop left beside the
    // merge folder, and ends with one partition holding every file, no copy
    // left beside a merge folder.
    void MergeAgain()
    {
        const auto parts = TableParts();
        ASSERT_EQ(parts.size(), 2u);
        m_nFirst = parts[0].first;
        m_nSecond = parts[1].first;
        ASSERT_NO_FATAL_FAILURE(Reload());
        ASSERT_EQ(QueueMerge(false), 1);
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        EXPECT_EQ(TableParts().size(), 1u);
        ExpectEveryFileSomewhere();
        EXPECT_EQ(m_nStagedSeen, 0) << "a copy is left beside a merge folder";
    }

    // What the merge settles first when it is begun again, without the rest
    // of it: the copies a stop left beside the merge folder in the second
    // partition (the target), against the first one's files. False when a
    // volume does not attach (the merge then fails before it changes
    // anything) or the settling fails.
    bool SettleLeftCopies()
    {
        const auto parts = TableParts();
        if (parts.size() != 2)
            return false;
        const int64_t nInto = parts[1].first, nFrom = parts[0].first;
        const std::wstring strInto = FatImageVolumeRoot(0, nInto), strFrom = FatImageVolumeRoot(0, nFrom);
        CAnyVolFiles into, from;
        if (!into.Attach(0, nInto, strInto) || !from.Attach(0, nFrom, strFrom))
            return false;
        CRoutedVolFiles router(PlatGetVolFiles());
        router.AddVolume(strInto, &into.Files());
        router.AddVolume(strFrom, &from.Files());
        CMergeFiles mover;
        mover.SetVolumeRoot(0, nInto, strInto);
        mover.SetVolumeRoot(0, nFrom, strFrom);
        CProgress progress;
        int nResult = 0;
        {
            CScopedVolFiles scoped(&router);
            nResult = mover.SettleStaging(MergeVolume{0, nInto, L'*', 512}, MergeVolume{0, nFrom, L'*', 512},
                                          &progress);
        }
        const bool bInto = into.Detach();
        const bool bFrom = from.Detach();
        EXPECT_EQ(progress.GetErrorCode(), 0);
        return nResult == 1 && bInto && bFrom;
    }

    // The files of a volume that our reader does not attach as a stop left
    // it, read after the check the next start runs; false where no check
    // is at hand.
    virtual bool ReadAfterCheck(int64_t nStart, int64_t nSize, FileMap* pOut)
    {
        (void)nStart, (void)nSize, (void)pOut;
        return false;
    }

    // The disk as it is now, kept to start each run of a cut test from.
    void TakePristine()
    {
        Unload();
        m_pristine.Take(m_vecPaths[0]);
    }
    std::filesystem::path Journal() const { return m_vecPaths[0].string() + ".movejnl"; }
    // The disk back as it was taken, without a journal.
    void Restart()
    {
        Unload();
        std::filesystem::remove(m_vecPaths[0]);
        std::filesystem::remove(Journal());
        std::filesystem::remove(Journal().string() + ".plan");
        m_pristine.Restore(m_vecPaths[0]);
        Load();
    }
    // One whole merge from the disk as it was taken (the second kept); the
    // writes it made.
    uint64_t WholeRunWrites()
    {
        Restart();
        PlatClearFaults();
        EXPECT_EQ(QueueMerge(false), 1);
        EXPECT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        EXPECT_FALSE(std::filesystem::exists(Journal()));
        return PlatGetWriteCount(0);
    }
    // The next start after a failed merge: what a cut left is finished or
    // undone, and no journal is left.
    void NextStart()
    {
        PlatClearFaults();
        std::unique_ptr<IProgress> pProgress(CreateObjectPrg());
        EXPECT_EQ(ResumeInterruptedMoves(pProgress.get()), 1) << "error " << pProgress->GetErrorCode();
        EXPECT_FALSE(std::filesystem::exists(Journal()));
        EXPECT_FALSE(std::filesystem::exists(Journal().string() + ".plan"));
    }

    int64_t m_nFirst = 0;
    int64_t m_nSecond = 0;
    int64_t m_nEnd = 0;  // the end of the second partition's entry
    int m_nStagedSeen = 0;  // files beside a merge folder, at the last look
    zxtest::SparseSnapshot m_pristine;
};

}  // namespace mergetest
