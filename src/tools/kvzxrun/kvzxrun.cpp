// kvzxrun: the boot-time runner as a console program. It stands where the
// boot-time native program runs before Windows starts: it takes up the
// queue carried over in the Windows folder's hand-off file and runs it on
// the disks (RunBootTimeQueue). Exit status: 0 nothing left, 1 a record
// failed (the next run starts with it), 2 nothing could be run.
#include <clocale>

#include "console/bootrun.h"
#include "engine/exec/startsettle.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "services/appcfg.h"

#ifdef _WIN32
#include "platform/win.h"
#endif

namespace {

int RunnerMain()
{
    GetObjectLang();
    GetObjectLog()->Write("%s: The boot-time runner started.", ZX_LOC);
    // What a cut stopped (a table write, a move, a hand-off replacement) is
    // settled before anything else reads the layout.
    wchar_t szFolder[MAX_PATH] = {};
    SettleCutsAtStart(GetModuleDir(nullptr, szFolder, MAX_PATH) ? szFolder : L"");
    int32_t nRun = 0;
    const BootRunResult result = RunBootTimeQueue(-1, &nRun);
    GetObjectLog()->Write("%s: The boot-time runner ran %d operation(s) and ends with %d.", ZX_LOC, nRun,
                          static_cast<int>(result));
    return static_cast<int>(result);
}

}  // namespace

#ifdef _WIN32
int wmain(int, wchar_t**)
{
    return RunnerMain();
}
#else
int main()
{
    std::setlocale(LC_ALL, "C.UTF-8");
    return RunnerMain();
}
#endif
