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
// Hands a path or address to the shell as it is; TRUE when the shell took it.
BOOL ShellOpen(const wchar_t* pszPath);

// The online-help switch of a language in upgrade.ini ([LANG]
// online_help_valid_<code>), 0 when missing.
int IsOnlineHelpValid(const wchar_t* pszCode);
// Help for one dialog: the online tutorials when the chosen language has them,
// otherwise Help.exe beside the program with the page name (ending the viewer
// started before).
void ShowHelpPage(const char* pszPage);
// Ends the help viewer the program started, if it still runs.
void CloseHelpViewer();
