#include "uimodel/splashmodel.h"

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"

namespace uim {

std::wstring SplashDots(int nCounter)
{
    switch (nCounter) {
    case 1:
        return L" .";
    case 2:
        return L" ..";
    case 3:
        return L" ...";
    default:
        return L"";
    }
}

int NextSplashDots(int nCounter) { return nCounter % 4 + 1; }

std::wstring SplashStatusText(const SplashNotice& n)
{
    if (!n.bProgress)
        return GetObjectLang()->GetString(L"0283");
    const std::wstring strLetter(1, n.chLetter);
    return FormatCheckedKey(L"0719", "sdd", L"Reading partition %s: (%d) of disk %d", strLetter, n.nPartNumber + 1,
                            n.nDiskIndex);
}

} // namespace uim
