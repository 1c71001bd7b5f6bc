/*
 * Keeps a make-believe NT object namespace in memory: directories, devices, links, volumes, files,
 * registry keys and loadable hives, and answers the platform's open, query and control calls from
 * it. Setup methods fill maps keyed by folded names; the opening methods look a name up there and
 * hand out the address of a Handle, which later calls look up again in m_mapHandles. Drive letters
 * and volume GUID names are plain links in m_strDosDirectory whose target text is the key of a
 * Volume. Helpers ending in Locked, and the handle and control helpers, expect the caller to hold
 * m_mutex. IoControl, Flush and Close pass a handle they don't know on to the real platform call.
 */
#include "platform/ntspace_mem.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"
#include "platform/device.h"
#include "platform/textconv.h"

namespace {

// Object names are matched as the object manager matches them.
std::wstring Lower(const std::wstring& str)
{
    std::wstring out(str);
    for (wchar_t& c : out)
        c = PlatFoldNameChar(c);
    return out;
}

// Lower-case path without a trailing backslash (the root stays "\").
// The key of a path into *pKey (its buffer reused): folded, without the
// trailing separators.
void MakeKey(const std::wstring& strPath, std::wstring* pKey)
{
    pKey->assign(strPath);
    for (wchar_t& c : *pKey)
        c = PlatFoldNameChar(c);
    // Stopping at one character keeps the root: "\Device\" becomes "\device", but "\" stays "\".
    // Without the limit the root would turn into an empty key and no longer be found.
    while (pKey->size() > 1 && pKey->back() == L'\\')
        pKey->pop_back();
}

std::wstring Key(const std::wstring& strPath)
{
    std::wstring str;
    MakeKey(strPath, &str);
    return str;
}

// Expects a key from MakeKey, since a trailing separator would give back the same object.
// "\device\harddisk0" gives "\device"; "\device", and a name without any backslash, give the root.
std::wstring Parent(const std::wstring& strKey)
{
    size_t n = strKey.rfind(L'\\');
    if (n == std::wstring::npos || n == 0)
        return L"\\";
    return strKey.substr(0, n);
}

// Keeps the spelling of the path it is given, which is how an object's display name retains its
// upper-case letters while its key is folded.
std::wstring Leaf(const std::wstring& strPath)
{
    size_t n = strPath.rfind(L'\\');
    return n == std::wstring::npos ? strPath : strPath.substr(n + 1);
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    return Lower(a) == Lower(b);
}

// The size test comes first so that a text shorter than the prefix is refused without cutting it.
// Comparing the first characters works because folding does not change lengths.
bool StartsNoCase(const std::wstring& str, const std::wstring& strPrefix)
{
    return str.size() >= strPrefix.size() && EqualNoCase(str.substr(0, strPrefix.size()), strPrefix);
}

// "X:\" -> 'X' (upper case); 0 when the text is not a drive root.
wchar_t LetterOfMountPoint(const wchar_t* psz)
{
    // The tests run from left to right and stop at the first mismatch, so a short text such as "X"
    // is not read past its terminator. "C:" without the backslash is refused, and so is "C:\dir".
    if (!psz || !iswalpha(psz[0]) || psz[1] != L':' || psz[2] != L'\\' || psz[3] != 0)
        return 0;
    return static_cast<wchar_t>(towupper(psz[0]));
}

// Returns FALSE so that a BOOL method can set the error and leave in one statement. Methods that
// return a HANDLE call it for the error code and then return INVALID_HANDLE_VALUE themselves.
BOOL Fail(DWORD dwError)
{
    PlatSetLastError(dwError);
    return FALSE;
}

} // namespace

// State behind one open handle; kind tells which of the other fields count, and the calls check it
// before they use them. pVolume is borrowed from m_mapVolumes, so the Volume has to outlive the
// handle.
struct CMemNtSpace::Handle {
    enum Kind { Link, Directory, Volume, File, MountManager, RegKey, Disk } kind = File;
    uint32_t nDisk = 0;                 // disks
    std::wstring strTarget;             // links
    std::vector<DirEntry> vecEntries;   // directories, as they were when opened
    CMemNtSpace::Volume* pVolume = nullptr;
    std::wstring strKey;                // registry keys
};

CMemNtSpace::CMemNtSpace()
{
    // The root has to exist before anything is added: AddObjectLocked creates missing parents by
    // calling itself and relies on finding this entry at the top.
    m_mapObjects[L"\\"] = Object {ObjKind::Directory, L"\\", L"", {}};
}

// Defined here, after Handle, because destroying the map of unique_ptr<Handle> needs the complete
// type.
CMemNtSpace::~CMemNtSpace() = default;

// Creates or overwrites one object and keeps two records in step: the entry in m_mapObjects and
// its key in the parent's vecChildren. An existing object gets the new kind, name and target but
// keeps its children and its place in the parent's list. Adding the root does nothing.
void CMemNtSpace::AddObjectLocked(const std::wstring& strPath, ObjKind kind, const std::wstring& strTarget)
{
    std::wstring strKey = Key(strPath);
    if (strKey == L"\\")
        return;
    std::wstring strParent = Parent(strKey);
    auto itParent = m_mapObjects.find(strParent);
    // Missing parents become directories, from the top down. The path is cut from the original
    // text, not from the key, so they keep the caller's spelling: adding
    // "\Device\Harddisk0\Partition1" to an empty space first makes "\Device", then
    // "\Device\Harddisk0".
    if (itParent == m_mapObjects.end()) {
        size_t nCut = strPath.rfind(L'\\');
        AddObjectLocked(nCut == 0 ? std::wstring(L"\\") : strPath.substr(0, nCut), ObjKind::Directory, L"");
        itParent = m_mapObjects.find(strParent);
    }
    auto it = m_mapObjects.find(strKey);
    if (it == m_mapObjects.end()) {
        // Listed in the parent just when the entry is new; otherwise adding a link again with
        // another target would make it appear twice when the directory is read.
        itParent->second.vecChildren.push_back(strKey);
        it = m_mapObjects.emplace(strKey, Object {}).first;
    }
    it->second.kind = kind;
    // Trailing separators are taken off before Leaf, which would otherwise return an empty name
    // for "\Device\".
    std::wstring strName = strPath;
    while (strName.size() > 1 && strName.back() == L'\\')
        strName.pop_back();
    it->second.strName = Leaf(strName);
    it->second.strTarget = strTarget;
}

// The result points into m_mapObjects, not into the shared key buffer, so a second lookup does not
// disturb it. It stays good until that object is removed, and the caller must hold the lock for as
// long as it uses it.
const CMemNtSpace::Object* CMemNtSpace::FindLocked(const std::wstring& strPath) const
{
    // Asked several times for each of the disk numbers a scan probes: the
    // key is made in a buffer the space keeps, under its lock.
    MakeKey(strPath, &m_strFindKey);
    auto it = m_mapObjects.find(m_strFindKey);
    return it == m_mapObjects.end() ? nullptr : &it->second;
}

// Finds the first key at or after the start of the range and checks that it lies before the end,
// so no walk over the objects is needed. "\device\harddisk12\partition1" is inside;
// "\device\harddiskvolume1" is not, because "v" sorts after ":".
bool CMemNtSpace::HoldsNumberedDiskObjects() const
{
    // Keys are folded, so those of the numbered disks sort from "harddisk0"
    // to just before "harddisk:" (the character after the digit 9).
    static const std::wstring s_strFirst = L"\\device\\harddisk0";
    static const std::wstring s_strEnd = L"\\device\\harddisk:";
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_mapObjects.lower_bound(s_strFirst);
    return it != m_mapObjects.end() && it->first < s_strEnd;
}

void CMemNtSpace::AddDirectory(const std::wstring& strPath)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const Object* p = FindLocked(strPath);
    // An existing directory is left as it is, including the spelling of its name. An object of
    // another kind is turned into a directory.
    if (!p || p->kind != ObjKind::Directory)
        AddObjectLocked(strPath, ObjKind::Directory, L"");
}

void CMemNtSpace::AddDevice(const std::wstring& strPath)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    AddObjectLocked(strPath, ObjKind::Device, L"");
}

void CMemNtSpace::AddLink(const std::wstring& strPath, const std::wstring& strTarget)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    AddObjectLocked(strPath, ObjKind::Link, strTarget);
}

// Removes the object with everything below it, children first, and returns false for an unknown
// path or the root. It calls itself with the lock held, which is why the mutex is recursive. Links
// that point to a removed object stay, and so does the Volume of a removed device.
bool CMemNtSpace::RemoveObject(const std::wstring& strPath)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::wstring strKey = Key(strPath);
    auto it = m_mapObjects.find(strKey);
    if (it == m_mapObjects.end() || strKey == L"\\")
        return false;
    // Runs over a copy, because each nested call erases its own key from this object's vecChildren
    // and would invalidate the loop's iterators.
    for (const std::wstring& strChild : std::vector<std::wstring>(it->second.vecChildren))
        RemoveObject(strChild);
    m_mapObjects.erase(strKey);
    auto itParent = m_mapObjects.find(Parent(strKey));
    // The key must leave the parent's list as well: OpenDirectory looks up each listed child and
    // uses the result without testing it.
    if (itParent != m_mapObjects.end()) {
        auto& vec = itParent->second.vecChildren;
        for (auto itChild = vec.begin(); itChild != vec.end(); ++itChild)
            if (*itChild == strKey) {
                vec.erase(itChild);
                break;
            }
    }
    return true;
}

bool CMemNtSpace::HasObject(const std::wstring& strPath) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return FindLocked(strPath) != nullptr;
}

// An empty result covers both a missing object and one that is not a link.
std::wstring CMemNtSpace::LinkTarget(const std::wstring& strPath) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const Object* p = FindLocked(strPath);
    return p && p->kind == ObjKind::Link ? p->strTarget : std::wstring();
}

// Registers the device object and the Volume under the same name. The Volume lives on the heap, so
// the returned reference survives later additions to the map and the caller can set counters and
// refusals through it. Adding the same device again destroys the earlier Volume, so nothing may
// still refer to it then.
CMemNtSpace::Volume& CMemNtSpace::AddVolume(const std::wstring& strDevice, uint32_t nDisk, int64_t nOffset,
                                            int64_t nLength, uint32_t nBytesPerSector)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    AddObjectLocked(strDevice, ObjKind::Device, L"");
    auto pVol = std::make_unique<Volume>();
    pVol->strDevice = strDevice;
    pVol->nDisk = nDisk;
    pVol->nOffset = nOffset;
    pVol->nLength = nLength;
    pVol->nBytesPerSector = nBytesPerSector;
    Volume& vol = *pVol;
    m_mapVolumes[Key(strDevice)] = std::move(pVol);
    return vol;
}

// Expects the device name itself; links are not followed, so a caller that has a letter or a GUID
// name has to read the link's target first.
CMemNtSpace::Volume* CMemNtSpace::VolumeLocked(const std::wstring& strDevice)
{
    auto it = m_mapVolumes.find(Key(strDevice));
    return it == m_mapVolumes.end() ? nullptr : it->second.get();
}

CMemNtSpace::Volume* CMemNtSpace::FindVolume(const std::wstring& strDevice)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return VolumeLocked(strDevice);
}

// The "HarddiskN" directory is made along the way if it is missing, so disk 0 and partition 1 give
// "\Device\Harddisk0\Partition1" even in an empty space.
void CMemNtSpace::AddPartitionLink(uint32_t nDisk, uint32_t nPartition, const std::wstring& strDevice)
{
    AddLink(L"\\Device\\Harddisk" + std::to_wstring(nDisk) + L"\\Partition" + std::to_wstring(nPartition),
            strDevice);
}

void CMemNtSpace::SetLetter(wchar_t chLetter, const std::wstring& strDevice)
{
    AddLink(m_strDosDirectory + L"\\" + std::wstring(1, chLetter) + L":", strDevice);
}

// The GUID comes with its braces; GuidOfDeviceLocked later recognises the link by a name that
// starts with "Volume{".
void CMemNtSpace::SetVolumeGuid(const std::wstring& strDevice, const std::wstring& strBracedGuid)
{
    AddLink(m_strDosDirectory + L"\\Volume" + strBracedGuid, strDevice);
}

// Files live in a flat map apart from the object tree. A busy file exists for FileExists, but
// OpenFileNt refuses it with a sharing violation.
void CMemNtSpace::AddFile(const std::wstring& strPath, bool bBusy)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_mapFiles[Lower(strPath)] = bBusy;
}

// Creates the key if needed, but not its parents: a value in "\a\b" does not make HasRegKey("\a")
// true. Setting an existing value again replaces it, and bDword decides which of its two data
// fields the queries accept.
void CMemNtSpace::SetRegString(const std::wstring& strKey, const std::wstring& strValue, const std::wstring& strData)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    RegValue& v = m_registry[Key(strKey)][Lower(strValue)];
    v.bDword = false;
    v.strData = strData;
}

void CMemNtSpace::SetRegDword(const std::wstring& strKey, const std::wstring& strValue, DWORD dwData)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    RegValue& v = m_registry[Key(strKey)][Lower(strValue)];
    v.bDword = true;
    v.dwData = dwData;
}

bool CMemNtSpace::HasRegKey(const std::wstring& strKey) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_registry.count(Key(strKey)) != 0;
}

// Fills the contents of a hive file, with strKey relative to the hive's root and without a leading
// backslash. RegOpen does not see these values until LoadHive has copied them into the registry.
void CMemNtSpace::SetHiveString(const std::wstring& strFile, const std::wstring& strKey, const std::wstring& strValue,
                                const std::wstring& strData)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    RegValue& v = m_mapHives[Lower(strFile)][Key(strKey)][Lower(strValue)];
    v.bDword = false;
    v.strData = strData;
}

void CMemNtSpace::SetHiveDword(const std::wstring& strFile, const std::wstring& strKey, const std::wstring& strValue,
                               DWORD dwData)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    RegValue& v = m_mapHives[Lower(strFile)][Key(strKey)][Lower(strValue)];
    v.bDword = true;
    v.dwData = dwData;
}

// Counts open handles of all kinds, registry keys included, so a difference between two readings
// shows a handle that was not closed.
int CMemNtSpace::OpenHandleCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return static_cast<int>(m_mapHandles.size());
}

// The handle value is the address of the Handle object, which makes it unique while open. The
// value must be taken before the move, since pHandle is empty afterwards.
HANDLE CMemNtSpace::AddHandle(std::unique_ptr<Handle> pHandle)
{
    HANDLE h = static_cast<HANDLE>(pHandle.get());
    m_mapHandles[h] = std::move(pHandle);
    return h;
}

// Null means the handle is not one of ours, or is closed already. The value is compared as a map
// key and not dereferenced, so a foreign handle can be passed in.
CMemNtSpace::Handle* CMemNtSpace::FindHandle(HANDLE h) const
{
    auto it = m_mapHandles.find(h);
    return it == m_mapHandles.end() ? nullptr : it->second.get();
}

// The letter may be in either case, because the lookup folds the path. An empty result means the
// letter is free or is not a link.
std::wstring CMemNtSpace::ResolveLetterLocked(wchar_t chLetter) const
{
    const Object* p = FindLocked(m_strDosDirectory + L"\\" + std::wstring(1, chLetter) + L":");
    return p && p->kind == ObjKind::Link ? p->strTarget : std::wstring();
}

// Searches the DOS directory in the order in which its entries were added and returns the first
// "Volume{...}" link whose target text equals the device name, ignoring case. With two GUID links
// to one device the older entry wins.
std::wstring CMemNtSpace::GuidOfDeviceLocked(const std::wstring& strDevice) const
{
    const Object* pDir = FindLocked(m_strDosDirectory);
    if (!pDir)
        return std::wstring();
    for (const std::wstring& strChild : pDir->vecChildren) {
        const Object* p = FindLocked(strChild);
        if (p && p->kind == ObjKind::Link && StartsNoCase(p->strName, L"Volume{") &&
            EqualNoCase(p->strTarget, strDevice))
            return p->strName;
    }
    return std::wstring();
}

bool CMemNtSpace::VolumesAreImageDisks()
{
    return m_bImageDisks;
}

// DynamicLink is asked before the stored objects, so a target it supplies takes precedence over a
// link of the same name. The target is copied into the handle: changing or removing the link later
// does not affect a handle that is open.
LONG CMemNtSpace::OpenSymbolicLink(const wchar_t* pszName, HANDLE* phLink)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto pHandle = std::make_unique<Handle>();
    pHandle->kind = Handle::Link;
    // The name made a string once: a scan asks for a link of each disk number.
    const std::wstring strName(pszName);
    if (!DynamicLink(strName, &pHandle->strTarget)) {
        const Object* p = FindLocked(strName);
        // The status tells how much of the path is there. For "\Device\Harddisk7\Partition0" it is
        // "path not found" when "\Device\Harddisk7" is missing, and "name not found" when that
        // exists but has no such entry.
        if (!p)
            return FindLocked(Parent(Key(strName))) ? PLAT_STATUS_OBJECT_NAME_NOT_FOUND
                                                    : PLAT_STATUS_OBJECT_PATH_NOT_FOUND;
        if (p->kind != ObjKind::Link)
            return PLAT_STATUS_OBJECT_TYPE_MISMATCH;
        pHandle->strTarget = p->strTarget;
    }
    *phLink = AddHandle(std::move(pHandle));
    return PLAT_STATUS_SUCCESS;
}

LONG CMemNtSpace::QuerySymbolicLink(HANDLE hLink, wchar_t* pszTarget, uint32_t cbMax, uint32_t* pcbTarget)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Handle* p = FindHandle(hLink);
    if (!p || p->kind != Handle::Link)
        return PLAT_STATUS_INVALID_HANDLE;
    // Lengths are in bytes, two for each character and without a terminator:
    // "\Device\HarddiskVolume1" has 23 characters and takes 46 bytes. The size is stored before
    // the check, so a caller whose buffer is too small learns how much to allocate.
    uint32_t cbTarget = static_cast<uint32_t>(p->strTarget.size() * 2);
    *pcbTarget = cbTarget;
    if (cbTarget > cbMax)
        return PLAT_STATUS_BUFFER_TOO_SMALL;
    // No terminator is written; the caller has to use the returned byte count to find the end of
    // the text.
    for (size_t i = 0; i < p->strTarget.size(); ++i)
        pszTarget[i] = p->strTarget[i];
    return PLAT_STATUS_SUCCESS;
}

// Copies the entries into the handle at this moment, so an enumeration is stable even if objects
// are added or removed while it runs. DynamicDirectory may supply the whole list, and then the
// stored children are not consulted.
LONG CMemNtSpace::OpenDirectory(const wchar_t* pszName, HANDLE* phDirectory)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto pHandle = std::make_unique<Handle>();
    pHandle->kind = Handle::Directory;
    const std::wstring strName(pszName);
    if (!DynamicDirectory(strName, &pHandle->vecEntries)) {
        const Object* p = FindLocked(strName);
        if (!p)
            return PLAT_STATUS_OBJECT_NAME_NOT_FOUND;
        if (p->kind != ObjKind::Directory)
            return PLAT_STATUS_OBJECT_TYPE_MISMATCH;
        for (const std::wstring& strChild : p->vecChildren) {
            const Object* pChild = FindLocked(strChild);
            const wchar_t* pszType = pChild->kind == ObjKind::Directory ? L"Directory"
                                     : pChild->kind == ObjKind::Link    ? L"SymbolicLink"
                                                                        : L"Device";
            pHandle->vecEntries.push_back({pChild->strName, pszType});
        }
    }
    *phDirectory = AddHandle(std::move(pHandle));
    return PLAT_STATUS_SUCCESS;
}

// The caller's *pContext is the index of the next entry and the only position kept; the handle
// itself has none. Reading starts at 0 with bRestartScan and ends with "no more entries", which is
// also the first answer for an empty directory.
LONG CMemNtSpace::QueryDirectory(HANDLE hDirectory, uint32_t cbBuffer, bool bRestartScan, ULONG* pContext,
                                 std::wstring* pName, std::wstring* pType)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Handle* p = FindHandle(hDirectory);
    if (!p || p->kind != Handle::Directory)
        return PLAT_STATUS_INVALID_HANDLE;
    if (bRestartScan)
        *pContext = 0;
    if (*pContext >= p->vecEntries.size())
        return PLAT_STATUS_NO_MORE_ENTRIES;
    const DirEntry& e = p->vecEntries[*pContext];
    // Two 32-byte headers (the entry and the empty one that ends the list),
    // then both strings with their terminators.
    size_t nNeed = 64 + (e.strName.size() + 1) * 2 + (e.strType.size() + 1) * 2;
    if (nNeed > cbBuffer)
        return PLAT_STATUS_BUFFER_TOO_SMALL;
    *pName = e.strName;
    if (pType)
        *pType = e.strType;
    // Advanced after a successful read alone, so a caller told that its buffer is too small can
    // repeat the call with a larger one and get the same entry.
    ++*pContext;
    return PLAT_STATUS_SUCCESS;
}

// Accepts links and directories alone. A volume handle has to go through Close, which also lowers
// the volume's count of open handles.
BOOL CMemNtSpace::CloseObject(HANDLE h)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Handle* p = FindHandle(h);
    if (!p || (p->kind != Handle::Link && p->kind != Handle::Directory))
        return Fail(ERROR_INVALID_HANDLE);
    m_mapHandles.erase(h);
    return TRUE;
}

// Tries the name as a volume device first and as a file second. Letters and GUID names are not
// resolved here; OpenDosDevice does that.
LONG CMemNtSpace::OpenFileNt(const wchar_t* pszName, DWORD dwAccess, HANDLE* phFile)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto pHandle = std::make_unique<Handle>();
    if (Volume* pVol = VolumeLocked(pszName)) {
        pHandle->kind = Handle::Volume;
        pHandle->pVolume = pVol;
        // nOpens counts opens over the volume's whole life and does not go down again;
        // nOpenHandles is the number open now, and Close lowers it.
        ++pVol->nOpens;
        ++pVol->nOpenHandles;
    } else {
        auto it = m_mapFiles.find(Lower(pszName));
        if (it == m_mapFiles.end())
            return PLAT_STATUS_OBJECT_NAME_NOT_FOUND;
        if (it->second)
            return PLAT_STATUS_SHARING_VIOLATION;
        pHandle->kind = Handle::File;
    }
    *phFile = AddHandle(std::move(pHandle));
    return PLAT_STATUS_SUCCESS;
}

// Takes three forms of name: the mount manager, a physical drive number, and a link in the DOS
// device directory. What matches none of them, or has nothing behind it, ends in
// ERROR_FILE_NOT_FOUND.
HANDLE CMemNtSpace::OpenDosDevice(const wchar_t* pszPath, DWORD dwAccess)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::wstring str = pszPath ? pszPath : L"";
    auto pHandle = std::make_unique<Handle>();
    if (EqualNoCase(str, L"\\\\.\\MountPointManager")) {
        if (!m_bMountManager) {
            Fail(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        pHandle->kind = Handle::MountManager;
        return AddHandle(std::move(pHandle));
    }
    static const std::wstring kDrivePrefix = L"\\\\.\\PhysicalDrive";
    // At least one digit and nothing but digits may follow the prefix, so "PhysicalDrive" and
    // "PhysicalDrive1x" are not taken as disks and are looked up as DOS names instead. A proper
    // number without a volume on that disk goes straight to the failure at the end.
    if (StartsNoCase(str, kDrivePrefix) && str.size() > kDrivePrefix.size() &&
        str.find_first_not_of(L"0123456789", kDrivePrefix.size()) == std::wstring::npos) {
        // A disk is there while a volume lies on it.
        const uint32_t nDisk = static_cast<uint32_t>(std::wcstoul(str.c_str() + kDrivePrefix.size(), nullptr, 10));
        for (const auto& entry : m_mapVolumes)
            if (entry.second->nDisk == nDisk) {
                pHandle->kind = Handle::Disk;
                pHandle->nDisk = nDisk;
                return AddHandle(std::move(pHandle));
            }
    } else if (str.size() > 4 && str.compare(0, 4, L"\\\\.\\") == 0) {
        // A name of the DOS device directory: a letter ("X:"), a volume
        // name ("Volume{...}") or a storage name.
        const Object* pLink = FindLocked(m_strDosDirectory + L"\\" + str.substr(4));
        if (Volume* pVol = pLink && pLink->kind == ObjKind::Link ? VolumeLocked(pLink->strTarget) : nullptr) {
            pHandle->kind = Handle::Volume;
            pHandle->pVolume = pVol;
            ++pVol->nOpens;
            ++pVol->nOpenHandles;
            return AddHandle(std::move(pHandle));
        }
    }
    Fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

// Answers a control code from the fields of the Volume and counts the calls it gets. pReturned
// must not be null; IoControl sees to that and has set it to 0, so the codes without output leave
// it alone.
BOOL CMemNtSpace::VolumeIoControl(Volume* pVol, DWORD dwCode, void* pOut, DWORD nOutLen, DWORD* pReturned)
{
    // Decides from the number of this call whether it fails. With nRefusals 2, calls 1 and 2 are
    // refused and call 3 succeeds; 0 refuses none, and a negative value refuses them all.
    auto refuse = [](int nRefusals, int nCalls) { return nRefusals < 0 || nCalls <= nRefusals; };
    switch (dwCode) {
    case FSCTL_LOCK_VOLUME:
        // The counter goes up before the test, so refused calls are counted too and the first call
        // has number 1. Unlock and dismount work the same way, each with its own pair of numbers.
        if (refuse(pVol->nLockRefusals, ++pVol->nLockCalls))
            return Fail(ERROR_ACCESS_DENIED);
        pVol->bLocked = true;
        return TRUE;
    case FSCTL_UNLOCK_VOLUME:
        if (refuse(pVol->nUnlockRefusals, ++pVol->nUnlockCalls))
            return Fail(ERROR_NOT_LOCKED);
        pVol->bLocked = false;
        return TRUE;
    case FSCTL_DISMOUNT_VOLUME:
        if (refuse(pVol->nDismountRefusals, ++pVol->nDismountCalls))
            return Fail(ERROR_ACCESS_DENIED);
        pVol->bDismounted = true;
        return TRUE;
    case FSCTL_ALLOW_EXTENDED_DASD_IO:
        ++pVol->nExtendedDasdCalls;
        return TRUE;
    case IOCTL_DISK_GET_DRIVE_GEOMETRY: {
        if (!pOut || nOutLen < sizeof(DISK_GEOMETRY))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        DISK_GEOMETRY geo;
        // Cleared first so that the fields not set below, such as the cylinder count, are returned
        // as 0 and not as stack contents.
        std::memset(&geo, 0, sizeof(geo));
        geo.MediaType = FixedMedia;
        geo.TracksPerCylinder = 255;
        geo.SectorsPerTrack = 63;
        geo.BytesPerSector = pVol->nBytesPerSector;
        std::memcpy(pOut, &geo, sizeof(geo));
        *pReturned = sizeof(geo);
        return TRUE;
    }
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
        // With bDeviceNumber off the volume answers as if it did not know this code, and does so
        // before looking at the buffer.
        if (!pVol->bDeviceNumber)
            return Fail(ERROR_INVALID_FUNCTION);
        if (!pOut || nOutLen < sizeof(STORAGE_DEVICE_NUMBER))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        STORAGE_DEVICE_NUMBER number;
        std::memset(&number, 0, sizeof(number));
        number.DeviceType = FILE_DEVICE_DISK;
        number.DeviceNumber = pVol->nDisk;
        number.PartitionNumber = pVol->nPartitionNumber;
        std::memcpy(pOut, &number, sizeof(number));
        *pReturned = sizeof(number);
        return TRUE;
    }
    case IOCTL_DISK_GET_PARTITION_INFO_EX: {
        if (!pOut || nOutLen < sizeof(PARTITION_INFORMATION_EX))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        PARTITION_INFORMATION_EX info;
        std::memset(&info, 0, sizeof(info));
        // Reported as GPT for each volume; the GPT details of the structure stay zero.
        info.PartitionStyle = PARTITION_STYLE_GPT;
        info.StartingOffset.QuadPart = pVol->nOffset;
        info.PartitionLength.QuadPart = pVol->nLength;
        info.PartitionNumber = pVol->nPartitionNumber;
        std::memcpy(pOut, &info, sizeof(info));
        *pReturned = sizeof(info);
        return TRUE;
    }
    case IOCTL_VOLUME_ONLINE:
        ++pVol->nOnlineCalls;
        return TRUE;
    case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS: {
        // With the usual layout the extents start at byte 8 and take 24 bytes each: one extent
        // needs 32 bytes, two need 56. A buffer below 32 is "insufficient", while 32 bytes for two
        // extents gives "more data".
        size_t nNeed = offsetof(VOLUME_DISK_EXTENTS, Extents) + pVol->nExtents * sizeof(DISK_EXTENT);
        if (!pOut || nOutLen < sizeof(VOLUME_DISK_EXTENTS))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        if (nOutLen < nNeed)
            return Fail(ERROR_MORE_DATA);
        // A volume without extents answers the count alone.
        std::vector<uint8_t> answer(std::max(nNeed, sizeof(VOLUME_DISK_EXTENTS)), 0);
        VOLUME_DISK_EXTENTS head;
        std::memset(&head, 0, sizeof(head));
        head.NumberOfDiskExtents = pVol->nExtents;
        // The first extent carries the volume's own place on the disk. Further ones, when nExtents
        // is above 1, stay zero.
        head.Extents[0].DiskNumber = pVol->nDisk;
        head.Extents[0].StartingOffset.QuadPart = pVol->nOffset;
        head.Extents[0].ExtentLength.QuadPart = pVol->nLength;
        std::memcpy(answer.data(), &head, sizeof(head));
        std::memcpy(pOut, answer.data(), nNeed);
        *pReturned = static_cast<DWORD>(nNeed);
        return TRUE;
    }
    default:
        return Fail(ERROR_INVALID_FUNCTION);
    }
}

// A disk has no record of its own, so its geometry comes from the first volume found on it, in key
// order. Volumes on one disk should therefore share a sector size, or the answer depends on their
// names.
BOOL CMemNtSpace::DiskIoControl(uint32_t nDisk, DWORD dwCode, void* pOut, DWORD nOutLen, DWORD* pReturned)
{
    if (dwCode != IOCTL_DISK_GET_DRIVE_GEOMETRY)
        return Fail(ERROR_INVALID_FUNCTION);
    if (!pOut || nOutLen < sizeof(DISK_GEOMETRY))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    for (const auto& entry : m_mapVolumes)
        if (entry.second->nDisk == nDisk)
            return VolumeIoControl(entry.second.get(), dwCode, pOut, nOutLen, pReturned);
    return Fail(ERROR_FILE_NOT_FOUND);
}

BOOL CMemNtSpace::MountManagerIoControl(DWORD dwCode, const void* pIn, DWORD nInLen)
{
    const auto* p = static_cast<const uint8_t*>(pIn);
    if (dwCode == PLAT_IOCTL_MOUNTMGR_VOLUME_ARRIVAL_NOTIFICATION) {
        // Counted and recorded before the checks, so a refused request can be inspected too.
        ++m_nArrivalCalls;
        m_lastArrival.assign(p, p + nInLen);
        // The input is a 16-bit length in bytes followed by the UTF-16 name. A name of 46 bytes
        // needs an input of at least 48; extra bytes at the end are ignored.
        if (!p || nInLen < 2 || static_cast<size_t>(GetLe16(p)) + 2 > nInLen)
            return Fail(ERROR_INVALID_PARAMETER);
        std::wstring strName = Utf16LeDecode(p + 2, GetLe16(p));
        // The name must be a link to a volume. The device name itself is refused with
        // ERROR_FILE_NOT_FOUND, unlike in the create-point request below, which wants the device.
        const Object* pLink = FindLocked(strName);
        if (!pLink || pLink->kind != ObjKind::Link || !VolumeLocked(pLink->strTarget))
            return Fail(ERROR_FILE_NOT_FOUND);
        // Assigned just when the device has no GUID link yet, so announcing the same volume twice
        // does not give it a second name.
        if (m_bArrivalAssignsGuid && GuidOfDeviceLocked(pLink->strTarget).empty()) {
            // The text has 38 characters with its braces, which leaves room for the terminator.
            // The counter fills the first group, so 26 gives "{0000001a-...", and each assigned
            // name differs from the one before.
            wchar_t szGuid[40];
            std::swprintf(szGuid, 40, L"{%08x-0000-0000-0000-4d656d4e7400}", m_nNextGuid++);
            AddObjectLocked(m_strDosDirectory + L"\\Volume" + szGuid, ObjKind::Link, pLink->strTarget);
        }
        return TRUE;
    }
    if (dwCode == PLAT_IOCTL_MOUNTMGR_CREATE_POINT) {
        ++m_nCreatePointCalls;
        m_lastCreatePoint.assign(p, p + nInLen);
        if (!p || nInLen < 8)
            return Fail(ERROR_INVALID_PARAMETER);
        // Four 16-bit numbers head the input: offset and length of the link name, then of the
        // device name, in bytes from the start of the input. For "\DosDevices\E:" at offset 8, its
        // 28 bytes end at 36, where the device name can begin. The sums are made in size_t, so
        // they can't wrap.
        size_t nLinkOff = GetLe16(p), nLinkLen = GetLe16(p + 2), nDevOff = GetLe16(p + 4), nDevLen = GetLe16(p + 6);
        if (nLinkOff + nLinkLen > nInLen || nDevOff + nDevLen > nInLen)
            return Fail(ERROR_INVALID_PARAMETER);
        std::wstring strLink = Utf16LeDecode(p + nLinkOff, nLinkLen);
        std::wstring strDevice = Utf16LeDecode(p + nDevOff, nDevLen);
        const std::wstring strPrefix = L"\\DosDevices\\";
        // The link has to be the 12-character prefix plus a letter and a colon, 14 characters in
        // all. The length is tested first, which makes the access to the letter below valid.
        if (strLink.size() != strPrefix.size() + 2 || !StartsNoCase(strLink, strPrefix) ||
            strLink.back() != L':' || !VolumeLocked(strDevice))
            return Fail(ERROR_INVALID_PARAMETER);
        wchar_t chLetter = static_cast<wchar_t>(towupper(strLink[strPrefix.size()]));
        // A letter in use is not moved to the new device; it has to be deleted first.
        if (!ResolveLetterLocked(chLetter).empty())
            return Fail(ERROR_ALREADY_EXISTS);
        AddObjectLocked(m_strDosDirectory + L"\\" + std::wstring(1, chLetter) + L":", ObjKind::Link, strDevice);
        return TRUE;
    }
    return Fail(ERROR_INVALID_FUNCTION);
}

BOOL CMemNtSpace::IoControl(HANDLE h, DWORD dwCode, const void* pIn, DWORD nInLen, void* pOut, DWORD nOutLen,
                            DWORD* pReturned)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (Handle* p = FindHandle(h)) {
            DWORD dwDummy = 0;
            DWORD* pRet = pReturned ? pReturned : &dwDummy;
            *pRet = 0;
            if (p->kind == Handle::Volume)
                return VolumeIoControl(p->pVolume, dwCode, pOut, nOutLen, pRet);
            if (p->kind == Handle::MountManager)
                return MountManagerIoControl(dwCode, pIn, nInLen);
            if (p->kind == Handle::Disk)
                return DiskIoControl(p->nDisk, dwCode, pOut, nOutLen, pRet);
            return Fail(ERROR_INVALID_FUNCTION);
        }
    }
    return PlatDeviceIoControl(h, dwCode, pIn, nInLen, pOut, nOutLen, pReturned);
}

// Succeeds for each handle of this space, whatever its kind; a volume also counts the call. Other
// handles are flushed by the platform, outside the lock.
BOOL CMemNtSpace::Flush(HANDLE h)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (Handle* p = FindHandle(h)) {
            if (p->kind == Handle::Volume)
                ++p->pVolume->nFlushCalls;
            return TRUE;
        }
    }
    return PlatFlushFileBuffers(h);
}

// Closes a handle of any kind, including those that CloseObject and RegClose accept.
BOOL CMemNtSpace::Close(HANDLE h)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (Handle* p = FindHandle(h)) {
            // The count is lowered while the Handle still exists, since erasing the entry destroys
            // the object that p points to.
            if (p->kind == Handle::Volume)
                --p->pVolume->nOpenHandles;
            m_mapHandles.erase(h);
            return TRUE;
        }
    }
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    return PlatCloseHandle(h);
}

// Both forms read the same m_fsSize but are switched on and counted separately, so one can fail
// while the other works. Refused queries are counted; those with a wrong handle are not.
LONG CMemNtSpace::QueryFsSize(HANDLE h, bool bFull, PlatFsSize* pSize)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Handle* p = FindHandle(h);
    if (!p || (p->kind != Handle::Volume && p->kind != Handle::File))
        return PLAT_STATUS_INVALID_HANDLE;
    if (bFull) {
        ++m_nFsFullQueries;
        if (!m_bFsFullSize)
            return PLAT_STATUS_INVALID_PARAMETER;
        *pSize = m_fsSize;
        return PLAT_STATUS_SUCCESS;
    }
    ++m_nFsSizeQueries;
    if (!m_bFsSize)
        return PLAT_STATUS_INVALID_PARAMETER;
    *pSize = m_fsSize;
    // The short form has just one figure for free units, the one for the caller, so it stands in
    // for the actual figure as well.
    pSize->nActualAvailableUnits = pSize->nCallerAvailableUnits;
    return PLAT_STATUS_SUCCESS;
}

// Goes from letter to device and from device to GUID name; a volume without a GUID link therefore
// fails even though its letter exists.
BOOL CMemNtSpace::QueryVolumeName(const wchar_t* pszMountPoint, wchar_t* pszVolume, DWORD nCapacity)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    wchar_t chLetter = LetterOfMountPoint(pszMountPoint);
    if (!chLetter)
        return Fail(ERROR_INVALID_PARAMETER);
    std::wstring strDevice = ResolveLetterLocked(chLetter);
    std::wstring strGuidName = strDevice.empty() ? std::wstring() : GuidOfDeviceLocked(strDevice);
    if (strGuidName.empty())
        return Fail(ERROR_FILE_NOT_FOUND);
    std::wstring strVolume = L"\\\\?\\" + strGuidName + L"\\";
    // The capacity is in characters and includes the terminator. "\\?\Volume{...}\" has 4 + 44 + 1
    // = 49 characters, so 50 is the smallest capacity that works.
    if (strVolume.size() + 1 > nCapacity)
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(pszVolume, strVolume.c_str(), (strVolume.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

BOOL CMemNtSpace::SetMountPoint(const wchar_t* pszMountPoint, const wchar_t* pszVolume)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_nSetMountPointCalls;
    // Counts down to zero, one for each refused call, and is tested before the arguments, so a
    // malformed call uses up a refusal too.
    if (m_nSetMountPointRefusals > 0) {
        --m_nSetMountPointRefusals;
        return Fail(ERROR_ACCESS_DENIED);
    }
    wchar_t chLetter = LetterOfMountPoint(pszMountPoint);
    std::wstring strVolume = pszVolume ? pszVolume : L"";
    const std::wstring strPrefix = L"\\\\?\\";
    // The minimum of six characters guarantees a name of at least one character between the prefix
    // and the closing backslash.
    if (!chLetter || strVolume.size() < strPrefix.size() + 2 || strVolume.compare(0, 4, strPrefix) != 0 ||
        strVolume.back() != L'\\')
        return Fail(ERROR_INVALID_PARAMETER);
    // Takes off the 4 characters in front and the backslash at the end: 49 characters leave the 44
    // of "Volume{...}".
    std::wstring strName = strVolume.substr(4, strVolume.size() - 5);
    const Object* pGuid = FindLocked(m_strDosDirectory + L"\\" + strName);
    if (!StartsNoCase(strName, L"Volume{") || !pGuid || pGuid->kind != ObjKind::Link)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!ResolveLetterLocked(chLetter).empty())
        return Fail(ERROR_DIR_NOT_EMPTY);
    // The letter gets the target of the GUID link, not the GUID link itself, because the lookups
    // here follow a single link and compare device names.
    AddObjectLocked(m_strDosDirectory + L"\\" + std::wstring(1, chLetter) + L":", ObjKind::Link, pGuid->strTarget);
    return TRUE;
}

// Removes the letter's link alone. The volume and its GUID link stay, so SetMountPoint can give it
// a letter again.
BOOL CMemNtSpace::DeleteMountPoint(const wchar_t* pszMountPoint)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_nDeleteMountPointCalls;
    wchar_t chLetter = LetterOfMountPoint(pszMountPoint);
    if (!chLetter)
        return Fail(ERROR_INVALID_PARAMETER);
    if (ResolveLetterLocked(chLetter).empty())
        return Fail(ERROR_FILE_NOT_FOUND);
    RemoveObject(m_strDosDirectory + L"\\" + std::wstring(1, chLetter) + L":");
    return TRUE;
}

bool CMemNtSpace::GetWindowsFolder(std::wstring* pPath)
{
    if (!m_bWindowsFolder)
        return false;
    *pPath = m_strWindowsFolder;
    return true;
}

bool CMemNtSpace::FileExists(const wchar_t* pszPath)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_mapFiles.count(Lower(pszPath)) != 0;
}

// The key must exist itself; being the parent of an existing key is not enough. The handle keeps
// the key's text and not a pointer, because UnloadHive can remove the key while the handle is
// open. There is one registry, so b64BitView does not change the result.
LONG CMemNtSpace::RegOpen(const wchar_t* pszPath, bool b64BitView, PlatRegKey* phKey)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::wstring strKey = Key(pszPath);
    if (!m_registry.count(strKey))
        return ERROR_FILE_NOT_FOUND;
    auto pHandle = std::make_unique<Handle>();
    pHandle->kind = Handle::RegKey;
    pHandle->strKey = strKey;
    *phKey = AddHandle(std::move(pHandle));
    return ERROR_SUCCESS;
}

LONG CMemNtSpace::RegQueryString(PlatRegKey hKey, const wchar_t* pszValue, DWORD cbMax, std::wstring* pValue)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Handle* p = FindHandle(hKey);
    if (!p || p->kind != Handle::RegKey)
        return ERROR_INVALID_HANDLE;
    auto itKey = m_registry.find(p->strKey);
    // The key was there at RegOpen, so its absence means it was removed since, for instance by
    // UnloadHive.
    if (itKey == m_registry.end())
        return ERROR_KEY_DELETED;
    auto it = itKey->second.find(Lower(pszValue));
    if (it == itKey->second.end())
        return ERROR_FILE_NOT_FOUND;
    // Types are not converted: a DWORD value read as a string is invalid data, and RegQueryDword
    // refuses strings in the same way.
    if (it->second.bDword)
        return ERROR_INVALID_DATA;
    // The limit is in bytes with the terminator counted: "abc" needs 8.
    if ((it->second.strData.size() + 1) * 2 > cbMax)
        return ERROR_MORE_DATA;
    *pValue = it->second.strData;
    return ERROR_SUCCESS;
}

LONG CMemNtSpace::RegQueryDword(PlatRegKey hKey, const wchar_t* pszValue, DWORD* pValue)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Handle* p = FindHandle(hKey);
    if (!p || p->kind != Handle::RegKey)
        return ERROR_INVALID_HANDLE;
    auto itKey = m_registry.find(p->strKey);
    if (itKey == m_registry.end())
        return ERROR_KEY_DELETED;
    auto it = itKey->second.find(Lower(pszValue));
    if (it == itKey->second.end())
        return ERROR_FILE_NOT_FOUND;
    if (!it->second.bDword)
        return ERROR_INVALID_DATA;
    *pValue = it->second.dwData;
    return ERROR_SUCCESS;
}

// A handle of another kind, or one already closed, is ignored without an error.
void CMemNtSpace::RegClose(PlatRegKey hKey)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Handle* p = FindHandle(hKey);
    if (p && p->kind == Handle::RegKey)
        m_mapHandles.erase(hKey);
}

// Copies a hive's keys into the registry below pszKeyName. Since it is a copy, values set there
// afterwards do not reach m_mapHives and are gone once the hive is unloaded. Planned refusals come
// first, then a missing file, then a key that is already in use.
LONG CMemNtSpace::LoadHive(const wchar_t* pszKeyName, const wchar_t* pszHiveFile)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_nHiveLoadRefusals > 0) {
        --m_nHiveLoadRefusals;
        return ERROR_SHARING_VIOLATION;
    }
    std::wstring strRoot = Key(pszKeyName);
    auto itHive = m_mapHives.find(Lower(pszHiveFile));
    if (itHive == m_mapHives.end())
        return ERROR_FILE_NOT_FOUND;
    if (m_registry.count(strRoot))
        return ERROR_ALREADY_EXISTS;
    // Creates the root key even if the hive holds no values for it; without it RegOpen and
    // UnloadHive would not find the loaded hive.
    m_registry[strRoot];
    for (const auto& key : itHive->second)
        m_registry[key.first.empty() ? strRoot : strRoot + L"\\" + key.first] = key.second;
    // Successful loads alone are recorded, in order and with the name as the caller spelled it.
    m_vecHiveLoads.push_back(pszKeyName);
    return ERROR_SUCCESS;
}

// Erases the key and all keys below it. Handles open on them are left in place; their queries then
// report ERROR_KEY_DELETED, and they still have to be closed.
LONG CMemNtSpace::UnloadHive(const wchar_t* pszKeyName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::wstring strRoot = Key(pszKeyName);
    if (!m_registry.count(strRoot))
        return ERROR_FILE_NOT_FOUND;
    for (auto it = m_registry.begin(); it != m_registry.end();) {
        // The backslash belongs to the compared prefix, so unloading "\registry\machine\sys"
        // leaves "\registry\machine\system" alone.
        if (it->first == strRoot || it->first.compare(0, strRoot.size() + 1, strRoot + L"\\") == 0)
            it = m_registry.erase(it);
        else
            ++it;
    }
    m_vecHiveUnloads.push_back(pszKeyName);
    return ERROR_SUCCESS;
}

// The request is recorded whether or not it is granted; one switch decides for all privileges.
bool CMemNtSpace::EnablePrivilege(DWORD dwLuid)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_vecPrivileges.push_back(dwLuid);
    return m_bPrivileges;
}

// Loads nothing: it notes the request and returns the status that was set beforehand. UnloadDriver
// writes to the same m_strLastDriverKey, so that field holds the key of the latest call of either
// kind.
LONG CMemNtSpace::LoadDriver(const wchar_t* pszServiceKey)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_nLoadDriverCalls;
    m_strLastDriverKey = pszServiceKey;
    return m_nLoadDriverStatus;
}

LONG CMemNtSpace::UnloadDriver(const wchar_t* pszServiceKey)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_nUnloadDriverCalls;
    m_strLastDriverKey = pszServiceKey;
    return m_nUnloadDriverStatus;
}

// The outputs are written just on success; on another result the caller's variables keep what they
// held.
PlatNtVersionResult CMemNtSpace::GetNtVersionNumbers(DWORD* pMajor, DWORD* pMinor, DWORD* pBuild)
{
    if (m_ntVersionResult != PlatNtVersion_Ok)
        return m_ntVersionResult;
    *pMajor = m_ntVersion[0];
    *pMinor = m_ntVersion[1];
    *pBuild = m_ntVersion[2];
    return PlatNtVersion_Ok;
}

// Has its own switch and numbers, separate from GetNtVersionNumbers, so the two sources can
// disagree or fail independently.
bool CMemNtSpace::GetVersionInfo(DWORD* pMajor, DWORD* pMinor, DWORD* pBuild)
{
    if (!m_bVersionInfo)
        return false;
    *pMajor = m_versionInfo[0];
    *pMinor = m_versionInfo[1];
    *pBuild = m_versionInfo[2];
    return true;
}

bool CMemNtSpace::GetProductType(DWORD* pType)
{
    if (!m_bProductType)
        return false;
    *pType = m_dwProductType;
    return true;
}
