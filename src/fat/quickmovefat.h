// The FAT32 quick move: shifts the start of a FAT32 volume towards the end
// or the start of the disk by a whole number of clusters without copying it.
// The data area stays where it is; the reserved area and the FATs are
// written again at the new start with their old sizes, every cluster that
// stays inside the new data area keeps its sectors and only changes its
// number, and only the clusters that fall outside it are relocated. The
// volume keeps its number of sectors.
//
// What an interruption leaves: nothing is written before the plan is
// complete; the old volume is marked dirty before the first write. Moving
// towards the end, the data move writes only clusters free in the old FAT
// and a failure there gives the old volume back clean. Moving towards the
// start, relocated runs may land over the old FATs; from the first such
// write, and from the first folder rewritten by the entry update in either
// direction, the volume is between layouts until the reserved area is
// written at the new start.
#pragma once

#include "fat/fatreloc.h"
#include "fat/fatstd.h"

class FatQuickMoveEngine : public FatRelocEngine {
public:
    FatQuickMoveEngine() { m_strLogSource = "quickmovefat"; }
    bool QuickMove(const FatQuickMoveParam& param, IProgress* pProgress);
    bool RenumberAndRewrite();
    bool AnalyseQuickMoveNode(FdtNode* pNode);

protected:
    bool AnalyseNode(FdtNode* pNode) override { return AnalyseQuickMoveNode(pNode); }
    // Runs are in the new numbering from the analysis on.
    uint32_t EntryCluster(uint32_t F) const override { return F; }
    bool SetUp(const FatQuickMoveParam& param);

    FatQuickMoveParam m_param{};
    uint32_t m_nLostStart = 2;
    uint32_t m_nLostEnd = 2;
};
