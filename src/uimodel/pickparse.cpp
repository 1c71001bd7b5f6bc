#include "uimodel/pickparse.h"

namespace uim {

std::wstring FileNamePart(const std::wstring& strPath)
{
    const size_t nAt = strPath.rfind(L'\\');
    return nAt == std::wstring::npos ? std::wstring() : strPath.substr(nAt + 1);
}

void SplitPickedFiles(const wchar_t* pBuffer, size_t nChars, bool bFirstIsFolder,
                      std::vector<std::wstring>* pPaths, std::vector<std::wstring>* pNames)
{
    pPaths->clear();
    pNames->clear();
    // The strings, each cut at its zero; a buffer without one ends the last.
    std::vector<std::wstring> strings;
    size_t nAt = 0;
    while (nAt < nChars) {
        size_t nEnd = nAt;
        while (nEnd < nChars && pBuffer[nEnd] != 0)
            ++nEnd;
        if (nEnd == nAt)
            break;
        strings.emplace_back(pBuffer + nAt, nEnd - nAt);
        nAt = nEnd + 1;
    }
    if (strings.empty())
        return;
    if (!bFirstIsFolder) {
        pPaths->push_back(strings[0]);
        pNames->push_back(FileNamePart(strings[0]));
        return;
    }
    const std::wstring& strFolder = strings[0];
    const bool bEndsWithSeparator = !strFolder.empty() && strFolder.back() == L'\\';
    for (size_t i = 1; i < strings.size(); ++i) {
        pPaths->push_back(strFolder + (bEndsWithSeparator ? L"" : L"\\") + strings[i]);
        pNames->push_back(strings[i]);
    }
}

}  // namespace uim
