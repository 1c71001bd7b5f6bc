// The recovery-environment builder's decisions: what its marker file says
// is integrated, which step and buttons follow each click, which question or
// message a click asks, and whether the window may close. The window
// (ui/tools/recoverybuilderdlg.h) only carries them out.
//
// What the recovery environment itself offers (the tools, their sizes, its
// free space and its own integration report) comes from a probe the window
// is given; without one nothing is available and the free space is 0.
#pragma once

#include <cstdint>
#include <string>

namespace uim {

// The marker file below the common application-data folder.
inline constexpr const wchar_t* kRecoveryMarkerRelative = L"RIRUVUR\\KavroRecover\\Kavro.ini";
inline constexpr const wchar_t* kRecoveryMarkerSection = L"ZxSvIsExist";
inline constexpr const wchar_t* kRecoveryMarkerProgram = L"ZxIsExist";
inline constexpr const wchar_t* kRecoveryMarkerBackup = L"SvIsExist";
inline constexpr const wchar_t* kRecoveryMarkerDefault = L"Not Found";

// The marker file's path; empty when there is no common folder.
std::wstring RecoveryMarkerPath(const std::wstring& strCommonAppData);
// A marker value counts when it is not the default and begins with "1".
bool RecoveryMarkerSet(const std::wstring& strValue);

// A name that can stand as one folder or file name below another: not empty,
// no separators, wildcards, colons, quotes or control characters, not "."
// or "..", no trailing dot or blank, no device name, at most 255 characters.
bool IsSafePathComponent(const std::wstring& strName);

struct RecoveryEnvProbe {
    bool bProgramAvailable = false;
    bool bBackupAvailable = false;
    uint64_t nProgramBytes = 0;
    uint64_t nBackupBytes = 0;
    uint64_t nFreeBytes = 0;
    int nIntegrationState = 0;  // 1 the program, 2 the backup product, 3 both
};

// What the integration worker is given.
struct RecoveryToolOptions {
    uint8_t bProgram = 0;
    uint8_t bBackup = 0;
    uint8_t bByAction = 0;
    uint8_t nUnused = 0;
    uint32_t nMask = 0;
};
static_assert(sizeof(RecoveryToolOptions) == 8);

// What a click asks of the window besides the new state.
struct RecoveryClick {
    const wchar_t* pszMessage = nullptr;  // a message box (caption 0903)
    uint64_t nFreeMiB = 0;                // the number in message 0907
    bool bStartWorker = false;
    bool bClose = false;
    bool bRefused = false;                // closing refused: message 0748 with the warning icon
};

class CRecoveryBuilderModel {
public:
    enum Box { BoxProgram = 1307, BoxBackup = 1125 };

    // Set-up from the marker's two values and the probe. The program's box
    // is available only when the probe offers it and its name (language
    // text 1625) can be a folder name.
    void Setup(bool bMarkerProgram, bool bMarkerBackup, const RecoveryEnvProbe& probe, bool bProgramNameSafe);

    // Next: the question to ask first (caption 3211; null: none), then the
    // click with the answer.
    const wchar_t* NextQuestion() const;
    RecoveryClick Next(bool bYes);
    // The action button: its question, then the click with the answer.
    const wchar_t* ActionQuestion() const;
    RecoveryClick Action(bool bYes);
    void Back();
    RecoveryClick Cancel() const;
    RecoveryClick Close() const;
    void ClickBox(Box box, bool bChecked);
    // The worker has ended.
    void WorkerEnded();

    // The usage label of the last Next at the selection step ("zx1/sv0").
    const std::wstring& UsageLabel() const { return m_strUsage; }

    int m_nStep = 0;
    int m_nMask = 0;
    int m_nIntegrationState = 0;
    bool m_bNext = true;
    bool m_bBack = false;
    bool m_bAction = false;
    bool m_bProgramChecked = false;
    bool m_bBackupChecked = false;
    bool m_bProgramEnabled = false;
    bool m_bBackupEnabled = false;
    bool m_bWorker = false;
    const wchar_t* m_pszNextKey = L"0481";
    const wchar_t* m_pszWelcomeKey = L"0915";
    RecoveryToolOptions m_options;

private:
    void EnterSelection();
    RecoveryEnvProbe m_probe;
    bool m_bProgramAvailable = false;
    std::wstring m_strUsage;
};

} // namespace uim
