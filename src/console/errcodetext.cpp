#include "console/errcodetext.h"

#include <cwchar>

#include "console/cmdtext.h"

namespace {

// The program's own texts; a number without a row of its own reads as the
// general failure text with its number, which support can look up.
struct BuiltinText {
    int32_t nId;
    const wchar_t* pszText;
};

const BuiltinText kBuiltins[] = {
    {356, L"The operation failed for an unknown reason."},
    {357, L"The drive letter of the partition could not be removed."},
    {358, L"The drive letter could not be given to the partition."},
    {360, L"The volume could not be locked: a program is using it. Close the programs that use it and try "
          L"again."},
    {361, L"The volume could not be unlocked."},
    {365, L"Not enough memory."},
    {366, L"The disk could not be opened."},
    {368, L"The operation does not fit the partition as it is on the disk; nothing was changed."},
    {369, L"The disk could not be read."},
    {370, L"The disk could not be written."},
    {371, L"The volumes could not be found by their names."},
    {373, L"The FAT areas could not be placed on readable sectors."},
    {374, L"The first sector of the volume could not be read."},
    {375, L"The boot sector of the FAT volume is not valid."},
    {376, L"The cluster map of the NTFS volume could not be loaded."},
    {377, L"The file-record bitmap of the NTFS volume could not be read."},
    {378, L"A file record of the NTFS volume cannot be read: the volume has errors. Check it first."},
    {379, L"The cluster list of an NTFS file cannot be read: the volume has errors. Check it first."},
    {380, L"The bad clusters of the volume could not be read."},
    {382, L"The copy of the master file table could not be written."},
    {384, L"The bad-cluster file of the NTFS volume cannot be read."},
    {385, L"The NTFS $Bitmap is kept in several file records; this program does not resize such a volume."},
    {391, L"The label of the volume could not be written."},
    {395, L"No drive letter is free for the partition."},
    {398, L"The mount points of the volumes could not be updated."},
    {404, L"The boot sector could not be written."},
    {408, L"The size does not suit the file system."},
    {409, L"The number of clusters does not suit the file system."},
    {410, L"The reserved sectors of the volume could not be written."},
    {413, L"The root folder could not be written."},
    {414, L"A bad cluster lies in a chain of the volume, or no readable cluster can hold its root folder."},
    {415, L"The NTFS metadata does not fit the volume."},
    {416, L"The volume has bad sectors."},
    {417, L"The NTFS boot sector could not be written."},
    {420, L"The master file table could not be written."},
    {421, L"The root folder index could not be written."},
    {422, L"The NTFS bitmap could not be written."},
    {423, L"The NTFS volume could not be formatted."},
    {425, L"The destination is too small for the source's data."},
    {426, L"The volume was not shut down cleanly (hibernated, in use or marked for a check); "
          L"nothing was changed."},
    {427, L"The volume has errors: check it first (chkdsk /f on Windows, or the file system's own checker); "
          L"nothing was changed."},
    {493, L"There is not enough free space."},
    {487, L"A folder could not be created."},
    {584, L"The disk could not be initialised."},
};

} // namespace

std::wstring ErrorCodeText(int32_t nCode)
{
    const ErrorTextSource src = ErrorCodeSource(nCode);
    if (src.bLanguage) {
        wchar_t szKey[8];
        std::swprintf(szKey, 8, L"%04d", static_cast<int>(src.nId));
        return CmdText(szKey);
    }
    for (const BuiltinText& t : kBuiltins) {
        if (t.nId == src.nId)
            return t.pszText;
    }
    wchar_t szText[96];
    std::swprintf(szText, 96, L"The operation failed (error %d).", static_cast<int>(nCode));
    return szText;
}
