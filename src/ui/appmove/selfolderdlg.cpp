/*
 * Runs the wizard page on which the user lists folders and picks the drive or folder they go to,
 * then hands both to the job. A folder comes from a file-open dialog turned into a folder picker,
 * is judged against the guarded folders, and is then measured by a worker thread that posts its
 * size back. m_vecFolders and the list keep the same order, so a row number is also an index.
 * While a measuring runs, adding, Back and Next are held back. Next checks destination, room and
 * the user's consent before writing to the job.
 */
#include "ui/appmove/selfolderdlg.h"

#include <commdlg.h>
#include <shlobj.h>
#include <winnetwk.h>

#include <algorithm>
#include <cwctype>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "services/appmove/logmgr.h"
#include "services/appmove/movedroad.h"
#include "services/appmove/ntfsmp.h"
#include "services/appmove/taskmgr.h"
#include "uimodel/apppage.h"

namespace {

// Sizes are kept in KiB, and no real folder reaches this value, so it can mark one whose measuring
// has not delivered. A real 0 stays distinct from it.
constexpr uint64_t kSizeUnknown = ~0ull;
constexpr int kFileNameBox = 1148;   // the file dialog's name box (cmb13)
constexpr int kFileNameEdit = 1152;  // its plain edit (edt1), in templates without the combo box

std::wstring SfText(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

wchar_t SfUpper(wchar_t ch)
{
    return static_cast<wchar_t>(std::towupper(ch));
}

std::wstring SfTrim(std::wstring s)
{
    while (!s.empty() && std::iswspace(s.back()))
        s.pop_back();
    while (!s.empty() && std::iswspace(s.front()))
        s.erase(s.begin());
    return s;
}

std::wstring SfWithoutSlash(std::wstring s)
{
    // Stopping at three characters keeps the slash of a drive root: "D:\Games\" becomes
    // "D:\Games", but "D:\" stays as it is, since "D:" alone would mean the current folder of that
    // drive.
    while (s.size() > 3 && (s.back() == L'\\' || s.back() == L'/'))
        s.pop_back();
    return s;
}

std::wstring SfLastPart(const std::wstring& strPath)
{
    const std::wstring s = SfWithoutSlash(strPath);
    const size_t n = s.find_last_of(L"\\/");
    // "D:\Games\Old" gives "Old"; a drive root gives an empty string, because its slash is kept
    // and nothing follows it.
    return n == std::wstring::npos ? s : s.substr(n + 1);
}

std::wstring SfParent(const std::wstring& strPath)
{
    const std::wstring s = SfWithoutSlash(strPath);
    const size_t n = s.find_last_of(L"\\/");
    if (n == std::wstring::npos)
        return std::wstring();
    // A separator within the first three characters belongs to the root and is kept. "D:\Games"
    // has it at 2 and gives "D:\", while "D:\Games\Old" has it at 8 and gives "D:\Games".
    return n <= 2 ? s.substr(0, n + 1) : s.substr(0, n);
}

std::wstring SfBus(IDisk* d)
{
    wchar_t sz[64] = {};
    d->GetBusTypeName(sz);
    // The last unit is forced to zero so that the conversion to a string stops inside the buffer
    // whatever the call wrote there.
    sz[63] = 0;
    return sz;
}

wchar_t SfLetter(IPart* p)
{
    const wchar_t ch = p ? p->GetDirveLetter() : 0;
    // L'*' stands for a partition without a letter, and for a null one, so callers can compare
    // letters without a separate test; it cannot equal a drive letter from A to Z.
    return ch ? SfUpper(ch) : L'*';
}

// The network redirector knows the path (a mapped drive or a share); with
// pUniversal, its universal name.
bool SfIsNetworkPath(const std::wstring& strPath, std::wstring* pUniversal = nullptr)
{
    typedef DWORD(WINAPI * PFN)(LPCWSTR, DWORD, LPVOID, LPDWORD);
    // The function is looked up once, on the first call, and the library stays loaded for the life
    // of the process. If either is missing, the pointer stays null and paths count as not being on
    // the network.
    static PFN pfn = [] {
        HMODULE h = ::LoadLibraryW(L"mpr.dll");
        return h ? reinterpret_cast<PFN>(reinterpret_cast<void*>(::GetProcAddress(h, "WNetGetUniversalNameW"))) : nullptr;
    }();
    if (!pfn || strPath.empty())
        return false;
    // At this information level the call writes the structure and, behind it in the same buffer,
    // the string it points to. The buffer therefore has to be larger than the structure and
    // aligned for it, and the name must be copied out before returning.
    alignas(UNIVERSAL_NAME_INFOW) BYTE buf[2048];
    DWORD cb = sizeof(buf);
    if (pfn(strPath.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buf, &cb) != NO_ERROR)
        return false;
    if (pUniversal) {
        const auto* pInfo = reinterpret_cast<const UNIVERSAL_NAME_INFOW*>(buf);
        *pUniversal = pInfo->lpUniversalName ? pInfo->lpUniversalName : L"";
    }
    return true;
}

bool SfIsNetworkDrive(const std::wstring& strPath)
{
    // Works on paths with a drive letter; a path starting with two backslashes gets false here, so
    // a caller that can receive one has to test for it separately, as OnDestinationChange does.
    if (strPath.size() < 2 || strPath[1] != L':')
        return false;
    const std::wstring strRoot = strPath.substr(0, 2) + L"\\";
    if (::GetDriveTypeW(strRoot.c_str()) == DRIVE_REMOTE)
        return true;
    std::wstring strUniversal;
    // Second test for a drive that the system does not report as remote: it counts as a network
    // drive if the redirector gives a universal name with a double backslash in it.
    return SfIsNetworkPath(strPath, &strUniversal) && strUniversal.find(L"\\\\") != std::wstring::npos;
}

std::wstring SfFileSystemOf(wchar_t chLetter)
{
    const std::wstring strRoot = std::wstring(1, chLetter) + L":\\";
    wchar_t szFs[32] = {};
    // An empty drive or an unreadable volume gives an empty name, which callers take as "file
    // system unknown" and not as an error.
    if (!::GetVolumeInformationW(strRoot.c_str(), nullptr, 0, nullptr, nullptr, nullptr, szFs, 32))
        return std::wstring();
    return szFs;
}

// The system's known folders and the program's own file: what the folder
// road never moves, nor anything that holds them.
FolderGuard SfGuard()
{
    FolderGuard guard;
    static const int kFolders[] = {CSIDL_PERSONAL,        CSIDL_MYPICTURES,       CSIDL_MYMUSIC,
                                   CSIDL_MYVIDEO,         CSIDL_DESKTOPDIRECTORY, CSIDL_PROFILE,
                                   CSIDL_WINDOWS,         CSIDL_SYSTEM,           CSIDL_PROGRAM_FILES,
                                   CSIDL_PROGRAM_FILESX86, CSIDL_COMMON_APPDATA,  CSIDL_APPDATA,
                                   CSIDL_LOCAL_APPDATA,   CSIDL_COMMON_DOCUMENTS, CSIDL_FAVORITES,
                                   CSIDL_STARTMENU,       CSIDL_TEMPLATES,        CSIDL_COMMON_DESKTOPDIRECTORY};
    for (const int nFolder : kFolders) {
        wchar_t sz[MAX_PATH] = {};
        // A folder the system does not have, or does not report, is simply left out, so the guard
        // list may be shorter than the table.
        if (SUCCEEDED(::SHGetFolderPathW(nullptr, nFolder, nullptr, SHGFP_TYPE_CURRENT, sz)) && sz[0])
            guard.vecKnown.push_back(sz);
    }
    // Downloads has no CSIDL.
    static const GUID kDownloads = {0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};
    PWSTR pszDownloads = nullptr;
    // The string is allocated by the shell and belongs to the caller. It is released after the
    // test on success and failure alike, as releasing a null pointer does nothing.
    if (SUCCEEDED(::SHGetKnownFolderPath(kDownloads, 0, nullptr, &pszDownloads)) && pszDownloads)
        guard.vecKnown.push_back(pszDownloads);
    ::CoTaskMemFree(pszDownloads);
    wchar_t szModule[MAX_PATH] = {};
    if (::GetModuleFileNameW(nullptr, szModule, MAX_PATH))
        guard.strProgramFile = szModule;
    return guard;
}

// ---- The folder picker: the file-open dialog showing folders only ----

struct SfPicker {
    // State shared by PickFolder, the hook and the dialog's replaced window procedure. It lives on
    // PickFolder's stack, which is enough because the dialog is modal, and the guard is borrowed
    // from the page.
    const FolderGuard* pGuard = nullptr;
    std::wstring strPicked;
    bool bPicked = false;
    // The dialog's own window procedure, to which SfPickerProc passes what it does not handle
    // itself; it is put back when the window is destroyed.
    WNDPROC pfnOld = nullptr;
};

constexpr const wchar_t* kPickerProp = L"OPENFILENAME_PARAM";
constexpr const wchar_t* kPickerState = L"ZxFolderPicker";

std::wstring SfPickerFolder(HWND hDialog)
{
    wchar_t sz[1040] = {};
    // The message returns a length, or a negative value on failure, for instance when the place
    // shown has no path in the file system. Both zero and a failure give an empty string.
    if (::SendMessageW(hDialog, CDM_GETFOLDERPATH, 1040, reinterpret_cast<LPARAM>(sz)) <= 0)
        return std::wstring();
    return sz;
}

std::wstring SfPickerTyped(HWND hDialog)
{
    wchar_t sz[1040] = {};
    if (HWND h = ::GetDlgItem(hDialog, kFileNameBox))
        ::GetWindowTextW(h, sz, 1040);
    else if (HWND h2 = ::GetDlgItem(hDialog, kFileNameEdit))
        ::GetWindowTextW(h2, sz, 1040);
    return SfTrim(sz);
}

// Why the folder may not be taken (a warning text), "" to let the dialog
// carry on without a word, or null to take it.
const wchar_t* SfJudgeFolder(const std::wstring& strPath, const FolderGuard& guard)
{
    // Collects what can be learned about the path and leaves the decision to FolderPickRefusal, so
    // the rules stay apart from the system calls. The result is a text key, not a text;
    // SfRefusalText turns it into the message.
    FolderPickFacts facts;
    facts.strPath = strPath;
    facts.bNetworkDrive = SfIsNetworkDrive(strPath);
    if (strPath.size() >= 2 && strPath[1] == L':')
        facts.strFileSystem = SfFileSystemOf(strPath[0]);
    const DWORD dw = ::GetFileAttributesW(strPath.c_str());
    // A path that exists but is a file counts as unread too, so its attributes are passed on as 0
    // and the mount point is not asked for.
    facts.bAttributesRead = dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_DIRECTORY);
    facts.dwAttributes = facts.bAttributesRead ? dw : 0;
    if (facts.bAttributesRead) {
        wchar_t szTarget[kTaskPathUnits] = {};
        uint32_t nTag = 0;
        // The folder counts as a junction when the query succeeds and also gives a target; an
        // empty target does not count.
        facts.bJunction = GetObjectNmp()->GetMountPoint(strPath.c_str(), szTarget, kTaskPathUnits, &nTag) == E_SUCCESS &&
                          szTarget[0];
    }
    return FolderPickRefusal(facts, guard);
}

std::wstring SfRefusalText(const wchar_t* pszKey, const std::wstring& strPath)
{
    const std::wstring strKey = pszKey;
    // These three keys have a placeholder for the path or the drive letter and must be formatted
    // with it. Other keys are shown as plain texts.
    if (strKey == L"5002")
        return FormatCheckedKey(L"5002", "s", L"%s is a network folder; choose a folder on a local drive.", strPath);
    if (strKey == L"5003")
        return FormatCheckedKey(L"5003", "s", L"%s is a whole drive; choose a folder on it.", strPath);
    if (strKey == L"5008")
        return FormatCheckedKey(L"5008", "c", L"Drive %c: is not NTFS; folders are moved from NTFS volumes only.",
                                static_cast<int>(strPath.empty() ? L'?' : SfUpper(strPath[0])));
    return SfText(pszKey);
}

LRESULT CALLBACK SfPickerProc(HWND hDialog, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // The state is found through a window property, because a window procedure has no parameter of
    // its own for it. Once the property is removed at the end of the window's life, late messages
    // go to the default procedure.
    auto* pState = static_cast<SfPicker*>(::GetPropW(hDialog, kPickerState));
    if (!pState)
        return ::DefWindowProcW(hDialog, nMsg, wParam, lParam);
    // Copied now because the last line needs it even after the property has been removed for
    // WM_NCDESTROY.
    const WNDPROC pfnOld = pState->pfnOld;
    // Catches the OK command before the dialog sees it. The test of bPicked keeps a second OK,
    // arriving before the posted cancel is handled, from judging and storing another folder.
    if (nMsg == WM_COMMAND && LOWORD(wParam) == IDOK && !pState->bPicked) {
        std::wstring t = SfPickerTyped(hDialog);
        // A name typed alone is one of the shown folder's.
        const bool bAbsolute = (t.size() >= 2 && t[1] == L':') || (t.size() >= 2 && (t[0] == L'\\' || t[0] == L'/'));
        if (!t.empty() && !bAbsolute) {
            const std::wstring strFolder = SfPickerFolder(hDialog);
            // With "D:\Data" shown, a typed "Games" becomes "D:\Data\Games". In a drive root the
            // folder already ends with a backslash, so none is added. If the shown place has no
            // path, the name is judged as typed.
            if (!strFolder.empty())
                t = strFolder + (strFolder.back() == L'\\' ? L"" : L"\\") + t;
        }
        if (!t.empty()) {
            const wchar_t* pszRefusal = SfJudgeFolder(t, *pState->pGuard);
            if (!pszRefusal) {
                // Stored before the cancel is posted: the dialog then ends as if cancelled, and
                // PickFolder learns of the choice from this state alone.
                pState->strPicked = SfWithoutSlash(t);
                pState->bPicked = true;
                // The dialog ends without looking for a file: the folder is ours.
                ::PostMessageW(hDialog, WM_COMMAND, IDCANCEL, 0);
                return 0;
            }
            if (*pszRefusal)
                ::MessageBoxW(hDialog, SfRefusalText(pszRefusal, t).c_str(), SfText(L"0144").c_str(),
                              MB_OK | MB_ICONWARNING);
        }
        // The dialog's own OK: it opens the folder and stays.
    }
    if (nMsg == WM_NCDESTROY) {
        ::RemovePropW(hDialog, kPickerState);
        ::SetWindowLongPtrW(hDialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pfnOld));
    }
    return ::CallWindowProcW(pfnOld, hDialog, nMsg, wParam, lParam);
}

UINT_PTR CALLBACK SfPickerHook(HWND hChild, UINT nMsg, WPARAM, LPARAM lParam)
{
    // For an Explorer-style dialog the hook's window is a child of the real dialog, and lParam
    // here is the OPENFILENAME structure. It is kept as a property so that later notifications can
    // reach the picker state through lCustData.
    if (nMsg == WM_INITDIALOG) {
        ::SetPropW(hChild, kPickerProp, reinterpret_cast<HANDLE>(lParam));
        return 0;
    }
    if (nMsg == WM_CLOSE || nMsg == WM_DESTROY) {
        ::RemovePropW(hChild, kPickerProp);
        return 0;
    }
    if (nMsg != WM_NOTIFY)
        return 0;
    const auto* pNotify = reinterpret_cast<const OFNOTIFYW*>(lParam);
    auto* pOfn = static_cast<OPENFILENAMEW*>(::GetPropW(hChild, kPickerProp));
    HWND hDialog = ::GetParent(hChild);
    if (!pNotify || !pOfn || !hDialog)
        return 0;
    switch (pNotify->hdr.code) {
    case CDN_INITDONE: {
        // The view menu's button does nothing useful with folders only.
        if (HWND hBar = ::GetDlgItem(hDialog, 1184)) {
            // The index is -1 when the toolbar has no such button, and then nothing is deleted.
            const LRESULT i = ::SendMessageW(hBar, TB_COMMANDTOINDEX, 41064, 0);
            if (i >= 0)
                ::SendMessageW(hBar, TB_DELETEBUTTON, static_cast<WPARAM>(i), 0);
        }
        auto* pState = reinterpret_cast<SfPicker*>(pOfn->lCustData);
        // The window must be taken over once only. A second time, the "old" procedure read back
        // would be SfPickerProc itself, and passing messages on would call it without end.
        if (pState && !::GetPropW(hDialog, kPickerState)) {
            ::SetPropW(hDialog, kPickerState, pState);
            pState->pfnOld = reinterpret_cast<WNDPROC>(
                ::SetWindowLongPtrW(hDialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SfPickerProc)));
        }
        // Falls through so that the name box shows the starting folder as soon as the dialog
        // opens, before the user has moved anywhere.
        [[fallthrough]];
    }
    case CDN_SELCHANGE:
    case CDN_FOLDERCHANGE: {
        // The name box shows the folder being looked at.
        const std::wstring strFolder = SfPickerFolder(hDialog);
        // Strictly greater leaves room for the terminating zero: with 1040 units the longest path
        // copied has 1039. wcscpy_s treats a string that does not fit as a fatal parameter error,
        // so a longer path is skipped.
        if (!strFolder.empty() && pOfn->lpstrFile && pOfn->nMaxFile > strFolder.size()) {
            wcscpy_s(pOfn->lpstrFile, pOfn->nMaxFile, strFolder.c_str());
            ::SendMessageW(hDialog, CDM_SETCONTROLTEXT, kFileNameBox, reinterpret_cast<LPARAM>(strFolder.c_str()));
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

std::wstring SfComboText(HWND hCombo, int i)
{
    const LRESULT n = ::SendMessageW(hCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    if (n == CB_ERR || n < 0)
        return std::wstring();
    // The length reported leaves out the terminating zero, but the combo box writes one, so the
    // buffer is one unit longer and is cut back afterwards.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    ::SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(n));
    return s;
}

std::wstring SfSizeText(uint64_t ullKiB)
{
    if (ullKiB == kSizeUnknown)
        return SfText(L"0715");
    return uim::FormatAppKiB(static_cast<double>(ullKiB));
}

} // namespace

IMPLEMENT_DYNAMIC(CPartSlimmingSelFolderDlg, CWizPage)

BEGIN_MESSAGE_MAP(CPartSlimmingSelFolderDlg, CWizPage)
    ON_WM_DESTROY()
    ON_WM_CLOSE()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_WM_DRAWITEM()
    ON_BN_CLICKED(IDC_SELFOLDER_ADD, OnAddFolder)
    ON_CBN_SELCHANGE(IDC_SELFOLDER_DEST, OnDestinationChange)
    ON_MESSAGE(uim::kMsgAppListNote, OnListNotify)
    ON_MESSAGE(WM_SELFOLDER_SIZE, OnSizeResult)
END_MESSAGE_MAP()

CPartSlimmingSelFolderDlg::CPartSlimmingSelFolderDlg(CPartSlimmingDlg* pWizard)
    : CWizPage(IDD_SLIMMING_SELFOLDER, pWizard), m_pFrame(pWizard)
{
}

CPartSlimmingSelFolderDlg::~CPartSlimmingSelFolderDlg()
{
    // A std::thread that is still joinable when destroyed ends the process, so the workers are
    // joined here even if the window was never destroyed through OnDestroy.
    StopScans();
}

IDiskMgr* CPartSlimmingSelFolderDlg::Snapshot() const
{
    // The manager given to the page comes first, the global one is the fallback. The result may be
    // null, and the loops over disks then simply do not run.
    IManager* pMgr = m_pManager ? m_pManager : GetManager();
    return pMgr ? pMgr->GetLast() : nullptr;
}

BOOL CPartSlimmingSelFolderDlg::OnInitDialog()
{
    CWizPage::OnInitDialog();
    {
        // Setting the same caption again would make the system paint its own
        // caption over the skin's.
        const std::wstring strCaption = SfText(L"5012");
        CString strNow;
        m_pFrame->GetWindowText(strNow);
        if (strCaption != strNow.GetString())
            m_pFrame->SetWindowText(strCaption.c_str());
    }
    m_strTitle = SfText(L"5001").c_str();
    m_strSubTitle = SfText(L"5015").c_str();
    m_pJob = static_cast<WizardJob*>(m_pWizard->GetWizardData());
    GetObjectTaskMgr();
    GetObjectLogMgr();
    // Read once for the life of the page; the picker gets a pointer to this member, not a copy.
    m_guard = SfGuard();

    CRect rc;
    GetClientRect(&rc);
    if (m_btnAdd.SubclassDlgItem(IDC_SELFOLDER_ADD, this)) {
        m_btnAdd.SetWindowPos(nullptr, Scaled(22), Scaled(9), Scaled(100), Scaled(20), SWP_NOZORDER | SWP_NOACTIVATE);
        m_btnAdd.SetWindowText(SfText(L"5019").c_str());
        m_skinAdd.SetBkColors({RGB(0xFF, 0xFF, 0xFF), RGB(0x3C, 0x9B, 0xF4), RGB(0x18, 0x76, 0xCE), RGB(0xFF, 0xFF, 0xFF)});
        m_skinAdd.SetBorderColors({RGB(0x8D, 0xAD, 0xD8), RGB(0x3C, 0x9B, 0xF4), RGB(0x18, 0x76, 0xCE), RGB(0xE2, 0xE7, 0xEE)},
                                  1);
        m_skinAdd.SetTextColors({RGB(0x6A, 0x8E, 0xBE), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF), RGB(0xB8, 0xB8, 0xB8)});
        m_skinAdd.SetFontDpi(Scaled(96));
        m_skinAdd.Attach(m_btnAdd.m_hWnd, m_hWnd);
    }
    m_listFolders.Create(this, CRect(Scaled(22), Scaled(38), rc.right - Scaled(22), rc.bottom - Scaled(73)),
                         IDC_SELFOLDER_LIST);
    m_listFolders.SetHoverMode();
    m_listFolders.EnableRemove();
    if (HWND h = ::GetDlgItem(m_hWnd, IDC_SELFOLDER_DESC)) {
        ::SetWindowPos(h, nullptr, Scaled(22), rc.bottom - Scaled(66), Scaled(300), Scaled(18),
                       SWP_NOZORDER | SWP_NOACTIVATE);
        ::SetWindowTextW(h, SfText(L"5016").c_str());
    }
    if (HWND h = ::GetDlgItem(m_hWnd, IDC_SELFOLDER_FATWARN)) {
        ::SetWindowPos(h, nullptr, Scaled(330), rc.bottom - Scaled(66), rc.Width() - Scaled(352), Scaled(18),
                       SWP_NOZORDER | SWP_NOACTIVATE);
        ::ShowWindow(h, SW_HIDE);
    }
    m_hCombo = ::GetDlgItem(m_hWnd, IDC_SELFOLDER_DEST);
    // For a drop-down combo box the height includes the opened list, hence 200; the closed field
    // gets its height from the item height set below for index -1.
    if (m_hCombo) {
        ::SetWindowPos(m_hCombo, nullptr, Scaled(22), rc.bottom - Scaled(44), rc.Width() - Scaled(44), Scaled(200),
                       SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageW(m_hCombo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), Scaled(20));
        ::SendMessageW(m_hCombo, CB_SETITEMHEIGHT, 0, Scaled(20));
    }
    // Needs the combo box and the warning control looked up and placed above, as it fills the one
    // and shows or hides the other.
    BuildDestinations();

    struct Column {
        const wchar_t* pszKey;
        int nWidth;
    } columns[] = {{L"5018", 325}, {L"5017", 215}, {L"0399", 116}};
    int nWidth = 0;
    for (const Column& c : columns) {
        m_listFolders.InsertColumn(c.pszKey, c.nWidth, 0);
        nWidth += c.nWidth;
    }
    // The columns add up to 325 + 215 + 116 = 656. If the list between its two margins of 22 is
    // wider than that, its own width is used, so the rows reach its right edge.
    m_listFolders.SetViewWidth(std::max<int>(nWidth, rc.Width() - Scaled(44)));
    // With no folder listed yet there is nothing to move; Next comes on once a folder is listed
    // and measured.
    m_pWizard->EnableNext(false);
    m_pFrame->SendMessage(WM_NCMOUSEMOVE, 0, 0);
    return TRUE;
}

void CPartSlimmingSelFolderDlg::BuildDestinations()
{
    IDiskMgr* pSet = Snapshot();
    // Remembers the letters found on USB disks, so that OnWizardNext can ask before moving folders
    // to a disk that may be unplugged.
    for (IDisk* d = pSet ? pSet->GetFirstDisk() : nullptr; d; d = pSet->GetNextDisk()) {
        if (d->IsOffline() || SfBus(d) != L"USB")
            continue;
        IPartMgr* pm = d->GetPartMgr();
        for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart())
            if (SfLetter(p) != L'*')
                m_vecUsbLetters.push_back(std::wstring(1, SfLetter(p)));
    }
    for (wchar_t ch = L'A'; ch <= L'Z'; ++ch) {
        const std::wstring strRoot = std::wstring(1, ch) + L":\\";
        if (SfIsNetworkDrive(strRoot))
            continue;
        ULARGE_INTEGER free{}, total{}, totalFree{};
        // Letters without a drive, and drives without a readable volume, fail here and are not
        // offered.
        if (!::GetDiskFreeSpaceExW(strRoot.c_str(), &free, &total, &totalFree))
            continue;
        m_mapDestinations.emplace(strRoot, totalFree.QuadPart);
    }
    uint64_t ullBest = 0;
    int i = 0;
    // The combo box is filled in the order of the map, so the position of a root in the map is
    // also its combo index. OnDestinationChange relies on this when it adds a drive later.
    for (const auto& e : m_mapDestinations) {
        const std::wstring strFree = FormatCheckedKey(L"1828", "s", L"Free: %s", uim::FormatDestFree(e.second));
        const std::wstring strItem = uim::DestDriveItem(e.first, strFree);
        ::SendMessageW(m_hCombo, CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(strItem.c_str()));
        // The drive with the most free space is preselected. The comparison is strict, so on a tie
        // the earlier one wins: with C: at 40 GB and D: and E: at 120 GB each, D: is chosen.
        if (i == 0 || e.second > ullBest) {
            ullBest = e.second;
            m_nDefaultDest = i;
        }
        ++i;
    }
    // The combo box has three parts: drives below m_nDriveItems, then folders browsed to, then the
    // browse item in the last place. With C: and D: the count is 2 and the browse item sits at 2;
    // a folder browsed to takes 2 and pushes it to 3.
    m_nDriveItems = i;
    // Without a drive the browse item is left out as well, and m_bNoDestination keeps both the
    // combo box and Next disabled for the life of the page.
    if (m_nDriveItems == 0) {
        ::EnableWindow(m_hCombo, FALSE);
        m_bNoDestination = 1;
        m_nCurDest = -1;
        ShowFatWarning(std::wstring());
        return;
    }
    const std::wstring strBrowse = SfText(L"1829");
    ::SendMessageW(m_hCombo, CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(strBrowse.c_str()));
    ::SendMessageW(m_hCombo, CB_SETCURSEL, static_cast<WPARAM>(m_nDefaultDest), 0);
    m_nCurDest = m_nDefaultDest;
    ShowFatWarning(ComboText(m_nCurDest));
}

std::wstring CPartSlimmingSelFolderDlg::ComboText(int i) const
{
    return i < 0 ? std::wstring() : SfComboText(m_hCombo, i);
}

wchar_t CPartSlimmingSelFolderDlg::DestinationLetter() const
{
    const std::wstring s = ComboText(m_nCurDest);
    // Goes by m_nCurDest, the last accepted choice, and not by the live selection, which may be
    // the browse item. The result is 0 when there is no choice or its text does not begin with a
    // drive.
    return s.size() >= 2 && s[1] == L':' ? SfUpper(s[0]) : 0;
}

void CPartSlimmingSelFolderDlg::OnSetActive()
{
    m_pFrame->ShowBackNext(true);
    m_pFrame->ShowMovedItems(false);
    m_pNextButton = m_pFrame->GetDlgItem(IDC_WIZ_NEXT);
    m_pBackButton = m_pFrame->GetDlgItem(IDC_WIZ_BACK);
    m_pFrame->SetNextText(SfText(L"1870").c_str());
    // The rows are rebuilt from m_vecFolders every time the page is shown, which is why
    // OnWizardBack can empty the list without losing the folders.
    m_listFolders.DeleteAllItems();
    // Folders that went away or became links meanwhile are dropped.
    for (size_t i = 0; i < m_vecFolders.size();) {
        const DWORD dw = ::GetFileAttributesW(m_vecFolders[i]->strInstallFolder.c_str());
        // Folders with the system attribute are dropped here too. The index moves on only when
        // nothing was erased, as erasing brings the next folder to the same place.
        const bool bGone = dw == INVALID_FILE_ATTRIBUTES || !(dw & FILE_ATTRIBUTE_DIRECTORY) ||
                           (dw & FILE_ATTRIBUTE_SYSTEM) || (dw & FILE_ATTRIBUTE_REPARSE_POINT);
        if (bGone)
            m_vecFolders.erase(m_vecFolders.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    const wchar_t chDest = DestinationLetter();
    for (const auto& p : m_vecFolders)
        AddFolderRow(*p, chDest);
    m_pWizard->EnableNext(!m_vecFolders.empty() && !m_bNoDestination && !m_bScanning);
    RelayoutList();
    ::SetFocus(m_btnAdd.m_hWnd);
}

void CPartSlimmingSelFolderDlg::RelayoutList()
{
    m_listFolders.RecalcLayout();
    m_listFolders.Invalidate();
}

void CPartSlimmingSelFolderDlg::AddFolderRow(const AppRecord& folder, wchar_t chDest)
{
    uim::AppRow row;
    row.nHeight = 22;
    // Rows are appended in the order of m_vecFolders, and the size and removal handlers use the
    // row number as an index into it. Inserting or sorting rows alone would break them.
    row.nKey1 = m_listFolders.GetItemCount();
    row.bNoCheck = true;
    row.bRemovable = true;
    const int r = m_listFolders.AddItem(row);
    APP_LIST_CELL cell;
    cell.strText = folder.strName;
    m_listFolders.SetItem(r, 0, cell);
    const wchar_t chLetter = folder.strInstallFolder.empty() ? L'?' : SfUpper(folder.strInstallFolder[0]);
    // The cell begins with the drive letter, and MarkRowsOnDestination reads it back from there
    // when the destination changes.
    cell.strText = std::wstring(1, chLetter) + L": ";
    // A folder on the destination's drive cannot go there: its drive stands out.
    cell.bHasColour = chDest && chLetter == chDest;
    cell.crColour = RGB(0xCC, 0x00, 0x00);
    m_listFolders.SetItem(r, 1, cell);
    SetSizeCell(r, folder);
}

void CPartSlimmingSelFolderDlg::SetSizeCell(int nRow, const AppRecord& folder)
{
    APP_LIST_CELL cell;
    cell.strText = SfSizeText(folder.ullSize);
    m_listFolders.SetItem(nRow, 2, cell);
}

void CPartSlimmingSelFolderDlg::MarkRowsOnDestination(wchar_t chDest)
{
    for (int r = 0; r < m_listFolders.GetItemCount(); ++r) {
        APP_LIST_CELL cell;
        if (!m_listFolders.GetCell(r, 1, &cell) || cell.strText.empty())
            continue;
        // With no destination letter the test is false for every row, so colours set earlier are
        // taken off. Rows already in the right state are left alone.
        const bool bOn = chDest && SfUpper(cell.strText[0]) == chDest;
        if (bOn == cell.bHasColour)
            continue;
        cell.bHasColour = bOn;
        cell.crColour = RGB(0xCC, 0x00, 0x00);
        m_listFolders.SetItem(r, 1, cell);
    }
    m_listFolders.Invalidate();
}

void CPartSlimmingSelFolderDlg::ShowFatWarning(const std::wstring& strDest)
{
    HWND h = ::GetDlgItem(m_hWnd, IDC_SELFOLDER_FATWARN);
    if (!h)
        return;
    std::wstring strFs = strDest.empty() ? std::wstring() : SfFileSystemOf(strDest[0]);
    for (wchar_t& c : strFs)
        c = SfUpper(c);
    // "FAT32" contains "FAT" and shows the warning. "exFAT" contains it as well once in upper
    // case, so it is excluded by name; NTFS and an unreadable volume show nothing.
    const bool bFat = strFs.find(L"FAT") != std::wstring::npos && strFs.find(L"EXFAT") == std::wstring::npos;
    if (bFat)
        ::SetWindowTextW(h, SfText(L"5146").c_str());
    ::ShowWindow(h, bFat ? SW_SHOW : SW_HIDE);
}

bool CPartSlimmingSelFolderDlg::PickFolder(std::wstring* pPath)
{
    SfPicker state;
    state.pGuard = &m_guard;
    wchar_t szFile[1040] = {};
    // Folders are listed whatever the filter says, so a pattern that ordinary files do not match
    // leaves just them in view. The list of filters has to end with two zeros.
    static const wchar_t kFilter[] = L"Folder Only\0*.hyllllyyyy\0\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_pFrame->m_hWnd;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = 1040;
    ofn.lpstrInitialDir = m_strLastFolder.empty() ? nullptr : m_strLastFolder.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ENABLEHOOK | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    ofn.lpfnHook = &SfPickerHook;
    ofn.lCustData = reinterpret_cast<LPARAM>(&state);
    ::GetOpenFileNameW(&ofn);
    // The return value of the dialog is of no use here: taking a folder closes it with a cancel,
    // so success is known from bPicked alone.
    if (!state.bPicked)
        return false;
    *pPath = state.strPicked;
    return true;
}

void CPartSlimmingSelFolderDlg::OnAddFolder()
{
    if (m_bScanning)
        return;
    std::wstring strPath;
    const bool bPicked = PickFolder(&strPath);
    // The keyboard comes back to the page: the button that opened the
    // picker, or the list when a folder was taken (the button waits for
    // its measuring).
    ::SetFocus(bPicked ? m_listFolders.m_hWnd : m_btnAdd.m_hWnd);
    if (!bPicked || strPath.empty())
        return;
    m_strLastFolder = SfParent(strPath);
    std::vector<std::wstring> vecPaths;
    for (const auto& p : m_vecFolders)
        vecPaths.push_back(p->strInstallFolder);
    size_t nIndex = 0;
    std::vector<size_t> vecDropped;
    // Works on a plain copy of the paths, so m_vecFolders has to be brought in line by hand below:
    // first the dropped entries, then the replaced or the new one.
    const FolderAddResult eAdd = AddListedFolder(&vecPaths, strPath, &nIndex, &vecDropped);
    if (eAdd == FolderAdd_Ignored)
        return;
    // Listed folders inside the new one go: it moves them with it.
    for (auto it = vecDropped.rbegin(); it != vecDropped.rend(); ++it)
        m_vecFolders.erase(m_vecFolders.begin() + static_cast<std::ptrdiff_t>(*it));
    if (eAdd == FolderAdd_Replaced) {
        // The index is used after the dropped entries have gone, so it must be the position in the
        // shortened list. The record keeps its id, and setting the size back to unknown lets the
        // new measuring fill it in.
        AppRecord& folder = *m_vecFolders[nIndex];
        folder.strName = SfLastPart(strPath);
        folder.strInstallFolder = strPath;
        folder.ullSize = kSizeUnknown;
    } else {
        auto p = std::make_unique<AppRecord>();
        // Ids are counted up and not reused, so a late size result can be matched to its folder
        // even after rows have moved or gone.
        p->dwId = m_nNextFolderId++;
        p->ullSize = kSizeUnknown;
        p->strName = SfLastPart(strPath);
        p->strInstallFolder = strPath;
        m_vecFolders.push_back(std::move(p));
        nIndex = m_vecFolders.size() - 1;
    }
    m_listFolders.DeleteAllItems();
    const wchar_t chDest = DestinationLetter();
    for (const auto& p : m_vecFolders)
        AddFolderRow(*p, chDest);
    StartScan(nIndex);
    RelayoutList();
}

void CPartSlimmingSelFolderDlg::StartScan(size_t nIndex)
{
    // Workers that have ended are joined; their results are in the queue.
    for (auto it = m_vecScans.begin(); it != m_vecScans.end();) {
        // The flag is true while a worker is to run and turns false when it is stopped or has
        // finished. Joining one whose flag is already false takes as long as it still needs to
        // wind up.
        if (*it->pRun) {
            ++it;
            continue;
        }
        if (it->worker.joinable())
            it->worker.join();
        it = m_vecScans.erase(it);
    }
    AppRecord& folder = *m_vecFolders[nIndex];
    Scan scan;
    scan.dwId = folder.dwId;
    // Shared between the page and the worker, so the flag stays valid for whichever of them lets
    // go of it last.
    scan.pRun = std::make_shared<std::atomic<bool>>(true);
    const HWND hPage = m_hWnd;
    const uint32_t dwId = folder.dwId;
    // The worker gets copies of the window handle, id and path, not the record: m_vecFolders may
    // change or lose the folder while it runs.
    const std::wstring strPath = folder.strInstallFolder;
    std::shared_ptr<std::atomic<bool>> pRun = scan.pRun;
    // Set before the thread starts. The result is a posted message handled later on this same
    // thread, so it cannot arrive and be cleared too early.
    m_bScanning = 1;
    EnableDuringScan(false);
    try {
        scan.worker = std::thread([hPage, dwId, strPath, pRun] {
            const uint64_t ullBytes = FolderSizeBytes(strPath, pRun.get());
            // Read before the worker clears the flag itself: a flag already false at this point
            // means that someone else stopped the measuring. The id and this answer share wParam,
            // so id 7 gives 14 when measured and 15 when stopped.
            const bool bStopped = !*pRun;
            *pRun = false;
            ::PostMessageW(hPage, WM_SELFOLDER_SIZE, static_cast<WPARAM>(dwId) * 2 + (bStopped ? 1 : 0),
                           static_cast<LPARAM>(ullBytes));
        });
    } catch (...) {
        // No thread: the folder counts as empty.
        folder.ullSize = 0;
        SetSizeCell(static_cast<int>(nIndex), folder);
        m_bScanning = 0;
        EnableDuringScan(true);
        return;
    }
    m_vecScans.push_back(std::move(scan));
}

void CPartSlimmingSelFolderDlg::StopScans()
{
    m_bScanning = 0;
    for (Scan& s : m_vecScans) {
        *s.pRun = false;
        // The worker posts its result and does not send it, so waiting for it on the page's thread
        // cannot leave the two waiting for each other.
        if (s.worker.joinable())
            s.worker.join();
    }
    // The emptied list makes a further call harmless; OnClose, OnDestroy and the destructor may
    // all come here in turn.
    m_vecScans.clear();
}

void CPartSlimmingSelFolderDlg::EnableDuringScan(bool bEnable)
{
    if (m_pBackButton && m_pBackButton->m_hWnd)
        m_pWizard->EnableBack(bEnable);
    // Turning the controls back on is still subject to the page's own rules: Next also needs a
    // folder and a destination, and the combo box needs a drive to offer.
    m_pWizard->EnableNext(bEnable && !m_vecFolders.empty() && !m_bNoDestination);
    if (m_hCombo)
        ::EnableWindow(m_hCombo, bEnable && !m_bNoDestination);
    if (m_btnAdd.m_hWnd)
        m_btnAdd.EnableWindow(bEnable);
}

LRESULT CPartSlimmingSelFolderDlg::OnSizeResult(WPARAM wParam, LPARAM lParam)
{
    // Undoes the packing done by the worker: 15 gives id 7 and, being odd, says that the measuring
    // was stopped.
    const uint32_t dwId = static_cast<uint32_t>(wParam / 2);
    const bool bStopped = (wParam & 1) != 0;
    bool bOthers = false;
    // The controls stay off while another measuring runs. A stopped worker has its flag cleared
    // and does not count, even if its message is still to come.
    for (const Scan& s : m_vecScans)
        if (s.dwId != dwId && *s.pRun)
            bOthers = true;
    // A result may still be in the queue after the page began to close, and the controls must not
    // be touched then.
    if (m_bClosing)
        return 0;
    if (!bStopped)
        for (size_t i = 0; i < m_vecFolders.size(); ++i)
            if (m_vecFolders[i]->dwId == dwId && m_vecFolders[i]->ullSize == kSizeUnknown) {
                // The worker counts bytes, the record holds KiB rounded down: 3,145,728 bytes
                // become 3072. A folder removed meanwhile has no record with this id, and its
                // result is dropped.
                m_vecFolders[i]->ullSize = static_cast<uint64_t>(lParam) / 1024;
                SetSizeCell(static_cast<int>(i), *m_vecFolders[i]);
                break;
            }
    if (!bOthers) {
        m_bScanning = 0;
        EnableDuringScan(true);
    }
    RelayoutList();
    return 0;
}

LRESULT CPartSlimmingSelFolderDlg::OnListNotify(WPARAM wParam, LPARAM lParam)
{
    if (static_cast<int>(wParam) != uim::kAppNoteRemoved)
        return 0;
    const int r = static_cast<int>(lParam);
    // The list reports the number the row had. It is checked against the records before use, as an
    // index out of range must not reach the vector.
    if (r < 0 || r >= static_cast<int>(m_vecFolders.size()))
        return 0;
    // The folder being measured goes: its measuring stops; the others keep their sizes.
    const uint32_t dwId = m_vecFolders[static_cast<size_t>(r)]->dwId;
    for (Scan& s : m_vecScans)
        if (s.dwId == dwId)
            *s.pRun = false;
    m_vecFolders.erase(m_vecFolders.begin() + r);
    // Removing the folder being measured leaves m_bScanning set, so Next stays off until the
    // stopped worker's message arrives and OnSizeResult clears it.
    m_pWizard->EnableNext(!m_vecFolders.empty() && !m_bNoDestination && !m_bScanning);
    RelayoutList();
    return 0;
}

bool CPartSlimmingSelFolderDlg::CheckDestinationDrive(const std::wstring& strPath)
{
    if (strPath.empty())
        return false;
    const wchar_t ch = SfUpper(strPath[0]);
    IDiskMgr* pSet = Snapshot();
    bool bTaken = false;
    for (IDisk* d = pSet ? pSet->GetFirstDisk() : nullptr; d && !bTaken; d = pSet->GetNextDisk()) {
        IPartMgr* pm = d->GetPartMgr();
        for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart()) {
            if (SfLetter(p) != ch)
                continue;
            const FsRow* pRow = FindFs(p->GetFileSystem());
            // The tests on pRow let an unknown file system pass through as a null row with its
            // flags false, leaving the decision to CanHoldMoved.
            if (!uim::CanHoldMoved(pRow != nullptr, pRow && pRow->bExt, pRow && pRow->bFree, pRow && pRow->bBlank,
                                   p->IsBitLocker() != 0))
                return false;
            bTaken = true;
            // A drive that was not there when the page opened joins the USB letters here, so the
            // question in OnWizardNext covers it too. Doubled letters do no harm, since that loop
            // stops at its first match.
            if (SfBus(d) == L"USB")
                m_vecUsbLetters.push_back(std::wstring(1, ch));
            break;
        }
    }
    if (bTaken)
        return true;
    ULARGE_INTEGER free{}, total{}, totalFree{};
    // The letter is not in the snapshot of the disks, so the drive is accepted if the system can
    // read its free space.
    return ::GetDiskFreeSpaceExW((std::wstring(1, ch) + L":\\").c_str(), &free, &total, &totalFree) != FALSE;
}

void CPartSlimmingSelFolderDlg::OnDestinationChange()
{
    const int nSel = static_cast<int>(::SendMessageW(m_hCombo, CB_GETCURSEL, 0, 0));
    const int nCount = static_cast<int>(::SendMessageW(m_hCombo, CB_GETCOUNT, 0, 0));
    // Puts the selection back to the last accepted destination. It is used before anything is
    // inserted, while the old index still names the same item.
    auto back = [&] { ::SendMessageW(m_hCombo, CB_SETCURSEL, static_cast<WPARAM>(m_nCurDest), 0); };
    if (nSel < 0)
        return;
    // The last item is the browse entry; choosing any other goes straight to the update at the
    // end.
    if (nSel == nCount - 1) {
        BROWSEINFOW bi{};
        bi.hwndOwner = m_hWnd;
        bi.lpszTitle = L"";
        bi.ulFlags = BIF_RETURNONLYFSDIRS;
        PIDLIST_ABSOLUTE pidl = ::SHBrowseForFolderW(&bi);
        wchar_t szPath[MAX_PATH] = {};
        const BOOL bPath = pidl && ::SHGetPathFromIDListW(pidl, szPath);
        // The item list is allocated by the shell and has to be freed by the caller, whether or
        // not it could be turned into a path.
        if (pidl)
            ::CoTaskMemFree(pidl);
        if (!bPath || !szPath[0]) {
            back();
            return;
        }
        const std::wstring strPath = SfWithoutSlash(szPath);
        if ((strPath.size() >= 2 && strPath[0] == L'\\' && strPath[1] == L'\\') || SfIsNetworkDrive(strPath)) {
            Warn(FormatCheckedKey(L"5002", "s", L"%s is a network folder; choose a folder on a local drive.", strPath));
            back();
            return;
        }
        // A drive root is three characters long once trailing slashes are cut, so a longer path is
        // a folder. A root takes the other branch and is matched with the drive items.
        if (strPath.size() > 3) {
            if (!CheckDestinationDrive(strPath)) {
                back();
                return;
            }
            const DWORD dw = ::GetFileAttributesW(strPath.c_str());
            if (dw == INVALID_FILE_ATTRIBUTES || !(dw & FILE_ATTRIBUTE_DIRECTORY)) {
                Warn(FormatCheckedKey(L"5006", "s", L"%s does not exist.", strPath));
                back();
                return;
            }
            // A folder browsed to before is chosen again, not listed twice.
            int nAt = -1;
            for (int i = m_nDriveItems; i < nCount - 1; ++i)
                if (uim::SameAppPath(ComboText(i), strPath))
                    nAt = i;
            if (nAt < 0) {
                // Goes in at the place of the browse entry, which moves down by one and so stays
                // last.
                nAt = nCount - 1;
                ::SendMessageW(m_hCombo, CB_INSERTSTRING, static_cast<WPARAM>(nAt),
                               reinterpret_cast<LPARAM>(strPath.c_str()));
            }
            ::SendMessageW(m_hCombo, CB_SETCURSEL, static_cast<WPARAM>(nAt), 0);
        } else {
            const std::wstring strRoot = std::wstring(1, SfUpper(strPath[0])) + L":\\";
            int nAt = -1;
            // The drive items hold the free space as well as the root, so they are compared by
            // their first letter and not as whole texts.
            for (int i = 0; i < m_nDriveItems; ++i)
                if (SfUpper(ComboText(i)[0]) == strRoot[0])
                    nAt = i;
            if (nAt < 0) {
                if (!CheckDestinationDrive(strRoot)) {
                    back();
                    return;
                }
                ULARGE_INTEGER free{}, total{}, totalFree{};
                if (::GetDiskFreeSpaceExW(strRoot.c_str(), &free, &total, &totalFree)) {
                    m_mapDestinations.emplace(strRoot, totalFree.QuadPart);
                    // Keeps the combo box in the order of the map: with C: and E: listed, D: lands
                    // at 1, E: moves to 2, and the count of drive items below becomes 3.
                    nAt = static_cast<int>(std::distance(m_mapDestinations.begin(), m_mapDestinations.find(strRoot)));
                    const std::wstring strFree =
                        FormatCheckedKey(L"1828", "s", L"Free: %s", uim::FormatDestFree(totalFree.QuadPart));
                    ::SendMessageW(m_hCombo, CB_INSERTSTRING, static_cast<WPARAM>(nAt),
                                   reinterpret_cast<LPARAM>(uim::DestDriveItem(strRoot, strFree).c_str()));
                    ++m_nDriveItems;
                } else {
                    nAt = m_nDriveItems;
                    ::SendMessageW(m_hCombo, CB_INSERTSTRING, static_cast<WPARAM>(nAt),
                                   reinterpret_cast<LPARAM>(strRoot.c_str()));
                }
            }
            ::SendMessageW(m_hCombo, CB_SETCURSEL, static_cast<WPARAM>(nAt), 0);
        }
    }
    // Read again from the combo box, because an insertion may have moved the items. The row
    // colours and the FAT warning then follow the new destination.
    m_nCurDest = static_cast<int>(::SendMessageW(m_hCombo, CB_GETCURSEL, 0, 0));
    MarkRowsOnDestination(DestinationLetter());
    ShowFatWarning(ComboText(m_nCurDest));
}

void CPartSlimmingSelFolderDlg::Warn(const std::wstring& strText)
{
    ::MessageBoxW(m_pFrame->m_hWnd, strText.c_str(), SfText(L"0144").c_str(), MB_OK | MB_ICONWARNING);
}

int CPartSlimmingSelFolderDlg::OnWizardNext()
{
    m_nNextPageId = IDD_SLIMMING_MOVING;
    // A non-zero result keeps the wizard on this page. The job is filled in at the very end, so a
    // refusal or a declined question on the way leaves it unchanged.
    if (!m_pJob || m_bScanning)
        return kNextBadDestination;
    GetObjectTaskMgr()->Open();
    const int nSel = static_cast<int>(::SendMessageW(m_hCombo, CB_GETCURSEL, 0, 0));
    const int nCount = static_cast<int>(::SendMessageW(m_hCombo, CB_GETCOUNT, 0, 0));
    // The browse entry, and having no selection, give an empty destination, which is left for
    // CheckDestination to judge.
    const std::wstring strDest = nSel >= 0 && nSel < nCount - 1 ? ComboText(nSel) : std::wstring();
    if (uim::CheckDestination(strDest, 0) != uim::DestVerdict::Ok) {
        Warn(SfText(L"4053"));
        return kNextBadDestination;
    }
    std::vector<std::wstring> vecPaths;
    std::vector<int64_t> vecSizes;
    for (const auto& p : m_vecFolders) {
        // Folders are moved between drives, so one listed folder on the destination's drive stops
        // the step; these are the folders whose drive is shown in red.
        if (!p->strInstallFolder.empty() && SfUpper(p->strInstallFolder[0]) == SfUpper(strDest[0])) {
            Warn(SfText(L"5007"));
            return kNextOnDestination;
        }
        vecPaths.push_back(p->strInstallFolder);
        // Sizes run in step with the paths, one for one, in KiB. One that is still unknown counts
        // as 0 and adds nothing to the room needed.
        vecSizes.push_back(p->ullSize == kSizeUnknown ? 0 : static_cast<int64_t>(p->ullSize));
    }
    std::vector<TaskRecord> vecItems = FolderTasks(vecPaths, vecSizes);
    uint64_t ullTotal = 0;
    for (const TaskRecord& t : vecItems)
        ullTotal += static_cast<uint64_t>(t.llFileSize);
    // The first two characters are enough for both kinds of item: a drive item carries its free
    // space behind the root, and "D:\Apps" gives "D:" as well, since room is a matter of the whole
    // drive.
    const std::wstring strDrive = strDest.substr(0, 2);
    ULARGE_INTEGER free{}, total{}, totalFree{};
    // A drive whose free space cannot be read counts as too small.
    if (!::GetDiskFreeSpaceExW((strDrive + L"\\").c_str(), &free, &total, &totalFree) ||
        !uim::DestHasRoom(totalFree.QuadPart, ullTotal)) {
        Warn(FormatCheckedKey(L"5027", "s", L"There is not enough free space on %s for the chosen folders.",
                              strDrive + L"\\"));
        return kNextNoRoom;
    }
    const std::wstring strLetter(1, SfUpper(strDest[0]));
    // Asks once and stops at the first match, even if the letter was noted several times.
    for (const std::wstring& s : m_vecUsbLetters)
        if (!s.empty() && SfUpper(s[0]) == strLetter[0]) {
            if (::MessageBoxW(m_pFrame->m_hWnd,
                              FormatCheckedKey(L"1834", "s", L"%s is on a removable USB disk.", strLetter + L":").c_str(),
                              SfText(L"0144").c_str(), MB_OKCANCEL | MB_ICONWARNING) != IDOK)
                return kNextUsbDeclined;
            break;
        }
    // Checked before the last question, so that the user is not asked to confirm a move for which
    // the wizard has no page.
    if (!m_pFrame->GetPage(IDD_SLIMMING_MOVING)) {
        ShowSlimmingNotAvailable(m_pFrame);
        return kNextDeclined;
    }
    if (::MessageBoxW(m_pFrame->m_hWnd, SfText(L"5009").c_str(), SfText(L"1883").c_str(),
                      MB_OKCANCEL | MB_ICONWARNING) != IDOK)
        return kNextDeclined;
    m_pJob->vecItems = std::move(vecItems);
    m_pJob->llTotalKiB = static_cast<long long>(ullTotal);
    // A whole drive gets a migration folder named by MigrationFolder, while a folder the user
    // browsed to is used as it is. The flag tells the two cases apart for the job.
    if (nSel < m_nDriveItems) {
        m_pJob->wszDestination = MigrationFolder(strDrive);
        m_pJob->bToMigrationFolder = 1;
    } else {
        m_pJob->wszDestination = strDest;
        m_pJob->bToMigrationFolder = 0;
    }
    // The moving page marks the job changed once a folder has really moved.
    m_pJob->bFolders = 1;
    return 0;
}

int CPartSlimmingSelFolderDlg::OnWizardBack()
{
    // Back is refused while a measuring runs, matching the button that is disabled for that time.
    if (m_bScanning)
        return 1;
    m_listFolders.DeleteAllItems();
    m_pFrame->SetNextText(SfText(L"0481").c_str());
    m_nPrevPageId = IDD_SLIMMING_FIRST;
    return 0;
}

void CPartSlimmingSelFolderDlg::OnHelp()
{
    OpenHelpText(this, SfText(L"1817"));
}

void CPartSlimmingSelFolderDlg::OnClose()
{
    // Sent by the frame as it closes: nothing may touch the controls now.
    m_bClosing = 1;
    StopScans();
}

void CPartSlimmingSelFolderDlg::OnDestroy()
{
    // Repeats the steps of OnClose for a window destroyed without it, and does so while the window
    // still exists, before the base class takes over.
    m_bClosing = 1;
    StopScans();
    CWizPage::OnDestroy();
}

void CPartSlimmingSelFolderDlg::OnPaint()
{
    // Made before the early return: its construction and destruction mark the area as painted,
    // without which the system would go on sending paint messages.
    CPaintDC dc(this);
    if (!m_listFolders.m_hWnd)
        return;
    DrawWizListFrame(dc, *this, m_listFolders, true);
    m_listFolders.Invalidate();
}

HBRUSH CPartSlimmingSelFolderDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH h = CWizPage::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        if (pWnd && pWnd->GetDlgCtrlID() == IDC_SELFOLDER_FATWARN)
            pDC->SetTextColor(RGB(0xCC, 0x00, 0x00));
        // The brush belongs to the page and must outlive the painting, so the member is returned
        // and not a brush made here. Text is drawn transparent to let this background show
        // through.
        return static_cast<HBRUSH>(m_brBackground.GetSafeHandle());
    }
    return h;
}

void CPartSlimmingSelFolderDlg::OnDrawItem(int nIdCtl, LPDRAWITEMSTRUCT pDraw)
{
    if (nIdCtl != IDC_SELFOLDER_DEST || !pDraw || pDraw->CtlType != ODT_COMBOBOX) {
        CWizPage::OnDrawItem(nIdCtl, pDraw);
        return;
    }
    HDC hdc = pDraw->hDC;
    const bool bSelected = (pDraw->itemState & ODS_SELECTED) != 0;
    const bool bDisabled = (pDraw->itemState & ODS_DISABLED) != 0;
    ::FillRect(hdc, &pDraw->rcItem, ::GetSysColorBrush(bSelected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // An id of -1 means that there is no item to draw, as in an empty combo box; the background
    // filled above is then enough.
    if (static_cast<int>(pDraw->itemID) < 0)
        return;
    const std::wstring strItem = ComboText(static_cast<int>(pDraw->itemID));
    ::SetBkMode(hdc, TRANSPARENT);
    ::SetTextColor(hdc, ::GetSysColor(bDisabled ? COLOR_GRAYTEXT : bSelected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT rc = pDraw->rcItem;
    rc.left += 4;
    rc.right -= 4;
    // DT_NOPREFIX keeps an ampersand in a folder name as a character; otherwise it would vanish
    // and underline the next one.
    const UINT nFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
    // A drive item: its root at the left, its free space at the right.
    if (static_cast<int>(pDraw->itemID) < m_nDriveItems && strItem.size() > 3) {
        const size_t nFree = strItem.find_first_not_of(L' ', 3);
        ::DrawTextW(hdc, strItem.substr(0, 3).c_str(), -1, &rc, nFormat | DT_LEFT);
        if (nFree != std::wstring::npos)
            ::DrawTextW(hdc, strItem.c_str() + nFree, -1, &rc, nFormat | DT_RIGHT);
        return;
    }
    ::DrawTextW(hdc, strItem.c_str(), -1, &rc, nFormat | DT_LEFT);
}
