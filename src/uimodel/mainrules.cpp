#include "uimodel/mainrules.h"

#include <algorithm>

#include "uimodel/maincmds.h"
#include "uimodel/optfront.h"

namespace uim {

namespace {

constexpr int64_t kMiB = 1024 * 1024;

int64_t BytesToSectors(const DiskFacts& d, int64_t nBytes)
{
    return nBytes / (d.nBytesPerSector ? d.nBytesPerSector : 512);
}

bool Contains(const std::vector<int>& v, int n) { return std::find(v.begin(), v.end(), n) != v.end(); }

int CountPrimaries(const DiskFacts& d)
{
    int n = 0;
    for (const RegionFacts& r : d.regions)
        if (r.HasPartition() && r.bPrimary)
            ++n;
    return n;
}

int CountLogicals(const DiskFacts& d)
{
    int n = 0;
    for (const RegionFacts& r : d.regions)
        if (r.HasPartition() && !r.bPrimary)
            ++n;
    return n;
}

bool AnyCopyTarget(const DiskFacts& d)
{
    for (const RegionFacts& r : d.regions)
        if (r.bCopyTarget)
            return true;
    return false;
}

const DiskFacts* DiskOfRegion(const MainScene& s, const RegionFacts* p)
{
    for (const DiskFacts& d : s.disks)
        for (const RegionFacts& r : d.regions)
            if (&r == p)
                return &d;
    return nullptr;
}

// The regions directly before and after r on d; null at the ends.
void Neighbours(const DiskFacts& d, const RegionFacts& r, const RegionFacts*& pBefore, const RegionFacts*& pAfter)
{
    pBefore = pAfter = nullptr;
    for (size_t i = 0; i < d.regions.size(); ++i)
        if (&d.regions[i] == &r) {
            if (i > 0)
                pBefore = &d.regions[i - 1];
            if (i + 1 < d.regions.size())
                pAfter = &d.regions[i + 1];
        }
}

// The region before or after r is free space of at least 8192 sectors.
bool AlignRoomBeside(const DiskFacts& d, const RegionFacts& r)
{
    const RegionFacts* pBefore;
    const RegionFacts* pAfter;
    Neighbours(d, r, pBefore, pAfter);
    if (pBefore && !pBefore->HasPartition() && pBefore->nTotal >= 8192)
        return true;
    return pAfter && !pAfter->HasPartition() && pAfter->nTotal >= 8192;
}

bool QuickLanguageCn(const MainScene& s) { return s.strLang == L"cn"; }

bool SpeedTestAbsent(const MainScene& s) { return s.nMajor < 6 || s.nMinor == 0 || s.bWinPE; }

} // namespace

const DiskFacts* FindDiskFacts(const MainScene& s, int nDisk)
{
    for (const DiskFacts& d : s.disks)
        if (d.nNumber == nDisk)
            return &d;
    return s.disks.empty() ? nullptr : &s.disks.front();
}

const RegionFacts* FindRegionFacts(const MainScene& s, int nDisk, int nPart)
{
    const DiskFacts* d = FindDiskFacts(s, nDisk);
    if (!d)
        return nullptr;
    for (const RegionFacts& r : d->regions)
        if (r.nIndex == nPart)
            return &r;
    return nullptr;
}

const RegionFacts* FindRegionByStart(const MainScene& s, int nDisk, int64_t nStart)
{
    const DiskFacts* d = FindDiskFacts(s, nDisk);
    if (!d)
        return nullptr;
    for (const RegionFacts& r : d->regions)
        if (r.nStart == nStart)
            return &r;
    return nullptr;
}

std::vector<int> CollectSystemCopyTargets(const MainScene& s)
{
    std::vector<int> v;
    for (const QueuedFacts& q : s.queue)
        if (OptFrontOf(q.nType).eDiskList == DiskList_DiskCopyDest)
            for (int i = 0; i < q.nSysBootOfSource; ++i)
                v.push_back(q.nDestDisk);
    return v;
}

std::vector<int> CollectMigrationTargets(const MainScene& s)
{
    std::vector<int> v;
    for (const QueuedFacts& q : s.queue)
        if (OptFrontOf(q.nType).eDiskList == DiskList_MigrationDest && q.bHasParam && q.bMigrate)
            v.push_back(q.nDestDisk);
    return v;
}

std::vector<int> CollectStyleConvertDisks(const MainScene& s)
{
    std::vector<int> v;
    for (const QueuedFacts& q : s.queue)
        if (OptFrontOf(q.nType).eDiskList == DiskList_StyleConvert)
            v.push_back(q.nDisk);
    return v;
}

std::vector<int> CollectAlignAllDisks(const MainScene& s)
{
    std::vector<int> v;
    for (const QueuedFacts& q : s.queue)
        if (OptFrontOf(q.nType).eDiskList == DiskList_AlignAll)
            v.push_back(q.nDisk);
    return v;
}

bool IsQueuedCopyTarget(const MainScene& s, int nDisk, int nPart)
{
    if (Contains(CollectSystemCopyTargets(s), nDisk) || Contains(CollectMigrationTargets(s), nDisk) ||
        Contains(CollectAlignAllDisks(s), nDisk))
        return true;
    const DiskFacts* d = FindDiskFacts(s, nDisk);
    if (const RegionFacts* r = FindRegionFacts(s, nDisk, nPart)) {
        if (r->bMergeTarget || r->bCopyTarget)
            return true;
        if (d && (d->bConverted || AnyCopyTarget(*d)))
            return true;
        for (const QueuedFacts& q : s.queue)
            if (OptFrontOf(q.nType).bBitlockerOff)
                return true;
        return false;
    }
    return nPart == -1 && d && (d->bConverted || AnyCopyTarget(*d));
}

bool MustApplyFirst(const MainScene& s, int nDisk)
{
    if (s.queue.empty())
        return false;
    for (const QueuedFacts& q : s.queue)
        if (OptFrontOf(q.nType).bApplyFirstWithValue && q.nValue != 0)
            return true;
    const DiskFacts* d = FindDiskFacts(s, nDisk);
    const DiskFacts* pLast = FindDiskFacts(s, s.queue.back().nDisk);
    return (d && d->bRemovable) || (pLast && pLast->bRemovable);
}

bool IsPartitionInQueue(const MainScene& s, int nDisk, const RegionFacts& r)
{
    const int64_t S = r.nStart;
    for (const QueuedFacts& q : s.queue) {
        const FrontHolds eHolds = OptFrontOf(q.nType).eHolds;
        if (q.nDisk == nDisk && q.nStart == S && eHolds != Holds_DestNewStart)
            return true;
        switch (eHolds) {
        case Holds_NewStart:
            if (q.nDisk == nDisk && q.nNewStart == S)
                return true;
            break;
        case Holds_DestNewStart:
            if (q.nDestDisk == nDisk && q.nNewStart == S)
                return true;
            break;
        case Holds_DestDisk:
            if (q.nDestDisk == nDisk)
                return true;
            break;
        case Holds_Split:
            if (q.nDisk == nDisk && (q.nNewStart == S || (q.bHasParam && q.nParamStart == S)))
                return true;
            break;
        case Holds_Everything:
            return true;
        case Holds_Start:
            break;
        }
    }
    return false;
}

bool HasFreeTableEntry(const DiskFacts& d) { return !(d.bGpt && CountPrimaries(d) == 128); }

bool IsAllocateBlocked(const DiskFacts& d, const RegionFacts* p)
{
    if (!p)
        return false;
    int n = 0;
    for (const RegionFacts& r : d.regions)
        if (r.HasPartition() && r.IsResizable() && !r.bBitLocker)
            ++n;
    if (d.regions.empty() || n <= 1)
        return true;
    const bool bOk = p->Free() >= BytesToSectors(d, 512 * kMiB) && p->HasPartition() && !p->bBitLocker &&
                     p->IsResizable();
    return !bOk;
}

bool CanSplit(const DiskFacts& d, const RegionFacts* p)
{
    if (!p)
        return false;
    if (CountPrimaries(d) > 3 && (p->bSystem || p->bBoot) && !d.bGpt)
        return false;
    return p->IsResizable() && !p->bBitLocker && p->nTotal >= BytesToSectors(d, 1024 * kMiB) &&
           p->Free() >= BytesToSectors(d, 512 * kMiB);
}

bool CanConvertPrimaryLogical(const DiskFacts& d, const RegionFacts* p)
{
    if (!p || d.bGpt)
        return false;
    const int P = CountPrimaries(d);
    const int L = CountLogicals(d);
    if (!d.regions.empty() && &d.regions.front() == p && p->bPrimary &&
        p->nEntryTotal < BytesToSectors(d, 32 * kMiB))
        return false;
    if (p->bPrimary && (p->bSystem || p->bBoot || p->bBitLocker))
        return false;
    return (!p->bPrimary || p->IsResizable()) && (p->bPrimary || (P < 4 && (P < 3 || L <= 1)));
}

// ---- side bar ----

bool SideBarState::Shown(unsigned nMsg) const
{
    auto it = shown.find(nMsg);
    return it != shown.end() && it->second;
}

namespace {

enum SideMsg : unsigned {
    MsgResizePartition = 32113,
    MsgCopyPartition = 32114,
    MsgCreatePartition = 32115,
    MsgDeletePartition = 32116,
    MsgFormatPartition = 32117,
    MsgCheckPartition32118 = 32118,
    MsgWipePartitionAlt = 32119,
    MsgCopyDiskSelected = 32120,
    MsgDeleteAllPartitions = 32121,
    MsgWipeSelectedAlt = 32122,
    MsgCheckPartition32123 = 32123,
    MsgMergePartitions = 32124,
    MsgSplitPartition = 32125,
    MsgChangeLabel = 32126,
    MsgChangeLetter32127 = 32127,
    MsgConvertToNtfs32128 = 32128,
    MsgConvertPrimaryLogical = 32129,
    MsgWipePartition = 32130,
    MsgSetActive32131 = 32131,
    MsgHidePartition32132 = 32132,
    MsgProperties = 32133,
    MsgAllocateFreeSpaceAlt = 32134,
    MsgAlignPartition = 32140,
    MsgChangeSerial = 32141,
    MsgChangeTypeId = 32142,
    MsgInitializeDisk = 32143,
    MsgRebuildMbr = 32144,
    MsgConvertMbrGptForWin11 = 32145,
    MsgQuickPartition = 32151,
    MsgAppMover32162 = 32162,
    MsgDefrag = 32983,
    MsgPropertiesDisk = 32986,
    MsgDiskSpeedTest = 32989,
};

class SideBuilder {
public:
    SideBuilder(const std::vector<unsigned>& rows, SideBarState& st) : m_st(st)
    {
        for (unsigned n : rows)
            m_st.shown[n] = false;
    }
    void Show(unsigned n, bool b = true)
    {
        auto it = m_st.shown.find(n);
        if (it != m_st.shown.end())
            it->second = b;
    }
    void Hide(unsigned n) { Show(n, false); }
    bool Shown(unsigned n) const { return m_st.Shown(n); }
    void Text(unsigned n, const wchar_t* k)
    {
        if (m_st.shown.count(n))
            m_st.texts[n] = k;
    }

private:
    SideBarState& m_st;
};

void SideAttributeItems(const MainScene& s, SideBuilder& b, const DiskFacts& D, const RegionFacts& P)
{
    b.Show(MsgProperties, !IsQueuedCopyTarget(s, D.nNumber, P.nIndex));
    const unsigned attr[] = {MsgChangeLabel,     MsgChangeLetter32127, MsgConvertToNtfs32128,
                             MsgConvertPrimaryLogical, MsgSetActive32131, MsgHidePartition32132,
                             MsgAlignPartition,  MsgChangeSerial,      MsgChangeTypeId};
    if (P.HasPartition()) {
        for (unsigned n : attr)
            b.Show(n);
        b.Hide(MsgWipePartition);
    } else {
        for (int i = 0; i < 6; ++i)
            b.Hide(attr[i]);
        b.Show(MsgWipePartition);
    }
    if (!FsHasMenuLabel(P.nFs)) {
        // exFAT keeps its label and serial: the menus offer them as well.
        b.Hide(MsgChangeLabel);
        b.Hide(MsgChangeSerial);
    }
    if (FsIsForeign(P.nFs))
        b.Hide(MsgConvertToNtfs32128);
    if (D.bGpt && P.bEsp)
        b.Hide(MsgConvertToNtfs32128);
    if (P.bHidden) {
        b.Text(MsgHidePartition32132, L"0054");
        b.Hide(MsgChangeLetter32127);
    } else {
        b.Text(MsgHidePartition32132, L"0053");
    }
    b.Text(MsgConvertPrimaryLogical, P.bPrimary ? L"0353" : L"0354");
    if (P.bBoot) {
        b.Hide(MsgChangeLetter32127);
        b.Hide(MsgHidePartition32132);
    }
    if (P.bActive || !P.bPrimary || D.bGpt)
        b.Hide(MsgSetActive32131);
    if (D.bGpt)
        b.Hide(MsgChangeTypeId);
    if (FsIsForeign(P.nFs))
        b.Hide(MsgChangeLetter32127);
    if (!FsIsFat(P.nFs) || P.bHidden)
        b.Hide(MsgConvertToNtfs32128);
    if (D.bGpt && P.bEsp)
        b.Hide(MsgConvertToNtfs32128);
    if (!CanConvertPrimaryLogical(D, &P))
        b.Hide(MsgConvertPrimaryLogical);
    if (!P.IsResizable())
        b.Show(MsgAlignPartition, AlignRoomBeside(D, P));
}

} // namespace

SideBarState SideBarFor(const MainScene& s, const std::vector<unsigned>& rows, const DiskFacts* pDisk,
                        const RegionFacts* pRegion)
{
    SideBarState st;
    SideBuilder b(rows, st);
    if (pRegion) {
        const DiskFacts* pD = pDisk ? pDisk : DiskOfRegion(s, pRegion);
        if (!pD)
            return st;
        const DiskFacts& D = *pD;
        const RegionFacts& P = *pRegion;
        if (P.chLetter != L'*' && P.chLetter != 0 && !s.bWinPE)
            b.Show(MsgAppMover32162);
        if (P.HasPartition()) {
            for (unsigned n : {MsgCreatePartition, MsgDeletePartition, MsgFormatPartition, MsgCopyPartition,
                               MsgWipePartitionAlt})
                b.Show(n);
            if (FsDefragments(P.nFs))
                b.Show(MsgDefrag);
        } else {
            b.Show(MsgCreatePartition, HasFreeTableEntry(D));
            b.Hide(MsgCopyPartition);
            b.Show(MsgMergePartitions);
            b.Hide(MsgSplitPartition);
        }
        if (P.HasPartition() && !CanSplit(D, &P))
            b.Hide(MsgCreatePartition);
        if (P.IsResizable())
            b.Show(MsgResizePartition);
        b.Show(MsgCheckPartition32118, !IsPartitionInQueue(s, D.nNumber, P));
        if ((P.bBoot || P.bSystem) && !s.bWinPE) {
            b.Hide(MsgDeletePartition);
            b.Hide(MsgFormatPartition);
        }
        b.Show(MsgMergePartitions, D.regions.size() > 1);
        if (P.HasPartition() &&
            (D.bRemovable || P.Free() < BytesToSectors(D, 1024 * kMiB) || P.bHidden || P.bBitLocker))
            b.Hide(MsgMergePartitions);
        if (!P.IsResizable())
            b.Hide(MsgMergePartitions);
        b.Show(MsgSplitPartition, CanSplit(D, &P));
        b.Show(MsgAllocateFreeSpaceAlt, !IsAllocateBlocked(D, &P));
        SideAttributeItems(s, b, D, P);
        if (D.bRemovable && P.HasPartition() && P.nStart == 0)
            for (unsigned n : {MsgResizePartition, MsgMergePartitions, MsgSplitPartition, MsgAllocateFreeSpaceAlt,
                               MsgCreatePartition, MsgHidePartition32132, MsgSetActive32131,
                               MsgConvertPrimaryLogical})
                b.Hide(n);
        return st;
    }
    if (!pDisk)
        return st;
    const DiskFacts& D = *pDisk;
    for (unsigned n : {MsgCopyDiskSelected, MsgDefrag, MsgPropertiesDisk, MsgQuickPartition, MsgDeleteAllPartitions,
                       MsgCheckPartition32123, MsgWipeSelectedAlt, MsgProperties, MsgInitializeDisk, MsgRebuildMbr,
                       MsgConvertMbrGptForWin11})
        b.Show(n);
    if (!s.bWinPE)
        b.Show(MsgDiskSpeedTest);
    b.Hide(MsgAppMover32162);
    if (D.bDynamic || D.bOffline)
        for (unsigned n : {MsgCopyDiskSelected, MsgDeleteAllPartitions, MsgWipeSelectedAlt})
            b.Hide(n);
    if (D.bBootSignature)
        b.Hide(MsgInitializeDisk);
    if (D.bRemovable)
        b.Hide(MsgConvertMbrGptForWin11);
    if (D.bOffline) {
        for (unsigned n : {MsgConvertMbrGptForWin11, MsgInitializeDisk, MsgRebuildMbr})
            b.Hide(n);
    } else {
        b.Text(MsgConvertMbrGptForWin11, D.bGpt ? L"0351" : L"0352");
    }
    if (D.regions.size() == 1 && !D.regions.front().HasPartition())
        b.Hide(MsgDeleteAllPartitions);
    return st;
}

// ---- context menus ----

bool MenuState::Enabled(unsigned nCmd) const
{
    auto it = enabled.find(nCmd);
    return it != enabled.end() && it->second;
}

const std::vector<MenuItemDef>& MenuItems(MenuKind k)
{
    static const std::vector<MenuItemDef> disk = {
        {CmdCopyDiskSelected, L"0595"}, {CmdInitializeDisk, L"0596"},   {CmdWipeSelected, L"0597"},
        {CmdAlignAll, L"1713"},         {CmdBadSectorTest, L"0598"},    {CmdRebuildMbr, L"0599"},
        {CmdDeleteAllPartitions, L"0600"}, {CmdConvertMbrGpt, L"0601"}, {0, L""},
        {CmdLaunchBackupB, L"1605"},    {CmdReserved32927, L"1300"},    {CmdDefrag, L"2202"},
        {CmdDiskSpeedTest, L"5119"},    {CmdQuickPartition, L"1155"},   {0, L""},
        {CmdPropertiesDisk, L"3219"},   {CmdPropertiesAlt, L"0602"},
    };
    static const std::vector<MenuItemDef> part = {
        {CmdResizePartition, L"0604"},
        {CmdMovePartition, L"0605"},
        {CmdMergePartitions, L"0606"},
        {CmdSplitPartition, L"0607"},
        {CmdAllocateFreeSpace, L"0608"},
        {CmdAppMover, L"5012"},
        {CmdCopyPartition, L"0609"},
        {CmdCreatePartition, L"0610"},
        {CmdDeletePartition, L"0611"},
        {CmdFormatPartition, L"0612"},
        {CmdChangeLabel, L"0613"},
        {CmdWipePartitionAlt, L"0614"},
        {CmdDefrag, L"2252"},
        {CmdDiskSpeedTest, L"5119"},
        {0,
         L"0615",
         {{CmdChangeLetter, L"0616"},
          {CmdHidePartition, L"0617"},
          {CmdSetActive, L"0618"},
          {CmdConvertToNtfs, L"0619"},
          {CmdConvertPrimaryLogical, L"0620"},
          {CmdCheckPartition, L"0621"},
          {CmdWipePartition, L"0622"},
          {CmdChangeTypeId, L"0623"},
          {CmdChangeSerial, L"0624"},
          {CmdAlignPartition, L"0625"},
          {CmdLaunchBackupA, L"1605"}}},
        {0, L""},
        {CmdProperties, L"0602"},
    };
    static const std::vector<MenuItemDef> blocked = {
        {CmdReserved32855, L"0643"}, {0, L""}, {CmdUndo, L"0586"}, {CmdDiscardAll, L"0589"}};
    switch (k) {
    case MenuKind::Disk:
        return disk;
    case MenuKind::Partition:
        return part;
    default:
        return blocked;
    }
}

namespace {

class MenuBuilder {
public:
    explicit MenuBuilder(MenuState& m) : m_m(m) {}
    void Load(MenuKind k)
    {
        m_m.kind = k;
        Add(MenuItems(k));
    }
    void Grey(unsigned n) { Set(n, false); }
    void Enable(unsigned n) { Set(n, true); }
    void Remove(unsigned n)
    {
        m_m.enabled.erase(n);
        m_m.texts.erase(n);
    }
    void Text(unsigned n, const wchar_t* k)
    {
        if (m_m.Has(n))
            m_m.texts[n] = k;
    }
    template <class... T>
    void GreyAll(T... n)
    {
        (Grey(n), ...);
    }

private:
    void Add(const std::vector<MenuItemDef>& items)
    {
        for (const MenuItemDef& it : items) {
            if (!it.sub.empty()) {
                m_m.strAdvancedKey = it.pszKey;
                Add(it.sub);
            } else if (it.nCmd) {
                m_m.enabled[it.nCmd] = true;
                m_m.texts[it.nCmd] = it.pszKey;
            }
        }
    }
    void Set(unsigned n, bool b)
    {
        auto it = m_m.enabled.find(n);
        if (it != m_m.enabled.end())
            it->second = b;
    }
    MenuState& m_m;
};

void ApplyDiskState(const MainScene& s, MenuBuilder& b, const DiskFacts* D)
{
    b.Grey(CmdLaunchBackupB);
    if (D) {
        if (D->bDynamic || D->bOffline)
            b.GreyAll(CmdDeleteAllPartitions, CmdWipeSelected, CmdCopyDiskSelected, CmdReserved32927);
        if (D->bBootSignature)
            b.Grey(CmdInitializeDisk);
        if (D->bRemovable)
            b.Grey(CmdConvertMbrGpt);
        if (D->bOffline)
            b.GreyAll(CmdConvertMbrGpt, CmdInitializeDisk, CmdRebuildMbr);
        if (D->regions.size() == 1 && !D->regions.front().HasPartition())
            b.Grey(CmdDeleteAllPartitions);
        if (s.bWinPE)
            b.Grey(CmdPropertiesDisk);
        return;
    }
    b.GreyAll(CmdCopyDiskSelected, CmdDeleteAllPartitions, CmdWipeSelected, CmdBadSectorTest, CmdPropertiesAlt,
              CmdConvertMbrGpt, CmdInitializeDisk, CmdRebuildMbr, CmdReserved32887, CmdReserved32888,
              CmdReserved32927);
}

void GreyAllPartitionOps(MenuBuilder& b)
{
    b.GreyAll(CmdResizePartition, CmdMovePartition, CmdChangeLabel, CmdFormatPartition, CmdCheckPartition,
              CmdReserved32801, CmdCreatePartition, CmdDeletePartition, CmdWipePartitionAlt, CmdProperties,
              CmdChangeLetter, CmdHidePartition, CmdSetActive, CmdConvertToNtfs, CmdWipePartition, CmdCopyPartition,
              CmdConvertPrimaryLogical, CmdSplitPartition, CmdMergePartitions);
}

void ApplyPartitionState(const MainScene& s, MenuBuilder& b, const DiskFacts* pD, const RegionFacts* pP)
{
    if (!pP || !pD) {
        GreyAllPartitionOps(b);
        b.GreyAll(CmdAllocateFreeSpace, CmdAlignPartition, CmdChangeTypeId, CmdChangeSerial);
        return;
    }
    const DiskFacts& D = *pD;
    const RegionFacts& P = *pP;
    if (P.HasPartition()) {
        b.Grey(CmdWipePartition);
    } else {
        b.GreyAll(CmdResizePartition, CmdMovePartition, CmdChangeLabel, CmdFormatPartition, CmdReserved32801,
                  CmdDeletePartition, CmdWipePartitionAlt, CmdChangeLetter, CmdHidePartition, CmdSetActive,
                  CmdConvertToNtfs, CmdAllocateFreeSpace, CmdChangeTypeId, CmdChangeSerial, CmdCopyPartition,
                  CmdAlignPartition);
        if (!HasFreeTableEntry(D))
            b.Grey(CmdCreatePartition);
    }
    if (P.bBitLocker) {
        if (s.bWinPE)
            b.GreyAll(CmdResizePartition, CmdMovePartition);
        b.GreyAll(CmdChangeLabel, CmdChangeSerial, CmdFormatPartition);
        if (!P.IsResizable())
            b.GreyAll(CmdReserved32801, CmdDiskSpeedTest);
    } else if (!P.IsResizable()) {
        b.GreyAll(CmdMovePartition, CmdChangeLabel, CmdReserved32801, CmdChangeSerial);
    }
    if (FsHasMenuLabel(P.nFs) && !P.IsResizable() && !P.bBitLocker) {
        // A BitLocker volume's label and serial stay out of reach whatever
        // lies under the lock.
        b.Enable(CmdChangeLabel);
        b.Enable(CmdChangeSerial);
    }
    if (FsIsForeign(P.nFs))
        b.GreyAll(CmdConvertToNtfs, CmdHidePartition);
    if (D.bGpt && P.bEsp)
        b.Grey(CmdConvertToNtfs);
    if (IsPartitionInQueue(s, D.nNumber, P))
        b.GreyAll(CmdCheckPartition, CmdReserved32801);
    if (P.chLetter == L'*' || P.chLetter == 0)
        b.GreyAll(CmdAppMover, CmdDefrag, CmdDiskSpeedTest);
    if (!FsIsWindows(P.nFs) && !(FsIsBlank(P.nFs) && P.bBitLocker))
        b.Grey(CmdDiskSpeedTest);
    if (!FsDefragments(P.nFs))
        b.Grey(CmdDefrag);
    if (s.bWinPE)
        b.Remove(CmdAppMover);
    if ((P.bSystem || P.bBoot) && !s.bWinPE)
        b.Grey(CmdFormatPartition);
    if (P.bHidden)
        b.Grey(CmdChangeLetter);
    if (P.bBoot)
        b.GreyAll(CmdHidePartition, CmdChangeLetter);
    if (P.bActive || !P.bPrimary || D.bGpt)
        b.Grey(CmdSetActive);
    if (D.bGpt)
        b.Grey(CmdChangeTypeId);
    if (P.HasPartition()) {
        if (!P.IsResizable()) {
            if (AlignRoomBeside(D, P))
                b.Enable(CmdAlignPartition);
            else
                b.Grey(CmdAlignPartition);
        }
        if (FsIsForeign(P.nFs))
            b.GreyAll(CmdResizePartition, CmdChangeLetter);
        if (!FsIsFat(P.nFs) || P.bHidden)
            b.Grey(CmdConvertToNtfs);
        if (D.bGpt && P.bEsp)
            b.Grey(CmdConvertToNtfs);
        if (!CanConvertPrimaryLogical(D, &P))
            b.Grey(CmdConvertPrimaryLogical);
        if (!CanSplit(D, &P))
            b.GreyAll(CmdSplitPartition, CmdCreatePartition);
        if (!P.IsResizable() || D.regions.size() <= 1 || D.bRemovable ||
            P.Free() < BytesToSectors(D, 1024 * kMiB) || P.bHidden || P.bBitLocker)
            b.Grey(CmdMergePartitions);
        int nGivers = 0;
        for (const RegionFacts& r : D.regions)
            if (r.HasPartition() && r.IsResizable() && !r.bBitLocker)
                ++nGivers;
        if (nGivers < 2 || P.Free() < BytesToSectors(D, 512 * kMiB) || P.bBitLocker || !P.IsResizable())
            b.Grey(CmdAllocateFreeSpace);
        if (D.bRemovable && P.nStart == 0)
            b.GreyAll(CmdResizePartition, CmdMovePartition, CmdMergePartitions, CmdSplitPartition,
                      CmdAllocateFreeSpace, CmdCreatePartition, CmdHidePartition, CmdSetActive,
                      CmdConvertPrimaryLogical);
    } else {
        b.GreyAll(CmdConvertPrimaryLogical, CmdSplitPartition, CmdAllocateFreeSpace);
        if (D.regions.size() <= 1)
            b.Grey(CmdMergePartitions);
    }
}

void SetDiskTexts(const MainScene& s, MenuBuilder& b)
{
    b.Remove(CmdAlignAll);
    if (QuickLanguageCn(s) && !s.bWinPE)
        b.Remove(CmdQuickPartition);
    if (SpeedTestAbsent(s))
        b.Remove(CmdDiskSpeedTest);
    if (s.bWinPE)
        b.Remove(CmdReserved32927);
}

void SetPartitionTexts(const MainScene& s, MenuBuilder& b)
{
    b.Remove(CmdLaunchBackupA);
    b.Remove(CmdMovePartition);
    if (SpeedTestAbsent(s))
        b.Remove(CmdDiskSpeedTest);
}

} // namespace

MenuState ContextMenuFor(const MainScene& s, int nDisk, int nPart, MenuRoad road, PendingCounts pending)
{
    MenuState m;
    MenuBuilder b(m);
    const DiskFacts* D = FindDiskFacts(s, nDisk);
    if (!D)
        return m;
    const bool bBlocked = IsQueuedCopyTarget(s, nDisk, nPart);
    if (nPart == -1) {
        // From the map the disk lists decide; from the list the blocked-target rule.
        const bool bDiskBlocked =
            road == MenuRoad::Map
                ? Contains(CollectSystemCopyTargets(s), nDisk) || Contains(CollectMigrationTargets(s), nDisk) ||
                      Contains(CollectStyleConvertDisks(s), nDisk) || Contains(CollectAlignAllDisks(s), nDisk)
                : bBlocked;
        if (bDiskBlocked) {
            b.Load(MenuKind::Blocked);
            b.Grey(CmdReserved32855);
            b.Enable(CmdUndo);
            if (pending.nDone == 0)
                b.GreyAll(CmdUndo, CmdDiscardAll);
            return m;
        }
        b.Load(MenuKind::Disk);
        SetDiskTexts(s, b);
        b.Text(CmdConvertMbrGpt, D->bGpt ? L"0358" : L"0359");
        ApplyPartitionState(s, b, nullptr, nullptr);
        ApplyDiskState(s, b, D);
        return m;
    }
    const RegionFacts* P = FindRegionFacts(s, nDisk, nPart);
    if (bBlocked || !P) {
        b.Load(MenuKind::Blocked);
        b.Grey(CmdReserved32855);
        if (pending.nDone == 0)
            b.GreyAll(CmdUndo, CmdDiscardAll);
        if (!bBlocked)
            m.enabled.clear();   // no region: no menu
        return m;
    }
    b.Load(MenuKind::Partition);
    SetPartitionTexts(s, b);
    if (road == MenuRoad::Map) {
        if (P->HasPartition() && P->bHidden)
            b.Text(CmdHidePartition, L"0357");
        b.Text(CmdConvertPrimaryLogical, P->bPrimary ? L"0065" : L"0064");
    } else {
        b.Text(CmdConvertPrimaryLogical, P->bPrimary ? L"0355" : L"0356");
        if (P->HasPartition() && P->bHidden)
            b.Text(CmdHidePartition, L"0357");
    }
    ApplyDiskState(s, b, nullptr);
    ApplyPartitionState(s, b, D, P);
    // Every pop-up's initialisation sets the conversion sub-menu's texts anew.
    b.Text(CmdConvertPrimaryLogical, P->bPrimary ? L"0355" : L"0356");
    b.Text(CmdHidePartition, P->bHidden ? L"0357" : L"0364");
    return m;
}

// ---- tool-bar flags ----

void FlagsForMapDisk(const MainScene& s, int nDisk, SelectionFlags& f)
{
    f.bWipe = true;
    f.bPartSelected = false;
    f.bAllocate = false;
    const DiskFacts* d = FindDiskFacts(s, nDisk);
    f.bStyleConvert = d && !d->bOffline && !d->bDynamic && !Contains(CollectAlignAllDisks(s), nDisk);
    FlagsForList(s, nDisk, -1, f);
}

bool FlagsForList(const MainScene& s, int nDisk, int nPart, SelectionFlags& f)
{
    const DiskFacts* d = FindDiskFacts(s, nDisk);
    if (!d)
        return false;
    if (nPart != -1 && static_cast<unsigned>(nPart) >= d->regions.size())
        return false;
    if (nPart == -1) {
        f.bWipe = true;
        f.bPartSelected = false;
        f.bAllocate = false;
    } else {
        f.bPartSelected = true;
    }
    if (d->bDynamic)
        f.bWipe = false;
    if (nPart != -1)
        f.bAllocate = !IsAllocateBlocked(*d, FindRegionFacts(s, nDisk, nPart));
    return true;
}

bool FlagsForMapPart(const MainScene& s, int nDisk, int nPart, SelectionFlags& f)
{
    const RegionFacts* p = FindRegionFacts(s, nDisk, nPart);
    const DiskFacts* d = FindDiskFacts(s, nDisk);
    if (!p || !d)
        return false;
    f.bWipe = true;
    f.bPartSelected = true;
    if (d->bOffline || d->bDynamic)
        f.bStyleConvert = false;
    f.bAllocate = !IsAllocateBlocked(*d, p);
    if (IsQueuedCopyTarget(s, nDisk, nPart)) {
        f.bAllocate = false;
        f.bWipe = false;
    }
    return true;
}

} // namespace uim
