// The restart dialog's decisions: which of its controls show, which mode is
// chosen when it opens, and what OK ends it with. The dialog only shows and
// reads what these give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IDiskMgr;
class IOperation;

namespace uim {

// What the dialog knows when it opens.
struct RebootDlgFlags {
    bool bAllowPe = false;          // WinPE mode may be chosen
    bool bRestartOnly = false;      // locking again cannot help: no retry box
    bool bPreOsHidden = false;
    bool bForcePreOs = false;
    bool bBootDiskChanged = false;  // a resize, split or merge on Windows' own disk
    bool bWin10 = false;
    bool bAlignOnBootDisk = false;  // see AlignmentNeedsWinPE
};

// The controls as the dialog opens.
struct RebootDlgState {
    bool bRetryShown = false;
    bool bRetryChecked = false;
    const wchar_t* pszHeading = L"";
    bool bPeEnabled = true;
    bool bPeChecked = false;
    bool bPreOsEnabled = true;
    bool bPreOsShown = true;
    bool bPreOsChecked = false;
    const wchar_t* pszDescription = L"";
    bool bOkEnabled = true;
    bool bPreOsAllowed = true;      // the boot-time mode can serve (its note is drawn)
};

RebootDlgState PlanRebootDialog(const RebootDlgFlags& f);

// Windows 7 SP1 (6.1.7601) and Vista SP1 (6.0.6001) cannot align the disk
// holding the running Windows in the boot-time mode: true when such an
// alignment is queued there (the first partition marked boot in the last
// layout decides the disk).
bool AlignmentNeedsWinPE(IOperation* pOpt, IDiskMgr* pLast, uint32_t nMajor, uint32_t nMinor, uint32_t nBuild);

constexpr int kRebootDlgRestart = 1;   // IDOK
constexpr int kRebootDlgTryAgain = 11;

// What OK does.
struct RebootOkAction {
    int nResult = kRebootDlgRestart;
    bool bPrepareBootStore = false;  // the boot store copy for a queued copy or conversion
    bool bSendEvent = false;         // the usage event "re-boot"
};

// vecLetters: each queued record's drive letter ('*' or 0 for none);
// chProgram and chWindows: the program's and the Windows folder's drives.
RebootOkAction DecideRebootOk(bool bRestartOnly, bool bRetryChecked, const std::vector<wchar_t>& vecLetters,
                              wchar_t chProgram, wchar_t chWindows);

// The older restart note, in which one box chooses WinPE: the lock prompt
// runs first, and its answer decides whether the note shows at all.
constexpr int kLockPromptRetry = 11;    // the prompt's retry button
constexpr int kLockPromptClosed = 12;   // closed from its title bar
constexpr int kRebootNoteGoOn = -1;
// What the note ends with at once for the prompt's result (11 lock again,
// 0 nothing), or kRebootNoteGoOn when the note shows.
int RebootNoteAfterLockPrompt(int nPromptResult);

struct RebootNoteState {
    bool bPeBoxShown = false;   // the WinPE box (shown ticked, or hidden and off)
    const wchar_t* pszModeText = L"0278";
};
// The WinPE box needs Windows 7 (6.1) or later and WinPE allowed.
RebootNoteState PlanRebootNote(bool bAllowPe, uint32_t nMajor, uint32_t nMinor);
// The mode line for the box's state.
inline const wchar_t* RebootNoteModeText(bool bPeTicked) { return bPeTicked ? L"1336" : L"0278"; }
// The volumes that failed to lock as the note names them: without
// surrounding blanks, "*" when none.
std::wstring RebootNoteVolumes(const std::wstring& strVolumes);

} // namespace uim
