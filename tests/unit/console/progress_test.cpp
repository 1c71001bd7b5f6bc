// The console's progress lines, driven by a real progress object in
// callback mode.
#include <gtest/gtest.h>

#include "console/cmdoperation.h"
#include "contest.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"

namespace {

// Names each task "task N".
class NamingOperation : public COperation {
public:
    int GetTaskName(int32_t nIndex, wchar_t* pszBuf, uint32_t nChars) override
    {
        std::swprintf(pszBuf, nChars, L"task %d", static_cast<int>(nIndex));
        return 1;
    }
};

std::wstring Padded(const std::wstring& str)
{
    return str + std::wstring(100 - str.size(), L' ') + L"\r";
}

TEST(ConsoleProgress, HeaderOncePerStepThenOneLinePerUpdate)
{
    KeyLang lang;
    ConCapture out;
    NamingOperation op;
    CProgress progress;
    ProgressNotify notice{};
    notice.Target = reinterpret_cast<uintptr_t>(&ConsoleProgressCallback);
    notice.Context = &op;
    progress.SetNotifyTarget(&notice);
    progress.EnableCallbackMode();

    progress.SetStepCount(2);
    progress.SetStep(0);
    progress.SetDescription(L"Creating");
    progress.SetPercent(0);
    progress.Update();
    const std::wstring strFirst = out.Text();
    EXPECT_EQ(strFirst.find(L"    task 0\n\nCreating\n"), 0u) << std::string(strFirst.begin(), strFirst.end());
    EXPECT_NE(strFirst.find(Padded(L"<0265>: 0%, <0266>: 0%. ")), std::wstring::npos);

    out.Clear();
    progress.SetStatusText(L"shown only in the window");
    progress.Update();
    EXPECT_EQ(out.Text().find(L"task 0"), std::wstring::npos);
    EXPECT_EQ(out.Text().find(L"shown only"), std::wstring::npos);
    EXPECT_EQ(progress.GetStatusText(), nullptr);

    out.Clear();
    progress.SetStep(1);
    progress.Update();
    EXPECT_EQ(out.Text().find(L"    task 1\n\n"), 0u);

    // The check phase announces itself before its task.
    out.Clear();
    progress.SetStep(2);
    progress.SetTaskKind(10);
    progress.Update();
    EXPECT_EQ(out.Text().find(L"<1174>\n\n    task 2\n\n"), 0u);
}

} // namespace
