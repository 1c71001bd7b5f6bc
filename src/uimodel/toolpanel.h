// The tools panel: which entries the main window puts into it (section
// headings, their rules and the tiles, each tile posting one message to the
// main window), how the panel lays them out in its 420-pixel width, where
// it hangs and which tile lies under the pointer.
#pragma once

#include <string>
#include <vector>

#include "uimodel/uigeom.h"

namespace uim {

enum ToolItemKind : int { ToolHeading = 1, ToolSeparator = 2, ToolTile = 3 };

// What the rows' conditions ask about the running system and the package.
struct ToolPanelFacts {
    bool bWinPE = false;
    bool bWin7OrLater = true;       // the version Windows reports is 6.1 or later
    bool bWinToGoTool = false;
    bool bExtendWizardTool = false;
    bool bNtfsToFat32Tool = false;
    bool bDynDiskConverterTool = false;
    bool bJqmTool = false;
};

struct ToolRow {
    int nKind;
    const wchar_t* pszKey;   // language text; null for a rule
    unsigned nMessage;       // tiles only
    unsigned nIcon;          // tiles only: a strip of two frames (normal, under the pointer)
};

// The panel's entries in order, rows whose condition fails left out.
std::vector<ToolRow> ToolPanelRows(const ToolPanelFacts& facts);

// Messages the tiles post that have a handler of their own in the main
// window (the others run a command through the posted-message table).
constexpr unsigned kMsgNtfsToFat32 = 32147;
constexpr unsigned kMsgDynamicDiskConverter = 32148;
constexpr unsigned kMsgWindowsToGo = 32149;
constexpr unsigned kMsgOpenCommandPrompt = 32150;
constexpr unsigned kMsgRecoveryEnvBuilder = 32152;
constexpr unsigned kMsgCreatePortable = 32163;
// Carries nothing: a job carried into WinPE waits in the main window.
constexpr unsigned kMsgShredFiles = 32160;

// What the main window does with a tool message or command.
enum class ToolAction {
    None,                 // not a tool of the panel
    ShowPanelRight,       // the all-tools command: the panel at the top-right corner
    ShowPanelLeft,        // the all-tools message: the panel below the left part
    ExtendWizard,
    DynamicDiskProduct,
    DynamicDiskConverter,
    NtfsToFat32,
    WindowsToGo,
    Defrag,
    CommandPrompt,
    OpenLink,
    RecoveryEnvBuilder,
    CreatePortable,       // the portable-version wizard
    WinPEMedia,           // the bootable-media tile: the WinPE media wizard
    ShredFiles,           // the shredder (also opened with a job carried into WinPE)
};
// bMessage: nId arrived as a posted message rather than as a command.
ToolAction ToolActionFor(unsigned nId, bool bMessage);

constexpr int kToolPanelWidth = 420;
constexpr int kToolRowHeight = 40;
constexpr Color kToolBack = Rgb(235, 243, 253);
constexpr Color kToolHot = Rgb(223, 231, 242);
constexpr Color kToolRuleFrom = Rgb(208, 217, 228);
constexpr Color kToolOutline = Rgb(185, 198, 216);

struct ToolLayout {
    std::vector<Rc> items;   // one per entry, client coordinates
    int nHeight = 0;         // the panel's height
};
// The panel's pixels are those of 96 DPI; at another DPI every length grows
// with it, as the texts do.
int ToolPanelScaled(int n, int nDpi);
// Lays out entries of these kinds in nColumns tile columns across the
// panel's width.
ToolLayout LayoutToolPanel(const std::vector<int>& vecKinds, int nColumns, int nDpi = 96);

// The panel's window in screen coordinates: below the parent's left part
// (bAtLeft) or hanging from its right edge.
Rc ToolPanelWindow(const Rc& rcParent, bool bAtLeft, int nHeight, int nDpi = 96);

// The window moved back into the screen's work area where it would stand out
// of it (a tall panel at a high DPI), its size kept; a window larger than the
// work area keeps to its top-left corner.
Rc KeepToolPanelInside(const Rc& rcWindow, const Rc& rcWork);

// The tile under a client point (headings and rules are never hit); -1 for none.
int ToolPanelHitTest(const std::vector<int>& vecKinds, const std::vector<Rc>& vecItems, Pt pt);

// A heading's or tile's text as the entry holds it: at most 127 characters.
std::wstring ToolItemText(const std::wstring& strText);

// The keyboard: the tile that Tab (bForward) or Shift+Tab, and the arrow
// keys, move to from nFrom (-1: none lit yet); -1 when there are no tiles.
enum class ToolKey { Next, Previous, Left, Right, Up, Down };
int ToolPanelMove(const std::vector<int>& vecKinds, const std::vector<Rc>& vecItems, int nFrom, ToolKey key);

} // namespace uim
