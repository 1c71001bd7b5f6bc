// The language file the program ships: every text key the sources name is
// in it with a text, each key once, and the file reads as the program reads
// it (UTF-16 with its mark, one entry per line).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "engine/lang/translang.h"
#include "engine/ops/optrefuse.h"
#include "sourcetree.h"
#include "testenv.h"

namespace fs = std::filesystem;

namespace {

// Four-digit literals of the sources that are not text keys.
const std::set<std::string> kNotKeys = {
    "1394",  // the IEEE 1394 bus name an image disk may be given
};

std::set<std::string> KeysOfTheSources()
{
    std::set<std::string> keys;
    const std::regex literal("L\"([0-9]{4})\"");
    for (const auto& entry : fs::recursive_directory_iterator(zxtest::SourcePath("src"))) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it)
            if (!kNotKeys.count((*it)[1].str()))
                keys.insert((*it)[1].str());
    }
    return keys;
}

TEST(ShippedTexts, EveryKeyOfTheSourcesHasAText)
{
    const fs::path file = zxtest::SourcePath("data/lang/en.txt");
    CTranslang lang(zxtest::NativePath(file));
    const std::set<std::string> keys = KeysOfTheSources();
    ASSERT_GT(keys.size(), 400u);
    std::string strMissing;
    for (const std::string& key : keys)
        if (lang.GetString(std::wstring(key.begin(), key.end()).c_str()).empty())
            strMissing += key + " ";
    EXPECT_EQ(strMissing, "") << "keys the program reads that " << file << " lacks";
}

// Each refusal of the queue reads from the shipped file what its English
// fallback says: a text mended in one place only says one thing where the
// file is and another where it is missing.
TEST(ShippedTexts, RefusalsSayWhatTheirFallbacksSay)
{
    CTranslang lang(zxtest::NativePath(zxtest::SourcePath("data/lang/en.txt")));
    for (int32_t n = Refusal_Unspecified; n <= Refusal_MergeFileSystems; ++n) {
        const QueueRefusalRow& row = FindQueueRefusal(n);
        EXPECT_EQ(row.eCode, n) << "no row of its own";
        const std::wstring strKey(row.pszKey);
        EXPECT_EQ(lang.GetString(row.pszKey), std::wstring(row.pszEnglish))
            << "refusal " << n << ", key " << std::string(strKey.begin(), strKey.end());
    }
}

TEST(ShippedTexts, EachKeyOnceOneEntryPerLine)
{
    std::ifstream in(zxtest::SourcePath("data/lang/en.txt"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xFE);
    const std::vector<std::wstring> lines = SplitLangLines(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::set<std::wstring> seen;
    for (const std::wstring& line : lines) {
        const size_t nEq = line.find(L'=');
        ASSERT_EQ(nEq, 4u) << "a line that is no entry of a four-digit key";
        const std::wstring key = line.substr(0, 4);
        EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }));
        EXPECT_TRUE(seen.insert(key).second) << "key given twice";
        EXPECT_GT(line.size(), 5u) << "key without a text";
    }
}

} // namespace
