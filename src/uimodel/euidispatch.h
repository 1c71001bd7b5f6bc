// How the skin framework's window procedure treats a message: which
// overridable operation of a skin object it reaches, and what becomes of the
// operation's result. The window code (ui/skin/euimessage.cpp) follows these
// decisions; keeping them here lets the Linux build check the rule itself.
#pragma once

#include <cstdint>

namespace uim {

// Private message sent by Attach to a freshly subclassed window.
constexpr uint32_t kWmEuiSkinInit = 0x1401;

// The operations a message can reach, in the order of the skin's slots.
enum class EuiOp {
    None,
    NcPaint, NcHitTest, NcCalcSize, NcActivate, NcMouseMove, NcMouseLeave, NcMouseHover,
    NcLButtonDown, NcLButtonUp, NcRButtonDown, NcLButtonDblClk,
    Paint, Size, Activate, SysCommand, Command, HScroll, VScroll,
    MouseMove, MouseWheel, MouseLeave, LButtonUp, LButtonDown, LButtonDblClk, RButtonUp, RButtonDown,
    EraseBkgnd, SetCursor, SetCheck, Enable, ShowWindow, KillFocus, DrawItem,
    SetCurSel, SelectString, SetText, InitMenu, WindowPosChanging,
    CtlColorDlg, CtlColorStatic, Close, Destroy, Notify, DropFiles,
    SkinInit,
};

struct EuiMessageEntry {
    uint32_t nMsg;
    EuiOp eOp;
};

// Every message the framework maps, with its operation.
extern const EuiMessageEntry kEuiMessages[];
extern const int kEuiMessageCount;

// The operation that nMsg reaches; EuiOp::None for a message outside the table.
EuiOp EuiOpForMessage(uint32_t nMsg);

// What the window procedure does once the operation (if any) has run.
enum class EuiRoute {
    Return,         // the message is finished with llResult
    DefaultProc,    // DefWindowProcW for the same message
    PreviousProc,   // the window's procedure from before the subclass
};

struct EuiDecision {
    EuiRoute eRoute;
    int64_t llResult;   // meaningful for Return
    bool operator==(const EuiDecision&) const = default;
};

// The result rule. bMapped: the message reached an operation, which gave
// llResult. bHasPrevious: the skin subclassed a window (Attach) rather than
// laying its own window over a control. bAlive: the skin object still exists
// after its operation ran (an operation may end the object's life).
//   0 lets the previous procedure run after the operation, -2 ends with the
//   default procedure, any other value finishes the message with that value.
EuiDecision DecideEuiRoute(bool bMapped, int64_t llResult, bool bHasPrevious, bool bAlive);

// A WM_COMMAND whose notification code (high word of wParam) is 1 also
// reaches the skin's OnCommandCode1.
constexpr bool IsCommandCode1(uint64_t wParam)
{
    return ((wParam >> 16) & 0xFFFF) == 1;
}

} // namespace uim
