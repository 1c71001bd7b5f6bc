// The inside of one HTML tag (the text between < and >) read into its name
// and attributes. The program's two HTML readers (the styled statics and the
// page view) read tags alike and differ only in a few rules, which the
// caller gives: which characters are blanks, what a "/" among the attributes
// means, and whether values have their entities decoded.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace uim {

struct HtmlTag {
    std::wstring strName;       // lower case
    bool bClosing = false;      // "</name ...>"
    std::vector<std::pair<std::wstring, std::wstring>> attrs;   // names lower case, in their order
};

struct HtmlTagRules {
    bool (*pfnIsBlank)(wchar_t) = nullptr;
    // true: a "/" where an attribute could start ends the attributes, as in
    // "<br/>"; false: it is passed over like a blank, and attributes after
    // it still count.
    bool bSlashEndsAttributes = false;
    // Decodes the entities of a value; nullptr keeps values as written.
    std::wstring (*pfnDecodeValue)(const std::wstring&) = nullptr;
};

// Never fails: text that is no tag gives an empty name. Blanks before the
// name are passed over; a stray character where a name should start (a lone
// "=") is dropped.
HtmlTag ReadHtmlTag(const std::wstring& strInside, const HtmlTagRules& rules);
// Names as the readers compare them: every character lower case.
std::wstring HtmlLower(std::wstring s);

} // namespace uim
