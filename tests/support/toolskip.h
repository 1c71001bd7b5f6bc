// A check judged by an outside tool (or by a fixture such a tool made) cannot
// run without it. On a developer's machine that lacks the tool the test is
// skipped; in CI (CI=true) scripts/setup installed every tool, so a missing
// one is a fault of the run and the test fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace zxtest {

inline bool ToolsRequired()
{
    const char* psz = std::getenv("CI");
    return psz && std::strcmp(psz, "true") == 0;
}

} // namespace zxtest

// Used as GTEST_SKIP() is: ZX_SKIP_WITHOUT_TOOL() << "why";
#define ZX_SKIP_WITHOUT_TOOL()                                                                              \
    return GTEST_MESSAGE_AT_(__FILE__, __LINE__,                                                            \
                             zxtest::ToolsRequired() ? "missing in CI, where every tool is installed: " : "", \
                             zxtest::ToolsRequired() ? ::testing::TestPartResult::kFatalFailure               \
                                                     : ::testing::TestPartResult::kSkip)
