// Offsets in the device values that the boot code edits, and the
// placeholders of a template store (see bcdedit.h and bcdfile.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bcdlayout {

// A device value: options GUID, header (type, flags, length, 0), partition.
constexpr size_t DEV_OPTIONS = 0;
constexpr size_t DEV_TYPE = 16;
constexpr size_t DEV_LENGTH = 24;
constexpr size_t DEV_PARTITION = 32;
// A ramdisk device's partition and image path.
constexpr size_t RAMDISK_PARTITION = 84;
constexpr size_t RAMDISK_PATH = 140;
// From a partition field: its style word (1 MBR, 0 GPT) and its disk field.
constexpr size_t FIELD_STYLE = 20;
constexpr size_t FIELD_DISK = 24;
constexpr uint32_t DEVICE_TYPE_PARTITION = 6;
constexpr uint32_t DEVICE_DATA_LENGTH = 72;
constexpr uint32_t STYLE_MBR = 1;

// Placeholders: 8 ASCII bytes over a field, the loader ordinal (64-bit) after
// the boot ones where a loader is meant.
inline constexpr char PLACE_SYS_DISK[] = "kvsysdsk";
inline constexpr char PLACE_SYS_PART[] = "kvsyspat";
inline constexpr char PLACE_BOOT_DISK[] = "kvbotdsk";
inline constexpr char PLACE_BOOT_PART[] = "kvbotpat";

}  // namespace bcdlayout
