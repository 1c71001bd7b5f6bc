// A stand-in for Windows' FAT-to-NTFS conversion tool: it speaks the tool's
// console dialogue from a script beside it, so the conversion runner is
// tested against a real child process on real pipes. "<name>.script" holds
// one step a line:
//   say TEXT    writes TEXT (\r, \n and \\ as escapes) and flushes
//   ask TEXT    writes TEXT, then reads one answer line from its input and
//               appends "answer:LINE" to "<name>.answers"
//   sleep MS    waits
//   exit CODE   ends with the code
// Its arguments go, joined by "|", into "<name>.args".
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string Unescape(const std::string& str)
{
    std::string out;
    for (size_t i = 0; i < str.size(); ++i) {
        if (str[i] == '\\' && i + 1 < str.size()) {
            const char ch = str[++i];
            out += ch == 'r' ? '\r' : ch == 'n' ? '\n' : ch;
        } else {
            out += str[i];
        }
    }
    return out;
}

int Run(const fs::path& self, const std::string& strArgs)
{
    const fs::path dir = self.parent_path();
    const std::string strName = self.stem().string();
    std::ofstream(dir / (strName + ".args"), std::ios::binary) << strArgs << "\n";
    std::ifstream script(dir / (strName + ".script"));
    std::string strLine;
    while (std::getline(script, strLine)) {
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        const size_t nBlank = strLine.find(' ');
        const std::string strVerb = strLine.substr(0, nBlank);
        const std::string strRest = nBlank == std::string::npos ? "" : strLine.substr(nBlank + 1);
        if (strVerb == "say" || strVerb == "ask") {
            const std::string strText = Unescape(strRest);
            std::fwrite(strText.data(), 1, strText.size(), stdout);
            std::fflush(stdout);
        }
        if (strVerb == "ask") {
            std::string strAnswer;
            int ch;
            while ((ch = std::fgetc(stdin)) != EOF && ch != '\n') {
                if (ch != '\r')
                    strAnswer += static_cast<char>(ch);
            }
            std::ofstream(dir / (strName + ".answers"), std::ios::app | std::ios::binary) << "answer:" << strAnswer << "\n";
        } else if (strVerb == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(strRest)));
        } else if (strVerb == "exit") {
            return std::stoi(strRest);
        }
    }
    return 0;
}

} // namespace

#ifdef _WIN32
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    wchar_t szSelf[MAX_PATH];
    GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    std::string strArgs;
    for (int i = 1; i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string str(n > 0 ? n - 1 : 0, '\0');
        if (n > 1)
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, str.data(), n, nullptr, nullptr);
        strArgs += (i > 1 ? "|" : "") + str;
    }
    return Run(fs::path(szSelf), strArgs);
}
#else
int main(int argc, char** argv)
{
    std::string strArgs;
    for (int i = 1; i < argc; ++i)
        strArgs += (i > 1 ? "|" : "") + std::string(argv[i]);
    return Run(fs::canonical("/proc/self/exe"), strArgs);
}
#endif
