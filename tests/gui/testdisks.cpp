#include "testdisks.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "guienv.h"
#include "guiharness.h"
#include "testenv.h"
#include "uimodel/diskmapmodel.h"

namespace gui {

IManager* TestDiskManager()
{
    // Made once and kept for the program's life: the views borrow it.
    static zxtest::TempDir* s_pDir = nullptr;
    static IManager* s_pMgr = nullptr;
    if (!s_pMgr) {
        s_pDir = new zxtest::TempDir;
        std::filesystem::path stick = *s_pDir / "stick.img";
        zxtest::MakeImage(stick, 512, 131072);
        using zxtest::DiskEntry;
        using zxtest::FixturePath;
        std::wstring list = DiskEntry(FixturePath("recog-mbr.img")) + L";" +
                            DiskEntry(FixturePath("recog-gpt.img")) + L";" +
                            DiskEntry(FixturePath("recog-4k.img"), "sector=4096") + L";" +
                            DiskEntry(stick, "removable=1&bus=USB&product=Stick");
        // The list stays set for the program's life.
        new zxtest::ImageDiskList(list);
        s_pMgr = CreateObjectMgr();
        s_pMgr->InitManager();
        TestLang().SetShipped({L"0239", L"0246", L"0723", L"0392", L"0393", L"0412", L"0413", L"0417", L"0585"});
    }
    return s_pMgr;
}

std::vector<FixtureRow> ReadFixtureRows()
{
    std::vector<FixtureRow> rows;
    std::ifstream in(zxtest::FixturePath("recog-fixtures.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '|'))
            f.push_back(field);
        if (f.size() < 9)
            continue;
        FixtureRow r;
        r.strImage = f[0];
        r.nSectorSize = std::stoi(f[1]);
        r.nStart = std::stoll(f[2]);
        r.nFs = std::stoi(f[3]);
        r.nTotal = std::stoll(f[4]);
        r.strLabel = f[7] == "-" ? "" : f[7];
        r.nUsed = std::stoll(f[8]);
        rows.push_back(r);
    }
    return rows;
}

const wchar_t* TestFsName(int nCode)
{
    static const wchar_t* names[] = {L"FAT32", L"NTFS", L"FAT12", L"FAT16", L"exFAT", L"Unformatted",
                                     L"Ext2", L"Ext3", L"Ext4", L"ReFS", L"Other", L"Unallocated"};
    return nCode >= 0 && nCode <= 11 ? names[nCode] : L"";
}

BOOL CHostFrame::Make(int cx, int cy)
{
    const wchar_t* pszClass = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW),
                                                  reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    return CreateEx(0, pszClass, L"Disk views", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, cx, cy, nullptr,
                    nullptr);
}

std::vector<Posted> CHostFrame::Take()
{
    Pump(60);
    std::vector<Posted> v;
    v.swap(m_msgs);
    return v;
}

LRESULT CHostFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message >= uim::kMsgMapDiskSelected && message <= uim::kMsgMapPartMenu) ||
        message == uim::kMsgDynamicDiskClicked) {
        m_msgs.push_back({message, wParam, lParam});
        return 0;
    }
    if (message == WM_SIZE && m_pPane && m_pPane->m_hWnd)
        m_pPane->MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam));
    return CWnd::WindowProc(message, wParam, lParam);
}

POINT ScreenPointOf(CWnd* pWnd, int x, int y)
{
    POINT pt{x, y};
    ::ClientToScreen(pWnd->m_hWnd, &pt);
    return pt;
}

void RightClick(int x, int y)
{
    MoveMouse(x, y);
    Pump(30);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    ::SendInput(1, &in[0], sizeof(INPUT));
    Pump(30);
    ::SendInput(1, &in[1], sizeof(INPUT));
    Pump(30);
}

void Wheel(int nDelta)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_WHEEL;
    in.mi.mouseData = static_cast<DWORD>(nDelta);
    ::SendInput(1, &in, sizeof in);
}

} // namespace gui
