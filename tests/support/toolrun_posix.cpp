#include "toolrun.h"

#include <sys/wait.h>

#include <cstdio>

namespace zxtest {

ToolResult RunTool(const std::string& strCommand, bool bErrors)
{
    ToolResult r;
    const std::string strLine = bErrors ? "( " + strCommand + " ) 2>&1" : strCommand;
    FILE* p = popen(strLine.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
        r.strOut.append(buf, n);
    const int rc = pclose(p);
    r.nExit = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

std::string ShellQuote(const std::string& str)
{
    std::string strOut = "'";
    for (char c : str)
        strOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return strOut + "'";
}

ToolResult RunToolOnSlice(const std::string& strTool, const std::string& strImage, uint64_t nStart, uint64_t nCount)
{
    const std::string strPart = strImage + ".part";
    ToolResult r = RunTool("dd if=" + ShellQuote(strImage) + " of=" + ShellQuote(strPart) + " bs=512 skip=" +
                           std::to_string(nStart) + " count=" + std::to_string(nCount) + " status=none");
    if (r.nExit == 0)
        r = RunTool(strTool + " " + ShellQuote(strPart));
    std::remove(strPart.c_str());
    return r;
}

std::string TrimLineEnds(std::string str)
{
    while (!str.empty() && (str.back() == '\n' || str.back() == '\r'))
        str.pop_back();
    return str;
}

}  // namespace zxtest
