// What every window start does beside showing the window: the boot-time
// program and the disk driver put in place, the Session Manager's boot-time
// list tidied, the markers of an earlier restart removed, and the login-day
// usage event.
#pragma once

#ifdef _WIN32
#include "platform/win.h"

// Copies the boot-time files into the Windows folder; with bProbeDriver the
// driver is also loaded once as a probe and, when it does not load, the
// package's driver set-up programs run. Always TRUE.
BOOL SetupDriver(bool bProbeDriver);
BOOL CopyBootTimeFiles();
// Tidies BootExecute: TRUE when the list was written back.
BOOL UpdateRegistry();
// Deletes <Windows>\kvmark.tag / kvmark2.tag: TRUE when absent or deleted.
BOOL RemoveMarkTag();
BOOL RemoveMark2Tag();

// The login-day thread: flushes the usage events earlier runs left behind
// and reports the day of use, at most once a day (nothing goes out without
// the user's consent).
unsigned __stdcall LoginDayThread(void*);
#endif
