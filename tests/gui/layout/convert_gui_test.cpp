// The FAT-to-NTFS dialog in the main window over road-split.img, with the
// shipped texts: opened on the FAT32 volume by the map's menu; OK takes the
// road its lock test and the user's answers lead to. The boot-time road puts
// the converter's line first in this Wine prefix's BootExecute (read back
// here, the program runs in the same prefix) and asks a recorded power seam
// for the restart; the queued road pushes one conversion record.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/mainfrm.h"
#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "engine/ops/optimpl.h"
#include "engine/winsvc/vol.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "powerfake.h"
#include "testenv.h"
#include "ui/attrdlg/convertdlg.h"
#include "ui/controls/filteredit.h"
#include "uimodel/maincmds.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

constexpr int64_t kConvFat32 = 3147776;

const wchar_t* const kConvertKeys[] = {L"0063", L"0152", L"0153", L"0154", L"0157", L"1055", L"1741", L"0112",
                                       L"0113", L"0231", L"0233", L"0120", L"0121", L"0122", L"1609"};

const wchar_t* const kConvSessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

bool ReadConvBootExecute(std::vector<std::wstring>* pList)
{
    pList->clear();
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConvSessionManager, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> data(4096, L'\0');
    DWORD cb = static_cast<DWORD>(data.size() * sizeof(wchar_t)), dwType = 0;
    const LONG n =
        ::RegQueryValueExW(hKey, L"BootExecute", nullptr, &dwType, reinterpret_cast<BYTE*>(data.data()), &cb);
    ::RegCloseKey(hKey);
    if (n != ERROR_SUCCESS || dwType != REG_MULTI_SZ)
        return false;
    for (const wchar_t* p = data.data(); p < data.data() + cb / sizeof(wchar_t) && *p; p += wcslen(p) + 1)
        pList->push_back(p);
    return true;
}

bool WriteConvBootExecute(const std::vector<std::wstring>& list)
{
    std::vector<wchar_t> data;
    for (const std::wstring& s : list) {
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(L'\0');
    }
    data.push_back(L'\0');
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConvSessionManager, 0, KEY_SET_VALUE, &hKey) != ERROR_SUCCESS)
        return false;
    const LONG n = ::RegSetValueExW(hKey, L"BootExecute", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                    static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    ::RegCloseKey(hKey);
    return n == ERROR_SUCCESS;
}

// The volumes as Windows gives them, but the FAT32 volume is in use: it
// will not lock, and it has no letter, only its volume GUID.
constexpr wchar_t kConvGuid[] = L"{5c1e7a40-1d2b-4c3d-8e9f-0a1b2c3d4e5f}";
class CBusyFatVol : public CVol {
public:
    int LockVolume(HANDLE* phLock, uint32_t nDisk, int64_t nStart) override
    {
        if (nStart == kConvFat32) {
            *phLock = INVALID_HANDLE_VALUE;
            return 0;
        }
        return CVol::LockVolume(phLock, nDisk, nStart);
    }
    int GetDriveLetter(wchar_t* pLetter, uint32_t nDisk, int64_t nStart) override
    {
        if (nStart == kConvFat32) {
            *pLetter = L'*';
            return 1;
        }
        return CVol::GetDriveLetter(pLetter, nDisk, nStart);
    }
    int GetVolumeGuid(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStart) override
    {
        if (nStart == kConvFat32 && nCapacity > 38) {
            wcscpy(pszBuf, kConvGuid);
            return 1;
        }
        return CVol::GetVolumeGuid(pszBuf, nCapacity, nDisk, nStart);
    }
};

std::string ConvShot(const char* psz)
{
    return std::string("convert-") + psz + DpiSuffix() + "dpi";
}

class ConvertGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
};

} // namespace

TEST_F(ConvertGui, EveryTextOfTheDialogIsShipped)
{
    for (const wchar_t* pszKey : kConvertKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
}

TEST_F(ConvertGui, LayoutQueuedWhenTheVolumeLocks)
{
    Open("road-split.img", "convert-queued.img");
    std::vector<std::string> vecLayout;
    std::wstring strNote, strFs;
    bool bOpened = false, bBox = false;
    Drive([&] {
        bOpened = BlockCommand(Block(0, kConvFat32), uim::CmdConvertToNtfs, [&](HWND h) {
            PaintNow(h);
            strNote = GetWindowTextOf(::GetDlgItem(h, IDC_CONVERT_NOTE));
            strFs = GetWindowTextOf(::GetDlgItem(h, IDC_CONVERT_FS));
            vecLayout = CheckLayout(h);
            SaveWindowScreenshot(h, ConvShot("dialog"));
            ClickOn(::GetDlgItem(h, IDOK));
            // The lock test takes the volume: no question, the dialog ends.
            WaitUntil([&] { return (bBox = FindOwnMessageBox() != nullptr) || !::IsWindow(h); }, 8000);
        });
    });
    Pump(200);
    EXPECT_TRUE(bOpened);
    EXPECT_FALSE(bBox);
    EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
    EXPECT_EQ(strNote, ShippedText(L"0152"));
    EXPECT_EQ(strFs, L"NTFS");
    ASSERT_EQ(m_pOp->GetCount(), 1);
    EXPECT_EQ(m_pOp->GetLastRecord()->Type, Opt_Convert);
    const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
    ASSERT_NE(pRec, nullptr);
    EXPECT_EQ(pRec->nType, Opt_Convert);
    EXPECT_EQ(pRec->nStart, kConvFat32);
    EXPECT_EQ(uim::GetI32(*pRec, uim::pendoff::kValue), 1);
    EXPECT_EQ(PanelItems(), 1);
}

TEST_F(ConvertGui, AVolumeThatWillNotLockGoesToTheBootTimeConverter)
{
    Open("road-split.img", "convert-boot.img");
    std::vector<std::wstring> before;
    const bool bHadList = ReadConvBootExecute(&before);
    ASSERT_TRUE(WriteConvBootExecute({L"autocheck autochk *"}));
    zxtest::PowerRecorder power;
    power.m_bAccept = false;   // as image mode does: the restart is refused
    CBusyFatVol vol;
    IVol* pPrevVol = SetObjectVol(&vol);
    std::vector<std::wstring> vecBoxes;
    bool bOpened = false;
    Drive([&] {
        bOpened = BlockCommand(Block(0, kConvFat32), uim::CmdConvertToNtfs, [&](HWND h) {
            ClickOn(::GetDlgItem(h, IDOK));
            // Not forced off-line (No), then the boot-time road (Yes).
            for (WORD vk : {WORD('N'), WORD(VK_RETURN), WORD(VK_RETURN)}) {
                HWND hBox = nullptr;
                WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr || !::IsWindow(h); }, 8000);
                if (!hBox)
                    break;
                vecBoxes.push_back(MessageText(hBox));
                if (vecBoxes.size() == 2) {
                    PaintNow(hBox);
                    SaveWindowScreenshot(hBox, ConvShot("boot-question"));
                }
                PressAndWaitGone(hBox, vk);
            }
            WaitUntil([&] { return !::IsWindow(h); }, 8000);
        });
    });
    Pump(200);
    SetObjectVol(pPrevVol);
    std::vector<std::wstring> after;
    ReadConvBootExecute(&after);
    if (bHadList)
        WriteConvBootExecute(before);
    EXPECT_TRUE(bOpened);
    // Not locked: force it? No: the boot-time question, Yes; the restart
    // refused says so.
    ASSERT_EQ(vecBoxes.size(), 3u) << testing::PrintToString(vecBoxes);
    EXPECT_EQ(vecBoxes[0], ShippedText(L"0157"));
    EXPECT_EQ(vecBoxes[1], ShippedText(L"0154"));
    EXPECT_EQ(vecBoxes[2], ShippedText(L"0113"));
    // The converter's line first, naming the volume by its GUID; Windows'
    // own entry behind it.
    const std::wstring strLine = std::wstring(L"autocheck autoconv \\??\\Volume") + kConvGuid + L" /FS:NTFS";
    EXPECT_EQ(after, (std::vector<std::wstring>{strLine, L"autocheck autochk *"}));
    EXPECT_EQ(power.m_vecAsked, (std::vector<std::string>{"privilege", "restart"}));
    // Nothing is queued on this road.
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
}
