#include "ondisk/bootcode.h"

#include <cstring>

#include "ondisk/bootsig.h"

namespace {

const char kMessage[] = "\r\nThis disk is not bootable.\r\n";

// x86 real mode, 16-bit. The message offset in the mov si is patched in.
const uint8_t kCode[] = {
    0xFA,             // cli
    0x31, 0xC0,       // xor ax, ax
    0x8E, 0xD8,       // mov ds, ax
    0x8E, 0xD0,       // mov ss, ax
    0xBC, 0x00, 0x7C, // mov sp, 0x7C00
    0xFB,             // sti
    0xFC,             // cld
    0xBE, 0x00, 0x00, // mov si, message
    0xAC,             // next: lodsb
    0x84, 0xC0,       // test al, al
    0x74, 0x09,       // jz halt
    0xB4, 0x0E,       // mov ah, 0x0E   (teletype output)
    0xBB, 0x07, 0x00, // mov bx, 7      (page 0, grey)
    0xCD, 0x10,       // int 0x10
    0xEB, 0xF2,       // jmp next
    0xF4,             // halt: hlt
    0xEB, 0xFD,       // jmp halt
};
constexpr uint32_t kMessageAddressAt = 13;
constexpr uint32_t kLoadAddress = 0x7C00;

} // namespace

bool WriteNoSystemBootCode(uint8_t* pSector, uint32_t nOffset, uint32_t nEnd)
{
    if (nOffset + sizeof(kCode) + sizeof(kMessage) > nEnd)
        return false;
    std::memcpy(pSector + nOffset, kCode, sizeof(kCode));
    const uint32_t nMessage = kLoadAddress + nOffset + static_cast<uint32_t>(sizeof(kCode));
    pSector[nOffset + kMessageAddressAt] = static_cast<uint8_t>(nMessage);
    pSector[nOffset + kMessageAddressAt + 1] = static_cast<uint8_t>(nMessage >> 8);
    std::memcpy(pSector + nOffset + sizeof(kCode), kMessage, sizeof(kMessage));
    return true;
}

void WriteNtfsBootAreaCode(uint8_t* pArea)
{
    std::memset(pArea + NTFS_BOOT_CODE_OFFSET, 0, NTFS_BOOT_AREA_BYTES - NTFS_BOOT_CODE_OFFSET);
    WriteNoSystemBootCode(pArea, NTFS_BOOT_CODE_OFFSET, 510);
    SetBootSignature(pArea);
}
