// Releasing a folder: which processes and services hold it, over fake handle
// tables, process lists and a fake service manager; nothing is ended unasked.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "diskimage.h"
#include "platform/appreg_mem.h"
#include "platform/holders.h"
#include "platform/textconv.h"
#include "services/appmove/release.h"

namespace {

// Drives the folder release functions against a scripted FakeHolders, installed in place of the
// platform's holder interface, and an in-memory registry that supplies the known folders. A test
// fills the fake's processes, handles, drives and services, calls a release function, then
// compares the returned list and error code. The fake also records each end, stop, start and wait
// in m_vecCalls, so both the order of actions and their absence can be checked. The two path tests
// need no fixture, since their functions take what they need as arguments. The process with this
// id stands for the running program and must not be chosen or ended.
constexpr DWORD kOwnId = 50;
// The fake reports this number as the file type next to its handle table. A handle with another
// type, such as 12 in the "no file handle" case, must not be chosen even if its name lies in the
// folder.
constexpr uint16_t kFileType = 37;

// Answers from its public members, which a test may change between two calls. Expectations inside
// the methods check the time limits and the service state that the release code passes in.
class FakeHolders : public IPlatFolderHolders {
public:
    struct Handle {
        DWORD dwProcessId;
        uint64_t nHandle;
        uint16_t nType;
        std::wstring strName;  // empty: the name query hangs and is abandoned
    };

    // Hands out process, handle and type but not the name, so the release code has to ask through
    // QueryHandleName, where the probes are counted.
    bool QueryHandles(std::vector<PlatHandleEntry>* pEntries, uint16_t* pFileType) override
    {
        pEntries->clear();
        for (const Handle& h : m_handles) {
            PlatHandleEntry e;
            e.dwProcessId = h.dwProcessId;
            e.nHandle = h.nHandle;
            e.nTypeIndex = h.nType;
            pEntries->push_back(e);
        }
        *pFileType = kFileType;
        return m_bTable;
    }
    // Matches on process id and handle together, as a handle number means something only within
    // its process. The probe is counted before the search, so one that hangs counts too; on false
    // the name is left untouched.
    bool QueryHandleName(DWORD dwProcessId, uint64_t nHandle, DWORD nLimitMs, std::wstring* pName) override
    {
        // A name query can hang, so the release code must ask for a limit of at most 100 ms for
        // each handle.
        EXPECT_LE(nLimitMs, 100u);
        ++m_nProbes;
        for (const Handle& h : m_handles)
            if (h.dwProcessId == dwProcessId && h.nHandle == nHandle && !h.strName.empty()) {
                *pName = h.strName;
                return true;
            }
        return false;
    }
    bool ListProcesses(std::vector<PlatProcessEntry>* pProcesses) override
    {
        *pProcesses = m_processes;
        return true;
    }
    bool QueryDosDevices(std::vector<std::pair<std::wstring, std::wstring>>* pDevices) override
    {
        *pDevices = m_drives;
        return true;
    }
    // The call is recorded before the scripted error is looked up, so a refused attempt shows in
    // m_vecCalls as well. An id without an entry in m_endErrors yields 0. The process stays in the
    // list either way.
    DWORD TerminateProcess(DWORD dwProcessId) override
    {
        m_vecCalls.push_back("end " + std::to_string(dwProcessId));
        auto it = m_endErrors.find(dwProcessId);
        return it == m_endErrors.end() ? 0 : it->second;
    }
    DWORD CurrentProcessId() override { return kOwnId; }
    // The drive letter form of the image the fixture registers for kOwnId. A process with the same
    // image under another id counts as a further run of this program and is not chosen.
    std::wstring OwnModulePath() override { return L"C:\\Zeltrix\\Zeltrix.exe"; }
    // The error is set to 1300 whatever the result, so a test can tell that logging depends on the
    // result and not on a nonzero error.
    PlatPrivilegeResult EnablePrivilege(const wchar_t*, DWORD* pError) override
    {
        *pError = 1300;
        return m_privilege;
    }
    DWORD ListServices(std::vector<PlatServiceEntry>* pServices) override
    {
        *pServices = m_services;
        return 0;
    }
    // Like TerminateProcess, it records first and then returns the scripted error, or 0 if there
    // is none.
    DWORD StopNamedService(const std::wstring& strName) override
    {
        m_vecCalls.push_back("stop " + PlatWideToUtf8(strName));
        auto it = m_stopErrors.find(strName);
        return it == m_stopErrors.end() ? 0 : it->second;
    }
    DWORD StartNamedService(const std::wstring& strName) override
    {
        m_vecCalls.push_back("start " + PlatWideToUtf8(strName));
        return 0;
    }
    // The limit has to be exactly the 3000 that the service test gives StopFolderServices, which
    // shows that it is passed through unchanged. A name in m_stubborn times out at once, without
    // real waiting.
    DWORD WaitServiceState(const std::wstring& strName, DWORD dwState, DWORD nLimitMs) override
    {
        EXPECT_EQ(dwState, PLAT_SERVICE_STOPPED);
        EXPECT_EQ(nLimitMs, 3000u);
        m_vecCalls.push_back("wait " + PlatWideToUtf8(strName));
        return m_stubborn.count(strName) ? PLAT_ERROR_SERVICE_REQUEST_TIMEOUT : 0;
    }

    // The defaults describe a process that may be chosen: session 1, not critical, and open to
    // queries. A test overrides just the property it is about.
    void Process(DWORD dwId, const std::wstring& strImage, DWORD dwSession = 1, bool bCritical = false,
                 bool bQueried = true)
    {
        PlatProcessEntry e;
        e.dwProcessId = dwId;
        e.dwSessionId = dwSession;
        e.bCritical = bCritical;
        e.bQueried = bQueried;
        e.strImage = strImage;
        m_processes.push_back(e);
    }

    bool m_bTable = true;
    std::vector<Handle> m_handles;
    std::vector<PlatProcessEntry> m_processes;
    // Volume 1 is a textual prefix of volume 10 on purpose. Comparing starts alone would turn
    // \Device\HarddiskVolume10\App into E:0\App instead of D:\App.
    std::vector<std::pair<std::wstring, std::wstring>> m_drives = {{L"C:", L"\\Device\\HarddiskVolume3"},
                                                                   {L"D:", L"\\Device\\HarddiskVolume10"},
                                                                   {L"E:", L"\\Device\\HarddiskVolume1"}};
    std::map<DWORD, DWORD> m_endErrors;
    std::vector<PlatServiceEntry> m_services;
    std::map<std::wstring, DWORD> m_stopErrors;
    // Just the presence of a name counts; the number stored with it is not read.
    std::map<std::wstring, int> m_stubborn;
    PlatPrivilegeResult m_privilege = PlatPrivilegeResult::Enabled;
    std::vector<std::string> m_vecCalls;
    // Counts name queries over the whole test, across several walks.
    int m_nProbes = 0;
};

const std::wstring kVol3 = L"\\Device\\HarddiskVolume3";

// Gives each test a fresh fake and registry with this program already running, so a test adds only
// what it is about.
class FolderRelease : public ::testing::Test {
protected:
    FolderRelease() : m_scopedHolders(&m_fake), m_scopedReg(&m_reg)
    {
        // These folders and the program's own are what CheckReleaseFolder is tested against; the
        // refusal test walks through several of them.
        m_reg.SetKnownFolders({L"C:\\Windows", L"C:\\Program Files", L"C:\\ProgramData", L"C:\\Users",
                               L"C:\\Users\\bob"});
        // Stays at index 0 of the process list; the table test relies on that when it cuts the
        // list back to one entry.
        m_fake.Process(kOwnId, kVol3 + L"\\Zeltrix\\Zeltrix.exe");
    }
    // Keeps the order of the holders, so comparing with a list of ids checks the sorting as well.
    std::vector<DWORD> Ids(const std::vector<FolderHolder>& holders)
    {
        std::vector<DWORD> v;
        for (const FolderHolder& h : holders)
            v.push_back(h.dwProcessId);
        return v;
    }

    // Members are built in this order and destroyed in reverse, so the fake and the registry exist
    // before the scoped objects that point to them and outlive them. Keep each pair in this order.
    FakeHolders m_fake;
    CScopedFolderHolders m_scopedHolders;
    CMemAppRegistry m_reg;
    CScopedAppRegistry m_scopedReg;
};

TEST(FolderReleasePaths, DevicePathsTranslateOnlyAtANameBoundary)
{
    const DeviceMap devices = {{L"\\Device\\HarddiskVolume1", L"E:"},
                               {L"\\Device\\HarddiskVolume10", L"D:"},
                               {L"\\Device\\HarddiskVolume3", L"C:"}};
    struct Case {
        const wchar_t* pszIn;
        bool bTranslated;
        const wchar_t* pszOut;
    };
    const Case cases[] = {
        {L"\\Device\\HarddiskVolume3\\App\\x.dll", true, L"C:\\App\\x.dll"},
        {L"\\Device\\HarddiskVolume10\\App\\x.dll", true, L"D:\\App\\x.dll"},
        {L"\\Device\\HarddiskVolume1\\App", true, L"E:\\App"},
        {L"\\device\\harddiskvolume3\\App", true, L"C:\\App"},
        {L"\\Device\\HarddiskVolume3", true, L"C:"},
        {L"\\Device\\HarddiskVolume2\\App", false, L"\\Device\\HarddiskVolume2\\App"},
        {L"\\Device\\NamedPipe\\x", false, L"\\Device\\NamedPipe\\x"},
        {L"\\??\\C:\\App\\x.dll", true, L"C:\\App\\x.dll"},
        {L"\\GLOBAL??\\d:\\App", true, L"d:\\App"},
        {L"\\??\\UNC\\server\\share\\x", false, L"\\??\\UNC\\server\\share\\x"},
        {L"\\??\\C:x", false, L"\\??\\C:x"},
    };
    for (const Case& c : cases) {
        std::wstring strOut;
        EXPECT_EQ(TranslateDevicePath(devices, c.pszIn, &strOut), c.bTranslated) << c.pszIn;
        EXPECT_EQ(strOut, c.pszOut) << c.pszIn;
    }
    // Without its own entry a longer device name is no match for a shorter one.
    std::wstring strOut;
    EXPECT_FALSE(TranslateDevicePath({{L"\\Device\\HarddiskVolume1", L"E:"}}, L"\\Device\\HarddiskVolume10\\App",
                                     &strOut));
}

TEST(FolderReleasePaths, ServiceProgramOfItsCommandLine)
{
    // With quotes, the program is what stands between them. Without, it runs through an .exe that
    // ends a word, so spaces in folder names survive and a.exec.exe is not cut at its first .exe.
    // If there is no .exe it ends at the first space: C:\App\svc /x gives C:\App\svc.
    struct Case {
        const wchar_t* pszBinary;
        const wchar_t* pszProgram;
    };
    const Case cases[] = {
        {L"\"C:\\Program Files\\App\\svc.exe\" -k run", L"C:\\Program Files\\App\\svc.exe"},
        {L"C:\\Program Files\\App\\svc.exe -k run", L"C:\\Program Files\\App\\svc.exe"},
        {L"C:\\App\\Sub Dir\\b svc.EXE", L"C:\\App\\Sub Dir\\b svc.EXE"},
        {L"C:\\App\\a.exec.exe /x", L"C:\\App\\a.exec.exe"},
        {L"C:\\App\\svc /x", L"C:\\App\\svc"},
        {L"\\??\\C:\\App\\svc.exe", L"C:\\App\\svc.exe"},
        {L"  \"C:\\App\\svc.exe\"", L"C:\\App\\svc.exe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServiceProgram(c.pszBinary), c.pszProgram) << c.pszBinary;
}

// One walk per case: one process, perhaps one handle, and whether it is chosen.
TEST_F(FolderRelease, HolderChoiceOverHandleTables)
{
    struct Case {
        const char* pszWhat;
        const wchar_t* pszFolder;
        DWORD dwId;
        std::wstring strImage;
        DWORD dwSession;
        bool bCritical;
        bool bQueried;
        uint16_t nType;
        std::wstring strHandle;  // empty: no handle; L"?" a probe that hangs
        bool bChosen;
        std::wstring strFile;
    };
    // Lies outside the folders asked about, so a process with this image can be chosen only
    // through its handle.
    const std::wstring kEditor = kVol3 + L"\\Tools\\edit.exe";
    const Case cases[] = {
        {"a file inside", L"C:\\App", 100, kEditor, 1, false, true, kFileType, kVol3 + L"\\App\\data.db", true,
         L"C:\\App\\data.db"},
        {"the folder itself", L"C:\\App", 100, kEditor, 1, false, true, kFileType, kVol3 + L"\\App", true,
         L"C:\\App"},
        {"case does not matter", L"C:\\App", 100, kEditor, 1, false, true, kFileType,
         L"\\DEVICE\\HARDDISKVOLUME3\\app\\X.DLL", true, L"C:\\app\\X.DLL"},
        {"a sibling with the same start", L"C:\\App", 100, kEditor, 1, false, true, kFileType,
         kVol3 + L"\\Apple\\x.dll", false, L""},
        {"another volume", L"C:\\App", 100, kEditor, 1, false, true, kFileType,
         L"\\Device\\HarddiskVolume10\\App\\x.dll", false, L""},
        {"a volume whose name starts like another's", L"E:\\App", 100, kEditor, 1, false, true, kFileType,
         L"\\Device\\HarddiskVolume10\\App\\x.dll", false, L""},
        {"the other volume's own folder", L"D:\\App", 100, kEditor, 1, false, true, kFileType,
         L"\\Device\\HarddiskVolume10\\App\\x.dll", true, L"D:\\App\\x.dll"},
        {"no file handle", L"C:\\App", 100, kEditor, 1, false, true, 12, kVol3 + L"\\App\\x", false, L""},
        {"a hanging probe", L"C:\\App", 100, kEditor, 1, false, true, kFileType, L"?", false, L""},
        {"the system process", L"C:\\App", 4, L"", 0, false, true, kFileType, kVol3 + L"\\App\\x", false, L""},
        {"a critical process", L"C:\\App", 100, kEditor, 1, true, true, kFileType, kVol3 + L"\\App\\x", false, L""},
        {"session 0", L"C:\\App", 100, kEditor, 0, false, true, kFileType, kVol3 + L"\\App\\x", false, L""},
        {"a process that cannot be asked", L"C:\\App", 100, kEditor, 1, false, false, kFileType,
         kVol3 + L"\\App\\x", false, L""},
        {"this process", L"C:\\App", kOwnId, L"", 1, false, true, kFileType, kVol3 + L"\\App\\x", false, L""},
        {"another run of this program", L"C:\\App", 100, kVol3 + L"\\Zeltrix\\Zeltrix.exe", 1, false, true,
         kFileType, kVol3 + L"\\App\\x", false, L""},
        {"a driver", L"C:\\App", 100, kVol3 + L"\\Windows\\System32\\drivers\\x.sys", 1, false, true, kFileType,
         kVol3 + L"\\App\\x", false, L""},
        {"runs a program from the folder", L"C:\\App", 100, kVol3 + L"\\App\\app.exe", 1, false, true, 0, L"",
         true, L"C:\\App\\app.exe"},
        {"runs a program from a sibling", L"C:\\App", 100, kVol3 + L"\\Apple\\app.exe", 1, false, true, 0, L"",
         false, L""},
        {"a service's program in the folder", L"C:\\App", 100, kVol3 + L"\\App\\svc.exe", 0, false, true, 0, L"",
         false, L""},
    };
    for (const Case& c : cases) {
        // Keeps the program's own process and drops the one added by the previous case.
        m_fake.m_processes.resize(1);
        m_fake.m_handles.clear();
        // The own process is already listed by the fixture; adding it again would put its id in
        // the list twice.
        if (c.dwId != kOwnId)
            m_fake.Process(c.dwId, c.strImage, c.dwSession, c.bCritical, c.bQueried);
        // A question mark becomes an empty name, which the fake treats as a hanging query, while
        // an empty string in the table adds no handle at all.
        if (!c.strHandle.empty())
            m_fake.m_handles.push_back({c.dwId, 0x44, c.nType, c.strHandle == L"?" ? L"" : c.strHandle});
        std::vector<FolderHolder> holders;
        // Finding nobody is a success too, so 0 is expected in the cases without a holder as well.
        ASSERT_EQ(FindFolderHolders(c.pszFolder, &holders), 0u) << c.pszWhat;
        // Stops the test on a wrong count, so that holders[0] below is not read from an empty
        // list.
        ASSERT_EQ(holders.size(), c.bChosen ? 1u : 0u) << c.pszWhat;
        if (c.bChosen) {
            EXPECT_EQ(holders[0].dwProcessId, c.dwId) << c.pszWhat;
            EXPECT_EQ(holders[0].strFile, c.strFile) << c.pszWhat;
            // The chosen cases without a handle are those found by their running program, so the
            // flag must be set exactly there.
            EXPECT_EQ(holders[0].bByImage, c.strHandle.empty()) << c.pszWhat;
        }
    }
    EXPECT_TRUE(m_fake.m_vecCalls.empty());  // a walk only looks
}

TEST_F(FolderRelease, EachWalkReadsTheDeviceMapAgainAndListsEveryHolderOnce)
{
    // Added before 200 although the result is expected as 200, 300: holders come back sorted by
    // id, not in the order of the process list.
    m_fake.Process(300, kVol3 + L"\\Tools\\a.exe");
    m_fake.Process(200, L"\\Device\\HarddiskVolume7\\Q\\q.exe");
    m_fake.m_handles = {{300, 8, kFileType, L"\\Device\\HarddiskVolume7\\Q\\one"},
                        {300, 12, kFileType, L"\\Device\\HarddiskVolume7\\Q\\two"}};
    std::vector<FolderHolder> holders;
    ASSERT_EQ(FindFolderHolders(L"F:\\Q", &holders), 0u);
    EXPECT_TRUE(holders.empty());  // F: is not mounted yet
    // Changes the drives between two walks; a map kept from the first walk would leave the second
    // one empty too.
    m_fake.m_drives.push_back({L"F:", L"\\Device\\HarddiskVolume7"});
    ASSERT_EQ(FindFolderHolders(L"F:\\Q", &holders), 0u);
    EXPECT_EQ(Ids(holders), (std::vector<DWORD>{200, 300}));
    EXPECT_TRUE(holders[0].bByImage);
    EXPECT_EQ(holders[1].strFile, L"F:\\Q\\one");
    // The first walk queries both handles of 300, as neither name translates to F: yet. The second
    // stops after the first handle matches, and 2 + 1 makes 3. Process 200 has no handles and is
    // found by its image.
    EXPECT_EQ(m_fake.m_nProbes, 3);  // a process once chosen is not probed again
}

TEST_F(FolderRelease, FoldersOfTheSystemOrThisProgramAreNotReleased)
{
    m_fake.Process(100, kVol3 + L"\\Tools\\edit.exe");
    // Covers the program's folder, a drive root, known folders, a path below Windows and an empty
    // path. D:\Users\Bob is refused although the registry names the profile on C: and in another
    // case.
    for (const wchar_t* psz : {L"C:\\Zeltrix", L"C:\\", L"C:\\Users", L"C:\\Users\\bob", L"D:\\Users\\Bob",
                               L"C:\\Windows\\Temp", L""}) {
        // Puts an open file at the folder itself, so a walk that did start would have something to
        // find. C:\Users loses its first two characters and becomes \Device\HarddiskVolume3\Users.
        // The length test is needed because substr(2) throws on the empty path.
        m_fake.m_handles = {{100, 8, kFileType, kVol3 + (std::wstring(psz).size() > 2 ? std::wstring(psz).substr(2)
                                                                                      : std::wstring())}};
        std::vector<FolderHolder> holders;
        EXPECT_NE(FindFolderHolders(psz, &holders), 0u) << psz;
        EXPECT_TRUE(holders.empty());
        bool bAsked = false;
        // The callback notes that it ran and agrees in one expression. The flag must stay false,
        // because the refusal comes before the question.
        EXPECT_NE(TerminateFolderProcesses(psz, [&](std::vector<FolderHolder>*) { return bAsked = true; }), 0u);
        EXPECT_FALSE(bAsked);
    }
    // The folder check has to come before the walk: not one handle name may be queried for a
    // refused folder.
    EXPECT_EQ(m_fake.m_nProbes, 0);
    EXPECT_TRUE(m_fake.m_vecCalls.empty());
    // A folder deeper inside a user's profile may be released, though the profile itself may not.
    EXPECT_EQ(CheckReleaseFolder(L"C:\\Users\\bob\\Games\\Big"), 0u);
}

TEST_F(FolderRelease, OnlyConfirmedHoldersAreEnded)
{
    m_fake.Process(100, kVol3 + L"\\App\\app.exe");
    m_fake.Process(101, kVol3 + L"\\Tools\\edit.exe");
    m_fake.m_handles = {{101, 8, kFileType, kVol3 + L"\\App\\doc.txt"}};

    // Declined, or nobody to ask: nothing ends.
    EXPECT_EQ(TerminateFolderProcesses(L"C:\\App", [](std::vector<FolderHolder>*) { return false; }),
              PLAT_ERROR_CANCELLED);
    // An empty callback counts as a refusal, not as consent.
    EXPECT_EQ(TerminateFolderProcesses(L"C:\\App", nullptr), PLAT_ERROR_CANCELLED);
    EXPECT_TRUE(m_fake.m_vecCalls.empty());

    // The user keeps the editor open: only the application ends.
    std::vector<DWORD> asked;
    EXPECT_EQ(TerminateFolderProcesses(L"C:\\App",
                                       [&](std::vector<FolderHolder>* p) {
                                           asked = Ids(*p);
                                           // The callback edits the list in place, and what it
                                           // leaves is what gets ended. Holders are sorted by id,
                                           // so the second entry is the editor, 101.
                                           p->erase(p->begin() + 1);
                                           return true;
                                       }),
              0u);
    EXPECT_EQ(asked, (std::vector<DWORD>{100, 101}));
    EXPECT_EQ(m_fake.m_vecCalls, std::vector<std::string>{"end 100"});

    // Nothing holds the folder: no question.
    m_fake.m_vecCalls.clear();
    bool bAsked = false;
    EXPECT_EQ(TerminateFolderProcesses(L"C:\\Other", [&](std::vector<FolderHolder>*) { return bAsked = true; }), 0u);
    EXPECT_FALSE(bAsked);
}

TEST_F(FolderRelease, EndingLooksAtEachHolderAgain)
{
    zxtest::LogCapture log;
    m_fake.Process(100, kVol3 + L"\\App\\app.exe");
    m_fake.Process(101, kVol3 + L"\\Other\\new.exe");  // the number was taken again
    m_fake.Process(103, kVol3 + L"\\App\\b.exe");
    m_fake.Process(104, kVol3 + L"\\App\\c.exe", 1, true);  // critical now
    // Makes ending 103 fail, to show that the error reaches both the return value and the log.
    m_fake.m_endErrors[103] = 5;
    // The list as the user confirmed it, deliberately out of order and partly outdated. Only 100
    // and 103 still run the confirmed image, compared without regard to case; 102 has gone, 101
    // runs another program, 104 has become critical, and 4 and the own id are barred.
    const std::vector<FolderHolder> confirmed = {
        {104, L"C:\\App\\c.exe", L"C:\\App\\c.exe", true}, {103, L"C:\\App\\b.exe", L"C:\\App\\b.exe", true},
        {102, L"C:\\App\\gone.exe", L"C:\\App\\gone.exe", true}, {101, L"C:\\App\\old.exe", L"C:\\App\\x", false},
        {100, L"c:\\app\\APP.exe", L"C:\\App\\app.exe", true},  {4, L"System", L"C:\\App\\x", false},
        {kOwnId, L"C:\\Zeltrix\\Zeltrix.exe", L"C:\\App\\x", false}};
    EXPECT_EQ(EndFolderHolders(confirmed), 5u);
    // Attempts go by ascending id although 103 was confirmed ahead of 100.
    EXPECT_EQ(m_fake.m_vecCalls, (std::vector<std::string>{"end 100", "end 103"}));
    EXPECT_EQ(log.Count("TerminateProcess 5"), 1u);
}

TEST_F(FolderRelease, ServicesStopAfterTheQuestionAndStartAgainInReverse)
{
    zxtest::LogCapture log;
    // Alpha and Beta have their programs in C:\App and are not stopped. Idle is stopped already,
    // Sibling merely shares the start of the folder's name, and Other lives elsewhere, so none of
    // these three may be offered.
    m_fake.m_services = {
        {L"Alpha", L"\"C:\\App\\svc.exe\" -k", 4},
        {L"Beta", L"C:\\App\\Sub Dir\\b svc.exe /x", 4},
        {L"Idle", L"C:\\App\\c.exe", PLAT_SERVICE_STOPPED},
        {L"Sibling", L"C:\\Apple\\d.exe", 4},
        {L"Other", L"\"C:\\Program Files\\Other\\e.exe\"", 4},
    };
    std::vector<FolderService> stopped;
    std::vector<std::wstring> asked;
    EXPECT_EQ(StopFolderServices(L"C:\\App", [](std::vector<FolderService>*) { return false; }, 3000, &stopped),
              PLAT_ERROR_CANCELLED);
    EXPECT_TRUE(m_fake.m_vecCalls.empty());

    // The names are copied inside the callback to show what the user is asked about, while the
    // list itself is left as it was.
    EXPECT_EQ(StopFolderServices(L"C:\\App",
                                 [&](std::vector<FolderService>* p) {
                                     for (const FolderService& s : *p)
                                         asked.push_back(s.strName);
                                     return true;
                                 },
                                 3000, &stopped),
              0u);
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"Alpha", L"Beta"}));
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_EQ(RestartFolderServices(stopped), 0u);
    // Both stop requests go out before the first wait, so the services can wind down at the same
    // time. Restarting runs through the stopped list backwards.
    EXPECT_EQ(m_fake.m_vecCalls, (std::vector<std::string>{"stop Alpha", "stop Beta", "wait Alpha", "wait Beta",
                                                          "start Beta", "start Alpha"}));

    // One had stopped by itself meanwhile, one does not stop in time.
    m_fake.m_vecCalls.clear();
    // Alpha now answers that it is not active, which is no failure: it is not waited for and stays
    // out of the stopped list, so a restart would not start it.
    m_fake.m_stopErrors[L"Alpha"] = PLAT_ERROR_SERVICE_NOT_ACTIVE;
    m_fake.m_stubborn[L"Beta"] = 1;
    EXPECT_EQ(StopFolderServices(L"C:\\App", [](std::vector<FolderService>*) { return true; }, 3000, &stopped),
              PLAT_ERROR_SERVICE_REQUEST_TIMEOUT);
    // The list held two services from the previous call, so it must be emptied first. Beta is in
    // it despite the timeout, because its stop was requested and it may still need starting again.
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].strName, L"Beta");
    EXPECT_EQ(m_fake.m_vecCalls, (std::vector<std::string>{"stop Alpha", "stop Beta", "wait Beta"}));
    // Both codes are logged, 1062 for the service that was not active and 1053 for the timeout,
    // though only the timeout is returned.
    EXPECT_EQ(log.Count("Close Service 1062"), 1u);
    EXPECT_EQ(log.Count("QueryServiceStatus Service 1053"), 1u);

    // A system folder is not released: no service is even listed.
    std::vector<FolderService> found;
    EXPECT_NE(FindFolderServices(L"C:\\Program Files", &found), 0u);
    EXPECT_TRUE(found.empty());
}

TEST_F(FolderRelease, APrivilegeRefusalIsLoggedAMissingTokenIsNot)
{
    zxtest::LogCapture log;
    // Runs with the fake's default result, Enabled, and must log no error.
    EnablePriviledge(L"SeDebugPrivilege");
    m_fake.m_privilege = PlatPrivilegeResult::NoToken;
    EnablePriviledge(L"SeDebugPrivilege");
    // Checked before the third call because the count covers everything captured so far, here both
    // the enabled and the missing token result.
    EXPECT_EQ(log.Count("EnablePriviledge error"), 0u);
    m_fake.m_privilege = PlatPrivilegeResult::Refused;
    EnablePriviledge(L"SeDebugPrivilege");
    EXPECT_EQ(log.Count("EnablePriviledge error! code 1300."), 1u);
}

}  // namespace
