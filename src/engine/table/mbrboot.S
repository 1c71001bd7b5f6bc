# Zeltrix MBR boot programs (16-bit x86, GNU as).
#
# The BIOS loads sector 0 at 0000:7C00 and jumps there with the boot drive
# in DL. The program moves itself to 0000:0600, looks for the active entry
# of the partition table, loads that partition's first sector to 0000:7C00
# and jumps to it with DL = the drive and DS:SI = the table entry, as boot
# sectors expect. Without an active partition, or when the sector cannot be
# read or carries no 55 AA, it prints a message and halts.
#
# Three variants (VARIANT = 0, 1, 2; --defsym VARIANT=n):
#   0  one read attempt; extended (LBA) read when the BIOS has it, else CHS
#   1  as 0, with up to five attempts and a disk reset between them
#   2  as 1, and the table is checked first: every boot byte 00 or 80 and
#      exactly one active entry
# The program must end before byte 440: the disk signature and the table
# that follow belong to the disk, not to this code.
#
# Build (the bytes are kept in mbrcode.cpp; a test re-assembles this file
# and compares):
#   as --32 --defsym VARIANT=n -o mbrN.o mbrboot.S
#   objcopy -O binary -j .text mbrN.o mbrN.bin

        .code16
        .text
        .globl  _start

        .set    RELOC, 0x0600
        .set    LOAD, 0x7C00
        .set    TABLE, RELOC + 446
        .set    SIG, LOAD + 510


_start:
        cli
        xorw    %ax, %ax
        movw    %ax, %ss
        movw    $LOAD, %sp
        movw    %ax, %ds
        movw    %ax, %es
        sti
        cld
        movw    $LOAD, %si
        movw    $RELOC, %di
        movw    $256, %cx
        rep movsw
        ljmp    $0, $(RELOC + moved - _start)

moved:
        movb    %dl, (RELOC + drive - _start)

.if VARIANT == 2
        # Check the table: boot bytes 00 or 80 only, exactly one 80.
        movw    $TABLE, %si
        movw    $4, %cx
        xorb    %bl, %bl
check:
        movb    (%si), %al
        testb   %al, %al
        jz      check_next
        cmpb    $0x80, %al
        jne     bad_table
        incb    %bl
check_next:
        addw    $16, %si
        loop    check
        cmpb    $1, %bl
        ja      bad_table
.endif

        # Find the active entry.
        movw    $TABLE, %si
        movw    $4, %cx
find:
        cmpb    $0x80, (%si)
        je      found
        addw    $16, %si
        loop    find
        movw    $(RELOC + msg_none - _start), %si
        jmp     fatal

found:
        movw    %si, %bp                # the entry, kept for the jump
.if VARIANT == 0
        movb    $1, %bh                 # attempts
.else
        movb    $5, %bh
.endif

attempt:
        # Extended read when the BIOS offers it (INT 13h AH=41h).
        movb    (RELOC + drive - _start), %dl
        movb    $0x41, %ah
        pushw   %bx
        movw    $0x55AA, %bx
        int     $0x13
        jc      use_chs
        cmpw    $0xAA55, %bx
        jne     use_chs
        testb   $1, %cl
        jz      use_chs
        popw    %bx
        # Disk address packet: the entry's 32-bit start LBA.
        movw    8(%bp), %ax
        movw    %ax, (RELOC + dap_lba - _start)
        movw    10(%bp), %ax
        movw    %ax, (RELOC + dap_lba + 2 - _start)
        movw    $(RELOC + dap - _start), %si
        movb    (RELOC + drive - _start), %dl
        movb    $0x42, %ah
        int     $0x13
        jnc     loaded
        jmp     retry

use_chs:
        popw    %bx
        # CHS read of one sector: head, sector/cylinder high, cylinder low.
        movb    1(%bp), %dh
        movb    2(%bp), %cl
        movb    3(%bp), %ch
        movb    (RELOC + drive - _start), %dl
        pushw   %bx
        movw    $LOAD, %bx
        movw    $0x0201, %ax
        int     $0x13
        popw    %bx
        jnc     loaded

retry:
        decb    %bh
        jz      read_error
.if VARIANT != 0
        xorb    %ah, %ah                # reset the disk before trying again
        movb    (RELOC + drive - _start), %dl
        int     $0x13
.endif
        jmp     attempt

loaded:
        cmpw    $0xAA55, (SIG)
        jne     no_system
        movw    %bp, %si
        movb    (RELOC + drive - _start), %dl
        ljmp    $0, $LOAD

bad_table:
        movw    $(RELOC + msg_table - _start), %si
        jmp     fatal
read_error:
        movw    $(RELOC + msg_read - _start), %si
        jmp     fatal
no_system:
        movw    $(RELOC + msg_system - _start), %si

        # Print the zero-terminated text at DS:SI, then halt for good.
fatal:
        lodsb
        testb   %al, %al
        jz      halt
        movb    $0x0E, %ah
        movw    $0x0007, %bx
        int     $0x10
        jmp     fatal
halt:
        cli
        hlt
        jmp     halt

        .balign 4
dap:
        .byte   16, 0                   # packet size, reserved
        .word   1                       # one sector
        .word   LOAD, 0                 # to 0000:7C00
dap_lba:
        .long   0, 0
drive:
        .byte   0x80

msg_none:
        .asciz  "Zeltrix MBR: no active partition.\r\n"
msg_table:
        .asciz  "Zeltrix MBR: partition table damaged.\r\n"
msg_read:
        .asciz  "Zeltrix MBR: cannot read the boot sector.\r\n"
msg_system:
        .asciz  "Zeltrix MBR: no boot sector on the active partition.\r\n"
        # Pad to the whole boot-code area; a longer program fails here
        # ("attempt to move .org backwards").
        .org    _start + 440, 0
