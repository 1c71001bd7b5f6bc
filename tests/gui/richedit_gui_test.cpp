// The dialogs' rich edit control in a real dialog: the format steps read
// back from the control, and its text streamed out to a string, a byte
// array and the end of a file, and fed in from each from a position up to
// a limit.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "afx/afxwin.h"
#include "guiharness.h"
#include "guitestres.h"
#include "testenv.h"
#include "ui/controls/richeditgs.h"

// The fixture and its dialog stand outside an anonymous namespace: the
// tests derive from them.
class CRichDlg : public CDialog {
public:
    CRichDlg() : CDialog(IDD_TEST_RICH) {}
    CRichEditCtrlGS m_edit;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_TEST_RICH, m_edit);
    }
};

class RichEditGui : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AfxInitRichEdit2());
        ASSERT_TRUE(m_dlg.Create(IDD_TEST_RICH));
        ::SetWindowPos(m_dlg.m_hWnd, HWND_TOP, 120, 120, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        gui::Pump(100);
        std::string strText = "Hello world";
        RichStreamCookie in;
        in.pString = &strText;
        ASSERT_EQ(m_dlg.m_edit.StreamInFrom(in, SF_TEXT), 11);
    }
    void TearDown() override { m_dlg.DestroyWindow(); }
    std::wstring Text()
    {
        wchar_t sz[256] = {};
        ::GetWindowTextW(m_dlg.m_edit.m_hWnd, sz, 256);
        return sz;
    }
    CHARFORMAT2W Selection(long nStart, long nEnd)
    {
        m_dlg.m_edit.SetSel(nStart, nEnd);
        CHARFORMAT2W cf = {};
        m_dlg.m_edit.GetSelectionCharFormat(cf);
        return cf;
    }
    CRichDlg m_dlg;
};

TEST_F(RichEditGui, BlueSizeAndBoldSteps)
{
    CRichEditCtrlGS& edit = m_dlg.m_edit;
    EXPECT_EQ(Text(), L"Hello world");
    EXPECT_EQ(edit.GetTextLength(), 11);

    edit.SetSel(6, 11);
    edit.SetSelectionBlue();
    edit.SetSelectionSize();
    CHARFORMAT2W cf = Selection(6, 11);
    EXPECT_EQ(cf.crTextColor, RGB(0, 0, 255));
    EXPECT_EQ(cf.dwEffects & CFE_AUTOCOLOR, 0u);
    EXPECT_EQ(cf.yHeight, CRichEditCtrlGS::kTextTwips);
    cf = Selection(0, 5);
    EXPECT_FALSE(cf.crTextColor == RGB(0, 0, 255) && !(cf.dwEffects & CFE_AUTOCOLOR));
    EXPECT_NE(cf.yHeight, CRichEditCtrlGS::kTextTwips);

    edit.SetDefaultSize();
    CHARFORMAT2W def = {};
    edit.GetDefaultCharFormat(def);
    EXPECT_EQ(def.yHeight, CRichEditCtrlGS::kTextTwips);

    // Bold toggles on a selection that is alike, and is set on a mixed one.
    const auto bold = [&](long a, long b) {
        const CHARFORMAT2W f = Selection(a, b);
        return (f.dwMask & CFM_BOLD) ? ((f.dwEffects & CFE_BOLD) ? 1 : 0) : -1;   // -1: mixed
    };
    edit.SetSel(0, 5);
    edit.ToggleSelectionBold();
    EXPECT_EQ(bold(0, 5), 1);
    edit.SetSel(0, 5);
    edit.ToggleSelectionBold();
    EXPECT_EQ(bold(0, 5), 0);
    edit.SetSel(0, 5);
    edit.ToggleSelectionBold();
    EXPECT_EQ(bold(0, 11), -1);
    edit.SetSel(0, 11);
    edit.ToggleSelectionBold();
    EXPECT_EQ(bold(0, 11), 1);
}

TEST_F(RichEditGui, StreamsToAndFromStringBytesAndFile)
{
    CRichEditCtrlGS& edit = m_dlg.m_edit;
    zxtest::TempDir dir;
    const std::filesystem::path log = dir / "log.txt";
    std::ofstream(log, std::ios::binary) << "LOG:";

    // Out: the string and the byte array get the text; the file gets it at its end.
    std::string strOut;
    std::vector<uint8_t> bytesOut;
    RichStreamCookie toString, toBytes, toFile;
    toString.pString = &strOut;
    toBytes.pBytes = &bytesOut;
    toFile.hFile = ::CreateFileW(log.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(toFile.hFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(edit.StreamOutTo(toString, SF_TEXT), 11);
    EXPECT_EQ(edit.StreamOutTo(toBytes, SF_TEXT), 11);
    EXPECT_EQ(edit.StreamOutTo(toFile, SF_TEXT), 11);
    ::CloseHandle(toFile.hFile);
    EXPECT_EQ(strOut, "Hello world");
    EXPECT_EQ(std::string(bytesOut.begin(), bytesOut.end()), "Hello world");
    std::ifstream inLog(log, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(inLog), {}), "LOG:Hello world");
    inLog.close();

    // In: from the cookie's position up to its limit (or the source's end).
    std::string strSource = "0123456789";
    std::vector<uint8_t> bytesSource(strSource.begin(), strSource.end());
    const std::filesystem::path src = dir / "source.txt";
    std::ofstream(src, std::ios::binary) << strSource;
    struct InCase {
        const char* pszName;
        int nSource;    // 0 string, 1 bytes, 2 file
        uint64_t nPos, nLimit;
        const wchar_t* pszWant;
    };
    const InCase cases[] = {
        {"string, 2 to 5", 0, 2, 5, L"234"},
        {"bytes, 6 to the end", 1, 6, UINT64_MAX, L"6789"},
        {"file, 0 to 4", 2, 0, 4, L"0123"},
        {"file, limit past the end", 2, 7, 100, L"789"},
        {"string, position at the limit", 0, 5, 5, L""},
    };
    for (const InCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        RichStreamCookie in;
        in.nPos = c.nPos;
        in.nLimit = c.nLimit;
        if (c.nSource == 0)
            in.pString = &strSource;
        else if (c.nSource == 1)
            in.pBytes = &bytesSource;
        else
            in.hFile = ::CreateFileW(src.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        const long nIn = edit.StreamInFrom(in, SF_TEXT);
        if (in.hFile != INVALID_HANDLE_VALUE)
            ::CloseHandle(in.hFile);
        EXPECT_EQ(Text(), c.pszWant);
        EXPECT_EQ(nIn, static_cast<long>(wcslen(c.pszWant)));
        EXPECT_EQ(in.nPos, c.nPos + wcslen(c.pszWant));
    }
}
