#include "uimodel/attrdlgmodel.h"

#include <algorithm>
#include <cwchar>

#include "engine/fs/fstable.h"

namespace uim {

int LabelLimit(int32_t nFileSystem)
{
    return FsLabelChars(nFileSystem);
}

int LabelCells(const std::wstring& strLabel)
{
    int nCells = 0;
    for (wchar_t ch : strLabel)
        nCells += static_cast<uint32_t>(ch) > 127 ? 2 : 1;
    return nCells;
}

bool LabelCharAllowed(int nLimit, wchar_t ch)
{
    if (ch == L'&')
        return false;
    if (nLimit != 11)
        return true;
    return std::wcschr(L".\"/\\[]|=,*?<>+:;", ch) == nullptr || ch == 0;
}

bool LabelFits(int32_t nFileSystem, const std::wstring& strLabel)
{
    return LabelCells(strLabel) <= LabelLimit(nFileSystem) && strLabel.size() <= kLabelUnits;
}

void CopyLabelField(const std::wstring& strLabel, wchar_t* pField, size_t nUnits)
{
    if (nUnits == 0)
        return;
    const size_t n = std::min({strLabel.size(), nUnits - 1, kLabelUnits});
    for (size_t i = 0; i < n; ++i)
        pField[i] = strLabel[i];
    for (size_t i = n; i < nUnits; ++i)
        pField[i] = 0;
}

namespace {

std::wstring LetterItem(wchar_t ch)
{
    return std::wstring(1, ch) + L":";
}

}  // namespace

LetterChoices BuildLetterChoices(uint32_t nUsedMask, wchar_t chCurrent, const std::wstring& strNoLetter)
{
    LetterChoices choices;
    choices.vecItems.push_back(strNoLetter);
    int nOwn = -1;
    int nFirstFree = -1;
    for (int n = 2; n <= 25; ++n) {
        const wchar_t ch = static_cast<wchar_t>(L'A' + n);
        const bool bOwn = ch == chCurrent;
        const bool bFree = (nUsedMask & (1u << n)) == 0;
        if (!bOwn && !bFree)
            continue;
        choices.vecItems.push_back(LetterItem(ch));
        const int nIndex = static_cast<int>(choices.vecItems.size()) - 1;
        if (bOwn)
            nOwn = nIndex;
        else if (nFirstFree < 0)
            nFirstFree = nIndex;
    }
    if (nOwn >= 0)
        choices.nSelected = nOwn;
    else if (chCurrent == L'*' && nFirstFree >= 0)
        choices.nSelected = nFirstFree;
    return choices;
}

std::optional<wchar_t> LetterToQueue(const LetterChoices& choices, int nChosen, wchar_t chCurrent)
{
    if (nChosen < 0 || static_cast<size_t>(nChosen) >= choices.vecItems.size())
        return std::nullopt;
    const wchar_t chChosen = nChosen == 0 ? L'*' : choices.vecItems[static_cast<size_t>(nChosen)][0];
    if (chChosen == chCurrent)
        return std::nullopt;
    return chChosen;
}

const std::vector<BootCodeItem>& BootCodeItems()
{
    static const std::vector<BootCodeItem> items = {
        {0, L"Windows XP/2000/2003"},
        {1, L"Windows Vista/2008"},
        {2, L"Windows 7/8/10/11/2011/2012"},
    };
    return items;
}

int DefaultBootCodePosition(uint32_t nMajor, uint32_t nMinor)
{
    if (nMajor == 5)
        return 0;
    if (nMajor == 6 && nMinor == 0)
        return 1;
    return 2;
}

std::vector<std::wstring> RebuildMbrQuestions(IDisk* pDisk)
{
    std::vector<std::wstring> vec;
    if (!pDisk)
        return vec;
    if (pDisk->IsGpt())
        vec.push_back(L"3191");
    IPartMgr* pMgr = pDisk->GetPartMgr();
    for (IPart* p = pMgr ? pMgr->GetFirstPart() : nullptr; p; p = pMgr->GetNextPart()) {
        if (p->GetSystemId() == 0x82) {
            vec.push_back(L"1065");
            break;
        }
    }
    return vec;
}

std::vector<StyleItem> InitDiskStyles(bool bWin2kOrXp, bool bOs64Bit)
{
    std::vector<StyleItem> vec = {{L"MBR", 0}};
    if (!bWin2kOrXp || bOs64Bit)
        vec.push_back({L"GPT", 1});
    return vec;
}

int32_t InitDiskMbrArgument(int32_t nItemData)
{
    return nItemData == 0 ? 1 : 0;
}

bool DiskHasPartitions(IDisk* pDisk)
{
    IPartMgr* pMgr = pDisk ? pDisk->GetPartMgr() : nullptr;
    for (IPart* p = pMgr ? pMgr->GetFirstPart() : nullptr; p; p = pMgr->GetNextPart())
        if (!FsIsFree(p->GetFileSystem()))
            return true;
    return false;
}

std::vector<std::wstring> InitDiskQuestions(IDisk* pDisk)
{
    if (DiskHasPartitions(pDisk))
        return {L"3192"};
    return {};
}

ClearDiskOptions ClearDiskStartOptions(IDisk* pDisk)
{
    ClearDiskOptions options;
    IPartMgr* pMgr = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (pMgr && pMgr->GetPartCount() == 1) {
        IPart* p = pMgr->GetFirstPart();
        if (p && p->GetSystemId() == 0) {
            options.bEraseSelected = true;
            options.bPlainEnabled = false;
        }
    }
    return options;
}

bool DiskHoldsBootPartition(IDisk* pDisk)
{
    IPartMgr* pMgr = pDisk ? pDisk->GetPartMgr() : nullptr;
    for (IPart* p = pMgr ? pMgr->GetFirstPart() : nullptr; p; p = pMgr->GetNextPart())
        if (p->IsBoot())
            return true;
    return false;
}

}  // namespace uim
