// The host's judges of a volume: e2fsprogs' own tools through
// tests/validate/ext-judge.sh, or e2fsck -fn alone.
#include <cstdio>

#include "exttest.h"
#include "sourcetree.h"
#include "toolrun.h"

namespace exttest {

namespace {

const fs::path kJudge = zxtest::SourcePath("tests/validate/ext-judge.sh");

// Output of a shell command with its exit status appended when it is not 0.
std::string Run(const std::string& strCommand)
{
    const zxtest::ToolResult r = zxtest::RunTool(strCommand, false);
    return r.nExit == 0 ? r.strOut : r.strOut + "[exit status " + std::to_string(r.nExit) + "]";
}

std::string Quoted(const std::string& str)
{
    return zxtest::ShellQuote(str);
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
