// One directory of the NT object namespace, listed with the target of every
// entry that is a symbolic link ("\GLOBAL??" for the volumes and letters,
// "\ArcName" for the firmware's names of partitions). Entries that are no
// links (devices, sub-directories) and links whose target cannot be read are
// left out.
//
//     SymlinkControl links;
//     uint32_t nBytes = 0;
//     if (links.LoadNtFunctions() && links.OpenDirectory(L"\\GLOBAL??")) {
//         links.EnumDirectory(nullptr, &nBytes);              // the size
//         MemoryControl mem;
//         auto* p = static_cast<ObjectDirectoryEntry*>(mem.Alloc(nBytes));
//         if (links.EnumDirectory(p, &nBytes)) ...            // nBytes / sizeof(*p) records
//         links.CloseDirectory();
//     }
#pragma once

#include <cstdint>

#include "platform/win.h"

class IPlatNtSpace;

namespace NQBASE_STATIC {

constexpr uint32_t kObjectNameChars = 512;

// One link of a listing: three zero-terminated, zero-padded fields, each cut
// to 511 characters (3072 bytes in the windows build).
struct ObjectDirectoryEntry {
    wchar_t szName[kObjectNameChars];    // as the directory lists it ("C:", "Volume{...}")
    wchar_t szType[kObjectNameChars];    // the object type ("SymbolicLink")
    wchar_t szTarget[kObjectNameChars];  // the link's target ("\Device\HarddiskVolume3")
};
#ifdef _WIN32
static_assert(sizeof(ObjectDirectoryEntry) == 3072, "records of 3072 bytes");
#endif

// What one listing may take, as the system's one-call directory query
// counts it (a 32-byte record per entry and one that ends the list, then
// every name and type name with its terminator): a larger directory cannot
// be listed.
constexpr uint32_t kDirectoryListingBytes = 0x800000;

class ISymlinkControl {
public:
    // Deletes the object (an open directory is closed with it).
    virtual void Release() = 0;
    // The namespace of the process and its object routines are there.
    virtual bool LoadNtFunctions() = 0;
    // Opens the object directory (case ignored) and keeps its path (cut to
    // 511 characters); false (and the path kept before) when it is missing
    // or not a directory.
    virtual bool OpenDirectory(const wchar_t* pszPath) = 0;
    // Lists the links of the open directory. When *pLength holds at least
    // sizeof(ObjectDirectoryEntry) for each link, the records are copied to
    // pEntries in listing order and *pLength is left as it was; otherwise
    // nothing is copied, *pLength is set to the bytes needed and false is
    // given. False with *pLength untouched when the directory cannot be
    // listed (no directory open, a failed query, a listing too large).
    virtual bool EnumDirectory(ObjectDirectoryEntry* pEntries, uint32_t* pLength) = 0;
    // Closes the directory; true whatever the system says.
    virtual bool CloseDirectory() = 0;

protected:
    ~ISymlinkControl() = default;
};

class SymlinkControl final : public ISymlinkControl {
public:
    SymlinkControl() = default;
    ~SymlinkControl();
    SymlinkControl(const SymlinkControl&) = delete;
    SymlinkControl& operator=(const SymlinkControl&) = delete;

    void Release() override;
    bool LoadNtFunctions() override;
    bool OpenDirectory(const wchar_t* pszPath) override;
    bool EnumDirectory(ObjectDirectoryEntry* pEntries, uint32_t* pLength) override;
    bool CloseDirectory() override;

    const wchar_t* DirectoryPath() const { return m_szPath; }

private:
    IPlatNtSpace* m_pNt = nullptr;
    HANDLE m_hDirectory = nullptr;
    wchar_t m_szPath[kObjectNameChars] = {};
};

}  // namespace NQBASE_STATIC
