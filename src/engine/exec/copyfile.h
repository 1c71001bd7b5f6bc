// The merge's file mover: moves the files of one volume into a folder of
// another, file by file, within a byte budget, and tells beforehand whether
// a volume can be moved at all (its files can be read; the largest one).
// The merge executor runs it in cycles: move what fits, shrink the source,
// grow the target, and again, until the source holds no user files.
//
// A file is moved only through a verified copy: copied into a folder beside
// the target folder, compared with its source (size and content), given its
// place in the target folder, and only then deleted at the source; a stop
// anywhere leaves every file whole at its own path at least once, and no
// part of a file under its own name. The folder of copies mirrors the
// source's folders, so that what a stop leaves there can be told apart at
// the next merge (SettleStaging). A target
// that already existed is never taken for a copy. Links and junctions are
// never followed. What cannot be moved stays in the source, so a source
// that still holds a user file is never empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/report/errcode.h"
#include "engine/report/progress.h"

// Error codes set on the progress object.
constexpr int kMergeErrBudget = 32;
constexpr int kMergeErrCopy = 38;
constexpr int kMergeErrExclusionFull = 41;
constexpr int kMergeErrGuid = 42;
constexpr int kMergeErrAccess = 43;
constexpr int kMergeErrFolder = 44;

// One volume of a merge.
struct MergeVolume {
    uint32_t nDisk = 0;
    int64_t nStartSector = 0;
    wchar_t chLetter = L'*';
    uint32_t nBytesPerSector = 512;
};

class CMergeFiles {
public:
    static constexpr uint32_t kBufferBytes = 2u << 20;
    static constexpr size_t kExclusionMax = 100000;
    static constexpr int kErrorMax = 9999;
    // The folder beside the target's in which each copy is made, named
    // after it: a stop in the middle of a copy leaves the part there,
    // never under the file's own name.
    static constexpr const wchar_t* kStagingSuffix = L".partial";
    // Whether a name is that of such a folder beside a merge folder
    // ("X-drive-N.partial", "copied-drive-N.partial"; any case).
    static bool IsStagingFolderName(const std::wstring& strName);

    // Names that are never user files (compared without regard to case).
    static bool IsSkipName(const std::wstring& strName);
    static bool CreateFolder(const std::wstring& strPath);

    // Copies one file; an existing target is left alone and the copy fails.
    // bWriteOk drops to 0 when the target's disk is full (nothing of the
    // target is left then). 1 when every byte was copied.
    int CopyFileWithProgress(const std::wstring& strSource, const std::wstring& strTarget, int64_t& nSecond,
                             int64_t& nDone, int64_t nTotal, IProgress* pProgress, int& bWriteOk);
    // True when both files hold the same bytes.
    static bool IsSameContent(const std::wstring& strSource, const std::wstring& strTarget);

    // Moves the tree below strSource into strTarget while the budget (bytes)
    // lasts. 1 when no error code is set afterwards.
    int MoveTree(const std::wstring& strSource, const std::wstring& strTarget, wchar_t chLetter, int64_t& nBudget,
                 int64_t nTotal, int64_t& nDone, int64_t& nSecond, int64_t& nUndeleted, IProgress* pProgress);
    // Checks that every file below strPath can be read; counts their bytes
    // into nDone and finds the largest.
    int ScanTree(const std::wstring& strPath, wchar_t chLetter, int64_t& nDone, int64_t nTotal, int& nErrors,
                 int64_t& nLargest, int& bFatal, IProgress* pProgress);
    int ScanVolume(const MergeVolume& volume, int64_t& nDone, int64_t nTotal, int64_t& nLargest, IProgress* pProgress);
    // Moves the source volume's files into the folder strFolder of the
    // target volume's root, within nBudgetSectors (of the source's sectors).
    int MoveVolumeToFolder(const MergeVolume& source, const MergeVolume& target, int64_t nBudgetSectors,
                           int64_t nTotal, int64_t& nDone, int64_t& nSecond, int64_t& nUndeleted,
                           const std::wstring& strFolder, IProgress* pProgress);

    // Settles what a stopped merge left in folders of copies in the root of
    // the volume `into` (its target then), against the files of the volume
    // `from` (its source): a copy whose source file is still there goes
    // (the source is the user's file; the copy is a part of it or a second
    // copy), and so does one whose source is gone when the merge folder
    // holds the same bytes under its name. Any other copy stays where it is:
    // it may be the only copy left, and whether it is whole cannot be told.
    // Folders emptied so go. 1 when done; 0 with an error code when a file
    // or folder could not be removed.
    int SettleStaging(const MergeVolume& into, const MergeVolume& from, IProgress* pProgress);

    bool IsVolumeEmptyOfUserFiles(const MergeVolume& volume);
    bool IsFolderEmptyOfUserFiles(const std::wstring& strPath);
    bool IsFolderDone(const std::wstring& strPath);
    // Paths that count as handled: links and junctions (nothing but the
    // link goes with the source) and files whose verified copy is in the
    // target but whose source could not be deleted.
    bool IsExcluded(const std::wstring& strPath) const;
    const std::vector<std::wstring>& GetExclusionList() const { return m_vecExcluded; }
    void ClearExclusionList() { m_vecExcluded.clear(); }

    // The volume's root path, "\\?\Volume{...}"; false when it has none.
    static bool VolumeRoot(const MergeVolume& volume, std::wstring* pRoot);
    // A root of the caller's for the volume at (nDisk, nStartSector), used
    // in place of its volume name: the partitions of image disks have none
    // and are reached through a routed file seam. An empty root removes it.
    void SetVolumeRoot(uint32_t nDisk, int64_t nStartSector, const std::wstring& strRoot);

private:
    int MoveTreeAt(const std::wstring& strSource, const std::wstring& strTarget, bool bRoot, wchar_t chLetter,
                   int64_t& nBudget, int64_t nTotal, int64_t& nDone, int64_t& nSecond, int64_t& nUndeleted,
                   IProgress* pProgress);
    int ScanTreeAt(const std::wstring& strPath, bool bRoot, wchar_t chLetter, int64_t& nDone, int64_t nTotal,
                   int& nErrors, int64_t& nLargest, int& bFatal, IProgress* pProgress);
    void Exclude(const std::wstring& strPath);
    // The folder a copy of a file of strTarget is made in (made when
    // missing); false when it cannot be made.
    bool StagingFolderFor(const std::wstring& strTarget, std::wstring* pFolder);
    // One folder of a staging tree: strStaged's copies against strSource
    // (the source's folder) and strPlaced (the merge folder's).
    int SettleStagedTree(const std::wstring& strStaged, const std::wstring& strSource, const std::wstring& strPlaced,
                         IProgress* pProgress);
    bool RootOf(const MergeVolume& volume, std::wstring* pRoot) const;

    struct GivenRoot {
        uint32_t nDisk;
        int64_t nStartSector;
        std::wstring strRoot;
    };
    std::vector<GivenRoot> m_vecRoots;
    std::vector<std::wstring> m_vecExcluded;
    std::wstring m_strStaging;  // while a tree moves
    std::wstring m_strTargetTop;  // the merge folder, while a tree moves
    uint64_t m_nLastCopyUpdate = 0;
    uint64_t m_nLastScanUpdate = 0;
};

class IPart;

// The cluster a FAT partition gets when a merge or a resize changes its size:
// nSectorsPerCluster when the FAT engine allows it for the partition's size
// and the code nFsCode, else the smallest allowed (bPreferMin) or the largest.
// Partitions that are not FAT12/16/32 are left as they are.
void FitFatClusterSize(IPart* pPart, bool bPreferMin, uint32_t nSectorsPerCluster, int32_t nFsCode);
// The FAT kind a partition of nSectors takes, applied to its code in this
// order: FAT12 above 32,130 sectors becomes FAT16, FAT16 above 8,385,930
// becomes FAT32, FAT16 below 33,012 becomes FAT12. Other codes stay.
void FitFatVariant(int64_t nSectors, IPart* pPart);
// Whether a merge of these two file systems can move its files here: FAT
// and NTFS, NTFS on image disks only where this build carries ntfs-3g's
// library (both builds do).
bool MergeFileSystemsReachable(int32_t nFirst, int32_t nSecond);
