// The shred job carried into WinPE: "ShreadConfig.dat" in the Windows folder
// of a volume, UTF-16LE tagged blocks naming the method and each item by its
// volume and its path there. The program writes it when the user asks to
// finish a run at the next start, and takes it up there only when it is the
// program's own: our marker names the volume the file was written on, so a
// file put there by anyone else, or copied from elsewhere, is never run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uim {

constexpr const wchar_t* kShredJobFileName = L"ShreadConfig.dat";

struct ShredJobItem {
    std::wstring strVolumeName;   // Volume{GUID}
    std::wstring strStorageName;  // STORAGE#Volume#...
    std::wstring strRelPath;      // from the volume's root, beginning with "\"
};

struct ShredJob {
    int32_t nMethod = 0;          // 0: no complete method block
    std::vector<ShredJobItem> items;
    std::wstring strMarkerVolume; // Volume{GUID} of the volume the program wrote the file on; empty: not ours
};

// The file's bytes.
std::vector<uint8_t> EncodeShredJob(const ShredJob& job);
// Reads the file's bytes (up to the first zero unit): the last complete
// method block wins; item blocks lacking an element are skipped.
ShredJob DecodeShredJob(const uint8_t* pBytes, size_t nBytes);

// A relative path the job may name: from the root ("\" first), at least one
// name, no "." or ".." step, no drive, stream or device syntax, no control
// characters.
bool IsShredJobPathSound(const std::wstring& strRelPath);

enum ShredJobVerdict {
    ShredJob_Run,          // offer it to the user
    ShredJob_NotOurs,      // no marker, or one naming another volume: left alone
    ShredJob_BadMethod,
    ShredJob_BadPath,      // an item's path is not sound: the whole job is refused
    ShredJob_Empty,
};
// Whether a job found on the volume strFoundOn may be offered to run.
ShredJobVerdict JudgeShredJob(const ShredJob& job, const std::wstring& strFoundOn);

// A volume as the system lists it now.
struct ShredJobVolume {
    wchar_t chLetter = 0;         // 0: no drive letter
    std::wstring strVolumeName;   // Volume{GUID}
    std::wstring strStorageName;
};

// The items' paths on the volumes as they are lettered now ("E:\Data\a.txt"):
// an item is found by its volume name, else by its storage name; one whose
// volume has no letter is skipped. Only for a job JudgeShredJob let run.
std::vector<std::wstring> ResolveShredJob(const ShredJob& job, const std::vector<ShredJobVolume>& vecVolumes);

// The job that finishes the paths left at the next start, written on the
// volume strMarkerVolume. False, with nothing, when a path is not on a
// lettered volume of the list or is not one the job may name.
bool BuildShredJob(int32_t nMethod, const std::vector<std::wstring>& vecPaths,
                   const std::vector<ShredJobVolume>& vecVolumes, const std::wstring& strMarkerVolume, ShredJob* pJob);

} // namespace uim
