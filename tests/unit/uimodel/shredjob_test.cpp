#include <gtest/gtest.h>

#include <cwchar>

#include "ondisk/utf16le.h"
#include "uimodel/shredjob.h"

using namespace uim;

namespace {

const std::wstring kVolC = L"Volume{11111111-2222-3333-4444-555555555555}";
const std::wstring kVolD = L"Volume{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}";

ShredJob SampleJob()
{
    ShredJob job;
    job.nMethod = 3;
    job.strMarkerVolume = kVolC;
    job.items = {{kVolD, L"STORAGE#Volume#{x}#0000000000100000#{y}", L"\\Data\\report.docx"},
                 {kVolD, L"STORAGE#Volume#{x}#0000000000100000#{y}", L"\\Data\\Old\\"},
                 {kVolC, L"STORAGE#Volume#{x}#0000000000200000#{y}", L"\\Users\\Ann\\Temp\\\u00e9t\u00e9.txt"}};
    return job;
}

ShredJob Decode(const std::wstring& strText)
{
    const std::vector<uint8_t> bytes = Utf16LeEncode(strText);
    return DecodeShredJob(bytes.data(), bytes.size());
}

} // namespace

TEST(ShredJob, WrittenAndReadBack)
{
    const ShredJob job = SampleJob();
    const std::vector<uint8_t> bytes = EncodeShredJob(job);
    // UTF-16LE on disk, two bytes a unit, whatever wchar_t is here.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], '<');
    EXPECT_EQ(bytes[1], 0);
    const ShredJob back = DecodeShredJob(bytes.data(), bytes.size());
    EXPECT_EQ(back.nMethod, 3);
    EXPECT_EQ(back.strMarkerVolume, kVolC);
    ASSERT_EQ(back.items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.items[i].strVolumeName, job.items[i].strVolumeName);
        EXPECT_EQ(back.items[i].strStorageName, job.items[i].strStorageName);
        EXPECT_EQ(back.items[i].strRelPath, job.items[i].strRelPath);
    }
    EXPECT_EQ(JudgeShredJob(back, kVolC), ShredJob_Run);
}

TEST(ShredJob, ReadingTheBlocks)
{
    const std::wstring strFile = L"<FILE><VOLUME_NAME>" + kVolD +
                                 L"</VOLUME_NAME><STORAGE_NAME>S</STORAGE_NAME><RELATIVE_PATH>\\a.txt</RELATIVE_PATH></FILE>";
    // The last complete method block wins; a block without its value does not.
    ShredJob job = Decode(L"<CONFIG><WIPE_TYPE>2</WIPE_TYPE></CONFIG><CONFIG><WIPE_TYPE>4</WIPE_TYPE></CONFIG>"
                          L"<CONFIG></CONFIG>" + strFile);
    EXPECT_EQ(job.nMethod, 4);
    EXPECT_EQ(job.items.size(), 1u);
    EXPECT_EQ(Decode(L"<CONFIG><WIPE_TYPE>x7</WIPE_TYPE></CONFIG>").nMethod, 0);
    EXPECT_EQ(Decode(L"<CONFIG><WIPE_TYPE>1junk</WIPE_TYPE></CONFIG>").nMethod, 1);
    // Item blocks lacking an element, or with the elements out of order, are skipped.
    job = Decode(L"<FILE><VOLUME_NAME>V</VOLUME_NAME><RELATIVE_PATH>\\b</RELATIVE_PATH></FILE>"
                 L"<FILE><STORAGE_NAME>S</STORAGE_NAME><VOLUME_NAME>V</VOLUME_NAME><RELATIVE_PATH>\\c</RELATIVE_PATH></FILE>" +
                 strFile);
    ASSERT_EQ(job.items.size(), 1u);
    EXPECT_EQ(job.items[0].strRelPath, L"\\a.txt");
    // Text after the first zero unit is not part of the job.
    job = Decode(L"<CONFIG><WIPE_TYPE>2</WIPE_TYPE></CONFIG>" + std::wstring(1, L'\0') + strFile);
    EXPECT_EQ(job.nMethod, 2);
    EXPECT_TRUE(job.items.empty());
    // Tags are exact.
    EXPECT_EQ(Decode(L"<config><wipe_type>2</wipe_type></config>").nMethod, 0);
}

TEST(ShredJob, OnlyOurOwnSoundJobRuns)
{
    ShredJob job = SampleJob();
    EXPECT_EQ(JudgeShredJob(job, kVolC), ShredJob_Run);
    EXPECT_EQ(JudgeShredJob(job, L"volume{11111111-2222-3333-4444-555555555555}"), ShredJob_Run);
    EXPECT_EQ(JudgeShredJob(job, kVolD), ShredJob_NotOurs);          // copied from another volume
    job.strMarkerVolume.clear();
    EXPECT_EQ(JudgeShredJob(job, kVolC), ShredJob_NotOurs);          // not written by us
    job = SampleJob();
    job.nMethod = 0;
    EXPECT_EQ(JudgeShredJob(job, kVolC), ShredJob_BadMethod);
    job.nMethod = 5;
    EXPECT_EQ(JudgeShredJob(job, kVolC), ShredJob_BadMethod);
    job = SampleJob();
    job.items.clear();
    EXPECT_EQ(JudgeShredJob(job, kVolC), ShredJob_Empty);
    job = SampleJob();
    job.items[1].strRelPath = L"\\Data\\..\\..\\Windows";
    EXPECT_EQ(JudgeShredJob(job, kVolC), ShredJob_BadPath);            // one bad path refuses the whole job

    struct Case {
        const wchar_t* path;
        bool sound;
    };
    const Case cases[] = {
        {L"\\Data\\report.docx", true}, {L"\\Data\\Old\\", true},   {L"\\x", true},
        {L"\\", false},                 {L"", false},                 {L"Data\\a", false},     // not from the root
        {L"\\\\server\\share", false},  {L"\\..\\a", false},          {L"\\a\\.\\b", false},
        {L"\\a\\..", false},            {L"\\a\\\\b", false},         {L"\\C:\\a", false},
        {L"\\a.txt:stream", false},     {L"\\a/../b", false},         {L"\\a\x01", false},
        {L"\\a*", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsShredJobPathSound(c.path), c.sound) << std::string(c.path, c.path + wcslen(c.path));
}

// The road a job takes: the rows left on the Windows side are written for
// the volume the file lies on, read back at the next start, where the same
// volumes may carry other letters (or none) and other volume names, and
// named again by the letters in force there.
TEST(ShredJob, RowsLeftComeBackAsPathsOfTheNextStart)
{
    const std::wstring kStoreD = L"STORAGE#Volume#{x}#0000000000100000#{y}";
    const std::vector<ShredJobVolume> windowsSide = {
        {L'C', kVolC, L"STORAGE#Volume#{x}#0000000000200000#{y}"}, {L'D', kVolD, kStoreD}, {0, L"Volume{f}", L"S"}};
    ShredJob job;
    ASSERT_TRUE(BuildShredJob(2, {L"D:\\Data\\a.txt", L"\\\\?\\C:\\Temp\\old\\", L"d:\\b"}, windowsSide, kVolC, &job));
    const std::vector<uint8_t> bytes = EncodeShredJob(job);
    const ShredJob back = DecodeShredJob(bytes.data(), bytes.size());
    ASSERT_EQ(JudgeShredJob(back, kVolC), ShredJob_Run);
    EXPECT_EQ(back.nMethod, 2);

    // Inside WinPE: C: is now F:, D: has lost its volume name but keeps its
    // storage name as E:.
    const std::vector<ShredJobVolume> winpe = {
        {L'x', L"Volume{boot}", L"SB"}, {L'f', kVolC, L"other"}, {L'E', L"Volume{new}", kStoreD}};
    const std::vector<std::wstring> paths = ResolveShredJob(back, winpe);
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"E:\\Data\\a.txt", L"F:\\Temp\\old\\", L"E:\\b"}));
    // A volume with no letter there: its items are skipped, the others stay.
    EXPECT_EQ(ResolveShredJob(back, {{0, kVolD, kStoreD}, {L'F', kVolC, L""}}),
              (std::vector<std::wstring>{L"F:\\Temp\\old\\"}));

    // What is never written: a root, a step out, a drive not listed or
    // without a letter, no drive at all, a network path, no method.
    struct Case {
        const wchar_t* path;
        int32_t method;
    };
    const Case refused[] = {
        {L"D:\\", 1},        {L"D:", 1},           {L"D:\\a\\..\\..\\x", 1}, {L"G:\\a", 1},
        {L"\\Data\\a", 1},   {L"\\\\srv\\s\\a", 1}, {L"D:\\a", 0},           {L"D:\\a", 5},
    };
    for (const Case& c : refused) {
        ShredJob out;
        out.nMethod = 99;
        EXPECT_FALSE(BuildShredJob(c.method, {L"C:\\fine.txt", c.path}, windowsSide, kVolC, &out))
            << std::string(c.path, c.path + wcslen(c.path));
        EXPECT_EQ(out.nMethod, 99);
    }
    EXPECT_FALSE(BuildShredJob(1, {L"C:\\fine.txt"}, windowsSide, L"", &job));
    EXPECT_FALSE(BuildShredJob(1, {}, windowsSide, kVolC, &job));
}
