// Shared entry of every unit-test program.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>

#include "services/gadata.h"
#endif

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int nResult = RUN_ALL_TESTS();
#ifdef _WIN32
    // The program waits for its last usage-event sender and then ends its
    // process directly; its tests end the same way. Workers they left behind
    // (senders, downloads, a repaint ticker) then never run into the static
    // objects being destroyed: under Wine such a worker crashed at exit now
    // and then, and Wine's debugger held the crashed program until the
    // test's time limit.
    WaitForGASendThread(10000);
    std::fflush(nullptr);
    ::ExitProcess(static_cast<UINT>(nResult));
#endif
    return nResult;
}
