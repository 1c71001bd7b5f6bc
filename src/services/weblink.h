// Web links and help pages: the query every link to the maker's site carries,
// opening an address in the browser, and the help for a dialog (online
// tutorials or the help viewer beside the program).
#pragma once

#include <string>

#include "platform/win.h"

// Text as a URL or form component: UTF-8, every byte but letters, digits and
// "-._~" as %XX.
std::string UrlEncodeComponent(const std::wstring& strText);
std::wstring UrlEncodeComponentW(const std::wstring& strText);

// True for an address whose scheme is http or https (any case) followed by "://".
bool IsWebAddress(const std::wstring& strAddress);

// The text followed by the common parameters: "&" (or "?" for an empty text),
// "lang=" and the language code, "&ver=" and the program's version, and
// "&xid=" and the install id when there is one; values percent-encoded.
// pOut may be the text itself.
void AppendUrlParams(const std::wstring& strText, std::wstring* pOut);

// Opens a web address with the shell. FALSE for a null address and for one
// that is not http or https (nothing is opened then); TRUE otherwise,
// whatever the shell answered.
BOOL OpenUrl(const char* pszAddress);
BOOL OpenUrlFromText(const std::wstring& strAddress);
// The same for a wide address, which keeps every character; a refusal is logged.
BOOL OpenWebAddress(const std::wstring& strAddress);
// Hands a path or address to the shell as it is; TRUE when the shell took it.
BOOL ShellOpen(const wchar_t* pszPath);

// A web address of zxcfg.ini beside the program ([ZX] key, at most 1023
// characters) when there is one; otherwise, and for any value that is not an
// http(s) address, the language text of the key (refusals are logged).
std::wstring ConfiguredLink(const wchar_t* pszIniKey, const wchar_t* pszLangKey);
// The link of the About and up-to-date windows as the markup of an HTML
// static: zxcfg.ini [ZX] AboutDlgLink when it names an http(s) address,
// otherwise language text 0338.
std::wstring AboutLinkMarkup();

// The online-help switch of a language in upgrade.ini ([LANG]
// online_help_valid_<code>), 0 when missing.
int IsOnlineHelpValid(const wchar_t* pszCode);
// The web site's copy of a help page ("tutorials.html",
// "download/UserManual.pdf"): language text 0145 followed by the page, when
// the chosen language is one of cn, de, fr, es, it, ja (asked in this order)
// and the web site has tutorials in it. Empty when the copy beside the
// program is to be used: always for English and the other languages.
std::wstring OnlineHelpAddress(const wchar_t* pszPage);
// Starts Help.exe beside the program on the page, after ending the viewer
// this program started before (at most one runs); false when it did not start.
bool StartHelpViewer(const std::wstring& strPage);
// Help for one dialog: the online tutorials when the chosen language has them,
// otherwise the help viewer with the page name (message 0315 when it cannot
// be started).
void ShowHelpPage(const char* pszPage);
// Ends the help viewer the program started, if it still runs.
void CloseHelpViewer();
