// The Windows 11 readiness tool: win11chk.exe beside the program measures
// the computer and writes its findings into report.dat beside the program.
#pragma once

#include <cstdint>
#include <vector>

// Deletes an old report, runs the tool hidden with the report's path and
// waits for it (on a worker: without a time limit), then reads up to 4096
// bytes of the report into *pRecord. True when the tool ended with code 0
// and the report was read; the caller judges the record's content. False,
// with a record of 4096 zero bytes, when the program's folder is unknown, the
// tool is missing, does not start or fails, or the report is missing.
bool RunWin11Check(std::vector<uint8_t>* pRecord);
