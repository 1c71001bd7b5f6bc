#include <gtest/gtest.h>

#include "uimodel/langchoice.h"

using namespace uim;

TEST(LanguageIni, Entries)
{
    auto r = ParseLanguageEntry(L"7;Deutsch;http://x/lang/de;Deutsch verwenden?;x;extra;");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->nId, 7);
    EXPECT_EQ(r->strName, L"Deutsch");
    EXPECT_EQ(LanguageBaseName(r->strPath), L"de");
    EXPECT_EQ(r->strQuestion, L"Deutsch verwenden?");
    EXPECT_FALSE(ParseLanguageEntry(L"7;Deutsch;x/de;question;"));   // four fields
    EXPECT_FALSE(ParseLanguageEntry(L""));
    EXPECT_EQ(ParseLanguageEntry(L"9;" + std::wstring(150, L'n') + L";a/en;q;f;")->strName.size(), 99u);
    // Read in order up to the first empty value; a short value is skipped.
    const std::vector<LangRecord> v =
        ParseLanguageEntries({L"9;English;a/en;q;f;", L"bad;", L"7;Deutsch;a/de;q;f;", L"", L"12;Fr;a/fr;q;f;"});
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1].nId, 7);
}

TEST(LanguageIni, BaseNamesStayInsideTheLangFolder)
{
    for (auto [pszPath, pszBase] : {std::pair{L"http://site/lang/nl-be", L"nl-be"}, std::pair{L"a/zh_TW", L"zh_TW"},
                                     std::pair{L"a/..\\..\\x", L""}, std::pair{L"a/de.txt", L""},
                                     std::pair{L"de", L""}, std::pair{L"a/", L""}, std::pair{L"a/c:", L""}})
        EXPECT_EQ(LanguageBaseName(pszPath), pszBase) << pszPath;
}

TEST(LanguageIni, Ids)
{
    EXPECT_EQ(SystemLanguageId(0x0407), 7);     // German (Germany)
    EXPECT_EQ(SystemLanguageId(0x0C07), 7);     // German (Austria)
    EXPECT_EQ(SystemLanguageId(0x0404), 999);   // Chinese (Traditional)
    EXPECT_EQ(SystemLanguageId(0x0804), 4);     // Chinese (Simplified)
    EXPECT_EQ(CurrentLanguageId(L"lang\\de.txt;7"), 7);
    EXPECT_EQ(CurrentLanguageId(L"lang\\en.txt"), 9);
    EXPECT_EQ(LanguageValue(L"de", 7), L"lang\\de.txt;7");
}

TEST(LanguageIni, StartupOffer)
{
    const std::vector<LangRecord> recs = {*ParseLanguageEntry(L"9;English;a/en;q;f;"),
                                          *ParseLanguageEntry(L"7;Deutsch;a/de;q;f;"),
                                          *ParseLanguageEntry(L"4;Chinese;a/cn;q;f;"),
                                          *ParseLanguageEntry(L"999;Chinese (T);a/tw;q;f;")};
    const std::vector<bool> present = {true, true, true, true};
    EXPECT_EQ(StartupOfferIndex({L"lang\\en.txt;9", L"", 0x0407}, recs, present), std::optional<size_t>(1));
    EXPECT_EQ(StartupOfferIndex({L"lang\\en.txt;9", L"1", 0x0407}, recs, present), std::nullopt);
    EXPECT_EQ(StartupOfferIndex({L"lang\\en.txt;9", L"", 0x0409}, recs, present), std::nullopt);
    EXPECT_EQ(StartupOfferIndex({L"lang\\en.txt", L"0", 0x0409}, recs, present), std::nullopt);
    EXPECT_EQ(StartupOfferIndex({L"lang\\en.txt;9", L"", 0x0404}, recs, present), std::optional<size_t>(3));
    EXPECT_EQ(StartupOfferIndex({L"lang\\en.txt;9", L"", 0x0407}, recs, {true, false, true, true}), std::nullopt);
}
