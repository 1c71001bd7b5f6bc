#include "lookenv.h"

namespace gui {

std::string DpiSuffix()
{
    HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    return "-" + std::to_string(nDpi);
}

} // namespace gui
