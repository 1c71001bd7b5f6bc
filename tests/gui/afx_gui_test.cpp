// The MFC-shaped layer in real windows: dialogs run modal and modeless,
// message maps, reflection of control notifications, the PreTranslateMessage
// walk inside the modal loop, and the skin framework's subclass on top of the
// layer's own.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "afx/afxwin.h"

#include <malloc.h>
#include <windows.h>
#include <commctrl.h>

#include "guiharness.h"
#include "guitestres.h"
#include "ui/skin/euimessage.h"

namespace {

// ---- EndDialog inside OnInitDialog ----

class CEndAtInitDlg : public CDialog {
public:
    CEndAtInitDlg() : CDialog(IDD_TEST_LAYER) {}
    int m_nShown = 0;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        EndDialog(42);
        return TRUE;
    }
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus)
    {
        if (bShow)
            ++m_nShown;
        CDialog::OnShowWindow(bShow, nStatus);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CEndAtInitDlg, CDialog)
    ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

TEST(AfxDialog, EndDialogInsideOnInitDialogEndsBeforeTheDialogShows)
{
    CEndAtInitDlg dlg;
    EXPECT_EQ(dlg.DoModal(), 42);
    EXPECT_EQ(dlg.m_nShown, 0);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(AfxDialog, MissingTemplateGivesMinusOne)
{
    CDialog dlg(4242);
    EXPECT_EQ(dlg.DoModal(), -1);
}

// ---- Ownership and the modal run ----

class COwnerProbeDlg : public CDialog {
public:
    explicit COwnerProbeDlg(CWnd* pParent = nullptr) : CDialog(IDD_TEST_LAYER, pParent) {}
    HWND m_hOwner = nullptr;
    BOOL m_bOwnerEnabled = TRUE;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_hOwner = ::GetWindow(m_hWnd, GW_OWNER);
        m_bOwnerEnabled = m_hOwner ? ::IsWindowEnabled(m_hOwner) : TRUE;
        return TRUE;
    }
};

TEST(AfxDialog, DialogWithoutParentIsOwnedByTheMainWindow)
{
    CFrameWnd* pFrame = new CFrameWnd;
    ASSERT_TRUE(pFrame->Create(nullptr, L"Main", WS_OVERLAPPEDWINDOW, CRect(50, 50, 450, 350)));
    pFrame->ShowWindow(SW_SHOW);
    AfxSetMainWnd(pFrame);
    HWND hFrame = pFrame->m_hWnd;

    COwnerProbeDlg dlg;
    INT_PTR n = gui::RunModalWithDriver([&] { return dlg.DoModal(); },
                                        [](HWND hDlg) { ::PostMessageW(hDlg, WM_COMMAND, IDOK, 0); });
    EXPECT_EQ(n, IDOK);
    EXPECT_EQ(dlg.m_hOwner, hFrame);
    EXPECT_FALSE(dlg.m_bOwnerEnabled);      // the owner is disabled while the dialog runs
    EXPECT_TRUE(::IsWindowEnabled(hFrame));

    // Closing the main frame destroys it (it deletes itself) and ends the loop.
    ::SendMessageW(hFrame, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(hFrame));
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    MSG msg;
    EXPECT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// ---- Message maps and reflection ----

class CReflectButton : public CButton {
public:
    int m_nReflected = 0;
    BOOL m_bPassOn = FALSE;     // the _EX reflection lets the parent hear of it too
    int m_nNotify = 0;

protected:
    afx_msg BOOL OnClickedEx()
    {
        ++m_nReflected;
        return !m_bPassOn;
    }
    afx_msg void OnNotifyReflect(NMHDR*, LRESULT* pResult)
    {
        ++m_nNotify;
        *pResult = 7;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CReflectButton, CButton)
    ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClickedEx)
    ON_NOTIFY_REFLECT(NM_CLICK, OnNotifyReflect)
END_MESSAGE_MAP()

class CDrawnButton : public CButton {
public:
    int m_nDrawn = 0;
    void DrawItem(LPDRAWITEMSTRUCT lpDIS) override
    {
        ++m_nDrawn;
        ::FillRect(lpDIS->hDC, &lpDIS->rcItem, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    }
};

class CLayerDlg : public CDialog {
public:
    CLayerDlg() : CDialog(IDD_TEST_LAYER) {}
    CReflectButton m_btnReflect;
    CDrawnButton m_btnDrawn;
    int m_nParentClicks = 0;
    int m_nParentNotify = 0;
    int m_nApp = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_TEST_REFLECT, m_btnReflect);
        DDX_Control(pDX, IDC_TEST_DRAWN, m_btnDrawn);
    }
    afx_msg void OnReflectClicked() { ++m_nParentClicks; }
    afx_msg void OnNotifyFromButton(NMHDR*, LRESULT*) { ++m_nParentNotify; }
    afx_msg LRESULT OnApp(WPARAM wParam, LPARAM lParam)
    {
        ++m_nApp;
        return static_cast<LRESULT>(wParam + lParam);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CLayerDlg, CDialog)
    ON_BN_CLICKED(IDC_TEST_REFLECT, OnReflectClicked)
    ON_NOTIFY(NM_CLICK, IDC_TEST_REFLECT, OnNotifyFromButton)
    ON_MESSAGE(WM_APP + 1, OnApp)
END_MESSAGE_MAP()

TEST(AfxMessages, NotificationsReachTheControlFirstThenItsParent)
{
    CLayerDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_LAYER));
    dlg.ShowWindow(SW_SHOW);
    gui::Pump(100);

    // The control's own reflection takes the click; the parent does not see it.
    dlg.m_btnReflect.SendMessage(BM_CLICK);
    EXPECT_EQ(dlg.m_btnReflect.m_nReflected, 1);
    EXPECT_EQ(dlg.m_nParentClicks, 0);
    // A reflection that declines lets the parent handle the click as well.
    dlg.m_btnReflect.m_bPassOn = TRUE;
    dlg.m_btnReflect.SendMessage(BM_CLICK);
    EXPECT_EQ(dlg.m_btnReflect.m_nReflected, 2);
    EXPECT_EQ(dlg.m_nParentClicks, 1);

    // WM_NOTIFY from the control: reflected, with the control's result.
    NMHDR nm = {dlg.m_btnReflect.m_hWnd, IDC_TEST_REFLECT, static_cast<UINT>(NM_CLICK)};
    LRESULT r = dlg.SendMessage(WM_NOTIFY, IDC_TEST_REFLECT, reinterpret_cast<LPARAM>(&nm));
    EXPECT_EQ(dlg.m_btnReflect.m_nNotify, 1);
    EXPECT_EQ(dlg.m_nParentNotify, 0);
    EXPECT_EQ(r, 7);

    // Owner drawing reaches the control's DrawItem.
    dlg.m_btnDrawn.Invalidate();
    dlg.m_btnDrawn.UpdateWindow();
    EXPECT_GE(dlg.m_btnDrawn.m_nDrawn, 1);

    // A private message through ON_MESSAGE, with its result.
    EXPECT_EQ(dlg.SendMessage(WM_APP + 1, 2, 3), 5);
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_btnReflect.m_hWnd, nullptr);
}

// ---- PreTranslateMessage inside the modal loop ----

class CFilterEdit : public CWnd {
public:
    std::vector<WPARAM> m_keys;
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_KEYDOWN) {
            m_keys.push_back(pMsg->wParam);
            if (pMsg->wParam == 'X')
                return TRUE;    // swallowed before the dialog manager or the edit see it
        }
        return FALSE;
    }
};

class CFilterDlg : public CDialog {
public:
    CFilterDlg() : CDialog(IDD_TEST_LAYER) {}
    CFilterEdit m_edit;
    CString m_strFinal;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_TEST_EDIT, m_edit);
    }
    void OnCancel() override
    {
        m_edit.GetWindowText(m_strFinal);
        CDialog::OnCancel();
    }
};

TEST(AfxDialog, PreTranslateMessageRunsInsideTheModalLoop)
{
    CFilterDlg dlg;
    INT_PTR n = gui::RunModalWithDriver([&] { return dlg.DoModal(); },
                                        [](HWND hDlg) {
                                            HWND hEdit = ::GetDlgItem(hDlg, IDC_TEST_EDIT);
                                            ::PostMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hEdit), TRUE);
                                            ::Sleep(100);
                                            gui::KeyPress('Y');
                                            gui::KeyPress('X');
                                            gui::KeyPress('Y');
                                            ::Sleep(200);
                                            gui::KeyPress(VK_ESCAPE);   // the dialog manager: IDCANCEL
                                        });
    EXPECT_EQ(n, IDCANCEL);
    EXPECT_EQ(dlg.m_strFinal, CString(L"yy"));
    EXPECT_EQ(dlg.m_edit.m_keys, (std::vector<WPARAM>{'Y', 'X', 'Y', VK_ESCAPE}));
}

// ---- The skin framework's subclass over the layer's ----

class CProbeSkin : public EUI::CUIMessage {
public:
    HWND m_hWndAtInit = nullptr;
    HWND m_hOwnerAtInit = nullptr;
    WPARAM m_wInit = 99;
    int m_nInit = 0;
    int m_nCode1 = 0;
    LRESULT m_nNcPaintResult = -1;
    LRESULT m_nShowResult = -2;
    LRESULT m_nAppResult = 0;

    LRESULT OnSkinInit(WPARAM wParam, LPARAM) override
    {
        ++m_nInit;
        m_wInit = wParam;
        m_hWndAtInit = GetHwnd();
        m_hOwnerAtInit = GetOwnerHwnd();
        return 0;
    }
    LRESULT OnNcPaint(WPARAM, LPARAM) override { return m_nNcPaintResult; }
    LRESULT OnShowWindow(WPARAM, LPARAM) override { return m_nShowResult; }
    LRESULT OnCommandCode1(WPARAM, LPARAM) override
    {
        ++m_nCode1;
        return 0;
    }
};

class CSkinnedLayerDlg : public CDialog {
public:
    CSkinnedLayerDlg() : CDialog(IDD_TEST_LAYER) {}
    int m_nNcPaint = 0;
    int m_nShow = 0;
    int m_nCode1Commands = 0;
    int m_nApp = 0;

protected:
    afx_msg void OnNcPaint()
    {
        ++m_nNcPaint;
        CDialog::OnNcPaint();
    }
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus)
    {
        ++m_nShow;
        CDialog::OnShowWindow(bShow, nStatus);
    }
    afx_msg void OnEditCode1() { ++m_nCode1Commands; }
    afx_msg LRESULT OnApp(WPARAM, LPARAM)
    {
        ++m_nApp;
        return 11;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSkinnedLayerDlg, CDialog)
    ON_WM_NCPAINT()
    ON_WM_SHOWWINDOW()
    ON_CONTROL(1, IDC_TEST_EDIT, OnEditCode1)
    ON_MESSAGE(WM_APP + 2, OnApp)
END_MESSAGE_MAP()

TEST(EuiDispatch, SkinSeesMessagesBeforeTheLayerAndFollowsTheResultRule)
{
    CSkinnedLayerDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_LAYER));
    HWND hDlg = dlg.m_hWnd;
    WNDPROC pfnLayer = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hDlg, GWLP_WNDPROC));
    EXPECT_EQ(pfnLayer, &AfxWndProc);
    {
        CProbeSkin skin;
        HWND hOwner = reinterpret_cast<HWND>(0x1234);
        ASSERT_TRUE(skin.Attach(hDlg, hOwner));
        // Initialised inside Attach, with window and owner already known.
        EXPECT_EQ(skin.m_nInit, 1);
        EXPECT_EQ(skin.m_wInit, 0u);
        EXPECT_EQ(skin.m_hWndAtInit, hDlg);
        EXPECT_EQ(skin.m_hOwnerAtInit, hOwner);
        EXPECT_EQ(::GetPropW(hDlg, L"EUI_MESSAGE"), static_cast<HANDLE>(&skin));

        // -1 for WM_NCPAINT: the layer (and Windows' frame painting) never see it.
        ::SendMessageW(hDlg, WM_NCPAINT, 1, 0);
        EXPECT_EQ(dlg.m_nNcPaint, 0);
        // 0: the layer runs after the skin.
        skin.m_nNcPaintResult = 0;
        ::SendMessageW(hDlg, WM_NCPAINT, 1, 0);
        EXPECT_EQ(dlg.m_nNcPaint, 1);
        // -2: the default procedure ends it; the layer does not see it.
        ::SendMessageW(hDlg, WM_SHOWWINDOW, TRUE, 0);
        EXPECT_EQ(dlg.m_nShow, 0);
        // A WM_COMMAND with code 1 reaches OnCommandCode1 and then the layer.
        ::SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDC_TEST_EDIT, 1),
                       reinterpret_cast<LPARAM>(::GetDlgItem(hDlg, IDC_TEST_EDIT)));
        EXPECT_EQ(skin.m_nCode1, 1);
        EXPECT_EQ(dlg.m_nCode1Commands, 1);
        // A message outside the skin's table goes straight to the layer.
        EXPECT_EQ(::SendMessageW(hDlg, WM_APP + 2, 0, 0), 11);
        EXPECT_EQ(dlg.m_nApp, 1);
    }
    // The skin is gone: procedure and property restored, the layer still works.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hDlg, GWLP_WNDPROC)), pfnLayer);
    EXPECT_EQ(::GetPropW(hDlg, L"EUI_MESSAGE"), nullptr);
    EXPECT_EQ(::SendMessageW(hDlg, WM_APP + 2, 0, 0), 11);
    dlg.DestroyWindow();
}

class COverlaySkin : public EUI::CUIMessage {
public:
    WPARAM m_wInit = 0;
    int m_nPaint = 0;
    LRESULT OnSkinInit(WPARAM wParam, LPARAM) override
    {
        m_wInit = wParam;
        return 0;
    }
    LRESULT OnSetText(WPARAM, LPARAM) override { return 0; }
    LRESULT OnPaint(WPARAM, LPARAM) override
    {
        ++m_nPaint;
        return -2;
    }
};

TEST(EuiDispatch, OverlayStandsInForItsControl)
{
    CDialog dlg(IDD_TEST_LAYER);
    ASSERT_TRUE(dlg.Create(IDD_TEST_LAYER));
    dlg.ShowWindow(SW_SHOW);
    HWND hStatic = ::GetDlgItem(dlg.m_hWnd, IDC_TEST_STATIC);
    HWND hEdit = ::GetDlgItem(dlg.m_hWnd, IDC_TEST_EDIT);
    {
        COverlaySkin skin;
        ASSERT_TRUE(skin.AttachOverlay(hStatic, hEdit));
        HWND hOverlay = skin.GetHwnd();
        ASSERT_NE(hOverlay, nullptr);
        EXPECT_EQ(::GetParent(hOverlay), dlg.m_hWnd);
        EXPECT_EQ(skin.GetControlHwnd(), hStatic);
        EXPECT_EQ(skin.GetOwnerHwnd(), hEdit);
        EXPECT_EQ(skin.m_wInit, reinterpret_cast<WPARAM>(dlg.m_hWnd));
        EXPECT_FALSE(::IsWindowVisible(hStatic));
        EXPECT_TRUE(::IsWindowVisible(hOverlay));
        RECT rcOverlay, rcStatic;
        ::GetWindowRect(hOverlay, &rcOverlay);
        ::GetWindowRect(hStatic, &rcStatic);
        EXPECT_EQ(rcOverlay.left, rcStatic.left);
        EXPECT_EQ(rcOverlay.top, rcStatic.top);
        // No previous procedure: a handler's 0 is the result; unmapped messages get the default.
        EXPECT_EQ(::SendMessageW(hOverlay, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x")), 0);
        EXPECT_EQ(::SendMessageW(hOverlay, WM_GETTEXTLENGTH, 0, 0), 0);
        ::InvalidateRect(hOverlay, nullptr, TRUE);
        ::UpdateWindow(hOverlay);
        EXPECT_GE(skin.m_nPaint, 1);
    }
    dlg.DestroyWindow();
}

// ---- temporaries of a thread that ends ----

// A thread wraps handles it does not own and ends before any idle pass: its
// wrappers go with it, the objects stay, and no freed memory is written to
// (the heap checks find it whole).
TEST(AfxTemporaries, AThreadThatEndsLeavesTheWrappedObjectsAndTheHeapWhole)
{
    HPEN hPen = ::CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HDC hDc = ::CreateCompatibleDC(nullptr);
    std::vector<HBRUSH> vecBrushes;
    for (int i = 0; i < 40; ++i)
        vecBrushes.push_back(::CreateSolidBrush(RGB(i, 0, 0)));
    for (int nRound = 0; nRound < 64; ++nRound) {
        std::thread worker([&] {
            CPen::FromHandle(hPen);
            CDC::FromHandle(hDc);
            CWnd::FromHandle(::GetDesktopWindow());
            for (HBRUSH h : vecBrushes)     // enough to make the maps grow
                CBrush::FromHandle(h);
        });
        worker.join();
    }
    EXPECT_EQ(::GetObjectType(hPen), static_cast<DWORD>(OBJ_PEN));
    EXPECT_EQ(::GetObjectType(hDc), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(::GetObjectType(vecBrushes.back()), static_cast<DWORD>(OBJ_BRUSH));
    EXPECT_EQ(_heapchk(), _HEAPOK);
    EXPECT_TRUE(::HeapValidate(::GetProcessHeap(), 0, nullptr));
    for (HBRUSH h : vecBrushes)
        ::DeleteObject(h);
    ::DeleteDC(hDc);
    ::DeleteObject(hPen);
}

} // namespace
