#include "uimodel/winpemedia.h"

#include <cwctype>

namespace uim {

std::wstring PeKitScriptPath(const std::wstring& strWim)
{
    std::wstring str = strWim;
    for (int i = 0; i < 2; ++i) {
        const size_t n = str.rfind(L'\\');
        if (n == std::wstring::npos)
            break;
        str.resize(n);
    }
    return str + L"\\pesetenv.cmd";
}

std::wstring PeQuotedSource(const std::wstring& strPath)
{
    std::wstring str = strPath;
    if (str.size() > 257)
        str.resize(257);
    return L"\"" + str + L"\"";
}

std::wstring PeIsoName(const std::wstring& strChosen)
{
    std::wstring lower;
    for (wchar_t c : strChosen)
        lower += static_cast<wchar_t>(std::towlower(c));
    const bool bEnds = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, L".iso") == 0;
    return bEnds ? strChosen : strChosen + L".iso";
}

int PeOutputKind(PeOutput out)
{
    return out == PeOutput::Cd ? 0 : out == PeOutput::Iso ? 1 : 2;
}

PeOutputControls PeControlsFor(PeOutput out)
{
    PeOutputControls c;
    c.bUsbList = out == PeOutput::Usb;
    c.bCdList = out == PeOutput::Cd;
    c.bIsoBrowse = out == PeOutput::Iso;
    return c;
}

std::wstring PeDriveOfRow(const std::wstring& strRow)
{
    if (strRow.size() >= 2 && std::iswalpha(strRow[0]) && strRow[0] < 0x80 && strRow[1] == L':' &&
        (strRow.size() == 2 || strRow[2] == L' ' || strRow[2] == L'\\'))
        return std::wstring(1, static_cast<wchar_t>(std::towupper(strRow[0]))) + L":";
    return std::wstring();
}

std::wstring PeOutputTarget(PeOutput out, const std::wstring& strUsbRow, const std::wstring& strCdRow,
                            const std::wstring& strIsoPath)
{
    switch (out) {
    case PeOutput::Usb:
        return PeDriveOfRow(strUsbRow);
    case PeOutput::Cd:
        return PeDriveOfRow(strCdRow);
    case PeOutput::Iso:
        break;
    }
    return strIsoPath;
}

std::wstring PeFinishText(bool bSuccess, int nTargetKind, const std::wstring& strResult,
                          const std::function<std::wstring(const wchar_t*)>& text)
{
    if (!bSuccess)
        return text(L"0745");
    if (nTargetKind == 1) {
        std::wstring str = text(L"0744");
        const size_t n = str.find(L"%s");
        if (n != std::wstring::npos)
            str.replace(n, 2, strResult);
        return str;
    }
    std::wstring str = text(L"1013");
    if (nTargetKind == 2)
        str += text(L"1012");
    return str;
}

std::wstring PeUsageLabel(const std::wstring& strDriverLabel, int nTargetKind)
{
    const wchar_t* psz = nTargetKind == 0 ? L"2cd" : nTargetKind == 1 ? L"exp-iso" : nTargetKind == 2 ? L"2u" : L"";
    return strDriverLabel + L"/" + psz;
}

std::wstring PeDriverTitle(const std::wstring& strPath)
{
    const size_t nSlash = strPath.rfind(L'\\');
    std::wstring name = nSlash == std::wstring::npos ? strPath : strPath.substr(nSlash + 1);
    const size_t nDot = name.rfind(L'.');
    if (nDot != std::wstring::npos)
        name.resize(nDot);
    return name;
}

std::vector<PeDriverRow> PeDriverRows(const std::vector<std::wstring>& vecPaths)
{
    std::vector<PeDriverRow> rows;
    for (const std::wstring& str : vecPaths)
        PeAddDriver(&rows, str);
    return rows;
}

bool PeAddDriver(std::vector<PeDriverRow>* pRows, const std::wstring& strPath)
{
    if (strPath.empty())
        return false;
    for (const PeDriverRow& r : *pRows)
        if (r.strPath == strPath)
            return false;
    pRows->push_back({PeDriverTitle(strPath), strPath});
    return true;
}

int PeFirstSelected(const std::vector<bool>& vecSelected)
{
    for (size_t i = 0; i < vecSelected.size(); ++i)
        if (vecSelected[i])
            return static_cast<int>(i);
    return -1;
}

std::vector<std::wstring> PeDriverPaths(const std::vector<PeDriverRow>& rows)
{
    std::vector<std::wstring> v;
    for (const PeDriverRow& r : rows)
        v.push_back(r.strPath);
    return v;
}

std::wstring PeDriverLabel(size_t nRows)
{
    return nRows ? L"addrive1" : L"addrive0";
}

PeCountdownTick PeCountdown(int* pnLeft)
{
    PeCountdownTick t;
    t.nShown = *pnLeft;
    t.bEnd = *pnLeft <= 0;
    --*pnLeft;
    return t;
}

std::wstring PeCandidateText(const std::wstring& strConverted)
{
    if (strConverted.size() <= 63)
        return strConverted;
    return strConverted.substr(0, 60) + L"...";
}

}  // namespace uim
