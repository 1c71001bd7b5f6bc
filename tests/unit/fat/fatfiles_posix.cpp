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

// One change through the seam, and what it leaves once it stands.
struct CutStep {
    const char* pszWhat;
    std::function<bool(CFatVolFiles&)> fn;
    std::map<std::wstring, std::string> effect;  // path -> content, "<folder>" or "<missing>"
};

std::string SeamState(CFatVolFiles& vol, const std::wstring& strPath, const std::string& strKind)
{
    if (strKind != "<folder>")
        return ReadWhole(vol, strPath);
    DWORD dw = 0;
    return vol.GetAttributes(strPath, &dw) && (dw & PLAT_ATTR_DIRECTORY) ? "<folder>" : "<missing>";
}

} // namespace

// A cut at every write of a series of changes of files (a file rewritten in
// place, a folder made and grown by clusters, a replacement written beside
// and renamed over, a rename into another folder, a delete, a file flushed
// halfway, a folder removed), on FAT16 and FAT32, with the undo log's own
// writes counted: after the next attach, or the start's settle, fsck.fat -n
// finds nothing to mend, no log is left, and every file and folder is as the
// series left it after its last change that stood; the change that was cut
// left nothing.
TEST(FatFilesCut, EveryCutLeavesACleanVolumeWithTheCutChangeUndone)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    zxtest::TempDir dir;
    for (const char* pszFixture : {"fat16-data", "fat32-small"}) {
        SCOPED_TRACE(pszFixture);
        const FixtureRow* r = FindRow(rows, pszFixture);
        ASSERT_NE(r, nullptr);
        const fs::path img = CopyFixture(dir, r->strImage);
        const std::wstring strFolder = L"\\Cut folder";
        const std::string strHalf = Pattern(7000, 9);
        PlatVolFile hHalf = nullptr;
        std::vector<CutStep> steps = {
            {"rewritten in place", [](CFatVolFiles& v) { return WriteWhole(v, L"\\readme.txt", Pattern(5000, 1)); },
             {{L"\\readme.txt", Pattern(5000, 1)}}},
            {"a folder made", [&](CFatVolFiles& v) { return v.CreateFolder(strFolder); }, {{strFolder, "<folder>"}}},
            {"a large file in pieces",
             [&](CFatVolFiles& v) {
                 return WriteWhole(v, strFolder + L"\\A large file with a long name.bin", Pattern(200000, 2), 65536);
             },
             {{strFolder + L"\\A large file with a long name.bin", Pattern(200000, 2)}}},
        };
        // Long names enough to grow the folder by clusters.
        for (int i = 0; i < 3; ++i) {
            const std::wstring strPath = strFolder + L"\\Member number " + std::to_wstring(i) + L" of the cut folder.txt";
            const std::string strContent = Pattern(300 + 200 * i, 20 + i);
            steps.push_back({"a member of the folder", [=](CFatVolFiles& v) { return WriteWhole(v, strPath, strContent); },
                             {{strPath, strContent}}});
        }
        const std::wstring strDoc = L"\\Docs\\Another long document name.txt";
        steps.push_back({"a replacement beside",
                         [=](CFatVolFiles& v) { return WriteWhole(v, strDoc + L".zxtmp", Pattern(3000, 3)); },
                         {{strDoc + L".zxtmp", Pattern(3000, 3)}}});
        steps.push_back({"renamed over", [=](CFatVolFiles& v) { return v.RenameOver(strDoc + L".zxtmp", strDoc); },
                         {{strDoc + L".zxtmp", "<missing>"}, {strDoc, Pattern(3000, 3)}}});
        steps.push_back({"renamed into another folder",
                         [=](CFatVolFiles& v) { return v.RenameFile(L"\\UPPER.TXT", strFolder + L"\\Upper, moved.txt"); },
                         {{L"\\UPPER.TXT", "<missing>"}, {strFolder + L"\\Upper, moved.txt", "upper\n"}}});
        steps.push_back({"deleted", [](CFatVolFiles& v) { return v.DeleteFile(L"\\big.bin"); },
                         {{L"\\big.bin", "<missing>"}}});
        steps.push_back({"half written and flushed",
                         [&](CFatVolFiles& v) {
                             hHalf = v.OpenWrite(L"\\Half.bin");
                             DWORD n = 0;
                             return hHalf && v.WriteAt(hHalf, 0, strHalf.data(), 3000, &n) && v.Flush(hHalf);
                         },
                         {{L"\\Half.bin", strHalf.substr(0, 3000)}}});
        steps.push_back({"the other half",
                         [&](CFatVolFiles& v) {
                             DWORD n = 0;
                             const bool bOk = v.WriteAt(hHalf, 3000, strHalf.data() + 3000, 4000, &n) && v.Flush(hHalf);
                             v.Close(hHalf);
                             hHalf = nullptr;
                             return bOk;
                         },
                         {{L"\\Half.bin", strHalf}}});
        steps.push_back({"a folder removed", [](CFatVolFiles& v) { return v.RemoveFolder(L"\\EmptyDir"); },
                         {{L"\\EmptyDir", "<missing>"}}});

        // The states of the series: before it, and after each change.
        std::vector<std::map<std::wstring, std::string>> states(1);
        {
            Disks disks({DiskEntry(img)});
            CFatVolFiles vol;
            ASSERT_TRUE(vol.Attach(0, 0));
            for (const CutStep& step : steps)
                for (const auto& [strPath, strContent] : step.effect)
                    if (!states[0].count(strPath))
                        states[0][strPath] = SeamState(vol, strPath, strContent);
            for (const char* psz : {"\\A long file name with spaces.txt", "\\Docs"})
                states[0][Widen(psz)] = SeamState(vol, Widen(psz), std::string(psz) == "\\Docs" ? "<folder>" : "");
        }
        for (const CutStep& step : steps) {
            states.push_back(states.back());
            for (const auto& [strPath, strContent] : step.effect)
                states.back()[strPath] = strContent;
        }
        const fs::path cut = dir / "cut.img";
        const fs::path log = dir / "cut.img.fat0.undo";
        bool bWhole = false;
        for (uint64_t k = 0; !bWhole && k < 3000; ++k) {
            SCOPED_TRACE("cut at write " + std::to_string(k));
            fs::remove(cut);
            ASSERT_TRUE(zxtest::CopySparse(img, cut));
            Disks disks({DiskEntry(cut)});
            size_t nStood = 0;
            {
                CFatVolFiles vol;
                ASSERT_TRUE(vol.Attach(0, 0));
                PlatInjectCutWithFiles(k);
                while (nStood < steps.size() && steps[nStood].fn(vol))
                    ++nStood;
                if (hHalf) {
                    vol.Close(hHalf);
                    hHalf = nullptr;
                }
                vol.Detach();
            }
            PlatClearFaults();
            bWhole = nStood == steps.size();
            // The next start settles what the cut left, or the next attach does.
            if (k % 2 == 0) {
                EXPECT_TRUE(SettleFatFileLogs(0));
            }
            CFatVolFiles vol;
            ASSERT_TRUE(vol.Attach(0, 0));
            EXPECT_FALSE(fs::exists(log));
            std::string strWrong;
            for (const auto& [strPath, strContent] : states[nStood]) {
                const std::string strKind = strContent == "<folder>" ? strContent : "";
                if (SeamState(vol, strPath, strKind) != strContent)
                    strWrong += PlatWideToNarrow(strPath) + " ";
            }
            ASSERT_TRUE(vol.Detach());
            EXPECT_EQ(strWrong, "") << "the change cut: "
                                    << (nStood < steps.size() ? steps[nStood].pszWhat : "none");
            const std::string strFsck = FsckComplaints(cut);
            ASSERT_EQ(strFsck, "") << (nStood < steps.size() ? steps[nStood].pszWhat : "none");
        }
        EXPECT_TRUE(bWhole);
    }
}
