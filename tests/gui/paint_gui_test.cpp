// The paint base and the drawing helpers on real device contexts: image
// frames, fonts from records and from the language file, text records,
// gradients, colour-keyed bitmaps and the usage pie.
#include <gtest/gtest.h>

#include "afx/afxwin.h"
#include "guienv.h"
#include "guiharness.h"
#include "ui/skin/drawhelp.h"
#include "ui/skin/euipaint.h"

namespace {

// A 32-bit memory surface to draw on.
class CSurface {
public:
    CSurface(int cx, int cy, COLORREF crFill = RGB(255, 255, 255)) : m_cx(cx), m_cy(cy)
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = cx;
        bi.bmiHeader.biHeight = -cy;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        m_hDC = ::CreateCompatibleDC(nullptr);
        m_hbm = ::CreateDIBSection(m_hDC, &bi, DIB_RGB_COLORS, &m_pBits, nullptr, 0);
        m_hOld = ::SelectObject(m_hDC, m_hbm);
        Fill(crFill);
        m_dc.Attach(m_hDC);
    }
    ~CSurface()
    {
        m_dc.Detach();
        ::SelectObject(m_hDC, m_hOld);
        ::DeleteObject(m_hbm);
        ::DeleteDC(m_hDC);
    }
    void Fill(COLORREF cr)
    {
        RECT rc = {0, 0, m_cx, m_cy};
        HBRUSH h = ::CreateSolidBrush(cr);
        ::FillRect(m_hDC, &rc, h);
        ::DeleteObject(h);
    }
    COLORREF At(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    // Rows that hold a pixel darker than mid grey.
    int InkHeight() const
    {
        int top = -1, bottom = -1;
        for (int y = 0; y < m_cy; ++y) {
            for (int x = 0; x < m_cx; ++x) {
                COLORREF c = At(x, y);
                if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 384) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
            }
        }
        return top < 0 ? 0 : bottom - top + 1;
    }
    HDC m_hDC;
    CDC m_dc;

private:
    int m_cx, m_cy;
    void* m_pBits = nullptr;
    HBITMAP m_hbm;
    HGDIOBJ m_hOld;
};

class PaintTest : public testing::Test, public EUI::CUIPaint {
protected:
    void TearDown() override
    {
        gui::TestLang().Remove(L"FontName");
        gui::TestLang().Remove(L"FontSize");
    }
};

TEST_F(PaintTest, ImageFrameCopiesOneFrameOfTheStrip)
{
    EUI::CUIImage img(::GetModuleHandleW(nullptr));
    ASSERT_TRUE(img.LoadFromResource(5379, 5379, 0));
    int nType, w, h;
    img.GetInfo(nType, w, h);
    EXPECT_EQ(nType, 0);
    EXPECT_EQ(w, 304);
    EXPECT_EQ(img.GetValue(), 5379);
    // Frame 3 of the four-frame strip: source columns 228 to 303.
    CSurface s(100, 40);
    ASSERT_TRUE(DrawImageFrame(s.m_hDC, &img, 10, 0, w / 4, 3));
    for (int x : {0, 5, 40, 75})
        EXPECT_EQ(s.At(10 + x, 12), gui::BitmapPixel(5379, 228 + x, 12)) << x;
    EXPECT_EQ(s.At(10 + 76, 12), RGB(255, 255, 255));

    // A missing resource: no picture, nothing drawn, false.
    EUI::CUIImage missing(::GetModuleHandleW(nullptr));
    EXPECT_FALSE(missing.LoadFromResource(9999, 1, 0));
    EXPECT_FALSE(DrawImage(s.m_hDC, &missing, 0, 0));
    // Type 2 loads a bitmap without recording its size.
    EUI::CUIImage other(::GetModuleHandleW(nullptr));
    EXPECT_TRUE(other.LoadFromResource(5379, 0, 2));
    other.GetInfo(nType, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(DrawImage(s.m_hDC, &other, 0, 0));
}

TEST_F(PaintTest, FontRecordFallsBackToTahomaAndBoldIsHeavy)
{
    UIFontInfo info;
    info.nHeight = 14;
    info.bBold = true;
    HFONT hFont = CreateFont(info);
    ASSERT_NE(hFont, nullptr);
    LOGFONTW lf = {};
    ::GetObjectW(hFont, sizeof(lf), &lf);
    EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
    EXPECT_EQ(lf.lfWeight, 900);
    EXPECT_EQ(lf.lfHeight, 14);
    ::DeleteObject(hFont);
}

TEST_F(PaintTest, OpaqueTextTakesTheFillColourAndRestoresTheDc)
{
    // White text in an opaque green box on a blue fill. A font drawn without
    // smoothing puts only those three colours down, whichever face the
    // machine has for it; the device default font (no font in the record) is
    // whatever the machine's fonts make of it, smoothed or not, so there only
    // the solid areas are probed.
    const COLORREF crFill = RGB(46, 141, 230), crBox = RGB(0, 128, 0), crText = RGB(255, 255, 255);
    HFONT hAliased = ::CreateFontW(-20, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                   CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
    ASSERT_NE(hAliased, nullptr);
    for (HFONT hFont : {hAliased, static_cast<HFONT>(nullptr)}) {
        SCOPED_TRACE(hFont ? "aliased font" : "device default font");
        CSurface s(120, 30);
        RECT rc = {0, 0, 120, 30};
        FillSolidRect(s.m_hDC, &rc, crFill);
        ::SetTextColor(s.m_hDC, RGB(1, 2, 3));
        ::SetBkColor(s.m_hDC, crBox);
        HGDIOBJ hDcFont = ::GetCurrentObject(s.m_hDC, OBJ_FONT);
        UITextInfo ti;
        ti.pszText = L"WWWW";
        ti.crText = crText;
        ti.hFont = hFont;
        ti.bSingleLine = true;
        ti.bVCenter = true;
        ti.bCenter = true;
        DrawText(s.m_hDC, &rc, &ti, true, false);
        EXPECT_EQ(::GetTextColor(s.m_hDC), RGB(1, 2, 3));
        EXPECT_EQ(::GetBkMode(s.m_hDC), OPAQUE);
        EXPECT_EQ(::GetCurrentObject(s.m_hDC, OBJ_FONT), hDcFont);
        int nText = 0, nBox = 0, nOther = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 120; ++x) {
                COLORREF c = s.At(x, y);
                nText += c == crText;
                nBox += c == crBox;
                nOther += c != crText && c != crBox && c != crFill;
            }
        }
        EXPECT_GT(nText, 10);       // the text, in its own colour
        EXPECT_GT(nBox, 10);        // on the background colour, not the fill
        if (hFont) {
            EXPECT_EQ(nOther, 0);
        }
        // Centred text leaves the corners and the ends of the middle row alone.
        for (POINT pt : {POINT{0, 0}, POINT{119, 0}, POINT{0, 29}, POINT{119, 29}, POINT{1, 15}, POINT{118, 15}})
            EXPECT_EQ(s.At(pt.x, pt.y), crFill) << pt.x << "," << pt.y;
    }
    ::DeleteObject(hAliased);
}

TEST_F(PaintTest, LanguageTextUsesTheFilesHeightAndFace)
{
    auto inkOf = [](int nHeight) {
        CSurface s(200, 60);
        RECT rc = {0, 0, 200, 60};
        DrawLangText(&s.m_dc, &rc, RGB(0, 0, 0), CString(L"HHH"), nHeight, FALSE, DT_SINGLELINE);
        return s.InkHeight();
    };
    int nDefault = inkOf(0);        // no FontSize: 13
    gui::TestLang().Set(L"FontSize", L"26");
    int nFile = inkOf(0);
    int nGiven = inkOf(13);         // a given height wins over the file's
    EXPECT_GT(nDefault, 0);
    EXPECT_GT(nFile, nDefault + 4);
    EXPECT_EQ(nGiven, nDefault);

    // Colour rule: the fallback face restores the DC's text colour; a face
    // from the language file leaves the painter's colour set.
    CSurface s(100, 30);
    RECT rc = {0, 0, 100, 30};
    ::SetTextColor(s.m_hDC, RGB(9, 9, 9));
    DrawLangText(&s.m_dc, &rc, RGB(200, 0, 0), CString(L"x"), 0, FALSE, 0);
    EXPECT_EQ(::GetTextColor(s.m_hDC), RGB(9, 9, 9));
    EXPECT_EQ(::GetBkMode(s.m_hDC), TRANSPARENT);
    gui::TestLang().Set(L"FontName", L"Tahoma");
    DrawLangText(&s.m_dc, &rc, RGB(200, 0, 0), CString(L"x"), 0, FALSE, 0);
    EXPECT_EQ(::GetTextColor(s.m_hDC), RGB(200, 0, 0));
}

TEST_F(PaintTest, GradientBandsAcrossTheRectangle)
{
    CSurface s(100, 10);
    RECT rc = {0, 0, 100, 10};
    DrawGradientRect(&s.m_dc, &rc, RGB(0, 0, 0), RGB(255, 0, 0), FALSE);
    EXPECT_EQ(s.At(0, 5), RGB(1, 0, 0));        // band 2: (255 * 2) / 256
    EXPECT_EQ(s.At(99, 5), RGB(254, 0, 0));
    EXPECT_LT(GetRValue(s.At(30, 5)), GetRValue(s.At(60, 5)));
    DrawGradientRect(&s.m_dc, &rc, RGB(0, 0, 255), RGB(0, 0, 255), TRUE);
    EXPECT_EQ(s.At(50, 5), RGB(0, 0, 255));
}

TEST_F(PaintTest, ColourKeyedBitmapsLeaveTheirKeyUnpainted)
{
    // A 15 x 15 glyph: blue background (the key) with a red square in the middle.
    CSurface glyph(15, 15, RGB(0, 0, 255));
    RECT rcRed = {5, 5, 10, 10};
    HBRUSH hRed = ::CreateSolidBrush(RGB(255, 0, 0));
    ::FillRect(glyph.m_hDC, &rcRed, hRed);
    ::DeleteObject(hRed);
    CSurface s(40, 40, RGB(0, 255, 0));
    DrawMaskedGlyph(s.m_hDC, 10, 10, 15, 15, glyph.m_hDC);
    EXPECT_EQ(s.At(11, 11), RGB(0, 255, 0));    // the key: the target shows through
    EXPECT_EQ(s.At(17, 17), RGB(255, 0, 0));
    DrawMaskedGlyph(s.m_hDC, 0, 0, 30, 30, glyph.m_hDC);   // stretched
    EXPECT_EQ(s.At(15, 15), RGB(255, 0, 0));
    EXPECT_EQ(s.At(2, 2), RGB(0, 255, 0));

    // White is the key of a transparent bitmap: the caption strip's white glyph lets the target through.
    CBitmap bmp;
    ASSERT_TRUE(bmp.LoadBitmap(5258));
    CSurface t(120, 40, RGB(0, 255, 0));
    DrawTransparentBitmap(&bmp, &t.m_dc, 0, 0);
    EXPECT_EQ(t.At(16, 16), RGB(0, 255, 0));    // centre of the white X
    EXPECT_EQ(t.At(3, 3), RGB(46, 141, 230));   // the band colour is drawn
}

TEST_F(PaintTest, PercentPieFillsItsSector)
{
    HBRUSH hBrush = ::CreateSolidBrush(RGB(0, 0, 0));
    struct Case {
        int nPercent;
        POINT ptFilled;
        POINT ptEmpty;
    };
    const Case cases[] = {
        {25, {160, 60}, {60, 160}},
        {50, {160, 160}, {60, 160}},
        {75, {60, 160}, {60, 60}},
        {100, {60, 60}, {230, 230}},
    };
    for (const Case& c : cases) {
        CSurface s(240, 240);
        PercentPie pie;
        pie.SetRect(0, 0, 220, 220);
        pie.SetPercent(c.nPercent);
        pie.SetBrush(hBrush);
        pie.Draw(s.m_hDC);
        EXPECT_EQ(s.At(c.ptFilled.x, c.ptFilled.y), RGB(0, 0, 0)) << c.nPercent;
        EXPECT_EQ(s.At(c.ptEmpty.x, c.ptEmpty.y), RGB(255, 255, 255)) << c.nPercent;
    }
    ::DeleteObject(hBrush);
}

} // namespace
