#include "services/garecord.h"

#include <cstdlib>

namespace {

const char* const kTags[] = {"Type", "MustSend", "SetTid", "Tid", "SetCid", "Cid", "Category", "Action", "Label", "Value"};

void CutTo(std::string* p, size_t n)
{
    if (p->size() > n)
        p->resize(n);
}

std::string Escape(const std::string& str)
{
    std::string out;
    for (char ch : str) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        default: out += ch; break;
        }
    }
    return out;
}

// False for an "&" that starts none of the five escapes.
bool Unescape(const std::string& str, std::string* pOut)
{
    static const struct {
        const char* pszEscape;
        char ch;
    } kEscapes[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#13;", '\r'}, {"&#10;", '\n'}};
    std::string out;
    for (size_t i = 0; i < str.size();) {
        if (str[i] != '&') {
            out += str[i++];
            continue;
        }
        bool bKnown = false;
        for (const auto& e : kEscapes) {
            const std::string strEscape = e.pszEscape;
            if (str.compare(i, strEscape.size(), strEscape) == 0) {
                out += e.ch;
                i += strEscape.size();
                bKnown = true;
                break;
            }
        }
        if (!bKnown)
            return false;
    }
    *pOut = std::move(out);
    return true;
}

bool ParseNumber(const std::string& str, int32_t* pValue)
{
    if (str.empty() || str.size() > 10)
        return false;
    size_t i = str[0] == '-' ? 1 : 0;
    if (i == str.size())
        return false;
    long long n = 0;
    for (; i < str.size(); ++i) {
        if (str[i] < '0' || str[i] > '9')
            return false;
        n = n * 10 + (str[i] - '0');
    }
    *pValue = static_cast<int32_t>(str[0] == '-' ? -n : n);
    return true;
}

bool ParseFlag(const std::string& str, bool* pFlag)
{
    if (str != "0" && str != "1")
        return false;
    *pFlag = str == "1";
    return true;
}

// One record's text between "<GA>" and "</GA>": the ten tags exactly in
// their order, nothing between them.
bool ParseRecord(const std::string& str, GARecord* pRecord)
{
    std::string values[10];
    size_t nPos = 0;
    for (size_t i = 0; i < 10; ++i) {
        const std::string strOpen = std::string("<") + kTags[i] + ">";
        const std::string strClose = std::string("</") + kTags[i] + ">";
        if (str.compare(nPos, strOpen.size(), strOpen) != 0)
            return false;
        nPos += strOpen.size();
        const size_t nEnd = str.find(strClose, nPos);
        if (nEnd == std::string::npos || str.find('<', nPos) < nEnd)
            return false;
        if (!Unescape(str.substr(nPos, nEnd - nPos), &values[i]))
            return false;
        nPos = nEnd + strClose.size();
    }
    if (nPos != str.size())
        return false;
    GARecord r;
    if (!ParseNumber(values[0], &r.nType) || !ParseFlag(values[1], &r.bMustSend) || !ParseFlag(values[2], &r.bSetTid) ||
        !ParseFlag(values[4], &r.bSetCid))
        return false;
    r.strTid = values[3];
    r.strCid = values[5];
    r.strCategory = values[6];
    r.strAction = values[7];
    r.strLabel = values[8];
    r.strValue = values[9];
    r.Cut();
    *pRecord = std::move(r);
    return true;
}

} // namespace

void GARecord::Cut()
{
    CutTo(&strTid, kIdChars);
    CutTo(&strCid, kIdChars);
    CutTo(&strCategory, kCategoryChars);
    CutTo(&strAction, kTextChars);
    CutTo(&strLabel, kTextChars);
    CutTo(&strValue, kValueChars);
}

std::string FormatQueueLine(const GARecord& record)
{
    const std::string values[10] = {std::to_string(record.nType), record.bMustSend ? "1" : "0",
                                    record.bSetTid ? "1" : "0",   record.strTid,
                                    record.bSetCid ? "1" : "0",   record.strCid,
                                    record.strCategory,           record.strAction,
                                    record.strLabel,              record.strValue};
    std::string str = "<GA>";
    for (size_t i = 0; i < 10; ++i)
        str += std::string("<") + kTags[i] + ">" + Escape(values[i]) + "</" + kTags[i] + ">";
    return str + "</GA>\r\n";
}

std::vector<GARecord> ParseQueueText(const std::string& strAll, size_t nMaxBytes)
{
    std::string strText = strAll.substr(0, nMaxBytes);
    const size_t nNul = strText.find('\0');
    if (nNul != std::string::npos)
        strText.resize(nNul);
    std::vector<GARecord> vec;
    size_t nPos = 0;
    for (;;) {
        const size_t nStart = strText.find("<GA>", nPos);
        if (nStart == std::string::npos)
            break;
        const size_t nBody = nStart + 4;
        const size_t nEnd = strText.find("</GA>", nBody);
        if (nEnd == std::string::npos)
            break;
        // A record never spans lines; a "<GA>" without its end on the same
        // line is a cut line, and the next record starts on the next line.
        const size_t nLineEnd = strText.find('\n', nBody);
        if (nLineEnd < nEnd) {
            nPos = nLineEnd + 1;
            continue;
        }
        GARecord record;
        if (ParseRecord(strText.substr(nBody, nEnd - nBody), &record))
            vec.push_back(std::move(record));
        nPos = nEnd + 5;
    }
    return vec;
}
