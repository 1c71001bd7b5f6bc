// The host's judges of a volume: e2fsprogs' own tools through
// tests/validate/ext-judge.sh, or e2fsck -fn alone.
#include <cstdio>

#include "exttest.h"

namespace exttest {

namespace {

const fs::path kJudge = fs::path(__FILE__).parent_path() / ".." / ".." / "validate" / "ext-judge.sh";

// Output of a shell command with its exit status appended when it is not 0.
std::string Run(const std::string& strCommand)
{
    std::string strOut;
    FILE* p = popen(strCommand.c_str(), "r");
    if (!p)
        return "popen failed: " + strCommand;
    char buf[512];
    while (std::fgets(buf, sizeof(buf), p))
        strOut += buf;
    int nStatus = pclose(p);
    if (nStatus != 0)
        strOut += "[exit status " + std::to_string(nStatus) + "]";
    return strOut;
}

std::string Quoted(const std::string& str)
{
    std::string strOut = "'";
    for (char c : str)
        strOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return strOut + "'";
}

} // namespace

std::string JudgeWithHostTools(const fs::path& img, uint64_t nOffset, const VolumeFacts& facts, ExtKind kind)
{
    if (!fs::exists(kJudge))
        return "no judge at " + kJudge.string();
    return Run("bash " + Quoted(kJudge.string()) + " " + Quoted(img.string()) + " " + std::to_string(nOffset) + " " +
               KindName(kind) + " " + std::to_string(facts.nBlockSize) + " " + Quoted(facts.strLabel) + " " +
               UuidText(facts.uuid) + " 2>&1");
}

std::string HostFsck(const fs::path& img, uint64_t nOffset)
{
    std::string strOut = Run("e2fsck -fn " + Quoted(img.string() + "?offset=" + std::to_string(nOffset)) + " 2>&1");
    return strOut.find("[exit status") == std::string::npos ? std::string() : strOut;
}

} // namespace exttest
