// What the update-available window and the Windows 11 readiness window show,
// decided without a window: the release-notes language, the wrapped release
// notes, the download page's address, the readiness tool's report turned
// into the results page's query, and the pages' language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "uimodel/uigeom.h"

namespace uim {

// ---- the update-available window ----

struct UpdateNoticeLang {
    std::string strSection;   // the release-notes section of ZXupgrade.ini
    std::string strLink;      // the language the download page is asked in
    int nLimit = 72;          // characters per release-notes line
    bool bCharMode = false;   // lines broken by characters instead of at blanks
};

// From the language code (the language file's base name), compared exactly.
UpdateNoticeLang UpdateNoticeLanguage(const std::wstring& strCode);

struct ReleaseNotes {
    std::wstring strText;     // empty when there were no notes
    int nLines = 0;           // lines emitted plus one empty line per note
};

// Numbered notes ("1." directly followed by the note), each broken into lines
// of at most nLimit characters (the number does not count), a blank line
// between notes. In word mode a line ends before the last blank within the
// limit and the next one starts with that blank; a stretch with no blank
// (after its first character) is broken at the limit.
ReleaseNotes WrapReleaseNotes(const std::vector<std::wstring>& notes, int nLimit, bool bCharMode);
// The notes box shows its scroll bar when its rows of 13 pixels hold fewer
// than nLines - 1 lines.
bool ReleaseNotesNeedScroll(int nClientHeight, int nLines);

// The new release's version as the window names it and records it: the
// three values of [version] maj, min, thrid.
struct NewRelease {
    std::wstring strMajor, strMinor, strThird;   // as read
    std::wstring Text() const { return strMajor + L"." + strMinor + L"." + strThird; }
    // The same three values as numbers: the only form of them that goes into
    // an address ("9.1.2"; anything that is not a number reads 0).
    std::wstring NumberText() const;
    // The record of a dismissed release keeps at most three characters of each.
    static std::wstring Kept(const std::wstring& str) { return str.substr(0, 3); }
};

// The download page: the configured page address (language text 3143)
// followed by the query of link language, program version and new release.
// Empty when no page is configured or it is not an http(s) address.
std::wstring UpdateDownloadAddress(const std::wstring& strPage, const std::string& strLink,
                                   const std::wstring& strProgramVersion, const NewRelease& release);

// The cfg.ini [ZX] values the don't-remind box writes: POPUPMESSAGE, maj,
// min, thrid in that order.
std::vector<std::pair<std::wstring, std::wstring>> NoRemindValues(bool bTicked, const NewRelease& release);

// ---- the update check's older road and the news window ----

// The update page's address in the user's language: with a language code
// that is not empty and not "en", the code is put before the address's last
// path part ("/upgrade.html" becomes "/de/upgrade.html"); an address without
// "/" stays as it is.
std::wstring UpdatePageAddress(const std::wstring& strAddress, const std::wstring& strLang);

// Where the news window goes on the primary display: its right edge 4 pixels
// (and the frame) in from the full-screen client area's right, its bottom 20
// pixels below that area's bottom (over the task bar's edge).
Pt NewsWindowPlace(int cxFullScreen, int cyFullScreen, int cxClient, int cyWindow);
// That place moved up as far as needed to keep the window's lower edge on a
// screen of the height given: a screen without a task bar under that area
// would otherwise cut off the lower edge, and the window's box with it.
Pt KeepLowerEdgeOnScreen(Pt pt, int cyWindow, int cyScreen);

// ---- the Windows 11 readiness window ----

constexpr uint32_t kWin11ReportMagic = 0x5743484B;
constexpr size_t kWin11ReportSize = 4096;
constexpr size_t kWin11ReportMinimum = 172;

struct Win11Findings {
    bool bValid = false;      // at least 172 bytes and the magic
    bool bOs = false;         // the os finding (bit 1)
    std::wstring strQuery;    // "&disk_type=..&...&mem_size=.."
};

// The report as read (up to 4096 bytes; the rest counts as zero).
Win11Findings ReadWin11Report(const uint8_t* pData, size_t nSize);

// The pages' language: asked in the order zh-tw, ja, de, fr, it, es, cn.
std::wstring Win11PageLanguage(const std::function<bool(const wchar_t*)>& isLanguage);

enum class Win11Page { Before, Checking, Results };
// The page's address inside the program's folder: html\Win11\<page>.html with
// the product, the language and (results) the query.
std::wstring Win11PageAddress(const std::wstring& strFolder, Win11Page page, const std::wstring& strLang,
                              const std::wstring& strQuery);

// What a click on a link of the readiness pages does. The pages' own words
// come first: a link naming "begincheck" starts the check; one naming the
// results page does nothing (the window shows it when the check is done);
// one naming the MBR-to-GPT page closes the window and converts the disk
// when the check found the system's disk to need it, else that page is
// opened as any web page. Then: an http(s) address goes to the browser, a
// page of the pages' own folder is shown in the window, and anything else
// (a program, a file elsewhere, a script) is refused.
enum class Win11LinkAction { BeginCheck, Nothing, ConvertDisk, OpenWeb, ShowPage, Refuse };
struct Win11Link {
    Win11LinkAction action = Win11LinkAction::Refuse;
    std::wstring strTarget;     // the address opened or the page shown
};
Win11Link DecideWin11Link(const std::wstring& strHref, const std::wstring& strPagesFolder, bool bOsFinding);

} // namespace uim
