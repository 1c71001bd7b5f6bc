#include "lookenv.h"

#include "programrun.h"

namespace gui {

std::filesystem::path ShippedLanguageFile()
{
    return ProgramFolder() / "lang" / "en.txt";
}

std::string DpiSuffix()
{
    HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    return "-" + std::to_string(nDpi);
}

} // namespace gui
