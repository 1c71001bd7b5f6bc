// boot.ini's ARC paths kept in step with a renumbering of partitions.
//
// An entry names Windows' partition as
//   multi(0)disk(0)rdisk(R)partition(N)             (kind multi)
//   signature(S)disk(D)rdisk(0)partition(N)         (kinds signature and scsi)
// with N the partition's number as Windows counts the table's entries. When
// the numbers change, every line naming an old number is rewritten to the new
// one; a line is rewritten at most once per update, so 2 -> 3 and 3 -> 4 in
// one update move each line one step. The replaced ARC text is written in
// lower case; everything else in the line stays byte for byte, long lines
// included. The file is written only when a line changed, as a whole: a new
// file beside it, renamed over it with the old file's attributes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t ARC_MULTI = 0;
constexpr uint32_t ARC_SIGNATURE = 1;
constexpr uint32_t ARC_SCSI = 2;
constexpr uint32_t ARC_INVALID = 3;

struct ArcPath {
    uint32_t nKind = ARC_INVALID;
    uint8_t nMulti = 0;
    uint8_t nScsi = 0;
    uint32_t nSignature = 0;
    uint8_t nDisk = 0;
    uint8_t nRdisk = 0;
    uint8_t nPartition = 0;
};

// Parses an ARC path ("multi(0)disk(0)rdisk(1)partition(2)\"); false for a
// path of no accepted form, a field that is not a number of its base, or a
// number too large for its field.
bool AnalyseArcInfo(const std::string& strPath, ArcPath* pArc);
// The ARC text naming partition nPartition of the path's disk (the signature
// kinds with the given disk signature); empty for an invalid kind.
std::string ArcText(const ArcPath& arc, uint32_t nSignature, uint32_t nPartition);

// The lines of a boot.ini, each with its line end as it was.
std::vector<std::string> SplitBootIniLines(const std::string& strText);
// The lines joined again, every line ending in CR LF.
std::string JoinBootIniLines(const std::vector<std::string>& lines);
// Whether a line holds the text, ignoring case.
bool BootIniNames(const std::vector<std::string>& lines, const std::string& strArc);
// Replaces the first occurrence of the old text (ignoring case) in every line
// not yet in the rewritten list, and adds the line to it. True when a line changed.
bool RewriteBootIniLines(std::vector<std::string>* pLines, std::vector<size_t>* pRewritten, const std::string& strOld,
                         const std::string& strNew);

// One renumbered partition: its ARC path, the disk signatures before and
// after (a copy to another disk changes it), the numbers before and after.
struct BootIniChange {
    ArcPath arc;
    uint32_t nOldSignature = 0;
    uint32_t nNewSignature = 0;
    uint32_t nOldNumber = 0;
    uint32_t nNewNumber = 0;
};

class CBootIni {
public:
    explicit CBootIni(std::wstring strPath) : m_strPath(std::move(strPath)) {}

    // 1 when boot.ini names the partition with that number, 0 when not or when it cannot be read.
    int IsExistArcItem(const ArcPath& arc, uint32_t nSignature, uint32_t nNumber);
    // 1 when every change is in the file (or none was needed), 0 when the
    // file could not be read or written; then it is as it was.
    int UpdateBootIni(const std::vector<BootIniChange>& changes);

private:
    bool ReadLines(std::vector<std::string>* pLines);

    std::wstring m_strPath;
};
