// What the program hands to the desktop: an address opened in the user's
// browser (ShellExecute "open") and a message box without owner. The Linux
// build has no desktop: nothing opens and the message goes to the debugger
// output. Tests install a replacement that records both.
#pragma once

#include <string>

class IPlatShell {
public:
    virtual ~IPlatShell() = default;
    // True when the shell took the target.
    virtual bool Open(const std::wstring& strTarget) = 0;
    // An OK message box without owner; returns when it is closed.
    virtual void ShowMessage(const std::wstring& strText, const std::wstring& strCaption) = 0;
};

IPlatShell* PlatGetShell();
// Installs a replacement; null restores the real one. Returns the previous replacement.
IPlatShell* PlatSetShell(IPlatShell* pShell);
