// libntfs-3g behind the narrow door of ntfslib.h. This file alone includes
// the library's headers (their BOOL and friends clash with the platform
// layer's), and is built by itself (cmake/unity-alone.txt).
#include "ntfs/ntfslib.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <new>

extern "C" {
#include <ntfs-3g/types.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/device.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/layout.h>
#include <ntfs-3g/logging.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/volume.h>
}

struct NtfsLibVolume {
    NtfsLibDevice device;
    ntfs_volume* pVol = nullptr;
};

struct NtfsLibNode {
    ntfs_volume* pVol = nullptr;
    ntfs_inode* pInode = nullptr;
    ntfs_attr* pData = nullptr;  // the unnamed data, opened at first use
};

namespace {

// The attribute bits the seam hands out and takes.
constexpr uint32_t kNlShownAttributes = 0x1 | 0x2 | 0x4 | 0x20 | 0x400;
constexpr uint32_t kNlSettableAttributes = 0x1 | 0x2 | 0x4 | 0x20;
// The library's limit of a name, in UTF-16 units.
constexpr size_t kNlMaxName = 255;

// The device: a byte range of the caller's, reached through its callbacks.
struct NlDevice {
    const NtfsLibDevice* pDevice = nullptr;
    int64_t nPos = 0;
    bool bBroken = false;  // a write failed: the device takes no more
};

NlDevice* NlOf(struct ntfs_device* dev)
{
    return static_cast<NlDevice*>(dev->d_private);
}

int NlOpen(struct ntfs_device* dev, int flags)
{
    if (NDevOpen(dev)) {
        errno = EBUSY;
        return -1;
    }
    if ((flags & O_ACCMODE) == O_RDONLY)
        NDevSetReadOnly(dev);
    NDevSetOpen(dev);
    return 0;
}

int NlClose(struct ntfs_device* dev)
{
    NDevClearOpen(dev);
    return 0;
}

s64 NlSeek(struct ntfs_device* dev, s64 offset, int whence)
{
    NlDevice* d = NlOf(dev);
    const int64_t nEnd = static_cast<int64_t>(d->pDevice->nBytes);
    int64_t nNew = offset;
    if (whence == SEEK_CUR)
        nNew = d->nPos + offset;
    else if (whence == SEEK_END)
        nNew = nEnd + offset;
    else if (whence != SEEK_SET)
        nNew = -1;
    if (nNew < 0) {
        errno = EINVAL;
        return -1;
    }
    d->nPos = nNew;
    return nNew;
}

// A range wholly inside the device; a read is cut at its end.
bool NlInside(NlDevice* d, s64 offset, s64* pCount, bool bWrite)
{
    const int64_t nEnd = static_cast<int64_t>(d->pDevice->nBytes);
    if (offset < 0 || *pCount < 0 || offset > nEnd) {
        errno = EINVAL;
        return false;
    }
    if (*pCount > nEnd - offset) {
        if (bWrite) {
            errno = ENOSPC;
            return false;
        }
        *pCount = nEnd - offset;
    }
    return true;
}

s64 NlPread(struct ntfs_device* dev, void* buf, s64 count, s64 offset)
{
    NlDevice* d = NlOf(dev);
    if (!NlInside(d, offset, &count, false))
        return -1;
    if (count && !d->pDevice->pfnRead(d->pDevice->pContext, static_cast<uint64_t>(offset), buf,
                                      static_cast<uint64_t>(count))) {
        errno = EIO;
        return -1;
    }
    return count;
}

s64 NlPwrite(struct ntfs_device* dev, const void* buf, s64 count, s64 offset)
{
    NlDevice* d = NlOf(dev);
    if (NDevReadOnly(dev)) {
        errno = EROFS;
        return -1;
    }
    // What the disk holds after a failed write is not what the library
    // believes: nothing more may build on it.
    if (d->bBroken) {
        errno = EIO;
        return -1;
    }
    if (!NlInside(d, offset, &count, true))
        return -1;
    NDevSetDirty(dev);
    if (count && !d->pDevice->pfnWrite(d->pDevice->pContext, static_cast<uint64_t>(offset), buf,
                                       static_cast<uint64_t>(count))) {
        d->bBroken = true;
        errno = EIO;
        return -1;
    }
    return count;
}

s64 NlRead(struct ntfs_device* dev, void* buf, s64 count)
{
    NlDevice* d = NlOf(dev);
    const s64 n = NlPread(dev, buf, count, d->nPos);
    if (n > 0)
        d->nPos += n;
    return n;
}

s64 NlWrite(struct ntfs_device* dev, const void* buf, s64 count)
{
    NlDevice* d = NlOf(dev);
    const s64 n = NlPwrite(dev, buf, count, d->nPos);
    if (n > 0)
        d->nPos += n;
    return n;
}

int NlSync(struct ntfs_device* dev)
{
    NlDevice* d = NlOf(dev);
    if (NDevReadOnly(dev) || !NDevDirty(dev))
        return 0;
    if (d->bBroken || (d->pDevice->pfnSync && !d->pDevice->pfnSync(d->pDevice->pContext))) {
        errno = EIO;
        return -1;
    }
    NDevClearDirty(dev);
    return 0;
}

int NlStat(struct ntfs_device* dev, struct stat* buf)
{
    memset(buf, 0, sizeof(*buf));
    buf->st_mode = S_IFREG | 0600;
    buf->st_size = static_cast<off_t>(NlOf(dev)->pDevice->nBytes);
    return 0;
}

int NlIoctl(struct ntfs_device*, unsigned long, void*)
{
    errno = ENOTTY;
    return -1;
}

struct ntfs_device_operations g_NlOps = {
    NlOpen, NlClose, NlSeek, NlRead, NlWrite, NlPread, NlPwrite, NlSync, NlStat, NlIoctl,
};

int NlErr(int nFallback)
{
    return errno ? errno : nFallback;
}

bool NlNameFits(const std::u16string& strName)
{
    return !strName.empty() && strName.size() <= kNlMaxName;
}

// A name in the library's form: UTF-16 units in little-endian order.
std::vector<ntfschar> NlName(const std::u16string& strName)
{
    std::vector<ntfschar> vec(strName.size());
    for (size_t i = 0; i < strName.size(); ++i)
        vec[i] = cpu_to_le16(static_cast<u16>(strName[i]));
    return vec;
}

NtfsLibNode* NlNode(ntfs_volume* pVol, ntfs_inode* pInode)
{
    NtfsLibNode* p = new (std::nothrow) NtfsLibNode;
    if (!p) {
        ntfs_inode_close(pInode);
        errno = ENOMEM;
        return nullptr;
    }
    p->pVol = pVol;
    p->pInode = pInode;
    return p;
}

bool NlIsFolder(const ntfs_inode* pInode)
{
    return (pInode->mrec->flags & MFT_RECORD_IS_DIRECTORY) != 0;
}

// The unnamed data of a file, opened once.
int NlData(NtfsLibNode* p)
{
    if (p->pData)
        return 0;
    if (NlIsFolder(p->pInode))
        return EISDIR;
    errno = 0;
    p->pData = ntfs_attr_open(p->pInode, AT_DATA, AT_UNNAMED, 0);
    return p->pData ? 0 : NlErr(EIO);
}

// An inode's figures; nSize from its unnamed data.
int NlInfo(NtfsLibNode* p, NtfsLibInfo* pInfo)
{
    pInfo->bFolder = NlIsFolder(p->pInode);
    pInfo->nAttributes = le32_to_cpu(p->pInode->flags) & kNlShownAttributes;
    pInfo->nSize = 0;
    if (!pInfo->bFolder) {
        // A file without unnamed data (a reparse point, say) has none to give.
        const int nErr = NlData(p);
        if (nErr && nErr != ENOENT)
            return nErr;
        pInfo->nSize = nErr ? 0 : static_cast<uint64_t>(p->pData->data_size);
    }
    return 0;
}

struct NlListed {
    std::u16string strName;
    u64 nRef = 0;
};

int NlFill(void* pContext, const ntfschar* name, const int name_len, const int name_type, const s64, const MFT_REF mref,
           const unsigned)
{
    auto* pList = static_cast<std::vector<NlListed>*>(pContext);
    if (name_type == FILE_NAME_DOS || MREF(mref) < FILE_first_user)
        return 0;
    NlListed item;
    item.strName.resize(static_cast<size_t>(name_len));
    for (int i = 0; i < name_len; ++i)
        item.strName[static_cast<size_t>(i)] = static_cast<char16_t>(le16_to_cpu(name[i]));
    if (item.strName == u"." || item.strName == u"..")
        return 0;
    item.nRef = MREF(mref);
    pList->push_back(std::move(item));
    return 0;
}

// The entry a name names in a folder, found as Windows finds it: the name
// as given, else the one the folder holds without regard to case. The
// library matches case on its own, and the names it makes are in the POSIX
// namespace, which even its case-blind mode matches exactly; so a folder
// made as "System32" would not answer "system32". *pStored, when asked: the
// name as the folder holds it (a delete or a rename must name it so).
u64 NlLookup(ntfs_inode* pDir, const std::vector<ntfschar>& name, std::vector<ntfschar>* pStored)
{
    errno = 0;
    const u64 nExact = ntfs_inode_lookup_by_name(pDir, name.data(), static_cast<int>(name.size()));
    if (nExact != static_cast<u64>(-1) || errno != ENOENT) {
        if (pStored)
            *pStored = name;
        return nExact;
    }
    ntfs_volume* pVol = pDir->vol;
    std::vector<NlListed> vecListed;
    s64 nPos = 0;
    errno = 0;
    if (ntfs_readdir(pDir, &nPos, &vecListed, NlFill))
        return static_cast<u64>(-1);
    for (const NlListed& item : vecListed) {
        const std::vector<ntfschar> held = NlName(item.strName);
        if (ntfs_names_are_equal(name.data(), name.size(), held.data(), held.size(), IGNORE_CASE, pVol->upcase,
                                 pVol->upcase_len)) {
            if (pStored)
                *pStored = held;
            return item.nRef;
        }
    }
    errno = ENOENT;
    return static_cast<u64>(-1);
}

}  // namespace

bool NtfsLibBuilt()
{
    return true;
}

NtfsLibVolume* NtfsLibMount(const NtfsLibDevice& device, bool bWrite, int* pErr)
{
    // The library's messages go nowhere: failures come back as values.
    ntfs_log_set_handler(ntfs_log_handler_null);
    NtfsLibVolume* pLib = new (std::nothrow) NtfsLibVolume;
    NlDevice* pDev = new (std::nothrow) NlDevice;
    if (!pLib || !pDev) {
        delete pLib;
        delete pDev;
        *pErr = ENOMEM;
        return nullptr;
    }
    pLib->device = device;
    pDev->pDevice = &pLib->device;
    char szName[] = "zeltrix-volume";
    errno = 0;
    struct ntfs_device* dev = ntfs_device_alloc(szName, 0, &g_NlOps, pDev);
    if (!dev) {
        *pErr = NlErr(ENOMEM);
        delete pLib;
        delete pDev;
        return nullptr;
    }
    errno = 0;
    pLib->pVol = ntfs_device_mount(dev, bWrite ? NTFS_MNT_NONE : NTFS_MNT_RDONLY);
    if (!pLib->pVol) {
        *pErr = NlErr(EIO);
        if (NDevOpen(dev))
            NlClose(dev);
        ntfs_device_free(dev);
        delete pLib;
        delete pDev;
        return nullptr;
    }
    *pErr = 0;
    return pLib;
}

int NtfsLibUnmount(NtfsLibVolume* pLib)
{
    if (!pLib)
        return 0;
    NlDevice* pDev = NlOf(pLib->pVol->dev);
    errno = 0;
    int nErr = ntfs_umount(pLib->pVol, FALSE) ? NlErr(EIO) : 0;
    // A write that failed on the way (the library closes what it can and
    // does not always say so).
    if (!nErr && pDev->bBroken)
        nErr = EIO;
    delete pDev;
    delete pLib;
    return nErr;
}

bool NtfsLibIsDirty(NtfsLibVolume* pLib)
{
    return (pLib->pVol->flags & VOLUME_IS_DIRTY) != 0;
}

int NtfsLibMarkDirty(NtfsLibVolume* pLib)
{
    errno = 0;
    if (ntfs_volume_write_flags(pLib->pVol, static_cast<le16>(pLib->pVol->flags | VOLUME_IS_DIRTY)))
        return NlErr(EIO);
    return NlOf(pLib->pVol->dev)->bBroken ? EIO : 0;
}

bool NtfsLibClusterMap(NtfsLibVolume* pLib, std::vector<uint8_t>* pBits, uint32_t* pClusterBytes)
{
    ntfs_volume* vol = pLib->pVol;
    if (!vol->lcnbmp_na || vol->lcnbmp_na->data_size <= 0 || vol->lcnbmp_na->data_size > (s64{1} << 32))
        return false;
    pBits->assign(static_cast<size_t>(vol->lcnbmp_na->data_size), 0);
    if (ntfs_attr_pread(vol->lcnbmp_na, 0, vol->lcnbmp_na->data_size, pBits->data()) != vol->lcnbmp_na->data_size)
        return false;
    *pClusterBytes = vol->cluster_size;
    return true;
}

NtfsLibNode* NtfsLibOpen(NtfsLibVolume* pLib, const std::vector<std::u16string>& vecPath, int* pErr)
{
    ntfs_volume* pVol = pLib->pVol;
    errno = 0;
    ntfs_inode* pInode = ntfs_inode_open(pVol, FILE_root);
    for (size_t i = 0; pInode && i < vecPath.size(); ++i) {
        if (!NlIsFolder(pInode) || !NlNameFits(vecPath[i])) {
            *pErr = !NlIsFolder(pInode) ? ENOTDIR : ENOENT;
            ntfs_inode_close(pInode);
            return nullptr;
        }
        const u64 nRef = NlLookup(pInode, NlName(vecPath[i]), nullptr);
        ntfs_inode_close(pInode);
        pInode = nullptr;
        if (nRef == static_cast<u64>(-1)) {
            *pErr = NlErr(ENOENT);
            return nullptr;
        }
        // The volume's own files are not the seam's.
        if (MREF(nRef) < FILE_first_user) {
            *pErr = EACCES;
            return nullptr;
        }
        errno = 0;
        pInode = ntfs_inode_open(pVol, MREF(nRef));
    }
    if (!pInode) {
        *pErr = NlErr(EIO);
        return nullptr;
    }
    NtfsLibNode* p = NlNode(pVol, pInode);
    *pErr = p ? 0 : ENOMEM;
    return p;
}

NtfsLibNode* NtfsLibCreate(NtfsLibNode* pParent, const std::u16string& strName, bool bFolder, int* pErr)
{
    if (!NlNameFits(strName)) {
        *pErr = ENAMETOOLONG;
        return nullptr;
    }
    const std::vector<ntfschar> name = NlName(strName);
    if (NlLookup(pParent->pInode, name, nullptr) != static_cast<u64>(-1)) {
        *pErr = EEXIST;
        return nullptr;
    }
    errno = 0;
    ntfs_inode* pInode = ntfs_create(pParent->pInode, const_cpu_to_le32(0), name.data(),
                                     static_cast<u8>(name.size()), bFolder ? S_IFDIR : S_IFREG);
    if (!pInode) {
        *pErr = NlErr(EIO);
        return nullptr;
    }
    NtfsLibNode* p = NlNode(pParent->pVol, pInode);
    *pErr = p ? 0 : ENOMEM;
    return p;
}

int NtfsLibClose(NtfsLibNode* p)
{
    if (!p)
        return 0;
    if (p->pData)
        ntfs_attr_close(p->pData);
    errno = 0;
    const int nErr = ntfs_inode_close(p->pInode) ? NlErr(EIO) : 0;
    if (nErr && NlOf(p->pVol->dev)->bBroken) {
        // The record cannot reach a device that takes no more writes: it
        // is let go unwritten (the library keeps it otherwise).
        NInoClearDirty(p->pInode);
        NInoAttrListClearDirty(p->pInode);
        NInoFileNameClearDirty(p->pInode);
        ntfs_inode_close(p->pInode);
    }
    delete p;
    return nErr;
}

int NtfsLibGetInfo(NtfsLibNode* p, NtfsLibInfo* pInfo)
{
    return NlInfo(p, pInfo);
}

int NtfsLibSetAttributes(NtfsLibNode* p, uint32_t nAttributes)
{
    const uint32_t nOld = le32_to_cpu(p->pInode->flags);
    const uint32_t nNew = (nOld & ~kNlSettableAttributes) | (nAttributes & kNlSettableAttributes);
    if (nNew == nOld)
        return 0;
    p->pInode->flags = static_cast<FILE_ATTR_FLAGS>(cpu_to_le32(nNew));
    NInoSetDirty(p->pInode);
    NInoFileNameSetDirty(p->pInode);
    return 0;
}

int NtfsLibList(NtfsLibNode* pFolder, std::vector<NtfsLibInfo>* pEntries)
{
    pEntries->clear();
    if (!NlIsFolder(pFolder->pInode))
        return ENOTDIR;
    std::vector<NlListed> vecListed;
    s64 nPos = 0;
    errno = 0;
    if (ntfs_readdir(pFolder->pInode, &nPos, &vecListed, NlFill))
        return NlErr(EIO);
    // Each entry is opened only after the walk: the walk holds the index.
    for (const NlListed& item : vecListed) {
        errno = 0;
        ntfs_inode* pInode = ntfs_inode_open(pFolder->pVol, item.nRef);
        if (!pInode)
            return NlErr(EIO);
        NtfsLibNode node;
        node.pVol = pFolder->pVol;
        node.pInode = pInode;
        NtfsLibInfo info;
        const int nErr = NlInfo(&node, &info);
        if (node.pData)
            ntfs_attr_close(node.pData);
        ntfs_inode_close(pInode);
        if (nErr)
            return nErr;
        info.strName = item.strName;
        pEntries->push_back(std::move(info));
    }
    return 0;
}

int NtfsLibRead(NtfsLibNode* p, uint64_t nOffset, void* pBuf, uint64_t nCount, uint64_t* pDone)
{
    *pDone = 0;
    int nErr = NlData(p);
    if (nErr)
        return nErr;
    uint8_t* pOut = static_cast<uint8_t*>(pBuf);
    while (*pDone < nCount) {
        errno = 0;
        const s64 n = ntfs_attr_pread(p->pData, static_cast<s64>(nOffset + *pDone), static_cast<s64>(nCount - *pDone),
                                      pOut + *pDone);
        if (n < 0)
            return NlErr(EIO);
        if (n == 0)
            break;
        *pDone += static_cast<uint64_t>(n);
    }
    return 0;
}

int NtfsLibWrite(NtfsLibNode* p, uint64_t nOffset, const void* pBuf, uint64_t nCount)
{
    int nErr = NlData(p);
    if (nErr)
        return nErr;
    const uint8_t* pIn = static_cast<const uint8_t*>(pBuf);
    uint64_t nDone = 0;
    while (nDone < nCount) {
        errno = 0;
        const s64 n = ntfs_attr_pwrite(p->pData, static_cast<s64>(nOffset + nDone), static_cast<s64>(nCount - nDone),
                                       pIn + nDone);
        if (n <= 0)
            return NlErr(EIO);
        nDone += static_cast<uint64_t>(n);
    }
    return 0;
}

int NtfsLibTruncate(NtfsLibNode* p, uint64_t nSize)
{
    int nErr = NlData(p);
    if (nErr)
        return nErr;
    errno = 0;
    return ntfs_attr_truncate(p->pData, static_cast<s64>(nSize)) ? NlErr(EIO) : 0;
}

int NtfsLibSync(NtfsLibNode* p)
{
    errno = 0;
    return ntfs_inode_sync(p->pInode) ? NlErr(EIO) : 0;
}

int NtfsLibDelete(NtfsLibNode* pParent, const std::u16string& strName)
{
    ntfs_volume* pVol = pParent->pVol;
    ntfs_inode* pDir = pParent->pInode;
    if (pParent->pData)
        ntfs_attr_close(pParent->pData);
    delete pParent;
    if (!NlNameFits(strName)) {
        ntfs_inode_close(pDir);
        return ENOENT;
    }
    std::vector<ntfschar> name;
    const u64 nRef = NlLookup(pDir, NlName(strName), &name);
    if (nRef == static_cast<u64>(-1) || MREF(nRef) < FILE_first_user) {
        const int nErr = nRef == static_cast<u64>(-1) ? NlErr(ENOENT) : EACCES;
        ntfs_inode_close(pDir);
        return nErr;
    }
    errno = 0;
    ntfs_inode* pInode = ntfs_inode_open(pVol, MREF(nRef));
    if (!pInode) {
        const int nErr = NlErr(EIO);
        ntfs_inode_close(pDir);
        return nErr;
    }
    if (NlIsFolder(pInode)) {
        errno = 0;
        const int nEmpty = ntfs_check_empty_dir(pInode);
        if (nEmpty) {
            const int nErr = NlErr(ENOTEMPTY);
            ntfs_inode_close(pInode);
            ntfs_inode_close(pDir);
            return nErr;
        }
    }
    errno = 0;
    return ntfs_delete(pVol, nullptr, pInode, pDir, name.data(), static_cast<u8>(name.size())) ? NlErr(EIO) : 0;
}

int NtfsLibRename(NtfsLibNode* pFrom, const std::u16string& strFrom, NtfsLibNode* pTo, const std::u16string& strTo)
{
    ntfs_volume* pVol = pFrom->pVol;
    ntfs_inode* pOldDir = pFrom->pInode;
    ntfs_inode* pNewDir = pTo ? pTo->pInode : pOldDir;
    for (NtfsLibNode* p : {pFrom, pTo}) {
        if (p && p->pData)
            ntfs_attr_close(p->pData);
        delete p;
    }
    auto closeFolders = [&]() {
        if (pNewDir != pOldDir)
            ntfs_inode_close(pNewDir);
        ntfs_inode_close(pOldDir);
    };
    if (!NlNameFits(strFrom) || !NlNameFits(strTo)) {
        closeFolders();
        return NlNameFits(strFrom) ? ENAMETOOLONG : ENOENT;
    }
    std::vector<ntfschar> oldName;
    const std::vector<ntfschar> newName = NlName(strTo);
    const u64 nRef = NlLookup(pOldDir, NlName(strFrom), &oldName);
    if (nRef == static_cast<u64>(-1) || MREF(nRef) < FILE_first_user) {
        const int nErr = nRef == static_cast<u64>(-1) ? NlErr(ENOENT) : EACCES;
        closeFolders();
        return nErr;
    }
    // A name taken by another file is refused; the file's own name in
    // another case is its new spelling.
    std::vector<ntfschar> taken;
    const u64 nTaken = NlLookup(pNewDir, newName, &taken);
    if (nTaken != static_cast<u64>(-1)) {
        const bool bOwn = MREF(nTaken) == MREF(nRef) && pNewDir == pOldDir;
        if (!bOwn || taken == newName) {
            closeFolders();
            return bOwn ? 0 : EEXIST;
        }
    }
    errno = 0;
    ntfs_inode* pInode = ntfs_inode_open(pVol, MREF(nRef));
    if (!pInode) {
        const int nErr = NlErr(EIO);
        closeFolders();
        return nErr;
    }
    if (NlIsFolder(pInode)) {
        ntfs_inode_close(pInode);
        closeFolders();
        return EISDIR;
    }
    errno = 0;
    if (ntfs_link(pInode, pNewDir, newName.data(), static_cast<u8>(newName.size()))) {
        const int nErr = NlErr(EIO);
        ntfs_inode_close(pInode);
        closeFolders();
        return nErr;
    }
    if (pNewDir != pOldDir)
        ntfs_inode_close(pNewDir);
    // The old name goes; the library closes the file and its old folder.
    errno = 0;
    return ntfs_delete(pVol, nullptr, pInode, pOldDir, oldName.data(), static_cast<u8>(oldName.size())) ? NlErr(EIO)
                                                                                                          : 0;
}
