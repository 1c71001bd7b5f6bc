// What a program started inside WinPE looks for on the volumes of the first
// layout: the queue a Windows installation carried over (its tag file, the
// WinPE marker and the hand-off file on one volume), a Windows To Go restore
// job and a shred job. Only lettered partitions are looked at, disk by disk
// in order and each disk's partitions in order; the first volume that has
// everything is the one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IDiskMgr;
class IOperation;

namespace uim {

// Whether a file exists; the path is the letter's own ("E:\KVTAG.BIN").
using FileExistsFn = std::function<bool(const std::wstring& strPath)>;

// The letter of the volume holding a carried queue; 0 when none has all three.
wchar_t FindCarriedQueueVolume(IDiskMgr* pFirst, const FileExistsFn& pfnExists);
// The letter of the first volume holding the file (a path below the root,
// such as L"Windows\\ShreadConfig.dat"); 0 when none.
wchar_t FindVolumeWithFile(IDiskMgr* pFirst, const wchar_t* pszRelative, const FileExistsFn& pfnExists);

// The three files of a carried queue on letter L.
std::wstring CarriedTagPath(wchar_t chLetter);
std::wstring CarriedMarkerPath(wchar_t chLetter);
std::wstring CarriedHandOffPath(wchar_t chLetter);
// The job files of the other two pick-ups, below a volume's root.
inline constexpr const wchar_t* kWtgRestoreJob = L"Windows\\TEMP\\KvWtgRsConfig.dat";
inline constexpr const wchar_t* kCarriedShredJob = L"Windows\\ShreadConfig.dat";

// What the resume of a carried queue needs from the program and the system.
class IPeResumeHost {
public:
    virtual ~IPeResumeHost() = default;
    virtual bool Exists(const std::wstring& strPath) = 0;
    // The file's first nBytes; false when it cannot be read or is shorter.
    virtual bool ReadBytes(const std::wstring& strPath, uint8_t* pData, size_t nBytes) = 0;
    // Copies a file over another; false when it failed.
    virtual bool CopyOver(const std::wstring& strFrom, const std::wstring& strTo) = 0;
    virtual void Delete(const std::wstring& strPath) = 0;
    virtual void ShowMain(bool bShow) = 0;
    // The carried queue does not fit the disks present: the notice, which
    // may end the program; when it comes back, nothing is run.
    virtual void ShowDisksDiffer() = 0;
    // Shows the loaded operations and asks whether to run them.
    virtual bool AskToRun(const std::vector<std::wstring>& vecOperations) = 0;
    // Runs the loaded queue in the progress dialog (the main window stays hidden).
    virtual void RunQueue() = 0;
    // Reads the disks again into the views.
    virtual void Reload() = 0;
};

enum class PeResumeResult {
    NoQueue,        // no volume carries a queue for this start
    NotCopied,      // the working copy could not be made: nothing consumed
    DisksDiffer,    // the queue does not fit the disks: left on its volume, nothing run
    NotLoaded,      // the queue could not be loaded: the disks were read again
    Declined,       // the user did not want it run: left on its volume
    Ran,            // handed to the progress dialog; its files on the volume are consumed
};

// The letter of the volume whose carried queue this start resumes: the
// first with all three files whose tag file names that very partition as
// the carrying installation's boot partition (a stray set of files on
// another volume is passed over). 0 when none.
wchar_t FindResumeVolume(IDiskMgr* pFirst, IPeResumeHost* pHost);

// The resume of a carried queue inside WinPE: the hand-off file is copied to
// strWorkingCopy (the file the operation object reads), checked against the
// disks present and loaded; the operations are shown and run only when the
// user agrees. The marker and the hand-off file leave the volume only then;
// the tag file stays.
PeResumeResult RunWinPEResume(IDiskMgr* pFirst, IOperation* pOpt, const std::wstring& strWorkingCopy,
                              IPeResumeHost* pHost);

} // namespace uim
