#include "uimodel/wtgrules.h"

#include <cwchar>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "services/diskhelp.h"

namespace uim {

namespace {

wchar_t DriveUpper(wchar_t ch)
{
    return ch >= L'a' && ch <= L'z' ? static_cast<wchar_t>(ch - L'a' + L'A') : ch;
}

wchar_t DriveLower(wchar_t ch)
{
    return ch >= L'A' && ch <= L'Z' ? static_cast<wchar_t>(ch - L'A' + L'a') : ch;
}

bool HasLetter(wchar_t ch)
{
    return ch != 0 && ch != L'*';
}

uint64_t Bytes(int64_t nSectors, uint32_t nBytesPerSector)
{
    return nSectors > 0 ? static_cast<uint64_t>(nSectors) * nBytesPerSector : 0;
}

std::wstring Cut(std::wstring str, size_t nMax)
{
    if (str.size() > nMax)
        str.resize(nMax);
    return str;
}

}  // namespace

std::vector<WtgDiskFacts> ReadWtgDisks(IDiskMgr* pMgr)
{
    std::vector<WtgDiskFacts> vec;
    if (!pMgr)
        return vec;
    for (IDisk* pDisk = pMgr->GetFirstDisk(); pDisk; pDisk = pMgr->GetNextDisk()) {
        WtgDiskFacts disk;
        disk.nDiskIndex = pDisk->GetDiskIndex();
        wchar_t szBus[32] = {};
        disk.bBusKnown = pDisk->GetBusTypeName(szBus) != 0;
        szBus[31] = 0;
        disk.strBus = szBus;
        disk.bDynamic = pDisk->IsDynamic() != 0;
        disk.bOffline = pDisk->IsOffline() != 0;
        disk.bGpt = pDisk->IsGpt() != 0;
        disk.bRemovable = pDisk->IsRemovable() != 0;
        disk.nBytesPerSector = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
        disk.nTotalSector = static_cast<uint64_t>(pDisk->GetTotalSector());
        wchar_t szProduct[256] = {};
        pDisk->GetProductName(szProduct, 256);
        szProduct[255] = 0;
        disk.strProduct = szProduct;
        if (IPartMgr* pPartMgr = pDisk->GetPartMgr()) {
            for (IPart* pPart = pPartMgr->GetFirstPart(); pPart; pPart = pPartMgr->GetNextPart()) {
                const PartInfo* pInfo = pPart->GetPartInfo();
                if (!pInfo)
                    continue;
                WtgPartFacts part;
                part.chLetter = pInfo->chLetter;
                part.nTotalSector = pInfo->nTotalSector;
                part.bPrimary = pInfo->bPrimary != 0;
                part.bBitLocker = pInfo->bBitLocker != 0;
                part.bUnallocated = FsIsUnallocated(pInfo->nFileSystem);
                disk.vecParts.push_back(part);
            }
        }
        vec.push_back(std::move(disk));
    }
    return vec;
}

bool IsWtgUsbDisk(const WtgDiskFacts& disk)
{
    return disk.bBusKnown && disk.strBus == L"USB";
}

WtgTargetList BuildWtgTargetList(const std::vector<WtgDiskFacts>& vecDisks, const std::wstring& strWindowsFolder,
                                 const std::wstring& strNoTargetText)
{
    WtgTargetList list;
    const wchar_t chWindows = WtgPathDrive(strWindowsFolder);
    for (const WtgDiskFacts& disk : vecDisks) {
        if (disk.bDynamic || !IsWtgUsbDisk(disk))
            continue;
        for (const WtgPartFacts& part : disk.vecParts) {
            if (HasLetter(part.chLetter) && DriveUpper(part.chLetter) == chWindows)
                continue;
            WtgDeviceEntry entry;
            entry.nSize = Bytes(part.nTotalSector, disk.nBytesPerSector);
            entry.bPrimary = part.bPrimary;
            entry.bGptDisk = disk.bGpt;
            entry.bBitLocker = part.bBitLocker;
            entry.bUnallocated = part.bUnallocated;
            entry.chLetter = part.chLetter;
            entry.nDiskIndex = disk.nDiskIndex;
            if (HasLetter(part.chLetter)) {
                wchar_t szItem[400];
                std::swprintf(szItem, 400, L"%lc: (%ls, %0.2fGB)", static_cast<wint_t>(part.chLetter),
                              disk.strProduct.c_str(), static_cast<double>(entry.nSize) / (1ull << 30));
                list.vecItems.push_back(szItem);
                list.vecLettered.push_back(entry);
            } else if (!part.bUnallocated) {
                entry.strProductName = Cut(disk.strProduct, 127);
                list.vecLetterless.push_back(entry);
            }
        }
    }
    for (const WtgDeviceEntry& entry : list.vecLetterless) {
        wchar_t szItem[400];
        std::swprintf(szItem, 400, L"(%ls %0.2fGB)", entry.strProductName.c_str(),
                      static_cast<double>(entry.nSize >> 20) / 1024.0);
        list.vecItems.push_back(szItem);
    }
    if (list.vecItems.empty()) {
        list.vecItems.push_back(strNoTargetText);
        list.bNoTarget = true;
    }
    return list;
}

std::wstring CheckWtgTarget(const WtgTargetList& list, int nSel)
{
    if (list.vecLettered.empty() && list.vecLetterless.empty())
        return L"0837";
    // No selection indexes nothing.
    if (nSel < 0)
        return L"0810";
    if (static_cast<size_t>(nSel) >= list.vecLettered.size())
        return L"0839";
    const WtgDeviceEntry& entry = list.vecLettered[static_cast<size_t>(nSel)];
    if (entry.bGptDisk)
        return L"0838";
    if (entry.bBitLocker)
        return L"0841";
    if (!entry.bPrimary)
        return L"0832";
    if (entry.nSize < kWtgMinTargetBytes)
        return L"0833";
    return L"";
}

wchar_t WtgPathDrive(const std::wstring& strPath)
{
    std::wstring str = strPath;
    // "\\?\D:\..." and "\??\D:\..." name the same volume as "D:\...".
    if (str.rfind(L"\\\\?\\", 0) == 0 || str.rfind(L"\\??\\", 0) == 0)
        str = str.substr(4);
    if (str.size() >= 2 && str[1] == L':') {
        const wchar_t ch = DriveUpper(str[0]);
        if (ch >= L'A' && ch <= L'Z')
            return ch;
    }
    return 0;
}

WtgProceedCheck CheckWtgProceed(const WtgProceedFacts& facts)
{
    WtgProceedCheck check;
    if (!facts.bTargetFound)
        check.strRefusal = L"0810";
    else if (facts.bBeforeVista && facts.bTargetRemovable)
        check.strRefusal = L"1077";
    else if (facts.strSelectedText.empty())
        check.strRefusal = L"0810";
    else if (facts.strImagePath.empty() || WtgSourceKind(facts.strImagePath) == WtgSource_Bad)
        check.strRefusal = L"0811";
    else if (WtgPathDrive(facts.strImagePath) != 0 &&
             WtgPathDrive(facts.strImagePath) == DriveUpper(facts.strSelectedText[0]))
        check.strRefusal = L"0812";
    else if (!facts.pList)
        check.strRefusal = L"0810";
    else
        check.strRefusal = CheckWtgTarget(*facts.pList, facts.nSel);
    if (!check.strRefusal.empty())
        return check;
    check.source = WtgSourceKind(facts.strImagePath);
    // An install.wim is refused before anything is asked: nothing would be prepared from it.
    if (check.source == WtgSource_Wim) {
        check.strRefusal = WtgOutcomeTextKey(WtgOutcome_WimRefused);
        return check;
    }
    check.bAsk = true;
    return check;
}

std::vector<WtgDeviceItem> BuildWtgWizardDevices(const std::vector<WtgDiskFacts>& vecDisks,
                                                 const std::wstring& strDiskText, const std::wstring& strSizeWord)
{
    std::vector<WtgDeviceItem> vec;
    for (const WtgDiskFacts& disk : vecDisks) {
        if (disk.bDynamic || !IsWtgUsbDisk(disk))
            continue;
        WtgDeviceItem item;
        item.nDiskIndex = disk.nDiskIndex;
        item.nSize = disk.nTotalSector * disk.nBytesPerSector;
        // The language text is data: only its one number is filled in.
        const std::wstring strDisk = LangTextMatches(strDiskText, "d")
                                         ? FormatLangText(strDiskText, disk.nDiskIndex + 1)
                                         : FormatLangText(L"Disk %d", disk.nDiskIndex + 1);
        item.strText = Cut(strDisk + L" (" + disk.strProduct + L" " + strSizeWord + L":" +
                               std::to_wstring(item.nSize >> 30) + L"GB)",
                           127);
        vec.push_back(std::move(item));
    }
    return vec;
}

std::wstring CheckWtgSelectedPart(const WtgPartFacts* pPart, uint32_t nBytesPerSector)
{
    if (!pPart)
        return L"0828";
    if (!pPart->bPrimary || pPart->bUnallocated)
        return L"0832";
    if (Bytes(pPart->nTotalSector, nBytesPerSector ? nBytesPerSector : 512) < kWtgSelectMinBytes)
        return L"0833";
    return L"";
}

std::wstring WtgDiskSizeText(uint64_t nBytes)
{
    const struct {
        int nShift;
        const wchar_t* pszFormat;
    } units[] = {{40, L"%.2fTB"}, {30, L"%.2fGB"}, {20, L"%.2fMB"}, {10, L"%.2fKB"}};
    for (const auto& u : units) {
        if (nBytes >= (1ull << u.nShift) || u.nShift == 10) {
            wchar_t sz[64];
            std::swprintf(sz, 64, u.pszFormat, static_cast<double>(nBytes) / static_cast<double>(1ull << u.nShift));
            return sz;
        }
    }
    return L"";
}

std::vector<std::wstring> WtgImageCandidates(const std::wstring& strDrive)
{
    std::vector<std::wstring> vec;
    for (const wchar_t* pszFolder : {L"\\sources", L"\\x86\\sources", L"\\x64\\sources"}) {
        vec.push_back(strDrive + pszFolder + L"\\install.wim");
        vec.push_back(strDrive + pszFolder + L"\\install.esd");
    }
    return vec;
}

std::wstring WtgFindImageOnDrive(const std::wstring& strDrive, const std::function<bool(const std::wstring&)>& exists)
{
    for (const std::wstring& str : WtgImageCandidates(strDrive)) {
        if (exists(str))
            return str;
    }
    return L"";
}

bool WtgIsPathListed(const std::wstring& strPath, const std::vector<std::wstring>& vecRows)
{
    auto lower = [](std::wstring str) {
        for (wchar_t& ch : str)
            ch = DriveLower(ch);
        return str;
    };
    const std::wstring strKey = lower(strPath);
    for (const std::wstring& strRow : vecRows) {
        if (lower(strRow) == strKey)
            return true;
    }
    return false;
}

int WtgSearchBar(int i, int n)
{
    if (n <= 0)
        return 0;
    return (i + 1) * (40 / n);
}

bool WtgIsInstallWim(const std::wstring& strPath)
{
    const size_t nSlash = strPath.find_last_of(L"\\/");
    std::wstring strName = nSlash == std::wstring::npos ? strPath : strPath.substr(nSlash + 1);
    for (wchar_t& ch : strName)
        ch = DriveUpper(ch);
    return strName == L"INSTALL.WIM";
}


std::vector<WtgRecoveryPlace> WtgRecoveryPlaces(IDiskMgr* pMgr)
{
    constexpr uint8_t kFat16TypeByte = 6;
    std::vector<WtgRecoveryPlace> vec;
    if (!pMgr)
        return vec;
    IDisk* pSystemDisk = nullptr;
    IDisk* pFirstDisk = nullptr;
    for (IDisk* pDisk = pMgr->GetFirstDisk(); pDisk && !pSystemDisk; pDisk = pMgr->GetNextDisk()) {
        IPartMgr* pParts = pDisk->GetPartMgr();
        IPart* pPart = pParts ? pParts->GetFirstPart() : nullptr;
        if (!pPart)
            continue;
        if (!pFirstDisk)
            pFirstDisk = pDisk;
        for (; pPart; pPart = pParts->GetNextPart())
            if (pPart->IsSystem())
                pSystemDisk = pDisk;
    }
    if (!pSystemDisk)
        pSystemDisk = pFirstDisk;
    if (!pSystemDisk || !pSystemDisk->IsGpt())
        return vec;
    IPartMgr* pParts = pSystemDisk->GetPartMgr();
    for (IPart* pPart = pParts->GetFirstPart(); pPart; pPart = pParts->GetNextPart())
        if (pPart->GetSystemId() == kFat16TypeByte)
            vec.push_back({static_cast<uint32_t>(pSystemDisk->GetDiskIndex()), pPart->GetStartSector()});
    return vec;
}

std::vector<std::wstring> WtgRecoveryImages(const std::wstring& strRoot, const std::atomic<bool>* pStop)
{
    std::vector<std::wstring> vecFiles, vecRelative, vecFound;
    ListFolderTree(strRoot, &vecFiles, &vecRelative);
    for (const std::wstring& strPath : vecFiles) {
        if (pStop && pStop->load())
            break;
        if (WtgIsInstallWim(strPath))
            vecFound.push_back(strPath);
    }
    return vecFound;
}

}  // namespace uim
