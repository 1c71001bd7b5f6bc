// Whether the running Windows may be offered the Windows 11 readiness check:
// a workstation edition, major version 10 or more, below the first Windows 11
// build. The frame starts the automatic offer and shows the check button
// only then.
#pragma once

#include <cstdint>

constexpr uint32_t kFirstWindows11Build = 22000;

// The rule over what the system reported (a build that cannot be read is 0).
bool IsWin11CandidateFor(bool bServer, uint32_t nBuild, bool bWindows10);
// Asks the system services in the rule's order (edition, build, version) and
// logs the question that said no.
bool IsWin11Candidate();
