// The folder-tree copy engine of the portable version: measures a folder
// tree, copies it file by file into a destination folder while it reports a
// percentage and the file being copied, can be stopped from another thread,
// and takes back what it made when it fails or is stopped.
//
// Works through the volume-file seam (platform/volfiles.h), so tests run it on
// temporary folders. What it will not do:
//  - follow a link or junction (a reparse point, file or folder): a link is
//    neither measured nor copied, so a link cycle cannot trap the walk and a
//    link never drags a tree from elsewhere into the copy;
//  - enter a folder named "log" (any case): the program's own logs stay home;
//  - leave stale files: a file already at the destination is replaced by the
//    source's bytes, through a temporary file that is renamed over it, so the
//    old file stays whole until the new one is complete;
//  - remove what it did not make: a failed or stopped copy deletes the files
//    and folders this run created and nothing else (a file that was there
//    before stays, replaced or not);
//  - copy a folder into itself: a destination at or below the source is
//    refused before anything is made.
//
// Copy and Measure run on one worker thread; SetCancel and IsCopying may be
// called from any thread meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class IProgress;

// Result codes of Copy and Measure.
constexpr unsigned PEZX_OK = 0;
constexpr unsigned PEZX_STOPPED = 23;       // the common code of a stop by the user
constexpr unsigned PEZX_COPY_FAILED = 601;  // a folder or file of the destination could not be made
constexpr unsigned PEZX_DEST_FAILED = 602;  // the destination folder could not be made or lies in the source
constexpr unsigned PEZX_LIST_FAILED = 603;  // a folder of the tree could not be listed

class IPeZxExecute {
public:
    // Copies the tree below SourPath into the folder DesPath (made when
    // missing; its parent must exist). Reports 1, 20, 21, 30, then 30 to 100
    // while files are copied, and 100 at the end, also after a failure or a
    // stop; then Finish.
    virtual unsigned Copy(const std::wstring& SourPath, const std::wstring& DesPath, IProgress* pProgress) = 0;
    // Sum of the sizes of the files a copy of the tree would copy; the next
    // Copy takes it instead of measuring again.
    virtual unsigned Measure(const std::wstring& SourPath, uint64_t* pTotal) = 0;
    virtual void Release() = 0;
    // Nonzero asks the running Copy to stop after the file it is copying.
    virtual void SetCancel(int nValue) = 0;
    // Nonzero once a copy pass has begun (never cleared again).
    virtual int IsCopying() = 0;

protected:
    virtual ~IPeZxExecute() = default;
};

class CPeZxExecute : public IPeZxExecute {
public:
    CPeZxExecute() = default;
    CPeZxExecute(const CPeZxExecute&) = delete;
    CPeZxExecute& operator=(const CPeZxExecute&) = delete;

    unsigned Copy(const std::wstring& SourPath, const std::wstring& DesPath, IProgress* pProgress) override;
    unsigned Measure(const std::wstring& SourPath, uint64_t* pTotal) override;
    void Release() override;
    void SetCancel(int nValue) override;
    int IsCopying() override;

protected:
    ~CPeZxExecute() override = default;

private:
    // One entry this run made at the destination.
    struct MadeEntry {
        std::wstring strPath;
        bool bFolder = false;
    };

    unsigned TraverseSourPathAndCopy(const std::wstring& strSour, const std::wstring& strDes, bool isCopy);
    unsigned CopyOneFile(const std::wstring& strSour, const std::wstring& strDes);
    // Deletes what this run made, the deepest first.
    void DeleteDesPath();
    void ReportCopied();

    IProgress* m_pProgress = nullptr;
    uint64_t m_nTotalSize = 0;
    uint64_t m_nCopiedSize = 0;
    int m_bMeasured = 0;
    std::wstring m_szStatus;
    std::atomic<int> m_bCopying{0};
    std::atomic<int> m_bCancel{0};
    // The tick of the first file of this object's first copy pass: files
    // report only once 100 ms have passed since, so a short copy shows no
    // flicker of percentages.
    uint64_t m_nReferenceTick = 0;
    bool m_bReferenceTaken = false;
    std::vector<MadeEntry> m_made;
};
