// The logger of a fuzz harness: every line is dropped, so a run spends its
// time in the parsers. Included by exactly one source of each target, which
// it gives the logger's two entry points.
#pragma once

#include "engine/report/logfile.h"

namespace zxfuzz {

class SilentLog : public ILogFile {
public:
    void ReleaseObject() override {}
    int Close() override { return 1; }
    int Write(const char*, ...) override { return 1; }
};

} // namespace zxfuzz

ILogFile* GetObjectLog()
{
    static zxfuzz::SilentLog s_log;
    return &s_log;
}

const char* LogLocation(const char*, int)
{
    return "fuzz";
}
