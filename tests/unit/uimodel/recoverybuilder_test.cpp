// The recovery-environment builder's decisions: the marker's values, the
// tool name as a folder name, the steps and buttons of each road through the
// three steps, its questions and messages, and closing refused only while
// the worker runs.
#include "uimodel/recoverybuilder.h"

#include <gtest/gtest.h>

namespace {

using uim::CRecoveryBuilderModel;
using uim::RecoveryClick;
using uim::RecoveryEnvProbe;

TEST(RecoveryBuilder, MarkerValuesAndPath)
{
    const struct {
        const wchar_t* psz;
        bool bSet;
    } cases[] = {{L"1", true},          {L"10", true},  {L"0", false},         {L"", false},
                 {L"Not Found", false}, {L" 1", false}, {L"Not Found1", false}, {L"1abc", true}};
    for (const auto& c : cases)
        EXPECT_EQ(c.bSet, uim::RecoveryMarkerSet(c.psz)) << "'" << testing::PrintToString(std::wstring(c.psz)) << "'";
    EXPECT_EQ(L"C:\\ProgramData\\RIRUVUR\\KavroRecover\\Kavro.ini", uim::RecoveryMarkerPath(L"C:\\ProgramData"));
    EXPECT_EQ(L"D:\\All Users\\RIRUVUR\\KavroRecover\\Kavro.ini", uim::RecoveryMarkerPath(L"D:\\All Users\\"));
    EXPECT_EQ(L"", uim::RecoveryMarkerPath(L""));
}

TEST(RecoveryBuilder, ToolNameMustBeOneSafeComponent)
{
    const struct {
        const wchar_t* psz;
        bool bSafe;
    } cases[] = {
        {L"Zeltrix", true},        {L"Zeltrix 5.0", true},   {L"Zeltrix (100%)", true}, {L"", false},
        {L".", false},             {L"..", false},           {L"..\\Windows", false},   {L"a/b", false},
        {L"C:Zeltrix", false},     {L"Zel*", false},         {L"Zel?", false},          {L"\"Z\"", false},
        {L"a<b", false},           {L"a|b", false},          {L"trailing.", false},     {L"trailing ", false},
        {L"CON", false},           {L"nul.txt", false},      {L"Com1", false},          {L"LPT9.log", false},
        {L"COM10", true},          {L"CONSOLE", true},       {L"tab\there", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bSafe, uim::IsSafePathComponent(c.psz)) << testing::PrintToString(std::wstring(c.psz));
    EXPECT_TRUE(uim::IsSafePathComponent(std::wstring(255, L'a')));
    EXPECT_FALSE(uim::IsSafePathComponent(std::wstring(256, L'a')));
}

// Nothing marked, nothing available: the system as it stands.
TEST(RecoveryBuilder, NothingMarkedNextTwiceAsksForAChoice)
{
    CRecoveryBuilderModel m;
    m.Setup(false, false, RecoveryEnvProbe(), true);
    EXPECT_EQ(0, m.m_nStep);
    EXPECT_EQ(0, m.m_nMask);
    EXPECT_TRUE(m.m_bNext);
    EXPECT_FALSE(m.m_bBack);
    EXPECT_FALSE(m.m_bAction);
    EXPECT_STREQ(L"0481", m.m_pszNextKey);
    EXPECT_STREQ(L"0915", m.m_pszWelcomeKey);
    EXPECT_TRUE(m.Close().bClose);

    EXPECT_FALSE(m.Next(true).pszMessage);
    EXPECT_EQ(1, m.m_nStep);
    EXPECT_TRUE(m.m_bBack);
    EXPECT_FALSE(m.m_bProgramEnabled);
    EXPECT_FALSE(m.m_bBackupEnabled);
    EXPECT_STREQ(L"0804", m.m_pszNextKey);
    EXPECT_STREQ(L"0916", m.m_pszWelcomeKey);

    EXPECT_EQ(nullptr, m.NextQuestion());
    const RecoveryClick c = m.Next(true);
    EXPECT_STREQ(L"0906", c.pszMessage);
    EXPECT_FALSE(c.bStartWorker);
    EXPECT_EQ(1, m.m_nStep);
    EXPECT_EQ(L"zx0/sv0", m.UsageLabel());
    EXPECT_TRUE(m.Cancel().bClose);

    m.Back();
    EXPECT_EQ(0, m.m_nStep);
    EXPECT_FALSE(m.m_bBack);
    EXPECT_STREQ(L"0481", m.m_pszNextKey);
    EXPECT_STREQ(L"0915", m.m_pszWelcomeKey);
}

// The program already integrated: the dialog opens at the selection with
// only the action button leading on; after its Yes the work runs and closing
// waits for it, then Next finishes.
TEST(RecoveryBuilder, ProgramMarkedActionRunsTheWork)
{
    CRecoveryBuilderModel m;
    m.Setup(true, false, RecoveryEnvProbe(), true);
    EXPECT_EQ(1, m.m_nStep);
    EXPECT_EQ(1, m.m_nMask);
    EXPECT_TRUE(m.m_bProgramChecked);
    EXPECT_FALSE(m.m_bProgramEnabled);
    EXPECT_FALSE(m.m_bBackupEnabled);
    EXPECT_FALSE(m.m_bNext);
    EXPECT_FALSE(m.m_bBack);
    EXPECT_TRUE(m.m_bAction);
    EXPECT_STREQ(L"3209", m.m_pszNextKey);
    EXPECT_STREQ(L"0916", m.m_pszWelcomeKey);
    EXPECT_STREQ(L"3215", m.ActionQuestion());
    EXPECT_TRUE(m.Close().bClose);

    EXPECT_FALSE(m.Action(false).bStartWorker);
    EXPECT_EQ(1, m.m_nStep);
    const RecoveryClick c = m.Action(true);
    EXPECT_TRUE(c.bStartWorker);
    EXPECT_EQ(2, m.m_nStep);
    EXPECT_FALSE(m.m_bAction);
    EXPECT_EQ(1, m.m_options.bProgram);
    EXPECT_EQ(0, m.m_options.bBackup);
    EXPECT_EQ(1, m.m_options.bByAction);
    EXPECT_STREQ(L"0804", m.m_pszNextKey);

    const RecoveryClick refused = m.Close();
    EXPECT_TRUE(refused.bRefused);
    EXPECT_FALSE(refused.bClose);
    EXPECT_STREQ(L"0748", refused.pszMessage);
    EXPECT_TRUE(m.Cancel().bRefused);
    m.Back();
    EXPECT_EQ(2, m.m_nStep) << "Back waits for the work";

    m.WorkerEnded();
    EXPECT_TRUE(m.Close().bClose);
    EXPECT_TRUE(m.Next(true).bClose);
}

TEST(RecoveryBuilder, ActionAndNextQuestionsByMaskAndState)
{
    struct Case {
        bool bMarkProgram, bMarkBackup;
        int nState;
        const wchar_t* pszAction;
        const wchar_t* pszNext;
    };
    const Case cases[] = {
        {true, false, 0, L"3215", L"3212"}, {false, true, 0, L"3216", L"3213"}, {true, true, 0, L"3217", nullptr},
        {true, true, 1, L"3217", L"3212"},  {true, true, 2, L"3217", L"3213"},  {true, true, 3, L"3217", L"3214"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bMarkProgram << c.bMarkBackup << " state " << c.nState);
        RecoveryEnvProbe probe;
        probe.nIntegrationState = c.nState;
        CRecoveryBuilderModel m;
        m.Setup(c.bMarkProgram, c.bMarkBackup, probe, true);
        EXPECT_STREQ(c.pszAction, m.ActionQuestion());
        const wchar_t* pszNext = m.NextQuestion();
        if (c.pszNext)
            EXPECT_STREQ(c.pszNext, pszNext);
        else
            EXPECT_EQ(nullptr, pszNext);
        // Next stays only when the environment confirms what the marker names.
        const int nMask = (c.bMarkProgram ? 1 : 0) | (c.bMarkBackup ? 2 : 0);
        EXPECT_EQ((c.nState & nMask) == nMask, m.m_bNext);
    }
}

TEST(RecoveryBuilder, SpaceDecidesWhetherTheWorkStarts)
{
    struct Case {
        const char* pszName;
        uint64_t nFree;
        bool bProgramNameSafe;
        const wchar_t* pszMessage;
        uint64_t nMiB;
        bool bStart;
    };
    const Case cases[] = {
        {"no free space", 0, true, L"0910", 0, false},
        {"one byte short", (300ull << 20) - 1, true, L"0907", 299, false},
        {"exactly enough", 300ull << 20, true, nullptr, 0, true},
        {"tool name not a folder name", 1ull << 40, false, nullptr, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        RecoveryEnvProbe probe;
        probe.bProgramAvailable = true;
        probe.bBackupAvailable = true;
        probe.nProgramBytes = 100ull << 20;
        probe.nBackupBytes = 200ull << 20;
        probe.nFreeBytes = c.nFree;
        CRecoveryBuilderModel m;
        m.Setup(false, false, probe, c.bProgramNameSafe);
        m.Next(true);
        EXPECT_EQ(c.bProgramNameSafe, m.m_bProgramEnabled);
        EXPECT_TRUE(m.m_bBackupEnabled);
        if (m.m_bProgramEnabled)
            m.ClickBox(CRecoveryBuilderModel::BoxProgram, true);
        m.ClickBox(CRecoveryBuilderModel::BoxBackup, true);
        const RecoveryClick r = m.Next(true);
        if (c.pszMessage) {
            EXPECT_STREQ(c.pszMessage, r.pszMessage);
            EXPECT_EQ(c.nMiB, r.nFreeMiB);
            EXPECT_EQ(1, m.m_nStep);
        } else {
            EXPECT_EQ(nullptr, r.pszMessage);
        }
        EXPECT_EQ(c.bStart, r.bStartWorker);
        if (c.bStart) {
            EXPECT_EQ(2, m.m_nStep);
            EXPECT_EQ(c.bProgramNameSafe ? 1 : 0, m.m_options.bProgram);
            EXPECT_EQ(1, m.m_options.bBackup);
            EXPECT_EQ(0u, m.m_options.nMask);
            EXPECT_EQ(std::wstring(c.bProgramNameSafe ? L"zx1" : L"zx0") + L"/sv1", m.UsageLabel());
            EXPECT_TRUE(m.Close().bRefused);
        }
    }
}

TEST(RecoveryBuilder, BoxesBesideAnIntegratedTool)
{
    // The program integrated, the backup product offered: checking it leads
    // on by Next, unchecking it back to the action button.
    struct Case {
        int nState;
        bool bNextUnchecked;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(c.nState);
        RecoveryEnvProbe probe;
        probe.bBackupAvailable = true;
        probe.nIntegrationState = c.nState;
        CRecoveryBuilderModel m;
        m.Setup(true, false, probe, true);
        ASSERT_TRUE(m.m_bBackupEnabled);
        m.ClickBox(CRecoveryBuilderModel::BoxBackup, true);
        EXPECT_TRUE(m.m_bNext);
        EXPECT_FALSE(m.m_bAction);
        m.ClickBox(CRecoveryBuilderModel::BoxBackup, false);
        EXPECT_EQ(c.bNextUnchecked, m.m_bNext);
        EXPECT_TRUE(m.m_bAction);
    }
    // Without an integrated partner a click changes no button.
    RecoveryEnvProbe probe;
    probe.bProgramAvailable = true;
    probe.bBackupAvailable = true;
    CRecoveryBuilderModel m;
    m.Setup(false, false, probe, true);
    m.Next(true);
    m.ClickBox(CRecoveryBuilderModel::BoxBackup, true);
    EXPECT_TRUE(m.m_bNext);
    EXPECT_FALSE(m.m_bAction);
}

TEST(RecoveryBuilder, BackFromEveryStep)
{
    RecoveryEnvProbe probe;
    probe.bBackupAvailable = true;
    probe.nBackupBytes = 1;
    probe.nFreeBytes = 1;
    CRecoveryBuilderModel m;
    m.Setup(false, false, probe, true);
    m.Next(true);
    m.ClickBox(CRecoveryBuilderModel::BoxBackup, true);
    ASSERT_TRUE(m.Next(true).bStartWorker);
    m.WorkerEnded();
    // Back from the build step goes to the welcome step at once.
    m.Back();
    EXPECT_EQ(0, m.m_nStep);
    EXPECT_STREQ(L"0915", m.m_pszWelcomeKey);
    EXPECT_STREQ(L"0481", m.m_pszNextKey);
    EXPECT_FALSE(m.m_bBack);
    EXPECT_FALSE(m.m_bAction);

    // With the program marked, Back from the build step leaves a welcome
    // step Next still leads on from.
    CRecoveryBuilderModel marked;
    marked.Setup(true, false, RecoveryEnvProbe(), true);
    marked.Action(true);
    marked.WorkerEnded();
    EXPECT_FALSE(marked.m_bBack);
    marked.Back();
    EXPECT_EQ(2, marked.m_nStep) << "Back is disabled there";
}

} // namespace
