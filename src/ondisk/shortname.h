// DOS 8.3 names ("short names") as FAT folder entries and NTFS file names
// keep them beside a long name: 11 bytes, 8 of the name and 3 of the
// extension, blank-padded, of upper-case letters, digits and the signs DOS
// allows ($%'-_@~`!(){}^#&). A long name gets "BASENA~N.EXT": its first
// letters and extension upper-cased, other signs as '_', blanks and points
// dropped, and the first N from 1 whose name the folder does not hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Whether a character may stand in a short name as it is.
bool ShortNameCharOk(wchar_t c);
// The 11 bytes of a name that is a short name as it stands (upper case 8.3).
bool ShortNameExact(const std::wstring& strName, uint8_t abOut[11]);
// The same for the name with its letters a-z upper-cased ("readme.txt"
// gives "README  TXT").
bool ShortNameUpper(const std::wstring& strName, uint8_t abOut[11]);
// "BASENA~N.EXT" for a long name: the first N (up to 999,999) whose 11
// bytes isTaken refuses; false when every one is taken.
bool ShortNameMake(const std::wstring& strName, const std::function<bool(const uint8_t* pName)>& isTaken,
                   uint8_t abOut[11]);
// The 11 bytes as text: "BASENA~1.EXT", "NAME" without an extension.
std::string ShortNameText(const uint8_t* pName);
