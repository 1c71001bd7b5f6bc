// The hive layer's linux backend on hives made here, judged by hivex's own tools.
#include "platform/hive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "hivegen.h"
#include "ondisk/hivefmt.h"
#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"
#include "testenv.h"
#include "toolrun.h"

namespace {

using zxtest::RunTool;
using zxtest::ShellQuote;

std::string Q(const std::filesystem::path& p)
{
    return ShellQuote(p.string());
}

// Merges a .reg text (keys below HKEY_LOCAL_MACHINE\T) into the hive.
void Merge(const std::filesystem::path& hive, const std::string& strReg, const zxtest::TempDir& dir)
{
    const auto reg = dir / "merge.reg";
    std::ofstream(reg) << "Windows Registry Editor Version 5.00\n\n" << strReg;
    const auto r = RunTool("hivexregedit --merge --prefix 'HKEY_LOCAL_MACHINE\\T' " + Q(hive) + " " + Q(reg));
    ASSERT_EQ(0, r.nExit) << r.strOut;
}

std::string Export(const std::filesystem::path& hive, const std::string& strKey = "\\")
{
    return RunTool("hivexregedit --export --prefix 'HKEY_LOCAL_MACHINE\\T' " + Q(hive) + " " + ShellQuote(strKey)).strOut;
}

std::unique_ptr<IPlatHive> Open(const std::filesystem::path& p, bool bWrite)
{
    std::unique_ptr<IPlatHive> pHive;
    EXPECT_EQ(static_cast<LONG>(ERROR_SUCCESS), PlatOpenHiveFile(p.wstring(), bWrite, &pHive));
    return pHive;
}

TEST(HiveFile, GeneratedEmptyHiveIsWholeAndOpensInHivexsh)
{
    zxtest::TempDir dir;
    const auto p = dir / "empty.hive";
    zxtest::MakeEmptyHive(p);
    const auto bytes = zxtest::EmptyHiveBytes();
    EXPECT_EQ(HiveLayoutFault::None, CheckHiveLayout(bytes.data(), bytes.size()));
    const auto r = RunTool("printf 'ls\\nlsval\\n' | hivexsh " + Q(p));
    EXPECT_EQ(0, r.nExit) << r.strOut;
    auto pHive = Open(p, false);
    ASSERT_TRUE(pHive);
    std::vector<std::wstring> names{L"x"};
    EXPECT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->ListSubkeys(L"", &names));
    EXPECT_TRUE(names.empty());
}

TEST(HiveFile, TypedValuesKeysAndTreeDeleteCommittedAndJudgedByHivex)
{
    zxtest::TempDir dir;
    const auto p = dir / "t.hive";
    zxtest::MakeEmptyHive(p);
    Merge(p, "[HKEY_LOCAL_MACHINE\\T\\Keep]\n\"Old\"=dword:00000007\n\n", dir);
    {
        auto pHive = Open(p, true);
        ASSERT_TRUE(pHive);
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->CreateKey(L"A\\B\\C"));
        EXPECT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->CreateKey(L"a\\b"));  // exists, case ignored
        EXPECT_EQ(static_cast<LONG>(ERROR_INVALID_PARAMETER), pHive->CreateKey(L"A\\\\D"));
        const std::vector<uint8_t> text = Utf16LeEncode(std::wstring(L"h\u00e9llo") + L'\0');
        const std::vector<uint8_t> multi = Utf16LeEncode(std::wstring(L"one\0two\0\0", 9));
        const uint8_t dw[4] = {0x78, 0x56, 0x34, 0x12};
        const uint8_t bin[3] = {0, 1, 0xFF};
        const uint8_t qw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        struct Row {
            const wchar_t* pszName;
            uint32_t nType;
            const void* p;
            size_t n;
        } rows[] = {
            {L"Text", PLAT_REG_SZ, text.data(), text.size()},
            {L"List", PLAT_REG_MULTI_SZ, multi.data(), multi.size()},
            {L"Dw", PLAT_REG_DWORD, dw, 4},
            {L"Bin", PLAT_REG_BINARY, bin, 3},
            {L"Qw", PLAT_REG_QWORD, qw, 8},
            {L"", PLAT_REG_BINARY, bin, 1},
        };
        for (const Row& r : rows)
            ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->SetValue(L"A\\B", r.pszName, r.nType, r.p, r.n)) << r.nType;
        // A second set replaces the value and keeps the others.
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->SetValue(L"A\\B", L"Dw", PLAT_REG_DWORD, dw, 4));
        EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND), pHive->SetValue(L"Nope", L"x", PLAT_REG_DWORD, dw, 4));
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->CreateKey(L"Gone\\Deep\\Deeper"));
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->SetValue(L"Gone\\Deep", L"v", PLAT_REG_DWORD, dw, 4));
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->DeleteTree(L"Gone"));
        EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND), pHive->KeyExists(L"Gone"));
        EXPECT_EQ(static_cast<LONG>(ERROR_INVALID_PARAMETER), pHive->DeleteTree(L""));
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->Commit());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "t.hive.zxnew"));

    const std::string strOut = Export(p);
    // hivexregedit lists a key's values by name, the default value first.
    EXPECT_NE(std::string::npos, strOut.find("[HKEY_LOCAL_MACHINE\\T\\A\\B]\n"
                                             "@=hex(3):00\n"
                                             "\"Bin\"=hex(3):00,01,ff\n"
                                             "\"Dw\"=dword:12345678\n"
                                             "\"List\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,77,00,6f,00,00,00,00,00\n"
                                             "\"Qw\"=hex(b):01,02,03,04,05,06,07,08\n"
                                             "\"Text\"=hex(1):68,00,e9,00,6c,00,6c,00,6f,00,00,00\n"))
        << strOut;
    EXPECT_NE(std::string::npos, strOut.find("[HKEY_LOCAL_MACHINE\\T\\A\\B\\C]")) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("\"Old\"=dword:00000007")) << strOut;
    EXPECT_EQ(std::string::npos, strOut.find("Gone")) << strOut;
    EXPECT_EQ("305419896", zxtest::TrimLineEnds(RunTool("hivexget " + Q(p) + " 'A\\B' Dw").strOut));

    // Read back through the layer itself.
    auto pHive = Open(p, false);
    ASSERT_TRUE(pHive);
    PlatHiveValue v;
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->GetValue(L"a\\b", L"Qw", &v));
    EXPECT_EQ(PLAT_REG_QWORD, v.nType);
    EXPECT_EQ(0x0807060504030201ull, GetLe64(v.data.data()));
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND), pHive->GetValue(L"A\\B", L"Missing", &v));
    std::vector<PlatHiveValue> values;
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->ListValues(L"A\\B", &values));
    EXPECT_EQ(6u, values.size());
    std::vector<std::wstring> names;
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->ListSubkeys(L"", &names));
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"Keep"}), names);
}

TEST(HiveFile, ReadOnlyOpenChangesNothing)
{
    zxtest::TempDir dir;
    const auto p = dir / "ro.hive";
    zxtest::MakeEmptyHive(p);
    const std::string strBefore = zxtest::ReadWholeFile(p);
    auto pHive = Open(p, false);
    ASSERT_TRUE(pHive);
    const uint8_t b = 1;
    EXPECT_EQ(static_cast<LONG>(ERROR_ACCESS_DENIED), pHive->CreateKey(L"X"));
    EXPECT_EQ(static_cast<LONG>(ERROR_ACCESS_DENIED), pHive->SetValue(L"", L"v", PLAT_REG_BINARY, &b, 1));
    EXPECT_EQ(static_cast<LONG>(ERROR_ACCESS_DENIED), pHive->Commit());
    pHive.reset();
    EXPECT_EQ(strBefore, zxtest::ReadWholeFile(p));
}

// A damaged or cut file is refused with a code; nothing is written to it.
TEST(HiveFile, DamagedFilesAreRefused)
{
    zxtest::TempDir dir;
    const std::vector<uint8_t> good = zxtest::EmptyHiveBytes();
    struct Row {
        const char* pszName;
        size_t nOffset;  // byte to change (SIZE_MAX: cut the file there instead)
        uint32_t nValue;
        size_t nCut;
        HiveLayoutFault fault;
    } rows[] = {
        {"cut in the base block", 0, 0, 2000, HiveLayoutFault::TooShort},
        {"cut in the bin", 0, 0, 6000, HiveLayoutFault::TooShort},
        {"signature", 0, 0x66676572u ^ 1, 0, HiveLayoutFault::BadSignature},
        {"checksum", HIVE_BB_CHECKSUM, 0x1234, 0, HiveLayoutFault::BadChecksum},
        {"version", HIVE_BB_MAJOR, 2, 0, HiveLayoutFault::BadVersion},
        {"bins past the end", HIVE_BB_BINS_LENGTH, 8192, 0, HiveLayoutFault::BadBinsLength},
        {"root outside", HIVE_BB_ROOT_CELL, 5000, 0, HiveLayoutFault::BadRootCell},
        {"root not a cell start", HIVE_BB_ROOT_CELL, 0x24, 0, HiveLayoutFault::BadRootCell},
        {"bin signature", HIVE_BASE_BLOCK_SIZE, 0, 0, HiveLayoutFault::BadBin},
        {"bin size", HIVE_BASE_BLOCK_SIZE + 8, 100, 0, HiveLayoutFault::BadBin},
        {"cell size", HIVE_BASE_BLOCK_SIZE + 0x20, 0xFFFFFFF4u, 0, HiveLayoutFault::BadCell},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> bytes = good;
        if (r.nCut) {
            bytes.resize(r.nCut);
        } else {
            PutLe32(&bytes[r.nOffset], r.nValue);
            if (r.nOffset != HIVE_BB_CHECKSUM && r.nOffset < HIVE_BASE_BLOCK_SIZE)
                PutLe32(&bytes[HIVE_BB_CHECKSUM], HiveBaseBlockChecksum(bytes.data()));
        }
        EXPECT_EQ(r.fault, CheckHiveLayout(bytes.data(), bytes.size())) << r.pszName;
        const auto p = dir / "bad.hive";
        {
            std::ofstream out(p, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        std::unique_ptr<IPlatHive> pHive;
        EXPECT_EQ(static_cast<LONG>(ERROR_BADDB), PlatOpenHiveFile(p.wstring(), true, &pHive)) << r.pszName;
        EXPECT_FALSE(pHive);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), zxtest::ReadWholeFile(p)) << r.pszName;
    }
    std::unique_ptr<IPlatHive> pHive;
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND), PlatOpenHiveFile((dir / "none.hive").wstring(), false, &pHive));
}

// Mutations of a filled hive (the frame kept whole, so the damage reaches the
// cells): each is refused or opened and walked, never a crash (the linux
// build runs under ASan and UBSan).
TEST(HiveFile, MutatedCellsNeverCrash)
{
    zxtest::TempDir dir;
    const auto seed = dir / "seed.hive";
    zxtest::MakeEmptyHive(seed);
    Merge(seed,
          "[HKEY_LOCAL_MACHINE\\T\\Objects]\n\n[HKEY_LOCAL_MACHINE\\T\\Objects\\{a}]\n\n"
          "[HKEY_LOCAL_MACHINE\\T\\Objects\\{a}\\Elements]\n\n[HKEY_LOCAL_MACHINE\\T\\Objects\\{b}]\n\n"
          "[HKEY_LOCAL_MACHINE\\T\\Objects\\{b}\\Elements]\n\n"
          "[HKEY_LOCAL_MACHINE\\T\\Objects\\{a}\\Elements\\11000001]\n\"Element\"=hex:01,02,03\n\n"
          "[HKEY_LOCAL_MACHINE\\T\\Objects\\{b}\\Description]\n\"Type\"=dword:10200003\n\n"
          "[HKEY_LOCAL_MACHINE\\T\\Objects\\{b}\\Elements\\12000004]\n\"Element\"=\"Windows\"\n\n",
          dir);
    const std::string strSeed = zxtest::ReadWholeFile(seed);
    std::mt19937 rng(22);
    int nOpened = 0;
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> bytes(strSeed.begin(), strSeed.end());
        const int nFlips = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < nFlips; ++k) {
            const size_t nAt = HIVE_BASE_BLOCK_SIZE + HIVE_BIN_HEADER_SIZE + rng() % (bytes.size() - HIVE_BASE_BLOCK_SIZE - HIVE_BIN_HEADER_SIZE);
            bytes[nAt] = static_cast<uint8_t>(rng());
        }
        const auto p = dir / "m.hive";
        {
            std::ofstream out(p, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        std::unique_ptr<IPlatHive> pHive;
        const LONG nErr = PlatOpenHiveFile(p.wstring(), true, &pHive);
        ASSERT_TRUE(nErr == static_cast<LONG>(ERROR_SUCCESS) || nErr == static_cast<LONG>(ERROR_BADDB)) << nErr;
        if (nErr == static_cast<LONG>(ERROR_SUCCESS)) {
            ++nOpened;
            std::vector<std::wstring> names;
            pHive->ListSubkeys(L"Objects", &names);
            pHive->DeleteTree(L"Objects\\{a}");
            pHive->CreateKey(L"New\\Key");
        }
    }
    EXPECT_GT(nOpened, 0);
}

}  // namespace
