#include "uimodel/fschoice.h"

#include "uimodel/filteredit.h"

namespace uim {

std::wstring ClusterLabel(uint64_t nBytes)
{
    return FsClusterLabel(nBytes);
}

std::vector<FsOffer> OfferFileSystems(int64_t S, uint32_t B, uint64_t nExFatMinSectors)
{
    std::vector<FsOffer> v;
    for (const FsOffered& o : FsOffers({S, B, nExFatMinSectors}, false))
        v.push_back({o.strName, o.nFileSystem});
    return v;
}

int PreselectFileSystem(const std::vector<FsOffer>& offers, int nCurrentCode)
{
    if (const wchar_t* pszWanted = FsFormatKeeps(nCurrentCode))
        for (size_t i = 0; i < offers.size(); ++i)
            if (offers[i].strName == pszWanted)
                return static_cast<int>(i);
    return offers.empty() ? -1 : 0;
}

ClusterChoice ClusterChoices(int nCode, int64_t S, uint32_t B)
{
    return FsClusterChoices(nCode, S, B);
}

int LabelWidth(const std::wstring& strText) { return static_cast<int>(GetTextCellWidth(strText)); }

bool IsValidLabelText(const std::wstring& strText)
{
    return strText.find_first_of(L".\"/\\[]|=,*?<>+:;") == std::wstring::npos;
}

int LabelWidthLimit(int nCode) { return FsLabelChars(nCode); }

bool FatKeepsLabel(const std::wstring& strText)
{
    return LabelWidth(strText) <= 11 && IsValidLabelText(strText);
}

int RequestFileSystem(int nCode, int64_t nSectors)
{
    return FsRequestCode(nCode, nSectors);
}

} // namespace uim
