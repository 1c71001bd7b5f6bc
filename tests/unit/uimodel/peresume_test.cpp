// What a start inside WinPE picks up from the volumes: the carried queue's
// volume (all three files on one lettered volume, the first in disk and
// partition order) and the volume of a single job file.
#include <set>

#include "applyqueue.h"
#include "uimodel/peresume.h"

using namespace uim;

namespace {

constexpr int64_t kFirst = 2048;
constexpr int64_t kSecond = 2048 + 65536;

class PeResume : public applyq::ApplyQueueFixture {
protected:
    void SetUp() override
    {
        AddMbrDisk(1048576, {{0, 0x07, kFirst, 65536}, {0, 0x07, kSecond, 65536}}, 0x11111111);
        AddMbrDisk(1048576, {{0, 0x07, kFirst, 65536}}, 0x22222222);
        Load();
    }
    // Letters of disk 0's two partitions and disk 1's one ('*' for none).
    void Letters(wchar_t a, wchar_t b, wchar_t c)
    {
        EveryLayout(0, kFirst, [&](IPart* p) { p->SetDriveLetter(a); });
        EveryLayout(0, kSecond, [&](IPart* p) { p->SetDriveLetter(b); });
        EveryLayout(1, kFirst, [&](IPart* p) { p->SetDriveLetter(c); });
    }
};

TEST_F(PeResume, TheCarriedQueuesVolumeInDiskAndPartitionOrder)
{
    auto all = [](wchar_t ch) {
        return std::set<std::wstring>{CarriedTagPath(ch), CarriedMarkerPath(ch), CarriedHandOffPath(ch)};
    };
    auto join = [](std::set<std::wstring> a, const std::set<std::wstring>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* pszName;
        wchar_t a, b, c;
        std::set<std::wstring> files;
        wchar_t chWant;
    };
    const Case cases[] = {
        {"nothing anywhere", L'E', L'F', L'G', {}, 0},
        {"all three on disk 1", L'E', L'F', L'G', all(L'G'), L'G'},
        {"no hand-off file on the first: the later one", L'E', L'F', L'G',
         join({CarriedTagPath(L'E'), CarriedMarkerPath(L'E')}, all(L'G')), L'G'},
        {"two qualify: the first in order, not by letter", L'Q', L'F', L'D', join(all(L'Q'), all(L'D')), L'Q'},
        {"a partition's order on its disk", L'*', L'F', L'G', join(all(L'F'), all(L'G')), L'F'},
        {"no letter never matches", L'*', L'*', L'*', all(L'*'), 0},
        {"the marker alone is not a queue", L'E', L'F', L'G', {CarriedMarkerPath(L'E'), CarriedTagPath(L'F')}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Letters(c.a, c.b, c.c);
        std::vector<std::wstring> asked;
        const wchar_t ch = FindCarriedQueueVolume(m_pMgr->GetFirst(), [&](const std::wstring& str) {
            asked.push_back(str);
            return c.files.count(str) > 0;
        });
        EXPECT_EQ(ch, c.chWant);
        for (const std::wstring& str : asked)
            EXPECT_NE(str[0], L'*') << "a partition without a letter is never looked at";
    }
    EXPECT_EQ(CarriedHandOffPath(L'E'), L"E:\\windows\\kvzx.ini");
}

TEST_F(PeResume, TheFirstVolumeHoldingAJobFile)
{
    Letters(L'E', L'*', L'C');
    const std::wstring strShred = L"Windows\\ShreadConfig.dat";
    EXPECT_EQ(FindVolumeWithFile(m_pMgr->GetFirst(), strShred.c_str(),
                                 [](const std::wstring& s) { return s == L"C:\\Windows\\ShreadConfig.dat"; }),
              L'C');
    EXPECT_EQ(FindVolumeWithFile(m_pMgr->GetFirst(), strShred.c_str(), [](const std::wstring&) { return true; }),
              L'E');
    EXPECT_EQ(FindVolumeWithFile(m_pMgr->GetFirst(), strShred.c_str(), [](const std::wstring&) { return false; }),
              0);
}

} // namespace
