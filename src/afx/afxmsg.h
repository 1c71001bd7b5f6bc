// Message maps. A class that handles window messages declares
// DECLARE_MESSAGE_MAP() and lists its handlers between
// BEGIN_MESSAGE_MAP(Class, Base) and END_MESSAGE_MAP(). Each entry holds a
// small function that unpacks wParam and lParam for its handler, so every
// handler keeps its own typed signature:
//
//     BEGIN_MESSAGE_MAP(CMessageDlg, CDialog)
//         ON_WM_CTLCOLOR()
//         ON_BN_CLICKED(IDOK, OnOK)
//     END_MESSAGE_MAP()
//
// A class's map is searched first, then its base class's, up to CCmdTarget.
#pragma once

#include "afx/afxbase.h"

class CCmdTarget;
class CWnd;
class CDC;

// Unpacks one message for its handler and runs it; FALSE when the handler
// declined (the _EX reflections), so the search goes on.
typedef BOOL (*AFX_PMSGFN)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;      // window message, WM_COMMAND / WM_NOTIFY, or a reflected message
    UINT nCode;         // notification code for commands and notifications
    UINT nID;           // first control or command id
    UINT nLastID;       // last id of a range
    AFX_PMSGFN pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Messages a parent reflects to the control they concern.
#define WM_REFLECT_BASE 0xBC00
// The one record all WM_CTLCOLORxxx messages are routed as (the message
// number of the 16-bit days, unused by Win32 itself).
#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019
#endif
// Command code of a menu or accelerator command (and of BN_CLICKED).
#define CN_COMMAND 0

// The colour request WM_CTLCOLORxxx, as one record (ON_WM_CTLCOLOR).
struct AFX_CTLCOLOR {
    HWND hWnd;
    HDC hDC;
    UINT nCtlType;
};

#define DECLARE_MESSAGE_MAP()                                  \
protected:                                                     \
    static const AFX_MSGMAP* GetThisMessageMap();              \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }  \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                     \
    {                                                                                   \
        typedef theClass ThisClass;                                                     \
        typedef baseClass TheBaseClass;                                                 \
        (void)static_cast<ThisClass*>(nullptr);                                         \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                     \
            {0, 0, 0, 0, nullptr}};                                                           \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
        return &messageMap;                                                                   \
    }

#define AFX_T(p) static_cast<ThisClass*>(p)
#define AFX_FN(body) [](CCmdTarget* pT, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> BOOL { \
        (void)pT; (void)wParam; (void)lParam; (void)pResult; body; return TRUE; }

// ---- Window messages ----
#define ON_WM_CREATE() {WM_CREATE, 0, 0, 0, AFX_FN(*pResult = AFX_T(pT)->OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lParam)))},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, AFX_FN(AFX_T(pT)->OnDestroy())},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, AFX_FN(AFX_T(pT)->OnClose())},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AFX_FN(AFX_T(pT)->OnPaint())},
#define ON_WM_NCPAINT() {WM_NCPAINT, 0, 0, 0, AFX_FN(AFX_T(pT)->OnNcPaint())},
#define ON_WM_ERASEBKGND() {WM_ERASEBKGND, 0, 0, 0, \
    AFX_FN(*pResult = AFX_T(pT)->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam))))},
#define ON_WM_SIZE() {WM_SIZE, 0, 0, 0, \
    AFX_FN(AFX_T(pT)->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)))},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, AFX_FN(AFX_T(pT)->OnTimer(static_cast<UINT_PTR>(wParam)))},
#define AFX_MOUSE_ENTRY(msg, fn) {msg, 0, 0, 0, AFX_FN(AFX_T(pT)->fn(static_cast<UINT>(wParam), CPoint(lParam)))},
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MOUSEHOVER() AFX_MOUSE_ENTRY(WM_MOUSEHOVER, OnMouseHover)
#define ON_WM_MOUSELEAVE() {WM_MOUSELEAVE, 0, 0, 0, AFX_FN(AFX_T(pT)->OnMouseLeave())},
#define ON_WM_MOUSEWHEEL() {WM_MOUSEWHEEL, 0, 0, 0, \
    AFX_FN(*pResult = AFX_T(pT)->OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam), CPoint(lParam)))},
#define ON_WM_SETCURSOR() {WM_SETCURSOR, 0, 0, 0, \
    AFX_FN(*pResult = AFX_T(pT)->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), HIWORD(lParam)))},
#define ON_WM_VSCROLL() {WM_VSCROLL, 0, 0, 0, AFX_FN(AFX_T(pT)->OnVScroll(LOWORD(wParam), \
    static_cast<short>(HIWORD(wParam)), reinterpret_cast<HWND>(lParam)))},
#define ON_WM_HSCROLL() {WM_HSCROLL, 0, 0, 0, AFX_FN(AFX_T(pT)->OnHScroll(LOWORD(wParam), \
    static_cast<short>(HIWORD(wParam)), reinterpret_cast<HWND>(lParam)))},
#define ON_WM_CAPTURECHANGED() {WM_CAPTURECHANGED, 0, 0, 0, \
    AFX_FN(AFX_T(pT)->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))))},
#define ON_WM_SETFOCUS() {WM_SETFOCUS, 0, 0, 0, AFX_FN(AFX_T(pT)->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))},
#define ON_WM_KILLFOCUS() {WM_KILLFOCUS, 0, 0, 0, AFX_FN(AFX_T(pT)->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))},
#define AFX_KEY_ENTRY(msg, fn) {msg, 0, 0, 0, \
    AFX_FN(AFX_T(pT)->fn(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)))},
#define ON_WM_KEYDOWN() AFX_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_KEY_ENTRY(WM_CHAR, OnChar)
#define ON_WM_SHOWWINDOW() {WM_SHOWWINDOW, 0, 0, 0, \
    AFX_FN(AFX_T(pT)->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)))},
#define ON_WM_ACTIVATE() {WM_ACTIVATE, 0, 0, 0, AFX_FN(AFX_T(pT)->OnActivate(LOWORD(wParam), \
    CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam)))},
#define ON_WM_NCACTIVATE() {WM_NCACTIVATE, 0, 0, 0, AFX_FN(*pResult = AFX_T(pT)->OnNcActivate(static_cast<BOOL>(wParam)))},
#define ON_WM_NCHITTEST() {WM_NCHITTEST, 0, 0, 0, AFX_FN(*pResult = AFX_T(pT)->OnNcHitTest(CPoint(lParam)))},
#define ON_WM_NCLBUTTONDOWN() {WM_NCLBUTTONDOWN, 0, 0, 0, \
    AFX_FN(AFX_T(pT)->OnNcLButtonDown(static_cast<UINT>(wParam), CPoint(lParam)))},
#define ON_WM_SYSCOMMAND() {WM_SYSCOMMAND, 0, 0, 0, AFX_FN(AFX_T(pT)->OnSysCommand(static_cast<UINT>(wParam), lParam))},
#define ON_WM_MOUSEACTIVATE() {WM_MOUSEACTIVATE, 0, 0, 0, AFX_FN(*pResult = AFX_T(pT)->OnMouseActivate( \
    CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), HIWORD(lParam)))},
#define ON_WM_GETDLGCODE() {WM_GETDLGCODE, 0, 0, 0, AFX_FN(*pResult = AFX_T(pT)->OnGetDlgCode())},
#define ON_WM_DRAWITEM() {WM_DRAWITEM, 0, 0, 0, \
    AFX_FN(AFX_T(pT)->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)))},
// All WM_CTLCOLORxxx messages, as one record (lParam points to an AFX_CTLCOLOR).
#define ON_WM_CTLCOLOR() {WM_CTLCOLOR, 0, 0, 0, AFX_FN( \
    const AFX_CTLCOLOR* pCtl = reinterpret_cast<const AFX_CTLCOLOR*>(lParam); \
    *pResult = reinterpret_cast<LRESULT>(AFX_T(pT)->OnCtlColor(CDC::FromHandle(pCtl->hDC), \
        CWnd::FromHandle(pCtl->hWnd), pCtl->nCtlType)))},
// A private message: LRESULT fn(WPARAM, LPARAM).
#define ON_MESSAGE(msg, fn) {msg, 0, 0, 0, AFX_FN(*pResult = AFX_T(pT)->fn(wParam, lParam))},

// ---- Commands and notifications from children ----
#define ON_COMMAND(id, fn) {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), AFX_FN(AFX_T(pT)->fn())},
#define ON_COMMAND_RANGE(idFirst, idLast, fn) {WM_COMMAND, CN_COMMAND, static_cast<UINT>(idFirst), \
    static_cast<UINT>(idLast), AFX_FN(AFX_T(pT)->fn(LOWORD(wParam)))},
#define ON_CONTROL(code, id, fn) {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), \
    AFX_FN(AFX_T(pT)->fn())},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
// void fn(NMHDR*, LRESULT*)
#define ON_NOTIFY(code, id, fn) {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), \
    AFX_FN(AFX_T(pT)->fn(reinterpret_cast<NMHDR*>(lParam), pResult))},

// ---- Reflected to the control that sent them ----
#define ON_CONTROL_REFLECT(code, fn) {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0, AFX_FN(AFX_T(pT)->fn())},
// BOOL fn(): FALSE lets the parent handle the notification as well.
#define ON_CONTROL_REFLECT_EX(code, fn) {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0, \
    [](CCmdTarget* pT, WPARAM, LPARAM, LRESULT*) -> BOOL { return AFX_T(pT)->fn(); }},
#define ON_NOTIFY_REFLECT(code, fn) {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0, \
    AFX_FN(AFX_T(pT)->fn(reinterpret_cast<NMHDR*>(lParam), pResult))},
#define ON_NOTIFY_REFLECT_EX(code, fn) {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0, \
    [](CCmdTarget* pT, WPARAM, LPARAM lParam, LRESULT* pResult) -> BOOL { \
        return AFX_T(pT)->fn(reinterpret_cast<NMHDR*>(lParam), pResult); }},
// HBRUSH CtlColor(CDC*, UINT): a null brush lets the parent colour the control.
#define ON_WM_CTLCOLOR_REFLECT() {WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0, \
    [](CCmdTarget* pT, WPARAM, LPARAM lParam, LRESULT* pResult) -> BOOL { \
        const AFX_CTLCOLOR* pCtl = reinterpret_cast<const AFX_CTLCOLOR*>(lParam); \
        HBRUSH hbr = AFX_T(pT)->CtlColor(CDC::FromHandle(pCtl->hDC), pCtl->nCtlType); \
        *pResult = reinterpret_cast<LRESULT>(hbr); return hbr != nullptr; }},
