// The WinPE media wizard's decisions: the kit source handed to the builder,
// the ISO name, the output choice and what it enables, the finish texts, the
// usage label, the driver list's rows and the driver choice's countdown.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace uim {

// ---- the source page ----

// On Windows 7 and later the chosen .wim is the source itself; on older
// systems the kit's "pesetenv.cmd" two folders above it is, quoted.
std::wstring PeKitScriptPath(const std::wstring& strWim);
// The script path in double quotes, cut so the whole stays within 260 characters.
std::wstring PeQuotedSource(const std::wstring& strPath);

// ---- the output page ----

// A chosen ISO name: kept when it ends in ".iso" (any case), else ".iso"
// appended (a ".iso" inside a folder name does not name the file).
std::wstring PeIsoName(const std::wstring& strChosen);

enum class PeOutput { Usb, Cd, Iso };
// The builder's kind for a choice (0 CD/DVD, 1 ISO file, 2 USB drive).
int PeOutputKind(PeOutput out);
// Which of the three controls a choice enables: the USB list, the CD/DVD
// list, the ISO Browse button.
struct PeOutputControls {
    bool bUsbList = false;
    bool bCdList = false;
    bool bIsoBrowse = false;
};
PeOutputControls PeControlsFor(PeOutput out);
// The drive a lettered list row names ("E:" from "E: (Stick)"); empty when
// the row holds no letter.
std::wstring PeDriveOfRow(const std::wstring& strRow);
// A target the build can go to: a drive for USB and CD/DVD, a path for an ISO
// file; otherwise empty.
std::wstring PeOutputTarget(PeOutput out, const std::wstring& strUsbRow, const std::wstring& strCdRow,
                            const std::wstring& strIsoPath);

// ---- the build page ----

// The status line at the end: a success by the target kind (1013, 1013 and
// 1012 for a USB drive, 0744 with the made file for an ISO file), else 0745.
std::wstring PeFinishText(bool bSuccess, int nTargetKind, const std::wstring& strResult,
                          const std::function<std::wstring(const wchar_t*)>& text);
// The usage label sent with the build: "addrive0/2cd", "addrive1/exp-iso", ...
std::wstring PeUsageLabel(const std::wstring& strDriverLabel, int nTargetKind);

// ---- the driver list ----

// The title of a driver file: the name after the last backslash up to its
// last dot (the whole name without a dot).
std::wstring PeDriverTitle(const std::wstring& strPath);
struct PeDriverRow {
    std::wstring strTitle;
    std::wstring strPath;   // the row's identity, compared with case
};
// The rows for a list handed in: every path once, in first-seen order.
std::vector<PeDriverRow> PeDriverRows(const std::vector<std::wstring>& vecPaths);
// Adds a row at the end unless one holds the same path; true when added.
bool PeAddDriver(std::vector<PeDriverRow>* pRows, const std::wstring& strPath);
// The first selected row, -1 when none is.
int PeFirstSelected(const std::vector<bool>& vecSelected);
// The paths the list gives back, in row order.
std::vector<std::wstring> PeDriverPaths(const std::vector<PeDriverRow>& rows);
// The usage label of the driver choice: "addrive1" when any driver is listed.
std::wstring PeDriverLabel(size_t nRows);

// ---- the driver choice during a build ----

constexpr int kPeCountdownStart = 15;
// One tick of the countdown: the number shown and whether the dialog ends
// (it ends on the tick that shows 0); *pnLeft goes down by one.
struct PeCountdownTick {
    int nShown = 0;
    bool bEnd = false;
};
PeCountdownTick PeCountdown(int* pnLeft);
// A candidate's narrow text as the list shows it: at most 63 characters,
// longer texts cut with "..." as their last three.
std::wstring PeCandidateText(const std::wstring& strConverted);

}  // namespace uim
