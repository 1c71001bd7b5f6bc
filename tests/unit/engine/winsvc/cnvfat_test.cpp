// The FAT-to-NTFS conversion runner: its output parsers and rules as tables,
// the dialogue through a scripted channel, and the whole road against our
// stand-in of the Windows tool, a real child process on real pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "diskimage.h"
#include "platform/clock.h"
#include "platform/ntspace_mem.h"
#include "platform/sysinfo.h"
#include "engine/winsvc/cnvfat.h"
#include "engine/winsvc/vol.h"
#include "testenv.h"

namespace fs = std::filesystem;

namespace {

// Runs CCnvfat with its surroundings replaced and compares the status records it reports. The
// Cnvfat fixture supplies the namespace, the clock and the volume service; ScriptChannel plays the
// tool from memory, while CnvfatTool puts a real program where convert.exe is expected. Keep is
// the callback that copies each record into a Seen, which the tests read afterwards. ConvertVol
// and ScriptChannel install themselves when built and put the previous object back when destroyed,
// so their lifetimes must nest.
constexpr const wchar_t* kGuid = L"{0c0f5a11-0000-4000-8000-00000000cafe}";
// The same GUID as kGuid, in the form the tool prints. The two must change together, since scripts
// and expected arguments are built from both.
constexpr const char* kVolumeName = "\\\\?\\Volume{0c0f5a11-0000-4000-8000-00000000cafe}";

// The volume the tool is started on: a GUID and, when asked, a letter.
class ConvertVol : public CVol {
public:
    ConvertVol() { m_pPrevious = SetObjectVol(this); }
    ~ConvertVol() { SetObjectVol(m_pPrevious); }
    int DismountPartition(uint32_t, int64_t) override { return 1; }
    int GetVolumeGuid(wchar_t* pszBuf, uint32_t nCapacity, uint32_t, int64_t) override
    {
        // The buffer must also hold the terminator: the GUID has 38 characters, so a capacity of
        // 38 is refused and 39 is enough. Clearing m_bGuid plays a partition without a volume.
        if (!m_bGuid || nCapacity <= std::wcslen(kGuid))
            return 0;
        std::wcscpy(pszBuf, kGuid);
        return 1;
    }
    int GetDriveLetter(wchar_t* pLetter, uint32_t, int64_t) override
    {
        *pLetter = m_chLetter;
        // An asterisk means no letter; it is still written to the caller's buffer, but the result
        // is 0.
        return m_chLetter != L'*';
    }
    HANDLE OpenDevVolume(uint32_t, int64_t, DWORD) override { return INVALID_HANDLE_VALUE; }
    bool m_bGuid = true;
    wchar_t m_chLetter = L'*';
    IVol* m_pPrevious = nullptr;
};

// The mutex guards vecRecords, because records may arrive while another thread waits for them.
// onRecord is not guarded and has to be set before the conversion starts.
struct Seen {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<ConvertStatus> vecRecords;
    std::function<void(const ConvertStatus&)> onRecord;

    std::vector<int> Percents()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> vec;
        for (const ConvertStatus& st : vecRecords)
            vec.push_back(st.nPercent);
        return vec;
    }
    bool WaitForPercent(int nPercent)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Only the newest record is compared. After 20 seconds without the wanted percentage the
        // result is false, so a stuck run fails instead of hanging here.
        return cv.wait_for(lock, std::chrono::seconds(20), [&] {
            return !vecRecords.empty() && vecRecords.back().nPercent >= nPercent;
        });
    }
};

int Keep(void* pRecord, void* pData)
{
    auto* pSeen = static_cast<Seen*>(pData);
    // Copies the record, so the tests can inspect it after the callback has returned.
    const ConvertStatus st = *static_cast<const ConvertStatus*>(pRecord);
    {
        std::lock_guard<std::mutex> lock(pSeen->mutex);
        pSeen->vecRecords.push_back(st);
    }
    pSeen->cv.notify_all();
    // Called after the lock is released, so the hook may use Seen's own methods without blocking
    // itself.
    if (pSeen->onRecord)
        pSeen->onRecord(st);
    return 1;
}

// The tool as a list of output chunks; before its end it may wait for the
// test (so the ticker can be watched to its top).
class ScriptChannel : public IConvertToolChannel {
public:
    ScriptChannel() { m_pPrevious = SetConvertToolChannel(this); }
    ~ScriptChannel() { SetConvertToolChannel(m_pPrevious); }
    int StartTool(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs) override
    {
        // Program and arguments are kept even when m_bStarts is 0; an empty m_vecArgs therefore
        // proves that no start was tried.
        m_strProgram = strProgram;
        m_vecArgs = vecArgs;
        return m_bStarts;
    }
    int Read(char* pBuf, uint32_t nBytes, uint32_t* pRead) override
    {
        // An empty queue is the end of the tool's output. m_beforeEnd runs first and can hold the
        // reader there, which delays the end as a tool still at work would.
        if (m_deqChunks.empty()) {
            if (m_beforeEnd)
                m_beforeEnd();
            return 0;
        }
        const std::string str = m_deqChunks.front();
        m_deqChunks.pop_front();
        // One call delivers one chunk, so the script decides where the output is cut. A chunk
        // longer than nBytes loses its tail, hence chunks must fit the reader's buffer.
        std::memcpy(pBuf, str.data(), std::min<size_t>(str.size(), nBytes));
        *pRead = static_cast<uint32_t>(std::min<size_t>(str.size(), nBytes));
        return 1;
    }
    int Write(const char* pBuf, uint32_t nBytes) override
    {
        m_vecWrites.emplace_back(pBuf, nBytes);
        return 1;
    }
    int GetExitCode(uint32_t* pCode) override
    {
        *pCode = m_nExit;
        return 1;
    }
    void Terminate() override { ++m_nTerminated; }
    void CloseAll() override { ++m_nClosed; }

    std::deque<std::string> m_deqChunks;
    std::function<void()> m_beforeEnd;
    std::vector<std::string> m_vecWrites;
    std::wstring m_strProgram;
    std::vector<std::wstring> m_vecArgs;
    int m_bStarts = 1;
    uint32_t m_nExit = 0;
    int m_nTerminated = 0;
    int m_nClosed = 0;
    IConvertToolChannel* m_pPrevious = nullptr;
};

// Numbering starts at 0, so 120 lines end with 119.txt.
std::string Lines(const char* pszPrefix, int nCount)
{
    std::string str;
    for (int i = 0; i < nCount; ++i)
        str += std::string(pszPrefix) + std::to_string(i) + ".txt\r\n";
    return str;
}

class Cnvfat : public testing::Test {
protected:
    void SetUp() override
    {
        m_nt.m_strWindowsFolder = L"C:\\Windows";
    }
    zxtest::LogCapture m_log;
    // Each scope object follows the object it points to. Members are destroyed in reverse order,
    // so the scope ends while its clock or namespace still exists.
    CManualClock m_clock;
    CScopedClock m_scopedClock{&m_clock};
    CMemNtSpace m_nt;
    CScopedNtSpace m_scopedNt{&m_nt};
    ConvertVol m_vol;
};

} // namespace

TEST(CnvfatParse, CheckAndConvertChunks)
{
    struct Case {
        const char* pszName;
        std::string strChunk;
        int64_t nFiles;
        bool bComplete;
        std::string strFile;
    };
    // nFiles counts lines that name a path, and strFile is the last name without its folder. In
    // the completion case A and B give 2; C and D come after the completion line and are not
    // counted, yet D is still the name to show.
    const Case cases[] = {
        {"CR LF lines", "\\DIR\\A.TXT\r\n\\DIR\\SUB\\B.DAT\r\n", 2, false, "B.DAT"},
        {"bare CR lines", "\\ONE\r\\TWO\r", 2, false, "TWO"},
        {"a file line cut by the chunk's end", "\\ONE\r\\DIR\\HALF", 2, false, "HALF"},
        {"the completion line stops the count", "\\A\r\\B\r100 percent completed.\r\\C\r\\D\r", 2, true, "D"},
        {"a 100 inside a path is a file", "\\DIR100\\X\r", 1, false, "X"},
        {"nothing", "", 0, false, ""},
        {"text without files", "The type of the file system is FAT32.\r\n", 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const CnvCheckChunk check = ParseCheckChunk(c.strChunk);
        EXPECT_EQ(check.nFiles, c.nFiles);
        EXPECT_EQ(check.bComplete, c.bComplete);
        EXPECT_EQ(check.strFile, c.strFile);
    }
    // Unlike the check parser, this one counts finished lines only: \C-unfinished has no line end
    // and is left out. The last line keeps its whole path.
    const CnvConvertChunk conv = ParseConvertChunk("\\A\r\n\\B\r\\C-unfinished");
    EXPECT_EQ(conv.nLines, 2);
    EXPECT_EQ(conv.strLast, "\\B");
    EXPECT_EQ(ParseConvertChunk("no line end").nLines, 0);
    // A very long line without a path is not counted as a file.
    EXPECT_EQ(ParseCheckChunk(std::string(3000, 'x') + "\r").nFiles, 0);
}

TEST(CnvfatParse, PercentDelayAndLabelRules)
{
    // 200 checked and 100 converted: half of the counted half, shown as 26.
    EXPECT_EQ(CountedConvertPercent(100, 200) + 1, 26);
    // Nothing checked must give 0 and not a division by zero.
    EXPECT_EQ(CountedConvertPercent(0, 0), 0);
    // The counted half is not capped here: 250 * 50 / 200 is 62.5, cut to 62.
    EXPECT_EQ(CountedConvertPercent(250, 200), 62);
    // 35 ms per whole GiB of the volume (512-byte units).
    EXPECT_EQ(TickerDelay(500 * 2048), 0u);
    // 2097152 units of 512 bytes are exactly 1 GiB, giving 35; the next value is 100 GiB, giving
    // 3500. The 500 MiB above hold no whole GiB and give 0.
    EXPECT_EQ(TickerDelay(2097152), 35u);
    EXPECT_EQ(TickerDelay(209715200), 3500u);
    EXPECT_TRUE(CCnvfat::IsLabelAcceptable(L"DATA DISK"));
    EXPECT_TRUE(CCnvfat::IsLabelAcceptable(L""));
    // The label is sent to the tool as a line of input, so a line end inside it would make the
    // rest count as the answer to the next question.
    EXPECT_FALSE(CCnvfat::IsLabelAcceptable(L"DATA\r\nY"));
    EXPECT_FALSE(CCnvfat::IsLabelAcceptable(L"TAB\tNAME"));
    EXPECT_FALSE(CCnvfat::IsLabelAcceptable(std::wstring(33, L'A')));
}

TEST_F(Cnvfat, DialogueCountsAndTicker)
{
    ScriptChannel channel;
    // The check sees 120 and then 80 files, 200 in all, before the completion line. The conversion
    // then lists 100 and 100, with the same question asked twice in between, so both the count and
    // the number of answers can be told exactly.
    channel.m_deqChunks = {
        std::string("The type of the file system is FAT32.\r\nEnter current volume label for drive ") + kVolumeName + ": ",
        "Volume " + std::string(kVolumeName) + " was checked.\r\n",
        Lines("\\DIR\\F", 120),
        Lines("\\DIR\\G", 80) + "Windows has scanned the file system: 100 percent completed.\r\n" + Lines("\\X", 5),
        Lines("\\DIR\\F", 100),
        "Convert lost chains to files (Y/N)? ",
        "\r\n",
        "Convert lost chains to files (Y/N)? ",
        Lines("\\DIR\\G", 100),
        "Creating file system structures.\r\n",
    };
    Seen seen;
    // Holds back the end of the output until the ticker has reached 97; an earlier end could cut
    // the ticks short.
    channel.m_beforeEnd = [&] { EXPECT_TRUE(seen.WaitForPercent(97)); };
    m_vol.m_chLetter = L'E';
    EXPECT_EQ(CCnvfat(1, 2048, L"DATA").StartConvert(Keep, &seen), 1);

    EXPECT_EQ(channel.m_strProgram, std::wstring(L"C:\\Windows") + PLAT_PATH_SEP_W + L"System32" + PLAT_PATH_SEP_W +
                                        L"convert.exe");
    // The volume is named by its GUID path although it has the letter E.
    EXPECT_EQ(channel.m_vecArgs, (std::vector<std::wstring>{std::wstring(L"\\\\?\\Volume") + kGuid, L"/V", L"/FS:NTFS"}));
    // The label once, one Y for each of the two questions.
    EXPECT_EQ(channel.m_vecWrites, (std::vector<std::string>{"DATA\r\n", "Y\r\n", "Y\r\n"}));

    // Fatal, because the lines below index the records directly.
    ASSERT_GE(seen.vecRecords.size(), 10u);
    EXPECT_STREQ(seen.vecRecords[0].szStatus, "Check Partition, please wait...");
    EXPECT_STREQ(seen.vecRecords[1].szStatus, "");
    EXPECT_STREQ(seen.vecRecords[2].szStatus, "Checking Partition: F119.txt");
    EXPECT_EQ(seen.vecRecords[2].bCheckDone, 0);
    // The chunk with the completion line is the one that ends the check phase.
    EXPECT_EQ(seen.vecRecords[3].bCheckDone, 1);
    // 200 checked; the completion chunk's later lines are not counted as
    // converted, so 100 converted lines give 26 percent.
    EXPECT_EQ(seen.vecRecords[4].nPercent, 26);
    // While converting, the status shows the whole path; the check phase showed only the file
    // name.
    EXPECT_STREQ(seen.vecRecords[4].szStatus, "Converting Partition: \\DIR\\F99.txt");
    EXPECT_EQ(seen.vecRecords[4].bNoCancel, 0);
    // The first record that forbids cancelling marks the step from counted progress to the ticker,
    // at 50 percent.
    const auto itFull = std::find_if(seen.vecRecords.begin(), seen.vecRecords.end(),
                                     [](const ConvertStatus& st) { return st.bNoCancel == 1; });
    ASSERT_NE(itFull, seen.vecRecords.end());
    EXPECT_EQ(itFull->nPercent, 50);
    EXPECT_STREQ(itFull->szStatus, "Converting Partition, please wait...");
    // Then the ticker: 50 to 97, one step each, and the last record.
    std::vector<int> vecTicks;
    // Leaves out the switching record and the final one. The first tick repeats 50, so 48 values
    // are expected.
    for (auto it = itFull + 1; it != seen.vecRecords.end() - 1; ++it)
        vecTicks.push_back(it->nPercent);
    std::vector<int> vecWant;
    for (int n = 50; n <= 97; ++n)
        vecWant.push_back(n);
    EXPECT_EQ(vecTicks, vecWant);
    const ConvertStatus& last = seen.vecRecords.back();
    EXPECT_EQ(last.bFinished, 1);
    EXPECT_EQ(last.nResult, 0);
    EXPECT_EQ(last.nPercent, 100);
    EXPECT_STREQ(last.szStatus, "Successed in Converting Partition!");
    EXPECT_EQ(m_log.Count("Checking partition completely."), 1u);
    EXPECT_EQ(channel.m_nClosed, 1);
}

TEST_F(Cnvfat, FailuresAndRefusals)
{
    {
        SCOPED_TRACE("a failed tool: its exit code and the output's end with the letter");
        ScriptChannel channel;
        // Ten files are checked. After the completion line come four converted files and then the
        // tool's error line.
        channel.m_deqChunks = {Lines("\\A", 10), "100 percent completed.\r\n", Lines("\\A", 4),
                               std::string("Convert cannot gain exclusive access to the ") + kVolumeName + " drive,\r\n"};
        channel.m_nExit = 3;
        m_vol.m_chLetter = L'E';
        Seen seen;
        EXPECT_EQ(CCnvfat(0, 63, L"").StartConvert(Keep, &seen), 1);
        const ConvertStatus& last = seen.vecRecords.back();
        EXPECT_EQ(last.bFinished, 1);
        EXPECT_EQ(last.nResult, 3);
        // A failure keeps the percentage reached so far; only success jumps to 100.
        EXPECT_EQ(last.nPercent, seen.vecRecords[seen.vecRecords.size() - 2].nPercent);
        EXPECT_STREQ(last.szStatus, "Converting Partition to fail!");
        const std::string strDetails = last.szMessage;
        // A search from position 0 backwards that returns 0 means the text starts with this
        // heading.
        EXPECT_EQ(strDetails.rfind("The detail error message is as follows:\r\n......\r\n", 0), 0u);
        // The volume name the tool printed is replaced by the drive letter, and no part of the
        // GUID may remain.
        EXPECT_NE(strDetails.find("exclusive access to the E: drive"), std::string::npos);
        EXPECT_EQ(strDetails.find("Volume{"), std::string::npos);
        // Every finished line after the check counts as converted, the error line too: 4 + 1 gives
        // 5.
        EXPECT_EQ(m_log.Count("Converting Partition to fail! Convert File Count:5  Check File Count:10"), 1u);
    }
    {
        SCOPED_TRACE("the tool does not start");
        ScriptChannel channel;
        // A tool that cannot start gives result 0 and one log line, with no status record at all.
        channel.m_bStarts = 0;
        Seen seen;
        EXPECT_EQ(CCnvfat(0, 63, L"A").StartConvert(Keep, &seen), 0);
        EXPECT_TRUE(seen.vecRecords.empty());
        EXPECT_EQ(m_log.Count("Create process failed with convert.exe"), 1u);
    }
    {
        SCOPED_TRACE("no volume, and a label that would answer a question of its own");
        ScriptChannel channel;
        Seen seen;
        m_vol.m_bGuid = false;
        EXPECT_EQ(CCnvfat(0, 63, L"A").StartConvert(Keep, &seen), 0);
        // The volume has to be back before the label case, or that refusal would come from the
        // missing GUID and prove nothing about the label.
        m_vol.m_bGuid = true;
        EXPECT_EQ(CCnvfat(0, 63, L"A\r\nY").StartConvert(Keep, &seen), 0);
        // Both refusals must come before StartTool, which would have stored its arguments.
        EXPECT_TRUE(channel.m_vecArgs.empty());
        EXPECT_TRUE(seen.vecRecords.empty());
    }
}

namespace {

#ifdef _WIN32
const char* const kExe = ".exe";
#else
const char* const kExe = "";
#endif

// Our stand-in under the tool's name in the System32 folder of a Windows
// folder of its own.
class CnvfatTool : public Cnvfat {
protected:
    // Replaces the base class's SetUp without calling it, so it sets the Windows folder itself.
    // The space in "Win Dir" also checks that a program path with a space can be started.
    void SetUp() override
    {
        m_system = m_dir.Path() / "Win Dir" / "Windows" / "System32";
        fs::create_directories(m_system);
        m_nt.m_strWindowsFolder = zxtest::NativePath(m_dir.Path() / "Win Dir" / "Windows");
        const fs::path tool = fs::current_path() / (std::string("zx-cnvtool") + kExe);
        // A fatal failure in SetUp keeps the test body from running without the tool.
        ASSERT_TRUE(fs::exists(tool)) << tool;
        // The system's tool keeps its Windows name in both builds.
        fs::copy_file(tool, m_system / "convert.exe");
        fs::permissions(m_system / "convert.exe", fs::perms::owner_exec, fs::perm_options::add);
    }
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before a tool can read it. Each call replaces the previous script.
    void Script(const std::string& strText) { std::ofstream(m_system / "convert.script") << strText; }
    std::string Read(const char* pszName) { return zxtest::ReadWholeFile(m_system / pszName); }

    zxtest::TempDir m_dir;
    fs::path m_system;
};

} // namespace

TEST_F(CnvfatTool, RealDialogueAndExitCodes)
{
    struct Case {
        const char* pszName;
        int nExit;
        const char* pszStatus;
    };
    const Case cases[] = {{"success", 0, "Successed in Converting Partition!"},
                          {"failure", 4, "Converting Partition to fail!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Both cases share one folder; without this, answers left by the first could satisfy the
        // second.
        fs::remove(m_system / "convert.answers");
        // The doubled backslashes leave \r\n as plain text in the script, and only the last \n of
        // each piece ends a script line.
        Script(std::string("say The type of the file system is FAT32.\\r\\n\n") +
               "ask Enter current volume label for drive \\\\\\\\?\\\\Volume{0c0f5a11-0000-4000-8000-00000000cafe}: \n"
               "say \\\\DIR\\\\A.TXT\\r\\n\\\\DIR\\\\B.TXT\\r\\n\n"
               "sleep 50\n"
               "say 100 percent completed.\\r\\n\n"
               "sleep 50\n"
               "ask Convert lost chains to files (Y/N)? \n"
               "say \\\\DIR\\\\A.TXT\\r\\n\n"
               "exit " + std::to_string(c.nExit) + "\n");
        Seen seen;
        EXPECT_EQ(CCnvfat(2, 4096, L"MY DATA").StartConvert(Keep, &seen), 1);
        EXPECT_EQ(Read("convert.args"), "\\\\?\\Volume{0c0f5a11-0000-4000-8000-00000000cafe}|/V|/FS:NTFS\n");
        // One answer for each ask line: the label first, then Y. The command line above must hold
        // the volume as a single argument.
        EXPECT_EQ(Read("convert.answers"), "answer:MY DATA\nanswer:Y\n");
        ASSERT_FALSE(seen.vecRecords.empty());
        const ConvertStatus& last = seen.vecRecords.back();
        EXPECT_EQ(last.bFinished, 1);
        // The tool's exit code arrives unchanged as the result, 0 and 4 alike.
        EXPECT_EQ(last.nResult, c.nExit);
        EXPECT_STREQ(last.szStatus, c.pszStatus);
    }
}

TEST_F(CnvfatTool, StopRequestEndsTheToolWithoutALastRecord)
{
    // The long sleep keeps the tool alive after its first output, so the stop request has
    // something to end.
    Script("say \\\\DIR\\\\A.TXT\\r\\n\nsleep 60000\nexit 0\n");
    Seen seen;
    std::thread stopper;
    seen.onRecord = [&](const ConvertStatus&) {
        // Only the first record starts the thread; it stays joinable until the join below, so
        // later records do nothing. Stopping from another thread lets the callback return at once.
        if (!stopper.joinable())
            stopper = std::thread([] { CCnvfat::StopConvertProcesses(); });
    };
    const auto start = std::chrono::steady_clock::now();
    // A stopped conversion still returns 1, because the tool did start.
    EXPECT_EQ(CCnvfat(2, 4096, L"").StartConvert(Keep, &seen), 1);
    // Without any record no thread exists, and joining would throw. A started one must be joined
    // before the fatal check below can leave the function, as destroying a joinable thread ends
    // the program.
    if (stopper.joinable())
        stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ASSERT_FALSE(seen.vecRecords.empty());
    // After a stop there is no closing record, so a listener must not wait for bFinished.
    for (const ConvertStatus& st : seen.vecRecords)
        EXPECT_EQ(st.bFinished, 0);
}
