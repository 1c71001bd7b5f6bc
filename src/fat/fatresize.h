// The FAT32 resizer: grows or shrinks a FAT32 volume in place (the
// partition keeps its start), optionally with a larger cluster size when
// growing or a smaller one when shrinking. The partition entry is not
// touched here.
//
// What an interruption leaves: before the data move nothing has changed.
// The volume is marked dirty before the first write. During the data move
// only clusters free in the old FAT are written, so the old volume is whole
// and a failure gives it back its clean mark; except when a growing run had
// to reuse clusters that earlier moves vacated (HasReusedVacated): from that
// move on, the files whose vacated clusters were reused read other data
// through the old layout. From the first folder rewritten by the entry
// update until the reserved area is written the volume is between layouts
// and stays marked dirty.
//
// With a journal (FatResizeParam::pszJournal) a cut leaves either volume:
// before the first write the journal holds the old boot sectors, and the next
// start gives them back (the old volume, clean) as long as no move overwrote
// a vacated cluster; once the data has moved, the journal is replaced by the
// whole new layout (patched folders, cluster runs, reserved area) before its
// first write, and the next start writes it again to the end (Resume). The
// new layout is written into the journal beside the old boot sectors and one
// slot write hands over to it (CMoveJournal::Supersede), so a cut in that
// step leaves one of the two whole.
#pragma once

#include "fat/fatreloc.h"
#include "fat/fatstd.h"

class FatResizeEngine : public FatRelocEngine {
public:
    FatResizeEngine() { m_strLogSource = "fatresize"; }
    bool Resize(const FatResizeParam& param, IProgress* pProgress);
    // The steps of Resize up to its plan, nothing written: false (the code
    // set) when Resize would stop before its first write.
    bool Plan(const FatResizeParam& param, IProgress* pProgress);
    bool RelocateAndRewrite();
    // Carries on a run a cut stopped, from its journal: 1 the new layout is
    // written whole, 2 the old volume's boot sectors are back (the cut came
    // before the new layout's first write), 0 failure (the code is set).
    int Resume(const wchar_t* pszJournal, IProgress* pProgress);

protected:
    // Set-up shared with the copy engine: parameters, sides, old geometry,
    // layout, cluster map. False with the code set.
    bool SetUp(const FatResizeParam& param, IProgress* pProgress);
    // The driver's steps up to the end of the analysis.
    bool ScanAndAnalyse();
    bool BeforeLayoutWrites(const std::vector<FolderWrite>& folders) override;
    // The journal that gives the old boot sectors back; false when it cannot
    // be written (nothing was written to the disk).
    bool WriteUndoJournal();
    // The journal goes once the old volume is whole and clean again.
    void DropJournalIfClean();
    bool ReplayLayout(const std::vector<uint8_t>& tail);

    FatResizeParam m_param{};
    std::wstring m_strJournal;   // empty: the run keeps no journal
    const wchar_t* m_pszWorking = L"Working...";
    const wchar_t* m_pszAnalysing = L"Analysing...";
};
