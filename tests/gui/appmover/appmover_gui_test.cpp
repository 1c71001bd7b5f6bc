// The app mover's controls as a user meets them, in the shipped language
// file's texts: the application list with heading, blocked and separator
// rows ticked by mouse and Space, the header's box and sort captions; the
// partition list without columns of its own; the image button and the
// picture tip; the message dialog by Enter, Esc and Tab; layouts and
// screenshots at 96 and 144 DPI.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "guiharness.h"
#include "testdisks.h"
#include "ui/appmove/slimminfodlg.h"
#include "ui/controls/pngbtn.h"
#include "ui/disklist/appslistctrl.h"
#include "ui/disklist/exlistctrl2.h"
#include "uimodel/appinfo.h"
#include "wizard/wizardenv.h"

namespace {

using namespace gui;

// One message as the host received it. nRow and nTicked stay -1 unless the message is a tick note,
// so a test that reads them after another kind of message sees -1, not a stale row.
struct Note {
    UINT nMsg;
    int wParam;
    int nRow;     // for a tick: the record's row and state
    int nTicked;
    // For a tick note this is the raw pointer value, kept for the record. Tests read nRow and
    // nTicked, which were copied while the message was being handled.
    LPARAM lParam;
};

// The page that owns the controls: it keeps what they tell it.
class CAppHost : public CWnd {
public:
    std::vector<Note> m_notes;

    // WS_EX_CONTROLPARENT lets dialog navigation step into the child controls, and WS_CLIPCHILDREN
    // keeps the host's background from being painted over them. The window sits at 0,0, so its
    // client coordinates are also screen coordinates, and its background is the system window
    // colour.
    BOOL Make(int cx, int cy)
    {
        const wchar_t* pszClass = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW),
                                                      reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        return CreateEx(WS_EX_CONTROLPARENT, pszClass, L"App mover", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, cx, cy, nullptr,
                        nullptr);
    }

    // Tab and Shift+Tab move between the controls, as on a page.
    BOOL PreTranslateMessage(MSG* pMsg) override { return ::IsDialogMessageW(m_hWnd, pMsg); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == uim::kMsgAppListNote || message == uim::kMsgAppListClicked) {
            // The designated row and tick state start at -1 and are filled below just for a tick,
            // whose lParam points to two ints: the row first, then its new state.
            Note n{message, static_cast<int>(wParam), -1, -1, lParam};
            if (message == uim::kMsgAppListNote && static_cast<int>(wParam) == uim::kAppNoteTick) {
                const int* p = reinterpret_cast<const int*>(lParam);
                n.nRow = p[0];
                n.nTicked = p[1];
            }
            m_notes.push_back(n);
            return 0;
        }
        // A button click is noted and still goes on to CWnd, unlike the two list messages, which
        // end here with 0.
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
            m_notes.push_back({WM_COMMAND, LOWORD(wParam), -1, -1, 0});
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class AppListGui : public testing::Test {
protected:
    // The shipped texts are loaded before anything else because the columns are named by text
    // keys. The ASSERT lines stop the setup at the first failure, so TearDown can meet windows
    // that were not created.
    void SetUp() override
    {
        ASSERT_TRUE(UseShippedTexts());
        ASSERT_TRUE(m_host.Make(720, 360));
        AfxSetMainWnd(&m_host);
        ::SetForegroundWindow(m_host.m_hWnd);
        ASSERT_TRUE(m_list.Create(&m_host, CRect(10, 10, 663, 300), 9788));
        // The installed applications' columns.
        m_list.InsertColumn(L"1825", 246, uim::kAppColumnBox | uim::kAppColumnSortable);
        // The four widths add up to the list's own width: 246 + 120 + 128 + 159 = 653, which is
        // 663 - 10.
        m_list.InsertColumn(L"5017", 120, 0);
        m_list.InsertColumn(L"0399", 128, uim::kAppColumnSortable);
        m_list.InsertColumn(L"1826", 159, 0);
        m_button.Create(L"Next", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, CRect(560, 315, 660, 345), &m_host,
                        1000);
    }
    // Runs even when SetUp stopped early, hence the handle checks. The children are destroyed
    // before the host that is their parent.
    void TearDown() override
    {
        if (m_list.m_hWnd)
            m_list.DestroyWindow();
        if (m_button.m_hWnd)
            m_button.DestroyWindow();
        if (m_host.m_hWnd)
            m_host.DestroyWindow();
        AfxSetMainWnd(nullptr);
        // Parks the pointer outside the area from 10,10 on where the lists are placed, so that the
        // next test does not begin with a row or button already hovered.
        MoveMouse(5, 5);
        Pump(30);
    }
    // Rows by letter: 'h' heading, 'r' an application, 'b' blocked, '-' separator.
    void Fill(const char* pszRows)
    {
        // k counts each letter, separators included, so a letter's position in the string is its
        // row index, its nKey1 and the number in its text.
        int k = 0;
        for (const char* p = pszRows; *p; ++p, ++k) {
            uim::AppRow row;
            row.nKey1 = k;
            // A heading is recognised by this key value, not by its state. Every other row,
            // separators included, gets 1.
            row.nKey2 = *p == 'h' ? uim::kAppHeadingKey : 1;
            if (*p == 'b')
                row.nState = uim::kRowNoClick;
            if (*p == '-') {
                // A separator is told by its state and is 4 high. It still gets cell texts below
                // like the other rows.
                row.nState = uim::kRowSeparator;
                row.nHeight = 4;
            }
            const int r = m_list.AddItem(row);
            APP_LIST_CELL c;
            c.strText = *p == 'h' ? L"Programs on C:" : L"Application " + std::to_wstring(k);
            m_list.SetItem(r, 0, c);
            c.strText = L"C:\\Program Files\\App" + std::to_wstring(k);
            m_list.SetItem(r, 1, c);
            c.strText = L"12.50MB";
            m_list.SetItem(r, 2, c);
        }
        // RowPoint takes positions and heights from the model, so the layout is computed before a
        // test may click.
        m_list.RecalcLayout();
        Paint();
    }
    // Repaints at once rather than waiting for the next paint message, then pumps briefly. Tests
    // call it before they compare pixels or save a picture.
    void Paint()
    {
        m_list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Pump(40);
    }
    // A row's point in screen coordinates: its box, or its text.
    POINT RowPoint(int r, bool bBox)
    {
        const uim::AppRow& row = m_list.Model().Row(r);
        // The middle of the row's box, or x = 150, which lies within the first column of both
        // lists used here (246 and 325 wide).
        const int x = bBox ? (row.nCheckLeft + row.nCheckRight) / 2 : 150;
        // The model's y counts from the top of the whole content, so the scroll position is taken
        // off to get a client coordinate before the change to screen coordinates.
        POINT pt{x, row.y - m_list.Model().VPos() + row.nHeight / 2};
        ::ClientToScreen(m_list.m_hWnd, &pt);
        return pt;
    }
    void ClickRow(int r, bool bBox)
    {
        const POINT pt = RowPoint(r, bBox);
        Click(pt.x, pt.y);
        Pump(40);
    }
    // Takes header client coordinates, the same ones that BoxRect and HDM_GETITEMRECT give, and
    // turns them into the screen coordinates that Click and MoveMouse need.
    POINT HeaderPoint(int x, int y)
    {
        POINT pt{x, y};
        ::ClientToScreen(m_list.Header().m_hWnd, &pt);
        return pt;
    }
    // Compares 12 by 12 captured pixels with the bitmap resource and fails at the first
    // difference. It reads what is on the window now, so call Paint first after a change.
    bool BoxShows(int nBitmap)
    {
        const CRect rc = m_list.Header().BoxRect();
        const Capture cap = CaptureWindow(m_list.Header().m_hWnd);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                if (cap.At(rc.left + x, rc.top + y) != BitmapPixel(nBitmap, x, y))
                    return false;
        return true;
    }
    // Pumps first so that messages still on their way are counted, then empties the host's store
    // by the swap. Each call therefore returns just what arrived since the last one.
    std::vector<Note> Take()
    {
        Pump(30);
        std::vector<Note> v;
        v.swap(m_host.m_notes);
        return v;
    }

    // Declared before the list and the button, so C++ destroys it after them.
    CAppHost m_host;
    APPsListCtrl m_list;
    CButton m_button;
};

TEST_F(AppListGui, TicksByMouseAndSpaceFollowTheRulesAndTheHeaderBox)
{
    // Rows by index: 0 heading, 1 to 3 applications, 4 blocked, 5 application, 6 separator, 7
    // application. The rows that can take a tick are thus 1, 2, 3, 5 and 7.
    Fill("hrrrbr-r");
    // A click beside the box selects and tells nothing.
    ClickRow(1, false);
    EXPECT_EQ(m_list.GetSelectedIndex(), 1);
    EXPECT_TRUE(Take().empty());
    // A click on the box of another row selects, ticks and reports that row.
    ClickRow(3, true);
    std::vector<Note> notes = Take();
    // Checked with ASSERT because the lines below index into the vector. One click on a box gives
    // two messages, the tick note first and the clicked message second.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].nMsg, uim::kMsgAppListNote);
    EXPECT_EQ(notes[0].nRow, 3);
    EXPECT_EQ(notes[0].nTicked, 1);
    EXPECT_EQ(notes[1].nMsg, uim::kMsgAppListClicked);
    EXPECT_EQ(notes[1].wParam, 1);
    Paint();
    EXPECT_TRUE(BoxShows(uim::kAppBmpSome));
    // Up, then Space ticks the row above.
    KeyPress(VK_UP);
    Pump(30);
    EXPECT_EQ(m_list.GetSelectedIndex(), 2);
    KeyPress(VK_SPACE);
    notes = Take();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].nRow, 2);
    // The blocked row takes no tick; the heading has no box.
    ClickRow(4, true);
    ClickRow(0, true);
    EXPECT_TRUE(Take().empty());
    std::vector<int> ticked;
    m_list.GetCheckedRows(ticked);
    // The comparison depends on order: row 3 was ticked before row 2, yet the list comes back in
    // row order.
    EXPECT_EQ(ticked, (std::vector<int>{2, 3}));
    SaveWindowScreenshot(m_host.m_hWnd, "appmover-list-some");

    // With some rows ticked the header's box clears them all; then it ticks
    // every row that may take one: "all" though the heading and the blocked
    // row stay unticked.
    const CRect rcBox = m_list.Header().BoxRect();
    POINT pt = HeaderPoint(rcBox.left + 5, rcBox.top + 5);
    Click(pt.x, pt.y);
    notes = Take();
    EXPECT_EQ(m_list.CountChecked(), 0);
    // Two rows were ticked, 2 and 3, and clearing them gives two tick notes, starting with the
    // upper row. No clicked message is added, unlike a click on a row's own box.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].nRow, 2);
    EXPECT_EQ(notes[0].nTicked, 0);
    Paint();
    EXPECT_TRUE(BoxShows(uim::kAppBmpEmpty));
    Click(pt.x, pt.y);
    notes = Take();
    // Emptied first, so the result is right whether GetCheckedRows appends or replaces.
    ticked.clear();
    m_list.GetCheckedRows(ticked);
    EXPECT_EQ(ticked, (std::vector<int>{1, 2, 3, 5, 7}));
    // One note for each of the five rows that changed.
    EXPECT_EQ(notes.size(), 5u);
    Paint();
    EXPECT_TRUE(BoxShows(uim::kAppBmpTicked));
    SaveWindowScreenshot(m_host.m_hWnd, "appmover-list-all");
    // With all tickable rows ticked, the same box clears again, so its next action depends on
    // whether anything is ticked.
    Click(pt.x, pt.y);
    Take();
    EXPECT_EQ(m_list.CountChecked(), 0);
}

TEST_F(AppListGui, SortCaptionsAndAnEmptyListsHeader)
{
    // Nothing in the list: the header's box and captions do nothing.
    const CRect rcBox = m_list.Header().BoxRect();
    POINT pt = HeaderPoint(rcBox.left + 5, rcBox.top + 5);
    Click(pt.x, pt.y);
    RECT rcSize{};
    // Asks the header control itself for the rectangle of column 2, the second of the two sortable
    // ones. With the inserted widths it runs from 246 + 120 = 366 to 494, so the click lands at x
    // = 430.
    m_list.Header().SendMessage(HDM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rcSize));
    POINT ptSize = HeaderPoint((rcSize.left + rcSize.right) / 2, 10);
    Click(ptSize.x, ptSize.y);
    EXPECT_TRUE(Take().empty());

    Fill("rrr");
    Click(ptSize.x, ptSize.y);
    Click(ptSize.x, ptSize.y);
    const std::vector<Note> notes = Take();
    // The clicks on the empty list left no trace: the first click after filling still reports 1 in
    // lParam and the second 0. wParam carries the column, 2.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].nMsg, uim::kMsgAppListNote);
    EXPECT_EQ(notes[0].wParam, 2);
    EXPECT_EQ(notes[0].lParam, 1);
    EXPECT_EQ(notes[1].lParam, 0);
    // The arrow of the sorted column stays through a repaint.
    Paint();
    const Capture cap = CaptureWindow(m_list.Header().m_hWnd);
    // The arrow is 10 pixels wide and centred in the column, so it starts 5 left of the middle:
    // 366 + 64 - 5 = 425. It touches the header's top edge, as y starts at 0.
    const int xArrow = rcSize.left + (rcSize.right - rcSize.left) / 2 - 5;
    bool bArrow = true;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            bArrow = bArrow && cap.At(xArrow + x, y) == BitmapPixel(uim::kAppBmpArrowDown, x, y);
    EXPECT_TRUE(bArrow);

    // A divider dragged far left leaves its column 90 pixels wide.
    RECT rc0{};
    m_list.Header().SendMessage(HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rc0));
    // One pixel inside the right edge of column 1, where the header takes hold of the divider.
    POINT ptDiv = HeaderPoint(rc0.right - 1, 10);
    MoveMouse(ptDiv.x, ptDiv.y);
    Pump(20);
    MouseDown();
    Pump(20);
    // Moves in steps of 10, the last one 90 pixels left of the start. That asks for a width of
    // about 120 - 90 = 30, well under the lower limit.
    for (int x = ptDiv.x; x > ptDiv.x - 100; x -= 10) {
        MoveMouse(x, ptDiv.y);
        Pump(10);
    }
    MouseUp();
    Pump(40);
    EXPECT_GE(m_list.Header().GetColumnWidth(1), 90);
    // Below the starting width of 120, which proves that the drag took effect and did not merely
    // leave the column alone.
    EXPECT_LT(m_list.Header().GetColumnWidth(1), 120);
}

TEST_F(AppListGui, TabLeavesTheListAndTheWheelScrollsOneLine)
{
    // Enough rows to overflow the list's height of 290, since a list that fits could not scroll.
    Fill("rrrrrrrrrrrrrrrrrrrrrr");
    m_list.SetFocus();
    Pump(20);
    KeyPress(VK_TAB);
    // The host's PreTranslateMessage turns Tab into dialog navigation, and the button is the next
    // tab stop.
    EXPECT_TRUE(PumpUntil([&] { return ::GetFocus() == m_button.m_hWnd; }));
    POINT pt = RowPoint(2, false);
    // The focus is on the button by now, so the pointer is put over the list before the wheel
    // turns.
    MoveMouse(pt.x, pt.y);
    Pump(20);
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_WHEEL;
    // Three notches of 120 towards the user, sent as one event. The field is unsigned, hence the
    // cast of the negative value.
    in.mi.mouseData = static_cast<DWORD>(-360);
    ::SendInput(1, &in, sizeof in);
    EXPECT_TRUE(PumpUntil([&] { return m_list.Model().VPos() != 0; }));
    // All three notches together move the list by 22, a single line.
    EXPECT_EQ(m_list.Model().VPos(), 22);
}

TEST_F(AppListGui, LayoutWithTheShippedCaptions)
{
    Fill("hrr-rbr");
    for (auto [i, key] : {std::pair{0, L"1825"}, {1, L"5017"}, {2, L"0399"}, {3, L"1826"}}) {
        // Without this, a missing text could equal an empty caption and the next check would pass
        // for nothing.
        EXPECT_FALSE(ShippedText(key).empty()) << i;
        EXPECT_EQ(m_list.Header().GetItemText(i), ShippedText(key)) << i;
    }
    ClickRow(1, true);
    for (const std::string& s : CheckLayout(m_host.m_hWnd))
        ADD_FAILURE() << s;
    SaveWindowScreenshot(m_host.m_hWnd, "appmover-list");
}

TEST_F(AppListGui, HoverModeRemovesARowByItsButton)
{
    // The folder page's list: hover on, removal on, rows as wide as the list.
    m_list.DestroyWindow();
    // The same object gets a new window with another id, because SetUp made the list in its
    // ordinary mode. Columns are inserted afresh below.
    ASSERT_TRUE(m_list.Create(&m_host, CRect(10, 10, 663, 300), 9789));
    CRect rcClient;
    m_list.GetClientRect(&rcClient);
    m_list.SetHoverMode();
    m_list.EnableRemove();
    m_list.SetViewWidth(rcClient.Width());
    m_list.InsertColumn(L"5018", 325, 0);
    m_list.InsertColumn(L"5017", 215, 0);
    m_list.InsertColumn(L"0399", 100, 0);
    for (int k = 0; k < 4; ++k) {
        uim::AppRow row;
        row.nKey1 = k;
        row.nFirstColumnMode = uim::kAppFirstIcon;
        row.bRemovable = true;
        const int r = m_list.AddItem(row);
        APP_LIST_CELL c;
        c.strText = L"D:\\Games\\Folder " + std::to_wstring(k);
        m_list.SetItem(r, 0, c);
        c.strText = L"E: ";
        m_list.SetItem(r, 1, c);
    }
    m_list.RecalcLayout();
    Paint();
    const POINT ptRow = RowPoint(1, false);
    MoveMouse(ptRow.x, ptRow.y);
    // The hover has to be in place before RemoveRect is read further down, as the remove button
    // belongs to the hovered row.
    ASSERT_TRUE(PumpUntil([&] { return m_list.Model().HoverIndex() == 1; }));
    EXPECT_EQ(m_list.Model().Row(1).nState, uim::kAppRowHover);
    Paint();
    SaveWindowScreenshot(m_host.m_hWnd, "appmover-list-hover");
    // A click on the row itself selects nothing and removes nothing.
    Click(ptRow.x, ptRow.y);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(m_list.GetSelectedIndex(), -1);
    const uim::Rc rc = m_list.Model().RemoveRect();
    // RemoveRect is in content coordinates like a row's y, so the scroll position is taken off
    // here too.
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 - m_list.Model().VPos()};
    ::ClientToScreen(m_list.m_hWnd, &pt);
    Click(pt.x, pt.y);
    const std::vector<Note> notes = Take();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].wParam, uim::kAppNoteRemoved);
    EXPECT_EQ(notes[0].lParam, 1);
    ASSERT_EQ(m_list.GetItemCount(), 3);
    EXPECT_EQ(m_list.CellText(1, 0), L"D:\\Games\\Folder 2");
    // The row with "Folder 2" was added with nKey1 = 2 and now has 1: removing a row renumbers the
    // keys of those after it, so keys keep matching indexes.
    EXPECT_EQ(m_list.Model().Row(1).nKey1, 1);
    // The pointer has not moved, so the row that slid up beneath it becomes the hovered one.
    EXPECT_EQ(m_list.Model().Row(1).nState, uim::kAppRowHover);
}

// ---- The partition list without columns of its own ----

TEST(AppMoverPartitionList, NoColumnsAndNoArrowKeys)
{
    CHostFrame frame;
    ASSERT_TRUE(frame.Make(700, 300));
    AfxSetMainWnd(&frame);
    ::SetForegroundWindow(frame.m_hWnd);
    CMyExListCtrl list;
    list.SetDialogMode(true);
    ASSERT_TRUE(list.Create(&frame, 8791));
    list.MoveWindow(0, 0, 700, 300);
    EXPECT_EQ(list.Header().GetItemCount(), 0);
    for (auto [key, w] : {std::pair{L"0390", 150}, {L"0392", 105}, {L"0393", 109}, {L"1818", 133}, {L"0399", 140}})
        list.InsertColumn(key, w, false);
    EXPECT_EQ(list.Header().GetItemCount(), 5);
    for (int nPart : {0, 1}) {
        uim::ListRow row;
        row.nHeight = 22;
        // Disk 0 with partitions 0 and 1. GetSelectedItem gives these numbers back below.
        row.key = {0, nPart};
        const int r = list.AddItem(row);
        LIST_CELL_TEXT c;
        c.strText = nPart ? L"D:" : L"C:";
        EXPECT_TRUE(list.SetItem(r, 0, c));
    }
    list.RecalcLayout();
    list.SelectItem(0);
    list.SetFocus();
    Pump(30);
    // Drops whatever the selection and focus change posted, so that msgs holds just what the Down
    // key caused.
    frame.Take();
    KeyPress(VK_DOWN);
    const std::vector<Posted> msgs = frame.Take();
    // Starts at -1 so that finding 0 proves the call filled it in and that the first row is still
    // selected.
    int nDisk = -1, nPart = -1;
    list.GetSelectedItem(&nDisk, &nPart);
    EXPECT_EQ(nPart, 0);
    EXPECT_TRUE(msgs.empty());
    list.DestroyWindow();
    frame.DestroyWindow();
    AfxSetMainWnd(nullptr);
}

// ---- The image button and the picture tip ----

TEST(AppMoverPngButton, SizedByItsPictureHoverShownAndClicksReachTheParent)
{
    CAppHost host;
    ASSERT_TRUE(host.Make(200, 100));
    ::SetForegroundWindow(host.m_hWnd);
    PngBtn close;
    // Held by pointer so that it can be deleted in the middle of the test while close lives on.
    auto pOther = std::make_unique<PngBtn>();
    PngBtn& other = *pOther;
    // Made 100 by 40 on purpose, a size unlike the picture's, so the 32 by 32 found below must
    // come from loading it.
    ASSERT_TRUE(close.Create(L"", WS_CHILD | WS_VISIBLE, CRect(20, 20, 120, 60), &host, 1396));
    ASSERT_TRUE(other.Create(L"", WS_CHILD | WS_VISIBLE, CRect(100, 20, 140, 60), &host, 1397));
    EXPECT_TRUE(close.Started());
    EXPECT_TRUE(other.Started());
    EXPECT_TRUE(close.LoadPngImages(5517, 5518));
    EXPECT_TRUE(other.LoadPngImages(5520, 5519));
    CRect rc;
    close.GetWindowRect(&rc);
    EXPECT_EQ(rc.Width(), 32);
    EXPECT_EQ(rc.Height(), 32);
    other.GetWindowRect(&rc);
    EXPECT_EQ(rc.Width(), 27);
    // A button whose picture is missing keeps its size.
    PngBtn missing;
    ASSERT_TRUE(missing.Create(L"", WS_CHILD | WS_VISIBLE, CRect(150, 20, 190, 50), &host, 1398));
    EXPECT_FALSE(missing.LoadPngImages(1, 2));
    missing.GetWindowRect(&rc);
    EXPECT_EQ(rc.Width(), 40);

    // Where the hover picture's red disc lies and the normal one is clear.
    auto Pixel = [&] {
        close.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump(20);
        return CaptureWindow(close.m_hWnd).At(16, 6);
    };
    // White is the host's background seen through the clear part of the normal picture.
    EXPECT_EQ(Pixel(), RGB(255, 255, 255));
    const POINT pt = CenterOf(close.m_hWnd);
    MoveMouse(pt.x, pt.y);
    EXPECT_TRUE(PumpUntil([&] { return close.IsHover(); }));
    EXPECT_EQ(Pixel(), RGB(232, 17, 35));
    SaveWindowScreenshot(host.m_hWnd, "appmover-pngbutton-hover");
    // Leaving shows the normal picture on the parent's ground again.
    MoveMouse(5, 90);
    EXPECT_TRUE(PumpUntil([&] { return !close.IsHover(); }));
    host.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ALLCHILDREN);
    Pump(20);
    EXPECT_EQ(Pixel(), RGB(255, 255, 255));
    Click(pt.x, pt.y);
    Pump(30);
    ASSERT_FALSE(host.m_notes.empty());
    // Looks at the last note, as the click is the latest thing the host was told. wParam is the id
    // that close was created with.
    EXPECT_EQ(host.m_notes.back().nMsg, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(host.m_notes.back().wParam, 1396);

    // One button gone, the other still draws with its own start of GDI+.
    MoveMouse(5, 90);
    // The click left the pointer on the button, and Pixel would read the hover picture until the
    // hover has ended.
    EXPECT_TRUE(PumpUntil([&] { return !close.IsHover(); }));
    pOther.reset();
    EXPECT_EQ(Pixel(), RGB(255, 255, 255));
    EXPECT_TRUE(close.HasImage());

    PictureTip tip;
    ASSERT_TRUE(tip.CreateOverDesktop());
    // GA_PARENT gives the real parent and not an owner, so the desktop here means a top-level
    // window that the host does not clip.
    EXPECT_EQ(::GetAncestor(tip.m_hWnd, GA_PARENT), ::GetDesktopWindow());
    tip.DestroyWindow();
    missing.DestroyWindow();
    close.DestroyWindow();
    host.DestroyWindow();
}

// ---- The message dialog ----

struct InfoRun {
    INT_PTR nResult = 0;
    // This default and the next are the opposite of what the two-button test expects, so that test
    // fails if the driver never filled them in.
    bool bCancelShown = false;
    bool bTitleStaticShown = true;
    std::wstring strCaption;
    std::vector<std::string> layout;
    // This handle and the two below are compared with each other after the dialog has closed. They
    // no longer name live windows then.
    HWND hFocusAfterTab = nullptr;
    HWND hOk = nullptr;
    HWND hCancel = nullptr;
};

// Shows the dialog for msg and gathers what can be read while it is open, since its windows are
// gone once DoModal returns. act runs last and has to close the dialog, by a key for instance. A
// null pszShot skips the picture.
InfoRun RunInfo(const uim::AppInfoMessage& msg, const std::function<void(HWND, InfoRun&)>& act, const char* pszShot)
{
    PartSlimmingInfoDlg dlg;
    dlg.m_strTitle = msg.strTitle;
    dlg.m_strText1 = msg.strText1;
    dlg.m_strText2 = msg.strText2;
    dlg.m_bTwoButtons = msg.bTwoButtons;
    InfoRun run;
    run.nResult = RunModalWithDriver([&] { return dlg.DoModal(); },
                                     [&](HWND hDlg) {
                                         run.hOk = ::GetDlgItem(hDlg, IDOK);
                                         run.hCancel = ::GetDlgItem(hDlg, IDCANCEL);
                                         // Keys sent before the focus is on OK could go elsewhere,
                                         // and the tests count on Tab and Enter starting from
                                         // there.
                                         WaitUntil([&] { return FocusOf(hDlg) == run.hOk; });
                                         run.bCancelShown = ::IsWindowVisible(run.hCancel) != FALSE;
                                         run.bTitleStaticShown =
                                             ::IsWindowVisible(::GetDlgItem(hDlg, IDC_APPMOVE_INFO_TITLE)) != FALSE;
                                         wchar_t sz[128] = {};
                                         ::GetWindowTextW(hDlg, sz, 128);
                                         run.strCaption = sz;
                                         // Kept as texts and reported by the calling test, which
                                         // may expect different things of each run.
                                         run.layout = CheckLayout(hDlg);
                                         if (pszShot) {
                                             PaintNow(hDlg);
                                             SaveWindowScreenshot(hDlg, pszShot);
                                         }
                                         act(hDlg, run);
                                     });
    return run;
}

TEST(AppMoverInfoDialog, LayoutEnterEscAndTabWithTwoButtons)
{
    ASSERT_TRUE(UseShippedTexts());
    ASSERT_FALSE(ShippedText(L"1895").empty());
    const uim::AppInfoMessage stop = uim::AppInfoFor(uim::AppInfoUse::StopMove);
    InfoRun run = RunInfo(
        stop,
        [](HWND hDlg, InfoRun& r) {
            KeyPress(VK_TAB);
            WaitUntil([&] { return FocusOf(hDlg) != r.hOk; });
            // Read before Esc, since the dialog closes with that key.
            r.hFocusAfterTab = FocusOf(hDlg);
            KeyPress(VK_ESCAPE);
        },
        "appmover-info-two");
    EXPECT_EQ(run.nResult, IDCANCEL);
    EXPECT_TRUE(run.bCancelShown);
    EXPECT_FALSE(run.bTitleStaticShown);
    // The title is the caption's, not the hidden static's.
    EXPECT_EQ(run.strCaption, ShippedText(L"1883"));
    EXPECT_EQ(run.hFocusAfterTab, run.hCancel);
    for (const std::string& s : run.layout)
        ADD_FAILURE() << s;

    run = RunInfo(stop, [](HWND, InfoRun&) { KeyPress(VK_RETURN); }, nullptr);
    EXPECT_EQ(run.nResult, IDOK);
    // Space on the second button.
    run = RunInfo(
        stop,
        [](HWND hDlg, InfoRun& r) {
            KeyPress(VK_TAB);
            WaitUntil([&] { return FocusOf(hDlg) == r.hCancel; });
            KeyPress(VK_SPACE);
        },
        nullptr);
    EXPECT_EQ(run.nResult, IDCANCEL);
}

TEST(AppMoverInfoDialog, LayoutWithOneButtonEscStillCancels)
{
    ASSERT_TRUE(UseShippedTexts());
    // A drive filled into the shipped text.
    uim::AppInfoMessage full = uim::AppInfoFor(uim::AppInfoUse::RestoreNoSpace, L"E:");
    // The drive must stand just where the placeholder stood, so the text before it is unchanged.
    EXPECT_EQ(full.strText1.find(L"E:"), ShippedText(L"1830").find(L"%s"));
    // Declared outside the driver's lambda, which fills them by reference, so that they can be
    // compared after the dialog has closed.
    RECT rcBefore{}, rcAfter{};
    InfoRun run = RunInfo(
        full,
        [&](HWND hDlg, InfoRun&) {
            // Dragged by the caption band, the window follows.
            ::GetWindowRect(hDlg, &rcBefore);
            const POINT pt = WindowPoint(hDlg, 120, 14);
            MoveMouse(pt.x, pt.y);
            MouseDown();
            // Four steps of 10 right and 8 down, 40 and 32 in all, with a pause so that the window
            // can follow each one.
            for (int k = 1; k <= 4; ++k) {
                MoveMouse(pt.x + 10 * k, pt.y + 8 * k);
                ::Sleep(40);
            }
            // The window follows the last step before the button goes up (a
            // loaded machine takes the moves late).
            WaitUntil([&] {
                ::GetWindowRect(hDlg, &rcAfter);
                // Waits for at least the full distance. The exact distance is checked after the
                // dialog has closed, so a window that overshoots still fails.
                return rcAfter.left - rcBefore.left >= 40 && rcAfter.top - rcBefore.top >= 32;
            });
            MouseUp();
            ::GetWindowRect(hDlg, &rcAfter);
            KeyPress(VK_ESCAPE);
        },
        "appmover-info-one");
    // Esc gives IDCANCEL although the second button is hidden in this form.
    EXPECT_EQ(run.nResult, IDCANCEL);
    EXPECT_FALSE(run.bCancelShown);
    EXPECT_EQ(rcAfter.left - rcBefore.left, 40);
    EXPECT_EQ(rcAfter.top - rcBefore.top, 32);
    for (const std::string& s : run.layout)
        ADD_FAILURE() << s;
}

} // namespace
