// Program entry. A non-empty command line runs the program in console mode.
#include "app/zeltrix.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> args(argv + 1, argv + argc);
    return ZeltrixMain(args);
}
#else
#include <clocale>
#include <cstdlib>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i) {
        std::wstring w;
        std::mbstate_t st{};
        const char* p = argv[i];
        size_t n = std::mbsrtowcs(nullptr, &p, 0, &st);
        if (n != static_cast<size_t>(-1)) {
            w.resize(n);
            p = argv[i];
            std::mbsrtowcs(w.data(), &p, n, &st);
        }
        args.push_back(w);
    }
    return ZeltrixMain(args);
}
#endif
