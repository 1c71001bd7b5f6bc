#include "uimodel/sidemodel.h"

#include <string>

namespace uim {

int SidePanelHeight(int nRows, int nTitleTop)
{
    return kSideTitleHeight - nTitleTop + kSideRowHeight * nRows;
}

std::vector<int> SideRelayoutTops(const std::vector<bool>& abAvailable, int nFirstTop)
{
    std::vector<int> tops;
    int nOffset = 0;
    for (size_t i = 0; i < abAvailable.size(); ++i) {
        int nTop = nFirstTop + kSideRowHeight * static_cast<int>(i);
        if (abAvailable[i]) {
            tops.push_back(nTop - nOffset);
        } else {
            tops.push_back(-1);
            nOffset += kSideRowHeight;
        }
    }
    return tops;
}

std::wstring SideFieldText(const std::wstring& s)
{
    return s.size() > static_cast<size_t>(kSideTextMax) ? s.substr(0, kSideTextMax) : s;
}

std::wstring NumberedRowText(int n, const std::wstring& strText)
{
    return SideFieldText(std::to_wstring(n) + L"." + strText);
}

std::vector<SideRowDef> SideBarRows(int nPanel, bool bWinPE, int nMajor, int nMinor)
{
    std::vector<SideRowDef> rows;
    if (nPanel == 0) {
        rows.push_back({L"0045", 32139, 7005, 5345, 5346});
        rows.push_back({L"0438", 32138, 7004, 5347, 5348});
        if (!bWinPE)
            rows.push_back({L"0742", 32146, 5113, 5349, 5350});
        if (bWinPE)
            rows.push_back({L"1084", 32150, 5132, 5132, 5132});
        if (!bWinPE)
            rows.push_back({L"4031", 32163, 5558, 5559, 5560});
        rows.push_back({L"1611", kMsgAllTools, 5381, 5383, 5382});
        return rows;
    }
    const SideRowDef ops[] = {
        {L"0426", 32113, 331, 332, 5270},   {L"0084", 32124, 445, 5271, 5272},
        {L"0083", 32125, 446, 5275, 5281},  {L"0427", 32134, 474, 5282, 5284},
        {L"5012", 32162, 5531, 5534, 5533}, {L"0046", 32114, 325, 326, 5307},
        {L"0042", 32115, 322, 323, 5308},   {L"0049", 32116, 336, 316, 5309},
        {L"0048", 32117, 318, 319, 5310},   {L"0439", 32120, 304, 305, 5311},
        {L"1155", 32151, 5155, 5312, 5313}, {L"0070", 32122, 310, 311, 5314},
        {L"0379", 32123, 313, 314, 5315},   {L"0091", 32143, 5388, 5387, 5386},
        {L"0089", 32144, 5440, 5447, 5442}, {L"0067", 32121, 307, 308, 5320},
        {L"", 32145, 7002, 5321, 5322},     {L"0051", 32126, 469, 5318, 5319},
        {L"0071", 32119, 321, 334, 5323},   {L"0052", 32127, 466, 5326, 5327},
        {L"0431", 32128, 470, 5328, 5329},  {L"0053", 32132, 468, 5330, 5331},
        {L"0055", 32131, 472, 5332, 5333},  {L"0428", 32129, 467, 5334, 5335},
        {L"0135", 32118, 328, 329, 5336},   {L"0069", 32130, 310, 311, 5314},
        {L"0085", 32142, 7001, 5339, 5340}, {L"0088", 32141, 7006, 5337, 5338},
        {L"0057", 32140, 7003, 5316, 5317}, {L"5119", 32989, 5659, 5661, 5660},
        {L"2200", 32983, 5545, 5547, 5546}, {L"3219", 32986, 5590, 5592, 5591},
        {L"0270", 32133, 471, 5341, 5342},
    };
    // Version 6.1 or later; a test of each part alone would refuse 10.0.
    const bool bSpeedTest = !bWinPE && (nMajor > 6 || (nMajor == 6 && nMinor >= 1));
    for (const SideRowDef& r : ops) {
        if (bWinPE && (r.nMsg == 32162 || r.nMsg == 32986))
            continue;
        if (r.nMsg == 32989 && !bSpeedTest)
            continue;
        rows.push_back(r);
    }
    return rows;
}

SideBarPlace PlaceSideBar(int nClientHeight, int hA, int hB, int hPending)
{
    SideBarPlace p;
    p.nContentHeight = hA + hB + 20 + (hPending > 0 ? hPending + 10 : 0);
    p.nWidth = p.nContentHeight > nClientHeight ? 200 : 218;
    p.ptWizards = {6, 6};
    p.ptOperations = {6, hA + 16};
    p.ptPending = {6, hA + hB + 26};
    return p;
}

} // namespace uim
