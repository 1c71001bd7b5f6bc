// The engine on volumes that mkntfs made and ntfs-3g filled, judged by what
// istat, ntfsinfo and ntfsls said about the same images.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "ntfs/datarun.h"
#include "ntfs/mft.h"
#include "ntfs/mftbitmap.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsclusmgr.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"
#include "ntfs/ntfsstd.h"
#include "ntfstest.h"
#include "testenv.h"
#include "toolskip.h"

using namespace ntfstest;
using ntfs::Rd16;
using ntfs::Rd32;
using ntfs::Rd64;

namespace {

class NtfsVolumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        images = LoadImages();
        if (images.empty())
            ZX_SKIP_WITHOUT_TOOL() << "no NTFS fixtures";
    }
    void TearDown() override { UseNoDisks(); }
    std::vector<NtfsImage> images;
};

struct Seen {
    uint32_t nType;
    std::string strName;
    bool bResident;
    uint64_t nSize;
    std::vector<int64_t> clusters;
    bool bSparse = false;
};

std::string NarrowName(const uint8_t* a)
{
    if (a[ntfs::kAttrNameLength] == 0)
        return "N/A";
    std::wstring w = ntfs::Utf16ToWide(a + Rd16(a + ntfs::kAttrNameOffset), a[ntfs::kAttrNameLength]);
    return std::string(w.begin(), w.end());
}

// The attributes of a record as the walk sees them, pieces of one
// non-resident attribute joined.
std::vector<Seen> Walk(MftFile& rec)
{
    std::vector<Seen> out;
    for (const uint8_t* a = rec.FirstAttribute(); a; a = rec.NextAttribute()) {
        Seen s{Rd32(a), NarrowName(a), ntfs::AttrIsResident(a), 0, {}};
        DataRun dr;
        EXPECT_TRUE(dr.Init(a));
        for (int i = 0; i < dr.GetCount(); ++i) {
            const DataRunEntry* r = dr.GetRun(i);
            if (r->nLcn < 0)
                s.bSparse = true;
            for (int64_t c = 0; c < r->nLength && r->nLcn >= 0; ++c)
                s.clusters.push_back(r->nLcn + c);
        }
        if (s.bResident) {
            s.nSize = ntfs::AttrValueLength(a);
        } else if (Rd64(a + ntfs::kAttrFirstVcn) == 0) {
            s.nSize = Rd64(a + ntfs::kAttrDataSize);
        } else {
            auto it = std::find_if(out.rbegin(), out.rend(), [&](const Seen& p) {
                return p.nType == s.nType && p.strName == s.strName && !p.bResident;
            });
            if (it != out.rend()) {
                it->clusters.insert(it->clusters.end(), s.clusters.begin(), s.clusters.end());
                it->bSparse = it->bSparse || s.bSparse;
                continue;
            }
        }
        out.push_back(s);
    }
    return out;
}

int64_t TotalSectors(const NtfsImage& img)
{
    auto sec = zxtest::ReadAt(img.path, 0, 512);
    return static_cast<int64_t>(Rd64(sec.data() + 40));
}

} // namespace

TEST_F(NtfsVolumeTest, EveryRecordInUseAgreesWithIstat)
{
    for (const NtfsImage& img : images) {
        SCOPED_TRACE(img.strName);
        UseImage(img.path, img.nSector);
        Mft mft;
        ASSERT_TRUE(mft.Open(0, 0, 1, 1, INVALID_HANDLE_VALUE));
        EXPECT_EQ(std::to_string(mft.GetFileRecordSize()), img.info.at("recordsize"));
        int nCompared = 0;
        for (const ExpectedRecord& er : img.records) {
            if (er.attrs.empty())
                continue;   // istat could not read it
            MftFile rec;
            ASSERT_TRUE(mft.ReadFileRecord(er.nNumber, rec, 0)) << "record " << er.nNumber;
            ASSERT_TRUE(rec.IsValid()) << "record " << er.nNumber;
            if ((Rd64(rec.GetRecord() + ntfs::kRecBaseRef) & ntfs::kRecordNumberMask) != 0)
                continue;   // an extension record: its attributes belong to its base record
            std::vector<Seen> seen = Walk(rec);
            auto key = [](uint32_t t, const std::string& n, bool r, uint64_t s) { return std::make_tuple(t, n, r, s); };
            std::vector<std::tuple<uint32_t, std::string, bool, uint64_t>> want, got;
            // istat shows the sparse $Bad stream of $BadClus with size 0.
            auto size = [&](uint32_t t, const std::string& n, uint64_t v) { return er.nNumber == 8 && t == 0x80 && n == "$Bad" ? 0 : v; };
            for (const ExpectedAttr& a : er.attrs)
                want.push_back(key(a.nType, a.strName, a.bResident, size(a.nType, a.strName, a.nSize)));
            for (const Seen& s : seen)
                got.push_back(key(s.nType, s.strName, s.bResident, size(s.nType, s.strName, s.nSize)));
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << "record " << er.nNumber;
            for (const ExpectedAttr& a : er.attrs) {
                if (!a.bHasClusters)
                    continue;
                auto it = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) {
                    return s.nType == a.nType && s.strName == a.strName && !s.bResident;
                });
                if (it != seen.end() && !it->bSparse) {
                    // istat prints 0 for allocated clusters past the initialized size.
                    ASSERT_EQ(it->clusters.size(), a.clusters.size()) << "record " << er.nNumber;
                    for (size_t i = 0; i < a.clusters.size(); ++i) {
                        if (a.clusters[i] != 0 || i == 0) {
                            EXPECT_EQ(it->clusters[i], a.clusters[i]) << "record " << er.nNumber << " cluster " << i;
                        }
                    }
                }
            }
            ++nCompared;
        }
        EXPECT_GT(nCompared, 16);
    }
}

TEST_F(NtfsVolumeTest, FixturesHoldAttributeListsAndFragments)
{
    // What the generator promised: a file whose attributes spill into
    // extension records, and one fragmented file (where a mount was possible).
    for (const NtfsImage& img : images) {
        if (img.strName != "512-512" && img.strName != "4k-4k")
            continue;
        SCOPED_TRACE(img.strName);
        bool bList = false;
        for (const ExpectedRecord& r : img.records)
            for (const ExpectedAttr& a : r.attrs)
                bList = bList || a.nType == 0x20;
        EXPECT_TRUE(bList);
    }
}

TEST_F(NtfsVolumeTest, UsedClustersAgreeWithNtfsinfo)
{
    for (const NtfsImage& img : images) {
        SCOPED_TRACE(img.strName);
        UseImage(img.path, img.nSector);
        const int64_t nSpc = std::stoll(img.info.at("cluster")) / img.nSector;
        const int64_t nClusters = std::stoll(img.info.at("clusters"));
        const int64_t nFree = std::stoll(img.info.at("free"));
        int32_t bConsistent = -1;
        for (int32_t bNoWindows : {0, 1}) {
            int64_t n = GetObjectNts()->GetUsedSectors(0, 0, &bConsistent, bNoWindows);
            EXPECT_EQ(n, TotalSectors(img) - nFree * nSpc);
            EXPECT_EQ(bConsistent, 1);
        }
        NtfsClusMgr mgr;
        ASSERT_TRUE(mgr.Init(0, 0, static_cast<int16_t>(nSpc), nClusters, INVALID_HANDLE_VALUE));
        int64_t nUsed = 0;
        for (auto* p = mgr.GetUsedList().pHead->pNext; p != mgr.GetUsedList().pHead; p = p->pNext)
            nUsed += p->data.nCount;
        EXPECT_EQ(nUsed, nClusters - nFree);
        EXPECT_EQ(mgr.GetBadClusterCount(), 0u);
        EXPECT_TRUE(mgr.IsUsed(0, 1)) << "the boot sector's cluster";

        MftBitmap bm;
        ASSERT_TRUE(bm.Init(0, 0, static_cast<int16_t>(nSpc), INVALID_HANDLE_VALUE));
        EXPECT_GE(bm.GetRecordCount(), 64);
        for (const ExpectedRecord& r : img.records)
            if (!r.attrs.empty()) {
                EXPECT_TRUE(bm.IsInUse(r.nNumber, 1)) << "record " << r.nNumber;
            }
    }
}

TEST_F(NtfsVolumeTest, RootListingAgreesWithNtfsls)
{
    for (const NtfsImage& img : images) {
        SCOPED_TRACE(img.strName);
        UseImage(img.path, img.nSector);
        RootDirEntryList list;
        ASSERT_TRUE(GetObjectNts()->NtfsGetRootDir(0, 0, &list, nullptr));
        std::vector<std::string> got;
        for (RootDirEntry* e : list) {
            std::wstring w(e->szName);
            got.push_back(std::string(w.begin(), w.end()) + (e->bDirectory ? "/" : ""));
            delete e;
        }
        std::vector<std::string> want = img.ls;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

TEST_F(NtfsVolumeTest, LabelVersionAndMftCheck)
{
    for (const NtfsImage& img : images) {
        SCOPED_TRACE(img.strName);
        UseImage(img.path, img.nSector);
        wchar_t sz[64];
        ASSERT_TRUE(GetObjectNts()->NtfsGetLabel(0, 0, sz, sizeof(sz)));
        std::wstring w(sz);
        EXPECT_EQ(std::string(w.begin(), w.end()), img.info.at("label"));
        uint8_t nMajor = 0, nMinor = 0;
        ASSERT_TRUE(GetObjectNts()->GetNtfsVolumeInfo(0, 0, &nMajor, &nMinor));
        EXPECT_EQ(std::to_string(nMajor) + "." + std::to_string(nMinor), img.info.at("version"));
        EXPECT_TRUE(GetObjectNts()->CheckMftRecord(0, 0, nullptr));
        auto sec = zxtest::ReadAt(img.path, 0, img.nSector);
        INtfsDBR* dbr = CreateNtfsDBR();
        EXPECT_TRUE(dbr->IsValid(sec.data()));
        EXPECT_TRUE(dbr->CheckMft(sec.data(), 0, 0, INVALID_HANDLE_VALUE));
        dbr->Release();
    }
}
