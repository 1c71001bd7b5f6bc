/*
 * Turns the raw output of a command shell into the text one command printed, and tells whether the
 * shell is back at its prompt. Both rest on PromptLength, which recognises a prompt by its form
 * alone, a drive path closed by '>'.
 */
#include "baselib/cmdshell.h"

#include <vector>

namespace NQBASE_STATIC {

namespace {

// Characters a folder path of the prompt cannot hold.
bool IsPathBreak(char c)
{
    return c == '<' || c == '>' || c == '|' || c == '"' || c == '*' || c == '?' || c == '\r' || c == '\n';
}

// The length of the prompt ("C:\folder>") the line starts with, 0 for none.
size_t PromptLength(const std::string& strLine)
{
    // The shortest prompt is "C:\>", 4 characters; "C:\Windows>dir" gives 11, the length up to and
    // including the first '>'.
    if (strLine.size() < 4 || !((strLine[0] >= 'A' && strLine[0] <= 'Z') || (strLine[0] >= 'a' && strLine[0] <= 'z')) ||
        strLine[1] != ':' || strLine[2] != '\\')
        return 0;
    for (size_t i = 3; i < strLine.size(); ++i) {
        if (strLine[i] == '>')
            return i + 1;
        if (IsPathBreak(strLine[i]))
            return 0;
    }
    return 0;
}

std::string TrimRight(std::string str)
{
    while (!str.empty() && (str.back() == ' ' || str.back() == '\r' || str.back() == '\n' || str.back() == '\t'))
        str.pop_back();
    return str;
}

std::vector<std::string> SplitLines(const std::string& strRaw)
{
    std::vector<std::string> lines;
    size_t nStart = 0;
    // The <= gives text ending in a newline one last empty line, and empty text a single empty
    // line.
    while (nStart <= strRaw.size()) {
        size_t nEnd = strRaw.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strRaw.size();
        std::string strLine = strRaw.substr(nStart, nEnd - nStart);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        lines.push_back(std::move(strLine));
        nStart = nEnd + 1;
    }
    return lines;
}

}  // namespace

std::string ShellCommandOutput(const std::string& strRaw, const std::string& strCommand)
{
    const std::string strEcho = TrimRight(strCommand);
    std::vector<std::string> kept;
    for (const std::string& strLine : SplitLines(strRaw)) {
        const size_t nPrompt = PromptLength(strLine);
        const std::string strRest = TrimRight(strLine.substr(nPrompt));
        if (nPrompt && strRest.empty())
            continue;
        // Any line equal to the command is dropped, with or without a prompt before it.
        if (!strEcho.empty() && strRest == strEcho)
            continue;
        // Keeps trailing blanks, since the trimmed copy serves only for comparing.
        kept.push_back(strLine.substr(nPrompt));
    }
    while (!kept.empty() && TrimRight(kept.front()).empty())
        kept.erase(kept.begin());
    while (!kept.empty() && TrimRight(kept.back()).empty())
        kept.pop_back();
    std::string strOut;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i)
            strOut += "\r\n";
        strOut += kept[i];
    }
    return strOut;
}

bool ShellOutputEndsWithPrompt(const std::string& strRaw)
{
    const size_t nLast = strRaw.rfind('\n');
    const std::string strLine = strRaw.substr(nLast == std::string::npos ? 0 : nLast + 1);
    const size_t nPrompt = PromptLength(strLine);
    // "C:\> " passes because trailing blanks are ignored; "C:\>dir" does not, nor does output
    // ending in a newline.
    return nPrompt && nPrompt == TrimRight(strLine).size();
}

}  // namespace NQBASE_STATIC
