// The outside judges of a moved or resized FAT volume (linux build only:
// include from *_posix.cpp files): fsck.fat on the volume at its place, and
// the folders and file hashes that mtools reads back.
#pragma once

#include "fatmovetest.h"
#include "toolrun.h"

namespace fatmovetest {

// fsck.fat -n on the nSectors sectors at nStart of the disk image; the tool's
// exit code and its words.
inline zxtest::ToolResult FsckVolume(const fs::path& disk, uint64_t nStart, uint64_t nSectors,
                                     const zxtest::TempDir& dir)
{
    const fs::path vol = dir / "judged-volume.img";
    fs::remove(vol);
    zxtest::CopyBytes(disk.string(), nStart * 512, vol.string(), 0, nSectors * 512, zxtest::CopyTo::Fresh);
    zxtest::ToolResult r = zxtest::RunTool("fsck.fat -n " + zxtest::ShellQuote(vol.string()));
    fs::remove(vol);
    return r;
}

// path|sha256 of every file and "path|dir" of every folder, sorted.
inline std::string TreeOf(const fs::path& disk, uint64_t nStart)
{
    return zxtest::RunTool("bash " + zxtest::ShellQuote(zxtest::FixturePath("fat-tree.sh").string()) + " " +
                               zxtest::ShellQuote(disk.string()) + " " + std::to_string(nStart * 512),
                           false)
        .strOut;
}

// Both judges: the volume passes fsck.fat and holds the fixture's tree.
inline void ExpectSameVolume(const fs::path& disk, uint64_t nStart, uint64_t nSectors, const MoveFixture& fx,
                             const zxtest::TempDir& dir)
{
    const zxtest::ToolResult fsck = FsckVolume(disk, nStart, nSectors, dir);
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
    EXPECT_EQ(TreeOf(disk, nStart), ReadTreeFile(fx));
}

} // namespace fatmovetest
