#include "ui/opdlg/opdialog.h"

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/ops/optrefuse.h"
#include "engine/report/logfile.h"
#include "services/weblink.h"
#include "ui/skin/drawhelp.h"

IMPLEMENT_DYNAMIC(COpDialog, CDialog)

std::wstring OpDlgText(const wchar_t* pszKey)
{
    return pszKey ? GetObjectLang()->GetString(pszKey) : std::wstring();
}

BEGIN_MESSAGE_MAP(COpDialog, CDialog)
    ON_WM_CTLCOLOR()
    ON_WM_PAINT()
    ON_BN_CLICKED(IDOK, OnBnClickedOk)
    ON_BN_CLICKED(IDC_OPDLG_HELP, OnBnClickedHelp)
    ON_BN_CLICKED(IDCANCEL, OnBnClickedCancel)
END_MESSAGE_MAP()

namespace {

constexpr int kHeaderHeight = 61;
constexpr COLORREF kHeaderColor = RGB(0x52, 0xA1, 0xF2);
constexpr COLORREF kEditFrameColor = RGB(0x6A, 0x94, 0xD4);

// The partition of a layout that has the disk number and partition index of pPart.
IPart* SamePartIn(IDiskMgr* pMgr, IPart* pPart, IDisk** ppDisk)
{
    *ppDisk = nullptr;
    if (!pMgr || !pPart || !pPart->GetDisk())
        return nullptr;
    const int32_t nDisk = pPart->GetDisk()->GetDiskIndex();
    const int32_t nIndex = pPart->GetIndex();
    for (IDisk* d = pMgr->GetFirstDisk(); d; d = pMgr->GetNextDisk()) {
        if (d->GetDiskIndex() != nDisk)
            continue;
        *ppDisk = d;
        IPartMgr* pParts = d->GetPartMgr();
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
            if (p->GetIndex() == nIndex)
                return p;
        return nullptr;
    }
    return nullptr;
}

} // namespace

COpDialog::COpDialog(const OpDialogLook& look, CWnd* pParent) : CDialog(look.nTemplate, pParent), m_look(look)
{
    m_brBk.CreateSolidBrush(RGB(255, 255, 255));
}

COpDialog::~COpDialog()
{
    delete m_pDiskMgr;
}

IManager* COpDialog::Manager() const
{
    return m_pManager ? m_pManager : GetManager();
}

IOperation* COpDialog::Operation() const
{
    return m_pOperation ? m_pOperation : GetOperation();
}

void COpDialog::SetTarget(IDisk* pDisk, IPart* pPart, CPendingOpList* pList)
{
    m_pPendingList = pList;
    m_pDisk = pDisk ? pDisk : (pPart ? pPart->GetDisk() : nullptr);
    m_pPart = pPart;
    if (!m_look.bCloneTarget || !pPart)
        return;
    // Everything the dialog tries while it is open goes to a private copy
    // of the layout; the main window's layout changes only through the queue.
    delete m_pDiskMgr;
    m_pDiskMgr = nullptr;
    m_pPart = nullptr;
    m_pDisk = nullptr;
    IManager* pMgr = Manager();
    IDiskMgr* pLast = pMgr ? pMgr->GetLast() : nullptr;
    if (!pLast)
        return;
    m_pDiskMgr = pLast->Clone();
    m_pPart = SamePartIn(m_pDiskMgr, pPart, &m_pDisk);
    if (!m_pPart)
        GetObjectLog()->Write("%s: The partition of the dialog is not in the layout's copy.", ZX_LOC);
}

void COpDialog::SetPartition(IPart* pPart, CPendingOpList* pList)
{
    SetTarget(nullptr, pPart, pList);
}

void COpDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, m_look.nOkId, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    if (::GetDlgItem(m_hWnd, IDC_OPDLG_HELP))
        DDX_Control(pDX, IDC_OPDLG_HELP, m_btnHelp);
}

BOOL COpDialog::OnInitDialog()
{
    CDialog::OnInitDialog();

    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    SetWindowPos(nullptr, 0, 0, OpDlgScaled(m_look.cx, m_nDpi), OpDlgScaled(m_look.cy, m_nDpi),
                 SWP_NOMOVE | SWP_NOZORDER);

    const std::wstring strCaption = OpDlgText(m_look.pszCaptionKey);
    if (!m_look.bPlainFrame)
        SetupDialogSkin(m_hWnd, strCaption.c_str(), false);
    if (m_look.pszWebKey && !m_look.bPlainFrame) {
        UIImageInfo web;
        web.nResourceId = EUI::IDB_CAPTION_HELP;
        AddCaptionButton(IDC_OPDLG_WEB, web);
        ::SendMessageW(m_hWnd, WM_SIZE, SIZE_RESTORED, 0);
    }
    CenterWindow();

    CRect rc;
    GetClientRect(&rc);
    // The buttons grow with the DPI as their font does (their faces stretch).
    const int cxButton = OpDlgScaled(76, m_nDpi), cyButton = OpDlgScaled(24, m_nDpi);
    const int yButton = rc.Height() - OpDlgScaled(40, m_nDpi);
    const int xOK = rc.Width() - OpDlgScaled(97, m_nDpi);
    ::SetWindowPos(m_btnOK.m_hWnd, nullptr, xOK, yButton, cxButton, cyButton, SWP_NOZORDER);
    ::SetWindowPos(m_btnCancel.m_hWnd, nullptr, xOK - cxButton - OpDlgScaled(10, m_nDpi), yButton, cxButton,
                   cyButton, SWP_NOZORDER);
    if (m_btnHelp.m_hWnd)
        ::SetWindowPos(m_btnHelp.m_hWnd, nullptr, OpDlgScaled(20, m_nDpi), yButton, cxButton, cyButton,
                       SWP_NOZORDER);
    if (!m_look.bPlainFrame) {
        m_skinOK.SetPrimaryLook();
        m_skinOK.SetFontDpi(m_nDpi);
        m_skinOK.Attach(m_btnOK.m_hWnd, m_hWnd);
    }

    SetWindowText(strCaption.c_str());
    m_btnCancel.SetWindowText(OpDlgText(L"0120").c_str());
    if (m_btnHelp.m_hWnd)
        m_btnHelp.SetWindowText(OpDlgText(L"0121").c_str());
    m_btnOK.SetWindowText(OpDlgText(m_look.pszOkKey).c_str());
    if (!m_look.bPlainFrame)
        EUI::SkinDialogDropLists(m_hWnd, m_comboSkins, m_nDpi);

    return InitControls();
}

HBRUSH COpDialog::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC ||
        (m_look.bColourButtons && nCtlColor == CTLCOLOR_BTN)) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brBk.m_hObject);
    }
    return hbr;
}

void COpDialog::OnPaint()
{
    CPaintDC dc(this);
    if (m_look.bPlainFrame) {
        PaintPlainHeader(&dc);
        PaintBody(&dc);
        return;
    }
    CRect rc;
    GetClientRect(&rc);
    const int cyBand = OpDlgScaled(kHeaderHeight, m_nDpi);
    dc.FillSolidRect(0, 0, rc.Width(), cyBand, kHeaderColor);
    dc.SetBkMode(TRANSPARENT);
    RECT rcText = {OpDlgScaled(64, m_nDpi), 0, rc.Width() - OpDlgScaled(m_look.nHeaderRightInset, m_nDpi), cyBand};
    DrawLangText(&dc, &rcText, RGB(255, 255, 255), CString(OpDlgText(m_look.pszHeaderKey).c_str()),
                 LangTextHeightAt(m_nDpi), FALSE, DT_SINGLELINE | DT_VCENTER);
    if (m_look.nHeaderIcon) {
        HBITMAP hIcon = static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                          MAKEINTRESOURCEW(m_look.nHeaderIcon), IMAGE_BITMAP, 0,
                                                          0, LR_DEFAULTCOLOR));
        if (hIcon) {
            HDC hMem = ::CreateCompatibleDC(dc.m_hDC);
            HGDIOBJ hOld = ::SelectObject(hMem, hIcon);
            // The pictures are drawn on the band's own blue.
            ::BitBlt(dc.m_hDC, OpDlgScaled(18, m_nDpi), OpDlgScaled(14, m_nDpi), 32, 32, hMem, 0, 0, SRCCOPY);
            ::SelectObject(hMem, hOld);
            ::DeleteDC(hMem);
            ::DeleteObject(hIcon);
        }
    }
    PaintBody(&dc);
}

void COpDialog::PaintPlainHeader(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    const int cyHeader = OpDlgScaled(50, m_nDpi);
    const int yLine = OpDlgScaled(48, m_nDpi);
    const int cxFade = OpDlgScaled(80, m_nDpi);
    pDC->FillSolidRect(0, 0, rc.Width(), cyHeader, RGB(255, 255, 255));
    pDC->SetBkMode(TRANSPARENT);
    RECT rcText = {OpDlgScaled(10, m_nDpi), OpDlgScaled(8, m_nDpi), rc.Width() - cxFade, cyHeader};
    DrawLangText(pDC, &rcText, RGB(0, 0, 0), CString(OpDlgText(m_look.pszHeaderKey).c_str()),
                 LangTextHeightAt(m_nDpi), FALSE, DT_WORDBREAK | DT_VCENTER);
    pDC->FillSolidRect(0, yLine, rc.Width(), 1, RGB(0xA0, 0xA0, 0xA0));
    if (m_look.bPlainGradient) {
        // 256 steps from white to RGB(187, 208, 250) across the last 80 pixels.
        const int x0 = rc.Width() - cxFade;
        for (int k = 0; k < 256; ++k) {
            const int xFrom = x0 + ((cxFade * k) >> 8), xTo = x0 + ((cxFade * (k + 1)) >> 8);
            if (xTo <= xFrom)
                continue;
            const COLORREF cr = RGB((65280 - 68 * k) >> 8, (65280 - 47 * k) >> 8, (65280 - 5 * k) >> 8);
            pDC->FillSolidRect(xFrom, 1, xTo - xFrom, yLine - 1, cr);
        }
    }
    // The picture's white ground is left out, so the fade shows around it.
    CBitmap bmIcon;
    if (m_look.nHeaderIcon && bmIcon.LoadBitmap(m_look.nHeaderIcon))
        DrawTransparentBitmap(&bmIcon, pDC, rc.Width() - OpDlgScaled(48, m_nDpi), OpDlgScaled(7, m_nDpi));
}

void COpDialog::FitEdit(int nEditId)
{
    HWND hEdit = ::GetDlgItem(m_hWnd, nEditId);
    if (!hEdit)
        return;
    RECT rc;
    ::GetWindowRect(hEdit, &rc);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    const int cyEdit = OpDlgScaled(16, m_nDpi);
    if (rc.bottom - rc.top > cyEdit)
        ::SetWindowPos(hEdit, nullptr, 0, 0, rc.right - rc.left, cyEdit, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
}

void COpDialog::DrawEditFrame(CDC* pDC, CWnd* pParent, int nEditId)
{
    HWND hEdit = ::GetDlgItem(pParent->m_hWnd, nEditId);
    if (!hEdit || !::IsWindowVisible(hEdit))
        return;
    RECT rc;
    ::GetWindowRect(hEdit, &rc);
    ::MapWindowPoints(nullptr, pParent->m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    const RECT rcFrame = {rc.left - 5, rc.top - 3, rc.right + 3, rc.bottom + 2};
    EUI::CUIPaint paint;
    paint.DrawRect(pDC->m_hDC, &rcFrame, kEditFrameColor, 1);
}

void COpDialog::PlaceSpot(const OpDlgSpot& s) const
{
    if (HWND h = ::GetDlgItem(m_hWnd, s.nId))
        ::SetWindowPos(h, nullptr, OpDlgScaled(s.x, m_nDpi), OpDlgScaled(s.y, m_nDpi), OpDlgScaled(s.cx, m_nDpi),
                       OpDlgScaled(s.cy, m_nDpi), SWP_NOZORDER | SWP_NOACTIVATE);
}

int COpDialog::SelectedData(int nComboId) const
{
    HWND hCombo = ::GetDlgItem(m_hWnd, nComboId);
    const LRESULT n = ::SendMessageW(hCombo, CB_GETCURSEL, 0, 0);
    if (n < 0)
        return -1;
    return static_cast<int>(::SendMessageW(hCombo, CB_GETITEMDATA, n, 0));
}

int COpDialog::Message(const std::wstring& strText, UINT nType)
{
    const std::wstring strCaption = OpDlgText(L"1609");
    return ::MessageBoxW(m_hWnd, strText.c_str(), strCaption.c_str(), nType);
}

void COpDialog::OnBnClickedOk()
{
    if (!CheckInput())
        return;
    UpdateData(TRUE);
    IOperation* pOperation = Operation();
    PendingOpRecord rec;
    if (pOperation && SendRequest(pOperation, rec)) {
        m_bQueued = 1;
        if (m_pPendingList)
            m_pPendingList->Push(rec);
    } else if (pOperation) {
        ShowRefusal(pOperation);
    }
    // The dialog ends with IDOK also when the request was refused: the
    // runner then brings its lists in step with the operation object.
    OnOK();
}

void COpDialog::ShowRefusal(IOperation* pOperation)
{
    // The queue said why it refused: the user reads it before the dialog
    // goes (a request folded away with an earlier one is no refusal and
    // says nothing).
    const int32_t nWhy = pOperation ? pOperation->GetLastRefusal() : 0;
    if (nWhy == 0)
        return;
    const wchar_t* pszWhy = pOperation->GetLastText();
    const std::wstring strWhy = nWhy == Refusal_NotFound || nWhy == Refusal_Unspecified ? QueueRefusalText(nWhy)
                                : pszWhy && *pszWhy                                   ? std::wstring(pszWhy)
                                                                                      : OpDlgText(L"1180");
    Message(strWhy, MB_OK | MB_ICONERROR);
}

void COpDialog::OnBnClickedCancel()
{
    if (m_look.bCancelIsMinusOne)
        EndDialog(-1);
    else
        OnCancel();
}

void COpDialog::OnBnClickedHelp()
{
    if (m_look.pszHelpPage)
        ShowHelpPage(m_look.pszHelpPage);
}

void COpDialog::OnCaptionButtonClick(int nId)
{
    if (nId != IDC_OPDLG_WEB || !m_look.pszWebKey)
        return;
    // The address is a language text: only a web address is handed to the shell.
    const std::wstring strAddress = OpDlgText(m_look.pszWebKey);
    if (!IsWebAddress(strAddress)) {
        GetObjectLog()->Write("%s: The web text %ls is not a web address; nothing is opened.", ZX_LOC,
                              m_look.pszWebKey);
        return;
    }
    OpenUrlFromText(strAddress);
}
