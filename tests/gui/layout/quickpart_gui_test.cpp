// The quick partition dialog in the main window over two empty sparse disks
// of 10.5 GiB, with the shipped texts. Disk 0 is laid out as MBR by the
// mouse and keys: four rows (the count button), row 2 FAT32 (its list by
// keys), row 1 typed to 3 GiB, the others logical. Disk 1 as GPT: two rows
// (the digit key), the GPT radio, row 2 FAT32. Each Start queues one
// operation and runs it through the lock and progress dialogs; the layout
// read back holds the rows where the dialog planned them, and judge-layout.sh
// lets sfdisk -V, sgdisk -v, fsck.fat -n and ntfsresize/ntfsfix judge the
// disks. Cancel queues nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/mainfrm.h"
#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "engine/ops/optimpl.h"
#include "engine/winsvc/sys.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "platform/image/imagesystem.h"
#include "testenv.h"
#include "ui/controls/filteredit.h"
#include "ui/opdlg/quickpartcfg.h"
#include "ui/opdlg/quickpartdlg.h"
#include "uimodel/maincmds.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

constexpr uint64_t kDiskSectors = 22020096; // 10.5 GiB of 512-byte sectors

const wchar_t* const kQuickKeys[] = {L"0235", L"0398", L"0420", L"0421", L"0470", L"0519", L"0805", L"1113",
                                     L"1114", L"1115", L"1116", L"1117", L"1118", L"1120", L"1121", L"1122",
                                     L"1123", L"1124", L"1125", L"1127", L"1128", L"1129", L"1130", L"1131",
                                     L"1132", L"1133", L"1134", L"1135", L"1136", L"1137", L"1138", L"1139",
                                     L"1150", L"1154", L"1157", L"1158", L"1160", L"1203", L"1110", L"1111",
                                     L"1141", L"1159", L"1345", L"1609"};

// The disk image made that long by one sector written at its end: a hole
// before it, where a resize of the file fails under Wine once the host's
// disk holds less free space than the image's length.
void LengthenImage(const std::filesystem::path& path, uint64_t nBytes)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path.string();
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(nBytes - 512);
    const std::vector<char> zero(512, 0);
    DWORD dw = 0;
    const bool bOk = ::SetFilePointerEx(h, li, nullptr, FILE_BEGIN) && ::WriteFile(h, zero.data(), 512, &dw, nullptr) &&
                     dw == 512;
    ::CloseHandle(h);
    ASSERT_TRUE(bOk) << path.string();
}

struct QuickSeen {
    int nRowsOpened = 0;
    bool bMbrOpened = false, bGptOpened = false;
    std::vector<std::wstring> vecSizesOpened;
    int nRows = 0;
    std::vector<uim::QuickRow> plan;
    std::wstring strDone;
    struct Row {
        int64_t nStart = 0, nSize = 0;
        bool bFat = false, bPrimary = true;
        std::wstring strLabel;
    };
    std::vector<Row> rows;   // what Start hands the queue
    std::vector<std::string> vecLayout;
};

class QuickPartGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }

    static std::wstring Text(HWND h, int nId) { return GetWindowTextOf(::GetDlgItem(h, nId)); }
    static bool IsChecked(HWND h, int nId) { return ::IsDlgButtonChecked(h, nId) == BST_CHECKED; }
    // A drop-down list set by the keyboard: a click opens it, Down moves, Enter takes.
    static void PickByKeys(HWND h, int nId, int nDown)
    {
        ClickOn(::GetDlgItem(h, nId));
        for (int i = 0; i < nDown; ++i)
            KeyPress(VK_DOWN);
        KeyPress(VK_RETURN);
        ::Sleep(100);
    }
    static int VisibleRows(HWND h)
    {
        int n = 0;
        for (int i = 0; i < uim::kQuickMaxRows; ++i)
            n += ::IsWindowVisible(::GetDlgItem(h, CQuickPartDlg::SizeId(i))) != FALSE;
        return n;
    }

    // Selects the disk, runs the command and works the dialog; after the
    // driver pressed Start, the run's closing message is read and answered.
    INT_PTR RunOn(int nDisk, QuickSeen& seen, const char* pszShot, CQuickPartDlg** ppDlg,
                  const std::function<void(HWND)>& driver, bool bStart = true)
    {
        m_pFrame->SendMessage(uim::kMsgSelectInViews, nDisk, -1);
        Pump(100);
        const DWORD dwUi = ::GetCurrentThreadId();
        return RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, uim::CmdQuickPartition, 0);
                return INT_PTR(0);
            },
            [&](HWND h) {
                PaintNow(h);
                CQuickPartDlg* pDlg = CQuickPartDlg::Open();
                if (ppDlg)
                    *ppDlg = pDlg;
                seen.nRowsOpened = VisibleRows(h);
                seen.bMbrOpened = IsChecked(h, IDC_QP_MBR);
                seen.bGptOpened = IsChecked(h, IDC_QP_GPT);
                for (int i = 0; i < seen.nRowsOpened; ++i)
                    seen.vecSizesOpened.push_back(Text(h, CQuickPartDlg::SizeId(i)));
                seen.vecLayout = CheckLayout(h);
                SaveWindowScreenshot(h, std::string("quickpart-") + pszShot + DpiSuffix() + "dpi");
                driver(h);
                if (pDlg) {
                    seen.nRows = pDlg->RowCount();
                    seen.plan = pDlg->Plan();
                }
                if (::IsWindow(h)) {
                    PaintNow(h);
                    SaveWindowScreenshot(h, std::string("quickpart-") + pszShot + "-planned" + DpiSuffix() + "dpi");
                }
                if (!bStart)
                    return;
                // What Start hands the queue: the plan read now, its last row
                // pulled back to the usable end; the boxes as they stand.
                if (pDlg) {
                    const int64_t U = pDlg->UsableEnd();
                    for (int i = 0; i < seen.nRows && i < static_cast<int>(seen.plan.size()); ++i) {
                        QuickSeen::Row r;
                        r.nStart = seen.plan[i].nStart;
                        r.nSize = seen.plan[i].nSize;
                        if (i + 1 == seen.nRows && r.nStart + r.nSize > U)
                            r.nSize = U - r.nStart;
                        r.bFat = ::SendDlgItemMessageW(h, CQuickPartDlg::FsId(i), CB_GETCURSEL, 0, 0) == 1;
                        r.bPrimary = IsChecked(h, IDC_QP_GPT) || IsChecked(h, CQuickPartDlg::PrimaryId(i));
                        r.strLabel = Text(h, CQuickPartDlg::LabelId(i));
                        seen.rows.push_back(r);
                    }
                }
                ClickOn(::GetDlgItem(h, IDC_QP_OK));
                // The lock and progress dialogs run; a quick partition ends
                // without a word when it went well, and closes the dialog.
                const std::wstring ends[] = {ShippedText(L"1345"), ShippedText(L"0519")};
                HWND hDone = nullptr;
                WaitUntil([&] {
                    hDone = FindOwnMessageBox();
                    const std::wstring t = hDone ? MessageText(hDone) : std::wstring();
                    return t == ends[0] || t == ends[1] || !::IsWindow(h);
                }, 150000);
                if (::IsWindow(h)) {
                    HWND hTop = FindDialogOf(dwUi);
                    seen.strDone = hDone ? MessageText(hDone) : L"on top: " + (hTop ? GetWindowTextOf(hTop) : L"");
                    KeyPress(VK_RETURN);
                }
                WaitUntil([&] { return !::IsWindow(h); }, 20000);
            },
            200000);
    }
    // The finish message reloads the disks.
    void AfterRun()
    {
        Pump(500);
        PumpUntil([&] { return !FindDialogOf(::GetCurrentThreadId()); }, 20000);
        Pump(300);
    }
    // What the judge compares: one "start size kind primary|logical" line a row.
    static void WriteWant(const std::string& strImage, const QuickSeen& seen)
    {
        std::ofstream f(GuiImagesDir() / (strImage + ".want"));
        for (const QuickSeen::Row& r : seen.rows)
            f << r.nStart << " " << r.nSize << " " << (r.bFat ? "fat" : "ntfs") << " "
              << (r.bPrimary ? "primary" : "logical") << "\n";
    }
    // The disk read back after the run holds every row where it was planned.
    void ExpectRowsOnDisk(int nDisk, const QuickSeen& seen)
    {
        for (const QuickSeen::Row& r : seen.rows) {
            IPart* p = PartOn(nDisk, r.nStart);
            ASSERT_NE(p, nullptr) << "disk " << nDisk << ": nothing at " << r.nStart;
            EXPECT_EQ(p->GetTotalSector(), r.nSize) << r.nStart;
            EXPECT_EQ(p->GetFileSystem(), r.bFat ? FSys_Fat32 : FSys_Ntfs) << r.nStart;
            EXPECT_EQ(p->IsPrimary() != 0, r.bPrimary) << r.nStart;
            EXPECT_EQ(std::wstring(p->GetLabel()), r.strLabel) << r.nStart;
        }
    }
};

} // namespace

TEST_F(QuickPartGui, EveryTextOfTheDialogIsShipped)
{
    for (const wchar_t* pszKey : kQuickKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
}

TEST_F(QuickPartGui, LayoutEmptyDisksAsMbrAndGptAndRun)
{
    for (const char* psz : {"quick-mbr.img", "quick-gpt.img"}) {
        std::filesystem::remove(GuiImagesDir() / psz);
        LengthenImage(GuiImagesDir() / psz, kDiskSectors * 512);
    }
    OpenDisks({{"", "quick-mbr.img"}, {"", "quick-gpt.img"}});

    // Cancel: nothing queued, nothing written.
    QuickSeen cancelled;
    RunOn(0, cancelled, "cancel", nullptr, [](HWND) { KeyPress(VK_ESCAPE); }, false);
    EXPECT_EQ(cancelled.nRowsOpened, 3) << "a disk up to 250 GiB opens with three rows";
    EXPECT_TRUE(cancelled.bMbrOpened);
    EXPECT_EQ(m_pOp->GetCount(), 0);

    // ---- disk 0 as MBR: four rows, row 2 FAT32, row 1 typed to 3 GiB ----
    QuickSeen mbr;
    CQuickPartDlg* pDlg = nullptr;
    std::vector<bool> vecPrimaryMbr;
    RunOn(0, mbr, "mbr", &pDlg, [&](HWND h) {
        ClickOn(::GetDlgItem(h, IDC_QP_COUNT3 + 10));
        WaitUntil([&] { return VisibleRows(h) == 4; }, 3000);
        PickByKeys(h, CQuickPartDlg::FsId(1), 1);
        ClickOn(::GetDlgItem(h, CQuickPartDlg::SizeId(0)));
        KeyPress(VK_END);
        ReplaceTyped("3", 4);
        KeyPress(VK_TAB);
        WaitUntil([&] { return pDlg && !pDlg->Plan().empty() && pDlg->Plan()[0].nSize == 3 * 2097152; }, 3000);
        for (int i = 0; i < 4; ++i)
            vecPrimaryMbr.push_back(IsChecked(h, CQuickPartDlg::PrimaryId(i)));
    });
    EXPECT_TRUE(mbr.vecLayout.empty()) << testing::PrintToString(mbr.vecLayout);
    ASSERT_EQ(mbr.nRows, 4);
    ASSERT_EQ(mbr.plan.size(), 4u);
    EXPECT_EQ(mbr.plan[0].nStart, 2048);
    EXPECT_EQ(mbr.plan[0].nSize, 3 * 2097152) << "the typed size";
    EXPECT_EQ(vecPrimaryMbr, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(mbr.strDone, L"") << "the run ended in a message";
    ASSERT_EQ(mbr.rows.size(), 4u);
    EXPECT_TRUE(mbr.rows[1].bFat);
    WriteWant("quick-mbr.img", mbr);
    AfterRun();
    EXPECT_EQ(m_pOp->GetCount(), 0) << "the queue ran";
    ExpectRowsOnDisk(0, mbr);

    // ---- disk 1 as GPT: two rows by the digit key, row 2 FAT32 ----
    QuickSeen gpt;
    RunOn(1, gpt, "gpt", nullptr, [&](HWND h) {
        // The focus is on the checked count button: a digit picks the count.
        KeyPress('2');
        WaitUntil([&] { return VisibleRows(h) == 2; }, 3000);
        ClickOn(::GetDlgItem(h, IDC_QP_GPT));
        WaitUntil([&] { return IsChecked(h, IDC_QP_GPT); }, 3000);
        PickByKeys(h, CQuickPartDlg::FsId(1), 1);
    });
    EXPECT_TRUE(gpt.vecLayout.empty()) << testing::PrintToString(gpt.vecLayout);
    EXPECT_EQ(gpt.nRows, 2);
    EXPECT_EQ(gpt.strDone, L"") << "the run ended in a message";
    ASSERT_EQ(gpt.rows.size(), 2u);
    EXPECT_TRUE(gpt.rows[1].bFat);
    // Room in front for the EFI system and reserved partitions.
    EXPECT_GE(gpt.rows[0].nStart, QuickPartFrontSectors(1, 512));
    WriteWant("quick-gpt.img", gpt);
    AfterRun();
    EXPECT_EQ(m_pOp->GetCount(), 0) << "the queue ran";
    IDisk* pGpt = m_pMgr->GetLast()->GetDisk(1);
    ASSERT_NE(pGpt, nullptr);
    EXPECT_NE(pGpt->IsGpt(), 0);
    ExpectRowsOnDisk(1, gpt);
}

// road-mbr.img grown to 10.5 GiB: a disk with partitions; road-mbr.img as it
// is beside it, too small to be offered. The preset editor
// opens from the dialog's button; three rows with the first of 2 GiB are
// saved in force to part.ini beside the program and applied at once. Start
// asks before the disk's partitions go, and No keeps the dialog open with
// nothing queued.
TEST_F(QuickPartGui, PresetSavedAndAppliedAndTheWipeAsked)
{
    wchar_t szExe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szExe, MAX_PATH);
    const std::filesystem::path ini = std::filesystem::path(szExe).parent_path() / "part.ini";
    ::SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove(ini);
    const std::filesystem::path img = GuiImagesDir() / "quick-preset.img";
    CopyImage(zxtest::FixturePath("road-mbr.img"), img);
    LengthenImage(img, kDiskSectors * 512);
    OpenDisks({{"", "quick-preset.img"}, {"road-mbr.img", "quick-small.img"}});

    // A disk under 10 GiB is refused by the command before any dialog opens.
    m_pFrame->SendMessage(uim::kMsgSelectInViews, 1, -1);
    Pump(100);
    std::wstring strRefused;
    bool bDialogOpened = false;
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdQuickPartition, 0);
            return INT_PTR(0);
        },
        [&](HWND h) {
            bDialogOpened = CQuickPartDlg::Open() != nullptr;
            strRefused = MessageText(h);
            KeyPress(VK_RETURN);
            WaitUntil([&] { return !::IsWindow(h); }, 5000);
        },
        10000);
    EXPECT_EQ(strRefused, ShippedText(L"1141"));
    EXPECT_FALSE(bDialogOpened);

    QuickSeen seen;
    std::wstring strSaved, strAsked, strRow1;
    int nRowsAfter = 0;
    bool bMbrAfter = false, bOpenAfterNo = false;
    std::vector<std::string> vecEditorLayout;
    RunOn(0, seen, "preset", nullptr, [&](HWND h) {
        ClickOn(::GetDlgItem(h, IDC_QP_PRESET));
        HWND hEd = AwaitDialog(ShippedText(L"1140").c_str(), 5000, h);
        if (!hEd)
            return;
        PaintNow(hEd);
        vecEditorLayout = CheckLayout(hEd);
        SaveWindowScreenshot(hEd, std::string("quickpart-editor") + DpiSuffix() + "dpi");
        if (!IsChecked(hEd, IDC_QPC_ENABLE))
            ClickOn(::GetDlgItem(hEd, IDC_QPC_ENABLE));
        ClickOn(::GetDlgItem(hEd, IDC_QPC_COUNT3));
        ClickOn(::GetDlgItem(hEd, CQuickPartConfig::SizeListId(0)));
        ReplaceTyped("2", 4);
        ClickOn(::GetDlgItem(hEd, IDC_QPC_SAVE));
        HWND hBox = nullptr;
        WaitUntil([&] { return (hBox = FindOwnMessageBox()) && MessageText(hBox) == ShippedText(L"1147"); }, 5000);
        strSaved = hBox ? MessageText(hBox) : std::wstring();
        KeyPress(VK_RETURN);
        WaitUntil([&] { return !::IsWindow(hEd); }, 5000);
        WaitUntil([&] { return VisibleRows(h) == 3; }, 3000);
        nRowsAfter = VisibleRows(h);
        strRow1 = Text(h, CQuickPartDlg::SizeId(0));
        bMbrAfter = IsChecked(h, IDC_QP_MBR);
        // Start on a disk with partitions: the question, answered No.
        ClickOn(::GetDlgItem(h, IDC_QP_OK));
        WaitUntil([&] { return (hBox = FindOwnMessageBox()) && MessageText(hBox) == ShippedText(L"1157"); }, 5000);
        strAsked = hBox ? MessageText(hBox) : std::wstring();
        if (hBox)
            ClickOn(::GetDlgItem(hBox, IDNO));
        WaitUntil([&] { return !hBox || !::IsWindow(hBox); }, 5000);
        bOpenAfterNo = ::IsWindowVisible(h) != FALSE;
        KeyPress(VK_ESCAPE);
    }, false);
    EXPECT_TRUE(vecEditorLayout.empty()) << testing::PrintToString(vecEditorLayout);
    EXPECT_EQ(strSaved, ShippedText(L"1147"));
    EXPECT_EQ(nRowsAfter, 3);
    EXPECT_EQ(strRow1, L"2") << "the preset's first size";
    EXPECT_TRUE(bMbrAfter);
    EXPECT_EQ(strAsked, ShippedText(L"1157"));
    EXPECT_TRUE(bOpenAfterNo) << "No keeps the dialog open";
    EXPECT_EQ(m_pOp->GetCount(), 0);
    // What the editor wrote: every size key, the lists past the count as 0.
    EXPECT_EQ(::GetPrivateProfileIntW(L"CONFIG", L"EnableConfig", -1, ini.c_str()), 1);
    EXPECT_EQ(::GetPrivateProfileIntW(L"CONFIG", L"Number", -1, ini.c_str()), 3);
    EXPECT_EQ(::GetPrivateProfileIntW(L"CONFIG", L"Part1", -1, ini.c_str()), 2);
    EXPECT_EQ(::GetPrivateProfileIntW(L"CONFIG", L"Part3", -1, ini.c_str()), 0);
    EXPECT_NE(::GetFileAttributesW(ini.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    ::SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove(ini);
}

namespace {

class QuickPeSys : public CSys {
public:
    int IsWinPE() override { return 1; }
};

std::filesystem::path ProgramPresetFile()
{
    wchar_t szExe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szExe, MAX_PATH);
    return std::filesystem::path(szExe).parent_path() / "part.ini";
}

void RemovePresetFile(const std::filesystem::path& ini)
{
    ::SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ec;
    std::filesystem::remove(ini, ec);
}

// What the user sees of the mode: the options the easy mode leaves out, the
// two preset buttons and the mode switch.
struct QuickModeLook {
    bool bStyle = false, bAlign = false, bRebuild = false, bOptions = false, bPrimary = false;
    bool bGear = false, bPreset = false, bSwitch = false;
    std::vector<std::string> vecLayout;
};

QuickModeLook LookAtMode(HWND h)
{
    const auto shown = [&](int nId) { return ::IsWindowVisible(::GetDlgItem(h, nId)) != FALSE; };
    QuickModeLook l;
    l.bStyle = shown(IDC_QP_MBR) || shown(IDC_QP_GPT);
    l.bAlign = shown(IDC_QP_ALIGN) || shown(IDC_QP_ALIGN_LIST);
    l.bRebuild = shown(IDC_QP_REBUILD);
    l.bOptions = shown(IDC_QP_GROUP_OPTIONS);
    l.bPrimary = shown(CQuickPartDlg::PrimaryId(0));
    l.bGear = shown(IDC_QP_GEAR);
    l.bPreset = shown(IDC_QP_PRESET);
    l.bSwitch = shown(IDC_QP_MODE);
    l.vecLayout = CheckLayout(h);
    return l;
}

void ExpectMode(const QuickModeLook& l, bool bEasy, const char* pszWhen)
{
    SCOPED_TRACE(pszWhen);
    EXPECT_EQ(l.bStyle, !bEasy);
    EXPECT_EQ(l.bAlign, !bEasy);
    EXPECT_EQ(l.bRebuild, !bEasy);
    EXPECT_EQ(l.bOptions, !bEasy);
    EXPECT_EQ(l.bPrimary, !bEasy) << "an MBR disk shows its primary boxes in the detailed mode only";
    EXPECT_EQ(l.bGear, bEasy);
    EXPECT_EQ(l.bPreset, !bEasy);
    EXPECT_TRUE(l.bSwitch);
    EXPECT_TRUE(l.vecLayout.empty()) << testing::PrintToString(l.vecLayout);
}

} // namespace

// part.ini beside the program says EasyMode 1: the dialog opens in the easy
// mode (no style, alignment or boot-code options, no primary boxes; the gear
// in place of the preset button). The gear opens the preset editor; the
// mode switch, by the mouse, shows the detailed mode and writes EasyMode 0;
// by the keyboard (Space on the switch) it goes back and writes 1.
TEST_F(QuickPartGui, LayoutEasyModeItsGearAndTheModeSwitch)
{
    const std::filesystem::path ini = ProgramPresetFile();
    RemovePresetFile(ini);
    ASSERT_TRUE(::WritePrivateProfileStringW(L"CONFIG", L"EasyMode", L"1", ini.c_str()));
    std::filesystem::remove(GuiImagesDir() / "quick-easy.img");
    LengthenImage(GuiImagesDir() / "quick-easy.img", kDiskSectors * 512);
    OpenDisks({{"", "quick-easy.img"}});

    QuickSeen seen;
    QuickModeLook easy, detailed, back;
    bool bEditor = false;
    int nAfterMouse = -1, nAfterKey = -1;
    RunOn(0, seen, "easy", nullptr, [&](HWND h) {
        easy = LookAtMode(h);
        ClickOn(::GetDlgItem(h, IDC_QP_GEAR));
        HWND hEd = AwaitDialog(ShippedText(L"1140").c_str(), 5000, h);
        bEditor = hEd != nullptr;
        if (hEd) {
            ClickOn(::GetDlgItem(hEd, IDC_QPC_CANCEL));
            WaitUntil([&] { return !::IsWindow(hEd); }, 5000);
        }
        ClickOn(::GetDlgItem(h, IDC_QP_MODE));
        WaitUntil([&] { return ::IsWindowVisible(::GetDlgItem(h, IDC_QP_MBR)) != FALSE; }, 3000);
        PaintNow(h);
        detailed = LookAtMode(h);
        SaveWindowScreenshot(h, std::string("quickpart-detailed") + DpiSuffix() + "dpi");
        nAfterMouse = static_cast<int>(::GetPrivateProfileIntW(L"CONFIG", L"EasyMode", -1, ini.c_str()));
        KeyPress(VK_SPACE);
        WaitUntil([&] { return ::IsWindowVisible(::GetDlgItem(h, IDC_QP_MBR)) == FALSE; }, 3000);
        PaintNow(h);
        back = LookAtMode(h);
        nAfterKey = static_cast<int>(::GetPrivateProfileIntW(L"CONFIG", L"EasyMode", -1, ini.c_str()));
        KeyPress(VK_ESCAPE);
    }, false);
    EXPECT_TRUE(seen.bMbrOpened);
    ExpectMode(easy, true, "opened");
    EXPECT_TRUE(bEditor) << "the gear opens the preset editor";
    ExpectMode(detailed, false, "after the click");
    EXPECT_EQ(nAfterMouse, 0);
    ExpectMode(back, true, "after Space");
    EXPECT_EQ(nAfterKey, 1);
    EXPECT_EQ(m_pOp->GetCount(), 0);
    RemovePresetFile(ini);
}

// Inside WinPE the preset lives on the removable disks: two of them carry a
// lettered FAT16 volume (E: and F:, each with a host folder of its files),
// and only F: holds part.ini (EasyMode 1). The dialog reads F:'s file (it
// opens in the easy mode) and copies nothing to E: on its way; the mode
// switch writes EasyMode 0 to both drives' part.ini. The file beside the
// program is neither read nor written.
TEST_F(QuickPartGui, WinPEFindsThePresetOnARemovableDiskAndWritesItToEach)
{
    const std::filesystem::path beside = ProgramPresetFile();
    RemovePresetFile(beside);
    const std::filesystem::path dirE = GuiImagesDir() / "quick-pe-e", dirF = GuiImagesDir() / "quick-pe-f";
    for (const auto& dir : {dirE, dirF}) {
        RemovePresetFile(dir / "part.ini");
        std::filesystem::create_directories(dir);
    }
    ASSERT_TRUE(::WritePrivateProfileStringW(L"CONFIG", L"EasyMode", L"1", (dirF / "part.ini").c_str()));
    std::filesystem::remove(GuiImagesDir() / "quick-pe.img");
    LengthenImage(GuiImagesDir() / "quick-pe.img", kDiskSectors * 512);
    PlatSetImageLetters((L"E=disk:1:part:1@" + dirE.wstring() + L";F=disk:2:part:1@" + dirF.wstring()).c_str());
    OpenDisks({{"", "quick-pe.img"}, {"road-mbr.img", "quick-pe-e.img?removable=1"},
               {"road-mbr.img", "quick-pe-f.img?removable=1"}});
    QuickPeSys sys;
    ISys* pPrevSys = SetObjectSys(&sys);

    QuickSeen seen;
    QuickModeLook opened;
    bool bCopiedEarly = true;
    RunOn(0, seen, "winpe", nullptr, [&](HWND h) {
        opened = LookAtMode(h);
        bCopiedEarly = std::filesystem::exists(dirE / "part.ini");
        ClickOn(::GetDlgItem(h, IDC_QP_MODE));
        WaitUntil([&] { return ::IsWindowVisible(::GetDlgItem(h, IDC_QP_MBR)) != FALSE; }, 3000);
        KeyPress(VK_ESCAPE);
    }, false);
    SetObjectSys(pPrevSys);
    PlatSetImageLetters(nullptr);
    EXPECT_TRUE(opened.bGear) << "F:'s part.ini puts the dialog in its easy mode";
    EXPECT_FALSE(opened.bStyle);
    EXPECT_FALSE(bCopiedEarly) << "nothing is copied to E: before a write";
    for (const auto& dir : {dirE, dirF}) {
        SCOPED_TRACE(dir.string());
        const std::filesystem::path ini = dir / "part.ini";
        EXPECT_EQ(::GetPrivateProfileIntW(L"CONFIG", L"EasyMode", -1, ini.c_str()), 0u);
        EXPECT_NE(::GetFileAttributesW(ini.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        RemovePresetFile(ini);
    }
    EXPECT_FALSE(std::filesystem::exists(beside));
    EXPECT_EQ(m_pOp->GetCount(), 0);
}
