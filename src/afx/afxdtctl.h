// The common date-and-time picker, as far as the program's dialogs use it:
// subclassed from a template's "SysDateTimePick32" control, read and set as
// a local date and time.
#pragma once

#include <cstdint>

#include "afx/afxwnd.h"

class CDateTimeCtrl : public CWnd {
public:
    // Registers the picker's window class; a dialog whose template holds a
    // picker calls it before the dialog is made.
    static void InitClass();

    // The date and time shown (local); FALSE when the picker holds none.
    BOOL GetTime(SYSTEMTIME* pTime) const;
    BOOL SetTime(const SYSTEMTIME& time);
    // The shown local date and time as seconds since 1970 (UTC).
    BOOL GetTime(int64_t* pllTime) const;
};
