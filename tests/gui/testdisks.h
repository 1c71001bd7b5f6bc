// The image disks the disk-view tests show, made once per test program: the
// recognition fixtures (MBR with primaries and logicals, GPT with EFI and
// reserved partitions, 4096-byte sectors) and an empty USB stick made here;
// and a main window that keeps what the views post and send to it.
#pragma once

#include <string>
#include <vector>

#include "afx/afxwin.h"

class IManager;

namespace gui {

// The manager read from the four disks (disk 0 MBR, 1 GPT, 2 4K, 3 stick).
IManager* TestDiskManager();

// One row of recog-fixtures.txt: what the reference tools say of a volume.
struct FixtureRow {
    std::string strImage;
    int nSectorSize = 512;
    int64_t nStart = 0;
    int nFs = 0;
    int64_t nTotal = 0;
    std::string strLabel;
    int64_t nUsed = 0;
};
std::vector<FixtureRow> ReadFixtureRows();
const wchar_t* TestFsName(int nCode);

struct Posted {
    UINT nMsg;
    WPARAM wParam;
    LPARAM lParam;
};

// A borderless top-level window that stands for the main window: it keeps
// the disk-map messages (2138-2141, 9744) and moves its pane with its size.
class CHostFrame : public CWnd {
public:
    std::vector<Posted> m_msgs;
    CWnd* m_pPane = nullptr;

    BOOL Make(int cx, int cy);
    // The messages since the last call, after the queue ran.
    std::vector<Posted> Take();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

POINT ScreenPointOf(CWnd* pWnd, int x, int y);
void RightClick(int x, int y);
void Wheel(int nDelta);

} // namespace gui
