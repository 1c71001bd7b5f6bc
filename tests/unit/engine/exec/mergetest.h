// Merges of FAT partitions on an image disk: two FAT32 partitions made by the
// queue, filled with files through our FAT file writer, then merged; and the
// files read back from whatever partitions the table names afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "exectest.h"
#include "fat/fatfiles.h"
#include "platform/textconv.h"

namespace mergetest {

using FileMap = std::map<std::wstring, std::string>;

inline std::string Pattern(size_t nBytes, char chSeed)
{
    std::string str(nBytes, 0);
    for (size_t i = 0; i < nBytes; ++i)
        str[i] = static_cast<char>(chSeed + (i * 7 + i / 511) % 61);
    return str;
}

// The files of the first partition (the source when the second is kept).
inline FileMap FirstFiles()
{
    return {{L"\\one.txt", "first volume\n"},
            {L"\\Long folder name\\nested file.bin", Pattern(3 << 20, 'a')},
            {L"\\Long folder name\\deeper\\x.dat", Pattern(70000, 'k')},
            {L"\\empty.txt", ""}};
}
inline FileMap SecondFiles()
{
    return {{L"\\two.txt", "second volume\n"}, {L"\\keep\\b.bin", Pattern(1 << 20, 'q')}};
}

// Writes the files (and their folders) into the FAT volume at nStart.
inline void WriteFiles(uint32_t nDisk, int64_t nStart, const FileMap& files)
{
    CFatVolFiles vol;
    ASSERT_TRUE(vol.Attach(nDisk, nStart));
    for (const auto& [strPath, strData] : files) {
        for (size_t n = strPath.find(L'\\', 1); n != std::wstring::npos; n = strPath.find(L'\\', n + 1)) {
            DWORD dw = 0;
            if (!vol.GetAttributes(strPath.substr(0, n), &dw))
                ASSERT_TRUE(vol.CreateFolder(strPath.substr(0, n)));
        }
        PlatVolFile h = vol.OpenWrite(strPath);
        ASSERT_NE(h, nullptr);
        DWORD nDone = 0;
        if (!strData.empty())
            ASSERT_TRUE(vol.WriteAt(h, 0, strData.data(), static_cast<DWORD>(strData.size()), &nDone));
        vol.Close(h);
    }
    ASSERT_TRUE(vol.Detach());
}

inline void ReadTree(CFatVolFiles& vol, const std::wstring& strFolder, FileMap* pOut)
{
    std::vector<PlatDirEntry> vec;
    if (!vol.List(strFolder.empty() ? L"\\" : strFolder, &vec))
        return;
    for (const PlatDirEntry& e : vec) {
        const std::wstring strPath = strFolder + L"\\" + e.strName;
        if (e.dwAttributes & PLAT_ATTR_DIRECTORY) {
            ReadTree(vol, strPath, pOut);
            continue;
        }
        PlatVolFile h = vol.OpenRead(strPath);
        if (!h)
            continue;
        uint64_t nSize = 0;
        vol.GetSize(h, &nSize);
        std::string str(static_cast<size_t>(nSize), 0);
        DWORD nDone = 0;
        if (nSize && !vol.ReadAt(h, 0, str.data(), static_cast<DWORD>(nSize), &nDone))
            str = "<unreadable>";
        vol.Close(h);
        (*pOut)[strPath] = str;
    }
}

// Every file of the FAT volume at nStart; false when it cannot be attached.
inline bool ReadFiles(uint32_t nDisk, int64_t nStart, FileMap* pOut)
{
    CFatVolFiles vol;
    if (!vol.Attach(nDisk, nStart))
        return false;
    ReadTree(vol, L"", pOut);
    vol.Detach();
    return true;
}

// The merge folder's name ("copied-drive-<tick>") in a file list, or "".
inline std::wstring MergeFolderOf(const FileMap& files)
{
    for (const auto& [strPath, strData] : files)
        if (strPath.rfind(L"\\copied-drive-", 0) == 0)
            return strPath.substr(0, strPath.find(L'\\', 1));
    return std::wstring();
}

class MergeFixture : public exectest::ExecFixture {
protected:
    static constexpr int64_t kDiskSectors = 4000000;

    // Two FAT32 partitions of nFirst and nSecond sectors from sector 2048,
    // made by the queue and filled with the two file sets.
    void MakeTwo(int64_t nFirst, int64_t nSecond)
    {
        NewImage(kDiskSectors);
        Load();
        m_nFirst = QueueCreate(0, 2048, nFirst, FSys_Fat32, L"FIRST");
        ASSERT_NE(m_nFirst, 0);
        m_nSecond = QueueCreate(0, m_nFirst + nFirst, nSecond, FSys_Fat32, L"SECOND");
        ASSERT_NE(m_nSecond, 0);
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        ASSERT_NO_FATAL_FAILURE(WriteFiles(0, m_nFirst, FirstFiles()));
        ASSERT_NO_FATAL_FAILURE(WriteFiles(0, m_nSecond, SecondFiles()));
        Reload();
        const auto parts = TableParts();
        ASSERT_EQ(parts.size(), 2u);
        m_nEnd = parts[1].first + parts[1].second;
    }
    // The operation object bound afresh to the disks as they are.
    void Reload()
    {
        ManagerPtr pNow = Reread();
        ASSERT_EQ(m_op.Init(pNow.get()), 1);
        m_pMgr = std::move(pNow);
    }
    // Lets go of the image files (so that a test can put others in place).
    void Unload()
    {
        m_pReread.reset();
        m_pMgr.reset();
        m_pList.reset();
    }
    int QueueMerge(bool bKeepFirst)
    {
        MergeParam p{};
        p.nDiskIndex = 0;
        p.chLetter = L'*';
        p.nFirstStart = m_nFirst;
        p.nSecondStart = m_nSecond;
        p.nFreeStart = -1;
        p.bRight = bKeepFirst ? 1 : 0;
        return m_op.Merge(p);
    }
    // The FAT partitions the disk's table names now, by start.
    std::vector<std::pair<int64_t, int64_t>> TableParts()
    {
        std::vector<std::pair<int64_t, int64_t>> vec;
        ManagerPtr p = Reread();
        IPartMgr* pPm = FindPartMgr(p->GetLast(), 0);
        for (IPart* q = pPm ? pPm->GetFirstPart() : nullptr; q; q = pPm->GetNextPart())
            if (q->GetSystemId() != 0)
                vec.emplace_back(q->GetStartSector(), q->GetEntryTotalSector());
        return vec;
    }
    // Every file of both sets is whole in one of the partitions the table
    // names: at its own path, or below the merge folder.
    void ExpectEveryFileSomewhere()
    {
        std::map<std::wstring, std::vector<std::string>> found;
        std::string strSeen;
        for (const auto& [nStart, nSize] : TableParts()) {
            FileMap files;
            EXPECT_TRUE(ReadFiles(0, nStart, &files)) << "partition at " << nStart;
            strSeen += "partition " + std::to_string(nStart) + " +" + std::to_string(nSize) + ":";
            for (const auto& [strPath, strData] : files)
                strSeen += " " + PlatWideToNarrow(strPath) + "(" + std::to_string(strData.size()) + ")";
            strSeen += "\n";
            const std::wstring strFolder = MergeFolderOf(files);
            for (const auto& [strPath, strData] : files) {
                if (!strFolder.empty() && strPath.rfind(strFolder + L"\\", 0) == 0)
                    found[strPath.substr(strFolder.size())].push_back(strData);
                else
                    found[strPath].push_back(strData);
            }
        }
        for (const FileMap& want : {FirstFiles(), SecondFiles()}) {
            for (const auto& [strPath, strData] : want) {
                const std::vector<std::string>& vec = found[strPath];
                EXPECT_TRUE(std::find(vec.begin(), vec.end(), strData) != vec.end())
                    << PlatWideToNarrow(strPath) << "\n" << strSeen;
            }
        }
    }

    int64_t m_nFirst = 0;
    int64_t m_nSecond = 0;
    int64_t m_nEnd = 0;  // the end of the second partition's entry
};

}  // namespace mergetest
