// The restart road's steps that change the machine, done for real through
// the services: boot-time files, boot status file, mark tags, the program
// volume's identity, disk signatures, usage records, tag files and the
// restart itself through the power seam (which tests replace). A front end
// derives from it and adds what it shows and asks: the GUI its dialogs, the
// console its printed lines.
#pragma once

#include "uimodel/applyroad.h"

namespace uim {

class CRestartRoadSystem : public IRestartRoadHost {
public:
    explicit CRestartRoadSystem(IManager* pMgr) : m_pMgr(pMgr) {}

    bool BootTimeFilesPresent() override;
    void InitDiskSignature(int32_t nDisk) override;
    bool SetBootStatusAside() override;
    void RestoreBootStatus() override;
    void CreateOsMarkTag() override;
    void RemoveOsMarkTag() override;
    void SaveInstallVolumeId() override;
    void AppendInfoCode(int nDisplayKind) override;
    void SaveUsageRecord() override;
    void DeleteStaleTags() override;
    bool Restart() override;

protected:
    IManager* m_pMgr;
};

// The restart the apply worker asks for when the rest of the queue cannot
// run under Windows: the restart dialog (restart only, no WinPE choice), the
// hand-off in the boot-time mode and the restart. 1 when the restart was
// asked for (accepted or refused), 0 when the user cancelled or something
// stopped the road before any change was kept.
int RebootToApplyInPreOS(IOperation* pOpt, IManager* pMgr, IRestartRoadHost* pHost);

} // namespace uim
