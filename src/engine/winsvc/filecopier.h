// The file and folder copier: copies one file in large blocks, or a folder
// tree, through the volume-file seam (platform/volfiles.h), so the same code
// copies between host folders, mounted volumes and test volumes. Used
// wherever boot files, the boot-time program, WinPE files or a portable copy
// of the program are put on a volume.
//
// A copy counts only when every byte reached the target: a failed or short
// write (a full disk included) deletes the partial target and reports
// failure; the source is never touched. Links and junctions (reparse points)
// are never followed, so a tree copy stays inside the source volume.
#pragma once

#include <cstdint>
#include <string>

class CFileCopier {
public:
    // The block a file is copied in.
    static constexpr uint32_t kBlockBytes = 4u << 20;

    // Copies one file; an existing target is overwritten and ends up holding
    // exactly the source's bytes, with the source's attributes (read-only,
    // hidden, system, archive). 1 when every byte was copied, else 0 with
    // the reason in PlatGetLastError and no target left behind.
    int StartCopyFile(const std::wstring& strSource, const std::wstring& strTarget);
    // Copies the tree below strSource into strTarget (which must exist),
    // creating folders as needed; a root folder "System Volume Information"
    // with exactly the folder, system and hidden attributes is left out, and
    // so is every reparse point. 1 when every entry was copied; 0 at the
    // first failure (entries copied before it stay).
    int CopyDirectory(const std::wstring& strSource, const std::wstring& strTarget);
};
