#include "console/cmdtext.h"

#include <cwchar>

namespace {

struct KeyText {
    const wchar_t* pszKey;
    const wchar_t* pszText;
};

// Keep in step with data/lang/en.txt.
const KeyText kTexts[] = {
    {L"0109", L"Some operations need a restart to complete. The computer restarts now."},
    {L"0110", L"Some program files are missing. Please reinstall the software."},
    {L"0111", L"The operations could not be saved for the restart."},
    {L"0112", L"The program that runs the operations at restart could not be registered."},
    {L"0113", L"The computer could not be restarted. Please restart it yourself."},
    {L"0150", L"This disk holds the running Windows. Deleting its partitions makes the computer unable to start."},
    {L"0166", L"A GPT disk cannot be used by 32-bit Windows 2000 or XP."},
    {L"0265", L"Total"},
    {L"0266", L"Current"},
    {L"0284", L"No disk could be read. The program ends."},
    {L"0320", L"This program does not run on Windows 95, 98 or Me."},
    {L"0322", L"This program needs administrator rights."},
    {L"0323", L"The disk driver of the program could not be loaded."},
    {L"0324", L"This program does not run in safe mode."},
    {L"0344", L"The start of the new partition lies beyond the usable end of the disk."},
    {L"0345", L"The disk already has four primary partitions; no further partition can be created on it."},
    {L"0363", L"The partition table could not be written."},
    {L"0395", L"Used"},
    {L"0399", L"Size"},
    {L"0404", L" (dynamic)"},
    {L"0405", L" (offline)"},
    {L"0412", L"Unallocated"},
    {L"0413", L"Unformatted"},
    {L"0440", L" (GPT)"},
    {L"0826", L"All operations were completed successfully."},
    {L"1066", L"The new partition boundary is not clear of a Linux installation on this disk; Linux may no longer start."},
    {L"1087", L"The operations stopped because of this error."},
    {L"1139", L"Other"},
    {L"1161", L" is not a known file system. Use fat16, fat32 or ntfs.\n"},
    {L"1162", L" is not a known switch. Type /? for help.\n"},
    {L"1163", L"\nThe drive letter must be a letter from A to Z, * for none, or auto.\n"},
    {L"1164", L" needs a size or a distance above 0.\n"},
    {L"1165", L" (removable)"},
    {L"1166", L"Name"},
    {L"1167", L"No."},
    {L"1168", L"Letter"},
    {L"1170", L"\nZeltrix runs in console mode.\n"},
    {L"1171", L"The size is beyond what the chosen FAT file system can hold."},
    {L"1172", L"The computer restarts in "},
    {L"1173", L"The operation starts in "},
    {L"1174", L"Checking the file systems of the partitions before the operations run..."},
    {L"1175", L"The disk or the partition does not exist."},
    {L"1176", L"Only a primary partition can be set active."},
    {L"1177", L"Name the partition: /hd:N with its partition number, or its drive letter."},
    {L"1178", L"The file system must be fat16, fat32 or ntfs."},
    {L"1180", L"The operation could not be queued."},
    {L"1181", L"No unallocated space was found for the new partition."},
    {L"1182", L"No unallocated space holds the requested size."},
    {L"1183", L"The offset lies beyond the usable end of the disk."},
    {L"1184", L"The new partition would pass the usable end of the disk."},
    {L"1185", L"A new partition must be at least 20 MB."},
    {L"1186", L"The disk has three primary partitions and logical ones; no further primary partition can be created."},
    {L"1187", L"The drive letter is already in use."},
    {L"1188", L"The disk does not end with unallocated space."},
    {L"1189", L"The partition is already in the requested hidden or visible state."},
    {L"1190", L"/end and /offset cannot be used together."},
    {L"1191", L"The offset must be a number above 0."},
    {L"1192", L"There is no unallocated space after the partition."},
    {L"1193", L"The extension is larger than the unallocated space after the partition."},
    {L"1194", L"Only FAT32 and NTFS partitions can be resized."},
    {L"1195", L"The partition would pass the largest size of a FAT32 file system."},
    {L"1196", L"The partition would pass the 2 TB limit of an MBR disk."},
    {L"1197", L"There is no unallocated space before the partition."},
    {L"1198", L"The partition cannot be moved that far: the unallocated space next to it is too small."},
    {L"1199",
     L"Usage: Zeltrix.exe switches\n"
     L"  /list[:disk] [/usb]                      list the disks, or the partitions of a disk\n"
     L"  /hd:disk /cre [/size:n|auto] [/offset:n | /end] [/fs:ntfs|fat32|fat16] [/pri] [/act]\n"
     L"          [/align] [/label:text] [/letter:X|auto|*] [/hide]    create a partition\n"
     L"  /hd:disk /fmt:n [/fs:...] [/label:text]  format partition n (or /fmt:X by letter)\n"
     L"  /hd:disk /move:n /left:n|auto | /right:n|auto [/align]\n"
     L"                                           move partition n (or /move:X) by n MB\n"
     L"  /hd:disk /resize:n /extend:n|auto|left|right\n"
     L"                                           grow partition n into the free space beside it\n"
     L"  /hd:disk /resize:n /reduce-left:n | /reduce-right:n [/align]\n"
     L"                                           shrink partition n at its start or end by n MB\n"
     L"  /hd:disk /del:n | /del:X                  delete a partition\n"
     L"  /hd:disk /del:all                         delete every partition of a disk\n"
     L"  /hd:disk /hide:n | /hide:X                hide a partition\n"
     L"  /hd:disk /unhide:n                        unhide a partition\n"
     L"  /hd:disk /setact:n | /setact:X            set a primary partition active\n"
     L"  /hd:disk /setletter:n /letter:X|auto|*    change the drive letter\n"
     L"  /init:disk [/gpt]                         initialise an empty disk\n"
     L"  /rebuildmbr:disk [/mbrtype:0|1|2]         write new MBR boot code\n"
     L"  /hd:disk /whide:n /src:path [/dest:path]  copy a file or folder into partition n at once\n"
     L"  /q  no warnings or countdowns    /out:file  output into a file    /?  this text\n"
     L"  Sizes count MB, or GB when written as 20GB. Partition numbers start at 0 (see /list:disk)."},
    {L"1200", L"The partition cannot be reduced by that much: its data would not fit."},
    {L"1201", L"The disk still holds partitions; it can only be initialised when it is empty."},
    {L"1202", L"The disk is dynamic or offline."},
    {L"1204", L"The source does not exist"},
    {L"1205", L"Copying the files into the partition..."},
    {L"1206", L"The files were copied."},
    {L"1207", L"The files could not be copied."},
    {L"1208", L"A hidden partition cannot have a drive letter."},
    {L"1209", L"Files can be copied only into a FAT12, FAT16, FAT32 or NTFS partition of an image disk."},
    {L"2600", L"The size or distance is larger than the whole disk."},
    // Progress error texts.
    {L"0208", L"The partition table could not be written."},
    {L"0209", L"The disk could not be written."},
    {L"0210", L"The partitions of the new layout would overlap; nothing was written."},
    {L"0211", L"The operations were stopped by the user."},
    {L"0212", L"Windows could not grow the volume while it stays in use."},
    {L"0213", L"There is not enough free space inside the volume, or its files are too fragmented; free some "
              L"space or defragment it first."},
    {L"0295", L"The file-system check could not run."},
    {L"0927", L"An exFAT volume cannot be resized: it can only be moved or copied at its own size."},
    {L"1056", L"The file-system check did not finish in time."},
    {L"1063", L"The file-system errors were not repaired, so the operations did not run."},
    {L"1716", L"The file-system check failed."},
};

} // namespace

const wchar_t* CmdEnglishText(const wchar_t* pszKey)
{
    for (const KeyText& t : kTexts) {
        if (std::wcscmp(t.pszKey, pszKey) == 0)
            return t.pszText;
    }
    return L"";
}

std::wstring CmdText(const wchar_t* pszKey)
{
    const std::wstring& strText = GetObjectLang()->GetString(pszKey);
    if (!strText.empty())
        return strText;
    return CmdEnglishText(pszKey);
}

const wchar_t* const kTextNoOperation = L"\nNo operation was given; nothing was done. Type /? for help.\n";
const wchar_t* const kTextRunningSystem =
    L"\nThe partition holds the running Windows or its system files; it cannot be changed while Windows runs.\n";
const wchar_t* const kTextCannotLock =
    L"\nThese operations need volumes that could not be locked; nothing was changed:\n";
const wchar_t* const kTextCannotLockItem = L"  %d. %s\n";
const wchar_t* const kTextEngineRefused = L"\nThe operation could not be queued.\n";
const wchar_t* const kTextAnotherInstance = L"\nAnother copy of Zeltrix is running; this one ends.\n";
const wchar_t* const kTextBadOutputFile = L"\nThe output file %s could not be opened.\n";
