// The texts are fixed display strings, blanks included: some ids carry only
// their number, a few a trailing blank, one no blank before its description.
#include "uimodel/typeidtable.h"

#include <array>

namespace uim {

namespace {

// Ties an id to its display text. The id has to be taken from nId and not read back out of the
// text, because the text need not begin with the number: the one for 0x32 is just NOS.
struct TypeText {
    // Stays within 0x01 to 0xFF, the range that the masked lookups further down can match; 0 is
    // kept free to mean no type.
    int32_t nId;
    // Points to a string literal, which lives as long as the program, so the pointer may be handed
    // on without a copy and must not be freed.
    const wchar_t* pszText;
};

// One text for each id the list names, ascending; 0x00 and 0x0F have none.
constexpr TypeText kTypeTexts[] = {
    {0x01, L"0x01 FAT12"},
    {0x02, L"0x02 XENIX root"},
    {0x03, L"0x03 XENIX /usr"},
    {0x04, L"0x04 FAT16 (up to 32M)"},
    {0x05, L"0x05 Extended Partition"},
    {0x06, L"0x06 FAT16 (over 32M)"},
    {0x07, L"0x07 NTFS"},
    {0x08, L"0x08 OS/2 or AIX boot partition"},
    {0x09, L"0x09 AIX data partition"},
    {0x0A, L"0x0A OS/2 Boot Manager"},
    {0x0B, L"0x0B FAT32"},
    {0x0C, L"0x0C FAT32 LBA"},
    {0x0D, L"0x0D "},
    {0x0E, L"0x0E FAT16 LBA"},
    {0x10, L"0x10 OPUS"},
    {0x11, L"0x11 Hidden FAT12"},
    {0x12, L"0x12 Configuration/diagnostics partition"},
    {0x13, L"0x13 "},
    {0x14, L"0x14 Hidden FAT16 (up to 32M)"},
    {0x15, L"0x15 "},
    {0x16, L"0x16 Hidden FAT16 (over 32M)"},
    {0x17, L"0x17 Hidden NTFS"},
    {0x18, L"0x18 AST SmartSleep Partition"},
    {0x19, L"0x19 "},
    {0x1A, L"0x1A "},
    {0x1B, L"0x1B Hidden FAT32"},
    {0x1C, L"0x1C Hidden FAT32, LBA"},
    {0x1D, L"0x1D "},
    {0x1E, L"0x1E Hidden FAT16, LBA"},
    {0x1F, L"0x1F "},
    {0x20, L"0x20"},
    {0x21, L"0x21"},
    {0x22, L"0x22"},
    {0x23, L"0x23"},
    {0x24, L"0x24 NEC DOS 3.x"},
    {0x25, L"0x25 "},
    {0x26, L"0x26"},
    {0x27, L"0x27PQservice"},
    {0x28, L"0x28"},
    {0x29, L"0x29"},
    {0x2A, L"0x2A AtheOS File System (AFS)"},
    {0x2B, L"0x2B SyllableSecure (SylStor)"},
    {0x2C, L"0x2C"},
    {0x2D, L"0x2D"},
    {0x2E, L"0x2E"},
    {0x2F, L"0x2F"},
    {0x30, L"0x30"},
    {0x31, L"0x31"},
    {0x32, L"NOS"},
    {0x33, L"0x33"},
    {0x34, L"0x34"},
    {0x35, L"0x35 JFS on OS/2 or eCS"},
    {0x36, L"0x36"},
    {0x37, L"0x37"},
    {0x38, L"0x38 THEOS ver 3.2 2gb partition"},
    {0x39, L"0x39 Plan 9"},
    {0x3A, L"0x3A THEOS ver 4 4gb partition"},
    {0x3B, L"0x3B THEOS ver 4 extended partition"},
    {0x3C, L"0x3C PartitionMagic recovery partition"},
    {0x3D, L"0x3D Hidden NetWare"},
    {0x3E, L"0x3E"},
    {0x3F, L"0x3F"},
    {0x40, L"0x40 Venix 80286"},
    {0x41, L"0x41 Personal RISC Boot"},
    {0x42, L"0x42 Dynamic Volume"},
    {0x43, L"0x43 Linux native"},
    {0x44, L"0x44 GoBack partition"},
    {0x45, L"0x45 Boot-US boot manager"},
    {0x46, L"0x46"},
    {0x47, L"0x47"},
    {0x48, L"0x48"},
    {0x49, L"0x49"},
    {0x4A, L"0x4A AdaOS Aquila"},
    {0x4B, L"0x4B"},
    {0x4C, L"0x4C Oberon partition"},
    {0x4D, L"0x4D QNX4.x"},
    {0x4E, L"0x4E QNX4.x 2nd part"},
    {0x4F, L"0x4F QNX4.x 3rd part"},
    {0x50, L"0x50 OnTrack Disk Manager"},
    {0x51, L"0x51 Novell"},
    {0x52, L"0x52 Microport SysV/AT"},
    {0x53, L"0x53 Disk Manager 6.0 Aux3"},
    {0x54, L"0x54 Disk Manager 6.0 Dynamic Drive Overlay"},
    {0x55, L"0x55 EZ-Drive"},
    {0x56, L"0x56 AT&T MS-DOS 3.x"},
    {0x57, L"0x57 VNDI Partition"},
    {0x58, L"0x58"},
    {0x59, L"0x59"},
    {0x5A, L"0x5A"},
    {0x5B, L"0x5B"},
    {0x5C, L"0x5C Priam EDisk"},
    {0x5D, L"0x5D"},
    {0x5E, L"0x5E"},
    {0x5F, L"0x5F"},
    {0x60, L"0x60"},
    {0x61, L"0x61 SpeedStor"},
    {0x62, L"0x62"},
    {0x63, L"0x63 Unix System V"},
    {0x64, L"0x64 Novell Netware 286, 2.xx"},
    {0x65, L"0x65 Novell Netware 386, 3.xx or 4.xx"},
    {0x66, L"0x66 Novell Netware SMS Partition"},
    {0x67, L"0x67 Novell"},
    {0x68, L"0x68 Novell"},
    {0x69, L"0x69 Novell Netware 5+, Novell Netware NSS Partition"},
    {0x6A, L"0x6A"},
    {0x6B, L"0x6B"},
    {0x6C, L"0x6C"},
    {0x6D, L"0x6D"},
    {0x6E, L"0x6E"},
    {0x6F, L"0x6F"},
    {0x70, L"0x70 DiskSecure Multi-Boot"},
    {0x71, L"0x71"},
    {0x72, L"0x72 V7/x86"},
    {0x73, L"0x73"},
    {0x74, L"0x74 Scramdisk partition"},
    {0x75, L"0x75 IBM PC/IX"},
    {0x76, L"0x76"},
    {0x77, L"0x77 M2FS/M2CS partition"},
    {0x78, L"0x78 XOSL FS"},
    {0x79, L"0x79"},
    {0x7A, L"0x7A"},
    {0x7B, L"0x7B"},
    {0x7C, L"0x7C"},
    {0x7D, L"0x7D"},
    {0x7E, L"0x7E"},
    {0x7F, L"0x7F"},
    {0x80, L"0x80 MINIX until 1.4a"},
    {0x81, L"0x81 MINIX since 1.4b, early Linux"},
    {0x82, L"0x82 Linux swap"},
    {0x83, L"0x83 Linux native partition"},
    {0x84, L"0x84 Hibernation partition"},
    {0x85, L"0x85 Linux extended partition"},
    {0x86, L"0x86 FAT16 volume set"},
    {0x87, L"0x87 NTFS volume set"},
    {0x88, L"0x88 Linux plaintext partition table"},
    {0x89, L"0x89"},
    {0x8A, L"0x8A Linux Kernel Partition (used by AiR-BOOT)"},
    {0x8B, L"0x8B Legacy Fault Tolerant FAT32 volume"},
    {0x8C, L"0x8C Legacy Fault Tolerant FAT32 volume using BIOS extd INT 13h"},
    {0x8D, L"0x8D Free FDISK 0.96+ hidden Primary DOS FAT12 partitition"},
    {0x8E, L"0x8E Linux Logical Volume Manager partition"},
    {0x8F, L"0x8F"},
    {0x90, L"0x90 Free FDISK 0.96+ hidden Primary DOS FAT16 partitition"},
    {0x91, L"0x91 Free FDISK 0.96+ hidden DOS extended partitition"},
    {0x92, L"0x92 Free FDISK 0.96+ hidden Primary DOS large FAT16 partitition"},
    {0x93, L"0x93 Hidden Linux native partition"},
    {0x94, L"0x94 Amoeba bad block table"},
    {0x95, L"0x95 MIT EXOPC native partitions"},
    {0x96, L"0x96 CHRP ISO-9660 filesystem"},
    {0x97, L"0x97 Free FDISK 0.96+ hidden Primary DOS FAT32 partitition"},
    {0x98, L"0x98 Free FDISK 0.96+ hidden Primary DOS FAT32 partitition (LBA)"},
    {0x99, L"0x99 DCE376 logical drive"},
    {0x9A, L"0x9A Free FDISK 0.96+ hidden Primary DOS FAT16 partitition (LBA)"},
    {0x9B, L"0x9B Free FDISK 0.96+ hidden DOS extended partitition (LBA)"},
    {0x9C, L"0x9C"},
    {0x9D, L"0x9D"},
    {0x9E, L"0x9E ForthOS partition"},
    {0x9F, L"0x9F BSD/OS"},
    {0xA0, L"0xA0 Laptop hibernation partition"},
    {0xA1, L"0xA1 Laptop hibernation partition"},
    {0xA2, L"0xA2"},
    {0xA3, L"0xA3 HP Volume Expansion (SpeedStor variant)"},
    {0xA4, L"0xA4 HP Volume Expansion (SpeedStor variant)"},
    {0xA5, L"0xA5 BSD/386, 386BSD, NetBSD, FreeBSD"},
    {0xA6, L"0xA6 OpenBSD"},
    {0xA7, L"0xA7 NeXTStep"},
    {0xA8, L"0xA8 Mac OS-X"},
    {0xA9, L"0xA9 NetBSD"},
    {0xAA, L"0xAA Olivetti Fat 12 1.44MB Service Partition"},
    {0xAB, L"0xAB Mac OS-X Boot partition"},
    {0xAC, L"0xAC"},
    {0xAD, L"0xAD"},
    {0xAE, L"0xAE ShagOS filesystem"},
    {0xAF, L"0xAF MacOS X HFS"},
    {0xB0, L"0xB0 BootStar Dummy"},
    {0xB1, L"0xB1 HP Volume Expansion (SpeedStor variant)"},
    {0xB2, L"0xB2 QNX Neutrino Power-Safe filesystem"},
    {0xB3, L"0xB3 HP Volume Expansion (SpeedStor variant)"},
    {0xB4, L"0xB4 HP Volume Expansion (SpeedStor variant)"},
    {0xB5, L"0xB5"},
    {0xB6, L"0xB6 HP Volume Expansion (SpeedStor variant)"},
    {0xB7, L"0xB7 BSDI BSD/386 filesystem"},
    {0xB8, L"0xB8 BSDI BSD/386 swap partition"},
    {0xB9, L"0xB9"},
    {0xBA, L"0xBA"},
    {0xBB, L"0xBB Boot Wizard hidden"},
    {0xBC, L"0xBC Acronis backup partition"},
    {0xBD, L"0xBD"},
    {0xBE, L"0xBE Solaris 8 boot partition"},
    {0xBF, L"0xBF New Solaris x86 partition"},
    {0xC0, L"0xC0 NTFT Partition"},
    {0xC1, L"0xC1 DRDOS/secured (FAT-12)"},
    {0xC2, L"0xC2 Hidden Linux"},
    {0xC3, L"0xC3 Hidden Linux swap"},
    {0xC4, L"0xC4 DRDOS/secured (FAT-16, < 32M)"},
    {0xC5, L"0xC5 DRDOS/secured (extended)"},
    {0xC6, L"0xC6 DRDOS/secured (FAT-16, >= 32M)"},
    {0xC7, L"0xC7 Syrinx boot"},
    {0xC8, L"0xC8 Reserved for DR-DOS 8.0+"},
    {0xC9, L"0xC9 Reserved for DR-DOS 8.0+"},
    {0xCA, L"0xCA Reserved for DR-DOS 8.0+"},
    {0xCB, L"0xCB DR-DOS 7.04+ secured FAT32 (CHS)"},
    {0xCC, L"0xCC DR-DOS 7.04+ secured FAT32 (LBA)"},
    {0xCD, L"0xCD CTOS Memdump"},
    {0xCE, L"0xCE DR-DOS 7.04+ FAT16X (LBA)"},
    {0xCF, L"0xCF DR-DOS 7.04+ secured EXT DOS (LBA)"},
    {0xD0, L"0xD0 Multiuser DOS secured partition"},
    {0xD1, L"0xD1 Old Multiuser DOS secured FAT12"},
    {0xD2, L"0xD2"},
    {0xD3, L"0xD3"},
    {0xD4, L"0xD4"},
    {0xD5, L"0xD5 Old Multiuser DOS secured FAT16 <32M"},
    {0xD6, L"0xD6 Old Multiuser DOS secured extended partition"},
    {0xD7, L"0xD7 Old Multiuser DOS secured FAT16 >=32M"},
    {0xD8, L"0xD8 CP/M-86"},
    {0xD9, L"0xD9 "},
    {0xDA, L"0xDA Powercopy Backup"},
    {0xDB, L"0xDB CTOS (Convergent Technologies OS -Unisys)"},
    {0xDC, L"0xDC"},
    {0xDD, L"0xDD Hidden CTOS Memdump"},
    {0xDE, L"0xDE Dell PowerEdge Server utilities (FAT fs)"},
    {0xDF, L"0xDF BootIt EMBRM"},
    {0xE0, L"0xE0"},
    {0xE1, L"0xE1 DOS access or SpeedStor FAT12 extended partition"},
    {0xE2, L"0xE2 "},
    {0xE3, L"0xE3 DOS R/O or SpeedStor"},
    {0xE4, L"0xE4 SpeedStor 16-bit FAT extended partition < 1024 cyl"},
    {0xE5, L"0xE5 Tandy MSDOS with logically sectored FAT"},
    {0xE6, L"0xE6 Storage Dimensions SpeedStor"},
    {0xE7, L"0xE7 "},
    {0xE8, L"0xE8 LUKS"},
    {0xE9, L"0xE9"},
    {0xEA, L"0xEA"},
    {0xEB, L"0xEB BeOS BFS"},
    {0xEC, L"0xEC SkyOS SkyFS"},
    {0xED, L"0xED"},
    {0xEE, L"0xEE  EFI header MBR"},
    {0xEF, L"0xEF Partition with an EFI file system"},
    {0xF0, L"0xF0 Linux/PA-RISC boot loader"},
    {0xF1, L"0xF1 Storage Dimensions SpeedStor"},
    {0xF2, L"0xF2 DOS 3.3+ secondary partition"},
    {0xF3, L"0xF3"},
    {0xF4, L"0xF4 SpeedStor large partition"},
    {0xF5, L"0xF5 Prologue multi-volume partition"},
    {0xF6, L"0xF6 Storage Dimensions SpeedStor"},
    {0xF7, L"0xF7 DDRdrive Solid State File System"},
    {0xF8, L"0xF8"},
    {0xF9, L"0xF9 pCache"},
    {0xFA, L"0xFA Bochs"},
    {0xFB, L"0xFB VMware File System partition"},
    {0xFC, L"0xFC VMware Swap partition"},
    {0xFD, L"0xFD Linux raid partition"},
    {0xFE, L"0xFE IBM PS/2 IML"},
    {0xFF, L"0xFF Xenix Bad Block Table"},
};

// The ids the list repeats at its top, in that order.
constexpr int32_t kCommonIds[] = {0x07, 0x0B, 0x0C, 0x01, 0x04, 0x06, 0x0E};

// Scans the table from the top and returns the first entry with this id. The order of the entries
// therefore does not matter here, but a second entry for the same id would never be seen. The
// plain scan over 254 entries is enough because BuildRows, which calls it 261 times, runs only
// once.
const wchar_t* TypeTextOf(int32_t nId)
{
    for (const TypeText& t : kTypeTexts)
        if (t.nId == nId)
            return t.pszText;
    // An id without an entry, such as 0x0F, gets an empty text rather than null, so the result can
    // be used as a string without a test. BuildRows asks only for ids that have an entry.
    return L"";
}

// Lays the list out as 7 common ids and a blank row (8), the ids 0x01 to 0x0E (14), and 15 blocks
// of a blank row with 16 ids (255), together 277. Adding a common id or another block means
// changing this number everywhere it stands: std::array does not check an index, so one row too
// many would be written past its end.
std::array<PartTypeRow, 277> BuildRows()
{
    std::array<PartTypeRow, 277> rows{};
    // The next free row. Each assignment below moves it on by one, so the order of the statements
    // is the order of the list, and n ends at 277.
    size_t n = 0;
    // These ids come again in their numeric places further down, so 0x07 stands both in row 0 and
    // in row 14. An id is thus not unique in the list, and code that compares rows should compare
    // ids, not positions.
    for (int32_t nId : kCommonIds)
        rows[n++] = {nId, TypeTextOf(nId)};
    // Row 7 stays blank and parts the common ids from the full list.
    rows[n++] = {};
    // Stops at 0x0E because 0x0F has no text, and starts at 0x01 because 0 stands for no type.
    // This first block is therefore two rows shorter than the later ones and takes rows 8 to 21.
    for (int32_t nId = 0x01; nId <= 0x0E; ++nId)
        rows[n++] = {nId, TypeTextOf(nId)};
    // One block for each high digit from 1 to F. An id from 0x10 up lands in row 22 + (high - 1) *
    // 17 + 1 + low: 0x83 gives 22 + 119 + 1 + 3 = 145, and 0xFF gives 276, the last row.
    for (int32_t nHigh = 1; nHigh <= 0xF; ++nHigh) {
        // The blank row comes before its block and not after it, so the list does not end with
        // one.
        rows[n++] = {};
        for (int32_t nLow = 0; nLow <= 0xF; ++nLow)
            rows[n++] = {nHigh * 16 + nLow, TypeTextOf(nHigh * 16 + nLow)};
    }
    return rows;
}

}  // namespace

// The span only refers to the rows and owns nothing. It stays valid after the call because the
// array behind it is static.
std::span<const PartTypeRow> PartTypeRows()
{
    // Built on the first call and kept from then on, so later calls cost nothing more and all
    // callers see the same rows in the same places. The language makes this first initialization
    // run once even if several threads arrive together.
    static const std::array<PartTypeRow, 277> rows = BuildRows();
    return rows;
}

// Returns the first row that matches, so a common id is found in the short group at the top: 0x07
// gives 0 and 0x0E gives 6, while 0x02, which is not repeated there, gives 9.
int FindPartTypeRow(int32_t nCurrent)
{
    // Only the low byte counts as the type, so 0x107 is looked up as 0x07 and -1 as 0xFF.
    const int32_t nId = nCurrent & 0xFF;
    std::span<const PartTypeRow> rows = PartTypeRows();
    // Rows with id 0 are passed over. Without that test a current type of 0 would match a blank
    // row, and the caller would take a separator for the answer.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].nId != 0 && rows[i].nId == nId)
            return static_cast<int>(i);
    // Reached for a low byte of 0x00 or 0x0F, the two values without a row. The caller has to test
    // for -1 before using the result as an index.
    return -1;
}

// Allows the change only if it would change something. The current value is cut to its low byte
// just as in FindPartTypeRow, so the row found there for the current type is one that cannot be
// confirmed.
bool PartTypeOkEnabled(int32_t nChosenId, int32_t nCurrent)
{
    // An id of 0, as for a blank row, is refused first. The chosen id is compared uncut and so is
    // expected to come from a row: with 0x107 as current, 0x07 gives false and 0x0B gives true.
    return nChosenId != 0 && nChosenId != (nCurrent & 0xFF);
}

}  // namespace uim
