// The paint base of the skin framework and of the program's owner-drawn
// controls: the records a dialog fills to configure a skin, the image holder
// that loads a skin picture from the program's resources, the memory DC
// used for flicker-free painting, and the drawing operations themselves.
#pragma once

#include <functional>

#include "afx/afxbase.h"

class CWnd;

// How a skin finds one of its pictures.
struct UIImageInfo {
    bool bFromFile = false;     // true: load from szPath; false: from the resource id
    int nType = 0;              // 0 bitmap, 1 icon; any other value loads a bitmap and records no size
    int nResourceId = 0;        // integer resource id in the module of the skinned window
    wchar_t szPath[MAX_PATH] = {};
};

struct UIFontInfo {
    int nHeight = 0;            // logical units, as CreateFontW takes them
    bool bBold = false;
    bool bItalic = false;
    bool bUnderline = false;
    bool bStrikeOut = false;
    wchar_t szFace[64] = {};    // empty: "Tahoma"
};

// One text to draw; built on the stack for each text.
struct UITextInfo {
    const wchar_t* pszText = nullptr;   // not owned
    COLORREF crText = 0;
    bool bRight = false;
    bool bCenter = false;
    bool bVCenter = false;
    bool bSingleLine = false;
    HFONT hFont = nullptr;              // not owned; null: the stock DEVICE_DEFAULT_FONT
};

// The caption title of a window skin.
struct UITitleStyle {
    wchar_t szTitle[128] = {};
    bool bCentered = false;
    wchar_t szFace[64] = {};    // empty: "Tahoma"
    int nFontHeight = 0;        // 0: the caption height minus 12
    COLORREF crText = 0;
};

// Colours of a control by state, picked by state 1 normal, 2 hover,
// 3 pressed, 4 disabled.
struct UIStateColors {
    COLORREF crNormal = 0;
    COLORREF crHover = 0;
    COLORREF crPressed = 0;
    COLORREF crDisabled = 0;
    COLORREF ForState(int nState) const;
};

namespace EUI {

// One bitmap or icon with its size. The holder owns its handle.
class CUIImage {
public:
    CUIImage() = default;
    explicit CUIImage(HINSTANCE hModule) : m_hModule(hModule) {}
    ~CUIImage() { Release(); }
    CUIImage(const CUIImage&) = delete;
    CUIImage& operator=(const CUIImage&) = delete;

    void SetModule(HINSTANCE hModule) { m_hModule = hModule; }
    // Loads the resource (low 16 bits of the id) as an icon (type 1) or a
    // bitmap (any other type) at its own size. A picture already held is
    // let go first.
    bool LoadFromResource(int nResourceId, int nValue, int nType);
    bool LoadFromFile(const wchar_t* pszPath, int nValue, int nType);
    // Loads as the record says (file or resource).
    bool Load(const UIImageInfo& info, int nValue);
    void GetInfo(int& nType, int& nWidth, int& nHeight) const;
    int GetValue() const { return m_nValue; }
    void Release();
    static void Delete(CUIImage* pImage);

    HANDLE GetHandle() const { return m_hHandle; }
    int GetType() const { return m_nType; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }

private:
    bool Finish(HANDLE h, int nValue, int nType);

    HANDLE m_hHandle = nullptr;
    int m_nValue = 0;
    int m_nType = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    HINSTANCE m_hModule = nullptr;
};

// A memory DC with a bitmap of its own.
class CUIMemDC {
public:
    HDC Create(HDC hDC, int cx, int cy);
    void Release(HDC hMemDC);

private:
    HBITMAP m_hBitmap = nullptr;
    HBITMAP m_hOldBitmap = nullptr;
};

// Drawing operations shared by the skins; they use nothing of the object.
class CUIPaint {
public:
    // Fills with the colour through ExtTextOut; the DC's background colour stays changed.
    void FillSolidRect(HDC hDC, const RECT* prc, COLORREF cr);
    void DrawText(HDC hDC, const RECT* prc, const UITextInfo* pText, bool bOpaque, bool bNoPrefix);
    bool DrawLine(HDC hDC, POINT ptFrom, POINT ptTo, COLORREF cr, int nWidth, int nPenStyle);
    // An outline through (left+1, top+1) .. (right-1, bottom-1).
    bool DrawRect(HDC hDC, const RECT* prc, COLORREF cr, int nWidth);
    bool DrawImage(HDC hDC, const CUIImage* pImage, int x, int y);
    // Frame nFrame of a horizontal strip, nFrameWidth wide and as high as the strip.
    bool DrawImageFrame(HDC hDC, const CUIImage* pImage, int x, int y, int nFrameWidth, int nFrame);
    bool DrawImageFrameEx(HDC hDC, const CUIImage* pImage, int x, int y, int nFrameWidth, int nHeight, int nFrame);
    // The caller owns the font.
    HFONT CreateFont(const UIFontInfo& info);
};

// A window's whole WM_PAINT drawn off screen (afx/bufpaint.h): the painter
// on a memory DC as large as the client area, one copy to the window.
void PaintBuffered(CWnd* pWnd, const std::function<void(HDC)>& fnPaint);
// A skinned control's look drawn over its window DC: the painter on a memory
// DC as large as the client area (given as rc), one copy to the window.
// Nothing is drawn when the window has no DC.
void PaintOverWindow(HWND hWnd, const std::function<void(HDC hMem, const RECT& rc)>& fnPaint);

// The four state colours in the order normal, hover, pressed, disabled.
UIStateColors StateColors(COLORREF crNormal, COLORREF crHover, COLORREF crPressed, COLORREF crDisabled);
// The skinned controls' text font (Tahoma, 13 pixels at 96 DPI, as many
// more as the DPI asks); the caller deletes it.
HFONT CreateSkinFont(int nDpi = 96);

} // namespace EUI
