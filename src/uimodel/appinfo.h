// What the app mover's message box says in each of its uses: the title, the
// two texts (a drive or folder filled into the first where the use has one,
// through the checked formatter, so a language file with a wrong conversion
// shows the built-in English text instead), whether the second button shows
// and whether the caller acts on OK at all.
#pragma once

#include <string>

namespace uim {

enum class AppInfoUse {
    NetworkFolder,   // a browsed destination is a network folder
    OnSource,        // the destination is on the source partition
    NoSpace,         // too little free space at the destination (its root)
    UsbDisk,         // the destination is on a USB disk (its drive, "E:")
    ConfirmMove,     // the last question before a move
    StopMove,        // stop a move or a restore that is going on
    RestoreNoSpace,  // too little free space for a restore (its drive)
    TimeRange,       // a log time range that ends before it starts
};

struct AppInfoMessage {
    std::wstring strTitle;
    std::wstring strText1;
    std::wstring strText2;
    bool bTwoButtons = false;
    // OK goes on (moves, stops); otherwise the answer changes nothing.
    bool bActsOnOk = false;
};

AppInfoMessage AppInfoFor(AppInfoUse eUse, const std::wstring& strArg = std::wstring());

} // namespace uim
