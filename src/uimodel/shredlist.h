// The shred window's list: what happens to each file or folder the user
// picks or drops, before anything is shredded.
#pragma once

#include <string>
#include <vector>

namespace uim {

struct ShredPick {
    std::wstring strPath;
    bool bReadable = true;       // its attributes could be read
    bool bNetworkDrive = false;  // on a drive that maps a network share
};

enum ShredPickVerdict {
    ShredPick_Add,
    ShredPick_Duplicate,   // already listed (the same path in any case): nothing happens
    ShredPick_Skip,        // gone or unreadable: nothing happens
    ShredPick_Network,     // refused; the message is shown once per pick
    ShredPick_Protected,   // refused with the message that names it
    ShredPick_DriveRoot,   // a drive's root: offer to wipe its partition instead
};

struct ShredPickPlan {
    bool bTooMany = false;                 // more than the window takes at once: nothing is added
    std::vector<ShredPickVerdict> verdicts;  // one per pick, in order
};

// Decides each pick against the rows already listed (and the picks added
// before it) and the protected folders, which hold for files as for folders.
ShredPickPlan PlanShredPicks(const std::vector<std::wstring>& vecListed, const std::vector<ShredPick>& vecPicks,
                             const std::vector<std::wstring>& vecProtected);

// The name a row shows: what follows the last separator.
std::wstring ShredRowName(const std::wstring& strPath);

// The header's box is ticked only while there are rows and all are ticked.
bool ShredHeaderTicked(const std::vector<bool>& vecTicks);

} // namespace uim
