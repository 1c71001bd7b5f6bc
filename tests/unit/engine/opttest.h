// A manager read from image disks made on the spot, an operation object bound
// to it, and a small language table, for the tests of the operation queue.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "layouttest.h"
#include "engine/ops/optimpl.h"
#include "testenv.h"
#include "engine/lang/translang.h"

namespace opttest {

constexpr int64_t C = 16065;  // one cylinder of 255 heads and 63 sectors per track

// A language table of a few keys; installed for its life.
class TestLang : public ILang {
public:
    explicit TestLang(std::map<std::wstring, std::wstring> texts) : m_texts(std::move(texts))
    {
        m_pPrevious = SetObjectLang(this);
    }
    ~TestLang() { SetObjectLang(m_pPrevious); }
    const std::wstring& GetString(const wchar_t* pszKey) override
    {
        auto it = m_texts.find(pszKey);
        return it == m_texts.end() ? m_empty : it->second;
    }
    int Reload() override { return 1; }
    const char* GetLanguageCode() override { return "en"; }
    void Set(const std::wstring& strKey, const std::wstring& strText) { m_texts[strKey] = strText; }

private:
    std::map<std::wstring, std::wstring> m_texts;
    std::wstring m_empty;
    ILang* m_pPrevious = nullptr;
};

inline std::map<std::wstring, std::wstring> DefaultTexts()
{
    return {
        {L"0001", L"Create %c: on %d"},  {L"0008", L"Delete %c: on %d"},     {L"0009", L"Format %c: as %s"},
        {L"0010", L"Label %c: = %s"},    {L"0011", L"Letter %c: -> %c:"},    {L"0012", L"Hide %s (%c)"},
        {L"0013", L"Unhide %s as %c:"},  {L"0014", L"Active %c: on %d"},     {L"0019", L"NTFS %c: on %d"},
        {L"0020", L"Primary %c:"},       {L"0021", L"Logical %c:"},          {L"0022", L"Clear disk %d"},
        {L"0023", L"Wipe free on %d"},   {L"0024", L"Wipe disk %d"},         {L"0025", L"Wipe %c:"},
        {L"0026", L"Type %c: 0x%02X"},   {L"0027", L"Serial %c:"},           {L"0028", L"MBR code %d"},
        {L"0029", L"Init %d"},           {L"0030", L"To MBR %d"},            {L"0031", L"To GPT %d"},
        {L"0037", L"Disk: "},            {L"0038", L"Letter: "},             {L"0039", L"FS: "},
        {L"0040", L"Label: "},           {L"0041", L"Size: "},               {L"0042", L"Create"},
        {L"0047", L"Cluster: "},         {L"0048", L"Format"},               {L"0049", L"Delete"},
        {L"0050", L"New label: "},       {L"0063", L"To NTFS"},              {L"0064", L"To primary"},
        {L"0065", L"To logical"},        {L"0066", L"Erase: "},              {L"0090", L"Style: "},
        {L"0091", L"Init disk"},         {L"0094", L"Yes"},                  {L"0095", L"No"},
        {L"0191", L"Raw"},               {L"0240", L"Free"},                 {L"0417", L"Other"},
    };
}

// Disks 0.. as images in a private folder, read into a manager, and an
// operation object bound to it.
class OptFixture : public testing::Test {
protected:
    OptFixture() : m_lang(DefaultTexts()) {}

    std::filesystem::path NewImage(uint64_t nSectors, uint32_t nBytesPerSector = 512)
    {
        std::filesystem::path path = m_dir.Path() / ("d" + std::to_string(m_vecPaths.size()) + ".img");
        zxtest::MakeImage(path, nBytesPerSector, nSectors);
        m_vecPaths.push_back(path);
        m_mapOptions[path] = nBytesPerSector == 512 ? std::string() : "sector=" + std::to_string(nBytesPerSector);
        return path;
    }
    // Reads every image made so far and binds the operation object.
    void Load()
    {
        std::wstring strList;
        for (const auto& path : m_vecPaths) {
            if (!strList.empty())
                strList += L";";
            auto it = m_mapOptions.find(path);
            strList += zxtest::DiskEntry(path, it == m_mapOptions.end() ? std::string() : it->second);
        }
        // The old list gives the environment back when it goes, so it goes first.
        m_pMgr.reset();
        m_pList.reset();
        m_pList = std::make_unique<zxtest::ImageDiskList>(strList);
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        ASSERT_EQ(m_op.Init(m_pMgr.get()), 1);
        m_log.Clear();
    }
    IDiskMgr* First() { return m_pMgr->GetFirst(); }
    IDiskMgr* Last() { return m_pMgr->GetLast(); }
    IPart* LastPart(int32_t nDisk, int64_t nStart) { return FindPart(Last(), nDisk, nStart); }
    // Snapshots of the manager in order.
    std::vector<IDiskMgr*> Snapshots()
    {
        std::vector<IDiskMgr*> vec;
        for (IDiskMgr* p = m_pMgr->GetFirst(); p; p = m_pMgr->GetNext())
            vec.push_back(p);
        return vec;
    }
    // Snapshots and records in step: snapshot 0 plus one per record.
    void ExpectInStep()
    {
        std::vector<IDiskMgr*> vec = Snapshots();
        ASSERT_EQ(vec.size(), static_cast<size_t>(m_op.GetCount()) + 1);
        for (int i = 0; i < m_op.GetCount(); ++i)
            EXPECT_EQ(m_op.GetRecord(i)->Snapshot, vec[static_cast<size_t>(i) + 1]) << "record " << i;
    }
    // Gives a partition of every snapshot a letter and marks it used.
    void GiveLetter(int32_t nDisk, int64_t nStart, wchar_t chLetter)
    {
        for (IDiskMgr* p : Snapshots()) {
            IPart* pPart = FindPart(p, nDisk, nStart);
            ASSERT_NE(pPart, nullptr);
            pPart->SetDriveLetter(chLetter);
            p->SetLetterFree(chLetter, 0);
        }
        m_op.Init(m_pMgr.get());
    }

    zxtest::LogCapture m_log;
    TestLang m_lang;
    zxtest::TempDir m_dir;
    std::vector<std::filesystem::path> m_vecPaths;
    std::map<std::filesystem::path, std::string> m_mapOptions;  // the image options of NewImage's disks
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    COperation m_op;
    ManagerPtr m_pMgr;
};

// (start, total, type byte) of every entry of a disk in a snapshot.
inline std::vector<std::tuple<int64_t, int64_t, int>> Layout(IDiskMgr* pSnapshot, int32_t nDisk)
{
    std::vector<std::tuple<int64_t, int64_t, int>> vec;
    IPartMgr* pPm = FindPartMgr(pSnapshot, nDisk);
    for (IPart* p : layouttest::Parts(pPm))
        vec.emplace_back(p->GetStartSector(), p->GetTotalSector(), p->GetSystemId());
    return vec;
}

// Splits the partition at nStart: it keeps nKeep sectors, a new partition of
// nNew sectors follows it.
inline SplitRequest SplitReq(int32_t nDisk, int64_t nStart, int64_t nKeep, int64_t nNew)
{
    SplitRequest r{};
    r.nDiskIndex = nDisk;
    r.StartSector = nStart;
    r.TotalSector = nKeep;
    r.NewStartSector = nStart + nKeep;
    r.NewTotalSector = nNew;
    return r;
}

inline CreatePartRequest CreateReq(int32_t nDisk, int64_t nStart, int64_t nSectors, int32_t nFs, int32_t nAlign,
                                   wchar_t chLetter = L'*', int32_t bPrimary = 1)
{
    CreatePartRequest req{};
    req.nDiskIndex = nDisk;
    req.nStartSector = nStart;
    req.nSectors = nSectors;
    req.bPrimary = bPrimary;
    req.chLetter = chLetter;
    req.nFileSystem = nFs;
    req.nSsdAlign = nAlign;
    return req;
}

} // namespace opttest
