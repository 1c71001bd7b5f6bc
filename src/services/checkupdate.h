// The update check: a worker downloads the update information ZXupgrade.ini
// (address: language text 3147) beside the program and posts the outcome to
// its window; the window's thread then reads [version] maj, min, thrid and
// compares them with the program's version. The worker only downloads and
// posts; once the window is closed it posts nothing more. Until the result
// windows exist, the outcome is logged.
#pragma once

#include <memory>
#include <string>

#include "platform/win.h"
#include "services/progver.h"

// Posted to the window: wParam kUpdateInfoArrived when the file arrived
// (or the id the download was started with), kUpdateDownloadFailed when the
// download failed. Only https addresses are asked (plain http on this
// machine's loopback), and nothing downloaded is ever run.
constexpr UINT kMsgDownloadProgress = 2058;
constexpr WPARAM kUpdateInfoArrived = 3;
constexpr WPARAM kUpdateDownloadFailed = 0x7FFF;
// Each check waits at most this long for the server.
constexpr DWORD kUpdateTimeoutMs = 15000;

enum UpdateOutcome { UPDATE_NOT_READ = 0, UPDATE_NEWER = 1, UPDATE_CURRENT = 2 };

// [version] maj, min, thrid of an update information file; a missing key or
// a text that is no number reads 0.
ProgramVersion ReadUpgradeVersion(const std::wstring& strFile);

// The notice after the download at start: due when the release is newer than
// the program and the user has not switched notices off for exactly this
// release (cfg.ini [ZX] POPUPMESSAGE 0 with [ZX] maj, min, thrid = the release).
bool IsUpdateNoticeDue(const ProgramVersion& release, const ProgramVersion& dismissed, int nPopUp,
                       const ProgramVersion& program);
// Reads the downloaded file and cfg.ini beside the program and deletes the
// downloaded file: UPDATE_NOT_READ when there is none, UPDATE_NEWER when the
// notice is due, UPDATE_CURRENT otherwise. pRelease (may be null) gets the
// release's version. With bKeepWhenDue a due notice leaves the file for the
// window that shows its release notes (it deletes the file).
UpdateOutcome TakeUpdateNotice(ProgramVersion* pRelease, bool bKeepWhenDue = false);

class CUpdateCheck {
public:
    explicit CUpdateCheck(HWND hWnd);
    // Closes the check (see Close).
    ~CUpdateCheck();
    CUpdateCheck(const CUpdateCheck&) = delete;
    CUpdateCheck& operator=(const CUpdateCheck&) = delete;

    // Starts the worker on the update information (language text 3147 to
    // ZXupgrade.ini beside the program); false when the program's folder is
    // unknown or a worker already runs.
    bool Start();
    // The same for any file: when it has arrived, nArrivedId is posted.
    bool StartDownload(const std::wstring& strUrl, const std::wstring& strTarget, WPARAM nArrivedId);
    // The window is going away: from now on the worker posts nothing. Waits
    // at most dwWaitMs for it to end; a worker still downloading then ends
    // on its own at its time-out.
    void Close(DWORD dwWaitMs = 2000);
    // On the window's thread, when kUpdateInfoArrived came: reads and compares,
    // logs, deletes the file.
    UpdateOutcome OnInfoArrived();
    // The path of the update information file beside the program.
    static std::wstring InfoFile();

private:
    struct Shared;
    std::shared_ptr<Shared> m_pShared;
    HWND m_hWnd;
};
