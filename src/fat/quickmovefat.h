// The FAT32 quick move: shifts the start of a FAT32 volume towards the end
// or the start of the disk by a whole number of clusters without copying it.
// The data area stays where it is; the reserved area and the FATs are
// written again at the new start with their old sizes, every cluster that
// stays inside the new data area keeps its sectors and only changes its
// number, and only the clusters that fall outside it are relocated. The
// volume keeps its number of sectors.
//
// What an interruption leaves without a journal: nothing is written before
// the plan is complete; the old volume is marked dirty before the first
// write. Moving towards the end, the data move writes only clusters free in
// the old FAT and a failure there gives the old volume back clean. Moving
// towards the start, relocated runs may land over the old FATs; from the
// first such write, and from the first folder rewritten by the entry update
// in either direction, the volume is between layouts until the reserved area
// is written at the new start.
//
// With a journal (FatQuickMoveParam::pszJournal) a cut leaves the old volume
// or the moved one. The journal is the in-place resizer's, in its two forms,
// and the resizer's Resume carries it on (fatresize.h): before the first
// write it holds the old boot sectors. The data move then writes only
// clusters free in the old FAT or past the old volume's end; the runs that
// land over the old reserved area and FATs are held in memory. Once the
// moved data is on the disk, the journal is replaced by the whole new layout
// at the new start (the held runs, every patched folder, the cluster runs,
// the reserved area) before its first write, and the next start writes it
// again to the end. A layout too large for the journal is not begun: the
// old volume is given back clean and the run fails with
// FATRS_ERR_JOURNAL_SIZE, so that the caller can move the volume another way.
#pragma once

#include "fat/fatresize.h"
#include "fat/fatstd.h"

class FatQuickMoveEngine : public FatResizeEngine {
public:
    FatQuickMoveEngine() { m_strLogSource = "quickmovefat"; }
    bool QuickMove(const FatQuickMoveParam& param, IProgress* pProgress);
    bool RenumberAndRewrite();
    bool AnalyseQuickMoveNode(FdtNode* pNode);

protected:
    bool AnalyseNode(FdtNode* pNode) override { return AnalyseQuickMoveNode(pNode); }
    // Runs are in the new numbering from the analysis on.
    uint32_t EntryCluster(uint32_t F) const override { return F; }
    // The resizer's layout journal; where it cannot take the layout, the
    // run stops before the layout's first write (FATRS_ERR_JOURNAL_SIZE).
    bool BeforeLayoutWrites(const std::vector<FolderWrite>& folders) override;
    bool SetUp(const FatQuickMoveParam& param);

    FatQuickMoveParam m_quick{};
    uint32_t m_nLostStart = 2;
    uint32_t m_nLostEnd = 2;
};
