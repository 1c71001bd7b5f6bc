// The server test of the running Windows, by the product type it reports.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/ntspace.h"
#include "engine/winsvc/sys.h"

namespace {

// Product types of server editions as GetProductInfo reports them, in
// ascending order; workstation types (Home, Professional, Enterprise,
// Education and the like, and 0) are not among them.
constexpr DWORD kServerProductTypes[] = {
    7,  8,  9,  10, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25, 29, 30,  31,  32, 33, 34, 35, 36, 37, 38, 39,
    40, 41, 42, 43, 44, 45, 46, 50, 51, 52, 53, 54, 55, 56, 59, 60, 61, 62, 63, 64, 76, 77, 79, 80, 95, 96, 145, 146,
};
static_assert(std::size(kServerProductTypes) == 56, "server product types");

} // namespace

bool DetechServerOS()
{
    DWORD dwType = 0;
    if (!PlatGetNtSpace()->GetProductType(&dwType))
        return false;
    std::printf("\nDetech Server OS: ");
    return std::binary_search(std::begin(kServerProductTypes), std::end(kServerProductTypes), dwType);
}
