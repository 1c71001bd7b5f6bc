// Decisions of the small attribute dialogs (label, drive letter, type id,
// rebuild MBR, initialise and clear disk), apart from their windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class IDisk;

namespace uim {

// --- Volume label -----------------------------------------------------------

// A label holds at most this many UTF-16 units before its terminator,
// wherever a label field has room for 65 units.
constexpr size_t kLabelUnits = 64;

// The label box's character limit: 32 on NTFS, 11 on every other file system.
int LabelLimit(int32_t nFileSystem);
// Display cells of a label: a character above 127 takes two.
int LabelCells(const std::wstring& strLabel);
// Whether the box takes a typed character under its limit: an 11-cell box
// swallows the characters FAT labels cannot hold, any other only '&'.
bool LabelCharAllowed(int nLimit, wchar_t ch);
// Whether OK takes the label: its cells within the file system's width.
bool LabelFits(int32_t nFileSystem, const std::wstring& strLabel);
// Copies a label into a field of nUnits UTF-16 units, always terminated.
void CopyLabelField(const std::wstring& strLabel, wchar_t* pField, size_t nUnits);

// --- Drive letter -----------------------------------------------------------

struct LetterChoices {
    std::vector<std::wstring> vecItems;  // item 0 is the no-letter text, then "X:"
    int nSelected = 0;
};

// The letter list of a partition whose letter is chCurrent ('*': none), with
// the used-letter mask of the last layout: item 0 the no-letter entry, then
// every letter C to Z that is free or is the partition's own. The partition's
// own letter is preselected (OK alone changes nothing); a partition without
// one opens on the first free letter, when there is one.
LetterChoices BuildLetterChoices(uint32_t nUsedMask, wchar_t chCurrent, const std::wstring& strNoLetter);
// The letter OK queues for the chosen item ('*' removes the letter), or none
// when the choice is what the partition already has.
std::optional<wchar_t> LetterToQueue(const LetterChoices& choices, int nChosen, wchar_t chCurrent);

// --- Rebuild MBR ------------------------------------------------------------

struct BootCodeItem {
    int32_t nKind;
    const wchar_t* pszName;
};
// The three generations of boot code, in list order.
const std::vector<BootCodeItem>& BootCodeItems();
// The list position the dialog opens on under Windows of this version.
int DefaultBootCodePosition(uint32_t nMajor, uint32_t nMinor);

// The questions OK asks, in order, before rebuilding a disk's boot code: the
// GPT warning on a GPT disk, then the Linux-swap question when a region has
// system id 0x82. Each a text key.
std::vector<std::wstring> RebuildMbrQuestions(IDisk* pDisk);

// --- Initialise and clear disk ----------------------------------------------

struct StyleItem {
    const wchar_t* pszName;
    int32_t nData;  // 0 MBR, 1 GPT
};
// GPT is offered unless the running Windows is a 32-bit Windows 2000 or XP.
std::vector<StyleItem> InitDiskStyles(bool bWin2kOrXp, bool bOs64Bit);
// The add operation's argument for the chosen item: 1 MBR, 0 GPT.
int32_t InitDiskMbrArgument(int32_t nItemData);
// Whether the disk holds anything but unallocated space.
bool DiskHasPartitions(IDisk* pDisk);
// What initialising the disk asks first (a text key each): a disk that holds
// partitions loses them all.
std::vector<std::wstring> InitDiskQuestions(IDisk* pDisk);

struct ClearDiskOptions {
    bool bEraseSelected = false;  // option "delete and erase" chosen at start
    bool bPlainEnabled = true;    // option "delete only" may be chosen
};
// A disk that is one unallocated region can only be erased.
ClearDiskOptions ClearDiskStartOptions(IDisk* pDisk);
// Whether a region of the disk holds the running Windows' boot files.
bool DiskHoldsBootPartition(IDisk* pDisk);

}  // namespace uim
