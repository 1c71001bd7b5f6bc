// The program's own version: three integers and their text "major.minor.third",
// as the build set them. Links, usage events and the update check use it.
#pragma once

#include <string>

struct ProgramVersion {
    int nMajor;
    int nMinor;
    int nThird;
};

ProgramVersion GetProgramVersion();
std::wstring GetProgramVersionText();
// Tests: pretend to be another version; null restores the build's.
void SetProgramVersionForTest(const ProgramVersion* pVersion);
// D newer than P: compared field by field as signed integers.
bool IsVersionNewer(const ProgramVersion& d, const ProgramVersion& p);
