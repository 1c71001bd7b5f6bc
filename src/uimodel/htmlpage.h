// Whole HTML pages (the local pages the program shows in a window of its
// own) turned into the styled runs of uimodel/htmltext.h: the page's text
// with its paragraphs, line breaks, headings, lists and links, nothing of its
// head, scripts or styles. Scripts are never run; a page's values come from
// its address's query instead: <output name="key"> shows the query's value of
// that key, or the text of its data-<value> attribute when it has one
// (<output name="tpm" data-1="Yes" data-0="No">).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "uimodel/htmltext.h"

namespace uim {

typedef std::vector<std::pair<std::wstring, std::wstring>> UrlQuery;

// UTF-8 bytes as text: a byte-order mark is skipped, every malformed or
// overlong sequence becomes U+FFFD, characters beyond U+FFFF become
// surrogate pairs.
std::wstring DecodeUtf8Text(const std::string& bytes);

// The address without its query and fragment, and the query's keys and
// values in order (percent escapes decoded as UTF-8, "+" as a blank).
std::wstring UrlWithoutQuery(const std::wstring& strAddress);
UrlQuery ParseUrlQuery(const std::wstring& strAddress);

// The page as the markup ParseHtmlText reads (exposed for tests).
std::wstring HtmlPageMarkup(const std::wstring& strPage, const UrlQuery& query);
// The page's bytes (UTF-8) parsed for showing.
HtmlText ParseHtmlPage(const std::string& bytes, const UrlQuery& query);
// The text a reader sees: one line per line of the page ("\r\n" between
// lines), blanks at line ends dropped.
std::wstring HtmlPlainText(const HtmlText& text);

// A link of a page that names another page of the same folder: the page's
// path (folder, "\\", the link's path with "\\" between its parts) followed
// by the link's query. Empty for anything else: a scheme ("http:",
// "file:", "javascript:"), a drive or root path, a ".." step, or a file that
// is not .htm or .html.
std::wstring ResolveLocalPage(const std::wstring& strHref, const std::wstring& strFolder);
// A full path (its query and fragment aside) that lies inside the folder or
// a folder below it: the folder's name, whatever its letter case, then a
// separator; no ".." step.
bool IsPathInFolder(const std::wstring& strPath, const std::wstring& strFolder);

} // namespace uim
