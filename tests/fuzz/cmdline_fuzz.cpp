// libFuzzer target for the console's command-line parser: the input is the
// text of a command line (two bytes per character, little-endian), parsed
// as the program parses its own, sizes and offsets included. The language
// table is empty (the built-in English texts stand in) and the console's
// output goes nowhere.
//
// Seeds: build/fixtures/fuzz-cmdline, made from tests/fuzz/corpus/cmdline.txt
// (one command line per line); the target runs as
//   build/linux/bin/fuzz_cmdline found build/fixtures/fuzz-cmdline
#include <cstddef>
#include <cstdint>
#include <string>

#include "cmdlinefuzz.h"
#include "console/conout.h"
#include "engine/lang/translang.h"
#include "silentlog.h"

namespace {

class EmptyLang : public ILang {
public:
    const std::wstring& GetString(const wchar_t*) override { return m_strNone; }
    int Reload() override { return 0; }
    const char* GetLanguageCode() override { return "en"; }

private:
    std::wstring m_strNone;
};

} // namespace

ILang* GetObjectLang()
{
    static EmptyLang s_lang;
    return &s_lang;
}

void ConPrint(const std::wstring&) {}

// The parser asks the file-system table which code a /fs: value names; the
// table stands on the engines, which this target leaves out. Here every
// short value of letters and digits names a code, so both roads are fuzzed.
int32_t FsBySwitch(const std::wstring& strValue)
{
    if (strValue.empty() || strValue.size() > 5)
        return -1;
    for (wchar_t ch : strValue)
        if (!((ch >= L'a' && ch <= L'z') || (ch >= L'0' && ch <= L'9')))
            return -1;
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    ZxFuzzCmdLineInput(pData, nSize);
    return 0;
}
