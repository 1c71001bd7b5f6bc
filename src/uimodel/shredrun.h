// The shredder's run over the files and folders the user listed: each file
// is overwritten in place by every pass of the method, its times are reset,
// it takes 26 random names and is emptied and deleted; a folder has all it
// holds shredded so, deepest first, then goes the same way. The file system
// is reached through a seam, so the run is the same on a lettered folder of
// the host, on Windows and on Linux.
//
// A link (a symbolic link, a junction) is removed as a name and never
// followed: the data it points at may belong to anything, and is never
// overwritten. An item that could not be shredded is reported with the
// system's error and never counted as shredded.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uimodel/shredplan.h"
#include "uimodel/shredraw.h"

namespace uim {

enum ShredKind {
    ShredKind_None,    // gone, or its attributes cannot be read
    ShredKind_File,
    ShredKind_Folder,
    ShredKind_Link,    // a link to a file or a folder: removed, never entered or written
};

// A compressed file held open, shared with nobody, while its clusters are
// overwritten on the disk: nothing can move or grow it meanwhile.
class IShredRawFile {
public:
    virtual ~IShredRawFile() = default;
    // Its runs, and where its volume lies on the disk now (the partition's
    // start as the live volume reports it, not as a layout read earlier).
    virtual bool Locate(ShredExtents* pExtents, ShredRawVolume* pVolume) = 0;
};

// The file system one run works on. Paths are as the user sees them; the
// seam spells them for its system (the long-path form on Windows, "/" on
// Linux, where "\" separates as well).
class IShredFs {
public:
    virtual ~IShredFs() = default;
    virtual ShredKind Kind(const std::wstring& strPath) = 0;
    virtual bool GetSize(const std::wstring& strPath, uint64_t* pSize) = 0;
    // Takes the read-only mark off, so that the passes and the delete may run.
    virtual bool MakeWritable(const std::wstring& strPath) = 0;
    // The file one pass writes through (write-through, shared for reading only).
    virtual std::unique_ptr<IShredFile> OpenForPasses(const std::wstring& strPath) = 0;
    virtual bool ResetTimes(const std::wstring& strPath) = 0;
    // Renames within the folder; an existing target is kept and the rename fails.
    virtual bool Rename(const std::wstring& strFrom, const std::wstring& strTo) = 0;
    // Cuts a file to nothing and deletes it; a link is only deleted.
    virtual bool DeleteFile(const std::wstring& strPath) = 0;
    virtual bool RemoveFolder(const std::wstring& strPath) = 0;
    // The names in a folder; links come as files (bFolder false).
    virtual bool List(const std::wstring& strFolder, std::vector<ShredEntry>& vecOut) = 0;
    // The system's code of the last failure of this seam on this thread (0
    // when none since ClearError).
    virtual uint32_t LastError() = 0;
    virtual void ClearError() = 0;
    // The system's text of an error code.
    virtual std::wstring ErrorText(uint32_t nError) = 0;
    // Whether the file system keeps the file compressed: its data then lies
    // in clusters the passes through the file never reach.
    virtual bool IsCompressed(const std::wstring& /*strPath*/) { return false; }
    // The file held for the on-disk pass; null when it cannot be had.
    virtual std::unique_ptr<IShredRawFile> OpenRaw(const std::wstring& /*strPath*/) { return nullptr; }
};

// The file system of this build.
IShredFs& GetNativeShredFs();

struct ShredOutcome {
    ShredResult eResult = ShredRes_Failed;
    uint32_t nError = 0;      // the system's error of a failed file (0: unknown or a folder)
    bool bFolder = false;
};

class CShredEngine {
public:
    CShredEngine(IShredFs& fs, int32_t nMethod, const std::atomic<bool>& bCancel);

    // Counts the files of the items and what the passes will write (sizes
    // times the passes); items and files that cannot be read are left out.
    // False when cancelled.
    bool Measure(const std::vector<std::wstring>& vecItems);
    // Shreds one listed item. Done only when it is gone.
    ShredOutcome ShredItem(const std::wstring& strPath);

    int32_t GetFileCount() const { return m_nFiles; }
    uint64_t GetPlannedBytes() const { return m_nPlanned; }
    uint64_t GetWrittenBytes() const { return m_nWritten.load(); }
    // Entries inside shredded folders that could not be shredded, this run.
    int32_t GetFolderFailures() const { return m_nFolderFailures.load(); }

private:
    ShredResult ShredFile(const std::wstring& strPath, uint32_t* pError);
    bool RenameAndDelete(const std::wstring& strPath, ShredKind eKind);
    ShredResult ShredFolder(const std::wstring& strPath);
    void MeasureFile(const std::wstring& strPath);
    // The on-disk pass of a compressed file; a failure leaves the passes
    // through the file to do what they can.
    void ShredRawClusters(const std::wstring& strPath);

    IShredFs& m_fs;
    int32_t m_nMethod;
    const std::atomic<bool>& m_bCancel;
    CShredFill m_fill;
    int32_t m_nFiles = 0;
    uint64_t m_nPlanned = 0;
    std::atomic<uint64_t> m_nWritten{0};
    std::atomic<int32_t> m_nFolderFailures{0};
};

} // namespace uim
