// The I/O manager we give libext2fs: its block reads and writes become byte
// ranges of our device channel at the partition's byte offset, so the library
// never opens a device or a file itself. Block-size changes and flushes need
// no disk access (every transfer of the channel is synchronous).
#pragma once

#include <cstdint>

#include "extfs/ext2lib.h"

class ExtDiskChannel;

// The manager to hand to ext2fs_initialize. The channel it opens is the one
// ExtIoPrepare named last on this thread (the library passes a name only);
// opening without a prepared channel fails.
io_manager ExtIoManager();

// Names the channel and the byte offset of block 0 for the next open on
// this thread. The channel must outlive the library's file-system object.
void ExtIoPrepare(ExtDiskChannel* pChannel, uint64_t nByteBase);
