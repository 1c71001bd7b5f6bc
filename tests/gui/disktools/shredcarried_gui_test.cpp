// A shred job carried into WinPE, run by the real program in a process of
// its own: this prefix has WinPE's MiniNT key, road-mbr.img's FAT32 volume
// is E: (a host folder, the same for the program's files and for Wine), and
// there in its Windows folder lies the job the program wrote for that
// volume, naming a file and a folder. The program asks first, listing
// them; on Yes the shredder takes them, the job file goes, the items are
// gone and their neighbours are untouched, and the WinPE notice of work
// done follows.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "guiharness.h"
#include "mainwindowtest.h"
#include "platform/image/imagesystem.h"
#include "programrun.h"
#include "testenv.h"
#include "ui/disktools/shreddlg.h"
#include "ui/reboot/penotice.h"
#include "uimodel/shredjob.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

// WinPE's key in this prefix's registry, for the object's life.
class ShredCarriedMiniNt {
public:
    // RegCreateKeyExW also succeeds when the key is already there. The handle is closed at once
    // because the key's existence is what counts, and it outlasts the handle.
    ShredCarriedMiniNt()
    {
        HKEY hKey = nullptr;
        m_bMade = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                                    nullptr) == ERROR_SUCCESS;
        if (hKey)
            ::RegCloseKey(hKey);
    }
    // Runs on an early return from a failed ASSERT as well, so the key does not stay in the prefix
    // for later tests.
    ~ShredCarriedMiniNt() { ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey); }
    // A copy's destructor would delete the key while the first object still stands for it.
    ShredCarriedMiniNt(const ShredCarriedMiniNt&) = delete;
    ShredCarriedMiniNt& operator=(const ShredCarriedMiniNt&) = delete;
    bool Made() const { return m_bMade; }

private:
    static constexpr const wchar_t* kKey = L"SYSTEM\\CurrentControlSet\\Control\\MiniNT";
    bool m_bMade = false;
};

// Reads a window's text across processes. WM_GETTEXT is sent outright, as GetWindowTextW does not
// fetch the text of a control in another process. A hung window costs at most 5 seconds and gives
// an empty string; text beyond 4095 characters is cut.
std::wstring ShredCarriedText(HWND h)
{
    wchar_t sz[4096] = {};
    DWORD_PTR nResult = 0;
    ::SendMessageTimeoutW(h, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(sz), SMTO_ABORTIFHUNG, 5000, &nResult);
    return sz;
}

// A visible dialog of the process that has child nId.
HWND ShredCarriedDialog(DWORD dwPid, int nId, int nTimeoutMs)
{
    // The enumeration callback captures nothing, so the search terms and the result travel through
    // its LPARAM in this struct.
    struct Find {
        DWORD dwPid;
        int nId;
        HWND h;
    } f{dwPid, nId, nullptr};
    WaitUntil(
        [&] {
            f.h = nullptr;
            ::EnumWindows(
                [](HWND h, LPARAM l) -> BOOL {
                    auto* p = reinterpret_cast<Find*>(l);
                    DWORD dw = 0;
                    ::GetWindowThreadProcessId(h, &dw);
                    wchar_t szClass[16] = {};
                    ::GetClassNameW(h, szClass, 16);
                    // #32770 is the system's window class for dialogs and message boxes alike, so
                    // the child's id is what tells the program's dialogs apart.
                    if (dw != p->dwPid || !::IsWindowVisible(h) || std::wstring(szClass) != L"#32770" ||
                        !::GetDlgItem(h, p->nId))
                        return TRUE;
                    p->h = h;
                    // Stopping here makes EnumWindows itself return FALSE, so success is judged by
                    // the handle and not by that result.
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&f));
            return f.h != nullptr;
        },
        nTimeoutMs);
    // Still null when the time ran out.
    return f.h;
}

// Starts a host program from inside Wine and waits up to 10 seconds for it. True means only that
// it started: neither the wait's result nor the exit code is looked at, so the caller must check
// the effect.
bool ShredCarriedHost(const std::wstring& strProgram, const std::wstring& strArgs)
{
    // A string of its own, because CreateProcessW needs a command line buffer it may write to.
    std::wstring strLine = strProgram + L" " + strArgs;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(strProgram.c_str(), strLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    ::WaitForSingleObject(pi.hProcess, 10000);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    return true;
}

// Turns a Windows path into the host's path. The export exists only in Wine's kernel32, so
// elsewhere, or when Wine has no answer, the result is empty. Wine allocates the returned text on
// the process heap and the caller has to free it.
std::string ShredCarriedUnixPath(const fs::path& p)
{
    using Fn = char*(__cdecl*)(const wchar_t*);
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* psz = fn ? fn(p.c_str()) : nullptr;
    if (!psz)
        return std::string();
    std::string str(psz);
    ::HeapFree(::GetProcessHeap(), 0, psz);
    return str;
}

// A file that is missing gives an empty string, so a comparison with the expected contents fails
// without a separate check for existence.
std::string ShredCarriedBytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class ShredCarriedGui : public MainWindowTest {
protected:
    zxtest::TempDir m_dir;
};

} // namespace

TEST_F(ShredCarriedGui, ACarriedJobIsAskedThenShreddedAtAWinPEStart)
{
    ASSERT_TRUE(UseShippedTexts());
    Open("road-mbr.img", "shred-carried.img");
    const fs::path image = m_path;
    // Called early, so that this process's fixture is taken down before the other program starts
    // on the same image. Gtest calls TearDown again after the body, so it has to bear two calls.
    MainWindowTest::TearDown();

    // E: is the folder, for the program's own file access and for Wine's.
    const fs::path letter = m_dir.Path() / "letter-e";
    fs::create_directories(letter / "Windows");
    fs::create_directories(letter / "Data" / "Old folder" / "deep");
    std::string strSecret;
    for (int i = 0; strSecret.size() < 30000; ++i)
        strSecret += "CARRIED" + std::to_string(i) + "\n";
    // Each stream is a temporary, closed at the end of its statement, so the files are complete
    // before anything reads them.
    std::ofstream(letter / "Data" / "old.txt", std::ios::binary) << strSecret;
    std::ofstream(letter / "Data" / "Old folder" / "deep" / "inner.bin", std::ios::binary) << strSecret;
    std::ofstream(letter / "Data" / "keep.txt", std::ios::binary) << strSecret;
    std::ofstream(letter / "Data" / "Old folder.txt", std::ios::binary) << strSecret;
    char szPrefix[1024] = {};
    ASSERT_GT(::GetEnvironmentVariableA("WINEPREFIX", szPrefix, sizeof(szPrefix)), 0u);
    const std::string strHost = ShredCarriedUnixPath(letter);
    ASSERT_FALSE(strHost.empty());
    // With -f and -n an existing e: link is itself replaced; without -n, ln would follow it and
    // put the new link inside the old target folder.
    ASSERT_TRUE(ShredCarriedHost(L"/bin/ln", L"-sfn \"" + fs::path(strHost).wstring() + L"\" \"" +
                                                 fs::path(std::string(szPrefix) + "/dosdevices/e:").wstring() + L"\""));
    // This is the real check of the link, since the helper does not report whether ln succeeded.
    ASSERT_TRUE(WaitUntil([] { return ::GetFileAttributesW(L"E:\\Data\\keep.txt") != INVALID_FILE_ATTRIBUTES; },
                          10000));

    // The job as the Windows side writes it for the rows it left, on this volume.
    const std::wstring strVolume = L"Volume" + ImageLetterVolumeGuid(L'E');
    uim::ShredJob job;
    ASSERT_TRUE(uim::BuildShredJob(2, {L"E:\\Data\\old.txt", L"E:\\Data\\Old folder"}, {{L'E', strVolume, L""}},
                                   strVolume, &job));
    const std::vector<uint8_t> bytes = uim::EncodeShredJob(job);
    std::ofstream(letter / "Windows" / "ShreadConfig.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    const fs::path program = m_dir.Path() / "pe-program";
    fs::create_directories(program);
    ASSERT_TRUE(MakeProgramFolder(program));
    ::SetEnvironmentVariableW(L"ZELTRIX_DISKS", zxtest::DiskEntry(image).c_str());
    ::SetEnvironmentVariableW(L"ZELTRIX_LETTERS", (L"E=disk:0:part:3@" + letter.wstring()).c_str());
    // Clears both variables on every way out of the test, failed ASSERTs included, so that later
    // tests in this process do not inherit them.
    struct Unset {
        ~Unset()
        {
            ::SetEnvironmentVariableW(L"ZELTRIX_DISKS", nullptr);
            ::SetEnvironmentVariableW(L"ZELTRIX_LETTERS", nullptr);
        }
    } unset;

    std::wstring strQuestion, strNotice, strShredTitle;
    // The starting values are failing ones, as is the exit code of -2, so a step that never ran
    // cannot pass for a good result.
    bool bJobGoneWhileAsked = true, bItemsGone = false;
    int nExit = -2;
    {
        // Declared before the program object: the key is there before the start and, as locals go
        // in reverse order, is removed only after that object is destroyed.
        ShredCarriedMiniNt winpe;
        ASSERT_TRUE(winpe.Made());
        Program p;
        ASSERT_TRUE(p.Start(program));
        const DWORD dwPid = p.pi.dwProcessId;
        // 0xFFFF is the id of the text control in a system message box.
        HWND hBox = ShredCarriedDialog(dwPid, 0xFFFF, 90000);
        ASSERT_NE(hBox, nullptr) << "no question at the WinPE start";
        strQuestion = ShredCarriedText(::GetDlgItem(hBox, 0xFFFF));
        // Nothing is touched before the user says so.
        bJobGoneWhileAsked = !fs::exists(letter / "Windows" / "ShreadConfig.dat") ||
                             !fs::exists(letter / "Data" / "old.txt");
        ::RedrawWindow(hBox, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowScreenshot(hBox, "shred-carried-asked");
        ::SetForegroundWindow(hBox);
        Pump(300);
        KeyPress('Y');
        HWND hNotice = ShredCarriedDialog(dwPid, IDC_PE_COMPLETED_SECOND, 60000);
        ASSERT_NE(hNotice, nullptr) << "no notice that the carried work is done";
        Pump(300);
        strNotice = ShredCarriedText(::GetDlgItem(hNotice, IDC_PE_COMPLETED_MESSAGE));
        // Looked at while the notice is still up, so the work must be finished by the time the
        // program says it is.
        bItemsGone = !fs::exists(letter / "Data" / "old.txt") && !fs::exists(letter / "Data" / "Old folder");
        // Not asserted: without this window the title stays empty for the comparison below, and
        // the notice and the program are still closed in order.
        HWND hShred = ShredCarriedDialog(dwPid, IDC_SHRED_LIST, 5000);
        if (hShred) {
            strShredTitle = ShredCarriedText(hShred);
            SaveWindowScreenshot(hShred, "shred-carried-done");
        }
        SaveWindowScreenshot(hNotice, "shred-carried-notice");
        const POINT pt = CenterOf(::GetDlgItem(hNotice, IDC_PE_COMPLETED_SECOND));
        ::SetForegroundWindow(hNotice);
        Click(pt.x, pt.y);
        // IsWindowVisible is also false for a destroyed window, so hiding and destroying both
        // count.
        EXPECT_TRUE(WaitUntil([&] { return !::IsWindowVisible(hNotice); }, 10000)) << "Cancel did not end the notice";
        if (hShred) {
            ::PostMessageW(hShred, WM_CLOSE, 0, 0);
            WaitUntil([&] { return !::IsWindow(hShred) || !::IsWindowVisible(hShred); }, 10000);
        }
        ::EnumWindows(
            [](HWND h, LPARAM l) -> BOOL {
                DWORD dw = 0;
                ::GetWindowThreadProcessId(h, &dw);
                wchar_t szClass[16] = {};
                ::GetClassNameW(h, szClass, 16);
                // The remaining visible windows that are not dialogs are asked to close so that
                // the process can end. The message is posted, so this loop does not wait for the
                // program to handle it.
                if (dw == static_cast<DWORD>(l) && ::IsWindowVisible(h) && std::wstring(szClass) != L"#32770")
                    ::PostMessageW(h, WM_CLOSE, 0, 0);
                return TRUE;
            },
            static_cast<LPARAM>(dwPid));
        nExit = p.Wait(30000);
    }
    EXPECT_EQ(nExit, 0);
    // A search from the end limited to position 0 tests for a prefix: the question opens with the
    // shipped text and the listed items are looked for separately.
    EXPECT_EQ(strQuestion.rfind(ShippedText(L"1764"), 0), 0u);
    EXPECT_NE(strQuestion.find(L"E:\\Data\\old.txt"), std::wstring::npos);
    EXPECT_NE(strQuestion.find(L"E:\\Data\\Old folder"), std::wstring::npos);
    EXPECT_FALSE(bJobGoneWhileAsked);
    EXPECT_EQ(strShredTitle, ShippedText(L"1752"));
    EXPECT_EQ(strNotice, ShippedText(L"1337"));
    EXPECT_TRUE(bItemsGone);
    EXPECT_FALSE(fs::exists(letter / "Windows" / "ShreadConfig.dat"));
    // The neighbours, one of them named like the folder's start, are whole;
    // nothing else is left in the folder.
    EXPECT_EQ(ShredCarriedBytes(letter / "Data" / "keep.txt"), strSecret);
    EXPECT_EQ(ShredCarriedBytes(letter / "Data" / "Old folder.txt"), strSecret);
    // Counts the direct entries of Data other than the two neighbours. This also catches an item
    // left under another name, which the checks by its old name would miss.
    size_t nLeft = 0;
    for (const auto& e : fs::directory_iterator(letter / "Data"))
        nLeft += e.path().filename() != "keep.txt" && e.path().filename() != "Old folder.txt";
    EXPECT_EQ(nLeft, 0u);
}
