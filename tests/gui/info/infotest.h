// What the tests of the information windows share: a desktop that records
// what it was asked to open (and can refuse), a downloader that answers from
// a table (no network), message boxes read and answered from a driver
// thread, and a few readers of window texts.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http.h"
#include "platform/shell.h"

namespace gui {

class CRecordShell : public IPlatShell {
public:
    CRecordShell() { m_pPrevious = PlatSetShell(this); }
    ~CRecordShell() override { PlatSetShell(m_pPrevious); }
    bool Open(const std::wstring& strTarget) override;
    void ShowMessage(const std::wstring& strText, const std::wstring& strCaption) override;
    std::vector<std::wstring> Opened();
    void Clear();
    // What Open answers (the shell took the target or not).
    std::atomic<bool> m_bAnswer{true};

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_opened;
    IPlatShell* m_pPrevious;
};

class CTableHttp : public IPlatHttp {
public:
    CTableHttp() { m_pPrevious = PlatSetHttp(this); }
    // Waits for the downloads still running (a held one is let go first).
    ~CTableHttp() override;
    PlatHttpResult Post(const std::wstring&, const std::string&, const std::wstring&, DWORD) override
    {
        return PlatHttpResult{};
    }
    // The body the table holds for the address, written to the file; a
    // failed download for any other address.
    PlatHttpResult Download(const std::wstring& strUrl, const std::wstring& strFile, DWORD) override;
    void Serve(const std::wstring& strUrl, const std::string& strBody);
    // A download of the address waits (at most 20 s) until Release, then fails.
    void Hold(const std::wstring& strUrl);
    void Release();
    void Clear();
    // Downloads still under way.
    int Active();
    std::vector<std::wstring> Asked();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<std::wstring, std::string> m_bodies;
    std::wstring m_strHeld;
    bool m_bReleased = false;
    int m_nActive = 0;
    std::vector<std::wstring> m_asked;
    IPlatHttp* m_pPrevious;
};

struct BoxRead {
    bool bFound = false;
    std::wstring strText;     // the texts of the box's children, "|" after each
    HWND hOwner = nullptr;
};
// The visible dialog a window owns (a window opened over it), or null.
HWND FindOwnedDialog(HWND hOwner);
// From a driver thread: waits for a message box of this process, reads it
// and answers it.
BoxRead AnswerMessageBox(int nAnswer, int nTimeoutMs = 5000);

// A window that has ended: destroyed, or hidden on its way there (a modal
// dialog hides before its window goes).
inline bool Gone(HWND h) { return !::IsWindow(h) || !::IsWindowVisible(h); }
std::wstring WindowText(HWND hWnd);
// The harness's layout check, where a static that wraps its text (a plain
// left-aligned static of several lines' height) is judged by the height its
// wrapped text needs instead of its one-line width.
std::vector<std::string> CheckLayoutWrapped(HWND hRoot);
std::wstring ItemText(HWND hDlg, int nId);
std::string Narrow(const std::wstring& str);
int ScreenDpi();
// Pixels of a 96-DPI layout at the screen's DPI.
int ScaledPx(int n);
// Lines of a text file (calls.txt of the stand-in).
std::vector<std::string> FileLines(const std::wstring& strPath);

} // namespace gui
