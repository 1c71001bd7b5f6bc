// The console handlers: each checks the parsed values against the current
// layout, turns sizes and positions into sectors and queues one operation.
#include <cwchar>
#include <cwctype>

#include "console/cmdoperation.h"
#include "console/cmdtext.h"
#include "engine/ops/optrefuse.h"
#include "console/conout.h"
#include "engine/core/layoutcheck.h"
#include "engine/report/logfile.h"
#include "engine/fs/fstable.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "engine/winsvc/sys.h"

namespace {

constexpr int kCountdownSeconds = 30;

bool IsReal(IPart* pPart)
{
    return pPart->GetSystemId() != 0;
}

wchar_t Upper(wchar_t ch)
{
    return (ch >= L'a' && ch <= L'z') ? static_cast<wchar_t>(ch - L'a' + L'A') : ch;
}

int64_t Mib(IDisk* pDisk)
{
    return 1048576 / pDisk->GetBytesPerSector();
}

int64_t MbrLimit(IDisk* pDisk)
{
    return 2199023255552LL / pDisk->GetBytesPerSector();
}

// Letters in use: the system's drives and the letters of the layout.
uint32_t UsedLetters(IDiskMgr* pLayout)
{
    return static_cast<uint32_t>(PlatGetLogicalDrives()) | (pLayout ? pLayout->GetUsedLetters() : 0);
}

wchar_t FirstFreeLetter(uint32_t nUsed)
{
    for (wchar_t ch = L'C'; ch <= L'Z'; ++ch) {
        if (!(nUsed & (1u << (ch - L'A'))))
            return ch;
    }
    return L'*';
}

uint16_t DefaultClusterSectors(int32_t nFs, int64_t nSectors, IDisk* pDisk)
{
    return static_cast<uint16_t>(
        FsDefaultClusterSectors(nFs, static_cast<uint64_t>(nSectors), pDisk->GetBytesPerSector()));
}

// The running Windows' version; image mode knows only the major number.
void GetWindowsVersion(DWORD* pMajor, DWORD* pMinor)
{
    *pMajor = PlatGetOsMajorVersion();
    *pMinor = 0;
#ifdef _WIN32
    if (PlatIsImageMode())
        return;
    typedef LONG(WINAPI * PFN_RTL_GET_VERSION)(OSVERSIONINFOW*);
    HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    auto pfn = hNtdll ? reinterpret_cast<PFN_RTL_GET_VERSION>(
                            reinterpret_cast<void*>(GetProcAddress(hNtdll, "RtlGetVersion")))
                      : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (pfn && pfn(&info) >= 0) {
        *pMajor = info.dwMajorVersion;
        *pMinor = info.dwMinorVersion;
    }
#endif
}

} // namespace

IPart* FindPartByIndex(IDiskMgr* pLayout, int32_t nDisk, int32_t nPartition)
{
    if (!pLayout || nDisk < 0 || nPartition < 0)
        return nullptr;
    int32_t n = 0;
    for (IPart* pPart : GetDiskRegions(pLayout->GetDisk(nDisk))) {
        if (IsReal(pPart) && n++ == nPartition)
            return pPart;
    }
    return nullptr;
}

IPart* FindPartByLetter(IDiskMgr* pLayout, wchar_t chLetter)
{
    if (!pLayout)
        return nullptr;
    const wchar_t chWanted = Upper(chLetter);
    std::vector<IDisk*> vecDisks;
    for (IDisk* pDisk = pLayout->GetFirstDisk(); pDisk; pDisk = pLayout->GetNextDisk())
        vecDisks.push_back(pDisk);
    for (IDisk* pDisk : vecDisks) {
        for (IPart* pPart : GetDiskRegions(pDisk)) {
            if (IsReal(pPart) && Upper(pPart->GetDirveLetter()) == chWanted)
                return pPart;
        }
    }
    return nullptr;
}

IDiskMgr* CCmdOperation::Layout()
{
    return m_pMgr ? m_pMgr->GetLast() : nullptr;
}

int CCmdOperation::Refuse(const wchar_t* pszKey, const char* pszLocation)
{
    return RefuseText(L"\n" + CmdText(pszKey) + L"\n", pszLocation);
}

int CCmdOperation::RefuseText(const std::wstring& strText, const char* pszLocation)
{
    ConPrint(strText);
    GetObjectLog()->Write("%s: param error.", pszLocation);
    return 0;
}

// The engine refused the request: its own reason when it gave one.
int CCmdOperation::RefuseByEngine(const char* pszLocation)
{
    // The queue keeps the last record's text for these two: their text is
    // the table's.
    const int32_t nWhy = m_pOperation->GetLastRefusal();
    if (nWhy == Refusal_NotFound || nWhy == Refusal_Unspecified)
        return RefuseText(L"\n" + QueueRefusalText(nWhy) + L"\n", pszLocation);
    const wchar_t* pszWhy = m_pOperation->GetLastText();
    if (pszWhy && *pszWhy)
        return RefuseText(L"\n" + std::wstring(pszWhy) + L"\n", pszLocation);
    return Refuse(L"1180", pszLocation);
}

int CCmdOperation::CheckDiskWritable(IDisk* pDisk, const char* pszLocation)
{
    const std::wstring strWhy = DiskWriteRefusal(pDisk);
    if (strWhy.empty())
        return 1;
    return RefuseText(L"\n" + strWhy + L"\n", pszLocation);
}

IPart* CCmdOperation::FindWritableTarget(bool bLetterForm, int* pResult, const char* pszLocation)
{
    *pResult = 0;
    const bool bByLetter = bLetterForm && m_p.nPartition < 0 && m_p.chLetter != 0;
    if (!bByLetter && (m_p.nDisk < 0 || m_p.nPartition < 0)) {
        Refuse(L"1177", pszLocation);
        return nullptr;
    }
    IPart* pPart = bByLetter ? FindPartByLetter(Layout(), m_p.chLetter)
                             : FindPartByIndex(Layout(), m_p.nDisk, m_p.nPartition);
    if (!pPart) {
        Refuse(L"1175", pszLocation);
        return nullptr;
    }
    return CheckDiskWritable(pPart->GetDisk(), pszLocation) ? pPart : nullptr;
}

// Deleting or formatting the volume of the running Windows or its system
// partition would leave a machine that no longer starts; only WinPE, where
// neither runs, may do it.
bool CCmdOperation::TouchesRunningSystem(IPart* pPart)
{
    if (GetObjectSys()->IsWinPE())
        return false;
    return pPart->IsBoot() || pPart->IsSystem();
}

int CCmdOperation::ResolveLetter(wchar_t& chLetter, const char* pszLocation)
{
    chLetter = Upper(chLetter);
    const uint32_t nUsed = UsedLetters(Layout());
    if (chLetter == L'1') {
        chLetter = FirstFreeLetter(nUsed);
        return 1;
    }
    if (chLetter >= L'C' && chLetter <= L'Z' && (nUsed & (1u << (chLetter - L'A'))))
        return Refuse(L"1187", pszLocation);
    return 1;
}

void CCmdOperation::CutLabel()
{
    const size_t nMax = static_cast<size_t>(FsLabelChars(m_p.nFileSystem));
    if (std::wcslen(m_p.szLabel) > nMax)
        m_p.szLabel[nMax] = 0;
}

void CCmdOperation::Countdown(const wchar_t* pszKey, bool bLeadingReturn)
{
    const std::wstring strText = CmdText(pszKey);
    for (int n = kCountdownSeconds; n >= 1; --n) {
        wchar_t szNum[16];
        std::swprintf(szNum, 16, L"%d", n);
        if (bLeadingReturn) {
            PlatSleep(1000);
            ConPrint(L"\r" + strText + szNum);
        } else {
            ConPrint(strText + szNum + L" \r");
            PlatSleep(1000);
        }
    }
}

IPart* CCmdOperation::FindFreeRegion(IDisk* pDisk, int64_t nStart, int64_t& nSize)
{
    const bool bLogicalMbr = !m_p.bPrimary && !pDisk->IsGpt();
    const int64_t nSpt = pDisk->GetSectorsPerTrack();
    std::vector<IPart*> vecRegions = GetDiskRegions(pDisk);
    if (m_p.bAuto) {
        std::vector<IPart*> vecCandidates;
        for (IPart* pPart : vecRegions) {
            if (!IsReal(pPart))
                vecCandidates.push_back(pPart);
        }
        if (m_p.bEnd && !vecCandidates.empty())
            vecCandidates.erase(vecCandidates.begin(), vecCandidates.end() - 1);
        for (IPart* r : vecCandidates) {
            const int64_t rs = r->GetStartSector(), rt = r->GetTotalSector();
            if (nStart == 0) {
                nSize = rt;
            } else if (rs <= nStart && nStart < rs + rt) {
                nSize = rs + rt - nStart;
            } else {
                continue;
            }
            if (bLogicalMbr)
                nSize -= nSpt;
            nSize -= FsEntryExtra(m_p.nFileSystem);
            return r;
        }
        return nullptr;
    }
    const int64_t nNeed = nSize + (bLogicalMbr ? nSpt : 0) + FsEntryExtra(m_p.nFileSystem);
    for (IPart* r : vecRegions) {
        if (IsReal(r))
            continue;
        const int64_t rs = r->GetStartSector(), rt = r->GetTotalSector();
        if (nStart == 0 ? nNeed <= rt : (rs <= nStart && nStart + nNeed <= rs + rt))
            return r;
    }
    return nullptr;
}

int CCmdOperation::CreatePartition()
{
    if (m_p.nDisk < 0)
        return Refuse(L"1177", ZX_LOC);
    if (m_p.bEnd && m_p.llOffset > 0)
        return Refuse(L"1190", ZX_LOC);
    if (m_p.llOffset < 0)
        return Refuse(L"1191", ZX_LOC);
    if (!FsConsoleTakes(m_p.nFileSystem))
        return Refuse(L"1178", ZX_LOC);
    IDisk* pDisk = Layout() ? Layout()->GetDisk(m_p.nDisk) : nullptr;
    if (!pDisk)
        return Refuse(L"1175", ZX_LOC);
    if (pDisk->IsDynamic() || pDisk->IsOffline())
        return Refuse(L"1202", ZX_LOC);
    if (!CheckDiskWritable(pDisk, ZX_LOC))
        return 0;

    const std::vector<IPart*> vecRegions = GetDiskRegions(pDisk);
    if (!pDisk->IsGpt()) {
        int nPrimary = 0, nOther = 0;
        for (IPart* pPart : vecRegions) {
            if (!IsReal(pPart))
                continue;
            if (pPart->IsPrimary())
                ++nPrimary;
            else
                ++nOther;
        }
        if (nPrimary >= 4)
            return Refuse(L"0345", ZX_LOC);
        if (nPrimary == 3 && nOther > 0 && m_p.bPrimary)
            return Refuse(L"1186", ZX_LOC);
    }
    if (!ResolveLetter(m_p.chLetter, ZX_LOC))
        return 0;
    if (m_p.bEnd && (vecRegions.empty() || IsReal(vecRegions.back())))
        return Refuse(L"1188", ZX_LOC);
    CutLabel();
    if (pDisk->IsGpt())
        m_p.bPrimary = 1;
    if (pDisk->GetBytesPerSector() == 4096)
        m_p.bAlign = 0;

    const int64_t mib = Mib(pDisk);
    const int64_t gib = m_p.bSizeInGB ? 1024 : 1;
    int64_t nEnd = pDisk->GetTotalSector();
    if (!pDisk->IsGpt() && nEnd > MbrLimit(pDisk))
        nEnd = MbrLimit(pDisk);
    nEnd -= 2 * mib;
    // Sizes and offsets beyond the disk are refused before they are turned
    // into sectors, so that no product can overflow.
    const int64_t nOffsetUnit = mib * (m_p.bOffsetInGB ? 1024 : 1);
    if (m_p.llOffset > pDisk->GetTotalSector() / nOffsetUnit)
        return Refuse(L"1183", ZX_LOC);
    if (!m_p.bAuto && m_p.llSize > pDisk->GetTotalSector() / (mib * gib))
        return Refuse(L"1182", ZX_LOC);
    int64_t nStart = m_p.llOffset * nOffsetUnit;
    if (nStart > nEnd)
        return Refuse(L"1183", ZX_LOC);

    int64_t nSize = 0;
    IPart* pRegion = nullptr;
    if (m_p.bAuto) {
        pRegion = FindFreeRegion(pDisk, nStart, nSize);
        if (!pRegion)
            return Refuse(L"1181", ZX_LOC);
    } else {
        nSize = m_p.llSize * mib * gib + (m_p.bAlign ? mib : 0);
        if (m_p.bEnd)
            nStart = nEnd - mib / 2 - nSize - mib;
        pRegion = FindFreeRegion(pDisk, nStart, nSize);
        if (!pRegion) {
            nSize -= m_p.bAlign ? 2 * mib : mib;
            pRegion = FindFreeRegion(pDisk, nStart, nSize);
        }
        if (!pRegion)
            return Refuse(L"1182", ZX_LOC);
    }
    if (nStart == 0)
        nStart = pRegion->GetStartSector();

    if (!pDisk->IsGpt() && !m_p.bPrimary) {
        const int64_t nCylinder = static_cast<int64_t>(pDisk->GetTracksPerCylinder()) * pDisk->GetSectorsPerTrack();
        if (nStart < nCylinder) {
            nSize -= nCylinder - nStart;
            nStart = nCylinder;
        }
        nStart += pDisk->GetSectorsPerTrack();
    }
    if (m_p.bAlign && nStart % 2048 != 0) {
        const int64_t nRaise = 2048 - nStart % 2048;
        nStart += nRaise;
        if (m_p.bAuto)
            nSize -= nRaise;
    }

    const int64_t nExtra = FsEntryExtra(m_p.nFileSystem);
    int64_t n = nSize + nExtra;
    if (m_p.bAuto) {
        const FsRow* pFs = FindFs(m_p.nFileSystem);
        const int64_t nAutoCap = pFs ? pFs->nAutoCapBytes / pDisk->GetBytesPerSector() : 0;
        if (nAutoCap && n > nAutoCap)
            n = nAutoCap / 2;
        if (nStart + n > nEnd)
            n = nEnd - nStart;
        nSize = n - nExtra;
    } else {
        if (const int64_t nCap = FsSizeCap(m_p.nFileSystem, true); nCap && n > nCap)
            return Refuse(L"1171", ZX_LOC);
        if (nStart + n > nEnd)
            return Refuse(L"1184", ZX_LOC);
    }
    if (nStart > nEnd)
        return Refuse(L"0344", ZX_LOC);
    if (nSize < 20971520 / pDisk->GetBytesPerSector())
        return Refuse(L"1185", ZX_LOC);

    if (!IsPosAfterLinuxPart(pDisk, nStart) && !m_p.bQuiet) {
        ConPrint(CmdFormat(L"1066", ""));
        Countdown(L"1172", true);
    }

    CreatePartRequest req{};
    req.nDiskIndex = pDisk->GetDiskIndex();
    req.nStartSector = nStart;
    req.nSectors = nSize;
    req.bPrimary = m_p.bPrimary;
    req.chLetter = m_p.chLetter ? m_p.chLetter : L'*';
    CopyLabel(req.szLabel, 64, m_p.szLabel);
    req.nFileSystem = m_p.nFileSystem;
    // The engine takes the default cluster of the size it finally gives the
    // partition, which whole cylinders may make larger than asked.
    req.nClusterSectors = 0;
    req.nSsdAlign = m_p.bAlign;
    IPart* pNew = nullptr;
    if (!m_pOperation->Create(req, &pNew) || !pNew)
        return RefuseByEngine(ZX_LOC);

    if (m_p.bHide) {
        pNew->SetHidden(1);
        pNew->SetDriveLetter(L'*');
    }
    if (m_p.bActive && m_p.bPrimary) {
        pNew->SetActiveFlag(1);
        for (IPart* pOther : GetDiskRegions(pNew->GetDisk())) {
            if (pOther != pNew && pOther->IsActive() && pOther->IsPrimary())
                pOther->SetActiveFlag(0);
        }
    }
    return 1;
}

int CCmdOperation::FormatPartition()
{
    if (!FsConsoleTakes(m_p.nFileSystem))
        return Refuse(L"1178", ZX_LOC);
    int nResult = 0;
    IPart* pPart = FindWritableTarget(true, &nResult, ZX_LOC);
    if (!pPart)
        return nResult;
    const int64_t nEntry = pPart->GetEntryTotalSector();
    if (const int64_t nCap = FsSizeCap(m_p.nFileSystem, true); nCap && nEntry > nCap)
        return Refuse(L"1171", ZX_LOC);
    if (TouchesRunningSystem(pPart))
        return RefuseText(kTextRunningSystem, ZX_LOC);
    CutLabel();
    IDisk* pDisk = pPart->GetDisk();
    FormatRequest req{};
    req.nDiskIndex = pDisk->GetDiskIndex();
    req.nStartSector = pPart->GetStartSector();
    CopyLabel(req.szLabel, 64, m_p.szLabel);
    req.nFileSystem = m_p.nFileSystem;
    req.nClusterSectors = DefaultClusterSectors(m_p.nFileSystem, pPart->GetTotalSector(), pDisk);
    if (!m_pOperation->Format(req))
        return RefuseByEngine(ZX_LOC);
    return 1;
}

int CCmdOperation::DeletePartition()
{
    int nResult = 0;
    IPart* pPart = FindWritableTarget(true, &nResult, ZX_LOC);
    if (!pPart)
        return nResult;
    if (TouchesRunningSystem(pPart))
        return RefuseText(kTextRunningSystem, ZX_LOC);
    IDisk* pDisk = pPart->GetDisk();
    if (!IsPosAfterLinuxPart(pDisk, pPart->GetStartSector()) && !m_p.bQuiet) {
        ConPrint(CmdFormat(L"1066", "") + L"\n");
        Countdown(L"1173", false);
        ConPrint(L"\n");
    }
    if (!m_pOperation->Delete(pDisk->GetDiskIndex(), pPart->GetStartSector(), 0, 1, 1))
        return RefuseByEngine(ZX_LOC);
    return 1;
}

int CCmdOperation::DeleteAll()
{
    IDisk* pDisk = (Layout() && m_p.nDisk >= 0) ? Layout()->GetDisk(m_p.nDisk) : nullptr;
    if (!pDisk)
        return Refuse(L"1175", ZX_LOC);
    bool bBoot = false;
    for (IPart* pPart : GetDiskRegions(pDisk)) {
        if (!IsReal(pPart))
            continue;
        if (TouchesRunningSystem(pPart))
            return RefuseText(kTextRunningSystem, ZX_LOC);
        if (pPart->IsBoot())
            bBoot = true;
    }
    if (bBoot && !m_p.bQuiet) {
        ConPrint(CmdFormat(L"0150", "") + L"\n");
        Countdown(L"1173", false);
        ConPrint(L"\n");
    }
    if (!m_pOperation->ClearDisk(pDisk->GetDiskIndex(), 0))
        return RefuseByEngine(ZX_LOC);
    return 1;
}

int CCmdOperation::SetLetter()
{
    if (m_p.nDisk < 0 || m_p.nPartition < 0)
        return Refuse(L"1177", ZX_LOC);
    IPart* pPart = FindPartByIndex(Layout(), m_p.nDisk, m_p.nPartition);
    if (!pPart)
        return Refuse(L"1175", ZX_LOC);
    wchar_t ch = m_p.chLetter;
    if (pPart->IsHidden() && ch != L'*')
        return Refuse(L"1208", ZX_LOC);
    const bool bLetter = (ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z');
    if (!bLetter && ch != L'*' && ch != L'1')
        return RefuseText(CmdFormat(L"1163", ""), ZX_LOC);
    if (ch != L'*' && !ResolveLetter(ch, ZX_LOC))
        return 0;
    m_p.chLetter = ch;
    if (!m_pOperation->ChangeLetter(pPart->GetDisk()->GetDiskIndex(), pPart->GetStartSector(), ch))
        return RefuseByEngine(ZX_LOC);
    return 1;
}

int CCmdOperation::SetActive()
{
    int nResult = 0;
    IPart* pPart = FindWritableTarget(true, &nResult, ZX_LOC);
    if (!pPart)
        return nResult;
    if (!pPart->IsPrimary())
        return Refuse(L"1176", ZX_LOC);
    if (!m_pOperation->SetActive(pPart->GetDisk()->GetDiskIndex(), pPart->GetStartSector()))
        return RefuseByEngine(ZX_LOC);
    return 1;
}

int CCmdOperation::HidePartition()
{
    int nResult = 0;
    IPart* pPart = FindWritableTarget(m_p.bHide != 0, &nResult, ZX_LOC);
    if (!pPart)
        return nResult;
    if (m_p.bHide ? pPart->IsHidden() != 0 : pPart->IsHidden() == 0)
        return Refuse(L"1189", ZX_LOC);
    if (!m_pOperation->SetHide(pPart->GetDisk()->GetDiskIndex(), pPart->GetStartSector(), m_p.bHide ? 1 : 0))
        return RefuseByEngine(ZX_LOC);
    return 1;
}

int CCmdOperation::InitDisk()
{
    IDisk* pDisk = (Layout() && m_p.nDisk >= 0) ? Layout()->GetDisk(m_p.nDisk) : nullptr;
    if (!pDisk)
        return Refuse(L"1175", ZX_LOC);
    if (pDisk->IsDynamic() || pDisk->IsOffline())
        return Refuse(L"1202", ZX_LOC);
    const std::wstring strReadOnly = ReadOnlyRefusal(pDisk);
    if (!strReadOnly.empty())
        return RefuseText(L"\n" + strReadOnly + L"\n", ZX_LOC);
    for (IPart* pPart : GetDiskRegions(pDisk)) {
        if (IsReal(pPart))
            return Refuse(L"1201", ZX_LOC);
    }
    // A disk that may hold partitions that could not be read is not initialised.
    const std::wstring strWhy = InitDiskRefusal(pDisk);
    if (!strWhy.empty())
        return RefuseText(L"\n" + strWhy + L"\n", ZX_LOC);
    // GPT is refused only on 32-bit Windows 2000 or XP, where this 64-bit
    // program cannot run.
    if (!m_pOperation->InitDisk(pDisk->GetDiskIndex(), m_p.bGpt ? 0 : 1))
        return RefuseByEngine(ZX_LOC);
    return 1;
}

int CCmdOperation::RebuildMbr()
{
    IDisk* pDisk = (Layout() && m_p.nDisk >= 0) ? Layout()->GetDisk(m_p.nDisk) : nullptr;
    if (!pDisk)
        return Refuse(L"1175", ZX_LOC);
    if (!CheckDiskWritable(pDisk, ZX_LOC))
        return 0;
    int32_t nType = m_p.nPartition;
    if (nType < 0 || nType > 2) {
        DWORD dwMajor = 0, dwMinor = 0;
        GetWindowsVersion(&dwMajor, &dwMinor);
        nType = dwMajor <= 5 ? 0 : (dwMajor == 6 && dwMinor == 0 ? 1 : 2);
    }
    if (!m_pOperation->RebuildMBR(pDisk->GetDiskIndex(), nType))
        return RefuseByEngine(ZX_LOC);
    return 1;
}
