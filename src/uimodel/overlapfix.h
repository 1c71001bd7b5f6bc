// The repair offered when a change was refused and the disk's own partition
// table has entries that run into the next one: the user is asked, the
// entry is shrunk to its file system on the disk, and the restart Windows
// needs to see the table again is asked for on its own. The restart goes
// through the program's power functions only, so nothing is forced closed.
#pragma once

class IDisk;

namespace uim {

// What the repair needs from the window: questions and notes by language
// key, and the restart.
class IOverlapRepairHost {
public:
    virtual ~IOverlapRepairHost() = default;
    // A Yes/No question; true for Yes.
    virtual bool Ask(const wchar_t* pszKey) = 0;
    virtual void Tell(const wchar_t* pszKey) = 0;
    // Asks Windows to restart; false when it could not be started.
    virtual bool Restart() = 0;
};

enum class OverlapRepair {
    NoOverlap,      // nothing to repair (or no table): nothing asked
    Declined,       // the user kept the table as it is
    RepairFailed,   // the table could not be written: told, nothing else
    Repaired,       // repaired; the user chose to restart later
    Restarting,     // repaired and Windows was asked to restart
    RestartFailed,  // repaired, but the restart could not be started: told
};

// Language keys: the repair question, the restart question after a repair,
// the failed repair, the failed restart.
inline constexpr const wchar_t* kOverlapAskRepair = L"0360";
inline constexpr const wchar_t* kOverlapAskRestart = L"0361";
inline constexpr const wchar_t* kOverlapRepairFailed = L"0363";
inline constexpr const wchar_t* kOverlapRestartFailed = L"0113";

// pDisk: a disk of the layout as read from the disks (the first snapshot).
OverlapRepair RepairTableOverlap(IDisk* pDisk, IOverlapRepairHost& host);

} // namespace uim
