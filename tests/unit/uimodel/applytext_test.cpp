// The texts of the apply dialogs: which characters are bold or coloured in
// the summary's list and the progress header, and what a failed run's
// report holds.
#include <gtest/gtest.h>

#include "keylang.h"
#include "uimodel/applytext.h"

namespace {

using uim::TextRange;

std::wstring Cut(const std::wstring& s, const TextRange& r)
{
    return s.substr(static_cast<size_t>(r.nFirst), static_cast<size_t>(r.nEnd - r.nFirst));
}

TEST(ApplyText, SummaryMarksNamesBoldAndTheRestartNoteInColour)
{
    KeyLang lang;
    lang.Set(L"0105", L"Operation %d of %d");
    lang.Set(L"0106", L" ( needs a restart )");
    const std::vector<uim::SummaryEntry> entries = {
        {L"Format partition", L"Format E: as NTFS", false},
        {L"Resize partition", L"C: grows by 1 GB", true},
        {L"Delete partition", L"", false},
    };
    const uim::MarkedText t = uim::BuildSummaryText(entries);
    EXPECT_EQ(t.str, L"\n   Operation 1 of 3\n   Format partition\nFormat E: as NTFS\n"
                     L"\n   Operation 2 of 3\n   Resize partition ( needs a restart )\nC: grows by 1 GB\n"
                     L"\n   Operation 3 of 3\n   Delete partition\n\n");
    ASSERT_EQ(t.vecBold.size(), 3u);
    EXPECT_EQ(Cut(t.str, t.vecBold[0]), L" Format partition");
    EXPECT_EQ(Cut(t.str, t.vecBold[1]), L" Resize partition");
    EXPECT_EQ(Cut(t.str, t.vecBold[2]), L" Delete partition");
    // From the note's fourth character to its second-to-last.
    ASSERT_EQ(t.vecColour.size(), 1u);
    EXPECT_EQ(Cut(t.str, t.vecColour[0]), L"needs a restart ");
    EXPECT_TRUE(uim::BuildSummaryText({}).str.empty());
}

// The countdown note lists every record: its line, one blank, the name in
// bold, the detail; an empty queue lists nothing.
TEST(ApplyText, CountDownListsEachRecordWithItsNameInBold)
{
    KeyLang lang;
    lang.Set(L"0105", L"Operation %d of %d");
    const std::vector<uim::SummaryEntry> entries = {
        {L"Set active", L"Partition 1 becomes the active one", false},
        {L"Hide partition", L"", true},
    };
    const uim::MarkedText t = uim::BuildCountDownText(entries);
    EXPECT_EQ(t.str, L"Operation 1 of 2 Set active\nPartition 1 becomes the active one\n"
                     L"Operation 2 of 2 Hide partition\n\n");
    ASSERT_EQ(t.vecBold.size(), 2u);
    EXPECT_EQ(Cut(t.str, t.vecBold[0]), L"Set active");
    EXPECT_EQ(Cut(t.str, t.vecBold[1]), L"Hide partition");
    EXPECT_TRUE(t.vecColour.empty());
    EXPECT_TRUE(uim::BuildCountDownText({}).str.empty());
    // A line text that does not take two numbers never reaches the format.
    lang.Set(L"0105", L"Operation %s");
    EXPECT_EQ(uim::BuildCountDownText({{L"X", L"", false}}).str.substr(0, 19), L"Operation 1 of 1 X\n");
}

// The volumes a retry dismounts, as the question before the run lists them.
TEST(ApplyText, DismountListNamesEachLetteredVolumeOnce)
{
    struct Case {
        std::vector<wchar_t> vecLetters;
        std::wstring strWant;
    };
    const Case cases[] = {
        {{}, L""},
        {{L'*', 0}, L""},
        {{L'E'}, L"E:"},
        {{L'F', L'e', L'F', L'*', L'E'}, L"F: E:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uim::DismountList(c.vecLetters), c.strWant);
}

TEST(ApplyText, StepHeaderByTaskKind)
{
    KeyLang lang;
    lang.Set(L"0105", L"Operation %d of %d");
    lang.Set(L"0135", L"Check partition");
    struct Case {
        int nKind;
        std::wstring strText;
        std::wstring strBold;
    } cases[] = {
        {35, L"Operation 2 of 4\n Format partition\nE: as NTFS\n", L" Format partition"},
        {uim::kTaskKindCheckPhase, L"Operation 2 of 4\n Check partition\nE: as NTFS\n", L" Check partition"},
        {uim::kTaskKindQuickPartition, L"\n Format partition\nE: as NTFS\n", L" Format partition"},
    };
    for (const Case& c : cases) {
        const uim::MarkedText t = uim::BuildStepHeader(1, 4, c.nKind, L"Format partition", L"E: as NTFS");
        EXPECT_EQ(t.str, c.strText) << c.nKind;
        ASSERT_EQ(t.vecBold.size(), 1u);
        EXPECT_EQ(Cut(t.str, t.vecBold[0]), c.strBold) << c.nKind;
        // The header's ranges stay valid after the engine appends its lines.
        EXPECT_EQ(Cut(t.str + L"line of the log\n", t.vecBold[0]), c.strBold);
    }
}

TEST(ApplyText, FinishReportByCodeAndLog)
{
    KeyLang lang;
    lang.Set(L"0205", L"Error %d.\n");
    lang.Set(L"0206", L"Reason: ");
    lang.Set(L"0207", L"\nLog:\n");
    lang.Set(L"1087", L"\nThe operations stopped.");
    struct Case {
        int nCode;
        const wchar_t* pszLog;
        std::wstring strReport;
    } cases[] = {
        {23, nullptr, L"Error 23.\nReason: stopped"},
        {23, L"copied 3 files", L"Error 23.\nReason: stopped\nLog:\ncopied 3 files"},
        {7, L"", L"Error 7.\nReason: stopped\nThe operations stopped."},
        {219, L"bad sector", L"Error 219.\nReason: stopped\nLog:\nbad sector\nThe operations stopped."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uim::BuildFinishReport(c.nCode, L"stopped", c.pszLog), c.strReport) << c.nCode;
}

} // namespace
