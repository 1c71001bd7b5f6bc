// libext2fs I/O manager over the ext formatter's device channel.
#include "extfs/extio.h"

#include <cstring>
#include <new>

#include "extfs/extchan.h"
#include "engine/report/logfile.h"

namespace {

struct ExtIoBinding {
    ExtDiskChannel* pChannel = nullptr;
    uint64_t nByteBase = 0;
};

thread_local ExtIoBinding t_pending;

ExtIoBinding* BindingOf(io_channel channel)
{
    return static_cast<ExtIoBinding*>(channel->private_data);
}

// Byte offset and length of a library transfer: a positive count is blocks
// of the channel's block size, a negative one is bytes.
bool TransferRange(io_channel channel, unsigned long long nBlock, int nCount, uint64_t* pOffset, uint32_t* pLength)
{
    const uint64_t nBlockSize = static_cast<uint64_t>(channel->block_size);
    const uint64_t nBytes = nCount < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(nCount))
                                       : static_cast<uint64_t>(nCount) * nBlockSize;
    if (nBytes > 0xFFFFFFFFull || (nBlockSize != 0 && nBlock > (UINT64_MAX - BindingOf(channel)->nByteBase) / nBlockSize))
        return false;
    *pOffset = BindingOf(channel)->nByteBase + nBlock * nBlockSize;
    *pLength = static_cast<uint32_t>(nBytes);
    return true;
}

errcode_t ExtIoOpen(const char* pszName, int, io_channel* pChannel)
{
    if (!t_pending.pChannel)
        return EXT2_ET_BAD_DEVICE_NAME;
    io_channel channel = nullptr;
    errcode_t err = ext2fs_get_memzero(sizeof(struct struct_io_channel), &channel);
    if (err)
        return err;
    auto* pBinding = new (std::nothrow) ExtIoBinding(t_pending);
    size_t nNameLen = pszName ? std::strlen(pszName) : 0;
    if (!pBinding || ext2fs_get_mem(nNameLen + 1, &channel->name)) {
        delete pBinding;
        ext2fs_free_mem(&channel);
        return EXT2_ET_NO_MEMORY;
    }
    std::memcpy(channel->name, pszName ? pszName : "", nNameLen + 1);
    t_pending = ExtIoBinding();
    channel->magic = EXT2_ET_MAGIC_IO_CHANNEL;
    channel->manager = ExtIoManager();
    channel->block_size = 1024;
    channel->refcount = 1;
    channel->private_data = pBinding;
    *pChannel = channel;
    return 0;
}

errcode_t ExtIoClose(io_channel channel)
{
    EXT2_CHECK_MAGIC(channel, EXT2_ET_MAGIC_IO_CHANNEL);
    if (--channel->refcount > 0)
        return 0;
    delete BindingOf(channel);
    ext2fs_free_mem(&channel->name);
    ext2fs_free_mem(&channel);
    return 0;
}

errcode_t ExtIoSetBlockSize(io_channel channel, int nBlockSize)
{
    EXT2_CHECK_MAGIC(channel, EXT2_ET_MAGIC_IO_CHANNEL);
    if (nBlockSize <= 0)
        return EXT2_ET_INVALID_ARGUMENT;
    channel->block_size = nBlockSize;
    return 0;
}

errcode_t ExtIoRead64(io_channel channel, unsigned long long nBlock, int nCount, void* pData)
{
    EXT2_CHECK_MAGIC(channel, EXT2_ET_MAGIC_IO_CHANNEL);
    uint64_t nOffset = 0;
    uint32_t nLength = 0;
    if (!TransferRange(channel, nBlock, nCount, &nOffset, &nLength))
        return EXT2_ET_INVALID_ARGUMENT;
    ExtStatus status = BindingOf(channel)->pChannel->ReadBytes(nOffset, nLength, pData);
    if (!ExtSucceeded(status)) {
        GetObjectLog()->Write("%s: Failed to read %u bytes at byte %llu, status 0x%08X.", ZX_LOC, nLength,
                              static_cast<unsigned long long>(nOffset), static_cast<unsigned>(status));
        return EXT2_ET_SHORT_READ;
    }
    return 0;
}

errcode_t ExtIoWrite64(io_channel channel, unsigned long long nBlock, int nCount, const void* pData)
{
    EXT2_CHECK_MAGIC(channel, EXT2_ET_MAGIC_IO_CHANNEL);
    uint64_t nOffset = 0;
    uint32_t nLength = 0;
    if (!TransferRange(channel, nBlock, nCount, &nOffset, &nLength))
        return EXT2_ET_INVALID_ARGUMENT;
    ExtStatus status = BindingOf(channel)->pChannel->WriteBytes(nOffset, nLength, pData);
    if (!ExtSucceeded(status)) {
        GetObjectLog()->Write("%s: Failed to write %u bytes at byte %llu, status 0x%08X.", ZX_LOC, nLength,
                              static_cast<unsigned long long>(nOffset), static_cast<unsigned>(status));
        return EXT2_ET_SHORT_WRITE;
    }
    return 0;
}

errcode_t ExtIoRead(io_channel channel, unsigned long nBlock, int nCount, void* pData)
{
    return ExtIoRead64(channel, nBlock, nCount, pData);
}

errcode_t ExtIoWrite(io_channel channel, unsigned long nBlock, int nCount, const void* pData)
{
    return ExtIoWrite64(channel, nBlock, nCount, pData);
}

errcode_t ExtIoWriteByte(io_channel channel, unsigned long nOffset, int nCount, const void* pData)
{
    EXT2_CHECK_MAGIC(channel, EXT2_ET_MAGIC_IO_CHANNEL);
    if (nCount < 0)
        return EXT2_ET_INVALID_ARGUMENT;
    ExtStatus status = BindingOf(channel)->pChannel->WriteBytes(BindingOf(channel)->nByteBase + nOffset,
                                                               static_cast<uint32_t>(nCount), pData);
    return ExtSucceeded(status) ? 0 : EXT2_ET_SHORT_WRITE;
}

// The library's zeroing (journal, inode tables) asks this first and writes
// zero blocks only when it fails: on image disks a hole is one request where
// the writes would be tens of MiB of zeros.
errcode_t ExtIoZeroout(io_channel channel, unsigned long long nBlock, unsigned long long nCount)
{
    EXT2_CHECK_MAGIC(channel, EXT2_ET_MAGIC_IO_CHANNEL);
    const uint64_t nBlockSize = static_cast<uint64_t>(channel->block_size);
    const uint64_t nBase = BindingOf(channel)->nByteBase;
    if (nBlockSize == 0 || nBlock > (UINT64_MAX - nBase) / nBlockSize || nCount > UINT64_MAX / nBlockSize ||
        nCount * nBlockSize > UINT64_MAX - nBase - nBlock * nBlockSize)
        return EXT2_ET_INVALID_ARGUMENT;
    const ExtStatus status = BindingOf(channel)->pChannel->ZeroBytes(nBase + nBlock * nBlockSize, nCount * nBlockSize);
    return ExtSucceeded(status) ? 0 : EXT2_ET_UNIMPLEMENTED;
}

errcode_t ExtIoFlush(io_channel channel)
{
    EXT2_CHECK_MAGIC(channel, EXT2_ET_MAGIC_IO_CHANNEL);
    return 0;
}

errcode_t ExtIoSetOption(io_channel channel, const char*, const char*)
{
    EXT2_CHECK_MAGIC(channel, EXT2_ET_MAGIC_IO_CHANNEL);
    return EXT2_ET_INVALID_ARGUMENT;
}

struct struct_io_manager MakeManager()
{
    struct struct_io_manager m;
    std::memset(&m, 0, sizeof(m));
    m.magic = EXT2_ET_MAGIC_IO_MANAGER;
    m.name = "Zeltrix device channel";
    m.open = ExtIoOpen;
    m.close = ExtIoClose;
    m.set_blksize = ExtIoSetBlockSize;
    m.read_blk = ExtIoRead;
    m.write_blk = ExtIoWrite;
    m.flush = ExtIoFlush;
    m.write_byte = ExtIoWriteByte;
    m.set_option = ExtIoSetOption;
    m.read_blk64 = ExtIoRead64;
    m.write_blk64 = ExtIoWrite64;
    m.zeroout = ExtIoZeroout;
    return m;
}

struct struct_io_manager s_manager = MakeManager();

} // namespace

io_manager ExtIoManager()
{
    return &s_manager;
}

void ExtIoPrepare(ExtDiskChannel* pChannel, uint64_t nByteBase)
{
    t_pending.pChannel = pChannel;
    t_pending.nByteBase = nByteBase;
}
