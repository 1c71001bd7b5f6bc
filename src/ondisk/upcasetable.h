// The upper case of every UTF-16 code unit: the simple upper case of
// Unicode's character database (ondisk/upcasedata.inc, made by
// scripts/gen-upcase). The NTFS $UpCase and the exFAT up-case table of the
// volumes we make both come from it, so both compare names alike.
#pragma once

#include <cstdint>
#include <vector>

// 65536 entries: the upper case of code unit u at index u.
const std::vector<uint16_t>& UpcaseTable();
