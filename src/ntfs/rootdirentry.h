// One name of a root-directory listing, made by the engine with new and
// released by the caller with delete.
#pragma once

#include <cstdint>
#include <vector>

struct RootDirEntry {
    wchar_t szName[260];   // NUL-terminated
    uint32_t bDirectory;   // 1 for a directory, 0 for a file
};

typedef std::vector<RootDirEntry*> RootDirEntryList;
// Polled between steps; nonzero asks the listing to stop. May be null.
typedef int (*RootDirCancelFn)();
