#include "afx/afxdlg.h"

#include <vector>

namespace {

// Offset of the style in a DLGTEMPLATEEX (after dlgVer, signature, helpID and
// exStyle) and in a plain DLGTEMPLATE.
constexpr size_t kExStyleOffset = 12;

// A copy of a dialog template resource, or nothing.
std::vector<BYTE> LoadTemplate(const wchar_t* pszName)
{
    HINSTANCE hInst = AfxGetResourceHandle();
    HRSRC hRes = ::FindResourceW(hInst, pszName, MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (!hRes)
        return {};
    HGLOBAL hGlobal = ::LoadResource(hInst, hRes);
    DWORD nSize = ::SizeofResource(hInst, hRes);
    const BYTE* p = hGlobal ? static_cast<const BYTE*>(::LockResource(hGlobal)) : nullptr;
    if (!p || nSize < sizeof(DLGTEMPLATE))
        return {};
    return std::vector<BYTE>(p, p + nSize);
}

DWORD* StyleOf(std::vector<BYTE>& tmpl)
{
    bool bEx = tmpl.size() >= kExStyleOffset + 4 && tmpl[2] == 0xFF && tmpl[3] == 0xFF;
    return reinterpret_cast<DWORD*>(tmpl.data() + (bEx ? kExStyleOffset : 0));
}

} // namespace

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (rControl.m_hWnd)
        return;
    HWND hCtl = ::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, nIDC);
    rControl.SubclassWindow(hCtl);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND hCtl = ::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, nIDC);
    if (pDX->m_bSaveAndValidate)
        CWnd::FromHandle(hCtl)->GetWindowText(value);
    else
        ::SetWindowTextW(hCtl, value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    if (pDX->m_bSaveAndValidate) {
        BOOL bOk = FALSE;
        int v = static_cast<int>(::GetDlgItemInt(pDX->m_pDlgWnd->m_hWnd, nIDC, &bOk, TRUE));
        if (bOk)
            value = v;
    } else {
        ::SetDlgItemInt(pDX->m_pDlgWnd->m_hWnd, nIDC, static_cast<UINT>(value), TRUE);
    }
}

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_pParentWnd(pParentWnd), m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_nIDHelp(nIDTemplate)
{
}

CDialog::CDialog(const wchar_t* pszTemplateName, CWnd* pParentWnd)
    : m_pParentWnd(pParentWnd), m_lpszTemplateName(pszTemplateName)
{
}

HWND CDialog::FindOwner() const
{
    HWND hOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!hOwner && AfxGetMainWnd())
        hOwner = AfxGetMainWnd()->m_hWnd;
    if (!hOwner || !::IsWindow(hOwner))
        return nullptr;
    hOwner = ::GetAncestor(hOwner, GA_ROOT);
    HWND hPopup = ::GetLastActivePopup(hOwner);
    return hPopup ? hPopup : hOwner;
}

INT_PTR CDialog::DoModal()
{
    std::vector<BYTE> tmpl = LoadTemplate(m_lpszTemplateName);
    if (tmpl.empty() || m_hWnd)
        return -1;
    // Shown by the loop below, so a dialog that ends in OnInitDialog never appears.
    *StyleOf(tmpl) &= ~static_cast<DWORD>(WS_VISIBLE);

    HWND hOwner = FindOwner();
    bool bEnableOwner = hOwner && ::IsWindowEnabled(hOwner);
    if (bEnableOwner)
        ::EnableWindow(hOwner, FALSE);

    m_bModal = true;
    m_bContinueModal = true;
    m_nModalResult = -1;
    AfxHookWindowCreate(this);
    HWND hWnd = ::CreateDialogIndirectParamW(AfxGetResourceHandle(), reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()),
                                             hOwner, AfxDlgProc, reinterpret_cast<LPARAM>(this));
    AfxUnhookWindowCreate();

    if (hWnd && m_bContinueModal) {
        ::ShowWindow(hWnd, SW_SHOWNORMAL);
        RunModalLoop();
    }
    if (m_hWnd)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    // The owner comes back before the dialog goes, so activation returns to it.
    if (bEnableOwner)
        ::EnableWindow(hOwner, TRUE);
    if (hOwner && ::GetActiveWindow() == m_hWnd)
        ::SetActiveWindow(hOwner);
    if (m_hWnd)
        DestroyWindow();
    m_bModal = false;
    m_bContinueModal = false;
    return hWnd ? m_nModalResult : -1;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    std::vector<BYTE> tmpl = LoadTemplate(MAKEINTRESOURCEW(nIDTemplate));
    if (tmpl.empty() || m_hWnd)
        return FALSE;
    m_lpszTemplateName = MAKEINTRESOURCEW(nIDTemplate);
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    HWND hParent = m_pParentWnd ? m_pParentWnd->m_hWnd : (AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr);
    m_bModal = false;
    AfxHookWindowCreate(this);
    HWND hWnd = ::CreateDialogIndirectParamW(AfxGetResourceHandle(), reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()),
                                             hParent, AfxDlgProc, reinterpret_cast<LPARAM>(this));
    AfxUnhookWindowCreate();
    return hWnd != nullptr;
}

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    CDialog* pDlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hWnd));
    if (!pDlg)
        pDlg = reinterpret_cast<CDialog*>(lParam);
    return pDlg ? pDlg->OnInitDialog() : FALSE;
}

void CDialog::EndDialog(int nResult)
{
    if (m_bModal)
        EndModalLoop(nResult);
    else if (m_hWnd)
        ::EndDialog(m_hWnd, nResult);
    m_nModalResult = nResult;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    bool bInput = (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST) ||
                  (pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST);
    if (!bInput || !m_hWnd)
        return FALSE;
    if (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd))
        return FALSE;
    return ::IsDialogMessageW(m_hWnd, pMsg);
}

IMPLEMENT_DYNAMIC(CFormView, CScrollView)

namespace {

INT_PTR CALLBACK FormDlgProc(HWND, UINT message, WPARAM, LPARAM)
{
    // The view paints and handles its messages itself; the dialog manager
    // only lays out the template's controls.
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

} // namespace

BOOL CFormView::Create(CWnd* pParent, UINT nID, const RECT& rc)
{
    std::vector<BYTE> tmpl = LoadTemplate(MAKEINTRESOURCEW(m_nIDTemplate));
    if (tmpl.empty() || m_hWnd || !pParent)
        return FALSE;
    DWORD& dwStyle = *StyleOf(tmpl);
    dwStyle &= ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE);
    dwStyle |= WS_CHILD | WS_CLIPCHILDREN;
    AfxHookWindowCreate(this);
    HWND hWnd = ::CreateDialogIndirectParamW(AfxGetResourceHandle(), reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()),
                                             pParent->m_hWnd, FormDlgProc, 0);
    AfxUnhookWindowCreate();
    if (!hWnd)
        return FALSE;
    ::SetWindowLongPtrW(hWnd, GWLP_ID, static_cast<LONG_PTR>(nID));
    ::SetWindowPos(hWnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return TRUE;
}

void CFormView::OnInitialUpdate()
{
    UpdateData(FALSE);
}

BOOL CFormView::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}
