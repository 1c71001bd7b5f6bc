// The list variant with drive pictures: no columns until its owner adds
// them, a drive picture in the first column of every row whose text starts
// near the left edge (also with an empty text), chosen by selection and
// focus, and no usage line.
#include <gtest/gtest.h>

#include "afx/afxwin.h"
#include "guiharness.h"
#include "testdisks.h"
#include "ui/disklist/exlistctrl2.h"

namespace {

using namespace gui;

class ListVariantGui : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_frame.Make(700, 400));
        AfxSetMainWnd(&m_frame);
        ASSERT_TRUE(m_list.Create(&m_frame, 8790));
        m_list.MoveWindow(0, 0, 700, 400);
    }
    void TearDown() override
    {
        if (m_list.m_hWnd)
            m_list.DestroyWindow();
        if (m_frame.m_hWnd)
            m_frame.DestroyWindow();
        AfxSetMainWnd(nullptr);
        MoveMouse(5, 5);
        Pump(30);
    }
    int AddRow(int nDisk, int nPart, int nInset, const wchar_t* pszText, bool bUsage = false)
    {
        uim::ListRow row;
        row.nHeight = 26;
        row.key = {nDisk, nPart};
        row.bShowUsage = bUsage;
        row.fUsedRatio = 0.5f;
        const int r = m_list.AddItem(row);
        LIST_CELL_TEXT c;
        c.nInset = nInset;
        c.strText = pszText;
        EXPECT_TRUE(m_list.SetItem(r, 0, c));
        return r;
    }
    // Whether the drive picture's pixels stand at x in row r.
    bool PictureAt(const Capture& cap, int r, int x, int nBitmap)
    {
        const uim::ListRow& row = m_list.Model().Row(r);
        const int y = row.y - m_list.Model().VPos() + 4;
        const SIZE sz = BitmapSize(nBitmap);
        for (int dy = 0; dy < sz.cy; ++dy)
            for (int dx = 0; dx < sz.cx; ++dx)
                if (cap.At(x + dx, y + dy) != BitmapPixel(nBitmap, dx, dy))
                    return false;
        return true;
    }
    // Whether text (a dark pixel) stands in columns [x0, x1) of row r.
    bool TextIn(const Capture& cap, int r, int x0, int x1)
    {
        const uim::ListRow& row = m_list.Model().Row(r);
        const int y = row.y - m_list.Model().VPos();
        for (int yy = y + 2; yy < y + row.nHeight - 2; ++yy)
            for (int x = x0; x < x1; ++x)
                if (GetRValue(cap.At(x, yy)) < 100 && GetGValue(cap.At(x, yy)) < 100)
                    return true;
        return false;
    }
    Capture Paint()
    {
        m_list.RecalcLayout();
        m_list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump(60);
        return CaptureWindow(m_list.m_hWnd);
    }

    CHostFrame m_frame;
    CMyExListCtrl2 m_list;
};

TEST_F(ListVariantGui, StartsWithoutColumnsAndRowsThenHaveNoCells)
{
    EXPECT_EQ(m_list.Header().GetItemCount(), 0);
    uim::ListRow row;
    row.nHeight = 26;
    row.key = {0, 1};
    const int r = m_list.AddItem(row);
    LIST_CELL_TEXT c;
    c.strText = L"early";
    EXPECT_FALSE(m_list.SetItem(r, 0, c));
    m_list.InsertColumn(L"0390", 200, false);
    EXPECT_EQ(m_list.Header().GetItemCount(), 1);
    // The early row still has no cell; painting it is safe.
    EXPECT_FALSE(m_list.SetItem(r, 0, c));
    EXPECT_EQ(m_list.CellText(r, 0), L"");
    Paint();
}

TEST_F(ListVariantGui, DrivePictureBySelectionAndFocusOnEveryRow)
{
    m_list.InsertColumn(L"0390", 250, false);
    m_list.InsertColumn(L"0391", 100, false);
    const int rDisk = AddRow(0, -1, 16, L"Disk 0");
    const int rPart = AddRow(0, 1, 16, L"C: System", true);
    const int rEmpty = AddRow(0, 2, 16, L"");
    const int rDeep = AddRow(0, 3, 21, L"D: Data");
    Capture cap = Paint();
    // Inset 16: the picture at 16 on disk, partition and empty rows alike.
    for (int r : {rDisk, rPart, rEmpty})
        EXPECT_TRUE(PictureAt(cap, r, 16, 5305)) << r;
    // Inset 21: no picture.
    EXPECT_FALSE(PictureAt(cap, rDeep, 21, 5305));
    EXPECT_TRUE(TextIn(cap, rDeep, 21, 27));
    // With the picture the text starts 42 pixels in.
    EXPECT_FALSE(TextIn(cap, rPart, 33, 42));
    EXPECT_TRUE(TextIn(cap, rPart, 42, 48));

    // Selected while another window has the focus, then with the focus.
    m_frame.SetFocus();
    m_list.SelectItem(rPart);
    m_frame.SetFocus();
    cap = Paint();
    const uim::ListRow& row = m_list.Model().Row(rPart);
    const int y = row.y - m_list.Model().VPos();
    EXPECT_TRUE(PictureAt(cap, rPart, 16, 5304));
    EXPECT_EQ(cap.At(300, y + 10), RGB(205, 226, 255));
    // No usage line under a selected row that carries a ratio.
    EXPECT_EQ(cap.At(100, y + row.nHeight - 3), RGB(205, 226, 255));
    m_list.SetFocus();
    cap = Paint();
    EXPECT_TRUE(PictureAt(cap, rPart, 16, 5306));
    EXPECT_EQ(cap.At(300, y + 10), RGB(222, 236, 255));
    SaveWindowScreenshot(m_list.m_hWnd, "list-variant");
}

} // namespace
