#include "engine/exec/startsettle.h"

#include "engine/core/gptmend.h"
#include "engine/exec/moveresume.h"
#include "engine/ops/handoff.h"
#include "engine/ops/winfolderfiles.h"
#include "engine/report/logfile.h"

void SettleCutsAtStart(const std::wstring& strFolder)
{
    // The tables first: a move's resume reads them, and a disk whose primary
    // GPT is damaged is read-only to every step after this one.
    const int nMended = MendCutGptTables();
    if (nMended > 0)
        GetObjectLog()->Write("%s: %d disk(s) had a GPT a cut left out of step; it is mended.", ZX_LOC, nMended);
    ResumeMovesAtStart(strFolder);
    std::wstring strHandoff;
    if (HandoffFilePath(&strHandoff) && !WinFolderSettleFile(strHandoff))
        GetObjectLog()->Write("%s: What a cut left beside %ls cannot be settled now.", ZX_LOC, strHandoff.c_str());
}
