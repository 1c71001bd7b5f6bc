#include "wizardenv.h"

#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "guienv.h"
#include "guiharness.h"

namespace gui {

namespace {

std::map<std::wstring, std::wstring> ReadShipped()
{
    std::map<std::wstring, std::wstring> texts;
    wchar_t szExe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szExe, MAX_PATH);
    std::wstring strPath = szExe;
    strPath = strPath.substr(0, strPath.find_last_of(L"\\/") + 1) + L"lang\\en.txt";
    std::ifstream in(strPath.c_str(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring strAll;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        strAll += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (!strAll.empty() && strAll[0] == 0xFEFF)
        strAll.erase(0, 1);
    size_t nAt = 0;
    while (nAt < strAll.size()) {
        size_t nEnd = strAll.find(L'\n', nAt);
        if (nEnd == std::wstring::npos)
            nEnd = strAll.size();
        std::wstring strLine = strAll.substr(nAt, nEnd - nAt);
        if (!strLine.empty() && strLine.back() == L'\r')
            strLine.pop_back();
        const size_t nEq = strLine.find(L'=');
        if (nEq != std::wstring::npos && !texts.count(strLine.substr(0, nEq)))
            texts[strLine.substr(0, nEq)] = strLine.substr(nEq + 1);
        nAt = nEnd + 1;
    }
    return texts;
}

const std::map<std::wstring, std::wstring>& Shipped()
{
    static const std::map<std::wstring, std::wstring> s_texts = ReadShipped();
    return s_texts;
}

} // namespace

bool UseShippedTexts()
{
    for (const auto& [k, v] : Shipped())
        TestLang().Set(k, v);
    return !Shipped().empty();
}

std::wstring ShippedText(const wchar_t* pszKey)
{
    auto it = Shipped().find(pszKey);
    return it == Shipped().end() ? std::wstring() : it->second;
}

POINT ClientPoint(HWND hWnd, int x, int y)
{
    POINT pt{x, y};
    ::ClientToScreen(hWnd, &pt);
    return pt;
}

void PaintNow(HWND hWnd)
{
    ::RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    DWORD_PTR dwAnswer = 0;
    ::SendMessageTimeoutW(hWnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &dwAnswer);
}

HWND FocusOf(HWND hWnd)
{
    GUITHREADINFO gti{sizeof gti};
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(hWnd, nullptr), &gti))
        return nullptr;
    return gti.hwndFocus;
}

bool TabTo(HWND hTarget, int nMaxTabs)
{
    for (int i = 0; i < nMaxTabs; ++i) {
        const HWND hNow = FocusOf(hTarget);
        if (hNow == hTarget)
            return true;
        KeyPress(VK_TAB);
        // A Tab always moves the focus; waiting less than it takes a loaded
        // machine would send the next Tab before this one, past the target.
        WaitUntil([&] { return FocusOf(hTarget) != hNow; }, 5000);
    }
    return FocusOf(hTarget) == hTarget;
}

} // namespace gui
