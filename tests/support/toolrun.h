// Running the outside tools that judge what we wrote (linux build only:
// include it from *_posix.cpp files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zxtest {

struct ToolResult {
    std::string strOut;
    int nExit = -1;  // -1 when the tool could not run or did not exit
};

// Runs one shell command line and collects its standard output, and its
// error output too unless bErrors is false.
ToolResult RunTool(const std::string& strCommand, bool bErrors = true);

// A word the shell takes literally, whatever it holds.
std::string ShellQuote(const std::string& str);

// Runs a tool on a copy of sectors [nStart, nStart + nCount) of an image (a
// volume cut out of a disk image); the tool gets the copy's path last.
ToolResult RunToolOnSlice(const std::string& strTool, const std::string& strImage, uint64_t nStart, uint64_t nCount);

// The judge of an NTFS volume we wrote (strVolume: a file holding the
// volume alone): ntfsresize -i -f, which accounts every cluster of every
// record against $Bitmap (this ntfs-3g's ntfsresize --check passes volumes
// where they disagree), then ntfsfix -n. nExit 0 when both pass; their
// output either way.
ToolResult JudgeNtfs(const std::string& strVolume);

// The text without its trailing line ends.
std::string TrimLineEnds(std::string str);

// How CopyBytes treats its destination.
enum class CopyTo {
    Fresh,       // emptied first; all-zero blocks are skipped and the file is
                 // then given its full length, so it stays sparse
    Over,        // every byte written over what the file holds
    OverSparse,  // like Over, but all-zero blocks are skipped: only for a
                 // range the caller knows to read as zeros already
};

// Copies nBytes from byte nFrom of strSrc to byte nTo of strDst in large
// blocks (nBytes 0: to the end of the source); the destination is made when
// missing. False when a file cannot be opened, the source ends before nBytes,
// or a write falls short.
bool CopyBytes(const std::string& strSrc, uint64_t nFrom, const std::string& strDst, uint64_t nTo,
               uint64_t nBytes, CopyTo to);

// Every file and folder of the NTFS volume in strVolume (a file holding the
// volume alone) as ntfs-3g's ntfsls lists it, in every name space, as paths
// "/a/b" from the root ("." and ".." left out). bForce: also a volume marked
// for a check (as ntfsfix leaves one it put right).
std::vector<std::string> NtfsTreePaths(const std::string& strVolume, bool bForce = false);

}  // namespace zxtest
