// Helpers of the tests of the files on FAT volumes: whole files in and out
// through the seam, the sample tree both builds write, and the judge of a
// volume after a cut (fsck.fat in the linux build).
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "fat/fatfiles.h"
#include "fattest.h"
#include "platform/image/imagedisks.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"

namespace fattest {

// The whole content, "<missing>" when the file cannot be opened or read.
inline std::string ReadWhole(IPlatVolFiles& vol, const std::wstring& strPath)
{
    PlatVolFile h = vol.OpenRead(strPath);
    if (!h)
        return "<missing>";
    uint64_t nSize = 0;
    std::string str;
    bool bOk = vol.GetSize(h, &nSize);
    // An odd block size, so reads start and end inside sectors.
    std::vector<char> buf(7001);
    for (uint64_t nAt = 0; bOk && nAt < nSize;) {
        DWORD nDone = 0;
        bOk = vol.ReadAt(h, nAt, buf.data(), static_cast<DWORD>(buf.size()), &nDone) && nDone > 0;
        str.append(buf.data(), nDone);
        nAt += nDone;
    }
    vol.Close(h);
    return bOk ? str : "<missing>";
}

// Writes the content in pieces of nPiece bytes and flushes; true when all of it is on the volume.
inline bool WriteWhole(IPlatVolFiles& vol, const std::wstring& strPath, const std::string& strContent,
                       size_t nPiece = 1 << 20)
{
    PlatVolFile h = vol.OpenWrite(strPath);
    if (!h)
        return false;
    bool bOk = true;
    for (size_t nAt = 0; bOk && nAt < strContent.size(); nAt += nPiece) {
        const size_t n = std::min(nPiece, strContent.size() - nAt);
        DWORD nDone = 0;
        bOk = vol.WriteAt(h, nAt, strContent.data() + nAt, static_cast<DWORD>(n), &nDone) && nDone == n;
    }
    bOk = bOk && vol.Flush(h);
    vol.Close(h);
    return bOk;
}

inline std::string Pattern(size_t nBytes, uint32_t nSeed)
{
    std::string s(nBytes, '\0');
    uint32_t x = nSeed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// On a volume filled by gen-fat.sh: a new folder with a long name holding a
// small file, a file written in pieces with a gap, an empty file and a folder
// of 40 long names (it grows by clusters); a Unicode name, an exact short
// name, a shorter replacement of readme.txt, a read-only hidden file; big.bin
// and EmptyDir removed. Returns every file written with its content.
inline std::map<std::wstring, std::string> WriteSampleTree(uint32_t nDisk, int64_t nStart)
{
    std::map<std::wstring, std::string> files;
    CFatVolFiles vol;
    EXPECT_TRUE(vol.Attach(nDisk, nStart));
    const std::wstring strTop = L"\\New folder with a long name";
    EXPECT_TRUE(vol.CreateFolder(strTop));
    files[strTop + L"\\Small.txt"] = "small\n";
    files[strTop + L"\\Empty file"] = "";
    files[L"\\\u00DCn\u00EFc\u00F6d\u00E9 \u00F1ame \u20AC.txt"] = "unicode\n";
    files[L"\\UPPER2.TXT"] = "upper two\n";
    files[L"\\readme.txt"] = "new\n";
    for (const auto& [strPath, strContent] : files)
        EXPECT_TRUE(WriteWhole(vol, strPath, strContent)) << PlatWideToNarrow(strPath);

    // Pieces that start and end inside sectors, then one past the end.
    const std::wstring strPieces = strTop + L"\\Pieces of a larger file.bin";
    std::string strExpect = Pattern((1 << 20) + 777, 7);
    PlatVolFile h = vol.OpenWrite(strPieces);
    EXPECT_NE(h, nullptr);
    if (h) {
        DWORD nDone = 0;
        for (const auto& [nAt, nLen] : {std::pair<size_t, size_t>{0, 5001}, {5001, 600000},
                                        {605001, strExpect.size() - 605001}})
            EXPECT_TRUE(vol.WriteAt(h, nAt, strExpect.data() + nAt, static_cast<DWORD>(nLen), &nDone));
        const std::string strTail = "tail after a gap";
        EXPECT_TRUE(vol.WriteAt(h, strExpect.size() + 3000, strTail.data(), static_cast<DWORD>(strTail.size()), &nDone));
        strExpect += std::string(3000, '\0') + strTail;
        vol.Close(h);
    }
    files[strPieces] = strExpect;

    EXPECT_TRUE(vol.CreateFolder(strTop + L"\\Many"));
    for (int i = 0; i < 40; ++i) {
        const std::wstring strPath = strTop + L"\\Many\\Member file number " + std::to_wstring(i) + L" of many.txt";
        files[strPath] = Pattern(100 + i * 37, i);
        EXPECT_TRUE(WriteWhole(vol, strPath, files[strPath]));
    }
    files[L"\\Locked.txt"] = "locked\n";
    EXPECT_TRUE(WriteWhole(vol, L"\\Locked.txt", "locked\n"));
    EXPECT_TRUE(vol.SetAttributes(L"\\Locked.txt", PLAT_ATTR_READONLY | PLAT_ATTR_HIDDEN | PLAT_ATTR_ARCHIVE));
    EXPECT_TRUE(vol.DeleteFile(L"\\big.bin"));
    EXPECT_TRUE(vol.RemoveFolder(L"\\EmptyDir"));
    // New names: one into another folder (a long name), one in its own
    // folder (the fixed root of FAT12/16); a taken name is refused.
    const std::vector<std::pair<std::wstring, std::wstring>> renames = {
        {L"\\readme.txt", strTop + L"\\Moved readme with a long name.txt"},
        {L"\\UPPER2.TXT", L"\\upper three.txt"},
    };
    for (const auto& [strFrom, strTo] : renames) {
        EXPECT_TRUE(vol.RenameFile(strFrom, strTo)) << PlatWideToNarrow(strFrom);
        files[strTo] = files[strFrom];
        files.erase(strFrom);
        DWORD dw = 0;
        EXPECT_FALSE(vol.GetAttributes(strFrom, &dw)) << PlatWideToNarrow(strFrom);
    }
    EXPECT_FALSE(vol.RenameFile(L"\\Locked.txt", L"\\upper three.txt"));
    EXPECT_EQ(PlatGetLastError(), PLAT_ERR_ALREADY_EXISTS);
    // Renamed over a file: the name keeps its place and takes the new bytes
    // (written beside in the same folder, or in another folder and larger
    // than the old file); a new name is a plain rename; a read-only file and
    // a folder are not replaced.
    const std::vector<std::tuple<std::wstring, std::wstring, std::string>> overs = {
        {L"\\upper three.txt.zxnew", L"\\upper three.txt", "upper three, replaced\n"},
        {strTop + L"\\Replacement of the readme.bin", L"\\readme.txt", Pattern(9000, 3)},
        {L"\\Beside.tmp", strTop + L"\\Not there before.txt", "renamed\n"},
    };
    for (const auto& [strFrom, strTo, strContent] : overs) {
        EXPECT_TRUE(WriteWhole(vol, strFrom, strContent)) << PlatWideToNarrow(strFrom);
        EXPECT_TRUE(vol.RenameOver(strFrom, strTo)) << PlatWideToNarrow(strTo);
        files[strTo] = strContent;
        DWORD dw = 0;
        EXPECT_FALSE(vol.GetAttributes(strFrom, &dw)) << PlatWideToNarrow(strFrom);
    }
    for (const std::wstring& strTo : {std::wstring(L"\\Locked.txt"), strTop}) {
        EXPECT_FALSE(vol.RenameOver(L"\\upper three.txt", strTo)) << PlatWideToNarrow(strTo);
        EXPECT_EQ(PlatGetLastError(), PLAT_ERR_ACCESS_DENIED);
    }
    EXPECT_TRUE(vol.Detach());
    return files;
}

// Every file reads back whole through a fresh attach.
inline void CheckFiles(uint32_t nDisk, int64_t nStart, const std::map<std::wstring, std::string>& files)
{
    CFatVolFiles vol;
    ASSERT_TRUE(vol.Attach(nDisk, nStart));
    for (const auto& [strPath, strContent] : files)
        EXPECT_EQ(ReadWhole(vol, strPath), strContent) << PlatWideToNarrow(strPath);
}

// A folder and files written one after another, a file written and deleted;
// what was written whole and flushed goes into *pWritten.
inline void CopySmallTree(CFatVolFiles& vol, std::map<std::wstring, std::string>* pWritten)
{
    if (!vol.CreateFolder(L"\\Cut tree"))
        return;
    for (int i = 0; i < 6; ++i) {
        const std::wstring strPath = L"\\Cut tree\\File number " + std::to_wstring(i) + L" with a long name.bin";
        const std::string strContent = Pattern(1500 + 900 * i, 100 + i);
        if (!WriteWhole(vol, strPath, strContent))
            return;
        (*pWritten)[strPath] = strContent;
    }
    // Its entry goes first: a delete cut short may have removed it already.
    if (WriteWhole(vol, L"\\Cut tree\\Doomed.txt", "doomed"))
        vol.DeleteFile(L"\\Cut tree\\Doomed.txt");
}

// The free count in the FAT32 FSInfo sector of an image volume at sector 0.
inline uint32_t FsInfoFreeCount(const fs::path& img, const FixtureRow& r)
{
    const uint64_t nBase = r.nStart * r.nSectorSize;
    const std::vector<uint8_t> boot = zxtest::ReadAt(img, nBase, 512);
    const uint16_t nInfo = GetLe16(&boot[fatdbr::kFsInfo32]);
    const std::vector<uint8_t> info = zxtest::ReadAt(img, nBase + static_cast<uint64_t>(nInfo) * r.nSectorSize, 512);
    return GetLe32(&info[fatfsinfo::kFreeCount]);
}

#ifdef _WIN32
// fsck.fat does not run in the windows build; the linux build judges the same cuts.
inline void CutJudge(const fs::path&, uint64_t) {}
#else
// fsck.fat -n on the volume at sector nStart finds nothing to mend: after a
// cut, the next attach has given the change that was cut back.
// (fatfiles_posix.cpp)
void CutJudge(const fs::path& img, uint64_t nStart);
#endif

} // namespace fattest
