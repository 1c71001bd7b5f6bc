// The readers of a disk's partition tables, as the object model above them
// sees them: the walk along the MBR and its chain of extended boot records,
// and the GPT of one disk.
#pragma once

#include <cstdint>
#include <mutex>

#include "ondisk/gptformat.h"
#include "ondisk/mbrformat.h"

// Walks the MBR's entries, then the logical partitions along the chain of
// extended boot records. Short-lived: open, read, close, release.
class IPartTable {
public:
    // Deletes the object; call CloseDisk first.
    virtual void Release() = 0;
    virtual int OpenQueryTable(int32_t nDiskIndex) = 0;
    // The next primary data entry; 0 when none is left. One walk of an open
    // reads the MBR once: the entries are those of that one read.
    virtual int ReadMbr(PartTableEntry* pEntry) = 0;
    // The next logical partition and its absolute start; 0 at the chain's end.
    virtual int QueryExtTableNextItem(PartTableEntry* pEntry, uint32_t* pStart) = 0;
    virtual int CloseDisk() = 0;

protected:
    ~IPartTable() = default;
};

// Which copy of a disk's GPT the reader took.
enum GptSource : int32_t {
    GptSource_None = 0,     // no protective entry: an MBR disk
    GptSource_Primary = 1,
    GptSource_Backup = 2,   // the primary copy is damaged; nothing may trust it
    GptSource_Invalid = 3,  // neither copy is sound: the disk is not supported
};

// The GPT of one disk, loaded by Init. Pointers handed out stay valid until
// the next Init, whoever calls it.
class IGptPartTable {
public:
    virtual int Init(int32_t nDiskIndex) = 0;
    // The 512 first bytes of the header sector the entries came from.
    virtual const uint8_t* GetHeader() = 0;
    virtual GptEntry* GetEntry(uint32_t nIndex) = 0;
    virtual GptEntry* FindEntry(int64_t nStartSector) = 0;
    virtual uint32_t GetEntryCount() = 0;
    virtual GptSource GetSource() = 0;

protected:
    ~IGptPartTable() = default;
};

// A new MBR/EBR walker, owned by the caller (Release); null only when
// allocation fails.
IPartTable* CreateObjectPartTable();

// The process-wide GPT reader.
IGptPartTable* GetObjectGpt();
// Held by whoever loads the process-wide GPT reader, from its Init until
// it is done with what the reader holds: the start-up scan reads several
// disks side by side. A thread may take it again while it holds it.
std::unique_lock<std::recursive_mutex> LockObjectGpt();
