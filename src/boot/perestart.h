// The worker that prepares a restart into the WinPE image by the program's
// own means: the next start boots the image once (pequick.h) and the resume
// marker tells the copy of the program inside WinPE that a queue waits.
//
// The progress record is shared: the dialog that shows it and the worker
// each hold it, so that it outlives whichever ends first (the dialog may end
// on a cancel or its time limit while the worker still finishes a step). The
// worker writes the state, the dialog writes the cancel request; each is an
// atomic written by one side only.
//
// A cancel is taken back, not only noted: once the worker has added the boot
// entry, a cancel seen at a later check removes the entry again and deletes
// the marker it may have written, so a cancelled restart leaves the next
// start as it was. A failure after the entry was added takes it back too:
// a WinPE start with no marker would have nothing to do.
//
//     auto p = std::make_shared<PeRestartProgress>();
//     std::thread([p, cfg = CreateGptBootQuickCfg(), strMarker] {
//         PeBootOptionThread(p.get(), cfg.get(), strMarker);
//     }).detach();
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class IBootQuickCfg;

// The states of the record.
enum PeRestartState : int {
    PeRestart_Idle = 0,
    PeRestart_Preparing = 1,  // waiting for the WinPE image to be made
    PeRestart_Adding = 2,     // adding the boot entry
    PeRestart_Done = 3,       // entry in place, marker written
    PeRestart_Stopped = 4,    // stopped on request; nothing of this run is left
    PeRestart_Failed = 5,
};

struct PeRestartProgress {
    std::atomic<int> nState{PeRestart_Idle};
    // The image preparation's percentage (0 to 100), shown while preparing.
    std::atomic<int> nPreparePercent{0};
    // 0; 1 when the user confirmed cancelling (the dialog, through
    // PeRestartRequestCancel); 2 once the worker has finished its work and
    // takes no cancel any more.
    std::atomic<int> bCancel{0};
    // The pause before each end of the worker, so a window that shows it has
    // a moment to show the last step; tests make it short.
    std::atomic<uint32_t> nPauseMs{1000};
    // Called by the worker after each change of state (the dialog posts
    // itself a message from it; it never touches a window). May be null.
    void (*pfnNotify)(PeRestartProgress* pRecord) = nullptr;
    // The notifier's own value (the dialog's window handle while it has one).
    std::atomic<uintptr_t> nNotifyTarget{0};
};

// The resume marker beside the Windows folder: its first two characters
// (drive letter and colon), then "\ZxExeInPe.dat". Empty when the folder
// does not start with a drive letter.
std::wstring PeRestartMarkerPath(const std::wstring& strWindowsFolder);

// Makes the next start boot the WinPE image once and writes the empty marker
// file strMarker. Returns 1 when it ended done or stopped, 0 on failure; the
// record's state tells which.
int PeBootOptionThread(PeRestartProgress* pRecord, IBootQuickCfg* pCfg, const std::wstring& strMarker);

// Asks the worker to stop. True when the worker takes the request (it rolls
// back what it made); false when its work was already complete, in which
// case the caller takes it back with PeRestartTakeBack.
bool PeRestartRequestCancel(PeRestartProgress* pRecord);
// Removes the one-time boot entry and the marker.
void PeRestartTakeBack(IBootQuickCfg* pCfg, const std::wstring& strMarker);
