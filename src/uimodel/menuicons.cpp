#include "uimodel/menuicons.h"

#include <algorithm>

namespace uim {

const std::vector<unsigned>& MenuIconCommands()
{
    static const std::vector<unsigned> v = {
        32828, 32792, 32822, 32946, 32813, 32797, 32827, 32794, 32799, 32795, 32825, 32800, 32833,
        32831, 32819, 32793, 32783, 32784, 32781, 32782, 32776, 57665, 32803, 32804, 32815, 32805,
        32798, 32796, 32806, 32810, 57664, 32779, 32777, 32808, 32780, 32852, 32849, 32851, 32857,
        32858, 32909, 32879, 32891, 32902, 32866, 32861, 32862, 32905, 32910, 32923, 32926, 32930,
        32927, 33935, 32869, 32881, 32869, 32949, 32983, 32986, 32989,
    };
    return v;
}

int MenuIconIndex(unsigned nCmd)
{
    const std::vector<unsigned>& v = MenuIconCommands();
    const auto it = std::find(v.begin(), v.end(), nCmd);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

} // namespace uim
