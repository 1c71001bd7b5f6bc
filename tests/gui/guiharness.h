// Helpers of the GUI tests: real windows under Wine and Xvfb, driven by real
// input (SendInput puts mouse and key events into the system's input queue,
// as a user would), with pixels read back from the windows and screenshots
// saved as PNG files.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace gui {

// ---- the message loop of the test's own thread ----
// Dispatches messages (through the layer's PreTranslateMessage walk) for ms.
void Pump(int nMs);
// Pumps until the condition holds; false when it did not within nTimeoutMs.
bool PumpUntil(const std::function<bool()>& cond, int nTimeoutMs = 3000);
// Waits (from any thread, without pumping) until the condition holds.
bool WaitUntil(const std::function<bool()>& cond, int nTimeoutMs = 3000);

// ---- input ----
void MoveMouse(int xScreen, int yScreen);
void MouseDown();
void MouseUp();
// Move, press, release, with short pauses so every stage is seen.
void Click(int xScreen, int yScreen);
void KeyPress(WORD vk);
// Shift+Tab: the focus one control back.
void BackTab();
// One key press a character (letters and digits as their virtual keys).
void TypeText(const char* psz);
// In the edit that has the focus: End, nBack backspaces, then the text
// typed, and a short pause for the edit to show it.
void ReplaceTyped(const char* psz, int nBack);
// In a format dialog whose label edit has the focus: back to the file
// systems' list, the first of them taken (Home), forward to the label again,
// and the label typed over the one there. The caller presses Enter.
void FormatFirstFsWithLabel(const char* pszLabel);
// Presses the key and waits up to five seconds for the window to go.
void PressAndWaitGone(HWND h, WORD vk);
// The visible child of hRoot with the control id (a tool bar button too).
HWND FindChildById(HWND hRoot, int nId);
// A point of a window in screen coordinates (window coordinates: origin at
// the window's top-left corner, frame included).
POINT WindowPoint(HWND hWnd, int x, int y);
// The centre of a window in screen coordinates.
POINT CenterOf(HWND hWnd);

// ---- pixels ----
struct Capture {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint32_t> pixels;     // 0x00RRGGBB, rows top to bottom
    COLORREF At(int x, int y) const;  // as a COLORREF
};
// The whole window, frame included, as it is drawn.
Capture CaptureWindow(HWND hWnd);
// A rectangle of the screen.
Capture CaptureScreen(const RECT& rc);
// A pixel of a bitmap resource of the program.
COLORREF BitmapPixel(int nResourceId, int x, int y);
// Width and height of a bitmap resource.
SIZE BitmapSize(int nResourceId);

// "-96" or "-144": the screen's DPI, for screenshots taken at both.
std::string DpiSuffix();
// Saves the capture as <screenshot folder>/<name>-<dpi>.png (folder from
// ZX_SCREENSHOTS, else "gui-screenshots" beside the test program); a name
// that ends in the screen's DPI already keeps it.
bool SaveScreenshot(const Capture& cap, const std::string& strName);
bool SaveWindowScreenshot(HWND hWnd, const std::string& strName);

std::string ColorText(COLORREF c);

// ---- driving a modal dialog ----
// The visible dialog window of a thread, or null.
HWND FindDialogOf(DWORD dwThreadId);
// A visible message box of this process (a dialog with a text static), or null.
HWND FindOwnMessageBox();
// A visible dialog of this process with the title (any title when null),
// other than hNot; null when none showed within nTimeoutMs.
HWND AwaitDialog(const wchar_t* pszTitle, int nTimeoutMs, HWND hNot = nullptr, int nPollMs = 20);
// The text of a message box.
std::wstring MessageText(HWND hBox);
// A click at the window's centre, then a moment for it to take effect.
void ClickOn(HWND h);
// The visible popup menu showing hMenu (any popup when null).
HWND AwaitPopup(HMENU hMenu, int nTimeoutMs);
// Clicks the item of the popup menu being tracked whose command is nId,
// through one level of submenus; false when the menu or the item (enabled)
// is not there, and the menu is closed.
bool ChooseMenuItem(UINT nId);

// From a thread other than the window's: waits until the window's thread is
// back in its message loop, then has it paint whatever of the window and its
// children is still to be painted, and lets Wine put that on the screen.
// Input sent before may still be queued: wait for its effect instead.
// Says whether the window's thread answered in time.
bool Settle(HWND hWnd, int nTimeoutMs = 5000);

// Runs a driver on a second thread while the calling thread runs a modal
// loop (runModal, usually a DoModal). The driver gets the dialog window once
// it shows and has painted; when the driver returns and the dialog is still open, it is
// cancelled so the test never hangs. Returns what runModal returned.
INT_PTR RunModalWithDriver(const std::function<INT_PTR()>& runModal, const std::function<void(HWND)>& driver,
                           int nTimeoutMs = 5000);

} // namespace gui

namespace gui {

// The layout check every GUI test runs on its windows: each visible child
// lies inside its parent's client area (a parent that scrolls vertically may
// hold children above and below it), and no window text is wider than its
// window. Returns one line per problem; empty when the layout is sound.
std::vector<std::string> CheckLayout(HWND hRoot);

} // namespace gui
