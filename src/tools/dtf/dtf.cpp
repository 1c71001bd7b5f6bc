// The speed test's clean-up tool: started by the window at the end of a
// test with "DTF <pid> <handle> "file" "folder"", it deletes that test file
// and its folder in the drive's root and refuses any other path (3).
#include <string>
#include <vector>

#include "tidy.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    return dtf::Tidy(std::vector<std::wstring>(argv + 1, argv + argc), true);
}
#else
int main(int argc, char** argv)
{
    // The linux build runs it in tests only, on temp folders (no drive root).
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i], argv[i] + std::char_traits<char>::length(argv[i]));
    return dtf::Tidy(args, false);
}
#endif
