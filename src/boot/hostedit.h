// A file of the volume-file seam edited by code that works on host paths
// (the hive layer, the raw store patches). With the host's own files the
// editor gets the file's own path, so its own safe replace applies. A file of
// a volume that no system mounted (a partition of an image disk) is copied to
// a host file first, edited there, and written back only when its bytes
// changed; when the write-back fails the old bytes are put back and the
// failure is reported.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class HostEditResult {
    Done,         // edited (or left as it was by the editor's choice)
    Missing,      // the file could not be read
    EditFailed,   // the editor reported failure; the file is as it was
    WriteFailed,  // the edited bytes did not reach the volume
};

// The editor gets a host path and returns whether its work succeeded. A file
// of another volume is edited in a working copy on the host (in a folder of
// its own that only this user can open) and written back as one
// replacement (ReplaceSeamFile): a cut leaves the old bytes or the new ones.
// What a cut left of an earlier replacement is settled first.
HostEditResult EditSeamFileOnHost(const std::wstring& strPath,
                                  const std::function<bool(const std::wstring& strHostPath)>& editor);

// ---- a file of the seam replaced in one step ----
// New bytes of a file that exists are written whole beside it
// ("<name>.zxnew") and then take its name (RenameOver): a cut leaves the
// file as it was or as it is meant to be, and on a volume whose rename over
// drops the old file first (NTFS) the whole new file beside a missing name,
// which stands for the file. A file that does not exist yet is written whole
// as "<name>.zxtmp" and then renamed: a cut leaves no file or the whole one.
bool ReplaceSeamFile(const std::wstring& strPath, const std::vector<uint8_t>& bytes);
// The path that holds a file's bytes now: the file, or the whole new file a
// cut left beside its missing name. Empty when neither is there.
std::wstring SeamFileHeldAt(const std::wstring& strPath);
// Finishes or undoes what a cut left of a replacement: the whole new file
// beside a missing name takes it; one beside the file, and a new file never
// renamed, go. The "<name>.zxold" an earlier write in place kept is put back
// when the file is not whole without it (a hive that does not check, an
// empty or missing file) and goes otherwise. False when that cannot be done.
bool SettleSeamFile(const std::wstring& strPath);

// A whole file of the volume-file seam, at most nLimit bytes.
bool ReadSeamFile(const std::wstring& strPath, std::vector<uint8_t>* pBytes, uint64_t nLimit);
// A file of the seam made to hold exactly the bytes, flushed.
bool WriteSeamFile(const std::wstring& strPath, const std::vector<uint8_t>& bytes);
