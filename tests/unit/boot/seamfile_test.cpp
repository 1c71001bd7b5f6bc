// Files of the volume-file seam replaced in one step and what a cut leaves of
// a replacement settled (boot/hostedit.h), on an in-memory volume: every
// leftover a cut can leave, and a replacement cut at each of its writes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "boot/hostedit.h"
#include "diskimage.h"
#include "hivegen.h"
#include "platform/volfiles_mem.h"

namespace {

const std::wstring kSeamFile = L"M:\\Windows\\kvzx.ini";
using Content = std::optional<std::string>;

std::string SeamHive()
{
    const std::vector<uint8_t> bytes = zxtest::EmptyHiveBytes();
    return std::string(bytes.begin(), bytes.end());
}

// A volume whose rename over another file drops that file first and then
// renames, as NTFS does: a cut between the two leaves the new file beside a
// missing name.
class DroppingVolume : public CMemVolFiles {
public:
    DroppingVolume() : CMemVolFiles(L"M:") {}
    bool RenameOver(const std::wstring& strFrom, const std::wstring& strTo) override
    {
        if (Exists(strTo) && !DeleteFile(strTo))
            return false;
        return RenameFile(strFrom, strTo);
    }
};

class SeamFiles : public testing::Test {
protected:
    void SetUp() override { m_vol.AddFolder(L"M:\\Windows"); }
    void Put(const std::wstring& strPath, const Content& content)
    {
        if (content)
            m_vol.AddFile(strPath, *content);
    }
    Content Get(const std::wstring& strPath) const
    {
        return m_vol.Exists(strPath) ? Content(m_vol.Content(strPath)) : std::nullopt;
    }
    bool NoLeftovers() const
    {
        for (const wchar_t* pszExt : {L".zxnew", L".zxtmp", L".zxold"})
            if (m_vol.Exists(kSeamFile + pszExt))
                return false;
        return true;
    }

    DroppingVolume m_vol;
    CScopedVolFiles m_scoped {&m_vol};
    zxtest::LogCapture m_log;
};

TEST_F(SeamFiles, EveryLeftoverOfACutIsSettled)
{
    const std::string strHive = SeamHive();
    const std::string strTorn = strHive.substr(0, 4096 + 100);
    const struct Case {
        const char* pszName;
        Content file, beside, fresh, kept;  // the file, .zxnew, .zxtmp, .zxold
        const wchar_t* pszFailDelete;       // a leftover that cannot be deleted
        bool bSettled;
        Content after;                      // the file once settled
        bool bHeldBeside;                   // the bytes are held by .zxnew before
    } kCases[] = {
        {"nothing", {}, {}, {}, {}, nullptr, true, {}, false},
        {"the file alone", "old", {}, {}, {}, nullptr, true, "old", false},
        {"a replacement that never took the name", "old", "new", {}, {}, nullptr, true, "old", false},
        {"the replacement beside a dropped name", {}, "new", {}, {}, nullptr, true, "new", true},
        {"a new file never renamed", {}, {}, "new", {}, nullptr, true, {}, false},
        {"a new file beside one that is there", "old", {}, "new", {}, nullptr, true, "old", false},
        {"a whole file and its kept copy", "new", {}, {}, "old", nullptr, true, "new", false},
        {"an emptied file and its kept copy", "", {}, {}, "old", nullptr, true, "old", false},
        {"no file and its kept copy", {}, {}, {}, "old", nullptr, true, "old", false},
        {"a torn hive and its kept copy", strTorn, {}, {}, strHive, nullptr, true, strHive, false},
        {"a whole hive and its kept copy", strHive, {}, {}, strTorn, nullptr, true, strHive, false},
        {"neither the file nor its copy whole", "", {}, {}, "", nullptr, false, "", false},
        {"a replacement that cannot go", "old", "new", {}, {}, L"kvzx.ini.zxnew", false, "old", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        for (const wchar_t* pszExt : {L"", L".zxnew", L".zxtmp", L".zxold"})
            if (m_vol.Exists(kSeamFile + pszExt))
                m_vol.DeleteFile(kSeamFile + pszExt);
        m_vol.FailDeletesOf(L"");
        Put(kSeamFile, c.file);
        Put(kSeamFile + L".zxnew", c.beside);
        Put(kSeamFile + L".zxtmp", c.fresh);
        Put(kSeamFile + L".zxold", c.kept);
        EXPECT_EQ(SeamFileHeldAt(kSeamFile),
                  c.bHeldBeside ? kSeamFile + L".zxnew" : (c.file ? kSeamFile : std::wstring()));
        if (c.pszFailDelete)
            m_vol.FailDeletesOf(c.pszFailDelete);
        EXPECT_EQ(SettleSeamFile(kSeamFile), c.bSettled);
        EXPECT_EQ(Get(kSeamFile), c.after);
        if (c.bSettled) {
            EXPECT_TRUE(NoLeftovers());
            // Settled once, a second settle changes nothing.
            EXPECT_TRUE(SettleSeamFile(kSeamFile));
            EXPECT_EQ(Get(kSeamFile), c.after);
        }
    }
}

TEST_F(SeamFiles, AReplacementCutAtAnyWriteLeavesTheOldBytesOrTheNew)
{
    // Of a file that is there and of one that is not: every cut, then the
    // next start's settle; what the file reads (SeamFileHeldAt before the
    // settle, the name after) is the old bytes or the new, never a mix or
    // nothing, and nothing is left beside it.
    for (const Content& before : {Content("old bytes"), Content()}) {
        SCOPED_TRACE(before ? "a file that is there" : "a new file");
        int nOld = 0, nNew = 0;
        for (int64_t nCut = 0;; ++nCut) {
            SCOPED_TRACE("cut after " + std::to_string(nCut) + " writes");
            for (const wchar_t* pszExt : {L"", L".zxnew", L".zxtmp", L".zxold"})
                if (m_vol.Exists(kSeamFile + pszExt))
                    m_vol.DeleteFile(kSeamFile + pszExt);
            Put(kSeamFile, before);
            m_vol.CutAfterWrites(nCut);
            const std::string strNew = "the new bytes, longer";
            const bool bDone = ReplaceSeamFile(kSeamFile, std::vector<uint8_t>(strNew.begin(), strNew.end()));
            m_vol.CutAfterWrites(-1);
            const std::wstring strHeld = SeamFileHeldAt(kSeamFile);
            const Content held = strHeld.empty() ? std::nullopt : Get(strHeld);
            ASSERT_TRUE(SettleSeamFile(kSeamFile));
            EXPECT_EQ(Get(kSeamFile), held);
            EXPECT_TRUE(NoLeftovers());
            if (held == Content(strNew)) {
                ++nNew;
            } else {
                EXPECT_EQ(held, before);
                ++nOld;
            }
            if (bDone) {
                EXPECT_EQ(held, Content(strNew));
                break;
            }
            ASSERT_LT(nCut, 50);
        }
        EXPECT_GT(nOld, 0);
        EXPECT_GT(nNew, 0);
    }
}

}  // namespace
