// Sending a message to a window and waiting for its answer. On Windows this is
// SendMessageW; Linux has no windows, so a test registers a handler under a
// made-up window handle and the message is delivered to it directly. The
// handlers work on Windows too, for tests that need no real window.
#pragma once

#include "platform/win.h"

LRESULT PlatSendMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Queues the message for the window's thread without waiting (PostMessageW);
// a registered handler receives it at once. False when the window is gone.
bool PlatPostMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Shows or hides the window (ShowWindow SW_SHOW / SW_HIDE); a registered
// handler receives WM_SHOWWINDOW (0x0018) with wParam 1 or 0.
void PlatShowWindow(HWND hWnd, bool bShow);

typedef LRESULT (*PlatWindowHandler)(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, void* pContext);
// Messages sent to hWnd go to the handler from now on.
void PlatRegisterWindowHandler(HWND hWnd, PlatWindowHandler pfnHandler, void* pContext);
void PlatUnregisterWindowHandler(HWND hWnd);
