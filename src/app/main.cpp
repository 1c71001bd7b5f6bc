// Program entry. A non-empty command line runs the program in console mode.
#include "app/zeltrix.h"

#ifdef _WIN32
#include "app/crashdump.h"
#include "console/constart.h"
#include "platform/win.h"

namespace {
// In place while the program loads, before anything of its start-up runs.
const bool g_bCrashFilterInstalled = (InstallCrashDumpFilter(), true);
} // namespace

int wmain(int, wchar_t**)
{
    // The raw text: the switches' grammar has no quoting, so the runtime's
    // splitting must not remove quotation marks or blanks.
    return ZeltrixMain(CommandLineTail(GetCommandLineW()));
}
#else
#include <clocale>
#include <cstdlib>
#include <cwchar>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    std::wstring strText;
    for (int i = 1; i < argc; ++i) {
        std::mbstate_t st{};
        const char* p = argv[i];
        size_t n = std::mbsrtowcs(nullptr, &p, 0, &st);
        if (n == static_cast<size_t>(-1))
            continue;
        std::wstring w(n, L'\0');
        p = argv[i];
        std::mbsrtowcs(w.data(), &p, n, &st);
        if (!strText.empty())
            strText += L' ';
        strText += w;
    }
    return ZeltrixMain(strText);
}
#endif
