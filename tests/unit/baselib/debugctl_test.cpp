// The diagnostic logger's file, byte for byte.
#include "baselib/debugctl.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ondisk/utf16le.h"
#include "platform/clock.h"
#include "platform/sysinfo.h"
#include "testenv.h"

using namespace NQBASE_STATIC;

namespace {

class DebugLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatSetModulePathForTest(zxtest::NativePath(m_dir / "Zeltrix.exe"));
        m_clock.SetLocalTime({2026, 12, 16, 1, 2, 3, 0});
    }
    void TearDown() override { PlatSetModulePathForTest(L""); }
    std::vector<uint8_t> LogBytes(const std::string& strName)
    {
        const std::string str = zxtest::ReadWholeFile(m_dir / "Log" / strName);
        return std::vector<uint8_t>(str.begin(), str.end());
    }

    zxtest::TempDir m_dir;
    CManualClock m_clock;
    CScopedClock m_scoped{&m_clock};
};

TEST_F(DebugLog, HeaderOnceThenLinesAppended)
{
    DebugControl log;
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "Log"));
    log.SetFileOutput(true);
    log.Write(L"first %d", 1);
    PlatSetLastError(5);
    log.WriteError(L"GptBootQuickCfg", 120);
    const std::wstring strHeader = DebugLogHeader();
    EXPECT_EQ(0u, strHeader.find(L"[SystemInfo]\r\nVersion = "));
    EXPECT_NE(std::wstring::npos, strHeader.find(L"\r\nSystemType = "));
    EXPECT_NE(std::wstring::npos, strHeader.find(L"\r\nNumberOfProcessors = "));
    EXPECT_EQ(strHeader.size() - 4, strHeader.rfind(L"\r\n\r\n"));
    EXPECT_EQ(Utf16LeEncode(strHeader + L"[2026-12-16 01:02:03]first 1" +
                            L"[2026-12-16 01:02:03](GptBootQuickCfg)Line:120 ErrorCode:5\r\n"),
              LogBytes("Dbg.log"));
}

TEST_F(DebugLog, LongTextsAreCutAndAnEmptyFileGetsTheHeader)
{
    DebugControl log;
    log.SetFileOutput(true);
    log.SetLogFile(L"PeRestart.log");
    { std::ofstream touch(m_dir / "Log" / "PeRestart.log"); }
    const std::wstring strLong(5000, L'x');
    log.Write(L"%ls", strLong.c_str());
    EXPECT_EQ(Utf16LeEncode(DebugLogHeader() + L"[2026-12-16 01:02:03]" + std::wstring(4095, L'x')),
              LogBytes("PeRestart.log"));
}

TEST_F(DebugLog, ScrambledBytesKeepTheirZeros)
{
    DebugControl log;
    log.SetFileOutput(true);
    log.SetScrambleOutput(true);
    log.Write(L"A");
    std::vector<uint8_t> expect = Utf16LeEncode(DebugLogHeader() + L"[2026-12-16 01:02:03]A");
    ScrambleBytes(expect.data(), expect.size());
    const std::vector<uint8_t> bytes = LogBytes("Dbg.log");
    EXPECT_EQ(expect, bytes);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_NE('A', bytes[bytes.size() - 2]);
    EXPECT_EQ(0, bytes[bytes.size() - 1]);
}

}  // namespace
