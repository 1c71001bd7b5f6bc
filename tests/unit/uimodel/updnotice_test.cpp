// The update-available window's language table, release-notes wrapping,
// download address and don't-remind record; the Windows 11 readiness
// report turned into the results query, and the pages' language.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "uimodel/updnotice.h"

namespace {

using namespace uim;

TEST(UpdateNotice, LanguageTable)
{
    struct Case {
        const wchar_t* pszCode;
        const char* pszSection;
        const char* pszLink;
        int nLimit;
        bool bCharMode;
    } cases[] = {
        {L"cn", "messagecn", "cn", 31, true},        {L"ja", "messagejp", "jp", 31, true},
        {L"zh-tw", "messagetw", "tw", 31, true},     {L"de", "messagede", "de", 72, false},
        {L"nl-be", "messagenl-be", "en", 72, false}, {L"pt-br", "messagept-br", "en", 72, false},
        {L"da", "messageda", "en", 72, false},       {L"en", "messageen", "en", 72, false},
        // Compared exactly: no prefix, no case folding.
        {L"zh", "messageen", "en", 72, false},       {L"DE", "messageen", "en", 72, false},
        {L"", "messageen", "en", 72, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszSection));
        const UpdateNoticeLang l = UpdateNoticeLanguage(c.pszCode);
        EXPECT_EQ(l.strSection, c.pszSection);
        EXPECT_EQ(l.strLink, c.pszLink);
        EXPECT_EQ(l.nLimit, c.nLimit);
        EXPECT_EQ(l.bCharMode, c.bCharMode);
    }
}

TEST(UpdateNotice, ReleaseNotesWrap)
{
    const std::wstring s72(72, L'a');
    const std::wstring s73(73, L'b');
    struct Case {
        const char* pszName;
        std::vector<std::wstring> notes;
        int nLimit;
        bool bCharMode;
        std::wstring strText;
        int nLines;
    } cases[] = {
        {"no notes", {}, 72, false, L"", 0},
        {"one short note", {L"Faster scans"}, 72, false, L"1.Faster scans", 2},
        {"exactly the limit stays on one line", {s72}, 72, false, L"1." + s72, 2},
        {"two notes, a blank line between", {L"a b", L"c"}, 72, false, L"1.a b\r\n\r\n2.c", 4},
        // Broken before the last blank within the limit; the next line starts with it.
        {"word mode", {L"aaa bbb ccc"}, 8, false, L"1.aaa bbb\r\n ccc", 3},
        {"a blank exactly at the limit", {L"aaaa bbbb"}, 4, false, L"1.aaaa\r\n bbb\r\nb", 4},
        // A stretch with no blank after its first character is cut at the limit
        // (it would never end otherwise).
        {"no blank at all", {s73}, 72, false, L"1." + std::wstring(72, L'b') + L"\r\nb", 3},
        {"only the leading blank", {L"x yyyyyyyyy"}, 4, false, L"1.x\r\n yyy\r\nyyyy\r\nyy", 5},
        {"character mode", {L"\u65B0\u7248\u672C\u53D1\u5E03"}, 2, true, L"1.\u65B0\u7248\r\n\u672C\u53D1\r\n\u5E03", 4},
        {"character mode ignores blanks", {L"ab cd"}, 3, true, L"1.ab \r\ncd", 3},
        {"a missing note reads 0", {L"0"}, 72, false, L"1.0", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const ReleaseNotes r = WrapReleaseNotes(c.notes, c.nLimit, c.bCharMode);
        EXPECT_EQ(r.strText, c.strText);
        EXPECT_EQ(r.nLines, c.nLines);
    }
    // Long notes are not cut off at any buffer size.
    const std::vector<std::wstring> many(60, std::wstring(200, L'z'));
    EXPECT_GT(WrapReleaseNotes(many, 72, false).strText.size(), 60u * 200u);
}

TEST(UpdateNotice, ScrollBarRule)
{
    // The box of 157 pixels holds 12 rows of 13.
    struct Case {
        int nHeight, nLines;
        bool bScroll;
    } cases[] = {{157, 13, false}, {157, 14, true}, {157, 0, false}, {12, 2, true}, {13, 2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseNotesNeedScroll(c.nHeight, c.nLines), c.bScroll) << c.nHeight << " " << c.nLines;
}

TEST(UpdateNotice, DownloadAddressAndNoRemindRecord)
{
    const NewRelease plain{L"9", L"1", L"12"};
    EXPECT_EQ(plain.Text(), L"9.1.12");
    EXPECT_EQ(UpdateDownloadAddress(L"https://www.example.test/download", "de", L"8.0.3", plain),
              L"https://www.example.test/download?source=check-updates&lang=de&ver=8.0.3&latest=9.1.12");
    // What the downloaded file says goes into the address as numbers only.
    const NewRelease hostile{L"9&x=1", L"javascript:", L" 2"};
    EXPECT_EQ(UpdateDownloadAddress(L"https://www.example.test/d", "en", L"8.0.3", hostile),
              L"https://www.example.test/d?source=check-updates&lang=en&ver=8.0.3&latest=9.0.2");
    // No page configured, or not a web address: nothing is opened.
    for (const wchar_t* psz : {L"", L"file:///c:/x.exe", L"c:\\windows\\notepad.exe", L"javascript:alert(1)"})
        EXPECT_EQ(UpdateDownloadAddress(psz, "en", L"8.0.3", plain), L"") << std::wstring(psz).size();

    using Values = std::vector<std::pair<std::wstring, std::wstring>>;
    EXPECT_EQ(NoRemindValues(true, plain),
              (Values{{L"POPUPMESSAGE", L"0"}, {L"maj", L"9"}, {L"min", L"1"}, {L"thrid", L"12"}}));
    EXPECT_EQ(NoRemindValues(false, plain),
              (Values{{L"POPUPMESSAGE", L"1"}, {L"maj", L"0"}, {L"min", L"0"}, {L"thrid", L"0"}}));
    // The record keeps three characters of each value.
    EXPECT_EQ(NoRemindValues(true, NewRelease{L"10000", L"1", L"2"})[1].second, L"100");
}

std::vector<uint8_t> Win11Report(size_t nSize, uint8_t nBits, int32_t nDw, uint64_t nMem, uint64_t nDisk)
{
    std::vector<uint8_t> v(nSize, 0);
    auto put = [&](size_t at, uint64_t x, size_t n) {
        for (size_t i = 0; i < n && at + i < v.size(); ++i)
            v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    };
    put(0, 0x5743484B, 4);
    put(4, nBits, 1);
    put(8, 4, 4);
    put(12, 8, 4);
    put(20, static_cast<uint32_t>(-1), 4);
    put(24, static_cast<uint32_t>(nDw), 4);
    put(28, nMem, 8);
    put(36, nDisk, 8);
    return v;
}

TEST(Win11Report, FindingsToQuery)
{
    struct Case {
        const char* pszName;
        std::vector<uint8_t> data;
        bool bValid, bOs;
        std::wstring strQuery;
    } cases[] = {
        {"every finding, dw 12", Win11Report(172, 0xFF, 12, 17179869184ull, 256ull << 30), true, true,
         L"&disk_type=1&cpu_arch=1&os=1&boot_type=1&tpm=1&sec_boot=1&cpu_comp=1&cpu_core=4&cpu_log_core=8"
         L"&cpu_freq=-1&dw=1&disk_size=256&mem_size=16"},
        {"dw value 11", Win11Report(4096, 0xFF, 11, 536870912, 0), true, true,
         L"&disk_type=1&cpu_arch=1&os=1&boot_type=1&tpm=1&sec_boot=1&cpu_comp=1&cpu_core=4&cpu_log_core=8"
         L"&cpu_freq=-1&dw=0&disk_size=0&mem_size=1"},
        {"boot type and disk type only; half a GiB less one byte", Win11Report(200, 0x21, 99, 536870911, 0), true,
         false,
         L"&disk_type=1&cpu_arch=0&os=0&boot_type=1&tpm=0&sec_boot=0&cpu_comp=0&cpu_core=4&cpu_log_core=8"
         L"&cpu_freq=-1&dw=0&disk_size=0&mem_size=0"},
        // 171 bytes: not valid, but what was read is still shown.
        {"171 bytes", Win11Report(171, 0x02, 0, 0, 0), false, true,
         L"&disk_type=0&cpu_arch=0&os=1&boot_type=0&tpm=0&sec_boot=0&cpu_comp=0&cpu_core=4&cpu_log_core=8"
         L"&cpu_freq=-1&dw=0&disk_size=0&mem_size=0"},
        {"nothing read", {}, false, false,
         L"&disk_type=0&cpu_arch=0&os=0&boot_type=0&tpm=0&sec_boot=0&cpu_comp=0&cpu_core=0&cpu_log_core=0"
         L"&cpu_freq=0&dw=0&disk_size=0&mem_size=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const Win11Findings f = ReadWin11Report(c.data.data(), c.data.size());
        EXPECT_EQ(f.bValid, c.bValid);
        EXPECT_EQ(f.bOs, c.bOs);
        EXPECT_EQ(f.strQuery, c.strQuery);
    }
    // Another magic is not a report.
    std::vector<uint8_t> other = Win11Report(4096, 0, 0, 0, 0);
    other[0] = 'X';
    EXPECT_FALSE(ReadWin11Report(other.data(), other.size()).bValid);
    // Bytes past 4096 are not read.
    std::vector<uint8_t> big = Win11Report(9000, 0, 0, 0, 0);
    EXPECT_TRUE(ReadWin11Report(big.data(), big.size()).bValid);
}

TEST(Win11Report, PageLanguageAndAddress)
{
    // IsLanguage matches files whose name starts with the code; an unreadable
    // cfg.ini answers yes to every code.
    auto from = [](std::wstring strFile) {
        return [strFile](const wchar_t* psz) { return strFile.rfind(psz, 0) == 0; };
    };
    struct Case {
        const char* pszName;
        std::function<bool(const wchar_t*)> is;
        const wchar_t* pszLang;
    } cases[] = {
        {"de", from(L"de"), L"de"},
        {"pt-br", from(L"pt-br"), L"en"},
        {"ja", from(L"ja"), L"jp"},
        {"zh-tw", from(L"zh-tw"), L"tw"},
        {"cn", from(L"cn"), L"cn"},
        {"es", from(L"es"), L"es"},
        {"cfg.ini unreadable", [](const wchar_t*) { return true; }, L"tw"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Win11PageLanguage(c.is), c.pszLang) << c.pszName;

    EXPECT_EQ(Win11PageAddress(L"C:\\zx", Win11Page::Before, L"de", L"&os=1"),
              L"C:\\zx\\html\\Win11\\inspect-pre.html?product=zx&lang=de");
    EXPECT_EQ(Win11PageAddress(L"C:\\zx", Win11Page::Checking, L"en", L"&os=1"),
              L"C:\\zx\\html\\Win11\\inspect.html?product=zx&lang=en");
    EXPECT_EQ(Win11PageAddress(L"C:\\zx", Win11Page::Results, L"en", L"&os=1"),
              L"C:\\zx\\html\\Win11\\inspect-complete.html?product=zx&lang=en&os=1");
}

TEST(UpdatePage, AddressInTheUsersLanguage)
{
    const struct {
        const wchar_t* pszAddress;
        const wchar_t* pszLang;
        const wchar_t* pszResult;
    } cases[] = {
        {L"https://www.example.test/upgrade.html", L"de", L"https://www.example.test/de/upgrade.html"},
        {L"https://www.example.test/a/b/upgrade.html?x=1", L"pt-br",
         L"https://www.example.test/a/b/pt-br/upgrade.html?x=1"},
        {L"https://www.example.test/upgrade.html", L"en", L"https://www.example.test/upgrade.html"},
        {L"https://www.example.test/upgrade.html", L"", L"https://www.example.test/upgrade.html"},
        {L"upgrade.html", L"de", L"upgrade.html"},
        {L"", L"de", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdatePageAddress(c.pszAddress, c.pszLang), c.pszResult) << c.pszAddress << " " << c.pszLang;
}

TEST(NewsWindow, PlacedAtTheScreensLowerRight)
{
    // A 400 x 300 window with a 394-pixel client on a 1920 x 1040 full-screen area.
    EXPECT_EQ(NewsWindowPlace(1920, 1040, 394, 300), (Pt{1522, 760}));
    EXPECT_EQ(NewsWindowPlace(1280, 984, 394, 300), (Pt{882, 704}));
    EXPECT_EQ(NewsWindowPlace(1024, 740, 600, 300), (Pt{420, 460}));
    // The lower edge stays on the screen: a full-screen area as tall as the
    // screen (no task bar under it) moves the window up by what would be cut off.
    EXPECT_EQ(KeepLowerEdgeOnScreen(NewsWindowPlace(1920, 1040, 394, 300), 300, 1080), (Pt{1522, 760}));
    EXPECT_EQ(KeepLowerEdgeOnScreen(NewsWindowPlace(1280, 1005, 394, 318), 318, 1024), (Pt{882, 706}));
    EXPECT_EQ(KeepLowerEdgeOnScreen(Pt{900, 900}, 300, 768), (Pt{900, 468}));
    EXPECT_EQ(KeepLowerEdgeOnScreen(Pt{10, 10}, 2000, 768), (Pt{10, 0}));
}

} // namespace
