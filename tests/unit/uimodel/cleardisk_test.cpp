#include <gtest/gtest.h>

#include "uimodel/cleardisk.h"

using namespace uim;

TEST(ClearDiskCheck, RefusalAndQuestionsByMachineAndDisk)
{
    struct Case {
        bool bWinPE, bRunning, bBoot;
        const wchar_t* pszRefusal;
        std::vector<std::wstring> questions;
    };
    const Case cases[] = {
        // An image disk, or a data disk: one question before queuing.
        {false, false, false, L"", {L"3194"}},
        // The running Windows' disk outside WinPE: refused, nothing asked.
        {false, true, true, L"3196", {}},
        // From WinPE the boot partition is asked about once, then the clear.
        {true, true, true, L"", {L"0150", L"3194"}},
        {true, false, true, L"", {L"0150", L"3194"}},
    };
    for (const Case& c : cases) {
        WipeFacts f;
        f.bWinPE = c.bWinPE;
        f.bRunningWindows = c.bRunning;
        f.bDiskHoldsBoot = c.bBoot;
        const ClearDiskCheck check = CheckClearDisk(f);
        EXPECT_EQ(check.strRefusal, c.pszRefusal) << c.bWinPE << c.bRunning << c.bBoot;
        EXPECT_EQ(check.vecQuestions, c.questions) << c.bWinPE << c.bRunning << c.bBoot;
    }
}
