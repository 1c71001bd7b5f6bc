#include "ui/controls/drowerfile.h"

#include <commctrl.h>
#include <process.h>
#include <shellapi.h>

#include <memory>

#include "engine/lang/translang.h"
#include "fat/fatroot.h"
#include "fat/fatstd.h"
#include "ntfs/ntfsstd.h"
#include "ui/apply/uimarshal.h"
#include "ui/skin/drawhelp.h"

namespace {

std::atomic<int> g_bListingCancel{0};

typedef std::vector<std::pair<std::wstring, bool>> RootNames;

std::wstring Lang(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

// A small icon for a kind of item by its attributes alone (no path is looked at).
HICON KindIcon(const wchar_t* pszName, DWORD dwAttributes)
{
    SHFILEINFOW sfi{};
    ::SHGetFileInfoW(pszName, dwAttributes, &sfi, sizeof sfi, SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
    return sfi.hIcon;
}

} // namespace

int IsListingCancelled()
{
    return g_bListingCancel;
}

IMPLEMENT_DYNAMIC(CDrowerFile, CDialog)

BEGIN_MESSAGE_MAP(CDrowerFile, CDialog)
    ON_MESSAGE(WM_DROWER_LIST_READY, OnListReady)
    ON_BN_CLICKED(IDOK, OnOkClicked)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDrowerFile::CDrowerFile(CWnd* pParent, int nDiskIndex, unsigned long long ullStartSector, int nNumber, BOOL bFat)
    : CDialog(IDD_DROWER_FILE, pParent), m_bFat(bFat), m_nDiskIndex(nDiskIndex), m_ullStartSector(ullStartSector),
      m_nNumber(nNumber)
{
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES};
    ::InitCommonControlsEx(&icc);
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

CDrowerFile::~CDrowerFile()
{
    StopWorker();
    if (m_hImages)
        ImageList_Destroy(m_hImages);
}

void CDrowerFile::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_DROWER_TREE, m_tree);
    DDX_Control(pDX, IDOK, m_btnOk);
}

BOOL CDrowerFile::OnInitDialog()
{
    CDialog::OnInitDialog();
    UpdateData(FALSE);
    SetDlgItemText(IDOK, Lang(L"0120").c_str());
    SetWindowText(Lang(L"0200").c_str());
    g_bListingCancel = 0;
    SetDlgItemText(IDC_DROWER_STATUS, Lang(L"0202").c_str());
    m_bBusy = 1;
    m_hWorker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, FolderTreeThread, this, 0, nullptr));
    return TRUE;
}

unsigned __stdcall CDrowerFile::FolderTreeThread(void* pParam)
{
    auto* pDlg = static_cast<CDrowerFile*>(pParam);
    const HWND hDlg = pDlg->m_hWnd;
    auto pNames = std::make_unique<RootNames>();
    if (pDlg->m_bFat) {
        RootDirList list;
        if (IFatStd* pFat = GetObjectFat())
            pFat->FatGetRootDir(pDlg->m_nDiskIndex, pDlg->m_ullStartSector, &list, IsListingCancelled);
        for (RootDirItem* e : list)
            if (e->szName[0])
                pNames->emplace_back(e->szName, e->bDirectory != 0);
        FreeRootDirList(list);
    } else {
        RootDirEntryList list;
        if (INtfsStd* pNts = GetObjectNts())
            pNts->NtfsGetRootDir(static_cast<uint32_t>(pDlg->m_nDiskIndex),
                                 static_cast<int64_t>(pDlg->m_ullStartSector), &list, IsListingCancelled);
        for (RootDirEntry* e : list) {
            if (e->szName[0])
                pNames->emplace_back(e->szName, e->bDirectory != 0);
            delete e;
        }
    }
    // Posted: the dialog may be closing and waiting for this thread.
    if (::PostMessageW(hDlg, WM_DROWER_LIST_READY, 1, reinterpret_cast<LPARAM>(pNames.get())))
        pNames.release();
    return 0;
}

LRESULT CDrowerFile::OnListReady(WPARAM, LPARAM lParam)
{
    std::unique_ptr<RootNames> pNames(reinterpret_cast<RootNames*>(lParam));
    m_bBusy = 0;
    if (!m_tree.m_hWnd || !pNames)
        return 0;
    m_tree.DeleteAllItems();
    if (!m_hImages) {
        m_hImages = ImageList_Create(16, 16, ILC_COLORDDB | ILC_MASK, 0, 4);
        ImageList_SetBkColor(m_hImages, RGB(255, 255, 255));
        for (HICON h : {KindIcon(L"C:\\", FILE_ATTRIBUTE_DIRECTORY), KindIcon(L"folder", FILE_ATTRIBUTE_DIRECTORY),
                        KindIcon(L"file.txt", FILE_ATTRIBUTE_NORMAL)}) {
            if (!h)
                continue;
            ImageList_AddIcon(m_hImages, h);
            ::DestroyIcon(h);
        }
        m_tree.SetImageList(m_hImages, TVSIL_NORMAL);
    }
    for (const auto& [strName, bDir] : *pNames)
        m_tree.InsertItem(strName.c_str(), bDir ? 1 : 2, bDir ? 1 : 2, TVI_ROOT, TVI_SORT);
    // A stopped listing shows what it read without calling the root empty.
    SetDlgItemText(IDC_DROWER_STATUS, pNames->empty() && !g_bListingCancel ? Lang(L"0204").c_str() : L"");
    if (g_bListingCancel)
        ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), TRUE);
    return 0;
}

void CDrowerFile::OnOkClicked()
{
    if (m_bBusy) {
        SetDlgItemText(IDOK, Lang(L"0122").c_str());
        m_bBusy = 0;
        ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
        SetDlgItemText(IDC_DROWER_STATUS, Lang(L"0203").c_str());
        g_bListingCancel = 1;
        return;
    }
    g_bListingCancel = 1;
    StopWorker();
    CDialog::OnOK();
}

void CDrowerFile::OnCancel()
{
    StopWorker();
    CDialog::OnCancel();
}

void CDrowerFile::StopWorker()
{
    g_bListingCancel = 1;
    if (m_hWorker) {
        WaitThreadPumping(m_hWorker);
        ::CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
    // A worker that ended while the wait was not pumping left its names in
    // the queue of a window about to close.
    MSG msg;
    while (m_hWnd && ::PeekMessageW(&msg, m_hWnd, WM_DROWER_LIST_READY, WM_DROWER_LIST_READY, PM_REMOVE))
        delete reinterpret_cast<RootNames*>(msg.lParam);
}

void CDrowerFile::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    CRect band(rc.left, rc.top, rc.right, 50);
    dc.FillSolidRect(&band, RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    CRect rcTitle(band.left + 10, band.top + 14, band.right - 80, band.bottom);
    DrawLangText(&dc, &rcTitle, RGB(0, 0, 0), Lang(L"0201").c_str(), 20, FALSE, 0);
    dc.FillSolidRect(band.left, 48, band.Width(), 1, RGB(160, 160, 160));
    for (int i = 0; i < 256; ++i) {
        const int x0 = band.right - 80 + 80 * i / 256, x1 = band.right - 80 + 80 * (i + 1) / 256;
        if (x1 > x0)
            dc.FillSolidRect(x0, band.top + 1, x1 - x0, 48 - band.top - 1,
                             RGB((65280 - 68 * i) / 256, (65280 - 47 * i) / 256, (65280 - 5 * i) / 256));
    }
}

HBRUSH CDrowerFile::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    HBRUSH hWhite = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject));
    return hWhite ? hWhite : hbr;
}
