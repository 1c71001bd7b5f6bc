#include "ntfs/ntfsclusmgr.h"

#include <memory>
#include <new>

#include "engine/report/logfile.h"
#include "ntfs/bitmapread.h"
#include "ntfs/datarun.h"
#include "ntfs/mft.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

namespace {
constexpr int64_t kMaxClusters = 0xFFFFFFFFll;
constexpr int64_t kBitmapRecord = 6;
constexpr int64_t kBadClusRecord = 8;
} // namespace

NtfsClusMgr::NtfsClusMgr()
    : m_nDiskIndex(0xFFFFFFFFu), m_nStartSector(0), m_nSecPerClus(0), m_nTotalClusters(0)
{
    m_Used.pHead = NewExtentListHead<ClusterExtent>();
}

NtfsClusMgr::~NtfsClusMgr()
{
    FreeExtentList(m_Used);
}

void NtfsClusMgr::Clear()
{
    EmptyExtentList(m_Used);
    m_BadVtr.clear();
}

bool NtfsClusMgr::Assign(const NtfsClusMgr& other)
{
    if (&other == this)
        return true;
    Clear();
    m_nDiskIndex = other.m_nDiskIndex;
    m_nStartSector = other.m_nStartSector;
    m_nSecPerClus = other.m_nSecPerClus;
    m_nTotalClusters = other.m_nTotalClusters;
    m_BadVtr = other.m_BadVtr;
    for (auto* p = other.m_Used.pHead->pNext; p != other.m_Used.pHead; p = p->pNext)
        AppendExtent(m_Used, p->data);
    return true;
}

uint32_t NtfsClusMgr::GetBadClusterCount() const
{
    uint32_t n = 0;
    for (const ClusterExtent& e : m_BadVtr)
        n += e.nCount;
    return n;
}

bool NtfsClusMgr::Init(uint32_t nDiskIndex, int64_t nStartSector, int16_t nSecPerClus, int64_t nTotalClusters,
                       HANDLE hVolume)
{
    m_nDiskIndex = nDiskIndex;
    m_nStartSector = IsLentHandle(hVolume) ? 0 : nStartSector;
    m_nSecPerClus = nSecPerClus;
    m_nTotalClusters = nTotalClusters;
    if (nTotalClusters <= 0 || nTotalClusters > kMaxClusters || nSecPerClus <= 0) {
        GetObjectLog()->Write("%s: A volume of %lld clusters of %d sectors is outside the engine's range.", ZX_LOC,
                              static_cast<long long>(nTotalClusters), nSecPerClus);
        return false;
    }
    {
        Mft mft;
        MftFile rec;
        if (!ReadSystemRecord(mft, m_nDiskIndex, m_nStartSector, hVolume, 1, 0, kBitmapRecord, rec,
                              {"Failed to read $BITMAP file record.", "The $Bitmap file record invalid."}))
            return false;
        BitRunFeeder feeder(m_nTotalClusters, [this](int64_t nFirst, int64_t nCount) {
            AppendExtent(m_Used, ClusterExtent{nFirst, static_cast<uint32_t>(nCount)});
            return true;
        });
        BitmapReadTexts texts{"Cannot find $DATA attribute of the $Bitmap.", "Failed to read sector for $BITMAP."};
        // A sound $Bitmap holds the volume's bits rounded up to whole words
        // (and clusters); more than that is damage.
        uint64_t nMaxWords = static_cast<uint64_t>(m_nTotalClusters) / 64 + 0x10000;
        if (!ReadBitmapAttribute(rec, kAttrData, m_nDiskIndex, m_nStartSector, hVolume, nSecPerClus, nMaxWords,
                                 feeder, texts, nullptr))
            return false;
    }
    return LoadBadClusters(hVolume);
}

bool NtfsClusMgr::InitBadClustersOnly(uint32_t nDiskIndex, int64_t nStartSector, int16_t nSecPerClus,
                                      int64_t nTotalClusters, HANDLE hVolume)
{
    m_nDiskIndex = nDiskIndex;
    m_nStartSector = IsLentHandle(hVolume) ? 0 : nStartSector;
    m_nSecPerClus = nSecPerClus;
    m_nTotalClusters = nTotalClusters;
    return LoadBadClusters(hVolume);
}

bool NtfsClusMgr::LoadBadClusters(HANDLE hVolume)
{
    std::unique_ptr<uint8_t[]> pHeadroom(new (std::nothrow) uint8_t[0x200000]);
    if (!pHeadroom) {
        GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
        return false;
    }
    pHeadroom.reset();
    Mft mft;
    MftFile rec;
    if (!ReadSystemRecord(mft, m_nDiskIndex, m_nStartSector, hVolume, 1, 0, kBadClusRecord, rec,
                          {"Failed to read $BadClus file record.", "The $BadClus file record invalid."}))
        return false;
    uint32_t nAttrs = rec.CountAttributes(kAttrData);
    if (nAttrs == 0) {
        GetObjectLog()->Write("%s: Cannot find $DATA attribute of the $BadClus.", ZX_LOC);
        return false;
    }
    for (uint32_t k = 0; k < nAttrs; ++k) {
        const uint8_t* a = rec.GetAttribute(kAttrData, k);
        if (!a) {
            GetObjectLog()->Write("%s: Cannot find $DATA attribute of the $BadClus.", ZX_LOC);
            return false;
        }
        DataRun runs;
        if (!runs.Init(a)) {
            GetObjectLog()->Write("%s: Failed to initialize DataRun.", ZX_LOC);
            return false;
        }
        for (int i = 0; i < runs.GetCount(); ++i) {
            const DataRunEntry* r = runs.GetRun(i);
            if (r->nLcn < 0)
                continue;
            if (r->nLcn >= m_nTotalClusters || r->nLength > m_nTotalClusters - r->nLcn) {
                GetObjectLog()->Write("%s: A bad-cluster run {%lld, %lld} lies outside the volume.", ZX_LOC,
                                      static_cast<long long>(r->nLcn), static_cast<long long>(r->nLength));
                return false;
            }
            m_BadVtr.push_back(ClusterExtent{r->nLcn, static_cast<uint32_t>(r->nLength)});
        }
    }
    return true;
}

bool NtfsClusMgr::IsUsed(uint32_t nStart, uint32_t nCount) const
{
    const int64_t a = nStart, e = a + nCount;
    if (a >= m_nTotalClusters)
        return true;
    for (auto* p = m_Used.pHead->pNext; p != m_Used.pHead; p = p->pNext) {
        if (p->data.nStart <= a && e <= p->data.nStart + p->data.nCount)
            return true;
        if (p->data.nStart > a)
            break;
    }
    return false;
}

void NtfsClusMgr::AddUsed(uint32_t nStart, uint32_t nCount)
{
    int64_t a = nStart, n = nCount;
    if (a >= m_nTotalClusters)
        return;
    if (a + n > m_nTotalClusters)
        n = m_nTotalClusters - a;
    if (n <= 0)
        return;
    auto* pHead = m_Used.pHead;
    auto* pAt = pHead->pNext;
    while (pAt != pHead && pAt->data.nStart <= a)
        pAt = pAt->pNext;
    auto* pCur = InsertExtentBefore(m_Used, pAt, ClusterExtent{a, static_cast<uint32_t>(n)});
    auto end = [](const ExtentNode* p) { return p->data.nStart + static_cast<int64_t>(p->data.nCount); };
    auto absorb = [&](ExtentNode* pInto, ExtentNode* pFrom) {
        if (end(pFrom) > end(pInto))
            pInto->data.nCount = static_cast<uint32_t>(end(pFrom) - pInto->data.nStart);
        RemoveExtent(m_Used, pFrom);
    };
    if (pCur->pPrev != pHead && end(pCur->pPrev) >= a) {
        auto* pPrev = pCur->pPrev;
        absorb(pPrev, pCur);
        pCur = pPrev;
    }
    while (pCur->pNext != pHead && end(pCur) >= pCur->pNext->data.nStart)
        absorb(pCur, pCur->pNext);
}

void NtfsClusMgr::RemoveUsed(uint32_t nStart, uint32_t nCount)
{
    int64_t a = nStart, n = nCount;
    if (a >= m_nTotalClusters)
        return;
    if (a + n > m_nTotalClusters)
        n = m_nTotalClusters - a;
    if (n <= 0)
        return;   // an empty range would split an extent into two that touch
    const int64_t b = a + n;
    auto* pHead = m_Used.pHead;
    for (auto* p = pHead->pNext; p != pHead;) {
        int64_t s = p->data.nStart, e = s + p->data.nCount;
        if (a <= s && e <= b) {
            p = RemoveExtent(m_Used, p);
            continue;
        }
        if (s < a && b < e) {
            p->data.nCount = static_cast<uint32_t>(a - s);
            InsertExtentBefore(m_Used, p->pNext, ClusterExtent{b, static_cast<uint32_t>(e - b)});
            p = p->pNext->pNext;   // the new piece is not examined again
            continue;
        }
        if (a <= s && s < b && b < e)
            p->data = ClusterExtent{b, static_cast<uint32_t>(e - b)};
        else if (s < a && a < e && e <= b)
            p->data.nCount = static_cast<uint32_t>(a - s);
        p = p->pNext;
    }
}

void NtfsClusMgr::LargestGap(int64_t& nStart, int64_t& nSize) const
{
    nStart = 0;
    nSize = 0;
    int64_t b = 0;
    bool bAny = false;
    for (auto* p = m_Used.pHead->pNext; p != m_Used.pHead; p = p->pNext) {
        int64_t nGap = p->data.nStart - b;
        if (!bAny || nGap >= nSize) {
            nStart = b;
            nSize = nGap;
            bAny = true;
        }
        b = p->data.nStart + p->data.nCount;
    }
    if (b < m_nTotalClusters && (!bAny || m_nTotalClusters - b >= nSize)) {
        nStart = b;
        nSize = m_nTotalClusters - b;
    }
    if (nSize < 0)
        nSize = 0;
}

bool NtfsClusMgr::AllocateContiguous(uint32_t nCount, std::vector<ClusterExtent>& vec)
{
    const int64_t n = nCount;
    if (!vec.empty()) {
        const int64_t nWanted = vec.front().nStart + vec.front().nCount;
        int64_t b = 0;
        for (auto* p = m_Used.pHead->pNext; p != m_Used.pHead; p = p->pNext) {
            if (b == nWanted && p->data.nStart - b >= n) {
                vec.clear();
                vec.push_back(ClusterExtent{nWanted, nCount});
                AddUsed(static_cast<uint32_t>(nWanted), nCount);
                return true;
            }
            b = p->data.nStart + p->data.nCount;
        }
    }
    vec.clear();
    int64_t nStart, nSize;
    LargestGap(nStart, nSize);
    if (nSize < n)
        return false;
    vec.push_back(ClusterExtent{nStart, nCount});
    AddUsed(static_cast<uint32_t>(nStart), nCount);
    return true;
}

bool NtfsClusMgr::Allocate(uint32_t nCount, std::vector<ClusterExtent>& vec, int bPreferContiguous)
{
    const int64_t n = nCount;
    if (bPreferContiguous) {
        if (AllocateContiguous(nCount, vec))
            return true;
        auto release = [&]() {
            for (const ClusterExtent& e : vec)
                RemoveUsed(static_cast<uint32_t>(e.nStart), e.nCount);
        };
        int64_t nSum = 0;
        for (int64_t pass = 0; pass < n; ++pass) {
            int64_t nStart, nSize;
            LargestGap(nStart, nSize);
            if (nSize <= 0) {
                release();
                return false;
            }
            int64_t nPiece = nSum + nSize > n ? n - nSum : nSize;
            nSum += nPiece;
            vec.push_back(ClusterExtent{nStart, static_cast<uint32_t>(nPiece)});
            AddUsed(static_cast<uint32_t>(nStart), static_cast<uint32_t>(nPiece));
            if (nSum >= n)
                return true;
        }
        release();
        return false;
    }

    // First fit: the lowest gap that holds everything, then the tail.
    int64_t b = 0;
    for (auto* p = m_Used.pHead->pNext; p != m_Used.pHead; p = p->pNext) {
        if (p->data.nStart - b >= n) {
            vec.push_back(ClusterExtent{b, nCount});
            AddUsed(static_cast<uint32_t>(b), nCount);
            return true;
        }
        b = p->data.nStart + p->data.nCount;
    }
    if (b < m_nTotalClusters && m_nTotalClusters - b >= n) {
        vec.push_back(ClusterExtent{b, nCount});
        AddUsed(static_cast<uint32_t>(b), nCount);
        return true;
    }
    // Otherwise gather pieces from cluster 0 up; nothing is marked until they suffice.
    int64_t nSum = 0;
    b = 0;
    auto take = [&](int64_t nStart, int64_t nSize) {
        if (nSize <= 0 || nSum >= n)
            return;
        int64_t nPiece = nSum + nSize > n ? n - nSum : nSize;
        nSum += nPiece;
        vec.push_back(ClusterExtent{nStart, static_cast<uint32_t>(nPiece)});
    };
    for (auto* p = m_Used.pHead->pNext; p != m_Used.pHead && nSum < n; p = p->pNext) {
        take(b, p->data.nStart - b);
        b = p->data.nStart + p->data.nCount;
    }
    if (b < m_nTotalClusters)
        take(b, m_nTotalClusters - b);
    if (nSum < n)
        return false;
    for (const ClusterExtent& e : vec)
        AddUsed(static_cast<uint32_t>(e.nStart), e.nCount);
    return true;
}
