// The restart road of Proceed: the queue is handed to the boot-time program
// or to WinPE and the computer restarts. Every step that touches the system
// or asks the user goes through the host, so the order of the steps, the
// checks made before any change and the undo after a failed hand-off can be
// followed call by call.
#pragma once

#include <cstdint>
#include <vector>

class IOperation;
class IManager;

namespace uim {

struct DiskIdEntry;

// Restart modes the restart dialog chooses between.
constexpr uint8_t kRestartModeBootTime = 0;
constexpr uint8_t kRestartModeWinPE = 1;

// Hand-off results that stop the road.
constexpr int kHandOffFileFailed = 9;
constexpr int kHandOffEntryFailed = 10;

constexpr int kRestartDialogOk = 1;
constexpr int kRestartDialogTryAgain = 11;

class IRestartRoadHost {
public:
    virtual ~IRestartRoadHost() = default;
    // Text 1220 with the later disk's number first.
    virtual void ShowDiskIdConflict(int32_t nLaterDisk, int32_t nEarlierDisk) = 0;
    // Runs the restart dialog; with bModeChoice the WinPE mode is offered
    // beside the boot-time mode. Returns its result and sets the mode.
    virtual int RunRestartDialog(bool bModeChoice, bool bWinPEHint, uint8_t* pMode) = 0;
    // Question 1090 for a migration that clears its destination disk.
    virtual bool AskClearDestination(int32_t nDestDisk) = 0;
    virtual bool BootTimeFilesPresent() = 0;
    virtual void InitDiskSignature(int32_t nDisk) = 0;
    // Sets the boot-status file aside; true when it was renamed.
    virtual bool SetBootStatusAside() = 0;
    virtual void RestoreBootStatus() = 0;
    virtual void CreateOsMarkTag() = 0;
    virtual void RemoveOsMarkTag() = 0;
    virtual void SaveInstallVolumeId() = 0;
    // A message of the road by its language key (0110, 0111, 0112, 0113).
    virtual void ShowText(const wchar_t* pszKey) = 0;
    virtual void AppendInfoCode(int nDisplayKind) = 0;
    virtual void SaveUsageRecord() = 0;
    // Deletes the tag file of every lettered drive but the Windows drive.
    virtual void DeleteStaleTags() = 0;
    // Asks the power seam for a restart; false when it was refused.
    virtual bool Restart() = 0;
};

enum class RestartRoadResult {
    Stopped,        // a question, a conflict, a missing file or a failed hand-off: the dialog stays
    TryAgain,       // the summary dialog ends with 11: lock again
    Restarting,     // the restart was asked for
    RestartFailed,  // the restart was refused: text 0113, the dialog stays
};

struct RestartRoadInput {
    std::vector<int32_t> vecFailed;
    bool bSystemTouched = false;
    bool bRetried = false;
};

// Whether the failed records point at WinPE: a resize, split or merge after
// a failed record on the disk holding the running Windows.
bool RestartWinPEHint(IOperation* pOpt, IManager* pMgr, const std::vector<int32_t>& vecFailed);

RestartRoadResult RunRestartRoad(IOperation* pOpt, IManager* pMgr, const RestartRoadInput& in,
                                 IRestartRoadHost* pHost);

// Whether a run that stopped with nCode at an operation of display kind
// nKind hands the records that have not run to the boot-time mode: code 56
// (for kind 34 only where the apply step allowed it), code 52 for kind 33
// once per run.
bool RunNeedsCarryOver(int nCode, int nKind, bool bCarriedOver, bool bCarryOverAllowed);

// What the progress dialog does at the end of a run that succeeded.
enum class SuccessEnd {
    WinPEShutdown,  // WinPE goes down; the dialog stays until it does
    Shutdown,       // the dialog ends, then Windows shuts down
    PeNotice,       // the completion notice with its restart countdown
    Message,        // the success message (text 0928)
    Quiet,          // nothing shown (a quick partition)
};
// bShutdownTicked: the "shut down after success" box; bResume: a queue
// carried over into WinPE; bFinishFlag: an executor asked for the notice;
// nKind: the run's display kind.
SuccessEnd ChooseSuccessEnd(bool bShutdownTicked, bool bResume, bool bFinishFlag, int nKind);
// Whether the progress dialog offers the shut-down box: outside WinPE
// always, inside it only for a queue carried over into WinPE.
bool OffersShutdownBox(bool bWinPE, bool bResume);

} // namespace uim
