#include "uimodel/paintmodel.h"

#include <cmath>

namespace uim {

const wchar_t kDefaultFace[] = L"Tahoma";

int StripFrameWidth(int nStripWidth, int nFrames)
{
    if (nFrames <= 0 || nStripWidth <= 0)
        return 0;
    return nStripWidth / nFrames;
}

int StripFrameX(int nFrameWidth, int nIndex)
{
    return nFrameWidth * nIndex;
}

uint32_t TextRecordFormat(bool bSingleLine, bool bRight, bool bVCenter, bool bCenter, bool bNoPrefix)
{
    uint32_t f = bSingleLine ? kDtSingleLine : kDtWordBreak;
    if (bRight)
        f |= kDtRight;
    if (bVCenter)
        f |= kDtVCenter;
    if (bCenter)
        f |= kDtCenter;
    if (bNoPrefix)
        f |= kDtNoPrefix;
    return f;
}

FontChoice SkinFontChoice(int nHeight, bool bBold, const std::wstring& strFace)
{
    FontChoice f;
    f.nHeight = nHeight;
    f.nWeight = bBold ? kFwHeavy : kFwNormal;
    f.strFace = strFace.empty() ? std::wstring(kDefaultFace) : strFace;
    return f;
}

int DecimalValue(const std::wstring& str)
{
    size_t i = 0;
    while (i < str.size() && (str[i] == L' ' || str[i] == L'\t'))
        ++i;
    bool bNeg = false;
    if (i < str.size() && (str[i] == L'+' || str[i] == L'-')) {
        bNeg = str[i] == L'-';
        ++i;
    }
    long long v = 0;
    while (i < str.size() && str[i] >= L'0' && str[i] <= L'9') {
        v = v * 10 + (str[i] - L'0');
        if (v > 0x7FFFFFFF)
            v = 0x7FFFFFFF;
        ++i;
    }
    return static_cast<int>(bNeg ? -v : v);
}

LangFontChoice ChooseLangFont(const std::wstring& strFontName, const std::wstring& strFontSize,
                              int nHeight, bool bBold)
{
    LangFontChoice f;
    if (nHeight != 0)
        f.nHeight = nHeight;
    else if (!strFontSize.empty())
        f.nHeight = DecimalValue(strFontSize);
    else
        f.nHeight = 13;
    f.bFaceFromLanguage = !strFontName.empty();
    f.strFace = f.bFaceFromLanguage ? strFontName : std::wstring(kDefaultFace);
    f.nWeight = bBold ? kFwBold : kFwNormal;
    return f;
}

Color GradientBandColor(Color from, Color to, int nBand)
{
    auto mix = [nBand](int a, int b) { return (a * (256 - nBand) + b * nBand) / 256; };
    return Rgb(mix(RedOf(from), RedOf(to)), mix(GreenOf(from), GreenOf(to)), mix(BlueOf(from), BlueOf(to)));
}

std::vector<GradientBand> GradientBands(Rc rc, Color from, Color to, bool bVertical)
{
    std::vector<GradientBand> bands;
    if (from == to) {
        bands.push_back({rc, from});
        return bands;
    }
    int w = rc.Width();
    int h = rc.Height();
    for (int c = 0; c < 256; ++c) {
        GradientBand b;
        b.color = GradientBandColor(from, to, c);
        if (bVertical)
            b.rc = {rc.left, rc.bottom - (h * (c + 1)) / 256, rc.right, rc.bottom - (h * c) / 256};
        else
            b.rc = {rc.left + (w * c) / 256, rc.top, rc.left + (w * (c + 1)) / 256, rc.bottom};
        if (b.rc.IsEmpty())
            continue;
        bands.push_back(b);
    }
    return bands;
}

std::vector<Pt> PercentPiePolygon(Rc rc, int nPercent)
{
    // The angle is taken in double so that whole percentages land on whole
    // degrees (50 % is 180 degrees, not 179.99...); the offsets are single
    // precision as the pies were always drawn.
    int a = static_cast<int>(nPercent * 3.6);
    if (a < 0 || a > 360)
        return {};
    const float kPi = 3.1415926f;
    auto tanDeg = [kPi](int deg) { return std::tan(static_cast<float>(deg) * kPi / 180.0f); };
    Pt c{rc.left + (rc.right - rc.left) / 2, rc.top + (rc.bottom - rc.top) / 2};
    Pt t{c.x, rc.top};
    float h = static_cast<float>((rc.right - rc.left) / 2);
    auto off = [h](float f) { return static_cast<int>(h * f); };
    std::vector<Pt> p{t, c};
    if (a <= 45) {
        p.push_back({c.x + off(tanDeg(a)), rc.top});
    } else if (a <= 135) {
        p.push_back({rc.right, c.y - off(tanDeg(90 - a))});
        p.push_back({rc.right, rc.top});
    } else if (a <= 225) {
        p.push_back({c.x - off(tanDeg(a - 180)), rc.bottom});
        p.push_back({rc.right, rc.bottom});
        p.push_back({rc.right, rc.top});
    } else if (a <= 315) {
        p.push_back({rc.left, c.y + off(tanDeg(90 - a))});
        p.push_back({rc.left, rc.bottom});
        p.push_back({rc.right, rc.bottom});
        p.push_back({rc.right, rc.top});
    } else {
        p.push_back({c.x + off(tanDeg(a)), rc.top});
        p.push_back({rc.left, rc.top});
        p.push_back({rc.left, rc.bottom});
        p.push_back({rc.right, rc.bottom});
        p.push_back({rc.right, rc.top});
    }
    return p;
}

} // namespace uim
