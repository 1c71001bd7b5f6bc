// e2fsprogs' libext2fs, as every source of ours includes it.
#pragma once

// The library header uses dev_t and mode_t without including their header
// itself on every system; mingw-w64 declares them there.
#include <sys/types.h>

// The library's small helpers are called, not compiled again here: a static
// library already defines them, and C++ inline copies would clash with those
// in the Windows link.
#ifndef NO_INLINE_FUNCS
#define NO_INLINE_FUNCS
#endif
#include <ext2fs/ext2fs.h>
