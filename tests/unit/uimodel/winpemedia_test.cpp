// The WinPE media wizard's decisions: the kit script of an older system, the
// ISO name, what each output choice enables and hands the builder, the
// finish texts by target, the usage labels, the driver list's identity and
// order, and the driver choice's countdown.
#include "uimodel/winpemedia.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using uim::PeOutput;

TEST(WinPEMedia, SourceAndIsoNames)
{
    const struct {
        const wchar_t* pszWim;
        const wchar_t* pszScript;
    } kits[] = {
        {L"C:\\Kit\\Tools\\PETools\\amd64\\winpe.wim", L"C:\\Kit\\Tools\\PETools\\pesetenv.cmd"},
        {L"C:\\amd64\\winpe.wim", L"C:\\pesetenv.cmd"},
        {L"D:\\winpe.wim", L"D:\\pesetenv.cmd"},   // one backslash: cut what can be
        {L"winpe.wim", L"winpe.wim\\pesetenv.cmd"},
    };
    for (const auto& k : kits)
        EXPECT_EQ(uim::PeKitScriptPath(k.pszWim), k.pszScript) << testing::PrintToString(std::wstring(k.pszWim));
    EXPECT_EQ(uim::PeQuotedSource(L"C:\\K\\pesetenv.cmd"), L"\"C:\\K\\pesetenv.cmd\"");
    EXPECT_EQ(uim::PeQuotedSource(std::wstring(300, L'a')).size(), 259u);

    const struct {
        const wchar_t* pszChosen;
        const wchar_t* pszName;
    } isos[] = {
        {L"D:\\out\\Boot.ISO", L"D:\\out\\Boot.ISO"},
        {L"D:\\out\\boot", L"D:\\out\\boot.iso"},
        {L"D:\\iso.files\\pe", L"D:\\iso.files\\pe.iso"},
        {L"D:\\my.iso.files\\pe", L"D:\\my.iso.files\\pe.iso"},
        {L"D:\\out\\boot.iso.bak", L"D:\\out\\boot.iso.bak.iso"},
        {L"D:\\out\\boot.is", L"D:\\out\\boot.is.iso"},
        {L"", L".iso"},
    };
    for (const auto& i : isos)
        EXPECT_EQ(uim::PeIsoName(i.pszChosen), i.pszName) << testing::PrintToString(std::wstring(i.pszChosen));
}

TEST(WinPEMedia, OutputChoiceEnablesOneControlAndNamesItsTarget)
{
    const struct {
        PeOutput out;
        int nKind;
        bool bUsb, bCd, bIso;
        const wchar_t* pszTarget;
    } cases[] = {
        {PeOutput::Usb, 2, true, false, false, L"E:"},
        {PeOutput::Cd, 0, false, true, false, L"R:"},
        {PeOutput::Iso, 1, false, false, true, L"C:\\Users\\u\\Desktop\\Zeltrix_WinPE.iso"},
    };
    for (const auto& c : cases) {
        const uim::PeOutputControls ctl = uim::PeControlsFor(c.out);
        EXPECT_EQ(uim::PeOutputKind(c.out), c.nKind);
        EXPECT_EQ(ctl.bUsbList, c.bUsb);
        EXPECT_EQ(ctl.bCdList, c.bCd);
        EXPECT_EQ(ctl.bIsoBrowse, c.bIso);
        EXPECT_EQ(uim::PeOutputTarget(c.out, L"e: (Stick 8 GB)", L"R:", L"C:\\Users\\u\\Desktop\\Zeltrix_WinPE.iso"),
                  c.pszTarget);
    }
    // A list without a lettered row gives no target: the build is not started for it.
    for (const wchar_t* psz : {L"", L"No drive", L"1: x", L"EE: x", L"E:x"})
        EXPECT_EQ(uim::PeDriveOfRow(psz), L"") << testing::PrintToString(std::wstring(psz));
    EXPECT_EQ(uim::PeOutputTarget(PeOutput::Usb, L"", L"R:", L"x.iso"), L"");
}

TEST(WinPEMedia, FinishTextsByTargetAndUsageLabels)
{
    const std::map<std::wstring, std::wstring> texts = {
        {L"0745", L"failed"}, {L"1013", L"made."}, {L"1012", L" Boot from the USB drive."}, {L"0744", L"ISO %s made."}};
    auto text = [&](const wchar_t* psz) { return texts.at(psz); };
    EXPECT_EQ(uim::PeFinishText(true, 0, L"", text), L"made.");
    EXPECT_EQ(uim::PeFinishText(true, 1, L"D:\\pe.iso", text), L"ISO D:\\pe.iso made.");
    EXPECT_EQ(uim::PeFinishText(true, 2, L"", text), L"made. Boot from the USB drive.");
    for (int nKind : {0, 1, 2})
        EXPECT_EQ(uim::PeFinishText(false, nKind, L"D:\\pe.iso", text), L"failed");

    EXPECT_EQ(uim::PeUsageLabel(uim::PeDriverLabel(0), 0), L"addrive0/2cd");
    EXPECT_EQ(uim::PeUsageLabel(uim::PeDriverLabel(0), 1), L"addrive0/exp-iso");
    EXPECT_EQ(uim::PeUsageLabel(uim::PeDriverLabel(3), 2), L"addrive1/2u");
}

TEST(WinPEMedia, DriverListKeepsEachPathOnceWithCase)
{
    const struct {
        const wchar_t* pszPath;
        const wchar_t* pszTitle;
    } titles[] = {
        {L"C:\\Drv\\net.inf", L"net"},
        {L"C:\\Drv\\a.b.inf", L"a.b"},
        {L"C:\\Drv.x\\noext", L"noext"},
        {L"plain.inf", L"plain"},
    };
    for (const auto& t : titles)
        EXPECT_EQ(uim::PeDriverTitle(t.pszPath), t.pszTitle) << testing::PrintToString(std::wstring(t.pszPath));

    std::vector<uim::PeDriverRow> rows =
        uim::PeDriverRows({L"C:\\Drv\\a.inf", L"D:\\b.inf", L"C:\\Drv\\a.inf", L"c:\\drv\\a.inf"});
    EXPECT_EQ(uim::PeDriverPaths(rows), (std::vector<std::wstring>{L"C:\\Drv\\a.inf", L"D:\\b.inf", L"c:\\drv\\a.inf"}));
    EXPECT_FALSE(uim::PeAddDriver(&rows, L"D:\\b.inf"));
    EXPECT_FALSE(uim::PeAddDriver(&rows, L""));
    EXPECT_TRUE(uim::PeAddDriver(&rows, L"D:\\B.inf"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.back().strTitle, L"B");

    EXPECT_EQ(uim::PeFirstSelected({false, true, true}), 1);
    EXPECT_EQ(uim::PeFirstSelected({false, false}), -1);
    EXPECT_EQ(uim::PeFirstSelected({}), -1);
    EXPECT_EQ(uim::PeDriverLabel(0), L"addrive0");
    EXPECT_EQ(uim::PeDriverLabel(1), L"addrive1");
}

TEST(WinPEMedia, CountdownShowsFifteenToZeroThenEnds)
{
    int nLeft = uim::kPeCountdownStart;
    std::vector<int> vecShown;
    int nTicks = 0;
    for (; nTicks < 40; ++nTicks) {
        const uim::PeCountdownTick t = uim::PeCountdown(&nLeft);
        vecShown.push_back(t.nShown);
        if (t.bEnd)
            break;
    }
    EXPECT_EQ(nTicks + 1, 16) << "the dialog ends on the sixteenth tick";
    EXPECT_EQ(vecShown.front(), 15);
    EXPECT_EQ(vecShown.back(), 0);

    EXPECT_EQ(uim::PeCandidateText(std::wstring(63, L'n')), std::wstring(63, L'n'));
    const std::wstring strLong = uim::PeCandidateText(std::wstring(64, L'n'));
    EXPECT_EQ(strLong.size(), 63u);
    EXPECT_EQ(strLong.substr(60), L"...");
}

}  // namespace
