#include "infotest.h"

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <fstream>

#include "guiharness.h"

namespace gui {

bool CRecordShell::Open(const std::wstring& strTarget)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opened.push_back(strTarget);
    return m_bAnswer.load();
}

void CRecordShell::ShowMessage(const std::wstring& strText, const std::wstring& strCaption)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opened.push_back(L"message:" + strCaption + L"|" + strText);
}

std::vector<std::wstring> CRecordShell::Opened()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened;
}

void CRecordShell::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opened.clear();
}

CTableHttp::~CTableHttp()
{
    PlatSetHttp(m_pPrevious);
    Release();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_nActive == 0; });
}

PlatHttpResult CTableHttp::Download(const std::wstring& strUrl, const std::wstring& strFile, DWORD)
{
    struct Active {
        CTableHttp* p;
        explicit Active(CTableHttp* pHttp) : p(pHttp)
        {
            std::lock_guard<std::mutex> lock(p->m_mutex);
            p->m_nActive++;
        }
        ~Active()
        {
            std::lock_guard<std::mutex> lock(p->m_mutex);
            p->m_nActive--;
            p->m_cv.notify_all();
        }
    } active(this);
    std::string strBody;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_asked.push_back(strUrl);
        if (strUrl == m_strHeld) {
            m_cv.wait_for(lock, std::chrono::seconds(20), [this] { return m_bReleased; });
            return PlatHttpResult{false, 0, 12002};
        }
        auto it = m_bodies.find(strUrl);
        if (it == m_bodies.end())
            return PlatHttpResult{false, 0, 12029};
        strBody = it->second;
    }
    std::ofstream(std::filesystem::path(strFile), std::ios::binary) << strBody;
    return PlatHttpResult{true, 200, 0};
}

void CTableHttp::Serve(const std::wstring& strUrl, const std::string& strBody)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bodies[strUrl] = strBody;
}

void CTableHttp::Hold(const std::wstring& strUrl)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strHeld = strUrl;
    m_bReleased = false;
}

void CTableHttp::Release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bReleased = true;
    m_strHeld.clear();
    m_cv.notify_all();
}

int CTableHttp::Active()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nActive;
}

void CTableHttp::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bodies.clear();
    m_asked.clear();
}

HWND FindOwnedDialog(HWND hOwner)
{
    struct Find {
        HWND hOwner;
        HWND hFound;
    } f{hOwner, nullptr};
    ::EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            auto* p = reinterpret_cast<Find*>(l);
            wchar_t szClass[16] = {};
            ::GetClassNameW(h, szClass, 16);
            if (::GetWindow(h, GW_OWNER) == p->hOwner && ::IsWindowVisible(h) && wcscmp(szClass, L"#32770") == 0) {
                p->hFound = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.hFound;
}

std::vector<std::wstring> CTableHttp::Asked()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_asked;
}

BoxRead AnswerMessageBox(int nAnswer, int nTimeoutMs)
{
    BoxRead r;
    HWND hBox = nullptr;
    if (!WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, nTimeoutMs))
        return r;
    ::Sleep(200);
    r.bFound = true;
    r.hOwner = ::GetWindow(hBox, GW_OWNER);
    ::EnumChildWindows(
        hBox,
        [](HWND h, LPARAM l) -> BOOL {
            wchar_t sz[600] = {};
            ::GetWindowTextW(h, sz, 600);
            reinterpret_cast<std::wstring*>(l)->append(sz).append(L"|");
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&r.strText));
    ::PostMessageW(hBox, WM_COMMAND, static_cast<WPARAM>(nAnswer), 0);
    WaitUntil([&] { return !::IsWindow(hBox); }, 3000);
    return r;
}

namespace {

struct WrapCheck {
    std::vector<std::string>* pProblems;
    std::vector<int> wrapped;     // ids whose one-line width the harness need not judge
};

BOOL CALLBACK CheckWrappedStatic(HWND h, LPARAM l)
{
    auto* p = reinterpret_cast<WrapCheck*>(l);
    wchar_t szClass[16] = {};
    ::GetClassNameW(h, szClass, 16);
    const LONG_PTR nStyle = ::GetWindowLongPtrW(h, GWL_STYLE);
    if (_wcsicmp(szClass, L"Static") != 0 || (nStyle & SS_TYPEMASK) != SS_LEFT || !::IsWindowVisible(h))
        return TRUE;
    const std::wstring strText = WindowText(h);
    RECT rcOwn;
    ::GetClientRect(h, &rcOwn);
    HDC hDC = ::GetDC(h);
    HFONT hFont = reinterpret_cast<HFONT>(::SendMessageW(h, WM_GETFONT, 0, 0));
    HGDIOBJ hOld = ::SelectObject(hDC, hFont ? hFont : ::GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm = {};
    ::GetTextMetricsW(hDC, &tm);
    RECT rcNeed = {0, 0, rcOwn.right, 0};
    ::DrawTextW(hDC, strText.c_str(), static_cast<int>(strText.size()), &rcNeed, DT_WORDBREAK | DT_CALCRECT);
    ::SelectObject(hDC, hOld);
    ::ReleaseDC(h, hDC);
    if (rcOwn.bottom < 2 * tm.tmHeight)
        return TRUE;
    p->wrapped.push_back(::GetDlgCtrlID(h));
    if (rcNeed.bottom > rcOwn.bottom || rcNeed.right > rcOwn.right)
        p->pProblems->push_back("Static id " + std::to_string(::GetDlgCtrlID(h)) + ": wrapped text " +
                                std::to_string(rcNeed.right) + " x " + std::to_string(rcNeed.bottom) + " in " +
                                std::to_string(rcOwn.right) + " x " + std::to_string(rcOwn.bottom));
    return TRUE;
}

} // namespace

std::vector<std::string> CheckLayoutWrapped(HWND hRoot)
{
    std::vector<std::string> problems;
    WrapCheck check{&problems, {}};
    ::EnumChildWindows(hRoot, CheckWrappedStatic, reinterpret_cast<LPARAM>(&check));
    for (const std::string& str : CheckLayout(hRoot)) {
        bool bWrapped = false;
        for (int nId : check.wrapped)
            bWrapped |= str.find("Static id " + std::to_string(nId) + ": text ") == 0;
        if (!bWrapped)
            problems.push_back(str);
    }
    return problems;
}

std::wstring WindowText(HWND hWnd)
{
    std::vector<wchar_t> buf(8192, 0);
    ::GetWindowTextW(hWnd, buf.data(), static_cast<int>(buf.size()));
    return buf.data();
}

std::wstring ItemText(HWND hDlg, int nId)
{
    return WindowText(::GetDlgItem(hDlg, nId));
}

std::string Narrow(const std::wstring& str)
{
    std::string out;
    for (wchar_t ch : str)
        out += ch < 0x80 ? static_cast<char>(ch) : '?';
    return out;
}

int ScreenDpi()
{
    HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    return nDpi;
}

int ScaledPx(int n)
{
    return ::MulDiv(n, ScreenDpi(), 96);
}

std::vector<std::string> FileLines(const std::wstring& strPath)
{
    std::vector<std::string> lines;
    std::ifstream in{std::filesystem::path(strPath)};
    for (std::string str; std::getline(in, str);) {
        if (!str.empty() && str.back() == '\r')
            str.pop_back();
        lines.push_back(str);
    }
    return lines;
}

} // namespace gui
