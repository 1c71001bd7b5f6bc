// libFuzzer target for the console's handlers: the input is the text of a
// command line (two bytes per character, little-endian); a line the parser
// takes goes to the handler it names, which queues against image disks made
// once for the run (cmdhandlerfuzz.h), and the queue is taken back. The
// console's code is built with the fuzzer's instrumentation; the engine
// beneath is the build's own libraries. Texts name their keys, the
// console's output and the log go nowhere, and the clock moves only when
// told, so a countdown costs nothing.
//
// Seeds: build/fixtures/fuzz-cmdline (tests/fuzz/corpus/cmdline.txt); the
// target runs as
//   build/linux/bin/fuzz_cmdhandler found build/fixtures/fuzz-cmdline
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cmdhandlerfuzz.h"
#include "console/conout.h"
#include "engine/ops/optimpl.h"
#include "engine/report/logfile.h"
#include "keylang.h"
#include "platform/clock.h"
#include "platform/image/imagedisks.h"

namespace {

class DroppedLog : public ILogFile {
public:
    void ReleaseObject() override {}
    int Close() override { return 1; }
    int Write(const char*, ...) override { return 1; }
};

void DropText(const std::wstring&, void*) {}

struct Harness {
    std::filesystem::path folder;
    std::wstring strDisks;
    DroppedLog log;
    KeyLang lang;
    CManualClock clock;
    ManagerPtr pMgr;
    COperation op;
    Harness()
    {
        char szTemplate[] = "/tmp/zx-fuzz-cmd-XXXXXX";
        folder = mkdtemp(szTemplate);
        strDisks = ZxFuzzMakeCmdDisks(folder);
        SetObjectLog(&log);
        ConSetSink(&DropText, nullptr);
        PlatSetClock(&clock);
        PlatSetImageDisks(strDisks.c_str());
        pMgr.reset(CreateObjectMgr());
        if (pMgr->InitManager() != 1 || op.Init(pMgr.get()) != 1)
            std::abort();
    }
    ~Harness()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Harness* g_pHarness = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_pHarness = new Harness();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_pHarness->folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    ZxFuzzCmdHandlerInput(g_pHarness->pMgr.get(), &g_pHarness->op, pData, nSize);
    return 0;
}
