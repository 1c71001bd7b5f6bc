// What a power cut may have left, settled at every start of the program (its
// windows, its console mode and the boot-time runner) before anything reads
// the layout: a GPT whose two copies a cut table write left out of step
// (gptmend.h), a move its journal says did not end (moveresume.h), and the
// replacements of the hand-off file that never took its name. Each step logs
// what it did; none stops the start.
#pragma once

#include <string>

// strFolder: the program's folder (where moves of disks that are not images
// keep their journal).
void SettleCutsAtStart(const std::wstring& strFolder);
