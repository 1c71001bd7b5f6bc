// The file shredder's plan: what each method writes and how often, how a
// file is written pass after pass, the random names an item passes through
// before it is deleted, the order a folder is emptied in, and which paths it
// refuses to touch. The window and its worker do the file system's side.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/exec/wipemethod.h"

namespace uim {

// Methods carry the wipe methods' codes: 1 zeros, 2 random, 3 DoD, 4 Gutmann.
constexpr uint64_t kShredBlockBytes = 0x400000;
constexpr int kShredRenames = 26;
constexpr size_t kShredMaxItems = 300;   // items one pick or drop may add

// Passes of a method; 0 for a code that is none.
int ShredPasses(int32_t nMethod);
// The usage event's label of a method; empty for a code that is none.
const wchar_t* ShredUsageLabel(int32_t nMethod);
// What a file of nSize bytes costs in written bytes.
uint64_t ShredPlannedBytes(uint64_t nSize, int32_t nMethod);
// The bar: 100 when nothing is planned, else 95 % of the share written, at
// most 95 until the run ends.
int ShredProgressPercent(uint64_t nWritten, uint64_t nPlanned);

// The writes of one pass over a file of nSize bytes: one write of its size up
// to one block (a zero-length write for an empty file), else whole blocks and
// what remains, never a zero-length write after them.
std::vector<uint64_t> ShredWrites(uint64_t nSize);

// Fills the blocks of every pass from one generator seeded once from the
// system's entropy, so no two blocks of a run repeat each other.
class CShredFill {
public:
    // The data of a block of pass nPass (from 1) of nMethod; false for a
    // method code that is none. Three-byte patterns start afresh at each block.
    bool Fill(int32_t nMethod, int32_t nPass, uint8_t* p, size_t n);
    // A name of n characters of digits and ASCII letters.
    std::wstring RandomName(size_t n);

private:
    CWipeRandom m_rng;
};

// The file one pass writes through, opened anew for each pass so that each
// starts at offset 0 and reaches the disk (write-through, shared for reading
// only).
class IShredFile {
public:
    virtual ~IShredFile() = default;
    virtual bool Open() = 0;
    virtual bool GetSize(uint64_t* pSize) = 0;
    virtual bool Write(uint64_t nOffset, const uint8_t* p, size_t n) = 0;
    virtual void Close() = 0;
};

enum ShredResult {
    ShredRes_Done,
    ShredRes_Failed,     // an open, a size or a write failed, or the method is none
    ShredRes_Cancelled,  // the file is partly overwritten and keeps its name
};

// Overwrites the file with every pass of nMethod. Files above one block poll
// the cancel request before every block; smaller ones are never interrupted.
// Every write adds its length to the written bytes, which the window reads.
ShredResult OverwriteForShred(IShredFile& file, int32_t nMethod, CShredFill& fill, const std::atomic<bool>& bCancel,
                              std::atomic<uint64_t>& nWritten);

// The 26 paths an item takes before it is deleted: each in its folder, under
// a random name as long as its own and different from the one before.
std::vector<std::wstring> ShredRenameChain(const std::wstring& strPath, CShredFill& fill);

// One entry below a folder being shredded: its path from the folder with a
// leading separator, a folder's with a trailing one too.
struct ShredEntry {
    std::wstring strRel;
    bool bFolder = false;
};
// The entries of a folder: false when it cannot be listed.
using ShredLister = std::function<bool(const std::wstring& strFolder, std::vector<ShredEntry>& vecChildren)>;
// Lists everything below strRoot breadth first (a folder before its
// contents); children come with their names only. Stops when cancelled.
bool ListShredTree(const std::wstring& strRoot, const ShredLister& list, const std::atomic<bool>& bCancel,
                   std::vector<ShredEntry>& vecOut);
// The order a folder is emptied in: last found first, so every folder comes
// after all it holds; the volume's own folders at its top are left alone.
std::vector<ShredEntry> ShredOrder(const std::vector<ShredEntry>& vecListed);
// Whether the shredded folder itself is removed at the end: not a volume root.
bool ShredRemovesRoot(const std::wstring& strRoot);

// What the window does when a run ends.
struct ShredRunEnd {
    int nStatus = 2;             // 1 selected rows are left, 2 none
    bool bHideBar = false;       // the bar goes back to 0 and is hidden
    bool bOfferNextStart = false;  // ask to finish the rows left at the next start (the carried job)
    bool bCompletedRestart = false;  // a carried job inside WinPE is done: the completed notice restarts
    bool bUsageEvent = false;
};
ShredRunEnd DecideShredRunEnd(bool bRowsLeft, bool bCancelled, bool bWinPE, bool bCarried);
// The usage event's label after "Shred-files": "/" + method label, planned
// bytes, file count and whether the run was cancelled.
std::wstring ShredUsageText(int32_t nMethod, uint64_t nPlanned, int32_t nFiles, bool bCancelled);

// The folders the shredder protects: the Windows folder, the programs',
// the users' folders and every account's desktop on the Windows drive.
std::vector<std::wstring> ShredProtectedFolders(const std::wstring& strWindows,
                                                const std::vector<std::wstring>& vecUsers);

enum ShredRelation {
    ShredRel_None,
    ShredRel_Same,
    ShredRel_Inside,    // the path lies in the folder
    ShredRel_Holds,     // the path is an ancestor of the folder
};
// Paths compared without case, with "\\?\" and "/" as "\" spelled alike and
// "." and ".." taken out, whole components only.
ShredRelation RelateShredPath(const std::wstring& strPath, const std::wstring& strFolder);
// A path is refused when it is, lies in or holds a protected folder; for
// files too.
bool IsShredRefused(const std::wstring& strPath, const std::vector<std::wstring>& vecProtected);

} // namespace uim
