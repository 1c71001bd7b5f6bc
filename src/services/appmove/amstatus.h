// The app mover's status codes: the results of the junction calls and of the
// mover's move, restore and repair, and the code of its status block. The
// move page turns them into texts; 0 and 507 count as done.
#pragma once

#include <cstdint>

inline constexpr uint32_t E_SUCCESS = 0;
// A path that is missing, empty, too short (a drive root) or too long.
inline constexpr uint32_t E_SPACEEXPAND_INVALID_PATH = 32;
inline constexpr uint32_t E_SPACEEXPAND_OPEN_FAILED = 501;
inline constexpr uint32_t E_SPACEEXPAND_SRC_NOT_EXIT = 502;
// A folder to be made exists as a file, or as a folder that holds something.
inline constexpr uint32_t E_SPACEEXPAND_DEST_TAKEN = 503;
inline constexpr uint32_t E_SPACEEXPAND_CREATE_FOLDER = 504;
inline constexpr uint32_t E_SPACEEXPAND_COPY = 505;
inline constexpr uint32_t E_SPACEEXPAND_RENAME = 506;
inline constexpr uint32_t E_SPACEEXPAND_TEMP_LEFT = 507;
inline constexpr uint32_t E_SPACEEXPAND_ROLLBACK = 508;
inline constexpr uint32_t E_SPACEEXPAND_IOCTL = 509;
inline constexpr uint32_t E_SPACEEXPAND_JUNCTION = 510;
inline constexpr uint32_t E_SPACEEXPAND_OCCUPIED = 511;

inline bool AppMoveSucceeded(uint32_t nCode)
{
    return nCode == E_SUCCESS || nCode == E_SPACEEXPAND_TEMP_LEFT;
}
