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
#pragma once

#include "fat/fatreloc.h"
#include "fat/fatstd.h"

class FatResizeEngine : public FatRelocEngine {
public:
    FatResizeEngine() { m_strLogSource = "fatresize"; }
    bool Resize(const FatResizeParam& param, IProgress* pProgress);
    bool RelocateAndRewrite();

protected:
    // Set-up shared with the copy engine: parameters, sides, old geometry,
    // layout, cluster map. False with the code set.
    bool SetUp(const FatResizeParam& param, IProgress* pProgress);
    // The driver's steps up to the end of the analysis.
    bool ScanAndAnalyse();

    FatResizeParam m_param{};
    const wchar_t* m_pszWorking = L"Working...";
    const wchar_t* m_pszAnalysing = L"Analysing...";
};
