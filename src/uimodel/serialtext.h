// The serial-number dialog's text: the serial as the box shows it, and what
// the user typed read back as a number the partition's boot sector can hold.
#pragma once

#include <cstdint>
#include <string>

namespace uim {

// The box shows every serial as 16 upper-case hexadecimal digits with
// leading zeros, whatever the file system.
std::wstring SerialToText(uint64_t nSerial);

enum SerialVerdict {
    Serial_Ok,        // nValue holds the number
    Serial_Empty,     // nothing but blanks
    Serial_NotHex,    // a character that is no hexadecimal digit, a sign, or a prefix without digits
    Serial_TooLong,   // more than 16 digits
    Serial_TooWide,   // more significant digits than the file system's serial field holds
    Serial_NoField,   // the file system keeps no serial number this program writes
};

struct SerialParse {
    SerialVerdict eVerdict = Serial_Empty;
    uint64_t nValue = 0;
};

// Reads the box's text for a serial field of nFieldBytes bytes (the file
// system's row: 8 for NTFS, 4 for FAT and exFAT). Blanks around the number
// and a "0x" prefix are allowed; everything else must be hexadecimal digits,
// 1 to 16 of them, and leading zeros aside they must fit the field, so a
// FAT serial shown with its twelve leading zeros reads back unchanged.
// Anything else is refused rather than read as far as it goes: "12 34"
// is no serial number, and writing 0x12 for it would be a silent surprise.
SerialParse ParseSerialText(const std::wstring& strText, int nFieldBytes);

// What OK does with the parsed text.
enum SerialAction {
    SerialAct_Refuse,     // a message, and the dialog stays
    SerialAct_Unchanged,  // the current serial: nothing queued, the dialog closes
    SerialAct_Queue,      // queue the new serial
};
SerialAction DecideSerialChange(const SerialParse& parse, uint64_t nCurrent);

} // namespace uim
