// The restart road as a window shows it: the restart dialog over the hidden
// owner, the road's questions and texts in message boxes owned by it. The
// summary offers the modes its lock pass allows; the progress window's
// carry-over after a run the rest of which needs a restart is restart-only,
// without WinPE.
#pragma once

#include "afx/afxwin.h"
#include "uimodel/restarthost.h"

class IOperation;

class CWindowRestartHost final : public uim::CRestartRoadSystem {
public:
    CWindowRestartHost(CWnd* pOwner, IManager* pManager, IOperation* pOperation, bool bRestartOnly)
        : CRestartRoadSystem(pManager), m_pOwner(pOwner), m_pOperation(pOperation), m_bRestartOnly(bRestartOnly)
    {
    }

    void ShowDiskIdConflict(int32_t nLaterDisk, int32_t nEarlierDisk) override;
    int RunRestartDialog(bool bModeChoice, bool bWinPEHint, uint8_t* pMode) override;
    bool AskClearDestination(int32_t nDestDisk) override;
    void ShowText(const wchar_t* pszKey) override;

private:
    CWnd* m_pOwner;
    IOperation* m_pOperation;
    bool m_bRestartOnly;
};
