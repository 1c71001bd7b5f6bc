// The create dialog on image disks of 512- and 4096-byte sectors, MBR and
// GPT, opened as a user opens it (a click on the free block, the context
// menu's create), read, confirmed with the mouse, and run: what the dialog
// showed is what was queued, and what it showed is left beside the image
// (look-create-<case>.img.shown) for the host's table tools to hold against
// the disk (judge-create.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/lang/translang.h"
#include "engine/report/progress.h"
#include "guiharness.h"
#include "lookenv.h"
#include "mainwindowtest.h"
#include "ui/opdlg/createdlg.h"
#include "uimodel/maincmds.h"
#include "uimodel/pendingrecord.h"

namespace {

using namespace gui;

struct CreateCase {
    const char* pszName;
    uint32_t nSector;
    bool bGpt;
};

const CreateCase kCreateCases[] = {
    {"mbr-512", 512, false},
    {"gpt-512", 512, true},
    {"mbr-4096", 4096, false},
    {"gpt-4096", 4096, true},
};

// 256 MiB of either sector size; one partition at the start ends on an odd
// sector, the rest is free.
constexpr uint64_t kDiskBytes = uint64_t(256) << 20;

std::wstring WindowText(HWND h)
{
    wchar_t sz[200] = {};
    ::GetWindowTextW(h, sz, 200);
    return sz;
}

// "12.34MB" as bytes at the precision shown; -1 when it is not a size.
double ShownBytes(const std::wstring& str)
{
    if (str.size() < 3)
        return -1;
    const std::wstring strUnit = str.substr(str.size() - 2);
    const double dUnit = strUnit == L"KB" ? 1024.0 : strUnit == L"MB" ? 1048576.0 : strUnit == L"GB" ? 1073741824.0
                       : strUnit == L"TB" ? 1099511627776.0 : 0;
    if (dUnit == 0)
        return -1;
    try {
        return std::stod(str.substr(0, str.size() - 2)) * dUnit;
    } catch (...) {
        return -1;
    }
}

std::string Narrow(const std::wstring& str)
{
    return std::string(str.begin(), str.end());
}

class CreateDialogGui : public MainWindowTest, public testing::WithParamInterface<CreateCase> {
protected:
    void SetUp() override
    {
        m_pLang = std::make_unique<CTranslang>(ShippedLanguageFile().wstring());
        m_pPrevious = SetObjectLang(m_pLang.get());
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        SetObjectLang(m_pPrevious);
    }
    // The image, made anew: the host judge reads it afterwards.
    std::string MakeDisk(const CreateCase& c)
    {
        // Named apart from the operation dialogs' create-*.img, which their
        // judge deletes once it has read them.
        const std::string strName = std::string("look-create-") + c.pszName + ".img";
        const std::filesystem::path path = GuiImagesDir() / strName;
        std::filesystem::remove(path);
        const uint64_t nTotal = kDiskBytes / c.nSector;
        zxtest::MakeImage(path, c.nSector, nTotal);
        const uint64_t nFirst = c.nSector == 512 ? 2048 : 256;
        const uint64_t nLen = c.nSector == 512 ? 100001 : 12501;
        if (c.bGpt)
            zxtest::WriteGpt(path, c.nSector, nTotal,
                             {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", nFirst, nFirst + nLen - 1, "one"}},
                             "3B1E8D42-6C0A-4F5E-9D21-7A8B9C0D1E2F");
        else
            zxtest::WriteSector(path, c.nSector, 0,
                                zxtest::MakeMbrSector(c.nSector, {{0, 0x07, uint32_t(nFirst), uint32_t(nLen)}}, true,
                                                      0x5eedc4ea));
        return strName;
    }

    std::unique_ptr<CTranslang> m_pLang;
    ILang* m_pPrevious = nullptr;
};

TEST_P(CreateDialogGui, WhatTheDialogShowsIsQueuedAndWritten)
{
    const CreateCase& c = GetParam();
    const std::string strImage = MakeDisk(c);
    Open("", strImage, 0, c.nSector == 4096 ? "sector=4096" : "");
    ASSERT_NE(m_pFrame, nullptr);
    IPartMgr* pParts = m_pMgr->GetLast()->GetDisk(0)->GetPartMgr();
    int64_t nRegionStart = -1, nRegionEnd = -1;
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart())
        if (p->GetSystemId() == 0 && nRegionStart < 0) {
            nRegionStart = p->GetStartSector();
            nRegionEnd = nRegionStart + p->GetTotalSector();
        }
    ASSERT_GT(nRegionStart, 0);

    std::wstring strBefore, strSize, strAfter;
    std::vector<std::string> problems;
    bool bDone = false;
    Drive([&] {
        bDone = BlockCommand(Block(0, -1), uim::CmdCreatePartition, [&](HWND h) {
            // The free space before and after lies in the advanced part.
            ClickOn(::GetDlgItem(h, IDC_CREATE_ADVANCED));
            ::Sleep(200);
            strBefore = WindowText(::GetDlgItem(h, IDC_CREATE_BEFORE));
            strSize = WindowText(::GetDlgItem(h, IDC_CREATE_SIZE));
            strAfter = WindowText(::GetDlgItem(h, IDC_CREATE_AFTER));
            problems = CheckLayout(h);
            SaveWindowScreenshot(h, std::string("look-create-") + c.pszName);
            ClickOn(::GetDlgItem(h, IDOK));
        });
    });
    ASSERT_TRUE(bDone) << "the create dialog did not open and close";
    for (const std::string& s : problems)
        ADD_FAILURE() << s;
    ASSERT_EQ(m_pOp->GetCount(), 1);
    const PendingOpRecord* pRecord = m_pFrame->m_lstPending.GetLast();
    ASSERT_NE(pRecord, nullptr);
    IPart* pNew = PartAt(pRecord->nStart);
    ASSERT_NE(pNew, nullptr);
    const int64_t nStart = pNew->GetStartSector();
    const int64_t nEntry = pNew->GetEntryTotalSector();

    // The three fields are the queued partition and its free neighbours, to
    // the precision they are shown at.
    struct Field {
        const char* pszName;
        const std::wstring& strShown;
        int64_t nSectors;
    };
    const Field fields[] = {{"free before", strBefore, nStart - nRegionStart},
                            {"size", strSize, nEntry},
                            {"free after", strAfter, nRegionEnd - (nStart + nEntry)}};
    for (const Field& f : fields) {
        const double dShown = ShownBytes(f.strShown);
        ASSERT_GE(dShown, 0) << f.pszName << ": " << Narrow(f.strShown);
        const double dBytes = double(f.nSectors) * c.nSector;
        // Two decimals of the unit shown: half a hundredth of it either way.
        const std::wstring strUnit = f.strShown.substr(f.strShown.size() - 2);
        const double dUnit = ShownBytes(L"1" + strUnit);
        EXPECT_LE(std::fabs(dShown - dBytes), dUnit * 0.005 + 1) << f.pszName << ": shown " << Narrow(f.strShown)
                                                                << ", queued " << f.nSectors << " sectors";
    }

    // Run as Apply runs the queue; the judge then reads the table.
    CProgress progress;
    ASSERT_EQ(m_pOp->Execute(&progress), 1);
    std::ofstream out(GuiImagesDir() / (strImage + ".shown"), std::ios::binary);
    out << "sector " << c.nSector << "\n"
        << "table " << (c.bGpt ? "gpt" : "mbr") << "\n"
        << "region " << nRegionStart << " " << nRegionEnd << "\n"
        << "before " << Narrow(strBefore) << "\n"
        << "size " << Narrow(strSize) << "\n"
        << "after " << Narrow(strAfter) << "\n";
}

INSTANTIATE_TEST_SUITE_P(Disks, CreateDialogGui, testing::ValuesIn(kCreateCases),
                         [](const testing::TestParamInfo<CreateCase>& info) {
                             std::string s = info.param.pszName;
                             for (char& ch : s)
                                 if (ch == '-')
                                     ch = '_';
                             return s;
                         });

} // namespace
