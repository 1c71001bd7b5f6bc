// The app mover's source-partition page, its portable decisions: how the
// scan brings the task of an application into line with what is on disk,
// how the applications of a drive are counted, how their total is shown,
// and what the status line and Next say for the selected partition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uim {

// In an install folder, uninstall line or icon path read from the registry:
// every doubled backslash becomes one; bTrimEnd also removes a trailing one
// (the install folder).
std::wstring NormaliseAppPath(const std::wstring& str, bool bTrimEnd);

// Equal paths: the same text without regard to letter case.
bool SameAppPath(const std::wstring& a, const std::wstring& b);

// What the scan found for one application, and what it does about its task.
struct TaskFacts {
    bool bTaskFound = false;        // a task of the application's name
    std::wstring strTaskOrig;       // its original path
    std::wstring strTaskCurrent;    // its current path
    std::wstring strInstall;        // the install folder (normalised)
    bool bJunction = false;         // the install folder is a junction
    std::wstring strTarget;         // its target (empty when none)
    bool bTargetExists = false;
};
enum class TaskStore {
    None,
    InsertMoved,     // a new task: moved, current path the target
    UpdateTarget,    // the task's current path becomes the target
    UpdateInPlace,   // the task's current path becomes the install folder
};
struct TaskAction {
    bool bDeleteTask = false;  // the found task belongs to another folder: it goes
    TaskStore eStore = TaskStore::None;
    wchar_t chDrive = 0;       // the drive the application is counted under
};
TaskAction ReconcileTask(const TaskFacts& f);

// One application for the count of its drive.
struct DriveApp {
    std::wstring strInstall;
    uint64_t ullSizeKiB = 0;
};
struct DriveTotal {
    int nCount = 0;
    double dSizeKiB = 0;
};
// Applications with the same install folder (any letter case) count once,
// with the size of the first of them.
DriveTotal CountDriveApps(const std::vector<DriveApp>& vecApps);

// A total in KiB: "%4.2lfGB" above 1 GiB, else "%4.2lfMB".
std::wstring FormatAppTotal(double dSizeKiB);

// The selected partition's kind for the page.
enum class SelPartKind { Ntfs, Fat, Other, DiskRow };
struct SelPartState {
    const wchar_t* pszStatusKey;  // text of the status line; null: unchanged
    bool bNext;                   // Next enabled
    bool bLink;                   // the status line carries the resize link
    bool bTwoLines;               // the taller status line of the link text
};
// bScanDone: the scan has ended; bHasApps: the drive has a total.
SelPartState DecideSelPart(SelPartKind eKind, bool bScanDone, bool bHasApps);

// The status line's animation while the scan runs: t0, t0., t0.., t0...
std::wstring NextScanDots(const std::wstring& strShown, const std::wstring& strBase);

} // namespace uim
