/*
 * Runs the outer window of a wizard that moves applications or folders, and its opening page with
 * two picture buttons. A click there goes through Choose, which stores the target page id and then
 * drives the frame's Next command. On a close or cancel the frame lets uim::DecideSlimmingClose
 * pick between ending at once and AskToStop. AskToStop leaves the window open: it raises
 * bStopRequested in the shared job record and marks the items left, and WM_SLIMMING_END ends the
 * dialog later.
 */
#include "ui/appmove/slimmdlg.h"

#include "engine/lang/translang.h"
#include "services/weblink.h"
#include "ui/appmove/moveddlg.h"
#include "ui/appmove/slimminfodlg.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/appinfo.h"
#include "uimodel/slimming.h"

namespace {

// Returns a copy, so a c_str() taken from the result lasts only to the end of the full expression;
// pass it straight on and never store it.
std::wstring Lang(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

} // namespace

void ShowSlimmingNotAvailable(CWnd* pOwner)
{
    ::MessageBoxW(pOwner ? pOwner->m_hWnd : nullptr, L"This operation is not available in this build.",
                  Lang(L"0144").c_str(), MB_OK | MB_ICONINFORMATION);
}

// ---- The frame ----

IMPLEMENT_DYNAMIC(CPartSlimmingDlg, CWizDialog)

BEGIN_MESSAGE_MAP(CPartSlimmingDlg, CWizDialog)
    ON_WM_CLOSE()
    ON_BN_CLICKED(IDC_SLIMMING_MOVED, OnMovedItems)
    ON_MESSAGE(WM_SLIMMING_END, OnEndWizard)
END_MESSAGE_MAP()

CPartSlimmingDlg::CPartSlimmingDlg(CWnd* pParent) : CWizDialog(IDD_SLIMMING_WIZARD, pParent) {}

CPartSlimmingDlg::~CPartSlimmingDlg() = default;

BOOL CPartSlimmingDlg::OnInitDialog()
{
    CWizDialog::OnInitDialog();
    SetupStandardFrame(this);
    SetWindowText(Lang(L"5012").c_str());
    CRect rc;
    GetClientRect(&rc);
    // The moved-items link: a white button with a coloured text, left of the row.
    if (m_btnMoved.SubclassDlgItem(IDC_SLIMMING_MOVED, this)) {
        // Placed from the bottom edge: 40 units up and 24 high leaves 16 units below. The icon
        // spans 22 to 44 across, so the text at 47 starts 3 units after it.
        m_btnMoved.SetWindowPos(nullptr, Scaled(47), rc.bottom - Scaled(40), Scaled(153), Scaled(24),
                                SWP_NOZORDER | SWP_NOACTIVATE);
        m_btnMoved.SetWindowText(Lang(L"1820").c_str());
        const COLORREF crWhite = RGB(255, 255, 255);
        m_skinMoved.SetBkColors({crWhite, crWhite, crWhite, crWhite});
        m_skinMoved.SetBorderColors({crWhite, crWhite, crWhite, crWhite}, 1);
        m_skinMoved.SetTextColors({RGB(0, 0, 0), RGB(0x6A, 0x8E, 0xBE), RGB(0x2E, 0x8D, 0xE6), RGB(0xB8, 0xB8, 0xB8)});
        // Single line, centred vertically, at the left.
        m_skinMoved.SetTextFormat(3);
        m_skinMoved.SetFontDpi(m_nDpi);
        m_skinMoved.Attach(m_btnMoved.m_hWnd, m_hWnd);
    }
    if (HWND h = ::GetDlgItem(m_hWnd, IDC_SLIMMING_MOVED_ICON))
        ::SetWindowPos(h, nullptr, Scaled(22), rc.bottom - Scaled(37), Scaled(22), Scaled(24),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    m_pWizardData = &m_job;
    // The keyboard starts on the page, not on the frame's first button.
    if (CWizPage* p = GetActivePage())
        if (HWND hFirst = ::GetNextDlgTabItem(p->m_hWnd, nullptr, FALSE)) {
            ::SetFocus(hFirst);
            // FALSE tells the dialog manager that the focus is already set; TRUE would let it move
            // the focus to its own default control.
            return FALSE;
        }
    return TRUE;
}

BOOL CPartSlimmingDlg::PreTranslateMessage(MSG* pMsg)
{
    // Enter and Escape reach the focused control only: they neither advance
    // nor close the wizard.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)) {
        ::TranslateMessage(pMsg);
        ::DispatchMessageW(pMsg);
        // The message was dispatched by hand above, so TRUE stops further handling; otherwise the
        // dialog's keyboard handling would turn Enter into IDOK and Escape into IDCANCEL.
        return TRUE;
    }
    return CWizDialog::PreTranslateMessage(pMsg);
}

void CPartSlimmingDlg::OnCaptionButtonClick(int nId)
{
    if (nId == IDC_WIZ_CAPTION_HELP)
        OnHelpCmd();
}

void CPartSlimmingDlg::ShowBackNext(bool bShow)
{
    for (const int nId : {IDC_WIZ_BACK, IDC_WIZ_NEXT})
        if (HWND h = ::GetDlgItem(m_hWnd, nId))
            ::ShowWindow(h, bShow ? SW_SHOW : SW_HIDE);
}

void CPartSlimmingDlg::ShowMovedItems(bool bShow)
{
    for (const int nId : {IDC_SLIMMING_MOVED, IDC_SLIMMING_MOVED_ICON})
        if (HWND h = ::GetDlgItem(m_hWnd, nId))
            ::ShowWindow(h, bShow ? SW_SHOW : SW_HIDE);
}

void CPartSlimmingDlg::OnClose()
{
    OnCloseRequest();
}

void CPartSlimmingDlg::OnCancel()
{
    if (uim::DecideSlimmingClose(m_job.bRunning, m_job.bFinished) == uim::SlimmingClose::AskStop) {
        AskToStop();
        // The window stays open even when the user agreed to stop, because the worker may still be
        // using the job record.
        return;
    }
    CWizDialog::OnCancel();
}

void CPartSlimmingDlg::OnCloseRequest()
{
    if (uim::DecideSlimmingClose(m_job.bRunning, m_job.bFinished) == uim::SlimmingClose::AskStop) {
        AskToStop();
        return;
    }
    // Sent, not posted, so the active page has handled WM_CLOSE before the dialog ends. The base
    // OnCancel is then called directly, which skips a second run of the test above.
    if (CWizPage* p = GetActivePage())
        p->SendMessage(WM_CLOSE);
    CWizDialog::OnCancel();
}

void CPartSlimmingDlg::AskToStop()
{
    // Asked once: a second close while the stop is pending changes nothing.
    if (m_job.bStopRequested)
        return;
    const uim::AppInfoMessage m = uim::AppInfoFor(uim::AppInfoUse::StopMove);
    PartSlimmingInfoDlg dlg(this);
    dlg.m_strTitle = m.strTitle;
    dlg.m_strText1 = m.strText1;
    dlg.m_strText2 = m.strText2;
    dlg.m_bTwoButtons = m.bTwoButtons ? TRUE : FALSE;
    if (dlg.DoModal() != IDOK)
        return;
    // The move may have ended while the question was open.
    if (m_job.bFinished)
        return;
    // Set before the list is touched, so the request stands even when there is no moving page or
    // nothing left to mark. Nothing here clears it again; each run starts with a fresh job.
    m_job.bStopRequested = 1;
    ISlimmingMovingPage* pPage = m_job.pMovingPage;
    if (!pPage)
        return;
    // The worker empties the list when it stops: the count is read at every step.
    const uim::SlimmingRange r = uim::SlimmingStopMarks(pPage->CurrentIndex(), static_cast<int>(m_job.vecItems.size()));
    if (r.Empty())
        return;
    // Only the start of the range is used. With nFirst 3 and six items, rows 3, 4 and 5 are
    // marked; if the list has become empty, the loop ends at once.
    for (int i = r.nFirst; i < static_cast<int>(m_job.vecItems.size()); ++i)
        pPage->MarkNotMoved(i);
    // MarkNotMoved does not paint, so this one call shows all the marks together.
    pPage->RepaintList();
    SetNextText(Lang(L"1899").c_str());
    EnableNext(false);
}

void CPartSlimmingDlg::OnMovedItems()
{
    // Only ever raised: a later visit that changes nothing must not cancel the reload an earlier
    // one asked for.
    if (RunMovedItemsDialog(this))
        m_job.bChanged = 1;
}

LRESULT CPartSlimmingDlg::OnEndWizard(WPARAM, LPARAM)
{
    // Ends the dialog directly, without passing through OnCancel and its stop question.
    EndDialog(0);
    return 0;
}

// ---- The first page ----

IMPLEMENT_DYNAMIC(PartSlimmingFirstDlg, CWizPage)

BEGIN_MESSAGE_MAP(PartSlimmingFirstDlg, CWizPage)
    ON_BN_CLICKED(IDC_SLIMMING_APPS, OnApps)
    ON_BN_CLICKED(IDC_SLIMMING_FOLDERS, OnFolders)
END_MESSAGE_MAP()

PartSlimmingFirstDlg::PartSlimmingFirstDlg(CPartSlimmingDlg* pWizard)
    : CWizPage(IDD_SLIMMING_FIRST, pWizard), m_pFrame(pWizard)
{
}

PartSlimmingFirstDlg::~PartSlimmingFirstDlg() = default;

BOOL PartSlimmingFirstDlg::OnInitDialog()
{
    CWizPage::OnInitDialog();
    m_pFrame->SetWindowText(Lang(L"5012").c_str());
    m_strTitle = Lang(L"5013").c_str();
    m_strSubTitle = Lang(L"5014").c_str();
    CRect rc;
    GetClientRect(&rc);
    if (HWND h = ::GetDlgItem(m_hWnd, 1428))
        ::ShowWindow(h, SW_HIDE);
    struct Text {
        int nId, y, cy;
        const wchar_t* pszKey;
    } texts[] = {{1430, 18, 39, L"5010"}, {1429, 70, 78, L"5011"}};
    // Both texts keep a margin of 20 units on each side. The first ends at 18 + 39 = 57, the
    // second runs from 70 to 148, and the buttons start at 165.
    for (const Text& t : texts)
        if (HWND h = ::GetDlgItem(m_hWnd, t.nId)) {
            ::SetWindowPos(h, nullptr, Scaled(20), Scaled(t.y), rc.Width() - Scaled(40), Scaled(t.cy),
                           SWP_NOZORDER | SWP_NOACTIVATE);
            ::SetWindowTextW(h, Lang(t.pszKey).c_str());
        }
    if (HWND h = ::GetDlgItem(m_pFrame->m_hWnd, 5594))
        ::ShowWindow(h, SW_HIDE);

    const uim::SlimmingWrap wrap = uim::SlimmingChoiceWrap(GetObjectLang()->GetLanguageCode());
    // The pictures are 260 x 140; the two buttons stand mirrored on the page.
    constexpr int kWidth = 260, kHeight = 140;
    // Margins scale but the picture size stays in pixels. On a page 700 wide at a scale of 1, the
    // second button starts at 700 - 65 - 260 = 375 and ends at 635.
    struct Choice {
        CExButton* pButton;
        int nId, x;
        UINT nNormal, nSelected;
        const wchar_t* pszCaption;
        const wchar_t* pszDescription;
    } choices[] = {
        {&m_btnApps, IDC_SLIMMING_APPS, Scaled(75), 5652, 5657, L"5029", L"5023"},
        {&m_btnFolders, IDC_SLIMMING_FOLDERS, rc.right - Scaled(65) - kWidth, 5654, 5656, L"5001", L"5024"},
    };
    for (const Choice& c : choices) {
        c.pButton->SetSize(kWidth, kHeight);
        c.pButton->Create(L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                          CRect(c.x, Scaled(165), c.x + kWidth, Scaled(165) + kHeight), this,
                          static_cast<UINT>(c.nId));
        c.pButton->SetWindowPos(nullptr, c.x, Scaled(165), kWidth, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        c.pButton->LoadBitmaps(c.nNormal, c.nSelected, c.nSelected, c.nNormal);
        // Caption and description are passed as language keys, unlike the tooltip below, which
        // gets the text already looked up.
        c.pButton->SetCaption(c.pszCaption);
        c.pButton->SetTileCaption();
        c.pButton->SetTextColors(RGB(0, 0, 0), RGB(255, 255, 255));
        c.pButton->SetDescription(c.pszDescription, wrap.nLineLength, wrap.bWordWrap ? TRUE : FALSE);
    }
    m_tip.Create(this);
    m_tip.SetMaxTipWidth(300);
    m_tip.AddTool(&m_btnFolders, Lang(L"5025").c_str());
    m_tip.Activate(TRUE);
    return TRUE;
}

BOOL PartSlimmingFirstDlg::PreTranslateMessage(MSG* pMsg)
{
    // Messages can arrive before OnInitDialog has created the tip, hence the handle test. The tip
    // learns of mouse moves over the button through this relay.
    if (m_tip.m_hWnd && pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST)
        m_tip.RelayEvent(pMsg);
    return CWizPage::PreTranslateMessage(pMsg);
}

void PartSlimmingFirstDlg::OnSetActive()
{
    // These buttons belong to the frame, so they stay hidden after this page is left until someone
    // calls ShowBackNext(true).
    m_pFrame->ShowBackNext(false);
    m_pFrame->ShowMovedItems(true);
}

void PartSlimmingFirstDlg::OnHelp()
{
    OpenHelpText(this, Lang(L"1817"));
}

void PartSlimmingFirstDlg::OnApps()
{
    Choose(IDD_SLIMMING_SELPART);
}

void PartSlimmingFirstDlg::OnFolders()
{
    Choose(IDD_SLIMMING_SELFOLDER);
}

// A page the caller never added gives the notice, and the wizard stays here with its stored id
// unchanged. Otherwise the id must be stored before the Next command runs, since GetNextPageId
// reports it; before a first choice it is 0.
void PartSlimmingFirstDlg::Choose(int nPageId)
{
    if (!m_pFrame->GetPage(nPageId)) {
        ShowSlimmingNotAvailable(m_pFrame);
        return;
    }
    SetNextPageId(nPageId);
    m_pFrame->OnWizardNextCmd();
}
