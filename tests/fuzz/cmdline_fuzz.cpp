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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    ZxFuzzCmdLineInput(pData, nSize);
    return 0;
}
