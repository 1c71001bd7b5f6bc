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
// of another volume is edited in a working copy on the host and written back
// in place; its old bytes are kept beside it in "<name>.zxold" meanwhile, and
// stay there only when neither the new bytes nor the old ones could be
// written back (WriteFailed, logged with that name).
HostEditResult EditSeamFileOnHost(const std::wstring& strPath,
                                  const std::function<bool(const std::wstring& strHostPath)>& editor);

// A whole file of the volume-file seam, at most nLimit bytes.
bool ReadSeamFile(const std::wstring& strPath, std::vector<uint8_t>* pBytes, uint64_t nLimit);
// A file of the seam made to hold exactly the bytes, flushed.
bool WriteSeamFile(const std::wstring& strPath, const std::vector<uint8_t>& bytes);
