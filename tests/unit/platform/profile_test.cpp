// INI files read and written as Windows' profile functions do: sections and
// keys without regard to case, blanks and quotes around values dropped, the
// first section of a name read, other lines kept byte for byte.
#include <gtest/gtest.h>

#include <fstream>

#include "ondisk/utf16le.h"
#include "platform/profile.h"
#include "testenv.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(Profile, ReadTable)
{
    zxtest::TempDir dir;
    const fs::path path = dir / "a.ini";
    Write(path, "; comment\r\n[version]\r\nmaj = 10\r\n min=\"9\"\r\nthrid=12abc\r\nneg=-3\r\nbig=99999999999\r\n"
                "[Version]\r\nmaj=1\r\n[other]\r\nmaj=2\n");
    const std::wstring strFile = zxtest::NativePath(path);
    const struct {
        const wchar_t* pszSection;
        const wchar_t* pszKey;
        const wchar_t* pszText;
        int nInt;
    } cases[] = {
        {L"version", L"maj", L"10", 10},
        {L"VERSION", L"MAJ", L"10", 10},   // the first section of the name
        {L"version", L"min", L"9", 9},     // quotes dropped
        {L"version", L"thrid", L"12abc", 12},
        {L"version", L"neg", L"-3", -3},
        {L"version", L"big", L"99999999999", 0x7FFFFFFF},
        {L"other", L"maj", L"2", 2},       // a bare LF ends a line too
        {L"version", L"none", L"dflt", 77},
        {L"missing", L"maj", L"dflt", 77},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlatProfileGetString(strFile, c.pszSection, c.pszKey, L"dflt"), c.pszText);
        EXPECT_EQ(PlatProfileGetInt(strFile, c.pszSection, c.pszKey, 77), c.nInt);
    }
    EXPECT_EQ(PlatProfileGetString(zxtest::NativePath(dir / "none.ini"), L"a", L"b", L"d"), L"d");
}

// The downloaded update information holds UTF-8 text; bytes that are no
// UTF-8 become U+FFFD and never end or swallow the rest of the line.
TEST(Profile, ReadUtf8Values)
{
    zxtest::TempDir dir;
    const fs::path path = dir / "u.ini";
    Write(path, "[messageen]\r\n"
                "a=Caf\xC3\xA9 \xE6\x96\xB0\xE7\x89\x88\r\n"      // two- and three-byte sequences
                "b=\xF0\x9F\x92\xBE disk\r\n"                      // four bytes: a surrogate pair
                "c=x\xFFy\xC3\r\n"                                   // a stray byte, a cut sequence
                "d=\xC0\xAFz\xED\xA0\x80\r\n"                        // overlong, a surrogate's bytes
                "e=last\xE6\x96");                                  // cut at the end of the file
    const std::wstring strFile = zxtest::NativePath(path);
    const struct {
        const wchar_t* pszKey;
        std::wstring strText;
    } cases[] = {
        {L"a", L"Caf\u00E9 \u65B0\u7248"},
        {L"b", std::wstring(L"\xD83D\xDCBE disk")},
        {L"c", L"x\uFFFDy\uFFFD"},
        {L"d", L"\uFFFD\uFFFDz\uFFFD\uFFFD\uFFFD"},
        {L"e", L"last\uFFFD\uFFFD"},
        {L"missing", L"0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlatProfileGetUtf8String(strFile, L"messageen", c.pszKey, L"0"), c.strText)
            << std::string(c.pszKey, c.pszKey + 1);
}

TEST(Profile, WriteKeepsEveryOtherLine)
{
    zxtest::TempDir dir;
    const fs::path path = dir / "w.ini";
    const std::wstring strFile = zxtest::NativePath(path);
    EXPECT_TRUE(PlatProfileWriteString(strFile, L"UserExperience", L"ExperienceValue", L"0"));
    EXPECT_EQ(zxtest::ReadWholeFile(path), "[UserExperience]\r\nExperienceValue=0\r\n");
    Write(path, "; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    EXPECT_TRUE(PlatProfileWriteString(strFile, L"a", L"z", L"3"));
    EXPECT_TRUE(PlatProfileWriteString(strFile, L"B", L"Y", L"4"));
    EXPECT_TRUE(PlatProfileWriteString(strFile, L"C", L"k", L"v w"));
    EXPECT_EQ(zxtest::ReadWholeFile(path), "; keep me\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\nY=4\r\n[C]\r\nk=v w\r\n");
    EXPECT_TRUE(PlatProfileDeleteKey(strFile, L"A", L"x"));
    EXPECT_EQ(PlatProfileGetString(strFile, L"A", L"x", L"gone"), L"gone");
    EXPECT_EQ(PlatProfileGetString(strFile, L"A", L"z", L""), L"3");

    // A UTF-16 file stays UTF-16.
    std::vector<uint8_t> body = Utf16LeEncode(L"[S]\r\nk=\u00fc\r\n");
    Write(path, std::string("\xFF\xFE") + std::string(body.begin(), body.end()));
    EXPECT_EQ(PlatProfileGetString(strFile, L"S", L"k", L""), L"\u00fc");
    EXPECT_TRUE(PlatProfileWriteString(strFile, L"S", L"n", L"\u4e2d"));
    const std::string bytes = zxtest::ReadWholeFile(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(PlatProfileGetString(strFile, L"S", L"n", L""), L"\u4e2d");
    EXPECT_FALSE(PlatProfileWriteString(zxtest::NativePath(dir / "no" / "such" / "x.ini"), L"S", L"k", L"v"));
}

} // namespace
