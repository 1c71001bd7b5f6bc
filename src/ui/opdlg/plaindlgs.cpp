#include "ui/opdlg/plaindlgs.h"

#include <commctrl.h>

#include "engine/core/engine.h"

IMPLEMENT_DYNAMIC(CDeletePartitionDlg, CWipePlanDlg)
IMPLEMENT_DYNAMIC(COldWipeDlg, CWipePlanDlg)
IMPLEMENT_DYNAMIC(CWipeDiskDlg, COldWipeDlg)
IMPLEMENT_DYNAMIC(CWipeDataDlg, COldWipeDlg)

BEGIN_MESSAGE_MAP(CDeletePartitionDlg, CWipePlanDlg)
    ON_BN_CLICKED(IDOK, OnBnClickedOkDelete)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(COldWipeDlg, CWipePlanDlg)
    ON_BN_CLICKED(IDOK, OnBnClickedOkOldWipe)
END_MESSAGE_MAP()

namespace {

OpDialogLook PlainLook(UINT nTemplate, const wchar_t* pszCaption, const wchar_t* pszHeader, int nIcon,
                       const char* pszHelp)
{
    OpDialogLook look;
    look.nTemplate = nTemplate;
    look.cx = 440;
    look.cy = 210;
    look.pszCaptionKey = pszCaption;
    look.pszHeaderKey = pszHeader;
    look.nHeaderIcon = nIcon;
    look.pszHelpPage = pszHelp;
    look.bPlainFrame = true;
    return look;
}

OpDialogLook PlainDeleteLook()
{
    OpDialogLook look = PlainLook(IDD_PLAIN_DELETE_DLG, L"0049", L"0198", 183, "delete.html");
    look.bPlainGradient = true;
    return look;
}

int64_t TargetStart(IPart* pPart) { return pPart ? pPart->GetStartSector() : 0; }

} // namespace

// ---- delete ----

CDeletePartitionDlg::CDeletePartitionDlg(CWnd* pParent) : CWipePlanDlg(PlainDeleteLook(), pParent) {}

BOOL CDeletePartitionDlg::InitControls()
{
    PlaceSpot({IDC_PLAIN_DELETE_QUICK, 24, 68, 392, 18});
    PlaceSpot({IDC_PLAIN_DELETE_FILL, 24, 92, 392, 18});
    SetDlgItemText(IDC_PLAIN_DELETE_QUICK, OpDlgText(L"0197").c_str());
    SetDlgItemText(IDC_PLAIN_DELETE_FILL, OpDlgText(L"0199").c_str());
    ::CheckRadioButton(m_hWnd, IDC_PLAIN_DELETE_QUICK, IDC_PLAIN_DELETE_FILL, IDC_PLAIN_DELETE_QUICK);
    return TRUE;
}

void CDeletePartitionDlg::OnBnClickedOkDelete()
{
    uim::WipeChoice c;
    c.dialog = uim::WipeDialog::PlainDelete;
    c.nDisk = m_pDisk ? m_pDisk->GetDiskIndex() : 0;
    c.nStart = TargetStart(m_pPart);
    // Filled with zeros before the entry goes.
    c.bWipe = ::IsDlgButtonChecked(m_hWnd, IDC_PLAIN_DELETE_FILL) == BST_CHECKED;
    QueuePlan(c);
}

// ---- the older wipe dialogs ----

COldWipeDlg::COldWipeDlg(const OpDialogLook& look, uim::WipeDialog kind, int nTextId, const wchar_t* pszTextKey,
                         bool bWholeDisk, CWnd* pParent)
    : CWipePlanDlg(look, pParent), m_kind(kind), m_nTextId(nTextId), m_pszTextKey(pszTextKey),
      m_bWholeDisk(bWholeDisk)
{
}

BOOL COldWipeDlg::InitControls()
{
    PlaceSpot({m_nTextId, 24, 72, 250, 16});
    PlaceSpot({IDC_OLD_WIPE_PASSES, 280, 70, 50, 20});
    PlaceSpot({IDC_OLD_WIPE_PASS_SPIN, 332, 70, 16, 20});
    SetDlgItemText(m_nTextId, OpDlgText(m_pszTextKey).c_str());
    HWND hSpin = ::GetDlgItem(m_hWnd, IDC_OLD_WIPE_PASS_SPIN);
    ::SendDlgItemMessageW(m_hWnd, IDC_OLD_WIPE_PASSES, EM_SETLIMITTEXT, 3, 0);
    ::SendMessageW(hSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(::GetDlgItem(m_hWnd, IDC_OLD_WIPE_PASSES)), 0);
    ::SendMessageW(hSpin, UDM_SETRANGE32, 1, 100);
    ::SendMessageW(hSpin, UDM_SETPOS32, 0, 1);
    SetDlgItemText(IDC_OLD_WIPE_PASSES, L"1");
    return TRUE;
}

int COldWipeDlg::Passes() const
{
    BOOL bNumber = FALSE;
    const UINT n = ::GetDlgItemInt(m_hWnd, IDC_OLD_WIPE_PASSES, &bNumber, FALSE);
    return bNumber && n <= 1000 ? static_cast<int>(n) : 0;
}

void COldWipeDlg::OnBnClickedOkOldWipe()
{
    uim::WipeChoice c;
    c.dialog = m_kind;
    c.nDisk = m_pDisk ? m_pDisk->GetDiskIndex() : 0;
    c.bWholeDisk = m_bWholeDisk;
    c.nStart = m_bWholeDisk ? 0 : TargetStart(m_pPart);
    c.nOldPasses = Passes();
    QueuePlan(c);
}

CWipeDiskDlg::CWipeDiskDlg(bool bWholeDisk, CWnd* pParent)
    : COldWipeDlg(PlainLook(IDD_OLD_WIPE_DISK_DLG, bWholeDisk ? L"0070" : L"0071", bWholeDisk ? L"0311" : L"0312",
                            200, bWholeDisk ? "wipedisk.html" : "wipepart.html"),
                  uim::WipeDialog::OldWipeDisk, IDC_OLD_WIPE_DISK_TEXT, bWholeDisk ? L"0310" : L"0314", bWholeDisk,
                  pParent)
{
}

CWipeDataDlg::CWipeDataDlg(CWnd* pParent)
    : COldWipeDlg(PlainLook(IDD_OLD_WIPE_DATA_DLG, L"0069", L"0308", 200, "wipe.html"), uim::WipeDialog::OldWipeData,
                  IDC_OLD_WIPE_DATA_TEXT, L"0307", false, pParent)
{
}
