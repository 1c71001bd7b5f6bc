// The files we write on FAT volumes judged by dosfstools and mtools: fsck.fat
// finds nothing to mend, mdir lists the long names, mtype reads every file
// back byte for byte.
#include "fatfilestest.h"
#include "toolrun.h"

using namespace fattest;

namespace {

// The volume alone, for fsck.fat (it takes no offset).
fs::path VolumeOnly(const fs::path& img, uint64_t nStart, const zxtest::TempDir& dir)
{
    if (nStart == 0)
        return img;
    const fs::path vol = dir / "volume-only.img";
    zxtest::CopyBytes(img.string(), nStart * 512, vol.string(), 0, 0, zxtest::CopyTo::Fresh);
    return vol;
}

std::string MtoolsOn(const fs::path& img, uint64_t nStart, const std::string& strTool, const std::wstring& strPath)
{
    std::string strUnix = PlatWideToNarrow(strPath);
    std::replace(strUnix.begin(), strUnix.end(), '\\', '/');
    const zxtest::ToolResult r =
        zxtest::RunTool("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " + strTool + " -i " +
                            zxtest::ShellQuote(img.string() + "@@" + std::to_string(nStart * 512)) + " " +
                            zxtest::ShellQuote("::" + strUnix),
                        false);
    return r.nExit == 0 ? r.strOut : "<exit " + std::to_string(r.nExit) + ">";
}

// fsck.fat -n finds nothing at all: no clusters to reclaim, FATs alike, the
// free count right.
std::string FsckComplaints(const fs::path& img)
{
    const zxtest::ToolResult r = zxtest::RunTool("fsck.fat -n " + zxtest::ShellQuote(img.string()) + " 2>&1", false);
    std::string strBad;
    std::istringstream in(r.strOut);
    std::string strLine;
    while (std::getline(in, strLine))
        if (!strLine.empty() && strLine.rfind("fsck.fat ", 0) != 0 && strLine.find(" files, ") == std::string::npos &&
            strLine.find("Checking we can access") == std::string::npos)
            strBad += strLine + "\n";
    if (r.nExit != 0)
        strBad += "exit " + std::to_string(r.nExit) + "\n";
    return strBad;
}

} // namespace

void fattest::CutJudge(const fs::path& img, uint64_t nStart)
{
    zxtest::TempDir dir;
    EXPECT_EQ(FsckComplaints(VolumeOnly(img, nStart, dir)), "");
}

TEST(FatFilesTools, WrittenTreeJudgedByFsckAndMtools)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    zxtest::TempDir dir;
    for (const char* pszFixture : {"fat12-floppy", "fat16-data", "fat32-small", "fat-disk-p2"}) {
        SCOPED_TRACE(pszFixture);
        const FixtureRow* r = FindRow(rows, pszFixture);
        ASSERT_NE(r, nullptr);
        const fs::path img = CopyFixture(dir, r->strImage);
        std::map<std::wstring, std::string> files;
        {
            Disks disks({DiskEntry(img, r->nSectorSize)});
            files = WriteSampleTree(0, static_cast<int64_t>(r->nStart));
        }
        const zxtest::ToolResult fsck =
            zxtest::RunTool("fsck.fat -n " + zxtest::ShellQuote(VolumeOnly(img, r->nStart, dir).string()) + " 2>&1");
        EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
        EXPECT_EQ(fsck.strOut.find("differ"), std::string::npos) << fsck.strOut;
        EXPECT_EQ(fsck.strOut.find("Free cluster summary"), std::string::npos) << fsck.strOut;
        for (const auto& [strPath, strContent] : files)
            EXPECT_EQ(MtoolsOn(img, r->nStart, "mtype", strPath), strContent) << PlatWideToNarrow(strPath);
        const std::string strRoot = MtoolsOn(img, r->nStart, "mdir -b -a", L"\\");
        EXPECT_NE(strRoot.find("::/\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 \xC3\xB1" "ame \xE2\x82\xAC.txt"),
                  std::string::npos)
            << strRoot;
        EXPECT_NE(strRoot.find("::/New folder with a long name/"), std::string::npos) << strRoot;
        EXPECT_EQ(strRoot.find("big.bin"), std::string::npos) << strRoot;
        const std::string strAttr = MtoolsOn(img, r->nStart, "mattrib", L"\\Locked.txt");
        std::string strFlags = strAttr.substr(0, strAttr.find("::/"));
        strFlags.erase(std::remove(strFlags.begin(), strFlags.end(), ' '), strFlags.end());
        EXPECT_EQ(strFlags, "AHR") << strAttr;
    }
}

namespace {

// A change through the seam, in parts that each stand once they returned
// (a file flushed halfway is two), and what each part leaves.
struct CutStep {
    const char* pszWhat;
    std::function<size_t(CFatVolFiles&)> fn;  // the parts that stood
    std::vector<std::map<std::wstring, std::string>> parts;  // path -> content, "<folder>" or "<missing>"
};

CutStep OneChange(const char* pszWhat, std::function<bool(CFatVolFiles&)> fn,
                  std::map<std::wstring, std::string> effect)
{
    return {pszWhat, [fn](CFatVolFiles& v) { return fn(v) ? size_t {1} : size_t {0}; }, {std::move(effect)}};
}

// A folder, a file's bytes, or nothing.
std::string SeamState(CFatVolFiles& vol, const std::wstring& strPath)
{
    DWORD dw = 0;
    if (vol.GetAttributes(strPath, &dw) && (dw & PLAT_ATTR_DIRECTORY))
        return "<folder>";
    return ReadWhole(vol, strPath);
}

using SeamTree = std::map<std::wstring, std::string>;

// The paths of a tree as the volume holds them now.
SeamTree SeamStates(uint32_t nDisk, const SeamTree& paths)
{
    SeamTree now;
    CFatVolFiles vol;
    if (!vol.Attach(nDisk, 0))
        return now;
    for (const auto& [strPath, strContent] : paths)
        now[strPath] = SeamState(vol, strPath);
    vol.Detach();
    return now;
}

} // namespace

namespace {

void SweepCutsOfChanges(const char* pszFixture)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    zxtest::TempDir dir;
    {
        const FixtureRow* r = FindRow(rows, pszFixture);
        ASSERT_NE(r, nullptr);
        const fs::path img = CopyFixture(dir, r->strImage);
        const std::wstring strFolder = L"\\Cut folder";
        const std::wstring strDoc = L"\\Docs\\Another long document name.txt";
        const std::string strHalf = Pattern(7000, 9);
        std::vector<CutStep> steps = {
            OneChange("rewritten in place", [](CFatVolFiles& v) { return WriteWhole(v, L"\\readme.txt", Pattern(5000, 1)); },
                      {{L"\\readme.txt", Pattern(5000, 1)}}),
            OneChange("a folder made", [&](CFatVolFiles& v) { return v.CreateFolder(strFolder); },
                      {{strFolder, "<folder>"}}),
            OneChange("a large file in pieces",
                      [&](CFatVolFiles& v) {
                          return WriteWhole(v, strFolder + L"\\A large file with a long name.bin", Pattern(200000, 2),
                                            65536);
                      },
                      {{strFolder + L"\\A large file with a long name.bin", Pattern(200000, 2)}}),
        };
        // Long names enough to grow the folder by a cluster (FAT32).
        for (int i = 0; i < 3; ++i) {
            const std::wstring strPath = strFolder + L"\\Member number " + std::to_wstring(i) + L" of the cut folder.txt";
            const std::string strContent = Pattern(300 + 200 * i, 20 + i);
            steps.push_back(OneChange("a member of the folder",
                                      [=](CFatVolFiles& v) { return WriteWhole(v, strPath, strContent); },
                                      {{strPath, strContent}}));
        }
        steps.push_back(OneChange("a replacement beside",
                                  [=](CFatVolFiles& v) { return WriteWhole(v, strDoc + L".zxtmp", Pattern(3000, 3)); },
                                  {{strDoc + L".zxtmp", Pattern(3000, 3)}}));
        steps.push_back(OneChange("renamed over", [=](CFatVolFiles& v) { return v.RenameOver(strDoc + L".zxtmp", strDoc); },
                                  {{strDoc + L".zxtmp", "<missing>"}, {strDoc, Pattern(3000, 3)}}));
        steps.push_back(OneChange(
            "renamed into another folder",
            [=](CFatVolFiles& v) { return v.RenameFile(L"\\UPPER.TXT", strFolder + L"\\Upper, moved.txt"); },
            {{L"\\UPPER.TXT", "<missing>"}, {strFolder + L"\\Upper, moved.txt", "upper\n"}}));
        steps.push_back(OneChange("deleted", [](CFatVolFiles& v) { return v.DeleteFile(L"\\big.bin"); },
                                  {{L"\\big.bin", "<missing>"}}));
        steps.push_back({"flushed halfway, then whole",
                         [&](CFatVolFiles& v) {
                             size_t nStood = 0;
                             PlatVolFile h = v.OpenWrite(L"\\Half.bin");
                             DWORD n = 0;
                             if (h && v.WriteAt(h, 0, strHalf.data(), 3000, &n) && v.Flush(h)) {
                                 nStood = 1;
                                 if (v.WriteAt(h, 3000, strHalf.data() + 3000, 4000, &n) && v.Flush(h))
                                     nStood = 2;
                             }
                             if (h)
                                 v.Close(h);
                             return nStood;
                         },
                         {{{L"\\Half.bin", strHalf.substr(0, 3000)}}, {{L"\\Half.bin", strHalf}}}});
        steps.push_back(OneChange("a folder removed", [](CFatVolFiles& v) { return v.RemoveFolder(L"\\EmptyDir"); },
                                  {{L"\\EmptyDir", "<missing>"}}));

        // Every path the series touches, and two it leaves alone, as they
        // were before it.
        SeamTree start;
        for (const CutStep& step : steps)
            for (const SeamTree& part : step.parts)
                for (const auto& [strPath, strContent] : part)
                    start[strPath] = "";
        start[L"\\Docs"] = "";
        start[L"\\A long file name with spaces.txt"] = "";
        {
            Disks disks({DiskEntry(img)});
            start = SeamStates(0, start);
        }
        // The series uncut, one attach per change: the image before each
        // change, the writes it makes, and what each of its parts leaves.
        std::vector<zxtest::SparseSnapshot> before(steps.size());
        std::vector<uint64_t> writes(steps.size());
        std::vector<std::vector<SeamTree>> states(steps.size());
        SeamTree now = start;
        for (size_t j = 0; j < steps.size(); ++j) {
            before[j].Take(img);
            states[j].push_back(now);
            for (const SeamTree& part : steps[j].parts) {
                for (const auto& [strPath, strContent] : part)
                    now[strPath] = strContent;
                states[j].push_back(now);
            }
            Disks disks({DiskEntry(img)});
            CFatVolFiles vol;
            ASSERT_TRUE(vol.Attach(0, 0));
            ASSERT_EQ(steps[j].fn(vol), steps[j].parts.size()) << steps[j].pszWhat;
            ASSERT_TRUE(vol.Detach());
            writes[j] = PlatGetWriteCount(0) + PlatGetFileWriteCount();
        }
        {
            Disks disks({DiskEntry(img)});
            EXPECT_EQ(SeamStates(0, now), now);
        }
        EXPECT_EQ(FsckComplaints(img), "");

        const fs::path cut = dir / "cut.img";
        const fs::path log = dir / "cut.img.fat0.undo";
        for (size_t j = 0; j < steps.size(); ++j) {
            for (uint64_t k = 0; k < writes[j]; ++k) {
                SCOPED_TRACE(std::string(steps[j].pszWhat) + ", cut at its write " + std::to_string(k));
                before[j].Restore(cut);
                Disks disks({DiskEntry(cut)});
                size_t nStood = 0;
                {
                    CFatVolFiles vol;
                    ASSERT_TRUE(vol.Attach(0, 0));
                    PlatInjectCutWithFiles(k);
                    nStood = steps[j].fn(vol);
                    vol.Detach();
                }
                PlatClearFaults();
                EXPECT_LT(nStood, steps[j].parts.size());
                // The next start settles what the cut left, or the next attach does.
                if (k % 2 == 0) {
                    EXPECT_TRUE(SettleFatFileLogs(0));
                }
                EXPECT_EQ(SeamStates(0, now), states[j][nStood]);
                EXPECT_FALSE(fs::exists(log));
                ASSERT_EQ(FsckComplaints(cut), "");
            }
        }
    }
}

} // namespace

// A cut at every write of each of a series of changes of files (a file
// rewritten in place, a folder made and grown by clusters, a replacement
// written beside and renamed over, a rename into another folder, a delete, a
// file flushed halfway, a folder removed), on FAT16 and FAT32, with the undo
// log's own writes counted: after the next start's settle, or the next
// attach, fsck.fat -n finds nothing to mend, no log is left, and every file
// and folder is as the change left it at its last part that stood; what was
// cut left nothing.
TEST(FatFilesCut, EveryCutLeavesACleanVolumeWithTheCutChangeUndoneOnFat16)
{
    SweepCutsOfChanges("fat16-data");
}

TEST(FatFilesCut, EveryCutLeavesACleanVolumeWithTheCutChangeUndoneOnFat32)
{
    SweepCutsOfChanges("fat32-small");
}
