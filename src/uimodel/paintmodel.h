// The arithmetic behind the skins' painting: frames of picture strips, the
// flags a text record turns into, fonts from font records and from the
// language file, two-colour gradients and the usage pie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uimodel/uigeom.h"

namespace uim {

// DrawText format flags (Win32 values).
constexpr uint32_t kDtCenter = 0x0001;
constexpr uint32_t kDtRight = 0x0002;
constexpr uint32_t kDtVCenter = 0x0004;
constexpr uint32_t kDtWordBreak = 0x0010;
constexpr uint32_t kDtSingleLine = 0x0020;
constexpr uint32_t kDtNoPrefix = 0x0800;

// Font weights.
constexpr int kFwNormal = 400;
constexpr int kFwBold = 700;
constexpr int kFwHeavy = 900;

// The face every skin and the text painter fall back to.
extern const wchar_t kDefaultFace[];

// Width of one frame of a horizontal strip of nFrames equal frames (0 for no frames).
int StripFrameWidth(int nStripWidth, int nFrames);
// Left edge, in the strip, of frame nIndex.
int StripFrameX(int nFrameWidth, int nIndex);

// Format flags of a text record (the skins' DrawText).
uint32_t TextRecordFormat(bool bSingleLine, bool bRight, bool bVCenter, bool bCenter, bool bNoPrefix);

// Font of a skin font record: heavy when bold, the default face when the
// record's face is empty.
struct FontChoice {
    int nHeight = 0;
    int nWeight = kFwNormal;
    std::wstring strFace;
    bool operator==(const FontChoice&) const = default;
};
FontChoice SkinFontChoice(int nHeight, bool bBold, const std::wstring& strFace);

// Font of the language-text painter from the language file's "FontName" and
// "FontSize" values and the caller's height (0: the file's, else 13).
struct LangFontChoice {
    int nHeight = 0;
    int nWeight = kFwNormal;
    std::wstring strFace;
    bool bFaceFromLanguage = false;     // the text colour the painter set stays in the DC
    bool operator==(const LangFontChoice&) const = default;
};
LangFontChoice ChooseLangFont(const std::wstring& strFontName, const std::wstring& strFontSize,
                              int nHeight, bool bBold);
// Plain decimal conversion: leading blanks, a sign, digits; anything else gives 0.
int DecimalValue(const std::wstring& str);

// The bands of a two-colour gradient over rc; equal colours give one band
// over the whole rectangle, otherwise 256 bands of which the empty ones are
// left out. Horizontal runs "from" at the left to "to" at the right;
// vertical runs "from" at the bottom upwards.
struct GradientBand {
    Rc rc;
    Color color = 0;
    bool operator==(const GradientBand&) const = default;
};
std::vector<GradientBand> GradientBands(Rc rc, Color from, Color to, bool bVertical);
Color GradientBandColor(Color from, Color to, int nBand);

// Corner points of the filled sector for a percentage of the square rc,
// clockwise from 12 o'clock; empty when nothing is drawn (above 100 percent).
std::vector<Pt> PercentPiePolygon(Rc rc, int nPercent);

} // namespace uim
