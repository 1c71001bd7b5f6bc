#include "engine/report/logfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sysinfo.h"
#include "testenv.h"

namespace fs = std::filesystem;

namespace {

// Watches the debugger output while a test runs.
struct DebugSink {
    std::mutex mutex;
    std::vector<std::string> lines;

    static void Hook(const char* pszText, void* pContext)
    {
        auto* pSink = static_cast<DebugSink*>(pContext);
        std::lock_guard<std::mutex> lock(pSink->mutex);
        pSink->lines.emplace_back(pszText);
    }
};

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock.SetLocalTime({2025, 3, 5, 7, 4, 9, 0});
        m_pPreviousClock = PlatSetClock(&m_clock);
        PlatSetDebugOutputHook(&DebugSink::Hook, &m_sink);
        SetProgram("Zeltrix.exe");
    }

    void TearDown() override
    {
        PlatSetDebugOutputHook(nullptr, nullptr);
        PlatSetClock(m_pPreviousClock);
        PlatSetModulePathForTest(L"");
    }

    void SetProgram(const std::string& strName)
    {
        PlatSetModulePathForTest(zxtest::NativePath(m_dir.Path() / strName));
    }

    fs::path LogDir() const { return m_dir.Path() / "log"; }

    // The folder's names, the counter of the next number left out.
    std::vector<std::string> LogFiles() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(LogDir(), ec)) {
            if (e.path().extension() != ".next")
                names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The file's text after the header and the system block.
    static std::string Body(const std::string& strFile)
    {
        const std::string strEnd = std::string(64, '=') + "\r\n\r\n";
        size_t nPos = strFile.find(strEnd);
        return nPos == std::string::npos ? strFile : strFile.substr(nPos + strEnd.size());
    }

    zxtest::TempDir m_dir;
    CManualClock m_clock;
    IPlatClock* m_pPreviousClock = nullptr;
    DebugSink m_sink;
};

struct NumberingCase {
    const char* pszProgram;
    std::vector<std::string> existing;
    const char* pszExpected;
};

TEST_F(LogFileTest, NewFileTakesTheNumberAfterTheHighestAndBaseName)
{
    const NumberingCase cases[] = {
        {"Zeltrix.exe", {"kvzx0.log", "kvzx1.log"}, "kvzx2.log"},
        {"Zeltrix.exe", {}, "kvzx0.log"},
        {"Zeltrix", {"kvzx0.log"}, "kvzx1.log"},
        {"PortableZeltrix64.exe", {}, "kvzx0.log"},
        {"tool.exe", {}, "tool0.log"},
        {"tool.exe", {"tool0.log", "tool1.log"}, "tool2.log"},
        {"tool.exe", {"tool1.log"}, "tool2.log"},
        // The folder is asked name by name, not listed: logs beyond a gap
        // go unseen, and the new one takes the number after the run it
        // found, never an old log's.
        {"tool.exe", {"tool0.log", "tool7.log"}, "tool1.log"},
        {"tool.exe", {"tool0.log", "tool1.log", "tool2.log", "tool4.log", "tool5.log", "tool6.log"}, "tool7.log"},
        // Names the logger never writes are no logs of its own: kept, not counted.
        {"Zeltrix.exe", {"kvzx01.log", "kvzxa.log", "kvzx.log", "kvzx9.txt", "kvzx99999999999999999.log"},
         "kvzx0.log"},
        {"tool.exe", {"kvzx0.log"}, "tool0.log"},
        {"zeltrix.exe", {}, "zeltrix0.log"},
        {"my.tool.exe", {}, "my.tool0.log"},
    };
    for (const NumberingCase& c : cases) {
        SCOPED_TRACE(std::string(c.pszProgram) + " -> " + c.pszExpected);
        fs::remove_all(LogDir());
        fs::create_directory(LogDir());
        for (const std::string& name : c.existing) {
            std::ofstream(LogDir() / name, std::ios::binary) << "old " << name;
        }
        SetProgram(c.pszProgram);

        CLogFile log;
        EXPECT_EQ(1, log.Write("first line"));

        std::vector<std::string> expected = c.existing;
        expected.push_back(c.pszExpected);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, LogFiles());
        for (const std::string& name : c.existing)
            EXPECT_EQ("old " + name, zxtest::ReadWholeFile(LogDir() / name));
        EXPECT_NE(std::string::npos,
                  zxtest::ReadWholeFile(LogDir() / c.pszExpected).find("] first line\r\n"));
        log.Close();
    }
}

TEST_F(LogFileTest, OldestLogsGoFirstDownToTheBound)
{
    // 100 logs are kept, the new one included, whatever number was there.
    // Names that are not our logs ("kvzx007.log" has a leading zero) stay.
    struct Case {
        const char* pszName;
        int nOld;
        std::vector<int> vecFirstKept;  // after each start
    } cases[] = {
        {"under the bound", 99, {0, 1}},
        {"one over", 100, {1, 2}},
        {"a little over", 150, {51, 52}},
        {"1,000 old logs, gone in one start", 1000, {901, 902}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        fs::remove_all(LogDir());
        fs::create_directory(LogDir());
        for (int n = 0; n < c.nOld; ++n)
            std::ofstream(LogDir() / ("kvzx" + std::to_string(n) + ".log"), std::ios::binary);
        for (const char* pszOther : {"notes.txt", "kvzx007.log", "kvzx3.log.bak", "other5.log"})
            std::ofstream(LogDir() / pszOther, std::ios::binary) << "mine";
        for (size_t i = 0; i < c.vecFirstKept.size(); ++i) {
            SCOPED_TRACE(i);
            const int nNew = c.nOld + static_cast<int>(i);
            const int nFirstKept = c.vecFirstKept[i];
            CLogFile log;
            ASSERT_EQ(1, log.Write("a start"));
            log.WaitForCleanupForTest();
            log.Close();
            EXPECT_EQ(fs::path(log.GetFilePath()).filename().string(), "kvzx" + std::to_string(nNew) + ".log");
            for (int n : {0, nFirstKept - 1, nFirstKept, nNew}) {
                if (n < 0)
                    continue;
                EXPECT_EQ(fs::exists(LogDir() / ("kvzx" + std::to_string(n) + ".log")), n >= nFirstKept) << n;
            }
            EXPECT_EQ(LogFiles().size(), static_cast<size_t>(nNew - nFirstKept + 1) + 4);
        }
        for (const char* pszOther : {"notes.txt", "kvzx007.log", "kvzx3.log.bak", "other5.log"})
            EXPECT_TRUE(fs::exists(LogDir() / pszOther)) << pszOther;
    }
}

struct CounterCase {
    const char* pszName;
    std::vector<int> vecLogs;      // kvzxN.log in the folder
    const char* pszCounter;        // kvzx.next's bytes; null: no counter
    std::vector<std::string> vecOther;  // further names, kept as they are
    int nExpected;                 // the new log's number
    const char* pszAfter;          // kvzx.next's bytes once the start is through
};

TEST_F(LogFileTest, CounterGivesTheNumberAndAnyDoubtSendsToTheFolder)
{
    // A counter that the folder bears out is taken as it is: with a gap
    // above it, the new log takes the counter's number, and a later start
    // that meets the log beyond the gap goes on after it. A counter that is
    // missing, cut while written, or that the folder gives the lie to is
    // ignored and the number comes from the folder. After the next number
    // the counter holds the lowest old log's; an older counter without it
    // is taken, and the tidying adds it.
    const CounterCase cases[] = {
        {"counter", {0, 1, 2, 3, 4}, "5\n", {}, 5, "6 0\n"},
        {"counter from nothing", {}, "0\n", {}, 0, "1 0\n"},
        {"counter under a gap", {0, 1, 2, 3, 4, 9}, "5\n", {}, 5, "6 0\n"},
        {"counter at the log beyond a gap", {0, 1, 2, 3, 4, 9}, "9\n", {}, 10, "11 0\n"},
        {"counter behind the highest of a long run", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "4 3\n", {}, 13, "14 3\n"},
        {"counter behind a run that begins above 0", {40, 41, 42, 43}, "41\n", {}, 44, "45 40\n"},
        {"no counter", {0, 1, 2, 3, 4}, nullptr, {}, 5, "6 0\n"},
        {"empty: cut before the text", {0, 1, 2, 3, 4}, "", {}, 5, "6 0\n"},
        {"no line end: cut in the text", {0, 1, 2, 3, 4}, "5", {}, 5, "6 0\n"},
        {"cut stray beside an old counter", {0, 1, 2, 3, 4}, "4\n", {"kvzx.next.4"}, 5, "6 0\n"},
        {"leading zero", {0, 1, 2, 3, 4}, "05\n", {}, 5, "6 0\n"},
        {"two lines", {0, 1, 2, 3, 4}, "5\n5\n", {}, 5, "6 0\n"},
        {"not a number", {0, 1, 2, 3, 4}, "x\n", {}, 5, "6 0\n"},
        {"too many digits", {0, 1, 2, 3, 4}, "99999999999999999999\n", {}, 5, "6 0\n"},
        {"below the last log", {0, 1, 2, 3, 4}, "3\n", {}, 5, "6 0\n"},
        {"above the last log", {0, 1, 2, 3, 4}, "9\n", {}, 5, "6 0\n"},
        {"logs removed by hand", {}, "7\n", {}, 0, "1 0\n"},
        {"counter with its mark", {2, 3, 4}, "5 2\n", {}, 5, "6 2\n"},
        {"mark at the next number", {}, "0 0\n", {}, 0, "1 0\n"},
        {"mark cut: no line end", {2, 3, 4}, "5 2", {}, 5, "6 2\n"},
        {"mark cut after the space", {2, 3, 4}, "5 \n", {}, 5, "6 2\n"},
        {"mark with a leading zero", {2, 3, 4}, "5 02\n", {}, 5, "6 2\n"},
        {"mark above the next number", {2, 3, 4}, "5 6\n", {}, 5, "6 2\n"},
        {"three numbers", {2, 3, 4}, "5 2 2\n", {}, 5, "6 2\n"},
        {"mark with too many digits", {2, 3, 4}, "5 9999999999999999\n", {}, 5, "6 2\n"},
        {"marked counter below the last log", {2, 3, 4}, "3 2\n", {}, 5, "6 2\n"},
        // Below the bound nothing is tidied, so a mark is taken as it is:
        // logs under it wait for the bound to reach it (then the tidying
        // finds the folder against the mark and lists).
        {"mark above old logs", {0, 1, 2, 3, 4}, "5 3\n", {}, 5, "6 3\n"},
        // Marked: no listing, so a gap above goes unseen until a start
        // meets the log there, which is never replaced.
        {"gap above a marked counter", {0, 1, 2, 3, 4, 9}, "5 0\n", {}, 5, "6 0\n"},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        fs::remove_all(LogDir());
        fs::create_directory(LogDir());
        std::vector<std::string> expected;
        for (int n : c.vecLogs) {
            expected.push_back("kvzx" + std::to_string(n) + ".log");
            std::ofstream(LogDir() / expected.back(), std::ios::binary) << "old " << n;
        }
        if (c.pszCounter)
            std::ofstream(LogDir() / "kvzx.next", std::ios::binary) << c.pszCounter;
        for (const std::string& name : c.vecOther) {
            std::ofstream(LogDir() / name, std::ios::binary) << "6";
            expected.push_back(name);
        }

        CLogFile log;
        ASSERT_EQ(1, log.Write("a start"));
        log.WaitForCleanupForTest();
        log.Close();
        const std::string strNew = "kvzx" + std::to_string(c.nExpected) + ".log";
        EXPECT_EQ(strNew, fs::path(log.GetFilePath()).filename().string());
        expected.push_back(strNew);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, LogFiles()) << "no old log is replaced, no file of the counter is left over";
        for (int n : c.vecLogs)
            EXPECT_EQ("old " + std::to_string(n), zxtest::ReadWholeFile(LogDir() / ("kvzx" + std::to_string(n) + ".log")));
        EXPECT_EQ(c.pszAfter, zxtest::ReadWholeFile(LogDir() / "kvzx.next"));
    }
}

TEST_F(LogFileTest, MarkedCounterTidiesByNameUnlessTheFolderGainsaysIt)
{
    // With a trusted mark the tidying removes by name from the mark up to
    // the bound, and moves the mark behind it. A mark over a log just below
    // it, or one far below the bound, is no guide: the tidying lists. Either
    // way the last 100 logs stay, and names not of our logs are never taken.
    struct Case {
        const char* pszName;
        int nFirstOld;     // kvzxN.log from here ...
        int nNext;         // ... up to here, not included; also the counter's number
        int nMark;
        std::vector<int> vecStray;  // logs below the mark
    } cases[] = {
        {"backlog from the mark", 0, 300, 0, {}},
        {"backlog a stopped run left", 57, 300, 57, {}},
        {"mark behind its removals: a cut before it was moved", 130, 300, 100, {}},
        {"log just below the mark", 0, 300, 150, {}},
        {"logs far below a mark the folder bears out", 150, 300, 150, {3, 70}},
        {"mark far below the bound", 200000, 200150, 0, {}},
        // A full folder: every start finds one or two over the bound.
        {"one over the bound", 0, 100, 0, {}},
        {"two over the bound", 5, 106, 5, {}},
        {"two over the bound, a log just below the mark", 0, 101, 1, {}},
    };
    const std::vector<std::string> others = {"notes.txt", "kvzx007.log", "kvzx120.log.bak", "other5.log", "kvzx.next.7"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        fs::remove_all(LogDir());
        fs::create_directory(LogDir());
        for (int n = c.nFirstOld; n < c.nNext; ++n)
            std::ofstream(LogDir() / ("kvzx" + std::to_string(n) + ".log"), std::ios::binary);
        for (int n : c.vecStray)
            std::ofstream(LogDir() / ("kvzx" + std::to_string(n) + ".log"), std::ios::binary);
        for (const std::string& name : others)
            std::ofstream(LogDir() / name, std::ios::binary) << "mine";
        std::ofstream(LogDir() / "kvzx.next", std::ios::binary)
            << std::to_string(c.nNext) + " " + std::to_string(c.nMark) + "\n";

        CLogFile log;
        ASSERT_EQ(1, log.Write("a start"));
        log.WaitForCleanupForTest();
        log.Close();
        EXPECT_EQ("kvzx" + std::to_string(c.nNext) + ".log", fs::path(log.GetFilePath()).filename().string());
        const int nFirstKept = c.nNext - 99;
        std::vector<std::string> expected = others;
        for (int n = nFirstKept; n <= c.nNext; ++n)
            expected.push_back("kvzx" + std::to_string(n) + ".log");
        // Stray logs below a mark the folder bears out are not looked for.
        for (int n : c.vecStray)
            expected.push_back("kvzx" + std::to_string(n) + ".log");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, LogFiles());
        EXPECT_EQ(std::to_string(c.nNext + 1) + " " + std::to_string(nFirstKept) + "\n",
                  zxtest::ReadWholeFile(LogDir() / "kvzx.next"));
        for (const std::string& name : others)
            EXPECT_EQ("mine", zxtest::ReadWholeFile(LogDir() / name)) << name;
    }
}

TEST_F(LogFileTest, RunsInTurnFollowTheCounterWhileTheTidyingKeepsTheBound)
{
    // The counter's runs go on from a listed start; the folder stays at the
    // bound, the oldest gone, and a counter lost on the way costs one listing.
    fs::create_directory(LogDir());
    for (int n = 0; n < 150; ++n)
        std::ofstream(LogDir() / ("kvzx" + std::to_string(n) + ".log"), std::ios::binary);
    for (int nRun = 0; nRun < 4; ++nRun) {
        SCOPED_TRACE(nRun);
        if (nRun == 2)
            fs::remove(LogDir() / "kvzx.next");
        CLogFile log;
        ASSERT_EQ(1, log.Write("a start"));
        log.WaitForCleanupForTest();
        log.Close();
        const int nNew = 150 + nRun;
        EXPECT_EQ("kvzx" + std::to_string(nNew) + ".log", fs::path(log.GetFilePath()).filename().string());
        EXPECT_EQ(100u, LogFiles().size());
        EXPECT_TRUE(fs::exists(LogDir() / ("kvzx" + std::to_string(nNew - 99) + ".log")));
        EXPECT_FALSE(fs::exists(LogDir() / ("kvzx" + std::to_string(nNew - 100) + ".log")));
        EXPECT_EQ(std::to_string(nNew + 1) + " " + std::to_string(nNew - 99) + "\n",
                  zxtest::ReadWholeFile(LogDir() / "kvzx.next"));
    }
}

TEST_F(LogFileTest, ThousandsOfOldLogsInEveryCounterState)
{
    // A folder an older program filled (it never removed a log), as a start
    // finds it: without a counter (10,000 logs), with one of the next number
    // alone, with a marked one, with one cut, with one behind the highest
    // (a few hundred logs: the same questions, fewer of them).
    // The new log takes the number after the highest, no old log is touched
    // by the start, and the tidying takes the oldest down to the bound and
    // leaves a marked counter.
#ifdef _WIN32
    // Under Wine each file costs a millisecond or more: the folder of many
    // is the linux build's, the Windows file calls are met all the same.
    constexpr int kMany = 300, kSome = 150;
#else
    constexpr int kMany = 10000, kSome = 300;
#endif
    const std::string strSome = std::to_string(kSome);
    const struct {
        const char* pszName;
        int nOld;
        std::string strCounter;  // empty: none
    } cases[] = {
        {"no counter", kMany, ""}, {"the next number alone", kSome, strSome + "\n"},
        {"marked", kSome, strSome + " 0\n"}, {"cut", kSome, "1"},
        {"behind the highest", kSome, std::to_string(kSome - 100) + " 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const int kOld = c.nOld;
        fs::remove_all(LogDir());
        fs::create_directory(LogDir());
        // Made the cheapest way, empty: a log written over would not be.
        for (int n = 0; n < kOld; ++n) {
            FILE* pFile = std::fopen((LogDir() / ("kvzx" + std::to_string(n) + ".log")).string().c_str(), "wb");
            ASSERT_NE(nullptr, pFile);
            std::fclose(pFile);
        }
        if (!c.strCounter.empty())
            std::ofstream(LogDir() / "kvzx.next", std::ios::binary) << c.strCounter;

        CLogFile log;
        ASSERT_EQ(1, log.Write("a start"));
        EXPECT_EQ("kvzx" + std::to_string(kOld) + ".log", fs::path(log.GetFilePath()).filename().string());
        log.WaitForCleanupForTest();
        log.Close();
        const int nFirstKept = kOld - 99;
        size_t nLogs = 0;
        for (const auto& e : fs::directory_iterator(LogDir())) {
            const std::string strName = e.path().filename().string();
            if (strName == "kvzx.next")
                continue;
            ++nLogs;
            const int n = std::stoi(strName.substr(4));
            EXPECT_GE(n, nFirstKept) << strName;
            if (n < kOld) {
                EXPECT_EQ(0u, fs::file_size(e.path())) << strName;
            }
        }
        EXPECT_EQ(100u, nLogs);
        EXPECT_EQ(std::to_string(kOld + 1) + " " + std::to_string(nFirstKept) + "\n",
                  zxtest::ReadWholeFile(LogDir() / "kvzx.next"));
    }
}

TEST_F(LogFileTest, CounterCutAtAnyByteOfItsRewriteStillGivesTheNextNumber)
{
    // The counter is rewritten in place: a cut (or a run reading beside the
    // writer) can leave any prefix of the new text over the old one, or the
    // prefix alone. Run 99 was writing "100 90" over "99 90" when the power
    // went; whatever is left, the next start takes 100, touches no old log,
    // and leaves a counter of the right form.
    const std::string strOld = "99 90\n";
    const std::string strNew = "100 90\n";
    std::vector<std::string> states;
    for (size_t k = 0; k <= strNew.size(); ++k) {
        std::string strMixed = strNew.substr(0, k);
        if (k < strOld.size())
            strMixed += strOld.substr(k);
        states.push_back(strMixed);
        states.push_back(strNew.substr(0, k));
    }
    for (const std::string& strState : states) {
        SCOPED_TRACE("counter \"" + strState + "\"");
        fs::remove_all(LogDir());
        fs::create_directory(LogDir());
        for (int n = 90; n < 100; ++n)
            std::ofstream(LogDir() / ("kvzx" + std::to_string(n) + ".log"), std::ios::binary) << "old " << n;
        std::ofstream(LogDir() / "kvzx.next", std::ios::binary) << strState;

        CLogFile log;
        ASSERT_EQ(1, log.Write("after the cut"));
        log.WaitForCleanupForTest();
        log.Close();
        EXPECT_EQ("kvzx100.log", fs::path(log.GetFilePath()).filename().string());
        for (int n = 90; n < 100; ++n)
            EXPECT_EQ("old " + std::to_string(n), zxtest::ReadWholeFile(LogDir() / ("kvzx" + std::to_string(n) + ".log")));
        // The mark may lag (a mark below the old logs costs removals of
        // names already gone), never run ahead of a log that is there.
        const std::string strAfter = zxtest::ReadWholeFile(LogDir() / "kvzx.next");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(strAfter, m, std::regex("101 (0|[1-9][0-9]*)\n"))) << strAfter;
        EXPECT_LE(std::stoi(m[1].str()), 90) << strAfter;
    }
}

TEST_F(LogFileTest, StartsAtOneMomentNeverShareANumber)
{
    // Every start at once finds the same number free; the creation alone
    // settles who has it, whatever counter each one read. Rounds in folders
    // of each state, each start's first line in a file of its own.
    constexpr int kStarts = 12;
    const struct {
        int nOld;
        const char* pszCounter;
    } cases[] = {{0, nullptr}, {5, "5 0\n"}, {5, nullptr}, {200, "200 0\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nOld) + (c.pszCounter ? " with a counter" : ""));
        fs::remove_all(LogDir());
        fs::create_directory(LogDir());
        for (int n = 0; n < c.nOld; ++n)
            std::ofstream(LogDir() / ("kvzx" + std::to_string(n) + ".log"), std::ios::binary);
        if (c.pszCounter)
            std::ofstream(LogDir() / "kvzx.next", std::ios::binary) << c.pszCounter;
        std::vector<std::unique_ptr<CLogFile>> logs;
        for (int i = 0; i < kStarts; ++i)
            logs.push_back(std::make_unique<CLogFile>());
        std::atomic<int> nReady {0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kStarts; ++i) {
            threads.emplace_back([&, i] {
                ++nReady;
                while (nReady.load() < kStarts)
                    std::this_thread::yield();
                logs[i]->Write("start %d", i);
            });
        }
        for (std::thread& t : threads)
            t.join();
        std::set<std::string> paths;
        for (int i = 0; i < kStarts; ++i) {
            logs[i]->StopCleanup();
            logs[i]->Close();
            const std::string strPath = logs[i]->GetFilePath();
            ASSERT_FALSE(strPath.empty()) << i;
            EXPECT_TRUE(paths.insert(strPath).second) << strPath << " taken twice";
            const int n = std::stoi(fs::path(strPath).filename().string().substr(4));
            EXPECT_GE(n, c.nOld) << "no old log is taken";
            const std::string strText = zxtest::ReadWholeFile(strPath);
            EXPECT_EQ(0u, strText.find("Zeltrix log is as follows:")) << strPath;
            EXPECT_NE(std::string::npos, strText.find("] start " + std::to_string(i) + "\r\n")) << strPath;
            EXPECT_EQ(strText.find("] start "), strText.rfind("] start ")) << strPath << ": one start's lines alone";
        }
    }
}

TEST_F(LogFileTest, TidyingStoppedAnywhereLeavesTheNewestLogs)
{
    // However early the tidying is stopped (the program ends, or a cut), what
    // is gone is a run of the oldest, and the counter's mark never runs ahead
    // of the removals; the next start goes on from there. Both ways: a start
    // that listed (no counter), and one that removes by name from the mark;
    // stopped at once, or once the tidying has first moved the mark (the
    // few removed at once, while the rest waits).
    struct Case {
        const char* pszCounter;
        bool bAfterFirstMark;
    } cases[] = {{nullptr, false}, {"400 0\n", false}, {nullptr, true}, {"400 0\n", true}};
    // The counter's mark; -1 without one.
    auto mark = [this] {
        const std::string strCounter = zxtest::ReadWholeFile(LogDir() / "kvzx.next");
        const size_t nSpace = strCounter.find(' ');
        return nSpace == std::string::npos ? -1 : std::stoi(strCounter.substr(nSpace + 1));
    };
    for (const Case& c : cases) {
        const char* pszCounter = c.pszCounter;
        SCOPED_TRACE(std::string(pszCounter ? "by name" : "listed") + (c.bAfterFirstMark ? ", after the first mark" : ""));
        fs::remove_all(LogDir());
        fs::create_directory(LogDir());
        constexpr int kOld = 400;
        for (int n = 0; n < kOld; ++n)
            std::ofstream(LogDir() / ("kvzx" + std::to_string(n) + ".log"), std::ios::binary);
        if (pszCounter)
            std::ofstream(LogDir() / "kvzx.next", std::ios::binary) << pszCounter;
        {
            CLogFile log;
            ASSERT_EQ(1, log.Write("a start that ends at once"));
            if (c.bAfterFirstMark) {
                const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (mark() <= 0 && std::chrono::steady_clock::now() < tEnd)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_GT(mark(), 0) << "the tidying moves the mark after its first removals";
            }
            log.StopCleanup();
            log.Close();
            int nFirst = 0;
            while (nFirst <= kOld && !fs::exists(LogDir() / ("kvzx" + std::to_string(nFirst) + ".log")))
                ++nFirst;
            ASSERT_LE(nFirst, kOld - 99);
            for (int n = nFirst; n <= kOld; ++n)
                ASSERT_TRUE(fs::exists(LogDir() / ("kvzx" + std::to_string(n) + ".log"))) << n << " after " << nFirst;
            EXPECT_EQ(LogFiles().size(), static_cast<size_t>(kOld + 1 - nFirst));
            const std::string strCounter = zxtest::ReadWholeFile(LogDir() / "kvzx.next");
            EXPECT_EQ(0u, strCounter.find(std::to_string(kOld + 1) + " ")) << strCounter;
            EXPECT_GE(mark(), 0) << strCounter;
            EXPECT_LE(mark(), nFirst) << strCounter;
        }
        CLogFile next;
        ASSERT_EQ(1, next.Write("the next start"));
        next.WaitForCleanupForTest();
        next.Close();
        EXPECT_EQ(fs::path(next.GetFilePath()).filename().string(), "kvzx" + std::to_string(kOld + 1) + ".log");
        EXPECT_EQ(LogFiles().size(), 100u);
        EXPECT_TRUE(fs::exists(LogDir() / ("kvzx" + std::to_string(kOld - 98) + ".log")));
        EXPECT_FALSE(fs::exists(LogDir() / ("kvzx" + std::to_string(kOld - 99) + ".log")));
        EXPECT_EQ(std::to_string(kOld + 2) + " " + std::to_string(kOld - 98) + "\n",
                  zxtest::ReadWholeFile(LogDir() / "kvzx.next"));
    }
}

TEST_F(LogFileTest, RunWithoutLinesLeavesNoFile)
{
    {
        CLogFile log;
    }
    EXPECT_FALSE(fs::exists(LogDir()));
}

TEST_F(LogFileTest, FileStartsWithHeaderAndSystemBlock)
{
    CLogFile log;
    ASSERT_EQ(1, log.Write("%s: hello", "x.h(1)"));
    log.Close();
    const std::string strFile = zxtest::ReadWholeFile(LogDir() / "kvzx0.log");

    const std::string strHeader = "Zeltrix log is as follows:\r\n\r\n";
    ASSERT_EQ(0u, strFile.find(strHeader));
    const std::vector<std::string> prefixes = {
        std::string(22, '=') + " System Information " + std::string(22, '='),
        "Module Path: ",
        "Product Name: ",
        "Service Package: ",
        "OS Version: ",
        "Total Memory: ",
        "Available Memory: ",
        "System Root: ",
        "Processor Architecture: ",
        "Processor Number: ",
        "Current Time: ",
        std::string(64, '='),
        "",
        "[2025-03-05 07:04:09] x.h(1): hello",
    };
    std::vector<std::string> lines;
    size_t nPos = strHeader.size();
    while (nPos < strFile.size()) {
        size_t nEnd = strFile.find("\r\n", nPos);
        ASSERT_NE(std::string::npos, nEnd) << "every line ends with CR LF";
        lines.push_back(strFile.substr(nPos, nEnd - nPos));
        nPos = nEnd + 2;
    }
    ASSERT_EQ(prefixes.size(), lines.size());
    for (size_t i = 0; i < prefixes.size(); ++i)
        EXPECT_EQ(0u, lines[i].find(prefixes[i])) << lines[i];

    EXPECT_EQ("Module Path: " + PlatGetModulePathA(), lines[1]);
    EXPECT_TRUE(std::regex_match(lines[5], std::regex("Total Memory: [1-9][0-9]* MB"))) << lines[5];
    EXPECT_TRUE(std::regex_match(lines[6], std::regex("Available Memory: [0-9]+ MB"))) << lines[6];
    EXPECT_TRUE(std::regex_match(lines[9], std::regex("Processor Number: [1-9][0-9]*"))) << lines[9];
    // The block's time is not zero-filled, unlike the line prefix.
    EXPECT_EQ("Current Time: 2025-3-5 7:4:9", lines[10]);
}

TEST_F(LogFileTest, LineFormats)
{
    struct Case {
        const char* pszMessage;
        DWORD dwLastError;
        const char* pszExpected;
    };
    const Case cases[] = {
        {"disk.cpp(120): Failed to ReadSector.", 5, "[5       ][2025-03-05 07:04:09] disk.cpp(120): Failed to ReadSector."},
        {"part.c(7): x", 1234567890, "[1234567890][2025-03-05 07:04:09] part.c(7): x"},
        // Codes above the int range print as printf's %d prints them.
        {"disk.cpp(9): all bits", 0xFFFFFFFFu, "[-1      ][2025-03-05 07:04:09] disk.cpp(9): all bits"},
        {"disk.cpp(9): top bit", 0x80000000u, "[-2147483648][2025-03-05 07:04:09] disk.cpp(9): top bit"},
        {"disk.cpp(9): zero", 0, "[0       ][2025-03-05 07:04:09] disk.cpp(9): zero"},
        {"///////////////////////////////////////////////", 5,
         "[2025-03-05 07:04:09] ///////////////////////////////////////////////"},
        {"partmgr.h(33): in a header", 5, "[2025-03-05 07:04:09] partmgr.h(33): in a header"},
        {"disk.cpp: no line number", 5, "[2025-03-05 07:04:09] disk.cpp: no line number"},
        {"", 0, "[2025-03-05 07:04:09] "},
    };
    CLogFile log;
    for (const Case& c : cases) {
        PlatSetLastError(c.dwLastError);
        EXPECT_EQ(1, log.Write("%s", c.pszMessage));
        EXPECT_EQ(c.dwLastError, PlatGetLastError()) << "logging keeps the caller's last error";
    }
    log.Close();

    std::string strExpected;
    for (const Case& c : cases)
        strExpected += std::string(c.pszExpected) + "\r\n";
    EXPECT_EQ(strExpected, Body(zxtest::ReadWholeFile(LogDir() / "kvzx0.log")));
}

TEST_F(LogFileTest, TimePrefixIsZeroFilled)
{
    CLogFile log;
    m_clock.SetLocalTime({2025, 12, 31, 23, 59, 58, 999});
    log.Write("a");
    m_clock.SetLocalTime({987, 1, 2, 0, 0, 0, 0});
    log.Write("b");
    m_clock.SetLocalTime({10000, 10, 9, 10, 9, 5, 0});
    log.Write("c");
    log.Close();
    EXPECT_EQ("[2025-12-31 23:59:58] a\r\n[0987-01-02 00:00:00] b\r\n[10000-10-09 10:09:05] c\r\n",
              Body(zxtest::ReadWholeFile(LogDir() / "kvzx0.log")));
}

TEST_F(LogFileTest, LocationNamesTheCallingSourceFile)
{
    CLogFile log;
    PlatSetLastError(87);
    const int nLine = __LINE__ + 1;
    log.Write("%s: Failed to ReadSector in IsGptDisk.", ZX_LOC);
    log.Close();
    EXPECT_EQ("[87      ][2025-03-05 07:04:09] logfile_test.cpp(" + std::to_string(nLine) +
                  "): Failed to ReadSector in IsGptDisk.\r\n",
              Body(zxtest::ReadWholeFile(LogDir() / "kvzx0.log")));
}

TEST_F(LogFileTest, LongMessageIsCutTo1023Characters)
{
    CLogFile log;
    const std::string strLong(1500, 'a');
    log.Write("%s", strLong.c_str());
    log.Write("%s: %s", ZX_LOC, strLong.c_str());
    log.Close();
    const std::string strBody = Body(zxtest::ReadWholeFile(LogDir() / "kvzx0.log"));
    const std::string strFirst = "[2025-03-05 07:04:09] " + std::string(1023, 'a') + "\r\n";
    ASSERT_EQ(0u, strBody.find(strFirst));
    const std::string strSecond = strBody.substr(strFirst.size());
    EXPECT_TRUE(std::regex_match(strSecond, std::regex("\\[[0-9]+ *\\]\\[2025-03-05 07:04:09\\] "
                                                       "logfile_test\\.cpp\\([0-9]+\\): a+\r\n")));
    EXPECT_EQ(1023u, strSecond.size() - strSecond.find("logfile_test.cpp") - 2);
}

TEST_F(LogFileTest, AfterCloseLinesReachOnlyTheDebuggerOutput)
{
    CLogFile log;
    log.Write("before");
    EXPECT_EQ(1, log.Close());
    const std::string strBefore = zxtest::ReadWholeFile(LogDir() / "kvzx0.log");
    m_sink.lines.clear();

    EXPECT_EQ(0, log.Write("after"));
    EXPECT_EQ(0, log.Close());
    EXPECT_EQ(strBefore, zxtest::ReadWholeFile(LogDir() / "kvzx0.log"));
    EXPECT_EQ(std::vector<std::string>{"kvzx0.log"}, LogFiles()) << "a closed log is never reopened";
    ASSERT_EQ(1u, m_sink.lines.size());
    EXPECT_EQ("[2025-03-05 07:04:09] after\r\n", m_sink.lines[0]);
}

TEST_F(LogFileTest, UncreatableFileIsTriedOnceAndLinesStillReachTheDebugger)
{
    // The program's folder is a file, so no log folder can be made in it.
    const fs::path blocker = m_dir.Path() / "blocker";
    std::ofstream(blocker) << "x";
    PlatSetModulePathForTest(zxtest::NativePath(blocker / "Zeltrix.exe"));

    CLogFile log;
    EXPECT_EQ(0, log.Write("one"));
    fs::remove(blocker);
    fs::create_directory(blocker);
    EXPECT_EQ(0, log.Write("two"));
    EXPECT_FALSE(fs::exists(blocker / "log")) << "creation is attempted only once per run";
    ASSERT_EQ(2u, m_sink.lines.size());
    EXPECT_EQ("[2025-03-05 07:04:09] two\r\n", m_sink.lines[1]);
}

TEST_F(LogFileTest, LinesFromManyThreadsArriveWhole)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    CLogFile log;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            const std::string strPad(40 + t * 13, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                PlatSetLastError(static_cast<DWORD>(t));
                log.Write("%s: thread %d line %d %s", LogLocation("src/engine/worker.cpp", t), t, i,
                          strPad.c_str());
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    log.Close();

    const std::string strBody = Body(zxtest::ReadWholeFile(LogDir() / "kvzx0.log"));
    const std::regex lineRe("\\[([0-9]) +\\]\\[2025-03-05 07:04:09\\] worker\\.cpp\\(([0-9])\\): thread ([0-9]) "
                            "line ([0-9]+) ([a-h]+)");
    std::vector<int> next(kThreads, 0);
    size_t nPos = 0;
    int nCount = 0;
    while (nPos < strBody.size()) {
        size_t nEnd = strBody.find("\r\n", nPos);
        ASSERT_NE(std::string::npos, nEnd);
        const std::string line = strBody.substr(nPos, nEnd - nPos);
        nPos = nEnd + 2;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, lineRe)) << line;
        const int t = std::stoi(m[3]);
        EXPECT_EQ(std::to_string(t), m[1].str()) << "each line carries its own thread's last error";
        EXPECT_EQ(std::to_string(t), m[2].str()) << "each line carries its own thread's location";
        EXPECT_EQ(next[t]++, std::stoi(m[4])) << "a thread's lines keep their order";
        EXPECT_EQ(std::string(40 + t * 13, static_cast<char>('a' + t)), m[5].str());
        ++nCount;
    }
    EXPECT_EQ(kThreads * kLines, nCount);
}

TEST(LogLocation, KeepsTheFileNameAfterTheLastSeparator)
{
    struct Case {
        const char* pszPath;
        const char* pszExpected;
    };
    const Case cases[] = {
        {"C:\\work\\src\\engine\\disk.cpp", "disk.cpp(42)"},
        {"/work/main/src/engine/disk.cpp", "disk.cpp(42)"},
        {"src/engine\\mixed/gpt.cpp", "gpt.cpp(42)"},
        {"disk.cpp", "disk.cpp(42)"},
        {"", "(42)"},
        {nullptr, "(42)"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.pszExpected, LogLocation(c.pszPath, 42));
}

TEST(LogLocation, TextStaysValidWhileOtherThreadsLog)
{
    const char* pszMine = LogLocation("a/mine.cpp", 1);
    const char* pszSecond = LogLocation("a/second.cpp", 2);
    std::thread other([] {
        for (int i = 0; i < 1000; ++i)
            LogLocation("b/other.cpp", i);
    });
    other.join();
    EXPECT_STREQ("mine.cpp(1)", pszMine);
    EXPECT_STREQ("second.cpp(2)", pszSecond);
}

TEST_F(LogFileTest, ProcessLoggerCanBeResetAndReplaced)
{
    ResetObjectLogForTest();
    GetObjectLog()->Write("first run");
    ResetObjectLogForTest();
    GetObjectLog()->Write("second run");
    ResetObjectLogForTest();
    EXPECT_EQ((std::vector<std::string>{"kvzx0.log", "kvzx1.log"}), LogFiles());

    struct CCollect : ILogFile {
        std::vector<std::string> lines;
        void ReleaseObject() override {}
        int Close() override { return 0; }
        int Write(const char* pszFormat, ...) override
        {
            lines.emplace_back(pszFormat);
            return 1;
        }
    } collect;
    ILogFile* pPrevious = SetObjectLog(&collect);
    GetObjectLog()->Write("replaced");
    SetObjectLog(pPrevious);
    EXPECT_EQ(std::vector<std::string>{"replaced"}, collect.lines);
    EXPECT_EQ(2u, LogFiles().size());
}

} // namespace
