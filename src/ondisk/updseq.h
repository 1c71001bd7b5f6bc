// The update sequence of a multi-sector NTFS block ("FILE" records, "INDX"
// buffers): the last two bytes of every 512-byte stride are kept in an array
// in the block's first stride and replaced by the sequence number on disk, so
// that a stride written apart from the others is seen when the block is read.
//
// Block header (little-endian): 4 offset of the array (u16), 6 entries in it
// (u16): the sequence number, then one saved word per stride.
#pragma once

#include <cstdint>

constexpr uint32_t USA_STRIDE = 512;
constexpr uint32_t USA_OFFSET_FIELD = 4;
constexpr uint32_t USA_COUNT_FIELD = 6;

// Whether the header describes one entry per stride of nLength bytes, lying
// in the first stride before its check word.
bool UpdateSequenceFits(const uint8_t* pBlock, uint32_t nLength);
// Apply stores each stride's last two bytes in the array and puts the
// sequence number there; Undo checks every stride and puts the bytes back.
// False on a header that does not fit or, for Undo, a stride that does not
// end in the sequence number (the block is then left as it was).
bool ApplyUpdateSequence(uint8_t* pBlock, uint32_t nLength);
bool UndoUpdateSequence(uint8_t* pBlock, uint32_t nLength);
